// The application server's request handling on SQLite and PostgreSQL alike: providers, changes,
// methods, company isolation and the audit user, all through Application::Handle.
#include "ServerTestSupport.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"

#include <QDateTime>
#include <QSqlQuery>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using namespace qgn::server;
using namespace qv::testing;

namespace {

// A date and time as the engine binds it: ISO text on SQLite, a typed value on PostgreSQL.
QVariant Bind(Engine backend, const QString& text) {
    // Text in another form gives an invalid QDateTime, which matters on PostgreSQL, where this
    // value is the one bound; callers pass exactly this pattern, such as "2001-01-01 00:00:00".
    const QDateTime value = QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss");
    return backend == Engine::Sqlite ? QVariant(text) : QVariant(value);
}

// Runs one statement on a connection of its own, past Application::Handle, so none of the server's
// checks or stamps apply. Tests use it to plant data the server would refuse or replace. The
// values fill the "?" marks in order, so their number and order must match the statement.
void ExecSqlOn(const std::string& dsn, const QString& sql, const QVariantList& values) {
    Database db(ParseDsn(dsn), true);
    QSqlQuery query = db.Prepare(sql);
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    Database::Exec(query);
}

// Each test starts with USU1 logged in. The helpers build a JSON body, send it through Call to
// m_app and hand back the reply unchecked, refusals included; Insert goes through Apply. An empty
// token stands for USU1's session, so a test names a token only when it acts as another user.
class ServerApp : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A skip or a fatal failure inside the base SetUp returns from that function alone.
        // Without this check the login would go on with an application that may not have been set
        // up.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        m_token = Login(*m_app, "USU1");
    }

    // A null sql leaves the field out of the body, which is how a test opens a provider with no
    // statement of its own.
    Reply Records(const std::string& provider, const json& params, const json& sql = nullptr,
                  const std::string& token = {}) {
        json body = {{"params", params}};
        if (!sql.is_null()) {
            body["sql"] = sql;
        }
        return Call(*m_app, "POST", "/v1/providers/" + provider + "/records", body,
                    token.empty() ? m_token : token);
    }

    // The body carries "op" and, depending on it, "key" with the stored row's key columns and
    // "values" with the columns to write.
    Reply Apply(const std::string& provider, const json& body, const std::string& token = {}) {
        return Call(*m_app, "POST", "/v1/providers/" + provider + "/apply", body,
                    token.empty() ? m_token : token);
    }

    Reply Insert(const std::string& provider, const json& values, const std::string& token = {}) {
        return Apply(provider, {{"op", "insert"}, {"values", values}}, token);
    }

    // args is an array: the statement's text first, then one value per parameter in the order the
    // text names them.
    Reply Execute(const json& args, const std::string& token = {}) {
        return Call(*m_app, "POST", "/v1/methods/EjecutarSQL", {{"args", args}},
                    token.empty() ? m_token : token);
    }

    // Reads one type's days as USU1; note that the code comes before the initials here. Each row
    // is an array by column position: 3 is fec_cale, 4 tip_dias, 6 act_usua, 7 act_hora and 8
    // act_esta.
    json Days(int empr, int tipc, const std::string& ini) {
        const Reply reply =
            Records("DtsPGnCalen", json::array({Param("CODEMPR", "smallint", empr),
                                                Param("INITIPC", "string", ini),
                                                Param("CODTIPC", "smallint", tipc)}));
        // A function that returns a value cannot use ASSERT, so a failure is recorded here and the
        // test goes on.
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        return reply.body["rows"];
    }

    // Six types in three companies: in company 1 the "BI" codes 1, 2 and 5 and the "BP" code 1,
    // then one type in company 3 and one in company 2. Tests count on these numbers: USU1 sees
    // five rows in all and three for company 1 with "BI". The gap in the codes makes the highest
    // code, 5, differ from the number of rows, 3.
    void SeedTypes() {
        for (const json& row : {TipcaRow(1, 1, "BI", "GENERAL"), TipcaRow(1, 2, "BI", "OFICINA"),
                                TipcaRow(1, 5, "BI", "PLANTA"), TipcaRow(1, 1, "BP", "TEMPORADA"),
                                TipcaRow(3, 1, "BI", "TERCERA")}) {
            ASSERT_EQ(Insert("DtsPGnTipca", row).status, 200) << row.dump();
        }
        // Company 2 is USU2's, so its row goes in through that user's session and is stamped with
        // that user; USU1 would be refused on both counts.
        const std::string other = Login(*m_app, "USU2");
        ASSERT_EQ(Insert("DtsPGnTipca", TipcaRow(2, 1, "BI", "AJENA", "USU2"), other).status, 200);
    }

    std::string m_token;
};

// The delete that EjecutarSQL accepts, clearing the days of one type. Its values follow as
// company, initials and code, for example 1, "BI", 1. Tests add to this text or replace it to show
// that other statements are refused.
const std::string kBorrarCal =
    "delete from gn_calen where cod_empr = :CODEMPR   and ini_tipc = :INITIPC   and cod_tipc = "
    ":CODTIPC";

