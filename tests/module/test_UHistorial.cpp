// The history window of the shown calendar type: its button on the strip, the pending days
// saved before it opens, the selected day's changes with the module's day pictures and Spanish
// names, the switch to the shown month and year, the filter by user, and a PNG of it.
#include "module/UHistorial.h"
#include "test_UGnCalenFixture.h"

#include "server/core/Application.h"
#include <QDir>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using Historial = TFormaDePrueba;

// The first two fields are the stored codes of a day, temporada selects the seasonal names, and
// nombre is the expected text in UTF-8.
struct TCasoClase {
    const char* tipo;
    const char* laborable;
    bool temporada;
    const char* nombre;
};

TEST(NombresDelHistorial, ClasesDeDiaYOperacionesEnCastellano) {
    // The seasonal flag renames H to Temporada Baja and D to Temporada Alta but leaves F as
    // Festivo. Empty codes, a day with no value on that side of the change, give a dash.
    const TCasoClase casos[] = {
        {"", "", false, "-"},
        {"H", "S", false, "Hábil, laborable"},
        {"D", "N", false, "Dominical, no laborable"},
        {"F", "N", false, "Festivo, no laborable"},
        {"H", "N", true, "Temporada Baja, no laborable"},
        {"D", "S", true, "Temporada Alta, laborable"},
        {"F", "S", true, "Festivo, laborable"},
    };
    for (const TCasoClase& caso : casos) {
        EXPECT_EQ(NombreDeClaseDeDia(caso.tipo, caso.laborable, caso.temporada),
                  QString::fromUtf8(caso.nombre));
    }
    EXPECT_EQ(NombreDeOperacion("insert"), "Alta");
    EXPECT_EQ(NombreDeOperacion("update"), "Cambio");
    EXPECT_EQ(NombreDeOperacion("delete"), "Baja");
}

TEST(NombresDelHistorial, ElAlcanceCubreElDiaSuMesOSuAnio) {
    // Both ends of the interval are included. The 10th of February 2024 by month gives the 1st to
    // the 29th, and the same day in 2023 ends on the 28th.
    const struct {
        const char* nombre;
        TAlcanceHistorial alcance;
        QDate dia, desde, hasta;
    } casos[] = {
        {"un día es él solo", TAlcanceHistorial::Dia, {2024, 2, 29}, {2024, 2, 29}, {2024, 2, 29}},
        {"febrero bisiesto acaba el 29",
         TAlcanceHistorial::Mes,
         {2024, 2, 10},
         {2024, 2, 1},
         {2024, 2, 29}},
        {"febrero común acaba el 28",
         TAlcanceHistorial::Mes,
         {2023, 2, 10},
         {2023, 2, 1},
         {2023, 2, 28}},
        {"diciembre acaba el 31",
         TAlcanceHistorial::Mes,
         {2024, 12, 31},
         {2024, 12, 1},
         {2024, 12, 31}},
        {"el año va de enero a diciembre",
         TAlcanceHistorial::Anio,
         {2024, 7, 4},
         {2024, 1, 1},
         {2024, 12, 31}},
    };
    for (const auto& caso : casos) {
        const auto [desde, hasta] = IntervaloDelAlcance(caso.alcance, caso.dia);
        EXPECT_EQ(desde, caso.desde) << caso.nombre;
        EXPECT_EQ(hasta, caso.hasta) << caso.nombre;
    }
}

TEST_F(Historial, ElBotonSigueALosDeLaTiraYSeActivaConUnTipoAuditoresIncluidos) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    for (const char* usuario :
         {qv::testing::TestDatabase::kClientUser, qv::testing::TestDatabase::kClientAuditor}) {
        // Adds the user to any failure message, since the same checks run once for each user.
        SCOPED_TRACE(usuario);
        Cargar("BI", usuario);
        qv::TButton& boton = *F().BtnHistorial;
        EXPECT_EQ(boton.objectName(), "BtnHistorial");
        EXPECT_EQ(boton.Caption(), "Historial...");
        EXPECT_EQ(boton.geometry(), QRect(635, 8, 75, 25));
        EXPECT_EQ(boton.parentWidget(), F().PnlTipCa);
        // Loading already picks the initial type, so the state with no type has to be made by
        // hand: no entry selected and the date controls switched off.
        F().QvCmbCdgTipca->SetItemIndex(-1);
        F().ActivarControlesDeFecha(false);
        EXPECT_FALSE(boton.isEnabled()) << "no type shown";
        ElegirTipo(1);
        EXPECT_TRUE(boton.isEnabled());
        // The history button is enabled for both users, while the button for a new type stays
        // disabled for the auditor.
        EXPECT_EQ(F().BtnNuevoTipca->isEnabled(),
                  std::string(usuario) != qv::testing::TestDatabase::kClientAuditor);
    }
}

