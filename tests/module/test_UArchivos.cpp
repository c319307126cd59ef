// "Archivos..." and FrmArchivos on the main form as the load creates it, over the local
// protocol on a SQLite file: export, import with its preview, the audit user, bad files.
#include "RotulosCortados.h"
#include "module/UArchivos.h"
#include "module/USuscripciones.h"
#include "server/core/Application.h"
#include "test_UGnCalenFixture.h"

#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

namespace {

// Fixture for the tests of the files dialog and of the subscriptions dialog opened from it. The
// helpers set what the dialogs will answer, click the button of the main form and check inside the
// hook, while the modal window is still open.
class Archivos : public TFormaDePrueba {
protected:
    // Runs the dialog "Archivos..." opens, handing it to pAccion while it is shown.
    void ConDialogo(const std::function<void(TFrmArchivos&)>& pAccion) {
        // The click below returns only when the dialog has closed, so pAccion runs in the middle
        // of it. visto catches the case where no dialog opened and the checks in pAccion never
        // ran. The hook refers to locals, so it is cleared before returning.
        bool visto = false;
        dialogos.alMostrarForma = [&](qv::TForm& forma) {
            auto* archivos = dynamic_cast<TFrmArchivos*>(&forma);
            ASSERT_NE(archivos, nullptr) << forma.objectName().toStdString();
            visto = true;
            pAccion(*archivos);
        };
        QTest::mouseClick(F().BtnArchivos, Qt::LeftButton);
        dialogos.alMostrarForma = nullptr;
        EXPECT_TRUE(visto);
    }

    // Written without the Text flag so that line ends and any byte order mark reach the file
    // exactly as given. The file is closed when archivo goes out of scope, before the caller uses
    // the path.
    QString Escribir(const QString& pStNombre, const QByteArray& pBaTexto) {
        const QString ruta =
            QDir(QString::fromStdString(carpeta.Path().string())).filePath(pStNombre);
        QFile archivo(ruta);
        EXPECT_TRUE(archivo.open(QIODevice::WriteOnly));
        archivo.write(pBaTexto);
        return ruta;
    }

    // Holds every error shown since the test began or since dialogos.vistos was last cleared, so a
    // test that counts errors over several rounds must clear it in each one.
    std::vector<QString> Errores() const {
        return dialogos.Textos(qv::TDialogRequest::Kind::Error);
    }

    // The token of a feed is issued for the alias its database is served under: the module's.
    QString Alias() { return F().DCOMCnction->Settings().alias; }

    // googletest builds a new fixture for each test, so tests do not see each other's files.
    qv::testing::TempDir carpeta{"qv-archivos"};
};

TEST_F(Archivos, ExportaConLosDiasPendientesGuardadosAntes) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    base.AddDay(1, "BI", 1, "2024-03-08", "F", "N");
    Cargar();
    ElegirTipo(1);
    IrA(2024, 3, 12);
    ClicEnDia(19);
    F().RdGrpTipoDia->SetItemIndex(2); // 19 March made a holiday, not saved yet
    const QString ruta =
        QDir(QString::fromStdString(carpeta.Path().string())).filePath("general.ics");
    // The path the file dialog will answer with. It has to be set before the button that asks for
    // a file is clicked.
    dialogos.archivo = ruta;
    ConDialogo([&](TFrmArchivos& d) {
        EXPECT_EQ(base.Days(1, "BI", 1, 2024, 3).at(QDate(2024, 3, 19)).dayType, "F")
            << "saved before the dialog opened";
        EXPECT_EQ(d.SpnEdtDesde->Value(), 2024);
        // Item 1 is the iCalendar format. The auditor's test leaves the choice alone and gets rows
        // separated by semicolons.
        d.RdGrpFormato->SetItemIndex(1);
        QTest::mouseClick(d.BtnExportar, Qt::LeftButton);
        // The export runs to its end inside the click, so the bar can be checked at once with no
        // waiting.
        EXPECT_EQ(d.PrgBrArchivos->Position(), 100);
    });
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
    QFile archivo(ruta);
    ASSERT_TRUE(archivo.open(QIODevice::ReadOnly));
    const QByteArray texto = archivo.readAll();
    EXPECT_TRUE(texto.contains("X-WR-CALNAME:GENERAL"));
    EXPECT_TRUE(texto.contains("DTSTART;VALUE=DATE:20240308"));
    // 19 March was only pending on the form when the button was clicked. Finding it beside the
    // stored 8 March shows that the export includes the change saved on opening.
    EXPECT_TRUE(texto.contains("DTSTART;VALUE=DATE:20240319"));
    const auto mensajes = dialogos.Textos(qv::TDialogRequest::Kind::Message);
    ASSERT_FALSE(mensajes.empty());
    EXPECT_TRUE(mensajes.back().contains("general.ics"));
}

