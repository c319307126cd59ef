// qgncalen holidays run as an operator runs it: no database, no login, only the rule files
// shipped next to the program or pointed at.
#include "TempDir.h"
#include "TestDatabase.h"
#include "ToolTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

namespace {

// Ordered, so that the order of the keys as printed is what is compared.
using json = nlohmann::ordered_json;

// What a finished run left behind, with the two streams kept apart so that a test can require data
// on standard output and warnings or refusals on standard error.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The shipped rules next to the program are read unless the test names another folder in the
// environment it passes.
Outcome RunHolidays(const QStringList& args, const std::map<QString, QString>& environment = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A value set in the shell that runs the tests would replace the shipped rules and change the
    // expected days. The removal comes before the loop, so a folder the test itself passes still
    // takes effect.
    env.remove("QUORVA_HOLIDAYS_DIR");
    for (const auto& [name, value] : environment) {
        env.insert(name, value);
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(qv::testing::ClientExe(), QStringList{"holidays"} + args);
    EXPECT_TRUE(process.waitForStarted());
    // Closing standard input gives the program an end of file if it reads, instead of a wait that
    // would last until the timeout below.
    process.closeWriteChannel();
    // EXPECT is used because ASSERT cannot stand in a function that returns a value; after a
    // failure here the caller still gets an Outcome.
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

TEST(QgncalenHolidays, JsonIsTheDaysSortedByDateInTheDocumentedShape) {
    const Outcome run = RunHolidays({"--country", "CO", "--year", "2025", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json days = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(days.is_array()) << run.out;
    // Days are counted by date, not by name: the two names that share 30 June, checked below, make
    // one entry.
    ASSERT_EQ(days.size(), 17u);
    // The dumped text is compact and keeps the keys in the order they were printed, so a renamed,
    // added or moved key fails here.
    EXPECT_EQ(days[0].dump(), R"({"date":"2025-01-01","names":["Año Nuevo"],"tip_dias":"F",)"
                              R"("ind_labo":"N","review":false})");
    std::string previous;
    for (const json& day : days) {
        // ISO dates sort as text in calendar order. The strict comparison also rejects a date
        // printed twice, and the empty start is below the first date.
        EXPECT_LT(previous, day["date"].get<std::string>());
        previous = day["date"];
    }
    const auto merged = std::find_if(days.begin(), days.end(),
                                     [](const json& d) { return d["date"] == "2025-06-30"; });
    ASSERT_NE(merged, days.end());
    // 29 June 2025 is a Sunday and the Sacred Heart falls on Friday 27 June; both move to Monday
    // the 30th, and the day keeps both names instead of appearing twice.
    EXPECT_EQ((*merged)["names"], json({"Sagrado Corazón", "San Pedro y San Pablo"}));

    const Outcome ar = RunHolidays({"--country", "ar", "--year", "2025", "--json"});
    ASSERT_EQ(ar.exitCode, 0) << ar.err;
    const json arDays = json::parse(ar.out, nullptr, false);
    const auto tourist = std::find_if(arDays.begin(), arDays.end(),
                                      [](const json& d) { return d["date"] == "2025-05-02"; });
    ASSERT_NE(tourist, arDays.end());
    // 2 May 2025 is the Friday after the 1 May holiday. Unlike the first Colombian day above, with
    // "N" and false, this one is marked "S" and flagged for review.
    EXPECT_EQ((*tourist)["ind_labo"], "S");
    EXPECT_EQ((*tourist)["review"], true);
}

TEST(QgncalenHolidays, TableOfARegion) {
    const Outcome run = RunHolidays({"--country", "ES", "--region", "AN", "--year", "2025"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // rfind with position 0 can match only at the start, so the heading, the column titles and the
    // first row are pinned while the remaining rows are left free.
    EXPECT_EQ(run.out.rfind("Festivos de España (ES), región Andalucía (AN) en 2025: 13 días\n"
                            "Fecha       Día        Tipo  Laborable  Nombres\n"
                            "2025-01-01  miércoles  F     N          Año Nuevo\n",
                            0),
              0u)
        << run.out;
    // Columns are padded by characters, not bytes: "viernes" gets four spaces and "miércoles" two,
    // both reaching 11, although é takes two bytes in UTF-8.
    EXPECT_NE(run.out.find("2025-02-28  viernes    F     N          Día de Andalucía\n"),
              std::string::npos)
        << "the region's own day: " << run.out;
    EXPECT_NE(run.out.find("2025-10-13  lunes      F     N          Lunes siguiente a la Fiesta "
                           "Nacional de España (sujeto a decreto)\n"),
              std::string::npos)
        << run.out;
}

// The rules were checked from 2024: an earlier year is still shown, with a warning beside the
// output that its days were not checked.
TEST(QgncalenHolidays, AYearBeforeTheCheckedOnesIsShownWithAWarning) {
    for (const QStringList& format : {QStringList{}, QStringList{"--json"}}) {
        const Outcome early =
            RunHolidays(QStringList{"--country", "CO", "--year", "2019"} + format);
        ASSERT_EQ(early.exitCode, 0) << early.err;
        EXPECT_NE(early.out.find("2019-12-25"), std::string::npos) << early.out;
        // The whole stream is compared, so the warning appears once and alone. It stays out of
        // standard output, which keeps the --json result parseable.
        EXPECT_EQ(early.err, "qgncalen: aviso: Las reglas de Colombia se comprobaron con las leyes "
                             "desde 2024; las del año 2019 no se comprobaron: revise cada día "
                             "antes de aplicarlo.\n");
        // 2024 is the first checked year, so the boundary itself must give no warning.
        const Outcome checked =
            RunHolidays(QStringList{"--country", "CO", "--year", "2024"} + format);
        EXPECT_EQ(checked.err, "");
    }
}

// Exit code 2 marks a command line that is incomplete or malformed, such as a missing year or an
// unknown option; 1 marks a well-formed request that cannot be met, such as an unknown country or
// a folder that does not exist.
TEST(QgncalenHolidays, RefusalsSayWhatIsWrong) {
    struct Row {
        const char* name;
        QStringList args;
        int exitCode;
        std::vector<std::string> said;
    } rows[] = {
        {"unknown country lists the codes",
         {"--country", "BR", "--year", "2025"},
         1,
         {"País desconocido «BR»", "AR (Argentina)", "DO (República Dominicana)",
          "VE (Venezuela)"}},
        {"unknown region lists the country's",
         {"--country", "ES", "--region", "XX", "--year", "2025"},
         1,
         {"Región desconocida «XX» de España", "AN (Andalucía)", "VC (Comunitat Valenciana)"}},
        {"a region of a country without regions",
         {"--country", "CO", "--region", "AN", "--year", "2025"},
         1,
         {"Colombia no tiene regiones"}},
        {"no year",
         {"--country", "CO"},
         2,
         {"falta el año: --year AAAA", "qgncalen --help muestra"}},
        {"no country", {"--year", "2025"}, 2, {"falta el país"}},
        {"a year out of range", {"--country", "CO", "--year", "99"}, 2, {"--year espera un año"}},
        {"an unknown option", {"--country", "CO", "--year", "2025", "--db", "x"}, 2, {"«--db»"}},
        {"a folder that does not exist",
         {"--country", "CO", "--year", "2025", "--holidays-dir", "/nonexistent/holidays"},
         1,
         {"La carpeta de festivos «/nonexistent/holidays» (indicada) no existe."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome run = RunHolidays(row.args);
        EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        for (const std::string& part : row.said) {
            EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
        }
        // The message stays in sight: the whole usage is for --help.
        EXPECT_EQ(run.err.find("Uso:"), std::string::npos) << run.err;
    }
}

// A folder given by option or by environment is read instead of the shipped one, and a bad
// file there is refused with its name, the rule and the field.
TEST(QgncalenHolidays, AnotherFolderByOptionOrEnvironment) {
    qv::testing::TempDir dir("qgncalen-holidays");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program starts.
    std::ofstream(dir.File("zz.json")) << R"({"country": "ZZ", "name": "Zeta", "source": "Ley Z",
        "rules": [{"id": "zz-uno", "name": "Uno", "fixed": "03-01", "shift": "next-monday"}]})";
    const QString folder = QString::fromStdString(dir.Path().string());

    const Outcome byOption =
        RunHolidays({"--country", "ZZ", "--year", "2025", "--json", "--holidays-dir", folder});
    ASSERT_EQ(byOption.exitCode, 0) << byOption.err;
    // 1 March 2025 is a Saturday, so next-monday gives the 3rd.
    EXPECT_EQ(json::parse(byOption.out)[0]["date"], "2025-03-03");

    // Only the variable names the folder here. 1 March 2026 is a Sunday, so the same rule now
    // gives the 2nd.
    const Outcome byEnvironment = RunHolidays({"--country", "ZZ", "--year", "2026", "--json"},
                                              {{"QUORVA_HOLIDAYS_DIR", folder}});
    ASSERT_EQ(byEnvironment.exitCode, 0) << byEnvironment.err;
    EXPECT_EQ(json::parse(byEnvironment.out)[0]["date"], "2026-03-02");

    std::ofstream(dir.File("zz.json")) << R"({"country": "ZZ", "name": "Zeta", "source": "Ley Z",
        "rules": [{"id": "zz-uno", "name": "Uno", "fixed": "03-01", "mode": "puente"}]})";
    const Outcome bad =
        RunHolidays({"--country", "ZZ", "--year", "2025", "--holidays-dir", folder});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("El archivo de festivos «" + dir.File("zz.json") +
                           "» no es válido: regla «zz-uno», campo «mode»"),
              std::string::npos)
        << bad.err;
}

// A rule file is the operator's own, so a name may hold a line break or a terminal's escape:
// the table writes them as visible escapes and keeps one line per day; JSON carries the name
// as it is.
TEST(QgncalenHolidays, TheTableEscapesControlCharactersOfNames) {
    qv::testing::TempDir dir("qgncalen-holidays");
    std::ofstream(dir.File("zz.json"))
        << R"({"country": "ZZ", "name": "Zeta\u001b[2J", "source": "Ley Z",
        "rules": [{"id": "zz-uno", "name": "Uno\nDos\tTres\u001b[31m\u009b", "fixed": "03-01"}]})";
    const QString folder = QString::fromStdString(dir.Path().string());

    const Outcome table =
        RunHolidays({"--country", "ZZ", "--year", "2025", "--holidays-dir", folder});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    // Exact equality proves that the line break in the name adds no second line. U+009B is two
    // bytes in UTF-8 but is shown as the single escape \x9b, and the country name in the heading
    // is escaped too.
    EXPECT_EQ(table.out,
              "Festivos de Zeta\\x1b[2J (ZZ) en 2025: 1 día\n"
              "Fecha       Día        Tipo  Laborable  Nombres\n"
              "2025-03-01  sábado     F     N          Uno\\nDos\\tTres\\x1b[31m\\x9b\n");

    const Outcome asJson =
        RunHolidays({"--country", "ZZ", "--year", "2025", "--json", "--holidays-dir", folder});
    ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
    EXPECT_EQ(json::parse(asJson.out)[0]["names"][0], "Uno\nDos\tTres\x1b[31m\xc2\x9b");
}

} // namespace
