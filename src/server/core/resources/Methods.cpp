/*
 * Runs a command that a client names by its statement text, and tells the server's local
 * date-time. EjecutarSQL looks the normalised text up in the catalog, converts the values that
 * follow it by the command's declared parameters and passes them to writes::RunCommand. Its checks
 * raise ApiError before anything runs, while a DbError from the run itself comes back as an
 * ordinary reply with result 0.
 */
#include "server/core/resources/Methods.h"

#include "server/core/common/ApiError.h"
#include "server/core/common/IsoText.h"
#include "server/core/common/LocalClock.h"
#include "server/core/common/Log.h"
#include "server/core/resources/Values.h"
#include "server/core/storage/Catalog.h"
#include "server/core/storage/writes/CommandWrites.h"

#include <QDateTime>
#include <iostream>

namespace qgn::server::methods {

json EjecutarSQL(Database& db, const sessions::Session& session, const json& request) {
    if (!request.contains("args") || !request["args"].is_array() || request["args"].empty() ||
        !request["args"][0].is_string()) {
        throw ApiError::BadRequest("EjecutarSQL espera args: [sentencia, valores...].");
    }
    const json& args = request["args"];
    const QString statement =
        catalog::NormaliseStatement(QString::fromStdString(args[0].get<std::string>()));
    const catalog::ProviderDef* command = catalog::FindCommand(statement);
    if (!command) {
        throw ApiError::Forbidden("El servidor no admite esa sentencia en EjecutarSQL.");
    }
    // The statement takes args[0], so a command with two parameters needs exactly three entries;
    // the loop below relies on this when it reads args[i + 1].
    if (args.size() != command->params.size() + 1) {
        throw ApiError::BadRequest("La sentencia espera " + std::to_string(command->params.size()) +
                                   " valores y se enviaron " + std::to_string(args.size() - 1) +
                                   ".");
    }
    QVariantList binds;
    for (std::size_t i = 0; i < command->params.size(); ++i) {
        const catalog::ParamDef& param = command->params[i];
        binds << values::ParamValue(args[i + 1], param, db);
    }
    // The session's user goes last, after the declared values, and is taken from the session, not
    // from the request.
    binds << QString::fromStdString(session.user);
    try {
        writes::RunCommand(db, session, *command, binds);
    } catch (const DbError& error) {
        // The database's own message goes to the log only; the client is told just which command
        // failed.
        log::Line("EjecutarSQL " + command->name.toStdString() + ": " + error.what());
        return {{"result", 0},
                {"error", "La base de datos no pudo ejecutar la sentencia de " +
                              command->name.toStdString() + "."}};
    }
    return {{"result", 1}, {"error", ""}};
}

json BuscarFechaServidor() {
    return {{"value", iso::DateTimeText(clock::LocalSecond(), 'T').toStdString()}};
}

} // namespace qgn::server::methods
