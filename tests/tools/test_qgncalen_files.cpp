// qgncalen export and import as an operator scripts them: the files it writes, their import into
// another type, and files that must write nothing.
#include "TempDir.h"
#include "TestDatabase.h"
#include "ToolTestSupport.h"
#include "server/core/Admin.h"

#include <QFile>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

using qv::testing::Outcome;

// The demonstration database with holidays on type BI 1 in 2024, empty types BI 3 and 4 "DESTINO"
// and an audit user AUDI of company 1.
class QgncalenFiles : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each TEST_F, so every test begins with its own database
    // in which types 3 and 4 hold no stored days. The steps depend on each other: the directory
    // comes first, then the demonstration data, then AUDI, and last the rows stored through a DEMO
    // session.
    void SetUp() override {
        m_dir = std::make_unique<qv::testing::TestDatabase>(qv::testing::Engine::Sqlite,
                                                            qv::testing::Seed::None);
        m_db = m_dir->Dsn();
        m_password = "clave-de-demostracion";
        // SeedDemo and AddUser get the same password, so the one password file written here serves
        // both DEMO and AUDI. A test then switches user by changing the --user value alone.
        qgn::server::admin::SeedDemo(m_db, m_password);
        m_passwordFile = m_dir->File("password");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before any client run reads it.
        std::ofstream(m_passwordFile) << m_password << "\n";
        qgn::server::admin::AddUser(m_db, "AUDI", m_password, true, {1});
        qv::testing::SeedSession seed(m_db, "DEMO", m_password);
        for (const int type : {3, 4}) {
            seed.Store("DtsPGnTipca", {{"cod_empr", 1},
                                       {"cod_tipc", type},
                                       {"ini_tipc", "BI"},
                                       {"nom_tipc", "DESTINO"},
                                       {"act_esta", "A"}});
        }
        // The first element names std::tuple and so fixes the list's element type as three const
        // char pointers; the braced entries after it convert to that type. The rows mix kinds F
        // and H with flags N and S, so a lost kind or flag shows up in the comparisons.
        for (const auto& [day, kind, labo] : {std::tuple{"2024-01-01", "F", "N"},
                                              {"2024-03-17", "H", "S"},
                                              {"2024-03-28", "F", "N"},
                                              {"2024-12-25", "F", "S"}}) {
            seed.Store("DtsPGnCalen", {{"cod_empr", 1},
                                       {"cod_tipc", 1},
                                       {"ini_tipc", "BI"},
                                       {"fec_cale", day},
                                       {"tip_dias", kind},
                                       {"ind_labo", labo},
                                       {"act_usua", "DEMO"},
                                       {"act_hora", "2024-02-01T10:00:00"},
                                       {"act_esta", "A"},
                                       {"CAS_CONT", nullptr}});
        }
    }

    // Gives the options that come before the subcommand; callers append the subcommand and its own
    // arguments. The protocol is local and the server value is the test database's DSN, so the
    // client works on the data SetUp stored.
    QStringList Session(const QString& user = "DEMO") const {
        return {"--protocol", "local", "--server",        QString::fromStdString(m_db),
                "--user",     user,    "--password-file", QString::fromStdString(m_passwordFile)};
    }

    Outcome Run(const QStringList& args) const { return qv::testing::RunClient(args); }

    // The stored days of a type in 2024 as "date kind flag" lines.
    std::string Stored(int type) const {
        // Reads back through the client's own days command instead of querying the database. The
        // range is fixed to 2024, so a day stored in another year would not appear in the result.
        const Outcome run =
            Run(Session() + QStringList{"days", "--type", QString::number(type), "--from",
                                        "2024-01-01", "--to", "2024-12-31", "--json"});
        // EXPECT is used because GoogleTest's ASSERT macros return without a value and cannot
        // stand in a function that returns a string.
        EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
        const json reply = json::parse(run.out, nullptr, false);
        std::string out;
        for (const json& day : reply["days"]) {
            // The reply marks each day as stored or not, and the unstored ones are skipped. A type
            // without stored days therefore gives an empty string, which the tests use as proof
            // that nothing was written.
            if (day["stored"].get<bool>()) {
                // Kind and flag are joined without a space, so 2024-01-01 with F and N becomes
                // "2024-01-01 FN". Lines keep the order of the reply, and callers compare the
                // whole string, so order counts too.
                out += day["fec_cale"].get<std::string>() + " " +
                       day["tip_dias"].get<std::string>() + day["ind_labo"].get<std::string>() +
                       "\n";
            }
        }
        return out;
    }

    // Builds a path in the test's own directory and creates no file, which lets a test also name a
    // file that does not exist.
    QString File(const std::string& name) const {
        return QString::fromStdString(m_dir->File(name));
    }

    std::unique_ptr<qv::testing::TestDatabase> m_dir;
    std::string m_db;
    std::string m_password;
    std::string m_passwordFile;
};

