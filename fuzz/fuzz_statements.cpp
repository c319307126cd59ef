// Statement matching: whatever a client sends as a statement or a provider name, the
// normalisation and the allow-list lookups return, and a normalised text normalises to itself.
//
// An input starting with byte 0x01 is a recipe rather than a text: its next byte picks one of
// the statements the server knows, and each following pair of bytes edits it (a blank made into
// another run of blanks and line breaks, a letter's case changed, a byte put in or taken out).
// Random texts almost never come near an accepted statement; the recipes reach the comparisons
// that decide between accepting and refusing one. A statement changed only in its blanks and
// case must still be accepted by its provider, and by no other; any text is accepted exactly
// when its normal form is one of the provider's.
#include "FuzzSupport.h"
#include "server/core/storage/Catalog.h"

#include <array>
#include <cstdlib>
#include <vector>

namespace {

using namespace qgn::server::catalog;

const std::array<const char*, 7> kProviders = {"DtsPGnTipca", "DtsPGnCalen",   "DtsPMaxCodTipc",
                                               "DtsPQBE",     "DtsPBorrarCal", "DtssPGnCalenMes",
                                               "DtsPTemporal"};

struct Known {
    const ProviderDef* provider;
    QString statement;
};

const std::vector<Known>& KnownStatements() {
    static const std::vector<Known> known = [] {
        std::vector<Known> list;
        for (const char* name : kProviders) {
            const ProviderDef* provider = FindProvider(QString::fromLatin1(name));
            if (!provider) {
                std::abort();
            }
            for (const QString& statement : provider->accepted) {
                list.push_back({provider, statement});
            }
        }
        return list;
    }();
    return known;
}

// Blanks a client's editor or a statement written over several lines puts between words.
const std::array<const char*, 6> kBlanks = {" ", "  ", "\t", "\n", "\r\n", " \t\n "};

// Applies the recipe's edits; false once an edit may have changed a word.
bool Edit(QString& text, const uint8_t* data, std::size_t size) {
    bool onlyBlanksAndCase = true;
    qsizetype at = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t op = data[i] % 5;
        const uint8_t arg = data[i + 1];
        if (text.isEmpty()) {
            text += QChar(char16_t(arg));
            onlyBlanksAndCase = false;
            continue;
        }
        at = (at + arg) % text.size();
        switch (op) {
        case 0: { // the next blank becomes another run of blanks
            const qsizetype blank = text.indexOf(u' ', at);
            if (blank >= 0) {
                text.replace(blank, 1, QString::fromLatin1(kBlanks[arg % kBlanks.size()]));
            }
            break;
        }
        case 1: // a letter in the other case
            text[at] = text[at].isUpper() ? text[at].toLower() : text[at].toUpper();
            break;
        case 2: // blanks before or after the whole statement
            text = (arg & 1) ? QString::fromLatin1(kBlanks[arg % kBlanks.size()]) + text
                             : text + QString::fromLatin1(kBlanks[arg % kBlanks.size()]);
            break;
        case 3: // a byte put in
            text.insert(at, QChar(char16_t(arg)));
            onlyBlanksAndCase = false;
            break;
        default: // a character taken out
            text.remove(at, 1);
            onlyBlanksAndCase = false;
            break;
        }
    }
    return onlyBlanksAndCase;
}

void Check(const QString& text, const Known* origin) {
    const QString normalised = NormaliseStatement(text);
    if (NormaliseStatement(normalised) != normalised) {
        std::abort();
    }
    // Every provider accepts the text exactly when its normal form is one of the provider's,
    // and only one provider holds a statement.
    const ProviderDef* acceptedBy = nullptr;
    for (const char* name : kProviders) {
        const ProviderDef* provider = FindProvider(QString::fromLatin1(name));
        bool listed = false;
        for (const QString& statement : provider->accepted) {
            listed = listed || statement == normalised;
        }
        if (AcceptsStatement(*provider, text) != listed || (listed && acceptedBy)) {
            std::abort();
        }
        acceptedBy = listed ? provider : acceptedBy;
    }
    // A known statement changed only in its blanks and case is still its provider's.
    if (origin && acceptedBy != origin->provider) {
        std::abort();
    }
    const ProviderDef* command = FindCommand(normalised);
    const bool isCommand = acceptedBy && acceptedBy->kind == Kind::Command;
    if (command ? (command != acceptedBy || !isCommand) : isCommand) {
        std::abort();
    }
    const ProviderDef* provider = FindProvider(text);
    if (provider && provider->name != text) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 0x01) {
        const std::vector<Known>& known = KnownStatements();
        const Known& start = known[data[1] % known.size()];
        QString text = start.statement;
        const bool sameWords = Edit(text, data + 2, size - 2);
        Check(text, sameWords ? &start : nullptr);
        return 0;
    }
    Check(qgn::fuzz::Text(data, size), nullptr);
    return 0;
}
