#include "calendar/CalendarFiles.h"
#include "calendar/CalendarFilesText.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace qv::calendar::files {

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr const char* kProdId = "-//Quorva//Calendarios qgncalen//ES";
// Our own properties: the kind and flag of a day, which an all-day event cannot say, so that a
// file of ours reads back exactly as it was written. Other programs ignore them.
constexpr const char* kTipDias = "X-QGN-TIP-DIAS";
constexpr const char* kIndLabo = "X-QGN-IND-LABO";
// A multi-day event longer than this is not a holiday list; it is refused rather than expanded.
constexpr int kMaxEventDays = 366;

// libical aborts on some errors unless told otherwise, and the setting is the library's own.
void QuietErrors() {
    static std::once_flag once;
    std::call_once(once, [] { icalerror_set_errors_are_fatal(0); });
}

struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentDeleter>;

icaltimetype DateValue(year_month_day date) {
    icaltimetype value = icaltime_null_date();
    value.year = static_cast<int>(date.year());
    value.month = static_cast<int>(static_cast<unsigned>(date.month()));
    value.day = static_cast<int>(static_cast<unsigned>(date.day()));
    value.is_date = 1;
    return value;
}

year_month_day FromValue(const icaltimetype& value) {
    return year_month_day{std::chrono::year(value.year),
                          std::chrono::month(static_cast<unsigned>(value.month)),
                          std::chrono::day(static_cast<unsigned>(value.day))};
}

// Year, month and day each in their range, as in 2027-02-30, whether or not the day exists.
bool InCalendarRanges(const icaltimetype& value) {
    return !icaltime_is_null_time(value) && value.year >= 1 && value.year <= 9999 &&
           value.month >= 1 && value.month <= 12 && value.day >= 1 && value.day <= 31;
}

// libical reads "2025-13-45" as month 13, day 45 without a complaint.
bool ValidDate(const icaltimetype& value) {
    return !icaltime_is_null_time(value) && value.year >= 1 && value.year <= 9999 &&
           value.month >= 1 && value.month <= 12 && value.day >= 1 && FromValue(value).ok();
}

void AddX(icalcomponent* component, const char* name, const std::string& value) {
    icalproperty* property = icalproperty_new_x(value.c_str());
    icalproperty_set_x_name(property, name);
    icalcomponent_add_property(component, property);
}

icalcomponent* NewEvent(const TypeHeader& type, const ExportDay& day, const icaltimetype& stamp) {
    icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(event, icalproperty_new_uid(EventUid(type, day.date).c_str()));
    icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
    icalcomponent_add_property(event, icalproperty_new_dtstart(DateValue(day.date)));
    const year_month_day next{sys_days(day.date) + std::chrono::days(1)};
    icalcomponent_add_property(event, icalproperty_new_dtend(DateValue(next)));
    const std::string summary =
        !day.name.empty() ? day.name : (day.day.tipoDia == 'F' ? "Festivo" : "Descanso");
    icalcomponent_add_property(event, icalproperty_new_summary(summary.c_str()));
    icalcomponent_add_property(event, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
    AddX(event, kTipDias, std::string(1, day.day.tipoDia));
    AddX(event, kIndLabo, std::string(1, day.day.laborable));
    return event;
}

std::string XValue(icalcomponent* event, const char* name) {
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_X_PROPERTY)) {
        const char* xname = icalproperty_get_x_name(p);
        if (xname && std::strcmp(xname, name) == 0 && icalproperty_get_x(p)) {
            return std::string(text::Trim(icalproperty_get_x(p)));
        }
    }
    return {};
}

std::string Describe(int ordinal, const std::string& summary, const char* uid) {
    std::string where = "evento " + std::to_string(ordinal);
    if (!summary.empty()) {
        where += " «" + summary + "»";
    }
    if (uid && *uid) {
        where += " (UID " + std::string(uid) + ")";
    }
    return where;
}

// The errors libical noted while parsing, as properties of the component they were found in.
void CollectParseErrors(icalcomponent* component, const std::string& where,
                        std::vector<FileProblem>& problems) {
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        const char* message = icalproperty_get_xlicerror(p);
        problems.push_back({where, std::string("no se puede leer: ") + (message ? message : "")});
    }
}

// What one event proposes: the days it covers (before the years are applied) and its class.
struct EventDays {
    std::string where;
    std::string name;
    DayClass day{'F', 'N'};
    std::vector<sys_days> days;
};

class IcsReader {
public:
    IcsReader(std::chrono::year first, std::chrono::year last) : m_first(first), m_last(last) {}

