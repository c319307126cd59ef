#pragma once

#include <string>

namespace qgn::server::passwords {

// Argon2id through libsodium's crypto_pwhash_str with OPSLIMIT_INTERACTIVE and
// MEMLIMIT_INTERACTIVE (2 passes over 64 MiB): about a tenth of a second per login here.
std::string Hash(const std::string& password);
bool Verify(const std::string& hash, const std::string& password);

// 32 random bytes as unpadded base64url: what a client holds.
std::string NewToken();
// BLAKE2b-256 of a token, in hex: what the sessions table holds.
std::string TokenHash(const std::string& token);

// Why a password is too easy to guess (blank, one character over and over, or among the
// commonest passwords of eight characters or more, whatever the case), in words for the
// administrator; empty when it is none of these.
std::string Weakness(const std::string& password);

// A password of 20 random base64url characters (120 bits) for the demonstration user.
std::string Generate();

} // namespace qgn::server::passwords
