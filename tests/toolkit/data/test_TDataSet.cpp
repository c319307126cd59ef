/*
 * Runs TDataSet through a subclass whose rows sit in a vector, so opening, filtering, editing,
 * posting and event order can be checked with no database. Open calls LoadData, which copies
 * `source`; Post and Delete end in the Apply overrides, which log a line in `stored` or throw when
 * `refuse` is set. The tests therefore look from two sides: at the state, cursor and fields of the
 * dataset, and at the log of writes it sent out. `source` is filled before Open and stays as it
 * was, since edits work on the copied rows.
 */
#include "toolkit/data/QvData.h"
#include "toolkit/types/QvException.h"
#include <gtest/gtest.h>

using namespace qv;

namespace {

// A dataset over rows held by the test, refusing a store when told to, so the cursor rules can
// be seen without a server.
class RowsDataSet : public TDataSet {
public:
    std::vector<TRecord> source;
    // Accepted writes in the order they came. A refused one leaves no line, because the throw in
    // Store comes before the push.
    std::vector<QString> stored;
    bool refuse = false;

protected:
    void LoadData(std::vector<TFieldDef>& defs, std::vector<TRecord>& rows) override {
        // The last flag is true for the two code columns only; the pfInKey check in the first test
        // rests on it.
        defs = {{"cod_empr", ftSmallint, 0, false, true},
                {"cod_tipc", ftSmallint, 0, false, true},
                {"nom_tipc", ftString, 30, false, false}};
        rows = source;
    }
    // v[2] is nom_tipc by its position in LoadData, so the order there, in Row and here must stay
    // the same.
    void ApplyInsert(const TRecord& v) override { Store("insert " + v[2].ToString()); }
    void ApplyUpdate(const TRecord&, const TRecord& v) override {
        Store("update " + v[2].ToString());
    }
    void ApplyDelete(const TRecord& v) override { Store("delete " + v[2].ToString()); }

private:
    void Store(const QString& what) {
        if (refuse) {
            throw Exception("rechazado por el servidor");
        }
        stored.push_back(what);
    }
};

TRecord Row(int empr, int tipc, const char* name) {
    // The casts give Smallint variants that match the ftSmallint columns; a plain int would make a
    // variant of another kind.
    return {Variant(static_cast<std::int16_t>(empr)), Variant(static_cast<std::int16_t>(tipc)),
            Variant(name)};
}

std::vector<QString> Names(TDataSet& ds) {
    std::vector<QString> out;
    // This moves the dataset's own cursor and leaves it at the end, and it collects only the rows
    // the filter lets through.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        out.push_back(ds.FieldByName("nom_tipc").AsString());
    }
    return out;
}

class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds.SetName("QryPrueba");
        // The middle row has cod_empr 0, so the filter `cod_empr > 0` hides it and leaves two of
        // three.
        ds.source = {Row(1, 1, "ANUAL"), Row(0, 2, "OCULTO"), Row(1, 3, "MENSUAL")};
    }
    RowsDataSet ds;
};

} // namespace

TEST_F(DataSetTest, OpensOnFirstRecordWithDefaultFieldsFromTheData) {
    ds.Open();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.Fields().Count(), 3);
    // The name in capitals finds the column declared in small letters.
    EXPECT_TRUE(ds.FieldByName("COD_TIPC").ProviderFlags().Contains(pfInKey));
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.FieldByName("nom_tipc").AsString(), "ANUAL");
    EXPECT_EQ(ds.RecordCount(), 3);
    ds.Close();
    EXPECT_EQ(ds.Fields().Count(), 0);
    EXPECT_THROW(ds.RecordCount(), EDatabaseError);
}

TEST_F(DataSetTest, PersistentFieldMissingFromTheDataFailsTheOpen) {
    // A field added before Open is persistent: it is matched against the loaded columns instead of
    // being made from them.
    ds.AddField("no_existe", ftString, 5);
    try {
        ds.Open();
        FAIL() << "opened";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "QryPrueba: campo 'no_existe' no encontrado");
    }
    EXPECT_FALSE(ds.Active());
}

TEST_F(DataSetTest, FilterHidesRowsAndAnUnsupportedOneIsRefused) {
    ds.SetFilter("cod_empr > 0");
    ds.SetFiltered(true);
    ds.Open();
    EXPECT_EQ(Names(ds), (std::vector<QString>{"ANUAL", "MENSUAL"}));
    // A refused filter throws and leaves the former one in force, so the text and the count of 2
    // below do not change.
    EXPECT_THROW(ds.SetFilter("cod_empr like 1"), EDatabaseError);
    EXPECT_EQ(ds.Filter(), "cod_empr > 0");
    EXPECT_THROW(ds.SetFilter("sin_columna = 1"), EDatabaseError);
    EXPECT_EQ(ds.RecordCount(), 2);
}

TEST_F(DataSetTest, InsertedRowComesLastAndIsStoredOnPost) {
    ds.Open();
    ds.Insert();
    // cod_tipc stays unset and the post still succeeds: being in the key does not by itself make a
    // field required.
    ds.FieldByName("cod_empr").SetAsInteger(1);
    ds.FieldByName("nom_tipc").SetAsString("NUEVO");
    ds.Post();
    EXPECT_EQ(ds.stored, (std::vector<QString>{"insert NUEVO"}));
    EXPECT_EQ(ds.FieldByName("nom_tipc").AsString(), "NUEVO");
    EXPECT_EQ(Names(ds).back(), "NUEVO");
}

