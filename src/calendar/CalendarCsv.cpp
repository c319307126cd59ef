/*
 * Writes calendar days as semicolon-separated text and reads such text back into days or a list of
 * problems. Writing builds each row in the order of kColumns and passes free text through Quoted,
 * which first marks what a spreadsheet would run. Reading converts the bytes to UTF-8, picks the
 * separator from the header, splits the whole body into records and only then interprets them. The
 * header's positions must be resolved before the first data row is read. Rows share one map of
 * dates seen, and a problem in one of them empties the days of the whole result.
 */
#include "calendar/CalendarFiles.h"
#include "calendar/CalendarFilesText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

namespace qv::calendar::files {

namespace {

using text::IsoDate;
using text::Trim;

// The columns of gn_calen in their table order, then the holiday's name.
const std::vector<std::string> kColumns = {"cod_empr", "ini_tipc", "cod_tipc", "fec_cale",
                                           "tip_dias", "ind_labo", "act_usua", "act_hora",
                                           "act_esta", "CAS_CONT", "nom_fest"};

// Used for writing only; the reader takes its separator from DetectSeparator.
constexpr char kSeparator = ';';

// A spreadsheet runs a cell that starts with one of these as a formula, so a name such as
// "=HYPERLINK(...)" would run on the machine of whoever opens the export.
bool StartsAFormula(std::string_view value) {
    // The emptiness test has to come first, since front() on an empty view is undefined.
    return !value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string::npos;
}

// A field that a spreadsheet would run gets a leading apostrophe, which makes it text there; a
// field that already starts with an apostrophe before such a character gets one more, so that
// the reader, which takes one apostrophe off, reads back every name exactly as it was.
std::string Neutralised(const std::string& value) {
    // Covers values that Restored would otherwise shorten. The name '=x is written as ''=x and
    // comes back as '=x, and a lone apostrophe is doubled for the same reason. A name like 'abc
    // needs nothing, because Restored leaves an apostrophe before a plain letter alone.
    const bool quoteFirst = !value.empty() && value.front() == '\'' &&
                            (value.size() == 1 || value[1] == '\'' ||
                             StartsAFormula(std::string_view(value).substr(1)));
    return StartsAFormula(value) || quoteFirst ? "'" + value : value;
}

// What Neutralised wrote, as it was: one leading apostrophe before a character that would start
// a formula, or before another apostrophe, is taken off.
std::string Restored(std::string value) {
    // Must stay the mirror of the condition in Neutralised: if one of them accepts a character the
    // other does not, names change on a round trip.
    if (value.size() >= 2 && value.front() == '\'' &&
        (value[1] == '\'' || StartsAFormula(std::string_view(value).substr(1)))) {
        value.erase(0, 1);
    }
    return value;
}

// Neutralises before quoting, so the added apostrophe ends up inside the quotes as part of the
// field. The comma is in the list although the writer separates with ';', so such a field is
// quoted as well. Inside the quotes each '"' is doubled, which SplitRecords folds back into one.
std::string Quoted(const std::string& raw) {
    const std::string value = Neutralised(raw);
    if (value.find_first_of(";,\"\r\n\t") == std::string::npos) {
        return value;
    }
    std::string out = "\"";
    for (const char c : value) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

std::string Lower(std::string_view value) {
    std::string out(value);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7F can be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view TrimSpaces(std::string_view value) {
    const auto first = value.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    // For "  a b " first is 2 and the last non-space is 4, so 4 - 2 + 1 = 3 characters remain: "a
    // b".
    return value.substr(first, value.find_last_not_of(' ') - first + 1);
}

struct Record {
    int line = 0; // where the record starts
    std::vector<std::string> fields;
};

// The separator the header row uses: the one of ';' and ',' that it holds outside quotes.
char DetectSeparator(std::string_view body) {
    // A doubled quote flips this twice, so it leaves the state as it was.
    bool quoted = false;
    int semicolons = 0;
    int commas = 0;
    for (const char c : body) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            break;
        } else if (!quoted && c == ';') {
            ++semicolons;
        } else if (!quoted && c == ',') {
            ++commas;
        }
    }
    // A tie goes to ';', and so does a header that holds neither, such as one with a single
    // column.
    return semicolons >= commas ? ';' : ',';
}

// Splits the text into records; a quoted field may hold separators, quotes ("") and line breaks.
// An unclosed quote is reported at the line its field began.
std::vector<Record> SplitRecords(std::string_view body, char separator,
                                 std::vector<FileProblem>& problems) {
    std::vector<Record> records;
    Record current{1, {}};
    std::string field;
    bool quoted = false;
    bool fieldWasQuoted = false;
    int line = 1;
    int quoteLine = 0;
    // An unquoted field loses its spaces at either end, not its tabs: a name may start with one,
    // and the reader trims the fields it reads as codes, dates and kinds itself.
    auto endField = [&] {
        // A quoted field is kept to the letter, including spaces at its ends and whatever follows
        // the closing quote.
        current.fields.push_back(fieldWasQuoted ? field : std::string(TrimSpaces(field)));
        field.clear();
        fieldWasQuoted = false;
    };
    auto endRecord = [&] {
        endField();
        // An empty line yields one blank field and is dropped. So is what is left after the file's
        // last line break, which is why the final endRecord adds no extra record.
        const bool blank = current.fields.size() == 1 && Trim(current.fields.front()).empty();
        if (!blank) {
            records.push_back(std::move(current));
        }
        // Gives the moved-from record a fresh value and its starting line, so the caller must have
        // advanced line before calling endRecord.
        current = Record{line, {}};
    };
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (quoted) {
            // The doubled quote has to be tested before the closing one, or "" would end the field
            // halfway.
            if (c == '"' && i + 1 < body.size() && body[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                // Only '\n' counts here, so a CRLF inside quotes advances the line number once.
                if (c == '\n') {
                    ++line;
                }
                field += c;
            }
            continue;
        }
        // A quote opens a quoted field only when nothing but blanks came before it, and those
        // blanks are discarded. Anywhere else, as in 5" x, it falls through and is kept as an
        // ordinary character.
        if (c == '"' && Trim(field).empty()) {
            field.clear();
            quoted = true;
            fieldWasQuoted = true;
            quoteLine = line;
        } else if (c == separator) {
            endField();
        } else if (c == '\r' || c == '\n') {
            // Takes CRLF as one line end; without the skip, the '\n' would count a second line and
            // throw off the numbers given in messages.
            if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
                ++i;
            }
            ++line;
            endRecord();
            // The header and one import's days; a longer file is refused before it is all held.
            if (records.size() > static_cast<std::size_t>(kMaxFileDays) + 1) {
                problems.push_back({"archivo", "tiene más de " + std::to_string(kMaxFileDays) +
                                                   " filas de días y una importación admite como "
                                                   "mucho " +
                                                   std::to_string(kMaxFileDays) +
                                                   ": divídalo por años e impórtelo en partes"});
                return records;
            }
        } else {
            field += c;
        }
    }
    // The unfinished record is not added. The caller has to look at the problems before using the
    // records, as they are incomplete here.
    if (quoted) {
        problems.push_back({"línea " + std::to_string(quoteLine),
                            "unas comillas abiertas no se cierran antes del final del archivo"});
        return records;
    }
    endRecord();
    return records;
}

// The whole text must be digits that fit: "12a" stops before the end, an empty text or "+7" does
// not parse, and "-5" parses but falls below 1. A number too large for int comes back as an error,
// not as a wrapped value.
std::optional<int> SmallCode(const std::string& value) {
    int code = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), code);
    if (error != std::errc() || end != value.data() + value.size() || code < 1 || code > 32767) {
        return std::nullopt;
    }
    return code;
}

