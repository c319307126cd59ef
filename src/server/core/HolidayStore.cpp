/*
 * Keeps the holiday data of calendar types in the database: stored days, the marks naming the rule
 * ids behind a generated day, a type's settings and a company's local rules. A generation is
 * written by WriteGeneration, which numbers it, then updates or inserts its days, keeps their
 * marks in step and records each day changed in the history. Nothing here begins or commits a
 * transaction, so the caller must hold one around LockForWrite, the reads it bases its decision on
 * and the write. Statements about one type share kKeyWhere and BindKey, whose column order must
 * agree.
 */
#include "server/core/HolidayStore.h"

#include "server/core/ApiError.h"
#include "server/core/Catalog.h"
#include "server/core/DayInserts.h"
#include "server/core/History.h"

#include <QDateTime>
#include <QStringList>

namespace qgn::server::holidays {

namespace {

// The days since 1970-01-01 that std::chrono counts, and QDate's Julian day of that date.
constexpr qint64 kUnixEpochJulianDay = 2440588;

// Shifts between the two day counts: day 0 gives 1970-01-01, and day 19723 gives Julian day
// 2460311, which is 2024-01-01.
QDate ToQDate(Day day) {
    return QDate::fromJulianDay(kUnixEpochJulianDay + day.time_since_epoch().count());
}

// The inverse of ToQDate. The date must be valid, since an invalid QDate has no usable Julian day
// to subtract from; callers test isValid first.
Day FromQDate(const QDate& date) {
    return Day(std::chrono::days(date.toJulianDay() - kUnixEpochJulianDay));
}

// Reduces a stored code to one character, so that a null, an empty text and blanks all compare
// equal as ' '. Leading blanks are dropped first: " N" gives 'N'.
char FirstChar(const QVariant& value) {
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? ' ' : text.front().toLatin1();
}

// Turns the character back into a text of length one to bind. A ' ' from FirstChar becomes a
// one-blank text, not a null.
QString Code(char c) {
    return QString(QChar(c));
}

// The stamp of the server's clock to the second, as the other writes store it.
QVariant Now(Database& db) {
    const QDateTime now = QDateTime::currentDateTime();
    return db.BindDateTime(now.addMSecs(-now.time().msec()));
}

// Binds by position, so it must be called exactly where the three placeholders of the key stand in
// the statement: first for the selects, but after the four new values in the update of
// WriteGeneration.
void BindKey(QSqlQuery& query, const TypeKey& key) {
    query.addBindValue(key.company);
    query.addBindValue(key.initials);
    query.addBindValue(key.type);
}

// Its placeholders are in the order BindKey binds them. A condition added after it must have its
// value bound after BindKey.
const QString kKeyWhere = "cod_empr = ? and ini_tipc = ? and cod_tipc = ?";

// Writes the ids as one text, "a" and "b" as "a,b", which Marks splits again at the commas. An id
// must therefore hold no comma, or it would come back as two.
QString JoinIds(const std::vector<std::string>& ids) {
    QStringList list;
    for (const std::string& id : ids) {
        list << QString::fromStdString(id);
    }
    return list.join(',');
}

} // namespace

// The season flag is worked out from m_key because key has been moved from by then. Members are
// initialised in the order of their declaration, so m_key must be declared before m_season.
HolidayStore::HolidayStore(Database& db, TypeKey key)
    : m_db(db), m_key(std::move(key)),
      m_season(qv::calendar::IsSeasonCalendar(m_key.initials.toStdString())) {}

// Tells a missing type from an unnamed one: no row gives nullopt, while a row with a null name
// gives an empty text.
std::optional<QString> HolidayStore::TypeName() {
    QSqlQuery query = m_db.Prepare("select nom_tipc from gn_tipca where " + kKeyWhere);
    BindKey(query, m_key);
    Database::Exec(query);
    if (!query.next()) {
        return std::nullopt;
    }
    return query.value(0).isNull() ? QString() : query.value(0).toString();
}

// Returns nullopt when the type has no settings row, which leaves the choice of defaults to the
// caller.
std::optional<Settings> HolidayStore::ReadSettings() {
    QSqlQuery query = m_db.Prepare(
        "select country, region, local_rules from qgn_holiday_settings where " + kKeyWhere);
    BindKey(query, m_key);
    Database::Exec(query);
    if (!query.next()) {
        return std::nullopt;
    }
    return Settings{query.value(0).toString().trimmed().toStdString(),
                    query.value(1).toString().trimmed().toStdString(), query.value(2).toInt() != 0};
}

// One statement inserts or replaces, so the caller need not know whether the type has settings
// yet. In the conflict branch, excluded is the row that could not be inserted, so the values are
// bound only once.
void HolidayStore::SaveSettings(const sessions::Session& session, const Settings& settings) {
    QSqlQuery query = m_db.Prepare(
        "insert into qgn_holiday_settings (cod_empr, ini_tipc, cod_tipc, country, region, "
        "local_rules, act_usua, act_hora) values (?, ?, ?, ?, ?, ?, ?, ?) "
        "on conflict (cod_empr, ini_tipc, cod_tipc) do update set country = excluded.country, "
        "region = excluded.region, local_rules = excluded.local_rules, "
        "act_usua = excluded.act_usua, act_hora = excluded.act_hora");
    BindKey(query, m_key);
    query.addBindValue(QString::fromStdString(settings.country));
    query.addBindValue(QString::fromStdString(settings.region));
    query.addBindValue(settings.localRules ? 1 : 0);
    query.addBindValue(QString::fromStdString(session.user));
    query.addBindValue(Now(m_db));
    Database::Exec(query);
}

// Both years are included whole: 2024 and 2025 read from 2024-01-01 to 2025-12-31. A day without a
// row is absent from the map, which differs from a stored day whose codes are blank.
std::map<Day, DayClass> HolidayStore::StoredDays(int first, int last) {
    QSqlQuery query = m_db.Prepare("select fec_cale, tip_dias, ind_labo from gn_calen where " +
                                   kKeyWhere + " and fec_cale >= ? and fec_cale <= ?");
    BindKey(query, m_key);
    query.addBindValue(m_db.BindDate(QDate(first, 1, 1)));
    query.addBindValue(m_db.BindDate(QDate(last, 12, 31)));
    Database::Exec(query);
    std::map<Day, DayClass> days;
    while (query.next()) {
        const QDate date = Database::ReadDate(query.value(0));
        // A date that cannot be read is left out, as FromQDate needs a valid one.
        if (date.isValid()) {
            days[FromQDate(date)] = {FirstChar(query.value(1)), FirstChar(query.value(2))};
        }
    }
    return days;
}

// Keeps the type's days from changing between the reads and the write, so it must run first, in
// the same transaction; the locks end with it. The selected rows are not read, since taking the
// locks is the whole effect. Other engines return at once.
void HolidayStore::LockForWrite(int first, int last) {
    if (m_db.GetEngine() != Engine::Postgres) {
        return;
    }
    // A day's insert holds its type row for share, so the type's lock keeps new days out.
    QSqlQuery type = m_db.Prepare("select 1 from gn_tipca where " + kKeyWhere + " for update");
    BindKey(type, m_key);
    Database::Exec(type);
    // Locks the days already stored, which the lock on the type row does not cover: another writer
    // could otherwise update or delete one of them.
    QSqlQuery days = m_db.Prepare("select 1 from gn_calen where " + kKeyWhere +
                                  " and fec_cale >= ? and fec_cale <= ? for update");
    BindKey(days, m_key);
    days.addBindValue(m_db.BindDate(QDate(first, 1, 1)));
    days.addBindValue(m_db.BindDate(QDate(last, 12, 31)));
    Database::Exec(days);
}

// Reads what a generation wrote for each marked day, with the rule ids behind it. The codes are
// those kept in the mark, not those gn_calen holds now, so the two can be compared with
// StoredDays.
std::map<Day, GeneratedMark> HolidayStore::Marks(int first, int last) {
    QSqlQuery query =
        m_db.Prepare("select fec_cale, rule_ids, tip_dias, ind_labo from qgn_generated_days "
                     "where " +
                     kKeyWhere + " and fec_cale >= ? and fec_cale <= ?");
    BindKey(query, m_key);
    query.addBindValue(m_db.BindDate(QDate(first, 1, 1)));
    query.addBindValue(m_db.BindDate(QDate(last, 12, 31)));
    Database::Exec(query);
    std::map<Day, GeneratedMark> marks;
    while (query.next()) {
        const QDate date = Database::ReadDate(query.value(0));
        if (!date.isValid()) {
            continue;
        }
        GeneratedMark mark{{}, {FirstChar(query.value(2)), FirstChar(query.value(3))}};
        // Skipping empty parts makes an empty text give no ids rather than one empty id.
        for (const QString& id : query.value(1).toString().split(',', Qt::SkipEmptyParts)) {
            mark.ruleIds.push_back(id.toStdString());
        }
        marks[FromQDate(date)] = std::move(mark);
    }
    return marks;
}

// The order by rule_id makes repeated reads return the rules in the same sequence. A company
// without rules gives an empty list.
std::vector<LocalRule> ReadLocalRules(Database& db, int company) {
    QSqlQuery query = db.Prepare(
        "select rule_id, rule_text from qgn_local_rules where cod_empr = ? order by rule_id");
    query.addBindValue(company);
    Database::Exec(query);
    std::vector<LocalRule> rules;
    while (query.next()) {
        rules.push_back(
            {query.value(0).toString().toStdString(), query.value(1).toString().toStdString()});
    }
    return rules;
}

// The company and the rule id identify the rule, so saving an id again replaces its text and stamp
// instead of adding a second rule.
void SaveLocalRule(Database& db, const sessions::Session& session, int company,
                   const LocalRule& rule) {
    QSqlQuery query =
        db.Prepare("insert into qgn_local_rules (cod_empr, rule_id, rule_text, act_usua, act_hora) "
                   "values (?, ?, ?, ?, ?) on conflict (cod_empr, rule_id) do update set "
                   "rule_text = excluded.rule_text, act_usua = excluded.act_usua, "
                   "act_hora = excluded.act_hora");
    query.addBindValue(company);
    query.addBindValue(QString::fromStdString(rule.id));
    query.addBindValue(QString::fromStdString(rule.text));
    query.addBindValue(QString::fromStdString(session.user));
    query.addBindValue(Now(db));
    Database::Exec(query);
}

// Removes what is kept beside the type, leaving gn_tipca and gn_calen alone. Table names cannot be
// bound as values, so they are joined into the text, which works because they are fixed literals
// here.
void ForgetType(Database& db, const TypeKey& key) {
    for (const QString& table :
         {QStringLiteral("qgn_generated_days"), QStringLiteral("qgn_generations"),
          QStringLiteral("qgn_holiday_settings")}) {
        QSqlQuery query = db.Prepare("delete from " + table + " where " + kKeyWhere);
        BindKey(query, key);
        Database::Exec(query);
    }
}

// Returns false when the company has no rule with that id, so the caller can tell a delete that
// did nothing.
bool DeleteLocalRule(Database& db, int company, const std::string& id) {
    QSqlQuery query = db.Prepare("delete from qgn_local_rules where cod_empr = ? and rule_id = ?");
    query.addBindValue(company);
    query.addBindValue(QString::fromStdString(id));
    Database::Exec(query);
    return query.numRowsAffected() > 0;
}

namespace {

// Takes the number after the highest one stored, and stores the generation's row under it. With 1,
// 2 and 5 stored the next is 6; with an empty table, coalesce turns the null maximum into 0 and
// the first is 1.
int NextGeneration(Database& db, const sessions::Session& session, const Generation& generation,
                   const QVariant& now) {
    QSqlQuery last = db.Prepare("select coalesce(max(generation), 0) + 1 from qgn_generations");
    Database::Exec(last);
    const int number = last.next() ? last.value(0).toInt() : 1;
    QSqlQuery insert = db.Prepare(
        "insert into qgn_generations (generation, cod_empr, ini_tipc, cod_tipc, first_year, "
        "last_year, act_usua, act_hora) values (?, ?, ?, ?, ?, ?, ?, ?)");
    insert.addBindValue(number);
    BindKey(insert, generation.key);
    insert.addBindValue(generation.firstYear);
    insert.addBindValue(generation.lastYear);
    insert.addBindValue(QString::fromStdString(session.user));
    insert.addBindValue(now);
    try {
        Database::Exec(insert);
    } catch (const DbError& error) {
        // Two transactions may read the same maximum and choose the same number. The unique key
        // then refuses the later insert, which is reported as a conflict the user can retry; other
        // errors pass unchanged.
        if (error.GetKind() == DbError::Kind::UniqueViolation) {
            throw ApiError::Conflict("Otra generación de festivos se guardó al mismo tiempo; "
                                     "vuelva a generar la vista previa y aplíquela de nuevo.");
        }
        throw;
    }
    return number;
}

} // namespace

// For a write that is a change of its own: it makes the history batch and flushes it before
// returning. When the write throws, the flush is not reached and the waiting rows are dropped, so
// the caller must roll back.
int WriteGeneration(Database& db, const sessions::Session& session, const Generation& generation) {
    // Every day written is recorded in the change history, in this same transaction.
    history::Batch changes(db, session);
    const int number = WriteGeneration(db, session, generation, changes);
    changes.Flush();
    return number;
}

// For a caller that gathers several changes in one batch. It does not flush the batch, so the
// caller must do so before committing or the last history rows are lost.
int WriteGeneration(Database& db, const sessions::Session& session, const Generation& generation,
                    history::Batch& changes) {
    // Taken once, so that the generation's row and its days carry the same stamp however long the
    // write lasts.
    const QVariant now = Now(db);
    const QString user = QString::fromStdString(session.user);
    const int number = NextGeneration(db, session, generation, now);

    DayInserts inserts(db, generation.key.company, generation.key.initials, generation.key.type,
                       user, now);
    Statement update =
        db.Reuse("update gn_calen set tip_dias = ?, ind_labo = ?, act_usua = ?, act_hora = ?, "
                 "act_esta = 'M' where " +
                 kKeyWhere + " and fec_cale = ?");
    Statement mark = db.Reuse(
        "insert into qgn_generated_days (cod_empr, ini_tipc, cod_tipc, fec_cale, generation, "
        "rule_ids, tip_dias, ind_labo) values (?, ?, ?, ?, ?, ?, ?, ?) on conflict (cod_empr, "
        "ini_tipc, cod_tipc, fec_cale) do update set generation = excluded.generation, "
        "rule_ids = excluded.rule_ids, tip_dias = excluded.tip_dias, "
        "ind_labo = excluded.ind_labo");
    Statement unmark =
        db.Reuse("delete from qgn_generated_days where " + kKeyWhere + " and fec_cale = ?");

    // The key of a day as LockedRow expects it, with the date in the form the database binds.
    const auto dayRow = [&](Day day) {
        return history::Row{{QStringLiteral("cod_empr"), generation.key.company},
                            {QStringLiteral("ini_tipc"), generation.key.initials},
                            {QStringLiteral("cod_tipc"), generation.key.type},
                            {QStringLiteral("fec_cale"), db.BindDate(ToQDate(day))}};
    };
    // Pairs each new day with its history row; the null before is what makes it an insert there.
    // Both loops below go through it, so no day is inserted unrecorded.
    const auto insertDay = [&](Day day, const DayClass& value) {
        inserts.Add(day, value.tipoDia, value.laborable);
        // The history reads the date as a QDate as well as the bound text, and making no text
        // for it is one formatted print less per day.
        const history::Row after{{QStringLiteral("cod_empr"), generation.key.company},
                                 {QStringLiteral("ini_tipc"), generation.key.initials},
                                 {QStringLiteral("cod_tipc"), generation.key.type},
                                 {QStringLiteral("fec_cale"), ToQDate(day)},
                                 {QStringLiteral("tip_dias"), Code(value.tipoDia)},
                                 {QStringLiteral("ind_labo"), Code(value.laborable)}};
        history::RecordChange(changes, catalog::GnCalen(), nullptr, &after);
    };
    for (const GeneratedDay& day : generation.days) {
        if (day.stored) {
            // Must be read before the update runs, as the old codes are gone afterwards. The lock
            // also keeps the row from changing in between.
            const std::optional<history::Row> before =
                history::LockedRow(db, catalog::GnCalen(), dayRow(day.date));
            update->addBindValue(Code(day.value.tipoDia));
            update->addBindValue(Code(day.value.laborable));
            update->addBindValue(user);
            update->addBindValue(now);
            BindKey(*update, generation.key);
            update->addBindValue(db.BindDate(ToQDate(day.date)));
            Database::Exec(update);
            // Without a row under the key the update changes nothing, so there is no change to
            // record.
            if (before) {
                // Starts from a copy of the old row, so that only the two codes differ between
                // before and after.
                history::Row after = *before;
                after[QStringLiteral("tip_dias")] = Code(day.value.tipoDia);
                after[QStringLiteral("ind_labo")] = Code(day.value.laborable);
                history::RecordChange(changes, catalog::GnCalen(), &*before, &after);
            }
        } else {
            insertDay(day.date, day.value);
        }
        // A day that no rule accounts for must not keep the mark of an earlier generation, or
        // Marks would go on returning it. The delete does nothing when there is no mark.
        if (day.ruleIds.empty()) {
            BindKey(*unmark, generation.key);
            unmark->addBindValue(db.BindDate(ToQDate(day.date)));
            Database::Exec(unmark);
            continue;
        }
        // A day marked before keeps a single mark, overwritten with this generation's number, ids
        // and codes.
        BindKey(*mark, generation.key);
        mark->addBindValue(db.BindDate(ToQDate(day.date)));
        mark->addBindValue(number);
        mark->addBindValue(JoinIds(day.ruleIds));
        mark->addBindValue(Code(day.value.tipoDia));
        mark->addBindValue(Code(day.value.laborable));
        Database::Exec(mark);
    }
    // Filled days have no rule ids, so they get no mark. They are recorded as inserts, so they
    // must not be in gn_calen already.
    for (const auto& [day, value] : generation.filled) {
        insertDay(day, value);
    }
    // The inserter is local to this call, so days still waiting in it must be stored before it
    // goes out of scope.
    inserts.Flush();
    return number;
}

} // namespace qgn::server::holidays
