#include "server/core/access/Sessions.h"

#include "server/core/access/ClientAddress.h"
#include "server/core/access/Passwords.h"
#include "server/core/access/SessionNotices.h"
#include "server/core/common/ApiError.h"
#include "server/core/common/IsoText.h"
#include "server/core/common/LocalClock.h"
#include "server/core/common/Log.h"
#include "server/core/common/UserCode.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace qgn::server::sessions {

namespace {

const char* const kRefused = "Usuario o contraseña incorrectos.";

QDateTime Now() {
    // Stored at whole seconds, as the columns keep them.
    return clock::LocalSecond();
}

// A hash to verify against when the user does not exist, so that an unknown user costs the
// same time as a wrong password.
const std::string& DummyHash() {
    static const std::string hash = passwords::Hash(passwords::Generate());
    return hash;
}

Statement Run(Database& db, const QString& sql, const QVariantList& values) {
    Statement query = db.Reuse(sql);
    for (const QVariant& value : values) {
        query->addBindValue(value);
    }
    Database::Exec(query);
    return query;
}

// The failed logins of a subject: one user from one source ("pair:USER|SOURCE") or one
// address for any user ("addr:ADDRESS").
struct Failures {
    int count = 0;
    QDateTime first;
    QDateTime lockedUntil;

