// The delete dialog: its read-only grid, the exact question, No that keeps everything, Yes that
// removes the type and its days on the server, OK that relists the combo, and the close box.
#include "test_UTipcaFixture.h"

namespace {

using Borrar = TDialogosDePrueba;

// The person picks the type of the n-th row (from 0) in the grid.
void ElegirFila(qv::TDBGrid& pGrid, int pInFila) {
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the grid
    // itself. Column 1 is the name.
    const QRect celda = pGrid.visualRect(pGrid.model()->index(pInFila, 1));
    QTest::mouseClick(pGrid.viewport(), Qt::LeftButton, {}, celda.center());
}

// Copies the questions in the order they were asked. The list they come from grows throughout the
// test, so the sizes checked are running totals: one after No, two after a second press.
std::vector<qv::TDialogRequest> Confirmaciones(const TRespuestasDeDialogo& pDialogos) {
    std::vector<qv::TDialogRequest> vistas;
    for (const auto& r : pDialogos.vistos) {
        if (r.kind == qv::TDialogRequest::Kind::Confirmation) {
            vistas.push_back(r);
        }
    }
    return vistas;
}

TEST_F(Borrar, ElDialogoTieneSuRejillaDeSoloLecturaYSusBotones) {
    base.AddCalendarType(1, 1, "BI", "ANUAL");
    base.AddCalendarType(1, 2, "BI", "FESTIVOS NACIONALES");
    CargarConDialogos();
    TFrmTipcaDel& d = *FrmTipcaDel;
    EXPECT_EQ(d.objectName(), "FrmTipcaDel");
    EXPECT_EQ(d.Caption(), "Borrar Tipo de Calendario");
    EXPECT_TRUE(d.DBGrdDelTipca->ReadOnly);
    EXPECT_EQ(d.DBGrdDelTipca->Color(), qv::clInfoBk);
    // The grid and the editor share this data source, so the row clicked in the grid becomes the
    // current record of QryGnTipca, and that is the one deleted.
    EXPECT_EQ(d.DBGrdDelTipca->DataSource(), DtmGnCalen->DtsGnTipca);
    ASSERT_EQ(d.DBGrdDelTipca->ColumnCount(), 2);
    EXPECT_EQ(d.DBGrdDelTipca->Columns(0).FieldName(), "cod_tipc");
    EXPECT_EQ(d.DBGrdDelTipca->Columns(1).FieldName(), "nom_tipc");
    EXPECT_EQ(d.DBGrdDelTipca->Columns(0).Title(), "Código");
    EXPECT_EQ(d.DBGrdDelTipca->Columns(1).Title(), "Nombre");
    EXPECT_EQ(d.BitBtnDelete->Caption(), "Borrar");
    EXPECT_FALSE(d.BitBtnDelete->icon().isNull()) << "with a picture";
    // With mrNone a press leaves the dialog open, so several types can be deleted in one visit.
    EXPECT_EQ(d.BitBtnDelete->ModalResult, qv::mrNone) << "does not close the dialog";
    EXPECT_EQ(d.BitBtnOK->Kind(), qv::TBitBtnKind::bkOK);
    EXPECT_EQ(d.BitBtnOK->Caption(), "Aceptar") << "the standard OK button of a Spanish desktop";
    EXPECT_TRUE(d.BitBtnOK->isDefault());
    EXPECT_FALSE(d.KeyPreview);
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "a fixed dialog border";
    // The lambda runs while the dialog is open and has to close it itself, here with OK.
    Abrir(F().BtnBorrar, [&](qv::TForm& f) {
        const QAbstractItemModel& modelo = *d.DBGrdDelTipca->model();
        EXPECT_EQ(modelo.rowCount(), 2);
        EXPECT_EQ(modelo.data(modelo.index(1, 1)).toString(), "FESTIVOS NACIONALES");
        EXPECT_TRUE(d.DBGrdDelTipca->Columns(0).ReadOnly()) << "the code column is locked";
        // The locked column takes the button colour, while the name column keeps the grid's own.
        EXPECT_EQ(modelo.data(modelo.index(0, 0), Qt::BackgroundRole).value<QColor>(),
                  qv::clBtnFace);
        EXPECT_FALSE(d.DBGrdDelTipca->Columns(1).ReadOnly());
        EXPECT_EQ(modelo.data(modelo.index(0, 1), Qt::BackgroundRole).value<QColor>(),
                  qv::clInfoBk);
        GuardarPng(f, QStringLiteral("FrmTipcaDel"));
        Pulsar(d.BitBtnOK);
    });
}

TEST_F(Borrar, PreguntaExactaNoGuardaTodoYSiBorraElTipoConSusDias) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    base.AddCalendarType(1, 2, "BI", "ANUAL");
    // Both types get the full month, 29 days in February 2024, so that the deletion can be shown
    // to touch only one of them.
    base.AddMonth(1, "BI", 1, 2024, 2);
    base.AddMonth(1, "BI", 2, 2024, 2);
    CargarConDialogos();
    ElegirTipo(2);
    IrA(2024, 2, 10);
    // Changed in memory only; nothing in the test saves it, so finding it stored below shows that
    // opening the dialog did.
    F().ModificarArregloDeDias(12, QChar('T'), qv::Variant(QStringLiteral("F")));
    Abrir(F().BtnBorrar, [&](qv::TForm& f) {
        EXPECT_EQ(base.Days(1, "BI", 2, 2024, 2).at(QDate(2024, 2, 12)).dayType, "F")
            << "pending days saved before the dialog opened";
        // The editor is emptied before the dialog appears, not after a deletion.
        EXPECT_FALSE(ControlesDeFechaVisibles());
        EXPECT_TRUE(TablaLimpia());
        ElegirFila(*FrmTipcaDel->DBGrdDelTipca, 1);
        // Stops the test if the click landed on another row, before the wrong type is deleted.
        ASSERT_EQ(DtmGnCalen->QryGnTipcanom_tipc->AsString(), "ANUAL");

        // This answer serves every question until it is changed, so it is set before each press.
        dialogos.respuestaConfirmacion = qv::mrNo;
        Pulsar(FrmTipcaDel->BitBtnDelete);
        ASSERT_EQ(Confirmaciones(dialogos).size(), 1u);
        const qv::TDialogRequest pregunta = Confirmaciones(dialogos).front();
        // Compared character by character, including the lone carriage return before the name and
        // the three spaces after it.
        EXPECT_EQ(pregunta.text, QStringLiteral("¿¡Está seguro que desea borrar el tipo de "
                                                "calendario \rANUAL   con todos sus días!?"));
        EXPECT_FALSE(pregunta.text.contains(QChar('\n'))) << "a carriage return alone";
        EXPECT_EQ(pregunta.type, qv::TMsgDlgType::mtConfirmation);
        EXPECT_EQ(pregunta.buttons, qv::mbYes | qv::mbNo);
        EXPECT_EQ(CodigosGuardados(), (std::vector<int>{1, 2})) << "No deletes nothing";
        // The days are counted as well as the types, because No must leave both tables untouched.
        EXPECT_EQ(base.Days(1, "BI", 2, 2024, 2).size(), 29u);
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(f.ModalResult(), qv::mrNone) << "the dialog stays open";

        dialogos.respuestaConfirmacion = qv::mrYes;
        Pulsar(FrmTipcaDel->BitBtnDelete);
        EXPECT_EQ(CodigosGuardados(), (std::vector<int>{1}));
        EXPECT_TRUE(base.Days(1, "BI", 2, 2024, 2).empty()) << "its days went first";
        EXPECT_EQ(base.Days(1, "BI", 1, 2024, 2).size(), 29u) << "the other type's days stay";
        // The grid drops the deleted row at once, without the dialog being reopened.
        EXPECT_EQ(FrmTipcaDel->DBGrdDelTipca->model()->rowCount(), 1);
        EXPECT_EQ(f.ModalResult(), qv::mrNone) << "still open after Yes";
        Pulsar(FrmTipcaDel->BitBtnOK);
    });
    // Checked after the dialog has closed, so it covers the opening, both answers and the
    // relisting by OK.
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
}

