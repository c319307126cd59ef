#include "server/core/storage/Dsn.h"

#include <gtest/gtest.h>

using qgn::server::Engine;
using qgn::server::ParseDsn;

TEST(Dsn, PathAndSqlitePrefixNameAFile) {
    EXPECT_EQ(ParseDsn("/tmp/a.db").engine, Engine::Sqlite);
    EXPECT_EQ(ParseDsn("/tmp/a.db").path, "/tmp/a.db");
    EXPECT_EQ(ParseDsn("sqlite:/tmp/b.db").path, "/tmp/b.db");
    EXPECT_EQ(ParseDsn("relative.db").path, "relative.db");
}

TEST(Dsn, SocketUriGivesHostDirectoryUserAndDatabase) {
    const auto target = ParseDsn("postgresql://postgres@/calen?host=/tmp/pg%20sock");
    EXPECT_EQ(target.engine, Engine::Postgres);
    EXPECT_EQ(target.user, "postgres");
    EXPECT_EQ(target.database, "calen");
    EXPECT_EQ(target.host, "/tmp/pg sock");
    EXPECT_EQ(target.port, -1);
}

TEST(Dsn, TcpUriWithPasswordPortAndSslmode) {
    const auto target = ParseDsn("postgres://app:s%40cret@db.example:6432/calen?sslmode=require");
    EXPECT_EQ(target.host, "db.example");
    EXPECT_EQ(target.port, 6432);
    EXPECT_EQ(target.password, "s@cret");
    EXPECT_EQ(target.options, "sslmode=require");
    EXPECT_EQ(target.Display().toStdString().find("s@cret"), std::string::npos);
}

TEST(Dsn, RefusedShapes) {
    EXPECT_THROW(ParseDsn(""), std::runtime_error);
    EXPECT_THROW(ParseDsn("sqlite:"), std::runtime_error);
    EXPECT_THROW(ParseDsn("postgresql://u@host/"), std::runtime_error);
    EXPECT_THROW(ParseDsn("postgresql://u@host/db?sslmod=require"), std::runtime_error);
    EXPECT_THROW(ParseDsn("postgresql:/u:pw@host/db"), std::runtime_error);
    EXPECT_THROW(ParseDsn("postgresq://u:pw@host/db"), std::runtime_error);
    EXPECT_THROW(ParseDsn("u:pw@host/db"), std::runtime_error);
    EXPECT_EQ(ParseDsn("sqlite:odd:name.db").path, "odd:name.db");
}

// A primary and its standbys, as libpq names them: the servers reach the driver in order, the
// ports with the connect options (the driver takes one port as a number), and the connection
// asks for the server that takes writes unless the DSN asks otherwise.
TEST(Dsn, SeveralServersReachTheDriverAsLibpqNamesThem) {
    struct Row {
        const char* name;
        const char* dsn;
        const char* host;
        int port;
        const char* options;
        const char* display;
    };
    const Row rows[] = {
        {"authority with a port each", "postgresql://app:pw@a.example:5432,b.example:5433/calen",
         "a.example,b.example", -1, "port=5432,5433;target_session_attrs=read-write",
         "postgresql://app@a.example:5432,b.example:5433/calen"},
        {"authority, default ports", "postgresql://app@a,b,c/calen", "a,b,c", -1,
         "target_session_attrs=read-write", "postgresql://app@a,b,c/calen"},
        {"authority, IPv6 server", "postgresql://app@[::1]:5432,10.0.0.2:5432/calen",
         "::1,10.0.0.2", -1, "port=5432,5432;target_session_attrs=read-write",
         "postgresql://app@[::1]:5432,10.0.0.2:5432/calen"},
        {"socket folders in the query",
         "postgresql://postgres@/calen?host=/run/a,/run/b&port=5432,5433", "/run/a,/run/b", -1,
         "port=5432,5433;target_session_attrs=read-write",
         "postgresql://postgres@/calen?host=/run/a,/run/b&port=5432,5433"},
        {"one port for all", "postgresql://postgres@/calen?host=/run/a,/run/b&port=6000",
         "/run/a,/run/b", 6000, "target_session_attrs=read-write",
         "postgresql://postgres@:6000/calen?host=/run/a,/run/b"},
        {"the DSN's own session attributes",
         "postgresql://app@a,b/calen?target_session_attrs=primary", "a,b", -1,
         "target_session_attrs=primary", "postgresql://app@a,b/calen"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto target = ParseDsn(row.dsn);
        EXPECT_EQ(target.engine, Engine::Postgres);
        EXPECT_EQ(target.host.toStdString(), row.host);
        EXPECT_EQ(target.port, row.port);
        EXPECT_EQ(target.options.toStdString(), row.options);
        EXPECT_EQ(target.database, "calen");
        EXPECT_EQ(target.Display().toStdString(), row.display);
    }
    EXPECT_EQ(ParseDsn("postgresql://app:pw@a:1,b:2/calen").password, "pw");
}

TEST(Dsn, SeveralServersRefusedShapes) {
    const char* refused[] = {
        "postgresql://app@a:1,b:2,c:3/calen?port=1,2",   // two ports for three servers
        "postgresql://app@a,,b/calen",                   // an empty server
        "postgresql://app@a:x,b/calen",                  // a port that is no number
        "postgresql://app@a:70000,b/calen",              // nor a port
        "postgresql://app@[::1,b/calen",                 // an unclosed address
        "postgresql://app@/calen?host=/a,/b&port=1,2,3", // three ports for two folders
        "postgresql://app@/calen?host=/a,/b&port=",
    };
    for (const char* dsn : refused) {
        SCOPED_TRACE(dsn);
        EXPECT_THROW(ParseDsn(dsn), std::runtime_error);
    }
}
