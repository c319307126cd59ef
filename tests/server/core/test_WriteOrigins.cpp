// Every road that changes days or calendar types leaves, with each change, its history row and
// where it came from: the editor's posts (and the weekday defaults it stores for days nobody
// changed), an import with its file's name, a holiday apply and "Generar año" with their
// generation, EjecutarSQL, the seed. Each road's rows are read straight from qgn_history and
// compared column by column with what the road wrote. A client may name only the editor's two
// origins. On SQLite and PostgreSQL alike.
#include "ServerTestSupport.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"

#include <QDate>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qgn::server;
using namespace qv::testing;

namespace {

const char* kDays = "/v1/providers/DtsPGnCalen/apply";
const char* kTypes = "/v1/providers/DtsPGnTipca/apply";
const char* kBorrarCal =
    "delete from gn_calen where cod_empr = :CODEMPR and ini_tipc = :INITIPC and cod_tipc = "
    ":CODTIPC";

json Day(const std::string& date, const std::string& kind, const std::string& labo) {
    return CalenRow(1, 1, "BI", date, kind, labo, "USU1", "2025-01-01T10:00:00");
}

// One history row as the test compares it: operation, day ("" for a type), the new codes or
// name, origin and its ref ("" for null), user and client.
using HistoryRow = std::vector<std::string>;

HistoryRow Row(const std::string& operation, const std::string& day, const std::string& after,
               const std::string& origin, const std::string& ref = "") {
    return {operation, day, after, origin, ref, "USU1", "10.1.2.3"};
}

class WriteOrigins : public LoggedInServerTest {
protected:
    void Configure(ServerConfig& config) override { config.holidayDir = QV_HOLIDAYS_DIR; }

    void SetUp() override {
        LoggedInServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        Expect(Post(kTypes, {{"op", "insert"}, {"values", TipcaRow(1, 1, "BI", "GENERAL")}}), 200);
        Expect(Post("/v1/holidays/settings-save", Type({{"country", "CO"}})), 200);
        m_seen = LastId();
    }

    static json Type(json body) {
        body["cod_empr"] = 1;
        body["ini_tipc"] = "BI";
        body["cod_tipc"] = 1;
        return body;
    }

    Reply Post(const std::string& path, const json& body, Who who = Who::Usu1) {
        return Call(*m_app, "POST", path, body, m_tokens[who], "10.1.2.3");
    }

    static const Reply& Expect(const Reply& reply, int status) {
        EXPECT_EQ(reply.status, status) << reply.body.dump();
        return reply;
    }

    long long LastId() {
        long long id = 0;
        m_db->Query("select coalesce(max(id), 0) from qgn_history", [&](QSqlQuery& query) {
            if (query.next()) {
                id = query.value(0).toLongLong();
            }
        });
        return id;
    }

    // The history rows stored since the last call, in the order of their ids.
    std::vector<HistoryRow> NewRows() {
        std::vector<HistoryRow> rows;
        m_db->Query(
            "select operation, fec_cale, new_tip_dias, new_ind_labo, new_nom_tipc, origin, "
            "origin_ref, user_code, client, id from qgn_history where id > ? order by id",
            [&](QSqlQuery& query) {
                while (query.next()) {
                    const auto text = [&](int i) {
                        return query.value(i).isNull()
                                   ? std::string()
                                   : query.value(i).toString().trimmed().toStdString();
                    };
                    const QDate day = Database::ReadDate(query.value(1));
                    const std::string after = query.value(4).isNull() ? text(2) + text(3) : text(4);
                    rows.push_back({text(0),
                                    day.isValid() ? day.toString(Qt::ISODate).toStdString() : "",
                                    after, text(5), text(6), text(7), text(8)});
                    m_seen = query.value(9).toLongLong();
                }
            },
            {m_seen});
        return rows;
    }

