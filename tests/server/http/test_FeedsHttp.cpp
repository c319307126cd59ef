// Subscription feeds over real HTTP and HTTPS on 127.0.0.1, on SQLite and PostgreSQL: a feed
// made by a session and read by a calendar application with nothing but its link, its body
// parsed back through libical and compared event by event with what qgncalen export writes.
#include "ServerTestSupport.h"
#include "TempDir.h"
#include "ToolTestSupport.h"
#include "server/http/HttpFront.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <httplib.h>
#include <libical/ical.h>
#include <map>
#include <sstream>
#include <tuple>

using namespace qgn::server;
using namespace qv::testing;

namespace {

// What a calendar application reads of an event, by its UID.
using Events = std::map<std::string, std::map<std::string, std::string>>;

// Reads the calendar into one map of property names and values per event. DTSTAMP is left out
// because it tells when the event was written, which differs between two outputs of the same day.
// Text that does not parse records a failure and gives an empty map.
Events ParseEvents(const std::string& text) {
    icalcomponent* calendar = icalparser_parse_string(text.c_str());
    EXPECT_NE(calendar, nullptr) << text.substr(0, 400);
    Events events;
    if (!calendar) {
        return events;
    }
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
         event; event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        std::map<std::string, std::string> fields;
        for (icalproperty* property = icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY);
             property; property = icalcomponent_get_next_property(event, ICAL_ANY_PROPERTY)) {
            // libical hands out strings from buffers it reuses, so both are copied into the map at
            // once and no pointer is kept.
            const char* name = icalproperty_get_property_name(property);
            const char* value = icalproperty_get_value_as_string(property);
            if (std::string(name) != "DTSTAMP") {
                fields[name] = value ? value : "";
            }
        }
        // Keyed by UID, so the order of the events in the text does not matter when two calendars
        // are compared.
        events[icalcomponent_get_uid(event)] = fields;
    }
    // Frees the events and properties along with the calendar. The map holds copies and outlives
    // it.
    icalcomponent_free(calendar);
    return events;
}

// Reads an HTTP date, or gives nothing when the text has another form. The C locale is needed for
// the English day and month names, whatever the machine's language.
std::optional<QDateTime> HttpDate(const std::string& text) {
    QDateTime read = QLocale::c().toDateTime(QString::fromStdString(text),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!read.isValid()) {
        return std::nullopt;
    }
    // The quoted 'GMT' is matched as plain text, so the time was read as local. This relabels it
    // as UTC without moving the clock: "Sat, 06 Jan 2024 10:00:00 GMT" stays 10:00. A conversion
    // would shift it by the local offset.
    read.setTimeZone(QTimeZone::utc());
    return read;
}

// The parameter pairs an engine with whether the front speaks TLS. The database is seeded directly
// and then served by one front, and m_client is the connection the helpers share.
class FeedsHttp : public ::testing::TestWithParam<std::tuple<Engine, bool>> {
protected:
    void SetUp() override {
        if (std::get<0>(GetParam()) == Engine::Postgres) {
            QV_REQUIRE_PG();
        }
        m_db = std::make_unique<TestDatabase>(std::get<0>(GetParam()), Seed::ServerUsers);
        // The days are placed in the current year, so they fall inside the span of years the feed
        // serves whenever the test runs.
        m_year = QDate::currentDate().year();
        m_db->AddCalendarType(1, 1, "BI", "GENERAL");
        // The same type key in a second company, so only the company number tells the two
        // calendars apart.
        m_db->AddCalendarType(2, 1, "BI", "DE LA DOS");
        // 6 January is not among these days: the feed test stores it later and looks for it as the
        // change. 25 December is the one day with "S", which lets that test check the flag.
        m_db->AddDay(1, "BI", 1, Day(1, 1), "F", "N");
        m_db->AddDay(1, "BI", 1, Day(5, 2), "F", "N");
        m_db->AddDay(1, "BI", 1, Day(8, 12), "D", "N");
        m_db->AddDay(1, "BI", 1, Day(12, 25), "F", "S");
        m_app = Application::Open(ConfigFor(m_db->Dsn()));
        HttpOptions options;
        options.port = 0;
        options.threads = 4;
        // The front writes its access log into a string, where the test can look for a token that
        // should not be there.
        options.accessLog = &m_log;
        if (Tls()) {
            m_cert = m_dir.File("server.crt");
            const std::string key = m_dir.File("server.key");
            // A self-signed certificate good for one day. Its common name is the address the
            // clients connect to, and its key has no passphrase, so nothing prompts for one.
            const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "
                                        "/CN=127.0.0.1 -keyout '" +
                                        key + "' -out '" + m_cert + "' >/dev/null 2>&1";
            // A failure here leaves SetUp before the front exists, which is why TearDown checks
            // for null.
            ASSERT_EQ(std::system(command.c_str()), 0) << "openssl could not make a certificate";
            options.tlsCert = m_cert;
            options.tlsKey = key;
        }
        m_front = std::make_unique<HttpFront>(*m_app, options);
        m_front->Start();
        m_client = NewClient();
    }

