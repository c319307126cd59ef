/*
 * Fills a dataset from a named provider on the application server and sends its edits back one row
 * at a time. LoadData posts the parameters and any statement, then rebuilds the column definitions
 * and rows from the reply. Those definitions later drive the writing side: ApplyInsert,
 * ApplyUpdate and ApplyDelete pair each record value with the column at the same index and pass
 * the change to Apply. Updates and deletes also need KeyOf, which picks the columns that identify
 * the row.
 */
#include "suite/OQuorvaCliente/Usclientdataset.h"

#include "suite/OQuorvaCliente/SWireValues.h"

#include "toolkit/types/QvException.h"

using nlohmann::json;

SClientDataSet::SClientDataSet(QObject* parent) : qv::TDataSet(parent) {}

QString SClientDataSet::StatementText() const {
    const QString sql = m_sql.join(QLatin1Char('\n'));
    // The SQL lines win over CommandText; lines holding nothing but spaces count as no statement.
    return sql.trimmed().isEmpty() ? CommandText : sql;
}

// Checks both settings a request needs. Fail has to raise here, because the return dereferences
// RemoteServer.
SDCOMConnection& SClientDataSet::Server() const {
    if (!RemoteServer) {
        Fail(QStringLiteral("no tiene servidor remoto (RemoteServer)"));
    }
    if (ProviderName.isEmpty()) {
        Fail(QStringLiteral("no tiene proveedor (ProviderName)"));
    }
    return *RemoteServer;
}

void SClientDataSet::LoadData(std::vector<qv::TFieldDef>& defs, std::vector<qv::TRecord>& rows) {
    SDCOMConnection& server = Server();
    json params = json::array();
    for (const qv::TParam& p : m_params) {
        params.push_back({{"name", p.Name().toStdString()},
                          {"type", WireTypeName(p.DataType()).toStdString()},
                          {"value", VariantToJson(p.Value(), p.DataType())}});
    }
    json request = {{"params", params}};
    const QString sql = StatementText();
    // With no statement the request has no "sql" member at all, rather than an empty one.
    if (!sql.trimmed().isEmpty()) {
        request["sql"] = sql.toStdString();
    }
    const json reply =
        server.Call("POST", "/v1/providers/" + ProviderName.toStdString() + "/records", request);
    // Checked before anything is cleared, so a reply lacking either list leaves defs and rows
    // untouched.
    if (!reply.contains("fields") || !reply["fields"].is_array() || !reply.contains("rows") ||
        !reply["rows"].is_array()) {
        Fail(QStringLiteral("el proveedor %1 devolvió una respuesta sin campos o filas")
                 .arg(ProviderName));
    }
    defs.clear();
    for (const json& f : reply["fields"]) {
        // Absent members take defaults instead of being refused: size 0, not required, not key.
        // The type read here decides how JsonToVariant reads the cells below and how dates are
        // written back later.
        defs.push_back(qv::TFieldDef{
            QString::fromStdString(f.value("name", std::string())),
            FieldTypeFromWireName(QString::fromStdString(f.value("type", std::string()))),
            f.value("size", 0), f.value("required", false), f.value("key", false)});
    }
    rows.clear();
    rows.reserve(reply["rows"].size());
    for (const json& r : reply["rows"]) {
        // Cells carry no names and are matched by position, so a row of 4 cells against 5 fields
        // cannot be placed and is refused.
        if (!r.is_array() || r.size() != defs.size()) {
            Fail(QStringLiteral("el proveedor %1 devolvió una fila que no cuadra con sus campos")
                     .arg(ProviderName));
        }
        qv::TRecord row;
        row.reserve(defs.size());
        for (std::size_t i = 0; i < defs.size(); ++i) {
            row.push_back(JsonToVariant(r[i], defs[i].dataType));
        }
        rows.push_back(std::move(row));
    }
}

// Fields flagged pfInKey replace the server's key marks rather than adding to them. If the server
// marks A and B and just field B is flagged, the key is B alone; with no flagged field it is A and
// B.
json SClientDataSet::KeyOf(const qv::TRecord& row) const {
    const auto& defs = ColumnDefs();
    std::vector<bool> inKey(defs.size(), false);
    bool anyMarked = false;
    for (int i = 0; i < Fields().Count(); ++i) {
        const qv::TField& field = Fields()[i];
        if (!field.ProviderFlags().Contains(qv::pfInKey) || field.IsDefault()) {
            continue;
        }
        for (std::size_t c = 0; c < defs.size(); ++c) {
            // Flags sit on fields but values on columns, so the two are joined by name, ignoring
            // case. A flagged field that matches no column leaves anyMarked false, and the
            // server's marks still apply.
            if (defs[c].name.compare(field.FieldName(), Qt::CaseInsensitive) == 0) {
                inKey[c] = true;
                anyMarked = true;
            }
        }
    }
    json key = json::object();
    for (std::size_t c = 0; c < defs.size(); ++c) {
        if (anyMarked ? inKey[c] : defs[c].key) {
            key[defs[c].name.toStdString()] = VariantToJson(row[c], defs[c].dataType);
        }
    }
    // Stops an update or delete that would name no row before it is sent.
    if (key.empty()) {
        Fail(QStringLiteral(
            "no sabe qué columnas identifican una fila: ningún campo está marcado como clave"));
    }
    return key;
}

void SClientDataSet::Apply(const json& change) {
    if (Origin.isEmpty()) {
        Server().Call("POST", "/v1/providers/" + ProviderName.toStdString() + "/apply", change);
        return;
    }
    // Copied because the change is const; the origin goes in just when one is set.
    json named = change;
    named["origin"] = Origin.toStdString();
    Server().Call("POST", "/v1/providers/" + ProviderName.toStdString() + "/apply", named);
}

// Sends all columns, with empty ones as explicit nulls.
void SClientDataSet::ApplyInsert(const qv::TRecord& values) {
    const auto& defs = ColumnDefs();
    json row = json::object();
    for (std::size_t c = 0; c < defs.size(); ++c) {
        row[defs[c].name.toStdString()] = VariantToJson(values[c], defs[c].dataType);
    }
    Apply({{"op", "insert"}, {"values", row}});
}

void SClientDataSet::ApplyUpdate(const qv::TRecord& original, const qv::TRecord& values) {
    const auto& defs = ColumnDefs();
    bool anyChanged = false;
    for (std::size_t c = 0; c < defs.size() && !anyChanged; ++c) {
        const bool wasNull = original[c].IsEmptyOrNull();
        const bool isNull = values[c].IsEmptyOrNull();
        // Null and Empty count as the same, and values are compared just when both sides hold one.
        // Null to 0 is a change; Null to Empty is not, and if nothing else differs no request is
        // made.
        anyChanged = wasNull != isNull || (!wasNull && !(original[c] == values[c]));
    }
    if (!anyChanged) {
        return;
    }
    // The whole record goes, not the changed columns alone: a row is identified by its key,
    // and a post sending only its own changes over another session's later post would store a
    // row that neither session ever saw.
    json row = json::object();
    for (std::size_t c = 0; c < defs.size(); ++c) {
        row[defs[c].name.toStdString()] = VariantToJson(values[c], defs[c].dataType);
    }
    // The key comes from the original record, so an edited key still finds the stored row:
    // changing 5 to 6 sends 5 in the key and 6 in the values.
    Apply({{"op", "update"}, {"key", KeyOf(original)}, {"values", row}});
}

// Needs just the key; as in an update, it is taken from the record before editing.
void SClientDataSet::ApplyDelete(const qv::TRecord& original) {
    Apply({{"op", "delete"}, {"key", KeyOf(original)}});
}
