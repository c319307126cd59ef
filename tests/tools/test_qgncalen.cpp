// qgncalen run as a user runs it: over http against a qgncalen-server serving a demonstration
// database on 127.0.0.1, and over the local protocol on the same file.
#include "ServerTestSupport.h"
#include "TempDir.h"
#include "TestDatabase.h"
#include "ToolTestSupport.h"
#include "server/core/Admin.h"
#include "server/core/Application.h"

#include <QDate>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

using qv::testing::Outcome;

// Fixes what the suite's rows have in common, so a caller gives just the date, the kind of day (F
// or H here) and whether it is worked (S or N).
json BiDay(const std::string& day, const std::string& kind, const std::string& labo) {
    return qv::testing::CalenRow(1, 1, "BI", day, kind, labo, "DEMO", "2024-02-01T10:00:00");
}

// The demonstration database with a holiday Wednesday, a working Sunday and the holidays of 28
// and 29 March 2024 on type BI 1, a user MULTI of companies 1 and 2, and a server on it.
class Qgncalen : public ::testing::Test {
protected:
    // Runs once for the suite, in an order that matters: the folder before the files in it,
    // company 2 before the user who is given it, and the seeded days before the server starts. The
    // tests share this database, so what one writes the others see. Those that write holidays use
    // type 2, because others count the days and changes of type 1 exactly.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<qv::testing::TempDir>("qgncalen");
        s_db = s_dir->File("demo.db");
        s_password = "clave-de-demostracion";
        qgn::server::admin::SeedDemo(s_db, s_password);
        s_passwordFile = s_dir->File("demo-password");
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a client reads it. The password is followed by a newline, as in a file
        // written by hand.
        std::ofstream(s_passwordFile) << s_password << "\n";
        qgn::server::admin::AddCompany(s_db, 2, "DOS");
        qgn::server::admin::AddUser(s_db, "MULTI", s_password, false, {1, 2});
        SeedDays();
        StartServer();
    }

    // The server has the database open, so it is stopped and waited for, up to ten seconds, before
    // the folder that holds the file is removed. The pointer is null when the setup stopped before
    // making the server.
    static void TearDownTestSuite() {
        if (s_server) {
            s_server->terminate();
            s_server->waitForFinished(10000);
            s_server.reset();
        }
        s_dir.reset();
    }

    // The order of the rows shows later: the history test expects these four changes in reverse,
    // newest first.
    static void SeedDays() {
        qv::testing::SeedSession seed(s_db, "DEMO", s_password);
        for (const json& row : {BiDay("2024-03-13", "F", "N"), BiDay("2024-03-17", "H", "S"),
                                BiDay("2024-03-28", "F", "N"), BiDay("2024-03-29", "F", "N")}) {
            seed.Store("DtsPGnCalen", row);
        }
    }

    // Port 0 lets the system pick a free one, so parallel runs do not collide. The server tells
    // the port it got on its error output, and this waits for that line.
    static void StartServer() {
        s_server = std::make_unique<QProcess>();
        // waitForReadyRead watches the current read channel, which is standard output by default;
        // without this the announcement would not wake the loop.
        s_server->setReadChannel(QProcess::StandardError);
        s_server->start(qv::testing::ServerExe(),
                        {"serve", "--db", QString::fromStdString(s_db), "--listen", "127.0.0.1:0"});
        ASSERT_TRUE(s_server->waitForStarted());
        static const QRegularExpression listening("escuchando en 127\\.0\\.0\\.1:(\\d+)");
        QByteArray err;
        while (s_port == 0 && s_server->waitForReadyRead(10000)) {
            err += s_server->readAllStandardError();
            const auto match = listening.match(QString::fromUtf8(err));
            if (match.hasMatch()) {
                s_port = match.captured(1).toInt();
            }
        }
        ASSERT_GT(s_port, 0) << err.toStdString();
    }

    // Session options for the server started above, without a password option: the caller adds
    // WithFile or --password-stdin, or leaves it out to test the refusal.
    static QStringList Http(const QString& user = "DEMO") {
        return {"--protocol", "http", "--server", QString("127.0.0.1:%1").arg(s_port),
                "--alias",    "demo", "--user",   user};
    }

    // Takes the list by value, so the caller's own list does not grow.
    static QStringList WithFile(QStringList args) {
        return args << "--password-file" << QString::fromStdString(s_passwordFile);
    }

    // The way the suite's tests start the tool. Checking here that the password shows in neither
    // output covers refused calls as well as successful ones; a test that ran the client directly
    // would lose that check.
    static Outcome
    Run(const QStringList& args, const QByteArray& input = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        const Outcome outcome = qv::testing::RunClient(args, input, environment);
        EXPECT_EQ(outcome.out.find(s_password), std::string::npos);
        EXPECT_EQ(outcome.err.find(s_password), std::string::npos);
        return outcome;
    }

    // Parsing is told not to throw: output that is not JSON gives a discarded value, so a caller
    // that asserts is_object() fails with a message instead of an exception.
    static json RunJson(const QStringList& args) {
        const Outcome outcome = Run(args + QStringList{"--json"});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        return json::parse(outcome.out, nullptr, false);
    }

    // Static because the suite's setup and teardown are static and the fixture object is made anew
    // for each test.
    static inline std::unique_ptr<qv::testing::TempDir> s_dir;
    static inline std::string s_db;
    static inline std::string s_password;
    static inline std::string s_passwordFile;
    static inline std::unique_ptr<QProcess> s_server;
    static inline int s_port = 0;
};

