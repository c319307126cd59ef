// The change feed over real HTTP on 127.0.0.1, on SQLite and PostgreSQL: two servers on one
// database, a client waiting on one and a change stored through the other; the pruned history;
// which companies a session sees; waits that hold no worker; the bounds of the waits.
#include "ServerTestSupport.h"
#include "server/core/Admin.h"
#include "server/core/storage/Database.h"
#include "server/http/HttpFront.h"

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace qgn::server;
using namespace qv::testing;
using namespace std::chrono_literals;

namespace {

// The status of one GET sent from the given source address of 127.0.0.0/8.
int StatusFrom(const std::string& source, int port, const std::string& path,
               const std::string& token) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the kernel picks a free source port; only the address is fixed.
    // Binding before connect is what makes the server see the caller at that address.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    // The blank line at the end closes the headers. Without it the server would go on reading and
    // recv would not get an answer.
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: "
                                "Bearer " +
                                token + "\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; a SIGPIPE would end
    // the whole test process.
    [[maybe_unused]] const auto sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // Zero-filled and read one byte short, so the text stays terminated for atoi. The recv blocks
    // until the first bytes of the answer come, which means an admitted wait is sat out here.
    char head[64] = {};
    const auto got = ::recv(fd, head, sizeof head - 1, 0);
    ::close(fd);
    // "HTTP/1.1 " takes nine characters, so the status begins at head + 9: "HTTP/1.1 429 Too"
    // gives 429. Twelve bytes or fewer, a closed connection or a recv error give -1, which matches
    // no expected status.
    return got > 12 ? std::atoi(head + 9) : -1;
}

// Runs two applications, each behind its own front, on one database. The base class supplies
// m_app, m_db and the session tokens; m_start marks the place in the feed from which a test counts
// its own changes.
class ChangesHttp : public LoggedInServerTest {
protected:
    // Bounds small enough to fill with three requests: two waits of USU1 fill the session's, and
    // one more of USU2 fills the address's. The second server is opened from ConfigFor alone and
    // does not pass through here.
    void Configure(ServerConfig& config) override {
        config.changeWaitsPerSession = 2;
        config.changeWaitsPerAddress = 3;
    }

    void SetUp() override {
        LoggedInServerTest::SetUp();
        // A skip or a fatal failure inside the base SetUp only returns from that call. Without
        // this check the lines below would go on and dereference m_app.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        HttpOptions options;
        // Port 0 asks the system for a free port, so test runs side by side do not collide; Port()
        // tells which one was given.
        options.port = 0;
        // Fewer workers than the three waits the bounds test holds. If a wait kept its worker,
        // that test's read would find none free.
        options.threads = 2;
        m_front = std::make_unique<HttpFront>(*m_app, options);
        m_front->Start();
        // A second server on the same database, as a second machine would run it.
        m_otherApp = Application::Open(ConfigFor(m_db->Dsn()));
        m_otherFront = std::make_unique<HttpFront>(*m_otherApp, options);
        m_otherFront->Start();
        // Stored before m_start is read, so this row lies behind the tests' starting point. The
        // days stored later belong to this type.
        Store("DtsPGnTipca", TipcaRow(1, 1, "BI", "GENERAL"));
        m_start = Last(m_tokens[Who::Usu1]);
    }

    void TearDown() override {
        // Stopping answers the waits still held, so the clients' threads end.
        if (m_front) {
            m_front->Stop();
        }
        if (m_otherFront) {
            m_otherFront->Stop();
        }
    }

    // The read timeout must outlast the longest wait a test asks for, 30 seconds, or the client
    // would give up before the server answers.
    static std::unique_ptr<httplib::Client> Client(int port) {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_read_timeout(70, 0);
        return client;
    }

    // Opens a client of its own for each call, so the threads started with std::async never share
    // a connection with the test's thread.
    static Reply Get(int port, const std::string& path, const std::string& token) {
        auto client = Client(port);
        auto res = client->Get(path, {{"Authorization", "Bearer " + token}});
        if (!res) {
            // ADD_FAILURE is used because a fatal assertion cannot stand in a function that
            // returns a value. The caller gets an empty Reply, and the failure is already
            // recorded.
            ADD_FAILURE() << path << ": " << httplib::to_string(res.error());
            return {};
        }
        // With exceptions turned off, a body that is not JSON becomes a discarded value, so the
        // status can still be checked.
        return {res->status, json::parse(res->body, nullptr, false)};
    }

