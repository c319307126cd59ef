// The HTTP front with a throwaway self-signed certificate, probed by `openssl s_client` at each
// protocol version. The client lowers its own security level, so a refusal can only come from
// the server.
#include "HttpFront.h"
#include "ReliabilitySupport.h"
#include "TempDir.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace qgn::reliability;
using qgn::server::Application;
using qgn::server::HttpFront;
using qgn::server::HttpOptions;

namespace {

struct Probe {
    int exitCode = -1;
    std::string output;
};

Probe Shell(const std::string& command) {
    Probe probe;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return probe;
    }
    std::array<char, 512> chunk{};
    while (std::fgets(chunk.data(), chunk.size(), pipe)) {
        probe.output += chunk.data();
    }
    const int status = pclose(pipe);
    probe.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return probe;
}

class Tls : public ::testing::Test {
protected:
    void SetUp() override {
        m_cert = m_dir.File("server.crt");
        m_key = m_dir.File("server.key");
        const Probe made = Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
                                 "/CN=127.0.0.1 -keyout '" +
                                 m_key + "' -out '" + m_cert + "'");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        m_app = Application::Open(qgn::server::testing::ConfigFor(m_db.Dsn()));
        HttpOptions options;
        options.port = 0;
        options.threads = 2;
        options.tlsCert = m_cert;
        options.tlsKey = m_key;
        m_front = std::make_unique<HttpFront>(*m_app, options);
        m_front->Start();
    }
    void TearDown() override {
        if (m_front) {
            m_front->Stop();
        }
    }

    Probe Connect(const std::string& version) {
        return Shell(
            "openssl s_client -brief -connect 127.0.0.1:" + std::to_string(m_front->Port()) + " " +
            version + " -cipher DEFAULT@SECLEVEL=0 </dev/null");
    }

    qv::testing::TempDir m_dir;
    TestDatabase m_db{Backend::Sqlite};
    std::string m_cert;
    std::string m_key;
    std::unique_ptr<Application> m_app;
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
        const bool agreed = probe.output.find(std::string("Protocol version: ") + row.protocol +
                                              "\n") != std::string::npos;
        const bool accepted = probe.exitCode == 0 && agreed;
        EXPECT_EQ(accepted, row.accepted) << row.version << "\n" << probe.output;
        std::printf("[ figures ] %-8s %s\n", row.version, accepted ? "accepted" : "refused");
    }
}

TEST_F(Tls, ServesRequestsOverTheAcceptedHandshake) {
    const std::string request =
        "printf 'GET /v1/health HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\nConnection: close\\r\\n\\r\\n'";
    const Probe probe = Shell(request + " | openssl s_client -quiet -connect 127.0.0.1:" +
                              std::to_string(m_front->Port()) + " -tls1_2");
    EXPECT_NE(probe.output.find("HTTP/1.1 200"), std::string::npos) << probe.output;
}

} // namespace