TEST_P(ServerApp, TipcaProviderReturnsFieldsAndTheCompanysTypesOfTheInitials) {
    SeedTypes();
    // The statement is sent with the runs of blanks it has here and must still be accepted for
    // this provider.
    const Reply reply =
        Records("DtsPGnTipca",
                json::array({Param("CODEMPR", "smallint", 1), Param("INITIPC", "string", "BI")}),
                "select * from gn_tipca where cod_empr = :CODEMPR     and ini_tipc = :INITIPC");
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    const json& fields = reply.body["fields"];
    ASSERT_EQ(fields.size(), 7u);
    // The whole object is compared, so a property added to or missing from a field's description
    // fails here. A number has size 0, while the name below has its length, 30.
    EXPECT_EQ(fields[0], json({{"name", "cod_empr"},
                               {"type", "smallint"},
                               {"size", 0},
                               {"required", true},
                               {"key", true}}));
    EXPECT_EQ(fields[3]["name"], "nom_tipc");
    EXPECT_EQ(fields[3]["size"], 30);
    EXPECT_FALSE(fields[3]["key"].get<bool>());
    ASSERT_EQ(reply.body["rows"].size(), 3u);
    json first = reply.body["rows"][0];
    ASSERT_EQ(first.size(), 7u);
    // Index 5 holds the time of the insert, which no test can know beforehand. It is overwritten
    // in a copy so that the rest of the row can be compared as a whole.
    first[5] = "(the server's clock)";
    EXPECT_EQ(first, json({1, 1, "BI", "GENERAL", "USU1", "(the server's clock)", "A"}));
}

// One opening of a provider: what is sent and how many rows must come back. The statement is
// optional because a provider may have one of its own.
struct OpenCase {
    const char* name;
    const char* provider;
    const char* sql; // nullptr: none sent
    json params;
    std::size_t rows;
};

TEST_P(ServerApp, EachProviderOpensWithItsParameters) {
    SeedTypes();
    // The later day goes in first, so finding 2024-02-01 ahead of 2024-02-03 below comes from the
    // ordering and not from the order of the inserts.
    ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-02-03", "D", "N")).status, 200);
    ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-02-01")).status, 200);
    // The expected counts follow from SeedTypes: the unfiltered query gives 5 of the 6 types,
    // leaving out company 2. The max query gives one row however many types match. In SQL a
    // comparison with null is never true, hence 0 rows for the null company. Asking for a company
    // of another user is no error, just an empty answer with status 200.
    const std::vector<OpenCase> cases = {
        {"tipca of company and initials", "DtsPGnTipca", nullptr,
         json::array({Param("CODEMPR", "smallint", 1), Param("INITIPC", "string", "BP")}), 1},
        {"calen of one type, by day", "DtsPGnCalen",
         "select * from gn_calen where cod_empr = :CODEMPR     and ini_tipc = :INITIPC     and "
         "cod_tipc = :CODTIPC order by fec_cale",
         json::array({Param("CODEMPR", "smallint", 1), Param("INITIPC", "string", "BI"),
                      Param("CODTIPC", "smallint", 1)}),
         2},
        {"max with the odd blanks", "DtsPMaxCodTipc",
         " select max(cod_tipc) max_tipc  from gn_tipca  where cod_empr = :CODEMPR  and "
         "ini_tipc = :INITIPC ",
         json::array({Param("CODEMPR", "integer", 1), Param("INITIPC", "string", "BI")}), 1},
        {"qbe unfiltered: only the user's companies", "DtsPQBE", "select * from gn_tipca",
         json::array(), 5},
        {"month query", "DtssPGnCalenMes", nullptr,
         json::array({Param("PSM_COD_EMPR", "smallint", 1), Param("PST_INI_TIPC", "string", "BI"),
                      Param("PSM_COD_TIPC", "smallint", 1),
                      Param("PDT_FEC_INIC", "datetime", "2024-02-01T00:00:00"),
                      Param("PDT_FEC_FINA", "datetime", "2024-02-29T00:00:00")}),
         2},
        {"a null parameter matches nothing", "DtsPGnTipca", nullptr,
         json::array({Param("CODEMPR", "smallint", nullptr), Param("INITIPC", "string", "BI")}), 0},
        {"another user's company gives no rows", "DtsPGnTipca", nullptr,
         json::array({Param("CODEMPR", "smallint", 2), Param("INITIPC", "string", "BI")}), 0},
    };
    for (const OpenCase& c : cases) {
        // A null pointer must not reach json's string conversion, so it is turned into a json
        // null, which Records takes as no statement.
        const Reply reply = Records(c.provider, c.params, c.sql ? json(c.sql) : json(nullptr));
        ASSERT_EQ(reply.status, 200) << c.name << ": " << reply.body.dump();
        EXPECT_EQ(reply.body["rows"].size(), c.rows) << c.name << ": " << reply.body.dump();
    }
    const json calen = Days(1, 1, "BI");
    EXPECT_EQ(calen[0][3], "2024-02-01");
    EXPECT_EQ(calen[1][3], "2024-02-03");
    EXPECT_EQ(calen[1][4], "D");
    // A column without a value comes as a JSON null, not as an empty text.
    EXPECT_EQ(calen[1][9], nullptr);
}

// Asked before and after the types exist, in the same session, so the second answer also shows
// that the first was not kept.
TEST_P(ServerApp, MaxCodeIsNullForANewFamilyAndTheHighestCodeOtherwise) {
    const json params =
        json::array({Param("CODEMPR", "smallint", 1), Param("INITIPC", "string", "BI")});
    Reply reply = Records("DtsPMaxCodTipc", params);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body["fields"][0]["name"], "max_tipc");
    // An aggregate over no rows still gives one row, here with a null in its single column, so a
    // client has to test the value and not the number of rows.
    EXPECT_EQ(reply.body["rows"], json::array({json::array({nullptr})}));
    SeedTypes();
    reply = Records("DtsPMaxCodTipc", params);
    EXPECT_EQ(reply.body["rows"][0][0], 5);
    // The highest code is taken per company and initials: "BP" has just code 1, and the 5 of "BI"
    // does not count for it.
    reply =
        Records("DtsPMaxCodTipc",
                json::array({Param("CODEMPR", "smallint", 1), Param("INITIPC", "string", "BP")}));
    EXPECT_EQ(reply.body["rows"][0][0], 1);
}