    static Reply Post(int port, const std::string& path, const json& body,
                      const std::string& token) {
        auto client = Client(port);
        auto res = client->Post(path, {{"Authorization", "Bearer " + token}}, body.dump(),
                                "application/json");
        if (!res) {
            ADD_FAILURE() << path << ": " << httplib::to_string(res.error());
            return {};
        }
        return {res->status, json::parse(res->body, nullptr, false)};
    }

    // Asks without "since" and takes the "last" of the answer as the place to follow from. An
    // answer without that field gives -1.
    long long Last(const std::string& token) {
        const Reply reply = Get(m_front->Port(), "/v1/changes", token);
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        return reply.body.value("last", -1LL);
    }

    Reply StoreDay(int port, Who who, int company, const std::string& day,
                   const std::string& kind) {
        // The row names its user as well as the token, so the two are kept in step. Whoever is not
        // Usu2 is written as USU1.
        const std::string user = who == Who::Usu2 ? "USU2" : "USU1";
        return Post(
            port, "/v1/providers/DtsPGnCalen/apply",
            {{"op", "insert"}, {"values", CalenRow(company, 1, "BI", day, kind, "N", user)}},
            m_tokens[who]);
    }

    // Further parameters are appended as they are, so they must bring their own "&", as in
    // "&wait=30".
    std::string Since(long long id, const std::string& more = "") const {
        return "/v1/changes?since=" + std::to_string(id) + more;
    }

    std::unique_ptr<HttpFront> m_front;
    // Members are destroyed in reverse order, so the second front goes before the application it
    // refers to. Keep the application declared first.
    std::unique_ptr<Application> m_otherApp;
    std::unique_ptr<HttpFront> m_otherFront;
    long long m_start = 0;
};

// Four changes are stored with the companies interleaved: 2, 1, 2, 1. USU1 must get the second and
// fourth, USU2 the first and third, so neither a cut by position nor an unfiltered list would
// pass.
TEST_P(ChangesHttp, ASessionReadsItsCompaniesChangesOldestFirstAndNoOtherCompanys) {
    ASSERT_EQ(Post(m_front->Port(), "/v1/providers/DtsPGnTipca/apply",
                   {{"op", "insert"}, {"values", TipcaRow(2, 1, "BI", "DE LA DOS", "USU2")}},
                   m_tokens[Who::Usu2])
                  .status,
              200);
    ASSERT_EQ(StoreDay(m_front->Port(), Who::Usu1, 1, "2024-03-04", "F").status, 200);
    ASSERT_EQ(StoreDay(m_front->Port(), Who::Usu2, 2, "2024-03-05", "F").status, 200);
    ASSERT_EQ(Post(m_front->Port(), "/v1/providers/DtsPGnTipca/apply",
                   {{"op", "update"},
                    {"key", TipcaKey(1, 1, "BI")},
                    {"values", {{"nom_tipc", "GENERAL NUEVO"}}}},
                   m_tokens[Who::Usu1])
                  .status,
              200);

    const Reply own = Get(m_front->Port(), Since(m_start), m_tokens[Who::Usu1]);
    ASSERT_EQ(own.status, 200) << own.body.dump();
    ASSERT_EQ(own.body["changes"].size(), 2u) << own.body.dump();
    const json& day = own.body["changes"][0];
    EXPECT_EQ(day["table"], "gn_calen");
    EXPECT_EQ(day["fec_cale"], "2024-03-04");
    EXPECT_EQ(day["operation"], "insert");
    EXPECT_EQ(day["before"], nullptr);
    // The whole object is compared, so a column too many in "after" fails as well as a wrong
    // value. An insert has nothing before it, hence the null above.
    EXPECT_EQ(day["after"], json({{"tip_dias", "F"}, {"ind_labo", "N"}}));
    EXPECT_EQ(day["user"], "USU1");
    EXPECT_EQ(day["cod_empr"], 1);
    EXPECT_EQ(day["origin"], "editor");
    EXPECT_EQ(day["origin_ref"], nullptr);
    const json& rename = own.body["changes"][1];
    EXPECT_EQ(rename["table"], "gn_tipca");
    // An update lists just the column that changed, with its old and new value, and not the whole
    // row.
    EXPECT_EQ(rename["before"], json({{"nom_tipc", "GENERAL"}}));
    EXPECT_EQ(rename["after"], json({{"nom_tipc", "GENERAL NUEVO"}}));
    EXPECT_EQ(own.body["last"], rename["id"]);

    // The auditor of company 1 reads what USU1 reads; USU2 only company 2's.
    EXPECT_EQ(Get(m_front->Port(), Since(m_start), m_tokens[Who::Audi]).body, own.body);
    const Reply other = Get(m_front->Port(), Since(m_start), m_tokens[Who::Usu2]);
    ASSERT_EQ(other.body["changes"].size(), 2u) << other.body.dump();
    for (const json& change : other.body["changes"]) {
        EXPECT_EQ(change["cod_empr"], 2);
    }
    // A type filter, a page of one, and a company the session may not use.
    EXPECT_EQ(
        Get(m_front->Port(), Since(m_start, "&type=2"), m_tokens[Who::Usu1]).body["changes"].size(),
        0u);
    // With a page of one, "last" is the id of the change delivered and not of the newest stored. A
    // client that asks again from there gets the rename next and skips nothing.
    const Reply page = Get(m_front->Port(), Since(m_start, "&limit=1"), m_tokens[Who::Usu1]);
    EXPECT_EQ(page.body["changes"].size(), 1u);
    EXPECT_EQ(page.body["last"], day["id"]);
    // Four refusals with a status each: a company outside the session is 403, a wait out of range
    // 422, an unknown parameter 400 and a missing token 401.
    EXPECT_EQ(Get(m_front->Port(), Since(m_start, "&company=2"), m_tokens[Who::Usu1]).status, 403);
    EXPECT_EQ(Get(m_front->Port(), Since(m_start, "&wait=61"), m_tokens[Who::Usu1]).status, 422);
    EXPECT_EQ(Get(m_front->Port(), Since(m_start, "&colour=red"), m_tokens[Who::Usu1]).status, 400);
    EXPECT_EQ(Get(m_front->Port(), Since(m_start), "").status, 401);
}

