#pragma once

// A calendar database of its own for each test: a SQLite file in a temporary folder or a
// database in a PostgreSQL cluster the test starts, initialised by the server's administration,
// with companies 1 and 2 and a user who may use both.
#include <Admin.h>
#include <PgCluster.h>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <SDCOMConnection.h>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

enum class Motor { SQLite, PostgreSQL };

inline std::string NombreDeMotor(const ::testing::TestParamInfo<Motor>& info) {
    return info.param == Motor::SQLite ? "SQLite" : "PostgreSQL";
}

class ServidorDePrueba {
public:
    static constexpr const char* kUsuario = "PRUEBA";
    static constexpr const char* kClave = "clave-de-prueba-larga";

    explicit ServidorDePrueba(Motor motor = Motor::SQLite) : m_motor(motor) {
        if (!m_dir.isValid()) {
            throw std::runtime_error("no se pudo crear la carpeta temporal");
        }
        if (motor == Motor::PostgreSQL) {
            m_cluster = qv::testing::PgCluster::Shared();
            m_dsn = m_cluster->CreateDatabase("calendario");
        } else {
            m_dsn = m_dir.filePath("calendario.db").toStdString();
        }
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

    // Writes straight into the database, for rows the server would never take (company 0).
    void Ejecutar(const QString& sql) const {
        if (m_motor == Motor::PostgreSQL) {
            // postgresql://postgres@/NAME?host=SOCKETDIR
            const auto start = m_dsn.find("@/") + 2;
            m_cluster->Sql(sql.toStdString(), m_dsn.substr(start, m_dsn.find('?') - start));
            return;
        }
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
    Motor m_motor;
    std::shared_ptr<qv::testing::PgCluster> m_cluster;
    QTemporaryDir m_dir;
    std::string m_dsn;
};
