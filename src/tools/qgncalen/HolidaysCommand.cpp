/*
 * Evaluates a country's holiday rules for one year and prints the days as a table or as JSON.
 * ReadHolidaysOptions turns the words into options or into a message; RunHolidays then finds the
 * rules' directory, loads the catalog, asks it for the days and passes them to HolidaysJson or
 * HolidaysTable. RunHolidays does not itself check the country or the year's range, so its options
 * should come from the reader.
 */
#include "tools/qgncalen/HolidaysCommand.h"

#include "tools/qgncalen/CalenOutput.h"

#include "toolkit/options/OptionTable.h"

#include <iostream>

namespace {

// Easter by the Gregorian rule is defined from the calendar's first full year.
constexpr int kFirstYear = 1583;
// Keeps the year to the four digits that Iso and the ten-column date cell are laid out for.
constexpr int kLastYear = 9999;

// Zeros fill each part, so 6 January 2025 gives 2025-01-06, and texts of this form sort by date.
QString Iso(const std::chrono::year_month_day& date) {
    return QString::asprintf("%04d-%02u-%02u", static_cast<int>(date.year()),
                             static_cast<unsigned>(date.month()),
                             static_cast<unsigned>(date.day()));
}

QString WeekdayName(const std::chrono::year_month_day& date) {
    // The order follows c_encoding, which counts from Sunday as 0: 6 January 2025 is a Monday,
    // gives 1 and so "lunes".
    static const QStringList names = {"domingo", "lunes",   "martes", "miércoles",
                                      "jueves",  "viernes", "sábado"};
    return names.value(
        static_cast<qsizetype>(std::chrono::weekday(std::chrono::sys_days(date)).c_encoding()));
}

// The last cell is not padded, so the four widths serve a row of at most five cells; a sixth would
// need another width. A cell longer than its width is kept whole.
QString Row(const QStringList& cells) {
    static const int widths[] = {10, 9, 4, 9};
    QStringList padded;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        padded << (i + 1 < cells.size() ? cells[i].leftJustified(widths[i]) : cells[i]);
    }
    return padded.join(QStringLiteral("  ")) + u'\n';
}

// A day may hold several names, joined by semicolons; the note on the decree is added once, for
// the whole day.
QString Names(const qv::calendar::Holiday& day) {
    QStringList names;
    for (const std::string& name : day.names) {
        names << Printable(QString::fromStdString(name));
    }
    QString text = names.join(QStringLiteral("; "));
    if (day.review) {
        text += QStringLiteral(" (sujeto a decreto)");
    }
    return text;
}

} // namespace

std::variant<HolidaysOptions, QString> ReadHolidaysOptions(const QStringList& arguments) {
    // Built on the first call and kept for later ones.
    static const qv::OptionTable table = [] {
        qv::OptionTable holidaysTable;
        holidaysTable.Add({{"json", qv::OptionKind::Flag},
                           {"country", qv::OptionKind::Value},
                           {"region", qv::OptionKind::Value},
                           {"year", qv::OptionKind::Value},
                           {"holidays-dir", qv::OptionKind::Value}});
        return holidaysTable;
    }();
    const auto read = qv::ReadCommandLine(arguments, table);
    if (const qv::CommandError* error = std::get_if<qv::CommandError>(&read)) {
        // Only a missing value has a message of its own; the other faults get the usage line with
        // the word at fault.
        if (error->fault == qv::CommandFault::MissingValue) {
            return QStringLiteral("falta el valor de %1").arg(error->word);
        }
        return QStringLiteral("opción desconocida «%1» de holidays; se espera --country CC "
                              "[--region RR] --year AAAA [--json] [--holidays-dir CARPETA]")
            .arg(error->word);
    }
    const qv::CommandLine& line = std::get<qv::CommandLine>(read);
    HolidaysOptions options;
    options.json = line.flags.contains(QStringLiteral("json"));
    options.country = line.Value(QStringLiteral("country"));
    options.region = line.Value(QStringLiteral("region"));
    options.dataDir = line.Value(QStringLiteral("holidays-dir"));
    if (line.Has(QStringLiteral("year"))) {
        const QString year = line.Value(QStringLiteral("year"));
        bool ok = false;
        options.year = year.toInt(&ok);
        // A text that is no number fails through ok; 1582 is refused and 1583 taken. The message
        // quotes the word as typed, not the converted number.
        if (!ok || options.year < kFirstYear || options.year > kLastYear) {
            return QStringLiteral("--year espera un año entre %1 y %2, no «%3»")
                .arg(kFirstYear)
                .arg(kLastYear)
                .arg(year);
        }
    }
    // Presence is tested after the year's form, so a bad year is reported before a missing
    // country.
    if (options.country.isEmpty()) {
        return QStringLiteral("falta el país: --country CC (por ejemplo CO)");
    }
    if (!line.Has(QStringLiteral("year"))) {
        return QStringLiteral("falta el año: --year AAAA");
    }
    return options;
}

