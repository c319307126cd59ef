// Two sessions on the same day of the same calendar type, each through its own connection and
// its own copy of the data module's day query, running open -> change -> post in every order
// that keeps each session's own steps in sequence (the 20 shuffles of two runs of three). Rows
// are identified by their key alone, so the later post of the day wins; a taken day refuses
// the second insert; an edit of a day deleted under it is refused. Every order runs twice on a
// type of its own and must come out the same, and the database holds no row that is not
// wholly one session's.
#include "ReliabilitySupport.h"

#include "module/DGnCalen.h"
#include "module/UtilQuorva/UtilQuorvaConsultas.h"
#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace qgn::reliability;

namespace {

constexpr const char* kInitials = "BI";
constexpr const char* kSeed = "HS"; // tip_dias, ind_labo of the day stored before the order

enum class Scenario { EditEdit, InsertInsert, DeleteEdit };

const char* ScenarioName(Scenario scenario) {
    switch (scenario) {
    case Scenario::EditEdit:
        return "edit/edit";
    case Scenario::InsertInsert:
        return "insert/insert";
    case Scenario::DeleteEdit:
        return "delete/edit";
    }
    return "?";
}

// Each session writes both columns to values of its own, so a row mixing the two is seen.
struct Role {
    char name;
    const char* values; // tip_dias, ind_labo
};
constexpr Role kRoles[2] = {{'A', "FN"}, {'B', "DS"}};

// Every order of three steps of A and three of B that keeps each one's own order.
std::vector<std::string> Orders() {
    std::vector<std::string> orders;
    std::string order = "AAABBB";
    do {
        orders.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    return orders;
}

qv::TDateTime Day() {
    return qv::TDateTime::EncodeDate(2026, 3, 17);
}

// One desktop session: its own login on the server and its own data module.
class Session {
public:
    Session(int port, const Role& role) : m_role(role) {
        SConnectionSettings settings;
        settings.protocol = "http";
        settings.alias = "default";
        settings.server = QStringLiteral("127.0.0.1:%1").arg(port);
        settings.user = "USU1";
        settings.password = TestDatabase::kServerPassword;
        m_connection.SetSettings(settings);
        m_connection.Open();
    }

    // A fresh data module for one order on calendar type `tipc`.
    void Begin(int tipc, bool deletes, bool inserts) {
        m_dtm = std::make_unique<TDtmGnCalen>();
        m_dtm->SetRemoteServer(&m_connection);
        m_dtm->CodiUsua = [] { return QStringLiteral("USU1"); };
        m_tipc = tipc;
        m_deletes = deletes;
        m_inserts = inserts;
        m_step = 0;
        m_stopped = false;
        m_notes.clear();
    }

    void Step() {
        const int step = m_step++;
        if (m_stopped) {
            return;
        }
        try {
            Run(step);
        } catch (const qv::Exception& error) {
            Note("error " + error.Message().toStdString());
            m_stopped = true;
            if (Query().State() == qv::dsEdit || Query().State() == qv::dsInsert) {
                Query().Cancel();
            }
        }
    }

    // What the session saw, in step order ("" when every step went through).
    const std::string& Notes() const { return m_notes; }

private:
    SClientDataSet& Query() { return *m_dtm->QryGnCalen; }

    void Note(const std::string& text) {
        m_notes += std::string(m_notes.empty() ? "" : "; ") + m_role.name + ": " + text;
    }

    void Run(int step) {
        if (step == 0) {
            AbrirConsultaConParametros(
                Query(), {qv::Variant(1), qv::Variant(kInitials), qv::Variant(m_tipc)});
            return;
        }
        if (step == 1 && m_inserts) {
            Query().Insert();
            m_dtm->QryGnCalencod_empr->SetAsInteger(1);
            m_dtm->QryGnCalencod_tipc->SetAsInteger(m_tipc);
            m_dtm->QryGnCalenini_tipc->SetAsString(kInitials);
            m_dtm->QryGnCalenfec_cale->SetAsDateTime(Day());
            SetValues();
            return;
        }
        if (step == 1) {
            if (!Query().Locate("fec_cale", qv::Variant(Day()))) {
                // The day was gone when this session opened the type: nothing to change.
                Note("day not in the opened type");
                m_stopped = true;
                return;
            }
            if (!m_deletes) {
                Query().Edit();
                SetValues();
            }
            return;
        }
        if (m_deletes) {
            Query().Delete();
            return;
        }
        Query().Post();
    }

    void SetValues() {
        m_dtm->QryGnCalentip_dias->SetAsString(QString(QChar::fromLatin1(m_role.values[0])));
        m_dtm->QryGnCalenind_labo->SetAsString(QString(QChar::fromLatin1(m_role.values[1])));
    }

    Role m_role;
    SDCOMConnection m_connection;
    std::unique_ptr<TDtmGnCalen> m_dtm;
    int m_tipc = 0;
    bool m_deletes = false;
    bool m_inserts = false;
    int m_step = 0;
    bool m_stopped = false;
    std::string m_notes;
};

struct Outcome {
    std::string row; // tip_dias + ind_labo, "-" with no row, "x<n>" with n rows
    std::string notes;
};

// What the rule says an order leaves: the row and, per session, how it ends.
struct Expected {
    std::string row;
    bool aRefused = false;
    bool bRefused = false;
    bool bFindsNoDay = false;
};

Expected ExpectedFor(Scenario scenario, const std::string& order) {
    // Positions of each session's steps in the order.
    std::vector<std::size_t> a;
    std::vector<std::size_t> b;
    for (std::size_t i = 0; i < order.size(); ++i) {
        (order[i] == 'A' ? a : b).push_back(i);
    }
    Expected expected;
    switch (scenario) {
    case Scenario::EditEdit:
        expected.row = a[2] > b[2] ? kRoles[0].values : kRoles[1].values;
        break;
    case Scenario::InsertInsert:
        expected.row = a[2] < b[2] ? kRoles[0].values : kRoles[1].values;
        (a[2] < b[2] ? expected.bRefused : expected.aRefused) = true;
        break;
    case Scenario::DeleteEdit:
        expected.row = "-";
        expected.bFindsNoDay = b[0] > a[2];
        expected.bRefused = !expected.bFindsNoDay && b[2] > a[2];
        break;
    }
    return expected;
}

class Interleavings : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        if (GetParam() == Engine::Postgres) {
            QV_REQUIRE_PG();
        }
        m_server = std::make_unique<LiveServer>(GetParam(), 4);
        m_setup = std::make_unique<Client>(m_server->Port());
        m_token = m_setup->Login("USU1");
        ASSERT_FALSE(m_token.empty());
        m_a = std::make_unique<Session>(m_server->Port(), kRoles[0]);
        m_b = std::make_unique<Session>(m_server->Port(), kRoles[1]);
    }