TEST_F(Archivos, ImportaConVistaPreviaYCambiaLosManualesSoloMarcados) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    // The two stored rows give the two cases to tell apart: a Monday that differs from its default
    // counts as manual, while a Tuesday stored with its default values does not.
    base.AddDay(1, "BI", 1, "2024-03-18", "D", "N"); // a Monday made a rest day by hand
    base.AddDay(1, "BI", 1, "2024-03-19", "H", "S"); // a Tuesday at its default
    Cargar();
    ElegirTipo(1);
    IrA(2024, 3, 12);
    // The byte order mark is a literal of its own because a hex escape takes in every hex digit
    // that follows: joined to the header, \xBF would swallow the "fec" of "fec_cale".
    dialogos.archivo = Escribir("festivos.csv", "\xEF\xBB\xBF"
                                                "fec_cale;tip_dias;ind_labo;nom_fest\r\n"
                                                "2024-03-18;F;N;Lunes de fiesta\r\n"
                                                "2024-03-19;F;N;San José\r\n"
                                                "2024-03-28;F;N;Jueves Santo\r\n"
                                                "2024-04-01;F;N;Lunes de Pascua\r\n");
    ConDialogo([&](TFrmArchivos& d) {
        // Opening saved the month shown, its defaults included.
        const qv::testing::StoredDays antes = base.Days(1, "BI", 1, 2024, 3);
        QTest::mouseClick(d.BtnImportar, Qt::LeftButton);
        // One row for each line of the file, in its order. Cell takes the column first and then
        // the row, so Cell(3, 1) is the state of 19 March.
        ASSERT_EQ(d.GrdVista->RowCount(), 4);
        EXPECT_EQ(d.GrdVista->Cell(3, 0), "manual");
        EXPECT_EQ(d.GrdVista->Cell(2, 0), "DN");
        EXPECT_EQ(d.GrdVista->Cell(3, 1), "cambia");
        EXPECT_EQ(d.GrdVista->Cell(3, 2), "cambia") << "opening saved the month's defaults";
        // 1 April is new because opening the dialog saved March alone. 28 March already had a row
        // by then and is a change.
        EXPECT_EQ(d.GrdVista->Cell(3, 3), "nuevo");
        EXPECT_EQ(d.GrdVista->Cell(4, 1), "San José");
        // Only the manual day has a check box, so replacing it takes a decision by the user; the
        // other rows are written without one.
        EXPECT_TRUE(d.GrdVista->Checkable(0));
        EXPECT_FALSE(d.GrdVista->Checkable(1));
        EXPECT_TRUE(d.BtnGrabar->isEnabled());
        EXPECT_EQ(base.Days(1, "BI", 1, 2024, 3).at(QDate(2024, 3, 28)).dayType, "H")
            << "the preview writes nothing";
        EXPECT_EQ(base.Days(1, "BI", 1, 2024, 3).size(), antes.size());

        const auto cortados = qv::testing::RotulosCortados(d);
        for (const std::string& cortado : cortados) {
            ADD_FAILURE() << "caption cut by its control: " << cortado;
        }
        EXPECT_TRUE(qv::testing::FuentesSustituidas(d, QStringLiteral("DejaVu Sans")).empty());

        const QImage imagen = d.grab().toImage();
        const QString vistas = QDir::temp().filePath("qv-vistas");
        QDir().mkpath(vistas);
        ASSERT_TRUE(imagen.save(QDir(vistas).filePath("FrmArchivos.png")));
        EXPECT_EQ(imagen.size(), QSize(600, 432));

        // First save, with the manual row unchecked: 18 March keeps its "D" while 19 and 28 March
        // are written. The preview is then compared with the table again, so 19 March turns to
        // "sin cambio".
        QTest::mouseClick(d.BtnGrabar, Qt::LeftButton);
        qv::testing::StoredDays dias = base.Days(1, "BI", 1, 2024, 3);
        EXPECT_EQ(dias.at(QDate(2024, 3, 18)).dayType, "D") << "manual and not checked";
        EXPECT_EQ(dias.at(QDate(2024, 3, 19)).dayType, "F");
        EXPECT_EQ(dias.at(QDate(2024, 3, 28)).user, qv::testing::TestDatabase::kClientUser);
        EXPECT_EQ(d.GrdVista->Cell(3, 1), "sin cambio");

        // Checking the row and saving again, in the same dialog and without importing the file a
        // second time, is what replaces the manual day.
        d.GrdVista->SetChecked(0, true);
        QTest::mouseClick(d.BtnGrabar, Qt::LeftButton);
        EXPECT_EQ(base.Days(1, "BI", 1, 2024, 3).at(QDate(2024, 3, 18)).dayType, "F");
        EXPECT_TRUE(d.Grabado());
    });
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
    // The month shown is read again after the import wrote it, and the grid shows it so at
    // once, with no click or other paint asked for.
    EXPECT_EQ(gArregloDeDias[28].TipoDia, "F");
    // Compared as images because QPixmap has no comparison by content.
    EXPECT_EQ(Grid().PastedBitmap(qv::TDateTime::EncodeDate(2024, 3, 28)).toImage(),
              gBmFesNol->Pixmap().toImage());
}

