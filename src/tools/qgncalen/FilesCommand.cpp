/*
 * Moves a calendar type's days between the server and a CSV or iCalendar file. RunFiles builds one
 * SDayFiles for the key and hands it to Export or Import. An import goes from the file's bytes to
 * parsed contents, then to a preview of its rows, and only with --apply to a write; the text and
 * the JSON output both come from those same contents and rows. Errors found here leave as
 * qv::Exception, so the code returned is 0.
 */
#include "tools/qgncalen/FilesCommand.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "suite/OQuorvaCliente/SDayFiles.h"
#include "tools/qgncalen/CalenOutput.h"
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>

namespace {

int Export(SDayFiles& files, const CalenOptions& options) {
    SExportRequest request;
    request.from = options.from;
    request.to = options.to;
    // A format other than ics is exported as CSV with no error, so an unknown word has to be
    // turned away before this point.
    request.format = options.format == u"ics" ? SFileFormat::Ics : SFileFormat::Csv;
    request.defaults = options.defaults;
    request.restDays = options.restDays;
    const std::string bytes = files.Export(request);
    // With no output file the bytes go out with no message around them, so that they can be piped
    // or redirected.
    if (options.output.isEmpty()) {
        std::cout << bytes;
        return 0;
    }
    // Written whole or not at all: a failed export never leaves half a file where an older one was.
    QSaveFile out(options.output);
    // The three steps run in this order and stop at the first that fails; a write that takes fewer
    // bytes than given counts as failed. Only commit puts the new file in the old one's place, and
    // the throw destroys the uncommitted QSaveFile, which discards what it had written.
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
    // Built from pointer and length, so that a zero byte does not cut the text short and IsText
    // gets to see it.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void PrintPreview(const std::vector<SImportRow>& rows) {
    std::cout << "fecha       archivo  guardado  estado      nombre\n";
    for (const SImportRow& row : rows) {
        // A null stored code prints as a dash; otherwise the two letters are joined, F and N
        // giving FN.
        const QString stored = row.storedTipDias.isNull()
                                   ? QStringLiteral("-")
                                   : QString(row.storedTipDias) + QString(row.storedIndLabo);
        // With ten characters for the date, the fields start at columns 0, 12, 21, 31 and 43,
        // under the words of the heading; a change to a gap or a width has to be made in both. The
        // name is filled in last, so a text like %1 inside it is not taken for a marker by a later
        // arg.
        std::cout << QStringLiteral("%1  %2       %3        %4 %5\n")
                         .arg(row.fecha, QString(row.tipDias) + QString(row.indLabo))
                         .arg(stored, -2)
                         .arg(row.status, -11)
                         .arg(Printable(row.nombre))
                         .toStdString();
    }
}

// What of the file was not taken and why, one line each: an event's summary may hold a line
// break or a terminal's escape, written as the tables write them.
std::string LeftOutLines(const qv::calendar::files::FileContents& contents) {
    // Each line ends in a line feed, the last one too; no notes give an empty string.
    std::string out;
    for (const auto& note : contents.leftOut) {
        out += "  " +
               Printable(QString::fromStdString(note.where + ": " + note.message)).toStdString() +
               "\n";
    }
    return out;
}

// A control character other than a line's or a page's end is no part of a CSV or iCalendar
// file: a file of them (a spreadsheet's own format, a picture) is named as such instead of being
// read as a header with no known column.
bool IsText(const std::string& bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](char c) {
        // Compared as unsigned: where char is signed, the bytes of an accented UTF-8 letter are
        // negative, would fall below 0x20 and would have the file refused. An empty file counts as
        // text.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f';
    });
}

// A span from 2025 to 2025 gives "2025", one from 2025 to 2026 gives "2025 a 2026".
std::string YearsText(const qv::calendar::files::YearSpan& years) {
    const int first = static_cast<int>(years.first);
    const int last = static_cast<int>(years.last);
    return first == last ? std::to_string(first)
                         : std::to_string(first) + " a " + std::to_string(last);
}

