// Writes sent with an Idempotency-Key over real HTTP, on SQLite and PostgreSQL: the same request
// sent again is answered what the first was and writes nothing more, whoever else uses the same
// key, however the key is malformed, and once the key's day is over.
#include "ServerTestSupport.h"
#include "server/http/HttpFront.h"

#include <QDateTime>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

using namespace qgn::server;
using namespace qv::testing;

namespace {

struct KeyedReply {
    int status = 0;
    std::string body;
    bool replayed = false;
};

class Idempotency : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        HttpOptions options;
        options.port = 0;
        options.threads = 4;
        options.accessLog = &m_log;
        m_front = std::make_unique<HttpFront>(*m_app, options);
        m_front->Start();
        m_usu1 = Login(*m_app, "USU1");
        m_usu2 = Login(*m_app, "USU2");
    }

    void TearDown() override {
        if (m_front) {
            m_front->Stop();
        }
    }

    // One POST on a connection of its own; keys as sent, one header line each.
    KeyedReply Send(const std::string& path, const json& body, const std::string& token,
                    const std::vector<std::string>& keys) {
        httplib::Client client("127.0.0.1", m_front->Port());
        httplib::Headers headers{{"Authorization", "Bearer " + token}};
        for (const std::string& key : keys) {
            headers.emplace("Idempotency-Key", key);
        }
        auto res = client.Post(path.c_str(), headers, body.dump(), "application/json");
        EXPECT_TRUE(res) << path;
        if (!res) {
            return {};
        }
        return {res->status, res->body, res->get_header_value("Idempotency-Replayed") == "true"};
    }

    KeyedReply InsertType(int tipc, const std::string& name, const std::string& token,
                          const std::vector<std::string>& keys, int empr = 1,
                          const std::string& user = "USU1") {
        return Send("/v1/providers/DtsPGnTipca/apply",
                    {{"op", "insert"}, {"values", TipcaRow(empr, tipc, "BI", name, user)}}, token,
                    keys);
    }

    int Types(int tipc, int empr = 1) {
        int count = 0;
        m_db->Query("select count(*) from gn_tipca where cod_empr = ? and cod_tipc = ?",
                    [&](QSqlQuery& q) { count = q.next() ? q.value(0).toInt() : -1; },
                    {empr, tipc});
        return count;
    }

    std::ostringstream m_log;
    std::unique_ptr<HttpFront> m_front;
    std::string m_usu1;
    std::string m_usu2;
};

TEST_P(Idempotency, ARepeatedKeyAnswersTheFirstAnswerAndWritesNothingMore) {
    const KeyedReply first = InsertType(1, "GENERAL", m_usu1, {"guardar-1"});
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_FALSE(first.replayed);
    const KeyedReply again = InsertType(1, "GENERAL", m_usu1, {"guardar-1"});
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.body, first.body);
    EXPECT_TRUE(again.replayed);
    EXPECT_EQ(Types(1), 1);
    // Without a key the same insert is a second write, refused as a key already stored.
    EXPECT_EQ(InsertType(1, "GENERAL", m_usu1, {}).status, 409);

    // A refusal is an answer too: sent again, it is given again, not run again.
    const KeyedReply refused = InsertType(1, "OTRO", m_usu1, {"guardar-2"});
    ASSERT_EQ(refused.status, 409) << refused.body;
    const KeyedReply refusedAgain = InsertType(1, "OTRO", m_usu1, {"guardar-2"});
    EXPECT_EQ(refusedAgain.status, 409);
    EXPECT_EQ(refusedAgain.body, refused.body);
    EXPECT_TRUE(refusedAgain.replayed);

    // The key belongs to its first request: another body under it is refused, not answered.
    const KeyedReply other = InsertType(2, "OTRO", m_usu1, {"guardar-1"});
    EXPECT_EQ(other.status, 422) << other.body;
    EXPECT_EQ(Types(2), 0);
}

TEST_P(Idempotency, AnotherUsersKeyDoesNotAnswerForThem) {
    ASSERT_EQ(InsertType(1, "GENERAL", m_usu1, {"misma-clave"}).status, 200);
    const KeyedReply theirs = InsertType(1, "DE USU2", m_usu2, {"misma-clave"}, 2, "USU2");
    EXPECT_EQ(theirs.status, 200) << theirs.body;
    EXPECT_FALSE(theirs.replayed);
    EXPECT_EQ(Types(1, 2), 1);
}

