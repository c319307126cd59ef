// What the commands do with a configuration file, as the package's service and its upgrade use
// one: init brings every configured database to the current schema with its rows, and a login
// must name one of the configured databases even when there is only one.
#include "CliTestSupport.h"
#include "TempDir.h"
#include "server/core/Admin.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"
#include "server/core/storage/Schema.h"

#include <QProcess>
#include <QRegularExpression>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

using namespace qgn::server;
using nlohmann::json;

namespace {

// Writes a file that `serve` and `init` take through --config, and returns its path. Port 0 asks
// the system for a free port, so a test that needs the address has to read it from the server's
// output. The name is fixed: a second call with the same folder replaces the first file.
std::string WriteConfig(const qv::testing::TempDir& dir, const json& databases) {
    const std::string path = dir.File("calendarios.json");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a server process is given the path.
    std::ofstream(path) << json({{"listen", "127.0.0.1:0"}, {"databases", databases}}).dump();
    return path;
}

// The layout of a database left by the previous release (schema version 3): its history with
// an AUTOINCREMENT key and an index on changed_at, no feeds, and no mark of a later version.
void MakeVersionThree(const std::string& path) {
    Database db(ParseDsn(path), true);
    // SQLite drops a table's indexes with it, so the index names created below are free even if
    // the current layout uses them.
    db.ExecDirect("drop table qgn_history");
    db.ExecDirect("create table qgn_history (id integer primary key autoincrement, "
                  "cod_empr smallint not null, ini_tipc varchar(2) not null, "
                  "cod_tipc smallint not null, fec_cale date, operation varchar(6) not "
                  "null, old_tip_dias char(1), old_ind_labo char(1), new_tip_dias "
                  "char(1), new_ind_labo char(1), old_nom_tipc varchar(30), "
                  "new_nom_tipc varchar(30), user_code varchar(8) not null, changed_at "
                  "timestamp not null, client varchar(64) not null)");
    db.ExecDirect("create index qgn_history_day on qgn_history (cod_empr, ini_tipc, "
                  "cod_tipc, fec_cale)");
    db.ExecDirect("create index qgn_history_changed on qgn_history (changed_at)");
    db.ExecDirect("drop table qgn_feeds");
    // Expects a database that init has already brought to the current version: the marks below 4
    // stay, and the caller checks that the version then reads as 3.
    db.ExecDirect("delete from qgn_schema where version >= 4");
}

} // namespace

// One configuration holds a database that can be upgraded and one that cannot be opened. The run
// must finish the first, name the second on the error output and still end with 1, so a partial
// success is not taken for a full one.
TEST(CliConfigured, InitBringsEveryConfiguredDatabaseUpToDateAndNamesTheOneItCannot) {
    qv::testing::TempDir dir;
    const std::string old = dir.File("anterior.db");
    ASSERT_EQ(RunServer({"init", "--db", QString::fromStdString(old)}).exitCode, 0);
    // The company is stored before the layout is taken back to version 3, so finding code 7 after
    // the upgrade shows that its row came through.
    ASSERT_EQ(RunServer({"company", "add", "--db", QString::fromStdString(old), "--code", "7",
                         "--name", "SIETE"})
                  .exitCode,
              0);
    MakeVersionThree(old);
    ASSERT_EQ(admin::SchemaVersion(old), 3);
    const Outcome refused =
        RunServer({"serve", "--db", QString::fromStdString(old), "--listen", "127.0.0.1:0"});
    ASSERT_EQ(refused.exitCode, 1) << "the old schema stops the service, as after an upgrade";

    // The folders of the second path do not exist and SQLite creates no folders, so that database
    // cannot be created. A json object sorts its keys, so «calendarios» comes first in the file.
    const std::string config =
        WriteConfig(dir, {{"calendarios", old}, {"perdida", dir.File("no-hay/carpeta/x.db")}});
    const Outcome run = RunServer({"init", "--config", QString::fromStdString(config)});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("Base de datos «calendarios» lista (esquema versión " +
                           std::to_string(schema::kCurrentVersion) + ")"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("la base de datos «perdida» no se pudo poner al día"), std::string::npos)
        << run.err;
    EXPECT_EQ(admin::SchemaVersion(old), schema::kCurrentVersion);
    const auto companies = admin::ListCompanies(old);
    ASSERT_EQ(companies.size(), 1u) << "every row is kept";
    EXPECT_EQ(companies[0].code, 7);

    EXPECT_EQ(RunServer({"init", "--config", QString::fromStdString(config), "--demo"}).exitCode, 1)
        << "a configuration's databases get no demonstration rows";
}

TEST(CliConfigured, ALoginNamingNoConfiguredDatabaseIsRefusedEvenWithOne) {
    qv::testing::TempDir dir;
    const std::string db = dir.File("unica.db");
    ASSERT_EQ(RunServer({"init", "--db", QString::fromStdString(db), "--demo"}).exitCode, 0);
    const std::string password = ReadFile(db + ".demo-password");
    // Declared after dir, so it is destroyed first: when an ASSERT leaves the test early, QProcess
    // kills the server before the folder's destructor runs.
    QProcess server;
    // waitForReadyRead watches the current read channel, which is standard output by default; the
    // line with the port comes on standard error.
    server.setReadChannel(QProcess::StandardError);
    server.start(ServerPath(), {"serve", "--config",
                                QString::fromStdString(WriteConfig(dir, {{"calendarios", db}}))});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray err;
    int port = 0;
    static const QRegularExpression listening("escuchando en 127\\.0\\.0\\.1:(\\d+)");
    // Output may arrive in pieces that split the line, so it is collected and searched again after
    // each read. Ten seconds of silence or the end of the process stops the loop with port 0, and
    // the assertion below then shows what was collected.
    while (port == 0 && server.waitForReadyRead(10000)) {
        err += server.readAllStandardError();
        const auto match = listening.match(QString::fromUtf8(err));
        if (match.hasMatch()) {
            port = match.captured(1).toInt();
        }
    }
    ASSERT_GT(port, 0) << err.toStdString();
    httplib::Client client("127.0.0.1", port);
    struct Case {
        const char* what;
        json body;
        int status;
    };
    // With one database configured, a login may leave the alias out, but an alias that is given
    // has to match: "otra" is refused rather than sent to the single database.
    const Case cases[] = {
        {"another database's alias", {{"alias", "otra"}}, 404},
        {"the configured alias", {{"alias", "calendarios"}}, 200},
        {"no alias", json::object(), 200},
    };
    for (const Case& c : cases) {
        json body = c.body;
        body["user"] = "DEMO";
        body["password"] = password;
        const auto reply = client.Post("/v1/session", body.dump(), "application/json");
        // The result is false when no HTTP answer came at all, and must be checked before it is
        // dereferenced.
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->status, c.status) << c.what << ": " << reply->body;
        if (c.status == 404) {
            EXPECT_NE(reply->body.find("no sirve la base de datos «otra»"), std::string::npos)
                << reply->body;
        }
    }
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(10000));
}