// Without --years, an iCalendar file is read in the years of its single events, and one of
// recurring events only in this year and the next.
qv::calendar::files::FileContents ReadFile(SDayFiles& files, const CalenOptions& options) {
    const std::string bytes = ReadWhole(options.file);
    const QString name = QFileInfo(options.file).fileName();
    if (!IsText(bytes)) {
        throw qv::Exception(QStringLiteral("«%1» no es un archivo de texto: elija un archivo CSV "
                                           "o iCalendar (.csv, .ics) guardado como texto.")
                                .arg(name));
    }
    // The guess gets the name and at most 64 bytes of content; substr from 0 also holds for a
    // shorter or empty file.
    const SFileFormat format = GuessFileFormat(options.file, bytes.substr(0, 64));
    // A firstYear of 0 means that no years were asked for, and lastYear is then not looked at.
    if (options.firstYear) {
        return files.Read(bytes, format, std::chrono::year(options.firstYear),
                          std::chrono::year(options.lastYear), name);
    }
    const int thisYear = QDate::currentDate().year();
    return files.ReadYearsOfFile(
        bytes, format, {std::chrono::year(thisYear), std::chrono::year(thisYear + 1)}, name);
}

int Import(SDayFiles& files, const CalenOptions& options) {
    const auto contents = ReadFile(files, options);
    // Tested before the preview and before either form of output, so a file with no days ends as
    // an error with --json too, and --apply writes nothing.
    if (contents.days.empty()) {
        std::string why = "El archivo «" + contents.source + "» no trae ningún día que importar";
        if (contents.years) {
            why +=
                (contents.years->first == contents.years->last ? " en el año " : " en los años ") +
                YearsText(*contents.years) + "; con --years AAAA-AAAA se importan otros años";
        }
        std::string message = why + "; no se ha grabado nada.";
        if (!contents.leftOut.empty()) {
            // leftOut is not empty here, so there is at least one line and pop_back has a
            // character to remove.
            std::string lines = LeftOutLines(contents);
            lines.pop_back(); // the message's own line end follows
            message += "\nSe han dejado fuera:\n" + lines;
        }
        throw qv::Exception(QString::fromStdString(message));
    }
    const std::vector<SImportRow> rows = files.Preview(contents);
    int manual = 0;
    nlohmann::json preview = nlohmann::json::array();
    for (const SImportRow& row : rows) {
        manual += row.status == u"manual";
        preview.push_back({{"fec_cale", row.fecha.toStdString()},
                           {"tip_dias", QString(row.tipDias).toStdString()},
                           {"ind_labo", QString(row.indLabo).toStdString()},
                           {"nom_fest", row.nombre.toStdString()},
                           {"status", row.status.toStdString()}});
    }
    // left_out is an array even when nothing was left out, while years and written are present
    // only when there is a value for them.
    nlohmann::json answer = {{"rows", preview}, {"left_out", nlohmann::json::array()}};
    for (const auto& note : contents.leftOut) {
        answer["left_out"].push_back({{"where", note.where}, {"why", note.message}});
    }
    if (contents.years) {
        answer["years"] = {{"first", static_cast<int>(contents.years->first)},
                           {"last", static_cast<int>(contents.years->last)}};
    }
    if (options.apply) {
        // The write takes the parsed contents, not the preview's rows. It runs before anything is
        // printed, so an exception from it leaves standard output empty, and the JSON can carry
        // the count.
        const SImportResult result = files.Apply(contents);
        answer["written"] = result.written;
    }
    if (options.json) {
        std::cout << answer.dump(2) << "\n";
        return 0;
    }
    PrintPreview(rows);
    if (contents.years) {
        std::cout << "Años importados: " << YearsText(*contents.years)
                  << (options.firstYear ? "" : " (sin --years; --years AAAA-AAAA elige otros)")
                  << ".\n";
    }
    if (!contents.leftOut.empty()) {
        std::cout << "Se han dejado fuera:\n" << LeftOutLines(contents);
    }
    if (options.apply) {
        // The key is there because the same option put it in the answer above.
        const int written = answer["written"].get<int>();
        std::cout << (written == 1 ? "Grabado 1 día."
                                   : "Grabados " + std::to_string(written) + " días.");
    } else {
        std::cout << "Vista previa: no se ha grabado nada (--apply lo graba).";
    }
    if (manual) {
        std::cout << (manual == 1
                          ? std::string(" El día manual no se cambia")
                          : " Los " + std::to_string(manual) + " días manuales no se cambian")
                  << " desde aquí: márquelos en «Archivos...».";
    }
    std::cout << "\n";
    return 0;
}

} // namespace

int RunFiles(SDCOMConnection& connection, const CalenOptions& options, const SCalendarKey& key) {
    SDayFiles files(connection, key);
    // A call other than export runs as an import, so the caller has to have checked the word.
    return options.call == u"export" ? Export(files, options) : Import(files, options);
}