TEST_F(Qgncalen, DaysPrintsATableOfStoredAndDefaultedDays) {
    // The 16th is a Saturday with no row, so it shows the weekday default, a business day that is
    // not worked. The 17th is the seeded Sunday and shows its stored values instead of the Sunday
    // default.
    const Outcome run = Run(WithFile(Http()) << "days"
                                             << "--type"
                                             << "1"
                                             << "--from"
                                             << "2024-03-16"
                                             << "--to"
                                             << "2024-03-17");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("CALENDARIO GENERAL"), std::string::npos) << run.out;
    EXPECT_NE(
        run.out.find("2024-03-16  sábado     H Hábil            N          no      por defecto"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("2024-03-17  domingo    H Hábil            S          sí      guardado"),
              std::string::npos)
        << run.out;
}

// One call and the answer it must give; member picks which part of the reply is compared.
struct JsonCase {
    const char* name;
    QStringList args;
    const char* member; // "day" for add/next/prev, "count" for count
    json expected;
};

TEST_F(Qgncalen, CallsOverHttpAnswerAsJson) {
    // March 2024 has 21 weekdays; the holidays of the 13th, 28th and 29th take three and the
    // worked Sunday the 17th adds one, which gives 19. Exclusive drops both ends of the 11th to
    // the 17th and leaves the 12th, 14th and 15th. From 2 January, which is not counted, 258
    // working days remain in the year, so the 250th is eight before the end, 19 December. With
    // tip_dias the kind of day decides, so Saturday the 30th counts although it is not worked.
    const JsonCase cases[] = {
        {"count of a month", {"count", "--from", "2024-03-01", "--to", "2024-03-31"}, "count", 19},
        {"count exclusive of a week",
         {"count", "--from", "2024-03-11", "--to", "2024-03-17", "--exclusive"},
         "count",
         3},
        {"add 250 working days",
         {"add", "--date", "2024-01-02", "--n", "250"},
         "day",
         "2024-12-19"},
        {"add a negative n", {"add", "--date", "2024-03-18", "--n", "-1"}, "day", "2024-03-17"},
        {"next after the holidays", {"next", "--date", "2024-03-27"}, "day", "2024-04-01"},
        {"next business day",
         {"next", "--date", "2024-03-27", "--working", "tip_dias"},
         "day",
         "2024-03-30"},
        {"prev before the holidays", {"prev", "--date", "2024-04-01"}, "day", "2024-03-27"},
    };
    for (const JsonCase& row : cases) {
        SCOPED_TRACE(row.name);
        const json reply = RunJson(WithFile(Http()) + row.args + QStringList{"--type", "1"});
        ASSERT_TRUE(reply.is_object());
        EXPECT_EQ(reply["calendar"]["nom_tipc"], "CALENDARIO GENERAL");
        // A day comes as an object whose date is in fec_cale, while a count is a bare number.
        const json& answer =
            std::string(row.member) == "day" ? reply["day"]["fec_cale"] : reply["count"];
        EXPECT_EQ(answer, row.expected) << reply.dump();
    }
}

