// The days of a calendar type for files, on SQLite and PostgreSQL: the export's rows, the
// import's preview and apply, and the refusals that leave every stored day as it was.
#include "ServerTestSupport.h"
#include "server/core/Application.h"

#include "calendar/CalendarFiles.h"
#include "calendar/CalendarFilesText.h"
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace qgn::server;
using namespace qv::testing;

namespace {

json Tipca(int company, int tipc, const std::string& name) {
    return {{"cod_empr", company}, {"cod_tipc", tipc},   {"ini_tipc", "BI"},
            {"nom_tipc", name},    {"act_usua", "USU1"}, {"act_esta", "A"}};
}

// The company is fixed at 1. The audit values are constants because the export test reads some of
// them back, CAS_CONT 4 among them.
json Calen(int tipc, const std::string& day, const std::string& kind, const std::string& labo) {
    return {{"cod_empr", 1},      {"cod_tipc", tipc},
            {"ini_tipc", "BI"},   {"fec_cale", day},
            {"tip_dias", kind},   {"ind_labo", labo},
            {"act_usua", "USU1"}, {"act_hora", "2025-01-02T10:00:00"},
            {"act_esta", "A"},    {"CAS_CONT", 4}};
}

// "where" is the place in the user's file, such as "línea 3"; the refusal messages name a day by
// it.
json Day(const std::string& where, const std::string& day, const std::string& kind,
         const std::string& labo, const std::string& name = "") {
    return {{"where", where},
            {"fec_cale", day},
            {"tip_dias", kind},
            {"ind_labo", labo},
            {"nom_fest", name}};
}

// The same days in the compact form the client sends: one list per day.
json Compact(const json& days) {
    // Starts as an array so that a body without days gives an empty list and not null.
    json rows = json::array();
    for (const json& day : days) {
        // The order is the contract here, since a compact row has no keys: place, date, kind,
        // working flag, name, company. A day without cod_empr gets null in the sixth place.
        rows.push_back({day["where"], day["fec_cale"], day["tip_dias"], day["ind_labo"],
                        day["nom_fest"], day.value("cod_empr", json())});
    }
    return rows;
}

// A body with its days moved into the compact form.
json Compacted(json body) {
    // The body is a copy, so the caller can still send the long form afterwards. "days" goes away
    // once it is converted, which leaves one form in the request.
    body["day_rows"] = Compact(body["days"]);
    body.erase("days");
    return body;
}

// Company 1 holds type BI 1 "GENERAL" with 2025's New Year (F/N), a Thursday stored at its
// default (1 May, H/S), a Friday made a rest day by hand (2 May, D/N), and an empty type BI 2.
class DayFiles : public LoggedInServerTest {
protected:
    void Configure(ServerConfig& config) override { config.holidayDir = QV_HOLIDAYS_DIR; }

    void SetUp() override {
        LoggedInServerTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function. Without
        // this check the lines below would go on to store rows with no server ready for them.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        Store("DtsPGnTipca", Tipca(1, 1, "GENERAL"));
        Store("DtsPGnTipca", Tipca(1, 2, "COPIA"));
        // 2 May 2025 is a Friday, whose default is H/S, so D/N there counts as a choice made by
        // hand. 1 May holds just its default. The preview statuses further down depend on this
        // difference.
        for (const json& row : {Calen(1, "2025-01-01", "F", "N"), Calen(1, "2025-05-01", "H", "S"),
                                Calen(1, "2025-05-02", "D", "N")}) {
            Store("DtsPGnCalen", row);
        }
    }

    // Usu1 is the user unless a test names another, so a test about permissions has to pass its
    // user.
    Reply Ask(const std::string& verb, json body, Who who = Who::Usu1) {
        return Call(*m_app, "POST", "/v1/dayfiles/" + verb, body, m_tokens[who]);
    }

    // The three fields that identify a calendar type. Callers add the range or the days to the
    // object they get.
    static json Type(int tipc, int company = 1) {
        return {{"cod_empr", company}, {"ini_tipc", "BI"}, {"cod_tipc", tipc}};
    }

    // The stored rows of a type as "date kind flag user" lines.
    std::string Stored(int tipc) {
        json body = Type(tipc);
        // Wide enough for the dates the tests write, from 2024 to 2026. "defaults" is not asked
        // for, so only stored rows come back.
        body["from"] = "2000-01-01";
        body["to"] = "2030-12-31";
        const Reply reply = Ask("export", body);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a string.
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        std::string out;
        for (const json& day : reply.body["days"]) {
            out += day["fec_cale"].get<std::string>() + " " + day["tip_dias"].get<std::string>() +
                   day["ind_labo"].get<std::string>() + "\n";
        }
        return out;
    }

    // What Stored(1) gives right after SetUp. It has to change together with the rows stored
    // there, as several tests compare against it to show that nothing was written.
    static constexpr const char* kStart = "2025-01-01 FN\n2025-05-01 HS\n2025-05-02 DN\n";
};

TEST_P(DayFiles, ExportGivesTheStoredRowsAndOnRequestTheDefaults) {
    json body = Type(1);
    body["from"] = "2025-04-30";
    body["to"] = "2025-05-04";
    Reply reply = Ask("export", body, Who::Audi);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["calendar"]["nom_tipc"], "GENERAL");
    // New Year lies outside the range, which leaves 1 and 2 May of the three stored days.
    ASSERT_EQ(reply.body["days"].size(), 2u);
    const json& first = reply.body["days"][0];
    EXPECT_EQ(first["fec_cale"], "2025-05-01");
    EXPECT_EQ(first["act_usua"], "USU1");
    EXPECT_EQ(first["act_esta"], "A");
    EXPECT_EQ(first["CAS_CONT"], 4);
    EXPECT_EQ(first["stored"], true);

    // With defaults on, the days of the range without a row are filled in, and "stored" tells the
    // two sorts apart.
    body["defaults"] = true;
    reply = Ask("export", body);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    std::string days;
    for (const json& day : reply.body["days"]) {
        days += day["fec_cale"].get<std::string>() + " " + day["tip_dias"].get<std::string>() +
                day["ind_labo"].get<std::string>() + (day["stored"].get<bool>() ? "*" : "") + "\n";
    }
    // The asterisk marks a stored row. The filled days follow the weekday: Wednesday 30 April is
    // H/S, Saturday 3 May H/N and Sunday 4 May D/N.
    EXPECT_EQ(days,
              "2025-04-30 HS\n2025-05-01 HS*\n2025-05-02 DN*\n2025-05-03 HN\n2025-05-04 DN\n");
}

TEST_P(DayFiles, PreviewStatusesAndAnApplyThatWritesOnlyWhatTheyAllow) {
    json body = Type(1);
    // One day for each status. New Year equals its row (sin cambio); 1 May is stored at its
    // default, so replacing it loses nothing (cambia); 2 May differs from its default (manual); 15
    // August has no row (nuevo).
    body["days"] = {Day("línea 2", "2025-01-01", "F", "N", "Año Nuevo"),
                    Day("línea 3", "2025-05-01", "F", "N", "Fiesta del Trabajo"),
                    Day("línea 4", "2025-05-02", "F", "N", "Puente"),
                    Day("línea 5", "2025-08-15", "F", "N", "Asunción")};
    const Reply preview = Ask("preview", body, Who::Audi);
    ASSERT_EQ(preview.status, 200) << preview.body.dump();
    std::string statuses;
    for (const json& row : preview.body["rows"]) {
        statuses += row["fec_cale"].get<std::string>() + " " + row["status"].get<std::string>() +
                    " " + row["nom_fest"].get<std::string>() + "\n";
    }
    EXPECT_EQ(statuses, "2025-01-01 sin cambio Año Nuevo\n2025-05-01 cambia Fiesta del Trabajo\n"
                        "2025-05-02 manual Puente\n2025-08-15 nuevo Asunción\n");
    // The row carries the values now stored, so that a user can see what an import would replace
    // before ticking the day.
    EXPECT_EQ(preview.body["rows"][2]["stored"], json({{"tip_dias", "D"}, {"ind_labo", "N"}}));
    EXPECT_EQ(Stored(1), kStart) << "a preview writes nothing";
    // The whole body is compared, so the compact form must keep the places and the names too, not
    // just the dates.
    const Reply compact = Ask("preview", Compacted(body), Who::Audi);
    ASSERT_EQ(compact.status, 200) << compact.body.dump();
    EXPECT_EQ(compact.body, preview.body) << "either form of the days gives the same preview";

    // Without "checked", the changed day and the new day are written, which makes 2. New Year is
    // equal and not counted, and 2 May stays D/N because nobody confirmed it.
    Reply applied = Ask("apply", Compacted(body));
    ASSERT_EQ(applied.status, 200) << applied.body.dump();
    EXPECT_EQ(applied.body["written"], 2);
    EXPECT_EQ(Stored(1), "2025-01-01 FN\n2025-05-01 FN\n2025-05-02 DN\n2025-08-15 FN\n");

    // Confirming the manual day lets it through. The other three already match after the first
    // apply, so the count is 1 and not 3; this step depends on the one before it.
    body["checked"] = {"2025-05-02"};
    applied = Ask("apply", body);
    ASSERT_EQ(applied.status, 200) << applied.body.dump();
    EXPECT_EQ(applied.body["written"], 1);
    EXPECT_EQ(Stored(1), "2025-01-01 FN\n2025-05-01 FN\n2025-05-02 FN\n2025-08-15 FN\n");
}