    bool Locked(const QDateTime& now) const { return lockedUntil.isValid() && lockedUntil > now; }
};

// The failures still held against the subject. They are forgotten a window after the first of
// them and after the end of the last wait, not sooner: an attacker who comes back each time a
// wait ends finds the count where he left it, and the next wait longer.
Failures Read(Database& db, const LoginPolicy& policy, const QString& subject, const QDateTime& now,
              bool forUpdate) {
    // SQLite's transaction already holds the file's write lock; PostgreSQL needs the row's.
    const QString lock = forUpdate ? db.Sql().ForUpdate() : QString();
    Statement query = Run(db,
                          "select failures, first_failure, locked_until from qgn_login_failures "
                          "where subject = ?" +
                              lock,
                          {subject});
    Failures failures;
    if (!query->next()) {
        return failures;
    }
    failures.count = query->value(0).toInt();
    failures.first = Database::ReadDateTime(query->value(1));
    failures.lockedUntil = Database::ReadDateTime(query->value(2));
    query->finish();
    const bool windowOver =
        !failures.first.isValid() || failures.first.secsTo(now) > policy.windowSeconds;
    const bool waitOver =
        !failures.lockedUntil.isValid() || failures.lockedUntil.secsTo(now) > policy.windowSeconds;
    if (windowOver && waitOver) {
        return {};
    }
    return failures;
}

// Counts a failed attempt of a subject; from the limit on, each failure makes the subject wait,
// twice as long as the failure before, up to the longest wait.
void CountFailure(Database& db, const LoginPolicy& policy, const QString& subject, int limit,
                  const QDateTime& now) {
    Run(db,
        "insert into qgn_login_failures (subject, failures, first_failure, locked_until) "
        "values (?, 0, ?, null) on conflict (subject) do nothing",
        {subject, db.BindDateTime(now)});
    Failures failures = Read(db, policy, subject, now, true);
    if (failures.count == 0) {
        failures.first = now;
    }
    ++failures.count;
    QDateTime until = failures.lockedUntil;
    if (failures.count >= limit) {
        const int doublings = std::min(failures.count - limit, 20);
        const qint64 wait = std::min<qint64>(
            policy.lockSeconds, static_cast<qint64>(policy.firstLockSeconds) << doublings);
        until = now.addSecs(wait);
    }
    Run(db,
        "update qgn_login_failures set failures = ?, first_failure = ?, locked_until = ? "
        "where subject = ?",
        {failures.count, db.BindDateTime(failures.first), db.BindDateTime(until), subject});
}

void ClearFailures(Database& db, const QString& subject) {
    Run(db, "delete from qgn_login_failures where subject = ?", {subject});
}

// Rows of subjects whose failures are forgotten (see Read) are removed, or an attacker trying a
// new user code at each attempt would grow the table without end. Once a minute per server is
// enough, since the rows it leaves are ignored when read; called inside a write.
void PurgeForgottenFailures(Database& db, const LoginPolicy& policy, const QDateTime& now) {
    std::atomic<std::int64_t>& lastPurge = *policy.lastPurge;
    const std::int64_t second = now.toSecsSinceEpoch();
    std::int64_t last = lastPurge.load();
    if (second - last < 60 || !lastPurge.compare_exchange_strong(last, second)) {
        return;
    }
    const QVariant before = db.BindDateTime(now.addSecs(-policy.windowSeconds - 1));
    Run(db,
        "delete from qgn_login_failures where first_failure < ? and (locked_until is null or "
        "locked_until < ?)",
        {before, before});
}

std::vector<Company> CompaniesOf(Database& db, const QString& user) {
    Statement query = Run(db,
                          "select e.cod_empr, e.nom_empr from qgn_user_companies uc join "
                          "gn_empre e on e.cod_empr = uc.cod_empr where uc.user_code = ? "
                          "order by e.cod_empr",
                          {user});
    std::vector<Company> companies;
    while (query->next()) {
        companies.push_back({query->value(0).toInt(), query->value(1).toString().toStdString()});
    }
    return companies;
}

Session Fill(const QString& user, bool audit, const std::string& alias, std::string expires,
             std::vector<Company> companies) {
    Session session;
    session.user = user.toStdString();
    session.alias = alias;
    session.audit = audit;
    session.companies = std::move(companies);
    for (const Company& company : session.companies) {
        session.companyCodes.insert(company.code);
    }
    session.expires = std::move(expires);
    return session;
}

// Attempts of one user from one source, and attempts from one address, are checked one after
// the other in this process, each failure counted before the next attempt looks at the waits: a
// burst of parallel wrong passwords gets no more checks than the limit, and an attempt cut
// short (a server killed mid-login) leaves no count behind. The locks are striped by subject,
// so the table stays small whatever the number of addresses.
std::mutex& SubjectLock(const QString& subject) {
    static std::array<std::mutex, 64> locks;
    return locks[std::hash<std::string>{}(subject.toStdString()) % locks.size()];
}

// Only a network address can be held back as an address; the in-process transport ("local")
// has none.
bool IsNetworkAddress(const std::string& source) {
    return address::Canonical(source).has_value();
}

// What a source's failures are counted under (see address::CountedUnder).
std::string CountedSource(const std::string& source) {
    return address::CountedUnder(source).value_or(std::string("local"));
}

// The token is hashed together with the alias it was issued for, so that a copy of the
// sessions table (a database copied and served under another alias) holds nothing that
// matches a token there.
QString TokenHash(const std::string& alias, const std::string& token) {
    return QString::fromStdString(passwords::TokenHash(alias + '\n' + token));
}

[[noreturn]] void Refuse() {
    throw ApiError::Unauthorized(kRefused);
}

} // namespace