TEST_P(ChangesHttp, AWaitingClientHearsAChangeStoredThroughAnotherServer) {
    auto waiting = std::async(std::launch::async, [&] {
        const Reply reply = Get(m_front->Port(), Since(m_start, "&wait=30"), m_tokens[Who::Audi]);
        // The time is taken on the waiting thread as the reply arrives; taken after get() it would
        // include the delay of the test's own thread.
        return std::pair{reply, std::chrono::steady_clock::now()};
    });
    // Time for the wait to be held; a change before that is found by its first read instead.
    std::this_thread::sleep_for(300ms);
    // A zero timeout only polls. If this assertion fails, the future's destructor still blocks
    // until the request ends, which the 30 second wait bounds.
    ASSERT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "answered before a change";
    ASSERT_EQ(StoreDay(m_otherFront->Port(), Who::Usu1, 1, "2024-05-01", "F").status, 200);
    const auto stored = std::chrono::steady_clock::now();
    // The five seconds only keep a lost wake-up from hanging the test. The promise under test is
    // the one second checked below.
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    const auto [reply, answered] = waiting.get();
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    ASSERT_EQ(reply.body["changes"].size(), 1u) << reply.body.dump();
    EXPECT_EQ(reply.body["changes"][0]["fec_cale"], "2024-05-01");
    // The waiting client may be answered before the storing one gets its own reply. The difference
    // is then negative, which passes too.
    EXPECT_LT(answered - stored, 1s);
}

TEST_P(ChangesHttp, AChangeOfAnotherCompanyLeavesTheWaitHeld) {
    auto waiting = std::async(std::launch::async, [&] {
        // A short wait, because nothing will answer it early: it has to run out by itself.
        return Get(m_front->Port(), Since(m_start, "&wait=2"), m_tokens[Who::Usu2]);
    });
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(StoreDay(m_otherFront->Port(), Who::Usu1, 1, "2024-05-02", "F").status, 200);
    // About 1.3 seconds have passed when this check ends, short of the 2 of the wait. If the wait
    // were released by company 1's change, the future would be ready here.
    EXPECT_EQ(waiting.wait_for(1s), std::future_status::timeout);
    const Reply reply = waiting.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body["changes"].size(), 0u) << reply.body.dump();
    // The place does not move, although a newer id exists in company 1. The session learns nothing
    // of a change it may not see.
    EXPECT_EQ(reply.body["last"], m_start);
}

