/*
 * Reads a calendar type's year from the server and renders its day counts as JSON or as a
 * fixed-width table. ReadYearPage is the one step that needs the open connection: it fills a page
 * with the counts, holiday names, company, user and time. YearJson and YearTable work from that
 * page alone, so the caller may close the connection before using them. Both take their captions
 * from the season of the page.
 */
#include "tools/qgncalen/YearCommand.h"
#include "toolkit/types/Index.h"
#include "tools/qgncalen/CalenOutput.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "suite/OQuorvaCliente/SWorkingDays.h"

using nlohmann::json;
using qv::calendar::KindCounts;

namespace {

// A company absent from the login's list is shown by its number alone.
QString CompanyName(const SDCOMConnection& connection, int company) {
    for (const SCompanyInfo& info : connection.LoginInfo().companies) {
        if (info.codEmpr == company) {
            return QStringLiteral("%1 %2").arg(company).arg(info.nomEmpr);
        }
    }
    return QString::number(company);
}

// The keys stay the same in every season; the wording that varies goes separately, in the captions
// of YearJson.
json CountsJson(const KindCounts& counts) {
    return {{"habiles", counts.habiles},
            {"dominicales", counts.dominicales},
            {"festivos", counts.festivos},
            {"otros", counts.otros},
            {"laborables", counts.laborables},
            {"stored", counts.stored},
            {"days", counts.days}};
}

// Needs seven widths: the first for the name, the other six for the values. The order of values
// must match the titles in YearTable, or numbers would stand under the wrong caption.
QString Row(const QString& name, const KindCounts& counts, const QList<int>& widths) {
    const int values[] = {counts.habiles, counts.dominicales, counts.festivos,
                          counts.otros,   counts.laborables,  counts.stored};
    QString line = name.leftJustified(widths[0]);
    for (int i = 0; i < 6; ++i) {
        line += QStringLiteral("  ") + QString::number(values[i]).rightJustified(widths[i + 1]);
    }
    return line + QStringLiteral("\n");
}

} // namespace

TRcPaginaAnio ReadYearPage(SDCOMConnection& connection, const CalenOptions& options, int company) {
    SWorkingDays days(connection, {company, options.initials, options.type});
    // The page has to be read first, as the holiday names and the fields below are added to it.
    TRcPaginaAnio page = LeerPaginaAnio(days, options.year);
    // The PDF lists the holidays with their names, as the year window does.
    LeerNombresDeFestivos(connection, {company, options.initials, options.type}, page);
    page.Empresa = CompanyName(connection, company);
    // The name from the login wins; the one given in the options is used when the login carries
    // none.
    page.Usuario =
        connection.LoginInfo().user.isEmpty() ? options.user : connection.LoginInfo().user;
    // Local time of the reading, not of the printing.
    page.Hora = QDateTime::currentDateTime();
    return page;
}

json YearJson(const TRcPaginaAnio& page, int company) {
    const qv::calendar::CountCaptions captions = qv::calendar::CaptionsFor(page.Anio.season);
    json months = json::array();
    for (int m = 1; m <= 12; ++m) {
        // Months run from 1 to 12 but perMonth starts at 0, so March, month 3, is read from index
        // 2.
        json month = CountsJson(page.Anio.perMonth.at(qv::Index(m - 1)));
        month["month"] = m;
        month["name"] = TPaginaAnio::NombreDelMes(m).toStdString();
        months.push_back(std::move(month));
    }
    return {{"calendar",
             {{"cod_empr", company},
              {"ini_tipc", page.IniTipc.toStdString()},
              {"cod_tipc", page.CodigoTipo},
              {"nom_tipc", page.NombreTipo.toStdString()}}},
            {"year", page.Anio.year},
            {"season", page.Anio.season},
            {"captions",
             {{"habiles", captions.habiles},
              {"dominicales", captions.dominicales},
              {"festivos", captions.festivos},
              {"otros", captions.otros},
              {"laborables", captions.laborables}}},
            {"months", std::move(months)},
            {"total", CountsJson(page.Anio.total)}};
}

QString YearTable(const TRcPaginaAnio& page, int company) {
    const qv::calendar::CountCaptions captions = qv::calendar::CaptionsFor(page.Anio.season);
    const QStringList titles = {QStringLiteral("Mes"),
                                QString::fromStdString(captions.habiles),
                                QString::fromStdString(captions.dominicales),
                                QString::fromStdString(captions.festivos),
                                QString::fromStdString(captions.otros),
                                QString::fromStdString(captions.laborables),
                                QStringLiteral("Guardados")};
    QList<int> widths;
    for (const QString& title : titles) {
        // A caption of 11 letters makes a column of 11, while one of 3 still gets 4, which leaves
        // room for the numbers below short captions.
        widths << qMax(static_cast<int>(title.size()), 4);
    }
    // The first column is sized for the month names below it, not for its title "Mes". A name over
    // ten characters would not be cut but would shift its row.
    widths[0] = 10;
    QString table = QStringLiteral("Calendario %1 %2 %3, empresa %4, año %5\n")
                        .arg(page.IniTipc)
                        .arg(page.CodigoTipo)
                        .arg(Printable(page.NombreTipo))
                        .arg(company)
                        .arg(page.Anio.year);
    QString header = titles[0].leftJustified(widths[0]);
    // Starts at 1 because the first title is aligned left, like the names in Row, and the others
    // right, like the numbers.
    for (int i = 1; i < titles.size(); ++i) {
        header += QStringLiteral("  ") + titles[i].rightJustified(widths[i]);
    }
    table += header + QStringLiteral("\n");
    for (int m = 1; m <= 12; ++m) {
        table += Row(TPaginaAnio::NombreDelMes(m), page.Anio.perMonth.at(qv::Index(m - 1)), widths);
    }
    table += Row(QStringLiteral("Año"), page.Anio.total, widths);
    return table;
}
