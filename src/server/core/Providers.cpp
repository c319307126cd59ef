#include "server/core/Providers.h"

#include "server/core/ApiError.h"
#include "server/core/History.h"
#include "server/core/HolidayStore.h"
#include "server/core/LocalClock.h"
#include "server/core/Values.h"
#include "server/core/Words.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

namespace qgn::server::providers {

namespace {

using catalog::FieldDef;
using catalog::TableDef;

json FieldsJson(const std::vector<FieldDef>& fields) {
    json list = json::array();
    for (const FieldDef& field : fields) {
        list.push_back({{"name", field.name.toStdString()},
                        {"type", catalog::TypeName(field.type).toStdString()},
                        {"size", field.size},
                        {"required", field.required},
                        {"key", field.key}});
    }
    return list;
}

// A provider's fields never change while the server runs; their list is written once.
const std::string& FieldsText(const catalog::ProviderDef& provider) {
    static std::mutex mutex;
    static std::map<const catalog::ProviderDef*, std::string> written;
    const std::lock_guard lock(mutex);
    auto [entry, inserted] = written.try_emplace(&provider);
    if (inserted) {
        entry->second = FieldsJson(provider.fields).dump();
    }
    return entry->second;
}

void CheckStatement(const catalog::ProviderDef& provider, const json& request) {
    if (!request.contains("sql") || request["sql"].is_null()) {
        return;
    }
    if (!request["sql"].is_string()) {
        throw ApiError::BadRequest("El miembro sql debe ser un texto.");
    }
    if (catalog::AcceptsStatement(provider,
                                  QString::fromStdString(request["sql"].get<std::string>()))) {
        return;
    }
    throw ApiError::Forbidden("El servidor no admite esa consulta para el proveedor " +
                              provider.name.toStdString() + ".");
}

// The request's parameters by the provider's declared order; a missing one binds null, as a
// client's unassigned parameter of unknown direction does.
QVariantList BindParams(Database& db, const catalog::ProviderDef& provider, const json& request) {
    std::vector<const json*> given(provider.params.size(), nullptr);
    if (request.contains("params")) {
        const json& params = request["params"];
        if (!params.is_array()) {
            throw ApiError::BadRequest("El miembro params debe ser una lista.");
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            const json& param = params[i];
            if (!param.is_object() || !param.contains("value")) {
                throw ApiError::BadRequest("Cada parámetro debe tener name, type y value.");
            }
            std::size_t index = i;
            if (param.contains("name") && param["name"].is_string() &&
                !param["name"].get<std::string>().empty()) {
                const QString name = QString::fromStdString(param["name"].get<std::string>());
                index = provider.params.size();
                for (std::size_t p = 0; p < provider.params.size(); ++p) {
                    if (provider.params[p].name.compare(name, Qt::CaseInsensitive) == 0) {
                        index = p;
                    }
                }
            }
            if (index >= provider.params.size()) {
                throw ApiError::BadRequest("El proveedor " + provider.name.toStdString() +
                                           " no tiene el parámetro " + param.value("name", "") +
                                           ".");
            }
            given[index] = &param["value"];
        }
    }
    QVariantList bound;
    for (std::size_t p = 0; p < provider.params.size(); ++p) {
        const catalog::ParamDef& def = provider.params[p];
        bound << values::ParamValue(given[p] ? *given[p] : json(nullptr), def, db);
    }
    return bound;
}

const json& ObjectMember(const json& request, const char* name) {
    if (!request.contains(name) || !request[name].is_object()) {
        throw ApiError::BadRequest(std::string("Falta el objeto ") + name + ".");
    }
    return request[name];
}

struct Column {
    const FieldDef* field;
    QVariant value;
};

std::vector<Column> ReadColumns(Database& db, const TableDef& table, const json& object) {
    std::vector<Column> columns;
    for (const auto& [name, value] : object.items()) {
        const FieldDef* field = table.Find(QString::fromStdString(name));
        if (!field) {
            throw ApiError::BadRequest("El registro de " + words::Table(table.name) +
                                       " no tiene el valor " +
                                       words::Of(QString::fromStdString(name)) + ".")
                .About(QString::fromStdString(name));
        }
        columns.push_back({field, values::ColumnValue(value, *field, db)});
    }
    return columns;
}

std::vector<Column> ReadKey(Database& db, const TableDef& table, const json& object) {
    std::vector<Column> key = ReadColumns(db, table, object);
    for (const FieldDef& field : table.fields) {
        if (!field.key) {
            continue;
        }
        bool present = false;
        for (const Column& column : key) {
            present = present || column.field == &field;
        }
        if (!present) {
            throw ApiError::BadRequest("Falta " + words::Of(field.name) +
                                       ", que identifica el registro.")
                .About(field.name);
        }
    }
    for (const Column& column : key) {
        if (!column.field->key) {
            throw ApiError::BadRequest(words::Opening(column.field->name) +
                                       " no es parte de la clave.");
        }
    }
    return key;
}

const Column* FindColumn(const std::vector<Column>& columns, const QString& name) {
    for (const Column& column : columns) {
        if (column.field->name == name) {
            return &column;
        }
    }
    return nullptr;
}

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

// The stamp a client writes names the session's user; a row stamped with another user's code
// would misstate who changed it.
void CheckStamp(const sessions::Session& session, const std::vector<Column>& values) {
    const Column* stamp = FindColumn(values, "act_usua");
    if (!stamp || stamp->value.isNull()) {
        return;
    }
    if (stamp->value.toString().trimmed().compare(QString::fromStdString(session.user),
                                                  Qt::CaseInsensitive) != 0) {
        throw ApiError::Forbidden("La marca de auditoría act_usua debe ser el usuario de la "
                                  "sesión (" +
                                  session.user + ").");
    }
}

// Once the client's stamps passed the check they are replaced by the session's user and the
// server's clock, so that a stored stamp says who wrote the row and when, whatever the client
// sent (another spelling of the code, a date of its own choosing, or nothing).
void StampByServer(Database& db, const sessions::Session& session, const TableDef& table,
                   std::vector<Column>& values) {
    const std::pair<const char*, QVariant> stamps[] = {
        {"act_usua", QString::fromStdString(session.user)},
        {"act_hora", db.BindDateTime(clock::LocalSecond())}};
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
    Statement query = db.Reuse("select 1 from " + parent.name + " where " + key + " for share");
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
                                                const TableDef& table,
                                                const std::vector<Column>& key,
                                                const history::Row* set, bool inPlace) {
    if (inPlace) {
        if (!history::RecordInPlace(db, session, table, RowOf(key), set)) {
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
holidays::TypeKey TypeKeyOf(const std::vector<Column>& key) {
    const auto value = [&](const char* name) {
        const Column* column = FindColumn(key, name);
        return column ? column->value : QVariant();
    };
    return {value("cod_empr").toInt(), value("ini_tipc").toString(), value("cod_tipc").toInt()};
}

// Each removed day is recorded in the history as the type's delete removed it.
void DeleteChildren(Database& db, const sessions::Session& session, const TableDef& table,
                    const std::vector<Column>& key) {
    for (const TableDef* child : catalog::ChildrenOf(table)) {
        QVariantList binds;
        const QString where = WhereKey(key, binds);
        Statement query =
            db.Reuse("delete from " + child->name + " where " + where + history::ReturningDays());
        for (const QVariant& bind : binds) {
            query->addBindValue(bind);
        }
        Database::Exec(query);
        history::RecordDeletedDays(db, session, *query, FindColumn(key, "cod_empr")->value,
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

void Insert(Database& db, const sessions::Session& session, const TableDef& table,
            const json& request) {
    std::vector<Column> values = ReadColumns(db, table, ObjectMember(request, "values"));
    for (const FieldDef& field : table.fields) {
        if (field.required && !FindColumn(values, field.name)) {
            throw ApiError::Invalid(words::Opening(field.name) + " es obligatorio.")
                .About(field.name);
        }
    }
    RequireCompany(session, FindColumn(values, "cod_empr")->value);
    CheckStamp(session, values);
    StampByServer(db, session, table, values);
    QVariantList binds;
    for (const Column& column : values) {
        binds << column.value;
    }
    // A row whose parent another session deleted meanwhile would be left behind, unseen, and
    // come back under a new parent of the same key: the parent is held while the row goes in.
    // SQLite has one writer at a time already, so there the insert itself asks for the parent
    // and writes nothing without it; PostgreSQL locks the parent row first.
    const bool parentInInsert = table.parent && db.GetEngine() == Engine::Sqlite;
    if (parentInInsert) {
        ParentKey(*table.parent, values, binds);
    }
    const QString& sql = InsertSql(table, values, parentInInsert);
    // The table's primary key refuses a taken key with nothing written (RunWrite answers 409).
    db.Write([&] {
        if (table.parent && !parentInInsert) {
            RequireParent(db, table, values);
        }
        int affected = 0;
        RunWrite(db, table, sql, binds, affected);
        if (parentInInsert && affected == 0) {
            MissingParent(*table.parent);
        }
        const history::Row after = RowOf(values);
        history::RecordChange(db, session, table, nullptr, &after);
    });
}

void Update(Database& db, const sessions::Session& session, const TableDef& table,
            const json& request) {
    const std::vector<Column> key = ReadKey(db, table, ObjectMember(request, "key"));
    std::vector<Column> values = ReadColumns(db, table, ObjectMember(request, "values"));
    if (values.empty()) {
        throw ApiError::BadRequest("La modificación no trae ningún valor.");
    }
    RequireCompany(session, FindColumn(key, "cod_empr")->value);
    if (const Column* company = FindColumn(values, "cod_empr")) {
        RequireCompany(session, company->value);
    }
    CheckStamp(session, values);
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
    const bool inPlace = db.GetEngine() == Engine::Sqlite && KeepsKey(key, values);
    const history::Row set = RowOf(values);
    db.Write([&] {
        const std::optional<history::Row> before =
            HistoryBeforeChange(db, session, table, key, &set, inPlace);
        int affected = 0;
        RunWrite(db, table, sql, binds, affected);
        if (affected == 0) {
            MissingRow(table);
        }
        if (before) {
            const history::Row after = Updated(*before, values);
            history::RecordChange(db, session, table, &*before, &after);
        }
    });
}

void Delete(Database& db, const sessions::Session& session, const TableDef& table,
            const json& request) {
    const std::vector<Column> key = ReadKey(db, table, ObjectMember(request, "key"));
    RequireCompany(session, FindColumn(key, "cod_empr")->value);
    QVariantList binds;
    const QString sql = "delete from " + table.name + " where " + WhereKey(key, binds);
    const bool inPlace = db.GetEngine() == Engine::Sqlite;
    db.Write([&] {
        const std::optional<history::Row> before =
            HistoryBeforeChange(db, session, table, key, nullptr, inPlace);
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
            history::RecordChange(db, session, table, &*before, nullptr);
        }
        DeleteChildren(db, session, table, key);
        if (&table == &catalog::GnTipca()) {
            holidays::ForgetType(db, TypeKeyOf(key));
        }
    });
}

} // namespace

void RequireCompany(const sessions::Session& session, const QVariant& company) {
    if (!company.isNull() && session.companyCodes.count(company.toInt()) > 0) {
        return;
    }
    throw ApiError::Forbidden("El usuario " + session.user + " no tiene acceso a la empresa " +
                              company.toString().toStdString() + ".");
}

void RequireWriter(const sessions::Session& session) {
    if (!session.audit) {
        return;
    }
    throw ApiError::Forbidden("El usuario " + session.user +
                              " es de auditoría: solo puede consultar.");
}

std::string OpenRecords(Database& db, const sessions::Session& session,
                        const catalog::ProviderDef& provider, const json& request) {
    if (provider.kind == catalog::Kind::None) {
        throw ApiError::BadRequest("El proveedor " + provider.name.toStdString() +
                                   " no tiene consulta que abrir.");
    }
    if (provider.kind == catalog::Kind::Command) {
        throw ApiError::BadRequest("El proveedor " + provider.name.toStdString() +
                                   " no devuelve registros; su sentencia se ejecuta con "
                                   "EjecutarSQL.");
    }
    CheckStatement(provider, request);
    QVariantList binds = BindParams(db, provider, request);
    binds << QString::fromStdString(session.user);
    Statement query = db.Reuse(provider.sql);
    for (const QVariant& bind : binds) {
        query->addBindValue(bind);
    }
    Database::Exec(query);
    // The reply is written as text, row by row, in the order and form the JSON library would
    // give it ("fields" before "rows"): a month would otherwise be built as some three hundred
    // values only to be printed once.
    std::string body = "{\"fields\":" + FieldsText(provider) + ",\"rows\":[";
    bool firstRow = true;
    while (query->next()) {
        body.append(firstRow ? "[" : ",[");
        firstRow = false;
        for (std::size_t i = 0; i < provider.fields.size(); ++i) {
            if (i > 0) {
                body.push_back(',');
            }
            values::AppendJson(body, query->value(static_cast<int>(i)), provider.fields[i].type);
        }
        body.push_back(']');
    }
    body.append("]}");
    return body;
}

json Apply(Database& db, const sessions::Session& session, const catalog::ProviderDef& provider,
           const json& request) {
    if (!provider.writes || provider.kind != catalog::Kind::Select) {
        throw ApiError::Forbidden("El proveedor " + provider.name.toStdString() +
                                  " no admite cambios.");
    }
    RequireWriter(session);
    if (!request.contains("op") || !request["op"].is_string()) {
        throw ApiError::BadRequest("Falta la operación (op): insert, update o delete.");
    }
    const std::string op = request["op"].get<std::string>();
    if (op == "insert") {
        Insert(db, session, *provider.writes, request);
    } else if (op == "update") {
        Update(db, session, *provider.writes, request);
    } else if (op == "delete") {
        Delete(db, session, *provider.writes, request);
    } else {
        throw ApiError::BadRequest("Operación desconocida: " + op +
                                   "; se espera insert, update o delete.");
    }
    return {{"ok", true}};
}

} // namespace qgn::server::providers
