/*
 * Reads the words of the holidays call made on a calendar type, and puts its JSON answers into
 * text. ReadHolidaysServerOptions starts from the option table and the session reader of
 * qgncalen's other calls, and returns checked options or the message to show. PreviewTable and
 * ApplySummary only format what they are given; a missing key shows as a blank, a dash or a
 * default number, so an incomplete answer can still be printed.
 */
#include "tools/qgncalen/HolidaysServerCommand.h"

#include "tools/qgncalen/CalenOutput.h"

namespace {

// Easter by the Gregorian rule is defined from the calendar's first full year.
constexpr int kFirstYear = 1583;
constexpr int kLastYear = 9999;

// Callers pass null for a missing key, so a missing, a null and a non-text value all come out
// empty.
QString Text(const nlohmann::json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// A side with no kind, null or missing, shows as a dash; tip_dias F with ind_labo N shows as F/N.
QString Kind(const nlohmann::json& value) {
    if (!value.is_object()) {
        return QStringLiteral("-");
    }
    return Text(value.value("tip_dias", nlohmann::json())) + u'/' +
           Text(value.value("ind_labo", nlohmann::json()));
}

// Five widths serve six cells, since the last one, the names, is left unpadded. A longer cell is
// not cut but moves the rest of its line.
QString Row(const QStringList& cells) {
    static const int widths[] = {10, 9, 9, 8, 16};
    QStringList padded;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        padded << (i + 1 < cells.size() ? cells[i].leftJustified(widths[i]) : cells[i]);
    }
    return padded.join(QStringLiteral("  ")) + u'\n';
}

} // namespace

std::variant<HolidaysServerOptions, QString>
ReadHolidaysServerOptions(const QStringList& arguments) {
    // qgncalen's own options, as for the other calls, and the holidays' words after them.
    static const qv::OptionTable table = [] {
        // The words read below but not added here, such as apply, json, year and years, have to
        // come from this shared table.
        qv::OptionTable holidaysTable = CalenTable(false);
        // holidays-dir is listed as refused, not left out, so that it can be answered with the
        // reason instead of as an unknown option.
        holidaysTable.Add({{"fill-year", qv::OptionKind::Flag},
                           {"local-rules", qv::OptionKind::Flag},
                           {"country", qv::OptionKind::Value},
                           {"region", qv::OptionKind::Value},
                           {"holidays-dir", qv::OptionKind::Refused}});
        return holidaysTable;
    }();
    const auto read = qv::ReadCommandLine(arguments, table);
    if (const qv::CommandError* error = std::get_if<qv::CommandError>(&read)) {
        // The word is tested as well as the fault, so another refused option keeps the shared
        // message.
        if (error->fault == qv::CommandFault::RefusedOption && error->word == u"holidays-dir") {
            return QStringLiteral("con --type las reglas son las del servidor: --holidays-dir "
                                  "solo vale sin --type");
        }
        return CalenCommandLineMessage(*error);
    }
    const qv::CommandLine& line = std::get<qv::CommandLine>(read);
    HolidaysServerOptions options;
    options.apply = line.flags.contains(QStringLiteral("apply"));
    options.fillYear = line.flags.contains(QStringLiteral("fill-year"));
    options.json = line.flags.contains(QStringLiteral("json"));
    const bool localRules = line.flags.contains(QStringLiteral("local-rules"));
    const QString country = line.Value(QStringLiteral("country"));
    const QString region = line.Value(QStringLiteral("region"));
    if (line.Has(QStringLiteral("years"))) {
        const QString value = line.Value(QStringLiteral("years"));
        bool ok = false;
        const int number = value.toInt(&ok);
        // 1 and 10 are taken, 0 and 11 refused; without the option the default of one year stays.
        if (!ok || number < 1 || number > 10) {
            return QStringLiteral("--years espera de 1 a 10 años, no «%1»").arg(value);
        }
        options.years = number;
    }
    // Tested before the conversion, as an absent year would otherwise fail it and be reported as
    // out of range with an empty quote.
    if (!line.Has(QStringLiteral("year"))) {
        return QStringLiteral("falta el año: --year AAAA");
    }
    const QString year = line.Value(QStringLiteral("year"));
    bool ok = false;
    options.year = year.toInt(&ok);
    if (!ok || options.year < kFirstYear || options.year > kLastYear) {
        return QStringLiteral("--year espera un año entre %1 y %2, no «%3»")
            .arg(kFirstYear)
            .arg(kLastYear)
            .arg(year);
    }
    // Filling happens only as part of a write, so in a preview the flag is turned away instead of
    // being ignored in silence.
    if (options.fillYear && !options.apply) {
        return QStringLiteral("--fill-year completa los años al escribir: va con --apply");
    }
    // settings is filled only when there is a country, so these two words would otherwise be
    // dropped without notice.
    if (country.isEmpty() && (!region.isEmpty() || localRules)) {
        return QStringLiteral("--region y --local-rules van con --country; sin él se usan los "
                              "ajustes del tipo de calendario");
    }
    // Left unset, settings means that the type's own are used. Both codes are put in capitals, so
    // es and ES ask for the same rules.
    if (!country.isEmpty()) {
        options.settings = SHolidaySettings{country.toUpper(), region.toUpper(), localRules};
    }
    // Comes last, so a mistake in the holidays' own words is reported before one in the session. A
    // result here is the message to show; none lets the options through.
    if (auto error = ReadCalenSession(line, options.session)) {
        return *error;
    }
    return options;
}