TEST_F(QgncalenFiles, ExportAndImportIntoAnotherTypeInEitherFormat) {
    const std::string source = Stored(1);
    // Checks the starting data first, since the csv trip takes this same string as its expected
    // result.
    ASSERT_EQ(source, "2024-01-01 FN\n2024-03-17 HS\n2024-03-28 FN\n2024-12-25 FS\n");
    // Each format imports into a type of its own, so the second trip also starts from an empty
    // target. The ics result lacks 2024-03-17, the one H day, yet 2024-12-25 keeps its S flag:
    // being a working day does not drop a holiday from the file.
    const struct {
        const char* format;
        const char* type;
        std::string expected; // iCalendar carries the holidays only
    } trips[] = {{"csv", "3", source},
                 {"ics", "4", "2024-01-01 FN\n2024-03-28 FN\n2024-12-25 FS\n"}};
    for (const auto& trip : trips) {
        SCOPED_TRACE(trip.format);
        const QString file = File(std::string("tipo1.") + trip.format);
        Outcome run =
            Run(Session() + QStringList{"export", "--type", "1", "--from", "2024-01-01", "--to",
                                        "2024-12-31", "--format", trip.format, "--output", file});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_TRUE(QFile::exists(file));

        // Without --apply the import is a preview: it prints the table and says nothing was saved.
        // The target type is read back after it, before the same command runs again with --apply.
        run = Run(Session() +
                  QStringList{"import", "--type", trip.type, "--file", file, "--years", "2024"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("2024-03-28  FN       -         nuevo"), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("no se ha grabado nada"), std::string::npos) << run.out;
        EXPECT_EQ(Stored(std::stoi(trip.type)), "") << "a preview writes nothing";

        // Differs from the preview by --apply alone, so the days found afterwards come from that
        // option.
        run = Run(Session() + QStringList{"import", "--type", trip.type, "--file", file, "--years",
                                          "2024", "--apply"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Stored(std::stoi(trip.type)), trip.expected);
    }
}

TEST_F(QgncalenFiles, ExportToStandardOutputIsTheTypesCalendar) {
    const Outcome run = Run(Session() + QStringList{"export", "--type", "1", "--from", "2024-03-28",
                                                    "--to", "2024-03-28", "--format", "ics"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The export covers one day and has no --output, so the calendar arrives on standard output.
    // DTEND is exclusive in iCalendar, so an all-day event on 28 March ends on the 29th.
    for (const char* expected : {"BEGIN:VCALENDAR", "X-WR-CALNAME:CALENDARIO GENERAL",
                                 "DTSTART;VALUE=DATE:20240328", "DTEND;VALUE=DATE:20240329",
                                 "UID:20240328-1-BI-1@calendarios.quorva", "SUMMARY:Festivo"}) {
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
    }
}

TEST_F(QgncalenFiles, FilesAndUsersThatWriteNothing) {
    const QString bad =
        QStringLiteral(QV_TEST_SOURCE_DIR "/tests/calendar/files/una-fila-mala.csv");
    const QString timed =
        QStringLiteral(QV_TEST_SOURCE_DIR "/tests/calendar/files/movil-con-reunion.ics");
    // A valid file, so the auditor and other-company cases are refused because of who asks and for
    // which company, not because of the content.
    const QString good = File("bueno.csv");
    { std::ofstream(good.toStdString()) << "fec_cale;tip_dias;ind_labo\n2024-05-01;F;N\n"; }
    // A spreadsheet's own format starts as this one does: bytes no text file holds.
    const QString binary = File("libro.csv");
    {
        // The explicit length is needed because the text holds NUL bytes: 8 leading bytes plus a
        // 27-byte header line make 35, while a plain C string would stop after 5. The literal is
        // split since the f of fec_cale would otherwise be read as part of the hex escape before
        // it. Change the length along with the text.
        std::ofstream(binary.toStdString(), std::ios::binary)
            << std::string("PK\x03\x04\x14\x00\x06\x00"
                           "fec_cale;tip_dias;ind_labo\n",
                           35);
    }
    // Exit code 2 belongs to the option value the command line does not accept, and 1 to the
    // requests that fail on their file, user or company. The imports carry --apply, except the one
    // whose file is missing, so an empty type afterwards is due to the refusal and not to a
    // preview.
    const struct {
        const char* name;
        QStringList args;
        int exitCode;
        std::vector<const char*> says;
    } cases[] = {
        {"one bad row among good ones",
         Session() + QStringList{"import", "--type", "3", "--file", bad, "--apply"},
         1,
         {"2 errores", "línea 3", "2025-02-30", "línea 4", "«X»"}},
        {"a timed event",
         Session() +
             QStringList{"import", "--type", "3", "--file", timed, "--apply", "--years", "2025"},
         1,
         {"«Reunión de planificación»", "día completo"}},
        {"an auditor imports",
         Session("AUDI") + QStringList{"import", "--type", "3", "--file", good, "--apply"},
         1,
         {"auditoría"}},
        {"another company",
         Session() +
             QStringList{"import", "--type", "3", "--company", "2", "--file", good, "--apply"},
         1,
         {"no tiene acceso a la empresa 2"}},
        {"a file that is not text",
         Session() + QStringList{"import", "--type", "3", "--file", binary, "--apply"},
         1,
         {"«libro.csv» no es un archivo de texto", "CSV o iCalendar"}},
        {"a file that is not there",
         Session() + QStringList{"import", "--type", "3", "--file", File("no-esta.csv")},
         1,
         {"no-esta.csv"}},
        {"an unknown format",
         Session() + QStringList{"export", "--type", "1", "--from", "2024-01-01", "--to",
                                 "2024-01-31", "--format", "xls"},
         2,
         {"csv o ics"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        // The reasons are looked for on standard error, while the previews of the other tests are
        // read from standard output.
        for (const char* says : c.says) {
            EXPECT_NE(run.err.find(says), std::string::npos) << says << "\n" << run.err;
        }
    }
    // One look after the loop covers the import cases together, as they all name type 3. The
    // bad-row case matters most here: its good rows must not be stored either.
    EXPECT_EQ(Stored(3), "");
    // The auditor may export.
    EXPECT_EQ(Run(Session("AUDI") + QStringList{"export", "--type", "1", "--from", "2024-01-01",
                                                "--to", "2024-01-31", "--format", "csv"})
                  .exitCode,
              0);
}

// An iCalendar file of another year: without --years its single events give the years, and the
// preview names what it left out; with years that hold none of its days, nothing is taken and the
// import says so with exit 1.
TEST_F(QgncalenFiles, AnImportNamesWhatItLeavesOutAndFailsWhenItTakesNothing) {
    const QString file = File("festivos-2019.ics");
    {
        // The lines end in CRLF, as iCalendar requires. The first event is an ordinary all-day one
        // and the second is cancelled, so one file gives both a day to take and a day to leave
        // out.
        std::ofstream(file.toStdString())
            << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
               "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;VALUE=DATE:20190101\r\nSUMMARY:Año Nuevo\r\n"
               "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:b\r\nDTSTART;VALUE=DATE:20190506\r\n"
               "STATUS:CANCELLED\r\nSUMMARY:Suspendido\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
    Outcome run = Run(Session() + QStringList{"import", "--type", "3", "--file", file, "--apply"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Of the two events just one is saved, hence "Grabado 1 día." The cancelled one is named by
    // its position in the file, its summary and its UID, so an operator can find it.
    for (const char* says :
         {"2019-01-01  FN       -         nuevo", "Años importados: 2019 (sin --years",
          "Se han dejado fuera:\n  evento 2 «Suspendido» (UID b): está cancelado",
          "Grabado 1 día."}) {
        EXPECT_NE(run.out.find(says), std::string::npos) << says << "\n" << run.out;
    }

    // Type 4 is still untouched, whereas type 3 now holds 2019-01-01 from the run above. Even with
    // --apply, a range that matches no event ends in exit 1, and the list of what was left out
    // moves to standard error.
    run = Run(Session() + QStringList{"import", "--type", "4", "--file", file, "--years",
                                      "2025-2026", "--apply"});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    for (const char* says : {"«festivos-2019.ics» no trae ningún día que importar en los años "
                             "2025 a 2026",
                             "evento 1 «Año Nuevo» (UID a): es de 2019, fuera de los años 2025 a "
                             "2026",
                             "no se ha grabado nada"}) {
        EXPECT_NE(run.err.find(says), std::string::npos) << says << "\n" << run.err;
    }
    const Outcome asJson = Run(Session() + QStringList{"import", "--type", "4", "--file", file,
                                                       "--years", "2019", "--json"});
    ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
    const nlohmann::json reply = nlohmann::json::parse(asJson.out);
    // Index 0 is the first entry left out, not the first event of the file: event 1 is taken for
    // 2019, so the cancelled event 2 leads the list.
    EXPECT_EQ(reply["left_out"][0]["where"], "evento 2 «Suspendido» (UID b)");
    // A single year gives a range whose first and last are equal. The nested braces build a JSON
    // object, because each inner pair starts with a string.
    EXPECT_EQ(reply["years"], nlohmann::json({{"first", 2019}, {"last", 2019}}));
}

// The preview's table writes a name's control characters escaped, as qgncalen's other tables do:
// a line break in a quoted CSV field keeps the day on one line, a leading tab stays visible and
// a DEL reaches no terminal.
TEST_F(QgncalenFiles, ThePreviewTableEscapesControlCharactersOfNames) {
    const QString file = File("nombres.csv");
    {
        // The quoted name spans two physical lines but is one CSV field. In the second name the
        // bytes c3 ad are the UTF-8 form of í, and the literal is split after them because the
        // following a is also a hex digit.
        std::ofstream(file.toStdString()) << "fec_cale;tip_dias;ind_labo;nom_fest\n"
                                             "2024-05-01;F;N;\"Fiesta\ndel trabajo\"\n"
                                             "2024-05-02;F;N;\tSangr\xc3\xad"
                                             "a\x7f\n";
    }
    const Outcome run = Run(Session() + QStringList{"import", "--type", "3", "--file", file});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The doubled backslashes expect the escapes as visible text, such as a backslash followed by
    // n, and the final newline proves that the row ends right after the name. The í stays as it
    // is, so escaping does not touch ordinary non-ASCII letters.
    for (const char* says : {"2024-05-01  FN       -         nuevo       Fiesta\\ndel trabajo\n",
                             "2024-05-02  FN       -         nuevo       \\tSangría\\x7f\n"}) {
        EXPECT_NE(run.out.find(says), std::string::npos) << says << "\n" << run.out;
    }
    const Outcome asJson =
        Run(Session() + QStringList{"import", "--type", "3", "--file", file, "--json"});
    ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
    // After parsing, the name holds a real line break again, unlike the table, so programs reading
    // the JSON get the stored text unchanged.
    EXPECT_EQ(nlohmann::json::parse(asJson.out)["rows"][0]["nom_fest"], "Fiesta\ndel trabajo")
        << "JSON carries the name as it is";
}

// A file of more days than one import carries is refused before anything is sent, by its name.
TEST_F(QgncalenFiles, AFileOfMoreDaysThanAnImportCarriesIsRefusedByName) {
    const QString file = File("siglo.csv");
    {
        // The inner scope closes the stream, so the whole file is on disk before the client opens
        // it.
        std::ofstream out(file.toStdString());
        out << "fec_cale;tip_dias;ind_labo\n";
        // 110 years of 12 months with 28 days each give 36960 rows, 435 more than the 36525 named
        // in the message. Stopping at day 28 keeps every date valid in February too, so the row
        // count is the single error reported.
        for (int year = 1901; year <= 2010; ++year) {
            for (int month = 1; month <= 12; ++month) {
                for (int day = 1; day <= 28; ++day) {
                    out << year << "-" << (month < 10 ? "0" : "") << month << "-"
                        << (day < 10 ? "0" : "") << day << ";H;S\n";
                }
            }
        }
    }
    const Outcome run = Run(Session() + QStringList{"import", "--type", "3", "--file", file});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    for (const char* says :
         {"El archivo «siglo.csv» tiene 1 error", "más de 36525 filas", "divídalo por años"}) {
        EXPECT_NE(run.err.find(says), std::string::npos) << says << "\n" << run.err;
    }
}

} // namespace