    // A calendar type of its own for one run of one order, with the day stored unless the
    // sessions insert it.
    int NewType(bool seeded) {
        const int tipc = ++m_lastTipc;
        HttpReply reply = m_setup->Post(
            "/v1/providers/DtsPGnTipca/apply",
            {{"op", "insert"}, {"values", TipcaRow(1, tipc, kInitials, "ORDEN")}}, m_token);
        EXPECT_EQ(reply.status, 200) << reply.raw;
        if (!seeded) {
            return tipc;
        }
        reply = m_setup->Post(
            "/v1/providers/DtsPGnCalen/apply",
            {{"op", "insert"},
             {"values", CalenRow(1, tipc, kInitials, "2026-03-17", std::string(1, kSeed[0]),
                                 std::string(1, kSeed[1]))}},
            m_token);
        EXPECT_EQ(reply.status, 200) << reply.raw;
        return tipc;
    }

    std::string StoredRow(int tipc) {
        const std::string where = " from gn_calen where cod_empr = 1 and ini_tipc = 'BI' and "
                                  "cod_tipc = " +
                                  std::to_string(tipc);
        const std::string count = Scalar(m_server->Dsn(), "select count(*)" + where);
        if (count == "0") {
            return "-";
        }
        if (count != "1") {
            return "x" + count;
        }
        return Scalar(m_server->Dsn(), "select tip_dias || ind_labo" + where);
    }