TEST_P(ServerApp, MonthRangeIncludesBothEndsAndNothingOutside) {
    ASSERT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 1, "BI", "GENERAL")).status, 200);
    // January 31 and March 1 lie one day outside the range, and February 1 and 29 are its ends
    // (2024 is a leap year), so an end wrongly left out or a day too many shows in the list.
    for (const char* day : {"2024-01-31", "2024-02-01", "2024-02-15", "2024-02-29", "2024-03-01"}) {
        ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 1, "BI", day)).status, 200) << day;
    }
    // The ends are sent as midnight times but compared with dates, so the 29th must be included
    // although the upper end is its first instant.
    const Reply reply = Records(
        "DtssPGnCalenMes",
        json::array({Param("PSM_COD_EMPR", "smallint", 1), Param("PST_INI_TIPC", "string", "BI"),
                     Param("PSM_COD_TIPC", "smallint", 1),
                     Param("PDT_FEC_INIC", "datetime", "2024-02-01T00:00:00"),
                     Param("PDT_FEC_FINA", "datetime", "2024-02-29T00:00:00")}));
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    std::vector<std::string> days;
    for (const json& row : reply.body["rows"]) {
        days.push_back(row[3]);
    }
    EXPECT_EQ(days, (std::vector<std::string>{"2024-02-01", "2024-02-15", "2024-02-29"}));
    // Column names are compared with their case: this provider gives its tenth field in capitals.
    EXPECT_TRUE(reply.body["fields"][9]["name"] == "CAS_CONT");
    EXPECT_FALSE(reply.body["fields"][9]["required"].get<bool>());
    EXPECT_EQ(reply.body["fields"][4]["type"], "fixedchar");
}

TEST_P(ServerApp, ChangesAreStoredAtOnceAndSeenByASecondSession) {
    ASSERT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 1, "BI", "GENERAL")).status, 200);
    ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-02-04", "D", "N")).status, 200);
    // A second application on the same database, with its own session. What it reads can come only
    // from the database, so each check through it shows that the change made through m_app was
    // already committed.
    auto second = Application::Open(ConfigFor(m_db->Dsn()));
    const std::string token = Login(*second, "USU1");
    // Asks again on every call; a result kept in a variable would not show the later changes.
    auto days = [&] {
        return Call(*second, "POST", "/v1/providers/DtsPGnCalen/records",
                    {{"params", json::array({Param("CODEMPR", "smallint", 1),
                                             Param("INITIPC", "string", "BI"),
                                             Param("CODTIPC", "smallint", 1)})}},
                    token)
            .body["rows"];
    };
    ASSERT_EQ(days().size(), 1u);

    // The four columns that identify a day. They are reused for the update, the delete and the two
    // attempts on the row after it is gone.
    const json key = {
        {"cod_empr", 1}, {"cod_tipc", 1}, {"ini_tipc", "BI"}, {"fec_cale", "2024-02-04"}};
    // Only the columns to change are sent; the key says which row, and its own columns stay as
    // they are.
    Reply reply =
        Apply("DtsPGnCalen",
              {{"op", "update"}, {"key", key}, {"values", {{"tip_dias", "F"}, {"act_esta", "M"}}}});
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(days()[0][4], "F");
    EXPECT_EQ(days()[0][8], "M");

    reply = Apply("DtsPGnCalen", {{"op", "delete"}, {"key", key}});
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_TRUE(days().empty());

    // An edit or delete that finds no row answers 404 instead of a success that changed nothing,
    // so a client learns that its copy of the row is out of date.
    reply = Apply("DtsPGnCalen", {{"op", "delete"}, {"key", key}});
    EXPECT_EQ(reply.status, 404) << "a row that is gone";
    reply = Apply("DtsPGnCalen", {{"op", "update"}, {"key", key}, {"values", {{"tip_dias", "H"}}}});
    EXPECT_EQ(reply.status, 404);
}

TEST_P(ServerApp, KeyViolationIsAConflictAndChangesNothing) {
    ASSERT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 1, "BI", "GENERAL")).status, 200);
    // Only the name differs from the stored row: company, code and initials are the key, so this
    // is a conflict, and reading "GENERAL" back shows that the stored name was not replaced.
    const Reply reply = Insert("DtsPGnTipca", TipcaRow(1, 1, "BI", "OTRO"));
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.body["error"]["code"], "conflict");
    EXPECT_EQ(reply.body["error"]["message"],
              "Ya existe un registro con esa clave en los tipos de calendario.");
    const Reply rows =
        Records("DtsPGnTipca",
                json::array({Param("CODEMPR", "smallint", 1), Param("INITIPC", "string", "BI")}));
    ASSERT_EQ(rows.body["rows"].size(), 1u);
    EXPECT_EQ(rows.body["rows"][0][3], "GENERAL");

    // Moving a row onto an existing key by update is the same conflict.
    ASSERT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 2, "BI", "SEGUNDO")).status, 200);
    // The key finds type 2 and the new code 1 would put it on top of type 1.
    const Reply moved =
        Apply("DtsPGnTipca", {{"op", "update"},
                              {"key", {{"cod_empr", 1}, {"cod_tipc", 2}, {"ini_tipc", "BI"}}},
                              {"values", {{"cod_tipc", 1}}}});
    EXPECT_EQ(moved.status, 409) << moved.body.dump();
}

