/*
 * Serves the history table as a feed that a client follows by change id, and limits the requests
 * waiting on it. ParseQuery turns the query text into a FeedQuery, CompaniesOf settles which
 * companies it covers, and Read returns the changes after `since` with the id to continue from. On
 * PostgreSQL the feed runs in transaction order, so that a change committed late is not skipped;
 * otherwise it runs by id. WaitPlaces counts waits per session and address, and HeldWait keeps the
 * time of the next look.
 */
#include "server/core/resources/ChangeFeed.h"

#include "server/core/common/ApiError.h"
#include "server/core/common/IsoText.h"
#include "server/core/common/Session.h"

#include <QStringList>
#include <charconv>
#include <limits>

namespace qgn::server::changes {

namespace {

// How soon a wait reads again while rows of its companies wait for an older transaction to end:
// such a transaction is a write under way, which ends within its bound, and its end may bring
// no notice of ours.
constexpr auto kHeldBackLook = std::chrono::milliseconds(50);

// Both bounds are inclusive. The whole text has to be a number, so "", "12x" and "+5" are refused
// as malformed, and so is a value too large for long long; a readable number outside the bounds
// gets the range error instead.
long long Number(const std::string& name, const std::string& text, long long low, long long high) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        throw ApiError::BadRequest("El parámetro " + name + " debe ser un número entero.");
    }
    if (value < low || value > high) {
        throw ApiError::Invalid("El parámetro " + name + " está fuera del rango " +
                                std::to_string(low) + " a " + std::to_string(high) + ".");
    }
    return value;
}

// A null column becomes JSON null, while an empty one stays an empty string.
json Text(const QVariant& value) {
    if (value.isNull()) {
        return nullptr;
    }
    return value.toString().trimmed().toStdString();
}

// The columns read, in this order, by both engines' reads.
const char* const kColumns = "id, cod_empr, ini_tipc, cod_tipc, fec_cale, operation, old_tip_dias, "
                             "old_ind_labo, old_nom_tipc, new_tip_dias, new_ind_labo, "
                             "new_nom_tipc, user_code, changed_at, origin, origin_ref";

// The numeric indexes follow the order of kColumns, so a column added or moved there has to be
// matched here and in Read. A row with a date describes a calendar day; one without describes a
// calendar type.
json ChangeJson(const QSqlQuery& row) {
    const bool days = !row.value(4).isNull();
    const std::string operation = row.value(5).toString().toStdString();
    json change = {{"id", row.value(0).toLongLong()},         {"cod_empr", row.value(1).toInt()},
                   {"ini_tipc", Text(row.value(2))},          {"cod_tipc", row.value(3).toInt()},
                   {"table", days ? "gn_calen" : "gn_tipca"}, {"operation", operation}};
    if (days) {
        change["fec_cale"] = iso::DateText(Database::ReadDate(row.value(4))).toStdString();
    }
    // first is the index where a group of three columns starts, 6 for the old values and 9 for the
    // new: day class, working mark, type name. A type's name is thus at 8 or 11.
    const auto values = [&](int first) -> json {
        if (days) {
            return {{"tip_dias", Text(row.value(first))}, {"ind_labo", Text(row.value(first + 1))}};
        }
        return {{"nom_tipc", Text(row.value(first + 2))}};
    };
    change["before"] = operation == "insert" ? json(nullptr) : values(6);
    change["after"] = operation == "delete" ? json(nullptr) : values(9);
    change["user"] = Text(row.value(12));
    change["at"] = iso::DateTimeText(Database::ReadDateTime(row.value(13)), 'T').toStdString();
    change["origin"] = Text(row.value(14));
    change["origin_ref"] = Text(row.value(15));
    return change;
}

// The codes go into the SQL text itself, which integers allow without quoting. An empty set would
// produce "in ()", so Read tests for that before calling.
QString CompanyList(const std::set<int>& companies) {
    QStringList codes;
    for (const int code : companies) {
        codes << QString::number(code);
    }
    return codes.join(", ");
}

std::optional<long long> Oldest(Database& db) {
    Statement query = db.Reuse("select min(id) from qgn_history");
    Database::Exec(query);
    // min() over an empty table still returns one row, holding null, so both cases are tested.
    if (!query->next() || query->value(0).isNull()) {
        return std::nullopt;
    }
    return query->value(0).toLongLong();
}

[[noreturn]] void Gone(Database& db, long long since) {
    const std::optional<long long> oldest = Oldest(db);
    const std::string kept = oldest
                                 ? "el más antiguo que se guarda es el " + std::to_string(*oldest)
                                 : "no queda ninguno";
    throw GoneError("El historial ya no guarda el cambio " + std::to_string(since) +
                        " ni, quizá, los que lo siguieron: se borraron los más antiguos (" + kept +
                        "). Vuelva a leer los datos y siga los cambios desde el último.",
                    oldest);
}

