// The month day table: weekday defaults, stored days overlaid, what a save writes, and the
// rules that keep refreshes and failures from writing anything.
#include "test_UGnCalenFixture.h"

namespace {

using Mes = TFormaDePrueba;

// One month without stored rows. The initials decide the defaults, and each case has a type code
// of its own, so the cases can share one database without seeing each other's rows.
struct TCasoMesVacio {
    const char* nombre;
    const char* iniciales;
    int tipo;
    int anio;
    int mes;
};

// The default of a day without a stored row, written out here from the weekday alone.
qv::testing::StoredDay DefectoEsperado(const QDate& pFecha, bool pBoTemporada) {
    // Qt counts weekdays from 1 for Monday to 7 for Sunday. The season flag matters from Monday to
    // Friday alone: Tuesday 5 March 2024 gives H/S for "BI" and H/N for "BP", while a Saturday is
    // H/N and a Sunday D/N for both.
    switch (pFecha.dayOfWeek()) {
    case 7:
        return {"D", "N"};
    case 6:
        return {"H", "N"};
    default:
        return {"H", pBoTemporada ? "N" : "S"};
    }
}

TEST_F(Mes, UnMesSinDiasGuardadosSeInsertaEnteroConLosValoresPorDefecto) {
    const TCasoMesVacio casos[] = {
        {"BI, febrero bisiesto: 29 filas, laborables de lunes a viernes", "BI", 4, 2024, 2},
        {"BP, marzo: 31 filas, ningún día laborable", "BP", 5, 2024, 3},
        {"BI, febrero de 2023: 28 filas", "BI", 6, 2023, 2},
    };
    // The types are created before the first load, since the database lives for the whole test
    // while the form is loaded anew for each case.
    for (const auto& caso : casos) {
        base.AddCalendarType(1, caso.tipo, caso.iniciales, "GENERAL");
    }
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Cargar() unloads the previous form and clears the module state first, so no day of the
        // case before is carried over.
        Cargar(caso.iniciales);
        ElegirTipo(caso.tipo);
        IrA(caso.anio, caso.mes, 10);
        // No day has been edited. The save still writes the whole month, because a day filled from
        // its default is flagged as modified until it has a row.
        Guardar();

        const int diasDelMes = QDate(caso.anio, caso.mes, 1).daysInMonth();
        const qv::testing::StoredDays dias =
            base.Days(1, caso.iniciales, caso.tipo, caso.anio, caso.mes);
        ASSERT_EQ(static_cast<int>(dias.size()), diasDelMes);
        for (const auto& [fecha, fila] : dias) {
            const qv::testing::StoredDay esperado =
                DefectoEsperado(fecha, QString(caso.iniciales) == "BP");
            EXPECT_EQ(fila.dayType, esperado.dayType) << fecha.toString(Qt::ISODate).toStdString();
            EXPECT_EQ(fila.working, esperado.working) << fecha.toString(Qt::ISODate).toStdString();
            // The session user and state "A" mark a row inserted by this save; an edit of an
            // existing row leaves "M" instead.
            EXPECT_EQ(fila.user, qv::testing::TestDatabase::kClientUser);
            EXPECT_EQ(fila.state, "A");
        }
        EXPECT_EQ(gRcCabeza.Empresa, 1);
        EXPECT_EQ(gRcCabeza.TipoCalendario, caso.tipo);
        EXPECT_EQ(gRcCabeza.IniTipc, caso.iniciales);
        // The save reads the month back, and a day that comes from its row carries no flag. Flags
        // left standing would make the days look unsaved.
        for (int k = 1; k <= diasDelMes; ++k) {
            EXPECT_FALSE(gArregloDeDias[k].Modificado) << "after the reload, day " << k;
        }
        // The table has 31 entries whatever the month. For February 2024 entries 30 and 31 must
        // hold a zero date; for March the loop does not run.
        for (int k = diasDelMes + 1; k <= 31; ++k) {
            EXPECT_EQ(gArregloDeDias[k].Fecha.Value(), 0.0) << "entry " << k << " not in use";
        }
    }
}

TEST_F(Mes, UnMesGuardadoYSinCambiosNoEscribeNada) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    // The rows are stored under the user "OTRO" with a time in 2020, so a row rewritten by the
    // form would show another user and time.
    base.AddMonth(1, "BI", 1, 2024, 3);
    Cargar();
    IrA(2024, 3, 5);
    for (int k = 1; k <= 31; ++k) {
        EXPECT_FALSE(gArregloDeDias[k].Modificado) << k;
    }
    Guardar();
    // The comparison of the first ten characters covers the date and leaves out the time of day.
    for (const auto& [fecha, fila] : base.Days(1, "BI", 1, 2024, 3)) {
        EXPECT_EQ(fila.user, "OTRO") << fecha.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(fila.time.left(10), "2020-01-01");
    }
}

