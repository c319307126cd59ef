// qgncalen watch run as a user runs it, over http against a qgncalen-server on 127.0.0.1: a
// change stored through the server is printed as its line while the command waits, and the
// command ends, saying so, when the server stops.
#include "ServerTestSupport.h"
#include "TempDir.h"
#include "TestDatabase.h"
#include "ToolTestSupport.h"
#include "server/core/Admin.h"

#include <QProcess>
#include <QRegularExpression>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

using nlohmann::json;

class QgncalenWatch : public ::testing::Test {
protected:
    void SetUp() override {
        m_db = m_dir.File("demo.db");
        qgn::server::admin::SeedDemo(m_db, kPassword);
        std::ofstream(m_dir.File("password")) << kPassword << "\n";
        m_server.setReadChannel(QProcess::StandardError);
        m_server.start(qv::testing::ServerExe(),
                       {"serve", "--db", QString::fromStdString(m_db), "--listen", "127.0.0.1:0"});
        ASSERT_TRUE(m_server.waitForStarted());
        static const QRegularExpression listening("escuchando en 127\\.0\\.0\\.1:(\\d+)");
        QByteArray err;
        while (m_port == 0 && m_server.waitForReadyRead(10000)) {
            err += m_server.readAllStandardError();
            const auto match = listening.match(QString::fromUtf8(err));
            if (match.hasMatch()) {
                m_port = match.captured(1).toInt();
            }
        }
        ASSERT_GT(m_port, 0) << err.toStdString();
    }

    void TearDown() override {
        m_watch.kill();
        m_watch.waitForFinished(5000);
        m_server.terminate();
        m_server.waitForFinished(10000);
    }

    // A day stored through the server as a client stores it.
    void StoreDay(const std::string& day) {
        httplib::Client client("127.0.0.1", m_port);
        auto login =
            client.Post("/v1/session",
                        json({{"alias", "demo"}, {"user", "DEMO"}, {"password", kPassword}}).dump(),
                        "application/json");
        ASSERT_TRUE(login && login->status == 200);
        const std::string token = json::parse(login->body)["token"];
        auto stored =
            client.Post("/v1/providers/DtsPGnCalen/apply", {{"Authorization", "Bearer " + token}},
                        json({{"op", "insert"},
                              {"values", qv::testing::CalenRow(1, 1, "BI", day, "F", "N", "DEMO")}})
                            .dump(),
                        "application/json");
        ASSERT_TRUE(stored && stored->status == 200) << (stored ? stored->body : "");
    }

    void StartWatch(const QStringList& more) {
        m_watch.start(qv::testing::ClientExe(),
                      QStringList{"watch", "--protocol", "http", "--server",
                                  QString("127.0.0.1:%1").arg(m_port), "--alias", "demo", "--user",
                                  "DEMO", "--password-file",
                                  QString::fromStdString(m_dir.File("password")), "--type", "1"} +
                          more);
        ASSERT_TRUE(m_watch.waitForStarted());
        // The command has logged in and waits once the server has its first request; a change
        // made before that is where it starts from, not what it prints.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }

    // The next line the command prints, within a few seconds.
    std::string NextLine() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!m_watch.canReadLine() && std::chrono::steady_clock::now() < until) {
            m_watch.waitForReadyRead(200);
        }
        return m_watch.readLine().trimmed().toStdString();
    }

    static constexpr const char* kPassword = "clave-de-demostracion";
    qv::testing::TempDir m_dir{"qgncalen-watch"};
    std::string m_db;
    QProcess m_server;
    QProcess m_watch;
    int m_port = 0;
};

TEST_F(QgncalenWatch, PrintsEachChangeAsItIsStoredAndEndsWithTheServer) {
    StartWatch({});
    StoreDay("2024-10-12");
    const std::string line = NextLine();
    EXPECT_NE(line.find("DEMO"), std::string::npos) << line;
    EXPECT_NE(line.find("insert  2024-10-12  - -> F/N"), std::string::npos) << line;
    StoreDay("2024-11-01");
    EXPECT_NE(NextLine().find("2024-11-01"), std::string::npos);

    m_server.terminate();
    ASSERT_TRUE(m_server.waitForFinished(15000));
    ASSERT_TRUE(m_watch.waitForFinished(15000)) << "the command went on without its server";
    EXPECT_EQ(m_watch.exitCode(), 1);
    EXPECT_FALSE(m_watch.readAllStandardError().isEmpty());
}

TEST_F(QgncalenWatch, JsonPrintsOneObjectALine) {
    StartWatch({"--json"});
    StoreDay("2024-12-08");
    const json change = json::parse(NextLine(), nullptr, false);
    ASSERT_TRUE(change.is_object());
    EXPECT_EQ(change["fec_cale"], "2024-12-08");
    EXPECT_EQ(change["after"], json({{"tip_dias", "F"}, {"ind_labo", "N"}}));
}

} // namespace