// The month shown with its defaults is saved when the button is pressed, so the window already
// lists the selected day's insert; a change another user made over the network then shows
// beside it, and the user filter keeps one user's changes.
TEST_F(Historial, LaVentanaMuestraLosCambiosDelDiaDelMesYDelAnioPorUsuario) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    ElegirTipo(1);
    IrA(2024, 3, 12);

    std::vector<std::function<void(TFrmHistorial&)>> revisiones;
    dialogos.alMostrarForma = [&](qv::TForm& forma) {
        auto* ventana = dynamic_cast<TFrmHistorial*>(&forma);
        ASSERT_NE(ventana, nullptr) << forma.objectName().toStdString();
        ASSERT_FALSE(revisiones.empty());
        revisiones.front()(*ventana);
        revisiones.erase(revisiones.begin());
    };
    revisiones.push_back([&](TFrmHistorial& v) {
        EXPECT_EQ(v.objectName(), "FrmHistorial");
        EXPECT_EQ(v.Caption(), "Historial de cambios");
        // The save stored the month's weekday defaults, which nobody chose: they are listed
        // only when asked for, and say so.
        EXPECT_EQ(v.LsVwCambios->Count(), 0);
        EXPECT_EQ(v.LblResumen->Caption(), "Sin cambios en lo que se muestra.");
        v.ChkBxPredeterminados->SetChecked(true);
        ASSERT_EQ(v.LsVwCambios->Count(), 1);
        EXPECT_EQ(v.LsVwCambios->Caption(0, 7), "Predeterminado");
        EXPECT_EQ(v.LsVwCambios->Caption(0, 1), qv::testing::TestDatabase::kClientUser);
        EXPECT_EQ(v.LsVwCambios->Caption(0, 2), "Alta");
        EXPECT_EQ(v.LsVwCambios->Caption(0, 3), "12/03/2024");
        EXPECT_EQ(v.LsVwCambios->Caption(0, 4), "-");
        EXPECT_EQ(v.LsVwCambios->Caption(0, 5), "Hábil, laborable");
        EXPECT_EQ(v.LsVwCambios->Caption(0, 6), "local");
        EXPECT_EQ(v.LsVwCambios->Picture(0, 5).toImage(), gBmHabLab->Pixmap().toImage());
        EXPECT_TRUE(v.LsVwCambios->Picture(0, 4).isNull());
        v.RdGrpAlcance->SetItemIndex(static_cast<int>(TAlcanceHistorial::Mes));
        EXPECT_EQ(v.LsVwCambios->Count(), 31);
        v.ChkBxPredeterminados->SetChecked(false);
        EXPECT_EQ(v.LsVwCambios->Count(), 0);
    });
    QTest::mouseClick(F().BtnHistorial, Qt::LeftButton);
    ASSERT_TRUE(revisiones.empty());
    EXPECT_EQ(base.Days(1, "BI", 1, 2024, 3).size(), 31u) << "the month was saved first";

    // Another user turns the 12th into a holiday through the server, from another machine.
    qgn::server::admin::AddUser(base.Dsn(), "OTRA", qv::testing::TestDatabase::kClientPassword,
                                false, {1});
    qgn::server::ServerConfig config;
    config.databases["calendario"] = base.Dsn();
    auto servidor = qgn::server::Application::Open(config);
    const auto sesion = servidor->Handle(
        {"POST", "/v1/session",
         json{{"user", "OTRA"}, {"password", qv::testing::TestDatabase::kClientPassword}}.dump(),
         "", "local", ""});
    ASSERT_EQ(sesion.status, 200) << sesion.body;
    const json dia = {{"cod_empr", 1},      {"cod_tipc", 1},
                      {"ini_tipc", "BI"},   {"fec_cale", "2024-03-12"},
                      {"tip_dias", "F"},    {"ind_labo", "N"},
                      {"act_usua", "OTRA"}, {"act_hora", "2024-03-12T10:00:00"},
                      {"act_esta", "A"},    {"CAS_CONT", nullptr}};
    const json cambio = {
        {"op", "update"},
        {"key", {{"cod_empr", 1}, {"cod_tipc", 1}, {"ini_tipc", "BI"}, {"fec_cale", "2024-03-12"}}},
        {"values", dia}};
    const auto respuesta = servidor->Handle(
        {"POST", "/v1/providers/DtsPGnCalen/apply", cambio.dump(),
         "Bearer " + json::parse(sesion.body)["token"].get<std::string>(), "10.0.0.9", ""});
    ASSERT_EQ(respuesta.status, 200) << respuesta.body;

    // The month was not cleared since the first save, so its days are still flagged: this
    // second save finds them and writes them again as edits, the 12th over the other user's
    // change, and each edit has its history row.
    revisiones.push_back([&](TFrmHistorial& v) {
        ASSERT_EQ(v.LsVwCambios->Count(), 2) << "the defaults stored first are not listed";
        EXPECT_EQ(v.LsVwCambios->Caption(0, 1), "PRUEBA") << "the newest first";
        EXPECT_EQ(v.LsVwCambios->Caption(0, 7), "Edición");
        EXPECT_EQ(v.LsVwCambios->Caption(0, 2), "Cambio");
        EXPECT_EQ(v.LsVwCambios->Caption(0, 4), "Festivo, no laborable");
        EXPECT_EQ(v.LsVwCambios->Caption(0, 5), "Hábil, laborable");
        EXPECT_EQ(v.LsVwCambios->Caption(1, 1), "OTRA");
        EXPECT_EQ(v.LsVwCambios->Caption(1, 2), "Cambio");
        EXPECT_EQ(v.LsVwCambios->Caption(1, 4), "Hábil, laborable");
        EXPECT_EQ(v.LsVwCambios->Caption(1, 5), "Festivo, no laborable");
        EXPECT_EQ(v.LsVwCambios->Caption(1, 6), "10.0.0.9");
        EXPECT_EQ(v.LsVwCambios->Picture(1, 4).toImage(), gBmHabLab->Pixmap().toImage());
        EXPECT_EQ(v.LsVwCambios->Picture(1, 5).toImage(), gBmFesNol->Pixmap().toImage());

        v.RdGrpAlcance->SetItemIndex(static_cast<int>(TAlcanceHistorial::Anio));
        EXPECT_EQ(v.LsVwCambios->Count(), 32);
        QStringList usuarios;
        for (int i = 0; i < v.CmbBxUsuario->count(); ++i) {
            usuarios << v.CmbBxUsuario->itemText(i);
        }
        EXPECT_EQ(usuarios, (QStringList{"(Todos)", "OTRA", "PRUEBA"}));
        ElegirEnCombo(*v.CmbBxUsuario, 1);
        EXPECT_EQ(v.LsVwCambios->Count(), 1);
        // The user stays chosen when the scope changes.
        v.RdGrpAlcance->SetItemIndex(static_cast<int>(TAlcanceHistorial::Mes));
        EXPECT_EQ(v.CmbBxUsuario->Text(), "OTRA");
        EXPECT_EQ(v.LsVwCambios->Count(), 1);
        EXPECT_EQ(v.LblResumen->Caption(), "1 cambio, el más reciente primero.");
        ElegirEnCombo(*v.CmbBxUsuario, 0);
        EXPECT_EQ(v.LsVwCambios->Count(), 32);
        v.ChkBxPredeterminados->SetChecked(true);
        EXPECT_EQ(v.LsVwCambios->Count(), 63);
        v.ChkBxPredeterminados->SetChecked(false);

        // Rendered so anyone can look at it.
        v.RdGrpAlcance->SetItemIndex(static_cast<int>(TAlcanceHistorial::Dia));
        const QImage imagen = v.grab().toImage();
        const QString carpeta = QDir::temp().filePath("qv-vistas");
        QDir().mkpath(carpeta);
        const QString archivo = QDir(carpeta).filePath("FrmHistorial.png");
        EXPECT_TRUE(imagen.save(archivo)) << archivo.toStdString();
        EXPECT_EQ(imagen.size(), QSize(800, 558));
    });
    QTest::mouseClick(F().BtnHistorial, Qt::LeftButton);
    EXPECT_TRUE(revisiones.empty());
    EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty());
}

} // namespace
