// The calendar-type selector: the types listed per company, the load on every pick, the company
// switch that saves first, and a type that is no longer there.
#include "test_UGnCalenFixture.h"

namespace {

using Tipos = TFormaDePrueba;

// Qt's isVisible() is true only while the widget and its ancestors are all shown, so the form must
// be on screen for this to hold. One hidden control of the five is enough to give false.
bool ControlesDeFechaVisibles(TFrmGnCalen& pForma) {
    return pForma.DrwCalPrincipal->isVisible() && pForma.GrpBxFecha->isVisible() &&
           pForma.SpnEdtYear->isVisible() && pForma.CmbBxMonth->isVisible() &&
           pForma.SpnBtnMonth->isVisible();
}

TEST_F(Tipos, LaEmpresaSinTiposDejaElComboVacioYLaFechaOculta) {
    base.AddCalendarType(1, 1, "BI", "DE LA UNO");
    // The only type belongs to company 1 and the form opens for company 2, so the list has nothing
    // to offer and no type gets loaded.
    Cargar("BI", qv::testing::TestDatabase::kClientUser, "2");
    EXPECT_EQ(qv::Application().Tag, 2);
    EXPECT_EQ(F().QvCmbCdgTipca->Items().Count(), 0);
    EXPECT_EQ(F().QvCmbCdgTipca->ItemIndex(), -1);
    EXPECT_FALSE(ControlesDeFechaVisibles(F()));
    EXPECT_EQ(gRcCabeza.TipoCalendario, -1) << "the table stays cleared";
}

TEST_F(Tipos, ElComboListaLosTiposDeLaEmpresaYLaInicialQuedaCargada) {
    base.AddCalendarType(1, 7, "BI", "SIETE");
    base.AddCalendarType(1, 12, "BI", "DOCE  ");
    // This row differs from the listed ones in its initials and the next one in its company; each
    // alone must keep a type out of the list.
    base.AddCalendarType(1, 3, "BP", "DE TEMPORADA");
    base.AddCalendarType(2, 5, "BI", "DE LA DOS");
    Cargar();
    EXPECT_EQ(F().QvCmbCdgTipca->Items().ToStringList(), (QStringList{"SIETE", "DOCE  "}))
        << "a name stored with trailing blanks is shown with them";
    // Names and codes are parallel lists: the entry at index 1 shows "DOCE  " and stands for code
    // 12.
    EXPECT_EQ(F().QvCmbCdgTipca->Codigos().ToStringList(), (QStringList{"7", "12"}));
    EXPECT_EQ(F().QvCmbCdgTipca->ItemIndex(), 0) << "the query-by-example row, type 7";
    EXPECT_TRUE(ControlesDeFechaVisibles(F()));
    EXPECT_EQ(gRcCabeza.TipoCalendario, 7);
    EXPECT_EQ(Mostrada(), QDate::currentDate());

    // ElegirTipo takes the type's code, not its position. The header, the type row and the month
    // query's parameter must all move to 12 together.
    ElegirTipo(12);
    EXPECT_EQ(gRcCabeza.TipoCalendario, 12);
    EXPECT_EQ(DtmGnCalen->QryGnTipcacod_tipc->AsInteger(), 12);
    EXPECT_EQ(DtmGnCalen->QryGnCalen->Params().ParamByName("CODTIPC").AsInteger(), 12);
}

TEST_F(Tipos, CadaEleccionCargaElTipoAunqueSeaElMismo) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    const QDate hoy = QDate::currentDate();
    base.AddMonth(1, "BI", 1, hoy.year(), hoy.month());
    Cargar();
    // Moves off today, so that the date check at the end can tell that the pick went back to it
    // (except on the first of a month).
    IrA(hoy.year(), hoy.month(), 1);
    // Another program reclassifies the first of the month meanwhile.
    base.Exec(QStringLiteral("update gn_calen set tip_dias = 'F', ind_labo = 'N' where "
                             "fec_cale = '%1'")
                  .arg(QDate(hoy.year(), hoy.month(), 1).toString(Qt::ISODate)));
    // The update went straight to the database, so the month in memory must still hold the old
    // value; otherwise the reread below would prove nothing.
    EXPECT_NE(gArregloDeDias[1].TipoDia, "F");
    ElegirTipo(1);
    EXPECT_EQ(gArregloDeDias[1].TipoDia, "F") << "the same type was read again";
    EXPECT_EQ(Mostrada(), hoy) << "at the server's date";
}

TEST_F(Tipos, TrasUnCambioDeTipoConLaMismaFechaLosControlesMuestranElNuevoTipo) {
    const QDate hoy = QDate::currentDate();
    const bool laborablePorDefecto = hoy.dayOfWeek() <= 5;
    base.AddCalendarType(1, 1, "BI", "UNO");
    base.AddCalendarType(1, 2, "BI", "DOS");
    // The stored flag is the opposite of the weekday default, so the check box has to change
    // whatever day the test runs: on a Wednesday from checked to unchecked, on a Sunday the other
    // way round.
    base.AddDay(1, "BI", 2, hoy.toString(Qt::ISODate), "F", laborablePorDefecto ? "N" : "S");
    Cargar();
    F().grab();
    EXPECT_NE(F().RdGrpTipoDia->ItemIndex(), 2);
    EXPECT_EQ(F().ChkBxLaborable->Checked(), laborablePorDefecto);

    ElegirTipo(2);
    EXPECT_EQ(F().RdGrpTipoDia->ItemIndex(), 2) << "without waiting for another date";
    EXPECT_EQ(F().ChkBxLaborable->Checked(), !laborablePorDefecto);
    // Filling the controls from a stored day must not pass for an edit, or the next save would
    // write a day nobody changed.
    EXPECT_FALSE(gArregloDeDias[hoy.day()].Modificado) << "the refresh flags nothing";
}

TEST_F(Tipos, CambiarDeEmpresaGuardaAntesLosDiasBajoElTipoAnterior) {
    base.AddCalendarType(1, 1, "BI", "DE LA UNO");
    // Both companies use type code 1, so only the company number tells whether the days were saved
    // in the right place.
    base.AddCalendarType(2, 1, "BI", "DE LA DOS");
    Cargar();
    const QDate hoy = Mostrada();
    ClicEnDia(hoy.day());
    MenuEnDia(hoy.day());
    ElegirDelMenu(F().MnItmFestivo);

    F().cmbEmpresa->setFocus();
    QTest::keyClick(F().cmbEmpresa, Qt::Key_Down);

    EXPECT_EQ(qv::Application().Tag, 2);
    const qv::testing::StoredDays uno = base.Days(1, "BI", 1, hoy.year(), hoy.month());
    // The whole month is written, not just the edited day, because none of its days was stored
    // before.
    EXPECT_EQ(static_cast<int>(uno.size()), hoy.daysInMonth());
    EXPECT_EQ(uno.at(hoy).dayType, "F");
    EXPECT_TRUE(base.Days(2, "BI", 1, hoy.year(), hoy.month()).empty());
    EXPECT_EQ(F().QvCmbCdgTipca->Items().ToStringList(), QStringList{"DE LA DOS"});
    EXPECT_EQ(F().QvCmbCdgTipca->ItemIndex(), -1);
    EXPECT_FALSE(ControlesDeFechaVisibles(F()));
    EXPECT_EQ(gRcCabeza.Empresa, -1);

    ElegirTipo(1);
    EXPECT_EQ(gRcCabeza.Empresa, 2);
    EXPECT_TRUE(ControlesDeFechaVisibles(F()));
}

TEST_F(Tipos, UnTipoBorradoMientrasTantoDaElMensajeConSuCodigo) {
    base.AddCalendarType(1, 1, "BI", "UNO");
    base.AddCalendarType(1, 2, "BI", "DOS");
    Cargar();
    const int indiceDos = F().QvCmbCdgTipca->Codigos().IndexOf("2");
    // Delete acts on the current row, so the test must stop here if type 2 is not found. The combo
    // keeps its entry, which is what makes the stale pick possible.
    ASSERT_TRUE(DtmGnCalen->QryGnTipca->Locate("cod_tipc", qv::Variant(std::int16_t{2})));
    DtmGnCalen->QryGnTipca->Delete();
    dialogos.vistos.clear();

    ElegirEnCombo(*F().QvCmbCdgTipca, indiceDos);
    EXPECT_EQ(dialogos.Textos(qv::TDialogRequest::Kind::Message),
              std::vector<QString>{"Imposible localizar el Código de Tipo de Calendario = 2"});
    EXPECT_FALSE(ControlesDeFechaVisibles(F()));
    EXPECT_EQ(gRcCabeza.TipoCalendario, -1);
    for (int k = 1; k <= 31; ++k) {
        EXPECT_EQ(gArregloDeDias[k].Fecha.Value(), 0.0) << k;
    }
}

// The selection's handler takes a code that is not a number in silence: the date controls go
// and nothing is shown, neither message nor error.
TEST_F(Tipos, UnCodigoQueNoEsNumeroOcultaLaFechaSinDecirNada) {
    base.AddCalendarType(1, 1, "BI", "UNO");
    Cargar();
    // Only the code is replaced; the entry keeps its name and can still be picked.
    F().QvCmbCdgTipca->Codigos().Put(0, "uno");
    dialogos.vistos.clear();
    ElegirEnCombo(*F().QvCmbCdgTipca, 0);
    EXPECT_FALSE(ControlesDeFechaVisibles(F()));
    EXPECT_TRUE(dialogos.vistos.empty());
    // Unlike the deleted type above, which leaves the header at -1, this pick keeps type 1 loaded
    // behind the hidden controls.
    EXPECT_EQ(gRcCabeza.TipoCalendario, 1) << "nothing else ran: the table is as it was";
}

} // namespace