TEST_F(Archivos, UnArchivoConFilasMalasNoGrabaNadaYLasNombra) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    ElegirTipo(1);
    IrA(2024, 3, 12);
    dialogos.archivo = Escribir("malo.csv", "fec_cale;tip_dias;ind_labo\n2024-03-28;F;N\n"
                                            "2024-02-30;F;N\n2024-03-29;Z;N\n");
    qv::testing::StoredDays antes;
    ConDialogo([&](TFrmArchivos& d) {
        // Taken with the dialog open because opening it saves the month shown. A copy made earlier
        // would lack those rows and the sizes compared at the end would differ.
        antes = base.Days(1, "BI", 1, 2024, 3);
        QTest::mouseClick(d.BtnImportar, Qt::LeftButton);
        EXPECT_EQ(d.GrdVista->RowCount(), 0);
        EXPECT_FALSE(d.BtnGrabar->isEnabled());
        EXPECT_EQ(d.PrgBrArchivos->Position(), 0);
    });
    // Both bad lines are named in a single message: reading goes on after the first mistake.
    ASSERT_EQ(Errores().size(), 1u);
    EXPECT_TRUE(Errores()[0].contains("línea 3")) << Errores()[0].toStdString();
    EXPECT_TRUE(Errores()[0].contains("línea 4")) << Errores()[0].toStdString();
    EXPECT_TRUE(Errores()[0].contains("no se ha grabado nada"));
    const qv::testing::StoredDays despues = base.Days(1, "BI", 1, 2024, 3);
    ASSERT_EQ(despues.size(), antes.size());
    // The row for 28 March was valid, but its day is still ordinary: one bad line rejects the
    // whole file.
    EXPECT_EQ(despues.at(QDate(2024, 3, 28)).dayType, "H");
}

// An iCalendar file of other years than the ones chosen: the preview is empty and a message
// names each event left out and why.
TEST_F(Archivos, LoQueUnArchivoDejaFueraSeNombraConSuMotivo) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    ElegirTipo(1);
    IrA(2024, 3, 12);
    dialogos.archivo = Escribir("festivos-2019.ics",
                                "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:a\r\n"
                                "DTSTART;VALUE=DATE:20190101\r\nSUMMARY:Año Nuevo\r\nEND:VEVENT\r\n"
                                "END:VCALENDAR\r\n");
    ConDialogo([&](TFrmArchivos& d) {
        // The range of years is set before the import because it decides which events are kept.
        // The only event is from 2019, so a range of 2024 to 2024 leaves none.
        d.SpnEdtImpDesde->SetValue(2024);
        d.SpnEdtImpHasta->SetValue(2024);
        QTest::mouseClick(d.BtnImportar, Qt::LeftButton);
        EXPECT_EQ(d.GrdVista->RowCount(), 0);
        EXPECT_FALSE(d.BtnGrabar->isEnabled());
    });
    // An event outside the range is not an error. It is told in an ordinary message, with its
    // position, title and UID.
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
    const std::vector<QString> mensajes = dialogos.Textos(qv::TDialogRequest::Kind::Message);
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_TRUE(mensajes[0].contains(QStringLiteral(
        "Del archivo «festivos-2019.ics» se ha dejado fuera:\nevento 1 «Año Nuevo» (UID a): es de "
        "2019, fuera del año 2024")))
        << mensajes[0].toStdString();
}