// A program reading gn_calen tells an edit from an insert by act_esta: an import marks the days
// it changes "M" and the days it adds "A", and leaves the days it does not write as they were.
TEST_P(DayFiles, AnImportMarksTheDaysItChangesAndTheDaysItAdds) {
    json body = Type(1);
    // An equal day, a day to change and a day to add. 2 May is left out of the file on purpose, to
    // show that a stored day the import does not mention keeps its mark.
    body["days"] = {Day("línea 2", "2025-01-01", "F", "N", "Año Nuevo"),
                    Day("línea 3", "2025-05-01", "F", "N", "Fiesta del Trabajo"),
                    Day("línea 4", "2025-08-15", "F", "N", "Asunción")};
    ASSERT_EQ(Ask("apply", Compacted(body)).status, 200);
    json range = Type(1);
    range["from"] = "2025-01-01";
    range["to"] = "2025-12-31";
    const Reply reply = Ask("export", range);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    std::string marks;
    for (const json& day : reply.body["days"]) {
        marks += day["fec_cale"].get<std::string>() + " " + day["act_esta"].get<std::string>() +
                 " " + day["act_usua"].get<std::string>() + "\n";
    }
    // New Year was in the file and still reads "A", because an equal day is not written. The user
    // column is USU1 throughout, since the rows stored in SetUp carry that user as well.
    EXPECT_EQ(marks, "2025-01-01 A USU1\n2025-05-01 M USU1\n2025-05-02 A USU1\n"
                     "2025-08-15 A USU1\n");
}

// An import records each day it writes in the change history, in its own transaction, with the
// values it replaced; a refused import records nothing.
TEST_P(DayFiles, AnImportRecordsEachDayItWritesInTheHistory) {
    const auto history = [&] {
        json body = Type(1);
        body["from"] = "2025-01-01";
        body["to"] = "2025-12-31";
        const Reply reply = Call(*m_app, "POST", "/v1/history", body, m_tokens[Who::Audi]);
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        return reply.body["changes"];
    };
    // Later checks count from this number, so the test does not depend on whether the set-up left
    // entries of its own.
    const std::size_t before = history().size();
    json body = Type(1);
    body["days"] = {Day("línea 2", "2025-05-01", "F", "N", "Fiesta del Trabajo"),
                    Day("línea 3", "2025-08-15", "F", "N", "Asunción")};
    ASSERT_EQ(Ask("apply", body).status, 200);
    const json changes = history();
    // Two days sent and both written: exactly two new entries, one for each day.
    ASSERT_EQ(changes.size(), before + 2) << changes.dump(1);
    // emplace does not replace an existing key, so the first entry listed for a date is the one
    // kept. The checks below therefore rely on the history giving the newest entry first.
    std::map<std::string, json> latest;
    for (const json& change : changes) {
        latest.emplace(change["fec_cale"].get<std::string>(), change);
    }
    EXPECT_EQ(latest["2025-05-01"]["operation"], "update");
    // 1 May goes from the fixture's H/S to the F/N of the file; the entry holds both sides, so the
    // replaced values can be read back.
    EXPECT_EQ(latest["2025-05-01"]["before"], json({{"tip_dias", "H"}, {"ind_labo", "S"}}));
    EXPECT_EQ(latest["2025-05-01"]["after"], json({{"tip_dias", "F"}, {"ind_labo", "N"}}));
    EXPECT_EQ(latest["2025-08-15"]["operation"], "insert");
    EXPECT_EQ(latest["2025-08-15"]["user"], "USU1");

    // The first day is good and the second does not exist. If the good one were written before the
    // refusal, the history would grow by one.
    body["days"] = {Day("línea 2", "2025-09-01", "F", "N", "Uno"),
                    Day("línea 3", "2025-02-30", "F", "N", "Imposible")};
    EXPECT_NE(Ask("apply", body).status, 200);
    EXPECT_EQ(history().size(), changes.size());
}