TEST_F(Mes, UnDomingoGuardadoComoHabilLaborableSeDibujaComoTal) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    base.AddDay(1, "BI", 1, "2024-03-03", "H", "S");
    Cargar();
    IrA(2024, 3, 3);
    // Paints the month now, so that the pictures asked for below are those of the shown days.
    F().grab();

    // Returns the picture on a day of March 2024 as an image, because images can be compared by
    // content.
    const auto dibujo = [&](int d) {
        return Grid().PastedBitmap(qv::TDateTime::EncodeDate(2024, 3, d)).toImage();
    };
    EXPECT_EQ(dibujo(3), gBmHabLab->Pixmap().toImage()) << "stored Sunday H/S";
    EXPECT_EQ(dibujo(10), gBmDomNol->Pixmap().toImage()) << "default Sunday D/N";
    EXPECT_EQ(dibujo(4), gBmHabLab->Pixmap().toImage()) << "default Monday H/S";
    EXPECT_EQ(dibujo(9), gBmHabNol->Pixmap().toImage()) << "default Saturday H/N";
    // A date outside the shown month has no picture, even where its cell is part of the grid.
    EXPECT_TRUE(Grid().PastedBitmap(qv::TDateTime::EncodeDate(2024, 4, 1)).isNull());
    // The date box must agree with the drawing: index 0 is "Hábil", the kind stored for this
    // Sunday, and not the "Dominical" of its default.
    EXPECT_EQ(F().RdGrpTipoDia->ItemIndex(), 0);
    EXPECT_TRUE(F().ChkBxLaborable->Checked());
    // Overriding a weekday default with a stored row is not a change, so nothing is pending.
    EXPECT_FALSE(gArregloDeDias[3].Modificado);
}

TEST_F(Mes, ElegirElTipoQueElDiaYaTieneNoMarcaNadaNiRepinta) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    base.AddMonth(1, "BI", 1, 2024, 3);
    Cargar();
    IrA(2024, 3, 1);
    ClicEnDia(3);
    // Gets the painting caused by the click over with before any repaint is counted.
    F().grab();
    MenuEnDia(3);
    // 3 March is a Sunday stored as D/N, and the ticks of the open menu must reflect that row.
    EXPECT_TRUE(F().MnItmDominical->Checked());
    EXPECT_FALSE(F().MnItmLaborable->Checked());

    // The focus moves first, so the grid's own focus repaint is not counted.
    F().RdGrpTipoDia->Button(1)->setFocus();
    QApplication::processEvents();
    // The counter has to be installed after the focus change and processEvents(), or their
    // repaints would be counted too.
    TContadorDePintadas contador(&Grid());
    ElegirDelMenu(F().MnItmDominical);
    EXPECT_EQ(contador.pintadas, 0) << "menu";
    QTest::mouseClick(F().RdGrpTipoDia->Button(1), Qt::LeftButton);
    EXPECT_EQ(contador.pintadas, 0);
    EXPECT_FALSE(gArregloDeDias[3].Modificado);
    EXPECT_EQ(F().RdGrpTipoDia->ItemIndex(), 1);

    Guardar();
    // The row keeps its first user, so the save did not take the repeated choice for an edit.
    EXPECT_EQ(base.Days(1, "BI", 1, 2024, 3).at(QDate(2024, 3, 3)).user, "OTRO");
}

TEST_F(Mes, LaborableDosVecesDejaElDiaMarcadoYSeGrabaComoEdicion) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    base.AddMonth(1, "BI", 1, 2024, 3);
    Cargar();
    IrA(2024, 3, 1);
    ClicEnDia(5);
    F().grab();
    // Tuesday the 5th is stored as H/S. The first click gives "N", the second brings "S" back, and
    // the flag stays set: it records that the day was touched, not that its value differs from the
    // row.
    QTest::mouseClick(F().ChkBxLaborable, Qt::LeftButton);
    EXPECT_EQ(gArregloDeDias[5].Laborable, "N");
    QTest::mouseClick(F().ChkBxLaborable, Qt::LeftButton);
    EXPECT_EQ(gArregloDeDias[5].Laborable, "S");
    EXPECT_TRUE(gArregloDeDias[5].Modificado);

    Guardar();
    const qv::testing::StoredDays dias = base.Days(1, "BI", 1, 2024, 3);
    // The reference points into the local map, which must outlive it; calling at() on the
    // temporary result of Days() would leave it dangling.
    const qv::testing::StoredDay& editado = dias.at(QDate(2024, 3, 5));
    EXPECT_EQ(editado.state, "M");
    EXPECT_EQ(editado.user, qv::testing::TestDatabase::kClientUser);
    EXPECT_EQ(editado.dayType, "H");
    EXPECT_EQ(editado.working, "S");
    // The neighbouring day was not flagged, so the save passed over it.
    EXPECT_EQ(dias.at(QDate(2024, 3, 6)).user, "OTRO");
    EXPECT_FALSE(gArregloDeDias[5].Modificado) << "read back unflagged";
}