// Where `since` stands in the order of the feed: its transaction on PostgreSQL (0 for rows
// stored before the order was kept, and for 0 itself). Raises 410 when the history does not
// hold it.
long long TransactionOf(Database& db, long long since) {
    // 0 means the beginning and has no row to look up. With transaction 0 it forms the pair (0,
    // 0), which rows with a positive id follow even when their own txid is 0.
    if (since == 0) {
        return 0;
    }
    const bool postgres = db.GetEngine() == Engine::Postgres;
    // The other engine has no transaction order here: the constant 0 only shows that the row
    // exists, and Read does not bind it.
    Statement query = db.Reuse(postgres ? "select txid from qgn_history where id = ?"
                                        : "select 0 from qgn_history where id = ?");
    query->addBindValue(since);
    Database::Exec(query);
    if (!query->next()) {
        Gone(db, since);
    }
    return query->value(0).toLongLong();
}

// The place of the newest change that may be passed over now.
long long Newest(Database& db) {
    const bool postgres = db.GetEngine() == Engine::Postgres;
    // On PostgreSQL only rows from transactions older than any still running count, and the last
    // in feed order wins, not the highest id: if id 11 belongs to transaction 500 and id 10 to
    // 501, the answer is 10.
    Statement query = db.Reuse(
        postgres ? "select id from qgn_history where txid < "
                   "pg_snapshot_xmin(pg_current_snapshot())::text::bigint order by txid desc, "
                   "id desc limit 1"
                 : "select coalesce(max(id), 0) from qgn_history");
    Database::Exec(query);
    // An empty result gives 0, from which a client would read the feed from its beginning.
    return query->next() ? query->value(0).toLongLong() : 0;
}

} // namespace

FeedQuery ParseQuery(const std::string& query) {
    FeedQuery parsed;
    std::set<std::string> seen;
    std::size_t start = 0;
    while (start < query.size()) {
        // Without a further "&", find gives npos and the minimum cuts it to the size; start then
        // passes the end and the loop stops.
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) {
            continue;
        }
        const std::size_t equals = pair.find('=');
        // A name without "=" gets an empty value, which Number refuses. Nothing is
        // percent-decoded: names and values are compared as sent.
        const std::string name = pair.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
        // A repeated parameter is refused rather than letting one of its values win silently.
        if (!seen.insert(name).second) {
            throw ApiError::BadRequest("El parámetro " + name + " aparece más de una vez.");
        }
        if (name == "since") {
            parsed.since = Number(name, value, 0, std::numeric_limits<long long>::max());
        } else if (name == "type") {
            parsed.type = static_cast<int>(Number(name, value, 1, 32767));
        } else if (name == "company") {
            parsed.company = static_cast<int>(Number(name, value, 1, 32767));
        } else if (name == "wait") {
            parsed.waitSeconds = static_cast<int>(Number(name, value, 0, kMaxWaitSeconds));
        } else if (name == "limit") {
            parsed.limit = static_cast<int>(Number(name, value, 1, kMaxPage));
        } else {
            throw ApiError::BadRequest("El parámetro " + name.substr(0, 32) +
                                       " no es de la lista de cambios; se admiten since, type, "
                                       "company, wait y limit.");
        }
    }
    return parsed;
}

std::set<int> CompaniesOf(const sessions::Session& session, const FeedQuery& query) {
    // A company named in the query is checked against the session and then read alone; otherwise
    // the feed covers all the session's companies.
    if (query.company) {
        sessions::RequireCompany(session, QVariant(*query.company));
        return {*query.company};
    }
    return session.companyCodes;
}

