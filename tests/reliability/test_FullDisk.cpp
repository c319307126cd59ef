// A SQLite database on a disk that fills up while the server runs: a tmpfs of a few MiB,
// filled by a file beside the database until the kernel answers ENOSPC, so that SQLite meets the
// same error as on a real full disk (SQLite's max_page_count would stop only SQLite, and not the
// way a disk does). Mounting needs root, as the tests have in CI; elsewhere the test is skipped.
#include "AttackSupport.h"
#include "ReliabilitySupport.h"
#include "server/core/Admin.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

using namespace qgn::reliability;
using qgn::server::Application;
using qgn::server::HttpFront;
using qgn::server::HttpOptions;
using qgn::server::ServerConfig;
using qv::testing::Param;

namespace {

class SmallDisk {
public:
    explicit SmallDisk(const std::string& dir) : m_dir(dir) {
        std::filesystem::create_directories(dir);
        m_mounted =
            std::system(("mount -t tmpfs -o size=4m tmpfs '" + dir + "' 2>/dev/null").c_str()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted) {
            (void)std::system(("umount -l '" + m_dir + "'").c_str());
        }
    }
    bool Mounted() const { return m_mounted; }

    // Writes a file until the disk has no byte left.
    void Fill() {
        const int fd = ::open((m_dir + "/relleno").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::string chunk(64 * 1024, 'x');
        for (std::size_t size = chunk.size(); size > 0; size /= 2) {
            while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
            }
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }
    void Free() { std::filesystem::remove(m_dir + "/relleno"); }

private:
    std::string m_dir;
    bool m_mounted = false;
};

TEST(FullDisk, ReadsGoOnTheWriteSaysTheDiskIsFullAndReadinessSaysItCannotStore) {
    TestDatabase source(Engine::Sqlite);
    SmallDisk disk(source.File("disco"));
    if (!disk.Mounted()) {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (the test needs root)";
    }
    const std::string dsn = source.File("disco") + "/calendario.db";
    qgn::server::admin::Backup(source.Dsn(), dsn);

    ServerConfig config = qv::testing::ConfigFor(dsn);
    // The idle clock falls due after half the idle time, 3 s: the test reads then, and is done
    // with the session well before its 6 s end.
    config.sessionIdleSeconds = 6;
    auto app = Application::Open(config);
    HttpOptions options;
    options.port = 0;
    options.threads = 2;
    HttpFront front(*app, options);
    front.Start();
    Client client(front.Port());
    const auto loggedIn = std::chrono::steady_clock::now();
    const std::string token = client.Login("USU1");
    ASSERT_FALSE(token.empty());
    const auto read = [&] {
        return client
                   .Post("/v1/providers/DtsPGnTipca/records",
                         {{"params",
                           {Param("CODEMPR", "smallint", 1), Param("INITIPC", "string", "BI")}}},
                         token)
                   .status == 200;
    };
    const auto save = [&](int tipc) {
        return client.Post("/v1/providers/DtsPGnTipca/apply",
                           {{"op", "insert"}, {"values", TipcaRow(1, tipc, "BI", "Tipo")}}, token);
    };
    ASSERT_EQ(save(1).status, 200);
    const Latencies before = Measure(10, read);

    disk.Fill();
    std::this_thread::sleep_until(loggedIn + std::chrono::milliseconds(3300));
    const Latencies during = Measure(10, read);
    EXPECT_EQ(during.failures, 0) << "reads on a full disk, the idle clock due: " << during.Text();

    const HttpReply refused = save(2);
    EXPECT_EQ(refused.status, 500) << refused.raw;
    EXPECT_NE(refused.raw.find("disco de la base de datos está lleno"), std::string::npos)
        << refused.raw;
    EXPECT_EQ(Scalar(dsn, "select count(*) from gn_tipca where cod_tipc = 2"), "0");

    httplib::Client plain("127.0.0.1", front.Port());
    const auto ready = plain.Get("/v1/ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 503) << ready->body;
    const json state = json::parse(ready->body, nullptr, false);
    EXPECT_EQ(state["status"], "degraded") << ready->body;
    EXPECT_EQ(state["databases"][0]["storing"], false) << ready->body;
    const auto health = plain.Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_NE(health->body.find("\"storing\":false"), std::string::npos) << health->body;

    disk.Free();
    EXPECT_EQ(save(3).status, 200) << "once the disk has room again";
    const Latencies after = Measure(10, read);
    EXPECT_EQ(before.failures + after.failures, 0);
    int status = 0;
    for (int i = 0; i < 30 && status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto again = plain.Get("/v1/ready");
        status = again ? again->status : 0;
    }
    EXPECT_EQ(status, 200) << "readiness once the disk has room and a change was stored";
    std::printf("[ figures ] full disk, load %.2f: reads before %s; full %s; after %s; peak "
                "memory %ld MiB (test and server)\n",
                LoadAverage(), before.Text().c_str(), during.Text().c_str(), after.Text().c_str(),
                PeakMemoryMiB());
}

} // namespace
