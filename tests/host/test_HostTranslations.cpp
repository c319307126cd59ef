// Qt's own texts in the host: its standard buttons and the context menu of an edit read in
// Spanish once the host has installed Qt's translations.

#include "host/HostTranslations.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The menu is built anew on each call, so it shows the translations installed at that moment. The
// caller owns what createStandardContextMenu returns, hence the unique_ptr.
QStringList TextosDelMenu(QLineEdit& pEdicion) {
    std::unique_ptr<QMenu> lMenu(pEdicion.createStandardContextMenu());
    QStringList lSlTextos;
    for (QAction* lAccion : lMenu->actions()) {
        if (!lAccion->isSeparator()) {
            // Drops the mnemonic mark and the shortcut after the tab: "&Undo\tCtrl+Z" becomes
            // "Undo".
            lSlTextos << lAccion->text().remove(u'&').section(u'\t', 0, 0);
        }
    }
    return lSlTextos;
}

QString TextoDelBoton(QMessageBox::StandardButton pBoton) {
    QMessageBox lCaja;
    return lCaja.addButton(pBoton)->text().remove(u'&');
}

TEST(InstallQtTranslations, AnEditsButtonsAndMenuStayInSpanish) {
    // QApplication keeps references to argc and argv, so they must outlive it; static storage
    // ensures that.
    static int argc = 1;
    static char arg0[] = "test_HostTranslations";
    static char* argv[] = {arg0, nullptr};
    QApplication lApp(argc, argv);
    QLineEdit lEdicion;
    // The English texts are checked first so that the Spanish ones below can be credited to
    // InstallQtTranslations and not to the locale of the machine.
    ASSERT_EQ(TextoDelBoton(QMessageBox::Cancel), "Cancel") << "Qt starts in English";
    ASSERT_TRUE(TextosDelMenu(lEdicion).contains("Undo"));

    const auto lStFallo = InstallQtTranslations();
    ASSERT_FALSE(lStFallo.has_value()) << lStFallo->toStdString();
    EXPECT_EQ(TextoDelBoton(QMessageBox::Cancel), "Cancelar");
    EXPECT_EQ(TextoDelBoton(QMessageBox::Yes), QString::fromUtf8("Sí"));
    EXPECT_EQ(TextoDelBoton(QMessageBox::No), "No");
    // The edit existed before the translations were installed; its menu follows them because it is
    // created here.
    const QStringList lSlMenu = TextosDelMenu(lEdicion);
    EXPECT_TRUE(lSlMenu.contains("Deshacer")) << lSlMenu.join(", ").toStdString();
    EXPECT_FALSE(lSlMenu.contains("Undo"));
}

} // namespace
