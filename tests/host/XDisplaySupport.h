#pragma once

// A virtual X display for a test: Xvfb on a display number it picks itself, reachable only
// through its Unix socket and with a cookie of its own, the programs the test starts on it, the
// pointer and keyboard driven through the X server (xdotool), and pictures of the screen (xwd).
// Every wait is bounded, and whatever was started stops with the object, also when the test
// process itself is killed (each child is told to die with its parent).

#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <bit>
#include <functional>
#include <memory>
#include <optional>
#include <signal.h>
#include <sys/prctl.h>

namespace qvx {

// Waits until pFnListo answers true, looking every 100 ms, for at most pInMs milliseconds.
inline bool Esperar(const std::function<bool()>& pFnListo, int pInMs) {
    QDeadlineTimer lPlazo(pInMs);
    while (true) {
        if (pFnListo()) {
            return true;
        }
        if (lPlazo.hasExpired()) {
            return false;
        }
        QThread::msleep(100);
    }
}

// A child process stopped at the end of its scope: asked to end, then killed if it lingers.
class TProcesoHijo {
public:
    TProcesoHijo() {
        m_proceso.setProcessChannelMode(QProcess::MergedChannels);
        // Were the test killed (ctest's timeout does that), nothing would be left running.
        m_proceso.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
    TProcesoHijo(const TProcesoHijo&) = delete;
    TProcesoHijo& operator=(const TProcesoHijo&) = delete;
    ~TProcesoHijo() { Detener(); }

    QProcess& Proceso() { return m_proceso; }
    bool Vivo() const { return m_proceso.state() != QProcess::NotRunning; }

    // What the program writes goes to a file, so that a full pipe nobody reads never stops it.
    void EscribirEn(const QString& pStFichero) {
        m_stFichero = pStFichero;
        m_proceso.setStandardOutputFile(pStFichero);
    }

    // What the program wrote so far.
    QString Salida() const {
        QFile lFichero(m_stFichero);
        return lFichero.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(lFichero.readAll())
                                                  : QString();
    }

    void Detener() {
        if (!Vivo()) {
            return;
        }
        m_proceso.terminate();
        if (!m_proceso.waitForFinished(5000)) {
            m_proceso.kill();
            m_proceso.waitForFinished(5000);
        }
    }

private:
    QProcess m_proceso;
    QString m_stFichero;
};

struct TGeometria {
    qulonglong id = 0;
    QRect rect;
};

class TPantallaX {
public:
    // The programs this needs and does not find, empty when all are there.
    static QStringList ProgramasQueFaltan() {
        QStringList lSlFaltan;
        for (const QString& lStPrograma : {u"Xvfb"_qs, u"xdotool"_qs, u"xwd"_qs}) {
            if (QStandardPaths::findExecutable(lStPrograma).isEmpty()) {
                lSlFaltan << lStPrograma;
            }
        }
        return lSlFaltan;
    }

    // Starts the server; on failure says why, with the server's own words.
    std::optional<QString> Iniciar() {
        if (!m_dir.isValid()) {
            return u"no temporary folder for the display"_qs;
        }
        if (auto lStFallo = EscribirCookie()) {
            return lStFallo;
        }
        QProcess& lXvfb = m_xvfb.Proceso();
        // Only the number is read from its output; what it says goes to a file, so that a
        // full pipe never stops it.
        lXvfb.setProcessChannelMode(QProcess::SeparateChannels);
        lXvfb.setStandardErrorFile(Registro());
        // -displayfd: Xvfb takes the first free number and writes it once it accepts clients.
        lXvfb.start(u"Xvfb"_qs, {u"-displayfd"_qs, u"1"_qs, u"-nolisten"_qs, u"tcp"_qs, u"-auth"_qs,
                                 Cookie(), u"-screen"_qs, u"0"_qs, u"1280x1024x24"_qs});
        if (!lXvfb.waitForStarted(10000)) {
            return u"Xvfb did not start: "_qs + lXvfb.errorString();
        }
        QByteArray lBaNumero;
        const bool lBoListo = Esperar(
            [&] {
                lXvfb.waitForReadyRead(100);
                lBaNumero += lXvfb.readAllStandardOutput();
                return lBaNumero.contains('\n') || lXvfb.state() == QProcess::NotRunning;
            },
            20000);
        bool lBoNumero = false;
        const int lInNumero = lBaNumero.trimmed().toInt(&lBoNumero);
        if (!lBoListo || !lBoNumero) {
            const QString lStComo = lXvfb.state() == QProcess::NotRunning
                                        ? u"Xvfb ended without a display: "_qs
                                        : u"Xvfb gave no display number within 20 s: "_qs;
            m_xvfb.Detener();
            QFile lRegistro(Registro());
            lRegistro.open(QIODevice::ReadOnly);
            return lStComo + QString::fromLocal8Bit(lRegistro.readAll());
        }
        m_stDisplay = u":%1"_qs.arg(lInNumero);
        return std::nullopt;
    }

