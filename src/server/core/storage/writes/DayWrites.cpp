/*
 * Writes a calendar type's days and the history of each change, inside a transaction the caller
 * opened. WriteDays checks the session and the list, compares each change with the stored row and
 * hands it to a DayWriter. The writer runs updates and deletes at once but lets inserts wait in
 * DayInserts, while the history rows gather in a Batch. Flush stores what waits, so it must come
 * after the last change and before the commit.
 */
#include "server/core/storage/writes/DayWrites.h"

#include "server/core/common/ApiError.h"
#include "server/core/storage/Catalog.h"
#include "server/core/storage/writes/Stamp.h"

#include <set>

namespace qgn::server::writes {

namespace {

// The days since 1970-01-01 that std::chrono counts, and QDate's Julian day of that date.
constexpr qint64 kUnixEpochJulianDay = 2440588;

// The places are bound by position, so each user adds company, initials, type and date in this
// order, after any values that come earlier in its statement.
const QString kDayWhere =
    QStringLiteral("cod_empr = ? and ini_tipc = ? and cod_tipc = ? and fec_cale = ?");

// Trims first, so a padded code compares equal to a bare one; a null or blank value gives the null
// QChar.
QChar FirstCode(const QVariant& value) {
    const QString text = value.toString().trimmed();
    return text.isEmpty() ? QChar() : text.front();
}

// A code outside ASCII becomes '\0', which DayInserts::Add refuses as no letter. A plain cast to
// char could turn it into a valid code: U+0148 cut to eight bits is 0x48, an 'H'.
char Letter(QChar code) {
    return code.unicode() < 0x80 ? static_cast<char>(code.unicode()) : '\0';
}

} // namespace

// For example, 1970-01-02 is Julian day 2440589, which gives 1; ToQDate adds the same constant
// back.
std::chrono::sys_days ToSysDays(const QDate& date) {
    return std::chrono::sys_days(std::chrono::days(date.toJulianDay() - kUnixEpochJulianDay));
}

QDate ToQDate(std::chrono::sys_days day) {
    return QDate::fromJulianDay(kUnixEpochJulianDay + day.time_since_epoch().count());
}

// The initializers lean on the order of the members: m_ownChanges is built before m_changes refers
// to the batch inside it, and m_user and m_stamp before m_inserts receives them.
DayWriter::DayWriter(Database& db, const sessions::Session& session, const history::Origin& origin,
                     const TypeKey& key)
    : m_db(db), m_key(key), m_user(QString::fromStdString(session.user)), m_stamp(Stamp(db)),
      m_ownChanges(std::in_place, db, session, origin), m_changes(*m_ownChanges),
      m_inserts(db, key.company, key.initials, key.type, m_user, m_stamp) {}

// m_ownChanges stays empty here, which is how Flush knows that the history rows belong to the
// caller.
DayWriter::DayWriter(Database& db, const sessions::Session& session, const TypeKey& key,
                     history::Batch& changes)
    : m_db(db), m_key(key), m_user(QString::fromStdString(session.user)), m_stamp(Stamp(db)),
      m_changes(changes), m_inserts(db, key.company, key.initials, key.type, m_user, m_stamp) {}

void DayWriter::SetOrigin(const history::Origin& origin) {
    m_changes.SetOrigin(origin);
}

history::Row DayWriter::KeyOf(const QVariant& date) const {
    return {{QStringLiteral("cod_empr"), m_key.company},
            {QStringLiteral("ini_tipc"), m_key.initials},
            {QStringLiteral("cod_tipc"), m_key.type},
            {QStringLiteral("fec_cale"), date}};
}

// Add comes first, so a day it refuses for its codes or year leaves no history row. It also stores
// the batch when that fills, so an error raised here may concern a day added earlier.
void DayWriter::Insert(std::chrono::sys_days day, DayValue value) {
    m_inserts.Add(day, Letter(value.tipDias), Letter(value.indLabo));
    // The history reads the date as a QDate as well as the bound text, and making no text for
    // it is one formatted print less per day.
    history::Row after = KeyOf(ToQDate(day));
    after[QStringLiteral("tip_dias")] = QString(value.tipDias);
    after[QStringLiteral("ind_labo")] = QString(value.indLabo);
    history::RecordChange(m_changes, catalog::GnCalen(), nullptr, &after);
}

// Writes and records the day even when the value equals the stored one; WriteDays leaves such days
// out before calling.
bool DayWriter::Update(std::chrono::sys_days day, DayValue value) {
    const QVariant date = m_db.BindDate(ToQDate(day));
    const std::optional<history::Row> before =
        history::LockedRow(m_db, catalog::GnCalen(), KeyOf(date));
    if (!before) {
        return false;
    }
    Statement update =
        m_db.Reuse("update gn_calen set tip_dias = ?, ind_labo = ?, act_usua = ?, act_hora = ?, "
                   "act_esta = 'M' where " +
                   kDayWhere);
    for (const QVariant& bind :
         {QVariant(QString(value.tipDias)), QVariant(QString(value.indLabo)), QVariant(m_user),
          m_stamp, QVariant(m_key.company), QVariant(m_key.initials), QVariant(m_key.type), date}) {
        update->addBindValue(bind);
    }
    Database::Exec(update);
    // Starting from the stored row keeps its key, so RecordChange sees the same day on both sides
    // and records one update, not a delete and an insert.
    history::Row after = *before;
    after[QStringLiteral("tip_dias")] = QString(value.tipDias);
    after[QStringLiteral("ind_labo")] = QString(value.indLabo);
    history::RecordChange(m_changes, catalog::GnCalen(), &*before, &after);
    return true;
}

bool DayWriter::Delete(std::chrono::sys_days day) {
    const QVariant date = m_db.BindDate(ToQDate(day));
    // The history takes the old codes from this read, so it must come before the delete.
    const std::optional<history::Row> before =
        history::LockedRow(m_db, catalog::GnCalen(), KeyOf(date));
    if (!before) {
        return false;
    }
    Statement remove = m_db.Reuse("delete from gn_calen where " + kDayWhere);
    for (const QVariant& bind :
         {QVariant(m_key.company), QVariant(m_key.initials), QVariant(m_key.type), date}) {
        remove->addBindValue(bind);
    }
    Database::Exec(remove);
    history::RecordChange(m_changes, catalog::GnCalen(), &*before, nullptr);
    return true;
}

void DayWriter::Flush() {
    m_inserts.Flush();
    // A batch the caller shares is the caller's to flush, once its other writes are done.
    if (m_ownChanges) {
        m_ownChanges->Flush();
    }
}

// Each change adds one to exactly one counter, so the four add up to the size of the list. The
// checks come before any read or write.
DayOutcome WriteDays(Database& db, const sessions::Session& session, const history::Origin& origin,
                     const TypeKey& key, const std::vector<DayChange>& changes) {
    sessions::RequireWriter(session);
    sessions::RequireCompany(session, key.company);
    // A new day waits in the bulk insert until the flush, where a second change of the same
    // date would not see it.
    std::set<QDate> dates;
    for (const DayChange& change : changes) {
        if (!dates.insert(change.date).second) {
            throw ApiError::Invalid("El día " + change.date.toString(Qt::ISODate).toStdString() +
                                    " figura más de una vez en los cambios.");
        }
    }
    DayOutcome outcome;
    DayWriter writer(db, session, origin, key);
    Statement read = db.Reuse("select tip_dias, ind_labo from gn_calen where " + kDayWhere +
                              db.Sql().ForUpdate());
    for (const DayChange& change : changes) {
        for (const QVariant& bind : {QVariant(key.company), QVariant(key.initials),
                                     QVariant(key.type), db.BindDate(change.date)}) {
            read->addBindValue(bind);
        }
        Database::Exec(read);
        std::optional<DayValue> stored;
        if (read->next()) {
            stored = DayValue{FirstCode(read->value(0)), FirstCode(read->value(1))};
        }
        // Both codes are copied out by now; finishing the read ends its result before the writes
        // below and frees the query for the next change's values.
        read->finish();
        const std::chrono::sys_days day = ToSysDays(change.date);
        if (!change.value) {
            // Deleting a day that is not stored is no error and counts as unchanged.
            if (stored && writer.Delete(day)) {
                ++outcome.deleted;
            } else {
                ++outcome.unchanged;
            }
        } else if (!stored) {
            writer.Insert(day, *change.value);
            // Counted while the row may still be waiting; if the database refuses it later, the
            // exception means no outcome is returned.
            ++outcome.inserted;
        } else if (*stored != *change.value) {
            writer.Update(day, *change.value);
            ++outcome.updated;
        } else {
            ++outcome.unchanged;
        }
    }
    writer.Flush();
    return outcome;
}

} // namespace qgn::server::writes
