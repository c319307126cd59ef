// Putting back from the history window: "Deshacer" takes back the selected change, and
// "Restaurar..." shows the days of a moment in a span, writes the rows left ticked and names
// the history it is complete from; an auditor has neither. Through the loaded module, offscreen.
#include "module/UHistorial.h"
#include "module/URestaurar.h"
#include "test_UGnCalenFixture.h"

#include "server/core/Application.h"
#include <QDir>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using Restaurar = TFormaDePrueba;

// Both helpers are plain functions, so this test needs no form, database or server.
TEST(NombresDeRestaurar, MomentosYValoresComoLosEscribeUnaPersona) {
    EXPECT_EQ(LeerMomento("01/03/2024 09:30"), QDateTime(QDate(2024, 3, 1), QTime(9, 30)));
    // Blanks around the text are ignored and the seconds are optional: 09:30 alone reads as
    // 09:30:00.
    EXPECT_EQ(LeerMomento(" 01/03/2024 09:30:12 "), QDateTime(QDate(2024, 3, 1), QTime(9, 30, 12)));
    // Each text fails for its own reason: nothing typed, year-first order, a day February does not
    // have, and a date without its time.
    for (const char* malo : {"", "2024-03-01 09:30", "31/02/2024 09:30", "01/03/2024"}) {
        EXPECT_FALSE(LeerMomento(malo)) << malo;
    }
    // A null value means the date has no row at all, which gets a text of its own instead of an
    // empty cell.
    EXPECT_EQ(ValorDeRestaurar(nullptr, false), "(sin día)");
    EXPECT_EQ(ValorDeRestaurar({{"tip_dias", "F"}, {"ind_labo", "N"}}, false),
              "Festivo, no laborable");
}

// Another user, OTRA, stores the 12th and 13th of March 2024 over the server, changes the 12th
// and renames the type, before the editor shows it.
class RestaurarConCambios : public TFormaDePrueba {
protected:
    void SetUp() override {
        base.AddCalendarType(1, 1, "BI", "GENERAL");
        // The user has to exist before the login below, since every change in this fixture is sent
        // under OTRA's session.
        qgn::server::admin::AddUser(base.Dsn(), "OTRA", qv::testing::TestDatabase::kClientPassword,
                                    false, {1});
        qgn::server::ServerConfig config;
        config.databases["calendario"] = base.Dsn();
        // The server runs inside the test process on the same database the editor uses; Handle
        // takes a request directly, with no network between.
        m_servidor = qgn::server::Application::Open(config);
        const auto sesion = m_servidor->Handle(
            {"POST", "/v1/session",
             json{{"user", "OTRA"}, {"password", qv::testing::TestDatabase::kClientPassword}}
                 .dump(),
             "", "local", ""});
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs on half-prepared data.
        ASSERT_EQ(sesion.status, 200) << sesion.body;
        // Guardar sends this token with each request, so it has to be set before the first call.
        m_token = json::parse(sesion.body)["token"].get<std::string>();
        // The order matters to the tests: the 12th goes from FN to HN and gets two history
        // entries, while the 13th is inserted once as DN and not touched again.
        Guardar("insert", "2024-03-12", "F", "N");
        Guardar("insert", "2024-03-13", "D", "N");
        Guardar("update", "2024-03-12", "H", "N");
        const json tipo = {{"cod_empr", 1},      {"cod_tipc", 1},
                           {"ini_tipc", "BI"},   {"nom_tipc", "RENOMBRADO"},
                           {"act_usua", "OTRA"}, {"act_hora", "2024-03-12T10:00:00"},
                           {"act_esta", "A"}};
        // The key finds the stored row and the values carry the whole new row, not just the
        // changed name.
        const json cambio = {{"op", "update"},
                             {"key", {{"cod_empr", 1}, {"cod_tipc", 1}, {"ini_tipc", "BI"}}},
                             {"values", tipo}};
        const auto respuesta =
            m_servidor->Handle({"POST", "/v1/providers/DtsPGnTipca/apply", cambio.dump(),
                                "Bearer " + m_token, "10.0.0.9", ""});
        ASSERT_EQ(respuesta.status, 200) << respuesta.body;
    }