// The insert itself meets the taken key (no lookup before it), and the kept statement that
// failed serves the next save; a day written by another thread's connection is in this
// thread's next read, so no kept statement holds an old snapshot between requests.
TEST_P(ServerApp, ATakenDayIsAConflictAndTheNextSavesAndReadsGoOn) {
    ASSERT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 1, "BI", "GENERAL")).status, 200);
    ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-03-01", "H", "S")).status, 200);
    // The same day with another kind and working flag, so an overwrite would be visible afterwards
    // as "D" where "H" was stored.
    const Reply taken = Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-03-01", "D", "N"));
    EXPECT_EQ(taken.status, 409) << taken.body.dump();
    EXPECT_EQ(taken.body["error"]["message"],
              "Ya existe un registro con esa clave en los días del calendario.");
    ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-03-02")).status, 200);
    // This read comes before the other thread's insert on purpose: the statement has then already
    // been used in this thread when the row from outside arrives.
    ASSERT_EQ(Days(1, 1, "BI").size(), 2u);

    std::thread other(
        [&] { EXPECT_EQ(Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-03-03")).status, 200); });
    // The insert must have finished before the read below; without the join, two or three days
    // could come back.
    other.join();
    const json days = Days(1, 1, "BI");
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[0][4], "H") << "the refused save changed the stored day";
}

// A day belongs to its calendar type: none is stored for a type that is not there (another
// session deleted it meanwhile), and deleting a type takes its days in the same transaction,
// so none is left behind to reappear under a new type of the same key.
TEST_P(ServerApp, ADayNeedsItsTypeAndDeletingTheTypeTakesItsDays) {
    // No type 7 exists yet, so the day has nothing to belong to. The answer is 404 for the missing
    // parent row, not 422, as the values themselves are acceptable.
    const Reply orphan = Insert("DtsPGnCalen", CalenRow(1, 7, "BI", "2024-03-01"));
    EXPECT_EQ(orphan.status, 404) << orphan.body.dump();
    EXPECT_EQ(orphan.body["error"]["message"],
              "El registro del que depende no existe en GN_TIPCA; puede que otro usuario lo "
              "haya borrado.");

    ASSERT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 7, "BI", "PASAJERO")).status, 200);
    // The neighbour differs from type 7 in the code alone and gets the same dates, so a delete
    // that compared too few key columns would take its days as well.
    ASSERT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 8, "BI", "VECINO")).status, 200);
    for (const char* day : {"2024-03-01", "2024-03-02"}) {
        ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 7, "BI", day)).status, 200);
        ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 8, "BI", day)).status, 200);
    }
    const Reply deleted =
        Apply("DtsPGnTipca",
              {{"op", "delete"}, {"key", {{"cod_empr", 1}, {"cod_tipc", 7}, {"ini_tipc", "BI"}}}});
    ASSERT_EQ(deleted.status, 200) << deleted.body.dump();
    EXPECT_TRUE(Days(1, 7, "BI").empty());
    EXPECT_EQ(Days(1, 8, "BI").size(), 2u) << "the other type keeps its days";
    EXPECT_EQ(Insert("DtsPGnCalen", CalenRow(1, 7, "BI", "2024-03-03")).status, 404);
}

// One insert that must be refused, with its status: 422 for a value the column cannot hold, 400
// for a body whose shape is wrong, such as a number where a date is due or a column that does not
// exist.
struct InvalidCase {
    const char* name;
    const char* provider;
    json values;
    int status;
};

TEST_P(ServerApp, ValuesOutOfRangeAreRefusedAndNothingIsStored) {
    ASSERT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 1, "BI", "GENERAL")).status, 200);
    // The row is taken by value, so each case changes its own copy of a valid row and has a single
    // fault to be refused for.
    auto with = [](json row, const char* column, const json& value) {
        row[column] = value;
        return row;
    };
    const json day = CalenRow(1, 1, "BI", "2024-02-05");
    // Code 7 is not stored, so no refusal of a type can come from a taken key; likewise the day
    // above belongs to the type inserted first.
    const json type = TipcaRow(1, 7, "BI", "NUEVO");
    // The limits are met one step outside: 32768 is one above the largest smallint, 31 characters
    // one above the name's 30, and 3 one above the 2 of the initials. "AÑO €" is short enough, so
    // it is refused for its characters and not its length. A code of 1.5 is still a number and
    // gives 422, while 45000 for a date is the wrong kind of value and gives 400.
    const std::vector<InvalidCase> cases = {
        {"type code 0", "DtsPGnTipca", with(type, "cod_tipc", 0), 422},
        {"type code 32768", "DtsPGnTipca", with(type, "cod_tipc", 32768), 422},
        {"company code -1", "DtsPGnTipca", with(type, "cod_empr", -1), 422},
        {"name of 31 characters", "DtsPGnTipca", with(type, "nom_tipc", std::string(31, 'N')), 422},
        {"initials of 3 characters", "DtsPGnTipca", with(type, "ini_tipc", "BIX"), 422},
        {"text beyond single bytes", "DtsPGnTipca", with(type, "nom_tipc", "AÑO €"), 422},
        {"day kind X", "DtsPGnCalen", with(day, "tip_dias", "X"), 422},
        {"day kind lower-case h", "DtsPGnCalen", with(day, "tip_dias", "h"), 422},
        {"working flag Y", "DtsPGnCalen", with(day, "ind_labo", "Y"), 422},
        {"missing day kind", "DtsPGnCalen", with(day, "tip_dias", nullptr), 422},
        {"a date that is no date", "DtsPGnCalen", with(day, "fec_cale", "2024-02-30"), 422},
        {"a code as a fraction", "DtsPGnCalen", with(day, "cod_tipc", 1.5), 422},
        {"a number for a date", "DtsPGnCalen", with(day, "fec_cale", 45000), 400},
        {"an unknown column", "DtsPGnCalen", with(day, "extra", 1), 400},
    };
    for (const InvalidCase& c : cases) {
        const Reply reply = Insert(c.provider, c.values);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body.dump();
        ASSERT_TRUE(reply.body["error"]["message"].is_string()) << c.name;
        // A person reads Spanish words; the column's own name is for programs, beside it.
        const std::string message = reply.body["error"]["message"];
        for (const char* raw : {"nom_tipc", "cod_tipc", "cod_empr", "ini_tipc", "tip_dias",
                                "ind_labo", "fec_cale", "gn_tipca", "gn_calen", "GN_"}) {
            EXPECT_EQ(message.find(raw), std::string::npos) << c.name << ": " << message;
        }
        // The column's name is kept out of the message but must be present under "field", so that
        // a program can still tell which input is wrong.
        EXPECT_TRUE(reply.body["error"].contains("field")) << c.name << ": " << reply.body.dump();
    }
    const Reply longName = Insert("DtsPGnTipca", with(type, "nom_tipc", std::string(31, 'N')));
    EXPECT_EQ(longName.body["error"]["message"],
              "El nombre del tipo de calendario tiene más de 30 caracteres.");
    EXPECT_EQ(longName.body["error"]["field"], "nom_tipc");
    // None of the refused days was stored, and the one type left below is the row inserted at the
    // start.
    EXPECT_TRUE(Days(1, 1, "BI").empty());
    const Reply types = Records("DtsPQBE", json::array());
    EXPECT_EQ(types.body["rows"].size(), 1u);
}

