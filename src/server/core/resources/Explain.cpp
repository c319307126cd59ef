/*
 * Builds the JSON reply that tells how one calendar day came by its classification. Explain checks
 * the request and the company, finds the type through HolidayStore, then reads the stored row, the
 * recent changes and the mark of the holiday rules. ReadRules evaluates the rules for that one
 * day, and its RulesView serves the change texts, the note and the holiday block of the reply; it
 * is absent when the type has no settings. ExplainChange turns a change into a JSON row and a
 * sentence, and the newest sentence becomes the day's origin when that change accounts for what is
 * stored.
 */
#include "server/core/resources/Explain.h"

#include "server/core/common/ApiError.h"
#include "server/core/common/IsoText.h"
#include "server/core/resources/ExplainReads.h"
#include "server/core/resources/ExplainText.h"
#include "server/core/resources/HolidayStore.h"
#include "server/core/resources/Holidays.h"
#include "server/core/resources/Values.h"

#include "calendar/HolidayEngine.h"
#include "calendar/HolidayPreview.h"
#include <algorithm>

namespace qgn::server::explain {

namespace {

using holidays::TypeKey;
using qv::calendar::PreviewStatus;
using Day = std::chrono::sys_days;

// Easter by the Gregorian rule is defined from the calendar's first full year; the rules say
// nothing of days before it.
constexpr int kFirstRulesYear = 1583;

// The days since 1970-01-01 that std::chrono counts, and QDate's Julian day of that date.
constexpr qint64 kUnixEpochJulianDay = 2440588;

// Subtracts the two epochs: 1970-01-02 has Julian day 2440589, so it becomes day 1. Earlier dates
// give negative counts, which sys_days accepts.
Day ToDay(const QDate& date) {
    return Day(std::chrono::days(date.toJulianDay() - kUnixEpochJulianDay));
}

// An absent field and an explicit null are refused alike with a 400; any other value is converted
// to the field's type by values::ParamValue. The size matters for the text field ini_tipc and
// stays 0 for the others.
QVariant Required(Database& db, const json& request, const char* name, catalog::FieldType type,
                  int size = 0) {
    if (!request.contains(name) || request[name].is_null()) {
        throw ApiError::BadRequest(std::string("Falta el valor de ") + name + ".");
    }
    return values::ParamValue(request[name], {name, type, size}, db);
}

// The result is between 0 and kMaxEarlier, which Explain depends on: it adds 2 for its query
// limit, so no request reads more than 52 changes. With 0 the last change is still explained.
int EarlierLimit(const json& request) {
    if (!request.contains("earlier") || request["earlier"].is_null()) {
        return kDefaultEarlier;
    }
    if (!request["earlier"].is_number_integer()) {
        throw ApiError::BadRequest("El valor de earlier debe ser un número entero.");
    }
    // The range is checked on the wide value before narrowing; cast first, 4294967297 would wrap
    // to 1 and pass.
    const long long earlier = request["earlier"].get<long long>();
    if (earlier < 0 || earlier > kMaxEarlier) {
        throw ApiError::Invalid("El valor de earlier está fuera del rango 0 a " +
                                std::to_string(kMaxEarlier) + ".");
    }
    return static_cast<int>(earlier);
}

// The codes are wrapped in strings because nlohmann::json stores a plain char as a number: 'F'
// would go out as 70.
json ClassJson(const DayClass& value) {
    return {{"tip_dias", std::string(1, value.tipoDia)},
            {"ind_labo", std::string(1, value.laborable)}};
}

json OptionalClass(const std::optional<DayClass>& value) {
    return value ? ClassJson(*value) : json(nullptr);
}

// An invalid time becomes an empty string, so the reply's stamps are text in either case.
std::string Stamp(const QDateTime& at) {
    return at.isValid() ? iso::DateTimeText(at, 'T').toStdString() : std::string();
}

// What the holiday rules of the type say of the day, when the type follows rules.
struct RulesView {
    // Filled in every view. The members below stay empty for a day before kFirstRulesYear or when
    // the rules fail to load, so readers must test holiday and row before use.
    holidays::Settings settings;
    std::vector<qv::calendar::HolidayRule> rules;
    std::optional<qv::calendar::Holiday> holiday; // the rules' holiday on the day
    std::optional<qv::calendar::PreviewRow> row;  // as a preview of the year would show it
    std::string failure;                          // why the rules could not be read
};

// Nothing returned means the type has no holiday settings, and the reply's holiday block is then
// null. A view without a row means that there are settings but no judgement of this day.
std::optional<RulesView> ReadRules(Database& db, const qv::calendar::HolidayCatalog& catalog,
                                   holidays::HolidayStore& store, const QDate& date,
                                   const std::optional<StoredDay>& stored,
                                   const std::optional<Mark>& mark) {
    const std::optional<holidays::Settings> settings = store.ReadSettings();
    if (!settings) {
        return std::nullopt;
    }
    RulesView view;
    view.settings = *settings;
    // Such a view carries the settings alone: HolidayNote finds neither failure nor row and says
    // nothing, while the reply still shows the country and region.
    if (date.year() < kFirstRulesYear) {
        return view;
    }
    // A refusal while loading the rules is kept as text, so the stored value and its history are
    // still explained. Exceptions other than ApiError go on to the caller.
    try {
        view.rules = holidays::RulesFor(db, catalog, store.Key().company, *settings);
    } catch (const ApiError& error) {
        view.failure = error.what();
        return view;
    }
    const Day day = ToDay(date);
    const std::chrono::year year{date.year()};
    std::vector<qv::calendar::Holiday> onDay;
    // The whole year is computed and then narrowed to the day. The copy into onDay must come
    // before the move, which empties the holiday. Should two entries share the date, onDay keeps
    // both and view.holiday the later one.
    for (qv::calendar::Holiday& holiday :
         qv::calendar::HolidaysOfYear(view.rules, year, settings->region)) {
        if (Day(holiday.date) == day) {
            onDay.push_back(holiday);
            view.holiday = std::move(holiday);
        }
    }
    // The day alone through the preview's own judgement, so that what the explanation says of
    // a day is what a preview of its year shows.
    std::map<Day, DayClass> storedDays;
    // The map stays empty for a day without a row, which is how the preview learns that nothing is
    // stored; passing the weekday default here would make it look like a saved day.
    if (stored) {
        storedDays.emplace(day, stored->value);
    }
    std::map<Day, qv::calendar::GeneratedMark> marks;
    if (mark) {
        marks.emplace(day, qv::calendar::GeneratedMark{mark->ruleIds, mark->written});
    }
    // The preview is asked for a year but knows of one day's holidays, row and mark. Rows for
    // other dates are passed over, and view.row stays empty if none is for this day.
    for (qv::calendar::PreviewRow& row :
         qv::calendar::PreviewYear(onDay, year, storedDays, marks, store.Season())) {
        if (row.date == day) {
            view.row = std::move(row);
        }
    }
    return view;
}

// The names of the rules of these ids: the day's holiday names where the rules still produce
// it, else each rule's own name, else its id.
std::string NameOf(const std::string& id, const RulesView* view) {
    if (!view) {
        return id;
    }
    if (const auto& holiday = view->holiday) {
        const auto at = std::find(holiday->ruleIds.begin(), holiday->ruleIds.end(), id);
        // names is read as parallel to ruleIds. With ruleIds {a, b} and names {X}, a gives X,
        // while b has index 1, beyond the names, and falls through to the rule's own name.
        const auto index = static_cast<std::size_t>(at - holiday->ruleIds.begin());
        if (at != holiday->ruleIds.end() && index < holiday->names.size()) {
            return holiday->names[index];
        }
    }
    for (const qv::calendar::HolidayRule& rule : view->rules) {
        if (rule.id == id) {
            return rule.name;
        }
    }
    // Reached for an id that the present rules no longer contain, or when they could not be read;
    // the bare id still tells the reader which rule was meant.
    return id;
}

std::vector<std::string> NamesOf(const std::vector<std::string>& ids, const RulesView* view) {
    std::vector<std::string> names;
    for (const std::string& id : ids) {
        names.push_back(NameOf(id, view));
    }
    return names;
}

// The reference is free text, so it counts as a number only if all of it parses: "12" gives 12,
// while "12a" or a missing reference gives 0.
int GenerationNumber(const Change& change) {
    bool ok = false;
    const int number = QString::fromStdString(change.originRef.value_or("")).toInt(&ok);
    return ok ? number : 0;
}

// Everything known of one change, for the reply.
struct Explained {
    json change;
    std::string text;
};

// Works out the generation details first, because the sentence from OriginText depends on the rule
// names found here. Only changes with origin "reglas" pass a RulesBehind; the others are worded
// from the change itself.
Explained ExplainChange(Database& db, const Change& change, const std::optional<Mark>& mark,
                        const RulesView* view) {
    json row = {{"id", change.id},
                {"operation", change.operation},
                {"before", OptionalClass(change.before)},
                {"after", OptionalClass(change.after)},
                {"user", change.user},
                {"at", Stamp(change.at)},
                {"client", change.client},
                {"origin", change.origin ? json(*change.origin) : json(nullptr)},
                {"origin_ref", change.originRef ? json(*change.originRef) : json(nullptr)}};
    std::optional<RulesBehind> rules;
    // An empty optional compares unequal to any text, so a change without an origin is not taken
    // as generated.
    const bool generated = change.origin == "reglas" || change.origin == "año";
    if (generated) {
        const int number = GenerationNumber(change);
        json generation = {{"number", number}};
        // When the generation has no row, the reply keeps its number and leaves out the years,
        // user and time.
        if (const auto stored = ReadGeneration(db, number)) {
            generation["first_year"] = stored->firstYear;
            generation["last_year"] = stored->lastYear;
            generation["user"] = stored->user;
            generation["at"] = Stamp(stored->at);
        }
        if (change.origin == "reglas") {
            // Country and region are those of the type's settings as they stand now, since the
            // generation read above does not carry them. They stay empty without a view.
            rules = RulesBehind{
                {}, view ? view->settings.country : "", view ? view->settings.region : "", number};
            // The mark names the rules only while this generation is the last that wrote the
            // day from rules; otherwise the day's holiday as the rules give it now stands in.
            if (mark && mark->generation == number) {
                rules->names = NamesOf(mark->ruleIds, view);
                generation["rule_ids"] = mark->ruleIds;
            } else if (view && view->holiday && change.after &&
                       change.after->tipoDia == view->holiday->TipDias()) {
                // The kind has to match before today's holiday lends its names. A change that left
                // 'H' on a day that is now a holiday of kind 'F' stays without names, and
                // RulesText words an empty list as a return to the default.
                rules->names = view->holiday->names;
                generation["rule_ids"] = view->holiday->ruleIds;
            }
            generation["names"] = rules->names;
            generation["country"] = rules->country;
            generation["region"] = rules->region;
        }
        row["generation"] = std::move(generation);
    }
    std::string text = OriginText(change, rules ? &*rules : nullptr);
    // The text is copied into the row before both are moved out, because Explain needs the
    // sentence apart from the JSON for the origin and the summary.
    row["text"] = text;
    return {std::move(row), std::move(text)};
}

// What the rules say of the day beside what it holds, when that is worth a word: a holiday not
// applied, changed since by hand, or one the rules changed since its generation.
std::string HolidayNote(const RulesView& view, const std::optional<Mark>& mark,
                        const std::optional<StoredDay>& stored, const Change* last,
                        const Explained* lastExplained, bool season) {
    // The failure comes first because a view that failed has no row either; tested the other way
    // round, the error would be lost.
    if (!view.failure.empty()) {
        return "no se pudieron leer las reglas de festivos del tipo: " + view.failure;
    }
    if (!view.row) {
        return {};
    }
    const qv::calendar::PreviewRow& row = *view.row;
    // Begins most of the sentences below, as in "la regla «X» propone F/N", with the verb in the
    // plural for several names. It is empty when no rule proposes the day, so the Manual and
    // Cambia cases test for names before using it.
    const std::string proposes =
        row.names.empty()
            ? std::string()
            : (row.names.size() == 1 ? "la regla " : "las reglas ") + QuotedNames(row.names) +
                  (row.names.size() == 1 ? " propone " : " proponen ") + CodesText(row.proposed);
    // The newest change's sentence, which the Manual texts give as the reason the day differs from
    // the rules; empty when no change is recorded.
    const std::string since = last && lastExplained ? lastExplained->text : std::string();
    switch (row.status) {
    case PreviewStatus::Nuevo:
        return proposes + "; no se ha aplicado a este día";
    case PreviewStatus::SujetoADecreto:
        return proposes + ", sujeta a decreto; no se ha aplicado a este día";
    case PreviewStatus::Manual:
        // No names here means that the rules have dropped the day. The sentence therefore speaks
        // of the generation in the mark, with 0 standing in when there is no mark.
        if (row.names.empty()) {
            return "la generación " + std::to_string(mark ? mark->generation : 0) +
                   " lo hizo festivo, las reglas ya no lo proponen y el día se cambió después" +
                   (since.empty() ? std::string() : ": " + since);
        }
        // With a recorded change its sentence is the explanation. Without one the stored codes are
        // shown instead, so stored must hold a value on that path.
        return proposes + "; " +
               (since.empty() ? "el día guardado (" + CodesText(stored->value) +
                                    ") no lo escribió ninguna generación"
                              : since);
    case PreviewStatus::Cambia:
        // The rules no longer name a holiday, so row.proposed is the value a new generation would
        // put back, not a holiday. Below, where names exist, it is the rules' new proposal and is
        // set against what the generation wrote.
        if (row.names.empty()) {
            return "la generación " + std::to_string(mark ? mark->generation : 0) + " lo hizo " +
                   KindText(mark ? mark->written : row.proposed, season) +
                   ", pero las reglas ya no lo proponen; una nueva generación lo devolvería a " +
                   CodesText(row.proposed);
        }
        return proposes + ", pero la generación " + std::to_string(mark ? mark->generation : 0) +
               " escribió " + CodesText(mark ? mark->written : stored->value) +
               ": las reglas cambiaron desde entonces";
    // Day and rules agree, so the empty text tells Explain to add no note.
    case PreviewStatus::SinCambio:
        break;
    }
    return {};
}

// The keys are the same with or without a preview row, empty lists and nulls filling the gaps, so
// a client can read them without testing for their presence. generation and written depend on the
// mark alone and can be set even when status is null.
json HolidayJson(const RulesView& view, const std::optional<Mark>& mark) {
    json holiday = {{"country", view.settings.country},
                    {"region", view.settings.region},
                    {"local_rules", view.settings.localRules},
                    {"generation", mark ? json(mark->generation) : json(nullptr)},
                    {"written", mark ? ClassJson(mark->written) : json(nullptr)}};
    if (view.row) {
        holiday["names"] = view.row->names;
        holiday["rule_ids"] = view.row->ruleIds;
        holiday["proposed"] = ClassJson(view.row->proposed);
        holiday["status"] = std::string(qv::calendar::StatusText(view.row->status));
    } else {
        holiday["names"] = json::array();
        holiday["rule_ids"] = json::array();
        holiday["proposed"] = nullptr;
        holiday["status"] = nullptr;
    }
    return holiday;
}

// The company is checked before the type is looked up, so a user without rights to it gets that
// refusal and not a word on whether the type exists. The initials are trimmed to match the key the
// reads bind.
TypeKey ReadKey(Database& db, const sessions::Session& session, const json& request) {
    const QVariant company = Required(db, request, "cod_empr", catalog::FieldType::Smallint);
    sessions::RequireCompany(session, company);
    const QVariant initials = Required(db, request, "ini_tipc", catalog::FieldType::String, 2);
    const QVariant type = Required(db, request, "cod_tipc", catalog::FieldType::Smallint);
    return {company.toInt(), initials.toString().trimmed(), type.toInt()};
}

} // namespace

json Explain(Database& db, const sessions::Session& session,
             const qv::calendar::HolidayCatalog& catalog, const json& request) {
    // The order matters: the key and its company check come first, then the type must exist, and
    // only then is the day's history read. ReadRules needs the stored row and the mark, so it
    // follows both.
    const TypeKey key = ReadKey(db, session, request);
    const QDate date = Database::ReadDate(Required(db, request, "date", catalog::FieldType::Date));
    const int earlier = EarlierLimit(request);
    holidays::HolidayStore store(db, key);
    const std::optional<QString> name = store.TypeName();
    if (!name) {
        throw ApiError::NotFound("No existe el tipo de calendario " + key.initials.toStdString() +
                                 " " + std::to_string(key.type) + " en la empresa " +
                                 std::to_string(key.company) + ".");
    }
    const bool season = store.Season();
    const std::optional<StoredDay> stored = ReadStoredDay(db, key, date);
    // One more than is listed tells whether older changes remain.
    const std::vector<Change> changes = ReadChanges(db, key, date, earlier + 2);
    const std::optional<Mark> mark = ReadMark(db, key, date);
    const std::optional<RulesView> view = ReadRules(db, catalog, store, date, stored, mark);
    const RulesView* rules = view ? &*view : nullptr;

    const std::chrono::weekday weekday{ToDay(date)};
    // Computed for stored days too, because the reply shows the default beside the value in force.
    const DayClass byDefault = qv::calendar::DefaultDayClass(weekday, season);
    const DayClass value = stored ? stored->value : byDefault;

    std::vector<Explained> explained;
    for (const Change& change : changes) {
        // Stops after the last change and the earlier ones asked for. With earlier at 10, up to 12
        // rows are read and 11 explained; the twelfth only shows that more exist and costs no
        // generation lookup.
        if (static_cast<int>(explained.size()) == earlier + 1) {
            break;
        }
        explained.push_back(ExplainChange(db, change, mark, rules));
    }
    // Both pointers are null together: earlier is at least 0, so a first change is always
    // explained. That is why lastExplained is used below after testing last alone. They point into
    // vectors that must not grow from here on.
    const Change* last = changes.empty() ? nullptr : &changes.front();
    const Explained* lastExplained = explained.empty() ? nullptr : &explained.front();

    std::vector<std::string> notes;
    std::string origin;
    if (stored) {
        // The history accounts for the row only if its newest change left exactly these codes.
        // After a "delete" the optional is empty and compares unequal, so a row found then also
        // counts as written without a record.
        if (last && last->after == stored->value) {
            origin = lastExplained->text;
        } else {
            origin = "guardado por " + stored->user + " el " + ShortDate(stored->at) +
                     ", sin cambio registrado";
            // The two texts separate a history that disagrees with the row from one that is empty.
            // The origin above falls back on the row's own user and date in both cases.
            notes.push_back(last ? "lo guardado no es lo que dejó el último cambio registrado: lo "
                                   "escribió un programa que no registra sus cambios"
                                 : "no hay cambios registrados de este día: se guardó antes de "
                                   "que se registraran o lo escribió otro programa");
        }
    } else {
        origin = "por defecto (" + DefaultScopeText(weekday) + ")";
        // A day without a row may have had one, and the deletion then explains why the default
        // applies. A newest change of another kind adds nothing.
        if (last && last->operation == "delete") {
            origin += "; " + lastExplained->text;
        }
    }
    if (rules) {
        // Runs after the origin is settled and adds to the notes, so both the mismatch above and
        // the rules' view can appear in one reply.
        const std::string note = HolidayNote(*rules, mark, stored, last, lastExplained, season);
        if (!note.empty()) {
            notes.push_back(note);
        }
    }

    // Starts at 1 because entry 0 goes out as last_change.
    json earlierRows = json::array();
    for (std::size_t i = 1; i < explained.size(); ++i) {
        earlierRows.push_back(explained[i].change);
    }
    // more_earlier compares the rows read, not those listed: with earlier at 10, 12 rows give true
    // and 11 give false. The summary joins the kind and the origin, so it reads on its own without
    // the notes.
    return {{"calendar",
             {{"cod_empr", key.company},
              {"ini_tipc", key.initials.toStdString()},
              {"cod_tipc", key.type},
              {"nom_tipc", name->toStdString()}}},
            {"date", iso::DateText(date).toStdString()},
            {"source", stored ? "guardado" : "por defecto"},
            {"value", ClassJson(value)},
            {"kind", KindText(value, season)},
            {"stored", stored ? json{{"tip_dias", std::string(1, stored->value.tipoDia)},
                                     {"ind_labo", std::string(1, stored->value.laborable)},
                                     {"act_usua", stored->user},
                                     {"act_hora", Stamp(stored->at)}}
                              : json(nullptr)},
            {"default",
             {{"tip_dias", std::string(1, byDefault.tipoDia)},
              {"ind_labo", std::string(1, byDefault.laborable)},
              {"rule", DefaultRuleText(weekday, season)}}},
            {"last_change", lastExplained ? lastExplained->change : json(nullptr)},
            {"earlier", std::move(earlierRows)},
            {"more_earlier", static_cast<int>(changes.size()) > earlier + 1},
            {"holiday", rules ? HolidayJson(*rules, mark) : json(nullptr)},
            {"origin", origin},
            {"notes", notes},
            {"summary", KindText(value, season) + " — " + origin}};
}

} // namespace qgn::server::explain
