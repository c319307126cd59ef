// A feed's calendar as a calendar application reads it: the days of the feed's years as a day
// file export gives them, written by the export's own iCalendar writer, with the validators that
// let the application ask again cheaply.
#include "server/core/access/Passwords.h"
#include "server/core/common/ApiError.h"
#include "server/core/resources/Feeds.h"

#include "calendar/CalendarFiles.h"
#include "calendar/CalendarFilesText.h"
#include <QLocale>
#include <QStringList>
#include <QTimeZone>

namespace qgn::server::feeds {

namespace {

namespace files = qv::calendar::files;

constexpr const char* kCacheControl = "private, max-age=3600";

struct FeedDays {
    files::TypeHeader type;
    std::vector<files::ExportDay> days;
    QDate first;
    QDate last;
};

// The years around today the feed covers, within the years a date can have.
std::pair<QDate, QDate> Span(const Feed& feed) {
    const int year = QDate::currentDate().year();
    return {QDate(std::max(1, year - feed.yearsBefore), 1, 1),
            QDate(std::min(9999, year + feed.yearsAfter), 12, 31)};
}

// The export's days of the feed's years. Rest days need the days without a row as well (a
// Sunday not yet generated is a rest day by default); holidays are always stored.
FeedDays ReadDays(Database& db, const Feed& feed, const dayfiles::HolidayRules& rules) {
    FeedDays read;
    std::tie(read.first, read.last) = Span(feed);
    sessions::Session reader;
    reader.user = feed.createdBy;
    reader.audit = true; // a feed only reads
    reader.companyCodes = {feed.company};
    const json body = {{"cod_empr", feed.company},
                       {"ini_tipc", feed.initials},
                       {"cod_tipc", feed.type},
                       {"from", read.first.toString(Qt::ISODate).toStdString()},
                       {"to", read.last.toString(Qt::ISODate).toStdString()},
                       {"defaults", feed.kinds.find('D') != std::string::npos}};
    dayfiles::ExportedDays exported;
    try {
        exported = dayfiles::ExportDays(db, reader, rules, body);
    } catch (const ApiError& error) {
        if (error.Status() == 404) {
            // The type was deleted: the feed has nothing left to serve, and says no more than an
            // unknown token does.
            throw ApiError::NotFound("La suscripción no existe o se revocó.");
        }
        throw;
    }
    // The feed's own name is what a calendar application lists it by; the events keep the
    // export's UIDs, which come from the type's key alone.
    read.type = {feed.company, feed.initials, feed.type, feed.name};
    read.days.reserve(exported.days.size());
    for (const dayfiles::ExportedDay& day : exported.days) {
        files::ExportDay out;
        out.date =
            std::chrono::year_month_day{std::chrono::year(day.date.year()),
                                        std::chrono::month(static_cast<unsigned>(day.date.month())),
                                        std::chrono::day(static_cast<unsigned>(day.date.day()))};
        out.day = day.day;
        out.stored = day.stored;
        out.name = day.name;
        read.days.push_back(std::move(out));
    }
    return read;
}

files::IcsOptions Options(const Feed& feed) {
    files::IcsOptions options;
    options.holidays = feed.kinds.find('F') != std::string::npos;
    options.restDays = feed.kinds.find('D') != std::string::npos;
    options.workingNote = feed.workingNote;
    options.refresh = std::chrono::days(1);
    return options;
}

// Everything the body says but its DTSTAMP: the same days give the same tag whatever server
// or moment serves them.
std::string EntityTag(const Feed& feed, const FeedDays& read, const files::IcsOptions& options) {
    std::string text = "1|" + feed.name + "|" + feed.kinds + "|" + (feed.workingNote ? "S" : "N") +
                       "|" + read.first.toString(Qt::ISODate).toStdString() + "|" +
                       read.last.toString(Qt::ISODate).toStdString() + "\n";
    for (const files::ExportDay& day : read.days) {
        if (!files::IcsIncludes(day.day, options)) {
            continue;
        }
        text += files::text::IsoDate(day.date) + ' ' + day.day.tipoDia + day.day.laborable + ' ' +
                day.name + '\n';
    }
    return '"' + passwords::TokenHash(text).substr(0, 32) + '"';
}

std::string HttpDate(const QDateTime& local) {
    return QLocale::c()
        .toString(local.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
        .toStdString();
}

std::optional<QDateTime> ReadHttpDate(const std::string& text) {
    QDateTime read = QLocale::c().toDateTime(QString::fromStdString(text).trimmed(),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!read.isValid()) {
        return std::nullopt;
    }
    read.setTimeZone(QTimeZone::utc());
    return read;
}

bool TagListed(const std::string& header, const std::string& tag) {
    for (QString listed : QString::fromStdString(header).split(',')) {
        listed = listed.trimmed();
        if (listed.startsWith("W/")) {
            listed = listed.mid(2);
        }
        if (listed == "*" || listed.toStdString() == tag) {
            return true;
        }
    }
    return false;
}

// If-None-Match decides when it is sent; If-Modified-Since only without it (RFC 9110 13.2.2).
bool NotModified(const Request& request, const std::string& tag, const QDateTime& since) {
    if (!request.ifNoneMatch.empty()) {
        return TagListed(request.ifNoneMatch, tag);
    }
    if (request.ifModifiedSince.empty()) {
        return false;
    }
    const auto asked = ReadHttpDate(request.ifModifiedSince);
    return asked && since.toUTC() <= *asked;
}

// The moment the feed's days came to read as they do, kept with the feed: it moves only when the
// tag does, so Last-Modified changes exactly when a day of the feed changes. The calendar is
// written here when the tag is new, since its DTSTAMP is that moment.
struct Served {
    QDateTime since;
    std::string body; // empty when the tag was known: written only if a 200 is due
};

// What the feed's days are made of, cheaply: the last change the history recorded of the type's
// days in the years (every write of gn_calen records one in its transaction), the company's local
// rules and the type's holiday settings, which name the generated days, the rule files this
// server read, and the count and latest stamp of the stored days (for a history pruned since, or
// a program that wrote gn_calen past the server). While it stays the same the days read the same,
// and a client that holds them is answered without reading them; a change of it only makes the days
// be read again.
std::string Basis(Database& db, const Feed& feed, const FeedDays& span,
                  const std::string& rulesMark) {
    Statement query = db.Reuse(
        "select (select coalesce(max(id), 0) from qgn_history where cod_empr = ? and ini_tipc = ? "
        "and cod_tipc = ? and fec_cale >= ? and fec_cale <= ?), "
        "(select count(*) from qgn_local_rules where cod_empr = ?), "
        "(select max(act_hora) from qgn_local_rules where cod_empr = ?), "
        "(select max(act_hora) from qgn_holiday_settings where cod_empr = ? and ini_tipc = ? and "
        "cod_tipc = ?), "
        "(select count(*) from gn_calen where cod_empr = ? and ini_tipc = ? and cod_tipc = ? and "
        "fec_cale >= ? and fec_cale <= ?), "
        "(select max(act_hora) from gn_calen where cod_empr = ? and ini_tipc = ? and cod_tipc = ? "
        "and fec_cale >= ? and fec_cale <= ?)");
    const QString initials = QString::fromStdString(feed.initials);
    for (const QVariant& value :
         {QVariant(feed.company),  QVariant(initials),      QVariant(feed.type),
          db.BindDate(span.first), db.BindDate(span.last),  QVariant(feed.company),
          QVariant(feed.company),  QVariant(feed.company),  QVariant(initials),
          QVariant(feed.type),     QVariant(feed.company),  QVariant(initials),
          QVariant(feed.type),     db.BindDate(span.first), db.BindDate(span.last),
          QVariant(feed.company),  QVariant(initials),      QVariant(feed.type),
          db.BindDate(span.first), db.BindDate(span.last)}) {
        query->addBindValue(value);
    }
    Database::Exec(query);
    std::string text = span.first.toString(Qt::ISODate).toStdString() + '|' +
                       span.last.toString(Qt::ISODate).toStdString() + '|' + rulesMark;
    if (query->next()) {
        for (int column = 0; column < 6; ++column) {
            text += '|' + query->value(column).toString().toStdString();
        }
    }
    return passwords::TokenHash(text);
}

Served Stored(Database& db, const Feed& feed, const std::string& tag, const std::string& basis,
              const FeedDays& read, files::IcsOptions options) {
    if (feed.etag == tag && feed.etagSince.isValid()) {
        if (feed.etagBasis != basis) {
            db.Write([&] {
                QSqlQuery update = db.Prepare("update qgn_feeds set etag_basis = ? where "
                                              "feed_id = ? and etag = ?");
                update.addBindValue(QString::fromStdString(basis));
                update.addBindValue(feed.id);
                update.addBindValue(QString::fromStdString(tag));
                Database::Exec(update);
            });
        }
        return {feed.etagSince, {}};
    }
    QDateTime now = QDateTime::currentDateTime();
    now = now.addMSecs(-now.time().msec());
    // A change within the second of the last one still moves Last-Modified on, so that a client
    // that asks by date alone is not told its older copy holds.
    if (feed.etagSince.isValid() && now <= feed.etagSince) {
        now = feed.etagSince.addSecs(1);
    }
    options.stamp = now.toSecsSinceEpoch();
    Served served{now, files::WriteIcs(read.type, read.days, options)};
    db.Write([&] {
        QSqlQuery update = db.Prepare(
            "update qgn_feeds set etag = ?, etag_since = ?, etag_basis = ? where feed_id = ?");
        update.addBindValue(QString::fromStdString(tag));
        update.addBindValue(db.BindDateTime(now));
        update.addBindValue(QString::fromStdString(basis));
        update.addBindValue(feed.id);
        Database::Exec(update);
    });
    return served;
}

Response Validators(const std::string& tag, const QDateTime& since) {
    Response response;
    response.headers = {
        {"ETag", tag}, {"Last-Modified", HttpDate(since)}, {"Cache-Control", kCacheControl}};
    return response;
}

} // namespace

Response Serve(Database& db, const Feed& feed, const dayfiles::HolidayRules& rules,
               const std::string& rulesMark, const Request& request) {
    FeedDays span;
    std::tie(span.first, span.last) = Span(feed);
    // Read before the days, so that a change made while they are read leaves a basis older than
    // what is stored with it, which only makes the next request read them again.
    const std::string basis = Basis(db, feed, span, rulesMark);
    if (!feed.etag.empty() && feed.etagSince.isValid() && feed.etagBasis == basis &&
        NotModified(request, feed.etag, feed.etagSince)) {
        Response response = Validators(feed.etag, feed.etagSince);
        response.status = 304;
        return response;
    }
    const FeedDays read = ReadDays(db, feed, rules);
    files::IcsOptions options = Options(feed);
    const std::string tag = EntityTag(feed, read, options);
    Served served = Stored(db, feed, tag, basis, read, options);
    Response response = Validators(tag, served.since);
    if (NotModified(request, tag, served.since)) {
        response.status = 304;
        return response;
    }
    if (served.body.empty()) {
        options.stamp = served.since.toSecsSinceEpoch();
        served.body = files::WriteIcs(read.type, read.days, options);
    }
    response.contentType = "text/calendar; charset=utf-8";
    response.body = std::move(served.body);
    return response;
}

} // namespace qgn::server::feeds