TEST_P(ServerApp, EjecutarSqlRunsTheCascadeDeleteOfOneTypeOnly) {
    SeedTypes();
    ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-02-01")).status, 200);
    ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-02-02")).status, 200);
    // The same date under type 2 shows that the delete compares the type's code and not just the
    // company and the initials.
    ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 2, "BI", "2024-02-01")).status, 200);
    const Reply reply = Execute({kBorrarCal, 1, "BI", 1});
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    // "result" means success and is no row count: it is 1 here, where two days are removed, and
    // also below for type 5, where none are.
    EXPECT_EQ(reply.body, json({{"result", 1}, {"error", ""}}));
    EXPECT_TRUE(Days(1, 1, "BI").empty());
    EXPECT_EQ(Days(1, 2, "BI").size(), 1u);
    // A type without days: nothing to remove, and still success.
    EXPECT_EQ(Execute({kBorrarCal, 1, "BI", 5}).body["result"], 1);
}

TEST_P(ServerApp, EjecutarSqlRefusesStatementsItDoesNotKnowAndRunsNothing) {
    ASSERT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 1, "BI", "GENERAL")).status, 200);
    ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-02-01")).status, 200);
    // Each text differs from the accepted delete: with no condition, with the company alone, with
    // a second statement after it, or another command altogether. The company-only delete has its
    // value and is refused all the same, so a statement is judged by its text and not by whether
    // it could run.
    for (const json& args : {json::array({
                                 "delete from gn_calen",
                             }),
                             json::array({"delete from gn_calen where cod_empr = :CODEMPR", 1}),
                             json::array({kBorrarCal + "; delete from gn_tipca", 1, "BI", 1}),
                             json::array({"drop table gn_calen"})}) {
        const Reply reply = Execute(args);
        EXPECT_EQ(reply.status, 403) << args.dump();
        EXPECT_EQ(reply.body["error"]["code"], "forbidden");
    }
    // Here the statement is a known one but the code is missing, which makes it a malformed
    // request (400) and not a forbidden one (403).
    EXPECT_EQ(Execute({kBorrarCal, 1, "BI"}).status, 400) << "a value short";
    EXPECT_EQ(Days(1, 1, "BI").size(), 1u);
    // A statement sent to a provider is checked in the same way: starting like the provider's own
    // select is not enough.
    const Reply unknownSql =
        Records("DtsPGnTipca", json::array(), "select * from gn_tipca where 1 = 1 or 1 = 1");
    EXPECT_EQ(unknownSql.status, 403);
}

TEST_P(ServerApp, VariableTextKeepsItsTrailingBlanksAndFixedTextLosesItsPadding) {
    // The two blanks at the end belong to the name and must come back, unlike those PostgreSQL
    // adds to fill a fixed-length column.
    ASSERT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 1, "BI", "ANUAL  ")).status, 200);
    const Reply types =
        Records("DtsPGnTipca",
                json::array({Param("CODEMPR", "smallint", 1), Param("INITIPC", "string", "BI")}));
    ASSERT_EQ(types.body["rows"].size(), 1u);
    EXPECT_EQ(types.body["rows"][0][3], "ANUAL  ");
    // act_usua is char(8) in gn_calen: PostgreSQL pads it, and it still reads as the user code.
    ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-02-01")).status, 200);
    const auto days = Days(1, 1, "BI");
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0][6], "USU1");
}

TEST_P(ServerApp, QuotesAndSemicolonsInValuesAreStoredAsPlainText) {
    const std::string tricky = "O'Neil; DROP--";
    ASSERT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 1, "BI", tricky)).status, 200);
    const Reply rows =
        Records("DtsPGnTipca",
                json::array({Param("CODEMPR", "smallint", 1), Param("INITIPC", "string", "BI")}));
    ASSERT_EQ(rows.body["rows"].size(), 1u);
    EXPECT_EQ(rows.body["rows"][0][3], tricky);
    // As a parameter of EjecutarSQL it is a value to compare, not text of the statement.
    ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-02-01")).status, 200);
    // Text that would change the condition if it were pasted into the statement. It is refused
    // before that question arises, since it is longer than the two characters of the initials.
    const Reply reply = Execute({kBorrarCal, 1, "B' or '1'='1", 1});
    EXPECT_EQ(reply.status, 422) << "initials longer than the column: " << reply.body.dump();
    // Exactly two characters, so this value passes the length check and reaches the statement. It
    // matches no initials, which gives a success that removes nothing, and the day is still there.
    EXPECT_EQ(Execute({kBorrarCal, 1, "';", 1}).body["result"], 1);
    EXPECT_EQ(Days(1, 1, "BI").size(), 1u);
}

