/*
 * Moves the days of one calendar type between the server and CSV or iCalendar text. On the way
 * out, Export asks for the days, checks each one and hands them to a file writer. On the way in,
 * Read or ReadYearsOfFile parses the bytes and passes the result through Checked, and the caller
 * then gives that FileContents to Preview and Apply, which build their day rows in the same way
 * and share one error translation. Nothing is remembered between calls except the key and the
 * connection, so the caller carries the parsed file from step to step.
 */
#include "suite/OQuorvaCliente/SDayFiles.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "suite/OQuorvaCliente/STransport.h"

#include "calendar/CalendarFilesText.h"
#include "toolkit/types/QvException.h"
#include <QFileInfo>

using nlohmann::json;
namespace files = qv::calendar::files;

namespace {

// Replies are checked by hand before they are indexed, because operator[] on a const json with a
// missing key is undefined behaviour, not an exception. The call name only ends up in the message.
[[noreturn]] void Unreadable(const char* call) {
    throw qv::Exception(QStringLiteral("El servidor de aplicaciones envió una respuesta ilegible "
                                       "a la llamada de archivos %1")
                            .arg(QString::fromLatin1(call)));
}

// A missing member, a member of another type and a value that is not an object all give an empty
// string, so callers test for emptiness or length and need no json exception handling.
std::string Member(const json& object, const char* name) {
    return object.contains(name) && object[name].is_string() ? object[name].get<std::string>()
                                                             : std::string();
}

// Empty text becomes the null QChar, which is how SImportRow says that there is no value.
QChar First(const std::string& text) {
    return text.empty() ? QChar() : QChar(text.front());
}

std::string IsoDay(qv::TDateTime day) {
    return day.DatePart().ToIsoDate().toStdString();
}

} // namespace

// The name decides first and the content only when the extension says nothing, so a file called
// days.csv that starts with BEGIN:VCALENDAR is still read as iCalendar.
SFileFormat GuessFileFormat(const QString& fileName, const std::string& head) {
    const QString lower = fileName.toLower();
    if (lower.endsWith(u".ics") || lower.endsWith(u".ical") || lower.endsWith(u".ifb")) {
        return SFileFormat::Ics;
    }
    // The byte order mark goes before the trimming, since blanks may follow it and the comparison
    // below needs the text to start at its first real character.
    const std::string_view text = files::text::Trim(files::text::SkipBom(head));
    // BEGIN:VCALENDAR is 15 characters long. A shorter head only gives a shorter substr, which
    // compares unequal and falls to CSV. The comparison is case sensitive.
    return text.substr(0, 15) == "BEGIN:VCALENDAR" ? SFileFormat::Ics : SFileFormat::Csv;
}

// The connection is held by reference and must outlive this object.
SDayFiles::SDayFiles(SDCOMConnection& connection, SCalendarKey key)
    : m_connection(connection), m_key(std::move(key)) {}

// The three members that identify the calendar type. Each request starts from this object and adds
// its own members to it.
json SDayFiles::Body() const {
    return {{"cod_empr", m_key.codEmpr},
            {"ini_tipc", m_key.iniTipc.toStdString()},
            {"cod_tipc", m_key.codTipc}};
}

// Uses the same export call as Export but keeps only the days that carry a name. The keys are the
// server's date text as received, and if a date came twice the later name would win.
std::map<QString, QString> SDayFiles::HolidayNames(qv::TDateTime from, qv::TDateTime to) {
    json body = Body();
    body["from"] = IsoDay(from);
    body["to"] = IsoDay(to);
    body["defaults"] = false;
    const json reply = m_connection.Call("POST", "/v1/dayfiles/export", body);
    if (!reply.contains("days") || !reply["days"].is_array()) {
        Unreadable("export");
    }
    std::map<QString, QString> names;
    for (const json& day : reply["days"]) {
        const std::string name = Member(day, "nom_fest");
        if (!name.empty()) {
            names[QString::fromStdString(Member(day, "fec_cale"))] = QString::fromStdString(name);
        }
    }
    return names;
}

