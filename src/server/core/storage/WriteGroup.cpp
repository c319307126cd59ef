#include "server/core/storage/WriteGroup.h"

#include "server/core/common/Log.h"
#include "server/core/storage/Database.h"

#include <array>
#include <string>

namespace qgn::server {

namespace {

// The savepoint statements run twice per change of a group, so they stay prepared.
void Step(Database& db, const QString& sql) {
    Statement statement = db.Reuse(sql);
    Database::Exec(statement);
}

} // namespace

void WriteGroup::Run(Database& db, const Change& change) {
    Member me;
    me.change = &change;
    {
        std::unique_lock guard(m_mutex);
        m_waiting.push_back(&me);
        if (m_leading) {
            me.wake.wait(guard, [&] { return me.state != State::Waiting; });
        } else {
            m_leading = true;
            me.state = State::Leading;
        }
    }
    if (me.state == State::Leading) {
        Lead(db, me);
    } else if (me.state == State::Done) {
        // The leader ran this change's statements; a caller that asks whether its request
        // wrote anything must hear yes.
        Database::AddWritesOnThisThread(static_cast<std::int64_t>(me.writes));
    }
    if (me.state == State::RunAlone) {
        RunAlone(db, change);
        return;
    }
    if (me.error) {
        std::rethrow_exception(me.error);
    }
}

std::size_t WriteGroup::Waiting() const {
    const std::lock_guard guard(m_mutex);
    return m_waiting.size();
}

std::uint64_t WriteGroup::SharedCommits() const {
    const std::lock_guard guard(m_mutex);
    return m_sharedCommits;
}

void WriteGroup::Lead(Database& db, Member& me) {
    // Nothing from here to the answers may throw, or the members would wait for good: the
    // group is held without allocating, and RunTogether keeps every failure to itself.
    std::array<Member*, kMaxMembers> taken{};
    std::size_t count = 0;
    bool committed = false;
    {
        // The group is taken only once the writer is ours: whoever queued while it was busy
        // rides along with this commit instead of waiting for the next.
        auto writer = db.WriteLock();
        {
            const std::lock_guard guard(m_mutex);
            while (!m_waiting.empty() && count < kMaxMembers) {
                taken[count++] = m_waiting.front();
                m_waiting.pop_front();
            }
        }
        committed = RunTogether(db, std::span<Member* const>(taken.data(), count));
    }
    const std::span<Member* const> members(taken.data(), count);
    // This thread ran the others' statements; they are counted as theirs.
    std::int64_t others = 0;
    for (const Member* member : members) {
        if (member != &me) {
            others += static_cast<std::int64_t>(member->writes);
        }
    }
    Database::AddWritesOnThisThread(-others);

    const std::lock_guard guard(m_mutex);
    if (committed && members.size() > 1) {
        ++m_sharedCommits;
    }
    // The first who queued meanwhile leads the next group, woken first so that it is on its
    // way to the writer while this group's members are answered.
    if (m_waiting.empty()) {
        m_leading = false;
    } else {
        Member* next = m_waiting.front();
        next->state = State::Leading;
        next->wake.notify_one();
    }
    // Notified under the mutex: a member cannot see its answer, return and take its
    // condition with it before this loop is done with it.
    for (Member* member : members) {
        member->state = committed ? State::Done : State::RunAlone;
        if (member != &me) {
            member->wake.notify_one();
        }
    }
}

bool WriteGroup::RunTogether(Database& db, std::span<Member* const> members) {
    if (members.size() == 1) {
        RunLone(db, *members.front());
        return true;
    }
    try {
        Transaction tx(db);
        for (Member* member : members) {
            Step(db, QStringLiteral("SAVEPOINT member"));
            const std::uint64_t before = Database::WritesOnThisThread();
            try {
                (*member->change)();
                member->writes = Database::WritesOnThisThread() - before;
                Step(db, QStringLiteral("RELEASE member"));
            } catch (...) {
                member->error = std::current_exception();
                member->writes = Database::WritesOnThisThread() - before;
                // A failure that took the whole transaction with it (SQLite rolls back on a
                // full disk or an I/O error) has no savepoint left: this throws, and the group
                // as a whole is run again change by change.
                Step(db, QStringLiteral("ROLLBACK TO member"));
                Step(db, QStringLiteral("RELEASE member"));
            }
        }
        tx.Commit();
        return true;
    } catch (const std::exception& error) {
        log::Line("no se pudieron confirmar juntos los cambios de " +
                  std::to_string(members.size()) +
                  " peticiones; se repite cada uno por separado: " + error.what());
    } catch (...) {
        log::Line("no se pudieron confirmar juntos los cambios de " +
                  std::to_string(members.size()) + " peticiones; se repite cada uno por separado");
    }
    // Nothing of the group is stored, so no error found inside it stands either: each change
    // meets the database afresh when it runs alone.
    for (Member* member : members) {
        member->error = nullptr;
    }
    return false;
}

void WriteGroup::RunLone(Database& db, Member& member) {
    try {
        Transaction tx(db);
        (*member.change)();
        tx.Commit();
    } catch (...) {
        member.error = std::current_exception();
    }
}

void WriteGroup::RunAlone(Database& db, const Change& change) {
    auto writer = db.WriteLock();
    Transaction tx(db);
    change();
    tx.Commit();
}

} // namespace qgn::server