TEST_P(ChangesHttp, AnIdPastThePrunedHistoryAnswersGoneWithTheOldestKept) {
    ASSERT_EQ(StoreDay(m_front->Port(), Who::Usu1, 1, "2024-06-03", "F").status, 200);
    // The id a client would hold if it stopped reading just before the history is pruned.
    const long long seen = Last(m_tokens[Who::Usu1]);
    // Tomorrow's date takes in the rows written today; with an older one there might be nothing to
    // prune.
    ASSERT_GT(admin::PruneHistory(
                  m_db->Dsn(), QDate::currentDate().addDays(1).toString(Qt::ISODate).toStdString()),
              0);
    // The first change stored after the pruning. It is both the newest and the oldest kept, which
    // is why "oldest" can be compared with Last below.
    ASSERT_EQ(StoreDay(m_front->Port(), Who::Usu1, 1, "2024-06-04", "F").status, 200);
    const long long kept = Last(m_tokens[Who::Usu1]);
    const Reply gone = Get(m_front->Port(), Since(seen), m_tokens[Who::Usu1]);
    ASSERT_EQ(gone.status, 410) << gone.body.dump();
    EXPECT_EQ(gone.body["error"]["code"], "gone");
    EXPECT_EQ(gone.body["error"]["oldest"], kept);
    EXPECT_NE(gone.body["error"]["message"].get<std::string>().find("Vuelva a leer"),
              std::string::npos);
    // From the newest id on, the feed goes on.
    EXPECT_EQ(Get(m_front->Port(), Since(kept), m_tokens[Who::Usu1]).status, 200);
}

TEST_P(ChangesHttp, WaitsHoldNoWorkerAndAreBoundedPerSessionAndAddress) {
    // Three waits on a front of two workers: a read still answers at once.
    std::vector<std::future<Reply>> waits;
    for (const auto& [who, seconds] :
         {std::pair{Who::Usu1, "30"}, std::pair{Who::Usu1, "30"}, std::pair{Who::Usu2, "4"}}) {
        // Both values are captured by copy: the pairs live in the loop's list, which may be gone
        // before the thread reads them.
        waits.push_back(std::async(std::launch::async, [this, who, seconds] {
            return Get(m_front->Port(), Since(m_start, std::string("&wait=") + seconds),
                       m_tokens[who]);
        }));
    }
    // All three waits must be held before the read is sent, or it could find a free worker for the
    // wrong reason.
    std::this_thread::sleep_for(500ms);
    const Reply read =
        Post(m_front->Port(), "/v1/history", {{"cod_empr", 1}, {"ini_tipc", "BI"}, {"cod_tipc", 1}},
             m_tokens[Who::Audi]);
    EXPECT_EQ(read.status, 200) << read.body.dump();
    // Checked after the read: it was answered while all three waits were still open, and not
    // because one of them had ended.
    for (auto& wait : waits) {
        EXPECT_EQ(wait.wait_for(0s), std::future_status::timeout) << "a wait ended early";
    }
    // The address holds three waits, its bound; USU1 holds two, the session's.
    const struct {
        const char* what;
        const char* source;
        Who who;
        int status;
    } bounds[] = {
        {"a fourth wait from the address", "127.0.0.1", Who::Audi, 429},
        {"a third wait of USU1 from another address", "127.0.0.2", Who::Usu1, 429},
        {"a first wait of AUDI from another address", "127.0.0.2", Who::Audi, 200},
    };
    // Each row tells one bound from the other. AUDI holds no wait, so its first refusal comes from
    // the address; the second address holds none, so USU1's refusal comes from the session. The
    // last row has room in both.
    for (const auto& row : bounds) {
        // wait=1: the one admitted ends on its own a second later.
        EXPECT_EQ(
            StatusFrom(row.source, m_front->Port(), Since(m_start, "&wait=1"), m_tokens[row.who]),
            row.status)
            << row.what;
    }
    // A change of company 1 answers USU1's waits; the places they held are free again.
    ASSERT_EQ(StoreDay(m_otherFront->Port(), Who::Usu1, 1, "2024-07-01", "F").status, 200);
    // Only the first two waits are USU1's. The third is USU2's, which company 1's change does not
    // answer; it runs out after its 4 seconds, and the vector's destruction waits for it.
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(waits[i].wait_for(5s), std::future_status::ready);
        EXPECT_EQ(waits[i].get().body["changes"].size(), 1u);
    }
    // Asks from the newest id, so no stored change can answer it at once: it needs a free place,
    // in the session and in the address.
    EXPECT_EQ(StatusFrom("127.0.0.1", m_front->Port(), Since(Last(m_tokens[Who::Usu1]), "&wait=1"),
                         m_tokens[Who::Usu1]),
              200);
}