// What is wrong with a file is said in words a person understands, each in one message, and
// nothing is written.
TEST_F(Archivos, UnArchivoQueNoSeImportaDiceQueLeFalta) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar();
    ElegirTipo(1);
    IrA(2027, 2, 12);
    // The PNG bytes carry an explicit length of 16 because they contain zeros: built from the
    // literal alone, the array would end at the first one.
    const struct {
        const char* nombre;
        QByteArray bytes;
        const char* dice;
    } casos[] = {
        {"foto.csv", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16),
         "«foto.csv» no es un archivo de texto"},
        {"treinta.csv", "fec_cale;tip_dias;ind_labo\n2027-02-30;F;N\n",
         "el día «2027-02-30» no existe"},
        {"corta.csv", "fec_cale;tip_dias;ind_labo\n2027-02-11\n", "tiene 1 campo y la cabecera 3"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Clears what the previous case showed, so that exactly one error can be expected in each
        // round.
        dialogos.vistos.clear();
        dialogos.archivo = Escribir(QString::fromLatin1(c.nombre), c.bytes);
        ConDialogo([&](TFrmArchivos& d) {
            QTest::mouseClick(d.BtnImportar, Qt::LeftButton);
            EXPECT_EQ(d.GrdVista->RowCount(), 0);
            EXPECT_FALSE(d.BtnGrabar->isEnabled());
        });
        ASSERT_EQ(Errores().size(), 1u);
        EXPECT_TRUE(Errores()[0].contains(QString::fromUtf8(c.dice))) << Errores()[0].toStdString();
    }
    // One day is one: "1 día", not "1 días".
    dialogos.vistos.clear();
    dialogos.archivo = Escribir("uno.csv", "fec_cale;tip_dias;ind_labo\n2027-02-11;F;N\n");
    ConDialogo([&](TFrmArchivos& d) {
        QTest::mouseClick(d.BtnImportar, Qt::LeftButton);
        EXPECT_TRUE(d.LblArchivo->Caption().contains(QStringLiteral("uno.csv — 1 día; ")))
            << d.LblArchivo->Caption().toStdString();
        QTest::mouseClick(d.BtnGrabar, Qt::LeftButton);
    });
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
    // Comparing the whole list also checks that saving showed no other message.
    EXPECT_EQ(dialogos.Textos(qv::TDialogRequest::Kind::Message),
              std::vector<QString>{"Se ha grabado 1 día."});
}

// The dialog acts on the shown type's row of the types: with no type shown the button is off,
// as "Año..." and "Historial..." are, for an auditor too, and the types dialogs that leave no
// type shown turn it off again.
TEST_F(Archivos, ElBotonSoloSeHabilitaConUnTipoMostrado) {
    Cargar();
    EXPECT_FALSE(F().BtnArchivos->isEnabled()) << "the company has no type yet";
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    base.AddCalendarType(1, 2, "BI", "OTRO");
    for (const char* usuario :
         {qv::testing::TestDatabase::kClientUser, qv::testing::TestDatabase::kClientAuditor}) {
        SCOPED_TRACE(usuario);
        Cargar(QStringLiteral("BI"), usuario);
        ElegirTipo(2);
        EXPECT_TRUE(F().BtnArchivos->isEnabled());
        EXPECT_EQ(F().BtnArchivos->isEnabled(), F().BtnAnio->isEnabled());
    }
    // The loop ended with the auditor, who cannot use the delete button, so the form is loaded
    // again for the default user.
    Cargar();
    ElegirTipo(1);
    QTest::mouseClick(F().BtnBorrar, Qt::LeftButton);
    EXPECT_FALSE(F().BtnArchivos->isEnabled()) << "the delete dialog leaves no type shown";
    // The delete dialog left the button off. Picking the type again turns it on, so the next check
    // sees the new-type dialog turn it off.
    ElegirTipo(1);
    QTest::mouseClick(F().BtnNuevoTipca, Qt::LeftButton);
    EXPECT_FALSE(F().BtnArchivos->isEnabled()) << "the new-type dialog leaves no type shown";
    // Replaces the code behind the first entry with text that does not convert to a number, then
    // picks that entry as a user would.
    F().QvCmbCdgTipca->Codigos().Put(0, "uno");
    ElegirEnCombo(*F().QvCmbCdgTipca, 0);
    EXPECT_FALSE(F().BtnArchivos->isEnabled()) << "a code that is not a number loads nothing";
}