TEST_P(DayFiles, OneBadDayAmongGoodOnesIsNamedAndNothingIsWritten) {
    json body = Type(1);
    body["days"] = {Day("línea 2", "2025-08-15", "F", "N"), Day("línea 3", "2025-02-30", "F", "N"),
                    Day("línea 4", "2025-09-01", "X", "N"), Day("línea 5", "2025-08-15", "H", "S"),
                    Day("línea 6", "2025-10-12", "F", "N")};
    // Index 4 is "línea 6". Day() takes no company, so it is added here; Compact() then moves it
    // to the sixth place of the row.
    body["days"][4]["cod_empr"] = 2;
    // The same bad days in either form of the body, named the same way.
    for (const json& sent : {body, Compacted(body)}) {
        // A preview refuses the same input as an apply, so a user learns of the errors before
        // trying to write.
        for (const char* verb : {"preview", "apply"}) {
            SCOPED_TRACE(std::string(sent.contains("days") ? "days " : "day_rows ") + verb);
            const Reply reply = Ask(verb, sent);
            EXPECT_EQ(reply.status, 422);
            const std::string message = reply.body["error"]["message"];
            for (const char* says :
                 {"4 días con errores; no se ha grabado nada", "línea 3: la fecha «2025-02-30»",
                  "línea 4: el tipo de día «X»", "línea 5: el día 2025-08-15 ya está en línea 2",
                  "línea 6: es de la empresa 2"}) {
                // Searches for fragments, so the message may hold more text around them. All the
                // faulty days must be named in one reply, not just the first.
                EXPECT_NE(message.find(says), std::string::npos) << says << "\n" << message;
            }
        }
    }
    EXPECT_EQ(Stored(1), kStart);

    // A compact row that is not a list of the day's five or six values is a malformed body.
    for (const json& row : {json{"2025-08-15", "F", "N"}, json{{"fec_cale", "2025-08-15"}},
                            json{"línea 2", "2025-08-15", "F", "N", "", 1, "de más"}}) {
        // The three shapes are a list of three values, an object and a list of seven. They get 400
        // because the body cannot be read as days, while readable days with wrong values get 422
        // above.
        json bad = Type(1);
        bad["day_rows"] = {row};
        EXPECT_EQ(Ask("apply", bad).status, 400) << row.dump();
    }
    EXPECT_EQ(Stored(1), kStart);
}

// A day as a generation of holidays wrote it holds no one's choice: an import changes it as
// "cambia", where the same stored values set by hand would be "manual".
TEST_P(DayFiles, ADayAsAGenerationOfHolidaysWroteItIsNotManual) {
    const auto holidays = [&](const std::string& verb, json body) {
        // Adds the type's key to the fields of the request, so the body passed in must be a JSON
        // object.
        body.update(Type(1));
        return Call(*m_app, "POST", "/v1/holidays/" + verb, body, m_tokens[Who::Usu1]);
    };
    // The country is saved before the preview, which gets only a year and the type and has to find
    // the rules from the settings.
    ASSERT_EQ(holidays("settings-save", {{"country", "CO"}}).status, 200);
    const Reply preview = holidays("preview", {{"year", 2025}});
    ASSERT_EQ(preview.status, 200) << preview.body.dump();
    // Only the accepted rows go back to "apply". Keeping Christmas alone means the generation
    // writes a single day, and 24 December stays free for the row set by hand.
    json christmas = json::array();
    for (const json& row : preview.body["rows"]) {
        if (row["date"] == "2025-12-25") {
            christmas.push_back(row);
        }
    }
    ASSERT_EQ(christmas.size(), 1u) << preview.body.dump();
    ASSERT_EQ(holidays("apply", {{"year", 2025}, {"rows", christmas}}).status, 200);
    Store("DtsPGnCalen", Calen(1, "2025-12-24", "F", "N")); // by hand, the same values

    json body = Type(1);
    // Both days hold F/N and the file asks for H/S on both. Both are weekdays too, so the weekday
    // cannot explain the different statuses: only the origin of the row does.
    body["days"] = {Day("línea 2", "2025-12-24", "H", "S"), Day("línea 3", "2025-12-25", "H", "S")};
    const Reply reply = Ask("preview", body);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    EXPECT_EQ(reply.body["rows"][0]["status"], "manual");
    EXPECT_EQ(reply.body["rows"][1]["status"], "cambia");
}

