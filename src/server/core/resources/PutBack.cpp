/*
 * Serves the two put-back verbs: undoing one recorded change, and restoring a type's days and name
 * to a moment. Run picks the verb; Undo works from a change id, while Restore parses its request
 * into a RestoreAsk and goes to Preview, which reads, or to Apply, which writes. The preview gives
 * the id of the newest change behind each row and the apply sends those ids back, so a row changed
 * in between is refused. Both writing paths take the write lock, open a transaction, check, write
 * and commit last; a refusal throws before the commit.
 */
#include "server/core/resources/PutBack.h"

#include "server/core/common/ApiError.h"
#include "server/core/common/IsoText.h"
#include "server/core/resources/PutBackHistory.h"
#include "server/core/resources/PutBackWrite.h"
#include "server/core/resources/Values.h"

#include <map>

namespace qgn::server::putback {

namespace {

using catalog::FieldType;

// A restore reads its span's history and, applied, writes each day of it: a few years of one
// type per call keeps the time it holds the writer, and the preview's length, within what one
// request may take.
constexpr int kMaxYears = 5;
// Counts a year as 366 days, so that five whole years fit whatever leap days they hold: the limit
// is 5 * 366 = 1830, and 01/01/2020 to 31/12/2024 is 1827 days.
constexpr int kMaxDays = kMaxYears * 366;

// An absent member and an explicit JSON null both give a null QVariant, so callers test isNull
// once for either case; another value is converted by values::ParamValue to the type asked for.
QVariant Member(Database& db, const json& request, const char* name, FieldType type, int size = 0) {
    if (!request.contains(name) || request[name].is_null()) {
        return {};
    }
    return values::ParamValue(request[name], {name, type, size}, db);
}

// Turns a null from Member into a bad request that names the member, so a value returned from here
// is not null.
QVariant Required(Database& db, const json& request, const char* name, FieldType type,
                  int size = 0) {
    const QVariant value = Member(db, request, name, type, size);
    if (value.isNull()) {
        throw ApiError::BadRequest(std::string("Falta el valor de ") + name + ".");
    }
    return value;
}

std::string Words(const QString& text) {
    return text.toStdString();
}

// One side of an undone change, for the reply. A valid date marks a change of a day, shown by its
// codes; a null date marks a change of the type's own row, shown by its trimmed name, or JSON null
// when it had none.
json CodesOrName(const Change& change, bool after) {
    if (change.date.isValid()) {
        return ValueJson(after ? change.after : change.before);
    }
    const QVariant& name = after ? change.newName : change.oldName;
    return {{"nom_tipc", name.isNull() ? json() : json(name.toString().trimmed().toStdString())}};
}

// Refuses the undo when the row changed after the change: undoing it would throw away what
// came later without anyone seeing it.
void RequireNewest(Database& db, const Change& change) {
    // Later means a higher id on the same day, or on the same type's own row. With changes 10 and
    // 14 of one day, undoing 10 is refused with a message that names 14, while undoing 14 passes.
    const std::optional<Change> later = NextChangeOf(db, change);
    if (!later) {
        return;
    }
    const QString what = change.date.isValid()
                             ? QStringLiteral("el día %1").arg(DateWords(change.date))
                             : QStringLiteral("el tipo");
    throw ApiError::Conflict(Words(QStringLiteral("No se puede deshacer el cambio %1: %2 cambió "
                                                  "después en %3. Deshaga antes ese cambio, o "
                                                  "restaure el tipo a un momento.")
                                       .arg(change.id)
                                       .arg(what, ChangeWords(*later))));
}

// The stored change supplies what the request does not: the key, the day if it has one, and both
// values. Its date then chooses between the day path and the name path, and each compares the
// current value with the change's after side before writing its before side.
json Undo(Database& db, const sessions::Session& session, const json& request) {
    if (!request.contains("change") || !request["change"].is_number_integer()) {
        throw ApiError::BadRequest("Falta el número del cambio que deshacer (change).");
    }
    const qint64 id = request["change"].get<qint64>();
    sessions::RequireWriter(session);
    // Taken before the first read, so that the checks and the write they allow share one hold of
    // the writer. It is declared ahead of the transaction and so destroyed after it: the
    // transaction ends while the writer is still held.
    auto writer = db.WriteLock();
    Transaction tx(db);
    const std::optional<Change> change = ReadChange(db, id);
    if (!change) {
        throw ApiError::NotFound(Words(QStringLiteral("El historial no guarda el cambio %1 (no "
                                                      "existe o se depuró); no se puede "
                                                      "deshacer.")
                                           .arg(id)));
    }
    // The request names an id and no company, so access can be checked only once the change has
    // been read.
    sessions::RequireCompany(session, change->key.company);
    if (change->date.isValid()) {
        // Read with the lock flag ahead of the history check, so that where the dialect locks rows
        // an existing day is already held while both checks run.
        const DayValue now = CurrentDay(db, change->key, change->date, true);
        RequireNewest(db, *change);
        // Besides having no later change, the day must still hold what this change left. A day
        // without a row gives an empty value, which equals the after side of a delete, so undoing
        // a delete passes here when the day is still gone.
        if (now != change->after) {
            throw ApiError::Conflict(Words(QStringLiteral("El día %1 ya no tiene lo que dejó el "
                                                          "cambio %2; no se ha deshecho nada.")
                                               .arg(DateWords(change->date))
                                               .arg(id)));
        }
        // The before side is empty when the change inserted the day, so undoing an insert passes
        // on an empty value, and undoing a delete passes on the old codes.
        WriteDayBack(db, session, change->key, change->date, change->before, id);
    } else {
        // The name path updates a column of a row that exists, so it can serve an update but not
        // an insert or a delete of the type.
        if (change->operation != u"update") {
            throw ApiError::Invalid("De un tipo de calendario solo se deshace el cambio de "
                                    "nombre; su alta o su borrado no se deshacen aquí.");
        }
        RequireNewest(db, *change);
        const std::optional<QVariant> name = CurrentName(db, change->key);
        // Both names are trimmed, so a difference in padding alone is no conflict. A type that is
        // gone also ends here, as a conflict.
        if (!name || name->toString().trimmed() != change->newName.toString().trimmed()) {
            throw ApiError::Conflict(Words(QStringLiteral("El tipo ya no tiene el nombre que "
                                                          "dejó el cambio %1; no se ha deshecho "
                                                          "nada.")
                                               .arg(id)));
        }
        WriteNameBack(db, session, change->key, change->oldName, id);
    }
    tx.Commit();
    // Built from the change as read before the write: from is what it had left, now replaced, and
    // to is what it had found, now back in place.
    json reply = {{"ok", true},
                  {"undone", ChangeJson(*change)},
                  {"table", change->date.isValid() ? "gn_calen" : "gn_tipca"},
                  {"from", CodesOrName(*change, true)},
                  {"to", CodesOrName(*change, false)}};
    reply["fec_cale"] = change->date.isValid() ? json(Words(iso::DateText(change->date))) : json();
    return reply;
}

// A parsed restore request. from and to are either both null or both set with from not after to;
// null dates let the preview take its span from the history.
struct RestoreAsk {
    TypeKey key;
    QDateTime at;
    QDate from;
    QDate to;
    bool apply = false;
};

// The company is checked before the other members are read. The writer check is made only when
// apply is true, so a preview is not held to it.
RestoreAsk ReadRestore(Database& db, const sessions::Session& session, const json& request) {
    RestoreAsk ask;
    const QVariant company = Required(db, request, "cod_empr", FieldType::Smallint);
    sessions::RequireCompany(session, company);
    ask.key = {company.toInt(),
               Required(db, request, "ini_tipc", FieldType::String, 2).toString().trimmed(),
               Required(db, request, "cod_tipc", FieldType::Smallint).toInt()};
    ask.at = Database::ReadDateTime(Required(db, request, "at", FieldType::DateTime));
    // Checked ahead of value(), which throws the JSON library's own type error when the member is
    // there with another type, null included. An absent member counts as false.
    if (request.contains("apply") && !request["apply"].is_boolean()) {
        throw ApiError::BadRequest("El valor de apply debe ser true o false.");
    }
    ask.apply = request.value("apply", false);
    const QVariant from = Member(db, request, "from", FieldType::Date);
    const QVariant to = Member(db, request, "to", FieldType::Date);
    if (from.isNull() != to.isNull()) {
        throw ApiError::BadRequest("Un intervalo necesita from y to.");
    }
    if (!from.isNull()) {
        ask.from = Database::ReadDate(from);
        ask.to = Database::ReadDate(to);
        // Equal dates pass and mean a span of one day.
        if (ask.to < ask.from) {
            throw ApiError::Invalid("La fecha to es anterior a from.");
        }
    }
    if (ask.apply) {
        sessions::RequireWriter(session);
    }
    return ask;
}

// Both ends belong to the span, hence the + 1: from 01/01/2024 to 31/12/2024 daysTo gives 365, and
// the span is 366 days. A span of exactly kMaxDays passes.
void RequireSpan(const QDate& from, const QDate& to) {
    if (from.daysTo(to) + 1 > kMaxDays) {
        throw ApiError::Invalid(Words(QStringLiteral("Se restauran como mucho %1 años de un tipo "
                                                     "por vez, y los días que cambiaron van del "
                                                     "%2 al %3: indique un intervalo más corto "
                                                     "con from y to.")
                                          .arg(kMaxYears)
                                          .arg(DateWords(from), DateWords(to))));
    }
}

// The type must be there, and its history complete back to the moment.
std::optional<QDateTime> RequireRestorable(Database& db, const RestoreAsk& ask) {
    if (!CurrentName(db, ask.key)) {
        throw ApiError::NotFound("El tipo de calendario no existe; no hay nada que restaurar.");
    }
    // Without any history of the type there is no limit to check, and the later queries find no
    // change to put back. A moment equal to the oldest change passes, since the queries take
    // changes at or after the moment: with the oldest at 09:30:12, 09:30:12 is accepted and
    // 09:30:11 refused.
    const std::optional<QDateTime> complete = CompleteFrom(db, ask.key);
    if (complete && ask.at < *complete) {
        throw ApiError::Invalid(Words(QStringLiteral("El historial de este tipo está completo "
                                                     "desde el %1 (lo anterior se depuró): "
                                                     "indique un momento a partir de entonces.")
                                          .arg(MomentWords(*complete))));
    }
    return complete;
}

// The id inside undoes is what the client sends back for this day when it applies the restore.
json RowJson(const DayBack& row) {
    return {{"fec_cale", Words(iso::DateText(row.date))},
            {"from", ValueJson(row.current)},
            {"to", ValueJson(row.then)},
            {"undoes", ChangeJson(row.undone)}};
}

// Takes neither the write lock nor a transaction, so its answer can be out of date by the time the
// user accepts it; Apply therefore reads the rows again.
json Preview(Database& db, const RestoreAsk& ask) {
    const std::optional<QDateTime> complete = RequireRestorable(db, ask);
    QDate from = ask.from;
    QDate to = ask.to;
    if (!from.isValid()) {
        // With no span in the request, the first and last day changed since the moment bound it.
        // If no day changed, from stays null, rows stays an empty array, and the name alone may
        // have something to restore.
        const auto changed = DaysChangedSince(db, ask.key, ask.at);
        if (changed) {
            from = changed->first;
            to = changed->second;
        }
    }
    json rows = json::array();
    if (from.isValid()) {
        // Applies to a requested span as much as to a derived one, and comes before DaysBack reads
        // it.
        RequireSpan(from, to);
        for (const DayBack& row : DaysBack(db, ask.key, ask.at, from, to)) {
            rows.push_back(RowJson(row));
        }
    }
    const auto date = [](const QDate& day) {
        return day.isValid() ? json(Words(iso::DateText(day))) : json();
    };
    // Stays JSON null when the name has nothing to go back to.
    json name;
    if (const std::optional<NameBack> back = NameBackOf(db, ask.key, ask.at)) {
        name = {{"from", Words(back->current.toString().trimmed())},
                {"to", back->then.isNull() ? json() : json(Words(back->then.toString().trimmed()))},
                {"undoes", ChangeJson(back->undone)}};
    }
    // from and to give the span really used, so a client that sent none learns which one was
    // taken.
    return {{"at", Words(iso::DateTimeText(ask.at, 'T'))},
            {"name", std::move(name)},
            {"from", date(from)},
            {"to", date(to)},
            {"complete_from", complete ? json(Words(iso::DateTimeText(*complete, 'T'))) : json()},
            {"rows", std::move(rows)}};
}

// The rows the user accepted, each as the day and the id of the change the preview showed it
// would undo.
std::map<QDate, qint64> Accepted(Database& db, const json& request) {
    if (!request.contains("days") || !request["days"].is_array()) {
        throw ApiError::BadRequest("Falta la lista de días que restaurar (days), vacía si solo "
                                   "se restaura el nombre.");
    }
    // Limits the length as sent, before repeated days are folded together: 1831 entries are
    // refused even if some name the same day.
    if (request["days"].size() > static_cast<std::size_t>(kMaxDays)) {
        throw ApiError::Invalid(
            Words(QStringLiteral("Se restauran como mucho %1 días por vez.").arg(kMaxDays)));
    }
    // Keyed by date, so the days are checked and written in date order, and a day sent twice
    // counts once, with the last id given for it.
    std::map<QDate, qint64> accepted;
    for (const json& day : request["days"]) {
        if (!day.is_object() || !day.contains("undoes") || !day["undoes"].is_number_integer()) {
            throw ApiError::BadRequest("Cada día que restaurar lleva fec_cale y undoes, el "
                                       "cambio que deshace.");
        }
        accepted[Database::ReadDate(Required(db, day, "fec_cale", FieldType::Date))] =
            day["undoes"].get<qint64>();
    }
    return accepted;
}

// The type's name, when the user accepted it ("name": {"undoes": id}), checked again as a day is.
std::optional<NameBack> AcceptedName(Database& db, const RestoreAsk& ask, const json& request) {
    // Absent or null means the user did not accept the name, and it is left as it is.
    if (!request.contains("name") || request["name"].is_null()) {
        return std::nullopt;
    }
    const json& accepted = request["name"];
    if (!accepted.is_object() || !accepted.contains("undoes") ||
        !accepted["undoes"].is_number_integer()) {
        throw ApiError::BadRequest("El nombre que restaurar lleva undoes, el cambio que deshace.");
    }
    std::optional<NameBack> name = NameBackOf(db, ask.key, ask.at);
    // The accepted id must still be that of the newest change of the name. If the name is back to
    // what it was at the moment, there is no NameBack, and that is refused as well.
    if (!name || name->undone.id != accepted["undoes"].get<qint64>()) {
        const QString since = !name ? QStringLiteral("ya es el que tenía en ese momento")
                                    : QStringLiteral("cambió después de la vista previa, en ") +
                                          ChangeWords(name->undone);
        throw ApiError::Conflict(Words(QStringLiteral("El nombre del tipo %1. No se ha "
                                                      "restaurado nada: vuelva a pedir la vista "
                                                      "previa.")
                                           .arg(since)));
    }
    return name;
}

// Works in two passes: the accepted days and the name are all checked first, and writing starts
// after that. One stale row therefore throws before the first write, and the restore goes in whole
// or not at all.
json Apply(Database& db, const sessions::Session& session, const RestoreAsk& ask,
           const json& request) {
    const std::map<QDate, qint64> accepted = Accepted(db, request);
    auto writer = db.WriteLock();
    Transaction tx(db);
    RequireRestorable(db, ask);
    // Each day is read again under the writer: the preview the user accepted must still be true,
    // or a change made since would be thrown away unseen.
    std::vector<DayBack> rows;
    for (const auto& [date, undoes] : accepted) {
        // Both ends are inside the span. A request without from and to has no such limit, and the
        // check of the change id alone decides.
        if (ask.from.isValid() && (date < ask.from || date > ask.to)) {
            throw ApiError::Invalid(Words(QStringLiteral("El día %1 está fuera del intervalo "
                                                         "que se restaura.")
                                              .arg(DateWords(date))));
        }
        // Held first on PostgreSQL, so that no other session changes the day between this
        // check and its write.
        CurrentDay(db, ask.key, date, true);
        // A span of one day gives at most one row; no row means the day already holds what it held
        // at the moment.
        std::vector<DayBack> day = DaysBack(db, ask.key, ask.at, date, date);
        // If the preview showed change 812 and change 815 was made to the day since, undone.id is
        // now 815 and the restore stops with a conflict.
        if (day.empty() || day.front().undone.id != undoes) {
            const QString since = day.empty()
                                      ? QStringLiteral("ya tiene lo que tenía en ese momento")
                                      : QStringLiteral("cambió después de la vista previa, en ") +
                                            ChangeWords(day.front().undone);
            throw ApiError::Conflict(Words(QStringLiteral("El día %1 %2. No se ha restaurado "
                                                          "nada: vuelva a pedir la vista previa.")
                                               .arg(DateWords(date), since)));
        }
        rows.push_back(std::move(day.front()));
    }
    const std::optional<NameBack> name = AcceptedName(db, ask, request);
    if (rows.empty() && !name) {
        throw ApiError::BadRequest("No se ha marcado nada que restaurar.");
    }
    // Each write carries the id of the change it undoes, which the check above has matched with
    // the one the user accepted.
    for (const DayBack& row : rows) {
        WriteDayBack(db, session, ask.key, row.date, row.then, row.undone.id);
    }
    if (name) {
        WriteNameBack(db, session, ask.key, name->then, name->undone.id);
    }
    tx.Commit();
    // written counts days, each once however often it was sent; the name is not part of the count
    // and has its own flag.
    return {{"ok", true}, {"written", rows.size()}, {"name", name.has_value()}};
}

// ReadRestore has already required a writer session when apply is set, so Apply does not ask
// again.
json Restore(Database& db, const sessions::Session& session, const json& request) {
    const RestoreAsk ask = ReadRestore(db, session, request);
    if (ask.apply) {
        return Apply(db, session, ask, request);
    }
    return Preview(db, ask);
}

} // namespace

// The verb is compared exactly, case included, and an unknown one is answered as not found.
json Run(Database& db, const sessions::Session& session, const std::string& verb,
         const json& request) {
    if (verb == "undo") {
        return Undo(db, session, request);
    }
    if (verb == "restore") {
        return Restore(db, session, request);
    }
    throw ApiError::NotFound("El servidor no tiene la llamada " + verb +
                             " de restauración; se espera undo o restore.");
}

} // namespace qgn::server::putback
