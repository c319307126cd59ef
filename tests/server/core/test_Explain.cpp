// The explanation of a day through the server on SQLite and PostgreSQL: a day with no row names
// the weekday rule that gives it; a day explains as the origin of the change that set it (each
// road of the server in one table); a holiday of the type's rules that was not applied, was
// changed by hand since, or was changed by the rules since its generation says so; the earlier
// changes come newest first and bounded; auditors read and other companies are refused.
#include "ServerTestSupport.h"
#include "server/core/Application.h"
#include "server/core/common/Origin.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"
#include "server/core/storage/writes/DayWrites.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace qgn::server;
using namespace qv::testing;

namespace {

const char* kExplain = "/v1/history/explain";

json Type(int tipc, const std::string& ini = "BI", const std::string& name = "GENERAL") {
    return {{"cod_empr", 1},      {"cod_tipc", tipc}, {"ini_tipc", ini},    {"nom_tipc", name},
            {"act_usua", "USU1"}, {"act_esta", "A"},  {"act_hora", nullptr}};
}

json Codes(const char* kind, const char* labo) {
    return {{"tip_dias", kind}, {"ind_labo", labo}};
}

std::string Today() {
    return QDate::currentDate().toString("dd/MM/yyyy").toStdString();
}

// Company 1 holds "BI" 1 following Colombia's rules, "BI" 2 with no rules and the season
// calendar "BP" 1. 2027 begins on a Friday.
class Explain : public LoggedInServerTest {
protected:
    void Configure(ServerConfig& config) override { config.holidayDir = QV_HOLIDAYS_DIR; }

    void SetUp() override {
        LoggedInServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        Store("DtsPGnTipca", Type(1));
        Store("DtsPGnTipca", Type(2, "BI", "SIN REGLAS"));
        Store("DtsPGnTipca", Type(1, "BP", "TEMPORADA"));
        Expect(Holidays("settings-save", {{"country", "CO"}}), 200);
    }

    Reply Holidays(const std::string& verb, json body) {
        body["cod_empr"] = 1;
        body["ini_tipc"] = "BI";
        body["cod_tipc"] = 1;
        return Call(*m_app, "POST", "/v1/holidays/" + verb, body, m_tokens[Who::Usu1]);
    }

    Reply Ask(const std::string& date, int tipc = 1, Who who = Who::Usu1, json extra = {},
              const std::string& ini = "BI") {
        json body = {{"cod_empr", 1}, {"ini_tipc", ini}, {"cod_tipc", tipc}, {"date", date}};
        for (const auto& [name, value] : extra.items()) {
            body[name] = value;
        }
        return Call(*m_app, "POST", kExplain, body, m_tokens[who]);
    }

    json Explained(const std::string& date, int tipc = 1, const std::string& ini = "BI") {
        return Expect(Ask(date, tipc, Who::Usu1, json::object(), ini), 200).body;
    }

    static const Reply& Expect(const Reply& reply, int status) {
        EXPECT_EQ(reply.status, status) << reply.body.dump();
        return reply;
    }

    // The day of a type set through the editor's provider: an insert, or an update of the day
    // already stored.
    void SetDay(int tipc, const std::string& date, const char* kind, const char* labo,
                bool stored) {
        json key = {{"cod_empr", 1}, {"cod_tipc", tipc}, {"ini_tipc", "BI"}, {"fec_cale", date}};
        json values = CalenRow(1, tipc, "BI", date, kind, labo);
        if (stored) {
            Apply("DtsPGnCalen", "update", {{"key", key}, {"values", values}});
        } else {
            Apply("DtsPGnCalen", "insert", {{"values", values}});
        }
    }

