// CSV and iCalendar files of calendar days: what we write reads back as it was, files shaped
// as other programs write them read as their users mean, and a bad file yields no day at all.
#include "calendar/CalendarFiles.h"
#include "calendar/CalendarFilesText.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace qv::calendar::files;
using namespace std::chrono;

namespace {

// Opens in binary mode so that line ends, a BOM and single-byte characters reach the reader just
// as the disk holds them. The check on the stream does not end the test: a missing fixture is
// reported by name, and an empty text goes on to the caller.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(QV_TEST_SOURCE_DIR) + "/tests/calendar/files/" + name,
                     std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Company, initials and code are the key: they fill the first three columns of the CSV rows and
// the tail of the event UIDs. The last field is the display name, which goes into X-WR-CALNAME.
const TypeHeader kType{1, "BI", 7, "Oficinas de Bilbao"};

// The rows are picked for their edges. San José has a semicolon and quotes in its name, so it
// needs quoting in CSV and escaping in iCalendar. Christmas is a holiday with no name, the 4th is
// a Saturday of kind H, and the 5th is a Sunday with its flag false and the user, time and state
// columns empty. Tests below count on exactly three days of kind F and one of kind D.
std::vector<ExportDay> SomeDays() {
    return {
        {2025y / January / 1, {'F', 'N'}, true, "USU1", "2025-01-02T10:00:00", "A", 3, "Año Nuevo"},
        {2025y / January / 4, {'H', 'N'}, true, "USU1", "2025-01-02T10:00:00", "A", {}, ""},
        {2025y / January / 5, {'D', 'N'}, false, "", "", "", {}, ""},
        {2025y / March / 19,
         {'F', 'S'},
         true,
         "USU2",
         "2025-01-02T10:00:00",
         "A",
         {},
         "San José; \"patrón\""},
        {2025y / December / 25, {'F', 'N'}, true, "USU1", "2025-01-02T10:00:00", "A", {}, ""},
    };
}

// Flattens the days into one text so that a single comparison covers dates, kinds, working flags,
// names and their order. A day without a name still gets the blank before it, so 19 April with
// kind H and flag S becomes "2025-04-19 HS " and the expected texts must keep that trailing blank.
std::string Dates(const FileContents& contents) {
    std::string out;
    for (const FileDay& day : contents.days) {
        std::ostringstream line;
        line << text::IsoDate(day.date) << " " << day.day.tipoDia << day.day.laborable << " "
             << day.name << "\n";
        out += line.str();
    }
    return out;
}

TEST(CalendarCsv, WhatIsWrittenReadsBackDayForDay) {
    const std::vector<ExportDay> days = SomeDays();
    const std::string csv = WriteCsv(kType, days);
    // Everything before the first CRLF is the header, so this pins the column names, their order
    // and their mixed case.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "cod_empr;ini_tipc;cod_tipc;fec_cale;tip_dias;ind_labo;act_usua;act_hora;act_esta;"
              "CAS_CONT;nom_fest");
    EXPECT_NE(csv.find("1;BI;7;2025-01-01;F;N;USU1;2025-01-02T10:00:00;A;3;Año Nuevo\r\n"),
              std::string::npos)
        << csv;

    const FileContents read = ReadCsv(csv);
    ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
    // Fatal on purpose: the loop indexes both lists by the same i and would run past the end of a
    // shorter one.
    ASSERT_EQ(read.days.size(), days.size());
    for (std::size_t i = 0; i < days.size(); ++i) {
        EXPECT_EQ(read.days[i].date, days[i].date);
        EXPECT_EQ(read.days[i].day, days[i].day);
        EXPECT_EQ(read.days[i].name, days[i].name);
        EXPECT_EQ(read.days[i].codEmpr, 1);
        EXPECT_EQ(read.days[i].iniTipc, "BI");
        EXPECT_EQ(read.days[i].codTipc, 7);
        EXPECT_EQ(read.days[i].where, "línea " + std::to_string(i + 2));
    }
}

