// The host window with the real calendar module loaded on a demonstration database through
// the local protocol.

#include "CalendarModule.h"
#include "DemoDatabaseTest.h"
#include "QtTestApp.h"
#include "host/HostModule.h"
#include "host/HostWindow.h"

#include <QApplication>
#include <QPointer>
#include <memory>

namespace {

// Drives a HostModule and a HostWindow through open, load, embed, show and close, with a real
// login on the demonstration database. SetUp opens the module library, and Valores supplies the
// login values that a test loads as they are or alters first. The module is a fixture member and
// the windows are locals of the tests, so a window is destroyed before the module it refers to.
class HostWindowTest : public DemoDatabaseTest {
protected:
    void SetUp() override {
        DemoDatabaseTest::SetUp();
        // A fatal assertion inside the base SetUp returns only from that function, so without this
        // check the module would be opened on a half-prepared fixture.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_FALSE(m_modulo.Open(QString::fromLatin1(qv::testing::CalendarModule())).has_value());
    }

    LoadValues Valores() const {
        return {u"local"_qs,
                QString(),
                m_base.QDsn(),
                u"DEMO"_qs,
                m_base.DemoPassword(),
                u"1"_qs,
                u"BI QGnCalen Calendarios"_qs,
                u"1.0;2024-03-01"_qs};
    }

    HostModule m_modulo;
};

} // namespace

TEST_F(HostWindowTest, ModuleFormFillsTheAreaFollowsItsSizeAndGoesOnClose) {
    HostWindow lVentana(m_modulo);
    QString lStError;
    const QvWindowHandle lHandle = m_modulo.Load(Valores(), lStError);
    ASSERT_NE(lHandle, 0u) << lStError.toStdString();
    ASSERT_FALSE(lVentana.Embed(lHandle).has_value());
    lVentana.show();

    // QPointer turns null when the widget is deleted, which lets the check after close() detect
    // the freed form without touching a dangling pointer.
    QPointer<QWidget> lForma = lVentana.ModuleForm();
    ASSERT_TRUE(lForma);
    EXPECT_EQ(lForma->objectName(), u"FrmGnCalen"_qs);
    EXPECT_EQ(lForma->parentWidget(), lVentana.ModuleArea());
    EXPECT_FALSE(lForma->isWindow());

    lVentana.resize(1100, 760);
    QApplication::processEvents();
    EXPECT_EQ(lForma->size(), lVentana.ModuleArea()->size());

    lVentana.close();
    QApplication::processEvents();
    EXPECT_FALSE(lForma) << "closing the host unloads the module, which frees its form";
    EXPECT_FALSE(m_modulo.IsLoaded());
}

TEST_F(HostWindowTest, WrongPasswordComesBackAsTheModulesMessage) {
    LoadValues lRcValores = Valores();
    lRcValores.password = u"no-es-la-clave"_qs;
    QString lStError;
    EXPECT_EQ(m_modulo.Load(lRcValores, lStError), 0u);
    EXPECT_FALSE(lStError.isEmpty());
    EXPECT_FALSE(lStError.contains(u"no-es-la-clave"_qs));
    EXPECT_FALSE(m_modulo.IsLoaded());
    // The load has failed, so this runs Unload with nothing loaded.
    m_modulo.Unload();
}

TEST_F(HostWindowTest, HandleOfNoWindowOfThisProcessIsRefused) {
    HostWindow lVentana(m_modulo);
    const auto lStError = lVentana.Embed(0x7ffffff0u);
    ASSERT_TRUE(lStError.has_value());
    EXPECT_TRUE(lStError->contains(u"no pertenece a este programa"_qs));
}
