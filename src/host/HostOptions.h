#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// What quorva-host is asked to do: which module to load and the nine values it hands over.
// The password is never among the options: only where to read it from.
struct THostOptions {
    QString modulo;
    QString protocolo = QStringLiteral("local");
    QString alias;
    QString servidor;
    QString usuario;
    QString ficheroClave;        // --password-file
    bool claveDeEntrada = false; // --password-stdin
    QString empresa;
    QString parametros;
    QString cliente;
    QString captura;   // --screenshot FILE.png
    QString autoridad; // --ca-file: the authority trusted over https instead of the system's
    bool ayuda = false;
    bool version = false;
};

// Reads the command line (without the program name). A settings file given with
// --settings supplies the same values under the same names (module=, protocol=, ...);
// what the command line says wins. Returns the options or a message for the user.
std::variant<THostOptions, QString> ReadOptions(const QStringList& pSlArgumentos);

// The default "version;date" of the client when --client is not given.
QString DefaultClient();

// The password: the first line of the file, or of standard input; its line break dropped.
// Gives the password in pStClave (empty with neither option), or returns a message that never
// contains it.
std::optional<QString> ReadPassword(const THostOptions& pOptions, QString& pStClave);

QString HelpText();

// A warning for initials in --params that no calendar of the module uses, or nothing.
std::optional<QString> ParameterNotice(const QString& pStParametros);