TEST_F(Borrar, DosBorradosYOKNoListanNingunoNiDejanTipoElegido) {
    base.AddCalendarType(1, 1, "BI", "UNO");
    base.AddCalendarType(1, 2, "BI", "DOS");
    base.AddCalendarType(1, 3, "BI", "TRES");
    CargarConDialogos();
    // The type on show is one of the two about to be deleted, so the editor cannot go back to it
    // afterwards.
    ElegirTipo(3);
    Abrir(F().BtnBorrar, [&](qv::TForm&) {
        ElegirFila(*FrmTipcaDel->DBGrdDelTipca, 0);
        Pulsar(FrmTipcaDel->BitBtnDelete);
        // With UNO gone the rows are DOS and TRES, so row 1 is now TRES. A grid that had not moved
        // up would give DOS, and the check below would stop the test.
        ElegirFila(*FrmTipcaDel->DBGrdDelTipca, 1);
        ASSERT_EQ(DtmGnCalen->QryGnTipcanom_tipc->AsString(), "TRES");
        Pulsar(FrmTipcaDel->BitBtnDelete);
        Pulsar(FrmTipcaDel->BitBtnOK);
    });
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
    EXPECT_EQ(Confirmaciones(dialogos).size(), 2u);
    EXPECT_EQ(CodigosGuardados(), (std::vector<int>{2}));
    EXPECT_EQ(F().QvCmbCdgTipca->Items().ToStringList(), (QStringList{"DOS"}));
    // Names and codes are parallel lists and have to shrink together, or a pick would load another
    // type's days.
    EXPECT_EQ(F().QvCmbCdgTipca->Codigos().ToStringList(), (QStringList{"2"}));
    EXPECT_EQ(F().QvCmbCdgTipca->ItemIndex(), -1);
    EXPECT_FALSE(ControlesDeFechaVisibles());
    EXPECT_TRUE(TablaLimpia());
    // Chosen by its code, 2, although it is now the first item of the combo.
    ElegirTipo(2);
    EXPECT_TRUE(ControlesDeFechaVisibles()) << "a pick loads again";
    EXPECT_EQ(gRcCabeza.TipoCalendario, 2);
}

