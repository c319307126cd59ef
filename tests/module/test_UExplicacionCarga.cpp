// Where a day came from, in the plug-in loaded through its exports on a demonstration database:
// the month grid's tooltip over a day, and the explanation box of "Historial...".

#include "CalendarPluginTest.h"

#include "toolkit/widgets/TDialogs.h"
#include "toolkit/widgets/TForm.h"
#include <QApplication>
#include <QDate>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

namespace {

// The grid's cells, as the suite sizes them: row 0 names the days, weeks start on Sunday.
constexpr QSize kCelda{82, 21};

QPoint CentroDelDia(const QDate& pDia) {
    const int lInIndice = QDate(pDia.year(), pDia.month(), 1).dayOfWeek() % 7 + pDia.day() - 1;
    return {(lInIndice % 7) * kCelda.width() + kCelda.width() / 2,
            (lInIndice / 7 + 1) * kCelda.height() + kCelda.height() / 2};
}

class ExplicacionCargada : public CalendarPluginTest {};

TEST_F(ExplicacionCargada, LaAyudaDelDiaYLaVentanaDelHistorialDicenDeDondeVieneElDia) {
    QString lStCaja;
    std::vector<QString> lErrores;
    qv::TScopedDialogHandler lManejador([&](const qv::TDialogRequest& r) {
        if (r.kind == qv::TDialogRequest::Kind::Error) {
            lErrores.push_back(r.text);
        }
        if (r.kind == qv::TDialogRequest::Kind::ModalForm) {
            EXPECT_EQ(r.form->objectName(), u"FrmHistorial"_qs);
            if (auto* lCaja = r.form->findChild<QLabel*>(u"LblExplicacion"_qs)) {
                lStCaja = lCaja->text();
            }
            return static_cast<int>(qv::mrOk);
        }
        return static_cast<int>(qv::mrOk);
    });
    QWidget* lForma = CargarEnLaDemostracion();
    ASSERT_NE(lForma, nullptr);
    lForma->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(lForma));
    QWidget* lRejilla = lForma->findChild<QWidget*>(u"DrwCalPrincipal"_qs);
    ASSERT_NE(lRejilla, nullptr);

    // The grid opens on the server's today, which no one has stored on a new demonstration
    // database: its tooltip is its weekday default.
    const QDate lHoy = QDate::currentDate();
    const QPoint lPunto = CentroDelDia(lHoy);
    QHelpEvent lEvento(QEvent::ToolTip, lPunto, lRejilla->mapToGlobal(lPunto));
    QApplication::sendEvent(lRejilla, &lEvento);
    ASSERT_TRUE(QToolTip::isVisible());
    const QString lStAyuda = QToolTip::text();
    EXPECT_TRUE(lStAyuda.contains(u" — por defecto ("_qs)) << lStAyuda.toStdString();

    // "Historial..." saves the month first, so its box explains the day as the editor stored it.
    auto* lBoton = lForma->findChild<QPushButton*>(u"BtnHistorial"_qs);
    ASSERT_NE(lBoton, nullptr);
    QTest::mouseClick(lBoton, Qt::LeftButton);
    const QString lStDia = lHoy.toString(u"dd/MM/yyyy"_qs);
    EXPECT_TRUE(lStCaja.startsWith(lStDia + u": "_qs)) << lStCaja.toStdString();
    EXPECT_TRUE(lStCaja.contains(u"\nÚltimo cambio: "_qs)) << lStCaja.toStdString();
    EXPECT_TRUE(lErrores.empty()) << lErrores.front().toStdString();
}

} // namespace
