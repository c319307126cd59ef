/*
 * The constructor blocks while the server program fills the folder, then records its output and
 * whether it succeeded, so Lista() has to be true before the paths and the password mean anything.
 */
#pragma once

// A demonstration database made by qgncalen-server in a temporary folder, as scripts/run.sh
// makes it on first use.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class TBaseDeDemostracion {
public:
    TBaseDeDemostracion() {
        QProcess lProceso;
        // Merged so that Salida() also carries what the program wrote to standard error.
        lProceso.setProcessChannelMode(QProcess::MergedChannels);
        lProceso.start(QStringLiteral(QV_SERVER_PATH),
                       {"init", "--db", Base(), "--demo", "--password-file", FicheroClave()});
        lProceso.waitForFinished(120000);
        m_salida = QString::fromLocal8Bit(lProceso.readAll());
        // A program that never started still reports a normal exit with code 0; the missing
        // password file gives it away.
        m_lista = lProceso.exitStatus() == QProcess::NormalExit && lProceso.exitCode() == 0 &&
                  QFile::exists(FicheroClave());
    }

    bool Lista() const { return m_lista; }
    const QString& Salida() const { return m_salida; }
    QString Base() const { return m_dir.filePath(QStringLiteral("demo.db")); }
    QString FicheroClave() const { return m_dir.filePath(QStringLiteral("demo-password")); }
    QString Ruta(const QString& pStNombre) const { return m_dir.filePath(pStNombre); }

    QString Clave() const {
        QFile lFichero(FicheroClave());
        if (!lFichero.open(QIODevice::ReadOnly)) {
            return QString();
        }
        // Only the first line counts, without its line end.
        return QString::fromUtf8(lFichero.readLine()).trimmed();
    }

private:
    // Deletes the folder on destruction, so paths handed out last only as long as this object.
    QTemporaryDir m_dir;
    QString m_salida;
    bool m_lista = false;
};