    Outcome Run(Scenario scenario, const std::string& order) {
        const int tipc = NewType(scenario != Scenario::InsertInsert);
        const bool inserts = scenario == Scenario::InsertInsert;
        m_a->Begin(tipc, scenario == Scenario::DeleteEdit, inserts);
        m_b->Begin(tipc, false, inserts);
        for (char who : order) {
            (who == 'A' ? *m_a : *m_b).Step();
        }
        Outcome outcome;
        outcome.row = StoredRow(tipc);
        outcome.notes = m_a->Notes();
        if (!m_b->Notes().empty()) {
            outcome.notes += (outcome.notes.empty() ? "" : "; ") + m_b->Notes();
        }
        return outcome;
    }

    void RunEveryOrder(Scenario scenario) {
        for (const std::string& order : Orders()) {
            const Outcome first = Run(scenario, order);
            const Outcome second = Run(scenario, order);
            std::printf("[ order ] %s %s %s -> %s, %s\n", EngineName(GetParam()).c_str(),
                        ScenarioName(scenario), Steps(scenario, order).c_str(), first.row.c_str(),
                        first.notes.empty() ? "no errors" : first.notes.c_str());
            EXPECT_EQ(first.row, second.row) << order << ": not deterministic";
            EXPECT_EQ(first.notes, second.notes) << order << ": not deterministic";
            Check(scenario, order, first);
        }
    }

    void Check(Scenario scenario, const std::string& order, const Outcome& outcome) {
        const Expected expected = ExpectedFor(scenario, order);
        EXPECT_EQ(outcome.row, expected.row) << ScenarioName(scenario) << " " << order;
        std::string notes;
        if (expected.aRefused) {
            notes = "A: error " + RefusalFor(scenario);
        }
        if (expected.bRefused) {
            notes = "B: error " + RefusalFor(scenario);
        }
        if (expected.bFindsNoDay) {
            notes = "B: day not in the opened type";
        }
        EXPECT_EQ(outcome.notes, notes) << ScenarioName(scenario) << " " << order;
    }

    static std::string RefusalFor(Scenario scenario) {
        if (scenario == Scenario::InsertInsert) {
            return "Ya existe un registro con esa clave en los días del calendario.";
        }
        return "El registro no existe en los días del calendario; puede que otro usuario lo haya "
               "cambiado o "
               "borrado.";
    }

    // The order spelt as steps: oA eA pA for open, change (or insert, or find) and post.
    static std::string Steps(Scenario scenario, const std::string& order) {
        std::string text;
        int a = 0;
        int b = 0;
        for (char who : order) {
            const int step = who == 'A' ? a++ : b++;
            const bool deletes = scenario == Scenario::DeleteEdit && who == 'A';
            const char* names =
                scenario == Scenario::InsertInsert ? "oip" : (deletes ? "ofd" : "oep");
            text += std::string(text.empty() ? "" : " ") + names[step] + who;
        }
        return text;
    }

    std::unique_ptr<LiveServer> m_server;
    std::unique_ptr<Client> m_setup;
    std::string m_token;
    std::unique_ptr<Session> m_a;
    std::unique_ptr<Session> m_b;
    int m_lastTipc = 0;
};

TEST(InterleavingOrders, TwentyOrdersKeepingEachSessionsOwnSequence) {
    const std::vector<std::string> orders = Orders();
    ASSERT_EQ(orders.size(), 20u);
    for (const std::string& order : orders) {
        EXPECT_EQ(std::count(order.begin(), order.end(), 'A'), 3) << order;
    }
}

TEST_P(Interleavings, EditAgainstEditLaterPostWins) {
    RunEveryOrder(Scenario::EditEdit);
}

TEST_P(Interleavings, InsertAgainstInsertSecondRefusedWhole) {
    RunEveryOrder(Scenario::InsertInsert);
}

TEST_P(Interleavings, DeleteAgainstEditLeavesNoDay) {
    RunEveryOrder(Scenario::DeleteEdit);
}

INSTANTIATE_TEST_SUITE_P(Engines, Interleavings,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         qv::testing::EngineParamName);

} // namespace
