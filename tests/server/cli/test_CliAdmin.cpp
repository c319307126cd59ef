// What an operator meets at the administration commands: listings, help, refusals of bad input
// with the reason, secrets kept out of every message, files kept private, a failed init that
// leaves nothing behind, and a backup taken while the server writes.
#include "CliTestSupport.h"
#include "ServerTestSupport.h"
#include "TempDir.h"
#include "server/core/Admin.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Schema.h"

#include <QFile>
#include <atomic>
#include <nlohmann/json.hpp>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>

using namespace qgn::server;
using namespace qv::testing;

namespace {

unsigned Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

bool CanLogIn(const std::string& dsn, const std::string& user, const std::string& password) {
    auto app = Application::Open(ConfigFor(dsn));
    return Call(*app, "POST", "/v1/session", {{"user", user}, {"password", password}}).status ==
           200;
}

class CliAdmin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RunServer({"init", "--db", Db()}).exitCode, 0);
        ASSERT_EQ(
            RunServer({"company", "add", "--db", Db(), "--code", "7", "--name", "SIETE"}).exitCode,
            0);
        ASSERT_EQ(RunServer({"user", "add", "--db", Db(), "--user", "ana", "--password-stdin",
                             "--companies", "7"},
                            "clave-de-ana-1\n")
                      .exitCode,
                  0);
    }
    QString Db() const { return QString::fromStdString(m_dir.File("admin.db")); }

    qv::testing::TempDir m_dir;
};

TEST_F(CliAdmin, ListsUsersAndCompaniesAsTablesAndJson) {
    const Outcome users = RunServer({"user", "list", "--db", Db(), "--json"});
    ASSERT_EQ(users.exitCode, 0) << users.err;
    const json list = json::parse(users.out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["user"], "ANA");
    EXPECT_EQ(list[0]["active"], true);
    EXPECT_EQ(list[0]["audit"], false);
    EXPECT_EQ(list[0]["companies"], json::array({7}));

    ASSERT_EQ(
        RunServer({"company", "add", "--db", Db(), "--code", "8", "--name", "Ñandú y Compañía"})
            .exitCode,
        0);
    const json companies = json::parse(RunServer({"company", "list", "--db", Db(), "--json"}).out);
    ASSERT_EQ(companies.size(), 2u);
    EXPECT_EQ(companies[1]["name"], "Ñandú y Compañía");
    const Outcome table = RunServer({"company", "list", "--db", Db()});
    EXPECT_NE(table.out.find("8        Ñandú y Compañía"), std::string::npos) << table.out;
    EXPECT_NE(RunServer({"user", "list", "--db", Db()}).out.find("ANA"), std::string::npos);
}

TEST_F(CliAdmin, ACommandThatChangesNothingSaysSo) {
    struct Case {
        const char* what;
        QStringList args;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"grant of a company already granted", {"grant", "--companies", "7"}, "nada que cambiar"},
        {"revoke of a company never granted", {"revoke", "--companies", "1"}, "nada que cambiar"},
        {"enable of an active user", {"enable"}, "nada que cambiar"},
        {"disable of an active user", {"disable"}, "hecho"},
        {"disable of a disabled user", {"disable"}, "nada que cambiar"},
        {"revoke of a granted company", {"revoke", "--companies", "7"}, "hecho"},
    };
    for (const Case& c : cases) {
        const Outcome run = RunServer(
            QStringList{"user", c.args[0], "--db", Db(), "--user", "ANA"} + c.args.mid(1));
        EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
        EXPECT_NE(run.out.find(c.answer), std::string::npos) << c.what << ": " << run.out;
    }
}

TEST_F(CliAdmin, RefusesImpossibleValuesWithTheirRule) {
    struct Case {
        const char* what;
        QStringList args;
        QByteArray input;
        const char* reason;
    };
    const QString db = Db();
    const std::vector<Case> cases = {
        {"an emoji in a company name",
         {"company", "add", "--db", db, "--code", "9", "--name", "Café 😀"},
         {},
         "ISO 8859-1"},
        {"a company code out of range",
         {"company", "add", "--db", db, "--code", "40000", "--name", "X"},
         {},
         "entre 1 y 32767"},
        {"a password with a NUL",
         {"user", "add", "--db", db, "--user", "BEA", "--password-stdin", "--companies", "7"},
         QByteArray("clave\0secreta\n", 14),
         "carácter nulo"},
        {"a password that is not UTF-8",
         {"user", "passwd", "--db", db, "--user", "ANA", "--password-stdin"},
         "clave-\xff\xfe-latina\n",
         "UTF-8"},
        {"a password of eight spaces",
         {"user", "passwd", "--db", db, "--user", "ANA", "--password-stdin"},
         "        \n",
         "solo de espacios"},
        {"a password of one character over and over",
         {"user", "passwd", "--db", db, "--user", "ANA", "--password-stdin"},
         "zzzzzzzzzz\n",
         "un único carácter"},
        {"the commonest password",
         {"user", "passwd", "--db", db, "--user", "ANA", "--password-stdin"},
         "12345678\n",
         "entre las más usadas"},
        {"a common password in other case",
         {"user", "add", "--db", db, "--user", "BEA", "--password-stdin", "--companies", "7"},
         "PassWord123\n",
         "entre las más usadas"},
        {"no threads", {"serve", "--db", db, "--threads", "0"}, {}, "entre 1 y 256"},
        {"too many threads", {"serve", "--db", db, "--threads", "100000"}, {}, "entre 1 y 256"},
        {"a port out of range", {"serve", "--db", db, "--listen", "127.0.0.1:70000"}, {}, "65535"},
        {"a certificate without its key", {"serve", "--db", db, "--tls-cert", db}, {}, "--tls-key"},
    };
    for (const Case& c : cases) {
        const Outcome run = RunServer(c.args, c.input);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << ": " << run.err;
    }
    // Nothing of the refused ones was stored: ANA's password is the one she had.
    EXPECT_TRUE(CanLogIn(db.toStdString(), "ANA", "clave-de-ana-1"));
    const json users = json::parse(RunServer({"user", "list", "--db", db, "--json"}).out);
    EXPECT_EQ(users.size(), 1u);
}