// The rows are written straight into the reply: the text must be what the JSON library would
// write for the same values, escapes included, so any client's parser reads them back as stored.
// The server refuses control characters in a name, so the name is stored as another program
// reading and writing gn_tipca may store it.
TEST_P(ServerApp, RecordsReadBackAsStoredInTheJsonLibrarysOwnText) {
    // Holds what JSON must escape (quote, backslash, tab, line feed, other control characters)
    // beside text it may leave alone: \x7f, a two-byte UTF-8 letter and a slash. The blank after
    // \x91 also ends that hex escape.
    const std::string tricky = "A\"B\\C\tD\nE\x01\x1f\x7f\xc3\x91 /";
    ASSERT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 1, "BI", "GENERAL")).status, 200);
    // There is no condition because the table holds a single row at this point.
    ExecSqlOn(m_db->Dsn(), "update gn_tipca set nom_tipc = ?", {QString::fromStdString(tricky)});
    ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-02-01")).status, 200);
    // Calls Handle itself instead of Records, because the check needs the body's exact text and
    // not the parsed value.
    const auto raw = [&](const std::string& provider, const json& params) {
        const Response response = m_app->Handle({"POST",
                                                 "/v1/providers/" + provider + "/records",
                                                 json({{"params", params}}).dump(),
                                                 "Bearer " + m_token,
                                                 "local",
                                                 {}});
        EXPECT_EQ(response.status, 200) << response.body;
        return response.body;
    };
    const std::string types =
        raw("DtsPGnTipca",
            json::array({Param("CODEMPR", "smallint", 1), Param("INITIPC", "string", "BI")}));
    // Parsing and writing again must give the identical text. The library sorts an object's keys
    // and writes no blanks, so the reply has to have its keys in alphabetical order ("fields"
    // before "rows") and no spacing, besides the same escapes.
    EXPECT_EQ(json::parse(types).dump(), types);
    EXPECT_EQ(json::parse(types)["rows"][0][3], tricky);
    const std::string days = raw("DtsPGnCalen", json::array({Param("CODEMPR", "smallint", 1),
                                                             Param("INITIPC", "string", "BI"),
                                                             Param("CODTIPC", "smallint", 1)}));
    EXPECT_EQ(json::parse(days).dump(), days);
}

// Another program may store a date or a stamp as any text SQLite takes: what is a real date
// (and time) reads as ISO text, anything else as no value. PostgreSQL's typed columns hold only
// real ones, which read as the same ISO text.
TEST_P(ServerApp, StoredDatesReadAsIsoTextOrAsNoValue) {
    // One stored text and what a client must read for it; index is the column's position in a row
    // returned by Days.
    struct StoredCase {
        const char* column;
        std::size_t index;
        const char* stored;
        json read;
        bool anyText; // only a column that takes any text can hold it
    };
    // A time loses its fraction of a second, and a date alone reads as midnight. A time without
    // seconds, hour 24 or February 30 gives null. In a date column a midnight time is dropped,
    // while "2024-2-1" is null because month and day need two digits.
    const std::vector<StoredCase> cases = {
        {"act_hora", 7, "2024-03-01 10:20:30", "2024-03-01T10:20:30", false},
        {"act_hora", 7, "2024-12-31 23:59:59", "2024-12-31T23:59:59", false},
        {"act_hora", 7, "2024-03-01 10:20:30.250", "2024-03-01T10:20:30", true},
        {"act_hora", 7, "2024-03-01", "2024-03-01T00:00:00", true},
        {"act_hora", 7, "2024-03-01T10:20:30", "2024-03-01T10:20:30", true},
        {"act_hora", 7, "2024-02-30 10:00:00", nullptr, true},
        {"act_hora", 7, "2024-03-01 24:00:00", nullptr, true},
        {"act_hora", 7, "2024-03-01 10:20", nullptr, true},
        {"act_hora", 7, "ayer", nullptr, true},
        {"fec_cale", 3, "2024-02-01", "2024-02-01", false},
        {"fec_cale", 3, "2024-02-01 00:00:00", "2024-02-01", true},
        {"fec_cale", 3, "2024-02-31", nullptr, true},
        {"fec_cale", 3, "2024-2-1", nullptr, true},
    };
    ASSERT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 1, "BI", "GENERAL")).status, 200);
    ASSERT_EQ(Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-02-01")).status, 200);
    for (const StoredCase& c : cases) {
        // The typed columns of PostgreSQL cannot hold these texts, so the cases run on SQLite
        // alone.
        if (c.anyText && GetParam() != Engine::Sqlite) {
            continue;
        }
        SCOPED_TRACE(std::string(c.column) + " = " + c.stored);
        // A column's name cannot be bound as a parameter, so it is put into the text, from the
        // fixed list above; the value is bound. Every case rewrites the same single row, and Days
        // finds it whatever date it holds, as it asks by type.
        ExecSqlOn(m_db->Dsn(), QString("update gn_calen set %1 = ?").arg(c.column), {c.stored});
        const json days = Days(1, 1, "BI");
        ASSERT_EQ(days.size(), 1u);
        EXPECT_EQ(days[0][c.index], c.read);
    }
}