    void TearDown() override {
        // The client goes first, closing its kept-alive connection before the front is stopped.
        m_client.reset();
        if (m_front) {
            m_front->Stop();
        }
    }

    bool Tls() const { return std::get<1>(GetParam()); }

    std::string Server() const { return "127.0.0.1:" + std::to_string(m_front->Port()); }

    std::unique_ptr<httplib::Client> NewClient() const {
        auto client =
            std::make_unique<httplib::Client>((Tls() ? "https://" : "http://") + Server());
        if (Tls()) {
            // The self-signed certificate is its own authority, so the client can verify the
            // server for real and the check need not be turned off.
            client->set_ca_cert_path(m_cert.c_str());
            client->enable_server_certificate_verification(true);
        }
        client->set_keep_alive(true);
        return client;
    }

    // A day of the current year in ISO form: in 2024, Day(5, 2) is "2024-05-02".
    QString Day(int month, int day) const {
        return QDate(m_year, month, day).toString(Qt::ISODate);
    }

    Reply Post(const std::string& path, const json& body, const std::string& token) {
        httplib::Headers headers;
        // An empty token leaves the header out altogether, which is how the login is sent before
        // there is a session.
        if (!token.empty()) {
            headers.emplace("Authorization", "Bearer " + token);
        }
        auto res = m_client->Post(path, headers, body.dump(), "application/json");
        EXPECT_TRUE(res) << path << ": " << httplib::to_string(res.error());
        if (!res) {
            return {};
        }
        return {res->status, json::parse(res->body, nullptr, false)};
    }

    // Opens a session and returns its token, or an empty string if the answer carries none; the
    // failed status is recorded either way.
    std::string LoginOverHttp(const std::string& user) {
        const Reply reply =
            Post("/v1/session", {{"user", user}, {"password", TestDatabase::kServerPassword}}, "");
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        return reply.body.value("token", "");
    }

    httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
        auto res = m_client->Get(path, headers);
        EXPECT_TRUE(res) << httplib::to_string(res.error());
        return res;
    }

    // What qgncalen export writes for the same type and days, over the same front.
    std::string Exported(const std::string& from, const std::string& to) {
        // The scheme follows the test's parameter, so the export goes through the same front as
        // the feed. The rest days are asked for because the feed it is compared with is made with
        // "both".
        QStringList args = {"export",
                            "--protocol",
                            Tls() ? "https" : "http",
                            "--server",
                            QString::fromStdString(Server()),
                            "--user",
                            "USU1",
                            "--password-stdin",
                            "--company",
                            "1",
                            "--type",
                            "1",
                            "--from",
                            QString::fromStdString(from),
                            "--to",
                            QString::fromStdString(to),
                            "--format",
                            "ics",
                            "--rest-days",
                            "--defaults"};
        if (Tls()) {
            args << "--ca-file" << QString::fromStdString(m_cert);
        }
        // The password goes in through standard input, ended by a newline as --password-stdin is
        // given, and so stays out of the argument list.
        const Outcome run = RunClient(args, QByteArray(TestDatabase::kServerPassword) + "\n");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out;
    }

    TempDir m_dir;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<Application> m_app;
    // Declared before the front, which keeps a pointer to it: members are destroyed in reverse
    // order, so the log outlives its writer. The same order keeps m_app alive under m_front.
    std::ostringstream m_log;
    std::unique_ptr<HttpFront> m_front;
    std::unique_ptr<httplib::Client> m_client;
    std::string m_cert;
    int m_year = 0;
};

