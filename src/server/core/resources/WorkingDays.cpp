/*
 * Answers questions about the working days of one calendar type: the list or count of a span, or
 * the day found a number of working days away. Run and RunText both start in Prepare, which turns
 * the JSON request into a checked Call before a DayStore exists. AddCalendar must then run before
 * the days are read, since it is what refuses an unknown calendar type. Run sends the query
 * through Execute to Days, Count or Step and merges that answer into the reply. RunText does the
 * same for all verbs but "days", whose text it writes day by day.
 */
#include "server/core/resources/WorkingDays.h"

#include "server/core/common/ApiError.h"
#include "server/core/common/Words.h"
#include "server/core/resources/Providers.h"
#include "server/core/resources/WorkingDaysStore.h"

#include <cmath>

namespace qgn::server::workdays {

namespace {

const char* const kDateFormat = "yyyy-MM-dd";

// The reference points into the request, so the request must outlive it. An explicit null counts
// as missing, and contains is asked first because a const json may not be indexed by an absent
// key.
const json& Member(const json& request, const char* name) {
    if (!request.contains(name) || request[name].is_null()) {
        throw ApiError::BadRequest("Falta " + words::Of(name) + ".").About(name);
    }
    return request[name];
}

[[noreturn]] void Invalid(const char* name, const std::string& why) {
    throw ApiError::Invalid(words::Opening(name) + " " + why + ".").About(name);
}

int Integer(const json& request, const char* name, int low, int high) {
    const json& value = Member(request, name);
    if (!value.is_number()) {
        throw ApiError::BadRequest(words::Opening(name) + " debe ser un número.").About(name);
    }
    // Reading through a double lets 5.0 pass as 5 while 5.5 is refused. The range is tested on the
    // double, before the cast, because casting one that int cannot hold is undefined.
    const double number = value.get<double>();
    if (std::floor(number) != number) {
        Invalid(name, "no es un número entero");
    }
    if (number < low || number > high) {
        Invalid(name, "está fuera del rango " + std::to_string(low) + " a " + std::to_string(high));
    }
    return static_cast<int>(number);
}

QString Text(const json& request, const char* name) {
    const json& value = Member(request, name);
    if (!value.is_string()) {
        throw ApiError::BadRequest(words::Opening(name) + " debe ser un texto.").About(name);
    }
    return QString::fromStdString(value.get<std::string>());
}

// A date is read as the protocol writes it; the midnight date-time a client's date carries is
// taken as its day.
QDate Date(const json& request, const char* name) {
    const QString text = Text(request, name);
    // "2024-03-01T00:00:00" is taken as 2024-03-01, but "2024-03-01T08:30:00" is refused rather
    // than cut to its day.
    const bool midnight = text.size() == 19 && text.mid(10) == "T00:00:00";
    const QDate date = QDate::fromString(text.left(10), kDateFormat);
    if ((text.size() != 10 && !midnight) || !date.isValid()) {
        Invalid(name, "no es una fecha válida (AAAA-MM-DD)");
    }
    if (date < FirstDay() || date > LastDay()) {
        Invalid(name, "está fuera de los años 1 a 9999");
    }
    return date;
}

CalendarKey ReadKey(const json& request) {
    CalendarKey key;
    key.company = Integer(request, "cod_empr", 1, 32767);
    key.initials = Text(request, "ini_tipc");
    if (key.initials.isEmpty() || key.initials.size() > 2) {
        Invalid("ini_tipc", "debe tener una o dos letras");
    }
    key.type = Integer(request, "cod_tipc", 1, 32767);
    return key;
}

// An absent or null rule means Laborable, while an unknown text is an error, so a misspelt rule
// never falls back to the default.
Rule ReadRule(const json& request) {
    if (!request.contains("working") || request["working"].is_null()) {
        return Rule::Laborable;
    }
    const QString rule = Text(request, "working");
    if (rule == "ind_labo") {
        return Rule::Laborable;
    }
    if (rule == "tip_dias") {
        return Rule::Habil;
    }
    Invalid("working", "debe ser ind_labo (días laborables) o tip_dias (días hábiles)");
}

bool ReadFlag(const json& request, const char* name, bool fallback) {
    if (!request.contains(name) || request[name].is_null()) {
        return fallback;
    }
    if (!request[name].is_boolean()) {
        throw ApiError::BadRequest(words::Opening(name) + " debe ser verdadero o falso.")
            .About(name);
    }
    return request[name].get<bool>();
}

std::string Iso(const QDate& date) {
    return date.toString(kDateFormat).toStdString();
}

const std::string kLimitText = std::to_string(kMaxSpanDays) + " días (100 años)";

void CheckSpan(const QDate& from, const QDate& to) {
    if (to < from) {
        Invalid("to", "es anterior a la fecha inicial (" + Iso(from) + ")");
    }
    // Both ends count: 2024-01-01 to 2024-01-31 is 30 days apart and so 31 days long. The limit
    // applies to this length even when a count leaves its ends out.
    const qint64 days = from.daysTo(to) + 1;
    if (days > kMaxSpanDays) {
        throw ApiError::Invalid("El intervalo de " + Iso(from) + " a " + Iso(to) + " abarca " +
                                std::to_string(days) + " días; el máximo es " + kLimitText + ".");
    }
}

json DayJson(const DayInfo& day, Rule rule) {
    return {{"fec_cale", Iso(day.date)},
            {"tip_dias", QString(day.tipDias).toStdString()},
            {"ind_labo", QString(day.indLabo).toStdString()},
            {"stored", day.stored},
            {"working", IsWorking(day, rule)}};
}

std::string RuleName(Rule rule) {
    return rule == Rule::Habil ? "tip_dias" : "ind_labo";
}

// What one call asks, read and checked whole before the storage is touched.
struct Query {
    std::string verb;
    QDate from;
    QDate to;
    bool inclusive = true;
    // Filled for add, next and prev; the span fields above belong to days and count.
    QDate date;
    int n = 0;
};

Query ReadQuery(const std::string& verb, const json& request) {
    Query query;
    query.verb = verb;
    if (verb == "days" || verb == "count") {
        query.from = Date(request, "from");
        query.to = Date(request, "to");
        query.inclusive = ReadFlag(request, "inclusive", true);
        // DayStore::Span reserves one entry per day from this difference, so a reversed span must
        // be stopped here: its negative length would become a huge unsigned size.
        CheckSpan(query.from, query.to);
        return query;
    }
    query.date = Date(request, "date");
    if (verb == "add") {
        query.n = Integer(request, "n", -kMaxSpanDays, kMaxSpanDays);
    } else {
        // Whatever is not "next" steps backwards here, which holds because Prepare has already
        // refused unknown verbs.
        query.n = verb == "next" ? 1 : -1;
    }
    return query;
}

json Days(DayStore& store, const Query& query, Rule rule) {
    json days = json::array();
    for (const DayInfo& day : store.Span(query.from, query.to)) {
        days.push_back(DayJson(day, rule));
    }
    return {{"from", Iso(query.from)}, {"to", Iso(query.to)}, {"days", std::move(days)}};
}

// Not inclusive leaves both ends out: the working days strictly between the two dates.
json Count(DayStore& store, const Query& query, Rule rule) {
    int count = 0;
    int stored = 0;
    for (const DayInfo& day : store.Span(query.from, query.to)) {
        // When from and to are the same day, that day is both ends, so a count that is not
        // inclusive gives 0.
        const bool end = day.date == query.from || day.date == query.to;
        if ((end && !query.inclusive) || !IsWorking(day, rule)) {
            continue;
        }
        ++count;
        // Counts working days whose class comes from a stored row, not all stored rows: 22 working
        // days with 3 stored give stored 3 and defaulted 19.
        stored += day.stored ? 1 : 0;
    }
    return {{"from", Iso(query.from)}, {"to", Iso(query.to)}, {"inclusive", query.inclusive},
            {"count", count},          {"stored", stored},    {"defaulted", count - stored}};
}

// add, next and prev: the start itself is never counted, and n = 0 answers the start.
json Step(DayStore& store, const Query& query, Rule rule) {
    json reply = {{"date", Iso(query.date)}, {"n", query.n}};
    // Walk cannot answer 0, since its countdown would go to -1 and never meet 0. A span of one day
    // holds exactly one entry, so front is valid; that day may itself be a non-working one.
    if (query.n == 0) {
        reply["day"] = DayJson(store.Span(query.date, query.date).front(), rule);
        return reply;
    }
    // No day comes back when the walk reaches kMaxSpanDays from the start, or the first or last
    // supported day, before finding enough working days.
    const std::optional<DayInfo> day = store.Walk(query.date, query.n, rule);
    if (!day) {
        const std::string which = rule == Rule::Habil ? "hábiles" : "laborables";
        throw ApiError::Invalid("No hay " + std::to_string(std::abs(query.n)) + " días " + which +
                                (query.n > 0 ? " después del " : " antes del ") + Iso(query.date) +
                                " dentro del límite de " + kLimitText + ".");
    }
    reply["day"] = DayJson(*day, rule);
    return reply;
}

json Execute(DayStore& store, const Query& query, Rule rule) {
    if (query.verb == "days") {
        return Days(store, query, rule);
    }
    if (query.verb == "count") {
        return Count(store, query, rule);
    }
    return Step(store, query, rule);
}

} // namespace

namespace {

// A call read and checked whole, its calendar type found.
struct Call {
    CalendarKey key;
    Rule rule = Rule::Laborable;
    Query query;
};

Call Prepare(const sessions::Session& session, const std::string& verb, const json& request) {
    // The verb is checked first because ReadQuery relies on it; an unknown verb is therefore a 404
    // even when the body is malformed too.
    if (verb != "days" && verb != "count" && verb != "add" && verb != "next" && verb != "prev") {
        throw ApiError::NotFound("El servicio de días laborables no tiene la consulta «" + verb +
                                 "»; se espera days, count, add, next o prev.");
    }
    Call call;
    call.key = ReadKey(request);
    call.rule = ReadRule(request);
    call.query = ReadQuery(verb, request);
    // The company comes from the request, so it is known only after ReadKey; malformed values are
    // reported before a company the user may not use.
    sessions::RequireCompany(session, call.key.company);
    return call;
}

// What every answer carries besides its days: the calendar type and the rule applied.
void AddCalendar(json& reply, DayStore& store, Rule rule) {
    const CalendarKey& key = store.Key();
    const std::optional<QString> name = store.TypeName();
    // Span fills days without a row from the weekday defaults, so an unknown type would look like
    // a valid calendar if it were not refused here. A type whose name is null yields an empty name
    // and passes.
    if (!name) {
        throw ApiError::NotFound("No existe el tipo de calendario " + key.initials.toStdString() +
                                 " " + std::to_string(key.type) + " en la empresa " +
                                 std::to_string(key.company) + ".");
    }
    reply["calendar"] = {{"cod_empr", key.company},
                         {"ini_tipc", key.initials.toStdString()},
                         {"cod_tipc", key.type},
                         {"nom_tipc", name->toStdString()}};
    // At this level "working" names the rule, in the words ReadRule accepts; inside each day it is
    // a boolean.
    reply["working"] = RuleName(rule);
}

std::string Dump(const json& value) {
    // Invalid UTF-8 is replaced instead of making dump throw. The -1 gives compact text without
    // spaces, which the search in RunText depends on.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

json Run(Database& db, const sessions::Session& session, const std::string& verb,
         const json& request, Stats* stats) {
    const Call call = Prepare(session, verb, request);
    // DayStore needs a Stats to count into even when the caller passes none, and this one must
    // outlive the store.
    Stats local;
    DayStore store(db, call.key, stats ? *stats : local);
    json reply = json::object();
    AddCalendar(reply, store, call.rule);
    const json answer = Execute(store, call.query, call.rule);
    // The answer's keys do not include "calendar" or "working", so the merge overwrites neither.
    reply.update(answer);
    return reply;
}

std::string RunText(Database& db, const sessions::Session& session, const std::string& verb,
                    const json& request) {
    if (verb != "days") {
        return Dump(Run(db, session, verb, request));
    }
    const Call call = Prepare(session, verb, request);
    Stats stats;
    DayStore store(db, call.key, stats);
    json envelope = {
        {"from", Iso(call.query.from)}, {"to", Iso(call.query.to)}, {"days", json::array()}};
    AddCalendar(envelope, store, call.rule);
    // The envelope's members come out in the order of their names, as in the whole tree, so
    // the days go where its empty list is; a name or a value never holds that text unescaped.
    const std::string outer = Dump(envelope);
    // The first 8 characters of the match run through the opening bracket. The text is thus cut
    // between the brackets: the days go in after slot + 8, and the rest resumes with the closing
    // bracket.
    const std::size_t slot = outer.rfind("\"days\":[]");
    const std::vector<DayInfo> days = store.Span(call.query.from, call.query.to);
    std::string text;
    // With one-letter ASCII codes a day takes at most 86 characters plus its comma, so 96 each
    // normally spares the text from growing.
    text.reserve(outer.size() + days.size() * 96);
    text.append(outer, 0, slot + 8);
    for (std::size_t i = 0; i < days.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        // Each day's tree lives just for this statement, so one is held at a time however long the
        // span.
        text += Dump(DayJson(days[i], call.rule));
    }
    text.append(outer, slot + 8, std::string::npos);
    return text;
}

} // namespace qgn::server::workdays
