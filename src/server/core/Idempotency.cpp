#include "server/core/Idempotency.h"

#include "server/core/access/Passwords.h"
#include "server/core/common/ApiError.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace qgn::server::idempotency {

namespace {

// How long a request waits on PostgreSQL for another connection's request with its key.
constexpr auto kWaitForOther = std::chrono::seconds(10);

struct Stored {
    std::string request;
    int status = 0;
    std::string answer;
};

QDateTime Now() {
    return QDateTime::currentDateTime();
}

Statement Run(Database& db, const QString& sql, const QVariantList& binds) {
    Statement query = db.Reuse(sql);
    for (const QVariant& bind : binds) {
        query->addBindValue(bind);
    }
    Database::Exec(query);
    return query;
}

QVariantList KeyBinds(const Owner& owner, const std::string& key) {
    return {QString::fromStdString(owner.user), QString::fromStdString(owner.alias),
            QString::fromStdString(key)};
}

// Keys past their day are removed at most once a minute per server, inside a write that holds
// the writer anyway, as failed logins are; a key past its day that is still there is read as
// gone (see Find).
void PruneExpired(Database& db, const QDateTime& now) {
    // By database, so that one database's prunes do not keep another's from its turn.
    static std::mutex mutex;
    static std::map<const Database*, qint64> lastPrune;
    const qint64 second = now.toSecsSinceEpoch();
    {
        const std::lock_guard lock(mutex);
        qint64& last = lastPrune[&db];
        if (second - last < 60) {
            return;
        }
        last = second;
    }
    Run(db, "delete from qgn_idempotency where created < ?",
        {db.BindDateTime(now.addSecs(-kKeepSeconds))});
}

std::optional<Stored> Find(Database& db, const Owner& owner, const std::string& key,
                           const QDateTime& now) {
    QVariantList binds = KeyBinds(owner, key);
    binds << db.BindDateTime(now.addSecs(-kKeepSeconds));
    Statement query = Run(db,
                          "select request_hash, status, answer from qgn_idempotency where "
                          "user_code = ? and alias = ? and key_text = ? and created >= ?",
                          binds);
    if (!query->next()) {
        return std::nullopt;
    }
    return Stored{query->value(0).toString().toStdString(), query->value(1).toInt(),
                  query->value(2).toString().toStdString()};
}

// On PostgreSQL two connections may run the same key at once; the second waits here for the
// first's transaction to end (a lock of the transaction, on the key's hash), so that it then
// finds the first's answer instead of writing again. SQLite's writer already runs one at a time.
void WaitForOtherRequest(Database& db, const Owner& owner, const std::string& key) {
    if (db.GetEngine() != Engine::Postgres) {
        return;
    }
    const std::string hash = passwords::TokenHash(owner.alias + '\n' + owner.user + '\n' + key);
    const qint64 lock = static_cast<qint64>(std::stoull(hash.substr(0, 15), nullptr, 16));
    const auto until = std::chrono::steady_clock::now() + kWaitForOther;
    while (true) {
        Statement query = Run(db, "select pg_try_advisory_xact_lock(?)", {lock});
        if (query->next() && query->value(0).toBool()) {
            return;
        }
        if (std::chrono::steady_clock::now() >= until) {
            throw ApiError::Conflict("Otra petición con la misma clave de reintento "
                                     "(Idempotency-Key) se está atendiendo todavía; espere unos "
                                     "segundos y vuelva a intentarlo.");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A key past its day that the prune has not reached yet makes way for its new use. Inside a
// change (replace false) a key within its day that is there already is another copy of the
// request, which stored it first: the insert fails, and with it the change.
void Store(Database& db, const Owner& owner, const std::string& key, const std::string& request,
           const Response& response, const QDateTime& now, bool replace) {
    QVariantList binds = KeyBinds(owner, key);
    binds << QString::fromStdString(request) << response.status
          << QString::fromStdString(response.body) << db.BindDateTime(now);
    QString sql = "insert into qgn_idempotency (user_code, alias, key_text, request_hash, status, "
                  "answer, created) values (?, ?, ?, ?, ?, ?, ?) on conflict (user_code, alias, "
                  "key_text) do update set request_hash = excluded.request_hash, status = "
                  "excluded.status, answer = excluded.answer, created = excluded.created";
    if (!replace) {
        sql += " where qgn_idempotency.created < ?";
        binds << db.BindDateTime(now.addSecs(-kKeepSeconds));
    }
    Statement query = Run(db, sql, binds);
    if (query->numRowsAffected() == 0) {
        throw DbError(DbError::Kind::UniqueViolation, "the idempotency key is stored already");
    }
}

Response Replay(const Stored& stored, const std::string& request) {
    if (stored.request != request) {
        throw ApiError::Invalid("La clave de reintento (Idempotency-Key) ya se usó con otra "
                                "petición; cada cambio lleva una clave propia.");
    }
    Response response;
    response.status = stored.status;
    response.body = stored.answer;
    response.headers = {{"Idempotency-Replayed", "true"}};
    return response;
}

} // namespace

void CheckKey(const std::string& key) {
    const bool fits = !key.empty() && key.size() <= kMaxKeyLength &&
                      std::all_of(key.begin(), key.end(), [](char c) {
                          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                 (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                                 c == ':';
                      });
    if (!fits) {
        throw ApiError::BadRequest("La clave de reintento (Idempotency-Key) no es válida: debe "
                                   "tener de 1 a " +
                                   std::to_string(kMaxKeyLength) +
                                   " letras sin acentos, cifras o los signos - _ . :");
    }
}

Response Run(Database& db, const Owner& owner, const std::string& key, const std::string& request,
             const std::function<Response()>& handle) {
    const std::string requestHash = passwords::TokenHash(request);
    RequestTransaction tx(db);
    const QDateTime now = Now();
    WaitForOtherRequest(db, owner, key);
    if (const std::optional<Stored> stored = Find(db, owner, key, now)) {
        return Replay(*stored, requestHash);
    }
    PruneExpired(db, now);
    Response response = handle();
    if (response.status >= 500) {
        return response;
    }
    Store(db, owner, key, requestHash, response, now, true);
    tx.Commit();
    return response;
}

Response RunSingleWrite(Database& db, const Owner& owner, const std::string& key,
                        const std::string& request, const std::string& success,
                        const std::function<Response()>& handle) {
    const std::string requestHash = passwords::TokenHash(request);
    const QDateTime now = Now();
    if (const std::optional<Stored> stored = Find(db, owner, key, now)) {
        return Replay(*stored, requestHash);
    }
    Response answered;
    answered.body = success;
    // Takes copies: the Write may run it on another thread.
    db.AddToNextWrite([&db, owner, key, requestHash, answered, now] {
        PruneExpired(db, now);
        Store(db, owner, key, requestHash, answered, now, false);
    });
    struct Forget {
        Database& db;
        ~Forget() { db.ForgetNextWrite(); }
    } forget{db};
    Response response;
    try {
        response = handle();
    } catch (const DbError& error) {
        // Another copy of this request stored the key first; its answer is the one to give.
        if (error.GetKind() == DbError::Kind::UniqueViolation) {
            if (const std::optional<Stored> stored = Find(db, owner, key, Now())) {
                return Replay(*stored, requestHash);
            }
        }
        throw;
    }
    if (db.NextWriteTookIt() || response.status >= 500) {
        return response;
    }
    // Refused, or written nothing: perhaps because a copy of the request stored the same change
    // meanwhile (the row it inserts is there), and then that copy's answer is this one's too.
    db.ForgetNextWrite();
    try {
        if (const std::optional<Stored> stored = Find(db, owner, key, Now())) {
            return Replay(*stored, requestHash);
        }
        db.Write([&] { Store(db, owner, key, requestHash, response, now, false); });
    } catch (const DbError& error) {
        if (error.GetKind() != DbError::Kind::UniqueViolation) {
            throw;
        }
        if (const std::optional<Stored> stored = Find(db, owner, key, Now())) {
            return Replay(*stored, requestHash);
        }
        throw;
    }
    return response;
}

} // namespace qgn::server::idempotency
