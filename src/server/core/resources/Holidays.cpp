/*
 * Serves the calls about holidays from rules: listing countries, keeping a type's settings and a
 * company's local rules, previewing the days the rules propose, writing accepted ones and filling
 * years with weekday defaults. Run picks the handler by verb. A preview joins the span, the
 * effective settings, the rules, the stored days and the marks into rows; apply builds that
 * preview anew and compares the sent rows with it before writing. Handlers that write check that
 * the session may do so before they take the writer, and apply and fill add a transaction with row
 * locks before reading the days they build on.
 */
#include "server/core/resources/Holidays.h"

#include "server/core/common/ApiError.h"
#include "server/core/resources/HolidayStore.h"
#include "server/core/resources/Providers.h"
#include "server/core/resources/Values.h"
#include "server/core/storage/writes/HistoryRows.h"

#include "calendar/HolidayData.h"
#include "calendar/HolidayEngine.h"
#include "calendar/HolidayFiles.h"
#include "calendar/HolidayPreview.h"
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace qgn::server::holidays {

namespace {

using qv::calendar::PreviewRow;
using qv::calendar::PreviewStatus;

// Easter by the Gregorian rule is defined from the calendar's first full year.
constexpr int kFirstYear = 1583;
// Four digits is as far as the ten-character dates of Iso and ParseIso reach.
constexpr int kLastYear = 9999;

// Absent and null count alike as missing. The result refers into request, so request must outlive
// it.
const json& Member(const json& request, const char* name) {
    if (!request.contains(name) || request[name].is_null()) {
        throw ApiError::BadRequest(std::string("Falta el valor de ") + name + ".");
    }
    return request[name];
}

int Integer(const json& request, const char* name, int low, int high) {
    const json& value = Member(request, name);
    if (!value.is_number()) {
        throw ApiError::BadRequest(std::string("El valor de ") + name + " debe ser un número.");
    }
    // Read as a double so that 2025.0 passes as 2025 while 2025.5 fails the floor test. The range,
    // both ends included, is checked before the cast, so the cast cannot overflow.
    const double number = value.get<double>();
    if (std::floor(number) != number || number < low || number > high) {
        throw ApiError::Invalid(std::string("El valor de ") + name +
                                " debe ser un número entero de " + std::to_string(low) + " a " +
                                std::to_string(high) + ".");
    }
    return static_cast<int>(number);
}

std::string Text(const json& request, const char* name) {
    const json& value = Member(request, name);
    if (!value.is_string()) {
        throw ApiError::BadRequest(std::string("El valor de ") + name + " debe ser un texto.");
    }
    return value.get<std::string>();
}

bool Flag(const json& request, const char* name) {
    if (!request.contains(name) || request[name].is_null()) {
        return false;
    }
    if (!request[name].is_boolean()) {
        throw ApiError::BadRequest(std::string("El valor de ") + name +
                                   " debe ser verdadero o falso.");
    }
    return request[name].get<bool>();
}

int Company(const sessions::Session& session, const json& request) {
    const int company = Integer(request, "cod_empr", 1, 32767);
    sessions::RequireCompany(session, company);
    return company;
}

std::string Upper(std::string text) {
    // The unsigned char parameter matters: toupper is undefined for a negative char, which the
    // bytes of UTF-8 letters such as ñ are where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string Iso(Day day) {
    const std::chrono::year_month_day date{day};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::optional<Day> ParseIso(const std::string& text) {
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    // The length test refuses text after the day; sscanf alone would stop there and still report
    // three fields.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(m),
                                           std::chrono::day(d)};
    // The pattern accepts 2025-02-30; ok() is what refuses a day the month does not have.
    // Converted without the test, that date would turn into 2 March.
    return date.ok() ? std::optional<Day>(Day(date)) : std::nullopt;
}

std::string WeekdayName(Day day) {
    static const char* const names[] = {"domingo", "lunes",   "martes", "miércoles",
                                        "jueves",  "viernes", "sábado"};
    // c_encoding counts from Sunday as 0, the order of names: 2025-01-06 is a Monday, gives 1 and
    // reads lunes.
    return names[std::chrono::weekday(day).c_encoding()];
}

json ClassJson(const DayClass& value) {
    // A bare char would go into the JSON as a number, so each code is made a string of length one.
    // ReadClass asks for that same length when the value comes back.
    return {{"tip_dias", std::string(1, value.tipoDia)},
            {"ind_labo", std::string(1, value.laborable)}};
}

// Null stands for a day with no stored row, which is a legitimate value and not an error.
// Otherwise both members must be there as strings of one byte; the result can then be compared
// directly with a PreviewRow's class.
std::optional<DayClass> ReadClass(const json& value, const char* name) {
    if (value.is_null()) {
        return std::nullopt;
    }
    const auto code = [&](const char* member) {
        if (!value.is_object() || !value.contains(member) || !value[member].is_string() ||
            value[member].get<std::string>().size() != 1) {
            throw ApiError::BadRequest(std::string("El valor de ") + name +
                                       " debe traer tip_dias e ind_labo de una letra.");
        }
        return value[member].get<std::string>().front();
    };
    return DayClass{code("tip_dias"), code("ind_labo")};
}

// The calendar type of the request, checked to exist in a company the user may use.
HolidayStore OpenType(Database& db, const sessions::Session& session, const json& request,
                      QString& name) {
    TypeKey key;
    // The company is checked before the type is looked up, so a user without access gets that
    // refusal whether or not the type exists.
    key.company = Company(session, request);
    key.initials = QString::fromStdString(Text(request, "ini_tipc"));
    if (key.initials.isEmpty() || key.initials.size() > 2) {
        throw ApiError::Invalid("El valor de ini_tipc debe tener una o dos letras.");
    }
    key.type = Integer(request, "cod_tipc", 1, 32767);
    HolidayStore store(db, key);
    const std::optional<QString> found = store.TypeName();
    if (!found) {
        throw ApiError::NotFound("No existe el tipo de calendario " + key.initials.toStdString() +
                                 " " + std::to_string(key.type) + " en la empresa " +
                                 std::to_string(key.company) + ".");
    }
    name = *found;
    return store;
}

json TypeJson(const HolidayStore& store, const QString& name) {
    return {{"cod_empr", store.Key().company},
            {"ini_tipc", store.Key().initials.toStdString()},
            {"cod_tipc", store.Key().type},
            {"nom_tipc", name.toStdString()}};
}

const qv::calendar::CountryRules& CountryOf(const qv::calendar::HolidayCatalog& rules,
                                            const std::string& code) {
    try {
        return rules.Country(code);
    } catch (const qv::calendar::HolidayDataError& error) {
        throw ApiError::Invalid(error.what());
    }
}

// Settings as a request gives them, checked against the shipped countries.
Settings ReadSettingsFrom(const qv::calendar::HolidayCatalog& rules, const json& request) {
    Settings settings;
    // The code is put in upper case before the lookup, so es and ES name the same country; the
    // upper-case form is also what gets stored.
    settings.country = Upper(Text(request, "country"));
    const auto& country = CountryOf(rules, settings.country);
    if (request.contains("region") && !request["region"].is_null()) {
        settings.region = Upper(Text(request, "region"));
    }
    // An empty region needs no match. The loop only collects the known codes for the message, and
    // ninguna is used when the country has none.
    if (!settings.region.empty() && !country.regions.count(settings.region)) {
        std::string known;
        for (const auto& [code, regionName] : country.regions) {
            known += (known.empty() ? "" : ", ") + code;
        }
        throw ApiError::Invalid(
            "El país " + country.code + " no tiene la región «" + settings.region +
            "»; sus regiones son: " + (known.empty() ? "ninguna" : known) + ".");
    }
    // Left out, this reads as false: saving settings without local_rules turns the local rules
    // off, it does not keep the stored choice.
    settings.localRules = Flag(request, "local_rules");
    return settings;
}

json SettingsJson(const std::optional<Settings>& settings) {
    if (!settings) {
        return nullptr;
    }
    return {{"country", settings->country},
            {"region", settings->region},
            {"local_rules", settings->localRules}};
}

// The settings a preview or apply uses: the request's when it names a country, else the type's.
Settings EffectiveSettings(const qv::calendar::HolidayCatalog& rules, HolidayStore& store,
                           const json& request) {
    // The request's settings replace the stored ones whole and are not merged with them. A region
    // or local_rules sent without country is not looked at.
    if (request.contains("country") && !request["country"].is_null()) {
        return ReadSettingsFrom(rules, request);
    }
    const std::optional<Settings> stored = store.ReadSettings();
    if (!stored) {
        throw ApiError::Invalid("El tipo de calendario " + store.Key().initials.toStdString() +
                                " " + std::to_string(store.Key().type) +
                                " no tiene país de festivos; elija el país en «Festivos...» o "
                                "indíquelo con country.");
    }
    return *stored;
}

// Rounded up, so that a text just over the bound does not read as the bound itself.
std::string Kilobytes(std::size_t bytes) {
    // Adding 1023 before dividing rounds up: 2048 bytes read 2 KB and 2049 read 3 KB.
    return std::to_string((bytes + 1023) / 1024) + " KB";
}

// The id is named only when it could be a rule's: a refused text's id is the sender's, of any
// length and with any character.
void CheckRuleText(const std::string& id, const std::string& text) {
    if (text.size() <= kMaxLocalRuleBytes) {
        return;
    }
    const bool named =
        !id.empty() && id.size() <= 64 && !values::HasControl(QString::fromStdString(id));
    throw ApiError::Invalid("La regla local " + (named ? "«" + id + "» " : std::string()) +
                            "ocupa " + Kilobytes(text.size()) +
                            "; una regla local admite como mucho " + Kilobytes(kMaxLocalRuleBytes) +
                            ". Pártala en varias reglas o quite fechas.");
}

void CheckRuleDates(const qv::calendar::HolidayRule& rule) {
    // get_if gives null for a rule anchored in another way; such a rule has no list to count, but
    // its overrides are still bounded below.
    const auto* dates = std::get_if<qv::calendar::ExplicitDates>(&rule.anchor);
    if (dates && dates->dates.size() > kMaxLocalRuleDates) {
        throw ApiError::Invalid(
            "La regla local «" + rule.id + "» trae " + std::to_string(dates->dates.size()) +
            " fechas; una regla local admite como mucho " + std::to_string(kMaxLocalRuleDates) +
            " fechas. Pártala en varias reglas.");
    }
    if (rule.overrides.size() > kMaxLocalRuleDates) {
        throw ApiError::Invalid("La regla local «" + rule.id + "» trae " +
                                std::to_string(rule.overrides.size()) +
                                " años con otra fecha; una regla local admite como mucho " +
                                std::to_string(kMaxLocalRuleDates) + ". Pártala en varias reglas.");
    }
}

[[noreturn]] void TooManyRules(int company) {
    throw ApiError::Invalid("La empresa " + std::to_string(company) + " ya tiene " +
                            std::to_string(kMaxLocalRules) +
                            " reglas locales, las que admite como mucho; borre alguna antes de "
                            "añadir otra.");
}

// Rules stored before their bounds existed are refused here rather than evaluated: a preview
// or an export of the company must not cost more than the bounds allow.
std::vector<qv::calendar::HolidayRule> LocalRules(Database& db, int company) {
    const std::vector<LocalRule> stored = ReadLocalRules(db, company);
    if (stored.size() > kMaxLocalRules) {
        throw ApiError::Invalid("La empresa " + std::to_string(company) + " tiene " +
                                std::to_string(stored.size()) +
                                " reglas locales y se admiten como mucho " +
                                std::to_string(kMaxLocalRules) + "; borre las que sobran.");
    }
    std::vector<qv::calendar::HolidayRule> rules;
    for (const LocalRule& rule : stored) {
        try {
            // The size is tested before parsing so that an oversized text is not parsed at all;
            // the dates can be counted only afterwards. One bad rule refuses the whole set, since
            // leaving it out would change the holidays without a word.
            CheckRuleText(rule.id, rule.text);
            rules.push_back(qv::calendar::ParseLocalRule(rule.text));
            CheckRuleDates(rules.back());
        } catch (const qv::calendar::HolidayDataError& error) {
            throw ApiError::Invalid(std::string(error.what()) + " Corríjala o bórrela.");
        }
    }
    return rules;
}

// Both years belong to the span, so a single year has first equal to last.
struct Span {
    int first = 0;
    int last = 0;
};

Span ReadSpan(const json& request) {
    const int first = Integer(request, "year", kFirstYear, kLastYear);
    int years = 1;
    if (request.contains("years") && !request["years"].is_null()) {
        years = Integer(request, "years", 1, kMaxYears);
    }
    // The first year counts: 2025 with 3 years ends in 2027, not 2028. Year 9999 with 2 years
    // would end in 10000 and is refused.
    if (first + years - 1 > kLastYear) {
        throw ApiError::Invalid("Los años pedidos pasan del año " + std::to_string(kLastYear) +
                                ".");
    }
    return {first, first + years - 1};
}

// What one preview was computed from, together with its rows. Apply still needs stored after the
// check, to know which days a fill finds already there.
struct Preview {
    Settings settings;
    Span span;
    std::map<Day, DayClass> stored;
    std::vector<PreviewRow> rows;
};

Preview MakePreview(Database& db, const qv::calendar::HolidayCatalog& catalog, HolidayStore& store,
                    const json& request) {
    Preview preview;
    preview.span = ReadSpan(request);
    preview.settings = EffectiveSettings(catalog, store, request);
    const auto rules = RulesFor(db, catalog, store.Key().company, preview.settings);
    // The days and marks of the whole span are read once and serve each year of the loop, so a
    // preview of several years costs two range queries instead of two per year.
    preview.stored = store.StoredDays(preview.span.first, preview.span.last);
    const auto marks = store.Marks(preview.span.first, preview.span.last);
    for (int year = preview.span.first; year <= preview.span.last; ++year) {
        const std::chrono::year y{year};
        const auto days = qv::calendar::HolidaysOfYear(rules, y, preview.settings.region);
        for (PreviewRow& row :
             qv::calendar::PreviewYear(days, y, preview.stored, marks, store.Season())) {
            preview.rows.push_back(std::move(row));
        }
    }
    return preview;
}

// Apply expects date, stored and proposed to be sent back with an accepted row, so their names and
// forms must stay those AcceptedDays reads.
json RowJson(const PreviewRow& row) {
    return {{"date", Iso(row.date)},
            {"weekday", WeekdayName(row.date)},
            {"names", row.names},
            {"rule_ids", row.ruleIds},
            {"proposed", ClassJson(row.proposed)},
            {"stored", row.stored ? ClassJson(*row.stored) : json(nullptr)},
            {"status", std::string(qv::calendar::StatusText(row.status))}};
}

json PreviewJson(const HolidayStore& store, const QString& name, const Preview& preview,
                 const std::string& notice) {
    json rows = json::array();
    for (const PreviewRow& row : preview.rows) {
        rows.push_back(RowJson(row));
    }
    return {{"calendar", TypeJson(store, name)},
            {"settings", SettingsJson(preview.settings)},
            {"year", preview.span.first},
            {"years", preview.span.last - preview.span.first + 1},
            {"notice", notice},
            {"rows", std::move(rows)}};
}

// Since this does not return, AcceptedDays may use the looked-up row right after calling it for a
// missing day. It throws before the generation is written, so nothing of the request is kept.
[[noreturn]] void Stale(const std::string& date, const std::string& why) {
    throw ApiError::Conflict("El día " + date + " " + why +
                             " desde la vista previa; no se guardó ningún día. Vuelva a "
                             "generar la vista previa.");
}

// The accepted rows checked against a preview made now: each must still be in it with the
// stored and proposed values the user saw, so that what is written is what was accepted.
std::vector<GeneratedDay> AcceptedDays(const Preview& preview, const json& request) {
    const json& accepted = Member(request, "rows");
    if (!accepted.is_array()) {
        throw ApiError::BadRequest("El valor de rows debe ser una lista.");
    }
    if (accepted.size() > kMaxApplyRows) {
        throw ApiError::Invalid("Se aplican como mucho " + std::to_string(kMaxApplyRows) +
                                " filas de una vez (los días de " + std::to_string(kMaxYears) +
                                " años), no " + std::to_string(accepted.size()) + ".");
    }
    // Looked up by day rather than searched: the rows are checked while the writer is held.
    std::map<Day, const PreviewRow*> byDay;
    for (const PreviewRow& row : preview.rows) {
        // emplace keeps the first row should a date come twice. The pointers refer into
        // preview.rows, which is const here and so keeps them valid.
        byDay.emplace(row.date, &row);
    }
    std::set<Day> seen;
    std::vector<GeneratedDay> days;
    for (const json& sent : accepted) {
        if (!sent.is_object()) {
            throw ApiError::BadRequest("Cada fila de rows debe ser un objeto.");
        }
        const std::string date = Text(sent, "date");
        const std::optional<Day> day = ParseIso(date);
        if (!day) {
            throw ApiError::Invalid("La fecha «" + date + "» no es válida (AAAA-MM-DD).");
        }
        const auto found = byDay.find(*day);
        if (found == byDay.end()) {
            Stale(date, "ya no está entre los festivos de las reglas");
        }
        const PreviewRow* row = found->second;
        // stored must be present even for a day with no row, where it is null; a left-out member
        // counts as changed. Example: the user saw null, someone then added the day, so
        // row->stored now has a value and the request ends in Stale.
        if (!sent.contains("stored") || ReadClass(sent["stored"], "stored") != row->stored) {
            Stale(date, "cambió en el calendario");
        }
        // The proposed class guards the other side: a rule edited since the preview may still
        // yield the date but with another class.
        if (ReadClass(Member(sent, "proposed"), "proposed") != row->proposed) {
            Stale(date, "cambió en las reglas");
        }
        // One hand-set day refuses the whole request, so the other rows are not written either.
        if (row->status == PreviewStatus::Manual) {
            throw ApiError::Invalid("El día " + date +
                                    " está puesto a mano y no se sobrescribe; quítelo de las "
                                    "filas que se aplican.");
        }
        // The day is already as proposed, so there is nothing to write and the row is not counted
        // in written. The duplicate test comes after this, so it concerns only days that would be
        // written.
        if (row->status == PreviewStatus::SinCambio) {
            continue;
        }
        if (!seen.insert(*day).second) {
            throw ApiError::BadRequest("El día " + date + " viene dos veces en rows.");
        }
        days.push_back({*day, row->proposed, row->ruleIds, row->stored.has_value()});
    }
    return days;
}

json DoPreview(Database& db, const sessions::Session& session,
               const qv::calendar::HolidayCatalog& catalog, const json& request) {
    QString name;
    HolidayStore store = OpenType(db, session, request, name);
    // Reads without taking the writer or a transaction, so the days may change afterwards; that is
    // why apply builds the preview again.
    const Preview preview = MakePreview(db, catalog, store, request);
    const std::string notice = qv::calendar::UncheckedYearsNotice(
        CountryOf(catalog, preview.settings.country), preview.span.first, preview.span.last);
    return PreviewJson(store, name, preview, notice);
}

json DoApply(Database& db, const sessions::Session& session,
             const qv::calendar::HolidayCatalog& catalog, const json& request) {
    sessions::RequireWriter(session);
    QString name;
    HolidayStore store = OpenType(db, session, request, name);
    const bool fill = Flag(request, "fill_year");
    // The same test as in EffectiveSettings: true means the preview's settings came from the
    // request, and only then are they saved below.
    const bool settingsGiven = request.contains("country") && !request["country"].is_null();

    // The preview is made again under the write lock and inside the transaction, so that no
    // other write slips between the check of the rows and the writing of the days.
    auto writer = db.WriteLock();
    // Declared after writer and so destroyed before it: on an exception the transaction ends
    // before the writer is given up.
    Transaction tx(db);
    const Span span = ReadSpan(request);
    // Needs the span before MakePreview reads it for itself. Locking first means the stored days
    // compared in AcceptedDays are the ones that stay in place until the commit.
    store.LockForWrite(span.first, span.last);
    const Preview preview = MakePreview(db, catalog, store, request);
    // AcceptedDays throws on the first row that no longer matches, before anything has been
    // written.
    Generation generation{
        store.Key(), preview.span.first, preview.span.last, AcceptedDays(preview, request), {}};
    if (fill) {
        std::vector<Day> written;
        for (const GeneratedDay& day : generation.days) {
            written.push_back(day.date);
        }
        for (int year = preview.span.first; year <= preview.span.last; ++year) {
            // preview.stored dates from before this write, so the days about to be written are
            // passed separately for FillYear to take into account.
            for (auto& day : qv::calendar::FillYear(std::chrono::year{year}, preview.stored,
                                                    written, store.Season())) {
                generation.filled.push_back(day);
            }
        }
    }
    // In the same transaction as the days, so the settings and the generation made from them are
    // kept together or not at all.
    if (settingsGiven) {
        store.SaveSettings(session, preview.settings);
    }
    const int number = WriteGeneration(db, session, generation);
    tx.Commit();
    return {{"calendar", TypeJson(store, name)},
            {"generation", number},
            {"written", generation.days.size()},
            {"filled", generation.filled.size()}};
}

// "Generar año" alone for several types of one company, in one transaction: no rules are
// needed to store weekday defaults, and one commit for many types is what a yearly roll-forward
// of a whole company costs.
json DoFill(Database& db, const sessions::Session& session, const json& request) {
    sessions::RequireWriter(session);
    const int company = Company(session, request);
    const Span span = ReadSpan(request);
    const json& types = Member(request, "types");
    // With at most 1000 types, the product with the years below stays far inside an int.
    if (!types.is_array() || types.empty() || types.size() > 1000) {
        throw ApiError::BadRequest("El valor de types debe ser una lista de 1 a 1000 tipos "
                                   "{ini_tipc, cod_tipc}.");
    }
    // Each type-year is a year of days and their history written while the writer is held.
    const int years = span.last - span.first + 1;
    // The bound is on type-years: 200 types over 3 years count as 600.
    if (static_cast<int>(types.size()) * years > kMaxFillTypeYears) {
        throw ApiError::Invalid(
            "Un relleno escribe como mucho " + std::to_string(kMaxFillTypeYears) +
            " años de tipos de calendario (tipos por años) de una vez; se pidieron " +
            std::to_string(types.size()) + " tipos por " + std::to_string(years) +
            (years == 1 ? " año" : " años") + ". Reparta los tipos o los años en varias llamadas.");
    }
    std::vector<HolidayStore> stores;
    for (const json& type : types) {
        if (!type.is_object()) {
            throw ApiError::BadRequest("Cada tipo de types debe ser un objeto.");
        }
        // A copy, because the entry belongs to the request. cod_empr is set over whatever the
        // entry carries, so each type is looked up in the one company already checked.
        json key = type;
        key["cod_empr"] = company;
        QString name;
        // The types are opened before the writer is taken: an unknown one refuses the request
        // early, with nothing written for the others.
        stores.push_back(OpenType(db, session, key, name));
    }
    auto writer = db.WriteLock();
    Transaction tx(db);
    json filled = json::array();
    // One history batch for every type: the rows of one type run on into the next statement.
    history::Batch changes(db, session, {history::OriginKind::Year, {}});
    for (HolidayStore& store : stores) {
        // Locks are taken type by type and held to the one commit. The stored days are read after
        // the lock, so the fill works from days no other writer can change meanwhile.
        store.LockForWrite(span.first, span.last);
        const auto stored = store.StoredDays(span.first, span.last);
        Generation generation{store.Key(), span.first, span.last, {}, {}};
        for (int year = span.first; year <= span.last; ++year) {
            for (auto& day :
                 qv::calendar::FillYear(std::chrono::year{year}, stored, {}, store.Season())) {
                generation.filled.push_back(day);
            }
        }
        const int number = WriteGeneration(db, session, generation, changes);
        filled.push_back({{"ini_tipc", store.Key().initials.toStdString()},
                          {"cod_tipc", store.Key().type},
                          {"generation", number},
                          {"filled", generation.filled.size()}});
    }
    // Must come before the commit: history rows still waiting in the batch after the last type
    // would otherwise miss the transaction.
    changes.Flush();
    tx.Commit();
    return {{"cod_empr", company}, {"types", std::move(filled)}};
}

json Countries(const qv::calendar::HolidayCatalog& catalog) {
    json list = json::array();
    for (const auto& country : catalog.Countries()) {
        json regions = json::array();
        for (const auto& [code, regionName] : country.regions) {
            regions.push_back({{"code", code}, {"name", regionName}});
        }
        list.push_back({{"code", country.code}, {"name", country.name}, {"regions", regions}});
    }
    return {{"countries", std::move(list)}};
}

// Uses ReadLocalRules and not LocalRules, so a company whose stored rules exceed the bounds can
// still see them and choose which to delete.
json LocalRulesJson(Database& db, int company) {
    json list = json::array();
    for (const LocalRule& rule : ReadLocalRules(db, company)) {
        list.push_back({{"id", rule.id}, {"rule", json::parse(rule.text, nullptr, false)}});
    }
    return {{"cod_empr", company}, {"rules", std::move(list)}};
}

json SaveRule(Database& db, const sessions::Session& session, const json& request) {
    sessions::RequireWriter(session);
    const int company = Company(session, request);
    const json& rule = Member(request, "rule");
    if (!rule.is_object()) {
        throw ApiError::BadRequest("El valor de rule debe ser un objeto.");
    }
    // The dumped text is what is measured, parsed and stored, so the bounds hold for exactly what
    // a later preview reads back.
    const std::string text = rule.dump();
    // Taken from the raw JSON because the size check comes before parsing. It may be absent or not
    // a string; the message then goes without an id.
    const json id = rule.value("id", json());
    CheckRuleText(id.is_string() ? id.get<std::string>() : std::string(), text);
    qv::calendar::HolidayRule parsed;
    try {
        parsed = qv::calendar::ParseLocalRule(text);
    } catch (const qv::calendar::HolidayDataError& error) {
        throw ApiError::Invalid(error.what());
    }
    if (parsed.id.size() > 64) {
        throw ApiError::Invalid("El identificador de la regla local tiene más de 64 caracteres.");
    }
    // The name is shown in previews, day files and listings, where a line break or an escape
    // would break the line or reach the terminal.
    if (values::HasControl(QString::fromStdString(parsed.id)) ||
        values::HasControl(QString::fromStdString(parsed.name))) {
        throw ApiError::Invalid("El identificador o el nombre de la regla local tiene caracteres "
                                "de control (saltos de línea, tabuladores u otros); escríbalo "
                                "sin ellos.");
    }
    CheckRuleDates(parsed);
    // Taken only after the rule itself has passed. Counting and saving under the same lock keeps
    // two callers from both filling the last free place.
    auto writer = db.WriteLock();
    const std::vector<LocalRule> stored = ReadLocalRules(db, company);
    const bool replaces = std::any_of(stored.begin(), stored.end(),
                                      [&](const LocalRule& r) { return r.id == parsed.id; });
    // At the limit a new id is refused, but saving over an existing id still works because the
    // count does not grow.
    if (!replaces && stored.size() >= kMaxLocalRules) {
        TooManyRules(company);
    }
    SaveLocalRule(db, session, company, {parsed.id, text});
    return LocalRulesJson(db, company);
}

json DeleteRule(Database& db, const sessions::Session& session, const json& request) {
    sessions::RequireWriter(session);
    const int company = Company(session, request);
    // The id is not held to the checks of SaveRule, so a stored rule that would no longer be
    // accepted can still be removed.
    const std::string id = Text(request, "id");
    auto writer = db.WriteLock();
    if (!DeleteLocalRule(db, company, id)) {
        throw ApiError::NotFound("La empresa " + std::to_string(company) +
                                 " no tiene la regla local «" + id + "».");
    }
    return LocalRulesJson(db, company);
}

} // namespace

// Country rules come first and local ones after them. The country's list is copied, so appending
// leaves the shared catalog as it was. Local rules are read, and their bounds enforced, only when
// the settings ask for them: a company with a broken local rule can still preview with the
// country's rules alone.
std::vector<qv::calendar::HolidayRule> RulesFor(Database& db,
                                                const qv::calendar::HolidayCatalog& catalog,
                                                int company, const Settings& settings) {
    std::vector<qv::calendar::HolidayRule> rules = CountryOf(catalog, settings.country).rules;
    if (settings.localRules) {
        for (auto& rule : LocalRules(db, company)) {
            rules.push_back(std::move(rule));
        }
    }
    return rules;
}

json Run(Database& db, const sessions::Session& session, const qv::calendar::HolidayCatalog& rules,
         const std::string& verb, const json& request) {
    if (verb == "countries") {
        return Countries(rules);
    }
    if (verb == "preview") {
        return DoPreview(db, session, rules, request);
    }
    if (verb == "apply") {
        return DoApply(db, session, rules, request);
    }
    if (verb == "fill") {
        return DoFill(db, session, request);
    }
    // Both verbs open the type, which also checks the company. Saving asks for a writing session
    // besides. The reply is read back from the table, so it shows what is stored, or null for a
    // type without settings.
    if (verb == "settings" || verb == "settings-save") {
        QString name;
        HolidayStore store = OpenType(db, session, request, name);
        if (verb == "settings-save") {
            sessions::RequireWriter(session);
            const Settings settings = ReadSettingsFrom(rules, request);
            auto writer = db.WriteLock();
            store.SaveSettings(session, settings);
        }
        return {{"calendar", TypeJson(store, name)},
                {"settings", SettingsJson(store.ReadSettings())}};
    }
    if (verb == "local-rules") {
        return LocalRulesJson(db, Company(session, request));
    }
    if (verb == "local-rule-save") {
        return SaveRule(db, session, request);
    }
    if (verb == "local-rule-delete") {
        return DeleteRule(db, session, request);
    }
    throw ApiError::NotFound("El servicio de festivos no tiene la llamada «" + verb +
                             "»; se espera countries, settings, settings-save, local-rules, "
                             "local-rule-save, local-rule-delete, preview, apply o fill.");
}

} // namespace qgn::server::holidays
