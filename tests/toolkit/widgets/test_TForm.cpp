// Forms: creation, showing, key preview, focus moves, modal results, owned components, the
// dialog seam, popup menus and image lists.
#include "QtTestApp.h"
#include "toolkit/widgets/TApplication.h"
#include "toolkit/widgets/TDialogs.h"
#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TGraphics.h"
#include "toolkit/widgets/TMenus.h"
#include "toolkit/widgets/TStdCtrls.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace qv;

namespace {

// Members are initialised in declaration order, so this order is the creation order the component
// test expects, and panel must stand before primero, which takes it as its parent.
struct FormaConEdiciones : TForm {
    TPanel* panel = new TPanel(this, "Pnl");
    TEdit* primero = new TEdit(panel, "EdtPrimero");
    TLabel* etiqueta = new TLabel(this, "LblNombre");
    TEdit* segundo = new TEdit(this, "EdtSegundo");
    TButton* aceptar = new TButton(this, "BtnAceptar");
    std::vector<QChar> teclasVistas;

    FormaConEdiciones() : TForm(nullptr, "FrmEdiciones") {
        // The three sit on separate lines from top to bottom, which makes segundo the next stop
        // after primero when focus moves in reading order.
        primero->setGeometry(5, 5, 100, 22);
        segundo->setGeometry(5, 60, 100, 22);
        aceptar->setGeometry(5, 100, 75, 25);
        aceptar->ModalResult = mrOk;
    }
};

// The constructor ends normally and the failure comes later, when TForm::Create raises OnCreate.
// The static QPointer outlives the form and turns null once the form is destroyed, which is how
// the test sees that nothing was left behind.
struct FormaQueFalla : TForm {
    static inline QPointer<TForm> viva;
    FormaQueFalla() : TForm(nullptr, "FrmFalla") {
        viva = this;
        OnCreate = [](QObject*) { throw Exception("Usuario o contraseña incorrectos"); };
    }
};

// Keeps a reference to the caller's counter inside OnCreate, so the counter has to outlive the
// form.
struct FormaSimple : TForm {
    explicit FormaSimple(int& n) : TForm(nullptr, "FrmSimple") {
        OnCreate = [&n](QObject*) { ++n; };
    }
};

class Formas : public ::testing::Test {
protected:
    // Creates nothing: the global test environment has already made the QApplication before the
    // first test, and this only fetches it.
    void SetUp() override { QtTestApp(); }
};

TEST_F(Formas, ComponentsKeepTheirCreationOrderWhateverTheirPanel) {
    FormaConEdiciones form;
    std::vector<QString> names;
    for (int i = 0; i < form.ComponentCount(); ++i) {
        names.push_back(form.Components(i)->objectName());
    }
    // EdtPrimero has the panel as its parent and still takes second place in the form's own list.
    EXPECT_EQ(names,
              (std::vector<QString>{"Pnl", "EdtPrimero", "LblNombre", "EdtSegundo", "BtnAceptar"}));
    delete form.etiqueta;
    EXPECT_EQ(form.ComponentCount(), 4) << "a freed component leaves the list";
    // Four components are left with indexes 0 to 3, so 4 is the first one out of range and raises
    // instead of returning null.
    EXPECT_THROW(form.Components(4), Exception);
}

TEST_F(Formas, KeyPreviewSeesEachKeyBeforeTheControl) {
    FormaConEdiciones form;
    form.KeyPreview = true;
    // The key arrives by reference, so what the handler leaves in it is what the edit receives:
    // another character replaces the typed one and QChar(0) drops it. The key is recorded before
    // it is changed, which is why teclasVistas holds the typed a, b and x.
    form.OnKeyPress = [&](QObject* sender, QChar& key) {
        EXPECT_EQ(sender, &form);
        form.teclasVistas.push_back(key);
        if (key == QChar('b')) {
            key = QChar('B');
        }
        if (key == QChar('x')) {
            key = QChar(0);
        }
    };
    form.show();
    form.primero->setFocus();
    QTest::keyClicks(form.primero, "abx");
    EXPECT_EQ(form.primero->Text(), "aB") << "b is replaced, x swallowed";
    EXPECT_EQ(form.teclasVistas, (std::vector<QChar>{'a', 'b', 'x'}));
}

TEST_F(Formas, WithoutKeyPreviewTheControlGetsTheKeyAsItIs) {
    FormaConEdiciones form;
    // The handler is set but KeyPreview keeps its default, so the counter must stay at zero.
    int vistas = 0;
    form.OnKeyPress = [&](QObject*, QChar&) { ++vistas; };
    form.show();
    form.primero->setFocus();
    QTest::keyClicks(form.primero, "ab");
    EXPECT_EQ(form.primero->Text(), "ab");
    EXPECT_EQ(vistas, 0);
}

TEST_F(Formas, SelectNextMovesTheFocusInTabOrder) {
    FormaConEdiciones form;
    form.show();
    form.SetActiveControl(form.primero);
    EXPECT_EQ(form.ActiveControl(), form.primero);
    form.SelectNext();
    EXPECT_EQ(form.ActiveControl(), form.segundo);
}

// Controls made out of their reading order, with a hidden, a disabled and a clipped one among
// them: Tab and Shift+Tab go line by line, left to right, and reach none of the three.
TEST_F(Formas, TabFollowsTheReadingOrderAndSkipsHiddenDisabledAndClipped) {
    TForm form(nullptr, "FrmOrden");
    form.resize(400, 200);
    auto* abajo = new TButton(&form, "BtnAbajo");
    abajo->setGeometry(10, 150, 75, 25);
    auto* panel = new TPanel(&form, "PnlBotones");
    // The panel is 100 px wide. BtnFuera starts at x = 130 and is clipped away whole, while
    // BtnDentro covers 10 to 85 and shows.
    panel->setGeometry(200, 100, 100, 40);
    auto* fuera = new TButton(panel, "BtnFuera");
    fuera->setGeometry(130, 7, 75, 25);
    auto* dentro = new TButton(panel, "BtnDentro");
    dentro->setGeometry(10, 7, 75, 25);
    auto* derecha = new TEdit(&form, "EdtDerecha");
    // Two pixels lower than EdtIzquierda, yet part of the same line: the order must tolerate small
    // differences in height and then go by the left edge.
    derecha->setGeometry(150, 12, 100, 22);
    auto* izquierda = new TEdit(&form, "EdtIzquierda");
    izquierda->setGeometry(10, 10, 100, 22);
    auto* oculto = new TEdit(&form, "EdtOculto");
    oculto->setGeometry(10, 60, 100, 22);
    oculto->setVisible(false);
    auto* apagado = new TEdit(&form, "EdtApagado");
    apagado->setGeometry(150, 60, 100, 22);
    apagado->setEnabled(false);
    // Starts at the same height as the panel, y = 100, and further left, so it comes before the
    // button inside the panel.
    auto* medio = new TEdit(&form, "EdtMedio");
    medio->setGeometry(10, 100, 100, 22);
    form.show();
    // QApplication::focusWidget() is null until a window of the program is active, and the loops
    // below dereference it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    const QStringList esperado{"EdtIzquierda", "EdtDerecha", "EdtMedio", "BtnDentro", "BtnAbajo"};
    QStringList adelante;
    izquierda->setFocus();
    for (int i = 0; i < esperado.size(); ++i) {
        // The name is noted before Tab is sent, so the list starts with EdtIzquierda and the fifth
        // Tab must bring the focus back to it.
        adelante << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(adelante, esperado);
    EXPECT_EQ(QApplication::focusWidget(), izquierda) << "after the last control, the first";

    QStringList atras;
    for (int i = 0; i < esperado.size(); ++i) {
        // Here the key goes first: from EdtIzquierda the first step back wraps to BtnAbajo and the
        // fifth returns to the start. Prepending each name turns the backward walk into the
        // forward order, so both compare with the same list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        atras.prepend(QApplication::focusWidget()->objectName());
    }
    EXPECT_EQ(atras, esperado);

    // BtnFuera was created before BtnDentro in the same panel, so landing on BtnDentro shows that
    // the clipped button is passed over here too.
    form.SetActiveControl(medio);
    form.SelectNext();
    EXPECT_EQ(form.ActiveControl(), dentro) << "Enter as Tab follows the same order";
}

TEST_F(Formas, CreationRaisesOnCreateOnceAndAFailureLeavesNoForm) {
    EXPECT_THROW(TForm::Create<FormaQueFalla>(), Exception);
    EXPECT_TRUE(FormaQueFalla::viva.isNull());

    // The count reaches 1 only if Create hands its argument on by reference; a copy would leave
    // this variable at 0.
    int creaciones = 0;
    auto form = TForm::Create<FormaSimple>(creaciones);
    EXPECT_EQ(creaciones, 1);
}

TEST_F(Formas, OnShowRunsOnEveryShowAndShowModalReturnsTheButtonsResult) {
    // While a modal form is shown its handler runs alMostrarForma in place of a person and answers
    // mrNone, so the results checked below come from what the form itself was told by a button or
    // by closing.
    TRespuestasDeDialogo respuestas;
    FormaConEdiciones form;
    int muestras = 0;
    form.OnShow = [&](QObject*) { ++muestras; };
    bool clicked = false;
    // An exception thrown in a click handler does not escape ShowModal; it ends as an Error
    // request, whose text the recorder keeps.
    form.aceptar->OnClick = [&](QObject*) {
        clicked = true;
        throw Exception("No se pudo grabar");
    };
    respuestas.alMostrarForma = [](TForm& shown) {
        EXPECT_TRUE(shown.isVisible());
        QTest::mouseClick(shown.findChild<TButton*>("BtnAceptar"), Qt::LeftButton);
    };
    EXPECT_EQ(form.ShowModal(), mrOk) << "the result is set before the failing handler runs";
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(respuestas.Textos(TDialogRequest::Kind::Error),
              std::vector<QString>{"No se pudo grabar"});

    respuestas.alMostrarForma = [](TForm& shown) { shown.close(); };
    EXPECT_EQ(form.ShowModal(), mrCancel) << "the close box ends with Cancel";
    // One show for each of the two ShowModal calls on the same form object.
    EXPECT_EQ(muestras, 2);
}

TEST_F(Formas, EscapePressesTheVisibleEnabledCancelButton) {
    TRespuestasDeDialogo respuestas;
    FormaConEdiciones form;
    auto* cancelar = new TButton(&form, "BtnCancelar");
    cancelar->ModalResult = mrCancel;
    cancelar->Cancel = true;
    bool pulsado = false;
    cancelar->OnClick = [&](QObject*) { pulsado = true; };
    respuestas.alMostrarForma = [](TForm& shown) {
        // The key is sent to an edit and not to the button, so it has to travel up to the form
        // before the cancel button is pressed.
        shown.findChild<TEdit*>("EdtPrimero")->setFocus();
        QTest::keyClick(shown.findChild<TEdit*>("EdtPrimero"), Qt::Key_Escape);
    };
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_TRUE(pulsado) << "Escape in an edit reaches the form and presses the cancel button";

    // A hidden cancel button is not pressed: Escape then does nothing and the form stays.
    pulsado = false;
    // The button keeps Cancel and ModalResult, so being hidden is the one thing that changes
    // between the two runs.
    cancelar->hide();
    respuestas.alMostrarForma = [](TForm& shown) {
        QTest::keyClick(shown.findChild<TEdit*>("EdtPrimero"), Qt::Key_Escape);
        EXPECT_TRUE(shown.isVisible());
        // Escape left the form open, so something else has to end the second run; the accepting
        // button does, and its mrOk proves that Escape had set no result.
        QTest::mouseClick(shown.findChild<TButton*>("BtnAceptar"), Qt::LeftButton);
    };
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_FALSE(pulsado);
}

TEST_F(Formas, MessagesAndConfirmationsGoThroughTheOnePoint) {
    TRespuestasDeDialogo respuestas;
    ShowMessage("Imposible localizar el Código de Tipo de Calendario = 7");
    // The recorder reads this when the confirmation arrives, so it can be changed between two
    // dialogs.
    respuestas.respuestaConfirmacion = mrNo;
    EXPECT_EQ(MessageDlg("¿Seguro?", TMsgDlgType::mtConfirmation, mbYes | mbNo), mrNo);
    // Stops the test here when the count is wrong, since the lines below index both entries.
    ASSERT_EQ(respuestas.vistos.size(), 2u);
    EXPECT_EQ(respuestas.vistos[0].kind, TDialogRequest::Kind::Message);
    EXPECT_EQ(respuestas.vistos[0].text, "Imposible localizar el Código de Tipo de Calendario = 7");
    EXPECT_EQ(respuestas.vistos[1].kind, TDialogRequest::Kind::Confirmation);
    EXPECT_EQ(respuestas.vistos[1].buttons, mbYes | mbNo);
}

// With no handler the desktop's own boxes show, their buttons in Spanish whatever translations
// Qt has: each row answers with one button and expects the result it stands for.
TEST_F(Formas, DesktopBoxesHaveTheirButtonsInSpanish) {
    // One box to open: mostrar opens it and returns its result, botones are the captions expected
    // on it, and pulsar, one of those captions, is the button to press.
    struct Caso {
        const char* nombre;
        std::function<int()> mostrar;
        QStringList botones;
        QMessageBox::Icon icono;
        QString pulsar;
        int resultado;
    };
    const Caso casos[] = {
        {"confirmation, Yes",
         [] { return MessageDlg("¿Seguro?", TMsgDlgType::mtConfirmation, mbYes | mbNo); },
         {"Sí", "No"},
         QMessageBox::Question,
         "Sí",
         mrYes},
        {"confirmation, No",
         [] { return MessageDlg("¿Seguro?", TMsgDlgType::mtConfirmation, mbYes | mbNo); },
         {"Sí", "No"},
         QMessageBox::Question,
         "No",
         mrNo},
        {"plain message",
         [] {
             // The message call gives no result to compare, so the row returns mrOk itself; what
             // it really checks is the caption, the icon and the title.
             ShowMessage("Hecho");
             return int(mrOk);
         },
         {"Aceptar"},
         QMessageBox::Information,
         "Aceptar",
         mrOk},
        {"error",
         [] {
             ShowError("Falló");
             return int(mrOk);
         },
         {"Aceptar"},
         QMessageBox::Critical,
         "Aceptar",
         mrOk},
        {"OK and Cancel",
         [] { return MessageDlg("¿Sigo?", TMsgDlgType::mtWarning, mbOK | mbCancel); },
         {"Aceptar", "Cancelar"},
         QMessageBox::Warning,
         "Cancelar",
         mrCancel},
    };
    // A default-made handler stands for having none, and it stays in place for the whole loop.
    TScopedDialogHandler escritorio{TDialogHandler()};
    // The loaded module names the boxes; without it they would carry the process's name.
    Application().Title = QStringLiteral("Calendarios");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        QStringList vistos;
        QMessageBox::Icon icono = QMessageBox::NoIcon;
        QString titulo;
        bool respondida = false;
        // The call that opens the box blocks until it is answered, so the answer is queued first
        // and runs once the box's own event loop turns. The lambda captures this pass's locals by
        // reference, which works because they live until mostrar() has returned.
        QTimer::singleShot(0, [&] {
            auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (caja == nullptr) {
                return;
            }
            icono = caja->icon();
            titulo = caja->windowTitle();
            QAbstractButton* elegido = nullptr;
            for (QAbstractButton* boton : caja->buttons()) {
                vistos << boton->text();
                if (boton->text() == c.pulsar) {
                    elegido = boton;
                }
            }
            // When no button has the expected caption the first one is pressed anyway: that ends
            // the modal loop, and the assertion after it can print the captions found instead of
            // the test hanging.
            respondida = elegido != nullptr;
            (elegido != nullptr ? elegido : caja->buttons().front())->click();
        });
        const int resultado = c.mostrar();
        ASSERT_TRUE(respondida) << vistos.join(", ").toStdString();
        // Button order depends on the style's layout for the platform, so both lists are sorted
        // and just the set of captions is compared.
        vistos.sort();
        QStringList esperados = c.botones;
        esperados.sort();
        EXPECT_EQ(vistos, esperados);
        EXPECT_EQ(icono, c.icono);
        EXPECT_EQ(titulo, "Calendarios");
        EXPECT_EQ(resultado, c.resultado);
    }
    // The title belongs to the application, which the other tests of the program share, so it is
    // put back to empty.
    Application().Title.clear();
}

// The desktop's file dialog starts in the user's documents folder with the proposed name, and
// names a folder's type in Spanish.
TEST_F(Formas, DesktopFileDialogStartsInTheDocumentsFolderInSpanish) {
    QTemporaryDir carpeta;
    ASSERT_TRUE(carpeta.isValid());
    const QString documentos = QDir(carpeta.path()).filePath("Documentos");
    // Both folders must exist first: Qt reads user-dirs.dirs from the folder XDG_CONFIG_HOME
    // names, and the documents folder it gives has to be one the dialog can open.
    ASSERT_TRUE(QDir().mkpath(documentos));
    ASSERT_TRUE(QDir().mkpath(QDir(carpeta.path()).filePath("config")));
    QFile dirs(QDir(carpeta.path()).filePath("config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write(QStringLiteral("XDG_DOCUMENTS_DIR=\"%1\"\n").arg(documentos).toUtf8());
    // Closing flushes the line to disk before the dialog looks for it.
    dirs.close();
    const QByteArray configAntes = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QDir(carpeta.path()).filePath("config").toUtf8());

