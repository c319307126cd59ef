#pragma once

// A calendar database of its own for each test: a SQLite file in a temporary folder, initialised
// by the server's administration, with companies 1 and 2 and a user who may use both.
#include <Admin.h>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <SDCOMConnection.h>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

class ServidorDePrueba {
public:
    static constexpr const char* kUsuario = "PRUEBA";
    static constexpr const char* kClave = "clave-de-prueba-larga";

    ServidorDePrueba() {
        if (!m_dir.isValid()) {
            throw std::runtime_error("no se pudo crear la carpeta temporal");
        }
        m_dsn = m_dir.filePath("calendario.db").toStdString();
        namespace admin = qgn::server::admin;
        admin::InitDatabase(m_dsn);
        admin::AddCompany(m_dsn, 1, "Empresa Uno");
        admin::AddCompany(m_dsn, 2, "Empresa Dos");
        admin::AddUser(m_dsn, kUsuario, kClave, false, {1, 2});
    }

    const std::string& Dsn() const { return m_dsn; }

    SConnectionSettings Local() const {
        SConnectionSettings s;
        s.protocol = "local";
        s.alias = "calendario";
        s.server = QString::fromStdString(m_dsn);
        s.user = kUsuario;
        s.password = kClave;
        return s;
    }

    // Writes straight into the file, for rows the server would never take (company 0).
    void Ejecutar(const QString& sql) const {
        static std::atomic<int> next{0};
        const QString name = QStringLiteral("prueba-directa-%1").arg(next++);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(QString::fromStdString(m_dsn));
            if (!db.open()) {
                throw std::runtime_error(db.lastError().text().toStdString());
            }
            QSqlQuery q(db);
            if (!q.exec(sql)) {
                throw std::runtime_error(q.lastError().text().toStdString());
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

private:
    QTemporaryDir m_dir;
    std::string m_dsn;
};
