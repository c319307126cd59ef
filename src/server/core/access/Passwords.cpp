/*
 * Wraps libsodium for two kinds of secret: passwords, hashed slowly with a salt and checked by
 * Verify, and random tokens, hashed fast so that the digest can serve as a lookup key. Each
 * function that calls libsodium for hashing or random bytes runs EnsureSodium first, so callers
 * need no set-up. Weakness stands apart: it only inspects the text, and Hash does not call it, so
 * a caller that wants the check must make it before hashing.
 */
#include "server/core/access/Passwords.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sodium.h>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace qgn::server::passwords {

namespace {

void EnsureSodium() {
    // The static is initialised once, even with several threads arriving together. sodium_init
    // gives 1 when the library was already started, so only a negative value is a failure, and
    // that result stays for later calls.
    static const int ready = sodium_init();
    if (ready < 0) {
        throw std::runtime_error("No se pudo iniciar libsodium.");
    }
}

std::string Base64Url(const unsigned char* bytes, std::size_t size) {
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The encoded length includes the closing zero byte, which lets the string be built from the
    // bare pointer.
    std::vector<char> text(sodium_base64_ENCODED_LEN(size, variant));
    sodium_bin2base64(text.data(), text.size(), bytes, size, variant);
    return std::string(text.data());
}

// The passwords of eight characters or more that lead the published lists of leaked ones, and
// their Spanish counterparts: what an attacker tries first against every account.
constexpr std::string_view kCommonest[] = {
    "12345678",     "123456789",     "1234567890", "0123456789", "87654321",    "11111111",
    "00000000",     "88888888",      "12341234",   "123123123",  "password",    "password1",
    "password12",   "password123",   "passw0rd",   "qwertyui",   "qwertyuiop",  "qwerty123",
    "qwerty12",     "1q2w3e4r",      "1qaz2wsx",   "asdfghjk",   "asdfasdf",    "zxcvbnm1",
    "abcd1234",     "abc12345",      "abcdefgh",   "iloveyou",   "sunshine",    "princess",
    "football",     "baseball",      "superman",   "trustno1",   "welcome1",    "letmein1",
    "admin123",     "administrador", "contraseña", "contrasena", "contraseña1", "contrasena1",
    "micontraseña", "teamo123",      "bienvenido", "12345678a",  "a1234567",    "1234qwer"};

} // namespace

std::string Weakness(const std::string& password) {
    // An empty password also gives npos here and returns, so front() below always has a character
    // to read.
    if (password.find_first_not_of(" \t") == std::string::npos) {
        return "La contraseña no puede estar hecha solo de espacios.";
    }
    if (password.find_first_not_of(password.front()) == std::string::npos) {
        return "La contraseña no puede repetir un único carácter.";
    }
    std::string lower = password;
    // tolower is undefined for negative values, which plain char can give for the bytes of
    // accented letters, hence the unsigned char parameter.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(std::begin(kCommonest), std::end(kCommonest), lower) != std::end(kCommonest)) {
        return "La contraseña está entre las más usadas y se adivina en segundos; elija otra "
               "más larga o menos previsible.";
    }
    return {};
}

std::string Hash(const std::string& password) {
    EnsureSodium();
    char hash[crypto_pwhash_STRBYTES];
    // The text produced carries its own random salt and cost limits, so Verify needs nothing else.
    // Hashing one password twice gives different texts; compare through Verify, not with ==.
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw std::runtime_error("No hay memoria suficiente para calcular la clave.");
    }
    return std::string(hash);
}

bool Verify(const std::string& hash, const std::string& password) {
    EnsureSodium();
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
    // No key or salt goes in, so the same token always gives the same digest and can be found by
    // it.
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex);
}

std::string Generate() {
    EnsureSodium();
    // 15 bytes are five groups of three, each written as four characters: 20 in all, with no
    // partial group.
    unsigned char bytes[15];
    randombytes_buf(bytes, sizeof bytes);
    return Base64Url(bytes, sizeof bytes);
}

} // namespace qgn::server::passwords
