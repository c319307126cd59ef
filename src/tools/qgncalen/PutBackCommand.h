#pragma once

#include "tools/qgncalen/CalenOptions.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <variant>

// qgncalen undo and qgncalen restore: a change of the history undone, and a calendar type put
// back as it was at a moment, from a shell.
struct PutBackOptions {
    CalenOptions session; // the session and, for restore, the calendar type
    QString verb;         // undo or restore
    long long change = 0; // undo
    QString at;           // restore: the moment as the server reads it, AAAA-MM-DDTHH:MM:SS
    QString from;         // restore: an optional span, AAAA-MM-DD both
    QString to;
    bool apply = false;
    bool json = false;
};

// The words after "undo" or "restore" (verb), or the message that says what is wrong.
std::variant<PutBackOptions, QString> ReadPutBackOptions(const QString& verb,
                                                         const QStringList& arguments);

// The body of the server's call: the undo, or the restore's preview in the company given.
nlohmann::json PutBackBody(const PutBackOptions& options, int company);

// The apply of every row of a preview, as its body: what an unattended restore writes.
nlohmann::json ApplyBody(const nlohmann::json& previewBody, const nlohmann::json& preview);

// What each call prints as text.
QString UndoneText(const nlohmann::json& undone);
QString RestorePreviewText(const nlohmann::json& preview);
QString RestoredText(const nlohmann::json& applied);
