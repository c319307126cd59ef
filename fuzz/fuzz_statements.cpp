// Statement matching: whatever a client sends as a statement or a provider name, the
// normalisation and the allow-list lookups return, and a normalised text normalises to itself.
#include "FuzzSupport.h"
#include "server/core/Catalog.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qgn::server::catalog;
    const QString text = qgn::fuzz::Text(data, size);
    const QString normalised = NormaliseStatement(text);
    if (NormaliseStatement(normalised) != normalised) {
        std::abort();
    }
    const ProviderDef* command = FindCommand(normalised);
    if (command && command->kind != Kind::Command && command->kind != Kind::Select) {
        std::abort();
    }
    const ProviderDef* provider = FindProvider(text);
    if (provider && provider->name != text) {
        std::abort();
    }
    return 0;
}