TEST_F(CliAdmin, HelpAndVersionAnswerForEveryCommand) {
    for (const QString command : {"serve", "init", "company", "user", "backup"}) {
        const Outcome asked = RunServer({"help", command});
        EXPECT_EQ(asked.exitCode, 0) << command.toStdString();
        EXPECT_NE(asked.out.find("qgncalen-server " + command.toStdString()), std::string::npos)
            << asked.out;
        EXPECT_EQ(RunServer({command, "--help"}).out, asked.out) << command.toStdString();
    }
    EXPECT_NE(RunServer({"serve", "--help"}).out.find("--tls-cert"), std::string::npos);
    const Outcome unknown = RunServer({"help", "nada"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("qgncalen-server help"), std::string::npos);
    const Outcome version = RunServer({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "qgncalen-server " QGN_VERSION "\n");
}

// The help is read by Spanish-speaking operators: its placeholders are Spanish words, spelt
// with their accents.
TEST_F(CliAdmin, HelpPlaceholdersAreSpanishWithTheirAccents) {
    const Outcome help = RunServer({"help"});
    ASSERT_EQ(help.exitCode, 0);
    for (const char* english : {"FILE", " F ", " F]", " F)", "H:P", "FOLDER"}) {
        EXPECT_EQ(help.out.find(english), std::string::npos) << english << " in\n" << help.out;
    }
    for (const char* unaccented : {"CODIGO", "DIRECCION"}) {
        EXPECT_EQ(help.out.find(unaccented), std::string::npos) << unaccented;
    }
    for (const char* shown : {"--config ARCHIVO", "--tls-key ARCHIVO", "--user CÓDIGO",
                              "--address DIRECCIÓN", "--to ARCHIVO", "[--password-file ARCHIVO]"}) {
        EXPECT_NE(help.out.find(shown), std::string::npos) << shown << " not in\n" << help.out;
    }
}

// A mistaken command is told in two lines, the mistake and where the help is, not buried under
// the whole usage.
TEST_F(CliAdmin, AnUnknownCommandSaysSoAndWhereTheHelpIs) {
    const Outcome wrong = RunServer({"usuario", "add"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.err, "qgncalen-server: orden desconocida: usuario\n"
                         "qgncalen-server --help muestra las órdenes y sus opciones.\n");
    EXPECT_EQ(wrong.out, "");
}

TEST_F(CliAdmin, DatabaseFilesAndBackupsAreReadableOnlyByTheirOwner) {
    const std::string db = Db().toStdString();
    EXPECT_EQ(Mode(db), 0600u);
    {
        // The write-ahead log exists while a server holds the database open.
        auto app = Application::Open(ConfigFor(db));
        ASSERT_TRUE(CanLogIn(db, "ANA", "clave-de-ana-1"));
        ASSERT_TRUE(QFile::exists(QString::fromStdString(db + "-wal")));
        EXPECT_EQ(Mode(db + "-wal"), 0600u);
        EXPECT_EQ(Mode(db + "-shm"), 0600u);
    }
    const std::string copy = m_dir.File("copia.db");
    ASSERT_EQ(RunServer({"backup", "--db", Db(), "--to", QString::fromStdString(copy)}).exitCode,
              0);
    EXPECT_EQ(Mode(copy), 0600u);
    // A second backup to the same file would overwrite what may be the only good copy.
    const Outcome again = RunServer({"backup", "--db", Db(), "--to", QString::fromStdString(copy)});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("Ya existe"), std::string::npos) << again.err;
}

TEST_F(CliAdmin, ATlsKeyOthersCanReadIsRefusedAtStart) {
    const std::string key = m_dir.File("server.key");
    std::ofstream(key) << "-----BEGIN PRIVATE KEY-----\n";
    ASSERT_EQ(::chmod(key.c_str(), 0640), 0);
    const Outcome run =
        RunServer({"serve", "--db", Db(), "--listen", "127.0.0.1:0", "--tls-cert",
                   QString::fromStdString(key), "--tls-key", QString::fromStdString(key)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("permisos 0640"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("chmod 600"), std::string::npos) << run.err;
}

// The packaged service runs as its own user; a key only root may read is named with that user
// and the reason before anything is served. Root reads every file, so as root the server is
// started as "nobody", the key left to root.
TEST_F(CliAdmin, ATlsKeyTheServerCannotReadIsNamedWithTheReason) {
    const std::string cert = m_dir.File("servidor.crt");
    std::ofstream(cert) << "-----BEGIN CERTIFICATE-----\n";
    ASSERT_EQ(::chmod(cert.c_str(), 0644), 0);
    const std::string key = m_dir.File("privada.key");
    std::ofstream(key) << "-----BEGIN PRIVATE KEY-----\n";
    QString program = ServerPath();
    QStringList args{"serve",
                     "--db",
                     Db(),
                     "--listen",
                     "127.0.0.1:0",
                     "--tls-cert",
                     QString::fromStdString(cert),
                     "--tls-key",
                     QString::fromStdString(key)};
    std::string user;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(key.c_str(), 0600), 0);
        ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
        args.prepend(program);
        args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups"} + args;
        program = "setpriv";
        const passwd* nobody = ::getpwuid(65534);
        ASSERT_NE(nobody, nullptr);
        user = nobody->pw_name;
    } else {
        ASSERT_EQ(::chmod(key.c_str(), 0000), 0);
        user = ::getpwuid(::geteuid())->pw_name;
    }
    const Outcome run = qv::testing::RunProgram(program, args, {});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("La clave TLS " + key + " no se puede leer"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("«" + user + "»"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("no tiene permiso de lectura"), std::string::npos) << run.err;
}

// 192.0.2.1 is a documentation address no host has: the warning comes before the bind, which
// then fails without a packet leaving the machine.
TEST_F(CliAdmin, ListeningBeyondLoopbackWithoutTlsIsWarnedAbout) {
    const Outcome run = RunServer({"serve", "--db", Db(), "--listen", "192.0.2.1:0"});
    EXPECT_NE(run.err.find("sin TLS"), std::string::npos) << run.err;
}

TEST(CliSecrets, ADsnPasswordIsNeverPrintedEvenWhenTheDsnIsWrong) {
    qv::testing::TempDir dir;
    const std::vector<std::string> dsns = {
        "postgresql:/u:S3cr3tPW@db.invalid/calen", // one slash: the password would be a path
        "postgresq://u:S3cr3tPW@db.invalid/calen", // misspelt scheme: would be a SQLite file
        "u:S3cr3tPW@db.invalid/calen",             // no scheme at all
        "postgresql://u:S3cr3tPW@/calen?host=" + dir.File("no-socket-here"),
    };
    for (const std::string& dsn : dsns) {
        for (const QStringList& args :
             {QStringList{"init", "--db", QString::fromStdString(dsn)},
              QStringList{"user", "list", "--db", QString::fromStdString(dsn)},
              QStringList{"serve", "--db", QString::fromStdString(dsn), "--listen",
                          "127.0.0.1:0"}}) {
            const Outcome run = RunServer(args);
            EXPECT_EQ(run.exitCode, 1) << dsn;
            EXPECT_EQ(run.err.find("S3cr3tPW"), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find("S3cr3tPW"), std::string::npos) << run.out;
        }
    }
}

class CliInit : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        if (GetParam() == Engine::Postgres) {
            QV_REQUIRE_PG();
            m_dsn = qv::testing::PgCluster::Shared()->CreateDatabase("qgncli");
        } else {
            m_dsn = m_dir.File("init.db");
        }
    }
    QString Dsn() const { return QString::fromStdString(m_dsn); }

    qv::testing::TempDir m_dir;
    std::string m_dsn;
};

TEST_P(CliInit, ADemoPasswordFileThatCannotBeWrittenLosesNothing) {
    const std::string file = m_dir.File("demo-password");
    const Outcome first = RunServer(
        {"init", "--db", Dsn(), "--demo", "--password-file", QString::fromStdString(file)});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string password = ReadFile(file);
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_TRUE(CanLogIn(m_dsn, "DEMO", password));

    const Outcome unwritable = RunServer({"init", "--db", Dsn(), "--demo", "--password-file",
                                          QString::fromStdString(m_dir.File("no/such/dir"))});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(CanLogIn(m_dsn, "DEMO", password));
}

TEST_P(CliInit, AForeignTableOfTheSameNameLeavesTheDatabaseAsItWas) {
    Database db(ParseDsn(m_dsn), false);
    db.ExecDirect("create table gn_tipca (otra integer)");
    const Outcome run = RunServer({"init", "--db", Dsn()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("gn_tipca"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("No se ha cambiado nada"), std::string::npos) << run.err;
    EXPECT_EQ(db.Connection().tables(QSql::Tables), QStringList{"gn_tipca"});
}

INSTANTIATE_TEST_SUITE_P(Engines, CliInit, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

TEST(CliBackup, ACopyTakenWhileTheServerWritesIsWholeAndConsistent) {
    TestDatabase source(Engine::Sqlite);
    auto app = Application::Open(ConfigFor(source.Dsn()));
    const std::string token = Login(*app, "USU1");
    const auto insertType = [&](int code) {
        const json type = {{"cod_empr", 1},      {"cod_tipc", code},
                           {"ini_tipc", "BI"},   {"nom_tipc", "COPIA"},
                           {"act_usua", "USU1"}, {"act_hora", "2024-02-01T10:00:00"},
                           {"act_esta", "A"}};
        return Call(*app, "POST", "/v1/providers/DtsPGnTipca/apply",
                    {{"op", "insert"}, {"values", type}}, token)
            .status;
    };
    ASSERT_EQ(insertType(1), 200);
    std::atomic<bool> stop{false};
    std::atomic<int> written{1};
    std::thread writer([&] {
        for (int code = 2; code <= 30000 && !stop; ++code) {
            if (insertType(code) != 200) {
                break;
            }
            written = code;
        }
    });
    qv::testing::TempDir dir;
    for (int i = 0; i < 3; ++i) {
        const int before = written;
        const std::string copy = dir.File("copia" + std::to_string(i) + ".db");
        const Outcome run = RunServer({"backup", "--db", QString::fromStdString(source.Dsn()),
                                       "--to", QString::fromStdString(copy)});
        const int after = written;
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The copy opens as a current database of its own and holds every type committed
        // before the copy began, and none that was not committed by its end.
        Database copied(ParseDsn(copy), true);
        EXPECT_EQ(admin::SchemaVersion(copy), schema::kCurrentVersion);
        QSqlQuery query = copied.Prepare("select count(*), max(cod_tipc) from gn_tipca");
        Database::Exec(query);
        ASSERT_TRUE(query.next());
        EXPECT_GE(query.value(0).toInt(), before);
        EXPECT_LE(query.value(0).toInt(), after + 1);
        EXPECT_EQ(query.value(0).toInt(), query.value(1).toInt()) << "a gap in the copy";
        EXPECT_TRUE(CanLogIn(copy, "USU1", TestDatabase::kServerPassword));
    }
    stop = true;
    writer.join();
    EXPECT_GT(written.load(), 1) << "the server never wrote during the copies";
}

TEST(CliBackup, APostgresDatabaseIsPointedToPgDumpWithoutItsPassword) {
    const Outcome run = RunServer(
        {"backup", "--db", "postgresql://app:S3cr3tPW@db.invalid/calen", "--to", "/tmp/c.dump"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("pg_dump --format=custom --file=/tmp/c.dump "
                           "--dbname='postgresql://app@db.invalid/calen'"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("S3cr3tPW"), std::string::npos);
}

} // namespace