// On PostgreSQL a change may take its id before another that commits first. The later id is held
// back until the earlier transaction ends, then both are listed, the earlier first: a follower
// that had taken the later id as its place would never see the earlier one.
TEST_P(ChangesHttp, AChangeCommittedLateIsNotPassedOver) {
    if (GetParam() != Engine::Postgres) {
        GTEST_SKIP() << "SQLite numbers changes in the order they are committed";
    }
    // Three signals fix the order between the threads: the row is inserted, the writer may commit,
    // the commit is done. Sleeps would leave the order of the ids to chance.
    std::promise<void> stored;
    std::promise<void> commit;
    std::promise<void> committed;
    // A writer of another program whose transaction stays open: its history row takes its id
    // first (straight SQL, as such a program would write it).
    std::thread late([&] {
        Database db(ParseDsn(m_db->Dsn()), true);
        // Stays open across the wait below, so the row has its id but other connections cannot see
        // it yet.
        Transaction tx(db);
        db.ExecDirect("insert into qgn_history (cod_empr, ini_tipc, cod_tipc, fec_cale, operation, "
                      "new_tip_dias, new_ind_labo, user_code, changed_at, client) values (1, 'BI', "
                      "1, '2024-09-09', 'insert', 'F', 'N', 'OTRO', current_timestamp, 'otro')");
        stored.set_value();
        commit.get_future().wait();
        tx.Commit();
        committed.set_value();
    });
    // Only once the other writer has its id is the second day stored, which gives that day the
    // later one.
    stored.get_future().wait();
    ASSERT_EQ(StoreDay(m_front->Port(), Who::Usu1, 1, "2024-09-10", "F").status, 200);
    const Reply held = Get(m_front->Port(), Since(m_start), m_tokens[Who::Usu1]);
    EXPECT_EQ(held.body["changes"].size(), 0u) << held.body.dump();
    // The place must stay put as well as the list stay empty. Had "last" moved to the later id,
    // the next read from there would skip the earlier change.
    EXPECT_EQ(held.body["last"], m_start);
    commit.set_value();
    committed.get_future().wait();
    late.join();
    // The same starting point as the read that came back empty, now with both changes.
    const Reply both = Get(m_front->Port(), Since(m_start), m_tokens[Who::Usu1]);
    ASSERT_EQ(both.body["changes"].size(), 2u) << both.body.dump();
    EXPECT_EQ(both.body["changes"][0]["fec_cale"], "2024-09-09");
    EXPECT_EQ(both.body["changes"][1]["fec_cale"], "2024-09-10");
    EXPECT_LT(both.body["changes"][0]["id"], both.body["changes"][1]["id"]);
}

// A client that goes away while its request waits frees the wait's place at once: USU1 may hold
// two, and three in a row that are dropped leave room for one more.
TEST_P(ChangesHttp, AWaitWhoseClientLeavesFreesItsPlace) {
    // USU1 may hold two waits. If dropped ones kept their places for their 30 seconds, the first
    // two would fill the session and the request after the loop would get 429.
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(m_front->Port()));
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        const std::string request = "GET " + Since(m_start, "&wait=30") +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                    m_tokens[Who::Usu1] + "\r\n\r\n";
        ASSERT_GT(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), 0);
        // Gives the server time to read the request and hold the wait; closing sooner would test a
        // dropped request and not a dropped wait.
        std::this_thread::sleep_for(300ms);
        ::close(fd);
    }
    // Gives the server time to notice the last client leaving before the place is asked for again.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(
        StatusFrom("127.0.0.1", m_front->Port(), Since(m_start, "&wait=1"), m_tokens[Who::Usu1]),
        200);
}

// Calls Handle directly, with no front between. The call itself blocks until there is an answer,
// so it runs on a thread of its own, and a change stored through the other server must still wake
// it.
TEST_P(ChangesHttp, TheLocalTransportWaitsOnTheCallersThread) {
    auto waiting = std::async(std::launch::async, [&] {
        qgn::server::Request request{
            "GET", "/v1/changes", "", "Bearer " + m_tokens[Who::Usu1], "local", {}};
        request.query = "since=" + std::to_string(m_start) + "&wait=30";
        return m_app->Handle(request);
    });
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(waiting.wait_for(0s), std::future_status::timeout);
    ASSERT_EQ(StoreDay(m_otherFront->Port(), Who::Usu1, 1, "2024-08-01", "F").status, 200);
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    const Response response = waiting.get();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(json::parse(response.body)["changes"].size(), 1u) << response.body;
}

// Each test runs once per engine.
INSTANTIATE_TEST_SUITE_P(Engines, ChangesHttp, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         EngineParamName);

} // namespace