LoginResult Login(Database& db, const LoginPolicy& policy, const std::string& alias,
                  const std::string& userText, const std::string& password,
                  const std::string& source) {
    QString user;
    try {
        user = QString::fromStdString(NormaliseUserCode(userText));
    } catch (const std::runtime_error&) {
        passwords::Verify(DummyHash(), password);
        Refuse();
    }
    const bool fromAddress = IsNetworkAddress(source);
    const QString counted = QString::fromStdString(CountedSource(source));
    const QString pairSubject = "pair:" + user + "|" + counted;
    const QString addressSubject = "addr:" + counted;
    std::mutex& pairLock = SubjectLock(pairSubject);
    std::mutex& addressLock = SubjectLock(addressSubject);
    std::unique_lock<std::mutex> inTurnPair(pairLock, std::defer_lock);
    std::unique_lock<std::mutex> inTurnAddress(addressLock, std::defer_lock);
    if (!fromAddress || &pairLock == &addressLock) {
        inTurnPair.lock();
    } else {
        std::lock(inTurnPair, inTurnAddress);
    }
    const QDateTime now = Now();
    const Failures pair = Read(db, policy, pairSubject, now, false);
    // A waiting address refuses only the users who have failed from it: the others behind the
    // same address (an office behind one NAT) are not punished for an attacker among them. An
    // address that goes on failing while it waits is trying user codes it has not tried yet
    // (spraying one password over many accounts): from the block count on, every code waits.
    const Failures address =
        fromAddress ? Read(db, policy, addressSubject, now, false) : Failures{};
    const bool addressWaits =
        address.Locked(now) && (pair.count > 0 || address.count >= policy.addressBlockFailures);
    if (pair.Locked(now) || addressWaits) {
        throw ApiError::TooMany("Demasiados intentos fallidos de ingreso; espere unos "
                                "minutos y vuelva a intentarlo.");
    }

    Statement query =
        Run(db, "select password_hash, audit, active from qgn_users where user_code = ?", {user});
    const bool known = query->next();
    const std::string hash = known ? query->value(0).toString().toStdString() : DummyHash();
    const bool audit = known && query->value(1).toInt() != 0;
    const bool active = known && query->value(2).toInt() != 0;
    query->finish();
    const bool passwordOk = passwords::Verify(hash, password);
    if (!known || !active || !passwordOk) {
        {
            auto writer = db.WriteLock();
            Transaction tx(db);
            CountFailure(db, policy, pairSubject, policy.maxFailures, now);
            if (fromAddress) {
                CountFailure(db, policy, addressSubject, policy.addressMaxFailures, now);
            }
            PurgeForgottenFailures(db, policy, now);
            tx.Commit();
        }
        Refuse();
    }

    auto writer = db.WriteLock();
    LoginResult result;
    result.token = passwords::NewToken();
    // The session starts now, after the deliberately slow password check, not when the attempt
    // was counted.
    const QDateTime started = Now();
    const QDateTime expires =
        std::min(started.addSecs(policy.idleSeconds), started.addSecs(policy.maxSeconds));
    Transaction tx(db);
    ClearFailures(db, pairSubject);
    PurgeForgottenFailures(db, policy, started);
    Run(db, "delete from qgn_sessions where expires < ?", {db.BindDateTime(started)});
    Run(db,
        "insert into qgn_sessions (token_hash, user_code, alias, created, last_used, expires) "
        "values (?, ?, ?, ?, ?, ?)",
        {TokenHash(alias, result.token), user, QString::fromStdString(alias),
         db.BindDateTime(started), db.BindDateTime(started), db.BindDateTime(expires)});
    tx.Commit();
    result.session = Fill(user, audit, alias, iso::DateTimeText(expires, 'T').toStdString(),
                          CompaniesOf(db, user));
    return result;
}

