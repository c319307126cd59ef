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

std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(QV_TEST_SOURCE_DIR) + "/tests/calendar/files/" + name,
                     std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const TypeHeader kType{1, "BI", 7, "Oficinas de Bilbao"};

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
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "cod_empr;ini_tipc;cod_tipc;fec_cale;tip_dias;ind_labo;act_usua;act_hora;act_esta;"
              "CAS_CONT;nom_fest");
    EXPECT_NE(csv.find("1;BI;7;2025-01-01;F;N;USU1;2025-01-02T10:00:00;A;3;Año Nuevo\r\n"),
              std::string::npos)
        << csv;

    const FileContents read = ReadCsv(csv);
    ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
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
    EXPECT_EQ(Dates(read), "2025-01-01 FN Año Nuevo\n"
                           "2025-01-06 FN Reyes; Epifanía\n"
                           "2025-04-18 FN Viernes \"Santo\"\n"
                           "2025-04-19 HS \n");
}

TEST(CalendarCsv, CommaSeparatedLatin1FromAnOlderSpreadsheet) {
    const FileContents read =
        ReadCsv("FEC_CALE,Tip_Dias,ind_labo,nom_fest\n2025-08-15,f,n,Asunci\xF3n\n");
    ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
    EXPECT_EQ(Dates(read), "2025-08-15 FN Asunción\n");
}

TEST(CalendarCsv, TextThatIsNotStrictUtf8IsReadAsLatin1) {
    // An encoded surrogate (ED A0 80) would make the request's JSON unwritable.
    const FileContents read =
        ReadCsv("fec_cale;tip_dias;ind_labo;nom_fest\n2025-01-01;F;N;A\xED\xA0\x80\n");
    ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
    EXPECT_EQ(read.days[0].name, "A\xC3\xAD\xC2\xA0\xC2\x80");
}

TEST(CalendarCsv, EveryBadRowIsNamedAndNoDayIsKept) {
    const FileContents read = ReadCsv(Fixture("una-fila-mala.csv"));
    EXPECT_TRUE(read.days.empty());
    ASSERT_EQ(read.problems.size(), 2u) << DescribeProblems(read.problems);
    EXPECT_EQ(read.problems[0].where, "línea 3");
    EXPECT_NE(read.problems[0].message.find("2025-02-30"), std::string::npos);
    EXPECT_EQ(read.problems[1].where, "línea 4");
    EXPECT_NE(read.problems[1].message.find("«X»"), std::string::npos);
}

struct BadCsv {
    const char* name;
    const char* text;
    const char* where;
    const char* says;
};

TEST(CalendarCsv, MalformedFiles) {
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
         "la fecha «1 de enero» no se puede leer"},
        {"a day that does not exist", "fec_cale;tip_dias;ind_labo\n2027-02-30;F;N\n", "línea 2",
         "el día «2027-02-30» no existe"},
        {"a day-first day that does not exist", "fec_cale;tip_dias;ind_labo\n31/04/2027;F;N\n",
         "línea 2", "el día «31/04/2027» no existe"},
        {"one field where the header has three", "fec_cale;tip_dias;ind_labo\n2025-01-01\n",
         "línea 2", "tiene 1 campo y la cabecera 3"},
    };
    for (const BadCsv& c : cases) {
        SCOPED_TRACE(c.name);
        const FileContents read = ReadCsv(c.text);
        EXPECT_TRUE(read.days.empty());
        ASSERT_FALSE(read.problems.empty());
        EXPECT_EQ(read.problems.front().where, c.where);
        EXPECT_NE(read.problems.front().message.find(c.says), std::string::npos)
            << read.problems.front().message;
    }
}

TEST(CalendarIcs, HolidaysAreAllDayTransparentEventsWithStableUids) {
    const std::string ics = WriteIcs(kType, SomeDays());
    for (const char* expected :
         {"PRODID:-//Quorva//Calendarios qgncalen//ES", "X-WR-CALNAME:Oficinas de Bilbao",
          "DTSTART;VALUE=DATE:20250101\r\n", "DTEND;VALUE=DATE:20250102\r\n",
          "DTSTART;VALUE=DATE:20251225\r\n", "DTEND;VALUE=DATE:20251226\r\n", "TRANSP:TRANSPARENT",
          "SUMMARY:Año Nuevo", "SUMMARY:Festivo", "UID:20250101-1-BI-7@calendarios.quorva"}) {
        EXPECT_NE(ics.find(expected), std::string::npos) << expected << "\n" << ics;
    }
    // Three holidays; the Saturday and the defaulted Sunday are not events unless asked for.
    std::size_t events = 0;
    for (auto at = ics.find("BEGIN:VEVENT"); at != std::string::npos;
         at = ics.find("BEGIN:VEVENT", at + 1)) {
        ++events;
    }
    EXPECT_EQ(events, 3u);
    EXPECT_EQ(ics.find("20250105"), std::string::npos);
    EXPECT_NE(WriteIcs(kType, SomeDays(), {true}).find("DTSTART;VALUE=DATE:20250105"),
              std::string::npos);
    EXPECT_EQ(EventUid(kType, 2025y / March / 19), "20250319-1-BI-7@calendarios.quorva");
    EXPECT_NE(EventUid({2, "BI", 7, ""}, 2025y / March / 19), EventUid(kType, 2025y / March / 19));
}

TEST(CalendarIcs, WhatIsWrittenReadsBackDayForDay) {
    const FileContents read = ReadIcs(WriteIcs(kType, SomeDays(), {true}), 2025y, 2025y);
    ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
    EXPECT_EQ(Dates(read), "2025-01-01 FN Año Nuevo\n"
                           "2025-01-05 DN Descanso\n"
                           "2025-03-19 FS San José; \"patrón\"\n"
                           "2025-12-25 FN Festivo\n");
}

TEST(CalendarIcs, AGroupwareFileWithFoldingYearlyRuleDurationAndNoDtend) {
    const FileContents read = ReadIcs(Fixture("agenda-anual.ics"), 2025y, 2026y);
    ASSERT_TRUE(read.Ok()) << DescribeProblems(read.problems);
    EXPECT_EQ(Dates(read), "2025-05-15 FN Fiesta local de San Isidro Labrador, patrón de los "
                           "agricultores de la comarca\n"
                           "2025-12-08 FN Puente de diciembre\n"
                           "2025-12-09 FN Puente de diciembre\n"
                           "2025-12-25 FN Navidad\n"
                           "2026-12-25 FN Navidad\n");
    EXPECT_EQ(Dates(ReadIcs(Fixture("agenda-anual.ics"), 2011y, 2011y)), "2011-12-25 FN Navidad\n");
}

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
        {"a day that does not exist",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:f\r\nDTSTART;VALUE=DATE:20250230\r\n"
         "SUMMARY:Febrero\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         "«Febrero» (UID f): su fecha de inicio (DTSTART) es el día 2025-02-30, que no existe"},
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
        const std::string all = DescribeProblems(read.problems);
        EXPECT_NE(all.find(c.says), std::string::npos) << all;
    }
}

} // namespace
