#include "server/core/Application.h"

#include "server/core/HealthState.h"
#include "server/core/Idempotency.h"
#include "server/core/access/ClientAddress.h"
#include "server/core/access/Passwords.h"
#include "server/core/access/SessionNotices.h"
#include "server/core/access/Sessions.h"
#include "server/core/common/ApiError.h"
#include "server/core/common/Log.h"
#include "server/core/resources/ChangeFeed.h"
#include "server/core/resources/DayFiles.h"
#include "server/core/resources/Explain.h"
#include "server/core/resources/FeedLimits.h"
#include "server/core/resources/Feeds.h"
#include "server/core/resources/History.h"
#include "server/core/resources/Holidays.h"
#include "server/core/resources/Methods.h"
#include "server/core/resources/Providers.h"
#include "server/core/resources/PutBack.h"
#include "server/core/resources/WorkingDays.h"
#include "server/core/storage/Catalog.h"
#include "server/core/storage/ChangeSignal.h"
#include "server/core/storage/ConnectedServer.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Schema.h"

#include "calendar/HolidayFiles.h"
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

namespace qgn::server {

namespace {

using nlohmann::json;

// The user of the request this thread is handling, for its log line; Handle() runs a request
// on one thread from start to end.
thread_local std::string t_requestUser;
// How much later the request's answer goes out (a failed login); see Request::answersLate.
thread_local int t_requestDelayMs = 0;

Response Reply(const json& body, int status = 200) {
    // A message may quote a request's path, which need not be UTF-8; the reply must still be
    // sent rather than the dump throwing past the handler.
    return {status, body.dump(-1, ' ', false, json::error_handler_t::replace), {}};
}

Response ErrorReply(const ApiError& error) {
    json body = {{"code", error.Code()}, {"message", error.what()}};
    if (!error.Field().empty()) {
        body["field"] = error.Field();
    }
    if (const auto* gone = dynamic_cast<const changes::GoneError*>(&error)) {
        body["oldest"] = gone->Oldest() ? json(*gone->Oldest()) : json(nullptr);
    }
    return Reply({{"error", body}}, error.Status());
}

// No request needs more than a few levels; the parser keeps its own stack, but copying,
// comparing and dumping a value recurse, so a body nested deeper is refused before it becomes one.
constexpr int kMaxBodyDepth = 32;

bool NestedTooDeep(const std::string& text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxBodyDepth) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

json ParseBody(const std::string& body) {
    if (body.empty()) {
        return json::object();
    }
    if (NestedTooDeep(body)) {
        throw ApiError::BadRequest("El cuerpo de la petición anida demasiados niveles.");
    }
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        throw ApiError::BadRequest("El cuerpo de la petición no es un objeto JSON válido.");
    }
    return parsed;
}

std::string BearerToken(const std::string& header) {
    const std::string prefix = "Bearer ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) {
        return {};
    }
    return header.substr(prefix.size());
}

std::string Text(const json& body, const char* member) {
    if (!body.contains(member) || !body[member].is_string()) {
        throw ApiError::BadRequest(std::string("Falta el texto ") + member + ".");
    }
    return body[member].get<std::string>();
}

std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

