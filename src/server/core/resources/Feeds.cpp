/*
 * Keeps the subscription feeds in qgn_feeds and answers the session calls over them. Run picks
 * Create, List or Revoke by the verb; these read their fields through helpers that throw ApiError
 * on bad input, check the session, and reply with rows shaped by RowJson. A calendar application's
 * request needs no session: TokenOfFile takes the token out of a path part and Find looks up its
 * unrevoked feed. HashOf joins the two sides, since Create stores the hash that Find searches for.
 */
#include "server/core/resources/Feeds.h"

#include "server/core/access/Passwords.h"
#include "server/core/common/ApiError.h"
#include "server/core/resources/Providers.h"

#include <algorithm>

namespace qgn::server::feeds {

namespace {

constexpr int kMaxNameChars = 60;
// passwords::NewToken: 32 random bytes as unpadded base64url.
constexpr std::size_t kTokenChars = 43;

// FromRow and RowJson read these columns by position, from feed_id at 0 to etag_basis at 15, so a
// new column goes at the end or both must be renumbered.
const QString kColumns = "feed_id, cod_empr, ini_tipc, cod_tipc, feed_name, day_kinds, "
                         "working_note, years_before, years_after, created_by, created_at, "
                         "revoked_by, revoked_at, etag, etag_since, etag_basis";

QDateTime Now() {
    // Stored at whole seconds, as the columns keep them.
    const QDateTime now = QDateTime::currentDateTime();
    // Truncates rather than rounds: 10:15:30.750 becomes 10:15:30.000, so the stamp is not ahead
    // of the clock.
    return now.addMSecs(-now.time().msec());
}

std::string Trimmed(const QVariant& value) {
    return value.isNull() ? std::string() : value.toString().trimmed().toStdString();
}

// Gives an empty string for a stamp that does not read; the text carries no zone offset.
std::string Stamp(const QVariant& value) {
    const QDateTime stamp = Database::ReadDateTime(value);
    return stamp.isValid() ? stamp.toString("yyyy-MM-ddTHH:mm:ss").toStdString() : std::string();
}

// Reads a row selected with kColumns and already positioned by next(). Columns 10 to 12, the
// creation and revocation stamps, have no place in Feed and are left to RowJson.
Feed FromRow(const QSqlQuery& query) {
    Feed feed;
    feed.id = query.value(0).toInt();
    feed.company = query.value(1).toInt();
    feed.initials = Trimmed(query.value(2));
    feed.type = query.value(3).toInt();
    feed.name = query.value(4).toString().toStdString();
    feed.kinds = Trimmed(query.value(5));
    feed.workingNote = query.value(6).toInt() != 0;
    feed.yearsBefore = query.value(7).toInt();
    feed.yearsAfter = query.value(8).toInt();
    feed.createdBy = Trimmed(query.value(9));
    feed.etag = Trimmed(query.value(13));
    feed.etagSince = Database::ReadDateTime(query.value(14));
    feed.etagBasis = Trimmed(query.value(15));
    return feed;
}

// The inverse of Kinds, for replies: "FD" gives "both", "D" gives "rest", and whatever else is
// stored reads as "holidays". A new kind must be added in both functions.
std::string KindsWord(const std::string& kinds) {
    return kinds == "FD" ? "both" : kinds == "D" ? "rest" : "holidays";
}

// The feed as create, list and revoke return it. The etag fields are left out, and revoked_by and
// revoked_at are JSON null while the feed stands, which is how a client tells a live feed from a
// revoked one.
json RowJson(const QSqlQuery& query) {
    const Feed feed = FromRow(query);
    return {{"id", feed.id},
            {"cod_empr", feed.company},
            {"ini_tipc", feed.initials},
            {"cod_tipc", feed.type},
            {"name", feed.name},
            {"days", KindsWord(feed.kinds)},
            {"working_note", feed.workingNote},
            {"years_before", feed.yearsBefore},
            {"years_after", feed.yearsAfter},
            {"created_by", feed.createdBy},
            {"created_at", Stamp(query.value(10))},
            {"revoked_by", query.value(11).isNull() ? json() : json(Trimmed(query.value(11)))},
            {"revoked_at", query.value(12).isNull() ? json() : json(Stamp(query.value(12)))}};
}

// An absent field and an explicit null count the same: both take byDefault, or are refused when
// there is none. A number written with decimals, such as 2.0, is refused too, since the JSON
// library does not hold it as an integer.
int Integer(const json& body, const char* name, int low, int high, std::optional<int> byDefault) {
    if (!body.contains(name) || body[name].is_null()) {
        if (byDefault) {
            return *byDefault;
        }
        throw ApiError::BadRequest(std::string("Falta el número ") + name + ".");
    }
    if (!body[name].is_number_integer()) {
        throw ApiError::BadRequest(std::string("El valor de ") + name + " debe ser un número.");
    }
    // Read as 64 bits and narrowed only after the range check; narrowed first, 4294967297 would
    // become 1 and pass.
    const long long value = body[name].get<long long>();
    if (value < low || value > high) {
        throw ApiError::Invalid(std::string("El valor de ") + name + " debe estar entre " +
                                std::to_string(low) + " y " + std::to_string(high) + ".")
            .About(QString::fromLatin1(name));
    }
    return static_cast<int>(value);
}

std::string Text(const json& body, const char* name) {
    if (!body.contains(name) || !body[name].is_string()) {
        throw ApiError::BadRequest(std::string("Falta el texto ") + name + ".");
    }
    return body[name].get<std::string>();
}

// Absent or null means false; 1 or "true" is refused rather than converted.
bool Flag(const json& body, const char* name) {
    if (!body.contains(name) || body[name].is_null()) {
        return false;
    }
    if (!body[name].is_boolean()) {
        throw ApiError::BadRequest(std::string("El valor de ") + name +
                                   " debe ser verdadero o falso.");
    }
    return body[name].get<bool>();
}

struct TypeOfRequest {
    int company = 0;
    QString initials;
    int type = 0;
};

// Reads the type's key from the body and makes sure the type exists. The company is checked
// against the session before the query, so that a session is not told which types exist in a
// company it may not use.
TypeOfRequest RequireType(Database& db, const sessions::Session& session, const json& body) {
    TypeOfRequest key;
    key.company = Integer(body, "cod_empr", 1, 32767, std::nullopt);
    sessions::RequireCompany(session, key.company);
    key.initials = QString::fromStdString(Text(body, "ini_tipc"));
    key.type = Integer(body, "cod_tipc", 1, 32767, std::nullopt);
    if (key.initials.isEmpty() || key.initials.size() > 2) {
        throw ApiError::Invalid("Las iniciales del tipo deben tener una o dos letras.");
    }
    QSqlQuery query =
        db.Prepare("select 1 from gn_tipca where cod_empr = ? and ini_tipc = ? and cod_tipc = ?");
    query.addBindValue(key.company);
    query.addBindValue(key.initials);
    query.addBindValue(key.type);
    Database::Exec(query);
    if (!query.next()) {
        throw ApiError::NotFound("El tipo de calendario " + key.initials.toStdString() + " " +
                                 std::to_string(key.type) + " no existe en la empresa " +
                                 std::to_string(key.company) + ".");
    }
    return key;
}

// Turns the request's word into the letters stored in day_kinds, with holidays when none is given.
// A value that is not a string becomes an empty word and falls through to the same refusal as an
// unknown one.
std::string Kinds(const json& body) {
    if (!body.contains("days") || body["days"].is_null()) {
        return "F";
    }
    const std::string word = body["days"].is_string() ? body["days"].get<std::string>() : "";
    if (word == "holidays") {
        return "F";
    }
    if (word == "rest") {
        return "D";
    }
    if (word == "both") {
        return "FD";
    }
    throw ApiError::Invalid("Los días de una suscripción son holidays (festivos), rest "
                            "(descansos) o both (ambos).")
        .About("days");
}

// Trimmed before it is measured, so a name of spaces alone is refused as empty, and a line break
// at either end is dropped while one inside is refused below. The length is in UTF-16 units: a
// character outside the basic plane, such as an emoji, counts as two of the 60.
std::string FeedName(const json& body) {
    const QString name = QString::fromStdString(Text(body, "name")).trimmed();
    if (name.isEmpty() || name.size() > kMaxNameChars) {
        throw ApiError::Invalid("El nombre de la suscripción debe tener entre 1 y " +
                                std::to_string(kMaxNameChars) + " caracteres.")
            .About("name");
    }
    if (std::any_of(name.begin(), name.end(),
                    [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; })) {
        throw ApiError::Invalid("El nombre de la suscripción no puede llevar caracteres de "
                                "control.")
            .About("name");
    }
    return name.toStdString();
}

// The alias is part of the hashed text, so a token issued under one alias finds nothing under
// another. Changing this layout would leave the stored hashes unmatched and every issued token
// unknown.
std::string HashOf(const std::string& alias, const std::string& token) {
    // A domain of its own: the same text hashed as a session's token names no feed.
    return passwords::TokenHash("feed\n" + alias + '\n' + token);
}

// Returns the query before its first row, so callers must call next(). An id of another company
// gives no row, while a revoked feed is still found, as Revoke needs for its reply.
QSqlQuery ById(Database& db, int company, int id) {
    QSqlQuery query =
        db.Prepare("select " + kColumns + " from qgn_feeds where feed_id = ? and cod_empr = ?");
    query.addBindValue(id);
    query.addBindValue(company);
    Database::Exec(query);
    return query;
}

// Everything in the body is checked before the token is made and the row written, so a refused
// request leaves nothing behind.
json Create(Database& db, const sessions::Session& session, const json& body) {
    const TypeOfRequest key = RequireType(db, session, body);
    sessions::RequireWriter(session);
    const std::string name = FeedName(body);
    const std::string kinds = Kinds(body);
    const bool note = Flag(body, "working_note");
    const int before = Integer(body, "years_before", 0, 5, 1);
    const int after = Integer(body, "years_after", 0, 10, 2);
    const std::string token = passwords::NewToken();
    int id = 0;
    db.Write([&] {
        // Ids are the highest one plus one, and 1 in an empty table. Two creations at once can
        // both read 7 and try 8; a unique violation on the insert is turned below into a conflict
        // that asks the user to try again.
        QSqlQuery last = db.Prepare("select coalesce(max(feed_id), 0) + 1 from qgn_feeds");
        Database::Exec(last);
        id = last.next() ? last.value(0).toInt() : 1;
        QSqlQuery insert =
            db.Prepare("insert into qgn_feeds (feed_id, token_hash, cod_empr, ini_tipc, cod_tipc, "
                       "feed_name, day_kinds, working_note, years_before, years_after, created_by, "
                       "created_at) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const QVariant& value :
             {QVariant(id), QVariant(QString::fromStdString(HashOf(session.alias, token))),
              QVariant(key.company), QVariant(key.initials), QVariant(key.type),
              QVariant(QString::fromStdString(name)), QVariant(QString::fromStdString(kinds)),
              QVariant(note ? 1 : 0), QVariant(before), QVariant(after),
              QVariant(QString::fromStdString(session.user)), db.BindDateTime(Now())}) {
            insert.addBindValue(value);
        }
        try {
            Database::Exec(insert);
        } catch (const DbError& error) {
            if (error.GetKind() == DbError::Kind::UniqueViolation) {
                throw ApiError::Conflict("Otra suscripción se creó al mismo tiempo; vuelva a "
                                         "crearla.");
            }
            throw;
        }
    });
    QSqlQuery row = ById(db, key.company, id);
    if (!row.next()) {
        throw std::runtime_error("la suscripción recién creada no se encuentra");
    }
    // The one reply that carries the token in clear: the row keeps only its hash, so a lost token
    // cannot be shown again and a new feed has to be created.
    return {{"feed", RowJson(row)}, {"token", token}, {"path", "/v1/feeds/" + token + ".ics"}};
}

json List(Database& db, const sessions::Session& session, const json& body) {
    const int company = Integer(body, "cod_empr", 1, 32767, std::nullopt);
    sessions::RequireCompany(session, company);
    // Either field alone is enough to ask for one type, and RequireType then demands the other, so
    // half a key is an error rather than a list of the whole company. Revoked feeds are listed as
    // well.
    const bool ofType = body.contains("ini_tipc") || body.contains("cod_tipc");
    QString sql = "select " + kColumns + " from qgn_feeds where cod_empr = ?";
    std::optional<TypeOfRequest> key;
    if (ofType) {
        key = RequireType(db, session, body);
        sql += " and ini_tipc = ? and cod_tipc = ?";
    }
    QSqlQuery query = db.Prepare(sql + " order by feed_id");
    query.addBindValue(company);
    if (key) {
        query.addBindValue(key->initials);
        query.addBindValue(key->type);
    }
    Database::Exec(query);
    json feeds = json::array();
    while (query.next()) {
        feeds.push_back(RowJson(query));
    }
    return {{"cod_empr", company}, {"feeds", std::move(feeds)}};
}

json Revoke(Database& db, const sessions::Session& session, const json& body) {
    const int company = Integer(body, "cod_empr", 1, 32767, std::nullopt);
    sessions::RequireCompany(session, company);
    sessions::RequireWriter(session);
    const int id = Integer(body, "id", 1, 2147483647, std::nullopt);
    bool found = false;
    // The condition on revoked_at keeps the first revocation's user and time when the call is
    // repeated.
    db.Write([&] {
        QSqlQuery update = db.Prepare("update qgn_feeds set revoked_by = ?, revoked_at = ? "
                                      "where feed_id = ? and cod_empr = ? and revoked_at is null");
        update.addBindValue(QString::fromStdString(session.user));
        update.addBindValue(db.BindDateTime(Now()));
        update.addBindValue(id);
        update.addBindValue(company);
        Database::Exec(update);
        // No row changed means either that the feed was already revoked or that the company has no
        // such feed; reading it back below tells the two apart.
        found = update.numRowsAffected() > 0;
    });
    QSqlQuery row = ById(db, company, id);
    if (!row.next()) {
        throw ApiError::NotFound("La empresa " + std::to_string(company) +
                                 " no tiene la suscripción " + std::to_string(id) + ".");
    }
    // Revoking a revoked feed again changes nothing and says how it stands.
    return {{"feed", RowJson(row)}, {"revoked", found}};
}

} // namespace

json Run(Database& db, const sessions::Session& session, const std::string& verb,
         const json& request) {
    if (verb == "create") {
        return Create(db, session, request);
    }
    if (verb == "list") {
        return List(db, session, request);
    }
    if (verb == "revoke") {
        return Revoke(db, session, request);
    }
    throw ApiError::NotFound("El servidor no tiene la llamada de suscripciones " + verb +
                             "; se espera create, list o revoke.");
}

// Checks the shape alone; whether a feed answers to the token is for Find to say. The result is a
// copy, so it may outlive the path it was cut from.
std::optional<std::string> TokenOfFile(std::string_view part) {
    constexpr std::string_view suffix = ".ics";
    // 32 bytes are 256 bits, which at 6 bits a character take 43 characters, so with the suffix
    // the part must be exactly 47 long.
    if (part.size() != kTokenChars + suffix.size() || !part.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::string_view token = part.substr(0, kTokenChars);
    const bool shaped = std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
    return shaped ? std::optional<std::string>(token) : std::nullopt;
}

std::optional<Feed> Find(Database& db, const std::string& alias, const std::string& token) {
    Statement query = db.Reuse("select " + kColumns +
                               " from qgn_feeds where token_hash = ? and revoked_at is null");
    query->addBindValue(QString::fromStdString(HashOf(alias, token)));
    Database::Exec(query);
    if (!query->next()) {
        return std::nullopt;
    }
    return FromRow(*query);
}

// Only an exact call name is printed: "/v1/feeds/list" stays as it is, while "/v1/feeds/list.ics"
// becomes "/v1/feeds/[oculto]". A new verb in Run must be added here too, or its path is logged as
// hidden.
std::string PathForLog(std::string_view path) {
    constexpr std::string_view prefix = "/v1/feeds/";
    if (!path.starts_with(prefix)) {
        return std::string(path);
    }
    const std::string_view rest = path.substr(prefix.size());
    if (rest == "create" || rest == "list" || rest == "revoke") {
        return std::string(path);
    }
    return std::string(prefix) + "[oculto]";
}

} // namespace qgn::server::feeds
