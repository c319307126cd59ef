// The rename dialog: its control grid and navigator, names renamed in place and stored by OK,
// by a move to another row, by the navigator or by the close box, and a name the server refuses.
#include "test_UTipcaFixture.h"

#include <QToolButton>

namespace {

using Renombrar = TDialogosDePrueba;

// A click on the n-th row (from 0) of the control grid, where the person picks another type.
void ClicEnFila(qv::TDBCtrlGrid& pGrid, int pInFila) {
    // Clicks four pixels in from the right edge, halfway down the row: with panels 30 pixels high,
    // row 1 gives 30 + 15 = 45. Rows count from the top of the visible grid.
    const QPoint punto(pGrid.width() - 4, pInFila * pGrid.PanelHeight() + pGrid.PanelHeight() / 2);
    QTest::mouseClick(&pGrid, Qt::LeftButton, {}, punto);
}

// "Editar..." and the strip's added buttons save the month without clearing it, so its days
// stay flagged: the next save finds the days the first one inserted and edits them, each
// stamped "M" with a history row of its own.
TEST_F(Renombrar, TrasUnBotonQueGuardaSinLimpiarLaSiguienteGrabacionEditaLosDias) {
    // Set before any dialog opens, so that the holiday files come from the test data. The variable
    // stays set for the rest of the process.
    qputenv("QUORVA_HOLIDAYS_DIR", QV_TEST_SOURCE_DIR "/data/holidays");
    base.AddCalendarType(1, 1, "BI", "UNO");
    for (const char* nombre :
         {"BtnEditar", "BtnFestivos", "BtnAnio", "BtnHistorial", "BtnArchivos"}) {
        // Names the button in the output of any failure below, since all five share the same
        // checks.
        SCOPED_TRACE(nombre);
        // Both tables are emptied on each round because the counts below are exact: days left by
        // the last button would be edited instead of inserted, and its 30 history rows would be
        // counted again.
        base.Exec("delete from gn_calen");
        base.Exec("delete from qgn_history");
        // Loading again gives each button a fresh editor, without the flags the previous round
        // left on its days.
        CargarConDialogos();
        ElegirTipo(1);
        IrA(2024, 4, 10); // April: 30 days, none stored
        auto* boton = F().PnlTipCa->findChild<qv::TButton*>(QString::fromLatin1(nombre));
        ASSERT_NE(boton, nullptr);
        // Each dialog is closed as it opened, with nothing done in it.
        dialogos.alMostrarForma = [](qv::TForm&) {};
        QTest::mouseClick(boton, Qt::LeftButton);
        // Removed before the save below, so the empty callback covers only the dialog that this
        // button opens.
        dialogos.alMostrarForma = nullptr;
        qv::testing::StoredDays dias = base.Days(1, "BI", 1, 2024, 4);
        ASSERT_EQ(dias.size(), 30u) << "the button saved the month";
        // "A" marks a row that has been inserted and not edited since, which is what the first
        // save must leave.
        EXPECT_EQ(dias.at(QDate(2024, 4, 10)).state, "A");
        // Nothing has changed between the two saves, yet all 30 days are written again because
        // their flags were not cleared.
        Guardar();
        dias = base.Days(1, "BI", 1, 2024, 4);
        int editados = 0;
        for (const auto& [fecha, dia] : dias) {
            editados += dia.state == u"M" ? 1 : 0;
        }
        EXPECT_EQ(editados, 30);
        int historial = 0;
        // A query without a row gives -1, which cannot be mistaken for a true count of zero.
        base.Query(QStringLiteral("select count(*) from qgn_history where operation = 'update'"),
                   [&](QSqlQuery& q) { historial = q.next() ? q.value(0).toInt() : -1; });
        EXPECT_EQ(historial, 30);
        EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
    }
}

TEST_F(Renombrar, ElDialogoTieneSuRejillaDeCincoYElNavegadorConEditarGrabarYDescartar) {
    base.AddCalendarType(1, 1, "BI", "UNO");
    base.AddCalendarType(1, 2, "BI", "FESTIVOS NACIONALES");
    base.AddCalendarType(1, 3, "BI", "PLANTA BOGOTÁ");
    CargarConDialogos();
    TFrmTipcaEdit& d = *FrmTipcaEdit;
    EXPECT_EQ(d.objectName(), "FrmTipcaEdit");
    EXPECT_EQ(d.Caption(), "Editar Tipos de Calendario");
    EXPECT_EQ(d.LblCodigo->Caption(), "Código");
    EXPECT_EQ(d.LblNombre->Caption(), "Nombre");
    EXPECT_EQ(d.DBCtrlGrid1->RowCount, 5);
    EXPECT_FALSE(d.DBCtrlGrid1->AllowInsert);
    EXPECT_FALSE(d.DBCtrlGrid1->AllowDelete);
    EXPECT_EQ(d.DBTtxcod_tipc->parentWidget(), d.DBCtrlGrid1->Panel());
    EXPECT_EQ(d.DBEdtnom_tipc->parentWidget(), d.DBCtrlGrid1->Panel());
    EXPECT_EQ(d.DBTtxcod_tipc->DataField(), "cod_tipc");
    EXPECT_EQ(d.DBEdtnom_tipc->DataField(), "nom_tipc");
    // The control grid, the navigator and the delete dialog share this source, so moving in one
    // place moves the current record for all.
    EXPECT_EQ(d.DBCtrlGrid1->DataSource(), DtmGnCalen->DtsGnTipca);
    EXPECT_EQ(d.DBNvgEdtTipca->DataSource(), DtmGnCalen->DtsGnTipca);
    // The hints follow the order of the navigator's button values, because the loop uses the value
    // itself as index.
    const QStringList pistas = {"Primero", "Anterior", "Siguiente", "Ultimo",    "Añadir",
                                "Borrar",  "Editar",   "Grabar",    "Descartar", "Refrescar"};
    for (int b = qv::nbFirst; b <= qv::nbRefresh; ++b) {
        const auto boton = static_cast<qv::TNavigateBtn>(b);
        // Only three buttons show, so the navigator offers no adding, deleting or moving; the
        // hints are still checked on all ten.
        const bool visible = boton == qv::nbEdit || boton == qv::nbPost || boton == qv::nbCancel;
        EXPECT_EQ(d.DBNvgEdtTipca->ButtonVisible(boton), visible) << b;
        EXPECT_EQ(d.DBNvgEdtTipca->Button(boton)->toolTip(), pistas[b]) << b;
    }
    EXPECT_EQ(d.BitBtnOK->Kind(), qv::TBitBtnKind::bkOK);
    EXPECT_EQ(d.BitBtnOK->Caption(), "Aceptar") << "the standard OK button of a Spanish desktop";
    EXPECT_EQ(d.BitBtnOK->ModalResult, qv::mrOk);
    EXPECT_TRUE(d.BitBtnOK->isDefault());
    EXPECT_TRUE(d.KeyPreview);
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "a fixed dialog border";
    // The texts are read with the dialog open, when the controls show the current record.
    Abrir(F().BtnEditar, [&](qv::TForm& f) {
        EXPECT_EQ(d.DBTtxcod_tipc->Color(), qv::clBtnFace) << "the code is locked";
        EXPECT_FALSE(d.DBEdtnom_tipc->ReadOnly());
        EXPECT_EQ(d.DBTtxcod_tipc->text(), "1");
        EXPECT_EQ(d.DBEdtnom_tipc->text(), "UNO");
        GuardarPng(f, QStringLiteral("FrmTipcaEdit"));
        Pulsar(d.BitBtnOK);
    });
}

// The shown type and another one renamed in one visit: the move between rows stores the first,
// OK the second; the editor keeps its type and month, and later moves show that type's days.
TEST_F(Renombrar, OKGuardaLosNombresYConservaLaSeleccionElMesYElTipoMostrado) {
    base.AddCalendarType(1, 1, "BI", "UNO");
    base.AddCalendarType(1, 2, "BI", "DOS");
    base.AddCalendarType(1, 3, "BI", "TRES");
    // A day in another month, kept for the end of the test: it shows that a later move still loads
    // type 2.
    base.AddDay(1, "BI", 2, "2023-05-03", "F", "N");
    CargarConDialogos();
    ElegirTipo(2);
    IrA(2023, 4, 12);
    // Left unsaved on purpose, so that the dialog's opening has something to store.
    F().ModificarArregloDeDias(14, QChar('T'), qv::Variant(QStringLiteral("F")));
    Abrir(F().BtnEditar, [&](qv::TForm& f) {
        EXPECT_EQ(base.Days(1, "BI", 2, 2023, 4).at(QDate(2023, 4, 14)).dayType, "F")
            << "pending days saved before the dialog opened";
        EXPECT_EQ(FrmTipcaEdit->DBTtxcod_tipc->text(), "2") << "on the shown type";
        // The dialog opens on type 2, so this click moves to row 0, which is type 1, before the
        // first name is typed.
        ClicEnFila(*FrmTipcaEdit->DBCtrlGrid1, 0);
        EXPECT_EQ(FrmTipcaEdit->DBTtxcod_tipc->text(), "1");
        Teclear(f, FrmTipcaEdit->DBEdtnom_tipc, QStringLiteral("primero ñandú"));
        // Leaving row 0 stores its new name; there is no separate press to save it.
        ClicEnFila(*FrmTipcaEdit->DBCtrlGrid1, 1);
        Teclear(f, FrmTipcaEdit->DBEdtnom_tipc, QStringLiteral("segundo"));
        Pulsar(FrmTipcaEdit->BitBtnOK);
    });
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
    // Only the plain letters are raised to capitals: "ñandú" becomes "ñANDú", with ñ and ú as
    // typed. The type not renamed keeps its earlier user and its "A".
    const std::vector<TFilaTipo> esperados = {{1, "PRIMERO ñANDú", "PRUEBA", "M"},
                                              {2, "SEGUNDO", "PRUEBA", "M"},
                                              {3, "TRES", "OTRO", "A"}};
    EXPECT_EQ(TiposGuardados(), esperados);
    EXPECT_EQ(F().QvCmbCdgTipca->Items().ToStringList(),
              (QStringList{"PRIMERO ñANDú", "SEGUNDO", "TRES"}));
    EXPECT_EQ(F().QvCmbCdgTipca->ItemIndex(), 1);
    // The visit ended on row 1 after passing through row 0, and the current record has to match
    // the type in the combo, since later loads depend on it.
    EXPECT_EQ(DtmGnCalen->QryGnTipcacod_tipc->AsInteger(), 2) << "back on the shown type";
    EXPECT_EQ(Mostrada(), QDate(2023, 4, 12));
    EXPECT_TRUE(ControlesDeFechaVisibles());
    EXPECT_EQ(gRcCabeza.TipoCalendario, 2);
    // The day changed before the dialog is still in the editor's memory as well as in the table.
    EXPECT_EQ(gArregloDeDias[14].TipoDia, "F");

    // The move loads May from the database, so a wrong current type would show the 3rd without its
    // F.
    IrA(2023, 5, 3);
    EXPECT_EQ(gRcCabeza.TipoCalendario, 2);
    EXPECT_EQ(gArregloDeDias[3].TipoDia, "F") << "type 2's stored day";
    EXPECT_EQ(gArregloDeDias[3].Laborable, "N");
}

// The name becomes the ending of the test's name, so it must be unique and hold only letters and
// digits.
struct TCasoCruz {
    const char* nombre;
    bool conTipoMostrado;
};

class RenombrarConLaCruz : public TDialogosDePrueba,
                           public ::testing::WithParamInterface<TCasoCruz> {};

// The close box leaves the combo as it was, but the name changed is stored all the same.
TEST_P(RenombrarConLaCruz, ElNombreCambiadoSeGuardaIgual) {
    base.AddCalendarType(1, 1, "BI", "UNO");
    base.AddCalendarType(1, 2, "BI", "DOS");
    CargarConDialogos();
    ElegirTipo(2);
    if (!GetParam().conTipoMostrado) {
        // Clears only the combo's choice. The current record stays on type 2, so the dialog opens
        // on DOS in both cases.
        F().QvCmbCdgTipca->SetItemIndex(-1);
    }
    // Kept for the comparison at the end, as it differs by case: 1 with a type on show, -1
    // without.
    const int indice = F().QvCmbCdgTipca->ItemIndex();
    Abrir(F().BtnEditar, [&](qv::TForm& f) {
        // The edit is still open when the window closes, so it is the closing that has to store
        // it.
        Teclear(f, FrmTipcaEdit->DBEdtnom_tipc, QStringLiteral("dos cambiado"));
        CerrarConLaCruz(f);
    });
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
    const std::vector<TFilaTipo> esperados = {{1, "UNO", "OTRO", "A"},
                                              {2, "DOS CAMBIADO", "PRUEBA", "M"}};
    EXPECT_EQ(TiposGuardados(), esperados);
    // An edit left open here would be carried into the next use of the query.
    EXPECT_EQ(DtmGnCalen->QryGnTipca->State(), qv::dsBrowse);
    // Only OK relists the combo, so it shows the old name although the new one is already stored.
    EXPECT_EQ(F().QvCmbCdgTipca->Items().ToStringList(), (QStringList{"UNO", "DOS"}))
        << "the combo as before";
    EXPECT_EQ(F().QvCmbCdgTipca->ItemIndex(), indice);
    EXPECT_EQ(DtmGnCalen->QryGnTipcacod_tipc->AsInteger(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cruz, RenombrarConLaCruz,
                         ::testing::Values(TCasoCruz{"ConTipoMostrado", true},
                                           TCasoCruz{"SinTipoElegido", false}),
                         [](const auto& testCase) { return std::string(testCase.param.nombre); });

TEST_F(Renombrar, ElNavegadorGrabaAlMomentoYDescartarDevuelveElNombre) {
    base.AddCalendarType(1, 1, "BI", "UNO");
    base.AddCalendarType(1, 2, "BI", "DOS");
    CargarConDialogos();
    Abrir(F().BtnEditar, [&](qv::TForm& f) {
        TFrmTipcaEdit& d = *FrmTipcaEdit;
        ASSERT_EQ(d.DBTtxcod_tipc->text(), "1");
        // Starts the edit explicitly, while the other tests start it just by typing.
        Pulsar(d.DBNvgEdtTipca->Button(qv::nbEdit));
        EXPECT_EQ(DtmGnCalen->QryGnTipca->State(), qv::dsEdit);
        Teclear(f, d.DBEdtnom_tipc, QStringLiteral("grabado"));
        Pulsar(d.DBNvgEdtTipca->Button(qv::nbPost));
        // Read from the table with the dialog still open, so the storing cannot be the work of OK.
        EXPECT_EQ(TiposGuardados().front().nombre, "GRABADO") << "stored while still open";

        ClicEnFila(*d.DBCtrlGrid1, 1);
        // The name is typed but not posted, so the cancel below has something to discard.
        Teclear(f, d.DBEdtnom_tipc, QStringLiteral("descartado"));
        Pulsar(d.DBNvgEdtTipca->Button(qv::nbCancel));
        EXPECT_EQ(d.DBEdtnom_tipc->text(), "DOS");
        Pulsar(d.BitBtnOK);
    });
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
    // DOS keeps its earlier user and its "A", which shows that the discarded name did not reach
    // the table, not even to be written back.
    const std::vector<TFilaTipo> esperados = {{1, "GRABADO", "PRUEBA", "M"},
                                              {2, "DOS", "OTRO", "A"}};
    EXPECT_EQ(TiposGuardados(), esperados);
    EXPECT_EQ(F().QvCmbCdgTipca->Items().ToStringList(), (QStringList{"GRABADO", "DOS"}));
}

// A name the column cannot hold: its message once, the stored name kept, no edit left behind.
TEST_F(Renombrar, UnNombreQueElServidorRechazaSeDescartaConSuMensaje) {
    base.AddCalendarType(1, 1, "BI", "UNO");
    CargarConDialogos();
    // Nothing was picked: a type that is alone is chosen on loading.
    ASSERT_EQ(F().QvCmbCdgTipca->ItemIndex(), 0);
    Abrir(F().BtnEditar, [&](qv::TForm& f) {
        // The euro sign is the character the column does not admit; the rest of the name would
        // pass.
        Teclear(f, FrmTipcaEdit->DBEdtnom_tipc, QStringLiteral("€uro"));
        Pulsar(FrmTipcaEdit->BitBtnOK);
    });
    // Exactly one message: OK must not try the refused name a second time while closing.
    ASSERT_EQ(Errores().size(), 1u);
    EXPECT_TRUE(Errores().front().contains("caracteres que la columna no admite"))
        << Errores().front().toStdString();
    EXPECT_EQ(TiposGuardados().front().nombre, "UNO");
    // The refused edit is dropped, so the query is free again and its field shows the stored name.
    // If it stayed open, the next move or save would meet the same refusal.
    EXPECT_EQ(DtmGnCalen->QryGnTipca->State(), qv::dsBrowse);
    EXPECT_EQ(DtmGnCalen->QryGnTipcanom_tipc->AsString(), "UNO");
    EXPECT_EQ(F().QvCmbCdgTipca->Items().ToStringList(), (QStringList{"UNO"}));
    EXPECT_EQ(F().QvCmbCdgTipca->ItemIndex(), 0);
    EXPECT_TRUE(ControlesDeFechaVisibles()) << "the editor keeps its type";
}

} // namespace
