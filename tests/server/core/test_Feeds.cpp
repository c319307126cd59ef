// Subscription feeds through the request handler, on SQLite and PostgreSQL: the calls that make,
// list and revoke them, who may make them, the token kept only as its hash, the bounds on the
// requests for a feed and the schema step that adds them.
#include "ServerTestSupport.h"
#include "server/core/Admin.h"
#include "server/core/resources/Feeds.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Schema.h"

#include <QDate>
#include <gtest/gtest.h>

using namespace qgn::server;
using namespace qv::testing;

namespace {

json Type(int company = 1, int tipc = 1) {
    return {{"cod_empr", company}, {"ini_tipc", "BI"}, {"cod_tipc", tipc}};
}

json With(json body, const json& more) {
    body.update(more);
    return body;
}

class Feeds : public LoggedInServerTest {
protected:
    void Configure(ServerConfig& config) override {
        config.feedRequestsPerToken = 3;
        config.feedRequestsPerAddress = 5;
    }

    void SetUp() override {
        LoggedInServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        m_db->AddCalendarType(1, 1, "BI", "GENERAL");
        m_db->AddCalendarType(2, 1, "BI", "DE LA DOS");
        const int year = QDate::currentDate().year();
        m_db->AddDay(1, "BI", 1, QString("%1-01-01").arg(year), "F", "N");
    }

    Reply Ask(const std::string& verb, const json& body, Who who = Who::Usu1) {
        return Call(*m_app, "POST", "/v1/feeds/" + verb, body, m_tokens[who]);
    }

    Response Fetch(const std::string& path, const std::string& peer = "10.0.0.1",
                   const std::string& authorization = {}) {
        Request request;
        request.method = "GET";
        request.path = path;
        request.peer = peer;
        request.authorization = authorization;
        return m_app->Handle(request);
    }

