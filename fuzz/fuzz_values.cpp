// Value conversion: the input as a JSON value (or, when it is not JSON, as a JSON text) read as
// every column and parameter the server knows, and as ISO dates and times. Refusals are
// ApiError; anything else escaping, a value written back as text that is not JSON, or a date
// that does not print back as it was read, is a fault.
#include "FuzzSupport.h"
#include "server/core/common/ApiError.h"
#include "server/core/common/IsoText.h"
#include "server/core/resources/Values.h"
#include "server/core/storage/Catalog.h"
#include "server/core/storage/Database.h"
#include "server/core/storage/Dsn.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using namespace qgn::server;
using nlohmann::json;

Database& SqliteDb() {
    // Values only ask the database how dates are bound; no connection is opened.
    static Database db(ParseDsn("/nonexistent/qgn-fuzz.db"), false);
    return db;
}

void ReadAsColumns(const json& value, const catalog::TableDef& table) {
    for (const catalog::FieldDef& field : table.fields) {
        try {
            const QVariant bound = values::ColumnValue(value, field, SqliteDb());
            // The reply's text is written without the JSON library: what it writes must be
            // one JSON value the library reads back.
            std::string text;
            values::AppendJson(text, bound, field.type);
            if (!json::accept(text)) {
                std::abort();
            }
        } catch (const ApiError&) {
        }
    }
}

void ReadAsParams(const json& value) {
    static const char* const kProviders[] = {"DtsPGnTipca", "DtsPGnCalen", "DtsPMaxCodTipc",
                                             "DtsPQBE", "DtsPBorrarCal"};
    for (const char* name : kProviders) {
        const catalog::ProviderDef* provider = catalog::FindProvider(name);
        if (!provider) {
            continue;
        }
        for (const catalog::ParamDef& param : provider->params) {
            try {
                (void)values::ParamValue(value, param, SqliteDb());
            } catch (const ApiError&) {
            }
        }
    }
}

void ReadAsIso(const QString& text) {
    if (const auto date = iso::ParseDate(text); date && iso::DateText(*date) != text) {
        std::abort();
    }
    if (const auto time = iso::ParseTime(text);
        time && time->toString(QStringLiteral("HH:mm:ss")) != text) {
        std::abort();
    }
    for (const bool allowSpace : {false, true}) {
        const auto stamp = iso::ParseDateTime(text, allowSpace);
        if (stamp &&
            iso::DateTimeText(
                *stamp, static_cast<char>(text.size() > 10 ? text[10].unicode() : 'T')) != text) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes = qgn::fuzz::Bytes(data, size);
    json value = json::parse(bytes, nullptr, false);
    if (value.is_discarded()) {
        value = bytes;
    }
    ReadAsColumns(value, catalog::GnTipca());
    ReadAsColumns(value, catalog::GnCalen());
    ReadAsParams(value);
    ReadAsIso(qgn::fuzz::Text(data, size));
    return 0;
}