TEST_F(Qgncalen, PasswordFromStdinAndTheLocalProtocolReachTheSameDays) {
    const QStringList local = {
        "--protocol", "local", "--server",        QString::fromStdString(s_db),
        "--user",     "DEMO",  "--password-stdin"};
    const QStringList call = {"next", "--type", "1", "--date", "2024-03-27", "--json"};
    // The local session opens the database file itself while the server is still serving it, and
    // both must give the same day. The answer is marked as not stored because 1 April has no row
    // and comes from the Monday default.
    for (const QStringList& session : {local, Http() << "--password-stdin"}) {
        const Outcome run = Run(session + call, QByteArray::fromStdString(s_password + "\n"));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const json reply = json::parse(run.out, nullptr, false);
        EXPECT_EQ(reply["day"]["fec_cale"], "2024-04-01") << run.out;
        EXPECT_EQ(reply["day"]["stored"], false);
    }
}

// The yearly roll-forward as an operator runs it: a preview in process, the apply with the whole
// year over http, and the days then read back by the working-day call.
// The server's preview of a year before the rules' checked ones carries its warning, which the
// tool writes beside the output.
TEST_F(Qgncalen, HolidaysOfATypeBeforeTheCheckedYearsAreShownWithTheWarning) {
    const QStringList local = {
        "--protocol", "local", "--server",        QString::fromStdString(s_db),
        "--user",     "DEMO",  "--password-file", QString::fromStdString(s_passwordFile)};
    // Without --apply these runs are previews: type 2 must still have no country of its own
    // afterwards, because the next test starts by expecting that refusal.
    const QStringList type = {"holidays", "--type", "2", "--country", "CO", "--year"};
    const Outcome early = Run(type + QStringList{"2019"} + local);
    ASSERT_EQ(early.exitCode, 0) << early.err;
    EXPECT_NE(early.out.find("2019-12-25"), std::string::npos) << early.out;
    EXPECT_NE(early.err.find("qgncalen: aviso: Las reglas de Colombia se comprobaron con las "
                             "leyes desde 2024; las del año 2019 no se comprobaron"),
              std::string::npos)
        << early.err;
    // The same call for a checked year writes nothing at all to the error output, so the warning
    // depends on the year and not on the preview.
    EXPECT_EQ(Run(type + QStringList{"2024"} + local).err, "");
}

