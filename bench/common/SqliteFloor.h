#pragma once

#include "CalenData.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <nlohmann/json.hpp>

#include <string>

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

QString UniqueConnectionName(const char* prefix);

} // namespace qvbench
