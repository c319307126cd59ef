// The HTTP front with a throwaway self-signed certificate, probed by `openssl s_client` at each
// protocol version. The client lowers its own security level, so a refusal can only come from
// the server.
#include "RawConnection.h"
#include "ReliabilitySupport.h"
#include "TempDir.h"
#include "server/http/HttpFront.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace qgn::reliability;
using qgn::server::Application;
using qgn::server::HttpFront;
using qgn::server::HttpOptions;

namespace {

// An exitCode of -1 means the command could not be started or did not exit normally, so a check
// against 0 fails in both cases.
struct Probe {
    int exitCode = -1;
    std::string output;
};

// Runs the command through the shell and gathers both output streams, since s_client -brief writes
// its summary to stderr. The redirection is appended at the very end, so in a pipeline it covers
// only the last command, whose status is also the one returned.
Probe Shell(const std::string& command) {
    Probe probe;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return probe;
    }
    std::array<char, 512> chunk{};
    // A line longer than 511 characters arrives in several pieces and is joined again here.
    // Reading to the end before pclose keeps the child from blocking on a full pipe.
    while (std::fgets(chunk.data(), chunk.size(), pipe)) {
        probe.output += chunk.data();
    }
    const int status = pclose(pipe);
    // pclose returns a wait status, not an exit code: the macros turn it into the code, and an end
    // by signal into -1.
    probe.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return probe;
}

class Tls : public ::testing::Test {
protected:
    // Each test gets its own key pair, database and running front. A failed assertion leaves SetUp
    // early with m_front still null, which is why TearDown tests the pointer.
    void SetUp() override {
        m_cert = m_dir.File("server.crt");
        m_key = m_dir.File("server.key");
        const Probe made = Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
                                 "/CN=127.0.0.1 -keyout '" +
                                 m_key + "' -out '" + m_cert + "'");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        m_app = Application::Open(qv::testing::ConfigFor(m_db.Dsn()));
        HttpOptions options;
        // Port 0 lets the system choose a free port, so the probes must ask Port() for the real
        // one after Start.
        options.port = 0;
        options.threads = 2;
        options.tlsCert = m_cert;
        options.tlsKey = m_key;
        options.headTimeoutSeconds = 1;
        options.accessLog = &m_log;
        m_front = std::make_unique<HttpFront>(*m_app, options);
        m_front->Start();
    }
    // The log test stops the front itself, so Stop has to bear a second call here.
    void TearDown() override {
        if (m_front) {
            m_front->Stop();
        }
    }

    // The empty input makes s_client leave once the handshake is done instead of waiting for
    // something to send. The version goes into the shell line unquoted, so pass only fixed
    // options.
    Probe Connect(const std::string& version) {
        return Shell(
            "openssl s_client -brief -connect 127.0.0.1:" + std::to_string(m_front->Port()) + " " +
            version + " -cipher DEFAULT@SECLEVEL=0 </dev/null");
    }

    qv::testing::TempDir m_dir;
    TestDatabase m_db{Engine::Sqlite};
    std::string m_cert;
    std::string m_key;
    std::unique_ptr<Application> m_app;
    std::ostringstream m_log;
    // Declared last so that it is destroyed first: the front holds a reference to *m_app and a
    // pointer to m_log, and both must outlive it.
    std::unique_ptr<HttpFront> m_front;
};

TEST_F(Tls, AcceptsOneDotTwoAndOneDotThreeAndRefusesOlder) {
    struct Row {
        const char* version;
        bool accepted;
        const char* protocol; // as s_client names it
    };
    const std::vector<Row> rows = {
        {"-tls1_3", true, "TLSv1.3"},
        {"-tls1_2", true, "TLSv1.2"},
        {"-tls1_1", false, "TLSv1.1"},
        {"-tls1", false, "TLSv1"},
    };
    std::printf("[ figures ] version  handshake\n");
    for (const Row& row : rows) {
        const Probe probe = Connect(row.version);
        // The line end is part of the search because the names are prefixes of one another:
        // without it, "TLSv1" would also be found in "TLSv1.3".
        const bool agreed = probe.output.find(std::string("Protocol version: ") + row.protocol +
                                              "\n") != std::string::npos;
        const bool accepted = probe.exitCode == 0 && agreed;
        EXPECT_EQ(accepted, row.accepted) << row.version << "\n" << probe.output;
        std::printf("[ figures ] %-8s %s\n", row.version, accepted ? "accepted" : "refused");
    }
}

