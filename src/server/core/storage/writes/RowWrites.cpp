#include "server/core/storage/writes/RowWrites.h"

#include "server/core/common/ApiError.h"
#include "server/core/common/Words.h"
#include "server/core/storage/writes/GenerationWrites.h"
#include "server/core/storage/writes/HistoryRows.h"
#include "server/core/storage/writes/Stamp.h"

#include <QStringList>
#include <algorithm>
#include <string>
#include <unordered_map>

namespace qgn::server::writes {

using catalog::FieldDef;
using catalog::TableDef;

const Column* FindColumn(const std::vector<Column>& columns, const QString& name) {
    for (const Column& column : columns) {
        if (column.field->name == name) {
            return &column;
        }
    }
    return nullptr;
}

namespace {

history::Row RowOf(const std::vector<Column>& columns) {
    history::Row row;
    for (const Column& column : columns) {
        row[column.field->name.toLower()] = column.value;
    }
    return row;
}

// The row as an update leaves it: what it held, with the columns the update sets.
history::Row Updated(history::Row row, const std::vector<Column>& values) {
    for (const Column& column : values) {
        row[column.field->name.toLower()] = column.value;
    }
    return row;
}

// Once the client's stamps passed the check they are replaced by the session's user and the
// server's clock, so that a stored stamp says who wrote the row and when, whatever the client
// sent (another spelling of the code, a date of its own choosing, or nothing).
void StampByServer(Database& db, const sessions::Session& session, const TableDef& table,
                   std::vector<Column>& values) {
    const std::pair<const char*, QVariant> stamps[] = {
        {"act_usua", QString::fromStdString(session.user)}, {"act_hora", Stamp(db)}};
    for (const auto& [name, value] : stamps) {
        const FieldDef* field = table.Find(name);
        if (!field) {
            continue;
        }
        auto sent = std::find_if(values.begin(), values.end(),
                                 [field](const Column& column) { return column.field == field; });
        if (sent == values.end()) {
            values.push_back({field, value});
        } else {
            sent->value = value;
        }
    }
}

QString WhereKey(const std::vector<Column>& key, QVariantList& binds) {
    QStringList terms;
    for (const Column& column : key) {
        terms << column.field->name + " = ?";
        binds << column.value;
    }
    return terms.join(" and ");
}

[[noreturn]] void KeyConflict(const TableDef& table) {
    throw ApiError::Conflict("Ya existe un registro con esa clave en " + words::Table(table.name) +
                             ".");
}

[[noreturn]] void MissingParent(const TableDef& parent) {
    throw ApiError::NotFound("El registro del que depende no existe en " +
                             parent.name.toUpper().toStdString() +
                             "; puede que otro usuario lo haya borrado.");
}

// The parent's key terms, bound with the row's values for them.
QString ParentKey(const TableDef& parent, const std::vector<Column>& values, QVariantList& binds) {
    QStringList terms;
    for (const FieldDef& field : parent.fields) {
        if (!field.key) {
            continue;
        }
        const Column* column = FindColumn(values, field.name);
        terms << field.name + " = ?";
        binds << (column ? column->value : QVariant());
    }
    return terms.join(" and ");
}

// Within the caller's transaction. On PostgreSQL the parent row is locked for share, so a
// delete of it waits for this transaction and then removes the new row with the others.
void RequireParent(Database& db, const TableDef& table, const std::vector<Column>& values) {
    const TableDef& parent = *table.parent;
    QVariantList binds;
    const QString key = ParentKey(parent, values, binds);
    Statement query =
        db.Reuse("select 1 from " + parent.name + " where " + key + db.Sql().ForShare());
    for (const QVariant& bind : binds) {
        query->addBindValue(bind);
    }
    Database::Exec(query);
    if (query->next()) {
        return;
    }
    MissingParent(parent);
}

// Whether an update that sets values leaves the row under key: none of them is a key
// column given another value.
bool KeepsKey(const std::vector<Column>& key, const std::vector<Column>& values) {
    return std::all_of(values.begin(), values.end(), [&key](const Column& column) {
        if (!column.field->key) {
            return true;
        }
        return std::any_of(key.begin(), key.end(), [&column](const Column& part) {
            return part.field == column.field && part.value == column.value;
        });
    });
}

[[noreturn]] void MissingRow(const TableDef& table) {
    throw ApiError::NotFound("El registro no existe en " + words::Table(table.name) +
                             "; puede que otro usuario lo haya cambiado o borrado.");
}

// What an update (set holds the columns it sets) or, without set, a delete of the row under key
// does for the history before the change runs. In place (SQLite, the key kept) the history row
// is stored at once, copying what the row holds, and nothing is returned; otherwise the row is
// read and held from here to the commit, so that what the history records after the change as
// before is what the change replaced. Answers 404 when there is no row.
std::optional<history::Row> HistoryBeforeChange(Database& db, const sessions::Session& session,
                                                const history::Origin& origin,
                                                const TableDef& table,
                                                const std::vector<Column>& key,
                                                const history::Row* set, bool inPlace) {
    if (inPlace) {
        if (!history::RecordInPlace(db, session, origin, table, RowOf(key), set)) {
            MissingRow(table);
        }
        return std::nullopt;
    }
    std::optional<history::Row> before = history::LockedRow(db, table, RowOf(key));
    if (!before) {
        MissingRow(table);
    }
    return before;
}

// On SQLite the values go through SQLite's own binding where it takes them as QtSql would:
// QtSql builds and looks up a placeholder name for each value, which cost a saved day about
// as much as its insert.
void RunWrite(Database& db, const TableDef& table, const QString& sql, const QVariantList& binds,
              int& affected) {
    try {
        if (db.ExecBound(sql, binds, affected)) {
            return;
        }
        Statement query = db.Reuse(sql);
        for (const QVariant& bind : binds) {
            query->addBindValue(bind);
        }
        Database::Exec(query);
        affected = query->numRowsAffected();
    } catch (const DbError& error) {
        if (error.GetKind() == DbError::Kind::UniqueViolation) {
            KeyConflict(table);
        }
        throw;
    }
}

// The rows that belong to the deleted one go in the same transaction, after it: the parent's
// delete has then waited for any insert holding it, and that insert's row goes as well.
TypeKey TypeKeyOf(const std::vector<Column>& key) {
    const auto value = [&](const char* name) {
        const Column* column = FindColumn(key, name);
        return column ? column->value : QVariant();
    };
    return {value("cod_empr").toInt(), value("ini_tipc").toString(), value("cod_tipc").toInt()};
}

// Each removed day is recorded in the history as the type's delete removed it.
void DeleteChildren(Database& db, const sessions::Session& session, const history::Origin& origin,
                    const TableDef& table, const std::vector<Column>& key) {
    for (const TableDef* child : catalog::ChildrenOf(table)) {
        QVariantList binds;
        const QString where = WhereKey(key, binds);
        Statement query =
            db.Reuse("delete from " + child->name + " where " + where + history::ReturningDays());
        for (const QVariant& bind : binds) {
            query->addBindValue(bind);
        }
        Database::Exec(query);
        history::RecordDeletedDays(db, session, origin, *query, FindColumn(key, "cod_empr")->value,
                                   FindColumn(key, "ini_tipc")->value,
                                   FindColumn(key, "cod_tipc")->value);
    }
}

// The insert's text for the columns a request sends, in their order. A client sends the same
// columns row after row, so the text is built once per set on each thread.
const QString& InsertSql(const TableDef& table, const std::vector<Column>& values,
                         bool parentInInsert) {
    thread_local std::unordered_map<std::string, QString> built;
    // Any subset and order of the columns is a valid request: the texts kept stay few.
    if (built.size() >= 64) {
        built.clear();
    }
    std::string key = table.name.toStdString() + (parentInInsert ? "+" : "-");
    for (const Column& column : values) {
        key.push_back(static_cast<char>('0' + (column.field - table.fields.data())));
    }
    auto [entry, inserted] = built.try_emplace(std::move(key));
    if (!inserted) {
        return entry->second;
    }
    QStringList names;
    QStringList marks;
    for (const Column& column : values) {
        names << column.field->name;
        marks << "?";
    }
    const QString into = "insert into " + table.name + " (" + names.join(", ") + ")";
    if (!parentInInsert) {
        entry->second = into + " values (" + marks.join(", ") + ")";
        return entry->second;
    }
    QVariantList unused;
    entry->second = into + " select " + marks.join(", ") + " where exists (select 1 from " +
                    table.parent->name + " where " + ParentKey(*table.parent, values, unused) + ")";
    return entry->second;
}

// The change runs as the caller asks: committed with the write group, or inside the caller's
// own transaction under its write lock.
void Run(Database& db, Commit commit, const std::function<void()>& change) {
    if (commit == Commit::Grouped) {
        db.Write(change);
    } else {
        change();
    }
}

} // namespace

void InsertRow(Database& db, const sessions::Session& session, const history::Origin& origin,
               const TableDef& table, std::vector<Column> values, Commit commit) {
    sessions::RequireWriter(session);
    sessions::RequireCompany(session, FindColumn(values, "cod_empr")->value);
    StampByServer(db, session, table, values);
    QVariantList binds;
    for (const Column& column : values) {
        binds << column.value;
    }
    // A row whose parent another session deleted meanwhile would be left behind, unseen, and
    // come back under a new parent of the same key: the parent is held while the row goes in.
    // SQLite has one writer at a time already, so there the insert itself asks for the parent
    // and writes nothing without it; PostgreSQL locks the parent row first.
    const bool parentInInsert = table.parent && db.Sql().OneWriter();
    if (parentInInsert) {
        ParentKey(*table.parent, values, binds);
    }
    const QString& sql = InsertSql(table, values, parentInInsert);
    // The table's primary key refuses a taken key with nothing written (RunWrite answers 409).
    Run(db, commit, [&] {
        if (table.parent && !parentInInsert) {
            RequireParent(db, table, values);
        }
        int affected = 0;
        RunWrite(db, table, sql, binds, affected);
        if (parentInInsert && affected == 0) {
            MissingParent(*table.parent);
        }
        const history::Row after = RowOf(values);
        history::RecordChange(db, session, origin, table, nullptr, &after);
    });
}

void UpdateRow(Database& db, const sessions::Session& session, const history::Origin& origin,
               const TableDef& table, const std::vector<Column>& key, std::vector<Column> values,
               Commit commit) {
    sessions::RequireWriter(session);
    sessions::RequireCompany(session, FindColumn(key, "cod_empr")->value);
    if (const Column* company = FindColumn(values, "cod_empr")) {
        sessions::RequireCompany(session, company->value);
    }
    StampByServer(db, session, table, values);
    QStringList sets;
    QVariantList binds;
    for (const Column& column : values) {
        sets << column.field->name + " = ?";
        binds << column.value;
    }
    const QString sql =
        "update " + table.name + " set " + sets.join(", ") + " where " + WhereKey(key, binds);
    // On SQLite the history row copies what the row held as it is stored; PostgreSQL reads
    // and locks the row first, as does an update that moves the row to another key.
    const bool inPlace = db.Sql().OneWriter() && KeepsKey(key, values);
    const history::Row set = RowOf(values);
    Run(db, commit, [&] {
        const std::optional<history::Row> before =
            HistoryBeforeChange(db, session, origin, table, key, &set, inPlace);
        int affected = 0;
        RunWrite(db, table, sql, binds, affected);
        if (affected == 0) {
            MissingRow(table);
        }
        if (before) {
            const history::Row after = Updated(*before, values);
            history::RecordChange(db, session, origin, table, &*before, &after);
        }
    });
}

void DeleteRow(Database& db, const sessions::Session& session, const history::Origin& origin,
               const TableDef& table, const std::vector<Column>& key) {
    sessions::RequireWriter(session);
    sessions::RequireCompany(session, FindColumn(key, "cod_empr")->value);
    QVariantList binds;
    const QString sql = "delete from " + table.name + " where " + WhereKey(key, binds);
    const bool inPlace = db.Sql().OneWriter();
    db.Write([&] {
        const std::optional<history::Row> before =
            HistoryBeforeChange(db, session, origin, table, key, nullptr, inPlace);
        int affected = 0;
        try {
            RunWrite(db, table, sql, binds, affected);
        } catch (const DbError& error) {
            if (error.GetKind() == DbError::Kind::ForeignKey) {
                throw ApiError::Conflict("El registro de " + words::Table(table.name) +
                                         " tiene registros que dependen de él.");
            }
            throw;
        }
        if (affected == 0) {
            MissingRow(table);
        }
        if (before) {
            history::RecordChange(db, session, origin, table, &*before, nullptr);
        }
        DeleteChildren(db, session, origin, table, key);
        if (&table == &catalog::GnTipca()) {
            ForgetType(db, TypeKeyOf(key));
        }
    });
}

} // namespace qgn::server::writes
