// qgncalen: asks the application server how a calendar type classifies its days, with the
// session values of the host, and prints a table or JSON.
#include "CalenOptions.h"
#include "CalenOutput.h"
#include "HolidaysCommand.h"

#include <QCoreApplication>
#include <QStringList>
#include <SDCOMConnection.h>
#include <SWorkingDays.h>
#include <iostream>

namespace {

void PrintError(const QString& message) {
    std::cerr << "qgncalen: " << message.toStdString() << "\n";
}

// The company asked for, or the user's only company when none was named.
int ChooseCompany(const CalenOptions& options, const SLoginInfo& login) {
    if (options.company) {
        return *options.company;
    }
    if (login.companies.size() == 1) {
        return login.companies.front().codEmpr;
    }
    QStringList codes;
    for (const SCompanyInfo& company : login.companies) {
        codes << QString::number(company.codEmpr);
    }
    throw qv::Exception(
        QStringLiteral("indique la empresa con --company N (el usuario %1 tiene acceso a: %2)")
            .arg(login.user, codes.isEmpty() ? QStringLiteral("ninguna") : codes.join(", ")));
}

CalenAnswer Ask(SDCOMConnection& connection, const CalenOptions& options) {
    CalenAnswer answer;
    answer.key = {ChooseCompany(options, connection.LoginInfo()), options.initials, options.type};
    answer.habil = options.habil;
    answer.call = options.call;
    answer.from = options.from;
    answer.to = options.to;
    answer.date = options.date;
    answer.inclusive = options.inclusive;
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
        answer.days = {days.Prev(options.date)};
    }
    answer.nomTipc = days.NomTipc();
    return answer;
}

int Run(const CalenOptions& options) {
    QString password;
    if (auto error = ReadCalenPassword(options, password)) {
        PrintError(*error);
        return 2;
    }
    SConnectionSettings settings;
    settings.protocol = options.protocol;
    settings.alias = options.alias;
    settings.server = options.server;
    settings.user = options.user;
    settings.password = password;
    settings.caFile =
        options.caFile.isEmpty() ? qEnvironmentVariable("QUORVA_CA_FILE") : options.caFile;
    SDCOMConnection connection;
    connection.SetSettings(settings);
    connection.Open();
    const CalenAnswer answer = Ask(connection, options);
    connection.Close();
    if (options.json) {
        std::cout << CalenJson(answer).dump(2) << "\n";
    } else {
        std::cout << CalenTable(answer).toStdString();
    }
    return 0;
}

// The offline evaluation needs no session: it is read and run apart from the server calls.
int Holidays(const QStringList& arguments) {
    if (arguments.contains(u"--help") || arguments.contains(u"-h")) {
        std::cout << CalenUsage().toStdString();
        return 0;
    }
    const auto read = ReadHolidaysOptions(arguments);
    if (const QString* error = std::get_if<QString>(&read)) {
        PrintError(*error + QStringLiteral("\n") + CalenUsage());
        return 2;
    }
    try {
        RunHolidays(std::get<HolidaysOptions>(read), QCoreApplication::applicationDirPath());
        return 0;
    } catch (const std::exception& error) {
        PrintError(QString::fromUtf8(error.what()));
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Asked for alone, the version needs no query and no session values.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::cout << "qgncalen " << QGN_VERSION << "\n";
        return 0;
    }
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!arguments.isEmpty() && arguments.front() == u"holidays") {
        return Holidays(arguments.mid(1));
    }
    const auto read = ReadCalenOptions(arguments);
    if (const QString* error = std::get_if<QString>(&read)) {
        PrintError(*error + QStringLiteral("\n") + CalenUsage());
        return 2;
    }
    const CalenOptions& options = std::get<CalenOptions>(read);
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
