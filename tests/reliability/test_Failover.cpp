// A primary and its synchronous standby behind two qgncalen-server processes that name both in
// one DSN. Savers write through raw HTTP (with an idempotency key, sent once more after a lost
// answer or a 503, as the client library does) and through the client dataset; the primary is
// stopped with `pg_ctl stop -m immediate` and the standby promoted, then the old primary is
// rebuilt as the new one's standby and the pair fails back. Every acknowledged write is on the
// last primary, none was made twice, no saver saw an error, and both servers answer again within
// 5 s of each promotion and say in health which server they use. QV_REL_FAILOVERS sets the
// number of failovers (2 here, more in scripts/soak.sh).
#include "PgReplicas.h"
#include "RelKnobs.h"
#include "ReliabilitySupport.h"
#include "SaveLoad.h"
#include "ServerProcess.h"
#include "server/core/Admin.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"
#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "suite/OQuorvaCliente/Usclientdataset.h"

#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <thread>

using namespace qgn::reliability;

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_seq{1};

// What one saver sent and was answered, by the row it wrote (a day of its type, or a type).
struct Written {
    int lastAcked = 0; // the seq of the last acknowledged write of the row, 0 for none
    int updates = 0;   // updates sent
    bool inserted = false;
};

// How many rows each saver writes over and over.
constexpr int kRows = 2000;

struct Figures {
    long acked = 0;
    long failed = 0; // a write whose answer, after its one retry, was not a success
    long retried = 0;
    std::string firstFailure;
};

// Saves new days of its own calendar type over raw HTTP: each day inserted, then updated.
class HttpSaver {
public:
    HttpSaver(int port, int tipc) : m_port(port), m_tipc(tipc) {}

    void Run(const std::atomic<bool>& stop) {
        httplib::Client client("127.0.0.1", m_port);
        client.set_read_timeout(30, 0);
        client.set_tcp_nodelay(true);
        std::string token;
        for (int n = 0; !stop; ++n) {
            if (token.empty()) {
                token = Login(client);
                if (token.empty()) {
                    continue;
                }
            }
            // A window of days, taken again and again, so that a long run stays within the
            // years a day may have: each is inserted the first time, updated after that.
            const std::string day =
                QDate(2024, 1, 1).addDays(n % kRows).toString("yyyy-MM-dd").toStdString();
            Written& written = m_written[day];
            const int first = g_seq++;
            json row = CalenRow(1, m_tipc, "BI", day, "H", "S");
            row["CAS_CONT"] = first;
            const bool insert = !written.inserted;
            written.updates += !insert;
            const json key = CalenKey(1, m_tipc, "BI", day);
            if (Save(client, token,
                     insert ? json{{"op", "insert"}, {"values", row}}
                            : json{{"op", "update"}, {"key", key}, {"values", row}})) {
                written.lastAcked = first;
                written.inserted = true;
            }
            const int update = g_seq++;
            row["CAS_CONT"] = update;
            row["tip_dias"] = "F";
            ++written.updates;
            if (Save(client, token, {{"op", "update"}, {"key", key}, {"values", row}})) {
                written.lastAcked = update;
            }
        }
    }

    int Tipc() const { return m_tipc; }
    const std::map<std::string, Written>& Rows() const { return m_written; }
    const Figures& Counts() const { return m_figures; }

private:
    std::string Login(httplib::Client& client) {
        const json body = {{"user", "USU1"}, {"password", TestDatabase::kServerPassword}};
        auto res = client.Post("/v1/session", body.dump(), "application/json");
        if (res && res->status == 200) {
            return json::parse(res->body).value("token", "");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return {};
    }

    bool Save(httplib::Client& client, const std::string& token, const json& body) {
        const std::string key = "saver-" + std::to_string(m_tipc) + "-" + std::to_string(g_seq++);
        const httplib::Headers headers{{"Authorization", "Bearer " + token},
                                       {"Idempotency-Key", key}};
        auto res = client.Post("/v1/providers/DtsPGnCalen/apply", headers, body.dump(),
                               "application/json");
        if (!res || res->status == 503) {
            ++m_figures.retried;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            res = client.Post("/v1/providers/DtsPGnCalen/apply", headers, body.dump(),
                              "application/json");
        }
        if (res && res->status == 200) {
            ++m_figures.acked;
            return true;
        }
        ++m_figures.failed;
        if (m_figures.firstFailure.empty()) {
            m_figures.firstFailure = res ? std::to_string(res->status) + " " + res->body
                                         : httplib::to_string(res.error());
        }
        return false;
    }

    int m_port;
    int m_tipc;
    std::map<std::string, Written> m_written;
    Figures m_figures;
};

// Saves new calendar types through the client dataset, as the type dialog does: each inserted,
// then renamed.
class DataSetSaver {
public:
    DataSetSaver(int port, int firstTipc) : m_port(port), m_firstTipc(firstTipc) {}

    void Run(const std::atomic<bool>& stop) {
        SDCOMConnection connection;
        SConnectionSettings settings;
        settings.protocol = QStringLiteral("http");
        settings.server = QStringLiteral("127.0.0.1:%1").arg(m_port);
        settings.user = QStringLiteral("USU1");
        settings.password = QString::fromLatin1(TestDatabase::kServerPassword);
        connection.SetSettings(settings);
        SClientDataSet types;
        types.SetName(QStringLiteral("QryGnTipca"));
        types.RemoteServer = &connection;
        types.ProviderName = QStringLiteral("DtsPGnTipca");
        types.CommandText = QStringLiteral(
            "select * from gn_tipca where cod_empr = :CODEMPR     and ini_tipc = :INITIPC");
        types.Params().CreateParam(qv::ftSmallint, "CODEMPR", qv::ptUnknown).SetAsSmallInt(1);
        types.Params().CreateParam(qv::ftString, "INITIPC", qv::ptUnknown).SetAsString("BI");
        for (int n = 0; !stop; ++n) {
            const int tipc = m_firstTipc + n % kRows;
            try {
                if (!types.Active()) {
                    types.Open();
                }
                // Inserted the first time, renamed after that, as the dataset finds it.
                const int first = g_seq++;
                const QString name = QStringLiteral("T%1").arg(first);
                if (types.Locate(QStringLiteral("cod_tipc"), qv::Variant(tipc))) {
                    ++m_written[tipc].updates;
                    types.Edit();
                    types.FieldByName("nom_tipc").SetAsString(name);
                } else {
                    types.Insert();
                    types.FieldByName("cod_empr").SetAsInteger(1);
                    types.FieldByName("cod_tipc").SetAsInteger(tipc);
                    types.FieldByName("ini_tipc").SetAsString("BI");
                    types.FieldByName("nom_tipc").SetAsString(name);
                    types.FieldByName("act_usua").SetAsString("USU1");
                    types.FieldByName("act_hora").SetAsDateTime(qv::TDateTime::Now());
                    types.FieldByName("act_esta").SetAsString("A");
                }
                types.Post();
                ++m_figures.acked;
                m_written[tipc].lastAcked = first;
                const int update = g_seq++;
                ++m_written[tipc].updates;
                types.Edit();
                types.FieldByName("nom_tipc").SetAsString(QStringLiteral("T%1").arg(update));
                types.Post();
                ++m_figures.acked;
                m_written[tipc].lastAcked = update;
            } catch (const std::exception& error) {
                types.Cancel();
                types.Close();
                ++m_figures.failed;
                if (m_figures.firstFailure.empty()) {
                    m_figures.firstFailure = error.what();
                }
            }
        }
    }

    const std::map<int, Written>& Rows() const { return m_written; }
    const Figures& Counts() const { return m_figures; }

private:
    int m_port;
    int m_firstTipc;
    std::map<int, Written> m_written;
    Figures m_figures;
};

struct Checked {
    long lost = 0;       // acknowledged, yet the row does not hold it
    long duplicated = 0; // a row written more often than it was sent
};

// Reads the last primary: each row holds its last acknowledged write, and the change history
// has no more inserts and updates of it than were sent.
Checked Check(const std::string& dsn, const std::vector<std::unique_ptr<HttpSaver>>& http,
              const std::vector<std::unique_ptr<DataSetSaver>>& datasets) {
    qgn::server::Database db(qgn::server::ParseDsn(dsn), true);
    Checked checked;
    const auto history = [&](const QString& where, const QVariantList& binds) {
        QSqlQuery query = db.Prepare("select operation, count(*) from qgn_history where " + where +
                                     " group by operation");
        for (const QVariant& bind : binds) {
            query.addBindValue(bind);
        }
        qgn::server::Database::Exec(query);
        std::map<std::string, int> counts;
        while (query.next()) {
            counts[query.value(0).toString().toStdString()] = query.value(1).toInt();
        }
        return counts;
    };
    for (const auto& saver : http) {
        for (const auto& [day, written] : saver->Rows()) {
            const QVariant date =
                db.BindDate(QDate::fromString(QString::fromStdString(day), "yyyy-MM-dd"));
            QSqlQuery row = db.Prepare("select CAS_CONT from gn_calen where cod_empr = 1 and "
                                       "ini_tipc = 'BI' and cod_tipc = ? and fec_cale = ?");
            row.addBindValue(saver->Tipc());
            row.addBindValue(date);
            qgn::server::Database::Exec(row);
            const int stored = row.next() ? row.value(0).toInt() : 0;
            checked.lost += written.lastAcked != 0 && stored < written.lastAcked;
            auto counts = history("cod_empr = 1 and ini_tipc = 'BI' and cod_tipc = ? and "
                                  "fec_cale = ?",
                                  {saver->Tipc(), date});
            checked.duplicated += (counts["insert"] > 1) + (counts["update"] > written.updates);
        }
    }
    for (const auto& saver : datasets) {
        for (const auto& [tipc, written] : saver->Rows()) {
            QSqlQuery row = db.Prepare("select nom_tipc from gn_tipca where cod_empr = 1 and "
                                       "ini_tipc = 'BI' and cod_tipc = ?");
            row.addBindValue(tipc);
            qgn::server::Database::Exec(row);
            const int stored = row.next() ? row.value(0).toString().mid(1).toInt() : 0;
            checked.lost += written.lastAcked != 0 && stored < written.lastAcked;
            auto counts = history(
                "cod_empr = 1 and ini_tipc = 'BI' and cod_tipc = ? and fec_cale is null", {tipc});
            checked.duplicated += (counts["insert"] > 1) + (counts["update"] > written.updates);
        }
    }
    return checked;
}

// Milliseconds until a month read is answered on the server at `port`, -1 past the limit.
int MsUntilAnswered(int port, const std::string& token, const Clock::time_point& since,
                    int limitMs) {
    while (true) {
        Client client(port, 5);
        const HttpReply reply = client.Post(
            "/v1/providers/DtssPGnCalenMes/records",
            {{"params",
              {Param("PSM_COD_EMPR", "smallint", 1), Param("PST_INI_TIPC", "string", "BI"),
               Param("PSM_COD_TIPC", "smallint", 1), Param("PDT_FEC_INIC", "date", "2024-01-01"),
               Param("PDT_FEC_FINA", "date", "2024-01-31")}}},
            token);
        const int elapsed = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
        if (reply.status == 200) {
            return elapsed;
        }
        if (elapsed > limitMs) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The server that health names for the first database.
std::string HostInHealth(int port) {
    httplib::Client raw("127.0.0.1", port);
    auto res = raw.Get("/v1/health");
    if (!res || res->status != 200) {
        return {};
    }
    const json body = json::parse(res->body, nullptr, false);
    return body.is_discarded()
               ? std::string()
               : body["databases"][0].value("server", json::object()).value("host", "");
}

// What a server's log says besides its access log: the failures it met and what it did.
std::string Complaints(const std::string& path) {
    std::ifstream log(path);
    std::string line;
    std::string said;
    while (std::getline(log, line) && said.size() < 8000) {
        // A request run again on a new connection is no failure.
        if (line.find(" qgncalen-server: ") != std::string::npos &&
            line.find("escuchando") == std::string::npos &&
            line.find("se repite la petición") == std::string::npos) {
            said += line + "\n";
        }
    }
    return said;
}

TEST(Failover, APromotedStandbyTakesOverWithNothingAcknowledgedLostNorDoubled) {
    QV_REQUIRE_PG();
    const int failovers = Knob("QV_REL_FAILOVERS", 2);
    const int savingMs = 1500;
    const int limitMs = 5000;
    qv::testing::PgReplicas pair("qgn_failover");
    const std::string first = pair.NodeDsn(pair.Primary());
    qgn::server::admin::InitDatabase(first);
    qgn::server::admin::AddCompany(first, 1, "UNO");
    qgn::server::admin::AddUser(first, "usu1", TestDatabase::kServerPassword, false, {1});

    qv::testing::TempDir logs("qgn-failover");
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (std::size_t i = 0; i < 2; ++i) {
        servers.push_back(
            std::make_unique<ServerProcess>(qv::testing::ServerExe(), pair.Dsn(),
                                            logs.File("server" + std::to_string(i) + ".log")));
        ASSERT_GE(servers.back()->Start(), 0) << servers.back()->Output();
    }
    const std::string token = StoreTypes(servers[0]->Port(), 4, "CONMUTA");
    ASSERT_FALSE(token.empty());

    std::vector<std::unique_ptr<HttpSaver>> http;
    std::vector<std::unique_ptr<DataSetSaver>> datasets;
    for (std::size_t i = 0; i < 4; ++i) {
        http.push_back(
            std::make_unique<HttpSaver>(servers[i % 2]->Port(), static_cast<int>(i) + 1));
    }
    for (std::size_t i = 0; i < 2; ++i) {
        datasets.push_back(
            std::make_unique<DataSetSaver>(servers[i]->Port(), 1000 + 10000 * static_cast<int>(i)));
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (auto& saver : http) {
        threads.emplace_back([&, s = saver.get()] { s->Run(stop); });
    }
    for (auto& saver : datasets) {
        threads.emplace_back([&, s = saver.get()] { s->Run(stop); });
    }
    struct Joined {
        std::atomic<bool>& stop;
        std::vector<std::thread>& threads;
        ~Joined() {
            stop = true;
            for (std::thread& t : threads) {
                if (t.joinable()) {
                    t.join();
                }
            }
        }
    } joined{stop, threads};

    int slowest = 0;
    int late = 0;
    int cycle = 0;
    for (; cycle < failovers; ++cycle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(savingMs));
        const std::size_t old = pair.Primary();
        const std::size_t next = 1 - old;
        try {
            pair.StopImmediate(old);
            pair.Promote(next);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            break;
        }
        const Clock::time_point promoted = Clock::now();
        for (const auto& server : servers) {
            const int ms = MsUntilAnswered(server->Port(), token, promoted, limitMs);
            late += ms < 0;
            slowest = std::max(slowest, ms < 0 ? limitMs : ms);
        }
        // Health is at most two seconds old; it names the new primary's socket folder then.
        std::string named;
        for (int i = 0; i < 60 && named != pair.SocketDir(next); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            named = HostInHealth(servers[static_cast<std::size_t>(cycle % 2)]->Port());
        }
        EXPECT_EQ(named, pair.SocketDir(next));
        std::this_thread::sleep_for(std::chrono::milliseconds(savingMs));
        if (cycle + 1 < failovers) {
            try {
                pair.RebuildAsStandby(old);
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
                break;
            }
        }
    }
    stop = true;
    for (std::thread& t : threads) {
        t.join();
    }

    Figures total;
    for (const Figures* f : [&] {
             std::vector<const Figures*> all;
             for (const auto& s : http) {
                 all.push_back(&s->Counts());
             }
             for (const auto& s : datasets) {
                 all.push_back(&s->Counts());
             }
             return all;
         }()) {
        total.acked += f->acked;
        total.failed += f->failed;
        total.retried += f->retried;
        if (total.firstFailure.empty()) {
            total.firstFailure = f->firstFailure;
        }
    }
    const Checked checked = Check(pair.NodeDsn(pair.Primary()), http, datasets);
    std::printf("[ figures ] failover: %d promotions of a synchronous standby under 4 HTTP and 2 "
                "dataset savers on 2 servers: %ld writes acknowledged, %ld lost, %ld "
                "duplicated, %ld false failures (%ld sent again after a lost answer or a 503); "
                "slowest recovery %d ms after the promotion, %d over %d ms\n",
                cycle, total.acked, checked.lost, checked.duplicated, total.failed, total.retried,
                slowest, late, limitMs);
    EXPECT_EQ(cycle, failovers);
    EXPECT_GT(total.acked, 0);
    EXPECT_EQ(checked.lost, 0);
    EXPECT_EQ(checked.duplicated, 0);
    EXPECT_EQ(total.failed, 0) << total.firstFailure << "\n"
                               << Complaints(logs.File("server0.log"))
                               << Complaints(logs.File("server1.log"));
    EXPECT_EQ(late, 0);
}

} // namespace