    json Created(const json& more = json::object()) {
        const Reply reply = Ask("create", With(With(Type(), {{"name", "Festivos"}}), more));
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        return reply.body;
    }
};

TEST_P(Feeds, CreateGivesALinkListedWithoutItsTokenAndStoredOnlyAsItsHash) {
    const json created = Created({{"days", "both"}, {"working_note", true}});
    const std::string token = created["token"];
    EXPECT_GE(token.size(), 43u);
    EXPECT_EQ(created["path"], "/v1/feeds/" + token + ".ics");
    EXPECT_EQ(created["feed"]["days"], "both");
    EXPECT_EQ(created["feed"]["years_before"], 1) << "last year to two years ahead by default";
    EXPECT_EQ(created["feed"]["years_after"], 2);
    EXPECT_EQ(created["feed"]["created_by"], "USU1");

    const Reply listed = Ask("list", {{"cod_empr", 1}});
    ASSERT_EQ(listed.status, 200) << listed.body.dump();
    ASSERT_EQ(listed.body["feeds"].size(), 1u);
    EXPECT_EQ(listed.body["feeds"][0]["name"], "Festivos");
    EXPECT_EQ(listed.body.dump().find(token), std::string::npos);
    EXPECT_EQ(Ask("list", {{"cod_empr", 1}}, Who::Audi).status, 200) << "auditors may read";

    int rows = 0;
    m_db->Query("select token_hash from qgn_feeds", [&](QSqlQuery& query) {
        while (query.next()) {
            ++rows;
            const std::string stored = query.value(0).toString().toStdString();
            EXPECT_EQ(stored.size(), 64u);
            EXPECT_EQ(stored.find(token), std::string::npos);
        }
    });
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(Fetch(created["path"]).status, 200);
}

struct Refused {
    const char* name;
    const char* verb;
    Who who;
    json body;
    int status;
};

TEST_P(Feeds, CallsAreRefusedToWhoMayNotAndForValuesOutOfRange) {
    const int id = Created()["feed"]["id"];
    const json named = With(Type(), {{"name", "X"}});
    const std::vector<Refused> cases = {
        {"an auditor creates", "create", Who::Audi, named, 403},
        {"an auditor revokes", "revoke", Who::Audi, {{"cod_empr", 1}, {"id", id}}, 403},
        {"another company's type", "create", Who::Usu2, named, 403},
        {"another company's list", "list", Who::Usu2, {{"cod_empr", 1}}, 403},
        {"another company's revoke", "revoke", Who::Usu2, {{"cod_empr", 1}, {"id", id}}, 403},
        {"a feed of another company by its id",
         "revoke",
         Who::Usu2,
         {{"cod_empr", 2}, {"id", id}},
         404},
        {"no session", "create", Who::Nobody, named, 401},
        {"an unknown type", "create", Who::Usu1, With(Type(1, 9), {{"name", "X"}}), 404},
        {"no name", "create", Who::Usu1, Type(), 400},
        {"an empty name", "create", Who::Usu1, With(Type(), {{"name", "  "}}), 422},
        {"a name with a line break", "create", Who::Usu1, With(Type(), {{"name", "a\nb"}}), 422},
        {"a name over 60", "create", Who::Usu1, With(Type(), {{"name", std::string(61, 'a')}}),
         422},
        {"unknown days", "create", Who::Usu1, With(named, {{"days", "weekends"}}), 422},
        {"years before over 5", "create", Who::Usu1, With(named, {{"years_before", 6}}), 422},
        {"years after over 10", "create", Who::Usu1, With(named, {{"years_after", 11}}), 422},
        {"a note that is not a flag", "create", Who::Usu1, With(named, {{"working_note", 1}}), 400},
        {"an unknown call", "update", Who::Usu1, named, 404},
    };
    for (const Refused& c : cases) {
        const Reply reply = Ask(c.verb, c.body, c.who);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body.dump();
    }
    const Reply listed = Ask("list", {{"cod_empr", 1}});
    EXPECT_EQ(listed.body["feeds"].size(), 1u) << "no refused call made a feed";
    EXPECT_TRUE(listed.body["feeds"][0]["revoked_at"].is_null()) << "nor revoked one";
}

TEST_P(Feeds, ARevokedFeedAnswersAsAnUnknownTokenAndStaysListed) {
    const json created = Created();
    const Response before = Fetch(created["path"]);
    ASSERT_EQ(before.status, 200) << before.body;
    const Reply revoked = Ask("revoke", {{"cod_empr", 1}, {"id", created["feed"]["id"]}});
    ASSERT_EQ(revoked.status, 200) << revoked.body.dump();
    EXPECT_EQ(revoked.body["revoked"], true);
    EXPECT_EQ(revoked.body["feed"]["revoked_by"], "USU1");

    const Response gone = Fetch(created["path"]);
    const Response unknown = Fetch("/v1/feeds/" + std::string(43, 'A') + ".ics");
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(gone.body, unknown.body) << "nothing tells a revoked feed from one never made";
    EXPECT_EQ(Ask("revoke", {{"cod_empr", 1}, {"id", created["feed"]["id"]}}).body["revoked"],
              false);
    EXPECT_FALSE(Ask("list", {{"cod_empr", 1}}).body["feeds"][0]["revoked_at"].is_null());
}

TEST_P(Feeds, AFeedTokenOpensNoSessionCallAndASessionTokenNoFeed) {
    const json created = Created();
    const std::string token = created["token"];
    const Reply asSession =
        Call(*m_app, "POST", "/v1/providers/DtsPQBE/records", json::object(), token);
    EXPECT_EQ(asSession.status, 401) << asSession.body.dump();
    EXPECT_EQ(Call(*m_app, "POST", "/v1/feeds/list", {{"cod_empr", 1}}, token).status, 401);

    const std::string session = m_tokens[Who::Usu1];
    EXPECT_EQ(Fetch("/v1/feeds/" + session + ".ics").status, 404);
    EXPECT_EQ(Fetch("/v1/feeds/" + session + ".ics", "10.0.0.1", "Bearer " + session).status, 404)
        << "a session's header does not open a feed either";
}

TEST_P(Feeds, RequestsAreBoundedPerFeedAndPerAddress) {
    const std::string first = Created()["path"];
    const std::string second = Created()["path"];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Fetch(first, "10.0.0.1").status, 200) << i;
    }
    const Response spent = Fetch(first, "10.0.0.2");
    EXPECT_EQ(spent.status, 429) << "the feed's share is spent whatever the address";
    ASSERT_EQ(spent.headers.size(), 1u);
    EXPECT_EQ(spent.headers[0], (std::pair<std::string, std::string>{"Retry-After", "60"}));
    EXPECT_EQ(Fetch(second, "10.0.0.2").status, 200) << "another feed has its own share";

    // 10.0.0.1 has asked three times; two guesses more spend its share, and then even a valid
    // feed is refused there while another address is served.
    const std::string guess = "/v1/feeds/" + std::string(43, 'B') + ".ics";
    EXPECT_EQ(Fetch(guess, "10.0.0.1").status, 404);
    EXPECT_EQ(Fetch(guess, "10.0.0.1").status, 404);
    EXPECT_EQ(Fetch(second, "10.0.0.1").status, 429);
    EXPECT_EQ(Fetch(second, "10.0.0.3").status, 200);
}

