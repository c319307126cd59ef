// The plug-in loaded through its exports on a demonstration database (local protocol): the
// main form comes back as a window, resizes reach it, the unload frees it, and the server in
// process finds the shipped holiday rules from where the libraries lie.

#include "CalendarPluginTest.h"
#include "suite/OQGnProceOP/Ugnproce.h"
#include "toolkit/widgets/TDialogs.h"
#include "toolkit/widgets/TForm.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <memory>

namespace {

// Exercises the plug-in's exported functions inside the test process, so a returned handle can be
// turned back into its QWidget with QWidget::find and inspected directly. The fixture loads the
// same session through either of two exports, one taking counted strings and the other
// zero-terminated ones. A test then checks the form, the text of the last error and the session
// globals that the load fills in. Only one load can be active, so a test that loads again after a
// success must call QOpUnLoadDll first.
const QvWideChar* W(const QString& s) {
    return reinterpret_cast<const QvWideChar*>(s.utf16());
}

class Carga : public CalendarPluginTest {
protected:
    QvWindowHandle CargarContado(const QString& pStClave) {
        // The counted strings are named locals so that their buffers outlive the call. The braces
        // on b matter: b(QString()) would declare a function instead of an object.
        CountedText a(u"local"_qs), b{QString()}, c(m_base.QDsn()), d(u"DEMO"_qs), e(pStClave),
            f(u"1"_qs), g(u"BI QGnCalen Calendarios"_qs), h(u"1.0;2024-03-01"_qs);
        return plugin->QOpLoadDll(0, a.get(), b.get(), c.get(), d.get(), e.get(), f.get(), g.get(),
                                  h.get());
    }

    // W only borrows the buffer of its QString. The temporaries in the argument list live until
    // the whole call has returned, which is long enough here, but a pointer from W must not be
    // kept beyond that. The second value is a null pointer here and an empty string in
    // CargarContado; both have to load.
    QvWindowHandle CargarTerminado(const QString& pStClave) {
        const QString lStBase = m_base.QDsn();
        return plugin->QOpLoadDllW(0, W(u"local"_qs), nullptr, W(lStBase), W(u"DEMO"_qs),
                                   W(pStClave), W(u"1"_qs), W(u"BI QGnCalen Calendarios"_qs),
                                   W(u"1.0;2024-03-01"_qs));
    }
};

} // namespace

TEST_F(Carga, LaCargaDevuelveLaVentanaDeLaFormaPrincipalYLaDescargaLaLibera) {
    const QvWindowHandle lHandle = CargarContado(m_base.DemoPassword());
    ASSERT_NE(lHandle, 0u) << plugin->LastError().toStdString();
    EXPECT_EQ(plugin->LastError(), QString());
    QPointer<QWidget> lForma = QWidget::find(static_cast<WId>(lHandle));
    ASSERT_TRUE(lForma);
    EXPECT_EQ(lForma->objectName(), u"FrmGnCalen"_qs);
    // The form is still a top-level window at this point; it becomes a child only when a host
    // embeds it.
    EXPECT_TRUE(lForma->isWindow());
    // The creation's initial selection reached the form through FrmGnCalen while it was still
    // being created: the demonstration's calendar type is chosen and its month is shown.
    auto* lCmbTipos = lForma->findChild<QComboBox*>(u"QvCmbCdgTipca"_qs);
    ASSERT_NE(lCmbTipos, nullptr);
    EXPECT_FALSE(lCmbTipos->currentText().isEmpty());
    auto* lDrwCalendario = lForma->findChild<QWidget*>(u"DrwCalPrincipal"_qs);
    ASSERT_NE(lDrwCalendario, nullptr);
    // isVisibleTo asks whether the widget would show if the form did, so the check holds even if
    // the form itself is not on screen; isVisible would depend on that.
    EXPECT_TRUE(lDrwCalendario->isVisibleTo(lForma));

    plugin->QOpUnLoadDll();
    EXPECT_EQ(plugin->LastError(), QString());
    EXPECT_FALSE(lForma) << "the unload frees the main form";
}

TEST_F(Carga, AmbasCargasDanLaMismaClaseDeFormaYLosMismosValoresDeSesion) {
    const QvWindowHandle lContado = CargarContado(m_base.DemoPassword());
    ASSERT_NE(lContado, 0u) << plugin->LastError().toStdString();
    // Class name and session values are copied now, because the unload frees the form and the
    // cleanup that follows resets the globals.
    const QString lStNombre = QWidget::find(static_cast<WId>(lContado))->metaObject()->className();
    const QStringList lSlSesion{gStProtocolo,      gStParSrv,       gStParUsu,  gStParEmp,
                                gStVersionCliente, gStFechaCliente, gStCodiUsua};
    plugin->QOpUnLoadDll();
    // Without this reset, values left by the first load could make the comparison pass even if the
    // second load stored nothing.
    LimpiarValoresDeSesion();

    const QvWindowHandle lTerminado = CargarTerminado(m_base.DemoPassword());
    ASSERT_NE(lTerminado, 0u) << plugin->LastError().toStdString();
    EXPECT_EQ(
        QString::fromLatin1(QWidget::find(static_cast<WId>(lTerminado))->metaObject()->className()),
        lStNombre);
    EXPECT_EQ((QStringList{gStProtocolo, gStParSrv, gStParUsu, gStParEmp, gStVersionCliente,
                           gStFechaCliente, gStCodiUsua}),
              lSlSesion);
    EXPECT_EQ(gStCodiUsua, u"DEMO"_qs) << "the base form logged in with the handed-over values";
}