// ordered_json keeps the keys in the order written here, where plain json would sort them. The two
// codes are made into one-letter strings because a bare char would be stored as a number.
nlohmann::ordered_json HolidaysJson(const std::vector<qv::calendar::Holiday>& days) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const qv::calendar::Holiday& day : days) {
        list.push_back({{"date", Iso(day.date).toStdString()},
                        {"names", day.names},
                        {"tip_dias", std::string(1, day.TipDias())},
                        {"ind_labo", std::string(1, day.IndLabo())},
                        {"review", day.review}});
    }
    return list;
}

QString HolidaysTable(const qv::calendar::CountryRules& country, const QString& region, int year,
                      const std::vector<qv::calendar::Holiday>& days) {
    QString scope = QStringLiteral("%1 (%2)").arg(Printable(QString::fromStdString(country.name)),
                                                  QString::fromStdString(country.code));
    if (!region.isEmpty()) {
        // Put in capitals before it is looked up and shown, so a code typed in small letters gives
        // the same heading. It has to be one of the country's regions.
        const std::string code = region.toUpper().toStdString();
        scope += QStringLiteral(", región %1 (%2)")
                     .arg(Printable(QString::fromStdString(country.regions.at(code))),
                          QString::fromStdString(code));
    }
    QString text = QStringLiteral("Festivos de %1 en %2: %3\n")
                       .arg(scope)
                       .arg(year)
                       .arg(Count(static_cast<long long>(days.size()), "día", "días"));
    // The heading goes through Row as the days do, so both share the same widths.
    text += Row({"Fecha", "Día", "Tipo", "Laborable", "Nombres"});
    for (const qv::calendar::Holiday& day : days) {
        text += Row({Iso(day.date), WeekdayName(day.date), QString(QChar(day.TipDias())),
                     QString(QChar(day.IndLabo())), Names(day)});
    }
    return text;
}

void RunHolidays(const HolidaysOptions& options, const QString& programDir) {
    const auto dir =
        qv::calendar::FindHolidayDir(options.dataDir.toStdString(), programDir.toStdString());
    const auto catalog = qv::calendar::HolidayCatalog::Load(dir);
    // The days are worked out before anything is printed, so a rule error leaves standard output
    // empty.
    const auto days =
        catalog.Holidays(options.country.toStdString(), options.region.toStdString(), options.year);
    const auto& country = catalog.Country(options.country.toStdString());
    // On the error stream, so that what the output holds stays the same for a program reading it.
    if (const std::string notice =
            qv::calendar::UncheckedYearsNotice(country, options.year, options.year);
        !notice.empty()) {
        std::cerr << "qgncalen: aviso: " << notice << "\n";
    }
    if (options.json) {
        std::cout << HolidaysJson(days).dump(2) << "\n";
        return;
    }
    // toStdString gives UTF-8 whatever the locale, as the JSON output is.
    std::cout << HolidaysTable(country, options.region, options.year, days).toStdString();
}