// Follows one feed through its life: created, read, found unchanged, changed by a new day, and
// revoked. Each stage uses the tag or date of the one before, so the order of the steps matters.
TEST_P(FeedsHttp, AFeedServesTheExportsEventsAndAnswersAClientThatHoldsItWith304) {
    const std::string session = LoginOverHttp("USU1");
    const Reply created = Post("/v1/feeds/create",
                               {{"cod_empr", 1},
                                {"ini_tipc", "BI"},
                                {"cod_tipc", 1},
                                {"name", "Festivos y descansos"},
                                {"days", "both"}},
                               session);
    ASSERT_EQ(created.status, 200) << created.body.dump();
    const std::string token = created.body["token"];
    const std::string path = created.body["path"];

    // A calendar application holds the link alone: a client of its own, no session.
    m_client = NewClient();
    auto first = Get(path);
    ASSERT_EQ(first->status, 200) << first->body;
    EXPECT_EQ(first->get_header_value("Content-Type"), "text/calendar; charset=utf-8");
    EXPECT_EQ(first->get_header_value("Cache-Control"), "private, max-age=3600");
    const std::string tag = first->get_header_value("ETag");
    const std::string modified = first->get_header_value("Last-Modified");
    ASSERT_FALSE(tag.empty());
    ASSERT_TRUE(HttpDate(modified)) << modified;
    // The line breaks on both sides make sure a whole line is matched and not part of a longer
    // one.
    EXPECT_NE(first->body.find("\r\nREFRESH-INTERVAL;VALUE=DURATION:P1D\r\n"), std::string::npos);
    EXPECT_NE(first->body.find("\r\nX-PUBLISHED-TTL:P1D\r\n"), std::string::npos);
    EXPECT_NE(first->body.find("\r\nX-WR-CALNAME:Festivos y descansos\r\n"), std::string::npos);

    const Events served = ParseEvents(first->body);
    // The export is asked for the years the feed covers, from last year to two years ahead: in
    // 2024, from 2023-01-01 to 2026-12-31. A different span would leave events on one side only.
    const Events exported = ParseEvents(
        Exported(std::to_string(m_year - 1) + "-01-01", std::to_string(m_year + 2) + "-12-31"));
    // Four years have about 208 Sundays, so 150 leaves slack and still shows that the rest days
    // are there. Without it, two empty calendars would compare as equal.
    ASSERT_GT(served.size(), 150u) << "the holidays and every Sunday of four years";
    EXPECT_EQ(served, exported) << "the same events, UIDs and properties as the export";
    // The UID starts with the day without dashes, followed by the key values 1, BI and 1: in 2024,
    // "20241225-1-BI-1" before the "@".
    const std::string christmas = QDate(m_year, 12, 25).toString("yyyyMMdd").toStdString();
    ASSERT_TRUE(served.count(christmas + "-1-BI-1@calendarios.quorva"));
    EXPECT_EQ(served.at(christmas + "-1-BI-1@calendarios.quorva").at("X-QGN-IND-LABO"), "S");

    // The extra query parameter must not matter: the feed is still found and its tag still
    // matches.
    auto same = Get(path + "?refresh=1", {{"If-None-Match", tag}});
    EXPECT_EQ(same->status, 304);
    EXPECT_TRUE(same->body.empty());
    EXPECT_EQ(same->get_header_value("ETag"), tag);
    EXPECT_EQ(same->get_header_value("Connection"), "close")
        << "a client that reads a 304's body until the close waits for nothing";
    EXPECT_EQ(same->get_header_value("Connection"), "close")
        << "a client that reads a 304's body until the close waits for nothing";
    EXPECT_EQ(Get(path, {{"If-Modified-Since", modified}})->status, 304);
    EXPECT_EQ(Get(path, {{"If-None-Match", "\"otra\""}, {"If-Modified-Since", modified}})->status,
              200)
        << "a tag that differs decides over the date";
    auto head = m_client->Head(path);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
    // A HEAD answer has no body but must announce the length a GET would send.
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(first->body.size()));
    EXPECT_EQ(head->get_header_value("ETag"), tag);

    // A day of the feed changes: a new tag, a later date, and the day in the body.
    const std::string kings = QDate(m_year, 1, 6).toString("yyyyMMdd").toStdString();
    // Makes sure the day is absent beforehand, so finding it later proves the change arrived.
    EXPECT_FALSE(served.count(kings + "-1-BI-1@calendarios.quorva"));
    const Reply stored =
        Post("/v1/providers/DtsPGnCalen/apply",
             {{"op", "insert"},
              {"values", CalenRow(1, 1, "BI", Day(1, 6).toStdString(), "F", "N", "USU1")}},
             session);
    ASSERT_EQ(stored.status, 200) << stored.body.dump();
    // Sent with the old tag: a feed that had not noticed the new day would answer 304 here.
    auto changed = Get(path, {{"If-None-Match", tag}});
    ASSERT_EQ(changed->status, 200);
    EXPECT_NE(changed->get_header_value("ETag"), tag);
    // HTTP dates carry whole seconds, and the comparison is strict. The date must move on even
    // when the day is stored within the second of the first read; otherwise a client that holds
    // only the date would miss the change.
    EXPECT_GT(*HttpDate(changed->get_header_value("Last-Modified")), *HttpDate(modified));
    EXPECT_TRUE(ParseEvents(changed->body).count(kings + "-1-BI-1@calendarios.quorva"));
    EXPECT_EQ(Get(path, {{"If-Modified-Since", modified}})->status, 200);

    const Reply revoked =
        Post("/v1/feeds/revoke", {{"cod_empr", 1}, {"id", created.body["feed"]["id"]}}, session);
    ASSERT_EQ(revoked.status, 200) << revoked.body.dump();
    // The tag was current until the revocation, so the 404 must win over a 304: a client holding
    // the latest copy also has to learn that the feed is gone.
    auto gone = Get(path, {{"If-None-Match", changed->get_header_value("ETag")}});
    auto unknown = Get("/v1/feeds/" + std::string(43, 'Q') + ".ics");
    EXPECT_EQ(gone->status, 404);
    EXPECT_EQ(unknown->status, 404);
    // Equal bodies as well as equal statuses, so the answer does not tell a revoked link from one
    // that never existed.
    EXPECT_EQ(gone->body, unknown->body);

    // The link is the only key to the feed, so its token must not reach the log. The second check
    // shows that the requests were logged, with the token masked; an empty log would pass the
    // first.
    EXPECT_EQ(m_log.str().find(token), std::string::npos) << m_log.str();
    EXPECT_NE(m_log.str().find("GET /v1/feeds/[oculto] 304"), std::string::npos) << m_log.str();
}

