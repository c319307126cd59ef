// R6: a login costs one Argon2id verification, so its floor is that hash with the parameters the
// server stores. Much faster than the floor means the slow hash is not being used.
#include "CalenData.h"
#include "HttpLoad.h"
#include "OursServer.h"
#include "Stats.h"

#include <QCoreApplication>

#include <sodium.h>

#include <cstdio>
#include <stdexcept>

using namespace qvbench;

namespace {

constexpr int kSamples = 15;
const char* kWhat = "login (POST /v1/session) vs one Argon2id verification";
const char* kGoal = "1.0–1.3×";

// The limits the server hashes with; they must follow the server's own choice.
const unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
const size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

Samples MeasureHash() {
    const Credentials credentials = BenchCredentials();
    char stored[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(stored, credentials.password.c_str(), credentials.password.size(),
                          kOpsLimit, kMemLimit) != 0) {
        throw std::runtime_error("no hubo memoria para Argon2id");
    }
    return Measure(kSamples, 1, [&] {
        if (crypto_pwhash_str_verify(stored, credentials.password.c_str(),
                                     credentials.password.size()) != 0) {
            throw std::runtime_error("Argon2id no verificó su propia clave");
        }
    });
}

void Run() {
    if (sodium_init() < 0) {
        throw std::runtime_error("no se pudo iniciar libsodium");
    }
    const Samples floor = MeasureHash();
    if (ServerExe().empty()) {
        PrintFloorOnly("R6", kWhat, FormatMillis(floor.Median()), kGoal,
                       "qgncalen-server was not found");
        return;
    }
    const DataSetSpec dataSet = SmallSet();
    const std::string path = EnsureSqliteSet(dataSet, "server", ServerPreparation(dataSet));
    OursServer server(path);
    const Samples ours = Measure(kSamples, 1, [&] { server.Login(); });
    const double ratio = ours.Median() / floor.Median();
    PrintRow({"R6", kWhat, FormatMillis(ours.Median()), FormatMillis(floor.Median()),
              FormatRatio(ratio), kGoal, YesNo(ratio >= 1.0 && ratio <= 1.3)});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        Run();
    } catch (const std::exception& error) {
        PrintNotMeasured("R6", kWhat, kGoal, error.what());
        return 1;
    }
    return 0;
}