TEST_P(Feeds, InitAddsTheFeedsToADatabaseOfThePreviousSchemaKeepingEveryRow) {
    m_app.reset();
    m_db->UndoSchemaAbove(4);
    EXPECT_EQ(admin::SchemaVersion(m_db->Dsn()), 4);
    EXPECT_THROW(Application::Open(ConfigFor(m_db->Dsn())), std::runtime_error);
    admin::InitDatabase(m_db->Dsn());
    EXPECT_EQ(admin::SchemaVersion(m_db->Dsn()), schema::kCurrentVersion);
    EXPECT_EQ(m_db->Days(1, "BI", 1, QDate::currentDate().year(), 1).size(), 1u);
    m_app = Application::Open(ConfigFor(m_db->Dsn()));
    m_tokens[Who::Usu1] = Login(*m_app, "USU1");
    EXPECT_EQ(Fetch(Created()["path"]).status, 200);
}

TEST_P(Feeds, TheTagAndDateMoveOnlyWhenADayOfTheFeedChanges) {
    const std::string path = Created()["path"];
    auto field = [](const Response& response, const std::string& name) {
        for (const auto& [key, value] : response.headers) {
            if (key == name) {
                return value;
            }
        }
        return std::string();
    };
    const Response first = Fetch(path);
    ASSERT_EQ(first.status, 200);
    const std::string tag = field(first, "ETag");
    const int year = QDate::currentDate().year();
    // A working day made not working: the type changed, the holidays did not.
    Store("DtsPGnCalen", CalenRow(1, 1, "BI", std::to_string(year) + "-03-04", "H", "N"));
    Request held;
    held.method = "GET";
    held.path = path;
    held.peer = "10.0.0.4";
    held.ifNoneMatch = tag;
    const Response same = m_app->Handle(held);
    EXPECT_EQ(same.status, 304) << same.body;
    EXPECT_EQ(field(same, "Last-Modified"), field(first, "Last-Modified"));
    // A holiday of the feed's years: a new tag, and the day in the calendar.
    Store("DtsPGnCalen", CalenRow(1, 1, "BI", std::to_string(year) + "-03-05", "F", "N"));
    const Response changed = m_app->Handle(held);
    ASSERT_EQ(changed.status, 200);
    EXPECT_NE(field(changed, "ETag"), tag);
    EXPECT_NE(changed.body.find(std::to_string(year) + "0305-1-BI-1@calendarios.quorva"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, Feeds, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         EngineParamName);

TEST(FeedPaths, TheLogNeverPrintsAFeedsToken) {
    const std::string token(43, 'x');
    EXPECT_EQ(feeds::PathForLog("/v1/feeds/" + token + ".ics"), "/v1/feeds/[oculto]");
    EXPECT_EQ(feeds::PathForLog("/v1/feeds/" + token), "/v1/feeds/[oculto]");
    EXPECT_EQ(feeds::PathForLog("/v1/feeds/create"), "/v1/feeds/create");
    EXPECT_EQ(feeds::PathForLog("/v1/feeds/list"), "/v1/feeds/list");
    EXPECT_EQ(feeds::PathForLog("/v1/dayfiles/export"), "/v1/dayfiles/export");
    EXPECT_FALSE(feeds::TokenOfFile(token));
    EXPECT_TRUE(feeds::TokenOfFile(token + ".ics"));
    EXPECT_FALSE(feeds::TokenOfFile(std::string(42, 'x') + ".ics"));
    EXPECT_FALSE(feeds::TokenOfFile(std::string(42, 'x') + "/.ics"));
}

} // namespace