QString PreviewTable(const nlohmann::json& preview) {
    // value() returns a copy, which the const reference keeps alive to the end of the function.
    // The default is an empty object because value() on a null would throw.
    const nlohmann::json& calendar = preview.value("calendar", nlohmann::json::object());
    const nlohmann::json& settings = preview.value("settings", nlohmann::json::object());
    // Country ES with region CT and local rules reads "ES-CT con reglas locales"; with no region
    // the hyphen is left out too.
    QString scope = Text(settings.value("country", nlohmann::json()));
    const QString region = Text(settings.value("region", nlohmann::json()));
    if (!region.isEmpty()) {
        scope += u'-' + region;
    }
    if (settings.value("local_rules", false)) {
        scope += QStringLiteral(" con reglas locales");
    }
    const int rows = static_cast<int>(preview.value("rows", nlohmann::json::array()).size());
    QString text = QStringLiteral("Festivos del tipo %1 %2 (%3) de la empresa %4, %5: año %6")
                       .arg(Text(calendar.value("ini_tipc", nlohmann::json())))
                       .arg(calendar.value("cod_tipc", 0))
                       .arg(Printable(Text(calendar.value("nom_tipc", nlohmann::json()))))
                       .arg(calendar.value("cod_empr", 0))
                       .arg(scope)
                       .arg(preview.value("year", 0));
    // years counts the first one as well: 3 from 2025 reads "año 2025 y los 2 siguientes", and 1
    // adds nothing.
    const int years = preview.value("years", 1);
    if (years > 1) {
        text += QStringLiteral(" y los %1 siguientes").arg(years - 1);
    }
    text += QStringLiteral(": %1\n").arg(Count(rows, "fila", "filas"));
    text += Row({"Fecha", "Día", "Propuesto", "Guardado", "Estado", "Nombres"});
    for (const nlohmann::json& row : preview.value("rows", nlohmann::json::array())) {
        QStringList names;
        for (const nlohmann::json& name : row.value("names", nlohmann::json::array())) {
            names << Printable(Text(name));
        }
        // The cells follow the order of the heading above. A row with no names has no holiday to
        // show, so its last cell says that the date goes back to its weekday.
        text += Row({Text(row.value("date", nlohmann::json())),
                     Text(row.value("weekday", nlohmann::json())),
                     Kind(row.value("proposed", nlohmann::json())),
                     Kind(row.value("stored", nlohmann::json())),
                     Text(row.value("status", nlohmann::json())),
                     names.isEmpty() ? QStringLiteral("(vuelve al día de la semana)")
                                     : names.join(QStringLiteral("; "))});
    }
    return text;
}

// generation, written and filled are read from the answer, with 0 for a missing one, while
// accepted and left are the caller's own counts. Each arg fills the lowest marker still open, so
// their order has to follow the numbers in the text.
QString ApplySummary(const nlohmann::json& applied, int accepted, int left) {
    return QStringLiteral("Generación %1: %2 escritos de %3 aplicadas, %4 completados con su valor "
                          "por defecto; %5 sin aplicar (manual o sujeto a decreto)\n")
        .arg(applied.value("generation", 0))
        .arg(Count(applied.value("written", 0), "día", "días"))
        .arg(Count(accepted, "fila", "filas"))
        .arg(Count(applied.value("filled", 0), "día", "días"))
        .arg(Count(left, "fila", "filas"));
}