    TScopedDialogHandler escritorio{TDialogHandler()};
    struct {
        QString directorio;
        QString nombre;
        QString tipoDeCarpeta;
        QString tipoDeArchivo;
    } visto;
    for (const bool guardar : {true, false}) {
        SCOPED_TRACE(guardar ? "save" : "open");
        // Cleared on each pass, so a dialog that never appeared leaves empty fields and fails the
        // checks instead of passing with the values of the pass before.
        visto = {};
        QTimer::singleShot(0, [&] {
            auto* dialogo = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialogo == nullptr) {
                return;
            }
            visto.directorio = dialogo->directory().absolutePath();
            // The name Qt gives the line edit of its own widget dialog, so the lookup needs that
            // dialog and not a native one.
            if (auto* nombre = dialogo->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                visto.nombre = nombre->text();
            }
            // The folder exists on disk but a.csv does not, so the file's type has to come from
            // its extension alone.
            visto.tipoDeCarpeta = dialogo->iconProvider()->type(QFileInfo(documentos));
            visto.tipoDeArchivo =
                dialogo->iconProvider()->type(QFileInfo(QDir(documentos).filePath("a.csv")));
            // Ends the modal loop; without it the Ask call below would not return.
            dialogo->reject();
        });
        // Goes in as the proposed name. It is declared inside the loop, so the second pass starts
        // from the same name whatever the first call did with it.
        QString archivo = QStringLiteral("calendario.csv");
        const QString filtro = QStringLiteral("CSV (*.csv)");
        const bool elegido = guardar ? AskFileToSave(QStringLiteral("Exportar"), filtro, archivo)
                                     : AskFileToOpen(QStringLiteral("Importar"), filtro, archivo);
        EXPECT_FALSE(elegido) << "cancelled";
        EXPECT_EQ(visto.directorio, QDir(documentos).absolutePath());
        EXPECT_EQ(visto.nombre, "calendario.csv");
        EXPECT_EQ(visto.tipoDeCarpeta, "Carpeta");
        EXPECT_EQ(visto.tipoDeArchivo, "Archivo CSV");
    }
    // qgetenv gives an empty array both for an unset variable and for an empty one, so an empty
    // saved value is treated as unset and the variable is removed.
    qputenv("XDG_CONFIG_HOME", configAntes);
    if (configAntes.isEmpty()) {
        qunsetenv("XDG_CONFIG_HOME");
    }
}

