/*
 * Builds the calendar data the benchmarks read and keeps it as SQLite files in a cache folder. A
 * data set is described by a few counts and a first day, from which the row total, the probe month
 * and the rows themselves are derived, so equal descriptions give equal rows. EnsureSqliteSet
 * returns a cached file at once or has Generate build one under a temporary name: optional
 * preparation first, then the tables, the types, the days and the statistics. Failures in SQLite
 * surface as exceptions, which leave the final name untouched.
 */
#include "CalenData.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace qvbench {
namespace fs = std::filesystem;

// The first factor is widened, which makes each product 64-bit: 50 × 2 × 10 × 10000 = 10,000,000
// for the large set.
long long DataSetSpec::Rows() const {
    return static_cast<long long>(companies) * static_cast<long long>(initials.size()) *
           typesPerInitials * days;
}

DataSetSpec SmallSet() {
    // 2 × 1 × 2 × 250 = 1000 rows, ending on 2024-07-07; moving the first day or the count must
    // keep March 2024 inside.
    return {"1e3", 2, {"BI"}, 2, QDate(2023, 11, 1), 250};
}

DataSetSpec LargeSet() {
    // 10,000 days reach 2027-05-18, so the whole of 2024 is there for the year window.
    return {"1e7", 50, {"BI", "BP"}, 10, QDate(2000, 1, 1), 10000};
}

MonthKey ProbeMonth(const DataSetSpec& dataSet) {
    MonthKey key;
    // Rounds the middle up, so 50 gives 25 and 1 gives 1, never 0. The set needs at least one
    // entry in initials, as front() has no meaning on an empty vector.
    key.codEmpr = (dataSet.companies + 1) / 2;
    key.iniTipc = dataSet.initials.front();
    key.codTipc = (dataSet.typesPerInitials + 1) / 2;
    key.from = QDate(2024, 3, 1);
    key.to = QDate(2024, 3, 31);
    return key;
}

std::string StoredDate(const QDate& day) {
    return day.toString(Qt::ISODate).toStdString();
}

const char* CalendarSchemaSql() {
    // With fec_cale last in the key, the days of one type are neighbours in the index and a month
    // is one short range. "if not exists" lets this run after a preparation that has already
    // created the tables.
    return "create table if not exists gn_tipca ("
           " cod_empr smallint not null, cod_tipc smallint not null, ini_tipc char(2) not null,"
           " nom_tipc varchar(30), act_usua char(8), act_hora timestamp, act_esta char(1),"
           " primary key (cod_empr, cod_tipc, ini_tipc));"
           "create table if not exists gn_calen ("
           " cod_empr smallint not null, cod_tipc smallint not null, ini_tipc char(2) not null,"
           " fec_cale timestamp not null, tip_dias char(1) not null, ind_labo char(1) not null,"
           " act_usua char(8) not null, act_hora timestamp not null, act_esta char(1) not null,"
           " CAS_CONT integer,"
           " primary key (cod_empr, cod_tipc, ini_tipc, fec_cale));";
}

std::string CacheDir() {
    const char* overridden = std::getenv("QV_BENCH_CACHE");
    const fs::path dir = overridden != nullptr
                             ? fs::path(overridden)
                             : fs::temp_directory_path() / ("qv-bench-" QV_BENCH_BUILD_TAG);
    // An existing folder is accepted, and the 0700 mode is then set on it too, including one named
    // by QV_BENCH_CACHE.
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    return dir.string();
}

namespace {

// Owns one connection and turns SQLite's error codes into exceptions. Copying is disabled because
// two owners would close the same handle.
class Db {
public:
    explicit Db(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
            throw std::runtime_error("no se pudo abrir " + path + ": " + sqlite3_errmsg(db_));
        }
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void Exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            // The message belongs to SQLite, so it is copied before being freed.
            const std::string text = error != nullptr ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(std::string("falló «") + sql + "»: " + text);
        }
    }
    // The caller owns the statement and has to finalize it before the Db closes.
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("no se pudo preparar: ") + sqlite3_errmsg(db_));
        }
        return stmt;
    }
    void Step(sqlite3_stmt* stmt) {
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            throw std::runtime_error(std::string("falló una inserción: ") + sqlite3_errmsg(db_));
        }
        // A reset keeps the bound values, so the loops bind every parameter again for each row.
        sqlite3_reset(stmt);
    }

private:
    sqlite3* db_ = nullptr;
};

// Each date is formatted once and reused for every type: 10,000 conversions for the large set
// instead of 10^7.
struct Day {
    std::string text;
    const char* kind;
    const char* working;
};

// Sundays are rest days, every 50th day a holiday; the mix only has to look like a calendar.
std::vector<Day> DaysOf(const DataSetSpec& dataSet) {
    std::vector<Day> days;
    days.reserve(static_cast<size_t>(dataSet.days));
    for (int i = 0; i < dataSet.days; ++i) {
        const QDate day = dataSet.first.addDays(i);
        const bool sunday = day.dayOfWeek() == 7;
        // Day 0 counts as a 50th day: 2000-01-01, a Saturday, becomes "F"/"N", the Sunday after it
        // "D"/"N" and the Monday "H"/"S".
        const bool holiday = !sunday && i % 50 == 0;
        days.push_back(
            {StoredDate(day), sunday ? "D" : (holiday ? "F" : "H"), sunday || holiday ? "N" : "S"});
    }
    return days;
}

