// PostgreSQL itself stopped with `pg_ctl stop -m immediate` at random moments while 8 clients
// save months through a qgncalen-server that keeps running, then started again; every few
// cycles the server is killed and restarted too. Every acknowledged day is there (its value or a
// later one), no key is stored twice, pg_amcheck finds the database clean, and the server
// answers database requests again within a few seconds of PostgreSQL coming back.
// QV_REL_CRASHES sets the number of cycles (5 here, more in scripts/soak.sh).
#include "RelKnobs.h"
#include "ReliabilitySupport.h"
#include "SaveLoad.h"
#include "ServerProcess.h"
#include "server/core/Admin.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"

#include <QSqlQuery>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>
#include <thread>

using namespace qgn::reliability;

namespace {

constexpr const char* kAmcheck = "/usr/lib/postgresql/15/bin/pg_amcheck";

int Shell(const std::string& command) {
    return std::system(command.c_str());
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The cluster's own pg_ctl, run as its owner: the fixture keeps its data and log in the socket
// folder, and starts it with the same options as here.
class ClusterControl {
public:
    explicit ClusterControl(const qv::testing::PgCluster& cluster)
        : m_bin(qv::testing::PgCluster::BinDir()), m_dir(cluster.SocketDir()) {}

    // Each gives pg_ctl's own output when it fails, empty when it succeeded.
    std::string StopImmediate() const {
        return Run(m_bin + "/pg_ctl -D " + Quote(m_dir + "/data") + " -w -m immediate stop");
    }

    std::string Start() const {
        return Run(m_bin + "/pg_ctl -D " + Quote(m_dir + "/data") + " -w -t 60 -l " +
                   Quote(m_dir + "/server.log") + " -o " +
                   Quote("-k " + m_dir + " -c listen_addresses= -F") + " start");
    }

private:
    static std::string AsOwner(const std::string& command) {
        return ::geteuid() == 0 ? "runuser -u postgres -- " + command : command;
    }

    std::string Run(const std::string& command) const {
        const std::string output = m_dir + "/pg_ctl.out";
        const int status = Shell(AsOwner(command) + " >" + Quote(output) + " 2>&1");
        if (status == 0) {
            return {};
        }
        std::ifstream said(output);
        std::ostringstream text;
        text << "status " << status << ": " << command << "\n" << said.rdbuf();
        return text.str();
    }

    std::string m_bin;
    std::string m_dir;
};

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string DatabaseName(const std::string& dsn) {
    const auto slash = dsn.find("@/");
    const auto query = dsn.find('?');
    return dsn.substr(slash + 2, query - slash - 2);
}

struct StoredFigures {
    long inDoubt = 0; // stored, though its post was answered 5xx
    long foreign = 0; // stored, though nobody sent it or it was refused
};

// A COMMIT that PostgreSQL writes just before it is stopped never reaches the server as a
// success, so the post is answered 5xx and yet stored. The client flags such a day and writes it
// again with its next save, so the row holds what the user asked for; only a row of a post
// that was refused, or that nobody sent, is a fault.
StoredFigures ClassifyStored(const std::string& dsn, const std::vector<const MonthSaver*>& savers) {
    std::map<int, int> statusOf;
    for (const MonthSaver* saver : savers) {
        for (const auto& [day, posts] : saver->Journal()) {
            for (const Post& post : posts) {
                statusOf[post.seq] = post.status;
            }
        }
    }
    qgn::server::Database db(qgn::server::ParseDsn(dsn), true);
    QSqlQuery query = db.Prepare("select CAS_CONT from gn_calen where cod_empr = 1");
    qgn::server::Database::Exec(query);
    StoredFigures figures;
    while (query.next()) {
        const auto found = statusOf.find(query.value(0).toInt());
        if (found == statusOf.end() ||
            (found->second != 200 && found->second != 0 && found->second < 500)) {
            ++figures.foreign;
        } else if (found->second >= 500) {
            ++figures.inDoubt;
        }
    }
    return figures;
}

// A month read is a database request; the server counts as answering again when a burst of
// fresh connections all get one, so that no handler thread still holds a dead connection.
bool AnswersMonth(int port, const std::string& token) {
    for (int i = 0; i < 16; ++i) {
        Client client(port, 5);
        const HttpReply reply = client.Post(
            "/v1/providers/DtssPGnCalenMes/records",
            {{"params",
              {Param("PSM_COD_EMPR", "smallint", 1), Param("PST_INI_TIPC", "string", "BI"),
               Param("PSM_COD_TIPC", "smallint", 1), Param("PDT_FEC_INIC", "date", "2024-01-01"),
               Param("PDT_FEC_FINA", "date", "2024-01-31")}}},
            token);
        if (reply.status != 200) {
            return false;
        }
    }
    return true;
}

// Milliseconds until AnswersMonth holds, -1 past the limit.
int WaitForAnswers(int port, const std::string& token, int limitMs) {
    const auto begun = Clock::now();
    while (true) {
        const int elapsed = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun).count());
        if (AnswersMonth(port, token)) {
            return elapsed;
        }
        if (elapsed > limitMs) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(CrashRestartPg, PostgresStoppedHardMidSaveLosesNothingAcknowledged) {
    QV_REQUIRE_PG();
    const int cycles = Knob("QV_REL_CRASHES", 5);
    const int clients = 8;
    // A bound on "never answers again", not a speed goal: on a machine loaded by the rest of the
    // suite a restarted cluster under eight savers has taken over 5 s to answer a month read.
    const int limitMs = 20000;
    // A cluster of its own: the shared one of the process must not be stopped under others.
    qv::testing::PgCluster cluster;
    const ClusterControl control(cluster);
    const std::string dsn = cluster.CreateDatabase("qgn_crash");
    cluster.Sql("create extension amcheck", DatabaseName(dsn));
    qgn::server::admin::InitDatabase(dsn);
    qgn::server::admin::AddCompany(dsn, 1, "UNO");
    qgn::server::admin::AddUser(dsn, "usu1", TestDatabase::kServerPassword, false, {1});

    qv::testing::TempDir logs("qgn-crash-pg");
    ServerProcess server(qv::testing::ServerExe(), dsn, logs.File("server.log"));
    ASSERT_GE(server.Start(), 0) << "the server did not start; " << server.Output();
    const std::string probeToken = StoreTypes(server.Port(), clients, "CAIDA");
    ASSERT_FALSE(probeToken.empty());

    std::vector<std::unique_ptr<MonthSaver>> savers;
    for (int i = 0; i < clients; ++i) {
        savers.push_back(std::make_unique<MonthSaver>(server.Port(), "USU1", 1, i + 1, 4000 + i));
    }
    SaverThreads threads(savers, Clock::now() + std::chrono::hours(1));
    std::mt19937 random(11);
    int slowest = 0;
    int late = 0;
    int serverRestarts = 0;
    int cycle = 0;
    // A step that fails ends the cycles, not the test: the savers are joined and the figures of
    // what ran are still checked and printed.
    for (; cycle < cycles; ++cycle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 600));
        if (const std::string failed = control.StopImmediate(); !failed.empty()) {
            ADD_FAILURE() << "pg_ctl stop -m immediate failed: " << failed;
            break;
        }
        if (const std::string failed = control.Start(); !failed.empty()) {
            ADD_FAILURE() << "PostgreSQL did not start again: " << failed;
            break;
        }
        if (cycle % 3 == 2) {
            server.Kill();
            ++serverRestarts;
            if (server.Start(limitMs) < 0) {
                ADD_FAILURE() << "the server does not start again; " << server.Output();
                break;
            }
        }
        const int ms = WaitForAnswers(server.Port(), probeToken, limitMs);
        if (ms < 0) {
            ++late;
        }
        slowest = std::max(slowest, ms < 0 ? limitMs : ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    threads.Stop();
    server.Kill();

    const SaverFigures total = Total(savers);
    const std::vector<const MonthSaver*> all = Views(savers);
    const CheckFigures check = Verify(dsn, all);
    const StoredFigures stored = ClassifyStored(dsn, all);
    const int amcheck = Shell(std::string(kAmcheck) + " -h " + Quote(cluster.SocketDir()) +
                              " -U postgres -d " + Quote(DatabaseName(dsn)) +
                              " --heapallindexed >" + Quote(logs.File("amcheck.log")) + " 2>&1");
    std::printf("[ figures ] PostgreSQL crash mid-save: %d immediate stops (%d with a server "
                "restart) under %d clients: %ld posts acknowledged, %ld unanswered, %ld server "
                "errors, %ld days checked, %ld lost, %ld stale, %ld phantom (%ld rows of posts "
                "answered 5xx, %ld of refused or unsent ones), %ld torn, %ld duplicate keys; "
                "pg_amcheck %s; slowest recovery to answered month reads %d ms, %d over %d ms\n",
                cycle, serverRestarts, clients, total.acked, total.unknown, total.serverErrors,
                check.days, check.lost, check.stale, check.phantom, stored.inDoubt, stored.foreign,
                check.torn, check.duplicates, amcheck == 0 ? "clean" : "FAILED", slowest, late,
                limitMs);
    EXPECT_GT(total.acked, 0);
    EXPECT_EQ(check.lost, 0);
    EXPECT_EQ(check.stale, 0);
    EXPECT_EQ(stored.foreign, 0);
    EXPECT_LE(check.phantom, stored.inDoubt);
    EXPECT_EQ(check.torn, 0);
    EXPECT_EQ(check.duplicates, 0);
    EXPECT_EQ(amcheck, 0) << ReadText(logs.File("amcheck.log"));
    EXPECT_EQ(late, 0);
    EXPECT_EQ(total.refused, 0);
}

} // namespace
