/*
 * Opens the records of catalogued providers and posts single-row changes to the tables behind
 * them. OpenRecords checks the request against the provider, binds its parameters plus the
 * session's user, and writes the reply as JSON text. Apply picks Insert, Update or Delete, which
 * turn the request's objects into columns checked against the table's definition and hand them to
 * the row writes. The validation helpers raise ApiError, so a request they refuse stops before its
 * query or write begins.
 */
#include "server/core/resources/Providers.h"

#include "server/core/common/ApiError.h"
#include "server/core/common/Words.h"
#include "server/core/resources/Values.h"
#include "server/core/storage/writes/RowWrites.h"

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
using writes::Column;
using writes::FindColumn;

// Starts from an explicit array, so a provider without fields gives [] and not the null a default
// json value would print.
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
    // The lock covers both the lookup and the first writing of an entry. The returned reference
    // stays good after the lock is released because std::map does not move its entries on
    // insertion and a written text is not changed again. Entries are keyed by address, so a
    // ProviderDef must stay where it is.
    static std::mutex mutex;
    static std::map<const catalog::ProviderDef*, std::string> written;
    const std::lock_guard lock(mutex);
    auto [entry, inserted] = written.try_emplace(&provider);
    if (inserted) {
        entry->second = FieldsJson(provider.fields).dump();
    }
    return entry->second;
}

// A request may leave sql out or send null. When it does send a text, that text is only compared
// with what the provider accepts; OpenRecords executes provider.sql in either case.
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
    // Each slot points at a value inside request, which must therefore outlive this vector; a slot
    // left at nullptr marks a parameter that was not sent.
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
            // An entry without a usable name goes by its place in the list. With declared
            // parameters a, b and c, an unnamed entry followed by one named C fills slots 0 and 2,
            // and b is bound as null.
            std::size_t index = i;
            if (param.contains("name") && param["name"].is_string() &&
                !param["name"].get<std::string>().empty()) {
                const QString name = QString::fromStdString(param["name"].get<std::string>());
                // The parameter count stands for "not found", since no valid index reaches it; an
                // unknown name then fails the same range check as a surplus unnamed entry.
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
            // When two entries reach the same slot, the later one replaces the earlier.
            given[index] = &param["value"];
        }
    }
    QVariantList bound;
    for (std::size_t p = 0; p < provider.params.size(); ++p) {
        const catalog::ParamDef& def = provider.params[p];
        // A missing parameter also passes through ParamValue, so the result has one value per
        // declared parameter, in declared order, whatever order the client used.
        bound << values::ParamValue(given[p] ? *given[p] : json(nullptr), def, db);
    }
    return bound;
}

// Returns a reference into request, so the request must outlive its use. The contains test has to
// come first: operator[] on a const json may not be called with a key that is absent.
const json& ObjectMember(const json& request, const char* name) {
    if (!request.contains(name) || !request[name].is_object()) {
        throw ApiError::BadRequest(std::string("Falta el objeto ") + name + ".");
    }
    return request[name];
}

// The stamp a client writes names the session's user; a row stamped with another user's code
// would misstate who changed it.
void CheckStamp(const sessions::Session& session, const std::vector<Column>& values) {
    const Column* stamp = FindColumn(values, "act_usua");
    // A stamp that is absent or null passes; only a value that names somebody is compared.
    if (!stamp || stamp->value.isNull()) {
        return;
    }
    // Surrounding blanks and letter case do not count, so "ANA  " matches a session opened as
    // "ana".
    if (stamp->value.toString().trimmed().compare(QString::fromStdString(session.user),
                                                  Qt::CaseInsensitive) != 0) {
        throw ApiError::Forbidden("La marca de auditoría act_usua debe ser el usuario de la "
                                  "sesión (" +
                                  session.user + ").");
    }
}

// Turns an object's members into columns, refusing a name the table does not have. Each column
// keeps a pointer to its FieldDef, so the table must outlive the result, and later checks read the
// field's properties through that pointer.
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

