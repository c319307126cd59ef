// The new-type dialog: the proposed code, upper-case names, Aceptar that stores and loads the
// new type, Cancel and the close box that keep nothing, stores the server refuses, and two
// sessions adding a type at once over HTTP.
#include "test_UTipcaFixture.h"

namespace {

using NuevoTipo = TDialogosDePrueba;

// The dialog already exists after CargarConDialogos, so captions, fields and modal results are
// read before it is shown. Only the focus and the picture need it on screen, and these are checked
// inside the Abrir callback.
TEST_F(NuevoTipo, ElDialogoTieneSusRotulosBotonesYFoco) {
    CargarConDialogos();
    TFrmTipca& d = *FrmTipca;
    EXPECT_EQ(d.objectName(), "FrmTipca");
    EXPECT_EQ(d.Caption(), "Añadir nuevo Tipo de Calendario");
    EXPECT_EQ(d.LblTipo->Caption(), "Tipo");
    EXPECT_EQ(d.LblNombre->Caption(), "Nombre");
    EXPECT_EQ(d.DBEcod_tipc->DataField(), "cod_tipc");
    EXPECT_EQ(d.DBEnom_tipc->DataField(), "nom_tipc");
    EXPECT_EQ(d.DBEcod_tipc->DataSource(), DtmGnCalen->DtsGnTipca);
    EXPECT_EQ(d.BtBtnAceptar->Caption(), "&Aceptar");
    EXPECT_EQ(d.BtBtnAceptar->ModalResult, qv::mrOk);
    EXPECT_TRUE(d.BtBtnAceptar->isDefault());
    EXPECT_EQ(d.BtBtnCancelar->Caption(), "&Cancelar");
    EXPECT_EQ(d.BtBtnCancelar->ModalResult, qv::mrCancel);
    EXPECT_TRUE(d.BtBtnCancelar->Cancel);
    EXPECT_TRUE(d.KeyPreview);
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "a fixed dialog border";
    Abrir(F().BtnNuevoTipca, [&](qv::TForm& f) {
        EXPECT_EQ(&f, FrmTipca);
        EXPECT_EQ(d.ActiveControl(), d.DBEnom_tipc);
        GuardarPng(f, QStringLiteral("FrmTipca"));
        Pulsar(d.BtBtnCancelar);
    });
}

// The proposed code is one above the highest stored one: with 1, 2 and 5 it is 6, and the gap at 3
// stays unused.
TEST_F(NuevoTipo, ConTiposUnoDosYCincoPropone6YAceptarLoCargaSinGuardarDias) {
    base.AddCalendarType(1, 1, "BI", "UNO");
    base.AddCalendarType(1, 2, "BI", "DOS");
    base.AddCalendarType(1, 5, "BI", "CINCO");
    CargarConDialogos();
    // Type 2 and March 2021 are chosen first so that the later checks on the new type and on
    // today's date cannot pass merely because nothing moved.
    ElegirTipo(2);
    IrA(2021, 3, 10);
    Abrir(F().BtnNuevoTipca, [&](qv::TForm& f) {
        EXPECT_FALSE(ControlesDeFechaVisibles()) << "hidden while the dialog is open";
        EXPECT_TRUE(TablaLimpia());
        EXPECT_EQ(FrmTipca->DBEcod_tipc->text(), "6");
        EXPECT_EQ(FrmTipca->DBEnom_tipc->text(), "");
        Teclear(f, FrmTipca->DBEnom_tipc, QStringLiteral("año de zoë"));
        EXPECT_EQ(FrmTipca->DBEnom_tipc->text(), "AñO DE ZOë") << "a to z only";
        Pulsar(FrmTipca->BtBtnAceptar);
    });
    // The streamed Errores().front() is evaluated only when the check fails, so it never runs on
    // an empty list.
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
    EXPECT_EQ(FrmTipca->ModalResult(), qv::mrOk);
    // Seeded rows carry the user OTRO and the row stored through the dialog carries PRUEBA, so the
    // comparison also shows that Aceptar left the three older rows untouched.
    const std::vector<TFilaTipo> esperados = {{1, "UNO", "OTRO", "A"},
                                              {2, "DOS", "OTRO", "A"},
                                              {5, "CINCO", "OTRO", "A"},
                                              {6, "AñO DE ZOë", "PRUEBA", "A"}};
    EXPECT_EQ(TiposGuardados(), esperados);
    EXPECT_EQ(F().QvCmbCdgTipca->Items().ToStringList(),
              (QStringList{"UNO", "DOS", "CINCO", "AñO DE ZOë"}));
    // The index counts positions from 0 while the type is a code: the fourth entry has index 3 and
    // code 6.
    EXPECT_EQ(F().QvCmbCdgTipca->ItemIndex(), 3);
    EXPECT_EQ(gRcCabeza.TipoCalendario, 6);
    EXPECT_EQ(DtmGnCalen->QryGnTipcacod_tipc->AsInteger(), 6);
    EXPECT_TRUE(ControlesDeFechaVisibles());
    const QDate hoy = QDate::currentDate();
    EXPECT_EQ(Mostrada(), hoy) << "the server's date, not the month shown before";
    const int domingo = PrimerDomingo(hoy);
    EXPECT_EQ(gArregloDeDias[domingo].TipoDia, "D");
    EXPECT_EQ(gArregloDeDias[domingo].Laborable, "N");
    // Picks a Monday within days 1 to 7. A first Sunday on day 3 gives Monday 4; a Sunday on day 7
    // wraps to Monday 1 instead of going on to day 8.
    const int lunes = domingo == 7 ? 1 : domingo + 1;
    EXPECT_EQ(gArregloDeDias[lunes].TipoDia, "H");
    EXPECT_EQ(gArregloDeDias[lunes].Laborable, "S");
    // The Sunday and Monday values checked above live only in gArregloDeDias; accepting the dialog
    // stores the type but no day rows for it.
    EXPECT_TRUE(base.Days(1, "BI", 6, hoy.year(), hoy.month()).empty()) << "nothing saved yet";
}

// Numbering is separate for each pair of company and initials. Company 2 with BI has no types, so
// the code is 1; counting company 1's BI types would give 5, and counting company 2's BP types
// would give 4.
TEST_F(NuevoTipo, ElPrimerTipoDeLaEmpresaRecibeElUno) {
    base.AddCalendarType(1, 4, "BI", "DE LA UNO");
    base.AddCalendarType(2, 3, "BP", "OTRAS INICIALES");
    CargarConDialogos("BI", "2");
    ASSERT_EQ(F().QvCmbCdgTipca->Items().Count(), 0);
    Abrir(F().BtnNuevoTipca, [&](qv::TForm& f) {
        EXPECT_EQ(FrmTipca->DBEcod_tipc->text(), "1");
        Teclear(f, FrmTipca->DBEnom_tipc, QStringLiteral("general"));
        Pulsar(FrmTipca->BtBtnAceptar);
    });
    EXPECT_EQ(CodigosGuardados(2), (std::vector<int>{1}));
    EXPECT_EQ(F().QvCmbCdgTipca->Items().ToStringList(), (QStringList{"GENERAL"}));
    EXPECT_EQ(F().QvCmbCdgTipca->ItemIndex(), 0);
    EXPECT_EQ(gRcCabeza.Empresa, 2);
    EXPECT_EQ(gRcCabeza.TipoCalendario, 1);
}

// The change to May 2 is made in the array only. The file is read inside the callback, while the
// dialog is still open, because a read after closing could not tell a save before opening from a
// later one.
TEST_F(NuevoTipo, LosDiasPendientesSeGuardanAntesDeAbrir) {
    base.AddCalendarType(1, 1, "BI", "UNO");
    CargarConDialogos();
    IrA(2022, 5, 2);
    F().ModificarArregloDeDias(2, QChar('T'), qv::Variant(QStringLiteral("F")));
    Abrir(F().BtnNuevoTipca, [&](qv::TForm&) {
        EXPECT_EQ(base.Days(1, "BI", 1, 2022, 5).at(QDate(2022, 5, 2)).dayType, "F");
        Pulsar(FrmTipca->BtBtnCancelar);
    });
}

// With code 32767 taken there is no next code: the dialog closes at once with the message, so
// its edits never stand on a stored type.
TEST_F(NuevoTipo, SinCodigoLibreElDialogoSeCierraConElMensaje) {
    base.AddCalendarType(1, 32767, "BI", "ULTIMO");
    CargarConDialogos();
    // Nothing is pressed here: the form already holds mrCancel when the callback runs, so it
    // closes without any input.
    Abrir(F().BtnNuevoTipca, [&](qv::TForm& f) {
        EXPECT_EQ(f.ModalResult(), qv::mrCancel) << "closed before the person can type";
    });
    EXPECT_EQ(Errores(), (std::vector<QString>{
                             "Consecutivo para Tipo de Calendario no puede ser mayor a 32767"}));
    EXPECT_EQ(FrmTipca->ModalResult(), qv::mrCancel);
    EXPECT_EQ(DtmGnCalen->QryGnTipca->State(), qv::dsBrowse);
    const std::vector<TFilaTipo> esperados = {{32767, "ULTIMO", "OTRO", "A"}};
    EXPECT_EQ(TiposGuardados(), esperados);
}

// One way of leaving the dialog without storing. indiceEsperado is the combo's index afterwards:
// -1 when Cancel clears the selection, 0 when the close box leaves UNO selected.
struct TCasoSinGuardar {
    const char* nombre;
    bool conLaCruz;
    int indiceEsperado;
};

class NuevoTipoSinGuardar : public TDialogosDePrueba,
                            public ::testing::WithParamInterface<TCasoSinGuardar> {};

// Cancel clears the selection, the close box keeps it; neither stores the half-typed type, and
// the next showing starts on a fresh row.
TEST_P(NuevoTipoSinGuardar, NoGuardaNadaYLaFechaQuedaOculta) {
    base.AddCalendarType(1, 1, "BI", "UNO");
    CargarConDialogos();
    ASSERT_EQ(F().QvCmbCdgTipca->ItemIndex(), 0);
    Abrir(F().BtnNuevoTipca, [&](qv::TForm& f) {
        Teclear(f, FrmTipca->DBEnom_tipc, QStringLiteral("a medias"));
        if (GetParam().conLaCruz) {
            CerrarConLaCruz(f);
            return;
        }
        Pulsar(FrmTipca->BtBtnCancelar);
    });
    // Both ways of closing end in mrCancel, so the modal result cannot tell them apart; the
    // combo's index on the next check does.
    EXPECT_EQ(FrmTipca->ModalResult(), qv::mrCancel);
    EXPECT_EQ(F().QvCmbCdgTipca->ItemIndex(), GetParam().indiceEsperado);
    EXPECT_EQ(F().QvCmbCdgTipca->Items().ToStringList(), (QStringList{"UNO"}));
    // Holds for the close box too, where UNO is still selected: a selection in the combo does not
    // by itself mean that the date controls are visible.
    EXPECT_FALSE(ControlesDeFechaVisibles());
    EXPECT_TRUE(TablaLimpia());
    EXPECT_EQ(DtmGnCalen->QryGnTipca->State(), qv::dsBrowse) << "the new row was dropped";
    EXPECT_EQ(DtmGnCalen->QryGnTipca->RecordCount(), 1);
    // A later positioning would have stored a row left in insert mode.
    ElegirTipo(1);
    EXPECT_EQ(CodigosGuardados(), (std::vector<int>{1}));

    // The abandoned row had been offered code 2 and was never stored, so the same 2 is proposed
    // again.
    Abrir(F().BtnNuevoTipca, [&](qv::TForm&) {
        EXPECT_EQ(FrmTipca->DBEcod_tipc->text(), "2");
        EXPECT_EQ(FrmTipca->DBEnom_tipc->text(), "") << "a fresh row";
        Pulsar(FrmTipca->BtBtnCancelar);
    });
    EXPECT_TRUE(Errores().empty());
}

// The last argument names each case after its nombre field. GoogleTest needs these names to be
// unique and free of spaces and punctuation, which a new row must respect.
INSTANTIATE_TEST_SUITE_P(Cierres, NuevoTipoSinGuardar,
                         ::testing::Values(TCasoSinGuardar{"Cancelar", false, -1},
                                           TCasoSinGuardar{"LaCruz", true, 0}),
                         [](const auto& testCase) { return std::string(testCase.param.nombre); });

// codigo is the text typed over the proposed code, and mensaje is a fragment that the last error
// shown must contain.
struct TCasoRechazado {
    const char* nombre;
    const char* codigo;
    const char* mensaje;
};

class NuevoTipoRechazado : public TDialogosDePrueba,
                           public ::testing::WithParamInterface<TCasoRechazado> {};

// A code the user typed that cannot be stored: the message says why, nothing is kept, not even
// the proposed code, and the combo stays as it was.
TEST_P(NuevoTipoRechazado, MuestraElMensajeYNoGuardaNada) {
    base.AddCalendarType(1, 1, "BI", "UNO");
    base.AddCalendarType(1, 2, "BI", "DOS");
    CargarConDialogos();
    Abrir(F().BtnNuevoTipca, [&](qv::TForm& f) {
        // Teclear selects the whole text first, so the typed code replaces the proposed 3 instead
        // of being appended to it. For the empty code it presses Delete, which leaves the field
        // blank.
        Teclear(f, FrmTipca->DBEcod_tipc, QString::fromLatin1(GetParam().codigo));
        Teclear(f, FrmTipca->DBEnom_tipc, QStringLiteral("rechazado"));
        Pulsar(FrmTipca->BtBtnAceptar);
    });
    // Stops the test here when no error was shown, because back() on an empty vector is undefined.
    ASSERT_FALSE(Errores().empty());
    EXPECT_TRUE(Errores().back().contains(QString::fromUtf8(GetParam().mensaje)))
        << Errores().back().toStdString();
    // mrOk only tells that Aceptar was pressed, not that the type was stored; the outcome has to
    // be read from the errors and the table.
    EXPECT_EQ(FrmTipca->ModalResult(), qv::mrOk) << "the dialog closed";
    const std::vector<TFilaTipo> esperados = {{1, "UNO", "OTRO", "A"}, {2, "DOS", "OTRO", "A"}};
    EXPECT_EQ(TiposGuardados(), esperados);
    EXPECT_EQ(F().QvCmbCdgTipca->Items().ToStringList(), (QStringList{"UNO", "DOS"}));
    EXPECT_EQ(DtmGnCalen->QryGnTipca->State(), qv::dsBrowse);
    EXPECT_EQ(DtmGnCalen->QryGnTipca->RecordCount(), 2);
    EXPECT_FALSE(ControlesDeFechaVisibles());
    ElegirTipo(2);
    EXPECT_EQ(TiposGuardados(), esperados) << "nothing stored later by surprise";
}

INSTANTIATE_TEST_SUITE_P(
    Codigos, NuevoTipoRechazado,
    ::testing::Values(TCasoRechazado{"CodigoYaUsado", "2", "Ya existe un registro con esa clave"},
                      TCasoRechazado{"Cero", "0", "debe estar entre 1 y 32767"},
                      TCasoRechazado{"Negativo", "-4", "debe estar entre 1 y 32767"},
                      TCasoRechazado{"MasDe16Bits", "40000", "40000"},
                      TCasoRechazado{"SinCodigo", "",
                                     "El código del tipo de calendario es obligatorio"}),
    [](const auto& testCase) { return std::string(testCase.param.nombre); });

// Two sessions over HTTP compute the same next code; the one that stores second is refused
// clearly, and the first one's type is neither lost nor overwritten.
TEST_F(NuevoTipo, DosSesionesALaVezPorHttpLaSegundaRecibeUnRechazoClaro) {
    base.AddCalendarType(1, 5, "BI", "CINCO");
    CargarPorHttp();
    ASSERT_EQ(F().QvCmbCdgTipca->Items().ToStringList(), (QStringList{"CINCO"}));
    EXPECT_EQ(F().DCOMCnction->Settings().protocol, "http");

    // The second session lives in the same process with its own connection and data module.
    // conexion is declared before otra, so otra is destroyed first and the pointer it was given
    // does not dangle.
    SDCOMConnection conexion;
    SConnectionSettings s = SConnectionSettings::FromSession();
    conexion.SetSettings(s);
    TDtmGnCalen otra;
    otra.SetRemoteServer(&conexion);
    otra.CodiUsua = [] { return QString::fromLatin1(qv::testing::TestDatabase::kClientUser); };

    // Everything runs on one thread, so the order is fixed: the dialog takes 6 when it opens, the
    // other session computes 6 from the same stored 5 and posts it, and only then does Aceptar
    // send the dialog's own 6.
    Abrir(F().BtnNuevoTipca, [&](qv::TForm& f) {
        EXPECT_EQ(FrmTipca->DBEcod_tipc->text(), "6");
        AbrirConsultaConParametros(*otra.QryGnTipca, {qv::Variant(1), qv::Variant("BI")});
        otra.QryGnTipca->Insert();
        EXPECT_EQ(otra.QryGnTipcacod_tipc->AsInteger(), 6) << "the same code, computed at once";
        otra.QryGnTipcanom_tipc->SetAsString("DE LA OTRA");
        otra.QryGnTipca->Post();
        Teclear(f, FrmTipca->DBEnom_tipc, QStringLiteral("de esta"));
        Pulsar(FrmTipca->BtBtnAceptar);
    });
    ASSERT_EQ(Errores().size(), 1u);
    EXPECT_EQ(Errores().front(), "Ya existe un registro con esa clave en los tipos de calendario.");
    // Both sessions work as the same user, so the name is what shows whose row 6 was kept.
    const std::vector<TFilaTipo> esperados = {{5, "CINCO", "OTRO", "A"},
                                              {6, "DE LA OTRA", "PRUEBA", "A"}};
    EXPECT_EQ(TiposGuardados(), esperados);
    EXPECT_EQ(DtmGnCalen->QryGnTipca->State(), qv::dsBrowse);

    // Trying again after the refusal proposes the next free code and stores it.
    Abrir(F().BtnNuevoTipca, [&](qv::TForm& f) {
        // Code 6 now belongs to the other session's row, so the proposal moves on to 7.
        EXPECT_EQ(FrmTipca->DBEcod_tipc->text(), "7");
        Teclear(f, FrmTipca->DBEnom_tipc, QStringLiteral("de esta"));
        Pulsar(FrmTipca->BtBtnAceptar);
    });
    EXPECT_EQ(CodigosGuardados(), (std::vector<int>{5, 6, 7}));
    EXPECT_EQ(gRcCabeza.TipoCalendario, 7);
    // Closed while the server is still running, since TearDown stops the front only after the test
    // body ends.
    conexion.Close();
}

} // namespace
