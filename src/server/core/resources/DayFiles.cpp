/*
 * Serves three calls on the days of one calendar type of one company: export reads an interval,
 * preview compares a client's file with what is stored, and apply writes that file. Run picks the
 * call by its verb, and each call first goes through RequireType, which checks the session's
 * company and fills the key the later queries use. Preview and apply share the same day checks and
 * the same comparison; apply repeats the comparison under the write lock and inside a transaction
 * before it writes. Export goes through ReadExport, whose plain result ExportDays also hands out,
 * without the stamps.
 */
#include "server/core/resources/DayFiles.h"

#include "server/core/common/ApiError.h"
#include "server/core/resources/HolidayStore.h"
#include "server/core/resources/Holidays.h"
#include "server/core/resources/Providers.h"
#include "server/core/resources/Values.h"
#include "server/core/storage/Catalog.h"
#include "server/core/storage/writes/DayWrites.h"

#include "calendar/CalendarFiles.h"
#include "calendar/DayClassification.h"
#include "calendar/HolidayEngine.h"
#include "calendar/ImportPreview.h"
#include <QDateTime>
#include <algorithm>
#include <map>
#include <set>

namespace qgn::server::dayfiles {

namespace {

// The clients refuse a file of more days before they send it, naming the file.
static_assert(kMaxDays == qv::calendar::files::kMaxFileDays);

using std::chrono::sys_days;

using writes::TypeKey;

// Bound in the order company, initials, type. Apply adds the dialect's share lock to the end of
// this same text, so nothing may follow the where clause that a lock suffix could not come after.
const QString kType =
    "select nom_tipc from gn_tipca where cod_empr = ? and ini_tipc = ? and cod_tipc = ?";

// The primary key of gn_calen answers the range without reading another type's days.
const QString kDays = "select fec_cale, tip_dias, ind_labo, act_usua, act_hora, act_esta, CAS_CONT "
                      "from gn_calen where cod_empr = ? and ini_tipc = ? and cod_tipc = ? and "
                      "fec_cale >= ? and fec_cale <= ? order by fec_cale";

// The member of a body, of the wanted kind, or a 400 that names it; an absent member and one of
// another kind get the same answer. The result is a reference into body, so body must outlive it.
const json& Member(const json& body, const char* name, bool (json::*kind)() const noexcept,
                   const char* what) {
    // The order matters: reading an absent key of a const json is undefined, so contains comes
    // first. It is also false for a body that is not an object, which therefore ends as a 400 too.
    if (!body.contains(name) || !(body[name].*kind)()) {
        throw ApiError::BadRequest(std::string("Falta ") + what + " (" + name + ").");
    }
    return body[name];
}

// A code of another kind is a 400 from Member, one out of range an Invalid. Both ends are allowed:
// 1 and 32767 pass, 0 and 32768 do not. Any name but cod_empr is worded as the type's code.
int SmallCode(const json& body, const char* name) {
    const int value = Member(body, name, &json::is_number_integer, "un código").get<int>();
    if (value < 1 || value > 32767) {
        const std::string what = std::string(name) == "cod_empr" ? "de la empresa" : "del tipo";
        throw ApiError::Invalid("El código " + what + " debe estar entre 1 y 32767.")
            .About(QString::fromLatin1(name));
    }
    return value;
}

// The text must be the ten characters of AAAA-MM-DD and nothing more. Qt alone would also read a
// date with a time behind it, such as 2024-05-01T10:00:00, and the length test refuses that.
QDate IsoDate(const json& body, const char* name) {
    const std::string text = Member(body, name, &json::is_string, "una fecha").get<std::string>();
    const QDate date = QDate::fromString(QString::fromStdString(text), Qt::ISODate);
    if (!date.isValid() || text.size() != 10) {
        throw ApiError::Invalid("La fecha «" + text + "» no se puede leer (AAAA-MM-DD).");
    }
    return date;
}

// The date must be valid: an invalid QDate gives 0 for its year, month and day, which is no
// calendar day. The callers pass dates already checked or read from a stored row.
sys_days ToDays(const QDate& date) {
    return sys_days(std::chrono::year_month_day{
        std::chrono::year(date.year()), std::chrono::month(static_cast<unsigned>(date.month())),
        std::chrono::day(static_cast<unsigned>(date.day()))});
}

// The inverse of ToDays. The double casts are needed because the chrono month and day convert only
// to unsigned, and only explicitly.
QDate ToDate(sys_days day) {
    const std::chrono::year_month_day date{day};
    return QDate(static_cast<int>(date.year()),
                 static_cast<int>(static_cast<unsigned>(date.month())),
                 static_cast<int>(static_cast<unsigned>(date.day())));
}

// The type of the request, checked in this order: the company (403, before anything is read),
// then that the type is there (404). Gives the type's name.
QString RequireType(Database& db, const sessions::Session& session, const json& body,
                    TypeKey& key) {
    // The key is filled step by step, so it is complete only when the function returns; after a
    // throw it must not be used.
    key.company = SmallCode(body, "cod_empr");
    key.type = SmallCode(body, "cod_tipc");
    key.initials = QString::fromStdString(
        Member(body, "ini_tipc", &json::is_string, "las iniciales del tipo").get<std::string>());
    if (key.initials.isEmpty() || key.initials.size() > 2) {
        throw ApiError::Invalid("Las iniciales del tipo deben tener una o dos letras.");
    }
    // Standing before the query, this gives a session without the company the same 403 whether or
    // not the type exists.
    sessions::RequireCompany(session, key.company);
    QSqlQuery query = db.Prepare(kType);
    query.addBindValue(key.company);
    query.addBindValue(key.initials);
    query.addBindValue(key.type);
    Database::Exec(query);
    if (!query.next()) {
        throw ApiError::NotFound("El tipo de calendario " + key.initials.toStdString() + " " +
                                 std::to_string(key.type) + " no existe en la empresa " +
                                 std::to_string(key.company) + ".");
    }
    // A null name is not an error: it comes back as an empty string, like a name of blanks only.
    return query.value(0).isNull() ? QString() : query.value(0).toString().trimmed();
}

// Both ends of the range are included. The query comes back before its first row, so the caller
// starts with next(). Callers read the columns by position, 0 the date to 6 CAS_CONT, so a change
// to the column order of kDays must reach them all; ReadExport also relies on the ascending dates.
QSqlQuery ReadDays(Database& db, const TypeKey& key, const QDate& first, const QDate& last) {
    QSqlQuery query = db.Prepare(kDays);
    query.addBindValue(key.company);
    query.addBindValue(key.initials);
    query.addBindValue(key.type);
    query.addBindValue(db.BindDate(first));
    query.addBindValue(db.BindDate(last));
    Database::Exec(query);
    return query;
}

// Null, empty and all-blank values become the same empty string, so a caller cannot tell them
// apart afterwards.
std::string Trimmed(const QVariant& value) {
    return value.isNull() ? std::string() : value.toString().trimmed().toStdString();
}

json TypeJson(const TypeKey& key, const QString& name) {
    return {{"cod_empr", key.company},
            {"ini_tipc", key.initials.toStdString()},
            {"cod_tipc", key.type},
            {"nom_tipc", name.toStdString()}};
}

// Expects a row of ReadDays. Only the first character of each column counts, and an empty column
// becomes a space, which equals none of the letters CheckDays lets through, so such a day never
// compares equal to a day of a file.
qv::calendar::DayClass StoredClass(const QSqlQuery& query) {
    const std::string tip = Trimmed(query.value(1));
    const std::string labo = Trimmed(query.value(2));
    return {tip.empty() ? ' ' : tip[0], labo.empty() ? ' ' : labo[0]};
}

// The holiday names of the stored days that a generation of holidays wrote and that still hold
// what it wrote, joined as the holiday dialog shows them. The type's rules are evaluated again
// for those years one rule at a time, so that a day keeps only the names of the rules its mark
// names: another rule that falls on the same date now did not write the day. A day changed since
// its generation, by hand or by an import, is no longer the rule's and gets no name.
std::map<sys_days, std::string>
GeneratedNames(Database& db, const HolidayRules& catalog, const TypeKey& key,
               const std::map<sys_days, qv::calendar::DayClass>& stored, const QDate& first,
               const QDate& last) {
    holidays::HolidayStore store(db, {key.company, key.initials, key.type});
    std::map<sys_days, qv::calendar::GeneratedMark> marks;
    // Marks come for whole years, so they can reach beyond the interval; the lookup in stored
    // drops those outside it. The comparison with mark.written drops the days changed since: a
    // mark that wrote F and N no longer counts for a day now stored as F and S.
    for (auto& [day, mark] : store.Marks(first.year(), last.year())) {
        const auto found = stored.find(day);
        if (!mark.ruleIds.empty() && found != stored.end() && found->second == mark.written) {
            marks.emplace(day, std::move(mark));
        }
    }
    std::map<sys_days, std::string> joined;
    // The settings are read only when some mark is left, so an export without generated days is
    // spared that read.
    const std::optional<holidays::Settings> settings =
        marks.empty() ? std::nullopt : store.ReadSettings();
    if (!settings) {
        return joined; // nothing generated as it stands, or no rules to name it by
    }
    // Only the rules and years that the remaining marks name are evaluated below, not the whole
    // catalog for the whole interval.
    std::set<std::string> ids;
    std::set<int> years;
    for (const auto& [day, mark] : marks) {
        ids.insert(mark.ruleIds.begin(), mark.ruleIds.end());
        years.insert(static_cast<int>(std::chrono::year_month_day{day}.year()));
    }
    std::map<sys_days, std::vector<std::string>> names;
    // The catalog is asked for here and not earlier, so it is needed only once there is something
    // to name. The order of these rules is also the order of the names on a day that several rules
    // share.
    for (const qv::calendar::HolidayRule& rule :
         holidays::RulesFor(db, catalog(), key.company, *settings)) {
        if (!ids.count(rule.id)) {
            continue;
        }
        for (const int year : years) {
            for (const qv::calendar::Holiday& holiday :
                 qv::calendar::HolidaysOfYear({rule}, std::chrono::year{year}, settings->region)) {
                // A holiday may fall on a day without a mark, or on one whose mark names other
                // rules. If rules A and B both fall on 6 January and the mark names only A, the
                // pass for B stops here and the day keeps the names of A alone.
                const auto mark = marks.find(sys_days{holiday.date});
                if (mark == marks.end() ||
                    std::find(mark->second.ruleIds.begin(), mark->second.ruleIds.end(), rule.id) ==
                        mark->second.ruleIds.end()) {
                    continue;
                }
                std::vector<std::string>& day = names[mark->first];
                // Two rules can give the same name; it is kept once, at its first place.
                for (const std::string& name : holiday.names) {
                    if (std::find(day.begin(), day.end(), name) == day.end()) {
                        day.push_back(name);
                    }
                }
            }
        }
    }
    // Names X and Y become "X; Y"; a single name stands without a separator.
    for (const auto& [day, list] : names) {
        std::string text;
        for (const std::string& name : list) {
            text += (text.empty() ? "" : "; ") + name;
        }
        joined[day] = text;
    }
    return joined;
}

// The days of an export as read, before they become its reply: a feed takes them as they are.
ExportedDays ReadExport(Database& db, const sessions::Session& session, const HolidayRules& catalog,
                        const json& body, bool withStamps) {
    TypeKey key;
    ExportedDays read;
    read.name = RequireType(db, session, body, key).toStdString();
    read.company = key.company;
    read.initials = key.initials.toStdString();
    read.type = key.type;
    const QDate first = IsoDate(body, "from");
    const QDate last = IsoDate(body, "to");
    // daysTo leaves out the first day, hence the + 1: from 1 to 31 January it gives 30, and the
    // interval counts as 31 days. The same date twice is an interval of one day.
    if (last < first || first.daysTo(last) + 1 > kMaxDays) {
        throw ApiError::Invalid("El intervalo debe ir de una fecha a otra igual o posterior y "
                                "abarcar como mucho " +
                                std::to_string(kMaxDays) + " días.");
    }
    read.first = first;
    read.last = last;
    // Absent and null both mean no defaults; any other value that is not a boolean is refused
    // rather than read as false.
    if (body.contains("defaults") && !body["defaults"].is_null() &&
        !body["defaults"].is_boolean()) {
        throw ApiError::BadRequest("El valor de defaults debe ser verdadero o falso.")
            .About("defaults");
    }
    const bool defaults =
        body.contains("defaults") && body["defaults"].is_boolean() && body["defaults"].get<bool>();
    const bool season = qv::calendar::IsSeasonCalendar(key.initials.toStdString());
    QSqlQuery query = ReadDays(db, key, first, last);
    std::map<sys_days, qv::calendar::DayClass> stored;
    // The first date not yet in read.days; fillTo and the loop below both move it forward.
    QDate next = first;
    // Adds a default day for each date from next up to end, end itself left out; without defaults
    // it does nothing. With an interval from 1 May and a first stored day on 3 May, it adds 1 and
    // 2 May, the loop adds the 3rd, and next becomes 4 May. This works only because the rows come
    // in date order.
    auto fillTo = [&](const QDate& end) {
        for (; defaults && next < end; next = next.addDays(1)) {
            ExportedDay day;
            day.date = next;
            day.day = qv::calendar::DefaultDayClass(ToDays(next), season);
            day.stored = false;
            read.days.push_back(std::move(day));
        }
    };
    while (query.next()) {
        const QDate date = Database::ReadDate(query.value(0));
        fillTo(date);
        // Set past the stored day, so that the next fillTo does not add a default for the same
        // date.
        next = date.addDays(1);
        ExportedDay day;
        day.date = date;
        day.day = StoredClass(query);
        stored[ToDays(date)] = day.day;
        // The stored text is kept beside the class: a blank column leaves the export as an empty
        // string, while the class holds a space in its place.
        day.tip = Trimmed(query.value(1));
        day.labo = Trimmed(query.value(2));
        // ExportDays asks for no stamps, and these members then keep their initial values.
        if (withStamps) {
            const QDateTime stamp = Database::ReadDateTime(query.value(4));
            day.actUsua = Trimmed(query.value(3));
            // A stamp that is null or cannot be read is exported as an empty string.
            day.actHora = stamp.isValid() ? stamp.toString("yyyy-MM-ddTHH:mm:ss").toStdString()
                                          : std::string();
            day.actEsta = Trimmed(query.value(5));
            // Tested for null first, because toInt would turn a null into 0; left unset, it goes
            // out as a JSON null.
            if (!query.value(6).isNull()) {
                day.casCont = query.value(6).toInt();
            }
        }
        read.days.push_back(std::move(day));
    }
    // Fills the days after the last stored one, or the whole interval when no row was found. The
    // extra day is there because fillTo leaves its end out.
    fillTo(last.addDays(1));
    // Gets only the stored days, so a default day can never carry a holiday name, even where a
    // rule falls on it.
    const auto names = GeneratedNames(db, catalog, key, stored, first, last);
    if (!names.empty()) {
        for (ExportedDay& day : read.days) {
            if (!day.stored) {
                continue;
            }
            if (const auto holiday = names.find(ToDays(day.date)); holiday != names.end()) {
                day.name = holiday->second;
            }
        }
    }
    return read;
}

json Export(Database& db, const sessions::Session& session, const HolidayRules& catalog,
            const json& body) {
    const ExportedDays read = ReadExport(db, session, catalog, body, true);
    json days = json::array();
    for (const ExportedDay& day : read.days) {
        const std::string date = day.date.toString(Qt::ISODate).toStdString();
        // No row stands behind a default day, so its reply has no act_ members and no CAS_CONT.
        // Clients tell the two shapes apart by the stored member.
        if (!day.stored) {
            days.push_back({{"fec_cale", date},
                            {"tip_dias", std::string(1, day.day.tipoDia)},
                            {"ind_labo", std::string(1, day.day.laborable)},
                            {"nom_fest", ""},
                            {"stored", false}});
            continue;
        }
        days.push_back({{"fec_cale", date},
                        {"tip_dias", day.tip},
                        {"ind_labo", day.labo},
                        {"act_usua", day.actUsua},
                        {"act_hora", day.actHora},
                        {"act_esta", day.actEsta},
                        {"CAS_CONT", day.casCont ? json(*day.casCont) : json()},
                        {"nom_fest", day.name},
                        {"stored", true}});
    }
    return {{"calendar",
             {{"cod_empr", read.company},
              {"ini_tipc", read.initials},
              {"cod_tipc", read.type},
              {"nom_tipc", read.name}}},
            {"from", read.first.toString(Qt::ISODate).toStdString()},
            {"to", read.last.toString(Qt::ISODate).toStdString()},
            {"days", std::move(days)}};
}

// The days that passed the checks, in the file's order, with their earliest and latest dates. Both
// dates stay invalid when there are no days, so test days for empty before using them.
struct CheckedFile {
    std::vector<qv::calendar::IncomingDay> days;
    QDate first;
    QDate last;
};

// A missing member or one that is not text becomes an empty string instead of an error, so that
// CheckDays can report it with the day's place, along with the other problems of the file.
std::string Text(const json& day, const char* name) {
    return day.contains(name) && day[name].is_string() ? day[name].get<std::string>() : "";
}

// One day as the client sent it, before any check.
struct SentDay {
    // The place of the day as the client names it, used in the messages; CheckDays puts a number
    // there when it is empty.
    std::string where;
    std::string fecha;
    std::string tip;
    std::string labo;
    std::string name;
    // Points into the request body, so a SentDay must not outlive it.
    const json* company = nullptr; // null or absent: the type's company
};

SentDay FromObject(const json& day) {
    if (!day.is_object()) {
        throw ApiError::BadRequest("Cada día debe ser un objeto.");
    }
    // The values are given by position and must follow the order of the fields in SentDay.
    SentDay sent{Text(day, "where"), Text(day, "fec_cale"), Text(day, "tip_dias"),
                 Text(day, "ind_labo"), Text(day, "nom_fest")};
    if (day.contains("cod_empr") && !day["cod_empr"].is_null()) {
        sent.company = &day["cod_empr"];
    }
    return sent;
}

// The compact form: [where, fec_cale, tip_dias, ind_labo, nom_fest, cod_empr or null], the
// names of a long file sent once instead of on every day.
SentDay FromArray(const json& day) {
    // The company may be left off, so five entries are as good as six; any other length is
    // refused, since the entries are known only by position.
    if (!day.is_array() || day.size() < 5 || day.size() > 6) {
        throw ApiError::BadRequest("Cada fila de day_rows debe ser una lista [where, fec_cale, "
                                   "tip_dias, ind_labo, nom_fest, cod_empr].");
    }
    // Like Text for the object form: an entry that is not text becomes empty and is reported later
    // as a bad value.
    const auto text = [&](std::size_t i) {
        return day[i].is_string() ? day[i].get<std::string>() : std::string();
    };
    SentDay sent{text(0), text(1), text(2), text(3), text(4)};
    if (day.size() == 6 && !day[5].is_null()) {
        sent.company = &day[5];
    }
    return sent;
}

// Every day of the file, or a 422 that names every bad one.
CheckedFile CheckDays(const sessions::Session& session, const json& body) {
    // When a body has both forms, day_rows is used and days is not looked at.
    const bool compact = body.contains("day_rows");
    const json& days = compact ? Member(body, "day_rows", &json::is_array, "la lista de días")
                               : Member(body, "days", &json::is_array, "la lista de días");
    // Tested before any day is read, so an oversized list costs no further work.
    if (days.size() > static_cast<std::size_t>(kMaxDays)) {
        throw ApiError::Invalid("El archivo trae más de " + std::to_string(kMaxDays) + " días.");
    }
    CheckedFile file;
    file.days.reserve(days.size());
    std::vector<std::string> problems;
    // The place of the first day that used each date, for the message about a repeated one.
    std::map<QDate, std::string> seen;
    for (std::size_t i = 0; i < days.size(); ++i) {
        // A day of the wrong shape ends the request here with a 400; wrong values inside a
        // well-formed day are gathered in problems instead. The copy is not const, since its place
        // may be filled in and its name is moved out below.
        SentDay day = compact ? FromArray(days[i]) : FromObject(days[i]);
        std::string& where = day.where;
        // Counted from 1 for the reader: the entry at index 2 becomes "día 3".
        if (where.empty()) {
            where = "día " + std::to_string(i + 1);
        }
        const std::string& fecha = day.fecha;
        const std::string& tip = day.tip;
        const std::string& labo = day.labo;
        const QDate date = QDate::fromString(QString::fromStdString(fecha), Qt::ISODate);
        std::vector<std::string> wrong;
        // Only a readable date enters seen. emplace keeps the earlier entry, so a third use of a
        // date still points to the first. A day refused for another reason has its date recorded
        // all the same, and a later repeat of it is reported too.
        if (!date.isValid() || fecha.size() != 10) {
            wrong.push_back("la fecha «" + fecha + "» no se puede leer");
        } else if (const auto [earlier, fresh] = seen.emplace(date, where); !fresh) {
            wrong.push_back("el día " + fecha + " ya está en " + earlier->second);
        }
        if (tip != "H" && tip != "D" && tip != "F") {
            wrong.push_back("el tipo de día «" + tip + "» no es H, D ni F");
        }
        if (labo != "S" && labo != "N") {
            wrong.push_back("el indicador de laborable «" + labo + "» no es S ni N");
        }
        if (day.company) {
            const json& company = *day.company;
            // The kind is tested first: get<int> on a text would throw the library's own error
            // instead of adding to the day's list.
            if (!company.is_number_integer() ||
                session.companyCodes.count(company.get<int>()) == 0) {
                wrong.push_back("es de la empresa " + company.dump() + ", a la que el usuario " +
                                session.user + " no tiene acceso");
            }
        }
        for (const std::string& message : wrong) {
            problems.push_back(where + ": " + message);
        }
        if (!wrong.empty()) {
            continue;
        }
        // Both texts were found above to be exactly one letter, so taking the first character
        // loses nothing.
        file.days.push_back({ToDays(date), {tip[0], labo[0]}, std::move(day.name)});
        // An invalid date means that no day has been taken yet, so the first good day sets both
        // ends. The file need not be sorted: 5, 2 and 9 May give 2 and 9 May.
        file.first = file.first.isValid() ? std::min(file.first, date) : date;
        file.last = file.last.isValid() ? std::max(file.last, date) : date;
    }
    // Thrown only after the whole list was read, so the user sees the problems of the file at
    // once; no partial file is ever returned.
    if (!problems.empty()) {
        std::string message = "El archivo tiene " + std::to_string(problems.size()) +
                              (problems.size() == 1 ? " día con errores" : " días con errores") +
                              "; no se ha grabado nada.";
        for (const std::string& problem : problems) {
            message += "\n" + problem;
        }
        throw ApiError::Invalid(message);
    }
    return file;
}

// Both the preview and the apply call get their rows here, so the two judge a day by the same
// rules and differ only in when they read the database. An empty file has no valid first and last
// date, so both reads are skipped for it. The range read may also hold stored days that the file
// does not name.
std::vector<qv::calendar::ImportRow> Preview(Database& db, const TypeKey& key,
                                             const CheckedFile& file) {
    std::map<sys_days, qv::calendar::DayClass> stored;
    if (!file.days.empty()) {
        QSqlQuery query = ReadDays(db, key, file.first, file.last);
        while (query.next()) {
            stored[ToDays(Database::ReadDate(query.value(0)))] = StoredClass(query);
        }
    }
    // A day as a generation of holidays wrote it is no one's choice by hand: its marks tell.
    std::map<sys_days, qv::calendar::GeneratedMark> marks;
    if (!file.days.empty()) {
        holidays::HolidayStore store(db, {key.company, key.initials, key.type});
        marks = store.Marks(file.first.year(), file.last.year());
    }
    return qv::calendar::PreviewImport(file.days, stored, marks,
                                       qv::calendar::IsSeasonCalendar(key.initials.toStdString()));
}

// For a new day, stored stays null; otherwise it shows the present values beside the proposed
// ones. The member is there in both cases.
json RowJson(const qv::calendar::ImportRow& row) {
    json out = {{"fec_cale", ToDate(row.date).toString(Qt::ISODate).toStdString()},
                {"tip_dias", std::string(1, row.proposed.tipoDia)},
                {"ind_labo", std::string(1, row.proposed.laborable)},
                {"nom_fest", row.name},
                {"status", std::string(qv::calendar::StatusText(row.status))},
                {"stored", nullptr}};
    if (row.stored) {
        out["stored"] = {{"tip_dias", std::string(1, row.stored->tipoDia)},
                         {"ind_labo", std::string(1, row.stored->laborable)}};
    }
    return out;
}

// Without the member no day is marked; a null is not the same as absent and gets a 400. Repeated
// dates fall together, and a date that is not in the file has no effect, since Apply only looks up
// the dates of its rows.
std::set<sys_days> CheckedDates(const json& body) {
    std::set<sys_days> dates;
    if (!body.contains("checked")) {
        return dates;
    }
    const json& checked = Member(body, "checked", &json::is_array, "la lista de días marcados");
    for (const json& date : checked) {
        if (!date.is_string()) {
            throw ApiError::BadRequest("Cada día marcado debe ser una fecha AAAA-MM-DD.");
        }
        // Wrapped in an object of one member so that IsoDate can read it and refuse the same texts
        // as elsewhere.
        dates.insert(ToDays(IsoDate(json{{"d", date}}, "d")));
    }
    return dates;
}

// Needs no right to write and takes no lock, so its rows can be out of date by the time the user
// applies the file.
json PreviewCall(Database& db, const sessions::Session& session, const json& body) {
    TypeKey key;
    const QString name = RequireType(db, session, body, key);
    const CheckedFile file = CheckDays(session, body);
    json rows = json::array();
    for (const auto& row : Preview(db, key, file)) {
        rows.push_back(RowJson(row));
    }
    return {{"calendar", TypeJson(key, name)}, {"rows", std::move(rows)}};
}

// The name of the file an import came from, kept with its days' history; none when the client
// does not say.
QString FileName(const json& body) {
    if (!body.contains("file_name") || body["file_name"].is_null()) {
        return {};
    }
    if (!body["file_name"].is_string()) {
        throw ApiError::BadRequest("El valor de file_name debe ser un texto.");
    }
    const QString name = QString::fromStdString(body["file_name"].get<std::string>());
    // A name that is too long is refused, not cut. Apply calls this before it takes the write
    // lock, so a bad name stops the import before any day is touched.
    if (name.size() > history::kOriginRefSize || values::HasControl(name)) {
        throw ApiError::Invalid("El nombre del archivo tiene más de " +
                                std::to_string(history::kOriginRefSize) +
                                " caracteres o caracteres de control; no se ha grabado nada.");
    }
    return name;
}

// The right to write, the days, the marked dates and the file name are all checked before the
// write lock is taken, so a request with bad input does not hold up other writers.
json Apply(Database& db, const sessions::Session& session, const json& body) {
    sessions::RequireWriter(session);
    TypeKey key;
    RequireType(db, session, body, key);
    const CheckedFile file = CheckDays(session, body);
    const std::set<sys_days> checked = CheckedDates(body);

    const history::Origin origin{history::OriginKind::Import, FileName(body)};
    // The status keys must equal the texts of StatusText, because the loop counts by that text: a
    // status with another text would get a key of its own and be left out of the reply. "written"
    // is counted besides, so a new day that is written raises both nuevo and written.
    std::map<std::string, int> counts = {
        {"nuevo", 0}, {"cambia", 0}, {"sin cambio", 0}, {"manual", 0}, {"written", 0}};

    // The statuses are taken again inside the transaction: a day another session changed since
    // the user's preview is judged by what is stored now.
    auto writer = db.WriteLock();
    // Declared after the lock, so it is destroyed before it: the lock is still held when the
    // transaction ends, also when an error is thrown.
    Transaction tx(db);
    // The type is looked up again inside the transaction, since another session may have
    // deleted it since the check above; on PostgreSQL it is also held, so that a delete waits
    // for this transaction and then takes the new days with it (SQLite has one writer at a
    // time already).
    QSqlQuery held = db.Prepare(kType + db.Sql().ForShare());
    held.addBindValue(key.company);
    held.addBindValue(key.initials);
    held.addBindValue(key.type);
    Database::Exec(held);
    if (!held.next()) {
        throw ApiError::NotFound("El tipo de calendario se ha borrado mientras se importaba; no "
                                 "se ha grabado nada.");
    }
    // A changed day is marked "M" and a new one "A", as the holiday apply marks them, so that a
    // program reading gn_calen tells an edit from an insert; each is recorded in the change
    // history, in this same transaction, as the file's.
    writes::DayWriter days(db, session, origin, key);
    for (const auto& row : Preview(db, key, file)) {
        // Counted before the test below, so the days that are left as they are show up in the
        // reply too.
        ++counts[std::string(qv::calendar::StatusText(row.status))];
        if (!qv::calendar::ImportWrites(row, checked.count(row.date) > 0)) {
            continue;
        }
        const writes::DayValue value{QChar(row.proposed.tipoDia), QChar(row.proposed.laborable)};
        // row.stored was read inside this transaction, so it tells reliably whether the day has a
        // row to update.
        if (!row.stored) {
            days.Insert(row.date, value);
        } else {
            days.Update(row.date, value);
        }
        ++counts["written"];
    }
    // Comes before the commit, so that what the writer still holds goes in with the same
    // transaction as the rest.
    days.Flush();
    tx.Commit();
    return {{"ok", true},
            {"written", counts["written"]},
            {"nuevo", counts["nuevo"]},
            {"cambia", counts["cambia"]},
            {"sin cambio", counts["sin cambio"]},
            {"manual", counts["manual"]}};
}

} // namespace

// The holiday rules serve only the export, which names the generated days; preview and apply do
// without them. A verb that is not one of the three is a 404.
json Run(Database& db, const sessions::Session& session, const HolidayRules& rules,
         const std::string& verb, const json& request) {
    if (verb == "export") {
        return Export(db, session, rules, request);
    }
    if (verb == "preview") {
        return PreviewCall(db, session, request);
    }
    if (verb == "apply") {
        return Apply(db, session, request);
    }
    throw ApiError::NotFound("El servidor no tiene la llamada de archivos " + verb +
                             "; se espera export, preview o apply.");
}

// Passes through the same company, type and interval checks as the export call, and leaves out
// only the stamps and the JSON.
ExportedDays ExportDays(Database& db, const sessions::Session& session, const HolidayRules& rules,
                        const json& request) {
    return ReadExport(db, session, rules, request, false);
}

} // namespace qgn::server::dayfiles
