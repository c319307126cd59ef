// quorva-host: the desktop shell that loads one module of the suite by path, hands it the
// session's values and shows its main form.

#include "host/HostModule.h"
#include "host/HostOptions.h"
#include "host/HostTranslations.h"
#include "host/HostWindow.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

void Report(const QString& text) {
    std::fprintf(stderr, "quorva-host: %s\n", text.toLocal8Bit().constData());
}

// Looks only at whether the variables are set, not at whether a display answers. An explicit
// QT_QPA_PLATFORM counts, so the user's choice of platform is kept.
bool HasDisplay() {
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

QStringList Arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    return args;
}

int WriteScreenshot(HostWindow& window, const QString& path) {
    QWidget* form = window.ModuleForm();
    // With no embedded form, the empty area is captured instead.
    QWidget* shown = form != nullptr ? form : window.ModuleArea();
    // The event loop never starts in this mode, so pending show and layout events are handled
    // here, before the picture is taken.
    QApplication::processEvents();
    if (!shown->grab().save(path, "PNG")) {
        Report(QStringLiteral("no se pudo escribir la captura en «%1»").arg(path));
        return 1;
    }
    Report(QStringLiteral("captura escrita en %1").arg(path));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Parsed before QApplication exists, so help, version and option errors work without a
    // display. Exit code 2 marks bad input or no display; 1 marks a failed load or capture.
    const auto parsed = ReadOptions(Arguments(argc, argv));
    if (const QString* error = std::get_if<QString>(&parsed)) {
        Report(*error);
        return 2;
    }
    const HostOptions& hostOptions = std::get<HostOptions>(parsed);
    if (hostOptions.help) {
        std::fputs(HelpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (hostOptions.version) {
        std::printf("quorva-host %s\n", QV_HOST_VERSION);
        return 0;
    }
    if (auto notice = ParameterNotice(hostOptions.params)) {
        Report(*notice);
    }
    // The module's connection reads the authority from the environment, as every client of
    // the suite does; the nine load values have no place for it.
    if (!hostOptions.caFile.isEmpty()) {
        // Has to be set before the module is loaded, since its connection reads it from there.
        qputenv("QUORVA_CA_FILE", QFile::encodeName(hostOptions.caFile));
    }
    QString password;
    if (auto error = ReadPassword(hostOptions, password)) {
        Report(*error);
        return 2;
    }
    const bool screenshotOnly = !hostOptions.screenshot.isEmpty();
    if (!HasDisplay()) {
        if (!screenshotOnly) {
            Report(QStringLiteral("no hay pantalla (DISPLAY ni WAYLAND_DISPLAY); use --screenshot "
                                  "FICHERO.png para ver el módulo en una imagen"));
            return 2;
        }
        // QApplication picks its platform when it is constructed, so this must come before it.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorva-host"));
    // A missing translation is only reported; the host carries on.
    if (auto failure = InstallQtTranslations()) {
        Report(*failure);
    }
    // Declared before the window, which keeps a reference to it and unloads it in its destructor,
    // and so must be destroyed first.
    HostModule hostModule;
    HostWindow window(hostModule);

    QString error;
    QvWindowHandle handle = 0;
    if (auto failure = hostModule.Open(hostOptions.modulePath)) {
        error = *failure;
    } else {
        handle = hostModule.Load({hostOptions.protocol, hostOptions.alias, hostOptions.server,
                                  hostOptions.user, password, hostOptions.company,
                                  hostOptions.params, hostOptions.client},
                                 error);
    }
    // The temporary load values are gone by now, so fill overwrites this string's own buffer and
    // not a detached copy. Clearing alone would release the memory with the text still in it.
    password.fill(u'\0');
    password.clear();
    if (handle != 0) {
        if (auto failure = window.Embed(handle)) {
            error = *failure;
        }
    }

    if (screenshotOnly) {
        if (!error.isEmpty()) {
            Report(QStringLiteral("el módulo no se cargó: %1").arg(error));
            // Even a failed load may have left objects behind in the module.
            hostModule.Unload();
            return 1;
        }
        window.show();
        const int result = WriteScreenshot(window, hostOptions.screenshot);
        // Closing triggers the unload while the application still exists.
        window.close();
        return result;
    }

    window.show();
    if (!error.isEmpty()) {
        // Called after show, so that the notice is sized to the laid-out area.
        window.ShowError(QStringLiteral("El módulo no se cargó.\n\n%1").arg(error));
        // Fires once exec is running, so the dialog opens over a window that is already visible.
        QTimer::singleShot(0, &window, [&window, error] {
            QMessageBox::critical(&window, QStringLiteral("Quorva"),
                                  QStringLiteral("El módulo no se cargó.\n\n%1").arg(error));
        });
    }
    return app.exec();
}
