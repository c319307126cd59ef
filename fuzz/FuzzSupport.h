/*
 * Turns raw fuzzer input into text: an exact byte copy, embedded nulls included, or a QString with
 * invalid UTF-8 replaced.
 */
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qgn::fuzz {

inline std::string Bytes(const uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

inline QString Text(const uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace qgn::fuzz