std::string SDayFiles::Export(const SExportRequest& request) {
    json body = Body();
    body["from"] = IsoDay(request.from);
    body["to"] = IsoDay(request.to);
    body["defaults"] = request.defaults;
    const json reply = m_connection.Call("POST", "/v1/dayfiles/export", body);
    // Only the presence of calendar is required. If it has no readable nom_tipc, Member gives an
    // empty type name and the export goes on.
    if (!reply.contains("days") || !reply["days"].is_array() || !reply.contains("calendar")) {
        Unreadable("export");
    }
    const files::TypeHeader type{m_key.codEmpr, m_key.iniTipc.toStdString(), m_key.codTipc,
                                 Member(reply["calendar"], "nom_tipc")};
    std::vector<files::ExportDay> days;
    days.reserve(reply["days"].size());
    for (const json& day : reply["days"]) {
        const auto date = files::text::ParseDate(Member(day, "fec_cale"));
        const std::string tip = Member(day, "tip_dias");
        const std::string labo = Member(day, "ind_labo");
        // One unreadable day stops the whole export, so a file never comes out with a day silently
        // left out. The two lengths must be exactly 1 because tip[0] and labo[0] are taken just
        // below.
        if (!date || tip.size() != 1 || labo.size() != 1) {
            Unreadable("export");
        }
        // The initialisers are positional and must follow the field order of ExportDay. The
        // nullopt is casCont, filled in afterwards when the server sent it.
        files::ExportDay out{*date,
                             {tip[0], labo[0]},
                             day.value("stored", false),
                             Member(day, "act_usua"),
                             Member(day, "act_hora"),
                             Member(day, "act_esta"),
                             std::nullopt,
                             Member(day, "nom_fest")};
        // A CAS_CONT that is absent, null or not an integer leaves casCont empty, which stays
        // distinct from a count of 0.
        if (day.contains("CAS_CONT") && day["CAS_CONT"].is_number_integer()) {
            out.casCont = day["CAS_CONT"].get<int>();
        }
        days.push_back(std::move(out));
    }
    // restDays reaches only the iCalendar writer; a CSV export ignores it.
    return request.format == SFileFormat::Ics ? files::WriteIcs(type, days, {request.restDays})
                                              : files::WriteCsv(type, days);
}

// The file's days as they were read, or its problems as one message; and a file of more days
// than an import carries, named with what to do about it.
static files::FileContents Checked(files::FileContents contents, const QString& fileName) {
    // The name is stored in the contents because CallWithDays and Apply read it from there later,
    // for their messages and for file_name.
    contents.source = fileName.toStdString();
    const QString file = fileName.isEmpty() ? QStringLiteral("El archivo")
                                            : QStringLiteral("El archivo «%1»").arg(fileName);
    // Parse problems are reported before the size, so a file that is both faulty and too long
    // shows its faults first.
    if (!contents.Ok()) {
        const auto count = contents.problems.size();
        throw qv::Exception(
            QStringLiteral("%1 tiene %2 %3; no se ha grabado nada.\n%4")
                .arg(file)
                .arg(count)
                .arg(count == 1 ? QStringLiteral("error") : QStringLiteral("errores"))
                .arg(QString::fromStdString(files::DescribeProblems(contents.problems)).trimmed()));
    }
    // The limit itself is allowed: a file of exactly kMaxFileDays days passes and one more day is
    // refused.
    if (contents.days.size() > static_cast<std::size_t>(files::kMaxFileDays)) {
        throw qv::Exception(QStringLiteral("%1 trae %2 días y una importación admite como mucho "
                                           "%3: divídalo por años e impórtelo en partes; no se "
                                           "ha grabado nada.")
                                .arg(file)
                                .arg(contents.days.size())
                                .arg(files::kMaxFileDays));
    }
    return contents;
}

// The two years are passed only to the iCalendar parser; for a CSV they have no effect.
files::FileContents SDayFiles::Read(const std::string& bytes, SFileFormat format,
                                    std::chrono::year firstYear, std::chrono::year lastYear,
                                    const QString& fileName) {
    return Checked(format == SFileFormat::Ics ? files::ReadIcs(bytes, firstYear, lastYear)
                                              : files::ReadCsv(bytes),
                   fileName);
}

// Differs from Read only in the iCalendar parser, which takes its years from the file or from
// fallback. A CSV gives the same result through either method.
files::FileContents SDayFiles::ReadYearsOfFile(const std::string& bytes, SFileFormat format,
                                               files::YearSpan fallback, const QString& fileName) {
    return Checked(format == SFileFormat::Ics ? files::ReadIcsYearsOfFile(bytes, fallback)
                                              : files::ReadCsv(bytes),
                   fileName);
}