TEST_F(Carga, LosCambiosDeTamanoLleganALaFormaPrincipalYUnTextoMaloNoCambiaNada) {
    const QvWindowHandle lHandle = CargarContado(m_base.DemoPassword());
    ASSERT_NE(lHandle, 0u) << plugin->LastError().toStdString();
    QWidget* lForma = QWidget::find(static_cast<WId>(lHandle));
    ASSERT_NE(lForma, nullptr);

    plugin->CambiarTamano(900, 600);
    EXPECT_EQ(plugin->LastError(), QString());
    EXPECT_EQ(lForma->size(), QSize(900, 600));

    plugin->CambiarAltura(640);
    EXPECT_EQ(lForma->height(), 640);

    CountedText a(u"1000"_qs), b(u"700"_qs);
    plugin->CambiarTamanoW(a.get(), b.get());
    EXPECT_EQ(lForma->size(), QSize(1000, 700));

    // The width is a valid number and the height is not. The size must stay at 1000 by 700, so
    // 1200 may not be applied on its own before the second text is found to be bad.
    CountedText c(u"1200"_qs), d(u"alto"_qs);
    plugin->CambiarTamanoW(c.get(), d.get());
    EXPECT_EQ(plugin->LastError(), u"'alto' no es un valor entero válido"_qs);
    EXPECT_EQ(lForma->size(), QSize(1000, 700)) << "nothing is resized";
}

TEST_F(Carga, UnaSegundaCargaConElModuloCargadoSeRechazaYNoCambiaNada) {
    ASSERT_NE(CargarContado(m_base.DemoPassword()), 0u) << plugin->LastError().toStdString();
    const QString lStParSrv = gStParSrv;
    // The server differs from the loaded one, so an unchanged gStParSrv shows that the refusal
    // comes before any of the new values is stored.
    CountedText a(u"http"_qs), c(u"otro:1"_qs);
    EXPECT_EQ(plugin->QOpLoadDll(0, a.get(), nullptr, c.get(), nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
              0u);
    EXPECT_TRUE(plugin->LastError().contains(u"ya está cargado"_qs));
    EXPECT_EQ(gStParSrv, lStParSrv);
}

// The retry at the end runs without a QOpUnLoadDll in between: a failed load must leave the module
// ready for another, whereas a successful one blocks the next until it is unloaded.
TEST_F(Carga, UnIngresoRechazadoHaceFallarLaCargaSinMostrarLaClave) {
    EXPECT_EQ(CargarContado(u"clave-equivocada"_qs), 0u);
    const QString lStError = plugin->LastError();
    EXPECT_FALSE(lStError.isEmpty());
    EXPECT_FALSE(lStError.contains(u"clave-equivocada"_qs));
    EXPECT_EQ(gStParUsu, u"DEMO"_qs) << "values stored before the error stay stored";

    // Once the failure's leftovers are gone, the right password loads.
    EXPECT_NE(CargarContado(m_base.DemoPassword()), 0u) << plugin->LastError().toStdString();
}

// This program lies in a folder of its own, with no rules beside it, and the variable that would
// name them is unset: the rules the libraries were built with are found all the same, as in a
// host that runs anywhere.
TEST_F(Carga, FestivosEncuentraLasReglasJuntoALasBibliotecasDesdeOtraCarpeta) {
    unsetenv("QUORVA_HOLIDAYS_DIR");
    const QvWindowHandle lHandle = CargarContado(m_base.DemoPassword());
    ASSERT_NE(lHandle, 0u) << plugin->LastError().toStdString();
    QWidget* lForma = QWidget::find(static_cast<WId>(lHandle));
    ASSERT_NE(lForma, nullptr);
    auto* lBoton = lForma->findChild<QPushButton*>(u"BtnFestivos"_qs);
    ASSERT_NE(lBoton, nullptr);
    // click() does nothing on a disabled button, so a disabled one would otherwise surface later
    // as a puzzling country count of -1.
    ASSERT_TRUE(lBoton->isEnabled()) << "the demonstration's type is shown";

    QStringList lSlErrores;
    // Stays at -1 if the holiday form never opens or has no country list, which tells those cases
    // apart from a list that is empty.
    int lInPaises = -1;
    // Answers dialogs in place of a user while it is in scope. The holiday form is counted and
    // cancelled; the text of any other request is recorded as an error and acknowledged. It
    // captures the two locals above by reference, so it must be declared after them and destroyed
    // first.
    const qv::TScopedDialogHandler lManejador([&](const qv::TDialogRequest& pRequest) {
        if (pRequest.kind == qv::TDialogRequest::Kind::ModalForm && pRequest.form != nullptr &&
            pRequest.form->objectName() == u"FrmFestivos"_qs) {
            auto* lCmbPais = pRequest.form->findChild<QComboBox*>(u"CmbPais"_qs);
            lInPaises = lCmbPais == nullptr ? -1 : lCmbPais->count();
            return static_cast<int>(qv::mrCancel);
        }
        lSlErrores << pRequest.text;
        return static_cast<int>(qv::mrOk);
    });
    // click() runs the connected slots before it returns, so the handler has already filled both
    // results when they are checked.
    lBoton->click();
    EXPECT_TRUE(lSlErrores.isEmpty()) << lSlErrores.join(u'\n').toStdString();
    EXPECT_EQ(lInPaises, 13) << "every shipped country is offered";
}