// An export names a day by the rules of the generation that wrote it, while the day holds what
// that generation wrote: in the CSV's nom_fest and as the iCalendar SUMMARY. Days set or changed
// by hand carry no name, and a rule added later on a generated date does not name that day.
TEST_P(DayFiles, ExportNamesTheDaysAGenerationOfHolidaysWrote) {
    using namespace qv::calendar::files;
    const auto holidays = [&](const std::string& verb, json body) {
        body.update(Type(1));
        const Reply reply = Call(*m_app, "POST", "/v1/holidays/" + verb, body, m_tokens[Who::Usu1]);
        EXPECT_EQ(reply.status, 200) << verb << " " << reply.body.dump();
        return reply.body;
    };
    // Local rules are switched on here because the test adds one further down.
    holidays("settings-save", {{"country", "CO"}, {"local_rules", true}});
    const json preview = holidays("preview", {{"year", 2025}});
    json accepted = json::array();
    for (const json& row : preview["rows"]) {
        for (const char* date : {"2025-01-06", "2025-12-08", "2025-12-25"}) {
            if (row["date"] == date) {
                accepted.push_back(row);
            }
        }
    }
    // All three dates must come from the preview; with one missing, the names expected below would
    // fail for an unrelated reason.
    ASSERT_EQ(accepted.size(), 3u);
    holidays("apply", {{"year", 2025}, {"rows", accepted}});
    // Saved after the apply and on the same date as Christmas. The export must still say
    // "Navidad", as that day was written before this rule existed.
    holidays("local-rule-save",
             {{"rule", {{"id", "aniversario"}, {"name", "Aniversario"}, {"fixed", "12-25"}}}});
    // Changes only the working flag of 8 December, through the general edit of the table. F/N
    // becomes F/S, which no longer equals what the generation wrote, so the day loses its name.
    const Reply edited =
        Call(*m_app, "POST", "/v1/providers/DtsPGnCalen/apply",
             {{"op", "update"},
              {"key",
               {{"cod_empr", 1}, {"cod_tipc", 1}, {"ini_tipc", "BI"}, {"fec_cale", "2025-12-08"}}},
              {"values", {{"ind_labo", "S"}}}},
             m_tokens[Who::Usu1]);
    ASSERT_EQ(edited.status, 200) << edited.body.dump();

    json body = Type(1);
    body["from"] = "2025-01-01";
    body["to"] = "2025-12-31";
    const Reply exported = Ask("export", body, Who::Audi);
    ASSERT_EQ(exported.status, 200) << exported.body.dump();
    std::string names;
    std::vector<ExportDay> days;
    for (const json& day : exported.body["days"]) {
        names += day["fec_cale"].get<std::string>() + " " + day["tip_dias"].get<std::string>() +
                 day["ind_labo"].get<std::string>() + " " + day["nom_fest"].get<std::string>() +
                 "\n";
        ExportDay out;
        out.date = *text::ParseDate(day["fec_cale"].get<std::string>());
        // Kind and flag arrive as one-letter strings, while the file code wants characters.
        out.day = {day["tip_dias"].get<std::string>()[0], day["ind_labo"].get<std::string>()[0]};
        out.name = day["nom_fest"];
        days.push_back(out);
    }
    // Two of the six days have a name. New Year, 1 May and 2 May come from the fixture and not
    // from a generation, and 8 December was edited.
    EXPECT_EQ(names, "2025-01-01 FN \n"
                     "2025-01-06 FN Día de los Reyes Magos\n"
                     "2025-05-01 HS \n"
                     "2025-05-02 DN \n"
                     "2025-12-08 FS \n"
                     "2025-12-25 FN Navidad\n");

    const TypeHeader header{1, "BI", 1, "GENERAL"};
    // A failed read prints the problems found in the file, which says more than the difference in
    // days that would follow.
    const auto read = [](const FileContents& file) {
        EXPECT_TRUE(file.Ok()) << DescribeProblems(file.problems);
        std::string out;
        for (const FileDay& day : file.days) {
            out += text::IsoDate(day.date) + " " + day.name + "\n";
        }
        return out;
    };
    // CSV brings back all six days, whatever their kind, and an empty name stays empty.
    EXPECT_EQ(read(ReadCsv(WriteCsv(header, days))),
              "2025-01-01 \n2025-01-06 Día de los Reyes Magos\n2025-05-01 \n2025-05-02 \n"
              "2025-12-08 \n2025-12-25 Navidad\n");
    // iCalendar holds the F days only, so 1 and 2 May are gone. A holiday without a name comes
    // back as "Festivo", the text used in its place. The two years are the first and last to read.
    EXPECT_EQ(
        read(ReadIcs(WriteIcs(header, days), std::chrono::year(2025), std::chrono::year(2025))),
        "2025-01-01 Festivo\n2025-01-06 Día de los Reyes Magos\n2025-12-08 Festivo\n"
        "2025-12-25 Navidad\n");
}

