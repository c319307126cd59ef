/*
 * Checks SepararParametrosHpv, which splits a parameter string into items at blanks and double
 * quotes, and RecortarTexto, which trims texts. The split has two results: the items go into the
 * global gSlParams, and the string passed in is overwritten with the last item that begins with
 * AND in any letter case, or emptied when there is none. Because gSlParams outlives a test, the
 * fixture clears the session values before and after each one.
 */
#include "module/UtilQuorva/UtilQuorva.h"
#include "suite/OQGnProceOP/Ugnproce.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

class SeparacionDeParametros : public ::testing::Test {
protected:
    void SetUp() override { LimpiarValoresDeSesion(); }
    void TearDown() override { LimpiarValoresDeSesion(); }
};

} // namespace

// Runs of blanks separate only once, yet a blank at the very start gives an empty first item. An
// AND item goes to the rest and also stays in the list, so the positions of the items do not
// shift.
TEST_F(SeparacionDeParametros, TablaDeCadenas) {
    struct Row {
        const char* name;
        QString input;
        QStringList items;
        QString rest;
    } rows[] = {
        {"quoted title after two words",
         u"BP QGnCalen \"Calendario de temporadas\""_qs,
         {"BP", "QGnCalen", "Calendario de temporadas"},
         ""},
        {"quoted AND filter is kept as the rest",
         u"BI QGnCalen Calendarios \"AND cod_empr = 1\""_qs,
         {"BI", "QGnCalen", "Calendarios", "AND cod_empr = 1"},
         "AND cod_empr = 1"},
        {"last item beginning with AND in any case wins",
         u"\"and x\" \"AND y\""_qs,
         {"and x", "AND y"},
         "AND y"},
        {"lower-case and alone is the rest", u"BI \"and x\" Z"_qs, {"BI", "and x", "Z"}, "and x"},
        {"a bare word beginning with AND counts too", u"BI ANDES"_qs, {"BI", "ANDES"}, "ANDES"},
        {"leading blank gives an empty first item",
         u" BP QGnCalen Calendarios"_qs,
         {"", "BP", "QGnCalen", "Calendarios"},
         ""},
        {"quote inside a word drops the first character", u"ab\"cd\""_qs, {"b", "d"}, ""},
        {"two items", u"BP QGnCalen"_qs, {"BP", "QGnCalen"}, ""},
        {"single word", u"BP"_qs, {"BP"}, ""},
        {"trailing blanks and control characters are dropped",
         u"BP QGnCalen \t\r\n"_qs,
         {"BP", "QGnCalen"},
         ""},
        {"several blanks between words make no empty items",
         u"BP    QGnCalen"_qs,
         {"BP", "QGnCalen"},
         ""},
        {"a tab inside a word stays in the item", u"B\tP Q"_qs, {"B\tP", "Q"}, ""},
        {"leading tab is trimmed from the first item", u"\tBP Q"_qs, {"BP", "Q"}, ""},
        {"blanks inside quotes are trimmed", u"\"  Calendario  \" X"_qs, {"Calendario", "X"}, ""},
        {"quote right after a word starts the next item",
         u"ab \"cd ef\"gh"_qs,
         {"ab", "cd ef", "gh"},
         ""},
        {"empty quotes give an empty item", u"BI \"\" X"_qs, {"BI", "", "X"}, ""},
        {"unclosed quote runs to the end",
         u"BI \"Calendario de temporadas"_qs,
         {"BI", "Calendario de temporadas"},
         ""},
        {"lone quote at the end gives an empty item", u"BI \""_qs, {"BI", ""}, ""},
        {"non-breaking space is no blank", u"A\u00A0B C"_qs, {"A\u00A0B", "C"}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The split writes into its argument, so it gets a copy and the row stays intact.
        QString S = r.input;
        SepararParametrosHpv(S);
        // gSlParams is an optional and holds no list until a split has run, so it is checked
        // before it is read.
        ASSERT_TRUE(gSlParams.has_value());
        EXPECT_EQ(*gSlParams, r.items);
        EXPECT_EQ(S, r.rest);
    }
}

TEST_F(SeparacionDeParametros, CadaSeparacionReemplazaLaListaAnterior) {
    QString S = u"BP QGnCalen Temporadas"_qs;
    SepararParametrosHpv(S);
    S = u"BI"_qs;
    SepararParametrosHpv(S);
    ASSERT_TRUE(gSlParams.has_value());
    EXPECT_EQ(*gSlParams, QStringList{"BI"});
}

// A blank text still sets gSlParams, to a list without items, which is not the same as having no
// list.
TEST_F(SeparacionDeParametros, UnTextoEnBlancoDaUnaListaVacia) {
    QString S = u" \t "_qs;
    SepararParametrosHpv(S);
    ASSERT_TRUE(gSlParams.has_value());
    EXPECT_TRUE(gSlParams->isEmpty());
    EXPECT_TRUE(S.isEmpty());
}

// Longer than a 16-bit counter reaches: every word is still found, and the split ends.
TEST_F(SeparacionDeParametros, UnTextoDeMasDeTreintaYDosMilCaracteresSeSeparaEntero) {
    // A hundred words take 10 x 1 + 90 x 2 digits and 100 separators, 290 characters, so 12000
    // words come to about 34800, past 32767.
    QStringList lSlPalabras;
    for (int i = 0; i < 12000; ++i) {
        lSlPalabras << QString::number(i % 100);
    }
    QString S = u"BP QGnCalen \"Calendario largo\" "_qs + lSlPalabras.join(u' ') +
                u" \"AND cod_empr = 1\""_qs;
    ASSERT_GT(S.size(), 32767);
    SepararParametrosHpv(S);
    ASSERT_TRUE(gSlParams.has_value());
    ASSERT_EQ(gSlParams->size(), 3 + 12000 + 1);
    EXPECT_EQ(gSlParams->mid(0, 3), (QStringList{"BP", "QGnCalen", "Calendario largo"}));
    // The last word is 11999 % 100 = 99 and follows the three leading items; the filter comes
    // right after it.
    EXPECT_EQ(gSlParams->at(3 + 11999), u"99"_qs);
    EXPECT_EQ(S, u"AND cod_empr = 1"_qs);
}

// Here a single item passes 32767 characters. The two tabs at the end are trimmed and add no item.
TEST_F(SeparacionDeParametros, UnaPalabraLargaEsUnSoloElemento) {
    QString S = QString(40000, u'x') + u"\t\t"_qs;
    SepararParametrosHpv(S);
    ASSERT_TRUE(gSlParams.has_value());
    ASSERT_EQ(gSlParams->size(), 1);
    EXPECT_EQ(gSlParams->at(0).size(), 40000);
}

// Only the ends are trimmed. U+00A0 counts as text here, whereas QString::trimmed would remove it,
// so the two cannot be exchanged.
TEST(RecortarTexto, QuitaSoloBlancosYCaracteresDeControl) {
    EXPECT_EQ(RecortarTexto(u"\t\x01 a b \r\n"_qs), u"a b"_qs);
    EXPECT_EQ(RecortarTexto(u"\u00A0a\u00A0"_qs), u"\u00A0a\u00A0"_qs);
    EXPECT_EQ(RecortarTexto(u" \t"_qs), QString());
}
