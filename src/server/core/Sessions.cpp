#include "server/core/Sessions.h"

#include "server/core/Admin.h"
#include "server/core/ApiError.h"
#include "server/core/ClientAddress.h"
#include "server/core/IsoText.h"
#include "server/core/Passwords.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace qgn::server::sessions {

namespace {

const char* const kRefused = "Usuario o contraseña incorrectos.";

QDateTime Now() {
    // Stored at whole seconds, as the columns keep them.
    const QDateTime now = QDateTime::currentDateTime();
    return now.addMSecs(-now.time().msec());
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
    const QString lock = forUpdate && db.GetEngine() == Engine::Postgres ? " for update" : "";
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

Session Fill(const QString& user, bool audit, const std::string& alias, const QDateTime& expires,
             std::vector<Company> companies) {
    Session session;
    session.user = user.toStdString();
    session.alias = alias;
    session.audit = audit;
    session.companies = std::move(companies);
    for (const Company& company : session.companies) {
        session.companyCodes.insert(company.code);
    }
    session.expires = iso::DateTimeText(expires, 'T').toStdString();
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

// The token is hashed together with the alias it was issued for, so that a copy of the
// sessions table (a database copied and served under another alias) holds nothing that
// matches a token there.
QString TokenHash(const std::string& alias, const std::string& token) {
    return QString::fromStdString(passwords::TokenHash(alias + '\n' + token));
}

[[noreturn]] void Refuse(const LoginPolicy& policy) {
    std::this_thread::sleep_for(std::chrono::milliseconds(policy.failureDelayMs));
    throw ApiError::Unauthorized(kRefused);
}

} // namespace

LoginResult Login(Database& db, const LoginPolicy& policy, const std::string& alias,
                  const std::string& userText, const std::string& password,
                  const std::string& source) {
    QString user;
    try {
        user = QString::fromStdString(admin::NormaliseUserCode(userText));
    } catch (const std::runtime_error&) {
        passwords::Verify(DummyHash(), password);
        Refuse(policy);
    }
    const bool fromAddress = IsNetworkAddress(source);
    const QString pairSubject =
        "pair:" + user + "|" + QString::fromStdString(fromAddress ? source : "local");
    const QString addressSubject = "addr:" + QString::fromStdString(source);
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
    // same address (an office behind one NAT) are not punished for an attacker among them.
    const bool addressWaits =
        fromAddress && pair.count > 0 && Read(db, policy, addressSubject, now, false).Locked(now);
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
            tx.Commit();
        }
        // Counted: the next attempt may be checked while this one waits out its delay.
        inTurnAddress = {};
        inTurnPair = {};
        Refuse(policy);
    }

    auto writer = db.WriteLock();
    LoginResult result;
    result.token = passwords::NewToken();
    // The session starts now, after the deliberately slow password check, not when the attempt
    // was counted.
    const QDateTime started = Now();
    const QDateTime expires = started.addSecs(policy.idleSeconds);
    Transaction tx(db);
    ClearFailures(db, pairSubject);
    Run(db, "delete from qgn_sessions where expires < ?", {db.BindDateTime(started)});
    Run(db,
        "insert into qgn_sessions (token_hash, user_code, alias, created, last_used, expires) "
        "values (?, ?, ?, ?, ?, ?)",
        {TokenHash(alias, result.token), user, QString::fromStdString(alias),
         db.BindDateTime(started), db.BindDateTime(started), db.BindDateTime(expires)});
    tx.Commit();
    result.session = Fill(user, audit, alias, expires, CompaniesOf(db, user));
    return result;
}

namespace {

// A session as its one statement reads it.
struct StoredSession {
    QString user;
    bool audit = false;
    bool active = false;
    QDateTime lastUsed;
    QDateTime expires;
    std::vector<Company> companies;
};

// The session, its user's flags and the user's companies in one statement: a row per company,
// or a single row without one for a user who has none.
std::optional<StoredSession> ReadSession(Database& db, const QString& hash,
                                         const std::string& alias) {
    Statement query =
        Run(db,
            "select s.user_code, s.alias, s.last_used, s.expires, u.audit, u.active, e.cod_empr, "
            "e.nom_empr from qgn_sessions s join qgn_users u on u.user_code = s.user_code "
            "left join qgn_user_companies uc on uc.user_code = s.user_code "
            "left join gn_empre e on e.cod_empr = uc.cod_empr "
            "where s.token_hash = ? and s.alias = ? order by e.cod_empr",
            {hash, QString::fromStdString(alias)});
    if (!query->next()) {
        return std::nullopt;
    }
    StoredSession stored;
    stored.user = query->value(0).toString();
    stored.lastUsed = Database::ReadDateTime(query->value(2));
    stored.expires = Database::ReadDateTime(query->value(3));
    stored.audit = query->value(4).toInt() != 0;
    stored.active = query->value(5).toInt() != 0;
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

std::optional<StoredSession> LookUp(Database& db, const QString& hash, const std::string& alias) {
    // Read before the session: a commit that lands in between changes the next mark, and the
    // copy kept now is then read again rather than trusted.
    const std::optional<Database::CommitMark> mark = db.OthersCommitMark();
    if (mark) {
        const auto kept = t_keptSessions.find(hash);
        if (kept != t_keptSessions.end() && kept->second.mark == *mark) {
            return kept->second.stored;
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

std::optional<Session> Find(Database& db, const LoginPolicy& policy, const std::string& alias,
                            const std::string& token) {
    if (token.empty()) {
        return std::nullopt;
    }
    const QString hash = TokenHash(alias, token);
    std::optional<StoredSession> stored = LookUp(db, hash, alias);
    if (!stored) {
        return std::nullopt;
    }
    const QDateTime now = Now();
    if (!stored->active || !stored->expires.isValid() || stored->expires <= now) {
        return std::nullopt;
    }
    // The idle clock is moved at most once a minute: a write on every request would cost a
    // synchronous commit each time.
    QDateTime expires = stored->expires;
    if (!stored->lastUsed.isValid() ||
        stored->lastUsed.secsTo(now) >= std::min(60, policy.idleSeconds / 2)) {
        expires = now.addSecs(policy.idleSeconds);
        {
            auto writer = db.WriteLock();
            Run(db, "update qgn_sessions set last_used = ?, expires = ? where token_hash = ?",
                {db.BindDateTime(now), db.BindDateTime(expires), hash});
        }
        if (auto kept = t_keptSessions.find(hash); kept != t_keptSessions.end()) {
            kept->second.stored.lastUsed = now;
            kept->second.stored.expires = expires;
        }
    }
    return Fill(stored->user, stored->audit, alias, expires, std::move(stored->companies));
}

bool Logout(Database& db, const std::string& alias, const std::string& token) {
    const QString hash = TokenHash(alias, token);
    t_keptSessions.erase(hash);
    auto writer = db.WriteLock();
    Statement query = Run(db, "delete from qgn_sessions where token_hash = ?", {hash});
    return query->numRowsAffected() > 0;
}

} // namespace qgn::server::sessions
