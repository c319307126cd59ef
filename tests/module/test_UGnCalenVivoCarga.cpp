// The month follows other users' changes in the plug-in loaded through its exports, on the local
// transport of a demonstration database: a day another user stores while the month is shown is
// painted as stored, without a click.

#include "CalendarPluginTest.h"
#include "server/core/Admin.h"
#include "server/core/Application.h"
#include "suite/OQuorvaOPR/Drawcale.h"

#include "toolkit/types/TDateTime.h"
#include "toolkit/widgets/TDialogs.h"
#include <QApplication>
#include <QDate>
#include <QTest>
#include <chrono>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

class MesVivoCargado : public CalendarPluginTest {};

TEST_F(MesVivoCargado, UnDiaQueGuardaOtroUsuarioSePintaSinUnClic) {
    std::vector<QString> lErrores;
    qv::TScopedDialogHandler lManejador([&](const qv::TDialogRequest& r) {
        if (r.kind == qv::TDialogRequest::Kind::Error) {
            lErrores.push_back(r.text);
        }
        return static_cast<int>(qv::mrOk);
    });
    QWidget* lForma = CargarEnLaDemostracion();
    ASSERT_NE(lForma, nullptr);
    lForma->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lForma));
    auto* lRejilla =
        dynamic_cast<TDrawCalendar*>(lForma->findChild<QWidget*>(u"DrwCalPrincipal"_qs));
    ASSERT_NE(lRejilla, nullptr);

    // The grid shows the server's today's month. A weekday of it that nobody stored, and the
    // month's second Sunday, whose default is a rest day (neither of them today, which the grid
    // shows selected).
    const QDate lHoy = QDate::currentDate();
    QDate lDomingo(lHoy.year(), lHoy.month(), 8);
    while (lDomingo.dayOfWeek() != Qt::Sunday || lDomingo == lHoy || lDomingo.addDays(3) == lHoy) {
        lDomingo = lDomingo.addDays(lDomingo.dayOfWeek() == Qt::Sunday ? 7 : 1);
    }
    const QDate lDia = lDomingo.addDays(3);
    const auto Pintado = [&](const QDate& pDia) {
        lRejilla->Repaint();
        return lRejilla
            ->PastedBitmap(qv::TDateTime::EncodeDate(pDia.year(), pDia.month(), pDia.day()))
            .toImage();
    };
    ASSERT_FALSE(Pintado(lDomingo).isNull());
    ASSERT_NE(Pintado(lDia), Pintado(lDomingo)) << "a Wednesday is not painted as a rest day";
    const QImage lAntes = Pintado(lDia);

    // Another user, in a session of this process, stores that Wednesday as a rest day.
    qgn::server::admin::AddUser(m_base.Dsn(), "OTRO", m_base.DemoPassword().toStdString(), false,
                                {1});
    qgn::server::ServerConfig lConfig;
    lConfig.databases["calendario"] = m_base.Dsn();
    auto lServidor = qgn::server::Application::Open(lConfig);
    const auto lSesion = lServidor->Handle(
        {"POST", "/v1/session",
         json{{"user", "OTRO"}, {"password", m_base.DemoPassword().toStdString()}}.dump(), "",
         "local", ""});
    ASSERT_EQ(lSesion.status, 200) << lSesion.body;
    const json lCambio = {{"op", "insert"},
                          {"values",
                           {{"cod_empr", 1},
                            {"cod_tipc", 1},
                            {"ini_tipc", "BI"},
                            {"fec_cale", lDia.toString(Qt::ISODate).toStdString()},
                            {"tip_dias", "D"},
                            {"ind_labo", "N"},
                            {"act_usua", "OTRO"},
                            {"act_hora", "2027-01-01T10:00:00"},
                            {"act_esta", "A"}}}};
    const auto lRespuesta = lServidor->Handle(
        {"POST", "/v1/providers/DtsPGnCalen/apply", lCambio.dump(),
         "Bearer " + json::parse(lSesion.body)["token"].get<std::string>(), "local", ""});
    ASSERT_EQ(lRespuesta.status, 200) << lRespuesta.body;

    const auto lHasta = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Pintado(lDia) == lAntes && std::chrono::steady_clock::now() < lHasta) {
        QTest::qWait(50);
    }
    EXPECT_NE(Pintado(lDia), lAntes) << "the day is painted anew";
    EXPECT_EQ(Pintado(lDia), Pintado(lDomingo)) << "the stored rest day is painted as one";
    EXPECT_TRUE(lErrores.empty()) << lErrores.front().toStdString();
}

} // namespace
