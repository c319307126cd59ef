/*
 * Carries out administration commands directly on the database a DSN names. Most functions follow
 * one path: normalise and check the arguments, open the database and check its schema, then do the
 * work inside Write, which holds the writer lock and a transaction. Checks that depend on stored
 * rows run inside that same transaction, so what they found still holds when the change is made,
 * and an exception leaves the work uncommitted. User codes are normalised before they reach SQL,
 * because the queries compare them exactly. Creating the schema, reading its version and pruning
 * history do not go through Write.
 */
#include "server/core/Admin.h"

#include "server/core/access/ClientAddress.h"
#include "server/core/access/Passwords.h"
#include "server/core/common/IsoText.h"
#include "server/core/resources/Values.h"
#include "server/core/storage/Catalog.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Schema.h"
#include "server/core/storage/writes/HistoryRows.h"
#include "server/core/storage/writes/RowWrites.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <memory>
#include <stdexcept>

namespace qgn::server::admin {

namespace {

// The schema check runs before the handle is returned, so a caller's first statement comes only
// after it has passed. InitDatabase and SchemaVersion open the database themselves because they
// must work where this check may not pass.
std::unique_ptr<Database> OpenCurrent(const std::string& dsn) {
    auto db = std::make_unique<Database>(ParseDsn(dsn), true);
    schema::Check(*db);
    return db;
}

void CheckCompanyCode(int code) {
    if (code < 1 || code > 32767) {
        throw std::runtime_error("El código de empresa debe estar entre 1 y 32767.");
    }
}

// A password is compared as the UTF-8 bytes a client sends in JSON, which can carry neither a
// NUL nor an invalid sequence: such a password could be stored but never typed at a login.
void CheckPassword(const std::string& password) {
    if (password.find('\0') != std::string::npos) {
        throw std::runtime_error("La contraseña no puede contener el carácter nulo.");
    }
    // Stateless treats a sequence cut short at the end as an error, instead of keeping it pending
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's call returns a lazy object, and the conversion to QString is what decodes.
    // With auto here, hasError would be asked before any byte had been looked at.
    const QString decoded = utf8(QByteArrayView(password.data(), qsizetype(password.size())));
    if (utf8.hasError()) {
        throw std::runtime_error("La contraseña no es texto UTF-8 válido; escríbala con la "
                                 "codificación del terminal en UTF-8.");
    }
    if (password.size() < 8) {
        throw std::runtime_error("La contraseña debe tener al menos 8 caracteres.");
    }
    if (password.size() > 1024) {
        throw std::runtime_error("La contraseña es demasiado larga.");
    }
    // The text returned is itself the message to show; empty means no objection.
    if (const std::string weakness = passwords::Weakness(password); !weakness.empty()) {
        throw std::runtime_error(weakness);
    }
}

// Values are bound in order to the question marks, so the list must match them in number and
// order. Only the presence of a first row matters, hence the "select 1" of the callers.
bool Exists(Database& db, const QString& sql, const QVariantList& values) {
    QSqlQuery query = db.Prepare(sql);
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    Database::Exec(query);
    return query.next();
}

// For statements whose row count does not matter; Changed is the twin that reports it.
void Run(Database& db, const QString& sql, const QVariantList& values) {
    QSqlQuery query = db.Prepare(sql);
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    Database::Exec(query);
}

// Call it inside Write, before the change: an update for an unknown user would otherwise touch no
// row and pass for a success.
void RequireUser(Database& db, const QString& user) {
    if (!Exists(db, "select 1 from qgn_users where user_code = ?", {user})) {
        throw std::runtime_error("No existe el usuario " + user.toStdString() + ".");
    }
}

void RequireCompany(Database& db, int code) {
    // The range test comes first, so an impossible code gets its own message and not "does not
    // exist".
    CheckCompanyCode(code);
    if (!Exists(db, "select 1 from gn_empre where cod_empr = ?", {code})) {
        throw std::runtime_error("No existe la empresa " + std::to_string(code) + ".");
    }
}

// Runs in the caller's transaction, so the sessions disappear together with the change that ended
// them or not at all.
void CloseSessions(Database& db, const QString& user) {
    Run(db, "delete from qgn_sessions where user_code = ?", {user});
}

// Whether the statement touched a row.
bool Changed(Database& db, const QString& sql, const QVariantList& values) {
    QSqlQuery query = db.Prepare(sql);
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    Database::Exec(query);
    // Databases count the rows an update matches, even if the value stays the same. That is why
    // callers add a condition such as "active <> 0": without it, disabling a disabled user would
    // report a change.
    return query.numRowsAffected() > 0;
}

// Meant to run inside Write. If a later company does not exist, the exception skips the commit and
// the earlier grants are not kept. Duplicates are harmless: with {3, 3} the first pass inserts the
// row and the second finds it. Returns true if at least one row was inserted.
bool GrantIn(Database& db, const QString& user, const std::vector<int>& companies) {
    bool changed = false;
    for (int company : companies) {
        RequireCompany(db, company);
        if (!Exists(db, "select 1 from qgn_user_companies where user_code = ? and cod_empr = ?",
                    {user, company})) {
            Run(db, "insert into qgn_user_companies (user_code, cod_empr) values (?, ?)",
                {user, company});
            changed = true;
        }
    }
    return changed;
}

// Runs work under the writer lock in one transaction.
template <typename Work> void Write(Database& db, Work work) {
    // The lock is declared before the transaction, so on leaving, the transaction ends first and
    // the lock is released after it. If work throws, Commit is never reached.
    auto writer = db.WriteLock();
    Transaction tx(db);
    work();
    tx.Commit();
}

// Can be repeated on a database that already has the rows: the company and the types are added
// only where missing, while the user's password is always replaced.
void SeedDemoRows(Database& db, const QString& user, const std::string& hash) {
    if (!Exists(db, "select 1 from gn_empre where cod_empr = 1", {})) {
        Run(db, "insert into gn_empre (cod_empr, nom_empr) values (1, ?)",
            {QString("Empresa de demostración")});
    }
    struct Type {
        int code;
        const char* initials;
        const char* name;
    };
    for (const Type& type :
         {Type{1, "BI", "CALENDARIO GENERAL"}, Type{2, "BI", "CALENDARIO ADMINISTRATIVO"},
          Type{1, "BP", "TEMPORADAS"}}) {
        // A type is identified by company, code and initials together: code 1 appears twice in the
        // list, once under "BI" and once under "BP".
        if (Exists(db,
                   "select 1 from gn_tipca where cod_empr = 1 and cod_tipc = ? and ini_tipc = ?",
                   {type.code, QString(type.initials)})) {
            continue;
        }
        // The seeded types are changes like any other, with their history rows: without them
        // a replay of the history would lack the types the demonstration starts with.
        sessions::Session seeder;
        seeder.user = user.toStdString();
        seeder.client = "init";
        seeder.companyCodes = {1};
        const catalog::TableDef& types = catalog::GnTipca();
        // InTransaction leaves the commit to the Write around this function, so the types, their
        // history and the user are stored as one unit.
        writes::InsertRow(db, seeder, {history::OriginKind::Admin, {}}, types,
                          {{types.Find("cod_empr"), 1},
                           {types.Find("cod_tipc"), type.code},
                           {types.Find("ini_tipc"), QString(type.initials)},
                           {types.Find("nom_tipc"), QString(type.name)},
                           {types.Find("act_esta"), QStringLiteral("A")}},
                          writes::Commit::InTransaction);
    }
    // An existing user is also made active again, so the new password can be used, and open
    // sessions are closed. The audit flag is left as it was.
    if (Exists(db, "select 1 from qgn_users where user_code = ?", {user})) {
        Run(db, "update qgn_users set password_hash = ?, active = 1 where user_code = ?",
            {QString::fromStdString(hash), user});
        CloseSessions(db, user);
    } else {
        Run(db,
            "insert into qgn_users (user_code, password_hash, audit, active) values (?, ?, 0, 1)",
            {user, QString::fromStdString(hash)});
    }
    GrantIn(db, user, {1});
}

} // namespace

// The only opener here that passes false, and it skips OpenCurrent because the schema may not
// exist yet or may be old.
void InitDatabase(const std::string& dsn) {
    Database db(ParseDsn(dsn), false);
    schema::Migrate(db);
}

std::string SeedDemo(const std::string& dsn, const std::string& password) {
    // Checked before InitDatabase, so a refused password does not leave a freshly created schema
    // behind.
    CheckPassword(password);
    InitDatabase(dsn);
    auto db = OpenCurrent(dsn);
    const std::string user = "DEMO";
    // Computed before Write, so the writer lock is not held during the hashing; AddUser and
    // SetPassword keep the same order.
    const std::string hash = passwords::Hash(password);
    Write(*db, [&] { SeedDemoRows(*db, QString::fromStdString(user), hash); });
    return user;
}

void AddCompany(const std::string& dsn, int code, const std::string& name) {
    CheckCompanyCode(code);
    // Trimmed before it is measured and stored: "  Acme  " counts as 4 characters, and a name of
    // blanks only is refused as empty.
    const QString text = QString::fromStdString(name).trimmed();
    if (text.isEmpty() || text.size() > 60) {
        throw std::runtime_error("El nombre de la empresa debe tener de 1 a 60 caracteres.");
    }
    if (!values::IsSingleByte(text)) {
        throw std::runtime_error("El nombre de la empresa tiene caracteres que la columna no "
                                 "admite: solo los de un byte de ISO 8859-1 (letras con tilde y "
                                 "ñ sí; emojis y otros alfabetos no).");
    }
    auto db = OpenCurrent(dsn);
    Write(*db, [&] {
        // Asked under the writer lock, in the same transaction as the insert, so the answer cannot
        // go stale between the two.
        if (Exists(*db, "select 1 from gn_empre where cod_empr = ?", {code})) {
            throw std::runtime_error("Ya existe la empresa " + std::to_string(code) + ".");
        }
        Run(*db, "insert into gn_empre (cod_empr, nom_empr) values (?, ?)", {code, text});
    });
}

void AddUser(const std::string& dsn, const std::string& code, const std::string& password,
             bool audit, const std::vector<int>& companies) {
    const QString user = QString::fromStdString(NormaliseUserCode(code));
    CheckPassword(password);
    const std::string hash = passwords::Hash(password);
    auto db = OpenCurrent(dsn);
    Write(*db, [&] {
        if (Exists(*db, "select 1 from qgn_users where user_code = ?", {user})) {
            throw std::runtime_error("Ya existe el usuario " + user.toStdString() + ".");
        }
        Run(*db,
            "insert into qgn_users (user_code, password_hash, audit, active) values (?, ?, ?, 1)",
            {user, QString::fromStdString(hash), audit ? 1 : 0});
        // Last, because the grants belong to the user row just inserted. A company that does not
        // exist throws here, and the user is not kept either.
        GrantIn(*db, user, companies);
    });
}

void SetPassword(const std::string& dsn, const std::string& code, const std::string& password) {
    const QString user = QString::fromStdString(NormaliseUserCode(code));
    CheckPassword(password);
    const std::string hash = passwords::Hash(password);
    auto db = OpenCurrent(dsn);
    Write(*db, [&] {
        RequireUser(*db, user);
        // The active flag is not touched: a disabled user gets the new password but stays
        // disabled, unlike in SeedDemoRows.
        Run(*db, "update qgn_users set password_hash = ? where user_code = ?",
            {QString::fromStdString(hash), user});
        CloseSessions(*db, user);
    });
}

bool DisableUser(const std::string& dsn, const std::string& code) {
    const QString user = QString::fromStdString(NormaliseUserCode(code));
    auto db = OpenCurrent(dsn);
    bool changed = false;
    Write(*db, [&] {
        // An unknown user is an error, so a false result can only mean that the user was already
        // disabled.
        RequireUser(*db, user);
        changed = Changed(
            *db, "update qgn_users set active = 0 where user_code = ? and active <> 0", {user});
        // Sessions go even when the user was already disabled: one left over from before is
        // closed all the same.
        CloseSessions(*db, user);
    });
    return changed;
}

bool EnableUser(const std::string& dsn, const std::string& code) {
    const QString user = QString::fromStdString(NormaliseUserCode(code));
    auto db = OpenCurrent(dsn);
    bool changed = false;
    Write(*db, [&] {
        RequireUser(*db, user);
        // No sessions are handled here: DisableUser deleted them, so the user has to log in again.
        changed = Changed(
            *db, "update qgn_users set active = 1 where user_code = ? and active <> 1", {user});
    });
    return changed;
}

bool SetAudit(const std::string& dsn, const std::string& code, bool audit) {
    const QString user = QString::fromStdString(NormaliseUserCode(code));
    auto db = OpenCurrent(dsn);
    bool changed = false;
    Write(*db, [&] {
        RequireUser(*db, user);
        // The flag is bound twice, first as the new value and last in the comparison, with the
        // user between them; the order must follow the question marks.
        changed = Changed(*db, "update qgn_users set audit = ? where user_code = ? and audit <> ?",
                          {audit ? 1 : 0, user, audit ? 1 : 0});
    });
    return changed;
}

bool Grant(const std::string& dsn, const std::string& code, const std::vector<int>& companies) {
    const QString user = QString::fromStdString(NormaliseUserCode(code));
    auto db = OpenCurrent(dsn);
    bool changed = false;
    Write(*db, [&] {
        RequireUser(*db, user);
        // False when the user already had every company in the list, or the list was empty.
        changed = GrantIn(*db, user, companies);
    });
    return changed;
}

bool Revoke(const std::string& dsn, const std::string& code, const std::vector<int>& companies) {
    const QString user = QString::fromStdString(NormaliseUserCode(code));
    auto db = OpenCurrent(dsn);
    bool changed = false;
    Write(*db, [&] {
        RequireUser(*db, user);
        for (int company : companies) {
            // Only the range is checked, not that the company exists: a code without a grant
            // deletes nothing and is no error.
            CheckCompanyCode(company);
            // Accumulates over the list: revoking {1, 5} from a user who has only 1 returns true,
            // where a plain assignment would keep the last answer, false.
            changed |=
                Changed(*db, "delete from qgn_user_companies where user_code = ? and cod_empr = ?",
                        {user, company});
        }
    });
    return changed;
}

std::vector<UserRow> ListUsers(const std::string& dsn) {
    auto db = OpenCurrent(dsn);
    std::vector<UserRow> rows;
    QSqlQuery users =
        db->Prepare("select user_code, audit, active from qgn_users order by user_code");
    Database::Exec(users);
    while (users.next()) {
        // Codes are trimmed here and again in the grants below, so blanks padding either column
        // cannot spoil the comparison that joins them. The companies start empty and stay so for a
        // user with no grants.
        rows.push_back({users.value(0).toString().trimmed().toStdString(),
                        users.value(1).toInt() != 0,
                        users.value(2).toInt() != 0,
                        {}});
    }
    QSqlQuery grants = db->Prepare(
        "select user_code, cod_empr from qgn_user_companies order by user_code, cod_empr");
    Database::Exec(grants);
    while (grants.next()) {
        const std::string user = grants.value(0).toString().trimmed().toStdString();
        // Joins in memory by scanning the users for each grant. A grant whose user is not in the
        // list is dropped, and the order of the query leaves each user's companies ascending.
        for (UserRow& row : rows) {
            if (row.code == user) {
                row.companies.push_back(grants.value(1).toInt());
            }
        }
    }
    return rows;
}

std::vector<CompanyRow> ListCompanies(const std::string& dsn) {
    auto db = OpenCurrent(dsn);
    std::vector<CompanyRow> rows;
    QSqlQuery query = db->Prepare("select cod_empr, nom_empr from gn_empre order by cod_empr");
    Database::Exec(query);
    while (query.next()) {
        rows.push_back({query.value(0).toInt(), query.value(1).toString().toStdString()});
    }
    return rows;
}

int UnlockUser(const std::string& dsn, const std::string& code) {
    const QString user = QString::fromStdString(NormaliseUserCode(code));
    // A user code holds no '|', so the prefix names this user's sources and no other user's.
    const QString prefix = "pair:" + user + "|";
    auto db = OpenCurrent(dsn);
    int cleared = 0;
    Write(*db, [&] {
        RequireUser(*db, user);
        // Compares the leading characters for equality and does not use LIKE, where the '_'
        // allowed in user codes would match any character. For user ANA the prefix is "pair:ANA|",
        // so the first 9 characters are compared.
        QSqlQuery query =
            db->Prepare("delete from qgn_login_failures where substr(subject, 1, ?) = ?");
        query.addBindValue(static_cast<int>(prefix.size()));
        query.addBindValue(prefix);
        Database::Exec(query);
        cleared = query.numRowsAffected();
    });
    return cleared;
}

int UnlockAddress(const std::string& dsn, const std::string& text) {
    // Counted as the logins count it: an IPv6 address by its /64.
    const std::optional<std::string> address = address::CountedUnder(text);
    if (!address) {
        throw std::runtime_error("«" + text + "» no es una dirección IPv4 ni IPv6.");
    }
    const QString suffix = "|" + QString::fromStdString(*address);
    auto db = OpenCurrent(dsn);
    int cleared = 0;
    Write(*db, [&] {
        QSqlQuery query = db->Prepare(
            "delete from qgn_login_failures where subject = ? or (substr(subject, 1, 5) = "
            "'pair:' and substr(subject, length(subject) - ? + 1) = ?)");
        query.addBindValue("addr:" + QString::fromStdString(*address));
        query.addBindValue(static_cast<int>(suffix.size()));
        query.addBindValue(suffix);
        Database::Exec(query);
        // Zero is a normal result, meaning that nothing was recorded for the address.
        cleared = query.numRowsAffected();
    });
    return cleared;
}

int PruneHistory(const std::string& dsn, const std::string& before) {
    // The whole word is the date: a lenient parse took "2025-01-01x" for the first of January,
    // and a mistyped date must not delete history.
    const std::optional<QDate> day = iso::ParseDate(QString::fromStdString(before));
    if (!day) {
        throw std::runtime_error("La fecha de --before debe ser AAAA-MM-DD.");
    }
    auto db = OpenCurrent(dsn);
    // Called without Write around it, unlike the other deletions here.
    return history::Prune(*db, *day);
}

int SchemaVersion(const std::string& dsn) {
    // Opened without schema::Check, so that the version of a database with an old schema can still
    // be read and reported.
    Database db(ParseDsn(dsn), true);
    return schema::StoredVersion(db);
}

} // namespace qgn::server::admin