TEST_F(Archivos, ElAuditorExportaPeroNoImporta) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    base.AddDay(1, "BI", 1, "2024-03-08", "F", "N");
    Cargar(QStringLiteral("BI"), qv::testing::TestDatabase::kClientAuditor);
    ElegirTipo(1);
    IrA(2024, 3, 12);
    // The dialog stays open to an auditor because exporting only reads; the delete button, which
    // writes, is off.
    EXPECT_TRUE(F().BtnArchivos->isEnabled());
    EXPECT_FALSE(F().BtnBorrar->isEnabled());
    const QString ruta =
        QDir(QString::fromStdString(carpeta.Path().string())).filePath("auditor.csv");
    dialogos.archivo = ruta;
    ConDialogo([&](TFrmArchivos& d) {
        EXPECT_FALSE(d.BtnImportar->isEnabled());
        EXPECT_FALSE(d.BtnGrabar->isEnabled());
        EXPECT_TRUE(d.LblArchivo->Caption().contains("auditoría"));
        QTest::mouseClick(d.BtnExportar, Qt::LeftButton);
        // Even reached from code, the import is refused before the file is read.
        EXPECT_THROW(d.CargarArchivo(ruta), qv::Exception);
    });
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
    QFile archivo(ruta);
    ASSERT_TRUE(archivo.open(QIODevice::ReadOnly));
    // The row begins with the company, the initials, the type and the date, followed by the day
    // type and the working flag: the values given to AddDay above.
    EXPECT_TRUE(archivo.readAll().contains("1;BI;1;2024-03-08;F;N;OTRO"));
}

// "Suscripciones..." of "Archivos...": the dialog the button opens, handed to pAccion.
void ConSuscripciones(TRespuestasDeDialogo& pDialogos, qv::TButton* pBtnArchivos,
                      const std::function<void(TFrmSuscripciones&)>& pAccion) {
    // The hook runs twice, one call inside the other. For the files dialog it clicks
    // "Suscripciones...", which opens the second window and enters the hook again. The return
    // keeps the first call away from the cast below, which would fail for that form. visto is set
    // only by the inner call.
    bool visto = false;
    pDialogos.alMostrarForma = [&](qv::TForm& forma) {
        if (auto* archivos = dynamic_cast<TFrmArchivos*>(&forma)) {
            QTest::mouseClick(archivos->BtnSuscripciones, Qt::LeftButton);
            return;
        }
        auto* suscripciones = dynamic_cast<TFrmSuscripciones*>(&forma);
        ASSERT_NE(suscripciones, nullptr) << forma.objectName().toStdString();
        visto = true;
        pAccion(*suscripciones);
    };
    QTest::mouseClick(pBtnArchivos, Qt::LeftButton);
    pDialogos.alMostrarForma = nullptr;
    EXPECT_TRUE(visto);
}

// What a calendar application gets for a link of the local protocol (the path alone), from the
// server on the same database.
int Estado(const std::string& pStBase, const QString& pStAlias, const QString& pStEnlace,
           std::string* pStCuerpo = nullptr) {
    // Opens the server's application in this process on the same database and hands it the request
    // directly, with no socket. It is opened anew on each call, so a revoked link can be refused
    // only because of what the database holds. pStCuerpo may be null when just the status matters.
    qgn::server::ServerConfig config;
    config.databases[pStAlias.toStdString()] = pStBase;
    const auto app = qgn::server::Application::Open(config);
    qgn::server::Request pedido;
    pedido.method = "GET";
    pedido.path = pStEnlace.toStdString();
    pedido.peer = "127.0.0.1";
    const qgn::server::Response respuesta = app->Handle(pedido);
    if (pStCuerpo) {
        *pStCuerpo = respuesta.body;
    }
    return respuesta.status;
}