namespace {

// The clocks of a session as whole seconds since the epoch, so that the checks of every request
// compare numbers rather than convert local times; 0 for a time the row lacks.
qint64 Seconds(const QDateTime& time) {
    return time.isValid() ? time.toSecsSinceEpoch() : 0;
}

void SetClocks(StoredSession& stored, const QDateTime& lastUsed, const QDateTime& expires) {
    stored.lastUsed = lastUsed;
    stored.expires = expires;
    stored.lastUsedSeconds = Seconds(lastUsed);
    stored.expiresSeconds = Seconds(expires);
    stored.expiresText = iso::DateTimeText(expires, 'T').toStdString();
}

// The session, its user's flags and the user's companies in one statement: a row per company,
// or a single row without one for a user who has none.
std::optional<StoredSession> ReadSession(Database& db, const QString& hash,
                                         const std::string& alias) {
    Statement query = Run(
        db,
        "select s.user_code, s.alias, s.last_used, s.expires, u.audit, u.active, e.cod_empr, "
        "e.nom_empr, s.created from qgn_sessions s join qgn_users u on u.user_code = s.user_code "
        "left join qgn_user_companies uc on uc.user_code = s.user_code "
        "left join gn_empre e on e.cod_empr = uc.cod_empr "
        "where s.token_hash = ? and s.alias = ? order by e.cod_empr",
        {hash, QString::fromStdString(alias)});
    if (!query->next()) {
        return std::nullopt;
    }
    StoredSession stored;
    stored.user = query->value(0).toString();
    SetClocks(stored, Database::ReadDateTime(query->value(2)),
              Database::ReadDateTime(query->value(3)));
    stored.audit = query->value(4).toInt() != 0;
    stored.active = query->value(5).toInt() != 0;
    stored.created = Database::ReadDateTime(query->value(8));
    stored.createdSeconds = Seconds(stored.created);
    do {
        if (!query->isNull(6)) {
            stored.companies.push_back(
                {query->value(6).toInt(), query->value(7).toString().toStdString()});
        }
    } while (query->next());
    return stored;
}

// Every request looks its session up, and a user's companies make it a row each. On SQLite the
// rows this thread's connection read are kept, by token, with the database's commit mark: as
// long as no other connection has committed since, they are what the statement would read
// again. This connection's own writes to them (the idle clock, a logout) change the kept copy
// too. Sessions that were never found are not kept.
struct KeptSession {
    Database::CommitMark mark;
    StoredSession stored;
};
constexpr std::size_t kKeptSessions = 256;
thread_local std::unordered_map<QString, KeptSession> t_keptSessions;

// On PostgreSQL the copies are the server's, kept as long as the database's notices allow (see
// KeptSessions).
std::optional<StoredSession> LookUpNoticed(Database& db, KeptSessions& kept, const QString& hash,
                                           const std::string& alias) {
    if (std::optional<StoredSession> copy = kept.Find(hash)) {
        return copy;
    }
    const std::optional<std::uint64_t> ticket = kept.Ticket();
    std::optional<StoredSession> stored = ReadSession(db, hash, alias);
    if (stored && ticket) {
        kept.Keep(*ticket, hash, *stored);
    }
    return stored;
}

std::optional<StoredSession> LookUp(Database& db, KeptSessions* kept, const QString& hash,
                                    const std::string& alias) {
    if (kept) {
        return LookUpNoticed(db, *kept, hash, alias);
    }
    // Read before the session: a commit that lands in between changes the next mark, and the
    // copy kept now is then read again rather than trusted.
    const std::optional<Database::CommitMark> mark = db.OthersCommitMark();
    if (mark) {
        const auto mine = t_keptSessions.find(hash);
        if (mine != t_keptSessions.end() && mine->second.mark == *mark) {
            return mine->second.stored;
        }
    }
    std::optional<StoredSession> stored = ReadSession(db, hash, alias);
    if (!mark) {
        return stored;
    }
    if (!stored) {
        t_keptSessions.erase(hash);
        return stored;
    }
    if (t_keptSessions.size() >= kKeptSessions) {
        t_keptSessions.clear();
    }
    t_keptSessions[hash] = KeptSession{*mark, *stored};
    return stored;
}

} // namespace