    // Reads the name straight from the table, past the editor's own copy. It is trimmed so that
    // column padding cannot break a comparison, and it is empty when the type has no row.
    std::string Nombre() {
        std::string nombre;
        base.Query("select nom_tipc from gn_tipca where cod_empr = 1 and cod_tipc = 1",
                   [&](QSqlQuery& q) {
                       if (q.next()) {
                           nombre = q.value(0).toString().trimmed().toStdString();
                       }
                   });
        return nombre;
    }

    // Stores one day of type 1 through the server, so that it enters the history as another user's
    // change. It returns void because ASSERT_EQ needs that.
    void Guardar(const char* op, const char* dia, const char* tipo, const char* laborable) {
        const json fila = {{"cod_empr", 1},      {"cod_tipc", 1},
                           {"ini_tipc", "BI"},   {"fec_cale", dia},
                           {"tip_dias", tipo},   {"ind_labo", laborable},
                           {"act_usua", "OTRA"}, {"act_hora", "2024-03-12T10:00:00"},
                           {"act_esta", "A"},    {"CAS_CONT", nullptr}};
        json cambio = {{"op", op}, {"values", fila}};
        // Only an update names the row it changes. The text is wrapped in std::string because
        // comparing two char pointers would compare addresses.
        if (std::string(op) == "update") {
            cambio["key"] = {
                {"cod_empr", 1}, {"cod_tipc", 1}, {"ini_tipc", "BI"}, {"fec_cale", dia}};
        }
        const auto respuesta =
            m_servidor->Handle({"POST", "/v1/providers/DtsPGnCalen/apply", cambio.dump(),
                                "Bearer " + m_token, "10.0.0.9", ""});
        ASSERT_EQ(respuesta.status, 200) << respuesta.body;
    }

    // Joins the stored day type and working flag of a day of March 2024: F and N give "FN". An
    // empty result means the day has no row.
    std::string Dia(int pInDia) {
        const auto dias = base.Days(1, "BI", 1, 2024, 3);
        const auto encontrado = dias.find(QDate(2024, 3, pInDia));
        if (encontrado == dias.end()) {
            return "";
        }
        return (encontrado->second.dayType + encontrado->second.working).toStdString();
    }

    std::unique_ptr<qgn::server::Application> m_servidor;
    std::string m_token;
};