TEST_F(Mes, SiLaLecturaFallaAMitadNoQuedaNadaQueEscribirYElUsuarioLoSabe) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    base.AddMonth(1, "BI", 1, 2024, 3);
    // A row another program left with a date the server cannot read: it sorts after the 19th,
    // so the read stops part-way through the month.
    base.AddDay(1, "BI", 1, "2024-03-1x", "F", "N");
    Cargar();
    IrA(2024, 2, 10);
    // Drops earlier dialogs, so the counts below start with the change of month.
    dialogos.vistos.clear();

    // Index 2 is March, since the list starts with January at 0. The day and the year stay, so the
    // shown date becomes 10 March 2024.
    ElegirEnCombo(*F().CmbBxMonth, 2);
    const auto errores = dialogos.Textos(qv::TDialogRequest::Kind::Error);
    ASSERT_EQ(errores.size(), 1u);
    EXPECT_TRUE(errores[0].contains("días guardados")) << errores[0].toStdString();
    // The bad date sorts between the 19th and the 20th, so good rows precede it. The table must
    // still end up wholly empty: a half-filled month could be saved with defaults in place of rows
    // that were not read.
    for (int k = 1; k <= 31; ++k) {
        EXPECT_FALSE(gArregloDeDias[k].Modificado) << k;
        EXPECT_EQ(gArregloDeDias[k].Fecha.Value(), 0.0) << k;
    }
    // The selected day lies in the shown month, so the date box names it although its entry
    // holds no date; with nothing read there is no kind to show and no flag to change.
    EXPECT_EQ(F().GrpBxFecha->Caption(),
              " " + TextoFechaLarga(qv::TDateTime::EncodeDate(2024, 3, 10)) + " ");
    EXPECT_EQ(F().RdGrpTipoDia->ItemIndex(), -1);
    EXPECT_FALSE(F().ChkBxLaborable->isEnabled());

    // A click on another day of the same month normally reads nothing. After a failed read the
    // table holds no month, so this click tries again and brings the second error.
    ClicEnDia(12);
    for (const auto& [fecha, fila] : base.Days(1, "BI", 1, 2024, 3)) {
        EXPECT_EQ(fila.user, "OTRO") << fecha.toString(Qt::ISODate).toStdString();
    }
    EXPECT_EQ(dialogos.Textos(qv::TDialogRequest::Kind::Error).size(), 2u)
        << "the next change of the grid reads the month again";
}

// With a type shown, "&Guardar" reads the month again even after its read failed, so the user
// can retry once the stored days can be read.
TEST_F(Mes, GuardarTrasUnaLecturaFallidaVuelveALeerElMes) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    base.AddMonth(1, "BI", 1, 2024, 3);
    base.AddDay(1, "BI", 1, "2024-03-1x", "F", "N");
    // 19 March is a Tuesday, whose default kind is "H". Storing "F" lets the later check tell a
    // value read from the row apart from a default.
    base.Exec("update gn_calen set tip_dias = 'F' where fec_cale = '2024-03-19'");
    Cargar();
    IrA(2024, 2, 10);
    dialogos.vistos.clear();
    ElegirEnCombo(*F().CmbBxMonth, 2);
    ASSERT_EQ(dialogos.Textos(qv::TDialogRequest::Kind::Error).size(), 1u);

    // The table is empty after the failed read, so there is nothing to write and the save comes
    // down to another read.
    Guardar();
    EXPECT_EQ(dialogos.Textos(qv::TDialogRequest::Kind::Error).size(), 2u)
        << "read again, and it fails again while the row is there";
    EXPECT_EQ(gArregloDeDias[19].Fecha.Value(), 0.0);

    base.Exec("delete from gn_calen where fec_cale = '2024-03-1x'");
    Guardar();
    // The count stays at 2, so this third read raised no error.
    EXPECT_EQ(dialogos.Textos(qv::TDialogRequest::Kind::Error).size(), 2u);
    for (int k = 1; k <= 31; ++k) {
        EXPECT_EQ(gArregloDeDias[k].Fecha.ToQDate(), QDate(2024, 3, k)) << k;
        EXPECT_FALSE(gArregloDeDias[k].Modificado) << "day " << k << " read from its row";
    }
    EXPECT_EQ(gArregloDeDias[19].TipoDia, "F");
    EXPECT_EQ(F().RdGrpTipoDia->ItemIndex(), 1) << "the date box shows Sunday the 10th read back";
    EXPECT_TRUE(F().ChkBxLaborable->isEnabled());

    // The month is the one the table holds now: another day of it saves and reads nothing.
    ClicEnDia(19);
    MenuEnDia(19);
    // Turns the 19th from "F" to "H" in the table alone; the row must keep its "F" until a save.
    ElegirDelMenu(F().MnItmHbil);
    // Choosing another day within the month held by the table must not reload it, since a reload
    // would replace the pending change with the stored row.
    ClicEnDia(12);
    EXPECT_TRUE(gArregloDeDias[19].Modificado) << "the change stays pending";
    EXPECT_EQ(base.Days(1, "BI", 1, 2024, 3).at(QDate(2024, 3, 19)).dayType, "F");
    EXPECT_EQ(dialogos.Textos(qv::TDialogRequest::Kind::Error).size(), 2u);
}

TEST_F(Mes, ElAuditorNoTieneMenuNiControlesYGuardarNoEscribePeroRelee) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar("BI", qv::testing::TestDatabase::kClientAuditor);
    IrA(2024, 3, 1);
    ClicEnDia(5);
    F().grab();

    EXPECT_EQ(qv::PopupMenuOf(&Grid()), nullptr);
    // With this policy the grid leaves a right-click to its parent instead of opening a menu of
    // its own.
    EXPECT_EQ(Grid().contextMenuPolicy(), Qt::NoContextMenu);
    for (QWidget* control :
         std::initializer_list<QWidget*>{F().BtnNuevoTipca, F().BtnEditar, F().BtnBorrar,
                                         F().RdGrpTipoDia, F().ChkBxLaborable}) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    // The flag depends on the missing row and not on the user's rights, so the auditor's table has
    // days a save would insert. Holding back the write is up to the save itself.
    EXPECT_TRUE(gArregloDeDias[5].Modificado) << "a default day, never stored";

    // Added behind the form's back once the month is loaded. Its "F" differs from the Tuesday
    // default "H" in the table, so finding it afterwards shows that the month was read again.
    base.AddDay(1, "BI", 1, "2024-03-05", "F", "N");
    Guardar();
    const qv::testing::StoredDays dias = base.Days(1, "BI", 1, 2024, 3);
    // The single row is the one just added; none of the default days was inserted.
    ASSERT_EQ(dias.size(), 1u) << "nothing written";
    EXPECT_EQ(dias.begin()->second.user, "OTRO");
    EXPECT_EQ(gArregloDeDias[5].TipoDia, "F") << "the month was read back";
    EXPECT_FALSE(F().ChkBxLaborable->isEnabled());
}

TEST_F(Mes, UnaEscrituraRechazadaDejaLaTablaConSusMarcas) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    IrA(2024, 3, 1);
    ClicEnDia(3);
    MenuEnDia(3);
    // Sunday the 3rd becomes a holiday, a value that could not come from its weekday default and
    // so can be recognised after the failure.
    ElegirDelMenu(F().MnItmFestivo);
    // The database refuses the first day, as it refuses any write once its storage fails.
    base.Exec("create trigger rechazar_el_uno before insert on gn_calen when "
              "new.fec_cale = '2024-03-01' begin select raise(abort, 'disco lleno'); end");
    dialogos.vistos.clear();
    Guardar();
    // One message for the whole save, although all 31 days were waiting to be inserted.
    EXPECT_EQ(dialogos.Textos(qv::TDialogRequest::Kind::Error).size(), 1u);
    EXPECT_EQ(gRcCabeza.TipoCalendario, 1) << "the table is not cleared after a failed save";
    // The flag and the chosen kind both survive, so the user's change is still there for another
    // attempt.
    EXPECT_TRUE(gArregloDeDias[3].Modificado);
    EXPECT_EQ(gArregloDeDias[3].TipoDia, "F");
    // Back in browse state, the dataset is not left in the middle of an insert.
    EXPECT_EQ(DtmGnCalen->QryGnCalen->State(), qv::dsBrowse) << "the refused row is cancelled";
}

TEST_F(Mes, UnaNuevaCargaEmpiezaSinLosDiasQueLaAnteriorNoGuardo) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    IrA(2024, 3, 1);
    ClicEnDia(3);
    MenuEnDia(3);
    ElegirDelMenu(F().MnItmFestivo);
    // Frees the form and the data module and clears the module state with the 3rd still pending.
    // The two checks after it look at the globals, which outlive the form.
    Descargar();
    EXPECT_EQ(gRcCabeza.TipoCalendario, 0);
    EXPECT_EQ(gArregloDeDias[3].Fecha.Value(), 0.0);

    Cargar();
    // The database is the same for both loads, so an empty month shows that neither closing the
    // first form nor opening the second wrote the pending day or the defaults.
    EXPECT_TRUE(base.Days(1, "BI", 1, 2024, 3).empty()) << "unsaved days are lost, not written";
    EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty());
}

} // namespace
