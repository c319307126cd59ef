// The server core reads the local time zone without touching the process's environment: in
// the host (the in-process transport) other threads may read TZ at any moment. Its own binary,
// since the first opening of the core in a process is the one that reads the zone.
#include "ServerTestSupport.h"

#include <QDateTime>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace qgn::server;
using namespace qv::testing;

namespace {

TEST(TimeZone, ALocalLoadLeavesAnUnsetTzUnset) {
    ::unsetenv("TZ");
    TestDatabase db(Engine::Sqlite);
    auto app = Application::Open(ConfigFor(db.Dsn()));
    const std::string token = Login(*app, "USU1");
    ASSERT_EQ(Call(*app, "POST", "/v1/providers/DtsPQBE/records", json::object(), token).status,
              200);
    const Reply date = Call(*app, "POST", "/v1/methods/BuscarFechaServidor", json::object(), token);
    ASSERT_EQ(date.status, 200);
    EXPECT_EQ(std::getenv("TZ"), nullptr) << "TZ is now " << std::getenv("TZ");
    // The server's date is still the local one.
    const QDateTime value = QDateTime::fromString(
        QString::fromStdString(date.body["value"].get<std::string>()), "yyyy-MM-ddTHH:mm:ss");
    EXPECT_LE(std::abs(value.secsTo(QDateTime::currentDateTime())), 5);
}

} // namespace
