#pragma once

#include "server/core/common/Origin.h"
#include "server/core/common/Session.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/writes/DayInserts.h"
#include "server/core/storage/writes/HistoryRows.h"

#include <QChar>
#include <QDate>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

// The days of a calendar type written in bulk: an import, a generation of holidays, "Generar
// año", a put-back. Every such write of gn_calen goes through here, stamped with the session's
// user and the server's clock ("A" on a day it adds, "M" on one it changes, as a provider's post
// marks them), with each changed day's history row and its origin in the same transaction.
namespace qgn::server::writes {

struct TypeKey {
    int company = 0;
    QString initials;
    int type = 0;
};

struct DayValue {
    QChar tipDias; // H, D or F
    QChar indLabo; // S or N
    bool operator==(const DayValue&) const = default;
};

// One day of a write: its new value, or none to delete it.
struct DayChange {
    QDate date;
    std::optional<DayValue> value;
};

struct DayOutcome {
    int inserted = 0;
    int updated = 0;
    int deleted = 0;
    int unchanged = 0;
};

// The writes of one type's days inside the caller's transaction, which holds the write lock.
// Insert is for a day the caller knows is not stored (it read the type's days in the same
// transaction); Update and Delete lock the stored row, record what it held and answer false when
// there was none. Flush must run before the commit.
class DayWriter {
public:
    DayWriter(Database& db, const sessions::Session& session, const history::Origin& origin,
              const TypeKey& key);
    // The same, with the history rows joining the caller's batch, which the caller flushes (Flush
    // here stores the days only): a write of many types then stores its history in full batches.
    DayWriter(Database& db, const sessions::Session& session, const TypeKey& key,
              history::Batch& changes);
    DayWriter(const DayWriter&) = delete;
    DayWriter& operator=(const DayWriter&) = delete;

    // The origin of the days written from here on (a generation's rule days and filled days).
    void SetOrigin(const history::Origin& origin);

    void Insert(std::chrono::sys_days day, DayValue value);
    bool Update(std::chrono::sys_days day, DayValue value);
    bool Delete(std::chrono::sys_days day);

    void Flush();

    const QVariant& StampValue() const { return m_stamp; }

private:
    history::Row KeyOf(const QVariant& date) const;

    Database& m_db;
    TypeKey m_key;
    QString m_user;
    QVariant m_stamp;
    std::optional<history::Batch> m_ownChanges;
    history::Batch& m_changes;
    DayInserts m_inserts;
};

// Writes the days of one type as listed: a day not stored is inserted, a stored one is updated
// when its value differs and deleted when the change has no value; the rest is left as it is.
// Refuses an audit user and a company the session may not use; must run inside the caller's
// transaction, under the write lock.
DayOutcome WriteDays(Database& db, const sessions::Session& session, const history::Origin& origin,
                     const TypeKey& key, const std::vector<DayChange>& changes);

// std::chrono's count of a date, and back.
std::chrono::sys_days ToSysDays(const QDate& date);
QDate ToQDate(std::chrono::sys_days day);

} // namespace qgn::server::writes
