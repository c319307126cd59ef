#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Clients that save months of a calendar type in a loop (open the month, change a few days,
// post each day) and keep a journal of every post: when it was sent, whether it was
// acknowledged. Verify() then reads the database straight and checks the journal against it.
namespace qgn::reliability {

using Clock = std::chrono::steady_clock;

// A draw in [0, count): the remainder of the engine's next number, so that a seed gives the same
// months and days it always has.
int Draw(std::mt19937& random, unsigned count);

struct Post {
    int seq = 0; // unique over the run, stored in CAS_CONT
    Clock::time_point sent;
    Clock::time_point ended; // the answer came, or the client gave the post up
    int status = 0;          // 200 acknowledged, 0 no answer
    bool ok = false;
    int tipc = 0; // the calendar type written when it is not the saver's own, else 0
};

struct SaverFigures {
    long acked = 0;
    long unknown = 0;      // sent, no answer (the server died)
    long serverErrors = 0; // 5xx
    long refused = 0;      // any other non-200 that was not handled
    long conflicts = 0;    // 409 on insert, taken again as an update (shared types)
};

class MonthSaver {
public:
    MonthSaver(int port, std::string user, int empr, int tipc, unsigned seed);
    virtual ~MonthSaver() = default;
    // Saves until the deadline or until stop; survives a server that goes away.
    virtual void Run(Clock::time_point deadline, const std::atomic<bool>& stop);

    int Empr() const { return m_empr; }
    int Tipc() const { return m_tipc; }
    const std::map<std::string, std::vector<Post>>& Journal() const { return m_journal; }
    const SaverFigures& Figures() const { return m_figures; }

protected:
    // A number no other post of the run carries.
    static int NextSeq();

    int m_port;
    std::string m_user;
    int m_empr;
    int m_tipc;
    unsigned m_seed;
    std::map<std::string, std::vector<Post>> m_journal; // by day
    SaverFigures m_figures;
};

// The savers running on threads of their own. Wait() lets them run to their deadline and joins
// them; Stop() tells them to stop and joins them, and so does the destructor, so that a test
// that ends early (a failed assertion returns from it) ends with its threads joined, not with
// std::terminate on a joinable thread, and the server and cluster it started are then stopped
// by their own destructors.
class SaverThreads {
public:
    SaverThreads(std::vector<std::unique_ptr<MonthSaver>>& savers, Clock::time_point deadline);
    ~SaverThreads();
    SaverThreads(const SaverThreads&) = delete;
    SaverThreads& operator=(const SaverThreads&) = delete;
    void Wait();
    void Stop();

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

struct CheckFigures {
    long days = 0;       // days with at least one acknowledged post
    long lost = 0;       // acknowledged, yet no row
    long stale = 0;      // the row holds a post older than one acknowledged after it was sent
    long phantom = 0;    // the row holds a post nobody sent
    long torn = 0;       // the row's columns do not belong to one post
    long duplicates = 0; // keys stored more than once
};

CheckFigures Verify(const std::string& dsn, const std::vector<const MonthSaver*>& savers);

// What every run of savers must end with: posts were acknowledged, and none of them was lost,
// overwritten by an older one, torn or doubled, nor a row written that no post sent.
void ExpectEveryAcknowledgedPostKept(const SaverFigures& total, const CheckFigures& check);

// Logs USU1 in on the server at `port` and stores company 1's calendar types "BI" 1 to `count`,
// named `name`, for the savers to write on. The token; empty, and the test failed, when the
// login or a type was refused.
std::string StoreTypes(int port, int count, const std::string& name);

// The savers' figures added up, and the savers as Verify takes them.
SaverFigures Total(const std::vector<std::unique_ptr<MonthSaver>>& savers);
std::vector<const MonthSaver*> Views(const std::vector<std::unique_ptr<MonthSaver>>& savers);

// How many changes the savers of this process have posted and not yet had answered.
int PostsInFlight();

// The day's values that post `seq` writes, so that a row can be matched to its post.
char KindOf(int seq);
char WorkingOf(int seq);

} // namespace qgn::reliability
