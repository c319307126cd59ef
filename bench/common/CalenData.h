#pragma once

#include <QDate>

#include <functional>
#include <string>
#include <vector>

namespace qvbench {

// A generated gn_calen population: every company has every type of every initials, and every
// type has one row per day from `first` on.
struct DataSetSpec {
    std::string name; // names the cached file
    int companies = 0;
    std::vector<std::string> initials;
    int typesPerInitials = 0;
    QDate first;
    int days = 0;

    long long Rows() const;
};

DataSetSpec SmallSet(); // 10^3 rows
DataSetSpec LargeSet(); // 10^7 rows

// The month every benchmark opens: it lies inside both sets, for a type in the middle of the
// key range, so neither set finds it at the edge of its index.
struct MonthKey {
    int codEmpr = 0;
    std::string iniTipc;
    int codTipc = 0;
    QDate from;
    QDate to;
};
MonthKey ProbeMonth(const DataSetSpec& dataSet);

// How a day is stored in fec_cale: the same text the application server binds for a date.
std::string StoredDate(const QDate& day);

// Runs on a fresh, empty database file before the rows go in (the application server's own
// `init`, when the benchmark has one to measure), so its schema is the one under test.
using PrepareDatabase = std::function<void(const std::string& path)>;

// The folder that keeps generated data between runs of the same build (0700).
std::string CacheDir();

// Returns the path of a SQLite file holding the set, generating it when the cache has none.
// `variant` tells apart files prepared differently (with or without the server's schema).
std::string EnsureSqliteSet(const DataSetSpec& dataSet, const std::string& variant,
                            const PrepareDatabase& prepare);

// The statements that create the two tables when nobody else has created them.
const char* CalendarSchemaSql();

} // namespace qvbench