    // The preview's rows of the year a user would leave checked, applied.
    void ApplyYear(int year) {
        const json preview = Expect(Holidays("preview", {{"year", year}}), 200).body;
        json rows = json::array();
        for (const json& row : preview["rows"]) {
            if (row["status"] != "manual" && row["status"] != "sujeto a decreto") {
                rows.push_back(row);
            }
        }
        Expect(Holidays("apply", {{"year", year}, {"rows", rows}}), 200);
    }
};

TEST_P(Explain, ADayWithNoRowNamesTheWeekdayRuleThatGivesIt) {
    struct Case {
        const char* what;
        const char* ini;
        int tipc;
        const char* date;
        json value;
        const char* rule;
        const char* scope;
    } cases[] = {
        {"a Friday", "BI", 2, "2027-01-08", Codes("H", "S"), "de lunes a viernes: Hábil, laborable",
         "de lunes a viernes"},
        {"a Saturday", "BI", 2, "2027-01-02", Codes("H", "N"), "los sábados: Hábil, no laborable",
         "los sábados"},
        {"a Sunday", "BI", 2, "2027-01-03", Codes("D", "N"),
         "los domingos: Dominical, no laborable", "los domingos"},
        {"a Monday of a season calendar", "BP", 1, "2027-01-04", Codes("H", "N"),
         "de lunes a viernes, en un calendario de temporada: Temporada Baja, no laborable",
         "de lunes a viernes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json explained = Explained(c.date, c.tipc, c.ini);
        EXPECT_EQ(explained["source"], "por defecto");
        EXPECT_EQ(explained["stored"], nullptr);
        EXPECT_EQ(explained["value"], c.value);
        EXPECT_EQ(explained["default"]["rule"], c.rule);
        EXPECT_EQ(explained["last_change"], nullptr);
        EXPECT_EQ(explained["holiday"], nullptr) << "the type follows no rules";
        EXPECT_EQ(explained["notes"], json::array());
        EXPECT_EQ(explained["summary"],
                  explained["kind"].get<std::string>() + " — por defecto (" + c.scope + ")");
    }
}

// A day set by each road of the server explains as that road: what the change was, who made it
// and when, and what names it (the generation, the file, the change undone).
TEST_P(Explain, ADaySetByEachOriginExplainsAsThatOrigin) {
    // The holiday rules and "Generar año" write the whole of 2027; the other roads write
    // February 2028, which has no holiday in Colombia.
    const json preview = Expect(Holidays("preview", {{"year", 2027}}), 200).body;
    json rows = json::array();
    for (const json& row : preview["rows"]) {
        if (row["status"] == "nuevo") {
            rows.push_back(row);
        }
    }
    const int generation =
        Expect(Holidays("apply", {{"year", 2027}, {"rows", rows}, {"fill_year", true}}), 200)
            .body["generation"];

    SetDay(1, "2028-02-01", "F", "N", false);
    SetDay(1, "2028-02-02", "F", "N", false);
    SetDay(1, "2028-02-02", "D", "N", true);
    Apply("DtsPGnCalen", "insert",
          {{"origin", "predeterminado"}, {"values", CalenRow(1, 1, "BI", "2028-02-03")}});
    json import = {{"cod_empr", 1},
                   {"ini_tipc", "BI"},
                   {"cod_tipc", 1},
                   {"file_name", "festivos de febrero.csv"}};
    import["days"] = {
        { {"where", "línea 2"},
          {"fec_cale", "2028-02-04"},
          {"tip_dias", "F"},
          {"ind_labo", "N"},
          { "nom_fest",
            "Fiesta" } }};
    Expect(Call(*m_app, "POST", "/v1/dayfiles/apply", import, m_tokens[Who::Usu1]), 200);
    SetDay(2, "2028-02-07", "F", "N", false);
    Expect(Call(*m_app, "POST", "/v1/methods/EjecutarSQL",
                {{"args",
                  {"delete from gn_calen where cod_empr = :CODEMPR and ini_tipc = :INITIPC and "
                   "cod_tipc = :CODTIPC",
                   1, "BI", 2}}},
                m_tokens[Who::Usu1]),
           200);
    SetDay(1, "2028-02-09", "F", "N", false);
    const std::string undone =
        std::to_string(Explained("2028-02-09")["last_change"]["id"].get<long long>());
    SetDay(1, "2028-02-10", "F", "N", false);
    {
        // The operator's commands and a put-back write through the server's one write service.
        Database db(ParseDsn(m_db->Dsn()), true);
        sessions::Session session;
        session.user = "USU1";
        session.client = "local";
        session.companyCodes = {1};
        const writes::TypeKey key{1, "BI", 1};
        auto writer = db.WriteLock();
        Transaction tx(db);
        writes::WriteDays(db, session, {history::OriginKind::Admin, {}}, key,
                          {{QDate(2028, 2, 8), writes::DayValue{u'F', u'N'}}});
        writes::WriteDays(db, session,
                          {history::OriginKind::Restore, QString::fromStdString(undone)}, key,
                          {{QDate(2028, 2, 9), writes::DayValue{u'H', u'S'}}});
        tx.Commit();
        // A row recorded before changes carried their origin.
        QSqlQuery old = db.Prepare("update qgn_history set origin = null where fec_cale = ?");
        old.addBindValue(db.BindDate(QDate(2028, 2, 10)));
        Database::Exec(old);
    }

    const std::string by = " por USU1 el " + Today();
    const std::string number = std::to_string(generation);
    struct Case {
        const char* what;
        int tipc;
        const char* date;
        json origin;
        json ref;
        std::string summary;
    } cases[] = {
        {"a rule's holiday", 1, "2027-01-01", "reglas", number,
         "Festivo — Año Nuevo (reglas CO), aplicado" + by},
        {"a day of Generar año", 1, "2027-01-05", "año", number,
         "Hábil — «Generar año» (generación " + number + ")," + by},
        {"the editor's insert", 1, "2028-02-01", "editor", nullptr, "Festivo — puesto a mano" + by},
        {"the editor's update", 1, "2028-02-02", "editor", nullptr,
         "Dominical — cambiado a mano" + by},
        {"a default the editor stored", 1, "2028-02-03", "predeterminado", nullptr,
         "Hábil — valor por defecto que guardó el editor" + by},
        {"an import", 1, "2028-02-04", "importación", "festivos de febrero.csv",
         "Festivo — importado de «festivos de febrero.csv»" + by},
        {"EjecutarSQL's delete", 2, "2028-02-07", "sql", nullptr,
         "Hábil — por defecto (de lunes a viernes); borrado con EjecutarSQL" + by},
        {"the administration", 1, "2028-02-08", "administración", nullptr,
         "Festivo — administración del servidor (alta inicial u orden de administración)," + by},
        {"a put-back", 1, "2028-02-09", "restauración", undone,
         "Hábil — vuelto a poner como antes del cambio " + undone + by},
        {"a change of no known origin", 1, "2028-02-10", nullptr, nullptr,
         "Festivo — origen desconocido (cambio anterior al registro de orígenes)," + by},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json explained = Explained(c.date, c.tipc);
        EXPECT_EQ(explained["last_change"]["origin"], c.origin);
        EXPECT_EQ(explained["last_change"]["origin_ref"], c.ref);
        EXPECT_EQ(explained["summary"], c.summary);
        EXPECT_EQ(explained["notes"], json::array()) << explained.dump(1);
    }
    const json rule = Explained("2027-01-01")["last_change"]["generation"];
    EXPECT_EQ(rule["number"], generation);
    EXPECT_EQ(rule["rule_ids"], json::array({"co-ano-nuevo"}));
    EXPECT_EQ(rule["names"], json::array({"Año Nuevo"}));
    EXPECT_EQ(rule["country"], "CO");
    EXPECT_EQ(rule["first_year"], 2027);
    EXPECT_EQ(rule["user"], "USU1");
}

// A holiday of the rules that nobody applied, one applied and then changed by hand, and one
// applied whose rule changed since: each says what the rules propose and what happened.
TEST_P(Explain, AHolidayOfTheRulesSaysWhetherItWasAppliedAndKept) {
    ApplyYear(2027);
    // Día de la Raza, 12 October 2027 moved to Monday the 18th, set back to a business day.
    SetDay(1, "2027-10-18", "H", "S", true);

    const json raza = Explained("2027-10-18");
    EXPECT_EQ(raza["holiday"]["status"], "manual");
    EXPECT_EQ(raza["holiday"]["proposed"], Codes("F", "N"));
    ASSERT_EQ(raza["notes"].size(), 1u) << raza.dump(1);
    const std::string note = raza["notes"][0];
    EXPECT_EQ(note.rfind("la regla «Día de la Raza» propone F/N; ", 0), 0u) << note;
    EXPECT_NE(note.find("USU1 el " + Today()), std::string::npos) << note;

    const json untouched = Explained("2027-01-01");
    EXPECT_EQ(untouched["holiday"]["status"], "sin cambio");
    EXPECT_EQ(untouched["notes"], json::array()) << untouched.dump(1);
    EXPECT_EQ(untouched["source"], "guardado");
    EXPECT_EQ(untouched["kind"], "Festivo");

    const json notApplied = Explained("2028-01-01");
    EXPECT_EQ(notApplied["holiday"]["status"], "nuevo");
    EXPECT_EQ(notApplied["notes"],
              json::array({"la regla «Año Nuevo» propone F/N; no se ha aplicado a este día"}));

    const json workday = Explained("2027-01-05");
    EXPECT_EQ(workday["holiday"]["status"], nullptr) << "no rule makes the day a holiday";
    EXPECT_EQ(workday["notes"], json::array());
}

TEST_P(Explain, ADayWhoseRuleChangedSinceItsGenerationSaysSo) {
    Expect(Holidays("settings-save", {{"country", "CO"}, {"local_rules", true}}), 200);
    const json patron = {{"id", "san-patrono"}, {"name", "San Patrono"}, {"fixed", "08-12"}};
    Expect(Holidays("local-rule-save", {{"rule", patron}}), 200);
    ApplyYear(2027);
    const int generation = Explained("2027-08-12")["holiday"]["generation"];

    // The company's feast moves a day on, and becomes a working one.
    json moved = patron;
    moved["fixed"] = "08-13";
    moved["working"] = true;
    Expect(Holidays("local-rule-save", {{"rule", moved}}), 200);

    const json left = Explained("2027-08-12");
    EXPECT_EQ(left["holiday"]["status"], "cambia");
    EXPECT_EQ(left["holiday"]["generation"], generation);
    EXPECT_EQ(left["notes"],
              json::array({"la generación " + std::to_string(generation) +
                           " lo hizo Festivo, pero las reglas ya no lo proponen; una nueva "
                           "generación lo devolvería a H/S"}));
    const json next = Explained("2027-08-13");
    EXPECT_EQ(next["notes"], json::array({"la regla «San Patrono» propone F/S; no se ha "
                                          "aplicado a este día"}));

    // The same day once more, now as the rule that still names it proposes another flag.
    moved["fixed"] = "08-12";
    Expect(Holidays("local-rule-save", {{"rule", moved}}), 200);
    const json flag = Explained("2027-08-12");
    EXPECT_EQ(flag["notes"],
              json::array({"la regla «San Patrono» propone F/S, pero la generación " +
                           std::to_string(generation) +
                           " escribió F/N: las reglas cambiaron desde entonces"}));
}

// The last change is the day's newest; the earlier ones follow newest first, as many as asked,
// and the reply says when older ones remain.
TEST_P(Explain, TheEarlierChangesComeNewestFirstAndBounded) {
    SetDay(2, "2027-03-01", "F", "N", false);
    SetDay(2, "2027-03-01", "D", "N", true);
    SetDay(2, "2027-03-01", "H", "N", true);
    SetDay(2, "2027-03-01", "F", "S", true);
    const json all = Expect(Ask("2027-03-01", 2, Who::Usu1, {{"earlier", 5}}), 200).body;
    EXPECT_EQ(all["last_change"]["after"], Codes("F", "S"));
    ASSERT_EQ(all["earlier"].size(), 3u);
    EXPECT_EQ(all["earlier"][0]["after"], Codes("H", "N"));
    EXPECT_EQ(all["earlier"][2]["operation"], "insert");
    EXPECT_GT(all["last_change"]["id"], all["earlier"][0]["id"]);
    EXPECT_GT(all["earlier"][0]["id"], all["earlier"][1]["id"]);
    EXPECT_FALSE(all["more_earlier"]);

    const json two = Expect(Ask("2027-03-01", 2, Who::Usu1, {{"earlier", 2}}), 200).body;
    EXPECT_EQ(two["earlier"], json({all["earlier"][0], all["earlier"][1]}));
    EXPECT_TRUE(two["more_earlier"]);
    EXPECT_EQ(two["value"], Codes("F", "S"));
    EXPECT_EQ(two["kind"], "Festivo, laborable");
}

TEST_P(Explain, AuditorsReadOtherCompaniesAndBadRequestsRefused) {
    SetDay(1, "2027-02-01", "F", "N", false);
    const json asOwner = Explained("2027-02-01");
    const json asAuditor = Expect(Ask("2027-02-01", 1, Who::Audi), 200).body;
    EXPECT_EQ(asAuditor, asOwner);

    struct Case {
        const char* what;
        Who who;
        json extra;
        int status;
    } cases[] = {
        {"another company's user", Who::Usu2, json::object(), 403},
        {"no session", Who::Nobody, json::object(), 401},
        {"an unknown type", Who::Usu1, {{"cod_tipc", 9}}, 404},
        {"no date", Who::Usu1, {{"date", nullptr}}, 400},
        {"a date that is none", Who::Usu1, {{"date", "2027-02-30"}}, 422},
        {"too many earlier changes", Who::Usu1, {{"earlier", 51}}, 422},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = Ask("2027-02-01", 1, c.who, c.extra);
        EXPECT_EQ(reply.status, c.status) << reply.body.dump();
        EXPECT_FALSE(reply.body.contains("summary"));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, Explain, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace
