// The code combo: parallel lists, and OnChange only for the person's pick.
#include "QtTestApp.h"
#include "suite/OQuorvaOPR/Qvcmcod.h"

#include <QTest>

namespace {

// A text and its code belong together only by position, so both lists must be filled and cleared
// in step. Index 1 is ESCOLAR, hence code 12.
TEST(ComboDeCodigos, ListasParalelasYNadaSeLevantaDesdeCodigo) {
    TQvCmbCodigo combo(nullptr, "QvCmbCdgTipca");
    int changes = 0;
    combo.OnChange = [&](QObject*) { ++changes; };
    combo.Items().Add("ANUAL  ");
    combo.Codigos().Add("7");
    combo.Items().Add("ESCOLAR");
    combo.Codigos().Add("12");
    EXPECT_EQ(combo.Items().Count(), 2);
    EXPECT_EQ(combo.Codigos().IndexOf("12"), 1);
    EXPECT_EQ(combo.Codigos().IndexOf("99"), -1);
    EXPECT_EQ(combo.Items()[0], "ANUAL  ") << "texts are kept as given";
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(combo.CodigoSeleccionado(), "");
    combo.SetItemIndex(1);
    EXPECT_EQ(combo.CodigoSeleccionado(), "12");
    // Emptying the texts also drops the selection to -1, still without OnChange.
    combo.Items().Clear();
    combo.Codigos().Clear();
    EXPECT_EQ(combo.ItemIndex(), -1);
    EXPECT_EQ(changes, 0);
    // Asking for a missing position throws, whereas CodigoSeleccionado with nothing selected just
    // gives an empty string.
    EXPECT_THROW(combo.Codigos().Get(0), qv::Exception);
}

TEST(ComboDeCodigos, LaEleccionDelUsuarioLevantaOnChange) {
    TQvCmbCodigo combo(nullptr, "QvCmbCdgTipca");
    combo.Items().Assign({"ANUAL", "ESCOLAR"});
    combo.Codigos().Assign({"1", "2"});
    combo.show();
    int changes = 0;
    combo.OnChange = [&](QObject* sender) {
        EXPECT_EQ(sender, &combo);
        EXPECT_EQ(combo.CodigoSeleccionado(), "1");
        ++changes;
    };
    // With nothing selected, Down picks index 0. The handler already sees the new choice, code 1.
    QTest::keyClick(&combo, Qt::Key_Down);
    EXPECT_EQ(changes, 1);
}

} // namespace