// Where the header puts each column the reader takes, looked up once for the whole file.
struct Layout {
    // The largest size_t, so the bounds test in Field fails for it and an absent column needs no
    // test of its own.
    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

    std::map<std::string, std::size_t> index; // lower-case name -> position
    // The number of header fields, which each data row has to match.
    std::size_t width = 0;
    std::size_t fecCale = kAbsent;
    std::size_t tipDias = kAbsent;
    std::size_t indLabo = kAbsent;
    std::size_t codEmpr = kAbsent;
    std::size_t codTipc = kAbsent;
    std::size_t iniTipc = kAbsent;
    std::size_t nomFest = kAbsent;

    // Copies the positions out of index, so index must be filled first; a column added to it later
    // would still count as absent.
    void Resolve() {
        const auto position = [&](const char* name) {
            const auto found = index.find(name);
            return found == index.end() ? kAbsent : found->second;
        };
        fecCale = position("fec_cale");
        tipDias = position("tip_dias");
        indLabo = position("ind_labo");
        codEmpr = position("cod_empr");
        codTipc = position("cod_tipc");
        iniTipc = position("ini_tipc");
        nomFest = position("nom_fest");
    }

    // The pointer leads into the record and is valid only as long as the record is left unchanged.
    // Null means the column is not there.
    static const std::string* Field(const Record& record, std::size_t position) {
        return position < record.fields.size() ? &record.fields[position] : nullptr;
    }

