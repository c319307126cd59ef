#include "server/core/storage/Schema.h"

#include <QRegularExpression>
#include <QStringList>
#include <stdexcept>

namespace qgn::server::schema {

namespace {

// One migration: the statements that take the schema from version-1 to version. The two
// engines differ in the timestamp type and the history's key; the rest is one text for both.
struct Migration {
    int version;
    QStringList statements;
};

QString HistoryColumns(const QString& ts) {
    return "cod_empr smallint not null, ini_tipc varchar(2) not null, "
           "cod_tipc smallint not null, fec_cale date, operation varchar(6) not null, "
           "old_tip_dias char(1), old_ind_labo char(1), new_tip_dias char(1), "
           "new_ind_labo char(1), old_nom_tipc varchar(30), new_nom_tipc varchar(30), "
           "user_code varchar(8) not null, changed_at " +
           ts + " not null, client varchar(64) not null";
}

// Version 4 makes a history row cheaper to write. The index on changed_at served only the
// operator's prune, which may as well read the table. On SQLite the key becomes a plain integer
// primary key, one past the largest id: ids stay in the order of the changes while the newest
// row is kept, and only a prune that empties the table starts them again from 1, with no row
// left to be out of order with. SQLite cannot change a column's key in place, so the table is
// copied, ids and all, into its new form.
QStringList HistoryV4(Engine engine, const QString& ts) {
    if (engine == Engine::Postgres) {
        return {"drop index qgn_history_changed"};
    }
    const QString columns = "cod_empr, ini_tipc, cod_tipc, fec_cale, operation, old_tip_dias, "
                            "old_ind_labo, new_tip_dias, new_ind_labo, old_nom_tipc, "
                            "new_nom_tipc, user_code, changed_at, client";
    return {
        "create table qgn_history_v4 (id integer primary key, " + HistoryColumns(ts) + ")",
        "insert into qgn_history_v4 (id, " + columns + ") select id, " + columns +
            " from qgn_history order by id",
        "drop table qgn_history",
        "alter table qgn_history_v4 rename to qgn_history",
        "create index qgn_history_day on qgn_history (cod_empr, ini_tipc, cod_tipc, fec_cale)",
    };
}

// Version 9 lets the change feed follow the history. On PostgreSQL each row keeps the
// transaction that wrote it, since a change may take its id before another that commits first
// (see ChangeFeed.h), and every statement that stores rows notifies the servers listening,
// naming the companies, in the writing transaction, so that the notice goes out with the commit
// and never for a change rolled back. SQLite has one writer at a time and no channel between
// processes: nothing changes there.
QStringList ChangesV9(Engine engine) {
    if (engine != Engine::Postgres) {
        return {};
    }
    // Each statement may meet what it makes already there (a database whose version was put
    // back by hand), and then leaves it as it is.
    return {
        "alter table qgn_history add column if not exists txid bigint not null default 0",
        "alter table qgn_history alter column txid set default "
        "(pg_current_xact_id()::text::bigint)",
        "create index if not exists qgn_history_txid on qgn_history (txid, id)",
        "create or replace function qgn_history_notify() returns trigger language plpgsql as $$ "
        "begin perform pg_notify('qgn_changes', (select string_agg(distinct cod_empr::text, "
        "',') from qgn_history_new)); return null; end $$",
        "create or replace trigger qgn_history_notify after insert on qgn_history referencing "
        "new table as qgn_history_new for each statement execute function qgn_history_notify()",
    };
}

// Version 8: every change of a session, a user or a user's companies is told on the channel
// qgn_sessions, so that a server may keep the sessions it read until one changes (see
// SessionNotices.h): "s:" and the token's hash, "u:" and the user's code, "*" for a table
// emptied at once. A session just created was kept nowhere, so its insert says nothing. SQLite
// has no notices: its servers see another connection's commits in the file itself. The step
// replaces what an earlier run of it left, so that it can be run again on a database whose
// version rows were taken back.
QStringList SessionNoticesV8(Engine engine) {
    if (engine != Engine::Postgres) {
        return {};
    }
    QStringList statements = {
        // A trigger not there yet is no news for whoever runs init.
        "set local client_min_messages = warning",
        "create or replace function qgn_sessions_notice() returns trigger language plpgsql as $$ "
        "declare prefix text := case when tg_table_name = 'qgn_sessions' then 's:' else 'u:' "
        "end; "
        "begin "
        "if tg_op = 'TRUNCATE' then perform pg_notify('qgn_sessions', '*'); return null; end if; "
        "if tg_table_name = 'qgn_sessions' then "
        "if tg_op <> 'INSERT' then perform pg_notify('qgn_sessions', prefix || old.token_hash); "
        "end if; "
        "if tg_op = 'UPDATE' then perform pg_notify('qgn_sessions', prefix || new.token_hash); "
        "end if; "
        "else "
        "if tg_op <> 'INSERT' then perform pg_notify('qgn_sessions', prefix || old.user_code); "
        "end if; "
        "if tg_op <> 'DELETE' then perform pg_notify('qgn_sessions', prefix || new.user_code); "
        "end if; "
        "end if; "
        "return null; "
        "end $$",
    };
    for (const char* table : {"qgn_sessions", "qgn_users", "qgn_user_companies"}) {
        const QString name = QString::fromLatin1(table);
        statements << "drop trigger if exists " + name + "_changed on " + name
                   << "create trigger " + name + "_changed after insert or update or delete on " +
                          name + " for each row execute function qgn_sessions_notice()"
                   << "drop trigger if exists " + name + "_emptied on " + name
                   << "create trigger " + name + "_emptied after truncate on " + name +
                          " for each statement execute function qgn_sessions_notice()";
    }
    return statements;
}

std::vector<Migration> Migrations(Engine engine) {
    const Dialect dialect(engine);
    const QString ts = dialect.TimestampType();
    // The history's own key gives the order in which changes were made: each change takes its
    // number while it holds the row it changed. Version 3 made it AUTOINCREMENT on SQLite, which
    // writes the table's counter in sqlite_sequence, one more page, at every commit.
    const QString historyId = dialect.IdentityKey();
    return {
        {1,
         {
             "create table gn_empre (cod_empr smallint not null primary key, "
             "nom_empr varchar(60) not null)",
             "create table gn_tipca (cod_empr smallint not null, cod_tipc smallint not null, "
             "ini_tipc varchar(2) not null, nom_tipc varchar(30), act_usua varchar(8), "
             "act_hora " +
                 ts +
                 ", act_esta varchar(1), "
                 "constraint pk_gn_tipca primary key (cod_empr, cod_tipc, ini_tipc))",
             "create table gn_calen (cod_empr smallint not null, cod_tipc smallint not null, "
             "ini_tipc char(2) not null, fec_cale date not null, tip_dias char(1) not null, "
             "ind_labo char(1) not null, act_usua char(8) not null, act_hora " +
                 ts +
                 " not null, act_esta char(1) not null, CAS_CONT integer, "
                 "constraint pk_gn_calen primary key (cod_empr, cod_tipc, ini_tipc, fec_cale))",
             "create table qgn_users (user_code varchar(8) not null primary key, "
             "password_hash varchar(255) not null, audit smallint not null default 0, "
             "active smallint not null default 1)",
             "create table qgn_user_companies (user_code varchar(8) not null "
             "references qgn_users(user_code), cod_empr smallint not null "
             "references gn_empre(cod_empr), primary key (user_code, cod_empr))",
             "create table qgn_sessions (token_hash varchar(64) not null primary key, "
             "user_code varchar(8) not null references qgn_users(user_code), "
             "alias varchar(64) not null, created " +
                 ts + " not null, last_used " + ts + " not null, expires " + ts + " not null)",
             "create index qgn_sessions_user on qgn_sessions(user_code)",
             "create table qgn_login_failures (subject varchar(128) not null primary key, "
             "failures integer not null, first_failure " +
                 ts + " not null, locked_until " + ts + ")",
         }},
        // Holidays from rules. No foreign key reaches gn_tipca or gn_calen: the programs that
        // delete types and days know nothing of these tables and must not be refused by them.
        {2,
         {
             "create table qgn_holiday_settings (cod_empr smallint not null, "
             "ini_tipc varchar(2) not null, cod_tipc smallint not null, "
             "country varchar(2) not null, region varchar(8) not null, "
             "local_rules smallint not null, act_usua varchar(8) not null, act_hora " +
                 ts +
                 " not null, "
                 "primary key (cod_empr, ini_tipc, cod_tipc))",
             "create table qgn_local_rules (cod_empr smallint not null "
             "references gn_empre(cod_empr), rule_id varchar(64) not null, "
             "rule_text text not null, act_usua varchar(8) not null, act_hora " +
                 ts + " not null, primary key (cod_empr, rule_id))",
             "create table qgn_generations (generation integer not null primary key, "
             "cod_empr smallint not null, ini_tipc varchar(2) not null, "
             "cod_tipc smallint not null, first_year integer not null, "
             "last_year integer not null, act_usua varchar(8) not null, act_hora " +
                 ts + " not null)",
             "create table qgn_generated_days (cod_empr smallint not null, "
             "ini_tipc varchar(2) not null, cod_tipc smallint not null, fec_cale date not null, "
             "generation integer not null references qgn_generations(generation), "
             "rule_ids varchar(400) not null, tip_dias char(1) not null, "
             "ind_labo char(1) not null, "
             "primary key (cod_empr, ini_tipc, cod_tipc, fec_cale))",
         }},
        {3,
         {
             "create table qgn_history (id " + historyId + ", " + HistoryColumns(ts) + ")",
             "create index qgn_history_day on qgn_history (cod_empr, ini_tipc, cod_tipc, "
             "fec_cale)",
             "create index qgn_history_changed on qgn_history (changed_at)",
         }},
        {4, HistoryV4(engine, ts)},
        // Subscription feeds. The token is kept only as its hash, as a session's is; a revoked
        // feed keeps its row, so that the list still says who revoked it and when. etag and
        // etag_since are the feed's days as last served and since when they read so; etag_basis
        // what those days were made of (see FeedServe.cpp), so that a 304 needs no day read.
        {5,
         {
             "create table qgn_feeds (feed_id integer not null primary key, "
             "token_hash varchar(64) not null unique, cod_empr smallint not null "
             "references gn_empre(cod_empr), ini_tipc varchar(2) not null, "
             "cod_tipc smallint not null, feed_name varchar(60) not null, "
             "day_kinds varchar(2) not null, working_note smallint not null, "
             "years_before smallint not null, years_after smallint not null, "
             "created_by varchar(8) not null, created_at " +
                 ts + " not null, revoked_by varchar(8), revoked_at " + ts +
                 ", etag varchar(64), etag_since " + ts + ", etag_basis varchar(64))",
             "create index qgn_feeds_type on qgn_feeds (cod_empr, ini_tipc, cod_tipc)",
         }},
        // Where each change came from (history::Origin): added as nullable columns, which both
        // engines do in place, so every row and id is kept and the rows written before read as
        // of unknown origin.
        {6,
         {
             "alter table qgn_history add column origin varchar(16)",
             "alter table qgn_history add column origin_ref varchar(255)",
         }},
        {8, SessionNoticesV8(engine)},
        {9, ChangesV9(engine)},
    };
}

bool HasVersionTable(Database& db) {
    const QStringList tables = db.Connection().tables(QSql::Tables);
    return tables.contains("qgn_schema", Qt::CaseInsensitive);
}

// A table the step would create that is already there was made by someone else; the driver's
// "already exists" would say so in English and half-way through, so it is said first.
void RefuseForeignTables(Database& db, const Migration& migration) {
    static const QRegularExpression created("^create table (\\w+)",
                                            QRegularExpression::CaseInsensitiveOption);
    const QStringList tables = db.Connection().tables(QSql::Tables);
    QStringList clashes;
    for (const QString& statement : migration.statements) {
        const auto match = created.match(statement);
        if (match.hasMatch() && tables.contains(match.captured(1), Qt::CaseInsensitive)) {
            clashes << match.captured(1);
        }
    }
    if (!clashes.isEmpty()) {
        throw std::runtime_error("La base de datos ya tiene " +
                                 std::string(clashes.size() == 1 ? "la tabla " : "las tablas ") +
                                 clashes.join(", ").toStdString() +
                                 ", que no creó qgncalen-server; use una base de datos vacía. No "
                                 "se ha cambiado nada.");
    }
}

} // namespace

int StoredVersion(Database& db) {
    if (!HasVersionTable(db)) {
        return 0;
    }
    QSqlQuery query = db.Prepare("select max(version) from qgn_schema");
    Database::Exec(query);
    return query.next() ? query.value(0).toInt() : 0;
}

void Migrate(Database& db) {
    auto writer = db.WriteLock();
    // The version table is created in the first step's transaction, so a database where that
    // step fails (a table of the same name already there) is left exactly as it was.
    bool fresh = !HasVersionTable(db);
    const int stored = fresh ? 0 : StoredVersion(db);
    if (stored > kCurrentVersion) {
        throw std::runtime_error("La base de datos tiene un esquema más nuevo (versión " +
                                 std::to_string(stored) + ") que este servidor (versión " +
                                 std::to_string(kCurrentVersion) + ").");
    }
    for (const Migration& migration : Migrations(db.GetEngine())) {
        if (migration.version <= stored) {
            continue;
        }
        RefuseForeignTables(db, migration);
        Transaction tx(db);
        if (fresh) {
            db.ExecDirect("create table qgn_schema (version integer not null primary key, "
                          "applied varchar(19) not null)");
            fresh = false;
        }
        for (const QString& statement : migration.statements) {
            db.ExecDirect(statement);
        }
        QSqlQuery mark = db.Prepare("insert into qgn_schema (version, applied) values (?, ?)");
        mark.addBindValue(migration.version);
        mark.addBindValue(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"));
        Database::Exec(mark);
        tx.Commit();
    }
}

void Check(Database& db) {
    const int stored = StoredVersion(db);
    if (stored == kCurrentVersion) {
        return;
    }
    const std::string where = db.Target().Display().toStdString();
    if (stored == 0) {
        throw std::runtime_error("La base de datos " + where +
                                 " no está inicializada; ejecute «qgncalen-server init --db " +
                                 where + "».");
    }
    if (stored < kCurrentVersion) {
        throw std::runtime_error("El esquema de la base de datos " + where +
                                 " es antiguo; ejecute «qgncalen-server init --db " + where +
                                 "» para actualizarlo.");
    }
    throw std::runtime_error("La base de datos " + where +
                             " tiene un esquema más nuevo que este servidor.");
}

} // namespace qgn::server::schema
