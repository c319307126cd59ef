#pragma once

#include "server/core/Database.h"

#include <QString>
#include <QVariant>
#include <vector>

namespace qgn::server {

// The new gn_calen rows of one calendar type that a bulk write stores (an import, a generation
// of holidays, "Generar año"), many to a statement. The type, the user, the stamp and act_esta
// are the same for every row of the write, so they are bound once per statement and each day
// binds only its date and its two codes: binding a value through QtSql costs more than the
// database's own work on it. Rows are stored as the batch fills and by Flush, which must run
// before the transaction commits.
class DayInserts {
public:
    // company, initials and type as the write binds them elsewhere; stamp as Database binds it.
    DayInserts(Database& db, int company, const QString& initials, int type, const QString& user,
               const QVariant& stamp);
    DayInserts(const DayInserts&) = delete;
    DayInserts& operator=(const DayInserts&) = delete;

    // date as Database::BindDate gives it.
    void Add(const QVariant& date, QChar tipDias, QChar indLabo);
    // Stores the rows still waiting; raises DbError when they cannot be stored.
    void Flush();

private:
    void Store(int rows, int first);

    Database& m_db;
    std::vector<QVariant> m_fixed;
    std::vector<QVariant> m_days;
};

} // namespace qgn::server