struct Refusal {
    const char* name;
    Who who;
    int company;
    int tipc;
    const char* verb;
    int status;
};

TEST_P(DayFiles, AuditorsAndOtherCompaniesAreRefusedWithNothingWritten) {
    // Usu2 gets 403 for a type that does exist, so the company is checked for reading as well as
    // for writing. Usu1 gets 404 where the company is allowed but the type is not in it.
    const Refusal cases[] = {
        {"an auditor imports", Who::Audi, 1, 1, "apply", 403},
        {"another company's user imports", Who::Usu2, 1, 1, "apply", 403},
        {"another company's user previews", Who::Usu2, 1, 1, "preview", 403},
        {"another company's user exports", Who::Usu2, 1, 1, "export", 403},
        {"a type that is not there", Who::Usu1, 1, 9, "apply", 404},
        {"a company of the user without the type", Who::Usu1, 3, 1, "apply", 404},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        json body = Type(c.tipc, c.company);
        // One body serves the three verbs: days for preview and apply, the range for export. H/S
        // would replace the F/N of New Year, so a write that slipped through would show in the
        // comparison with kStart.
        body["days"] = {Day("línea 2", "2025-01-01", "H", "S")};
        body["from"] = "2025-01-01";
        body["to"] = "2025-12-31";
        const Reply reply = Ask(c.verb, body, c.who);
        EXPECT_EQ(reply.status, c.status) << reply.body.dump();
        EXPECT_TRUE(reply.body["error"]["message"].is_string());
    }
    EXPECT_EQ(Stored(1), kStart);
    // Type 2 starts empty, so this also shows that no day went to the wrong type.
    EXPECT_EQ(Stored(2), "");
}

// A file longer than one statement of the bulk insert: every day is stored with its own values
// and has its history row, the days on either side of each statement's end included.
TEST_P(DayFiles, ALongFileIsWrittenWholeWithTheHistoryOfEveryDay) {
    json body = Type(2);
    body["day_rows"] = json::array();
    // Three whole years, 2024 being a leap year: 366 + 365 + 365 = 1096 days.
    const QDate first(2024, 1, 1);
    const QDate last(2026, 12, 31);
    std::string expected;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const int n = static_cast<int>(first.daysTo(day));
        const std::string date = day.toString(Qt::ISODate).toStdString();
        // The kind changes from one day to the next in a cycle of three, so a row that took its
        // neighbour's values would not match. Day 0 is F/N, day 1 D/N, day 2 H/S, day 3 F/N again.
        const std::string kind = n % 3 == 0 ? "F" : (n % 3 == 1 ? "D" : "H");
        const std::string labo = kind == "H" ? "S" : "N";
        body["day_rows"].push_back({"línea " + std::to_string(n + 2), date, kind, labo, "", 1});
        expected += date + " " + kind + labo + "\n";
    }
    const Reply applied = Ask("apply", body);
    ASSERT_EQ(applied.status, 200) << applied.body.dump();
    EXPECT_EQ(applied.body["written"], first.daysTo(last) + 1);
    EXPECT_EQ(Stored(2), expected);

    json history = Type(2);
    history["from"] = "2024-01-01";
    history["to"] = "2026-12-31";
    // Less than the 1096 entries expected, so the history has to be read in several pages.
    history["limit"] = 500;
    std::set<std::string> recorded;
    // The first request has no "before"; each later one passes on the "next" of the page just
    // read, until that is null. The ASSERT leaves the test on a failed page, so a bad reply cannot
    // keep the loop running.
    do {
        const Reply page = Call(*m_app, "POST", "/v1/history", history, m_tokens[Who::Audi]);
        ASSERT_EQ(page.status, 200) << page.body.dump();
        for (const json& change : page.body["changes"]) {
            EXPECT_EQ(change["operation"], "insert");
            // A set, so an entry that came in two pages would count once and could not hide a
            // missing day.
            recorded.insert(change["fec_cale"].get<std::string>());
        }
        history["before"] = page.body["next"];
    } while (!history["before"].is_null());
    EXPECT_EQ(recorded.size(), static_cast<std::size_t>(first.daysTo(last) + 1));
}