    // A field read as a code, a date or a kind, without the blanks around it.
    static std::optional<std::string> Value(const Record& record, std::size_t position) {
        const std::string* field = Field(record, position);
        // Tells two cases apart: no value when the header lacks the column, an empty string when
        // the column is there but blank.
        return field ? std::optional<std::string>(std::string(Trim(*field))) : std::nullopt;
    }
};

// Checks one data row and adds its day, or its problems.
void ReadRow(const Layout& layout, const Record& record, FileContents& contents,
             std::map<std::chrono::sys_days, int>& seen) {
    const std::string where = "línea " + std::to_string(record.line);
    auto problem = [&](const std::string& message) {
        contents.problems.push_back({where, message});
    };
    // Comes before any field is read, since a row with a missing or extra separator would have its
    // values under the wrong columns.
    if (record.fields.size() != layout.width) {
        problem("tiene " + std::to_string(record.fields.size()) + " campos y la cabecera " +
                std::to_string(layout.width));
        return;
    }
    FileDay day;
    day.where = where;
    // Checks go on after a failure, so one row can report several problems at once; the day is
    // added only if none of them failed.
    bool ok = true;
    // Dereferencing without a test relies on ReadCsv having refused a header without the three
    // required columns, and on the width check above. The same holds for the day type and the
    // working-day flag below.
    const std::string fecha = *layout.Value(record, layout.fecCale);
    const auto date = text::ParseDate(fecha);
    if (!date) {
        problem("la fecha «" + fecha + "» no se puede leer (se espera AAAA-MM-DD o DD/MM/AAAA)");
        ok = false;
    }
    const std::string tipText = *layout.Value(record, layout.tipDias);
    const std::string tip = Lower(tipText);
    if (tip != "h" && tip != "d" && tip != "f") {
        problem("el tipo de día «" + tipText + "» no es H, D ni F");
        ok = false;
    }
    const std::string laboText = *layout.Value(record, layout.indLabo);
    const std::string labo = Lower(laboText);
    if (labo != "s" && labo != "n") {
        problem("el indicador de laborable «" + laboText + "» no es S ni N");
        ok = false;
    }
    for (const bool company : {true, false}) {
        const std::optional<std::string> value =
            layout.Value(record, company ? layout.codEmpr : layout.codTipc);
        // An absent column and a blank cell both leave the code unset, which is not a problem.
        if (!value || value->empty()) {
            continue;
        }
        const auto code = SmallCode(*value);
        if (!code) {
            const char* what = company ? "de la empresa" : "del tipo";
            problem(std::string("el código ") + what + " «" + *value +
                    "» no es un número de 1 a 32767");
            ok = false;
        } else if (company) {
            day.codEmpr = code;
        } else {
            day.codTipc = code;
        }
    }
    if (const std::optional<std::string> field = layout.Value(record, layout.iniTipc);
        field && !field->empty()) {
        // WriteCsv passes the initials through Quoted, so the apostrophe must come off before the
        // length is checked: '=A has three characters in the file but two once restored.
        const std::string ini = Restored(*field);
        if (ini.size() > 2) {
            problem("las iniciales del tipo «" + ini + "» tienen más de dos letras");
            ok = false;
        }
        day.iniTipc = ini;
    }
    if (date) {
        const auto [previous, fresh] = seen.emplace(std::chrono::sys_days(*date), record.line);
        if (!fresh) {
            problem("el día " + IsoDate(*date) + " ya está en la línea " +
                    std::to_string(previous->second));
            ok = false;
        }
    }
    if (!ok) {
        return;
    }
    day.date = *date;
    // Both texts are a single lower-case letter by now, so taking the first character and raising
    // it gives the capitals used in DayClass.
    day.day = {static_cast<char>(std::toupper(tip[0])), static_cast<char>(std::toupper(labo[0]))};
    // Takes the field through Field, not Value, because Value would trim a tab that belongs to the
    // name.
    if (const std::string* name = layout.Field(record, layout.nomFest)) {
        day.name = Restored(*name);
    }
    contents.days.push_back(std::move(day));
}

} // namespace