TEST_F(Archivos, SuscripcionesCreaCopiaElEnlaceYRevoca) {
    // Read once and used both for the stored holiday and for the event expected in the feed, so
    // the two agree whatever the year.
    const int anio = QDate::currentDate().year();
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    base.AddDay(1, "BI", 1, QString("%1-05-01").arg(anio), "F", "N");
    Cargar();
    ElegirTipo(1);
    QString enlace;
    ConSuscripciones(dialogos, F().BtnArchivos, [&](TFrmSuscripciones& d) {
        EXPECT_EQ(d.GrdSuscripciones->RowCount(), 0);
        EXPECT_FALSE(d.BtnCopiar->isEnabled()) << "nothing to copy before a feed is made";
        // The handler is called directly rather than through a click so that its exception reaches
        // the check.
        EXPECT_THROW(d.BtnCrearClick(nullptr), qv::Exception) << "a feed needs a name";
        d.EdtNombre->SetText(QStringLiteral("Festivos de la oficina"));
        d.RdGrpDias->SetItemIndex(2);
        QTest::mouseClick(d.BtnCrear, Qt::LeftButton);
        // Kept outside the lambda because the same link is asked for again after the dialog has
        // closed.
        enlace = d.Enlace();
        EXPECT_TRUE(enlace.startsWith("/v1/feeds/") && enlace.endsWith(".ics"))
            << enlace.toStdString();
        EXPECT_EQ(d.LblEnlace->Caption(), enlace);
        ASSERT_EQ(d.GrdSuscripciones->RowCount(), 1);
        EXPECT_EQ(d.GrdSuscripciones->Cell(1, 0), "Festivos de la oficina");
        EXPECT_EQ(d.GrdSuscripciones->Cell(2, 0), "Festivos y descansos");
        EXPECT_EQ(d.GrdSuscripciones->Cell(5, 0), "Activa");
        QTest::mouseClick(d.BtnCopiar, Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), enlace);

        const auto cortados = qv::testing::RotulosCortados(d);
        for (const std::string& cortado : cortados) {
            ADD_FAILURE() << "caption cut by its control: " << cortado;
        }
        const QImage imagen = d.grab().toImage();
        const QString vistas = QDir::temp().filePath("qv-vistas");
        QDir().mkpath(vistas);
        ASSERT_TRUE(imagen.save(QDir(vistas).filePath("FrmSuscripciones.png")));
        EXPECT_EQ(imagen.size(), QSize(600, 400));

        std::string cuerpo;
        EXPECT_EQ(Estado(base.Dsn(), Alias(), enlace, &cuerpo), 200);
        // The event identifier is made of the date, company, initials and type: 1 May 2024 would
        // give 20240501-1-BI-1 before the "@".
        EXPECT_NE(cuerpo.find(std::to_string(anio) + "0501-1-BI-1@calendarios.quorva"),
                  std::string::npos);

        // Revoking acts on the selected row. Here the row comes first, row 0 and column 1, the
        // opposite of the order Cell uses.
        d.GrdSuscripciones->setCurrentCell(0, 1);
        QTest::mouseClick(d.BtnRevocar, Qt::LeftButton);
        // The feed stays in the list after it is revoked, with its state changed. Only the start
        // of the text is compared because more may follow it.
        EXPECT_TRUE(d.GrdSuscripciones->Cell(5, 0).startsWith("Revocada"));
    });
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
    // The link that gave 200 while the feed was active now gives 404, so revoking reaches the
    // server and not just the grid.
    EXPECT_EQ(Estado(base.Dsn(), Alias(), enlace), 404);
}

TEST_F(Archivos, ElAuditorVeLasSuscripcionesPeroNoLasCreaNiRevoca) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    Cargar(QStringLiteral("BI"), qv::testing::TestDatabase::kClientAuditor);
    ElegirTipo(1);
    // An auditor can still reach the window through "Archivos..." and see the list. Both buttons
    // that write are off, and the place of the link explains why.
    ConSuscripciones(dialogos, F().BtnArchivos, [&](TFrmSuscripciones& d) {
        EXPECT_FALSE(d.BtnCrear->isEnabled());
        EXPECT_FALSE(d.BtnRevocar->isEnabled());
        EXPECT_TRUE(d.LblEnlace->Caption().contains("auditoría"));
    });
    EXPECT_TRUE(Errores().empty()) << Errores().front().toStdString();
}

} // namespace