TEST_P(ServerApp, RowsAndWritesStayInsideTheUsersCompanies) {
    SeedTypes();
    const Reply qbe = Records("DtsPQBE", json::array());
    for (const json& row : qbe.body["rows"]) {
        EXPECT_NE(row[0], 2) << "company 2 is not USU1's";
    }
    const Reply insert = Insert("DtsPGnTipca", TipcaRow(2, 9, "BI", "INTRUSO"));
    EXPECT_EQ(insert.status, 403);
    // The row itself is USU1's; it is the new company that is not. Checking the key alone would
    // let a row be moved into another user's company.
    const Reply move =
        Apply("DtsPGnTipca", {{"op", "update"},
                              {"key", {{"cod_empr", 1}, {"cod_tipc", 1}, {"ini_tipc", "BI"}}},
                              {"values", {{"cod_empr", 2}}}});
    EXPECT_EQ(move.status, 403);
    const Reply remove =
        Apply("DtsPGnTipca",
              {{"op", "delete"}, {"key", {{"cod_empr", 2}, {"cod_tipc", 1}, {"ini_tipc", "BI"}}}});
    EXPECT_EQ(remove.status, 403);
    // The company is the statement's first value, so EjecutarSQL must apply the same limit as the
    // providers do.
    EXPECT_EQ(Execute({kBorrarCal, 2, "BI", 1}).status, 403);
    const std::string other = Login(*m_app, "USU2");
    const Reply theirs = Records("DtsPQBE", json::array(), nullptr, other);
    // Finding the row from USU2's side also shows that the delete refused above did not take it
    // and that the refused insert left nothing in company 2.
    ASSERT_EQ(theirs.body["rows"].size(), 1u);
    EXPECT_EQ(theirs.body["rows"][0][3], "AJENA");
}

TEST_P(ServerApp, AuditUserReadsButEveryWriteIsRefused) {
    SeedTypes();
    const std::string audit = Login(*m_app, "AUDI");
    // Four is the number of types SeedTypes stores in company 1, against the five that USU1 sees.
    EXPECT_EQ(Records("DtsPQBE", json::array(), nullptr, audit).body["rows"].size(), 4u);
    // The day is stamped with AUDI itself, so the refusal cannot come from the rule against naming
    // another user.
    const Reply insert =
        Insert("DtsPGnCalen", CalenRow(1, 1, "BI", "2024-02-01", "H", "S", "AUDI"), audit);
    EXPECT_EQ(insert.status, 403);
    EXPECT_EQ(insert.body["error"]["code"], "forbidden");
    EXPECT_EQ(Execute({kBorrarCal, 1, "BI", 1}, audit).status, 403);
    // Read through USU1's session, which would see the day had either write gone through.
    EXPECT_TRUE(Days(1, 1, "BI").empty());
}

TEST_P(ServerApp, AStampNamingAnotherUserIsRefused) {
    EXPECT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 1, "BI", "GENERAL", "USU2")).status, 403);
    // The same key as the refused insert: had that one stored its row, this would be a conflict
    // (409) and not 200.
    EXPECT_EQ(Insert("DtsPGnTipca", TipcaRow(1, 1, "BI", "GENERAL", "usu1")).status, 200)
        << "the user code compares without case";
}

// Stamps as (act_usua, act_hora) read back, the time as seconds from now.
std::pair<std::string, qint64> StampOf(const json& row, std::size_t userColumn) {
    // The time stands in the column right after the user in both tables: 4 and 5 for a type, 6 and
    // 7 for a day. A null time becomes empty text, which does not parse.
    const QDateTime when =
        QDateTime::fromString(QString::fromStdString(row[userColumn + 1].is_string()
                                                         ? row[userColumn + 1].get<std::string>()
                                                         : std::string()),
                              "yyyy-MM-ddTHH:mm:ss");
    // A past stamp gives a negative number, so callers compare its absolute value. 999999 stands
    // for no valid time and fails their limit of 5 seconds.
    return {row[userColumn].is_string() ? row[userColumn].get<std::string>() : "(null)",
            when.isValid() ? QDateTime::currentDateTime().secsTo(when) : 999999};
}