TEST(CalendarCsv, ASpreadsheetInSpanishWithBomQuotesAndDayFirstDates) {
    const FileContents read = ReadCsv(Fixture("hoja-es.csv"));
    ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
    // The result is in ISO order whatever order the sheet used for its dates. The semicolon in
    // "Reyes; Epifanía" and the quotes around "Santo" belong to the names, so a quoted field must
    // neither split at the separator nor lose its inner quotes.
    EXPECT_EQ(Dates(read), "2025-01-01 FN Año Nuevo\n"
                           "2025-01-06 FN Reyes; Epifanía\n"
                           "2025-04-18 FN Viernes \"Santo\"\n"
                           "2025-04-19 HS \n");
}

TEST(CalendarCsv, CommaSeparatedLatin1FromAnOlderSpreadsheet) {
    // Three tolerances meet here: the separator is a comma, the header names are in mixed case,
    // and the kind and flag are small letters that come back as F and N. Byte F3 would open a
    // four-byte sequence in UTF-8, which the n after it cannot continue, so the text has to be
    // read as a single-byte code, where F3 is ó.
    const FileContents read =
        ReadCsv("FEC_CALE,Tip_Dias,ind_labo,nom_fest\n2025-08-15,f,n,Asunci\xF3n\n");
    ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
    EXPECT_EQ(Dates(read), "2025-08-15 FN Asunción\n");
}

TEST(CalendarCsv, TextThatIsNotStrictUtf8IsReadAsASingleByteCode) {
    // An encoded surrogate (ED A0 80) would make the request's JSON unwritable; 0x80 is "€".
    const FileContents read =
        ReadCsv("fec_cale;tip_dias;ind_labo;nom_fest\n2025-01-01;F;N;A\xED\xA0\x80\n");
    ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
    // Each byte turns into a character of its own: ED is í (C3 AD), A0 is a no-break space (C2 A0)
    // and 80 is € (E2 82 AC). Had the three been taken as one sequence, the name would hold a
    // surrogate.
    EXPECT_EQ(read.days[0].name, "A\xC3\xAD\xC2\xA0\xE2\x82\xAC");
}

// The literal is cut after some of the escapes because a C++ hex escape takes as many hex digits
// as follow: joined up, \xED and the a of "Día", or \x93 and the c of "cierre", would be read as
// one longer number.
TEST(CalendarCsv, AWindows1252SpreadsheetKeepsItsDashesEurosAndQuotes) {
    // As a spreadsheet on Windows saves it: "Día del €uro — «cierre»" with curly quotes.
    const FileContents read = ReadCsv("fec_cale;tip_dias;ind_labo;nom_fest\r\n"
                                      "2025-01-02;F;N;D\xED"
                                      "a del \x80"
                                      "uro \x97 \x93"
                                      "cierre\x94\r\n");
    ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
    // Bytes 80, 93, 94 and 97 are control codes in Latin-1 and printable only in Windows-1252, so
    // this fails if the fallback decodes as plain Latin-1, even though accented letters would
    // still come out right.
    EXPECT_EQ(read.days[0].name, "Día del €uro — “cierre”");
}

// Trimming depends on the column. Codes, dates, kind and flag lose spaces and tabs on both sides,
// while a name loses just its trailing blanks. The leading tab has to stay because a name such as
// "\tcmd" must survive the trip through WriteCsv and ReadCsv.
TEST(CalendarCsv, ANameKeepsItsLeadingTabWhileCodesAndDatesLoseTheirBlanks) {
    const FileContents read = ReadCsv("cod_empr;fec_cale;tip_dias;ind_labo;nom_fest\n"
                                      " 1\t; 2025-01-01\t;\tF ; N ;\tSangría  \n");
    ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
    EXPECT_EQ(Dates(read), "2025-01-01 FN \tSangría\n");
    EXPECT_EQ(read.days[0].codEmpr, 1);
}