class ServerApplication : public Application {
public:
    explicit ServerApplication(const ServerConfig& config)
        : m_config(config), m_proxies(config.trustedProxies),
          m_feedTokens(config.feedRequestsPerToken), m_feedAddresses(config.feedRequestsPerAddress),
          m_waitPlaces(config.changeWaitsPerSession, config.changeWaitsPerAddress) {
        if (config.databases.empty()) {
            throw std::runtime_error("No se indicó ninguna base de datos que servir.");
        }
        m_policy.maxFailures = config.loginMaxFailures;
        m_policy.addressMaxFailures = config.loginAddressMaxFailures;
        m_policy.addressBlockFailures = config.loginAddressBlockFailures;
        m_policy.windowSeconds = config.loginWindowSeconds;
        m_policy.firstLockSeconds = config.loginFirstLockSeconds;
        m_policy.lockSeconds = config.loginLockSeconds;
        m_policy.failureDelayMs = config.loginFailureDelayMs;
        m_policy.idleSeconds = config.sessionIdleSeconds > 0 ? config.sessionIdleSeconds
                                                             : config.sessionIdleHours * 3600;
        m_policy.maxSeconds =
            config.sessionMaxSeconds > 0 ? config.sessionMaxSeconds : config.sessionMaxHours * 3600;
        // With several databases one that does not answer at start is served once it does;
        // one that answers with the wrong schema, or a single database that does not answer,
        // stops the start, since nothing would be served right.
        int reachable = 0;
        for (const auto& [alias, dsn] : config.databases) {
            auto served = std::make_unique<Served>();
            served->alias = alias;
            served->db = std::make_unique<Database>(ParseDsn(dsn), true);
            try {
                schema::Check(*served->db);
                served->checked = true;
                ++reachable;
            } catch (const DbError& error) {
                if (config.databases.size() == 1) {
                    throw;
                }
                log::Line("la base de datos «" + alias +
                          "» no responde; se sirven las demás y se volverá a intentar con cada "
                          "petición: " +
                          error.what());
            }
            if (served->db->GetEngine() == Engine::Postgres) {
                served->kept = std::make_unique<sessions::KeptSessions>(served->db->Target());
            }
            m_databases.push_back(std::move(served));
        }
        if (reachable == 0) {
            throw std::runtime_error("Ninguna de las bases de datos de la configuración responde.");
        }
    }

    Response Handle(const Request& request) override {
        t_requestUser.clear();
        t_requestDelayMs = 0;
        t_served = nullptr;
        Response response = Handle(request, kRuns);
        response.user = std::move(t_requestUser);
        t_requestUser.clear();
        response.delayMs = t_requestDelayMs;
        if (!request.answersLate && response.delayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(response.delayMs));
        }
        return response;
    }

