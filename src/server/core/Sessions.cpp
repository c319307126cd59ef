#include "Sessions.h"

#include "Admin.h"
#include "ApiError.h"
#include "Passwords.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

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

// True while the subject (a user or an address) is locked out.
bool Locked(Database& db, const QString& subject, const QDateTime& now) {
    Statement query =
        Run(db, "select locked_until from qgn_login_failures where subject = ?", {subject});
    if (!query->next()) {
        return false;
    }
    const QDateTime until = Database::ReadDateTime(query->value(0));
    query->finish();
    return until.isValid() && until > now;
}

// Counts a failed attempt of a subject; once the failures within the window reach the limit,
// the subject is locked.
void CountFailure(Database& db, const LoginPolicy& policy, const QString& subject,
                  const QDateTime& now) {
    Run(db,
        "insert into qgn_login_failures (subject, failures, first_failure, locked_until) "
        "values (?, 0, ?, null) on conflict (subject) do nothing",
        {subject, db.BindDateTime(now)});
    // SQLite's transaction already holds the file's write lock; PostgreSQL needs the row's.
    const QString lock = db.GetEngine() == Engine::Sqlite ? "" : " for update";
    Statement query = Run(db,
                          "select failures, first_failure from qgn_login_failures "
                          "where subject = ?" +
                              lock,
                          {subject});
    if (!query->next()) {
        throw std::runtime_error("No se pudo registrar el intento de ingreso.");
    }
    int failures = query->value(0).toInt();
    QDateTime first = Database::ReadDateTime(query->value(1));
    query->finish();
    if (!first.isValid() || first.secsTo(now) > policy.windowSeconds) {
        failures = 0;
        first = now;
    }
    ++failures;
    const QVariant locked = failures >= policy.maxFailures
                                ? db.BindDateTime(now.addSecs(policy.lockSeconds))
                                : db.BindDateTime(QDateTime());
    Run(db,
        "update qgn_login_failures set failures = ?, first_failure = ?, locked_until = ? "
        "where subject = ?",
        {failures, db.BindDateTime(first), locked, subject});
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
    session.expires = expires.toString("yyyy-MM-ddTHH:mm:ss").toStdString();
    return session;
}

// Attempts of one user, and attempts from one address, are checked one after the other in this
// process, each failure counted before the next attempt looks at the lock: a burst of parallel
// wrong passwords gets no more checks than the limit, and an attempt cut short (a server killed
// mid-login) leaves no count behind to lock out a user who did nothing wrong. The locks are
// striped by subject, so the table stays small whatever the number of addresses.
std::mutex& SubjectLock(const QString& subject) {
    static std::array<std::mutex, 64> locks;
    return locks[std::hash<std::string>{}(subject.toStdString()) % locks.size()];
}

[[noreturn]] void Refuse(const LoginPolicy& policy) {
    std::this_thread::sleep_for(std::chrono::milliseconds(policy.failureDelayMs));
    throw ApiError::Unauthorized(kRefused);
}

} // namespace

LoginResult Login(Database& db, const LoginPolicy& policy, const std::string& alias,
                  const std::string& userText, const std::string& password,
                  const std::string& peer) {
    QString user;
    try {
        user = QString::fromStdString(admin::NormaliseUserCode(userText));
    } catch (const std::runtime_error&) {
        passwords::Verify(DummyHash(), password);
        Refuse(policy);
    }
    const QString userSubject = "user:" + user;
    const QString peerSubject = "addr:" + QString::fromStdString(peer);
    std::mutex& userLock = SubjectLock(userSubject);
    std::mutex& peerLock = SubjectLock(peerSubject);
    std::unique_lock<std::mutex> inTurnUser(userLock, std::defer_lock);
    std::unique_lock<std::mutex> inTurnPeer(peerLock, std::defer_lock);
    if (&userLock == &peerLock) {
        inTurnUser.lock();
    } else {
        std::lock(inTurnUser, inTurnPeer);
    }
    const QDateTime now = Now();
    if (Locked(db, userSubject, now) || Locked(db, peerSubject, now)) {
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
            CountFailure(db, policy, userSubject, now);
            CountFailure(db, policy, peerSubject, now);
            tx.Commit();
        }
        // Counted: the next attempt may be checked while this one waits out its delay.
        inTurnPeer = {};
        inTurnUser = {};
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
    ClearFailures(db, userSubject);
    Run(db, "delete from qgn_sessions where expires < ?", {db.BindDateTime(started)});
    Run(db,
        "insert into qgn_sessions (token_hash, user_code, alias, created, last_used, expires) "
        "values (?, ?, ?, ?, ?, ?)",
        {QString::fromStdString(passwords::TokenHash(result.token)), user,
         QString::fromStdString(alias), db.BindDateTime(started), db.BindDateTime(started),
         db.BindDateTime(expires)});
    tx.Commit();
    result.session = Fill(user, audit, alias, expires, CompaniesOf(db, user));
    return result;
}

std::optional<Session> Find(Database& db, const LoginPolicy& policy, const std::string& token) {
    if (token.empty()) {
        return std::nullopt;
    }
    const QString hash = QString::fromStdString(passwords::TokenHash(token));
    // The session, its user's flags and the user's companies in one statement (every request
    // runs it): a row per company, or a single row without one for a user who has none.
    Statement query =
        Run(db,
            "select s.user_code, s.alias, s.last_used, s.expires, u.audit, u.active, e.cod_empr, "
            "e.nom_empr from qgn_sessions s join qgn_users u on u.user_code = s.user_code "
            "left join qgn_user_companies uc on uc.user_code = s.user_code "
            "left join gn_empre e on e.cod_empr = uc.cod_empr "
            "where s.token_hash = ? order by e.cod_empr",
            {hash});
    if (!query->next()) {
        return std::nullopt;
    }
    const QString user = query->value(0).toString();
    const std::string alias = query->value(1).toString().toStdString();
    const QDateTime lastUsed = Database::ReadDateTime(query->value(2));
    QDateTime expires = Database::ReadDateTime(query->value(3));
    const bool audit = query->value(4).toInt() != 0;
    const bool active = query->value(5).toInt() != 0;
    std::vector<Company> companies;
    do {
        if (!query->isNull(6)) {
            companies.push_back(
                {query->value(6).toInt(), query->value(7).toString().toStdString()});
        }
    } while (query->next());
    query->finish();
    const QDateTime now = Now();
    if (!active || !expires.isValid() || expires <= now) {
        return std::nullopt;
    }
    // The idle clock is moved at most once a minute: a write on every request would cost a
    // synchronous commit each time.
    if (!lastUsed.isValid() || lastUsed.secsTo(now) >= std::min(60, policy.idleSeconds / 2)) {
        expires = now.addSecs(policy.idleSeconds);
        auto writer = db.WriteLock();
        Run(db, "update qgn_sessions set last_used = ?, expires = ? where token_hash = ?",
            {db.BindDateTime(now), db.BindDateTime(expires), hash});
    }
    return Fill(user, audit, alias, expires, std::move(companies));
}

bool Logout(Database& db, const std::string& token) {
    const QString hash = QString::fromStdString(passwords::TokenHash(token));
    auto writer = db.WriteLock();
    Statement query = Run(db, "delete from qgn_sessions where token_hash = ?", {hash});
    return query->numRowsAffected() > 0;
}

} // namespace qgn::server::sessions
