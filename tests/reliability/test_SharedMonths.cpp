// Many users on the same new months, through the client dataset layer over HTTP: half the
// clients save months of one calendar type as the editor does (the days still missing get a
// value, a few days are changed, each day located and then edited or inserted, an insert that
// meets a day stored meanwhile cancelled and written again as an edit, a day nobody chose left
// as another stored it), the other half open the same months meanwhile. Every post a client was
// told was stored is stored, none is lost or stale, no day is stored twice, no client is left
// stuck with a half-posted row. Sizes come from QV_REL_SHARED_CLIENTS and QV_REL_SHARED_SECONDS
// (the test command runs 8 clients for 10 s per engine; scripts/soak.sh runs 32 for the soak's
// time).
#include "RelKnobs.h"
#include "ReliabilitySupport.h"
#include "SaveLoad.h"

#include "suite/OQuorvaCliente/Usclientdataset.h"
#include <QDate>
#include <gtest/gtest.h>
#include <random>
#include <set>

using namespace qgn::reliability;

namespace {

// The clients work on a window of three months that moves on every quarter second, so that
// months keep being new and several clients meet on each of them. Each year of windows goes to
// a calendar type of its own, since a client reads all the days of its type (as the editor
// does) and one type growing for the soak's time would make that read the whole load.
constexpr int kMeses = 3;
constexpr int kPasoMs = 250;
constexpr int kVentanasPorTipo = 12;

int TiposParaSegundos(int pInSegundos) {
    return pInSegundos * 1000 / kPasoMs / kVentanasPorTipo + 2;
}

struct ClientFigures {
    long rounds = 0;        // months saved or opened to the end
    long opened = 0;        // months opened by a reader
    long doubled = 0;       // a day seen twice in one opened month
    long leftEditing = 0;   // the dataset found in insert or edit after a save
    long keptOthers = 0;    // a day nobody chose found stored meanwhile and left as it was
    long lastError = 0;     // rounds that ended in an error
    std::string firstError; // the first of those errors, for the message
};

// A client of the dataset layer: one SDCOMConnection and one SClientDataSet on the type's days,
// used from its own thread only.
class DataSetClient : public MonthSaver {
public:
    DataSetClient(int port, bool saves, unsigned seed)
        : MonthSaver(port, "USU1", 1, 1, seed), m_saves(saves) {}

    void Run(Clock::time_point deadline, const std::atomic<bool>& stop) override {
        SDCOMConnection cnx;
        SConnectionSettings settings;
        settings.protocol = QStringLiteral("http");
        settings.alias = QStringLiteral("principal");
        settings.server = QStringLiteral("127.0.0.1:%1").arg(m_port);
        settings.user = QString::fromStdString(m_user);
        settings.password = QString::fromLatin1(TestDatabase::kServerPassword);
        cnx.SetSettings(settings);
        SClientDataSet calen;
        calen.SetName(QStringLiteral("QryGnCalen"));
        calen.ProviderName = QStringLiteral("DtsPGnCalen");
        calen.RemoteServer = &cnx;
        calen.CommandText =
            QStringLiteral("select * from gn_calen where cod_empr = :CODEMPR and ini_tipc = "
                           ":INITIPC and cod_tipc = :CODTIPC order by fec_cale");
        calen.Params()
            .CreateParam(qv::ftSmallint, QStringLiteral("CODEMPR"), qv::ptInput)
            .SetAsSmallInt(static_cast<std::int16_t>(m_empr));
        calen.Params()
            .CreateParam(qv::ftString, QStringLiteral("INITIPC"), qv::ptInput)
            .SetAsString(QStringLiteral("BI"));
        qv::TParam& tipo =
            calen.Params().CreateParam(qv::ftSmallint, QStringLiteral("CODTIPC"), qv::ptInput);

        std::mt19937 random(m_seed);
        const Clock::time_point begun = Clock::now();
        while (Clock::now() < deadline && !stop) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
            const int window = static_cast<int>(elapsed.count() / kPasoMs);
            m_tipoActual = 1 + window / kVentanasPorTipo;
            const QDate first =
                QDate(2025, 1, 1)
                    .addMonths(window % kVentanasPorTipo + static_cast<int>(random() % kMeses));
            tipo.SetAsSmallInt(static_cast<std::int16_t>(m_tipoActual));
            try {
                // The type's days as they are now, as the editor reads them when it shows a type.
                calen.Close();
                calen.Open();
                if (m_saves) {
                    SaveMonth(calen, first, random);
                } else {
                    OpenMonth(calen, first);
                }
                ++m_client.rounds;
            } catch (const std::exception& error) {
                calen.Cancel();
                ++m_client.lastError;
                if (m_client.firstError.empty()) {
                    m_client.firstError = error.what();
                }
            }
            if (calen.State() == qv::dsEdit || calen.State() == qv::dsInsert) {
                ++m_client.leftEditing;
            }
        }
    }

