// R3: saving a new month is 31 inserts, each committed, so the floor is 31 committed single-row
// inserts through QtSql with the server's journal and sync mode. Measured with one saver and
// with 16 at once (per-save p99), in process ("local") and over HTTP, where the floor is the
// minimal keep-alive server inserting the same days (R3h) and, as a second row, the in-process
// writer (R3hp).
#include "CalenData.h"
#include "FloorServer.h"
#include "HttpLoad.h"
#include "OursServer.h"
#include "Process.h"
#include "SqliteFloor.h"
#include "Stats.h"

#include <QCoreApplication>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "server/core/Application.h"

using namespace qvbench;
namespace fs = std::filesystem;

namespace {

// What the server uses on its SQLite connections; the floor must pay the same fsyncs.
const char* kJournalMode = "wal";
const char* kSynchronous = "full";

// c1: rounds of saves, the floor's and ours in turn; c16: rounds of 16 savers at once.
constexpr int kRoundsC1 = 4;
constexpr int kSavesPerRoundC1 = 8;
constexpr int kRoundsC16 = 2;
constexpr int kSavers = 16;
constexpr int kSavesEach = 4;

// Each path writes its own calendar types, so no save meets another's keys.
constexpr int kLocalFloorTypes = 0;
constexpr int kHttpFloorTypes = 50;
constexpr int kLocalTypes = 100;
constexpr int kHttpTypes = 200;
constexpr int kHttpFloorServerTypes = 250;

struct MonthSlot {
    int year;
    int month;
};
MonthSlot SlotOf(int index) {
    return {1900 + index / 12, 1 + index % 12};
}

// One saver: saves month after month of its own type and returns each save's latency.
using SaveFn = std::function<void(int saver, int type, MonthSlot slot)>;

Samples RunSavers(int savers, int savesEach, int typeBase, int firstSlot, const SaveFn& save) {
    std::mutex merge;
    Samples all;
    std::vector<std::thread> threads;
    for (int saver = 0; saver < savers; ++saver) {
        threads.emplace_back([&, saver] {
            Samples mine;
            for (int i = 0; i < savesEach; ++i) {
                const auto start = std::chrono::steady_clock::now();
                save(saver, typeBase + saver + 1, SlotOf(firstSlot + i));
                mine.Add(MicrosSince(start));
            }
            const std::lock_guard<std::mutex> lock(merge);
            all.Append(mine);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return all;
}

nlohmann::json InsertChange(int type, const QDate& day) {
    const bool sunday = day.dayOfWeek() == 7;
    return {{"op", "insert"},
            {"values",
             {{"cod_empr", 1},
              {"cod_tipc", type},
              {"ini_tipc", "BI"},
              {"fec_cale", day.toString(Qt::ISODate).toStdString() + "T00:00:00"},
              {"tip_dias", sunday ? "D" : "H"},
              {"ind_labo", sunday ? "N" : "S"},
              {"act_usua", "BENCH"},
              {"act_hora", "2024-01-01T00:00:00"},
              {"act_esta", "A"}}}};
}

template <typename Post> void SaveThrough(const Post& post, int type, MonthSlot slot) {
    const QDate first(slot.year, slot.month, 1);
    for (int day = 0; day < first.daysInMonth(); ++day) {
        post(InsertChange(type, first.addDays(day)).dump());
    }
}

// Hands the writer out in arrival order, as a single writer thread with a queue would: a plain
// mutex lets one saver starve the others, which would put an unfair tail on the floor.
class FairLock {
public:
    void lock() {
        std::unique_lock<std::mutex> guard(mutex_);
        const unsigned long long ticket = next_++;
        turn_.wait(guard, [&] { return serving_ == ticket; });
    }
    void unlock() {
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            ++serving_;
        }
        turn_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    unsigned long long next_ = 0;
    unsigned long long serving_ = 0;
};

// The floor's 16 savers share one writer connection, one committed insert at a time, as a
// sound server funnels the single-row changes its clients send.
class FunnelledWriter {
public:
    explicit FunnelledWriter(const std::string& path) : writer_(path, kJournalMode, kSynchronous) {}
    void Save(int type, MonthSlot slot) {
        const QDate first(slot.year, slot.month, 1);
        for (int day = 0; day < first.daysInMonth(); ++day) {
            const std::lock_guard<FairLock> lock(lock_);
            writer_.InsertDay(1, "BI", type, first.addDays(day));
        }
    }

private:
    FairLock lock_;
    SqliteMonthWriter writer_;
};

void PrintC1(const std::string& id, const std::string& what, const Samples& ours,
             const Samples& floor) {
    const double ratio = ours.Median() / floor.Median();
    PrintRow({id, what, FormatMillis(ours.Median()), FormatMillis(floor.Median()),
              FormatRatio(ratio), "≤ 1.5×", YesNo(ratio <= 1.5)});
}

void PrintC16(const std::string& id, const std::string& what, const Samples& ours,
              const Samples& floor) {
    const double ours99 = ours.Percentile(99);
    const double floor99 = floor.Percentile(99);
    PrintRow({id, what, "p99 " + FormatMillis(ours99), "p99 " + FormatMillis(floor99),
              FormatRatio(ours99 / floor99), "p99 ≤ floor's", YesNo(ours99 <= floor99)});
}

// The floor's two writers: one connection for the single saver, one funnel for sixteen.
struct Floor {
    explicit Floor(const std::string& path)
        : single(path, kJournalMode, kSynchronous), funnel(path) {}
    SqliteMonthWriter single;
    FunnelledWriter funnel;
};

// One floor a path is set against: how it saves with one saver and with sixteen, on its own
// calendar types, and the id of its rows.
struct FloorPath {
    std::string id;
    int types;
    SaveFn single;
    SaveFn sixteen;
};

FloorPath InProcessFloor(Floor& floor, const std::string& id, int types) {
    return {id, types,
            [&floor](int, int type, MonthSlot slot) {
                floor.single.SaveMonth(1, "BI", type, slot.year, slot.month);
            },
            [&floor](int, int type, MonthSlot slot) { floor.funnel.Save(type, slot); }};
}

// Measures ours and each floor in turns, on their own types, and prints each floor's c1 and c16
// rows; ours is measured once per round whatever the number of floors.
void Compare(const std::vector<FloorPath>& floors, int oursTypes, const SaveFn& ours,
             const std::string& how) {
    Samples oursC1;
    std::vector<Samples> floorsC1(floors.size());
    for (int round = 0; round < kRoundsC1; ++round) {
        const int firstSlot = round * kSavesPerRoundC1;
        for (std::size_t i = 0; i < floors.size(); ++i) {
            floorsC1[i].Append(
                RunSavers(1, kSavesPerRoundC1, floors[i].types, firstSlot, floors[i].single));
        }
        oursC1.Append(RunSavers(1, kSavesPerRoundC1, oursTypes, firstSlot, ours));
    }
    Samples oursC16;
    std::vector<Samples> floorsC16(floors.size());
    for (int round = 0; round < kRoundsC16; ++round) {
        const int firstSlot = round * kSavesEach;
        for (std::size_t i = 0; i < floors.size(); ++i) {
            floorsC16[i].Append(
                RunSavers(kSavers, kSavesEach, floors[i].types + 1, firstSlot, floors[i].sixteen));
        }
        oursC16.Append(RunSavers(kSavers, kSavesEach, oursTypes + 1, firstSlot, ours));
    }
    for (std::size_t i = 0; i < floors.size(); ++i) {
        PrintC1(floors[i].id, "save a new month (31 committed inserts), " + how + ", c1", oursC1,
                floorsC1[i]);
        PrintC16(floors[i].id + "x16", "save a new month, 16 savers at once, " + how, oursC16,
                 floorsC16[i]);
    }
}

void MeasureLocal(const std::string& path, Floor& floor) {
    qgn::server::ServerConfig config;
    config.databases["bench"] = path;
    const auto app = qgn::server::Application::Open(config);
    const Credentials credentials = BenchCredentials();
    const nlohmann::json login = {
        {"alias", "bench"}, {"user", credentials.user}, {"password", credentials.password}};
    const auto session = app->Handle({"POST", "/v1/session", login.dump(), "", "local", {}});
    if (session.status != 200) {
        throw std::runtime_error("login: " + session.body.substr(0, 200));
    }
    const std::string bearer =
        "Bearer " + nlohmann::json::parse(session.body).at("token").get<std::string>();
    const auto post = [&](const std::string& body) {
        const auto reply =
            app->Handle({"POST", "/v1/providers/DtsPGnCalen/apply", body, bearer, "local", {}});
        if (reply.status != 200) {
            throw std::runtime_error("apply: " + reply.body.substr(0, 200));
        }
    };
    Compare(
        {InProcessFloor(floor, "R3", kLocalFloorTypes)}, kLocalTypes,
        [&](int, int type, MonthSlot slot) { SaveThrough(post, type, slot); },
        "server core in process");
}

// The server's own time of each saving request, from its access log, which ends a line with the
// time from the request's last byte in to its answer's last byte out ("... 0.3ms").
std::vector<double> ServerMicros(const std::string& logPath) {
    std::ifstream in(logPath);
    std::vector<double> micros;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("POST /v1/providers/DtsPGnCalen/apply 200") == std::string::npos ||
            line.size() < 3 || line.compare(line.size() - 2, 2, "ms") != 0) {
            continue;
        }
        const auto space = line.rfind(' ');
        micros.push_back(std::stod(line.substr(space + 1)) * 1000.0);
    }
    return micros;
}

double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (const double value : values) {
        sum += value;
    }
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// Where one saver's request goes over http: the round trip its client sees beside the part the
// server spends on it, the rest being the client, the kernel and the connection between. Not a
// row of the table: it tells which side to look at when R3h moves away from R3.
void PrintHttpSplit(HttpConnection& connection, const std::string& token) {
    const std::string logPath = LogPath("qgncalen-server");
    // The server writes its lines a moment after the answers (its log gathers them): the lines of
    // the saves before are let in first, so that none of them is taken for one of these.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t before = ServerMicros(logPath).size();
    std::vector<double> roundTrips;
    const auto post = [&](const std::string& body) {
        const auto start = std::chrono::steady_clock::now();
        connection.Post("/v1/providers/DtsPGnCalen/apply", body, token);
        roundTrips.push_back(MicrosSince(start));
    };
    constexpr int kSplitType = kHttpTypes + kSavers + 10;
    for (int i = 0; i < kRoundsC1 * kSavesPerRoundC1; ++i) {
        SaveThrough(post, kSplitType, SlotOf(i));
    }
    // The server writes its line after the answer is out; give the last ones their moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<double> server = ServerMicros(logPath);
    if (server.size() < before + roundTrips.size()) {
        std::printf("R3h split: the access log holds %zu of the %zu requests; not measured\n",
                    server.size() - before, roundTrips.size());
        return;
    }
    server.erase(server.begin(), server.begin() + static_cast<std::ptrdiff_t>(before));
    const double trip = Mean(roundTrips);
    const double inServer = Mean(server);
    std::printf("R3h split, mean per saving request over %zu: round trip %.0f µs, in the server "
                "(last byte in to last byte out) %.0f µs, client and connection %.0f µs\n",
                roundTrips.size(), trip, inServer, trip - inServer);
}

// Sixteen keep-alive connections to one port, one per saver.
std::vector<std::unique_ptr<HttpConnection>> Connections(int port) {
    std::vector<std::unique_ptr<HttpConnection>> connections;
    for (int saver = 0; saver < kSavers; ++saver) {
        connections.push_back(std::make_unique<HttpConnection>(port));
    }
    return connections;
}

// Over http, ours is set against the floor server saving the same days (one committed insert
// per request), and against the in-process writer, which has no http at all (R3hp).
void MeasureHttp(const std::string& path, Floor& floor) {
    OursServer server(path);
    const std::string token = server.Login();
    FloorServer floorServer("--sqlite", path);
    const auto ours = Connections(server.Port());
    const auto floors = Connections(floorServer.Port());
    const SaveFn floorSave = [&](int saver, int type, MonthSlot slot) {
        const auto post = [&](const std::string& body) {
            floors[static_cast<size_t>(saver)]->Post("/save", body);
        };
        SaveThrough(post, type, slot);
    };
    Compare(
        {{"R3h", kHttpFloorServerTypes, floorSave, floorSave},
         InProcessFloor(floor, "R3hp", kHttpFloorTypes)},
        kHttpTypes,
        [&](int saver, int type, MonthSlot slot) {
            const auto post = [&](const std::string& body) {
                ours[static_cast<size_t>(saver)]->Post("/v1/providers/DtsPGnCalen/apply", body,
                                                       token);
            };
            SaveThrough(post, type, slot);
        },
        "over http");
    PrintHttpSplit(*ours.front(), token);
}

void Guarded(const char* id, const char* what, const char* goal, const std::function<void()>& row) {
    try {
        row();
    } catch (const std::exception& error) {
        PrintNotMeasured(id, what, goal, error.what());
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool haveServer = !ServerExe().empty();
    // Saves add rows, so every run starts from a fresh file with only the calendar types.
    const DataSetSpec dataSet{"save", 1, {"BI"}, 300, QDate(2000, 1, 1), 0};
    const fs::path path = fs::path(CacheDir()) / "gn_calen-save.sqlite";
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::remove(path.string() + suffix);
    }
    try {
        const std::string built =
            EnsureSqliteSet(dataSet, haveServer ? "server" : "plain",
                            haveServer ? ServerPreparation(dataSet) : PrepareDatabase{});
        fs::rename(built, path);
    } catch (const std::exception& error) {
        PrintNotMeasured("R3", "save a new month", "≤ 1.5×", error.what());
        return 1;
    }
    std::unique_ptr<Floor> floor;
    try {
        floor = std::make_unique<Floor>(path.string());
    } catch (const std::exception& error) {
        PrintNotMeasured("R3", "save a new month", "≤ 1.5×", error.what());
        return 1;
    }
    Guarded("R3", "save a new month, local", "≤ 1.5×",
            [&] { MeasureLocal(path.string(), *floor); });
    if (!haveServer) {
        PrintNotMeasured("R3h", "save a new month over http, c1 and 16 savers", "≤ 1.5×",
                         "qgncalen-server was not found");
        return 0;
    }
    Guarded("R3h", "save a new month over http", "≤ 1.5×",
            [&] { MeasureHttp(path.string(), *floor); });
    return 0;
}