    void Read(icalcomponent* calendar, FileContents& contents) {
        CollectParseErrors(calendar, "calendario", contents.problems);
        int ordinal = 0;
        for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
             e; e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            ++ordinal;
            // A moved occurrence of a recurring event drops the date it replaces.
            icalproperty* moved = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
            const char* uid = icalcomponent_get_uid(e);
            if (moved && uid) {
                m_moved[uid].insert(sys_days(FromValue(icalproperty_get_recurrenceid(moved))));
            }
        }
        ordinal = 0;
        for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
             e; e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            ReadEvent(e, ++ordinal, contents.problems);
        }
        Merge(contents);
    }

private:
    void ReadEvent(icalcomponent* event, int ordinal, std::vector<FileProblem>& problems) {
        const char* summaryText = icalcomponent_get_summary(event);
        EventDays found;
        found.name = summaryText ? std::string(text::Trim(summaryText)) : std::string();
        const char* uid = icalcomponent_get_uid(event);
        found.where = Describe(ordinal, found.name, uid);
        const std::size_t before = problems.size();
        CollectParseErrors(event, found.where, problems);
        if (problems.size() != before) {
            return;
        }
        if (icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED) {
            return;
        }
        icalproperty* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
        if (!start) {
            problems.push_back({found.where, "no tiene fecha de inicio (DTSTART)"});
            return;
        }
        const icaltimetype dtstart = icalproperty_get_dtstart(start);
        if (!ValidDate(dtstart) && InCalendarRanges(dtstart)) {
            problems.push_back({found.where, "su fecha de inicio (DTSTART) es el día " +
                                                 text::IsoDate(FromValue(dtstart)) +
                                                 ", que no existe en el calendario"});
            return;
        }
        if (!ValidDate(dtstart)) {
            problems.push_back({found.where, "su fecha de inicio (DTSTART) no se puede leer"});
            return;
        }
        if (!dtstart.is_date) {
            problems.push_back({found.where, "tiene hora (DTSTART " +
                                                 std::string(icaltime_as_ical_string(dtstart)) +
                                                 "): solo se importan eventos de día completo"});
            return;
        }
        const int length = LengthInDays(event, dtstart, found.where, problems);
        if (length <= 0) {
            return;
        }
        if (!ReadClass(event, found, problems)) {
            return;
        }
        std::vector<sys_days> starts;
        if (!Occurrences(event, dtstart, uid, found.where, starts, problems)) {
            return;
        }
        for (const sys_days first : starts) {
            for (int k = 0; k < length; ++k) {
                found.days.push_back(first + std::chrono::days(k));
            }
        }
        m_events.push_back(std::move(found));
    }

    // How many days the event covers: DTEND is exclusive; with none, DURATION; with neither, one.
    static int LengthInDays(icalcomponent* event, const icaltimetype& dtstart,
                            const std::string& where, std::vector<FileProblem>& problems) {
        int length = 1;
        if (icalproperty* end = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
            const icaltimetype dtend = icalproperty_get_dtend(end);
            if (!dtend.is_date || !ValidDate(dtend)) {
                problems.push_back({where, "su fecha de fin (DTEND) no es una fecha sin hora"});
                return 0;
            }
            length = static_cast<int>(
                (sys_days(FromValue(dtend)) - sys_days(FromValue(dtstart))).count());
        } else if (icalproperty* span =
                       icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
            const icaldurationtype duration = icalproperty_get_duration(span);
            length = static_cast<int>(duration.days + 7 * duration.weeks);
        }
        if (length < 1 || length > kMaxEventDays) {
            problems.push_back({where, "dura " + std::to_string(length) +
                                           " días; se esperan de 1 a " +
                                           std::to_string(kMaxEventDays)});
            return 0;
        }
        return length;
    }

    static bool ReadClass(icalcomponent* event, EventDays& found,
                          std::vector<FileProblem>& problems) {
        const std::string tip = XValue(event, kTipDias);
        const std::string labo = XValue(event, kIndLabo);
        if (!tip.empty()) {
            if (tip != "H" && tip != "D" && tip != "F") {
                problems.push_back(
                    {found.where, std::string(kTipDias) + " «" + tip + "» no es H, D ni F"});
                return false;
            }
            found.day.tipoDia = tip[0];
        }
        if (!labo.empty()) {
            if (labo != "S" && labo != "N") {
                problems.push_back(
                    {found.where, std::string(kIndLabo) + " «" + labo + "» no es S ni N"});
                return false;
            }
            found.day.laborable = labo[0];
        }
        return true;
    }

    // The first day of each occurrence within the years asked for.
    bool Occurrences(icalcomponent* event, const icaltimetype& dtstart, const char* uid,
                     const std::string& where, std::vector<sys_days>& starts,
                     std::vector<FileProblem>& problems) {
        icalproperty* rrule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
        if (!rrule) {
            starts.push_back(sys_days(FromValue(dtstart)));
            return true;
        }
        const icalrecurrencetype rule = icalproperty_get_rrule(rrule);
        if (rule.freq != ICAL_YEARLY_RECURRENCE) {
            problems.push_back({where,
                                "se repite con otra frecuencia que la anual; solo se expanden las "
                                "repeticiones anuales (FREQ=YEARLY)"});
            return false;
        }
        std::set<sys_days> excluded;
        for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
            excluded.insert(sys_days(FromValue(icalproperty_get_exdate(p))));
        }
        if (uid && !icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
            if (const auto moved = m_moved.find(uid); moved != m_moved.end()) {
                excluded.insert(moved->second.begin(), moved->second.end());
            }
        }
        icalrecur_iterator* it = icalrecur_iterator_new(rule, dtstart);
        if (!it) {
            problems.push_back({where, "su regla de repetición (RRULE) no se puede leer"});
            return false;
        }
        for (icaltimetype next = icalrecur_iterator_next(it); !icaltime_is_null_time(next);
             next = icalrecur_iterator_next(it)) {
            if (next.year > static_cast<int>(m_last)) {
                break;
            }
            const sys_days day{FromValue(next)};
            if (next.year >= static_cast<int>(m_first) && !excluded.count(day)) {
                starts.push_back(day);
            }
        }
        icalrecur_iterator_free(it);
        return true;
    }

    // One day per date within the years: holidays of several events on one date (a national
    // and a regional one) share the day and join their names.
    void Merge(FileContents& contents) {
        std::map<sys_days, std::size_t> byDate;
        for (const EventDays& event : m_events) {
            for (const sys_days day : event.days) {
                const year_month_day date{day};
                if (date.year() < m_first || date.year() > m_last) {
                    continue;
                }
                const auto [found, fresh] = byDate.emplace(day, contents.days.size());
                if (fresh) {
                    contents.days.push_back({event.where, date, event.day, event.name, {}, {}, {}});
                    continue;
                }
                FileDay& earlier = contents.days[found->second];
                if (earlier.day != event.day) {
                    contents.problems.push_back(
                        {event.where, "el día " + text::IsoDate(date) + " ya lo da como " +
                                          std::string(1, earlier.day.tipoDia) + " el " +
                                          earlier.where});
                } else if (!event.name.empty() && earlier.name != event.name) {
                    earlier.name += earlier.name.empty() ? event.name : " / " + event.name;
                }
            }
        }
        std::sort(
            contents.days.begin(), contents.days.end(),
            [](const FileDay& a, const FileDay& b) { return sys_days(a.date) < sys_days(b.date); });
    }

    std::chrono::year m_first;
    std::chrono::year m_last;
    std::map<std::string, std::set<sys_days>> m_moved;
    std::vector<EventDays> m_events;
};

} // namespace

std::string EventUid(const TypeHeader& type, year_month_day date) {
    std::string day = text::IsoDate(date);
    day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
    return day + "-" + std::to_string(type.codEmpr) + "-" + type.iniTipc + "-" +
           std::to_string(type.codTipc) + "@calendarios.quorva";
}

std::string WriteIcs(const TypeHeader& type, const std::vector<ExportDay>& days,
                     const IcsOptions& options) {
    QuietErrors();
    Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(kProdId));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
    const std::string name =
        type.nomTipc.empty() ? type.iniTipc + " " + std::to_string(type.codTipc) : type.nomTipc;
    AddX(calendar.get(), "X-WR-CALNAME", name);
    const icaltimetype stamp =
        icaltime_from_timet_with_zone(std::time(nullptr), 0, icaltimezone_get_utc_timezone());
    for (const ExportDay& day : days) {
        if (day.day.tipoDia == 'F' || (options.restDays && day.day.tipoDia == 'D')) {
            icalcomponent_add_component(calendar.get(), NewEvent(type, day, stamp));
        }
    }
    char* text = icalcomponent_as_ical_string_r(calendar.get());
    std::string out(text ? text : "");
    icalmemory_free_buffer(text);
    return out;
}

FileContents ReadIcs(const std::string& raw, std::chrono::year firstYear,
                     std::chrono::year lastYear) {
    QuietErrors();
    FileContents contents;
    const std::string utf8 = text::ToUtf8(text::SkipBom(raw));
    if (utf8.find('\0') != std::string::npos) {
        contents.problems.push_back({"archivo", "no es un archivo de texto iCalendar"});
        return contents;
    }
    Component root(icalparser_parse_string(utf8.c_str()));
    if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) {
        contents.problems.push_back(
            {"archivo", "no es un calendario iCalendar (falta BEGIN:VCALENDAR ... END:VCALENDAR)"});
        return contents;
    }
    IcsReader(firstYear, lastYear).Read(root.get(), contents);
    if (!contents.problems.empty()) {
        contents.days.clear();
    }
    return contents;
}

} // namespace qv::calendar::files