// Accepts exactly the table's key: every key field present and nothing else. For a key of two
// fields, sending one is refused by the first loop, and sending both plus an ordinary field by the
// second. Without the first check a partial key could match more rows than the one intended.
std::vector<Column> ReadKey(Database& db, const TableDef& table, const json& object) {
    std::vector<Column> key = ReadColumns(db, table, object);
    for (const FieldDef& field : table.fields) {
        if (!field.key) {
            continue;
        }
        bool present = false;
        for (const Column& column : key) {
            // Fields are compared by address, which relies on ReadColumns storing pointers to the
            // table's own definitions.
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

// The origin a post names: a provider's post comes from the editor, which says so for the
// weekday defaults it stores for a day nobody changed. No other origin may be claimed: the rest
// belong to the server's own roads (rules, imports, EjecutarSQL, the seed, put-backs).
history::Origin PostOrigin(const json& request) {
    if (!request.contains("origin") || request["origin"].is_null()) {
        return {history::OriginKind::Editor, {}};
    }
    const json& named = request["origin"];
    const std::optional<history::OriginKind> kind =
        named.is_string() ? history::OriginFromName(named.get<std::string>()) : std::nullopt;
    // An empty optional differs from both values, so a non-string or unknown origin is refused
    // here too, and kind surely holds a value when it is dereferenced below.
    if (kind != history::OriginKind::Editor && kind != history::OriginKind::Defaults) {
        throw ApiError::BadRequest("El origen de un cambio enviado por un proveedor es editor o "
                                   "predeterminado; los demás los pone el servidor.");
    }
    return {*kind, {}};
}

// Needs every required field to be named in values.
void Insert(Database& db, const sessions::Session& session, const TableDef& table,
            const json& request) {
    const history::Origin origin = PostOrigin(request);
    std::vector<Column> values = ReadColumns(db, table, ObjectMember(request, "values"));
    for (const FieldDef& field : table.fields) {
        // Looks only at whether the column was sent, not at its value; a null has to be dealt with
        // by the value conversion or the write.
        if (field.required && !FindColumn(values, field.name)) {
            throw ApiError::Invalid(words::Opening(field.name) + " es obligatorio.")
                .About(field.name);
        }
    }
    CheckStamp(session, values);
    writes::InsertRow(db, session, origin, table, std::move(values));
}

// The key object finds the row and the values object holds what changes, so the two are read
// separately and only the key has to be complete. Required fields may be left out of values,
// unlike in Insert.
void Update(Database& db, const sessions::Session& session, const TableDef& table,
            const json& request) {
    const history::Origin origin = PostOrigin(request);
    const std::vector<Column> key = ReadKey(db, table, ObjectMember(request, "key"));
    std::vector<Column> values = ReadColumns(db, table, ObjectMember(request, "values"));
    // An empty values object is a valid JSON object and gets through ReadColumns, so it is stopped
    // here, before an update with nothing to set.
    if (values.empty()) {
        throw ApiError::BadRequest("La modificación no trae ningún valor.");
    }
    CheckStamp(session, values);
    writes::UpdateRow(db, session, origin, table, key, std::move(values));
}

// Takes only a key and an origin; with no values there is no act_usua stamp to check.
void Delete(Database& db, const sessions::Session& session, const TableDef& table,
            const json& request) {
    const history::Origin origin = PostOrigin(request);
    const std::vector<Column> key = ReadKey(db, table, ObjectMember(request, "key"));
    writes::DeleteRow(db, session, origin, table, key);
}

} // namespace

// Only a provider with a query gets past the two kind checks. The result is finished JSON text,
// such as {"fields":[...],"rows":[[1,"a"],[2,"b"]]}, with each row an array in the order of the
// fields; no rows gives "rows":[].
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
    // Added after the declared parameters, so provider.sql must take the session's user as its
    // last placeholder: two parameters make three bound values. Values are bound by position, and
    // changing this order would shift them.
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
        // Columns are read by position, so the query's select list must follow the order of
        // provider.fields; a mismatch would put values under the wrong names and types.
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

// Refuses a provider that takes no changes first, then a session that may not write, and only then
// looks at the operation. A failure leaves as an exception, so the ok reply means the chosen write
// returned normally.
json Apply(Database& db, const sessions::Session& session, const catalog::ProviderDef& provider,
           const json& request) {
    // This also guards the dereferences of provider.writes below, which need a table to be set.
    if (!provider.writes || provider.kind != catalog::Kind::Select) {
        throw ApiError::Forbidden("El proveedor " + provider.name.toStdString() +
                                  " no admite cambios.");
    }
    sessions::RequireWriter(session);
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