// A name a spreadsheet would run as a formula is written as text there, and reads back as the
// name it was; an apostrophe of the name itself survives the trip.
TEST(CalendarCsv, NamesThatASpreadsheetWouldRunAreWrittenAsTextAndReadBackAsThemselves) {
    // The cases fix the rule for the added apostrophe. A name starting with =, @, +, -, a tab or a
    // carriage return gets one. So does a name that already looks escaped, such as "'=ya
    // escapado", or a lone apostrophe; otherwise the reader would strip a character that was the
    // user's own. "'s Hertogenbosch" stays as it is, since no such sign follows its apostrophe,
    // and an equals sign in mid-name is harmless. Quoting comes after the escape, so the
    // apostrophe sits inside the quotes.
    const struct {
        const char* name;
        const char* field; // as the file holds it
    } cases[] = {
        {"=HYPERLINK(\"http://x\";\"y\")", "\"'=HYPERLINK(\"\"http://x\"\";\"\"y\"\")\""},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"+cmd", "'+cmd"},
        {"-2+3", "'-2+3"},
        {"\tcmd", "\"'\tcmd\""},
        {"\rcmd", "\"'\rcmd\""},
        {"'=ya escapado", "''=ya escapado"},
        {"'", "''"},
        {"'s Hertogenbosch", "'s Hertogenbosch"},
        {"Año Nuevo = fiesta", "Año Nuevo = fiesta"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportDay day{2025y / January / 1, {'F', 'N'}, true, "USU1", "", "A", {}, c.name};
        const std::string csv = WriteCsv(kType, {day});
        // Takes all that follows the header's CRLF, not just one line, so the comparison below
        // also proves that the file ends after this single row. The name with a carriage return is
        // not cut short, because the first CRLF is the header's.
        const std::string row = csv.substr(csv.find("\r\n") + 2);
        // The two empty places are the time, given as an empty text, and the count, given as no
        // value: both are written as nothing between separators.
        EXPECT_EQ(row, std::string("1;BI;7;2025-01-01;F;N;USU1;;A;;") + c.field + "\r\n");
        const FileContents read = ReadCsv(csv);
        ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
        EXPECT_EQ(read.days[0].name, c.name);
    }
}

TEST(CalendarCsv, EveryBadRowIsNamedAndNoDayIsKept) {
    const FileContents read = ReadCsv(Fixture("una-fila-mala.csv"));
    EXPECT_TRUE(read.days.empty());
    // Reading goes on after the first bad row, so a user can mend the whole file in one go, yet
    // one bad row is enough to leave the list of days empty.
    ASSERT_EQ(read.problems.size(), 2u) << DescribeProblems(read.problems);
    EXPECT_EQ(read.problems[0].where, "línea 3");
    EXPECT_NE(read.problems[0].message.find("2025-02-30"), std::string::npos);
    EXPECT_EQ(read.problems[1].where, "línea 4");
    EXPECT_NE(read.problems[1].message.find("«X»"), std::string::npos);
}

// One malformed text and what its first problem must show: the exact place in where, and in says a
// piece of the message that lets the user find the mistake.
struct BadCsv {
    const char* name;
    const char* text;
    const char* where;
    const char* says;
};

