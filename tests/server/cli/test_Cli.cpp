// The administration and serving commands of qgncalen-server, run as a user runs them.
#include "CliTestSupport.h"
#include "TempDir.h"
#include "server/core/Admin.h"
#include "server/core/Application.h"

#include <QDate>
#include <QProcess>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace {

using nlohmann::json;

int LoginStatus(const std::string& db, const std::string& user, const std::string& password,
                const std::string& peer = "local") {
    qgn::server::ServerConfig config;
    config.databases["x"] = db;
    config.loginFailureDelayMs = 1;
    auto app = qgn::server::Application::Open(config);
    const json body = {{"user", user}, {"password", password}};
    return app->Handle({"POST", "/v1/session", body.dump(), "", peer, ""}).status;
}

TEST(Cli, InitDemoWritesThePasswordToAPrivateFileAndNeverPrintsIt) {
    qv::testing::TempDir dir;
    const std::string db = dir.File("demo.db");
    const std::string secret = dir.File("demo-password");
    const Outcome run = RunServer({"init", "--db", QString::fromStdString(db), "--demo",
                                   "--password-file", QString::fromStdString(secret)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string password = ReadFile(secret);
    ASSERT_GE(password.size(), 16u);
    EXPECT_EQ(run.out.find(password), std::string::npos);
    EXPECT_EQ(run.err.find(password), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(secret.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(LoginStatus(db, "DEMO", password), 200);

    // Run again, the database stays and the new password replaces the old one.
    ASSERT_EQ(RunServer({"init", "--db", QString::fromStdString(db), "--demo", "--password-file",
                         QString::fromStdString(secret)})
                  .exitCode,
              0);
    EXPECT_EQ(LoginStatus(db, "DEMO", ReadFile(secret)), 200);
    EXPECT_EQ(LoginStatus(db, "DEMO", password), 401);
}

TEST(Cli, InitDemoDefaultsThePasswordFileBesideTheDatabase) {
    qv::testing::TempDir dir;
    const std::string db = dir.File("x.db");
    ASSERT_EQ(RunServer({"init", "--db", QString::fromStdString(db), "--demo"}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(db + ".demo-password"));
}

TEST(Cli, CompanyAndUserCommandsTakeThePasswordFromStdin) {
    qv::testing::TempDir dir;
    const QString db = QString::fromStdString(dir.File("admin.db"));
    ASSERT_EQ(RunServer({"init", "--db", db}).exitCode, 0);
    ASSERT_EQ(RunServer({"company", "add", "--db", db, "--code", "7", "--name", "SIETE"}).exitCode,
              0);
    Outcome run = RunServer(
        {"user", "add", "--db", db, "--user", "ana", "--password-stdin", "--companies", "7"},
        "clave-de-ana-1\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LoginStatus(db.toStdString(), "ANA", "clave-de-ana-1"), 200);
    run = RunServer({"user", "passwd", "--db", db, "--user", "ANA", "--password-stdin"},
                    "clave-nueva-22\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LoginStatus(db.toStdString(), "ANA", "clave-nueva-22"), 200);
    ASSERT_EQ(RunServer({"user", "disable", "--db", db, "--user", "ANA"}).exitCode, 0);
    EXPECT_EQ(LoginStatus(db.toStdString(), "ANA", "clave-nueva-22"), 401);

    const Outcome missing = RunServer({"company", "add", "--db", db, "--code", "8"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("--name"), std::string::npos) << missing.err;
    const Outcome unknown =
        RunServer({"user", "grant", "--db", db, "--user", "NADIE", "--companies", "7"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("No existe el usuario NADIE"), std::string::npos) << unknown.err;
}

TEST(Cli, UnlockCommandsEndTheWaitsOfAUserAndOfAnAddress) {
    qv::testing::TempDir dir;
    const std::string db = dir.File("unlock.db");
    const QString dbArg = QString::fromStdString(db);
    ASSERT_EQ(RunServer({"init", "--db", dbArg, "--demo"}).exitCode, 0);
    const std::string password = ReadFile(db + ".demo-password");
    const int limit = qgn::server::ServerConfig().loginAddressMaxFailures;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(LoginStatus(db, "DEMO", "mala", "10.0.0.7"), 401);
        ASSERT_EQ(LoginStatus(db, "DEMO", "mala", "local"), 401);
    }
    for (int i = 5; i < limit; ++i) {
        ASSERT_EQ(LoginStatus(db, "OTRO" + std::to_string(i), "mala", "10.0.0.7"), 401);
    }
    ASSERT_EQ(LoginStatus(db, "DEMO", password, "10.0.0.7"), 429);
    ASSERT_EQ(LoginStatus(db, "DEMO", password, "local"), 429);
    ASSERT_EQ(LoginStatus(db, "OTRO5", "mala", "10.0.0.7"), 429);

    Outcome run = RunServer({"user", "unlock", "--db", dbArg, "--user", "demo"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("DEMO: 2 registros de intentos fallidos borrados"), std::string::npos)
        << run.out;
    EXPECT_EQ(LoginStatus(db, "DEMO", password, "local"), 200);
    EXPECT_EQ(LoginStatus(db, "OTRO5", "mala", "10.0.0.7"), 429) << "the address still waits";
    run = RunServer({"address", "unlock", "--db", dbArg, "--address", "::ffff:10.0.0.7"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LoginStatus(db, "OTRO5", "mala", "10.0.0.7"), 401);

    run = RunServer({"address", "unlock", "--db", dbArg, "--address", "10.0.0.300"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no es una dirección"), std::string::npos) << run.err;
    run = RunServer({"user", "unlock", "--db", dbArg, "--user", "NADIE"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("No existe el usuario NADIE"), std::string::npos) << run.err;
}

// The demonstration's three seeded types are its history; all were recorded today, so a prune
// before tomorrow takes them and one before today none.
TEST(Cli, HistoryPruneRemovesWhatWasRecordedBeforeTheDate) {
    qv::testing::TempDir dir;
    const std::string db = dir.File("calendar.db");
    ASSERT_EQ(RunServer({"init", "--db", QString::fromStdString(db), "--demo"}).exitCode, 0);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
    const QStringList prune = {"history", "prune", "--db", QString::fromStdString(db), "--before"};
    Outcome run = RunServer(prune + QStringList{today});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(": 0 cambios borrados."), std::string::npos) << run.out;
    run = RunServer(prune + QStringList{tomorrow});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(": 3 cambios borrados."), std::string::npos) << run.out;
    // A date with text after it is refused, not read as its first ten characters.
    for (const QString& wrong :
         {QStringLiteral("mañana"), tomorrow + "x", tomorrow + " 10:00", tomorrow + "T00:00:00"}) {
        SCOPED_TRACE(wrong.toStdString());
        run = RunServer(prune + QStringList{wrong});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("AAAA-MM-DD"), std::string::npos) << run.err;
    }
    run = RunServer({"history", "prune", "--db", QString::fromStdString(db)});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("--before"), std::string::npos) << run.err;
}

TEST(Cli, ServeCountsTheForwardedAddressOfATrustedProxyOnly) {
    qv::testing::TempDir dir;
    const QString db = QString::fromStdString(dir.File("proxy.db"));
    ASSERT_EQ(RunServer({"init", "--db", db, "--demo"}).exitCode, 0);
    const std::string password = ReadFile(db.toStdString() + ".demo-password");
    QProcess server;
    server.setReadChannel(QProcess::StandardError);
    server.start(ServerPath(), {"serve", "--db", db, "--listen", "127.0.0.1:0", "--trusted-proxies",
                                "10.9.0.1, 127.0.0.0/8"});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray err;
    int port = 0;
    static const QRegularExpression listening("escuchando en 127\\.0\\.0\\.1:(\\d+)");
    while (port == 0 && server.waitForReadyRead(10000)) {
        err += server.readAllStandardError();
        const auto match = listening.match(QString::fromUtf8(err));
        if (match.hasMatch()) {
            port = match.captured(1).toInt();
        }
    }
    ASSERT_GT(port, 0) << err.toStdString();
    httplib::Client client("127.0.0.1", port);
    const auto login = [&](const std::string& secret, const std::string& forwarded) {
        const auto reply =
            client.Post("/v1/session", {{"X-Forwarded-For", forwarded}},
                        json({{"user", "DEMO"}, {"password", secret}}).dump(), "application/json");
        return reply ? reply->status : -1;
    };
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(login("mala", "203.0.113.5"), 401);
    }
    EXPECT_EQ(login(password, "203.0.113.5"), 429) << "the client that failed";
    EXPECT_EQ(login(password, "203.0.113.6"), 200) << "another client behind the same proxy";
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitCode(), 0);
}

TEST(Cli, ServeAnswersAndStopsCleanlyOnSigterm) {
    qv::testing::TempDir dir;
    const QString db = QString::fromStdString(dir.File("serve.db"));
    ASSERT_EQ(RunServer({"init", "--db", db, "--demo"}).exitCode, 0);
    QProcess server;
    server.setReadChannel(QProcess::StandardError);
    server.start(ServerPath(), {"serve", "--db", db, "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray err;
    int port = 0;
    static const QRegularExpression listening("escuchando en 127\\.0\\.0\\.1:(\\d+)");
    while (port == 0 && server.waitForReadyRead(10000)) {
        err += server.readAllStandardError();
        const auto match = listening.match(QString::fromUtf8(err));
        if (match.hasMatch()) {
            port = match.captured(1).toInt();
        }
    }
    ASSERT_GT(port, 0) << err.toStdString();
    httplib::Client client("127.0.0.1", port);
    auto health = client.Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    const std::string password = ReadFile(db.toStdString() + ".demo-password");
    auto login = client.Post("/v1/session", json({{"user", "DEMO"}, {"password", password}}).dump(),
                             "application/json");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
    const std::string token = json::parse(login->body).value("token", "");
    ASSERT_FALSE(token.empty());
    const httplib::Headers bearer = {{"Authorization", "Bearer " + token}};
    auto records = client.Post("/v1/providers/DtsPGnTipca/records", bearer, R"({"params": []})",
                               "application/json");
    ASSERT_TRUE(records);
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    err += server.readAllStandardError();
    const std::string log = err.toStdString();
    EXPECT_EQ(log.find(password), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find("params"), std::string::npos) << "a body reached the log";

    // Every line opens with the local time and its offset; request lines name the user once
    // known and the time taken.
    static const QRegularExpression stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} )");
    static const QRegularExpression request(
        R"( 127\.0\.0\.1 (\w+) (\S+) (\d{3}) \d+ user=(\S+) \d+\.\dms$)");
    std::map<std::string, std::string> userByPath;
    for (const QString& line : QString::fromUtf8(err).split('\n', Qt::SkipEmptyParts)) {
        EXPECT_TRUE(stamped.match(line).hasMatch()) << line.toStdString();
        const auto match = request.match(line);
        if (match.hasMatch()) {
            userByPath[match.captured(2).toStdString()] = match.captured(4).toStdString();
        }
    }
    EXPECT_EQ(userByPath["/v1/health"], "-");
    EXPECT_EQ(userByPath["/v1/session"], "DEMO");
    EXPECT_EQ(userByPath["/v1/providers/DtsPGnTipca/records"], "DEMO");
    EXPECT_NE(log.find("detenido"), std::string::npos);
}

TEST(Cli, ServeRefusesADatabaseThatWasNeverInitialised) {
    qv::testing::TempDir dir;
    const Outcome run = RunServer(
        {"serve", "--db", QString::fromStdString(dir.File("none.db")), "--listen", "127.0.0.1:0"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("qgncalen-server init"), std::string::npos) << run.err;
}

// Every bound of the front is checked before it serves, from the command line and from the file
// alike, and the refusal names the setting.
TEST(Cli, ServeRefusesFrontSettingsOutOfRangeByName) {
    qv::testing::TempDir dir;
    const QString db = QString::fromStdString(dir.File("calendar.db"));
    ASSERT_EQ(RunServer({"init", "--db", db}).exitCode, 0);
    int files = 0;
    const auto config = [&](const std::string& member) {
        const std::string path = dir.File("server" + std::to_string(++files) + ".json");
        std::ofstream(path) << R"({"listen": "127.0.0.1:0", "databases": {"x": ")" +
                                   db.toStdString() + "\"}, " + member + "}";
        return QString::fromStdString(path);
    };
    struct Row {
        QStringList args;
        std::string message;
    };
    const std::vector<Row> rows = {
        {{"serve", "--db", db, "--listen", "127.0.0.1:0", "--threads", "100000"}, "threads"},
        {{"serve", "--db", db, "--listen", "127.0.0.1:0", "--threads", "0"}, "threads"},
        {{"serve", "--db", db, "--listen", "127.0.0.1:0", "--drain-seconds", "-1"},
         "drain_seconds"},
        {{"serve", "--config", config(R"("io_threads": 0)")}, "io_threads"},
        {{"serve", "--config", config(R"("max_head_bytes": 10)")}, "max_head_bytes"},
        {{"serve", "--config", config(R"("keep_alive_seconds": "5")")}, "número entero"},
        {{"serve", "--config", config(R"("login_threads": 0)")}, "login_threads"},
        {{"serve", "--config", config(R"("refusal_log_seconds": 0)")}, "refusal_log_seconds"},
        {{"serve", "--config", config(R"("session_max_hours": 0)")}, "session_max_hours"},
    };
    for (const Row& row : rows) {
        const Outcome run = RunServer(row.args);
        EXPECT_EQ(run.exitCode, 1) << row.args.join(' ').toStdString();
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    }
}

} // namespace
