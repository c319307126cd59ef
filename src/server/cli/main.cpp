#include "server/cli/Cli.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    // Qt SQL loads its drivers as plug-ins, which needs a core application object.
    QCoreApplication app(argc, argv);
    return qgn::server::cli::Run(argc, argv);
}
