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