    const QString& Display() const { return m_stDisplay; }
    bool Vivo() const { return m_xvfb.Vivo(); }

    // The environment of a program on this display, and nowhere else.
    QProcessEnvironment Entorno() const {
        QProcessEnvironment lEntorno = QProcessEnvironment::systemEnvironment();
        lEntorno.remove(u"WAYLAND_DISPLAY"_qs);
        lEntorno.insert(u"DISPLAY"_qs, m_stDisplay);
        lEntorno.insert(u"XAUTHORITY"_qs, Cookie());
        lEntorno.insert(u"XDG_RUNTIME_DIR"_qs, m_dir.path());
        return lEntorno;
    }

    // One xdotool command; nullopt when it fails or hangs, the output otherwise.
    std::optional<QString> Xdotool(const QStringList& pSlArgumentos) const {
        QProcess lProceso;
        lProceso.setProcessEnvironment(Entorno());
        lProceso.start(u"xdotool"_qs, pSlArgumentos);
        if (!lProceso.waitForFinished(10000)) {
            lProceso.kill();
            lProceso.waitForFinished(2000);
            return std::nullopt;
        }
        if (lProceso.exitStatus() != QProcess::NormalExit || lProceso.exitCode() != 0) {
            return std::nullopt;
        }
        return QString::fromLocal8Bit(lProceso.readAllStandardOutput());
    }

    // The mapped top-level windows of a program, by its class name (WM_CLASS).
    QList<TGeometria> VentanasVisibles(const QString& pStClase) const {
        QList<TGeometria> lLsVentanas;
        // xdotool answers 1 when nothing matches: that is an empty list, not a failure.
        const auto lStIds = Xdotool(
            {u"search"_qs, u"--onlyvisible"_qs, u"--classname"_qs, u"^%1$"_qs.arg(pStClase)});
        if (!lStIds) {
            return lLsVentanas;
        }
        for (const QString& lStId : lStIds->split(u'\n', Qt::SkipEmptyParts)) {
            if (auto lRcGeometria = Geometria(lStId.toULongLong())) {
                lLsVentanas << *lRcGeometria;
            }
        }
        return lLsVentanas;
    }

    std::optional<TGeometria> Geometria(qulonglong pId) const {
        const auto lStSalida =
            Xdotool({u"getwindowgeometry"_qs, u"--shell"_qs, QString::number(pId)});
        if (!lStSalida) {
            return std::nullopt;
        }
        int x = 0, y = 0, w = 0, h = 0;
        for (const QString& lStLinea : lStSalida->split(u'\n', Qt::SkipEmptyParts)) {
            const QString lStValor = lStLinea.section(u'=', 1);
            if (lStLinea.startsWith(u"X="_qs)) {
                x = lStValor.toInt();
            } else if (lStLinea.startsWith(u"Y="_qs)) {
                y = lStValor.toInt();
            } else if (lStLinea.startsWith(u"WIDTH="_qs)) {
                w = lStValor.toInt();
            } else if (lStLinea.startsWith(u"HEIGHT="_qs)) {
                h = lStValor.toInt();
            }
        }
        return TGeometria{pId, QRect(x, y, w, h)};
    }

    // A click of button pInBoton (1 left, 3 right) at a point of the screen.
    bool Clic(const QPoint& pPunto, int pInBoton) const {
        return Xdotool({u"mousemove"_qs, u"--sync"_qs, QString::number(pPunto.x()),
                        QString::number(pPunto.y())}) &&
               Xdotool({u"click"_qs, QString::number(pInBoton)});
    }

    // The screen as it is now. Windows of another depth than the root (menus with an alpha
    // channel) are undefined in a picture of the root, so each given one is taken by itself
    // and laid over it.
    QImage Captura(const QList<TGeometria>& pLsEncima = {}) const {
        QImage lImagen = CapturaDe(u"-root"_qs, {});
        if (lImagen.isNull()) {
            return lImagen;
        }
        QPainter lPintor(&lImagen);
        for (const TGeometria& lRcVentana : pLsEncima) {
            const QImage lVentana = CapturaDe(u"-id"_qs, QString::number(lRcVentana.id));
            if (!lVentana.isNull()) {
                lPintor.drawImage(lRcVentana.rect.topLeft(), lVentana);
            }
        }
        return lImagen;
    }

    QImage CapturaDeVentana(qulonglong pId) const {
        return CapturaDe(u"-id"_qs, QString::number(pId));
    }

private:
    QString Cookie() const { return m_dir.filePath(u"Xauthority"_qs); }
    QString Registro() const { return m_dir.filePath(u"xvfb.log"_qs); }

    // One entry for any address and display number (the display is not known before Xvfb
    // picks it), as libXau reads it: family, address, number, name, data.
    std::optional<QString> EscribirCookie() {
        QFile lFichero(Cookie());
        if (!lFichero.open(QIODevice::WriteOnly) ||
            !lFichero.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            return u"the display's cookie cannot be written: "_qs + lFichero.errorString();
        }
        QByteArray lBaSecreto(16, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(lBaSecreto.data()), 4);
        QDataStream lFlujo(&lFichero);
        lFlujo.setByteOrder(QDataStream::BigEndian);
        const auto Campo = [&lFlujo](const QByteArray& pBaCampo) {
            lFlujo << quint16(pBaCampo.size());
            lFlujo.writeRawData(pBaCampo.constData(), int(pBaCampo.size()));
        };
        constexpr quint16 kFamiliaCualquiera = 0xFFFF;
        lFlujo << kFamiliaCualquiera;
        Campo({});
        Campo({});
        Campo("MIT-MAGIC-COOKIE-1");
        Campo(lBaSecreto);
        if (lFlujo.status() != QDataStream::Ok || !lFichero.flush()) {
            return u"the display's cookie cannot be written: "_qs + lFichero.errorString();
        }
        return std::nullopt;
    }

    QImage CapturaDe(const QString& pStQue, const QString& pStId) const {
        const QString lStFichero = m_dir.filePath(u"captura.xwd"_qs);
        QProcess lProceso;
        lProceso.setProcessEnvironment(Entorno());
        QStringList lSlArgumentos{u"-silent"_qs, pStQue};
        if (!pStId.isEmpty()) {
            lSlArgumentos << pStId;
        }
        lProceso.start(u"xwd"_qs, lSlArgumentos << u"-out"_qs << lStFichero);
        if (!lProceso.waitForFinished(10000) || lProceso.exitCode() != 0) {
            lProceso.kill();
            lProceso.waitForFinished(2000);
            return {};
        }
        QFile lFichero(lStFichero);
        return lFichero.open(QIODevice::ReadOnly) ? LeerXwd(lFichero.readAll()) : QImage();
    }

    // An xwd picture in Z format with 24 or 32 bits per pixel and 8-bit masks, the only kind a
    // TrueColor Xvfb screen gives; a null image for anything else.
    static QImage LeerXwd(const QByteArray& pBaDatos) {
        constexpr int kCampos = 25;
        if (pBaDatos.size() < kCampos * 4) {
            return {};
        }
        quint32 h[kCampos];
        QDataStream lFlujo(pBaDatos);
        lFlujo.setByteOrder(QDataStream::BigEndian);
        for (quint32& lCampo : h) {
            lFlujo >> lCampo;
        }
        const quint32 lTamCabecera = h[0], lFormato = h[2], lAncho = h[4], lAlto = h[5];
        const quint32 lOrden = h[7], lBits = h[11], lBytesPorFila = h[12], lColores = h[19];
        const quint32 lMascaras[3] = {h[14], h[15], h[16]};
        constexpr quint32 kZPixmap = 2;
        const quint32 lBytes = lBits / 8;
        const qint64 lInicio = qint64(lTamCabecera) + qint64(lColores) * 12;
        if (lFormato != kZPixmap || (lBytes != 3 && lBytes != 4) || lAncho == 0 || lAlto == 0 ||
            lAncho > 16384 || lAlto > 16384 || lBytesPorFila < lAncho * lBytes ||
            lInicio + qint64(lBytesPorFila) * lAlto > pBaDatos.size()) {
            return {};
        }
        const auto Canal = [](quint32 pValor, quint32 pMascara) {
            if (pMascara == 0) {
                return 0u;
            }
            return (pValor & pMascara) >> std::countr_zero(pMascara);
        };
        QImage lImagen(int(lAncho), int(lAlto), QImage::Format_RGB32);
        const auto* lPixeles = reinterpret_cast<const uchar*>(pBaDatos.constData()) + lInicio;
        for (quint32 y = 0; y < lAlto; ++y) {
            const uchar* lFila = lPixeles + qint64(y) * lBytesPorFila;
            auto* lDestino = reinterpret_cast<QRgb*>(lImagen.scanLine(int(y)));
            for (quint32 x = 0; x < lAncho; ++x) {
                const uchar* p = lFila + x * lBytes;
                quint32 lValor = 0;
                for (quint32 b = 0; b < lBytes; ++b) {
                    // byte order 0 is LSBFirst: the first byte is the lowest.
                    const quint32 lPeso = lOrden == 0 ? b : lBytes - 1 - b;
                    lValor |= quint32(p[b]) << (8 * lPeso);
                }
                lDestino[x] =
                    qRgb(int(Canal(lValor, lMascaras[0])), int(Canal(lValor, lMascaras[1])),
                         int(Canal(lValor, lMascaras[2])));
            }
        }
        return lImagen;
    }

    QTemporaryDir m_dir;
    TProcesoHijo m_xvfb;
    QString m_stDisplay;
};

} // namespace qvx
