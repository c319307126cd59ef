/*
 * Turns holiday rules written as JSON into CountryRules and HolidayRule values, and refuses
 * whatever it does not recognise with a HolidayDataError in Spanish. LoadCountryFile reads the
 * bytes and hands them to ParseCountryRules, where ReadCountry checks the header, then the
 * regions, then each rule; ParseLocalRule takes a single rule and joins the same path at ReadRule.
 * One Reader goes through all the steps, holding the start of the messages and the rule being
 * read. The regions must be read before the rules, because a rule may name only declared ones. The
 * first problem found throws, so a caller does not receive a half-read result.
 */
#include "calendar/HolidayData.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace qv::calendar {

namespace {

using nlohmann::json;
using std::chrono::year_month_day;

// Two decimal digits at from, already checked to be digits.
unsigned TwoDigits(const std::string& text, std::size_t from) {
    // The caller must have checked both characters, since nothing is tested here: "07" gives 0 *
    // 10 + 7 = 7.
    return static_cast<unsigned>(text[from] - '0') * 10u +
           static_cast<unsigned>(text[from + 1] - '0');
}

// Offsets and shifts beyond these are typing mistakes, not laws.
constexpr int kMaxEasterOffset = 120;
constexpr int kMaxShift = 7;

std::string Join(const std::vector<std::string_view>& words) {
    std::string joined;
    for (const std::string_view word : words) {
        joined += (joined.empty() ? "" : ", ") + std::string(word);
    }
    return joined;
}

// Knows which file and which rule are being read, so every refusal names both.
class Reader {
public:
    explicit Reader(const std::filesystem::path& file)
        : m_subject("El archivo de festivos «" + file.string() + "» no es válido: ") {}
    // For a rule that comes from elsewhere than a file; subject starts the messages.
    static Reader Of(std::string subject) {
        // The empty path only satisfies the constructor; the subject it builds is replaced at
        // once.
        Reader reader{std::filesystem::path()};
        reader.m_subject = std::move(subject);
        return reader;
    }

    // Runs before the rule has been validated, so it tests the types itself and cannot fail on a
    // malformed rule. Until a usable id is found the rule is named by its position counted from 1:
    // index 0 is "n.º 1".
    void EnterRule(const json& rule, std::size_t index) {
        m_rule = "n.º " + std::to_string(index + 1);
        if (rule.is_object() && rule.contains("id") && rule["id"].is_string()) {
            m_rule = "«" + rule["id"].get<std::string>() + "»";
        }
    }
    // Without this, a later error about the file as a whole would be blamed on the last rule read.
    void LeaveRule() { m_rule.clear(); }

    // Must always throw: callers go on to dereference optionals and index into values straight
    // after a check, relying on control not coming back from here. The rule part is left out when
    // no rule has been entered.
    [[noreturn]] void Fail(const std::string& field, const std::string& what) const {
        std::string message = m_subject;
        if (!m_rule.empty()) {
            message += "regla " + m_rule + ", ";
        }
        message += "campo «" + field + "»: " + what + ".";
        throw HolidayDataError(message);
    }

    // Refusing unknown keys turns a typing mistake such as "frist" into an error, where it would
    // otherwise drop a limit silently. The callers check first that the value is an object. An
    // empty where means the top level, so the key is reported without a prefix.
    void OnlyKeys(const json& object, const std::string& where,
                  const std::vector<std::string_view>& allowed) const {
        for (const auto& [key, value] : object.items()) {
            if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
                Fail(where.empty() ? key : where + "." + key,
                     "no es un campo conocido (se esperan " + Join(allowed) + ")");
            }
        }
    }

    // An empty result can only mean that an optional key is absent, because a key that is present
    // must hold a non-empty string. ReadRule relies on this to decide when the default source
    // applies.
    std::string Text(const json& object, const std::string& key, bool required) const {
        if (!object.contains(key)) {
            if (required) {
                Fail(key, "falta");
            }
            return {};
        }
        const json& value = object[key];
        if (!value.is_string() || value.get<std::string>().empty()) {
            Fail(key, "se espera un texto no vacío");
        }
        return value.get<std::string>();
    }

    // An absent flag counts as false, but null or 0 is refused. The key is what is looked up,
    // while field is the full path shown in the message.
    bool Flag(const json& object, const std::string& key, const std::string& field) const {
        if (!object.contains(key)) {
            return false;
        }
        if (!object[key].is_boolean()) {
            Fail(field, "se espera true o false");
        }
        return object[key].get<bool>();
    }

    // Both limits are inclusive. A number written as 3.0 is refused, since the parser stores it as
    // floating point.
    int Integer(const json& value, const std::string& field, int low, int high) const {
        if (!value.is_number_integer()) {
            Fail(field, "se espera un número entero");
        }
        // The range is checked on the wide type before narrowing, so 4294967297 is refused instead
        // of wrapping round to 1 as an int.
        const auto number = value.get<long long>();
        if (number < low || number > high) {
            Fail(field, "se espera un número entre " + std::to_string(low) + " y " +
                            std::to_string(high) + ", no " + std::to_string(number));
        }
        return static_cast<int>(number);
    }

    // "YYYY-MM-DD", a real date.
    year_month_day Date(const json& value, const std::string& field) const {
        // A value that is not a string becomes empty text, which then fails the length test and
        // gets the same message as a badly written date.
        const std::string text = value.is_string() ? value.get<std::string>() : std::string();
        const auto digits = [&](std::size_t from, std::size_t count) {
            return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                               text.begin() + static_cast<std::ptrdiff_t>(from + count),
                               [](unsigned char c) { return std::isdigit(c); });
        };
        // The length has to be tested first: the fixed positions and the digit ranges after it
        // would otherwise read past the end of the text.
        if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(0, 4) ||
            !digits(5, 2) || !digits(8, 2)) {
            Fail(field, "se espera una fecha AAAA-MM-DD");
        }
        const year_month_day date{std::chrono::year(std::stoi(text.substr(0, 4))),
                                  std::chrono::month(TwoDigits(text, 5)),
                                  std::chrono::day(TwoDigits(text, 8))};
        // The pattern alone lets through days that the month does not have: 2025-02-29 stops here,
        // while 2024-02-29 passes.
        if (!date.ok()) {
            Fail(field, "la fecha " + text + " no existe");
        }
        return date;
    }

    // "MM-DD"; 29 February is allowed, it exists in leap years.
    FixedDate MonthDay(const json& value, const std::string& field) const {
        const std::string text = value.is_string() ? value.get<std::string>() : std::string();
        if (text.size() != 5 || text[2] != '-' || !std::isdigit(uint8_t(text[0])) ||
            !std::isdigit(uint8_t(text[1])) || !std::isdigit(uint8_t(text[3])) ||
            !std::isdigit(uint8_t(text[4]))) {
            Fail(field, "se espera un día del año MM-DD");
        }
        const FixedDate fixed{std::chrono::month(TwoDigits(text, 0)),
                              std::chrono::day(TwoDigits(text, 3))};
        // The year 2000 serves only as a leap year to test against, so 02-29 is accepted and 02-30
        // is not.
        if (!year_month_day{std::chrono::year(2000), fixed.month, fixed.day}.ok()) {
            Fail(field, "el día " + text + " no existe");
        }
        return fixed;
    }

    std::chrono::weekday Weekday(const json& value, const std::string& field) const {
        const auto weekday =
            value.is_string() ? WeekdayFromKey(value.get<std::string>()) : std::nullopt;
        if (!weekday) {
            Fail(field, "se espera un día de la semana: mon, tue, wed, thu, fri, sat o sun");
        }
        return *weekday;
    }

private:
    std::string m_subject;
    std::string m_rule;
};

// The key that is present decides which kind of anchor is returned. Exactly one of the five must
// appear, and this is settled before any of them is read, so the order of the branches below does
// not matter.
Anchor ReadAnchor(const Reader& reader, const json& rule) {
    std::vector<std::string_view> present;
    for (const std::string_view key : {"fixed", "nth", "easter", "dates", "june_solstice"}) {
        if (rule.contains(std::string(key))) {
            present.push_back(key);
        }
    }
    if (present.size() != 1) {
        // With two or more anchors the message names the second in the order of the list above: a
        // rule with both "fixed" and "easter" is refused at "easter".
        reader.Fail(present.empty() ? "fixed/nth/easter/dates" : std::string(present[1]),
                    "una regla tiene una sola fecha de partida: fixed, nth, easter, dates o "
                    "june_solstice");
    }
    if (rule.contains("fixed")) {
        return reader.MonthDay(rule["fixed"], "fixed");
    }
    if (rule.contains("june_solstice")) {
        return JuneSolstice{reader.Integer(rule["june_solstice"], "june_solstice", -12, 14)};
    }
    if (rule.contains("easter")) {
        return EasterOffset{
            reader.Integer(rule["easter"], "easter", -kMaxEasterOffset, kMaxEasterOffset)};
    }
    if (rule.contains("nth")) {
        const json& nth = rule["nth"];
        if (!nth.is_object()) {
            reader.Fail("nth", "se espera {\"month\": M, \"weekday\": \"mon\", \"n\": N}");
        }
        reader.OnlyKeys(nth, "nth", {"month", "weekday", "n"});
        // All three keys are checked before they are used, because indexing a constant JSON object
        // with a missing key is undefined behaviour.
        for (const char* key : {"month", "weekday", "n"}) {
            if (!nth.contains(key)) {
                reader.Fail(std::string("nth.") + key, "falta");
            }
        }
        const int n = reader.Integer(nth["n"], "nth.n", -1, 5);
        // The permitted range of -1 to 5 includes zero, which means neither a position nor the
        // last weekday, so it needs its own refusal.
        if (n == 0) {
            reader.Fail("nth.n", "se espera 1 a 5, o -1 para el último");
        }
        return NthWeekday{std::chrono::month(static_cast<unsigned>(
                              reader.Integer(nth["month"], "nth.month", 1, 12))),
                          reader.Weekday(nth["weekday"], "nth.weekday"), n};
    }
    // Only "dates" can be left here, since one anchor is known to be present and the other four
    // have returned.
    const json& list = rule["dates"];
    if (!list.is_array() || list.empty()) {
        reader.Fail("dates", "se espera una lista de fechas AAAA-MM-DD no vacía");
    }
    ExplicitDates dates;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string field = "dates[" + std::to_string(i) + "]";
        const year_month_day date = reader.Date(list[i], field);
        // A repeated date is refused and not merged. The dates are otherwise kept in the order of
        // the file, without sorting.
        if (std::find(dates.dates.begin(), dates.dates.end(), date) != dates.dates.end()) {
            reader.Fail(field, "la fecha está repetida");
        }
        dates.dates.push_back(date);
    }
    return dates;
}

// Accepts either the name of a preset or an object with a shift for each weekday it mentions,
// which may itself start from a preset.
Shift ReadShift(const Reader& reader, const json& value) {
    const auto preset = [&](const json& name, const std::string& field) {
        const auto found = name.is_string() ? ShiftPreset(name.get<std::string>()) : std::nullopt;
        if (!found) {
            reader.Fail(field, "se espera el nombre de un ajuste: " + Join(ShiftPresetNames()));
        }
        return *found;
    };
    if (value.is_string()) {
        return preset(value, "shift");
    }
    if (!value.is_object() || value.empty()) {
        reader.Fail("shift", "se espera el nombre de un ajuste o un mapa por día de la semana");
    }
    // The allowed keys are the weekday names plus "preset". Once OnlyKeys has passed, each
    // remaining key in the loop below is a weekday, which is why WeekdayFromKey is dereferenced
    // there without a test.
    std::vector<std::string_view> allowed(WeekdayKeys().begin(), WeekdayKeys().end());
    allowed.insert(allowed.begin(), "preset");
    reader.OnlyKeys(value, "shift", allowed);
    // The preset is applied before the loop, so a weekday named in the object overrides it
    // wherever "preset" stands in the file. A preset together with "sun": 1 keeps the preset for
    // the other six days and moves Sunday by one.
    Shift shift = value.contains("preset") ? preset(value["preset"], "shift.preset") : Shift{};
    for (const auto& [key, days] : value.items()) {
        if (key == "preset") {
            continue;
        }
        const auto weekday = WeekdayFromKey(key);
        // null is a value of its own: no holiday in a year the anchor falls on this weekday.
        shift.days[weekday->c_encoding()] =
            days.is_null()
                ? std::nullopt
                : std::optional<int>(reader.Integer(days, "shift." + key, -kMaxShift, kMaxShift));
    }
    return shift;
}

// first, last and every of an object; prefix names the object in the messages ("stays.").
Validity ReadValidity(const Reader& reader, const json& rule, const std::string& prefix = {}) {
    // Keys that are absent leave their members as Validity sets them, so a rule without limits
    // passes through unchanged.
    Validity validity;
    if (rule.contains("first")) {
        validity.first = reader.Integer(rule["first"], prefix + "first", 1, 9999);
    }
    if (rule.contains("last")) {
        validity.last = reader.Integer(rule["last"], prefix + "last", 1, 9999);
    }
    // Equal years are accepted and describe a single year.
    if (validity.first && validity.last && *validity.last < *validity.first) {
        reader.Fail(prefix + "last", "el último año es anterior al primero");
    }
    if (rule.contains("every")) {
        // The interval needs a starting year to count from, so "every" without "first" is refused.
        // "last" alone cannot provide it.
        validity.every = reader.Integer(rule["every"], prefix + "every", 1, 100);
        if (!validity.first) {
            reader.Fail(prefix + "every", "cada cuántos años se cuenta desde first, que falta");
        }
    }
    return validity;
}

// {"last": Y} before the law that made the day move, {"first": Y, "every": k} for the recurring
// years the law exempts; an empty object would mean every year, which is no shift at all.
Validity ReadStays(const Reader& reader, const json& value) {
    // At least one limit is required, so {"every": 4} is already refused here. A value that is not
    // an object stops here too, before its keys are looked at.
    if (!value.is_object() || (!value.contains("first") && !value.contains("last"))) {
        reader.Fail("stays", "se espera {\"last\": A} o {\"first\": A, \"every\": N}");
    }
    reader.OnlyKeys(value, "stays", {"first", "last", "every"});
    return ReadValidity(reader, value, "stays.");
}

// {"weekdays": ["sat", "sun"], "first": Y}: first is the year the practice began (optional).
ReviewOn ReadReviewOn(const Reader& reader, const json& value) {
    // The weekdays are mandatory and must not be empty; an object with only "first" is refused.
    if (!value.is_object()) {
        reader.Fail("review_on", "se espera {\"weekdays\": [\"sat\", \"sun\"], \"first\": A}");
    }
    reader.OnlyKeys(value, "review_on", {"weekdays", "first"});
    // A missing key yields null, which is not an array, so it gets the same refusal as a value of
    // the wrong type.
    const json list = value.value("weekdays", json());
    if (!list.is_array() || list.empty()) {
        reader.Fail("review_on.weekdays",
                    "se espera una lista no vacía de días (\"mon\" a \"sun\")");
    }
    ReviewOn review;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto weekday =
            list[i].is_string() ? WeekdayFromKey(list[i].get<std::string>()) : std::nullopt;
        if (!weekday) {
            reader.Fail("review_on.weekdays[" + std::to_string(i) + "]",
                        "se espera un día de la semana, de \"mon\" a \"sun\"");
        }
        // One flag per weekday, indexed by the C encoding in which Sunday is 0 and Saturday is 6.
        // Naming a day twice therefore changes nothing.
        review.weekdays[weekday->c_encoding()] = true;
    }
    if (value.contains("first")) {
        review.first = reader.Integer(value["first"], "review_on.first", 1, 9999);
    }
    return review;
}

// An empty list is accepted and gives no overrides. Entries keep the order of the file.
std::vector<Override> ReadOverrides(const Reader& reader, const json& list) {
    if (!list.is_array()) {
        reader.Fail("overrides", "se espera una lista de {\"year\": A, \"date\": ...}");
    }
    std::vector<Override> overrides;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string field = "overrides[" + std::to_string(i) + "]";
        const json& entry = list[i];
        if (!entry.is_object()) {
            reader.Fail(field, "se espera {\"year\": A, \"date\": \"AAAA-MM-DD\" o null}");
        }
        reader.OnlyKeys(entry, field, {"year", "date", "review"});
        // "date" must be written even when there is none: null is a deliberate statement, whereas
        // a forgotten key is an error. If both keys are missing, the message names the year.
        if (!entry.contains("year") || !entry.contains("date")) {
            reader.Fail(field + (entry.contains("year") ? ".date" : ".year"), "falta");
        }
        Override one{reader.Integer(entry["year"], field + ".year", 1, 9999), std::nullopt,
                     reader.Flag(entry, "review", field + ".review")};
        // With null the date stays empty, as it was initialised above. Otherwise it may fall in
        // the year before or after: year 2022 accepts 2023-01-02 but not 2024-01-02.
        if (!entry["date"].is_null()) {
            one.date = reader.Date(entry["date"], field + ".date");
            // The year is evaluated only from its neighbours, so a date further away would
            // never be generated.
            if (std::abs(static_cast<int>(one.date->year()) - one.year) > 1) {
                reader.Fail(field + ".date", "la fecha debe caer en el año " +
                                                 std::to_string(one.year) + " o en uno contiguo");
            }
        }
        // Each year may have one override at most. The comparison uses the year the entry is for,
        // not the year of its date, so entries for 2022 and 2023 may both carry dates in 2023.
        for (const Override& earlier : overrides) {
            if (earlier.year == one.year) {
                reader.Fail(field + ".year",
                            "ya hay otro cambio para el año " + std::to_string(one.year));
            }
        }
        overrides.push_back(one);
    }
    return overrides;
}

// Each code must be a key of known, so an empty map refuses every list. An empty list is refused
// as well, because the result would look just like that of a rule without the key.
std::vector<std::string> ReadRegions(const Reader& reader, const json& list,
                                     const std::map<std::string, std::string>& known) {
    if (!list.is_array() || list.empty()) {
        reader.Fail("regions", "se espera una lista no vacía de códigos de región");
    }
    std::vector<std::string> regions;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string field = "regions[" + std::to_string(i) + "]";
        if (!list[i].is_string() || !known.count(list[i].get<std::string>())) {
            reader.Fail(field, "se espera una de las regiones declaradas en el archivo");
        }
        regions.push_back(list[i].get<std::string>());
    }
    return regions;
}

// The characters are taken as unsigned char because islower and isdigit are undefined for negative
// values, which the bytes of accented letters can be. "new-year-2" passes; "New_Year" does not.
bool IsRuleId(const std::string& id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::islower(c) || std::isdigit(c) || c == '-';
    });
}

// Reads one rule from either a country file or a local text. From country it uses only the
// declared regions, so that argument need not be complete yet. Keys are checked first, then id,
// name, source and anchor, which each rule needs; the optional parts are read only if present.
HolidayRule ReadRule(const Reader& reader, const json& rule, const CountryRules& country,
                     const std::string& defaultSource) {
    if (!rule.is_object()) {
        reader.Fail("rules", "cada regla es un objeto");
    }
    reader.OnlyKeys(rule, "",
                    {"id", "name", "source", "fixed", "nth", "easter", "dates", "june_solstice",
                     "shift", "mode", "first", "last", "every", "overrides", "working", "regions",
                     "review", "stays", "review_on"});
    HolidayRule out;
    out.id = reader.Text(rule, "id", true);
    if (!IsRuleId(out.id)) {
        reader.Fail("id", "se espera un identificador de minúsculas, cifras y guiones");
    }
    out.name = reader.Text(rule, "name", true);
    // The source is required in the rule only when there is no default to fall back on. A source
    // of its own wins over the default.
    out.source = reader.Text(rule, "source", defaultSource.empty());
    if (out.source.empty()) {
        out.source = defaultSource;
    }
    out.anchor = ReadAnchor(reader, rule);
    if (rule.contains("shift")) {
        out.shift = ReadShift(reader, rule["shift"]);
    }
    if (rule.contains("mode")) {
        const json& mode = rule["mode"];
        // Comparing the JSON value directly with the words also refuses values that are not
        // strings, as they equal neither.
        if (mode != "move" && mode != "add") {
            reader.Fail("mode", "se espera move (el festivo se traslada) o add (se añade un día)");
        }
        out.mode = mode == "add" ? ShiftMode::Add : ShiftMode::Move;
    }
    // The three limits sit directly in the rule, so no prefix is passed. ReadStays uses the same
    // function with "stays." for its nested object.
    out.validity = ReadValidity(reader, rule);
    if (rule.contains("overrides")) {
        out.overrides = ReadOverrides(reader, rule["overrides"]);
    }
    out.working = reader.Flag(rule, "working", "working");
    out.review = reader.Flag(rule, "review", "review");
    if (rule.contains("stays")) {
        out.stays = ReadStays(reader, rule["stays"]);
    }
    if (rule.contains("review_on")) {
        out.reviewOn = ReadReviewOn(reader, rule["review_on"]);
    }
    if (rule.contains("regions")) {
        out.regions = ReadRegions(reader, rule["regions"], country.regions);
    }
    return out;
}

// Fills country in place while it reads, and ReadRule looks at the regions already stored there.
// Moving the rules ahead of the regions would make each rule with regions fail.
void ReadCountry(Reader& reader, const json& root, const std::filesystem::path& fileName,
                 CountryRules& country) {
    if (!root.is_object()) {
        reader.Fail("country", "el archivo debe ser un objeto JSON");
    }
    reader.OnlyKeys(root, "", {"country", "name", "source", "checked_from", "regions", "rules"});
    country.code = reader.Text(root, "country", true);
    // The file name and the content must agree: "es.json" requires the code "ES". Only the stem is
    // converted to upper case, so a code written as "es" in the file is refused.
    std::string expected = fileName.stem().string();
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (country.code.size() != 2 || country.code != expected) {
        reader.Fail("country", "se espera el código de dos letras mayúsculas del nombre del "
                               "archivo (" +
                                   expected + "), no «" + country.code + "»");
    }
    country.name = reader.Text(root, "name", true);
    // Optional here, but without it each rule has to state its own source.
    const std::string source = reader.Text(root, "source", false);
    if (root.contains("checked_from")) {
        country.checkedFrom = reader.Integer(root["checked_from"], "checked_from", 1, 9999);
    }
    if (root.contains("regions")) {
        if (!root["regions"].is_object()) {
            reader.Fail("regions", "se espera un objeto código → nombre");
        }
        for (const auto& [code, name] : root["regions"].items()) {
            // Codes may hold only capitals and digits, so "ES-MD" is refused because of its
            // hyphen.
            const bool codeOk = !code.empty() && std::all_of(code.begin(), code.end(), [](char c) {
                return std::isupper(uint8_t(c)) || std::isdigit(uint8_t(c));
            });
            if (!codeOk || !name.is_string() || name.get<std::string>().empty()) {
                reader.Fail("regions." + code,
                            "se espera un código de mayúsculas y cifras con su nombre");
            }
            country.regions[code] = name.get<std::string>();
        }
    }
    if (!root.contains("rules") || !root["rules"].is_array() || root["rules"].empty()) {
        reader.Fail("rules", "se espera una lista de reglas no vacía");
    }
    const json& rules = root["rules"];
    std::set<std::string> ids;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        // The rule is entered before it is read so that errors inside it name it, and left only
        // after the check for a repeated id, whose message needs the name as well.
        reader.EnterRule(rules[i], i);
        HolidayRule rule = ReadRule(reader, rules[i], country, source);
        // insert reports false when the id is already in the set. It stores a copy, so the rule
        // can still be moved into the list afterwards.
        if (!ids.insert(rule.id).second) {
            reader.Fail("id", "otra regla del archivo ya usa este identificador");
        }
        country.rules.push_back(std::move(rule));
        reader.LeaveRule();
    }
}

} // namespace

// fileName is not opened here. It appears in the messages, is stored in the result, and its stem
// gives the expected country code, so it matters even when the text comes from memory.
CountryRules ParseCountryRules(std::string_view text, const std::filesystem::path& fileName) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& error) {
        throw HolidayDataError("El archivo de festivos «" + fileName.string() +
                               "» no es JSON válido (byte " + std::to_string(error.byte) + ").");
    } catch (const json::out_of_range&) {
        // The parser reports a number too large for any type apart from syntax errors.
        throw HolidayDataError("El archivo de festivos «" + fileName.string() +
                               "» no es JSON válido (un número está fuera de rango).");
    }
    CountryRules country;
    country.file = fileName;
    Reader reader(fileName);
    ReadCountry(reader, root, fileName, country);
    return country;
}

HolidayRule ParseLocalRule(std::string_view text) {
    Reader reader = Reader::Of("La regla local no es válida: ");
    // With exceptions turned off, bad syntax gives a discarded value, and the error can go through
    // the Reader with the subject of local rules. No rule has been entered yet, so the message
    // names none.
    const json rule = json::parse(text, nullptr, false);
    if (rule.is_discarded()) {
        reader.Fail("rule", "no es JSON válido");
    }
    // A local rule has no position in a list; index 0 means that one without an id is called "n.º
    // 1".
    reader.EnterRule(rule, 0);
    // Local rules belong to a company, whatever country its calendar types follow, so they
    // name no regions: the empty region list refuses any.
    const CountryRules none;
    // kLocalRuleSource is passed as the default and is used when the rule states no source.
    return ReadRule(reader, rule, none, kLocalRuleSource);
}

// Opened in binary so the bytes reach the parser as stored, and the byte position in a syntax
// error refers to the file itself.
CountryRules LoadCountryFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw HolidayDataError("No se puede leer el archivo de festivos «" + file.string() + "».");
    }
    std::ostringstream text;
    // An empty file leaves the text empty, and ParseCountryRules then refuses it as invalid JSON.
    text << in.rdbuf();
    if (in.bad()) {
        throw HolidayDataError("No se puede leer el archivo de festivos «" + file.string() + "».");
    }
    return ParseCountryRules(text.str(), file);
}

} // namespace qv::calendar