TEST_F(Tls, ServesRequestsOverTheAcceptedHandshake) {
    // The doubled backslashes reach the shell as \r and \n, which printf turns into real line
    // ends. With -quiet, s_client does not leave when its input ends, so it still prints the
    // response; "Connection: close" then lets the exchange finish.
    const std::string request =
        "printf 'GET /v1/health HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nConnection: close\\r\\n\\r\\n'";
    const Probe probe = Shell(request + " | openssl s_client -quiet -connect 127.0.0.1:" +
                              std::to_string(m_front->Port()) + " -tls1_2");
    EXPECT_NE(probe.output.find("HTTP/1.1 200"), std::string::npos) << probe.output;
}

// TLS 1.2 offers only suites with an ephemeral key exchange and authenticated encryption; each
// other suite is offered alone by the client, so a handshake can only succeed on that suite.
TEST_F(Tls, OneDotTwoAgreesOnlyOnForwardSecretAeadSuites) {
    struct Row {
        const char* suite;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"ECDHE-RSA-AES128-GCM-SHA256", true},
        {"ECDHE-RSA-AES256-GCM-SHA384", true},
        {"ECDHE-RSA-CHACHA20-POLY1305", true},
        {"AES128-GCM-SHA256", false},
        {"AES256-GCM-SHA384", false},
        {"AES128-SHA256", false},
        {"AES256-SHA", false},
        {"ECDHE-RSA-AES128-SHA", false},
        {"ECDHE-RSA-AES256-SHA384", false},
        {"DHE-RSA-AES128-GCM-SHA256", false},
    };
    for (const Row& row : rows) {
        // The version is fixed to 1.2 because -cipher does not govern the suites of TLS 1.3, where
        // a handshake could succeed whatever the row names.
        const Probe probe =
            Shell("openssl s_client -brief -connect 127.0.0.1:" + std::to_string(m_front->Port()) +
                  " -tls1_2 -cipher '" + row.suite + "@SECLEVEL=0' </dev/null");
        const bool agreed =
            probe.exitCode == 0 &&
            probe.output.find(std::string("Ciphersuite: ") + row.suite) != std::string::npos;
        EXPECT_EQ(agreed, row.accepted) << row.suite << "\n" << probe.output;
        std::printf("[ figures ] %-30s %s\n", row.suite, agreed ? "accepted" : "refused");
    }
}

// A failed or silent handshake is one line of the log with the peer's address.
TEST_F(Tls, FailedAndSilentHandshakesAreLoggedWithThePeer) {
    // The only suite offered is one the front refuses. The result of the command is dropped, since
    // this test judges by the log alone.
    Shell("printf 'GET /v1/health HTTP/1.1\\r\\n\\r\\n' | timeout 5 openssl s_client -connect "
          "127.0.0.1:" +
          std::to_string(m_front->Port()) + " -tls1_2 -cipher AES128-SHA@SECLEVEL=0");
    // It needs bash by name, as /dev/tcp is a bash feature that a plain sh may lack. The
    // connection is opened, sends nothing for two seconds and is then closed.
    Shell("bash -c 'exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(m_front->Port()) +
          "; sleep 2; exec 3>&-'");
    // Stopped before the log is read, because a string stream has no locking against threads still
    // writing to it.
    m_front->Stop();
    const std::string log = m_log.str();
    std::size_t tlsLines = 0;
    // Each search starts one character past the previous match, so every matching entry counts
    // once; exactly two are expected, one for each connection above.
    for (std::size_t at = log.find(" 127.0.0.1 - - TLS "); at != std::string::npos;
         at = log.find(" 127.0.0.1 - - TLS ", at + 1)) {
        ++tlsLines;
    }
    EXPECT_EQ(tlsLines, 2u) << log;
}

