// Form and data-control helpers: search, locking of data controls and grid columns, and the
// key handling of key-preview forms, on real widgets over a real dataset.
#include "QtTestApp.h"
#include "module/UtilQuorva/UtilQuorvaControles.h"
#include "toolkit/data/TDataSet.h"
#include "toolkit/data/TDataSource.h"
#include "toolkit/widgets/TDBCtrls.h"
#include "toolkit/widgets/TDBGrids.h"
#include "toolkit/widgets/TForm.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTest>

using namespace qv;

namespace {

// The function takes a two-place array and returns it with the found flag in the first place and
// the zero-based index in the second. When nothing matches, the second place keeps what the caller
// passed, here previo, so a caller must read the flag first. For b in a, b, b the index is 1, the
// first of the equal entries.
TEST(BuscarEnArreglo, CasosQueImportan) {
    struct Caso {
        const char* nombre;
        QString buscado;
        QStringList cadenas;
        bool encontrado;
        Variant indice;
    };
    const Caso casos[] = {
        {"case_sensitive_misses_capitals", "cod_tipc", {"COD_TIPC"}, false, Variant("previo")},
        {"empty_list_finds_nothing", "cod_tipc", {}, false, Variant("previo")},
        {"duplicate_gives_first_index", "b", {"a", "b", "b"}, true, Variant(std::int32_t(1))},
        {"first_entry_is_index_zero", "a", {"a"}, true, Variant(std::int32_t(0))},
    };
    for (const Caso& c : casos) {
        const VariantArray r =
            BuscarEnArreglo(c.buscado, c.cadenas, {Variant(), Variant("previo")});
        // Stops here on a wrong size, because the lines below index both places.
        ASSERT_EQ(r.size(), 2u) << c.nombre;
        EXPECT_EQ(r[0].Type(), VarType::Boolean) << c.nombre;
        EXPECT_EQ(r[0].ToBool(), c.encontrado) << c.nombre;
        EXPECT_EQ(r[1], c.indice) << c.nombre;
        if (c.encontrado) {
            EXPECT_EQ(r[1].Type(), VarType::Integer) << c.nombre;
        }
    }
}

// A form with one posted record and data controls of the kinds that the helpers treat differently,
// plus libre, which is bound to nothing. Two edits share cod_tipc so that a test can see where a
// walk over the controls stops.
struct FormaDeDatos : TForm {
    TDataSet tipos;
    TDataSource fuente;
    TDBEdit* codigo1;
    TDBEdit* codigo2;
    TDBEdit* nombre;
    TDBText* etiqueta;
    TDBCheckBox* casilla;
    TDBRadioGroup* radio;
    TEdit* libre;

    FormaDeDatos() : TForm(nullptr, "FrmTipcaEdit") {
        tipos.FieldDefs().Add("cod_tipc", ftSmallint);
        tipos.FieldDefs().Add("nom_tipc", ftString, 30);
        tipos.Open();
        tipos.Insert();
        tipos.FieldByName("cod_tipc").SetAsInteger(1);
        tipos.FieldByName("nom_tipc").SetAsString("ANUAL");
        tipos.Post();
        fuente.SetDataSet(&tipos);
        // Creation order is the order in which the helpers meet the controls, so both cod_tipc
        // edits must come before the nom_tipc one; the tests on stopping depend on it.
        codigo1 = Edicion("DBEcod1", "cod_tipc", 0);
        codigo2 = Edicion("DBEcod2", "cod_tipc", 30);
        nombre = Edicion("DBEnom_tipc", "nom_tipc", 60);
        etiqueta = new TDBText(this, "DBTtxcod_tipc");
        etiqueta->SetDataSource(&fuente);
        etiqueta->SetDataField("cod_tipc");
        casilla = new TDBCheckBox(this, "DBChkLabo");
        casilla->SetDataSource(&fuente);
        casilla->SetDataField("nom_tipc");
        radio = new TDBRadioGroup(this, "DBRdgTipo");
        radio->SetDataSource(&fuente);
        radio->SetDataField("nom_tipc");
        libre = new TEdit(this, "EdtLibre");
        libre->setGeometry(0, 90, 100, 22);
    }
    // The form owns the edit. The tops 0, 30 and 60 keep edits of height 22 from overlapping.
    TDBEdit* Edicion(const QString& name, const QString& field, int top) {
        auto* edit = new TDBEdit(this, name);
        edit->SetDataSource(&fuente);
        edit->SetDataField(field);
        edit->setGeometry(0, top, 100, 22);
        return edit;
    }
};

TEST(ActivarControlesDeDatos, DosNombresParanTrasDosCambiosEnOrdenDelDueno) {
    FormaDeDatos form;
    // Two names allow two changes, whichever fields they fall on: codigo1 and codigo2 use them up,
    // so the walk ends before nombre and etiqueta.
    ActivarControlesDeDatos(false, {"cod_tipc", "nom_tipc"}, &form);
    EXPECT_TRUE(form.codigo1->ReadOnly());
    EXPECT_TRUE(form.codigo2->ReadOnly());
    EXPECT_EQ(form.codigo1->Color(), clBtnFace);
    EXPECT_FALSE(form.nombre->ReadOnly()) << "the count reached 2 before the name edit";
    EXPECT_NE(form.nombre->Color(), clBtnFace);
    EXPECT_NE(form.etiqueta->Color(), clBtnFace);

    // One name allows one change: codigo1 is unlocked and takes the window colour, while codigo2
    // stays locked from the call above.
    ActivarControlesDeDatos(true, {"cod_tipc"}, &form);
    EXPECT_FALSE(form.codigo1->ReadOnly());
    EXPECT_EQ(form.codigo1->Color(), clWindow);
    EXPECT_TRUE(form.codigo2->ReadOnly()) << "one name: only the first match changes";

    ActivarControlesDeDatos(false, {}, &form);
    EXPECT_FALSE(form.codigo1->ReadOnly()) << "an empty list changes nothing";
}

// Any component may own the controls: a panel walks what it holds, its inner panels included,
// in their order; an owner that holds no data control changes nothing and raises nothing.
TEST(ActivarControlesDeDatos, ElDuenoPuedeSerCualquierComponente) {
    FormaDeDatos form;
    auto* panel = new TPanel(&form, "PnlCodigos");
    // The inner panel is created before nombreEnPanel, so the walk enters it first and meets
    // cod_tipc, then nom_tipc. The two names allow two changes, which is just enough to reach both
    // edits.
    auto* interior = new TPanel(panel, "PnlInterior");
    auto* enPanel = new TDBEdit(interior, "DBEcodPanel");
    enPanel->SetDataSource(&form.fuente);
    enPanel->SetDataField("cod_tipc");
    auto* nombreEnPanel = new TDBEdit(panel, "DBEnomPanel");
    nombreEnPanel->SetDataSource(&form.fuente);
    nombreEnPanel->SetDataField("nom_tipc");

    ActivarControlesDeDatos(false, {"cod_tipc", "nom_tipc"}, panel);
    EXPECT_TRUE(enPanel->ReadOnly()) << "inside an inner panel";
    EXPECT_EQ(enPanel->Color(), clBtnFace);
    EXPECT_TRUE(nombreEnPanel->ReadOnly());
    EXPECT_FALSE(form.codigo1->ReadOnly()) << "outside the panel";
    EXPECT_FALSE(form.nombre->ReadOnly()) << "outside the panel";

    ActivarControlesDeDatos(true, {"cod_tipc"}, panel);
    EXPECT_FALSE(enPanel->ReadOnly());
    EXPECT_TRUE(nombreEnPanel->ReadOnly()) << "not in the list";

    // A data source is a component too but holds no controls, so the walk finds nothing to change.
    // A null owner, by contrast, raises an exception.
    EXPECT_NO_THROW(ActivarControlesDeDatos(false, {"cod_tipc"}, &form.fuente));
    EXPECT_FALSE(form.codigo1->ReadOnly());
    EXPECT_THROW(ActivarControlesDeDatos(false, {"cod_tipc"}, nullptr), qv::Exception);
}

// The function handles one control and returns whether it is a data control bound to a listed
// field. What locking means depends on the class: an edit becomes read-only, a data label takes
// the button-face colour, and a check box or radio group is disabled.
TEST(ActivarControlDeDatos, CadaClaseCambiaLoSuyo) {
    FormaDeDatos form;
    EXPECT_TRUE(ActivarControlDeDatos(form.etiqueta, false, {"cod_tipc"}));
    EXPECT_EQ(form.etiqueta->Color(), clBtnFace) << "a data label only changes colour";
    EXPECT_TRUE(form.etiqueta->isEnabled());

    const TColor before = form.casilla->Color();
    EXPECT_TRUE(ActivarControlDeDatos(form.casilla, false, {"nom_tipc"}));
    EXPECT_FALSE(form.casilla->isEnabled());
    EXPECT_EQ(form.casilla->Color(), before) << "a check box is disabled, not recoloured";

    EXPECT_TRUE(ActivarControlDeDatos(form.radio, false, {"nom_tipc"}));
    EXPECT_FALSE(form.radio->isEnabled());
    // The result tells of a match, not of the direction, so unlocking returns true as well.
    EXPECT_TRUE(ActivarControlDeDatos(form.radio, true, {"nom_tipc"}));
    EXPECT_TRUE(form.radio->isEnabled());

    EXPECT_FALSE(ActivarControlDeDatos(form.libre, false, {"cod_tipc"})) << "not a data control";
    EXPECT_FALSE(ActivarControlDeDatos(form.nombre, false, {"NOM_TIPC"})) << "case matters";
    EXPECT_FALSE(form.nombre->ReadOnly());
}

// The grid walk also makes as many changes as there are names: with one name, column 0 is locked
// and column 2, on the same field, is left alone. An unlocked column gets clInfoBk, whereas an
// unlocked edit gets clWindow.
TEST(ActivarColumnasDeGrid, DesbloquearDaFondoDeAyudaYBloquearCaraDeBoton) {
    FormaDeDatos form;
    auto* grid = new TDBGrid(&form, "DBGrdDelTipca");
    grid->SetDataSource(&form.fuente);
    grid->AddColumn("cod_tipc");
    grid->AddColumn("nom_tipc");
    grid->AddColumn("cod_tipc");
    ActivarColumnasDeGrid(false, {"cod_tipc"}, grid);
    EXPECT_EQ(grid->Columns(0).Color(), clBtnFace);
    EXPECT_TRUE(grid->Columns(0).ReadOnly());
    EXPECT_FALSE(grid->Columns(1).Color().isValid()) << "columns not named keep their colour";
    EXPECT_FALSE(grid->Columns(2).ReadOnly()) << "the walk stops after one change";
    ActivarColumnasDeGrid(true, {"cod_tipc"}, grid);
    EXPECT_EQ(grid->Columns(0).Color(), clInfoBk);
    EXPECT_FALSE(grid->Columns(0).ReadOnly());
    EXPECT_EQ(grid->Columns(1).Title(), "nom_tipc");
}

// The handler changes the key through a reference: entra is the key as typed, and sale is what
// must be left in it.
struct Tecla {
    const char* nombre;
    QChar entra;
    QChar sale;
};

class ProcesarTecla : public ::testing::TestWithParam<Tecla> {};

TEST_P(ProcesarTecla, SoloLasLetrasAZSeVuelvenMayusculas) {
    TForm form;
    QChar key = GetParam().entra;
    ProcesarTeclaFormulario(&form, key);
    EXPECT_EQ(key, GetParam().sale);
}

// Googletest allows only letters, digits and underscores in these generated names and wants them
// unique, so each new row needs such a nombre.
INSTANTIATE_TEST_SUITE_P(
    Tabla, ProcesarTecla,
    ::testing::Values(Tecla{"b_da_B", 'b', 'B'}, Tecla{"z_da_Z", 'z', 'Z'},
                      Tecla{"enie_se_queda", QChar(0x00F1), QChar(0x00F1)},
                      Tecla{"a_con_tilde_se_queda", QChar(0x00E1), QChar(0x00E1)},
                      Tecla{"mayuscula_se_queda", 'Q', 'Q'}, Tecla{"digito_se_queda", '7', '7'}),
    [](const auto& testCase) { return std::string(testCase.param.nombre); });

// The sender is cast to a form, so a plain QObject raises an error instead of being ignored.
TEST(ProcesarTeclaFormulario, NoFormaEsConversionInvalida) {
    QObject other;
    QChar key('a');
    EXPECT_THROW(ProcesarTeclaFormulario(&other, key), EInvalidCast);
}

// A multi-line edit takes Enter as a line break, so it shows whether the key reached it.
TEST(ProcesarTeclaFormulario, EnterEnUnaEdicionPasaAlSiguienteYLaEdicionNoRecibeNada) {
    // Sends the three letters as separate key events and then Enter, in the same way to both
    // forms, so that a difference in the result comes from the form's set-up.
    const auto escribir = [](QWidget* control) {
        // QTest types ASCII only; ñ is sent as the desktop would deliver it.
        for (const QChar c : QString::fromUtf8("añb")) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(control, &press);
        }
        QTest::keyClick(control, Qt::Key_Return);
    };
    {
        // The comparison run: it proves that this edit does take Enter, without which the missing
        // line break further down would show nothing. The block ends this form's life before the
        // second one is created.
        FormaDeDatos sinVista;
        auto* notas = new QPlainTextEdit(&sinVista);
        notas->setGeometry(0, 120, 100, 40);
        sinVista.show();
        sinVista.SetActiveControl(notas);
        escribir(notas);
        ASSERT_EQ(notas->toPlainText(), QString::fromUtf8("añb\n"))
            << "without key preview the edit takes Enter as a line break";
    }
    FormaDeDatos form;
    form.KeyPreview = true;
    // With KeyPreview the form sees each key before the focused control does, and the control
    // receives what the handler left in the reference: a and b arrive as A and B, while Enter is
    // held back and moves the focus.
    form.OnKeyPress = [](QObject* sender, QChar& key) { ProcesarTeclaFormulario(sender, key); };
    auto* notas = new QPlainTextEdit(&form);
    notas->setGeometry(0, 120, 100, 40);
    form.show();
    form.SetActiveControl(notas);
    escribir(notas);
    EXPECT_EQ(notas->toPlainText(), QString::fromUtf8("AñB")) << "no line break reached it";
    EXPECT_NE(form.ActiveControl(), notas) << "Enter moved the focus on";
}

// In a grid, Enter moves the selected column instead of the focus: from 0 to 1, then from the last
// column back to 0, with the record number unchanged. The key keeps its value 13, a carriage
// return, whereas an edit gets nothing.
TEST(ProcesarTeclaFormulario, EnterEnLaUltimaColumnaVuelveALaPrimeraEnElMismoRegistro) {
    FormaDeDatos form;
    auto* grid = new TDBGrid(&form, "DBGrdDelTipca");
    grid->SetDataSource(&form.fuente);
    grid->AddColumn("cod_tipc");
    grid->AddColumn("nom_tipc");
    form.show();
    // The handler acts on the form's active control, so the grid has to be active and start from a
    // known column.
    form.SetActiveControl(grid);
    grid->SetSelectedIndex(0);
    const int recNo = form.tipos.RecNo();
    QChar key(13);
    ProcesarTeclaFormulario(&form, key);
    EXPECT_EQ(grid->SelectedIndex(), 1);
    EXPECT_EQ(key, QChar(13)) << "the grid receives Enter too";
    ProcesarTeclaFormulario(&form, key);
    EXPECT_EQ(grid->SelectedIndex(), 0);
    EXPECT_EQ(form.tipos.RecNo(), recNo);
    EXPECT_EQ(form.ActiveControl(), grid);
}

} // namespace
