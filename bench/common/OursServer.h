#pragma once

#include "CalenData.h"
#include "Process.h"

#include <memory>
#include <string>

namespace qvbench {

// The application server under measurement, when this build has one; empty otherwise.
std::string ServerExe();

// The benchmark's own user on the generated databases. Its password is drawn once per cache
// and kept there (0600), never printed.
struct Credentials {
    std::string user;
    std::string password;
};
Credentials BenchCredentials();

// Makes a fresh database the server's own: its schema, the set's companies, and the benchmark
// user with every one of them.
PrepareDatabase ServerPreparation(const DataSetSpec& dataSet);

// A data set cached by an older build holds an older schema, which the server refuses to open;
// `init` brings it up to date and leaves a current one as it is.
void BringUpToDate(const std::string& dsn);

// The cached SQLite file of the set prepared by the server, in the server's current schema.
std::string EnsureServerSet(const DataSetSpec& dataSet);

// `qgncalen-server serve` on a free loopback port, pinned to the server CPUs.
class OursServer {
public:
    explicit OursServer(const std::string& dsn);
    int Port() const { return port_; }
    std::string Login();

private:
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace qvbench
