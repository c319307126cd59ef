#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// What quorva-host is asked to do: which module to load and the nine values it hands over.
// The password is never among the options: only where to read it from.
struct HostOptions {
    QString modulePath;
    QString protocol = QStringLiteral("local");
    QString alias;
    QString server;
    QString user;
    QString passwordFile;           // --password-file
    bool passwordFromStdin = false; // --password-stdin
    QString company;
    QString params;
    QString client;
    QString screenshot; // --screenshot FILE.png
    QString caFile;     // --ca-file: the authority trusted over https instead of the system's
    bool help = false;
    bool version = false;
};

// Reads the command line (without the program name). A settings file given with
// --settings supplies the same values under the same names (module=, protocol=, ...);
// what the command line says wins. Returns the options or a message for the user.
std::variant<HostOptions, QString> ReadOptions(const QStringList& args);

// The default "version;date" of the client when --client is not given.
QString DefaultClient();

// The password: the first line of the file, or of standard input; its line break dropped.
// Gives the password in password (empty with neither option), or returns a message that never
// contains it.
std::optional<QString> ReadPassword(const HostOptions& options, QString& password);

QString HelpText();

// A warning for initials in --params that no calendar of the module uses, or nothing.
std::optional<QString> ParameterNotice(const QString& params);
