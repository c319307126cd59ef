// qgncalen undo and restore as an operator scripts them over the local protocol: a change undone
// by the id history shows, a type restored to a moment from its preview, and what is refused.
#include "TempDir.h"
#include "TestDatabase.h"
#include "ToolTestSupport.h"
#include "server/core/Admin.h"

#include <QDateTime>
#include <QThread>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

using qv::testing::Outcome;

// A complete calendar row of company 1 and type 1 in which only the date and the two marks vary;
// the commands print those marks as a pair, so "F" and "N" show as F/N.
json Day(const char* date, const char* kind, const char* labo) {
    return {{"cod_empr", 1},      {"cod_tipc", 1},
            {"ini_tipc", "BI"},   {"fec_cale", date},
            {"tip_dias", kind},   {"ind_labo", labo},
            {"act_usua", "DEMO"}, {"act_hora", "2024-02-01T10:00:00"},
            {"act_esta", "A"},    {"CAS_CONT", nullptr}};
}

// The demonstration database and an audit user AUDI of company 1.
class QgncalenPutBack : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::make_unique<qv::testing::TestDatabase>(qv::testing::Engine::Sqlite,
                                                            qv::testing::Seed::None);
        m_db = m_dir->Dsn();
        qgn::server::admin::SeedDemo(m_db, m_password);
        m_passwordFile = m_dir->File("password");
        std::ofstream(m_passwordFile) << m_password << "\n";
        // AUDI gets the same password as DEMO, so the one password file serves both users in
        // Session.
        qgn::server::admin::AddUser(m_db, "AUDI", m_password, true, {1});
    }

    // Only connection options are returned, without a command, so a test can place them before or
    // after the command's own words; both orders occur below.
    QStringList Session(const QString& user = "DEMO") const {
        return {"--protocol", "local", "--server",        QString::fromStdString(m_db),
                "--user",     user,    "--password-file", QString::fromStdString(m_passwordFile)};
    }

    Outcome Run(const QStringList& args) const { return qv::testing::RunClient(args); }

    json RunJson(const QStringList& args) const {
        const Outcome run = Run(args + QStringList{"--json"});
        EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
        return json::parse(run.out, nullptr, false);
    }

    // Writes through a session of its own rather than through qgncalen, so the change exists
    // independently of the commands under test.
    void Store(const json& day) {
        qv::testing::SeedSession(m_db, "DEMO", m_password).Store("DtsPGnCalen", day);
    }

    // The newest change of type 1 on the day, as qgncalen history gives it.
    json Newest(const char* date) const {
        const json history =
            RunJson(Session() + QStringList{"history", "--type", "1", "--date", date});
        // Changes come newest first; a day without changes gives a null value.
        return history["changes"].empty() ? json() : history["changes"][0];
    }

    std::unique_ptr<qv::testing::TestDatabase> m_dir;
    std::string m_db;
    std::string m_password = "clave-de-demostracion";
    std::string m_passwordFile;
};

TEST_F(QgncalenPutBack, UndoTakesBackTheChangeHistoryShows) {
    Store(Day("2031-07-20", "F", "N"));
    const json change = Newest("2031-07-20");
    ASSERT_EQ(change["operation"], "insert");
    const QString id = QString::number(change["id"].get<long long>());

    // The audit user is refused, and the same id is undone by DEMO right after, which shows that
    // the refused attempt left the change in place.
    const Outcome auditor = Run(QStringList{"undo", "--change", id} + Session("AUDI"));
    EXPECT_EQ(auditor.exitCode, 1);
    EXPECT_FALSE(auditor.err.empty());

    const Outcome undone = Run(QStringList{"undo", "--change", id} + Session());
    ASSERT_EQ(undone.exitCode, 0) << undone.err;
    EXPECT_NE(undone.out.find("El día 2031-07-20 vuelve de F/N a (sin día)"), std::string::npos)
        << undone.out;
    // Undo does not erase history: taking back an insert is recorded as a new delete. That delete
    // is later than the change with this id, which is why the second attempt is refused.
    EXPECT_EQ(Newest("2031-07-20")["operation"], "delete");

    const Outcome again = Run(QStringList{"undo", "--change", id} + Session());
    EXPECT_EQ(again.exitCode, 1) << "a change undone has a later one";
    EXPECT_NE(again.err.find("cambió después"), std::string::npos) << again.err;

    // A missing or non-numeric id and a missing or unreadable moment are usage errors with exit
    // code 2, unlike the refusals above, which give 1.
    for (const QStringList& words : {QStringList{"undo"}, QStringList{"undo", "--change", "x"},
                                     QStringList{"restore", "--type", "1"},
                                     QStringList{"restore", "--type", "1", "--at", "ayer"}}) {
        EXPECT_EQ(Run(words + Session()).exitCode, 2) << words.join(' ').toStdString();
    }
}

TEST_F(QgncalenPutBack, RestorePreviewsAndWithApplyWritesTheDaysOfAMoment) {
    const QDateTime start = QDateTime::currentDateTime();
    // The moment passed to --at has whole seconds. Waiting for the next second puts everything
    // SetUp wrote before it: if SetUp ends at 10:00:05.4, the loop leaves just after 10:00:06, and
    // the two days stored below come later.
    while (QDateTime::currentDateTime().toSecsSinceEpoch() == start.toSecsSinceEpoch()) {
        QThread::msleep(20);
    }
    const QString at = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    Store(Day("2031-07-20", "F", "N"));
    Store(Day("2031-07-21", "D", "N"));
    const QStringList restore = QStringList{"restore", "--type", "1", "--at", at} + Session();

    const Outcome preview = Run(restore);
    ASSERT_EQ(preview.exitCode, 0) << preview.err;
    EXPECT_NE(preview.out.find("2031-07-21  D/N        (sin día)"), std::string::npos)
        << preview.out;
    EXPECT_NE(preview.out.find("2 días cambiarían"), std::string::npos) << preview.out;
    EXPECT_EQ(Newest("2031-07-21")["operation"], "insert") << "a preview writes nothing";

    const Outcome applied = Run(restore + QStringList{"--apply"});
    ASSERT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_NE(applied.out.find("Restaurados 2 días."), std::string::npos) << applied.out;
    const json restored = Newest("2031-07-21");
    EXPECT_EQ(restored["operation"], "delete");
    EXPECT_EQ(restored["origin"], "restauración");
    // After applying, the same preview has no rows, since the type already matches that moment.
    EXPECT_TRUE(RunJson(restore)["rows"].empty());
}

} // namespace