// Five addresses hold more handshakes than the whole cap, each stalled after its first bytes and
// opened again as soon as it is cut; a client on another address still gets its handshake.
TEST_F(Tls, StalledHandshakesFromAFewAddressesShutNoOneOut) {
    HttpOptions options;
    options.port = 0;
    options.threads = 2;
    options.tlsCert = m_cert;
    options.tlsKey = m_key;
    // Five addresses with six connections each ask for 30 places against a cap of 20, while no
    // address goes beyond its own limit of 6.
    options.maxConnections = 20;
    options.maxConnectionsPerAddress = 6;
    options.firstByteTimeoutSeconds = 2;
    options.accessLog = &m_log;
    HttpFront front(*m_app, options);
    front.Start();
    std::atomic<bool> stop{false};
    std::vector<std::thread> attackers;
    for (int a = 0; a < 5; ++a) {
        for (int i = 0; i < 6; ++i) {
            // The address index is captured by value because the loop changes it. Everything else
            // is captured by reference, so the threads must be joined before front and stop go out
            // of scope.
            attackers.emplace_back([&, a] {
                while (!stop) {
                    try {
                        RawConnection connection(front.Port(), 1,
                                                 "127.0.0." + std::to_string(20 + a));
                        connection.Send("\x16\x03\x01");
                        bool closed = false;
                        // Nothing more is sent, so the handshake stays unfinished until the front
                        // cuts it; the outer loop then opens the next one.
                        while (!stop && !closed) {
                            connection.ReadToClose(closed);
                        }
                    } catch (const std::runtime_error&) {
                        // A failed connection or send ends up here, and the short pause keeps the
                        // thread from retrying in a tight loop.
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                }
            });
        }
    }
    // Gives the stalled connections time to take up the places before the first probe.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int agreed = 0;
    std::string last;
    for (int i = 0; i < 5; ++i) {
        const Probe probe = Shell(
            "timeout 5 openssl s_client -brief -connect 127.0.0.1:" + std::to_string(front.Port()) +
            " -cipher DEFAULT@SECLEVEL=0 </dev/null");
        // The handshake is what counts: once it is done the connection sends nothing, and it
        // may be the one put out to make room for the next stalled one.
        agreed += probe.output.find("Protocol version: TLSv1.") != std::string::npos ? 1 : 0;
        last = probe.output;
    }
    // The flag has to be set before the joins, or the loops would never end. No fatal assertion
    // may return between starting the threads and this point, since destroying a joinable thread
    // terminates the program.
    stop = true;
    for (std::thread& t : attackers) {
        t.join();
    }
    front.Stop();
    EXPECT_EQ(agreed, 5) << last;
}

// Works without the fixture because the refusal is expected from the constructor, before any
// Start. The mode is set explicitly both times, so the result does not depend on the one openssl
// gives the key.
TEST(TlsKey, AKeyReadableByOthersIsRefused) {
    qv::testing::TempDir dir;
    const std::string cert = dir.File("server.crt");
    const std::string key = dir.File("server.key");
    ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                    "-keyout '" +
                    key + "' -out '" + cert + "'")
                  .exitCode,
              0);
    TestDatabase db(Engine::Sqlite);
    auto app = Application::Open(qv::testing::ConfigFor(db.Dsn()));
    HttpOptions options;
    options.port = 0;
    options.tlsCert = cert;
    options.tlsKey = key;
    ::chmod(key.c_str(), 0644);
    try {
        HttpFront front(*app, options);
        ADD_FAILURE() << "a key readable by everyone was accepted";
    } catch (const std::runtime_error& error) {
        // The message must also tell the operator how to repair the mode.
        EXPECT_NE(std::string(error.what()).find("chmod 600"), std::string::npos) << error.what();
    }
    ::chmod(key.c_str(), 0600);
    // Same files and options with only the mode changed, which shows that the mode alone caused
    // the refusal above.
    EXPECT_NO_THROW(HttpFront(*app, options));
}

} // namespace