TEST(CalendarCsv, MalformedFiles) {
    // Line numbers count from 1 even in an empty text, and a BOM with blank lines counts as empty
    // too. A quote left open is reported at the line where its row begins, and a repeated day at
    // the second row, with the message pointing back to the first.
    const BadCsv cases[] = {
        {"empty file", "", "línea 1", "vacío"},
        {"only a BOM and blank lines", "\xEF\xBB\xBF\r\n\r\n", "línea 1", "vacío"},
        {"header without the kind", "fec_cale;ind_labo\n2025-01-01;N\n", "línea 1", "tip_dias"},
        {"quote never closed", "fec_cale;tip_dias;ind_labo;nom_fest\n2025-01-01;F;N;\"Año\n",
         "línea 2", "comillas"},
        {"a field too many", "fec_cale;tip_dias;ind_labo\n2025-01-01;F;N;x\n", "línea 2",
         "4 campos"},
        {"the same day twice", "fec_cale;tip_dias;ind_labo\n2025-01-01;F;N\n2025-01-01;H;S\n",
         "línea 3", "línea 2"},
        {"company out of range", "cod_empr;fec_cale;tip_dias;ind_labo\n40000;2025-01-01;F;N\n",
         "línea 2", "código de la empresa «40000»"},
        {"initials too long", "ini_tipc;fec_cale;tip_dias;ind_labo\nBIX;2025-01-01;F;N\n",
         "línea 2", "BIX"},
        {"working flag not S/N", "fec_cale;tip_dias;ind_labo\n2025-01-01;F;X\n", "línea 2",
         "S ni N"},
        {"a date in words", "fec_cale;tip_dias;ind_labo\n1 de enero;F;N\n", "línea 2",
         "1 de enero"},
    };
    for (const BadCsv& c : cases) {
        SCOPED_TRACE(c.name);
        const FileContents read = ReadCsv(c.text);
        EXPECT_TRUE(read.days.empty());
        ASSERT_FALSE(read.problems.empty());
        // Compares the first problem alone; a case may yield further ones without failing here.
        EXPECT_EQ(read.problems.front().where, c.where);
        EXPECT_NE(read.problems.front().message.find(c.says), std::string::npos)
            << read.problems.front().message;
    }
}

TEST(CalendarCsv, AFileOfMoreDaysThanAnImportCarriesIsRefusedByItsSize) {
    std::string csv = "fec_cale;tip_dias;ind_labo\n";
    // Counting in sys_days lets the loop add plain days across month and year ends; each sum is
    // turned back into a calendar date to be written.
    const sys_days first = sys_days(1900y / January / 1);
    for (int i = 0; i < kMaxFileDays; ++i) {
        csv += text::IsoDate(year_month_day(first + days(i))) + ";H;S\n";
    }
    // The limit itself is allowed: a file with exactly kMaxFileDays rows must still be read.
    ASSERT_TRUE(ReadCsv(csv).Ok()) << "as many days as an import carries";
    // 1900 was no leap year, so the 36525 rows from 1900-01-01 already end on 2000-01-01 and this
    // one repeats the last date. The size is still the sole problem expected, placed at the file
    // as a whole and not at a line, so no complaint about a repeated day may join it.
    csv += "2000-01-01;H;S\n";
    const FileContents read = ReadCsv(csv);
    EXPECT_TRUE(read.days.empty());
    ASSERT_EQ(read.problems.size(), 1u) << DescribeProblems(read.problems);
    EXPECT_EQ(read.problems[0].where, "archivo");
    EXPECT_EQ(read.problems[0].message,
              "tiene más de 36525 filas de días y una importación admite "
              "como mucho 36525: divídalo por años e impórtelo en partes");
}

