// `qgncalen-server backup`: a consistent copy of a SQLite database taken while a server may be
// writing to it, through SQLite's own online backup rather than a copy of the file (which can
// catch a page half-written, and misses what still sits in the -wal file).
#include "server/core/Admin.h"

#include "server/core/storage/Dsn.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace qgn::server::admin {

namespace {

// Closes the handle on every path out.
struct SqliteHandle {
    sqlite3* db = nullptr;
    ~SqliteHandle() { sqlite3_close_v2(db); }
};

std::string Why(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "sin memoria";
}

void OpenSqlite(SqliteHandle& handle, const std::string& path, int flags, const char* what) {
    if (sqlite3_open_v2(path.c_str(), &handle.db, flags, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("No se pudo abrir ") + what + " " + path + ": " +
                                 Why(handle.db) + ".");
    }
    sqlite3_busy_timeout(handle.db, 10000);
}

// The copy is made for its owner alone, like the database it copies, and an existing file is
// never overwritten: it may be the only good copy there is.
void CreateCopyFile(const std::string& to) {
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error(errno == EEXIST
                                     ? "Ya existe " + to + "; elija otro nombre para la copia."
                                     : "No se pudo crear la copia " + to + ": " +
                                           std::strerror(errno) + ".");
    }
    ::close(fd);
}

void CopyPages(sqlite3* source, sqlite3* copy) {
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
    if (backup == nullptr) {
        throw std::runtime_error("No se pudo empezar la copia: " + Why(copy) + ".");
    }
    // All pages in one step, so a write in between cannot make the copy start over; a writer
    // holding the lock at that moment is waited for, a few times.
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < 50; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        throw std::runtime_error("La copia no se completó: " + std::string(sqlite3_errstr(rc)) +
                                 ".");
    }
}

void CheckCopy(sqlite3* copy) {
    sqlite3_stmt* statement = nullptr;
    std::string verdict;
    if (sqlite3_prepare_v2(copy, "PRAGMA quick_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        verdict = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    if (verdict != "ok") {
        throw std::runtime_error("La copia no pasó la comprobación de integridad: " + verdict +
                                 ".");
    }
}

} // namespace

void Backup(const std::string& dsn, const std::string& to) {
    const DsnTarget target = ParseDsn(dsn);
    if (target.engine == Engine::Postgres) {
        throw std::runtime_error(
            "Una base PostgreSQL se copia con pg_dump, sin detener el servidor: pg_dump "
            "--format=custom --file=" +
            to + " --dbname='" + target.Display().toStdString() +
            "' (la contraseña, si hace falta, en ~/.pgpass o PGPASSFILE).");
    }
    if (to.empty()) {
        throw std::runtime_error("Falta el archivo de la copia (--to).");
    }
    const std::string path = QFile::encodeName(target.path).toStdString();
    if (!QFileInfo::exists(target.path)) {
        throw std::runtime_error("No existe la base de datos " + target.path.toStdString() + ".");
    }
    CreateCopyFile(to);
    try {
        SqliteHandle source;
        OpenSqlite(source, path, SQLITE_OPEN_READWRITE, "la base de datos");
        SqliteHandle copy;
        OpenSqlite(copy, to, SQLITE_OPEN_READWRITE, "la copia");
        CopyPages(source.db, copy.db);
        CheckCopy(copy.db);
    } catch (...) {
        ::unlink(to.c_str());
        throw;
    }
}

} // namespace qgn::server::admin
