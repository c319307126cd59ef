/*
 * Moves a calendar type's days between files and the server by way of one SDayFiles object built
 * for the connection and the key. Export asks it for the finished bytes and sends them to standard
 * output or to a file. Import reads a whole file, has it parsed, previews the result against the
 * stored days and writes only when apply is set, then reports as JSON or as text. Local file
 * errors are raised as qv::Exception, and a normal end returns 0.
 */
#include "tools/qgncalen/FilesCommand.h"

#include "suite/OQuorvaOPR/SDCOMConnection.h"
#include "suite/OQuorvaOPR/SDayFiles.h"
#include <QDate>
#include <QFile>
#include <QSaveFile>
#include <iostream>
#include <nlohmann/json.hpp>

namespace {

int Export(SDayFiles& files, const CalenOptions& options) {
    SExportRequest request;
    request.from = options.from;
    request.to = options.to;
    // Only the exact word ics selects iCalendar; any other value of the option falls to CSV.
    request.format = options.format == u"ics" ? SFileFormat::Ics : SFileFormat::Csv;
    request.defaults = options.defaults;
    request.restDays = options.restDays;
    const std::string bytes = files.Export(request);
    // The bytes go out exactly as built, with no message or line end added, so the output can be
    // redirected into a file.
    if (options.output.isEmpty()) {
        std::cout << bytes;
        return 0;
    }
    // Written whole or not at all: a failed export never leaves half a file where an older one was.
    QSaveFile out(options.output);
    // The order matters: open, write, then commit, which puts the temporary file in the place of
    // the target. A short write counts as a failure, and the short-circuit then skips commit, so
    // the previous file stays.
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !out.commit()) {
        throw qv::Exception(
            QStringLiteral("no se pudo escribir «%1»: %2").arg(options.output, out.errorString()));
    }
    return 0;
}

std::string ReadWhole(const QString& name) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        throw qv::Exception(
            QStringLiteral("no se puede leer el archivo «%1»: %2").arg(name, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    // Built with an explicit length, so a zero byte in the file does not cut the contents short.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void PrintPreview(const std::vector<SImportRow>& rows) {
    std::cout << "fecha       archivo  guardado  estado      nombre\n";
    for (const SImportRow& row : rows) {
        // A null stored kind means there is no stored day to compare with, shown as a dash;
        // otherwise kind and flag are joined, as F and N into FN.
        const QString stored = row.storedTipDias.isNull()
                                   ? QStringLiteral("-")
                                   : QString(row.storedTipDias) + QString(row.storedIndLabo);
        // Negative field widths align to the left: two characters for the stored pair and eleven
        // for the status, to stay under the captions above.
        std::cout << QStringLiteral("%1  %2       %3        %4 %5\n")
                         .arg(row.fecha, QString(row.tipDias) + QString(row.indLabo))
                         .arg(stored, -2)
                         .arg(row.status, -11)
                         .arg(row.nombre)
                         .toStdString();
    }
}

int Import(SDayFiles& files, const CalenOptions& options) {
    const std::string bytes = ReadWhole(options.file);
    const int thisYear = QDate::currentDate().year();
    // Zero means not given, and each bound has its own default. Run in 2025 without either, the
    // import covers 2025 to 2026; with only a first year of 2024 it covers 2024 to 2026.
    const int first = options.firstYear ? options.firstYear : thisYear;
    const int last = options.lastYear ? options.lastYear : thisYear + 1;
    // The format is guessed from the file name and at most the first 64 bytes; substr accepts a
    // shorter file, even an empty one.
    const auto contents = files.Read(bytes, GuessFileFormat(options.file, bytes.substr(0, 64)),
                                     std::chrono::year(first), std::chrono::year(last));
    // Taken before Apply, so the rows shown describe the days as they were stored before this run
    // wrote anything.
    const std::vector<SImportRow> rows = files.Preview(contents);
    int manual = 0;
    nlohmann::json preview = nlohmann::json::array();
    for (const SImportRow& row : rows) {
        // The comparison adds 1 or 0; the total feeds the closing note of the text output.
        manual += row.status == u"manual";
        preview.push_back({{"fec_cale", row.fecha.toStdString()},
                           {"tip_dias", QString(row.tipDias).toStdString()},
                           {"ind_labo", QString(row.indLabo).toStdString()},
                           {"nom_fest", row.nombre.toStdString()},
                           {"status", row.status.toStdString()}});
    }
    nlohmann::json answer = {{"rows", preview}};
    if (options.apply) {
        // Apply receives the parsed contents, not the preview rows. The written key exists only
        // after this step, and the text branch reads it under the same apply condition.
        const SImportResult result = files.Apply(contents);
        answer["written"] = result.written;
    }
    if (options.json) {
        std::cout << answer.dump(2) << "\n";
        return 0;
    }
    PrintPreview(rows);
    if (options.apply) {
        std::cout << "Grabados " << answer["written"].get<int>() << " días.";
    } else {
        std::cout << "Vista previa: no se ha grabado nada (--apply lo graba).";
    }
    if (manual) {
        std::cout << " Los " << manual
                  << " días manuales no se cambian desde aquí: márquelos en «Archivos...».";
    }
    std::cout << "\n";
    return 0;
}

} // namespace

int RunFiles(SDCOMConnection& connection, const CalenOptions& options, const SCalendarKey& key) {
    SDayFiles files(connection, key);
    // Whatever is not export is run as an import, so the caller must pass no other call here.
    return options.call == u"export" ? Export(files, options) : Import(files, options);
}