TEST(CalendarIcs, HolidaysAreAllDayTransparentEventsWithStableUids) {
    const std::string ics = WriteIcs(kType, SomeDays());
    // DTEND is the first day after the event, as iCalendar defines it for dates, so a holiday on 1
    // January ends on 20250102. SUMMARY:Festivo comes from Christmas, which has no name in
    // SomeDays.
    for (const char* expected :
         {"PRODID:-//Quorva//Calendarios qgncalen//ES", "X-WR-CALNAME:Oficinas de Bilbao",
          "DTSTART;VALUE=DATE:20250101\r\n", "DTEND;VALUE=DATE:20250102\r\n",
          "DTSTART;VALUE=DATE:20251225\r\n", "DTEND;VALUE=DATE:20251226\r\n", "TRANSP:TRANSPARENT",
          "SUMMARY:Año Nuevo", "SUMMARY:Festivo", "UID:20250101-1-BI-7@calendarios.quorva"}) {
        EXPECT_NE(ics.find(expected), std::string::npos) << expected << "\n" << ics;
    }
    // Three holidays; the Saturday and the defaulted Sunday are not events unless asked for.
    std::size_t events = 0;
    // Each search starts one character past the last hit; starting at the hit itself would find it
    // again for ever.
    for (auto at = ics.find("BEGIN:VEVENT"); at != std::string::npos;
         at = ics.find("BEGIN:VEVENT", at + 1)) {
        ++events;
    }
    EXPECT_EQ(events, 3u);
    // One search rules out two events: the Sunday's own, which would start on 20250105, and the
    // Saturday's, which would have that date as its DTEND.
    EXPECT_EQ(ics.find("20250105"), std::string::npos);
    EXPECT_NE(WriteIcs(kType, SomeDays(), {true}).find("DTSTART;VALUE=DATE:20250105"),
              std::string::npos);
    EXPECT_EQ(EventUid(kType, 2025y / March / 19), "20250319-1-BI-7@calendarios.quorva");
    // Only the company differs in the key, so the UIDs must differ: calendar programs take equal
    // UIDs for the same event, and two companies' holidays would overwrite each other.
    EXPECT_NE(EventUid({2, "BI", 7, ""}, 2025y / March / 19), EventUid(kType, 2025y / March / 19));
}

TEST(CalendarIcs, WhatIsWrittenReadsBackDayForDay) {
    // With the option set, the Sunday is written and comes back, but the Saturday of kind H is
    // still absent, so this trip is narrower than the CSV one. Kind D and flag S survive, while
    // unnamed days return with the names the writer gave them, Descanso and Festivo.
    const FileContents read = ReadIcs(WriteIcs(kType, SomeDays(), {true}), 2025y, 2025y);
    ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
    EXPECT_EQ(Dates(read), "2025-01-01 FN Año Nuevo\n"
                           "2025-01-05 DN Descanso\n"
                           "2025-03-19 FS San José; \"patrón\"\n"
                           "2025-12-25 FN Festivo\n");
}

