// qgncalen: asks the application server how a calendar type classifies its days, or what was
// changed in it, with the session values of the host, and prints a table or JSON.
#include "tools/qgncalen/CalenOptions.h"
#include "tools/qgncalen/CalenOutput.h"
#include "tools/qgncalen/ExplainCommand.h"
#include "tools/qgncalen/FeedCommand.h"
#include "tools/qgncalen/FilesCommand.h"
#include "tools/qgncalen/HistoryCommand.h"
#include "tools/qgncalen/HolidaysCommand.h"
#include "tools/qgncalen/HolidaysServerCommand.h"
#include "tools/qgncalen/PutBackCommand.h"
#include "tools/qgncalen/WatchCommand.h"
#include "tools/qgncalen/YearCommand.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "suite/OQuorvaCliente/SWorkingDays.h"
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <iostream>
#include <memory>
#include <string_view>

namespace {

// Messages go to the error stream, so a table or JSON sent to a file or a pipe stays free of them.
void PrintError(const QString& message) {
    std::cerr << "qgncalen: " << message.toStdString() << "\n";
}

// A mistake in the options: the message and where the options are told, not the whole usage,
// which would push the message out of sight.
void PrintOptionError(const QString& message) {
    PrintError(message);
    // A message that already names --help gets no second pointer to it.
    if (!message.contains(u"--help")) {
        std::cerr << "qgncalen --help muestra las consultas y sus opciones.\n";
    }
}

// The company asked for, or the user's only company when none was named.
int ChooseCompany(const CalenOptions& options, const SLoginInfo& login) {
    // A company given by the user is returned as it is, without looking it up in the login's list.
    if (options.company) {
        return *options.company;
    }
    if (login.companies.size() == 1) {
        return login.companies.front().codEmpr;
    }
    // Reached with no company or with several. The message lists the codes, as in "1, 4", or says
    // "ninguna"; the callers' handlers turn the exception into exit code 1.
    QStringList codes;
    for (const SCompanyInfo& company : login.companies) {
        codes << QString::number(company.codEmpr);
    }
    throw qv::Exception(
        QStringLiteral("indique la empresa con --company N (el usuario %1 tiene acceso a: %2)")
            .arg(login.user, codes.isEmpty() ? QStringLiteral("ninguna") : codes.join(", ")));
}

// Runs one of the day queries and gathers the result with the question that produced it, so
// CalenJson and CalenTable need nothing but the answer. The connection must be open, since the
// company may come from its login.
CalenAnswer Ask(SDCOMConnection& connection, const CalenOptions& options) {
    CalenAnswer answer;
    answer.key = {ChooseCompany(options, connection.LoginInfo()), options.initials, options.type};
    answer.habil = options.habil;
    answer.call = options.call;
    answer.from = options.from;
    answer.to = options.to;
    answer.date = options.date;
    answer.inclusive = options.inclusive;
    // The step is signed: add keeps the user's number, next is 1, and the remaining calls get -1,
    // which for prev means one day back.
    answer.n = options.call == u"add" ? options.n : (options.call == u"next" ? 1 : -1);

    SWorkingDays days(connection, answer.key,
                      options.habil ? SWorkingRule::Habil : SWorkingRule::Laborable);
    if (options.call == u"days") {
        answer.days = days.Days(options.from, options.to);
    } else if (options.call == u"count") {
        answer.count = days.Count(options.from, options.to, options.inclusive);
    } else if (options.call == u"add") {
        answer.days = {days.Add(options.date, options.n)};
    } else if (options.call == u"next") {
        answer.days = {days.Next(options.date)};
    } else {
        // The last branch takes any call not named above as prev, so Run must have dealt with
        // year, export, import, explain and history before calling Ask.
        answer.days = {days.Prev(options.date)};
    }
    answer.nomTipc = days.NomTipc();
    return answer;
}

// Opens the session of the options; the password's error, if any, is returned for exit code 2.
std::optional<QString> OpenConnection(const CalenOptions& options, SDCOMConnection& connection) {
    // The password is read before the connection is touched, so an error here is returned with
    // nothing opened. Exceptions raised while opening are not caught and reach the caller's
    // handler, which gives exit code 1.
    QString password;
    if (auto error = ReadCalenPassword(options, password)) {
        return error;
    }
    SConnectionSettings settings;
    settings.protocol = options.protocol;
    settings.alias = options.alias;
    settings.server = options.server;
    settings.user = options.user;
    settings.password = password;
    // A file named in the options wins over the environment variable; with neither, the setting is
    // empty.
    settings.caFile =
        options.caFile.isEmpty() ? qEnvironmentVariable("QUORVA_CA_FILE") : options.caFile;
    // Open works with the stored settings, so they have to be set before it.
    connection.SetSettings(settings);
    connection.Open();
    return std::nullopt;
}

// Serves the queries that ReadCalenOptions reads in full. Returns 2 for a password error;
// exceptions go up to main, which returns 1. The branches are tried by name, and what is left
// falls through to Ask.
int Run(const CalenOptions& options) {
    SDCOMConnection connection;
    if (auto error = OpenConnection(options, connection)) {
        PrintError(*error);
        return 2;
    }
    if (options.call == u"year") {
        const int company = ChooseCompany(options, connection.LoginInfo());
        const TRcPaginaAnio page = ReadYearPage(connection, options, company);
        // The page already holds what the PDF, the JSON and the table need, so the session is not
        // kept open while they are made.
        connection.Close();
        // The PDF comes in addition to the output: the table or JSON is still printed after it.
        if (!options.pdf.isEmpty()) {
            TPaginaAnio::EscribirPdf(options.pdf, page);
        }
        if (options.json) {
            std::cout << YearJson(page, company).dump(2) << "\n";
        } else {
            std::cout << YearTable(page, company).toStdString();
        }
        return 0;
    }
    if (options.call == u"export" || options.call == u"import") {
        const SCalendarKey key{ChooseCompany(options, connection.LoginInfo()), options.initials,
                               options.type};
        // RunFiles works through the connection, so it is closed only afterwards, and its result
        // becomes the exit code.
        const int code = RunFiles(connection, options, key);
        connection.Close();
        return code;
    }
    if (options.call == u"explain") {
        const SCalendarKey key{ChooseCompany(options, connection.LoginInfo()), options.initials,
                               options.type};
        const nlohmann::json explanation =
            FetchExplanation(connection, key, options.date.ToQDate());
        connection.Close();
        // Both sides of the choice are std::string; dump adds no line end, so one is appended.
        std::cout << (options.json ? explanation.dump(2) + "\n"
                                   : ExplanationText(explanation).toStdString());
        return 0;
    }
    if (options.call == u"history") {
        const SCalendarKey key{ChooseCompany(options, connection.LoginInfo()), options.initials,
                               options.type};
        const nlohmann::json history = FetchHistory(connection, key, options);
        connection.Close();
        std::cout << (options.json ? history.dump(2) + "\n" : HistoryTable(history).toStdString());
        return 0;
    }
    const CalenAnswer answer = Ask(connection, options);
    connection.Close();
    if (options.json) {
        std::cout << CalenJson(answer).dump(2) << "\n";
    } else {
        std::cout << CalenTable(answer).toStdString();
    }
    return 0;
}

// The preview of a type, and with --apply its write: unattended, so only the rows a user would
// leave checked in the dialog are written, never a "manual" or "sujeto a decreto" one.
int HolidaysOfType(const HolidaysServerOptions& options) {
    SDCOMConnection connection;
    if (auto error = OpenConnection(options.session, connection)) {
        PrintError(*error);
        return 2;
    }
    const SCalendarKey key{ChooseCompany(options.session, connection.LoginInfo()),
                           options.session.initials, options.session.type};
    SHolidays holidays(connection);
    // Computed by the server without writing; the rows to apply are picked from this reply below.
    const nlohmann::json preview =
        holidays.Preview(key, options.year, options.years, options.settings);
    // On the error stream, as the offline holidays command says it: the output stays as it was.
    if (const auto notice = preview.find("notice");
        notice != preview.end() && notice->is_string() && !notice->get<std::string>().empty()) {
        std::cerr << "qgncalen: aviso: " << notice->get<std::string>() << "\n";
    }
    // Without --apply the command ends here, with nothing written.
    if (!options.apply) {
        connection.Close();
        std::cout << (options.json ? preview.dump(2) + "\n" : PreviewTable(preview).toStdString());
        return 0;
    }
    // The accepted rows come from the preview above, and Apply gets the same key, years and
    // settings, so the write answers the same question as the preview.
    const nlohmann::json accepted = SHolidays::DefaultAccepted(preview);
    const nlohmann::json applied = holidays.Apply(key, options.year, options.years, accepted,
                                                  options.fillYear, options.settings);
    connection.Close();
    // Rows the user still has to decide on: a preview of 12 rows with 9 accepted leaves 3.
    const int left = static_cast<int>(preview["rows"].size() - accepted.size());
    if (options.json) {
        // The reply is copied so that the two counts, which are worked out here, can be added to
        // the JSON.
        nlohmann::json out = applied;
        out["applied_rows"] = accepted.size();
        out["left_rows"] = left;
        std::cout << out.dump(2) << "\n";
    } else {
        std::cout << ApplySummary(applied, static_cast<int>(accepted.size()), left).toStdString();
    }
    return 0;
}

// Separates the two kinds of failure: mistakes in the words return 2 before any connection is
// made, while failures of the work itself return 1.
int HolidaysOfType(const QStringList& arguments) {
    const auto read = ReadHolidaysServerOptions(arguments);
    if (const QString* error = std::get_if<QString>(&read)) {
        PrintOptionError(*error);
        return 2;
    }
    // The handler for qv::Exception stands before the general one so that its own message is the
    // one printed.
    try {
        return HolidaysOfType(std::get<HolidaysServerOptions>(read));
    } catch (const qv::Exception& error) {
        PrintError(error.Message());
    } catch (const std::exception& error) {
        PrintError(QString::fromUtf8(error.what()));
    }
    return 1;
}

// An undo, or a restore's preview and with --apply the write of all its rows: unattended, as
// the dialog would write them with every row left ticked.
int PutBack(const PutBackOptions& options) {
    SDCOMConnection connection;
    if (auto error = OpenConnection(options.session, connection)) {
        PrintError(*error);
        return 2;
    }
    // Undo sends no company, so none is chosen: a user with several companies can undo without
    // naming one. The 0 is never sent, as PutBackBody ignores it for that verb.
    const int company =
        options.verb == u"restore" ? ChooseCompany(options.session, connection.LoginInfo()) : 0;
    // The verb goes straight into the path, which relies on main letting only "undo" and "restore"
    // through.
    const std::string path = "/v1/putback/" + options.verb.toStdString();
    const nlohmann::json body = PutBackBody(options, company);
    // For undo this call is the whole operation. For restore it is the preview, because
    // PutBackBody sends apply as false.
    nlohmann::json reply = connection.Call("POST", path, body);
    // The text is built now because an apply replaces reply below, and the preview would be lost.
    QString text = options.verb == u"undo" ? UndoneText(reply) : RestorePreviewText(reply);
    // The second call is made only if there is a day or a name to restore. A missing key reads as
    // null here, which counts as empty, so neither can trigger a write. For undo, apply stays
    // false.
    if (options.apply && (!reply["rows"].empty() || !reply["name"].is_null())) {
        reply = connection.Call("POST", path, ApplyBody(body, reply));
        text += RestoredText(reply);
    }
    connection.Close();
    // After an apply, JSON output holds the reply of the write alone, while the text shows the
    // preview followed by the result.
    std::cout << (options.json ? reply.dump(2) + "\n" : text.toStdString());
    return 0;
}

int PutBack(const QString& verb, const QStringList& arguments) {
    // Help is looked for before parsing, so "restore --help" prints the usage and returns 0
    // instead of complaining that --at is missing.
    if (arguments.contains(u"--help") || arguments.contains(u"-h")) {
        std::cout << CalenUsage().toStdString();
        return 0;
    }
    const auto read = ReadPutBackOptions(verb, arguments);
    if (const QString* error = std::get_if<QString>(&read)) {
        PrintOptionError(*error);
        return 2;
    }
    try {
        return PutBack(std::get<PutBackOptions>(read));
    } catch (const qv::Exception& error) {
        PrintError(error.Message());
    } catch (const std::exception& error) {
        PrintError(QString::fromUtf8(error.what()));
    }
    return 1;
}

// Carries out one verb on the feeds: the verb chooses the path, the kind of call and the printed
// form. The link is worked out after the connection is closed, as it needs only the options and
// the reply.
int Feed(const FeedOptions& options) {
    SDCOMConnection connection;
    if (auto error = OpenConnection(options.session, connection)) {
        PrintError(*error);
        return 2;
    }
    const int company = ChooseCompany(options.session, connection.LoginInfo());
    // Creating and revoking store something; the list only reads.
    const std::string path = "/v1/feeds/" + options.verb.toStdString();
    const nlohmann::json reply = options.verb == u"list"
                                     ? connection.Call("POST", path, FeedBody(options, company))
                                     : connection.Write(path, FeedBody(options, company));
    connection.Close();
    if (options.verb == u"create") {
        // The reply brings just a path; FeedLink joins it with the session's options into the link
        // the user is given.
        const QString link = FeedLink(options.session, reply.value("path", std::string()));
        if (options.json) {
            nlohmann::json out = reply;
            // Added to a copy of the reply, next to the fields the server sent.
            out["link"] = link.toStdString();
            std::cout << out.dump(2) << "\n";
        } else {
            std::cout << CreatedText(reply, link).toStdString();
        }
        return 0;
    }
    if (options.json) {
        std::cout << reply.dump(2) << "\n";
    } else {
        // Create has returned above, so a verb other than list is shown as a revocation.
        std::cout
            << (options.verb == u"list" ? FeedTable(reply) : RevokedText(reply)).toStdString();
    }
    return 0;
}

int Feed(const QStringList& arguments) {
    if (arguments.contains(u"--help") || arguments.contains(u"-h")) {
        std::cout << CalenUsage().toStdString();
        return 0;
    }
    const auto read = ReadFeedOptions(arguments);
    if (const QString* error = std::get_if<QString>(&read)) {
        PrintOptionError(*error);
        return 2;
    }
    // By now the words have been accepted, so a failure from here on returns 1.
    try {
        return Feed(std::get<FeedOptions>(read));
    } catch (const qv::Exception& error) {
        PrintError(error.Message());
    } catch (const std::exception& error) {
        PrintError(QString::fromUtf8(error.what()));
    }
    return 1;
}

// Has no successful end except --help: following the feed stops by an exception, hence the final
// 1. The three-argument Watch called inside is the global one of WatchCommand.h, found through the
// types of its arguments although this overload hides it from ordinary lookup.
int Watch(const QStringList& arguments) {
    if (arguments.contains(u"--help") || arguments.contains(u"-h")) {
        std::cout << CalenUsage().toStdString();
        return 0;
    }
    const auto read = ReadWatchOptions(arguments);
    if (const QString* error = std::get_if<QString>(&read)) {
        PrintOptionError(*error);
        return 2;
    }
    const WatchOptions& options = std::get<WatchOptions>(read);
    try {
        // Declared inside the try, so the connection is destroyed before a handler prints its
        // message.
        SDCOMConnection connection;
        if (auto error = OpenConnection(options.session, connection)) {
            PrintError(*error);
            return 2;
        }
        // Ends only with the server: a closed or unreachable one raises, and is told as it is.
        Watch(connection, options, ChooseCompany(options.session, connection.LoginInfo()));
    } catch (const qv::Exception& error) {
        PrintError(error.Message());
    } catch (const std::exception& error) {
        PrintError(QString::fromUtf8(error.what()));
    }
    return 1;
}

// The offline evaluation needs no session: it is read and run apart from the server calls.
int Holidays(const QStringList& arguments) {
    if (arguments.contains(u"--help") || arguments.contains(u"-h")) {
        std::cout << CalenUsage().toStdString();
        return 0;
    }
    // The presence of --type decides the route: with it the holidays are previewed or applied on
    // the server, without it they are evaluated offline.
    if (arguments.contains(u"--type")) {
        return HolidaysOfType(arguments);
    }
    const auto read = ReadHolidaysOptions(arguments);
    if (const QString* error = std::get_if<QString>(&read)) {
        PrintOptionError(*error);
        return 2;
    }
    try {
        // applicationDirPath needs the application object, which main creates before any command
        // runs.
        RunHolidays(std::get<HolidaysOptions>(read), QCoreApplication::applicationDirPath());
        return 0;
    } catch (const std::exception& error) {
        PrintError(QString::fromUtf8(error.what()));
    }
    return 1;
}

} // namespace

// The year's PDF is drawn with fonts, which a GUI application provides; it needs no display,
// so unless told otherwise it runs on the offscreen platform.
std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv) {
    // Reads argv directly because the choice has to be made before an application object exists,
    // and QCoreApplication::arguments needs one. It starts at 1 to skip the program's name.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) != "--pdf") {
            continue;
        }
        // The platform is chosen while QGuiApplication is being constructed, so the variable must
        // be set before that. A value already present in the environment is respected.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        return std::make_unique<QGuiApplication>(argc, argv);
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

// Picks the command by its first word and returns its exit code: 0 when done, 2 for mistakes in
// the options or the password, 1 for failures while working. The application is created first and
// lives to the end of main; Qt keeps references to argc and argv, which is why CreateApplication
// takes argc by reference.
int main(int argc, char** argv) {
    const std::unique_ptr<QCoreApplication> application = CreateApplication(argc, argv);
    // Asked for alone, the version needs no query and no session values.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::cout << "qgncalen " << QGN_VERSION << "\n";
        return 0;
    }
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // A command is recognised only as the first word and receives the words after it; the other
    // queries go whole to ReadCalenOptions below.
    if (!arguments.isEmpty() && arguments.front() == u"holidays") {
        return Holidays(arguments.mid(1));
    }
    if (!arguments.isEmpty() && (arguments.front() == u"undo" || arguments.front() == u"restore")) {
        return PutBack(arguments.front(), arguments.mid(1));
    }
    if (!arguments.isEmpty() && arguments.front() == u"feed") {
        return Feed(arguments.mid(1));
    }
    if (!arguments.isEmpty() && arguments.front() == u"watch") {
        return Watch(arguments.mid(1));
    }
    const auto read = ReadCalenOptions(arguments);
    if (const QString* error = std::get_if<QString>(&read)) {
        PrintOptionError(*error);
        return 2;
    }
    const CalenOptions& options = std::get<CalenOptions>(read);
    // Reached only if the words were read without error, and before Run opens a connection.
    if (options.help) {
        std::cout << CalenUsage().toStdString();
        return 0;
    }
    try {
        return Run(options);
    } catch (const qv::Exception& error) {
        PrintError(error.Message());
    } catch (const std::exception& error) {
        PrintError(QString::fromUtf8(error.what()));
    }
    return 1;
}