TEST_P(FeedsHttp, TokensOpenOnlyWhatTheyWereIssuedForAndCompaniesStayApart) {
    const std::string usu1 = LoginOverHttp("USU1");
    const Reply created =
        Post("/v1/feeds/create",
             {{"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", 1}, {"name", "F"}}, usu1);
    ASSERT_EQ(created.status, 200) << created.body.dump();
    const std::string feed = created.body["token"];

    // The feed's token is sent as if it were a session's: it opens neither the data nor the list
    // of feeds.
    EXPECT_EQ(Post("/v1/providers/DtsPQBE/records", json::object(), feed).status, 401);
    EXPECT_EQ(Post("/v1/feeds/list", {{"cod_empr", 1}}, feed).status, 401);
    // Now the other way round: a session's token in a feed link finds nothing, even when the same
    // token is also sent as a valid header.
    EXPECT_EQ(Get("/v1/feeds/" + usu1 + ".ics")->status, 404);
    EXPECT_EQ(Get("/v1/feeds/" + usu1 + ".ics", {{"Authorization", "Bearer " + usu1}})->status,
              404);

    const std::string usu2 = LoginOverHttp("USU2");
    // USU2 names company 1 in a well-formed request, so the refusal is about the company and not
    // about the body.
    const json theirs = {{"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", 1}, {"name", "X"}};
    EXPECT_EQ(Post("/v1/feeds/create", theirs, usu2).status, 403);
    EXPECT_EQ(Post("/v1/feeds/list", {{"cod_empr", 1}}, usu2).status, 403);
    EXPECT_EQ(Post("/v1/feeds/revoke", {{"cod_empr", 1}, {"id", 1}}, usu2).status, 403);
    // Company 2 has a type with the same key as the feed's, so an empty list shows that feeds are
    // told apart by company too.
    const Reply own = Post("/v1/feeds/list", {{"cod_empr", 2}}, usu2);
    ASSERT_EQ(own.status, 200);
    EXPECT_TRUE(own.body["feeds"].empty());
    EXPECT_EQ(Get(created.body["path"])->status, 200) << "USU2's refusals left the feed serving";

    auto posted = m_client->Post(created.body["path"].get<std::string>(), "", "text/calendar");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 415) << "the front keeps refusing bodies that are not JSON";
}

// Four runs of each test: both engines, each over HTTP and HTTPS.
INSTANTIATE_TEST_SUITE_P(
    EnginesAndSchemes, FeedsHttp,
    ::testing::Combine(::testing::Values(Engine::Sqlite, Engine::Postgres), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Engine, bool>>& param) {
        // Test names may hold only letters, digits and underscores, so the parts are simply
        // joined, as in "SQLiteHttps".
        return std::string(std::get<0>(param.param) == Engine::Sqlite ? "SQLite" : "PostgreSQL") +
               (std::get<1>(param.param) ? "Https" : "Http");
    });

} // namespace
