/*
 * Answers a request for the history of one calendar type. The request's members are read and
 * checked first, then a select is built whose filters follow which members are present, and its
 * rows come back as JSON, highest id first. The select's column order matters beyond the query:
 * the functions that turn a row into JSON read it by position, so a column added or moved must be
 * followed there. Paging goes by id: the reply's next is what the caller sends as before to get
 * the following page.
 */
#include "server/core/resources/History.h"

#include "server/core/common/ApiError.h"
#include "server/core/common/IsoText.h"
#include "server/core/common/Origin.h"
#include "server/core/resources/Providers.h"
#include "server/core/resources/Values.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <stdexcept>

namespace qgn::server::history {

namespace {

using catalog::FieldType;

constexpr int kDefaultPage = 100;
constexpr int kMaxPage = 500;

// PostgreSQL pads char(2) initials; the history keeps them trimmed.
QString Initials(const QVariant& value) {
    return value.toString().trimmed();
}

catalog::ParamDef Param(const char* name, FieldType type, int size = 0) {
    return {name, type, size};
}

// An absent member and a JSON null both give a null QVariant, which the caller reads as not given.
QVariant Member(Database& db, const json& request, const char* name, FieldType type, int size = 0) {
    if (!request.contains(name) || request[name].is_null()) {
        return {};
    }
    return values::ParamValue(request[name], Param(name, type, size), db);
}

QVariant RequiredMember(Database& db, const json& request, const char* name, FieldType type,
                        int size = 0) {
    // The null test comes after the conversion, so a value that ParamValue turns into null is
    // refused as well as a missing one.
    const QVariant value = Member(db, request, name, type, size);
    if (value.isNull()) {
        throw ApiError::BadRequest(std::string("Falta el valor de ") + name + ".");
    }
    return value;
}

int PageSize(const json& request) {
    if (!request.contains("limit") || request["limit"].is_null()) {
        return kDefaultPage;
    }
    if (!request["limit"].is_number_integer()) {
        throw ApiError::BadRequest("El valor de limit debe ser un número entero.");
    }
    const long long limit = request["limit"].get<long long>();
    // 1 and 500 are both accepted; 0 and 501 are refused rather than brought into range.
    if (limit < 1 || limit > kMaxPage) {
        throw ApiError::Invalid("El valor de limit está fuera del rango 1 a " +
                                std::to_string(kMaxPage) + ".");
    }
    return static_cast<int>(limit);
}

bool IncludeDefaults(const json& request) {
    if (!request.contains("include_defaults") || request["include_defaults"].is_null()) {
        return false;
    }
    if (!request["include_defaults"].is_boolean()) {
        throw ApiError::BadRequest("El valor de include_defaults debe ser true o false.");
    }
    return request["include_defaults"].get<bool>();
}

// Null stays null. Text is trimmed, so a field of blanks comes out as an empty string and remains
// distinct from null.
json Nullable(const QVariant& value) {
    if (value.isNull()) {
        return nullptr;
    }
    return value.toString().trimmed().toStdString();
}

// first is where a group of three columns begins: tip_dias, ind_labo, nom_tipc. With 3 the old
// values are at 3, 4 and 5; with 6 the new ones are at 6, 7 and 8. A day row uses the first two, a
// type row the third.
json Values(const QSqlQuery& query, bool days, int first) {
    if (days) {
        if (query.value(first).isNull()) {
            return nullptr;
        }
        return {{"tip_dias", Nullable(query.value(first))},
                {"ind_labo", Nullable(query.value(first + 1))}};
    }
    return {{"nom_tipc", Nullable(query.value(first + 2))}};
}

json ChangeJson(const QSqlQuery& query) {
    // fec_cale decides the kind of row: set for a change of a day, null for a change of the type
    // itself.
    const bool days = !query.value(1).isNull();
    const std::string operation = query.value(2).toString().toStdString();
    json change = {{"id", query.value(0).toLongLong()},
                   {"table", days ? "gn_calen" : "gn_tipca"},
                   {"operation", operation}};
    if (days) {
        change["fec_cale"] = iso::DateText(Database::ReadDate(query.value(1))).toStdString();
    }
    // Before an insert and after a delete there is no row at all, which is not a type whose
    // name is null.
    change["before"] = operation == "insert" ? json(nullptr) : Values(query, days, 3);
    change["after"] = operation == "delete" ? json(nullptr) : Values(query, days, 6);
    change["user"] = query.value(9).toString().trimmed().toStdString();
    change["at"] = iso::DateTimeText(Database::ReadDateTime(query.value(10)), 'T').toStdString();
    change["client"] = query.value(11).toString().toStdString();
    change["origin"] = Nullable(query.value(12));
    change["origin_ref"] = Nullable(query.value(13));
    return change;
}

} // namespace

json List(Database& db, const sessions::Session& session, const json& request) {
    const QVariant company = RequiredMember(db, request, "cod_empr", FieldType::Smallint);
    sessions::RequireCompany(session, company);
    const QVariant initials = RequiredMember(db, request, "ini_tipc", FieldType::String, 2);
    const QVariant type = RequiredMember(db, request, "cod_tipc", FieldType::Smallint);
    const QVariant date = Member(db, request, "date", FieldType::Date);
    const QVariant from = Member(db, request, "from", FieldType::Date);
    const QVariant to = Member(db, request, "to", FieldType::Date);
    const QVariant user = Member(db, request, "user", FieldType::String, 8);
    const QVariant before = Member(db, request, "before", FieldType::Int64);
    const int limit = PageSize(request);
    if (!date.isNull() && (!from.isNull() || !to.isNull())) {
        throw ApiError::BadRequest("Indique date o bien from y to, no ambos.");
    }
    if (from.isNull() != to.isNull()) {
        throw ApiError::BadRequest("Un intervalo necesita from y to.");
    }
    // to is known to be set here because of the check above. Equal dates pass and give a single
    // day.
    if (!from.isNull() && Database::ReadDate(to) < Database::ReadDate(from)) {
        throw ApiError::Invalid("La fecha to es anterior a from.");
    }

    QString sql =
        "select id, fec_cale, operation, old_tip_dias, old_ind_labo, old_nom_tipc, "
        "new_tip_dias, new_ind_labo, new_nom_tipc, user_code, changed_at, client, "
        "origin, origin_ref from qgn_history where cod_empr = ? and ini_tipc = ? and cod_tipc = ?";
    // The binds are positional: each filter below appends its placeholders and its values
    // together, in the same order.
    QVariantList binds{company, Initials(initials), type};
    if (!date.isNull()) {
        sql += " and fec_cale = ?";
        binds << date;
    }
    if (!from.isNull()) {
        sql += " and fec_cale >= ? and fec_cale <= ?";
        binds << from << to;
    }
    if (!user.isNull()) {
        sql += " and user_code = ?";
        binds << user.toString().trimmed().toUpper();
    }
    // The weekday defaults the editor stores for a month nobody changed are nobody's choice;
    // they are left out unless asked for.
    if (!IncludeDefaults(request)) {
        // In SQL a null origin compared with <> is not true, so without the null test the rows
        // that carry no origin would vanish too.
        sql += " and (origin is null or origin <> ?)";
        binds << OriginName(OriginKind::Defaults);
    }
    if (!before.isNull()) {
        sql += " and id < ?";
        binds << before;
    }
    // One row more than the page tells whether another page follows.
    sql += " order by id desc limit " + QString::number(limit + 1);
    Statement query = db.Reuse(sql);
    for (const QVariant& bind : binds) {
        query->addBindValue(bind);
    }
    Database::Exec(query);
    json changes = json::array();
    json next = nullptr;
    while (query->next()) {
        // With limit 100 the query asks for 101 rows. If the 101st arrives it is not returned;
        // next becomes the id of the 100th, and a request with that id as before starts at the row
        // held back. With 100 rows or fewer next stays null.
        if (static_cast<int>(changes.size()) == limit) {
            next = changes.back()["id"];
            break;
        }
        changes.push_back(ChangeJson(*query));
    }
    return {{"changes", std::move(changes)}, {"next", next}};
}

} // namespace qgn::server::history