TEST_F(Formas, PopupMenuSetsItsChecksBeforeOpening) {
    FormaConEdiciones form;
    auto* menu = new TPopupMenu(&form, "PppMenuDias");
    TMenuItem* habil = menu->Add("MnItmHbil", "Hábil");
    menu->Add("MnItmLineaDeDivision", "-");
    int clicks = 0;
    habil->OnClick = [&](QObject* sender) {
        EXPECT_EQ(sender, habil);
        ++clicks;
    };
    // The mark is set when the menu is about to open and not here, so finding it after Popup
    // proves that the handler ran.
    menu->OnPopup = [&](QObject*) { habil->SetChecked(true); };
    AttachPopupMenu(form.segundo, menu);
    EXPECT_EQ(PopupMenuOf(form.segundo), menu);
    menu->Popup(QPoint(10, 10));
    EXPECT_TRUE(habil->Checked());
    // Triggers the action directly, without needing a mouse position over the open menu.
    habil->Action()->trigger();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(habil->Checked()) << "a click does not move the mark; the handler does";
    // A caption of "-" makes a separator: the item still reports the dash, while the action behind
    // it carries no text.
    EXPECT_EQ(menu->Items(1)->Caption(), "-");
    EXPECT_TRUE(menu->Items(1)->Action()->isSeparator());
    EXPECT_TRUE(menu->Items(1)->Action()->text().isEmpty()) << "the style would draw the dash";
    menu->Menu()->hide();
    // Passing null detaches the menu, and the edit is left with no context menu at all rather than
    // the standard one.
    AttachPopupMenu(form.segundo, nullptr);
    EXPECT_EQ(PopupMenuOf(form.segundo), nullptr);
    EXPECT_EQ(form.segundo->contextMenuPolicy(), Qt::NoContextMenu);
}

TEST_F(Formas, ImageListMakesWhiteTransparent) {
    TImageList list(nullptr, "ImgLstDias");
    list.Width = 30;
    list.Height = 12;
    // Exactly the size of one image in the list, so adding it gives a single image with index 0.
    QPixmap source(30, 12);
    source.fill(Qt::white);
    {
        // The block ends the painter before the pixmap is handed over; a pixmap should not be
        // copied while it is being painted on.
        QPainter p(&source);
        p.fillRect(0, 0, 5, 5, Qt::red);
    }
    EXPECT_EQ(list.AddMasked(TBitmap(source), clWhite), 0);
    TBitmap copy;
    ASSERT_TRUE(list.GetBitmap(0, copy));
    const QImage image = copy.Pixmap().toImage();
    // The point (1, 1) lies inside the red square, which covers 0 to 4 both ways, and (20, 8) lies
    // in the white that the mask removes.
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(20, 8).alpha(), 0);
    // An index past the last image is answered with false, unlike Components(), which raises.
    EXPECT_FALSE(list.GetBitmap(1, copy));
    TBitmap missing;
    EXPECT_FALSE(missing.LoadFromFile(":/no/such.xpm"));
    EXPECT_TRUE(missing.Empty());
}

} // namespace