Page Read(Database& db, const sessions::Session& session, const FeedQuery& query) {
    const std::set<int> companies = CompaniesOf(session, query);
    Page page;
    // Without `since` the client gets no changes, only the place to start following from.
    if (!query.since) {
        page.body = {{"changes", json::array()}, {"last", Newest(db)}};
        return page;
    }
    const long long since = *query.since;
    // Looked up before the companies are considered, so a `since` no longer stored raises the
    // error even for a session with no companies.
    const long long transaction = TransactionOf(db, since);
    json changes = json::array();
    long long last = since;
    if (!companies.empty()) {
        const bool postgres = db.GetEngine() == Engine::Postgres;
        QString sql = QString("select ") + kColumns;
        if (postgres) {
            // The extra column, index 16 after the sixteen of kColumns, tells whether the row's
            // transaction is not yet older than all those running. The pair comparison continues
            // after `since` in the same order the rows are sorted by.
            sql += ", txid >= pg_snapshot_xmin(pg_current_snapshot())::text::bigint from "
                   "qgn_history where (txid, id) > (?, ?)";
        } else {
            sql += ", 0 from qgn_history where id > ?";
        }
        sql += " and cod_empr in (" + CompanyList(companies) + ")";
        if (query.type) {
            sql += " and cod_tipc = ?";
        }
        sql += postgres ? " order by txid, id" : " order by id";
        sql += " limit " + QString::number(query.limit);
        Statement read = db.Reuse(sql);
        // Values are bound in the order of the question marks: transaction on PostgreSQL, then
        // since, then type if given.
        if (postgres) {
            read->addBindValue(transaction);
        }
        read->addBindValue(since);
        if (query.type) {
            read->addBindValue(*query.type);
        }
        Database::Exec(read);
        while (read->next()) {
            // A row whose transaction ended while an older one still runs may follow rows that
            // older one has yet to commit: it waits for the next read.
            if (read->value(16).toBool()) {
                page.heldBack = true;
                // Rows come sorted by transaction, so those after the first held one would be held
                // too.
                break;
            }
            changes.push_back(ChangeJson(*read));
            // Advances only with a change that is delivered, so a held row is still ahead of
            // `last` at the next read.
            last = read->value(0).toLongLong();
        }
    }
    // Must come before the next line, which moves the changes away.
    page.empty = changes.empty();
    page.body = {{"changes", std::move(changes)}, {"last", last}};
    return page;
}

// Shared between WaitPlaces and the places it hands out, so a place can still be given back after
// the WaitPlaces object has gone.
struct WaitPlaces::Counts {
    std::mutex mutex;
    int perSession = 0;
    int perAddress = 0;
    std::map<std::string, int> sessions;
    std::map<std::string, int> addresses;

    void Free(const std::string& session, const std::string& address) {
        std::lock_guard lock(mutex);
        // Entries that reach zero are erased, so the maps hold only sessions and addresses with
        // waits and do not grow with past ones.
        if (--sessions[session] <= 0) {
            sessions.erase(session);
        }
        if (!address.empty() && --addresses[address] <= 0) {
            addresses.erase(address);
        }
    }
};

WaitPlaces::WaitPlaces(int perSession, int perAddress) : m_counts(std::make_shared<Counts>()) {
    m_counts->perSession = perSession;
    m_counts->perAddress = perAddress;
}

// Both limits are tested before either count is raised, so a refusal takes no place. With a limit
// of 2 per session, the third wait at once is refused. An empty address is not counted.
std::shared_ptr<void> WaitPlaces::Take(const std::string& session, const std::string& address) {
    Counts& counts = *m_counts;
    std::lock_guard lock(counts.mutex);
    if (counts.sessions[session] >= counts.perSession) {
        throw ApiError(429, "too_many_requests",
                       "Esta sesión ya espera cambios en " + std::to_string(counts.perSession) +
                           " peticiones a la vez; cierre alguna ventana que los siga o espere a "
                           "que terminen.");
    }
    if (!address.empty() && counts.addresses[address] >= counts.perAddress) {
        // The session test above created an entry of 0 if there was none; it is removed here
        // because no place is taken.
        if (counts.sessions[session] == 0) {
            counts.sessions.erase(session);
        }
        throw ApiError(429, "too_many_requests",
                       "Desde esta dirección ya se esperan cambios en " +
                           std::to_string(counts.perAddress) +
                           " peticiones a la vez; inténtelo dentro de un momento.");
    }
    ++counts.sessions[session];
    if (!address.empty()) {
        ++counts.addresses[address];
    }
    // The pointer is null but still runs its deleter when the last copy goes, which frees the
    // place. It tests as false, so it must not be checked to learn whether a place was given.
    return std::shared_ptr<void>(
        nullptr, [counts = m_counts, session, address](void*) { counts->Free(session, address); });
}

void HeldWait::Arm(std::function<void()> wake) {
    // The new subscription is made before it replaces the one held from an earlier Arm.
    m_subscription = m_signal->Subscribe(m_companies, m_seen, std::move(wake));
}

void HeldWait::LookAgain(bool heldBack) {
    const auto now = std::chrono::steady_clock::now();
    // The short look never passes the deadline: with 20 ms left the next look is the deadline
    // itself, with 10 s left it comes after 50 ms.
    m_nextLook = heldBack ? std::min(m_deadline, now + kHeldBackLook) : m_deadline;
}

} // namespace qgn::server::changes