// SQLITE_STATIC makes SQLite keep the pointer without copying, so the text must stay alive and
// unchanged until the row has been stepped; a temporary passed here would dangle.
void BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
}

void InsertTypes(Db& db, const DataSetSpec& dataSet) {
    // "or ignore" passes over a type whose key is already there. The insert of days has no such
    // clause, so a repeated day throws.
    sqlite3_stmt* stmt = db.Prepare("insert or ignore into gn_tipca (cod_empr, cod_tipc, "
                                    "ini_tipc, nom_tipc, act_usua, act_hora, act_esta) "
                                    "values (?, ?, ?, ?, 'BENCH', '2024-01-01 00:00:00', 'A')");
    for (int empr = 1; empr <= dataSet.companies; ++empr) {
        for (const std::string& ini : dataSet.initials) {
            for (int tipc = 1; tipc <= dataSet.typesPerInitials; ++tipc) {
                const std::string name = "TIPO " + std::to_string(tipc);
                sqlite3_bind_int(stmt, 1, empr);
                sqlite3_bind_int(stmt, 2, tipc);
                BindText(stmt, 3, ini);
                BindText(stmt, 4, name);
                db.Step(stmt);
            }
        }
    }
    sqlite3_finalize(stmt);
}

// Rows go in key order inside one transaction through one prepared statement: the index is
// then only ever appended to, which keeps 10^7 rows to seconds.
void InsertDays(Db& db, const DataSetSpec& dataSet) {
    const std::vector<Day> days = DaysOf(dataSet);
    sqlite3_stmt* stmt = db.Prepare(
        "insert into gn_calen (cod_empr, cod_tipc, ini_tipc, fec_cale, tip_dias, ind_labo, "
        "act_usua, act_hora, act_esta) values (?, ?, ?, ?, ?, ?, 'BENCH', "
        "'2024-01-01 00:00:00', 'A')");
    // The nesting follows the primary key: company, type, initials, date. It gives key order only
    // while the set lists its initials in ascending order, as "BI", "BP" does.
    for (int empr = 1; empr <= dataSet.companies; ++empr) {
        for (int tipc = 1; tipc <= dataSet.typesPerInitials; ++tipc) {
            for (const std::string& ini : dataSet.initials) {
                for (const Day& day : days) {
                    sqlite3_bind_int(stmt, 1, empr);
                    sqlite3_bind_int(stmt, 2, tipc);
                    BindText(stmt, 3, ini);
                    BindText(stmt, 4, day.text);
                    sqlite3_bind_text(stmt, 5, day.kind, 1, SQLITE_STATIC);
                    sqlite3_bind_text(stmt, 6, day.working, 1, SQLITE_STATIC);
                    db.Step(stmt);
                }
            }
        }
    }
    sqlite3_finalize(stmt);
}

void Generate(const DataSetSpec& dataSet, const std::string& path, const PrepareDatabase& prepare) {
    // Leftovers of an interrupted build go first, journal files included, since SQLite could apply
    // an old -wal to the new database.
    fs::remove(path);
    fs::remove(path + "-wal");
    fs::remove(path + "-shm");
    if (prepare) {
        prepare(path);
    }
    Db db(path);
    // Leaves WAL mode if the preparation had set it, so the finished data is one file that a
    // single rename can move.
    db.Exec("pragma journal_mode = delete");
    db.Exec("pragma synchronous = off");
    // A negative size is in KiB: 262144 KiB is 256 MiB.
    db.Exec("pragma cache_size = -262144");
    db.Exec(CalendarSchemaSql());
    db.Exec("begin");
    InsertTypes(db, dataSet);
    InsertDays(db, dataSet);
    db.Exec("commit");
    // Run after the commit, so the planner's statistics describe the full tables.
    db.Exec("analyze");
}

} // namespace

std::string EnsureSqliteSet(const DataSetSpec& dataSet, const std::string& variant,
                            const PrepareDatabase& prepare) {
    // Gives names such as gn_calen-1e7-server-v1.sqlite. Only the set's name and the variant are
    // in it, so changed contents need a new name or version, or the old file is returned.
    const fs::path target =
        fs::path(CacheDir()) / ("gn_calen-" + dataSet.name + "-" + variant + "-v1.sqlite");
    if (fs::exists(target)) {
        return target.string();
    }
    const std::string building = target.string() + ".building";
    const auto start = std::chrono::steady_clock::now();
    Generate(dataSet, building, prepare);
    // The final name appears only once the build is complete, so the existence test above never
    // accepts a half-filled file.
    fs::rename(building, target);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "generated %lld rows of gn_calen in %.1f s: %s\n", dataSet.Rows(), seconds,
                 target.c_str());
    return target.string();
}

} // namespace qvbench