// An import's call: a request the server refuses for its size, or cuts short as it does with
// one over its limit, is told as the file's, with what to do about it.
json SDayFiles::CallWithDays(const char* call, const files::FileContents& file, const json& body) {
    // Only builds the exception; the handlers below throw it. The type is plain qv::Exception, so
    // a caller that catches SServerError will not see a refusal for size.
    const auto tooLarge = [&](const QString& why) {
        const QString name =
            file.source.empty()
                ? QStringLiteral("El archivo")
                : QStringLiteral("El archivo «%1»").arg(QString::fromStdString(file.source));
        return qv::Exception(QStringLiteral("%1 (%2 días) es más de lo que el servidor admite en "
                                            "una importación: divídalo por años e impórtelo en "
                                            "partes; no se ha grabado nada.\n%3")
                                 .arg(name)
                                 .arg(file.days.size())
                                 .arg(why));
    };
    try {
        // The call name is the last part of the path: "preview" goes to /v1/dayfiles/preview.
        return m_connection.Call("POST", std::string("/v1/dayfiles/") + call, body);
    } catch (const SRequestCutShort& cut) {
        // The HTTP transport raises this when reading or writing fails on a body over 64 KiB, so
        // no status is at hand. With a status, the same refusal arrives as a 413 below.
        throw tooLarge(cut.Message());
    } catch (const SServerError& refused) {
        if (refused.Status() == 413) {
            throw tooLarge(refused.Message());
        }
        // A bare throw passes on the same object, so the caller still gets the server's status and
        // code.
        throw;
    }
}

// The days go in the compact form, one list per day, since the names of every member repeated
// on each day of a long file cost more to write and to read than the days themselves.
json SDayFiles::DaysBody(const files::FileContents& file) const {
    json body = Body();
    json days = json::array();
    // The json class has no reserve of its own, so the underlying array is reached to avoid
    // regrowing it on long files.
    days.get_ref<json::array_t&>().reserve(file.days.size());
    for (const files::FileDay& day : file.days) {
        // The server can tell these six values apart only by their position, so the order must not
        // change. The characters are wrapped in one-letter strings because a bare char would be
        // written as a number, 'A' as 65. A day without a company code sends null to keep its
        // sixth place.
        days.push_back(
            json::array({day.where, files::text::IsoDate(day.date), std::string(1, day.day.tipoDia),
                         std::string(1, day.day.laborable), day.name,
                         day.codEmpr ? json(*day.codEmpr) : json(nullptr)}));
    }
    body["day_rows"] = std::move(days);
    return body;
}

std::vector<SImportRow> SDayFiles::Preview(const files::FileContents& file) {
    const json reply = CallWithDays("preview", file, DaysBody(file));
    if (!reply.contains("rows") || !reply["rows"].is_array()) {
        Unreadable("preview");
    }
    std::vector<SImportRow> rows;
    rows.reserve(reply["rows"].size());
    for (const json& row : reply["rows"]) {
        // The two empty initialisers leave the stored characters null. They are filled below only
        // when the server sent a stored object, so null tells a new day from one that already has
        // a row.
        SImportRow out{QString::fromStdString(Member(row, "fec_cale")),
                       First(Member(row, "tip_dias")),
                       First(Member(row, "ind_labo")),
                       QString::fromStdString(Member(row, "nom_fest")),
                       QString::fromStdString(Member(row, "status")),
                       {},
                       {}};
        if (row.contains("stored") && row["stored"].is_object()) {
            out.storedTipDias = First(Member(row["stored"], "tip_dias"));
            out.storedIndLabo = First(Member(row["stored"], "ind_labo"));
        }
        rows.push_back(std::move(out));
    }
    return rows;
}

// Sends the same day rows as Preview, so the file should be the one the user was shown. The
// checked dates add consent for manual days.
SImportResult SDayFiles::Apply(const files::FileContents& file, const std::set<QString>& checked) {
    json body = DaysBody(file);
    // The file's name, without its folders, is kept with each day's history as where the day
    // came from.
    if (!file.source.empty()) {
        body["file_name"] = QFileInfo(QString::fromStdString(file.source)).fileName().toStdString();
    }
    // The list is sent even when empty, so that no consent is stated outright. Coming from a set,
    // the dates are sorted and without duplicates.
    body["checked"] = json::array();
    for (const QString& date : checked) {
        body["checked"].push_back(date.toStdString());
    }
    const json reply = CallWithDays("apply", file, body);
    // Only written is required, as proof that the reply is an import result. The other counts fall
    // back to 0 when absent.
    if (!reply.contains("written") || !reply["written"].is_number_integer()) {
        Unreadable("apply");
    }
    // The values follow the field order of SImportResult, and the key "sin cambio" is spelled with
    // a space.
    return {reply.value("written", 0), reply.value("nuevo", 0), reply.value("cambia", 0),
            reply.value("sin cambio", 0), reply.value("manual", 0)};
}