    long long m_seen = 0;
};

TEST_P(WriteOrigins, EveryRoadRecordsItsChangesWithTheirOrigin) {
    // The editor's own day, and a weekday default it stores for a day nobody changed.
    Expect(Post(kDays, {{"op", "insert"}, {"values", Day("2025-03-03", "H", "S")}}), 200);
    Expect(Post(kDays, {{"op", "insert"},
                        {"origin", "predeterminado"},
                        {"values", Day("2025-03-04", "H", "S")}}),
           200);
    EXPECT_EQ(NewRows(),
              (std::vector<HistoryRow>{Row("insert", "2025-03-03", "HS", "editor"),
                                       Row("insert", "2025-03-04", "HS", "predeterminado")}));

    // An import names its file; it changes one stored day and adds another.
    json import = Type({{"file_name", "festivos de marzo.csv"}});
    import["days"] = {{{"where", "línea 2"},
                       {"fec_cale", "2025-03-03"},
                       {"tip_dias", "F"},
                       {"ind_labo", "N"},
                       { "nom_fest",
                         "" }},
                      { {"where", "línea 3"},
                        {"fec_cale", "2025-03-05"},
                        {"tip_dias", "F"},
                        {"ind_labo", "N"},
                        { "nom_fest",
                          "" } }};
    import["checked"] = {"2025-03-03"};
    Expect(Post("/v1/dayfiles/apply", import), 200);
    EXPECT_EQ(NewRows(),
              (std::vector<HistoryRow>{
                  Row("update", "2025-03-03", "FN", "importación", "festivos de marzo.csv"),
                  Row("insert", "2025-03-05", "FN", "importación", "festivos de marzo.csv")}));

    // A holiday apply: the rule's day names the generation, and so do the weekday defaults of
    // "Generar año" written beside it.
    const Reply preview = Expect(Post("/v1/holidays/preview", Type({{"year", 2025}})), 200);
    json christmas;
    for (const json& row : preview.body["rows"]) {
        if (row["date"] == "2025-12-25") {
            christmas = row;
        }
    }
    ASSERT_FALSE(christmas.is_null()) << preview.body.dump();
    const Reply applied = Expect(
        Post("/v1/holidays/apply",
             Type({{"year", 2025}, {"rows", json::array({christmas})}, {"fill_year", true}})),
        200);
    const std::string generation = std::to_string(applied.body["generation"].get<int>());
    std::vector<HistoryRow> rows = NewRows();
    ASSERT_EQ(rows.size(), 365u - 3u) << "the year less the three days stored before";
    int rules = 0;
    for (const HistoryRow& row : rows) {
        SCOPED_TRACE(row[1]);
        EXPECT_EQ(row[0], "insert");
        EXPECT_EQ(row[4], generation);
        if (row[1] == "2025-12-25") {
            ++rules;
            EXPECT_EQ(row, Row("insert", "2025-12-25", "FN", "reglas", generation));
        } else {
            EXPECT_EQ(row[3], "año");
        }
    }
    EXPECT_EQ(rules, 1);

    // "Generar año" alone.
    const Reply filled =
        Expect(Post("/v1/holidays/fill",
                    {{"cod_empr", 1},
                     {"year", 2026},
                     {"types", json::array({{{"ini_tipc", "BI"}, {"cod_tipc", 1}}})}}),
               200);
    const std::string fillGeneration =
        std::to_string(filled.body["types"][0]["generation"].get<int>());
    rows = NewRows();
    ASSERT_EQ(rows.size(), 365u);
    EXPECT_EQ(rows.front(), Row("insert", "2026-01-01", "HS", "año", fillGeneration));

    // The type's rename through its dialog, then EjecutarSQL's delete of its days.
    Expect(Post(kTypes, {{"op", "update"},
                         {"key", TipcaKey(1, 1, "BI")},
                         {"values", TipcaRow(1, 1, "BI", "OFICINA")}}),
           200);
    EXPECT_EQ(NewRows(), (std::vector<HistoryRow>{Row("update", "", "OFICINA", "editor")}));
    Expect(Post("/v1/methods/EjecutarSQL", {{"args", {kBorrarCal, 1, "BI", 1}}}), 200);
    rows = NewRows();
    ASSERT_EQ(rows.size(), 365u * 2u);
    for (const HistoryRow& row : rows) {
        ASSERT_EQ(row, Row("delete", row[1], "", "sql")) << row[1];
    }
}

// A client names the editor's origins only: every other belongs to a road of the server, and a
// post that claims one is refused with nothing written.
TEST_P(WriteOrigins, APostThatClaimsAnotherOriginIsRefused) {
    for (const json& origin : {json("importación"), json("reglas"), json("administración"),
                               json("restauración"), json("EDITOR"), json(1), json::object()}) {
        SCOPED_TRACE(origin.dump());
        const Reply refused = Expect(
            Post(kDays,
                 {{"op", "insert"}, {"origin", origin}, {"values", Day("2025-03-03", "H", "S")}}),
            400);
        EXPECT_NE(refused.body.dump().find("editor o predeterminado"), std::string::npos);
    }
    EXPECT_TRUE(NewRows().empty());
    EXPECT_TRUE(m_db->Days(1, "BI", 1, 2025, 3).empty());
}

// The weekday defaults nobody chose are left out of the history unless asked for.
TEST_P(WriteOrigins, TheHistoryLeavesTheEditorsDefaultsOutUnlessAsked) {
    Expect(Post(kDays, {{"op", "insert"},
                        {"origin", "predeterminado"},
                        {"values", Day("2025-03-04", "H", "S")}}),
           200);
    Expect(Post(kDays, {{"op", "insert"}, {"values", Day("2025-03-05", "F", "N")}}), 200);
    const json type = Type(json::object());
    const Reply shown = Expect(Post("/v1/history", type), 200);
    ASSERT_EQ(shown.body["changes"].size(), 2u) << shown.body.dump();
    EXPECT_EQ(shown.body["changes"][0]["fec_cale"], "2025-03-05");
    EXPECT_EQ(shown.body["changes"][0]["origin"], "editor");
    EXPECT_EQ(shown.body["changes"][1]["table"], "gn_tipca") << "the type's own insert";

    json asked = type;
    asked["include_defaults"] = true;
    const Reply all = Expect(Post("/v1/history", asked), 200);
    ASSERT_EQ(all.body["changes"].size(), 3u) << all.body.dump();
    EXPECT_EQ(all.body["changes"][1]["origin"], "predeterminado");
    EXPECT_TRUE(all.body["changes"][1]["origin_ref"].is_null());

    asked["include_defaults"] = "sí";
    Expect(Post("/v1/history", asked), 400);
}

INSTANTIATE_TEST_SUITE_P(Engines, WriteOrigins, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         EngineParamName);

// The demonstration's seed stores its types as the operator's, not as anybody's edit.
TEST(WriteOriginsSeed, TheSeedsTypesAreRecordedAsTheAdministrations) {
    TestDatabase base(Engine::Sqlite, Seed::Demo);
    ASSERT_TRUE(base.DemoReady()) << base.DemoOutput().toStdString();
    std::vector<std::string> origins;
    base.Query("select operation, new_nom_tipc, origin, client from qgn_history order by id",
               [&](QSqlQuery& query) {
                   while (query.next()) {
                       origins.push_back(query.value(0).toString().toStdString() + " " +
                                         query.value(1).toString().toStdString() + " " +
                                         query.value(2).toString().toStdString() + " " +
                                         query.value(3).toString().toStdString());
                   }
               });
    EXPECT_EQ(origins,
              (std::vector<std::string>{"insert CALENDARIO GENERAL administración init",
                                        "insert CALENDARIO ADMINISTRATIVO administración init",
                                        "insert TEMPORADAS administración init"}));
}

} // namespace
