#pragma once

#include "server/core/storage/Dsn.h"

#include <QString>

namespace qgn::server {

// What the SQL of SQLite and PostgreSQL say differently, asked by the storage code instead of
// branching on the engine where a statement is written: how a bound value is typed in a select
// list, how a bound JSON list is taken apart into rows, how rows are locked, how a writing
// transaction begins, and the column types of the schema.
class Dialect {
public:
    explicit Dialect(Engine engine) : m_postgres(engine == Engine::Postgres) {}

    // SQLite has one writer at a time: a row read inside a writing transaction cannot change
    // before the transaction ends, so nothing needs locking and a change may copy what a row
    // holds in the statement that records it. PostgreSQL's rows are locked instead.
    bool OneWriter() const { return !m_postgres; }

    // expr as a value of type. PostgreSQL cannot type a select list's parameters from the
    // columns they go into; SQLite gives a value its column's affinity on insert, and would read
    // a date cast to date as the number of its year, so there the value goes as it is.
    QString Cast(const QString& expr, const char* type) const;
    // A bound value of type in a select list: Cast("?", type).
    QString Param(const char* type) const { return Cast(QStringLiteral("?"), type); }

    // The tail of a statement that selects from the members of one bound JSON list (bound as
    // its text), in the list's order, each as `value`: a list of lists, or with texts set, a
    // list of texts.
    QString FromList(bool texts = false) const;
    // Member i of a `value` of FromList() that is itself a list, as text or null; with type, cast
    // to it (see Cast).
    QString Member(int i, const char* type = nullptr) const;

    // Appended to a select of rows the writing transaction must hold until it ends, against
    // another writer's change or delete (empty on SQLite, see OneWriter).
    QString ForUpdate() const { return m_postgres ? QStringLiteral(" for update") : QString(); }
    // The same against a delete only, for a row others may also hold while they write.
    QString ForShare() const { return m_postgres ? QStringLiteral(" for share") : QString(); }

    // How a writing transaction begins: SQLite takes its write lock at once, so that a
    // transaction never fails half-way on a lock another writer took after its first read.
    QString BeginWrite() const {
        return m_postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE");
    }

    // A key the database numbers itself, in the order rows are added (the history's key of
    // schema version 3).
    QString IdentityKey() const {
        return m_postgres ? QStringLiteral("bigint generated always as identity primary key")
                          : QStringLiteral("integer primary key autoincrement");
    }

    // The schema's column type of a stamp to the second.
    QString TimestampType() const {
        return m_postgres ? QStringLiteral("timestamp(0)") : QStringLiteral("timestamp");
    }

private:
    bool m_postgres;
};

} // namespace qgn::server
