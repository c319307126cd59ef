#pragma once

#include "server/core/common/Exchange.h"
#include "server/core/storage/Database.h"

#include <functional>
#include <string>

// Requests that a client may send again without their change being made twice. A client names
// a write with an Idempotency-Key; the answer is stored with the key in the transaction of the
// write itself, so that a key is committed exactly when the change is. The same request sent
// again (after a lost answer, a failover, a restart) is answered what the first was, and writes
// nothing more.
namespace qgn::server::idempotency {

// The longest key a client may send, and how long a key answers for.
constexpr std::size_t kMaxKeyLength = 100;
constexpr int kKeepSeconds = 24 * 3600;

// Raises ApiError 400 unless the key is 1 to kMaxKeyLength letters, digits or "-_.:".
void CheckKey(const std::string& key);

// Whose key it is: another user's key, or one issued under another alias, never answers.
struct Owner {
    std::string user;
    std::string alias;
};

// Runs `handle` once for the owner's key inside one RequestTransaction with the key and its
// answer, which `handle` returns, 4xx refusals included. A key committed before (within
// kKeepSeconds) answers its stored answer, marked with the header Idempotency-Replayed, and
// `handle` is not run. `request` tells one request from another: the same key with another
// method, path or body is refused with 422, since its stored answer is not this request's. A
// key whose request is still running on another connection is waited for (on SQLite in the
// writer's queue, on PostgreSQL up to a bound, then 409). An answer of 500 or more, or an
// exception, stores nothing and rolls the request's changes back.
Response Run(Database& db, const Owner& owner, const std::string& key, const std::string& request,
             const std::function<Response()>& handle);

// The same for a request that makes one Write (Database::Write) and answers `success` whenever
// it stores: the key and that answer are stored by the Write itself, inside its change, so that
// on SQLite it still shares its commit with the writes waiting beside it instead of holding the
// writer for the whole request. A refusal is stored after it, in a write of its own. A copy of
// the request that comes while the first is running finds the key taken at its write, and is
// given the first's answer.
Response RunSingleWrite(Database& db, const Owner& owner, const std::string& key,
                        const std::string& request, const std::string& success,
                        const std::function<Response()>& handle);

} // namespace qgn::server::idempotency
