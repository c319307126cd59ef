#pragma once

#include "server/core/storage/Database.h"

#include <QString>
#include <QVariant>
#include <chrono>
#include <string>

namespace qgn::server {

// The new gn_calen rows of one calendar type that a bulk write stores (an import, a generation
// of holidays, "Generar año"), many to a statement. Binding a value through QtSql costs more
// than the database's own work on the row, so the type, the user and the stamp are bound once
// per statement and the days go in one more value, a JSON list of [date, tip_dias, ind_labo]
// that the database itself takes apart. Rows are stored as the batch fills and by Flush, which
// must run before the transaction commits.
class DayInserts {
public:
    // stamp as Database::BindDateTime gives it.
    DayInserts(Database& db, int company, const QString& initials, int type, const QString& user,
               const QVariant& stamp);
    DayInserts(const DayInserts&) = delete;
    DayInserts& operator=(const DayInserts&) = delete;

    // tipDias and indLabo are the one-letter codes (H/D/F, S/N), which need no JSON escape;
    // anything but a letter raises DbError.
    void Add(std::chrono::sys_days day, char tipDias, char indLabo);
    // Stores the rows still waiting; raises DbError when they cannot be stored.
    void Flush();

private:
    Database& m_db;
    QVariant m_company;
    QVariant m_initials;
    QVariant m_type;
    QVariant m_user;
    QVariant m_stamp;
    std::string m_days;
    int m_count = 0;
};

} // namespace qgn::server