std::string WriteCsv(const TypeHeader& type, const std::vector<ExportDay>& days) {
    std::string out;
    // A rough 64 bytes a row, header included, to save reallocations; longer rows still fit, as
    // the string grows.
    out.reserve(64 * (days.size() + 1));
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        out += (i ? std::string(1, kSeparator) : std::string()) + kColumns[i];
    }
    out += "\r\n";
    for (const ExportDay& day : days) {
        // The order here must follow kColumns, as nothing else ties a value to its heading. Only
        // free text goes through Quoted; an unset casCont becomes an empty field, which keeps the
        // width constant.
        const std::vector<std::string> fields = {std::to_string(type.codEmpr),
                                                 Quoted(type.iniTipc),
                                                 std::to_string(type.codTipc),
                                                 IsoDate(day.date),
                                                 std::string(1, day.day.tipoDia),
                                                 std::string(1, day.day.laborable),
                                                 Quoted(day.actUsua),
                                                 Quoted(day.actHora),
                                                 Quoted(day.actEsta),
                                                 day.casCont ? std::to_string(*day.casCont)
                                                             : std::string(),
                                                 Quoted(day.name)};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) {
                out += kSeparator;
            }
            out += fields[i];
        }
        out += "\r\n";
    }
    return out;
}

FileContents ReadCsv(const std::string& raw) {
    FileContents contents;
    // The converted text needs a named variable because body is only a view into it. The second
    // SkipBom matters when the file began with two marks.
    const std::string utf8 = text::ToUtf8(text::SkipBom(raw));
    const std::string_view body = text::SkipBom(utf8);
    const std::vector<Record> records =
        SplitRecords(body, DetectSeparator(body), contents.problems);
    if (!contents.problems.empty()) {
        return contents;
    }
    if (records.empty()) {
        contents.problems.push_back({"línea 1", "el archivo está vacío: falta la cabecera"});
        return contents;
    }
    Layout layout;
    layout.width = records.front().fields.size();
    for (std::size_t i = 0; i < records.front().fields.size(); ++i) {
        // emplace keeps the first position when a heading appears twice, so the later column is
        // ignored but still counts towards the width.
        layout.index.emplace(Lower(Trim(records.front().fields[i])), i);
    }
    // Gathers all the missing names first, so the user gets them in one message.
    std::vector<std::string> missing;
    for (const char* required : {"fec_cale", "tip_dias", "ind_labo"}) {
        if (!layout.index.count(required)) {
            missing.push_back(required);
        }
    }
    if (!missing.empty()) {
        std::string names;
        for (const std::string& name : missing) {
            names += (names.empty() ? "" : ", ") + name;
        }
        contents.problems.push_back({"línea " + std::to_string(records.front().line),
                                     "a la cabecera le faltan las columnas " + names});
        return contents;
    }
    layout.Resolve();
    std::map<std::chrono::sys_days, int> seen;
    // Cannot wrap below zero, because an empty list of records has returned above.
    contents.days.reserve(records.size() - 1);
    for (std::size_t i = 1; i < records.size(); ++i) {
        ReadRow(layout, records[i], contents, seen);
    }
    // Sound rows were added as they were read, so they have to be dropped here when another row
    // failed.
    if (!contents.problems.empty()) {
        contents.days.clear();
    }
    return contents;
}

// Each problem ends in a line break, the last one too; an empty list gives an empty string.
std::string DescribeProblems(const std::vector<FileProblem>& problems) {
    std::string out;
    for (const FileProblem& problem : problems) {
        out += problem.where + ": " + problem.message + "\n";
    }
    return out;
}

} // namespace qv::calendar::files