// Export of one type, the file written and read back, and its import into another type: the
// same rows, in both formats.
TEST_P(DayFiles, RoundTripThroughEitherFormatIntoANewType) {
    using namespace qv::calendar::files;
    for (const char* format : {"csv", "ics"}) {
        SCOPED_TRACE(format);
        // Each format gets its own empty type, 3 for CSV and 4 for iCalendar, so the rows of one
        // import cannot cover for the other's.
        Store("DtsPGnTipca", Tipca(1, format == std::string("csv") ? 3 : 4, "DESTINO"));
    }
    // Holidays only: what iCalendar carries.
    Store("DtsPGnCalen", Calen(1, "2025-12-25", "F", "N"));
    // A holiday marked as working. It checks that the iCalendar file carries the flag too, as
    // reading it back as F/N would lose the S.
    Store("DtsPGnCalen", Calen(1, "2025-03-19", "F", "S"));
    json body = Type(1);
    body["from"] = "2025-01-01";
    body["to"] = "2025-12-31";
    const Reply exported = Ask("export", body);
    ASSERT_EQ(exported.status, 200);
    const TypeHeader header{1, "BI", 1, "GENERAL"};
    std::vector<ExportDay> days;
    for (const json& day : exported.body["days"]) {
        ExportDay out;
        out.date = *text::ParseDate(day["fec_cale"].get<std::string>());
        out.day = {day["tip_dias"].get<std::string>()[0], day["ind_labo"].get<std::string>()[0]};
        days.push_back(out);
    }
    // Read from the database and not taken from kStart, because the two days just added make it
    // five rows.
    const std::string source = Stored(1);
    const std::string holidays = "2025-01-01 FN\n2025-03-19 FS\n2025-12-25 FN\n";
    // The header names type 1 in both files while the import goes to type 3 or 4: the request
    // decides the target, not the file.
    const struct {
        int tipc;
        FileContents read;
        std::string expected;
    } trips[] = {{3, ReadCsv(WriteCsv(header, days)), source},
                 {4,
                  ReadIcs(WriteIcs(header, days), std::chrono::year(2025), std::chrono::year(2025)),
                  holidays}};
    for (const auto& trip : trips) {
        SCOPED_TRACE(trip.tipc);
        ASSERT_TRUE(trip.read.Ok()) << DescribeProblems(trip.read.problems);
        json import = Type(trip.tipc);
        import["days"] = json::array();
        for (const FileDay& day : trip.read.days) {
            // The reader gives kind and flag as single characters; std::string(1, c) turns each
            // into the one-letter text the request expects.
            json row = Day(day.where, text::IsoDate(day.date), std::string(1, day.day.tipoDia),
                           std::string(1, day.day.laborable), day.name);
            // The company is sent only if the file stated it, which lets the server compare it
            // with the type's company as it does for "línea 6" above.
            if (day.codEmpr) {
                row["cod_empr"] = *day.codEmpr;
            }
            import["days"].push_back(row);
        }
        const Reply applied = Ask("apply", import);
        ASSERT_EQ(applied.status, 200) << applied.body.dump();
        // The target was empty, so what is stored is just what the file carried. For CSV this
        // includes 1 May, whose H/S equals the default and is written all the same.
        EXPECT_EQ(Stored(trip.tipc), trip.expected);
    }
}

// Runs each test of the fixture once per engine, so both databases must give the same rows,
// messages and counts.
INSTANTIATE_TEST_SUITE_P(Backends, DayFiles, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace
