/*
 * Wraps libsodium for the server's passwords and tokens. Each public function calls EnsureSodium
 * first, so callers need no set-up. Passwords get a slow, salted hash; tokens, already random, get
 * a fast digest that is the same each time and so can be matched by equality.
 */
#include "server/core/Passwords.h"

#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace qgn::server::passwords {

namespace {

void EnsureSodium() {
    // The static runs sodium_init once, even when threads arrive together; a failed result is
    // kept, so later calls throw too.
    static const int ready = sodium_init();
    if (ready < 0) {
        throw std::runtime_error("No se pudo iniciar libsodium.");
    }
}

std::string Base64Url(const unsigned char* bytes, std::size_t size) {
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The encoded length counts the terminating null, which ends the string built below.
    std::vector<char> text(sodium_base64_ENCODED_LEN(size, variant));
    sodium_bin2base64(text.data(), text.size(), bytes, size, variant);
    return std::string(text.data());
}

} // namespace

std::string Hash(const std::string& password) {
    EnsureSodium();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw std::runtime_error("No hay memoria suficiente para calcular la clave.");
    }
    return std::string(hash);
}

bool Verify(const std::string& hash, const std::string& password) {
    EnsureSodium();
    // Salt and cost are read from the stored hash, so hashes made with other limits still verify.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string NewToken() {
    EnsureSodium();
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return Base64Url(bytes, sizeof bytes);
}

std::string TokenHash(const std::string& token) {
    EnsureSodium();
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    // Two hex characters per byte plus the null: 65 for 32 bytes.
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex);
}

std::string Generate() {
    EnsureSodium();
    // Fifteen bytes are five groups of three, each giving four characters.
    unsigned char bytes[15];
    randombytes_buf(bytes, sizeof bytes);
    return Base64Url(bytes, sizeof bytes);
}

} // namespace qgn::server::passwords