// The close box leaves the combo listing the deleted type; picking it says so by its code.
TEST_F(Borrar, ConLaCruzElComboSigueListandoElBorradoYElegirloLoDice) {
    base.AddCalendarType(1, 1, "BI", "UNO");
    base.AddCalendarType(1, 3, "BI", "TRES");
    CargarConDialogos();
    ElegirTipo(1);
    Abrir(F().BtnBorrar, [&](qv::TForm& f) {
        ElegirFila(*FrmTipcaDel->DBGrdDelTipca, 1);
        Pulsar(FrmTipcaDel->BitBtnDelete);
        CerrarConLaCruz(f);
    });
    // The close box gives mrCancel, which skips the relisting that OK does; the deletion itself is
    // already stored and is not taken back.
    EXPECT_EQ(FrmTipcaDel->ModalResult(), qv::mrCancel);
    EXPECT_EQ(CodigosGuardados(), (std::vector<int>{1}));
    EXPECT_EQ(F().QvCmbCdgTipca->Items().ToStringList(), (QStringList{"UNO", "TRES"}));
    EXPECT_EQ(F().QvCmbCdgTipca->ItemIndex(), 0) << "the combo as before";
    // UNO is still selected in the combo, but its days are not shown: the editor was emptied when
    // the dialog opened and was not loaded again.
    EXPECT_FALSE(ControlesDeFechaVisibles());
    EXPECT_TRUE(TablaLimpia());

    // TRES is still listed but no longer stored, so the pick finds no record and the editor stays
    // empty.
    ElegirTipo(3);
    EXPECT_EQ(Mensajes(),
              (std::vector<QString>{"Imposible localizar el Código de Tipo de Calendario = 3"}));
    EXPECT_FALSE(ControlesDeFechaVisibles());
    EXPECT_TRUE(TablaLimpia());
}

TEST_F(Borrar, SinTiposBorrarLoDiceSinPreguntar) {
    // No type is added before loading, so the dialog opens on an empty grid with no current
    // record.
    CargarConDialogos();
    Abrir(F().BtnBorrar, [&](qv::TForm&) {
        Pulsar(FrmTipcaDel->BitBtnDelete);
        Pulsar(FrmTipcaDel->BitBtnOK);
    });
    // The empty table is noticed before the question, so the person is not asked to confirm a
    // deletion that cannot happen.
    EXPECT_TRUE(Confirmaciones(dialogos).empty());
    EXPECT_EQ(Mensajes(), (std::vector<QString>{"No hay tipos de calendario que borrar."}));
    EXPECT_TRUE(Errores().empty());
}

} // namespace
