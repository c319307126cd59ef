// Which changes of the standard controls (and the spin edit and drop-down list beside them) raise
// which handlers: the rules the suite's forms are written against.
#include "QtTestApp.h"
#include "toolkit/widgets/TComboBox.h"
#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TSpin.h"
#include "toolkit/widgets/TStdCtrls.h"

#include <QRadioButton>
#include <QTest>
#include <array>
#include <functional>

using namespace qv;

namespace {

// The controls are built by the member initializers, which run after the TForm base is complete,
// so passing this as their parent is valid. The constructor body then finds them ready to be
// filled.
struct TestForm : TForm {
    TRadioGroup* radio = new TRadioGroup(this, "RdGrpTipoDia");
    TCheckBox* check = new TCheckBox(this, "ChkBxLaborable");
    TSpinEdit* spin = new TSpinEdit(this, "SpnEdtYear");
    TComboBox* combo = new TComboBox(this, "CmbBxMonth");
    int radioClicks = 0, checkClicks = 0, spinChanges = 0, comboChanges = 0;

    TestForm() : TForm(nullptr, "FrmPrueba") {
        radio->SetItems({"Hábil", "Dominical", "Festivo"});
        radio->SetColumns(3);
        check->SetCaption("Laborable");
        // SetValue keeps a value within the limits, so the limits come first. Set earlier, 2024
        // would be measured against whatever range the control starts with.
        spin->SetMinValue(1900);
        spin->SetMaxValue(3000);
        spin->SetValue(2024);
        combo->Items().Assign({"Enero", "Febrero", "Marzo"});
        // The handlers are attached after the controls are filled, because a change from code can
        // raise them: SetValue(2024) above would otherwise be counted.
        radio->OnClick = [this](QObject*) { ++radioClicks; };
        check->OnClick = [this](QObject*) { ++checkClicks; };
        spin->OnChange = [this](QObject*) { ++spinChanges; };
        combo->OnChange = [this](QObject*) { ++comboChanges; };
        spin->setGeometry(0, 0, 80, 24);
        combo->setGeometry(0, 30, 120, 24);
    }
    // The order here must match Rule::expected, since the two arrays are compared position by
    // position.
    std::array<int, 4> Counts() const {
        return {radioClicks, checkClicks, spinChanges, comboChanges};
    }
};

struct Rule {
    const char* name;
    // May be nullptr, which makes an empty std::function; the test body checks for that before
    // calling it. The action is called unchecked and must be given.
    std::function<void(TestForm&)> prepare;
    std::function<void(TestForm&)> action;
    std::array<int, 4> expected; // radio, check, spin, combo
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Rule.
// Without it a failing case would be described by the raw bytes of the struct.
void PrintTo(const Rule& rule, std::ostream* os) {
    *os << rule.name;
}

class EventRules : public ::testing::TestWithParam<Rule> {
protected:
    // Widgets need the application object to exist, and the form is only built in the test body,
    // after this has run.
    void SetUp() override { QtTestApp(); }
};

TEST_P(EventRules, EachChangeRaisesOnlyWhatItShould) {
    TestForm form;
    // The form is shown before the rule runs, so that simulated clicks and keys meet visible
    // controls.
    form.show();
    const Rule& rule = GetParam();
    if (rule.prepare) {
        rule.prepare(form);
    }
    // Preparing may raise handlers of its own: selecting radio item 1 from none already counts a
    // click. Zeroing here leaves just what the action raises.
    form.radioClicks = form.checkClicks = form.spinChanges = form.comboChanges = 0;
    rule.action(form);
    EXPECT_EQ(form.Counts(), rule.expected) << rule.name;
}

// The radio group, check box and spin edit report a real change whether code or the user made it,
// and stay silent when the state does not move. The drop-down list differs: choosing an index from
// code is silent and a pick by the user is reported. The last argument names the cases, so a name
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, EventRules,
    ::testing::Values(Rule{"radio_index_same_raises_nothing",
                           [](auto& f) { f.radio->SetItemIndex(1); },
                           [](auto& f) { f.radio->SetItemIndex(1); },
                           {0, 0, 0, 0}},
                      Rule{"radio_index_changed_from_code_raises_click",
                           nullptr,
                           [](auto& f) { f.radio->SetItemIndex(2); },
                           {1, 0, 0, 0}},
                      Rule{"radio_index_to_none_raises_click",
                           [](auto& f) { f.radio->SetItemIndex(0); },
                           [](auto& f) { f.radio->SetItemIndex(-1); },
                           {1, 0, 0, 0}},
                      Rule{"radio_user_pick_raises_click",
                           nullptr,
                           [](auto& f) { QTest::mouseClick(f.radio->Button(1), Qt::LeftButton); },
                           {1, 0, 0, 0}},
                      Rule{"radio_user_pick_of_selected_raises_nothing",
                           [](auto& f) { f.radio->SetItemIndex(1); },
                           [](auto& f) { QTest::mouseClick(f.radio->Button(1), Qt::LeftButton); },
                           {0, 0, 0, 0}},
                      Rule{"radio_items_replaced_raise_nothing",
                           [](auto& f) { f.radio->SetItemIndex(1); },
                           [](auto& f) {
                               // Item 1 is selected while its text changes from "Dominical" to
                               // "Temporada Alta". New texts do not count as a new choice.
                               f.radio->SetItems({"Temporada Baja", "Temporada Alta", "Festivo"});
                           },
                           {0, 0, 0, 0}},
                      Rule{"check_same_state_raises_nothing",
                           nullptr,
                           [](auto& f) { f.check->SetChecked(false); },
                           {0, 0, 0, 0}},
                      Rule{"check_changed_from_code_raises_click",
                           nullptr,
                           [](auto& f) { f.check->SetChecked(true); },
                           {0, 1, 0, 0}},
                      Rule{"check_user_click_raises_click",
                           nullptr,
                           [](auto& f) {
                               // Without a point QTest clicks the centre of the widget; this one
                               // aims near the top left corner, by the box itself.
                               QTest::mouseClick(f.check, Qt::LeftButton, {}, QPoint(5, 5));
                           },
                           {0, 1, 0, 0}},
                      Rule{"spin_same_value_raises_nothing",
                           nullptr,
                           [](auto& f) { f.spin->SetValue(2024); },
                           {0, 0, 0, 0}},
                      Rule{"spin_changed_from_code_raises_change",
                           nullptr,
                           [](auto& f) { f.spin->SetValue(2025); },
                           {0, 0, 1, 0}},
                      Rule{"spin_clamped_to_same_raises_nothing",
                           [](auto& f) { f.spin->SetValue(3000); },
                           [](auto& f) { f.spin->SetValue(4000); },
                           {0, 0, 0, 0}},
                      Rule{"spin_user_arrow_raises_change",
                           nullptr,
                           [](auto& f) { QTest::keyClick(f.spin, Qt::Key_Up); },
                           {0, 0, 1, 0}},
                      Rule{"combo_index_from_code_raises_nothing",
                           nullptr,
                           [](auto& f) { f.combo->SetItemIndex(2); },
                           {0, 0, 0, 0}},
                      Rule{"combo_fill_raises_nothing",
                           nullptr,
                           [](auto& f) {
                               // The list is emptied and refilled while the handler is attached,
                               // as a form does when it reloads its choices, and that must not
                               // look like a pick.
                               f.combo->Items().Clear();
                               f.combo->Items().Add("Abril");
                           },
                           {0, 0, 0, 0}},
                      Rule{"combo_user_pick_raises_change",
                           [](auto& f) { f.combo->SetItemIndex(0); },
                           [](auto& f) { QTest::keyClick(f.combo, Qt::Key_Down); },
                           {0, 0, 0, 1}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The parameterized suite is registered as Table/EventRules, so this plain TEST does not use the
// fixture and its SetUp does not run. That is why it calls QtTestApp itself.
TEST(EventRules, IndexAndCheckStayAsTheyWereSet) {
    QtTestApp();
    TestForm form;
    form.radio->SetItemIndex(2);
    EXPECT_TRUE(form.radio->Button(2)->isChecked());
    form.radio->SetItemIndex(-1);
    EXPECT_EQ(form.radio->ItemIndex(), -1);
    // Going to -1 must release the button too, not just change the reported index.
    EXPECT_FALSE(form.radio->Button(2)->isChecked());
    form.radio->SetItems({"A", "B"});
    // With nothing selected before, new items leave nothing selected: the first one is not picked
    // by default.
    EXPECT_EQ(form.radio->ItemIndex(), -1);
    EXPECT_EQ(form.combo->ItemIndex(), -1) << "a filled drop-down list starts with nothing chosen";
}

TEST(EventRules, AUsersFailureGoesToTheErrorScreenNotToTheCaller) {
    QtTestApp();
    // Built before the click, so that the error shown during it is recorded and can be read back
    // with Textos.
    TRespuestasDeDialogo answers;
    TestForm form;
    form.show();
    // Qt does not support exceptions that leave an event handler, so a failure during a click has
    // to be caught on the way and shown. If it escaped, it would come out of mouseClick and end
    // the test.
    form.check->OnClick = [](QObject*) { throw EConvertError("'x' no es un número"); };
    QTest::mouseClick(form.check, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(answers.Textos(TDialogRequest::Kind::Error),
              std::vector<QString>{"'x' no es un número"});
    // The click above left the box ticked, so this is a real change and calls the handler. On an
    // unticked box SetChecked(false) would raise nothing and there would be no exception to see.
    EXPECT_THROW(form.check->SetChecked(false), EConvertError)
        << "a change from code hands the failure to the code that made it";
}

} // namespace