TEST_P(ServerApp, EveryWriteIsStampedWithTheSessionsUserAndTheServersClock) {
    // Spellings of the user's own code that must be accepted, each with a time far from now. What
    // is sent must not survive: the stored user is USU1 and the stored time the server's.
    struct Case {
        const char* name;
        json user;
        json when;
    } cases[] = {
        {"lower case", "usu1", "2024-02-01T10:00:00"},
        {"a leading blank", " USU1", "2024-02-01T10:00:00"},
        {"a trailing blank", "USU1 ", "9999-12-31T23:59:59"},
        {"a tab", "USU1\t", "1900-01-01T00:00:00"},
        {"no user", nullptr, nullptr},
    };
    // Numbers the cases from 1, so each one gets a type code and a day of its own and no insert
    // meets a taken key.
    int code = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json type = TipcaRow(1, code, "BI", "GENERAL");
        type["act_usua"] = c.user;
        type["act_hora"] = c.when;
        ASSERT_EQ(Insert("DtsPGnTipca", type).status, 200);
        // The case without a user is tried on types alone, so there is one day fewer than there
        // are cases: 4 against 5.
        if (!c.user.is_null()) {
            // All the days go under type 1, which the first pass has just stored. The code doubles
            // as the day of the month, with a zero in front below 10: 3 gives "2024-02-03".
            json day = CalenRow(
                1, 1, "BI", "2024-02-" + std::string(code < 10 ? "0" : "") + std::to_string(code));
            day["act_usua"] = c.user;
            day["act_hora"] = c.when;
            ASSERT_EQ(Insert("DtsPGnCalen", day).status, 200);
        }
        ++code;
    }
    const json types =
        Records("DtsPGnTipca",
                json::array({Param("CODEMPR", "smallint", 1), Param("INITIPC", "string", "BI")}))
            .body["rows"];
    ASSERT_EQ(types.size(), std::size(cases));
    for (const json& row : types) {
        const auto [user, seconds] = StampOf(row, 4);
        EXPECT_EQ(user, "USU1") << row.dump();
        // Five seconds allow for a slow run, while the stamps sent are years away from now.
        EXPECT_LE(std::abs(seconds), 5) << row.dump();
    }
    const json days = Days(1, 1, "BI");
    ASSERT_EQ(days.size(), std::size(cases) - 1);
    for (const json& row : days) {
        const auto [user, seconds] = StampOf(row, 6);
        EXPECT_EQ(user, "USU1") << row.dump();
        EXPECT_LE(std::abs(seconds), 5) << row.dump();
    }

    // An edit is stamped too, whether it sends stamps of its own or none.
    ExecSqlOn(m_db->Dsn(), "update gn_tipca set act_usua = 'VIEJO', act_hora = ?",
              {Bind(GetParam(), "2001-01-01 00:00:00")});
    const json key = {{"cod_empr", 1}, {"cod_tipc", 1}, {"ini_tipc", "BI"}};
    ASSERT_EQ(
        Apply("DtsPGnTipca", {{"op", "update"}, {"key", key}, {"values", {{"nom_tipc", "CAMBIO"}}}})
            .status,
        200);
    // This edit sends nothing but stamps. They are accepted, as the user is USU1 once case and
    // blanks are set aside, and then replaced by the server's own.
    ASSERT_EQ(Apply("DtsPGnTipca",
                    {{"op", "update"},
                     {"key", {{"cod_empr", 1}, {"cod_tipc", 2}, {"ini_tipc", "BI"}}},
                     {"values", {{"act_usua", "usu1 "}, {"act_hora", "9999-12-31T00:00:00"}}}})
                  .status,
              200);
    const json edited =
        Records("DtsPGnTipca",
                json::array({Param("CODEMPR", "smallint", 1), Param("INITIPC", "string", "BI")}))
            .body["rows"];
    for (std::size_t i = 0; i < edited.size(); ++i) {
        const auto [user, seconds] = StampOf(edited[i], 4);
        // Needs the rows in order of code: 0 and 1 are the edited types 1 and 2, and 2 to 4 are
        // those no edit touched.
        if (i < 2) {
            EXPECT_EQ(user, "USU1") << edited[i].dump();
            EXPECT_LE(std::abs(seconds), 5) << edited[i].dump();
        } else {
            EXPECT_EQ(user, "VIEJO") << "an untouched row keeps its stamps";
        }
    }
    // The check of a stamp naming another user still holds before the stamp is replaced.
    EXPECT_EQ(
        Apply("DtsPGnTipca", {{"op", "update"}, {"key", key}, {"values", {{"act_usua", "USU2"}}}})
            .status,
        403);
}

TEST_P(ServerApp, RefusedRequestsCarryTheirStatus) {
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        const char* body;
        bool withToken;
        int status;
    } cases[] = {
        {"no token", "POST", "/v1/providers/DtsPQBE/records", "{}", false, 401},
        {"unknown provider", "POST", "/v1/providers/DtsPNada/records", "{}", true, 404},
        {"unknown method", "POST", "/v1/methods/Nada", "{}", true, 404},
        {"malformed json", "POST", "/v1/providers/DtsPQBE/records", "{", true, 400},
        {"provider without statement", "POST", "/v1/providers/DtsPTemporal/records", "{}", true,
         400},
        {"apply on a read-only provider", "POST", "/v1/providers/DtsPQBE/apply",
         R"({"op":"insert","values":{}})", true, 403},
        {"unknown op", "POST", "/v1/providers/DtsPGnTipca/apply", R"({"op":"upsert"})", true, 400},
        {"unknown path", "GET", "/v2/health", "", true, 404},
    };
    // The request is built by hand because some bodies are not JSON, such as "{" or the empty
    // text, and because one case carries no token.
    for (const Case& c : cases) {
        Request request{c.method, c.path, c.body, c.withToken ? "Bearer " + m_token : "",
                        "local",  ""};
        const Response response = m_app->Handle(request);
        EXPECT_EQ(response.status, c.status) << c.name << ": " << response.body;
        // A refusal must have a JSON body too: parse throws on anything else, which fails the
        // test.
        const json body = json::parse(response.body);
        EXPECT_TRUE(body["error"]["message"].is_string()) << c.name;
    }
}

TEST_P(ServerApp, ServerDateIsTheLocalDateTime) {
    // The answer has whole seconds. Asked at 10:00:00.700 it reads 10:00:00, which is earlier than
    // the moment of asking, so the span is widened by a second at each end.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const Reply reply =
        Call(*m_app, "POST", "/v1/methods/BuscarFechaServidor", json::object(), m_token);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    ASSERT_EQ(reply.status, 200);
    // The text carries no time zone and is therefore parsed as local time, the same as the two
    // moments it is compared with.
    const QDateTime value = QDateTime::fromString(
        QString::fromStdString(reply.body["value"].get<std::string>()), "yyyy-MM-ddTHH:mm:ss");
    ASSERT_TRUE(value.isValid()) << reply.body.dump();
    EXPECT_LE(before, value);
    EXPECT_LE(value, after);
}

// Runs each test above once per engine; GetParam tells a test which one it is on.
INSTANTIATE_TEST_SUITE_P(Engines, ServerApp, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace
