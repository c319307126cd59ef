// iCalendar files written from a calendar type's days: one all-day event per holiday.
#include "calendar/CalendarFiles.h"
#include "calendar/CalendarFilesText.h"
#include "calendar/CalendarIcsCommon.h"

#include <algorithm>
#include <ctime>

namespace qv::calendar::files {

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;
using namespace ics;

constexpr const char* kProdId = "-//Quorva//Calendarios qgncalen//ES";

// The value starts from libical's null date, so no time of day is left to chance. is_date makes it
// print as a bare date without time or zone, which is what makes an event all-day.
icaltimetype DateValue(year_month_day date) {
    icaltimetype value = icaltime_null_date();
    value.year = static_cast<int>(date.year());
    value.month = static_cast<int>(static_cast<unsigned>(date.month()));
    value.day = static_cast<int>(static_cast<unsigned>(date.day()));
    value.is_date = 1;
    return value;
}

// The component takes ownership of the property when it is added, so nothing is freed here.
void AddX(icalcomponent* component, const char* name, const std::string& value) {
    icalproperty* property = icalproperty_new_x(value.c_str());
    icalproperty_set_x_name(property, name);
    icalcomponent_add_property(component, property);
}

// Returns an event that has no parent yet. The caller must add it to a calendar component, which
// then owns and frees it.
icalcomponent* NewEvent(const TypeHeader& type, const ExportDay& day, const icaltimetype& stamp,
                        const IcsOptions& options) {
    icalcomponent* event = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(event, icalproperty_new_uid(EventUid(type, day.date).c_str()));
    icalcomponent_add_property(event, icalproperty_new_dtstamp(stamp));
    icalcomponent_add_property(event, icalproperty_new_dtstart(DateValue(day.date)));
    // DTEND is exclusive, so a one-day event ends on the following day. Going through sys_days
    // carries over months and years: 2024-12-31 ends on 2025-01-01.
    const year_month_day next{sys_days(day.date) + std::chrono::days(1)};
    icalcomponent_add_property(event, icalproperty_new_dtend(DateValue(next)));
    // Days without a name still need a title. IcsIncludes lets through only 'F' and 'D', so the
    // last branch stands for 'D'.
    const std::string summary =
        !day.name.empty() ? day.name : (day.day.tipoDia == 'F' ? "Festivo" : "Descanso");
    icalcomponent_add_property(event, icalproperty_new_summary(summary.c_str()));
    icalcomponent_add_property(event, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
    if (options.workingNote) {
        const char* note = day.day.laborable == 'S' ? "Día laborable" : "Día no laborable";
        icalcomponent_add_property(event, icalproperty_new_description(note));
    }
    AddX(event, kTipDias, std::string(1, day.day.tipoDia));
    AddX(event, kIndLabo, std::string(1, day.day.laborable));
    return event;
}

// One TEXT property line as RFC 5545 has it: "\\", ";", "," and line breaks escaped, folded at
// 75 octets without splitting a character. libical escapes only the backslash and the line
// break of a property of its own name (X-...), so this one line is written here.
std::string TextLine(const std::string& name, const std::string& value) {
    std::string line = name + ":";
    for (const char c : value) {
        if (c == '\\' || c == ';' || c == ',') {
            line += '\\';
            line += c;
        } else if (c == '\n') {
            // Carriage returns are dropped further down, so a CRLF in the value becomes one
            // escaped line break, not two.
            line += "\\n";
        } else if (c != '\r') {
            line += c;
        }
    }
    std::string out;
    std::size_t width = 0;
    for (std::size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        // The length of a UTF-8 character is read from its first byte: "ñ" starts with 0xC3 and
        // takes 2 octets. The whole character is then copied at once, so a fold cannot fall inside
        // it.
        const std::size_t octets = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The space that opens a continuation line counts towards its 75 octets, hence the restart
        // at 1. At width 74 a two-octet character would reach 76, so it moves to the next line.
        if (width + octets > 75) {
            out += "\r\n ";
            width = 1;
        }
        out.append(line, i, octets);
        width += octets;
        i += octets;
    }
    return out + "\r\n";
}

} // namespace

// Business days ('H') are left out whatever the options say.
bool IcsIncludes(const DayClass& day, const IcsOptions& options) {
    return (options.holidays && day.tipoDia == 'F') || (options.restDays && day.tipoDia == 'D');
}

// The identifier depends only on the date and the type's codes, not on the name or the time of
// export, so a calendar program can recognise the same day in a later file. For 2025-01-06,
// company code 1, initials "AB" and type code 3 it begins "20250106-1-AB-3". Changing this format
// would make known events look new.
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
    // Taken once before the loop, so all events of a file carry the same stamp. A stamp given in
    // the options replaces the clock and makes the output repeatable.
    const icaltimetype stamp = icaltime_from_timet_with_zone(
        options.stamp.value_or(std::time(nullptr)), 0, icaltimezone_get_utc_timezone());
    for (const ExportDay& day : days) {
        if (IcsIncludes(day.day, options)) {
            icalcomponent_add_component(calendar.get(), NewEvent(type, day, stamp, options));
        }
    }
    // The _r variant returns a buffer that belongs to the caller, so it is copied and then
    // released.
    char* text = icalcomponent_as_ical_string_r(calendar.get());
    std::string out(text ? text : "");
    icalmemory_free_buffer(text);
    // The calendar's name goes after the calendar's own properties, before the first event.
    const std::string name =
        type.nomTipc.empty() ? type.iniTipc + " " + std::to_string(type.codTipc) : type.nomTipc;
    // CALSCALE is the last property added to the calendar above, so the end of its line is where
    // the events begin. Adding another property after it, or changing its value, affects this
    // search.
    const std::string after = "CALSCALE:GREGORIAN\r\n";
    const auto at = out.find(after);
    std::string own = TextLine("X-WR-CALNAME", name);
    // A count of zero or less writes neither line; 7 gives "P7D" in both.
    if (options.refresh.count() > 0) {
        const std::string period = "P" + std::to_string(options.refresh.count()) + "D";
        own +=
            "REFRESH-INTERVAL;VALUE=DURATION:" + period + "\r\nX-PUBLISHED-TTL:" + period + "\r\n";
    }
    out.insert(at == std::string::npos ? out.size() : at + after.size(), own);
    return out;
}

} // namespace qv::calendar::files