TEST_F(RestaurarConCambios, DeshacerYRestaurarDesdeElHistorial) {
    Cargar();
    ElegirTipo(1);
    IrA(2024, 3, 12);

    // One script for each modal form expected, in the order in which they open.
    std::vector<std::function<void(qv::TForm&)>> revisiones;
    dialogos.alMostrarForma = [&](qv::TForm& forma) {
        ASSERT_FALSE(revisiones.empty()) << forma.objectName().toStdString();
        // The script is taken out of the list before it runs, because the history script adds the
        // next one and opens a second form while it is still running. Left at the front, it would
        // be run again for that form.
        auto revision = std::move(revisiones.front());
        revisiones.erase(revisiones.begin());
        revision(forma);
    };
    // Runs nested inside the history script, while the click on BitBtnRestaurar waits for this
    // form to close.
    const auto restaurar = [&](qv::TForm& forma) {
        auto& v = dynamic_cast<TFrmRestaurar&>(forma);
        EXPECT_EQ(v.objectName(), "FrmRestaurar");
        EXPECT_FALSE(v.BitBtnAplicar->isEnabled()) << "nothing to apply before a preview";
        v.ChkBxIntervalo->SetChecked(true);
        v.EdtDesde->SetText("12/03/2024");
        v.EdtHasta->SetText("13/03/2024");
        QTest::mouseClick(v.BtnVistaPrevia, Qt::LeftButton);
        ASSERT_EQ(v.GrdVistaPrevia->RowCount(), 3) << "the name first, then the two days";
        EXPECT_EQ(v.GrdVistaPrevia->Cell(0, 1), "(nombre)");
        // Column 2 holds the present value and column 3 the one to be restored.
        EXPECT_EQ(v.GrdVistaPrevia->Cell(0, 2), "RENOMBRADO");
        EXPECT_EQ(v.GrdVistaPrevia->Cell(0, 3), "GENERAL");
        EXPECT_EQ(v.GrdVistaPrevia->Cell(1, 1), "12/03/2024");
        // The undo has already run, so the present value of the 12th is FN and not the HN that
        // SetUp left.
        EXPECT_EQ(v.GrdVistaPrevia->Cell(1, 2), "Festivo, no laborable");
        EXPECT_EQ(v.GrdVistaPrevia->Cell(1, 3), "(sin día)");
        EXPECT_EQ(v.GrdVistaPrevia->Cell(2, 2), "Dominical, no laborable");
        EXPECT_TRUE(v.GrdVistaPrevia->Checked(2));
        EXPECT_NE(v.LblResumen->Caption().indexOf("completo desde"), -1)
            << v.LblResumen->Caption().toStdString();
        const QImage imagen = v.grab().toImage();
        const QString carpeta = QDir::temp().filePath("qv-vistas");
        QDir().mkpath(carpeta);
        EXPECT_TRUE(imagen.save(QDir(carpeta).filePath("FrmRestaurar.png")));
        // Without the tick this row is not written, which is why the 13th is still "DN" at the
        // end.
        v.GrdVistaPrevia->SetChecked(2, false); // the 13th stays as it is
        QTest::mouseClick(v.BitBtnAplicar, Qt::LeftButton);
        EXPECT_TRUE(v.Escribio());
    };
    revisiones.push_back([&](qv::TForm& forma) {
        auto& v = dynamic_cast<TFrmHistorial&>(forma);
        ASSERT_EQ(v.LsVwCambios->Count(), 2) << "OTRA's insert and change of the 12th";
        EXPECT_TRUE(v.BitBtnDeshacer->isEnabled());
        // The newest change is listed first, so row 0 is the update from FN to HN.
        v.LsVwCambios->setCurrentItem(v.LsVwCambios->topLevelItem(0));
        QTest::mouseClick(v.BitBtnDeshacer, Qt::LeftButton);
        EXPECT_EQ(Dia(12), "FN") << "the change undone";
        ASSERT_EQ(v.LsVwCambios->Count(), 3) << "the undo is listed as a change of its own";
        EXPECT_EQ(v.LsVwCambios->Caption(0, 7), "Restauración");

        // Restored to before OTRA's insert, the moment the selected row proposes.
        v.LsVwCambios->setCurrentItem(v.LsVwCambios->topLevelItem(2));
        // Queued just before the click, because the click does not return until the restore form
        // has closed. Rows are now 0 the undo, 1 the update and 2 the insert.
        revisiones.push_back(restaurar);
        QTest::mouseClick(v.BitBtnRestaurar, Qt::LeftButton);
        // The restore adds one entry for the 12th to the three already there; the name restored
        // with it is not listed here.
        EXPECT_EQ(v.LsVwCambios->Count(), 4);
        EXPECT_TRUE(v.Escribio());
    });
    QTest::mouseClick(F().BtnHistorial, Qt::LeftButton);
    // An empty list proves that both forms opened; otherwise their checks would have been skipped
    // silently.
    EXPECT_TRUE(revisiones.empty());
    // Before OTRA's insert the 12th had no row, so restoring that moment deletes it.
    EXPECT_EQ(Dia(12), "");
    EXPECT_EQ(Dia(13), "DN");
    EXPECT_EQ(Nombre(), "GENERAL");
    EXPECT_TRUE(dialogos.Textos(qv::TDialogRequest::Kind::Error).empty());
    const auto confirmaciones = dialogos.Textos(qv::TDialogRequest::Kind::Confirmation);
    // One question is expected in the whole run, although it holds both an undo and a restore.
    ASSERT_EQ(confirmaciones.size(), 1u);
    EXPECT_NE(confirmaciones[0].indexOf("12/03/2024"), -1) << confirmaciones[0].toStdString();
}

TEST_F(RestaurarConCambios, ElAuditorNoDeshaceNiRestaura) {
    Cargar("BI", qv::testing::TestDatabase::kClientAuditor);
    ElegirTipo(1);
    IrA(2024, 3, 12);
    // The checks sit in a callback, so without this flag the test would pass even if the window
    // did not open.
    bool visto = false;
    dialogos.alMostrarForma = [&](qv::TForm& forma) {
        // The cast is to a reference, so a different form throws std::bad_cast and fails the test.
        auto& v = dynamic_cast<TFrmHistorial&>(forma);
        EXPECT_FALSE(v.BitBtnDeshacer->isEnabled());
        EXPECT_FALSE(v.BitBtnRestaurar->isEnabled());
        visto = true;
    };
    QTest::mouseClick(F().BtnHistorial, Qt::LeftButton);
    EXPECT_TRUE(visto);
}

} // namespace