TEST_F(Qgncalen, HolidaysOfATypePreviewedInProcessAndAppliedOverHttp) {
    const QStringList local = {
        "--protocol", "local", "--server",        QString::fromStdString(s_db),
        "--user",     "DEMO",  "--password-file", QString::fromStdString(s_passwordFile)};
    const QStringList type = {"holidays", "--type", "2", "--year", "2026"};

    // Has to run before the apply below, which gives the type its country; after that the same
    // call would no longer be refused.
    const Outcome unset = Run(type + local);
    EXPECT_EQ(unset.exitCode, 1);
    EXPECT_NE(unset.err.find("no tiene país de festivos"), std::string::npos) << unset.err;

    const json preview = RunJson(type + local + QStringList{"--country", "CO"});
    ASSERT_TRUE(preview["rows"].is_array()) << preview.dump();
    // A floor and not the exact number of holidays; it also keeps the loop below from passing on
    // an empty list.
    ASSERT_GE(preview["rows"].size(), 15u);
    for (const json& row : preview["rows"]) {
        EXPECT_EQ(row["status"], "nuevo") << row.dump();
    }
    const Outcome table = Run(type + local + QStringList{"--country", "CO"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    EXPECT_NE(table.out.find("2026-12-25  viernes"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("Navidad"), std::string::npos) << table.out;

    // The one call of the suite that applies holidays, which is why its generation can be expected
    // to have number 1.
    const Outcome applied =
        Run(type + WithFile(Http()) + QStringList{"--country", "CO", "--apply", "--fill-year"});
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_NE(applied.out.find("Generación 1"), std::string::npos) << applied.out;

    // The country is now the type's own; what was written reads back unchanged.
    for (const json& row : RunJson(type + WithFile(Http()))["rows"]) {
        EXPECT_EQ(row["status"], "sin cambio") << row.dump();
    }
    // 25 December 2026 is a Friday and a holiday. The 26th is an ordinary Saturday, which would
    // have no row of its own without --fill-year; stored being true shows that the option wrote
    // it.
    const json days = RunJson(WithFile(Http()) + QStringList{"days", "--type", "2", "--from",
                                                             "2026-12-25", "--to", "2026-12-26"});
    ASSERT_EQ(days["days"].size(), 2u) << days.dump();
    EXPECT_EQ(days["days"][0]["tip_dias"], "F");
    EXPECT_EQ(days["days"][0]["stored"], true);
    EXPECT_EQ(days["days"][1]["tip_dias"], "H") << "a Saturday filled with its default";
    EXPECT_EQ(days["days"][1]["stored"], true);

    // Filling the year means writing, so asking for it in a preview is a mistake in the options,
    // exit code 2, and the message names the option that is missing.
    const Outcome fillAlone = Run(type + local + QStringList{"--fill-year"});
    EXPECT_EQ(fillAlone.exitCode, 2);
    EXPECT_NE(fillAlone.err.find("--apply"), std::string::npos) << fillAlone.err;
}

// The history of the demonstration type: its seeding and the four days the suite stored, as
// DEMO in process. --user is the session's user, as in every call; --by filters by who made a
// change.
TEST_F(Qgncalen, HistoryListsTheChangesNewestFirst) {
    // The exact list below holds while no other test stores a day in type 1. The large import aims
    // at that type too, but it is refused whole.
    const QStringList history = WithFile(Http()) + QStringList{"history", "--type", "1"};
    const json all = RunJson(history);
    ASSERT_TRUE(all.is_object()) << all.dump();
    std::vector<std::string> listed;
    for (const json& change : all["changes"]) {
        // The change that created the type carries no fec_cale, so the word "tipo" takes the place
        // of the date in the list.
        listed.push_back(change["operation"].get<std::string>() + " " +
                         change.value("fec_cale", "tipo"));
        EXPECT_EQ(change["user"], "DEMO");
    }
    EXPECT_EQ(listed,
              (std::vector<std::string>{"insert 2024-03-29", "insert 2024-03-28",
                                        "insert 2024-03-17", "insert 2024-03-13", "insert tipo"}));
    EXPECT_EQ(all["changes"].back()["origin"], "administración") << "the seed's type";
    const json day = RunJson(history + QStringList{"--date", "2024-03-17"});
    ASSERT_EQ(day["changes"].size(), 1u) << day.dump();
    EXPECT_EQ(day["changes"][0]["after"], json({{"tip_dias", "H"}, {"ind_labo", "S"}}));
    // The range goes by the calendar day that was changed, not by when the change was made: the
    // whole seed was stored on the day of the run, yet just the 28th and 29th of March come back.
    // The type's own change, which has no date, drops out.
    EXPECT_EQ(
        RunJson(history + QStringList{"--from", "2024-03-20", "--to", "2024-03-31"})["changes"]
            .size(),
        2u);
    // MULTI exists but has changed nothing, so a known user gives an empty list and not an error.
    EXPECT_TRUE(RunJson(history + QStringList{"--by", "MULTI"})["changes"].empty());
    EXPECT_EQ(RunJson(history + QStringList{"--by", "DEMO"})["changes"].size(), 5u);
    // Written out by hand because Http() would add --user. The option --login is not accepted, and
    // the message points to --by, the filter by author.
    const Outcome login = Run(QStringList{
        "--protocol", "http", "--server", QString("127.0.0.1:%1").arg(s_port), "--login", "DEMO",
        "--password-file", QString::fromStdString(s_passwordFile), "history", "--type", "1"});
    EXPECT_EQ(login.exitCode, 2);
    EXPECT_NE(login.err.find("--by"), std::string::npos) << login.err;
    // Outside history the filter is refused rather than ignored, so nobody takes the answer for a
    // filtered one.
    const Outcome byElsewhere = Run(WithFile(Http()) + QStringList{"next", "--type", "1", "--date",
                                                                   "2024-03-01", "--by", "DEMO"});
    EXPECT_EQ(byElsewhere.exitCode, 2);
    EXPECT_NE(byElsewhere.err.find("--by es solo de la consulta history"), std::string::npos)
        << byElsewhere.err;

    const Outcome table = Run(history + QStringList{"--date", "2024-03-13"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // The readable table calls the insert "alta" and joins the kind of day and its working mark as
    // F/N.
    EXPECT_NE(table.out.find("DEMO      alta    2024-03-13  -             F/N"), std::string::npos)
        << table.out;
    EXPECT_NE(table.out.find("  Origen\n"), std::string::npos) << table.out;
    // A single day and a range cannot be combined; the call is refused instead of letting one of
    // them win.
    const Outcome both = Run(history + QStringList{"--date", "2024-03-13", "--from", "2024-03-01",
                                                   "--to", "2024-03-31"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("no ambos"), std::string::npos) << both.err;
}

// Where a day of the demonstration type came from: a stored day as its last change left it, and
// a day with no row as the weekday rule gives it, in JSON and in the readable text.
TEST_F(Qgncalen, ExplainSaysWhereADayCameFrom) {
    const QStringList explain = WithFile(Http()) + QStringList{"explain", "--type", "1"};
    const json stored = RunJson(explain + QStringList{"--date", "2024-03-13"});
    ASSERT_TRUE(stored.is_object()) << stored.dump();
    EXPECT_EQ(stored["source"], "guardado");
    EXPECT_EQ(stored["value"], json({{"tip_dias", "F"}, {"ind_labo", "N"}}));
    EXPECT_EQ(stored["last_change"]["user"], "DEMO");
    EXPECT_EQ(stored["last_change"]["operation"], "insert");
    EXPECT_EQ(stored["last_change"]["origin"], "editor");
    // rfind with position 0 tests for a prefix: the sentence goes on with the moment of the
    // change, which differs from run to run.
    EXPECT_EQ(stored["summary"].get<std::string>().rfind("Festivo — puesto a mano por DEMO el ", 0),
              0u)
        << stored["summary"];

    // The 16th has no row, so there is no change to show and the reason given is the rule for
    // Saturdays.
    const Outcome saturday = Run(explain + QStringList{"--date", "2024-03-16"});
    ASSERT_EQ(saturday.exitCode, 0) << saturday.err;
    EXPECT_NE(saturday.out.find("Hábil, no laborable — por defecto (los sábados)\nSin guardar: "
                                "por defecto H/N (los sábados: Hábil, no laborable)"),
              std::string::npos)
        << saturday.out;
    EXPECT_NE(saturday.out.find("Sin cambios registrados."), std::string::npos) << saturday.out;

    const Outcome undated = Run(explain);
    EXPECT_EQ(undated.exitCode, 2);
    EXPECT_NE(undated.err.find("falta --date AAAA-MM-DD"), std::string::npos) << undated.err;
}

// A call that must fail: input goes to the tool's standard input, and message is a part of the
// error text that must appear. An empty message matches any text, so such a row checks little more
// than the exit code.
struct ErrorCase {
    const char* name;
    QStringList args;
    QByteArray input;
    int exitCode;
    const char* message;
};

TEST_F(Qgncalen, RefusalsExitWithTheirMessage) {
    const QStringList next = {"next", "--type", "1", "--date", "2024-03-01"};
    // Exit code 2 marks a mistake in the options and 1 a call that was well written but refused.
    // The long span is 100 years of 365 days plus the 25 leap days of 2000 to 2096, which gives
    // 36525 with the last day not counted. MULTI has two companies and must choose one, while DEMO
    // has no access to the second.
    const ErrorCase cases[] = {
        {"a password on the command line",
         Http() << "--password"
                << "x" << next,
         {},
         2,
         "--password-file"},
        {"no password option", Http() + next, {}, 2, "--password-stdin"},
        {"a wrong password", Http() << "--password-stdin" << next, "otra-clave\n", 1, ""},
        {"an unknown calendar type",
         WithFile(Http()) + QStringList{"next", "--type", "9", "--date", "2024-03-01"},
         {},
         1,
         "No existe el tipo de calendario BI 9"},
        {"a span over the limit",
         WithFile(Http()) +
             QStringList{"days", "--type", "1", "--from", "2000-01-01", "--to", "2100-01-01"},
         {},
         1,
         "36525 días"},
        {"several companies need --company", WithFile(Http("MULTI")) + next, {}, 1, "--company N"},
        {"a company of another user",
         WithFile(Http()) + next + QStringList{"--company", "2"},
         {},
         1,
         "no tiene acceso a la empresa 2"},
        {"a date that is not one",
         WithFile(Http()) + QStringList{"next", "--type", "1", "--date", "2024-02-30"},
         {},
         2,
         "AAAA-MM-DD"},
        {"an unknown call",
         WithFile(Http()) + QStringList{"sum", "--type", "1"},
         {},
         2,
         "consulta desconocida"},
    };
    for (const ErrorCase& row : cases) {
        SCOPED_TRACE(row.name);
        const Outcome run = Run(row.args, row.input);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.out << run.err;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        // A failed call writes nothing to standard output, so a script that pipes the result does
        // not take an error for data.
        EXPECT_TRUE(run.out.empty()) << run.out;
        if (row.exitCode == 2) {
            // A mistake in the options is told in a line or two, with where the options are.
            EXPECT_EQ(run.err.find("Uso:"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
        }
    }
}

// A file over the server's request limit (1 MiB by default) is refused by the server, which
// closes the connection while the request is still going out: the import exits 1 with a message
// that names the file and what to do, never by the broken pipe. Three runs, since whether the
// write or the read meets the close varies from run to run.
TEST_F(Qgncalen, AnImportOverTheRequestLimitIsRefusedByName) {
    // The message quotes the name without its folder, so the test looks for this text alone
    // between the quotes.
    const std::string file = s_dir->File("muy-grande.csv");
    // Some 10 MB: the size at which the pipe broke under the writing client in every run.
    std::string name;
    // Eight times 47 characters make a name of 376; with the date, the marks and the line end a
    // row takes 392 bytes, and 26880 rows come to about 10.5 MB.
    for (int i = 0; i < 8; ++i) {
        name += "Fiesta con un nombre largo de los que dan peso ";
    }
    {
        // The stream closes with this block, so the whole file is on disk before the tool opens
        // it.
        std::ofstream out(file);
        out << "fec_cale;tip_dias;ind_labo;nom_fest\n";
        for (int year = 1901; year <= 1980; ++year) {
            // Stopping at 28 keeps the dates valid in February too. The rows are 80 years by 28
            // days by 12 months, the 26880 days the message must give.
            for (int day = 1; day <= 28; ++day) {
                for (int month = 1; month <= 12; ++month) {
                    out << year << "-" << (month < 10 ? "0" : "") << month << "-"
                        << (day < 10 ? "0" : "") << day << ";F;N;" << name << "\n";
                }
            }
        }
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        const Outcome run = Run(WithFile(Http()) + QStringList{"import", "--type", "1", "--file",
                                                               QString::fromStdString(file)});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("El archivo «muy-grande.csv» (26880 días)"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("divídalo por años"), std::string::npos) << run.err;
    }
}

// March 2024 by default: 26 business days, 5 Sundays, 21 working days. The seeded rows make
// three holidays of working weekdays and a working day of a Sunday.
TEST_F(Qgncalen, YearCountsEachMonthAndTheYearAsJsonAndAsATable) {
    const QStringList year = {"year", "--type", "1", "--year", "2024"};
    const json reply = RunJson(WithFile(Http()) + year);
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["calendar"]["nom_tipc"], "CALENDARIO GENERAL");
    ASSERT_EQ(reply["months"].size(), 12u);
    // The months are an array that starts at 0 with January, while the month member counts from 1.
    const json& march = reply["months"][2];
    EXPECT_EQ(march["name"], "Marzo");
    // Business days are the 26 by default, less the three holidays, plus Sunday the 17th, which is
    // 24; that Sunday leaves 4 of the 5. With the 3 holidays they make the 31 days of the month.
    // Working days are 21 less 3 plus 1, which is 19.
    EXPECT_EQ(march, (json{{"month", 3},
                           {"name", "Marzo"},
                           {"habiles", 24},
                           {"dominicales", 4},
                           {"festivos", 3},
                           {"otros", 0},
                           {"laborables", 19},
                           {"stored", 4},
                           {"days", 31}}));
    // No row is stored for January, so its counts come wholly from the weekday defaults.
    EXPECT_EQ(reply["months"][0]["stored"], 0);
    // The same four rows applied to the year: 314 business days become 312, 52 Sundays become 51
    // and 262 working days become 260. The first four counts, 312, 51, 3 and 0, add up to the 366
    // days.
    EXPECT_EQ(reply["total"], (json{{"habiles", 312},
                                    {"dominicales", 51},
                                    {"festivos", 3},
                                    {"otros", 0},
                                    {"laborables", 260},
                                    {"stored", 4},
                                    {"days", 366}}));
    EXPECT_EQ(reply["captions"]["habiles"], "Hábiles");

    const Outcome table = Run(WithFile(Http()) + year);
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // Any run of spaces is accepted between columns, so the widths may change, but the order of
    // the columns and the line each row stands on may not.
    for (const char* line : {"Mes\\s+Hábiles\\s+Dominicales\\s+Festivos\\s+Otros\\s+Laborables\\s+"
                             "Guardados\\n",
                             "\\nMarzo\\s+24\\s+4\\s+3\\s+0\\s+19\\s+4\\n",
                             "\\nAño\\s+312\\s+51\\s+3\\s+0\\s+260\\s+4\\n"}) {
        EXPECT_TRUE(QString::fromStdString(table.out).contains(QRegularExpression(line)))
            << line << "\n"
            << table.out;
    }
}

// The page is drawn with no display: the platform is not named and there is no X server.
TEST_F(Qgncalen, YearWritesTheYearsPageToAPdfWithNoDisplay) {
    const std::string pdf = s_dir->File("anio-2024.pdf");
    // A copy for the child process alone. QT_QPA_PLATFORM has to be removed because the test
    // program itself runs with "offscreen" set, and the tool would inherit it and hide what is
    // being tested.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    // Names no protocol: a database file given as --server has to be enough for a local session.
    const QStringList local = {"--server", QString::fromStdString(s_db), "--user", "DEMO"};
    const Outcome run = Run(WithFile(local) + QStringList{"year", "--type", "1", "--year", "2024",
                                                          "--pdf", QString::fromStdString(pdf)},
                            {}, environment);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    QProcess text;
    // The -layout option keeps text drawn side by side on the same line, which the two-part
    // captions below need, and the final dash sends the text to standard output.
    text.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    ASSERT_TRUE(text.waitForFinished(30000));
    ASSERT_EQ(text.exitCode(), 0) << "pdftotext (poppler-utils) is needed";
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    // The printed-by line is checked up to where the date begins, since the date changes with the
    // run.
    for (const char* expected :
         {"CALENDARIO GENERAL (BI 1)", "Festivos del año:", "Empresa: 1", "Enero", "Marzo",
          "Diciembre", "Hábiles 24 · Dominicales 4", "Festivos 3 · Laborables 19",
          "Total del año 2024", "Hábiles 312 · Dominicales 51", "Festivos 3 · Laborables 260",
          "Impreso por DEMO el "}) {
        EXPECT_TRUE(page.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                << page.toStdString();
    }
}

TEST_F(Qgncalen, YearRefusesWhatItCannotDo) {
    // A folder that does not exist is found out when the PDF is written, so that row exits 1; the
    // year out of range and --pdf on another call are caught in the options and exit 2.
    const ErrorCase cases[] = {
        {"no year", WithFile(Http()) + QStringList{"year", "--type", "1"}, {}, 2, "falta --year"},
        {"a year out of range",
         WithFile(Http()) + QStringList{"year", "--type", "1", "--year", "0"},
         {},
         2,
         "de 1 a 9999"},
        {"--pdf on another call",
         WithFile(Http()) +
             QStringList{"next", "--type", "1", "--date", "2024-03-01", "--pdf", "x.pdf"},
         {},
         2,
         "--pdf es solo de la consulta year"},
        {"a PDF in a folder that does not exist",
         WithFile(Http()) + QStringList{"year", "--type", "1", "--year", "2024", "--pdf",
                                        QString::fromStdString(s_dir->File("no/hay/a.pdf"))},
         {},
         1,
         "No se pudo escribir el PDF"},
        {"an unknown type",
         WithFile(Http()) + QStringList{"year", "--type", "9", "--year", "2024"},
         {},
         1,
         "No existe el tipo de calendario BI 9"},
    };
    for (const ErrorCase& row : cases) {
        SCOPED_TRACE(row.name);
        const Outcome run = Run(row.args, row.input);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.out << run.err;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

} // namespace

namespace {

// qgncalen feed as an operator scripts it: the link it prints opens the calendar of the type's
// holidays over the server's HTTP, and once revoked it opens nothing.
TEST_F(Qgncalen, FeedCreatePrintsALinkThatServesTheTypeUntilRevoked) {
    // The feed covers years around the current one, but the seeded holidays are of 2024, so it
    // must reach back that far: 2 years when run in 2026. The number is kept between 0 and 5; from
    // 2030 on it stays at 5 and the check for the 2024 event below is skipped.
    const int year = QDate::currentDate().year();
    const QString before = QString::number(std::min(5, std::max(0, year - 2024)));
    const Outcome created =
        Run(QStringList{"feed", "create"} + WithFile(Http()) << "--type"
                                                             << "1"
                                                             << "--name"
                                                             << "Festivos de la oficina"
                                                             << "--years-before" << before);
    ASSERT_EQ(created.exitCode, 0) << created.err;
    static const QRegularExpression link("Enlace: http://127\\.0\\.0\\.1:(\\d+)(/v1/feeds/\\S+)\n");
    const auto match = link.match(QString::fromStdString(created.out));
    ASSERT_TRUE(match.hasMatch()) << created.out;
    const std::string path = match.captured(2).toStdString();

    // Fetches the link as a calendar program would, with no user or password: the path alone opens
    // the feed.
    httplib::Client client("127.0.0.1", s_port);
    auto fetched = client.Get(path);
    ASSERT_TRUE(fetched);
    ASSERT_EQ(fetched->status, 200) << fetched->body;
    EXPECT_EQ(fetched->get_header_value("Content-Type"), "text/calendar; charset=utf-8");
    EXPECT_NE(fetched->body.find("X-WR-CALNAME:Festivos de la oficina"), std::string::npos);
    if (year - 2024 <= 5) {
        // The event of the seeded holiday of 28 March 2024 on type BI 1.
        EXPECT_NE(fetched->body.find("UID:20240328-1-BI-1@calendarios.quorva"), std::string::npos)
            << fetched->body;
    }

    const Outcome listed = Run(QStringList{"feed", "list"} + WithFile(Http()));
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The first column is the id, captured for the revoke call. The years back match one digit,
    // which the bound above ensures, and the +2 years ahead come from a default, since the create
    // call did not give them.
    static const QRegularExpression row("\n(\\d+)\\s+BI 1\\s+Festivos de la oficina\\s+festivos"
                                        "\\s+-\\d/\\+2\\s+DEMO\\s+activa\n");
    const auto listedRow = row.match(QString::fromStdString(listed.out));
    ASSERT_TRUE(listedRow.hasMatch()) << listed.out;
    // The first 10 characters of the path are "/v1/feeds/" and the 43 after them are the token.
    // The link shows it when the feed is created; the list must not repeat it.
    EXPECT_EQ(listed.out.find(path.substr(10, 43)), std::string::npos) << "no token in the list";

    const Outcome revoked =
        Run(QStringList{"feed", "revoke"} + WithFile(Http()) << "--id" << listedRow.captured(1));
    ASSERT_EQ(revoked.exitCode, 0) << revoked.err;
    EXPECT_NE(revoked.out.find("revocada: su enlace ya no abre el calendario"), std::string::npos)
        << revoked.out;
    // The same path that answered 200 before the revocation now gives 404.
    auto gone = client.Get(path);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
    // Revoking does not delete the row; the feed stays in the list with its new state.
    EXPECT_NE(Run(QStringList{"feed", "list"} + WithFile(Http())).out.find("revocada"),
              std::string::npos);
}

TEST_F(Qgncalen, FeedOptionsAreCheckedBeforeAnyCall) {
    // The session options are appended after these words, so in the first row "feed" is followed
    // directly by an option and its order is missing. The value 11 is the first above the accepted
    // range of 0 to 10.
    const std::vector<std::pair<QStringList, std::string>> cases = {
        {{"feed"}, "create, list o revoke"},
        {{"feed", "make"}, "no es una orden de feed"},
        {{"feed", "create", "--type", "1"}, "falta el nombre"},
        {{"feed", "create", "--name", "X"}, "falta el tipo de calendario"},
        {{"feed", "create", "--type", "1", "--name", "X", "--days", "all"}, "--days espera"},
        {{"feed", "create", "--type", "1", "--name", "X", "--years-after", "11"},
         "--years-after espera de 0 a 10"},
        {{"feed", "revoke"}, "falta la suscripción que revocar"},
    };
    for (const auto& [words, message] : cases) {
        const Outcome run = Run(words + WithFile(Http()));
        EXPECT_EQ(run.exitCode, 2) << words.join(' ').toStdString();
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    }
}

} // namespace