    const ClientFigures& Client() const { return m_client; }

private:
    void OpenMonth(SClientDataSet& calen, const QDate& first) {
        std::set<QDate> seen;
        for (calen.First(); !calen.Eof(); calen.Next()) {
            const QDate day = calen.FieldByName(QStringLiteral("fec_cale")).AsDateTime().ToQDate();
            if (day.year() == first.year() && day.month() == first.month() &&
                !seen.insert(day).second) {
                ++m_client.doubled;
            }
        }
        ++m_client.opened;
    }

    void SaveMonth(SClientDataSet& calen, const QDate& first, std::mt19937& random) {
        std::set<int> chosen;
        for (int i = 0; i < 3; ++i) {
            chosen.insert(1 + Draw(random, static_cast<unsigned>(first.daysInMonth())));
        }
        for (int d = 1; d <= first.daysInMonth(); ++d) {
            SaveDay(calen, first.addDays(d - 1), chosen.count(d) > 0);
        }
    }

    // The editor's save of one day, against the dataset as it was read.
    void SaveDay(SClientDataSet& calen, const QDate& day, bool chosen) {
        const qv::Variant fecha(qv::TDateTime::FromQDate(day));
        const std::string dayText = day.toString("yyyy-MM-dd").toStdString();
        for (int attempt = 0; attempt < 4; ++attempt) {
            const bool stored = calen.Locate(QStringLiteral("fec_cale"), fecha);
            if (stored && !chosen) {
                if (attempt > 0) {
                    ++m_client.keptOthers;
                }
                return;
            }
            Post post;
            post.seq = NextSeq();
            post.tipc = m_tipoActual;
            if (stored) {
                calen.Edit();
            } else {
                calen.Insert();
                calen.FieldByName(QStringLiteral("cod_empr")).SetAsInteger(m_empr);
                calen.FieldByName(QStringLiteral("cod_tipc")).SetAsInteger(m_tipoActual);
                calen.FieldByName(QStringLiteral("ini_tipc")).SetAsString(QStringLiteral("BI"));
                calen.FieldByName(QStringLiteral("fec_cale")).SetAsDateTime(fecha.ToDateTime());
            }
            calen.FieldByName(QStringLiteral("tip_dias")).SetAsString(QString(KindOf(post.seq)));
            calen.FieldByName(QStringLiteral("ind_labo")).SetAsString(QString(WorkingOf(post.seq)));
            calen.FieldByName(QStringLiteral("act_usua"))
                .SetAsString(QString::fromStdString(m_user));
            calen.FieldByName(QStringLiteral("act_hora")).SetAsDateTime(qv::TDateTime::Now());
            calen.FieldByName(QStringLiteral("act_esta"))
                .SetAsString(stored ? QStringLiteral("M") : QStringLiteral("A"));
            calen.FieldByName(QStringLiteral("CAS_CONT")).SetAsInteger(post.seq);
            post.sent = Clock::now();
            try {
                calen.Post();
                post.ended = Clock::now();
                post.status = 200;
                post.ok = true;
                ++m_figures.acked;
                m_journal[dayText].push_back(post);
                return;
            } catch (const SServerError& error) {
                calen.Cancel();
                post.ended = Clock::now();
                post.status = error.Status();
                m_journal[dayText].push_back(post);
                const bool metAnother = stored ? error.Status() == 404 : error.Status() == 409;
                if (!metAnother) {
                    ++(error.Status() >= 500 ? m_figures.serverErrors : m_figures.refused);
                    throw;
                }
                ++m_figures.conflicts;
            } catch (...) {
                calen.Cancel();
                post.ended = Clock::now();
                m_journal[dayText].push_back(post);
                ++m_figures.unknown;
                throw;
            }
            calen.Close();
            calen.Open();
        }
        throw std::runtime_error("the day " + dayText + " kept changing under the client");
    }

    bool m_saves;
    int m_tipoActual = 1;
    ClientFigures m_client;
};

class SharedMonths : public ::testing::TestWithParam<Engine> {};

TEST_P(SharedMonths, ClientsOfTheDataSetLayerOnTheSameNewMonthsLoseNothing) {
    if (GetParam() == Engine::Postgres) {
        QV_REQUIRE_PG();
    }
    const int clients = std::max(2, Knob("QV_REL_SHARED_CLIENTS", 8));
    const int seconds = Knob("QV_REL_SHARED_SECONDS", 10);
    LiveServer server(GetParam(), clients + 4);
    ASSERT_FALSE(StoreTypes(server.Port(), TiposParaSegundos(seconds), "COMPARTIDO").empty());
    std::vector<std::unique_ptr<MonthSaver>> all;
    for (int i = 0; i < clients; ++i) {
        all.push_back(std::make_unique<DataSetClient>(server.Port(), i % 2 == 0, 5000 + i));
    }
    {
        SaverThreads threads(all, Clock::now() + std::chrono::seconds(seconds));
        threads.Wait();
    }

    const SaverFigures total = Total(all);
    const CheckFigures check = Verify(server.Dsn(), Views(all));
    ClientFigures sum;
    long stuck = 0;
    for (const auto& saver : all) {
        const ClientFigures& one = static_cast<const DataSetClient&>(*saver).Client();
        sum.rounds += one.rounds;
        sum.opened += one.opened;
        sum.doubled += one.doubled;
        sum.leftEditing += one.leftEditing;
        sum.keptOthers += one.keptOthers;
        sum.lastError += one.lastError;
        if (sum.firstError.empty()) {
            sum.firstError = one.firstError;
        }
        stuck += one.rounds == 0 ? 1 : 0;
    }
    std::printf("[ figures ] %s shared new months: %d dataset clients x %d s: %ld rounds (%ld "
                "months opened), %ld posts acknowledged, %ld posts met a day changed meanwhile and "
                "the day was read again, %ld days nobody chose left as another stored them, %ld "
                "days checked, "
                "%ld lost, %ld stale, %ld phantom, %ld torn, %ld duplicate keys, %ld days seen "
                "twice, %ld rounds ended in an error, %ld rows left half-posted, %ld clients "
                "stuck\n",
                EngineName(GetParam()).c_str(), clients, seconds, sum.rounds, sum.opened,
                total.acked, total.conflicts, sum.keptOthers, check.days, check.lost, check.stale,
                check.phantom, check.torn, check.duplicates, sum.doubled, sum.lastError,
                sum.leftEditing, stuck);
    ExpectEveryAcknowledgedPostKept(total, check);
    EXPECT_EQ(sum.doubled, 0);
    EXPECT_EQ(sum.leftEditing, 0);
    EXPECT_EQ(stuck, 0);
    EXPECT_EQ(sum.lastError, 0) << sum.firstError;
    EXPECT_EQ(total.serverErrors, 0);
    EXPECT_EQ(total.refused, 0);
    EXPECT_EQ(total.unknown, 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, SharedMonths, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace
