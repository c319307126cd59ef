// iCalendar files from other programs read into days: all-day events, yearly rules walked within
// the years asked for, what was left out named.
#include "calendar/CalendarFiles.h"
#include "calendar/CalendarFilesText.h"
#include "calendar/CalendarIcsCommon.h"

#include <libical/ical.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

namespace qv::calendar::files {

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;
using namespace ics;

// A multi-day event longer than this is not a holiday list; it is refused rather than expanded.
constexpr int kMaxEventDays = 366;

// Converts without checking. An impossible day gives a date whose ok() is false, which ValidDate
// makes use of.
year_month_day FromValue(const icaltimetype& value) {
    return year_month_day{std::chrono::year(value.year),
                          std::chrono::month(static_cast<unsigned>(value.month)),
                          std::chrono::day(static_cast<unsigned>(value.day))};
}

// libical reads "2025-13-45" as month 13, day 45 without a complaint.
bool ValidDate(const icaltimetype& value) {
    // The ranges come before FromValue because the chrono types store small fields and a large
    // number might not survive the conversion. ok() then settles the month's length: 2025-02-30
    // passes the ranges and fails there.
    return !icaltime_is_null_time(value) && value.year >= 1 && value.year <= 9999 &&
           value.month >= 1 && value.month <= 12 && value.day >= 1 && FromValue(value).ok();
}

// Gives the first property of exactly this name that has a value, trimmed. A missing property and
// a blank one both come back empty, which ReadClass takes as not stated.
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

// Builds the label used in messages, such as: evento 3 «Navidad» (UID abc). The ordinal is there
// even when an event has neither title nor UID.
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

// A property whose name libical does not know, such as the TIMEZONE-ID that some calendar
// libraries write: RFC 5545 has a reader ignore it, and libical notes it as an error.
bool UnknownPropertyName(const char* message) {
    static constexpr std::string_view kUnknown = "Parse error in property name";
    return message && std::string_view(message).substr(0, kUnknown.size()) == kUnknown;
}

// The errors libical noted while parsing, as properties of the component they were found in.
void CollectParseErrors(icalcomponent* component, const std::string& where,
                        std::vector<FileProblem>& problems) {
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        const char* message = icalproperty_get_xlicerror(p);
        if (UnknownPropertyName(message)) {
            continue;
        }
        problems.push_back({where, std::string("no se puede leer: ") + (message ? message : "")});
    }
}

// What one event proposes: the days it covers (before the years are applied) and its class.
struct EventDays {
    std::string where;
    std::string name;
    // The class of an event without our own properties, as other programs write them: a holiday
    // that is not worked.
    DayClass day{'F', 'N'};
    std::vector<sys_days> days;
};

class IcsReader {
public:
    // Both years are included in the range.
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
             e && !m_stopped;
             e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            ReadEvent(e, ++ordinal, contents);
        }
        if (m_tooMany) {
            contents.problems.push_back(
                {"archivo", "sus eventos dan más de " + std::to_string(kMaxReadDays) + " días " +
                                YearsText(false) +
                                ", más de los que se leen de una vez: importe menos años de "
                                "cada vez"});
        }
        if (m_stopped) {
            return;
        }
        contents.years = YearSpan{m_first, m_last};
        Merge(contents);
        if (contents.days.size() > static_cast<std::size_t>(kMaxFileDays)) {
            contents.problems.push_back(
                {"archivo", "da " + std::to_string(contents.days.size()) + " días " +
                                YearsText(false) + " y una importación admite como mucho " +
                                std::to_string(kMaxFileDays) + ": importe menos años de cada vez"});
        }
    }

    // The years of the file's single events, from the first day of one to the last day of
    // another; none when every event repeats.
    static std::optional<YearSpan> SingleEventYears(icalcomponent* calendar) {
        std::optional<YearSpan> span;
        for (icalcomponent* e = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
             e; e = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
            icalproperty* start = icalcomponent_get_first_property(e, ICAL_DTSTART_PROPERTY);
            if (!start || icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY) ||
                icalcomponent_get_status(e) == ICAL_STATUS_CANCELLED) {
                continue;
            }
            const icaltimetype dtstart = icalproperty_get_dtstart(start);
            if (!ValidDate(dtstart)) {
                continue;
            }
            std::vector<FileProblem> unread; // told when the event itself is read
            const int length = std::max(1, LengthInDays(e, dtstart, {}, unread));
            const std::chrono::year first{dtstart.year};
            const std::chrono::year last =
                year_month_day{sys_days(FromValue(dtstart)) + std::chrono::days(length - 1)}.year();
            span = span ? YearSpan{std::min(span->first, first), std::max(span->last, last)}
                        : YearSpan{first, last};
        }
        return span;
    }

private:
    // "en el año 2025", "de los años 2025 a 2026": the years read, after "en" or "de".
    std::string YearsText(bool of) const {
        const int first = static_cast<int>(m_first);
        const int last = static_cast<int>(m_last);
        if (first == last) {
            return (of ? "del año " : "en el año ") + std::to_string(first);
        }
        return (of ? "de los años " : "en los años ") + std::to_string(first) + " a " +
               std::to_string(last);
    }

    void ReadEvent(icalcomponent* event, int ordinal, FileContents& contents) {
        std::vector<FileProblem>& problems = contents.problems;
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
            contents.leftOut.push_back({found.where, "está cancelado (STATUS:CANCELLED)"});
            return;
        }
        icalproperty* start = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
        if (!start) {
            problems.push_back({found.where, "no tiene fecha de inicio (DTSTART)"});
            return;
        }
        const icaltimetype dtstart = icalproperty_get_dtstart(start);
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
        if (!Occurrences(event, dtstart, uid, found.where, length, starts, problems)) {
            return;
        }
        if (starts.empty()) {
            contents.leftOut.push_back({found.where, "no se repite " + YearsText(false)});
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
            // With DTSTART on the 25th and DTEND on the 27th this is 2. An end on or before the
            // start gives zero or less and is refused below.
            length = static_cast<int>(
                (sys_days(FromValue(dtend)) - sys_days(FromValue(dtstart))).count());
        } else if (icalproperty* span =
                       icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
            const icaldurationtype duration = icalproperty_get_duration(span);
            // P1W gives 7 and P2D gives 2. Hours are not counted, so a duration of hours alone
            // comes to 0 days and is refused.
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

    // The two properties are independent: an event that has only one keeps the default for the
    // other, so "D" alone gives 'D' with 'N'. Unlike the CSV reader, this accepts upper case only.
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

    // Events of a file may fall on the same days, which are merged into one, so that the days
    // read before the merge may well pass what an import carries; a file past this many is
    // refused before the merge.
    static constexpr long kMaxReadDays = 4L * kMaxFileDays;

    bool Count(long days) {
        m_days += days;
        m_tooMany = m_days > kMaxReadDays;
        m_stopped = m_tooMany;
        return !m_tooMany;
    }

    // The first day of each occurrence within the years asked for (for a single event, its
    // start, which the merge keeps or leaves out by its days). The days of every event together
    // are bounded: past kMaxReadDays the reading stops and the file is refused, and so does a
    // rule that repeats more than kMaxFileDays times.
    bool Occurrences(icalcomponent* event, const icaltimetype& dtstart, const char* uid,
                     const std::string& where, int length, std::vector<sys_days>& starts,
                     std::vector<FileProblem>& problems) {
        icalproperty* rrule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
        if (!rrule) {
            starts.push_back(sys_days(FromValue(dtstart)));
            return Count(length);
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
        // A rule from long ago is walked from the first year asked, not from its start; a rule
        // with COUNT cannot skip ahead, and its walk before the years is bounded instead.
        // The year before the first is where the walk starts, since an event that began in it
        // may last into the first.
        const int from = static_cast<int>(m_first) - 1;
        if (dtstart.year < from && rule.count == 0) {
            icaltimetype start = dtstart;
            start.year = from;
            start.month = 1;
            start.day = 1;
            if (!icalrecur_iterator_set_start(it, start)) {
                icalrecur_iterator_free(it); // the rule ends before the years: nothing to take
                return true;
            }
        }
        const sys_days firstDay{m_first / std::chrono::January / 1};
        long walked = 0;
        for (icaltimetype next = icalrecur_iterator_next(it); !icaltime_is_null_time(next);
             next = icalrecur_iterator_next(it)) {
            if (next.year > static_cast<int>(m_last) || ++walked > kMaxFileDays) {
                break;
            }
            const sys_days day{FromValue(next)};
            // Of the year before the first, only an occurrence that lasts into the first counts.
            const bool reaches =
                next.year > from || day + std::chrono::days(length - 1) >= firstDay;
            if (next.year >= from && reaches && !excluded.count(day)) {
                starts.push_back(day);
            }
        }
        icalrecur_iterator_free(it);
        if (walked > kMaxFileDays) {
            // One such rule is enough to refuse the file: the rest are not walked.
            m_stopped = true;
            problems.push_back({where, "se repite más de " + std::to_string(kMaxFileDays) +
                                           " veces hasta " + std::to_string(int(m_last)) +
                                           ", más de las que admite una importación: importe "
                                           "menos años de cada vez"});
            return false;
        }
        return Count(static_cast<long>(starts.size()) * length);
    }

    // One day per date within the years: holidays of several events on one date (a national
    // and a regional one) share the day and join their names.
    void Merge(FileContents& contents) {
        std::map<sys_days, std::size_t> byDate;
        for (const EventDays& event : m_events) {
            std::size_t outside = 0;
            for (const sys_days day : event.days) {
                const year_month_day date{day};
                if (date.year() < m_first || date.year() > m_last) {
                    ++outside;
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
            if (outside == event.days.size()) {
                const int year = static_cast<int>(year_month_day{event.days.front()}.year());
                contents.leftOut.push_back(
                    {event.where, "es de " + std::to_string(year) + ", fuera " + YearsText(true)});
            } else if (outside > 0) {
                contents.leftOut.push_back({event.where, std::to_string(outside) + " de sus " +
                                                             std::to_string(event.days.size()) +
                                                             " días caen fuera " +
                                                             YearsText(true)});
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
    long m_days = 0; // the days of the events read so far, before they are merged
    bool m_tooMany = false;
    bool m_stopped = false; // the file is refused already: no more events are read
};

} // namespace

namespace {

FileContents ReadIcsIn(const std::string& raw, YearSpan years, bool yearsOfFile) {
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
    if (yearsOfFile) {
        years = IcsReader::SingleEventYears(root.get()).value_or(years);
    }
    IcsReader(years.first, years.last).Read(root.get(), contents);
    if (!contents.problems.empty()) {
        contents.days.clear();
        contents.leftOut.clear();
    }
    return contents;
}

} // namespace

FileContents ReadIcs(const std::string& raw, std::chrono::year firstYear,
                     std::chrono::year lastYear) {
    return ReadIcsIn(raw, {firstYear, lastYear}, false);
}

FileContents ReadIcsYearsOfFile(const std::string& raw, YearSpan fallback) {
    return ReadIcsIn(raw, fallback, true);
}

} // namespace qv::calendar::files