private:
    // How often a request may run at most: once, and again after its connection broke, once
    // more should the new connection break too (a failover's first moments).
    static constexpr int kRuns = 3;

    // Drops this thread's connections that no longer answer, so that the next use opens new
    // ones; true when there was one.
    bool DropBroken() {
        bool dropped = false;
        for (auto& served : m_databases) {
            try {
                dropped = served->db->DropIfBroken() || dropped;
            } catch (const DbError&) {
                // A database that does not answer at all has no connection left to drop.
            }
        }
        return dropped;
    }

    // A connection of this thread that its server closed (PostgreSQL restarted) fails the
    // first statement that uses it. A request that had written nothing when it failed so is
    // run once more on a new connection, so that a restart costs only the requests that were
    // in flight when the database stopped. A request with an idempotency key may run again
    // whatever it had written: its changes and its key commit together, so the second run
    // either finds the first's answer or writes what the first did not. A database between a
    // primary and a promoted standby is waited for first.
    bool MayRunAgain(const Request& request, bool dropped, bool lost, std::uint64_t writesBefore) {
        if (!IsKeyed(request) && Database::WritesOnThisThread() != writesBefore) {
            return false;
        }
        if (lost && Failing() != nullptr) {
            return AnswersAgain(*Failing());
        }
        return dropped;
    }

    Response Handle(const Request& request, int runsLeft) {
        const std::uint64_t writesBefore = Database::WritesOnThisThread();
        t_keyedSession.reset();
        try {
            if (request.body.size() > m_config.maxBodyBytes) {
                throw ApiError::TooLarge("La petición es demasiado grande.");
            }
            Response response = IsKeyed(request) ? Keyed(request) : Route(request);
            if (t_served != nullptr && Database::WritesOnThisThread() != writesBefore) {
                t_served->fullSince = 0;
                NoticeOwnChanges(*t_served);
            }
            return response;
        } catch (const ApiError& error) {
            return ErrorReply(error);
        } catch (const DbError& error) {
            const bool dropped = DropBroken();
            const bool lost = dropped || error.GetKind() == DbError::Kind::Connection;
            // A keyed write on PostgreSQL that failed otherwise than for room or a key of its
            // rows may be run again too: its key makes that safe, and a failover's errors do
            // not all say that the connection went.
            const bool passing =
                lost || (IsKeyed(request) && error.GetKind() == DbError::Kind::Other &&
                         Failing() != nullptr);
            if (runsLeft > 1 && MayRunAgain(request, dropped, passing, writesBefore)) {
                log::Line(RequestForLog(request) +
                          ": la conexión con la base de datos se había cerrado; se abre otra y "
                          "se repite la petición");
                return Handle(request, runsLeft - 1);
            }
            LogFailure(request, error.what());
            // Nothing of it was stored, or its key makes sending it again safe: the client may
            // do so once the database answers.
            if (passing && Failing() != nullptr &&
                (IsKeyed(request) || Database::WritesOnThisThread() == writesBefore)) {
                return ErrorReply(ApiError(503, "unavailable",
                                           "La base de datos no responde ahora (puede estar "
                                           "pasando a otro servidor); vuelva a intentarlo en unos "
                                           "segundos."));
            }
            return ErrorReply(ApiError::Internal(FailureMessage(error, lost, writesBefore)));
        } catch (const std::exception& error) {
            LogFailure(request, error.what());
            return ErrorReply(ApiError::Internal("Error interno del servidor."));
        }
    }

    // A key is read on the requests of a session, which are the writes; a login, health and
    // a feed's read have no session to keep the key under and take none.
    static bool IsKeyed(const Request& request) {
        return !request.idempotencyKey.empty() && request.method != "GET" &&
               request.method != "HEAD" && !IsLogin(request);
    }

    // The request run once for its key: the session is looked up first, outside the request's
    // transaction, and the routes find it there (see Authenticate).
    Response Keyed(const Request& request) {
        idempotency::CheckKey(request.idempotencyKey);
        auto [db, session] = Authenticate(request);
        t_keyedSession.emplace(db, session);
        const std::string described = request.method + '\n' + request.path + '\n' + request.body;
        const auto handle = [&] {
            try {
                return Route(request);
            } catch (const ApiError& error) {
                if (error.Status() >= 500) {
                    throw;
                }
                return ErrorReply(error);
            }
        };
        const idempotency::Owner owner{session.user, session.alias};
        // A provider's apply, the editor's save of a day, makes one write and answers the same
        // whenever it stores (see providers::Apply): on SQLite its key goes with that write, so
        // that saves waiting together still share one commit.
        const std::vector<std::string> parts = Split(request.path);
        if (db->GetEngine() == Engine::Sqlite && parts.size() == 4 && parts[1] == "providers" &&
            parts[3] == "apply") {
            return idempotency::RunSingleWrite(*db, owner, request.idempotencyKey, described,
                                               Reply({{"ok", true}}).body, handle);
        }
        return idempotency::Run(*db, owner, request.idempotencyKey, described, handle);
    }

    static std::int64_t SteadySeconds() {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count() +
               1; // never 0, which means "no failure"
    }

    // What the client reads of a failed statement. A change whose connection broke after it had
    // run may have been committed all the same (the commit can land just before the database
    // stops), so the client is told that the outcome is unknown rather than that it failed.
    static std::string FailureMessage(const DbError& error, bool lost, std::uint64_t writesBefore) {
        switch (lost ? DbError::Kind::Connection : error.GetKind()) {
        case DbError::Kind::Full:
            if (t_served != nullptr) {
                t_served->fullSince = SteadySeconds();
            }
            return "El disco de la base de datos está lleno: no se guardó el cambio. Pida al "
                   "administrador que libere espacio y vuelva a intentarlo.";
        case DbError::Kind::Connection:
            if (Database::WritesOnThisThread() != writesBefore) {
                return "Se perdió la conexión con la base de datos mientras se guardaba: puede "
                       "que el cambio se haya guardado o no. Vuelva a leer los datos antes de "
                       "repetirlo.";
            }
            return "El servidor no pudo conectar con la base de datos; inténtelo más tarde.";
        default:
            return "El servidor no pudo completar la operación en la base de datos.";
        }
    }

    // The request as the log names it: a client's method and path, cut to a bound (see the
    // access log's).
    static std::string RequestForLog(const Request& request) {
        return log::Quoted(request.method, 16) + " " +
               log::Quoted(feeds::PathForLog(request.path), 256);
    }

    // The database's own text goes to the log, never to the client.
    static void LogFailure(const Request& request, const std::string& what) {
        log::Line(RequestForLog(request) + " (" +
                  (t_requestUser.empty() ? std::string("-") : t_requestUser) + "): " + what);
    }

    Response Route(const Request& request) {
        const std::vector<std::string> parts = Split(request.path);
        if (parts.size() < 2 || parts[0] != "v1") {
            throw ApiError::NotFound("Recurso desconocido: " + request.path);
        }
        const std::string& resource = parts[1];
        if (resource == "health" && parts.size() == 2) {
            RequireMethod(request, "GET");
            return Health(false);
        }
        if (resource == "ready" && parts.size() == 2) {
            RequireMethod(request, "GET");
            return Health(true);
        }
        if (resource == "session" && parts.size() == 2) {
            if (request.method == "POST") {
                return Login(request);
            }
            RequireMethod(request, "DELETE");
            return Logout(request);
        }
        if (resource == "providers" && parts.size() == 4) {
            RequireMethod(request, "POST");
            return Provider(request, parts[2], parts[3]);
        }
        if (resource == "workdays" && parts.size() == 3) {
            RequireMethod(request, "POST");
            auto [db, session] = Authenticate(request);
            return {200, workdays::RunText(*db, session, parts[2], ParseBody(request.body)), {}};
        }
        if (resource == "holidays" && parts.size() == 3) {
            RequireMethod(request, "POST");
            auto [db, session] = Authenticate(request);
            return Reply(
                holidays::Run(*db, session, HolidayRules(), parts[2], ParseBody(request.body)));
        }
        if (resource == "dayfiles" && parts.size() == 3) {
            RequireMethod(request, "POST");
            auto [db, session] = Authenticate(request);
            return Reply(dayfiles::Run(
                *db, session, [this]() -> const auto& { return HolidayRules(); }, parts[2],
                ParseBody(request.body)));
        }
        if (resource == "putback" && parts.size() == 3) {
            RequireMethod(request, "POST");
            auto [db, session] = Authenticate(request);
            return Reply(putback::Run(*db, session, parts[2], ParseBody(request.body)));
        }
        if (resource == "feeds" && parts.size() == 3) {
            if (request.method == "GET" || request.method == "HEAD") {
                return Feed(request, parts[2]);
            }
            RequireMethod(request, "POST");
            auto [db, session] = Authenticate(request);
            return Reply(feeds::Run(*db, session, parts[2], ParseBody(request.body)));
        }
        if (resource == "changes" && parts.size() == 2) {
            RequireMethod(request, "GET");
            return Changes(request);
        }
        if (resource == "history" && parts.size() == 2) {
            RequireMethod(request, "POST");
            auto [db, session] = Authenticate(request);
            return Reply(history::List(*db, session, ParseBody(request.body)));
        }
        if (resource == "history" && parts.size() == 3 && parts[2] == "explain") {
            RequireMethod(request, "POST");
            auto [db, session] = Authenticate(request);
            return Reply(explain::Explain(*db, session, HolidayRules(), ParseBody(request.body)));
        }
        if (resource == "methods" && parts.size() == 3) {
            RequireMethod(request, "POST");
            return Method(request, parts[2]);
        }
        throw ApiError::NotFound("Recurso desconocido: " + request.path);
    }

    static void RequireMethod(const Request& request, const char* method) {
        if (request.method != method) {
            throw ApiError(405, "method_not_allowed",
                           "Método " + request.method + " no admitido en " + request.path + ".");
        }
    }

    struct Served {
        std::string alias;
        std::unique_ptr<Database> db;
        // PostgreSQL's sessions as this server read them, while its notices allow.
        std::unique_ptr<sessions::KeptSessions> kept;
        std::atomic<bool> checked{false};
        // When (SteadySeconds) the last change failed for a full disk, while none has been
        // stored since; 0 otherwise.
        std::atomic<std::int64_t> fullSince{0};
        // SQLite: the newest history id this process has seen stored, -1 before the first look.
        std::atomic<long long> newestChange{-1};
    };
    // The database the request on this thread uses, once its alias or session named it.
    inline static thread_local Served* t_served = nullptr;
    // The session of a request with an idempotency key, looked up before its transaction.
    inline static thread_local std::optional<std::pair<Database*, sessions::Session>>
        t_keyedSession;

    // The database the failed request used, when it is a PostgreSQL one that answered since the
    // start: it may be between a primary and a promoted standby, and is waited for. One that
    // never answered is not.
    static Served* Failing() {
        return t_served != nullptr && t_served->checked &&
                       t_served->db->GetEngine() == Engine::Postgres
                   ? t_served
                   : nullptr;
    }

    // Waits a while for the database to answer on a new connection: libpq connects to whichever
    // of the DSN's servers takes writes, the promoted standby once the old primary is gone.
    static bool AnswersAgain(Served& served) {
        constexpr auto kWait = std::chrono::seconds(10);
        const auto until = std::chrono::steady_clock::now() + kWait;
        while (true) {
            try {
                served.db->ExecDirect("select 1");
                return true;
            } catch (const DbError& error) {
                if (error.GetKind() != DbError::Kind::Connection) {
                    return false;
                }
                try {
                    served.db->DropIfBroken();
                } catch (const DbError&) {
                }
            }
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // A database that did not answer at start has its schema checked when it first does.
    Database& Ready(Served& served) {
        if (!served.checked) {
            schema::Check(*served.db);
            served.checked = true;
        }
        t_served = &served;
        return *served.db;
    }

    // The schema version of a database as it answers now. Listing the tables on a closed
    // connection gives none, which would read as a database without a schema, so a statement
    // goes first; a connection its server closed is replaced once.
    static int AnsweringVersion(Database& db) {
        try {
            db.ExecDirect("select 1");
        } catch (const DbError&) {
            if (!db.DropIfBroken()) {
                throw;
            }
            db.ExecDirect("select 1");
        }
        return schema::StoredVersion(db);
    }

    // Whether a database can store a change now: not when its last change failed for a full
    // disk, nor, for a SQLite file, when the file's disk has less free room than a few pages
    // of the log need.
    static bool CanStore(const Served& served) {
        // A failure counts for a while only: with no write to clear it, a disk given room again
        // would otherwise keep the server out of a load balancer for good.
        constexpr std::int64_t kFullCountsSeconds = 30;
        const std::int64_t since = served.fullSince;
        if (since != 0 && SteadySeconds() - since < kFullCountsSeconds) {
            return false;
        }
        return served.db->GetEngine() != Engine::Sqlite ||
               DiskHasRoom(QFile::encodeName(served.db->Target().path).toStdString());
    }

    // Each database as it answers now: reachable, its schema version and whether it can store
    // a change. Health answers 200 while the server runs; readiness, for a load balancer, 503
    // unless every database answers with the schema this server expects and can store. Anyone
    // may ask, so the databases are listed in the configuration's order without their aliases,
    // which would tell an outsider what to log in to; the log names the one that fails.
    json HealthNow() {
        json databases = json::array();
        bool all = true;
        int first = 0;
        for (const auto& served : m_databases) {
            json state = {{"reachable", false}, {"schema", 0}, {"storing", false}};
            try {
                const int version = AnsweringVersion(*served->db);
                const bool storing = CanStore(*served);
                state = {{"reachable", true}, {"schema", version}, {"storing", storing}};
                // Of a primary and its standbys, the one that takes the writes now.
                if (const auto server = ConnectedServer(*served->db)) {
                    state["server"] = {{"host", server->host}, {"port", server->port}};
                }
                all = all && version == schema::kCurrentVersion && storing;
            } catch (const std::exception& error) {
                log::Line("la base de datos «" + served->alias + "» no responde: " + error.what());
                all = false;
            }
            if (served == m_databases.front()) {
                first = state["schema"].get<int>();
            }
            databases.push_back(std::move(state));
        }
        return {{"status", all ? "ok" : "degraded"}, {"schema", first}, {"databases", databases}};
    }

    Response Health(bool readiness) {
        const json body = m_health.Get([this] { return HealthNow(); });
        return Reply(body, readiness && body["status"] != "ok" ? 503 : 200);
    }

    // The served database a client's alias names, with the alias it is configured under.
    std::pair<std::string, Database*> ByAlias(const std::string& alias) {
        if (m_databases.size() == 1 && (!m_config.aliasMustName || alias.empty())) {
            return {m_databases.front()->alias, &Ready(*m_databases.front())};
        }
        for (auto& served : m_databases) {
            if (served->alias == alias) {
                return {served->alias, &Ready(*served)};
            }
        }
        throw ApiError::NotFound("El servidor no sirve la base de datos «" + alias + "».");
    }

    // The session of the request's token, looked up in each database served under that
    // database's own alias: a token is found only where it was issued, even in a copy of that
    // database served under another alias.
    std::pair<Database*, sessions::Session> Authenticate(const Request& request) {
        if (t_keyedSession) {
            return *t_keyedSession;
        }
        const std::string token = BearerToken(request.authorization);
        if (token.empty()) {
            throw ApiError::Unauthorized("Falta la sesión: ingrese de nuevo.");
        }
        // A database that does not answer cannot hold the session's answer for another one.
        bool unanswered = false;
        for (auto& served : m_databases) {
            try {
                Database& db = Ready(*served);
                if (auto session =
                        sessions::Find(db, m_policy, served->alias, token, served->kept.get())) {
                    t_served = served.get();
                    t_requestUser = session->user;
                    session->client = m_proxies.Client(request.peer, request.forwardedFor);
                    return {&db, std::move(*session)};
                }
            } catch (const DbError& error) {
                if (m_databases.size() == 1) {
                    throw;
                }
                log::Line("la base de datos «" + served->alias + "» no responde: " + error.what());
                unanswered = true;
            }
        }
        if (unanswered) {
            throw ApiError(503, "unavailable",
                           "La base de datos de esta sesión no responde ahora; inténtelo más "
                           "tarde.");
        }
        throw ApiError::Unauthorized("La sesión no existe o ha caducado: ingrese de nuevo.");
    }

    Response Login(const Request& request) {
        const json body = ParseBody(request.body);
        const std::string alias = body.contains("alias") && body["alias"].is_string()
                                      ? body["alias"].get<std::string>()
                                      : std::string();
        // The alias is stored with the session, in a column of 64 characters.
        if (alias.size() > 64 || std::any_of(alias.begin(), alias.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20;
            })) {
            throw ApiError::BadRequest("El alias de la base de datos no es válido.");
        }
        auto [served, db] = ByAlias(alias);
        sessions::LoginResult result;
        try {
            result =
                sessions::Login(*db, m_policy, served, Text(body, "user"), Text(body, "password"),
                                m_proxies.Client(request.peer, request.forwardedFor));
        } catch (const ApiError& error) {
            // Every refused login answers late; the wait is the caller's, so that it need not
            // hold the thread that checks passwords.
            if (error.Status() == 401) {
                t_requestDelayMs = m_policy.failureDelayMs;
            }
            throw;
        }
        t_requestUser = result.session.user;
        json companies = json::array();
        for (const sessions::Company& company : result.session.companies) {
            companies.push_back({{"cod_empr", company.code}, {"nom_empr", company.name}});
        }
        return Reply({{"token", result.token},
                      {"user", result.session.user},
                      {"audit", result.session.audit},
                      {"expires", result.session.expires},
                      {"companies", companies}});
    }

    Response Logout(const Request& request) {
        auto [db, session] = Authenticate(request);
        sessions::Logout(*db, session.alias, BearerToken(request.authorization),
                         t_served ? t_served->kept.get() : nullptr);
        return Reply({{"ok", true}});
    }

    Response Provider(const Request& request, const std::string& name, const std::string& verb) {
        auto [db, session] = Authenticate(request);
        const catalog::ProviderDef* provider = catalog::FindProvider(QString::fromStdString(name));
        if (!provider) {
            throw ApiError::NotFound("El servidor no tiene el proveedor " + name + ".");
        }
        const json body = ParseBody(request.body);
        if (verb == "records") {
            return {200, providers::OpenRecords(*db, session, *provider, body), {}};
        }
        if (verb == "apply") {
            return Reply(providers::Apply(*db, session, *provider, body));
        }
        throw ApiError::NotFound("Recurso desconocido: " + request.path);
    }

    // On SQLite nothing tells other connections of a commit, so a request of this process that
    // wrote looks whether the history grew, and if so wakes the waits on the database (of this
    // process: its other local connections included). Writes that store no change (a session's
    // idle clock) wake nobody. On PostgreSQL the history's trigger notifies every server.
    void NoticeOwnChanges(Served& served) {
        if (served.db->GetEngine() != Engine::Sqlite) {
            return;
        }
        Statement newest = served.db->Reuse("select coalesce(max(id), 0) from qgn_history");
        Database::Exec(newest);
        const long long id = newest->next() ? newest->value(0).toLongLong() : 0;
        if (served.newestChange.exchange(id) != id) {
            changes::SignalFor(served.db->Target())->Notice({changes::kAnyCompany});
        }
    }

    // GET /v1/changes. A wait reads, and while it finds nothing is held until word of a change
    // of its companies or its deadline: by the caller when it can (the network front, which
    // needs no thread for it), else on this thread. Each read holds a database connection only
    // while it reads.
    Response Changes(const Request& request) {
        auto [db, session] = Authenticate(request);
        const changes::FeedQuery query = changes::ParseQuery(request.query);
        auto held = std::dynamic_pointer_cast<changes::HeldWait>(request.wait);
        const std::shared_ptr<changes::Signal> signal = changes::SignalFor(db->Target());
        if (query.waitSeconds > 0) {
            signal->Listen();
        }
        for (;;) {
            const std::uint64_t seen = signal->Sequence();
            changes::Page page = changes::Read(*db, session, query);
            const auto now = std::chrono::steady_clock::now();
            if (!page.empty || query.waitSeconds == 0 || !query.since || request.endWait ||
                (held && now >= held->Deadline())) {
                return Reply(page.body);
            }
            if (!held) {
                const std::string address =
                    request.peer == "local" ? std::string()
                                            : m_proxies.Client(request.peer, request.forwardedFor);
                held = std::make_shared<changes::HeldWait>(
                    m_waitPlaces.Take(passwords::TokenHash(BearerToken(request.authorization)),
                                      address),
                    signal, changes::CompaniesOf(session, query),
                    now + std::chrono::seconds(query.waitSeconds));
            }
            held->Seen(seen);
            held->LookAgain(page.heldBack);
            if (request.parks) {
                Response parked;
                parked.wait = held;
                return parked;
            }
            held->WaitHere();
        }
    }

    static Response FeedRefusal(const char* message) {
        Response refused = ErrorReply(ApiError(429, "too_many_requests", message));
        refused.headers = {{"Retry-After", "60"}};
        return refused;
    }

    // A feed opens with its token alone, looked up in each database under that database's
    // alias as a session is; the address is counted before the lookup, so that guessing tokens
    // is bounded as well as reading one.
    Response Feed(const Request& request, const std::string& file) {
        if (!m_feedAddresses.Admit(m_proxies.Client(request.peer, request.forwardedFor))) {
            return FeedRefusal("Demasiadas peticiones de suscripciones desde esta dirección; "
                               "inténtelo dentro de un minuto.");
        }
        const std::optional<std::string> token = feeds::TokenOfFile(file);
        bool unanswered = false;
        for (auto& served : m_databases) {
            if (!token) {
                break;
            }
            try {
                Database& db = Ready(*served);
                const std::optional<feeds::Feed> feed = feeds::Find(db, served->alias, *token);
                if (!feed) {
                    continue;
                }
                if (!m_feedTokens.Admit(served->alias + '\n' + std::to_string(feed->id))) {
                    return FeedRefusal("Demasiadas peticiones de esta suscripción; el calendario "
                                       "la leerá de nuevo dentro de un minuto.");
                }
                return feeds::Serve(
                    db, *feed, [this]() -> const auto& { return HolidayRules(); }, RulesMark(),
                    request);
            } catch (const DbError& error) {
                if (m_databases.size() == 1) {
                    throw;
                }
                log::Line("la base de datos «" + served->alias + "» no responde: " + error.what());
                unanswered = true;
            }
        }
        if (unanswered) {
            throw ApiError(503, "unavailable",
                           "La base de datos de esta suscripción no responde ahora; inténtelo "
                           "más tarde.");
        }
        throw ApiError::NotFound("La suscripción no existe o se revocó.");
    }

    Response Method(const Request& request, const std::string& name) {
        auto [db, session] = Authenticate(request);
        const json body = ParseBody(request.body);
        if (name == "EjecutarSQL") {
            return Reply(methods::EjecutarSQL(*db, session, body));
        }
        if (name == "BuscarFechaServidor") {
            return Reply(methods::BuscarFechaServidor());
        }
        throw ApiError::NotFound("El servidor no tiene el método " + name + ".");
    }

    // Read on the first holiday call rather than at start, so that a server whose rule files
    // are missing or wrong still serves everything else; the files' message says which file,
    // rule and field is wrong.
    const qv::calendar::HolidayCatalog& HolidayRules() {
        std::lock_guard lock(m_rulesMutex);
        if (!m_rules) {
            try {
                const auto dir = qv::calendar::FindHolidayDir(m_config.holidayDir, ProgramDir());
                m_rules = std::make_unique<qv::calendar::HolidayCatalog>(
                    qv::calendar::HolidayCatalog::Load(dir));
            } catch (const std::exception& error) {
                std::cerr << "qgncalen-server: " << error.what() << "\n";
                throw ApiError::Internal(std::string("El servidor no pudo leer las reglas de "
                                                     "festivos: ") +
                                         error.what());
            }
        }
        return *m_rules;
    }

    // The rule files as this server found them (names, sizes, times), read once: a feed's
    // holiday names come from them, so a feed reads its days again after they change (a new
    // package restarts the server).
    const std::string& RulesMark() {
        std::call_once(m_rulesMarkOnce, [this] {
            std::string listed;
            try {
                const auto dir = qv::calendar::FindHolidayDir(m_config.holidayDir, ProgramDir());
                std::vector<std::string> files;
                for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                    files.push_back(
                        entry.path().filename().string() + ' ' + std::to_string(entry.file_size()) +
                        ' ' + std::to_string(entry.last_write_time().time_since_epoch().count()));
                }
                std::sort(files.begin(), files.end());
                for (const std::string& file : files) {
                    listed += file + '\n';
                }
            } catch (const std::exception& error) {
                listed = std::string("sin reglas: ") + error.what();
            }
            m_rulesMark = passwords::TokenHash(listed);
        });
        return m_rulesMark;
    }

    static std::filesystem::path ProgramDir() {
        std::error_code error;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::filesystem::path() : exe.parent_path();
    }

    HealthState m_health;
    std::once_flag m_rulesMarkOnce;
    std::string m_rulesMark;
    std::mutex m_rulesMutex;
    std::unique_ptr<qv::calendar::HolidayCatalog> m_rules;
    ServerConfig m_config;
    address::TrustedProxies m_proxies;
    feeds::RateWindow m_feedTokens;
    feeds::RateWindow m_feedAddresses;
    changes::WaitPlaces m_waitPlaces;
    sessions::LoginPolicy m_policy;
    std::vector<std::unique_ptr<Served>> m_databases;
};

// The zone is read once, when the first database opens, rather than by the first request.
// Nothing is written to the environment: in the host (the in-process transport) other threads
// may read TZ at any moment, and setenv under them is undefined behaviour.
void ReadLocalZoneOnce() {
    static std::once_flag once;
    std::call_once(once, [] { ::tzset(); });
}

} // namespace

bool IsLogin(const Request& request) {
    const std::vector<std::string> parts = Split(request.path);
    return request.method == "POST" && parts.size() == 2 && parts[0] == "v1" &&
           parts[1] == "session";
}

std::unique_ptr<Application> Application::Open(const ServerConfig& config) {
    ReadLocalZoneOnce();
    return std::make_unique<ServerApplication>(config);
}

} // namespace qgn::server
