#pragma once

#include "tools/qgncalen/CalenOptions.h"

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

// qgncalen feed create|list|revoke: the subscription feeds of a calendar type, which a calendar
// application reads by their link, made, listed and revoked from a shell.
struct FeedOptions {
    CalenOptions session; // the session and, for create, the calendar type
    QString verb;         // create, list or revoke
    QString name;
    QString days = QStringLiteral("holidays");
    bool workingNote = false;
    std::optional<int> yearsBefore;
    std::optional<int> yearsAfter;
    int id = 0;
    bool json = false;
};

// The words after "feed", or the message that says what is wrong.
std::variant<FeedOptions, QString> ReadFeedOptions(const QStringList& arguments);

// The body of the server's call for the options, in the company given.
nlohmann::json FeedBody(const FeedOptions& options, int company);

// The link a calendar application subscribes to: the server's address and the feed's path; in
// process there is no address to give, so the path alone.
QString FeedLink(const CalenOptions& session, const std::string& path);

// What each call printed as text.
QString CreatedText(const nlohmann::json& created, const QString& link);
QString FeedTable(const nlohmann::json& listed);
QString RevokedText(const nlohmann::json& revoked);
