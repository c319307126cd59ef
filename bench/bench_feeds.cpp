// A subscription feed of three years of one calendar type (holidays and rest days, every day of
// the years stored, as "Generar año" leaves them), read in process through the request handler
// on a SQLite file: the whole calendar (FD1), and the 304 of a client that holds it (FD2). The
// floor of FD1 is the same export written to memory: the three years' rows read straight through
// QtSql and written by the export's iCalendar writer, in the same run; the floor of FD2 is the
// lookup of the feed's row by its key straight through QtSql.
#include "SqliteFloor.h"
#include "Stats.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "calendar/CalendarFiles.h"
#include "server/core/Admin.h"
#include "server/core/Application.h"

using namespace qvbench;
using nlohmann::json;

namespace {

constexpr int kRounds = 5;
constexpr int kPerRound = 40;
const char* kPassword = "clave-del-banco-de-pruebas";

// QtSql reports a failed statement through its return value; this makes it an exception, so that
// set-up and floor stop at the first error.
void Exec(QSqlQuery& query) {
    if (!query.exec()) {
        throw std::runtime_error(query.lastError().text().toStdString());
    }
}

// Returns tip_dias and ind_labo for a day. The three fixed holidays are tested before the weekday,
// so one that falls on a Sunday is still a holiday: 1 May 2022 gives F and N, not D and N. Qt
// numbers Sunday 7, and Saturdays count here as working days.
std::pair<const char*, const char*> ClassOf(const QDate& day) {
    if ((day.month() == 1 && day.day() == 1) || (day.month() == 5 && day.day() == 1) ||
        (day.month() == 12 && day.day() == 25)) {
        return {"F", "N"};
    }
    return day.dayOfWeek() == 7 ? std::pair{"D", "N"} : std::pair{"H", "S"};
}

// Fills a new database with the company, the user, the calendar type and one row for each day from
// first to last, both included. InitDatabase runs first because the steps after it store into the
// database it sets up.
void Prepare(const std::string& path, const QDate& first, const QDate& last) {
    namespace admin = qgn::server::admin;
    admin::InitDatabase(path);
    admin::AddCompany(path, 1, "BANCO");
    admin::AddUser(path, "BENCH", kPassword, false, {1});
    const QString name = UniqueConnectionName("feeds-setup");
    {
        // The inner block destroys the query and the connection handle before removeDatabase,
        // which Qt requires; otherwise it warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(QString::fromStdString(path));
        if (!db.open()) {
            throw std::runtime_error(db.lastError().text().toStdString());
        }
        QSqlQuery query(db);
        query.prepare("insert into gn_tipca (cod_empr, cod_tipc, ini_tipc, nom_tipc, act_esta) "
                      "values (1, 1, 'BI', 'BANCO', 'A')");
        Exec(query);
        // One transaction for about 1,095 inserts; outside it SQLite would commit each row on its
        // own, which is far slower.
        db.transaction();
        query.prepare("insert into gn_calen (cod_empr, ini_tipc, cod_tipc, fec_cale, tip_dias, "
                      "ind_labo, act_usua, act_hora, act_esta) values (1, 'BI', 1, ?, ?, ?, "
                      "'BENCH', '2026-01-01 00:00:00', 'A')");
        for (QDate day = first; day <= last; day = day.addDays(1)) {
            const auto [tip, labo] = ClassOf(day);
            // Values are bound by position, so these three calls must keep the order of the
            // placeholders: fec_cale, tip_dias, ind_labo.
            query.addBindValue(day.toString(Qt::ISODate));
            query.addBindValue(tip);
            query.addBindValue(labo);
            Exec(query);
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(name);
}

// Calls the request handler directly, with no socket or HTTP parsing in the measured time. An
// empty token leaves the authorization empty, as the feed's own GETs do.
qgn::server::Response Handle(qgn::server::Application& app, const std::string& method,
                             const std::string& path, const std::string& body,
                             const std::string& token = {}, const std::string& ifNoneMatch = {}) {
    qgn::server::Request request;
    request.method = method;
    request.path = path;
    request.body = body;
    request.authorization = token.empty() ? std::string() : "Bearer " + token;
    request.peer = "local";
    request.ifNoneMatch = ifNoneMatch;
    return app.Handle(request);
}

// The export to memory: the rows of the years by the key of gn_calen, into the export's writer.
class Floor {
public:
    // Opens the connection and prepares both statements once, so that a measured call pays only
    // for binding, running and reading.
    Floor(const std::string& path, QDate first, QDate last)
        : name_(UniqueConnectionName("feeds-floor")), first_(first), last_(last) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
        db.setDatabaseName(QString::fromStdString(path));
        if (!db.open()) {
            throw std::runtime_error(db.lastError().text().toStdString());
        }
        days_ = std::make_unique<QSqlQuery>(db);
        days_->prepare("select fec_cale, tip_dias, ind_labo from gn_calen where cod_empr = 1 and "
                       "ini_tipc = 'BI' and cod_tipc = 1 and fec_cale >= ? and fec_cale <= ? "
                       "order by fec_cale");
        feed_ = std::make_unique<QSqlQuery>(db);
        feed_->prepare("select feed_id, cod_empr, ini_tipc, cod_tipc, etag, etag_since from "
                       "qgn_feeds where token_hash = ? and revoked_at is null");
    }
    ~Floor() {
        // Both queries hold on to the connection, so they are destroyed before it is removed by
        // name; this is why they are held by pointer.
        days_.reset();
        feed_.reset();
        QSqlDatabase::removeDatabase(name_);
    }

    // Runs the range query, turns each row into an ExportDay and has the whole calendar written to
    // a string, of which only the size is returned.
    std::size_t Export() {
        // ISO dates sort as text in calendar order, so the bounds and the order by work on the
        // strings themselves.
        days_->addBindValue(first_.toString(Qt::ISODate));
        days_->addBindValue(last_.toString(Qt::ISODate));
        Exec(*days_);
        std::vector<qv::calendar::files::ExportDay> days;
        while (days_->next()) {
            const QDate date = QDate::fromString(days_->value(0).toString(), Qt::ISODate);
            qv::calendar::files::ExportDay day;
            day.date =
                std::chrono::year_month_day{std::chrono::year(date.year()),
                                            std::chrono::month(static_cast<unsigned>(date.month())),
                                            std::chrono::day(static_cast<unsigned>(date.day()))};
            // Only the first character of each column is used, and at(0) needs a value that is not
            // empty; Prepare stores one-letter values in both.
            day.day = {days_->value(1).toString().at(0).toLatin1(),
                       days_->value(2).toString().at(0).toLatin1()};
            days.push_back(day);
        }
        qv::calendar::files::IcsOptions options;
        // Matches the feed, which Measure creates with "days" set to "both".
        options.restDays = true;
        return qv::calendar::files::WriteIcs({1, "BI", 1, "BANCO"}, days, options).size();
    }

    // Raises when no row matches, so a missing hash cannot pass for a fast lookup.
    void Lookup(const QString& hash) {
        feed_->addBindValue(hash);
        Exec(*feed_);
        if (!feed_->next()) {
            throw std::runtime_error("the floor found no feed");
        }
    }

private:
    QString name_;
    QDate first_;
    QDate last_;
    std::unique_ptr<QSqlQuery> days_;
    std::unique_ptr<QSqlQuery> feed_;
};

// Works in a fixed order: fill the database, open the application on it, log in, create the feed,
// fetch it once for its tag, then measure both rows.
void Measure() {
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("feeds.db").toStdString();
    const int year = QDate::currentDate().year();
    // The stored range equals what the feed is asked for with one year before and one after: in
    // 2026 it runs from 2025-01-01 to 2027-12-31, 1,095 days.
    const QDate first(year - 1, 1, 1);
    const QDate last(year + 1, 12, 31);
    Prepare(path, first, last);

    qgn::server::ServerConfig config;
    config.databases["bench"] = path;
    // The bench asks far more often than a calendar application; the shares are not measured.
    config.feedRequestsPerToken = 1000000;
    config.feedRequestsPerAddress = 1000000;
    const auto app = qgn::server::Application::Open(config);
    const json login = {{"user", "BENCH"}, {"password", kPassword}};
    // If the reply has no token, converting the null value to a string raises, so a refused login
    // stops the run here.
    const std::string token =
        json::parse(Handle(*app, "POST", "/v1/session", login.dump()).body)["token"];
    const json made = json::parse(Handle(*app, "POST", "/v1/feeds/create",
                                         json({{"cod_empr", 1},
                                               {"ini_tipc", "BI"},
                                               {"cod_tipc", 1},
                                               {"name", "BANCO"},
                                               {"days", "both"},
                                               {"years_before", 1},
                                               {"years_after", 1}})
                                             .dump(),
                                         token)
                                      .body);
    const std::string feed = made["path"];
    // Fetched once outside the measurement, to confirm that the feed answers and to obtain the tag
    // for the conditional requests.
    const qgn::server::Response full = Handle(*app, "GET", feed, "");
    if (full.status != 200) {
        throw std::runtime_error("the feed answered " + std::to_string(full.status));
    }
    // Header names are compared in this exact spelling; the tag stays empty if none matches.
    std::string tag;
    for (const auto& [name, value] : full.headers) {
        tag = name == "ETag" ? value : tag;
    }

    // The floor looks the feed up by the hash stored in the table. The database is new and holds
    // just the one feed created above, so the query needs no condition.
    QString hash;
    {
        const QString name = UniqueConnectionName("feeds-hash");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(QString::fromStdString(path));
            db.open();
            QSqlQuery query("select token_hash from qgn_feeds", db);
            hash = query.next() ? query.value(0).toString() : QString();
        }
        QSqlDatabase::removeDatabase(name);
    }

    Floor floor(path, first, last);
    std::size_t bytes = 0;
    const Pair whole = MeasureAlternating(
        kRounds, kPerRound,
        [&] {
            const auto response = Handle(*app, "GET", feed, "");
            // Checked in each measured call, so an error answer ends the run instead of entering
            // the samples as a quick one.
            if (response.status != 200) {
                throw std::runtime_error("the feed answered " + std::to_string(response.status));
            }
            bytes = response.body.size();
        },
        [&] { floor.Export(); });
    const double ratio = whole.ours.Median() / whole.floor.Median();
    // One more export outside the timing, only to show its size beside the feed's.
    const std::size_t floorBytes = floor.Export();
    PrintRow({"FD1",
              "feed of 3 years of one type (holidays and rest days, " + std::to_string(bytes) +
                  " B; the export " + std::to_string(floorBytes) +
                  " B), GET in process, SQLite; floor: the export to memory",
              FormatMillis(whole.ours.Median()), FormatMillis(whole.floor.Median()),
              FormatRatio(ratio), "< 5 ms", YesNo(whole.ours.Median() < 5000.0)});

    // Sends the tag back as If-None-Match. Any status other than 304 raises, so a full answer is
    // never measured as a held one.
    const Pair held = MeasureAlternating(
        kRounds, kPerRound,
        [&] {
            const auto response = Handle(*app, "GET", feed, "", {}, tag);
            if (response.status != 304) {
                throw std::runtime_error("the feed answered " + std::to_string(response.status));
            }
        },
        [&] { floor.Lookup(hash); });
    PrintRow({"FD2", "the same feed's 304 (If-None-Match), in process; floor: its row by key",
              FormatMillis(held.ours.Median()), FormatMillis(held.floor.Median()),
              FormatRatio(held.ours.Median() / held.floor.Median()), "< 0.5 ms",
              YesNo(held.ours.Median() < 500.0)});
}

} // namespace

int main(int argc, char** argv) {
    // QtSql loads its drivers as plugins and needs the application object to exist before the
    // first connection is opened.
    QCoreApplication app(argc, argv);
    // An exception from the set-up or from either row ends the run with status 1.
    try {
        Measure();
    } catch (const std::exception& error) {
        PrintNotMeasured("FD1", "feed of 3 years of one type", "< 5 ms", error.what());
        return 1;
    }
    return 0;
}
