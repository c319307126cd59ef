/*
 * Loads Qt's Spanish texts from the folder that the running Qt reports and installs them on the
 * application, returning a message at whichever step fails.
 */
#include "host/HostTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

std::optional<QString> InstallQtTranslations() {
    // The application must exist first, since it becomes the translator's parent.
    if (QCoreApplication::instance() == nullptr) {
        return QStringLiteral("las traducciones de Qt necesitan la aplicación ya creada");
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Owned by the application, so it lives exactly as long as the texts it translates.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_es"), folder)) {
        // Without this, the unused translator would stay with its parent until the application
        // ends.
        delete translator;
        return QStringLiteral("no se encontraron las traducciones de Qt al castellano "
                              "(qtbase_es) en «%1»; instale el paquete qt6-translations-l10n")
            .arg(folder);
    }
    if (!QCoreApplication::installTranslator(translator)) {
        delete translator;
        return QStringLiteral("no se pudieron instalar las traducciones de Qt al castellano");
    }
    return std::nullopt;
}