namespace {

// After an idle clock could not be written (a full disk), the clocks are left alone this long,
// so that a full disk costs one failed write and one log line per interval rather than per
// request.
constexpr qint64 kIdleClockPauseSeconds = 10;
std::atomic<qint64> g_idleClockPausedUntil{0};

// Moves the session's idle clock; false when it was left as it was. With more than half of the
// idle time left the write is skipped while another writer holds the lock, of this process or
// of another on the same SQLite file (a later request moves it), so that a read never queues
// behind saves for it; with less it waits its turn, or a session in constant use behind a busy
// writer would end idle.
bool MoveIdleClock(Database& db, const LoginPolicy& policy, const QString& hash,
                   const QDateTime& now, const QDateTime& oldExpires, const QDateTime& expires) {
    if (now.toSecsSinceEpoch() < g_idleClockPausedUntil.load()) {
        return false;
    }
    const bool urgent = now.secsTo(oldExpires) < policy.idleSeconds / 2;
    std::optional<std::unique_lock<WriterQueue>> writer =
        urgent ? std::optional(db.WriteLock()) : db.TryWriteLock();
    if (!writer) {
        return false;
    }
    const auto write = [&] {
        Run(db, "update qgn_sessions set last_used = ?, expires = ? where token_hash = ?",
            {db.BindDateTime(now), db.BindDateTime(expires), hash});
    };
    try {
        // Another process writing the same SQLite file does not hold the read either.
        if (urgent) {
            write();
        } else {
            db.WithoutBusyWait(write);
        }
    } catch (const DbError& error) {
        // A connection that is gone fails the read next, and that is reported; a clock that
        // cannot be stored only shortens the session.
        if (error.GetKind() == DbError::Kind::Connection) {
            throw;
        }
        g_idleClockPausedUntil = now.toSecsSinceEpoch() + kIdleClockPauseSeconds;
        log::Line("no se pudo guardar el último uso de una sesión (se reintentará en " +
                  std::to_string(kIdleClockPauseSeconds) + " s): " + error.what());
        return false;
    }
    return true;
}

} // namespace

std::optional<Session> Find(Database& db, const LoginPolicy& policy, const std::string& alias,
                            const std::string& token, KeptSessions* kept) {
    if (token.empty()) {
        return std::nullopt;
    }
    const QString hash = TokenHash(alias, token);
    std::optional<StoredSession> stored = LookUp(db, kept, hash, alias);
    if (!stored) {
        return std::nullopt;
    }
    // Stored at whole seconds, as the columns keep them.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (!stored->active || stored->expiresSeconds == 0 || stored->expiresSeconds <= now) {
        return std::nullopt;
    }
    // A session of a server without a longest life (or whose row lost its start) is bounded by
    // its idle clock alone.
    const qint64 end = stored->createdSeconds != 0 ? stored->createdSeconds + policy.maxSeconds : 0;
    if (end != 0 && end <= now) {
        return std::nullopt;
    }
    // The idle clock is moved at most once a minute: a write on every request would cost a
    // synchronous commit each time.
    if (stored->lastUsedSeconds == 0 ||
        now - stored->lastUsedSeconds >= std::min(60, policy.idleSeconds / 2)) {
        const QDateTime moment = Now();
        const QDateTime last =
            stored->created.isValid() ? stored->created.addSecs(policy.maxSeconds) : QDateTime();
        const QDateTime moved = last.isValid() ? std::min(moment.addSecs(policy.idleSeconds), last)
                                               : moment.addSecs(policy.idleSeconds);
        if (MoveIdleClock(db, policy, hash, moment, stored->expires, moved)) {
            SetClocks(*stored, moment, moved);
            if (kept) {
                kept->Update(hash, *stored);
            } else if (auto mine = t_keptSessions.find(hash); mine != t_keptSessions.end()) {
                mine->second.stored = *stored;
            }
        }
    }
    return Fill(stored->user, stored->audit, alias, stored->expiresText,
                std::move(stored->companies));
}

bool Logout(Database& db, const std::string& alias, const std::string& token, KeptSessions* kept) {
    const QString hash = TokenHash(alias, token);
    t_keptSessions.erase(hash);
    if (kept) {
        kept->Forget(hash);
    }
    auto writer = db.WriteLock();
    Statement query = Run(db, "delete from qgn_sessions where token_hash = ?", {hash});
    return query->numRowsAffected() > 0;
}

} // namespace qgn::server::sessions