TEST(CalendarIcs, AGroupwareFileWithFoldingYearlyRuleDurationAndNoDtend) {
    // Both years given are included, which is why Navidad appears once for 2025 and once for 2026.
    const FileContents read = ReadIcs(Fixture("agenda-anual.ics"), 2025y, 2026y);
    ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
    EXPECT_EQ(Dates(read), "2025-05-15 FN Fiesta local de San Isidro Labrador, patrón de los "
                           "agricultores de la comarca\n"
                           "2025-12-08 FN Puente de diciembre\n"
                           "2025-12-09 FN Puente de diciembre\n"
                           "2025-12-25 FN Navidad\n"
                           "2026-12-25 FN Navidad\n");
    // Asked for 2011 alone, the yearly rule still yields its day, while the other events of the
    // file give none and do not turn into problems.
    EXPECT_EQ(Dates(ReadIcs(Fixture("agenda-anual.ics"), 2011y, 2011y)), "2011-12-25 FN Navidad\n");
    // A yearly event from the last day of a year into the next gives the first year asked its
    // second day, and says that its first fell outside.
    const FileContents span =
        ReadIcs("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:v\r\nDTSTART;VALUE=DATE:20001231\r\n"
                "DTEND;VALUE=DATE:20010102\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:Nochevieja y Año "
                "Nuevo\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                2025y, 2025y);
    ASSERT_TRUE(span.Ok()) << DescribeProblems(span.problems);
    // The event covers 31 December and 1 January, as DTEND is not part of it. To fill 2025 the
    // reader must also take the occurrence that starts on 2024-12-31. The two occurrences make
    // four days, of which 2024-12-31 and 2026-01-01 fall outside: hence "2 de sus 4 días" below.
    EXPECT_EQ(Dates(span), "2025-01-01 FN Nochevieja y Año Nuevo\n"
                           "2025-12-31 FN Nochevieja y Año Nuevo\n");
    ASSERT_EQ(span.leftOut.size(), 1u);
    EXPECT_EQ(span.leftOut[0].message, "2 de sus 4 días caen fuera del año 2025");
}

// Holds its text as a std::string, unlike BadCsv, because some cases come from Fixture, whose
// returned string is gone once the table is built; a pointer into it would dangle.
struct BadIcs {
    const char* name;
    std::string text;
    const char* says;
};

TEST(CalendarIcs, TimedEventsAndMalformedFilesAreRefusedNamingTheEvent) {
    const BadIcs cases[] = {
        {"DATE-TIME with TZID from a phone, with a BOM", Fixture("movil-con-reunion.ics"),
         "evento 1 «Reunión de planificación» (UID reunion-1)"},
        {"UTC DATE-TIME from a web calendar", Fixture("web-hora-utc.ics"), "«Cierre contable»"},
        {"cut short: no END:VCALENDAR", Fixture("roto.ics"), "END:VCALENDAR"},
        {"a date that cannot be read",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:r\r\nDTSTART;VALUE=DATE:2025-13-45\r\n"
         "SUMMARY:Roto\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         "«Roto»"},
        {"not a calendar at all", "fec_cale;tip_dias\n2025-01-01;F\n", "archivo"},
        {"weekly recurrence",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:w\r\nDTSTART;VALUE=DATE:20250106\r\nRRULE:FREQ="
         "WEEKLY\r\nSUMMARY:Lunes\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         "«Lunes»"},
    };
    for (const BadIcs& c : cases) {
        SCOPED_TRACE(c.name);
        const FileContents read = ReadIcs(c.text, 2025y, 2025y);
        EXPECT_TRUE(read.days.empty()) << Dates(read);
        ASSERT_FALSE(read.problems.empty());
        // Searches all problems joined together, place and message alike, since the event's label
        // belongs to the place and the missing END:VCALENDAR to the description.
        const std::string all = DescribeProblems(read.problems);
        EXPECT_NE(all.find(c.says), std::string::npos) << all;
    }
}

// A calendar library for the web writes TIMEZONE-ID beside its all-day events, and other programs
// add properties of their own to events: a reader ignores what it does not know.
TEST(CalendarIcs, PropertiesTheReaderDoesNotKnowAreIgnored) {
    const std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//web//calendar//EN\r\n"
                            "TIMEZONE-ID:Europe/Madrid\r\nX-WR-TIMEZONE:Europe/Madrid\r\n"
                            "BEGIN:VEVENT\r\nUID:a@web\r\nDTSTART;VALUE=DATE:20250101\r\n"
                            "SUMMARY:Año Nuevo\r\nCOLOR-ID:7\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const FileContents read = ReadIcs(ics, 2025y, 2025y);
    ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
    EXPECT_EQ(Dates(read), "2025-01-01 FN Año Nuevo\n");
    // A line that is no property at all is still a problem.
    std::string broken = ics;
    // The inserted line has no colon, so it cannot be split into a name and a value. That is what
    // sets it apart from TIMEZONE-ID or COLOR-ID, which are well formed and merely unknown.
    broken.insert(broken.find("END:VEVENT"), "esto no es una propiedad\r\n");
    EXPECT_FALSE(ReadIcs(broken, 2025y, 2025y).Ok());
}

TEST(CalendarIcs, TheCalendarNameIsEscapedAsText) {
    // Comma, semicolon and backslash each gain a backslash. The C++ literals double them once
    // more: the name holds one backslash before "norte" and the file must hold two.
    const std::string ics = WriteIcs({1, "BI", 7, "Bilbao, centro; sede\\norte"}, SomeDays());
    EXPECT_NE(ics.find("\r\nX-WR-CALNAME:Bilbao\\, centro\\; sede\\\\norte\r\n"), std::string::npos)
        << ics;
    const std::string longName(90, 'n');
    const std::string folded = WriteIcs({1, "BI", 7, longName}, SomeDays());
    // A line may hold 75 octets before its CRLF. "X-WR-CALNAME:" takes 13, which leaves 62
    // letters, and the other 28 of the 90 go to the next line after the blank that marks a
    // continuation.
    EXPECT_NE(folded.find("X-WR-CALNAME:" + std::string(62, 'n') + "\r\n " + std::string(28, 'n') +
                          "\r\n"),
              std::string::npos)
        << folded;
    EXPECT_TRUE(ReadIcs(folded, 2025y, 2025y).Ok());
}

// Events outside the years are named with the reason, and without years asked for, the years of
// the file's single events are taken.
TEST(CalendarIcs, WhatIsLeftOutIsNamedAndTheFileCanGiveTheYears) {
    const std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                            "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;VALUE=DATE:20190101\r\n"
                            "SUMMARY:Año Nuevo\r\nEND:VEVENT\r\n"
                            "BEGIN:VEVENT\r\nUID:b\r\nDTSTART;VALUE=DATE:20201231\r\n"
                            "DTEND;VALUE=DATE:20210102\r\nSUMMARY:Puente\r\nEND:VEVENT\r\n"
                            "BEGIN:VEVENT\r\nUID:c\r\nDTSTART;VALUE=DATE:20200101\r\n"
                            "STATUS:CANCELLED\r\nSUMMARY:Suspendido\r\nEND:VEVENT\r\n"
                            "BEGIN:VEVENT\r\nUID:d\r\nDTSTART;VALUE=DATE:20150815\r\n"
                            "RRULE:FREQ=YEARLY;UNTIL=20160815\r\nSUMMARY:Antigua\r\n"
                            "END:VEVENT\r\nEND:VCALENDAR\r\n";
    // Nothing in the file falls in 2025 or 2026, and still the read is Ok: events left out are
    // notes in leftOut, not problems.
    const FileContents asked = ReadIcs(ics, 2025y, 2026y);
    ASSERT_TRUE(asked.Ok()) << DescribeProblems(asked.problems);
    EXPECT_TRUE(asked.days.empty());
    std::string left;
    for (const FileProblem& note : asked.leftOut) {
        left += note.where + ": " + note.message + "\n";
    }
    // The notes do not follow the order of the file: the cancelled event and the ended rule come
    // before the single events that miss the years. The bridge is labelled by the year it starts
    // in, 2020, though its second day is in 2021.
    EXPECT_EQ(left, "evento 3 «Suspendido» (UID c): está cancelado (STATUS:CANCELLED)\n"
                    "evento 4 «Antigua» (UID d): no se repite en los años 2025 a 2026\n"
                    "evento 1 «Año Nuevo» (UID a): es de 2019, fuera de los años 2025 a 2026\n"
                    "evento 2 «Puente» (UID b): es de 2020, fuera de los años 2025 a 2026\n");

    // The years passed here are a fallback, and the single events override them. The yearly rule
    // of 2015 does not stretch the range, which starts at 2019.
    const FileContents ofFile = ReadIcsYearsOfFile(ics, {2025y, 2026y});
    ASSERT_TRUE(ofFile.Ok()) << DescribeProblems(ofFile.problems);
    ASSERT_TRUE(ofFile.years);
    EXPECT_EQ(ofFile.years->first, 2019y);
    EXPECT_EQ(ofFile.years->last, 2021y) << "the last day of the bridge";
    EXPECT_EQ(Dates(ofFile),
              "2019-01-01 FN Año Nuevo\n2020-12-31 FN Puente\n2021-01-01 FN Puente\n");
    // What remains is the cancelled event and the ended rule, in that order, so back() is the
    // rule's note.
    ASSERT_EQ(ofFile.leftOut.size(), 2u);
    EXPECT_EQ(ofFile.leftOut.back().message, "no se repite en los años 2019 a 2021");
    // A file of recurring events only takes the years it is given.
    const FileContents recurring =
        ReadIcsYearsOfFile("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:n\r\nDTSTART;VALUE=DATE:"
                           "20101225\r\nRRULE:FREQ=YEARLY\r\nSUMMARY:Navidad\r\nEND:VEVENT\r\n"
                           "END:VCALENDAR\r\n",
                           {2011y, 2011y});
    ASSERT_TRUE(recurring.Ok()) << DescribeProblems(recurring.problems);
    EXPECT_EQ(Dates(recurring), "2011-12-25 FN Navidad\n");
}

// Yearly rules from year 1 on every weekday, as a hostile file carries them: the rules are walked
// from the first year asked, and more days than an import carries are refused by name.
TEST(CalendarIcs, RulesFromLongAgoAreWalkedFromTheYearsAskedAndTheirDaysAreBounded) {
    std::string ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    // Naming all seven weekdays in a yearly rule makes it fall on every day of the year, so each
    // of these 100 events alone fills whole years.
    for (int i = 0; i < 100; ++i) {
        ics += "BEGIN:VEVENT\r\nUID:r" + std::to_string(i) +
               "\r\nDTSTART;VALUE=DATE:00010101\r\nRRULE:FREQ=YEARLY;BYDAY=MO,TU,WE,TH,FR,SA,SU"
               "\r\nSUMMARY:Todos\r\nEND:VEVENT\r\n";
    }
    ics += "END:VCALENDAR\r\n";
    const FileContents two = ReadIcs(ics, 2025y, 2026y);
    ASSERT_TRUE(two.Ok()) << DescribeProblems(two.problems);
    // Twice 365: the 100 rules land on the same dates, and days with the same date are kept once
    // instead of being refused as repeated.
    EXPECT_EQ(two.days.size(), 730u);
    EXPECT_TRUE(two.leftOut.empty()) << two.leftOut.front().message;
    EXPECT_EQ(text::IsoDate(two.days.front().date), "2025-01-01");

    const FileContents all = ReadIcs(ics, 1y, 9999y);
    EXPECT_TRUE(all.days.empty());
    ASSERT_EQ(all.problems.size(), 1u) << "one such rule refuses the file";
    EXPECT_EQ(all.problems[0].message,
              "se repite más de 36525 veces hasta 9999, más de las que admite una importación: "
              "importe menos años de cada vez");

    // Eighty years are 29220 days, below the 36525 one rule may give, so no single rule is
    // refused. Five rules already make 146100 and the sixth goes beyond, so the bound must count
    // days before equal dates are merged; merged, there would be just 29220.
    const FileContents many = ReadIcs(ics, 2001y, 2080y);
    ASSERT_EQ(many.problems.size(), 1u) << DescribeProblems(many.problems);
    EXPECT_EQ(many.problems[0].where, "archivo");
    EXPECT_NE(many.problems[0].message.find("más de 146100 días en los años 2001 a 2080"),
              std::string::npos)
        << many.problems[0].message;

    // Two rules of sixty years each: every one within what a rule may give, together more days
    // than an import carries.
    const std::string sixty =
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART;VALUE=DATE:19000101\r\n"
        "RRULE:FREQ=YEARLY;BYDAY=MO,TU,WE,TH,FR,SA,SU;UNTIL=19591231\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:b\r\nDTSTART;VALUE=DATE:19600101\r\n"
        "RRULE:FREQ=YEARLY;BYDAY=MO,TU,WE,TH,FR,SA,SU;UNTIL=20191231\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    // The first rule gives 21914 days, with 14 leap years as 1900 is not one, and the second
    // 21915, with 15. Their sum, 43829, passes both the bound for one rule and the one for all
    // rules together, and is stopped by the limit on distinct days.
    const FileContents both = ReadIcs(sixty, 1900y, 2019y);
    ASSERT_EQ(both.problems.size(), 1u) << DescribeProblems(both.problems);
    EXPECT_EQ(both.problems[0].message, "da 43829 días en los años 1900 a 2019 y una importación "
                                        "admite como mucho 36525: importe menos años de cada vez");
    EXPECT_TRUE(both.days.empty());
}

} // namespace