TEST_F(DataSetTest, ChangedRowIsPostedAndUnchangedCancelledBeforeTheCursorMoves) {
    ds.Open();
    ds.Edit();
    ds.FieldByName("nom_tipc").SetAsString("CAMBIADO");
    // Leaving a changed row posts it first, so one Next gives the update and the return to
    // browsing.
    ds.Next();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.stored, (std::vector<QString>{"update CAMBIADO"}));
    ds.Edit();
    // Nothing was changed since Edit, so this move cancels and the log stays at one line.
    ds.Next();
    EXPECT_EQ(ds.stored.size(), 1u);
    ds.Insert();
    // The untouched new row is dropped as the cursor leaves it: 3 records, not 4.
    ds.First();
    EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(DataSetTest, RefusedStoreKeepsTheEditAndTheRows) {
    ds.Open();
    ds.refuse = true;
    ds.Edit();
    ds.FieldByName("nom_tipc").SetAsString("CAMBIADO");
    // The error from the store leaves Post with the edit still open, so the user can correct the
    // value or cancel.
    EXPECT_THROW(ds.Post(), Exception);
    EXPECT_EQ(ds.State(), dsEdit);
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("nom_tipc").AsString(), "ANUAL");
    EXPECT_THROW(ds.Delete(), Exception);
    EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(DataSetTest, FailingNewRecordEventAbandonsTheInsertion) {
    ds.Open();
    ds.Next();
    // The handler fails inside Insert. The new row must go and the cursor return to the second
    // record, where it was, not to the first.
    ds.OnNewRecord = [](TDataSet&) { throw Exception("no"); };
    EXPECT_THROW(ds.Insert(), Exception);
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName("nom_tipc").AsString(), "OCULTO");
    EXPECT_EQ(ds.RecordCount(), 3);
}

TEST_F(DataSetTest, EventsRunInTheirOrderAndBeforeDeleteCanStopIt) {
    std::vector<QString> seen;
    // AfterEdit runs once the state is already dsEdit (2), so the handler may write to fields, and
    // that write alone marks the record as modified.
    ds.AfterEdit = [&](TDataSet& d) {
        seen.push_back("AfterEdit " + QString::number(d.State()));
        d.FieldByName("nom_tipc").SetAsString("SELLADO");
    };
    ds.BeforeDelete = [&](TDataSet&) { throw Exception("no se borra"); };
    ds.Open();
    ds.Edit();
    EXPECT_TRUE(ds.Modified());
    ds.Post();
    EXPECT_EQ(seen, (std::vector<QString>{"AfterEdit 2"}));
    // BeforeDelete throws before ApplyDelete is reached, so no delete line joins the log.
    EXPECT_THROW(ds.Delete(), Exception);
    EXPECT_EQ(ds.stored, (std::vector<QString>{"update SELLADO"}));
}

TEST_F(DataSetTest, LocateMovesOnlyWhenFound) {
    ds.Open();
    // The constant is an Integer and the column a Smallint; they match by value.
    EXPECT_TRUE(ds.Locate("cod_tipc", Variant(3)));
    EXPECT_EQ(ds.FieldByName("nom_tipc").AsString(), "MENSUAL");
    EXPECT_FALSE(ds.Locate("cod_tipc", Variant(9)));
    EXPECT_EQ(ds.FieldByName("nom_tipc").AsString(), "MENSUAL");
}

TEST_F(DataSetTest, FieldRules) {
    TField& code = ds.AddField("cod_tipc", ftSmallint, 0, "QryPruebacod_tipc");
    TField& name = ds.AddField("nom_tipc", ftString, 30);
    name.SetReadOnly(true);
    ds.Open();
    EXPECT_THROW(code.SetAsInteger(1), EDatabaseError); // browsing
    ds.Edit();
    // 70000 is beyond the 32767 a Smallint holds, and is refused rather than cut.
    EXPECT_THROW(code.SetAsInteger(70000), EDatabaseError);
    EXPECT_THROW(name.SetAsString("X"), EDatabaseError);
    code.SetAsString("7");
    EXPECT_EQ(code.Value().Type(), VarType::Smallint);
    code.Clear();
    EXPECT_TRUE(code.IsNull());
    EXPECT_EQ(code.AsInteger(), 0);
    // Clearing touches the new value only; the 1 loaded from the row is still there as the old
    // one.
    EXPECT_EQ(code.OldValue(), Variant(static_cast<std::int16_t>(1)));
    code.SetRequired(true);
    EXPECT_THROW(ds.Post(), EDatabaseError);
}

TEST_F(DataSetTest, DataSourceHearsWhatControlsNeed) {
    TDataSource src;
    src.SetDataSet(&ds);
    std::vector<QString> heard;
    QObject::connect(&src, &TDataSource::activeChanged,
                     [&](bool a) { heard.push_back(a ? "open" : "closed"); });
    QObject::connect(&src, &TDataSource::dataSetScrolled, [&] { heard.push_back("scrolled"); });
    QObject::connect(&src, &TDataSource::stateChanged,
                     [&](TDataSetState s) { heard.push_back("state " + QString::number(s)); });
    QObject::connect(&src, &TDataSource::recordChanged,
                     [&](TField* f) { heard.push_back(f ? "field " + f->FieldName() : "record"); });
    QObject::connect(&src, &TDataSource::updateData, [&] { heard.push_back("update"); });
    ds.Open();
    ds.Next();
    ds.Edit();
    ds.FieldByName("nom_tipc").SetAsString("X");
    ds.Post();
    ds.Close();
    // "update" comes before the second "state 1": controls are asked for pending text while the
    // dataset can still take it.
    EXPECT_EQ(heard,
              (std::vector<QString>{"state 1", "open", "scrolled", "state 2", "record",
                                    "field nom_tipc", "update", "state 1", "state 0", "closed"}));
}
