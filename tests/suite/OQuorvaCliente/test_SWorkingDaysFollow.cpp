// SWorkingDays following its type over the local protocol on a SQLite file: the days it read are
// answered again while nothing of the type changes (a row written behind the server's back, with
// no history, is not seen), and dropped and read again once a change of the type is stored
// through another session, or the history was pruned past where the follow stood.
#include "ClientTestSupport.h"
#include "server/core/Admin.h"
#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "suite/OQuorvaCliente/SWorkingDays.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

using nlohmann::json;

class SeguirTipo : public ::testing::Test {
protected:
    void SetUp() override {
        base.AddCalendarType(1, 1, "BI", "GENERAL");
        base.AddCalendarType(1, 2, "BI", "OTRO");
        conexion.SetSettings(qv::testing::LocalSettings(base));
        otra.SetSettings(qv::testing::LocalSettings(base));
    }

    QChar DiaDel(SWorkingDays& dias, int dia) {
        const qv::TDateTime fecha = qv::TDateTime::EncodeDate(2024, 5, dia);
        return dias.Days(fecha, fecha).front().tipDias;
    }

    void OtraGuarda(int tipo, int dia, const std::string& clase) {
        otra.Call("POST", "/v1/providers/DtsPGnCalen/apply",
                  {{"op", "insert"},
                   {"values",
                    {{"cod_empr", 1},
                     {"cod_tipc", tipo},
                     {"ini_tipc", "BI"},
                     {"fec_cale", QDate(2024, 5, dia).toString(Qt::ISODate).toStdString()},
                     {"tip_dias", clase},
                     {"ind_labo", "N"},
                     {"act_usua", qv::testing::TestDatabase::kClientUser},
                     {"act_hora", "2024-01-01T00:00:00"},
                     {"act_esta", "A"}}}});
    }

    qv::testing::TestDatabase base{qv::testing::Engine::Sqlite, qv::testing::Seed::ClientUsers};
    SDCOMConnection conexion;
    SDCOMConnection otra;
};

TEST_F(SeguirTipo, KeepsTheDaysItReadUntilAChangeOfTheTypeIsStored) {
    SWorkingDays dias(conexion, {1, "BI", 1});
    dias.Follow();
    ASSERT_EQ(DiaDel(dias, 6), u'H');
    // Behind the server's back: no history, so the follow has nothing to drop.
    base.AddDay(1, "BI", 1, "2024-05-06", "D", "N");
    EXPECT_EQ(DiaDel(dias, 6), u'H') << "the kept answer was not used";
    // A change of another type leaves what was kept.
    OtraGuarda(2, 7, "F");
    EXPECT_FALSE(dias.CatchUp());
    EXPECT_EQ(DiaDel(dias, 6), u'H');
    // A change of this type drops it: the day is read again, as the file now holds it.
    OtraGuarda(1, 8, "F");
    EXPECT_EQ(DiaDel(dias, 6), u'D');
    EXPECT_EQ(DiaDel(dias, 8), u'F');
    EXPECT_FALSE(dias.CatchUp());
}

TEST_F(SeguirTipo, WithoutFollowEveryAnswerIsReadAgain) {
    SWorkingDays dias(conexion, {1, "BI", 1});
    ASSERT_EQ(DiaDel(dias, 6), u'H');
    base.AddDay(1, "BI", 1, "2024-05-06", "D", "N");
    EXPECT_EQ(DiaDel(dias, 6), u'D');
    EXPECT_FALSE(dias.CatchUp());
}

TEST_F(SeguirTipo, AHistoryPrunedPastTheFollowCountsAsAChange) {
    SWorkingDays dias(conexion, {1, "BI", 1});
    OtraGuarda(1, 9, "F");
    dias.Follow();
    ASSERT_EQ(DiaDel(dias, 6), u'H');
    qgn::server::admin::PruneHistory(
        base.Dsn(), QDate::currentDate().addDays(1).toString(Qt::ISODate).toStdString());
    base.AddDay(1, "BI", 1, "2024-05-06", "D", "N");
    EXPECT_TRUE(dias.CatchUp());
    EXPECT_EQ(DiaDel(dias, 6), u'D');
}

} // namespace
