#pragma once

#include "CalenData.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <nlohmann/json.hpp>

#include <QStringList>

#include <string>
#include <vector>

namespace qvbench {

// The month's range query straight through QtSql: one connection, prepared once, every column
// of every row read. A connection belongs to the thread that opened it.
class SqliteMonthQuery {
public:
    explicit SqliteMonthQuery(const std::string& path);
    ~SqliteMonthQuery();
    SqliteMonthQuery(const SqliteMonthQuery&) = delete;
    SqliteMonthQuery& operator=(const SqliteMonthQuery&) = delete;

    // Returns the number of rows; with `rows`, also hands them over as JSON arrays.
    int Run(const MonthKey& key, nlohmann::json* rows = nullptr);

private:
    QString name_;
    QSqlQuery* query_ = nullptr;
};

// 31 single-row inserts, each its own commit, with the journal and sync mode given.
class SqliteMonthWriter {
public:
    SqliteMonthWriter(const std::string& path, const std::string& journalMode,
                      const std::string& synchronous);
    ~SqliteMonthWriter();
    SqliteMonthWriter(const SqliteMonthWriter&) = delete;
    SqliteMonthWriter& operator=(const SqliteMonthWriter&) = delete;

    void SaveMonth(int codEmpr, const std::string& iniTipc, int codTipc, int year, int month);
    void InsertDay(int codEmpr, const std::string& iniTipc, int codTipc, const QDate& day);

private:
    QString name_;
    QSqlQuery* insert_ = nullptr;
};

// The change history's row of one inserted day, as the server's schema has the table in the
// database the bench writes: the columns are read from the table when the insert is prepared,
// so that the floor follows the table as it changes. Known columns get what the server writes
// for an inserted day; any other column without a default gets a zero or an empty text, and a
// column the table gives a default or allows null to is left out. Prepared once, bound for
// every day, inside the caller's transaction.
class SqliteHistoryInsert {
public:
    explicit SqliteHistoryInsert(const QSqlDatabase& db);
    SqliteHistoryInsert(const SqliteHistoryInsert&) = delete;
    SqliteHistoryInsert& operator=(const SqliteHistoryInsert&) = delete;

    void InsertDay(int codEmpr, const QString& iniTipc, int codTipc, const QString& fecCale,
                   const QString& tipDias, const QString& indLabo);
    // The columns the insert writes, for the bench's notes.
    const QStringList& Columns() const { return columns_; }

private:
    enum class Value {
        Company,
        Initials,
        Type,
        Date,
        Operation,
        TipDias,
        IndLabo,
        User,
        Stamp,
        Client,
        Zero,
        Empty
    };
    QSqlQuery insert_;
    QStringList columns_;
    std::vector<Value> values_;
};

QString UniqueConnectionName(const char* prefix);

} // namespace qvbench
