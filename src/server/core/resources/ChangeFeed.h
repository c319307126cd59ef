#pragma once

#include "server/core/common/ApiError.h"
#include "server/core/common/Exchange.h"
#include "server/core/common/Session.h"
#include "server/core/storage/ChangeSignal.h"
#include "server/core/storage/Database.h"

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

// GET /v1/changes: the changes of the session's companies after a history id, oldest first (see
// docs/protocol.md). On SQLite one writer at a time numbers the changes in the order they are
// committed. On PostgreSQL a change may take its number before another that commits first, so
// the feed goes in the order of the writing transactions (the history row's txid, then its id):
// a row is handed out only once every transaction older than its own has ended, and the id a
// client sends names the place in that order.
namespace qgn::server::changes {

using nlohmann::json;

struct FeedQuery {
    std::optional<long long> since;
    std::optional<int> type;
    std::optional<int> company;
    int waitSeconds = 0;
    int limit = 200;
};

constexpr int kMaxWaitSeconds = 60;

// 410: `since` is no longer in the history; the reply names the oldest id kept.
class GoneError : public ApiError {
public:
    GoneError(const std::string& message, std::optional<long long> oldest)
        : ApiError(410, "gone", message), m_oldest(oldest) {}
    std::optional<long long> Oldest() const { return m_oldest; }

private:
    std::optional<long long> m_oldest;
};
constexpr int kMaxPage = 500;

// The query string of the request; ApiError 400 or 422 for what cannot be read.
FeedQuery ParseQuery(const std::string& query);

struct Page {
    json body;             // {"changes": [...], "last": N}
    bool empty = true;     // no change in it
    bool heldBack = false; // rows of ours wait for an older transaction to end
};

// One read of the feed. ApiError 410 when `since` is no longer in the history, 403 for a
// company the session may not use.
Page Read(Database& db, const sessions::Session& session, const FeedQuery& query);

// The companies the query covers.
std::set<int> CompaniesOf(const sessions::Session& session, const FeedQuery& query);

// The places of waits held at once, per session and per address; a place is freed when the
// wait that took it goes.
class WaitPlaces {
public:
    WaitPlaces(int perSession, int perAddress);
    // A place for one more wait, or ApiError 429. address empty: none counted (in process).
    // The place may outlive this object.
    std::shared_ptr<void> Take(const std::string& session, const std::string& address);

private:
    struct Counts;
    std::shared_ptr<Counts> m_counts;
};

// A held wait (see ChangeWait): its place, its signal and what it waits for.
class HeldWait : public ChangeWait {
public:
    HeldWait(std::shared_ptr<void> place, std::shared_ptr<Signal> signal, std::set<int> companies,
             std::chrono::steady_clock::time_point deadline)
        : m_place(std::move(place)), m_signal(std::move(signal)), m_companies(std::move(companies)),
          m_deadline(deadline), m_nextLook(deadline) {}

    std::chrono::steady_clock::time_point Deadline() const override { return m_deadline; }
    std::chrono::steady_clock::time_point NextLook() const override { return m_nextLook; }
    void Arm(std::function<void()> wake) override;
    void Disarm() override { m_subscription.reset(); }

    // Before each read: the notices seen so far.
    void Seen(std::uint64_t sequence) { m_seen = sequence; }
    // After a read that found nothing: when to look again without a notice.
    void LookAgain(bool heldBack);
    // For the caller that waits on its own thread: until a notice or NextLook.
    void WaitHere() { m_signal->WaitPast(m_seen, m_nextLook); }

private:
    std::shared_ptr<void> m_place;
    std::shared_ptr<Signal> m_signal;
    std::set<int> m_companies;
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::steady_clock::time_point m_nextLook;
    std::uint64_t m_seen = 0;
    std::unique_ptr<Subscription> m_subscription;
};

} // namespace qgn::server::changes
