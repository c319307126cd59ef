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

void Decir(const QString& pStTexto) {
    std::fprintf(stderr, "quorva-host: %s\n", pStTexto.toLocal8Bit().constData());
}

bool HasDisplay() {
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

QStringList Argumentos(int argc, char** argv) {
    QStringList lSlArgumentos;
    for (int i = 1; i < argc; ++i) {
        lSlArgumentos << QString::fromLocal8Bit(argv[i]);
    }
    return lSlArgumentos;
}

int WriteScreenshot(THostWindow& pVentana, const QString& pStFichero) {
    QWidget* lForma = pVentana.ModuleForm();
    QWidget* lQueCapturar = lForma != nullptr ? lForma : pVentana.ModuleArea();
    QApplication::processEvents();
    if (!lQueCapturar->grab().save(pStFichero, "PNG")) {
        Decir(QStringLiteral("no se pudo escribir la captura en «%1»").arg(pStFichero));
        return 1;
    }
    Decir(QStringLiteral("captura escrita en %1").arg(pStFichero));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const auto lOpciones = ReadOptions(Argumentos(argc, argv));
    if (const QString* lStError = std::get_if<QString>(&lOpciones)) {
        Decir(*lStError);
        return 2;
    }
    const THostOptions& hostOptions = std::get<THostOptions>(lOpciones);
    if (hostOptions.ayuda) {
        std::fputs(HelpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (hostOptions.version) {
        std::printf("quorva-host %s\n", QV_HOST_VERSION);
        return 0;
    }
    if (auto lStAviso = ParameterNotice(hostOptions.parametros)) {
        Decir(*lStAviso);
    }
    // The module's connection reads the authority from the environment, as every client of
    // the suite does; the nine load values have no place for it.
    if (!hostOptions.autoridad.isEmpty()) {
        qputenv("QUORVA_CA_FILE", QFile::encodeName(hostOptions.autoridad));
    }
    QString lStClave;
    if (auto lStError = ReadPassword(hostOptions, lStClave)) {
        Decir(*lStError);
        return 2;
    }
    const bool lBoCaptura = !hostOptions.captura.isEmpty();
    if (!HasDisplay()) {
        if (!lBoCaptura) {
            Decir(QStringLiteral("no hay pantalla (DISPLAY ni WAYLAND_DISPLAY); use --screenshot "
                                 "FICHERO.png para ver el módulo en una imagen"));
            return 2;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    QApplication lApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorva-host"));
    if (auto lStFallo = InstallQtTranslations()) {
        Decir(*lStFallo);
    }
    THostModule lModulo;
    THostWindow lVentana(lModulo);

    QString lStError;
    QvWindowHandle lHandle = 0;
    if (auto lStFallo = lModulo.Abrir(hostOptions.modulo)) {
        lStError = *lStFallo;
    } else {
        lHandle = lModulo.Cargar({hostOptions.protocolo, hostOptions.alias, hostOptions.servidor,
                                  hostOptions.usuario, lStClave, hostOptions.empresa,
                                  hostOptions.parametros, hostOptions.cliente},
                                 lStError);
    }
    lStClave.fill(u'\0');
    lStClave.clear();
    if (lHandle != 0) {
        if (auto lStFallo = lVentana.Incrustar(lHandle)) {
            lStError = *lStFallo;
        }
    }

    if (lBoCaptura) {
        if (!lStError.isEmpty()) {
            Decir(QStringLiteral("el módulo no se cargó: %1").arg(lStError));
            lModulo.Descargar();
            return 1;
        }
        lVentana.show();
        const int lInResultado = WriteScreenshot(lVentana, hostOptions.captura);
        lVentana.close();
        return lInResultado;
    }

    lVentana.show();
    if (!lStError.isEmpty()) {
        lVentana.ShowError(QStringLiteral("El módulo no se cargó.\n\n%1").arg(lStError));
        QTimer::singleShot(0, &lVentana, [&lVentana, lStError] {
            QMessageBox::critical(&lVentana, QStringLiteral("Quorva"),
                                  QStringLiteral("El módulo no se cargó.\n\n%1").arg(lStError));
        });
    }
    return lApp.exec();
}