TEST_P(Idempotency, AKeyPastItsDayIsWrittenAnew) {
    ASSERT_EQ(InsertType(1, "GENERAL", m_usu1, {"ayer"}).status, 200);
    ASSERT_EQ(Send("/v1/providers/DtsPGnTipca/apply",
                   {{"op", "delete"}, {"key", TipcaKey(1, 1, "BI")}}, m_usu1, {})
                  .status,
              200);
    // Within its day the key still answers, and the deleted type stays deleted.
    EXPECT_TRUE(InsertType(1, "GENERAL", m_usu1, {"ayer"}).replayed);
    EXPECT_EQ(Types(1), 0);

    const QString dayAndAMinuteAgo =
        QDateTime::currentDateTime().addSecs(-24 * 3600 - 60).toString("yyyy-MM-dd HH:mm:ss");
    m_db->Exec("update qgn_idempotency set created = ?", {dayAndAMinuteAgo});
    const KeyedReply anew = InsertType(1, "GENERAL", m_usu1, {"ayer"});
    EXPECT_EQ(anew.status, 200) << anew.body;
    EXPECT_FALSE(anew.replayed);
    EXPECT_EQ(Types(1), 1);
}

TEST_P(Idempotency, AMalformedKeyIsRefusedAndNothingIsWritten) {
    struct Row {
        const char* name;
        std::vector<std::string> keys;
    };
    const std::vector<Row> rows = {
        {"empty", {""}},
        {"longer than 100", {std::string(101, 'a')}},
        {"a blank", {"dos palabras"}},
        {"not ASCII", {"a\xc3\xb1o"}},
        {"a quote", {"clave\"1"}},
        {"two keys", {"uno", "dos"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const KeyedReply reply = InsertType(1, "GENERAL", m_usu1, row.keys);
        EXPECT_EQ(reply.status, 400) << reply.body;
        EXPECT_NE(reply.body.find("Idempotency-Key"), std::string::npos) << reply.body;
    }
    EXPECT_EQ(Types(1), 0);
    EXPECT_EQ(InsertType(1, "GENERAL", m_usu1, {std::string(100, 'a')}).status, 200);
}

// Two copies of one request at once, as a client that sends again while the first is still
// being answered: the second waits for the first and is given its answer.
TEST_P(Idempotency, ARequestWhoseKeyIsInFlightWaitsForTheFirst) {
    std::vector<KeyedReply> replies(4);
    std::vector<std::thread> senders;
    for (KeyedReply& reply : replies) {
        senders.emplace_back(
            [&, out = &reply] { *out = InsertType(1, "GENERAL", m_usu1, {"a-la-vez"}); });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    int replayed = 0;
    for (const KeyedReply& reply : replies) {
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body, replies.front().body);
        replayed += reply.replayed;
    }
    EXPECT_EQ(replayed, 3);
    EXPECT_EQ(Types(1), 1);
}

// A write of its own transaction, not a provider's apply: creating a feed twice under one key
// is one feed, and the second answer carries the first's token.
TEST_P(Idempotency, AFeedCreatedTwiceUnderOneKeyIsOneFeed) {
    ASSERT_EQ(InsertType(1, "GENERAL", m_usu1, {}).status, 200);
    const json feed = {{"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", 1}, {"name", "Festivos"}};
    const KeyedReply first = Send("/v1/feeds/create", feed, m_usu1, {"suscribir"});
    ASSERT_EQ(first.status, 200) << first.body;
    const KeyedReply again = Send("/v1/feeds/create", feed, m_usu1, {"suscribir"});
    EXPECT_EQ(again.status, 200) << again.body;
    EXPECT_TRUE(again.replayed);
    EXPECT_EQ(again.body, first.body);
    int feeds = 0;
    m_db->Query("select count(*) from qgn_feeds",
                [&](QSqlQuery& q) { feeds = q.next() ? q.value(0).toInt() : -1; });
    EXPECT_EQ(feeds, 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, Idempotency, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace
