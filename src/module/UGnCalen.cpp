// The main calendar form: its layout, built in a few helpers, and its creation, key, resize and
// mouse-enter handlers.

#include "module/UGnCalen.h"

#include "module/DGnCalen.h"
#include "module/UGnCalenVivo.h"
#include "module/UtilQuorva/UtilQuorvaControles.h"

#include "calendar/DayClassification.h"
#include "suite/OQuorvaOPR/Qdbqbe.h"
#include "toolkit/widgets/TApplication.h"

// Builds the calendar window in two stages. The constructor creates the controls and connects
// their events without reading data; FormCreate then needs DtmGnCalen to exist, gives it the
// connection, loads the pictures, selects the first type and adapts the form to season calendars
// and audit users. The month table, its heading and the six day pictures are globals, which the
// destructor resets through LiberarEstadoUGnCalen. The methods for the day table pass each call to
// a TMesGnCalen made on the spot by Mes().
TFrmGnCalen* FrmGnCalen = nullptr;

// Outside any namespace, as Qt's resource initialisation asks: the pictures live in the static
// unit library, whose resource table the linker would drop without this reference.
static void InicializarRecursosDeDias() {
    Q_INIT_RESOURCE(dias);
}

namespace {

// The order is the calendar's: the list position plus one is the month number, so position 0 is
// Enero and 11 is Diciembre.
const QStringList kMeses = {
    QStringLiteral("Enero"),   QStringLiteral("Febrero"),   QStringLiteral("Marzo"),
    QStringLiteral("Abril"),   QStringLiteral("Mayo"),      QStringLiteral("Junio"),
    QStringLiteral("Julio"),   QStringLiteral("Agosto"),    QStringLiteral("Septiembre"),
    QStringLiteral("Octubre"), QStringLiteral("Noviembre"), QStringLiteral("Diciembre")};

// Height -11 is the 11-pixel size the layout is measured for. A caller that needs another size
// changes the returned copy, as RotularTemporadas does with -10.
qv::TFont Fuente(const QString& pStNombre, const QColor& pColor, bool pBoNegrita) {
    qv::TFont fuente;
    fuente.Name = pStNombre;
    fuente.Height = -11;
    fuente.Color = pColor;
    fuente.Bold = pBoNegrita;
    return fuente;
}

// A missing picture is no error: the entry stays empty and the day is drawn without it.
qv::TBitmap CargarRecurso(const char* pChNombre) {
    qv::TBitmap bitmap;
    // "HABNOL" becomes ":/dias/HABNOL", so the resource table has to list the pictures under these
    // bare names, without an extension.
    bitmap.LoadFromFile(QStringLiteral(":/dias/") + QString::fromLatin1(pChNombre));
    return bitmap;
}

} // namespace

TFrmGnCalen::TFrmGnCalen(QWidget* parent) : TFrmFormaProcesos(parent) {
    setObjectName(QStringLiteral("FrmGnCalen"));
    SetCaption(QStringLiteral("GESTION GENERAL - Calendarios"));
    HelpContext = 561019;
    // Every key goes through FormKeyPress first, so Enter moves on to the next control.
    KeyPreview = true;
    // The size comes before the helpers because the type strip and the calendar panel take their
    // width, 800, from ClientWidth().
    SetClientSize(800, 493);
    // The form's layout is measured for the suite's small dialog font (11 pixels): with the
    // desktop's larger default the legend and the check box captions would be cut.
    setFont(Fuente(QStringLiteral("DejaVu Sans"), qv::clBlack, false).ToQFont());
    // The calendar panel has to be built before the day menu, since CrearMenuDeDias attaches the
    // menu to DrwCalPrincipal.
    CrearTiraDeTipos();
    CrearPanelDelCalendario();
    CrearMenuDeDias();
    CrearImagenes();
    BitBtnSalir = new qv::TBitBtn(PnlOkCancel, QStringLiteral("BitBtnSalir"));
    BitBtnSalir->SetKind(qv::TBitBtnKind::bkClose);
    BitBtnSalir->SetCaption(QStringLiteral("Sa&lir"));
    BitBtnSalir->SetVisible(false);
    BitBtnSalir->OnClick = [this](QObject* s) { BitBtnSalirClick(s); };
    // The left edge of 288 holds only until the first resize, when FormResize moves the panel to
    // 160.
    PnlOkCancel->SetBounds(288, 322, 202, 46);
    BitBtnAcepta->SetCaption(QStringLiteral("&Guardar"));
    BitBtnAcepta->SetHint(QStringLiteral("Guardar último cambio"));
    BitBtnAcepta->SetBounds(50, 7, 108, 35);
    // A provisional title: FormCreate replaces it with gStTituProg.
    NotasQuorva->TituloForma = QStringLiteral("Calendarios");
    NotasQuorva->Forma = QStringLiteral("FrmGnCalen");
}

// Unsaved days are not written when the module goes; the table must not outlive the form
// either, or the next load in the same process would save it over its first month.
TFrmGnCalen::~TFrmGnCalen() {
    // The follow's request ends first: it hands its answers to this form.
    m_seguidor.reset();
    gMpCambiosAjenos.clear();
    qv::Application().Title.clear();
    LiberarEstadoUGnCalen();
    if (FrmGnCalen == this) {
        FrmGnCalen = nullptr;
    }
}

void TFrmGnCalen::CrearTiraDeTipos() {
    PnlTipCa = new qv::TPanel(this, QStringLiteral("PnlTipCa"));
    PnlTipCa->SetBounds(0, 0, ClientWidth(), 41);
    PnlTipCa->SetAlign(qv::TAlign::alTop);
    QvCmbCdgTipca = new TQvCmbCodigo(PnlTipCa, QStringLiteral("QvCmbCdgTipca"));
    QvCmbCdgTipca->SetBounds(10, 10, 206, 21);
    QvCmbCdgTipca->Style = qv::TComboBoxStyle::csOwnerDrawFixed;
    QvCmbCdgTipca->OnChange = [this](QObject* s) { QvCmbCdgTipcaChange(s); };

    const struct {
        qv::TButton** boton;
        const char* nombre;
        const char* rotulo;
        int izquierda;
        void (TFrmGnCalen::*manejador)(QObject*);
    } botones[] = {
        {&BtnNuevoTipca, "BtnNuevoTipca", "Nuevo...", 225, &TFrmGnCalen::BtnNuevoTipcaClick},
        {&BtnEditar, "BtnEditar", "Editar...", 305, &TFrmGnCalen::BtnEditarClick},
        {&BtnBorrar, "BtnBorrar", "Borrar...", 390, &TFrmGnCalen::BtnBorrarClick},
        {&BtnFestivos, "BtnFestivos", "Festivos...", 475, &TFrmGnCalen::BtnFestivosClick},
        {&BtnAnio, "BtnAnio", "Año...", 555, &TFrmGnCalen::BtnAnioClick},
        {&BtnHistorial, "BtnHistorial", "Historial...", 635, &TFrmGnCalen::BtnHistorialClick},
        {&BtnArchivos, "BtnArchivos", "Archivos...", 715, &TFrmGnCalen::BtnArchivosClick},
    };
    for (const auto& b : botones) {
        *b.boton = new qv::TButton(PnlTipCa, QString::fromLatin1(b.nombre));
        (*b.boton)->SetCaption(QString::fromUtf8(b.rotulo));
        (*b.boton)->SetBounds(b.izquierda, 8, 75, 25);
        (*b.boton)->OnClick = [this, m = b.manejador](QObject* s) { (this->*m)(s); };
    }
    // Only a shown type has holidays to generate; ActivarControlesDeFecha enables it.
    BtnFestivos->setEnabled(false);
    // Until a type is shown there is no year to show.
    BtnAnio->setEnabled(false);
    // Only reads, so an auditor has it too; there is nothing to look at until a type is shown.
    BtnHistorial->setEnabled(false);
    // Its dialog acts on the shown type's row of QryGnTipca: with none shown that row is any.
    BtnArchivos->setEnabled(false);
}

void TFrmGnCalen::CrearPanelDelCalendario() {
    Panel1 = new qv::TPanel(this, QStringLiteral("Panel1"));
    // The panel starts at 41, the height of the type strip, and ends at 41 + 275 = 316, six pixels
    // above the button panel placed at 322.
    Panel1->SetBounds(0, 41, ClientWidth(), 275);
    Panel1->SetBevelOuter(qv::TBevel::bvLowered);
    Panel1->SetAlign(qv::TAlign::alTop);
    CrearControlesDeFecha(Panel1);
    CrearConvenciones(Panel1);
}

void TFrmGnCalen::CrearControlesDeFecha(QWidget* pPadre) {
    SpnEdtYear = new qv::TSpinEdit(pPadre, QStringLiteral("SpnEdtYear"));
    SpnEdtYear->SetMinValue(1900);
    SpnEdtYear->SetMaxValue(3000);
    SpnEdtYear->SetValue(1900);
    SpnEdtYear->SetMaxLength(4);
    SpnEdtYear->SetEditorEnabled(false);
    SpnEdtYear->SetBounds(40, 5, 56, 23);
    SpnEdtYear->OnChange = [this](QObject* s) { SpnEdtYearChange(s); };

    CmbBxMonth = new qv::TComboBox(pPadre, QStringLiteral("CmbBxMonth"));
    CmbBxMonth->Style = qv::TComboBoxStyle::csOwnerDrawFixed;
    CmbBxMonth->Items().Assign(kMeses);
    CmbBxMonth->SetItemIndex(0);
    CmbBxMonth->SetBounds(200, 5, 110, 22);
    CmbBxMonth->OnChange = [this](QObject* s) { CmbBxMonthChange(s); };

    SpnBtnMonth = new qv::TSpinButton(pPadre, QStringLiteral("SpnBtnMonth"));
    SpnBtnMonth->FocusControl = CmbBxMonth;
    SpnBtnMonth->SetBounds(315, 5, 20, 22);
    SpnBtnMonth->OnUpClick = [this](QObject* s) { SpnBtnMonthUpClick(s); };
    SpnBtnMonth->OnDownClick = [this](QObject* s) { SpnBtnMonthDownClick(s); };

    DrwCalPrincipal = new TDrawCalendar(pPadre, QStringLiteral("DrwCalPrincipal"));
    DrwCalPrincipal->SetColor(qv::clWhite);
    DrwCalPrincipal->StartOfWeek = 0;
    DrwCalPrincipal->SetUseCurrentDate(false);
    DrwCalPrincipal->DefaultColWidth = 82;
    DrwCalPrincipal->DefaultRowHeight = 21;
    DrwCalPrincipal->UseLongDayNames = true;
    DrwCalPrincipal->DateBox = false;
    for (int col = 0; col < drawcale::kColumnas; ++col) {
        DrwCalPrincipal->SetColumnColor(col, qv::clNone);
    }
    DrwCalPrincipal->HeaderFont = Fuente(QStringLiteral("DejaVu Sans"), qv::clBlack, false);
    DrwCalPrincipal->TextFont = Fuente(QStringLiteral("DejaVu Sans"), qv::clBlue, true);
    DrwCalPrincipal->DateFont = Fuente(QStringLiteral("DejaVu Serif"), qv::clBlack, false);
    DrwCalPrincipal->SetBounds(10, 30, 586, 158);
    DrwCalPrincipal->OnChange = [this](QObject* s) { DrwCalPrincipalChange(s); };
    // The grid paints inside Qt's event delivery, where no error may pass.
    DrwCalPrincipal->OnDrawCell = [this](QObject* s, int c, int r, const QRect& rc,
                                         TGridDrawState st) {
        qv::InvokeAsUser([&] { DrwCalPrincipalDrawCell(s, c, r, rc, st); });
    };
    ExplicacionesDelMes = new TExplicacionesDelMes(*DrwCalPrincipal, DCOMCnction);

    GrpBxFecha = new qv::TGroupBox(pPadre, QStringLiteral("GrpBxFecha"));
    GrpBxFecha->SetCaption(QStringLiteral(" "));
    GrpBxFecha->SetBounds(10, 194, 586, 68);
    RdGrpTipoDia = new qv::TRadioGroup(GrpBxFecha, QStringLiteral("RdGrpTipoDia"));
    RdGrpTipoDia->SetCaption(QStringLiteral(" Tipo de Día "));
    RdGrpTipoDia->SetColumns(3);
    RdGrpTipoDia->SetItems(
        {QStringLiteral("Hábil"), QStringLiteral("Dominical"), QStringLiteral("Festivo")});
    RdGrpTipoDia->SetBounds(15, 15, 420, 40);
    RdGrpTipoDia->OnClick = [this](QObject* s) { RdGrpTipoDiaClick(s); };
    ChkBxLaborable = new qv::TCheckBox(GrpBxFecha, QStringLiteral("ChkBxLaborable"));
    ChkBxLaborable->SetCaption(QStringLiteral("Laborable"));
    // Its place is the suite's; 71 pixels leave the caption 51 beside the indicator, and
    // "Laborable" takes 55 in the form's font, so the box reaches a little further right.
    ChkBxLaborable->SetBounds(450, 30, 76, 17);
    ChkBxLaborable->OnClick = [this](QObject* s) { ChkBxLaborableClick(s); };
}

void TFrmGnCalen::CrearConvenciones(QWidget* pPadre) {
    PnlTituloConv = new qv::TPanel(pPadre, QStringLiteral("PnlTituloConv"));
    PnlTituloConv->SetCaption(QStringLiteral("Convenciones"));
    PnlTituloConv->SetBounds(602, 2, 184, 26);
    PnlConvenciones = new qv::TPanel(pPadre, QStringLiteral("PnlConvenciones"));
    PnlConvenciones->SetBevelOuter(qv::TBevel::bvLowered);
    PnlConvenciones->SetBounds(602, 28, 184, 186);

    // The row order ties each caption to its picture, because CargarImagenes fills Image1 to
    // Image4 by position: HABNOL, DOMNOL, FESNOL and LABORA.
    const struct {
        qv::TImage** imagen;
        qv::TLabel** rotulo;
        const char* nombreImagen;
        const char* nombreRotulo;
        const char* texto;
        int arriba;
    } filas[] = {
        {&Image1, &LblDiaHabil, "Image1", "LblDiaHabil", "Día Hábil", 25},
        {&Image2, &LblDiaDominical, "Image2", "LblDiaDominical", "Día Dominical", 70},
        {&Image3, &LblDiaFestivo, "Image3", "LblDiaFestivo", "Día Festivo", 110},
        {&Image4, &LblDiaLaborable, "Image4", "LblDiaLaborable", "Día Laborable", 150},
    };
    for (const auto& f : filas) {
        *f.imagen = new qv::TImage(PnlConvenciones, QString::fromLatin1(f.nombreImagen));
        (*f.imagen)->SetBounds(23, f.arriba, 32, 16);
        *f.rotulo = new qv::TLabel(PnlConvenciones, QString::fromLatin1(f.nombreRotulo));
        (*f.rotulo)->SetCaption(QString::fromUtf8(f.texto));
        (*f.rotulo)->SetBounds(98, f.arriba, 84, 16);
    }
}

void TFrmGnCalen::CrearMenuDeDias() {
    PppMenuDias = new qv::TPopupMenu(this, QStringLiteral("PppMenuDias"));
    MnItmHbil = PppMenuDias->Add(QStringLiteral("MnItmHbil"), QStringLiteral("Hábil"));
    MnItmDominical =
        PppMenuDias->Add(QStringLiteral("MnItmDominical"), QStringLiteral("Dominical"));
    MnItmFestivo = PppMenuDias->Add(QStringLiteral("MnItmFestivo"), QStringLiteral("Festivo"));
    // The caption "-" makes this entry a dividing line between the three kinds of day and the
    // working flag, so it gets no click handler.
    MnItmLineaDeDivision =
        PppMenuDias->Add(QStringLiteral("MnItmLineaDeDivision"), QStringLiteral("-"));
    MnItmLaborable =
        PppMenuDias->Add(QStringLiteral("MnItmLaborable"), QStringLiteral("Laborable"));
    PppMenuDias->OnPopup = [this](QObject* s) { PppMenuDiasPopup(s); };
    MnItmHbil->OnClick = [this](QObject* s) { MnItmHbilClick(s); };
    MnItmDominical->OnClick = [this](QObject* s) { MnItmDominicalClick(s); };
    MnItmFestivo->OnClick = [this](QObject* s) { MnItmFestivoClick(s); };
    MnItmLaborable->OnClick = [this](QObject* s) { MnItmLaborableClick(s); };
    // The grid must already exist here. BloquearUsuarioDeAuditoria detaches the menu again for
    // audit users.
    DrwCalPrincipal->SetPopupMenu(PppMenuDias);
}

// The lists are only created and sized here; they stay empty until FormCreate calls
// CargarImagenes.
void TFrmGnCalen::CrearImagenes() {
    ImgLstConv = new qv::TImageList(this, QStringLiteral("ImgLstConv"));
    ImgLstDias = new qv::TImageList(this, QStringLiteral("ImgLstDias"));
    ImgLstDias->Width = 30;
    ImgLstDias->Height = 12;
    ImgLstDias->BkColor = qv::clWhite;
}

void TFrmGnCalen::CargarImagenes() {
    // This has to come first: until the resource table is registered, no ":/dias/" path can be
    // found and the pictures would stay empty.
    InicializarRecursosDeDias();
    // The order of the names becomes the index in the list, which the legend loop below relies on.
    for (const char* nombre : {"HABNOL", "DOMNOL", "FESNOL", "LABORA"}) {
        ImgLstConv->AddMasked(CargarRecurso(nombre), qv::clWhite);
    }
    // This order must match the dias array below: index 0 is HABLAB and goes to gBmHabLab, index 3
    // is HABNOL and goes to gBmHabNol. Moving a name in only one of the two would draw days with
    // the wrong picture.
    for (const char* nombre : {"HABLAB", "DOMLAB", "FESLAB", "HABNOL", "DOMNOL", "FESNOL"}) {
        ImgLstDias->AddMasked(CargarRecurso(nombre), qv::clWhite);
    }
    qv::TImage* const leyenda[] = {Image1, Image2, Image3, Image4};
    for (int i = 0; i < 4; ++i) {
        qv::TBitmap bitmap;
        ImgLstConv->GetBitmap(i, bitmap);
        leyenda[i]->SetPicture(bitmap);
    }
    std::unique_ptr<qv::TBitmap>* const dias[] = {&gBmHabLab, &gBmDomLab, &gBmFesLab,
                                                  &gBmHabNol, &gBmDomNol, &gBmFesNol};
    // Assigning a new bitmap frees the one held before, so running this again replaces the
    // pictures without leaking them.
    for (int i = 0; i < 6; ++i) {
        *dias[i] = std::make_unique<qv::TBitmap>();
        ImgLstDias->GetBitmap(i, **dias[i]);
    }
}

void TFrmGnCalen::RotularTemporadas() {
    // Only the wording changes. Position 0 now reads "Temporada Baja" and position 1 "Temporada
    // Alta", while "Festivo" keeps position 2, so code that works by position needs no season
    // case.
    RdGrpTipoDia->SetItems({QStringLiteral("Temporada Baja"), QStringLiteral("Temporada Alta"),
                            QStringLiteral("Festivo")});
    LblDiaHabil->SetCaption(QStringLiteral("Temporada Baja"));
    LblDiaDominical->SetCaption(QStringLiteral("Temporada Alta"));
    // From the labels' left edge to the legend's border there are 84 pixels, and "Temporada
    // Baja" takes 88 in the form's 11-pixel font: the season legend is written one pixel smaller.
    qv::TFont leyenda = Fuente(QStringLiteral("DejaVu Sans"), qv::clBlack, false);
    leyenda.Height = -10;
    // LblDiaLaborable is left out because it is hidden below, along with its picture and the check
    // box.
    for (qv::TLabel* rotulo : {LblDiaHabil, LblDiaDominical, LblDiaFestivo}) {
        rotulo->SetFont(leyenda);
    }
    ChkBxLaborable->SetVisible(false);
    Image4->SetVisible(false);
    LblDiaLaborable->SetVisible(false);
}

void TFrmGnCalen::BloquearUsuarioDeAuditoria() {
    // The element type is spelled out because the list mixes buttons, a radio group and a check
    // box, from which the compiler could not deduce a common pointer type. The year, history and
    // file buttons are not in the list and stay as they are.
    for (QWidget* control : std::initializer_list<QWidget*>{
             BtnNuevoTipca, BtnEditar, BtnBorrar, BtnFestivos, RdGrpTipoDia, ChkBxLaborable}) {
        control->setEnabled(false);
    }
    // Disabling controls does not reach the grid's menu; without this line a right click would
    // still offer the day commands.
    DrwCalPrincipal->SetPopupMenu(nullptr);
}

void TFrmGnCalen::FormCreate(QObject* Sender) {
    if (DtmGnCalen == nullptr) {
        throw qv::Exception(QStringLiteral(
            "El formulario de Calendarios necesita su módulo de datos (DtmGnCalen), que la carga "
            "del módulo crea antes que él."));
    }
    DtmGnCalen->SetRemoteServer(DCOMCnction);
    DtmGnCalen->CodiUsua = [this] { return CodiUsua(); };
    QVDBQbe1->SetDataset(DtmGnCalen->QryQBE);
    DtmGnCalen->VerificarYAsignarParametros();
    gStNombProg = gStCodiProg;
    NotasQuorva->TituloForma = gStTituProg;
    // The suite's boxes carry the program's name while the module is loaded, not the host's.
    qv::Application().Title = gStTituProg.isEmpty() ? QStringLiteral("Calendarios") : gStTituProg;
    TFrmFormaProcesos::FormCreate(Sender);
    CargarImagenes();
    SeleccionarTipoInicial(Sender);
    if (qv::calendar::IsSeasonCalendar(gStIniTipc.toStdString())) {
        RotularTemporadas();
    }
    if (gBoUsuaAudi) {
        BloquearUsuarioDeAuditoria();
    }
    BitBtnAcepta->OnClick = [this](QObject* s) { BitBtnAceptaClick(s); };
}

void TFrmGnCalen::FormKeyPress(QObject* Sender, QChar& Key) {
    // The base goes first and gets Key by reference, so ProcesarTeclaFormulario sees the key as
    // the base left it.
    TFrmFormaProcesos::FormKeyPress(Sender, Key);
    ProcesarTeclaFormulario(Sender, Key);
}

void TFrmGnCalen::FormResize(QObject* Sender) {
    TFrmFormaProcesos::FormResize(Sender);
    // This must follow the base's resize, or any position the base gives the panel would win.
    PnlOkCancel->SetLeft(160);
}

void TFrmGnCalen::ObjectMouseEnter(QObject* Sender) {
    TFrmFormaProcesos::ObjectMouseEnter(Sender);
}

void TFrmGnCalen::BitBtnSalirClick(QObject*) {}

QString TFrmGnCalen::CodiUsua() const {
    return gStCodiUsua;
}

void LiberarEstadoUGnCalen() {
    // The table is indexed from 1, so the index is the day of the month itself.
    for (int k = 1; k <= TArregloDeDias::kDias; ++k) {
        gArregloDeDias[k] = TRcIndicadores{};
    }
    gRcCabeza = TRcCabeza{};
    // Zero days means that no month is loaded; BtnArchivosClick reads the month again after an
    // import only when this is above zero.
    gSmDiasMes = 0;
    gTDPrimerDia = qv::TDateTime();
    gTDUltimoDia = qv::TDateTime();
    gWdDiaSeleccionado = 0;
    // The pointers are null after this, until CargarImagenes fills them again.
    for (std::unique_ptr<qv::TBitmap>* bitmap :
         {&gBmHabLab, &gBmDomLab, &gBmFesLab, &gBmHabNol, &gBmDomNol, &gBmFesNol}) {
        bitmap->reset();
    }
}

// A new object serves each call, so nothing kept in it lasts to the next one. DtmGnCalen is
// dereferenced and must exist, which FormCreate checks at the start. The callback lets the table
// repaint the grid without knowing the form.
TMesGnCalen TFrmGnCalen::Mes() {
    return TMesGnCalen(*DtmGnCalen, [this] { DrwCalPrincipal->Repaint(); });
}

void TFrmGnCalen::LlenarArregloDeDias() {
    ExplicacionesDelMes->Olvidar();
    // Where the feed stands is taken before the month is read, so that a change stored in
    // between is one the follow brings.
    const std::optional<long long> desde = PosicionDeCambios();
    Mes().LlenarArregloDeDias();
    SeguirMesMostrado(desde);
}

void TFrmGnCalen::LimpiarArregloDeDias() {
    ExplicacionesDelMes->Olvidar();
    DejarDeSeguirMes();
    Mes().LimpiarArregloDeDias();
}

void TFrmGnCalen::GrabarArregloDeDias() {
    ExplicacionesDelMes->Olvidar();
    Mes().GrabarArregloDeDias();
    // A saved day is this user's as stored: another's change to it is written over.
    bool cambiados = false;
    for (auto it = gMpCambiosAjenos.begin(); it != gMpCambiosAjenos.end();) {
        const bool guardado = it->first > gSmDiasMes || !gArregloDeDias[it->first].Modificado;
        cambiados = cambiados || guardado;
        it = guardado ? gMpCambiosAjenos.erase(it) : std::next(it);
    }
    if (cambiados) {
        PonerAvisosDeCambiosAjenos();
    }
}

void TFrmGnCalen::ModificarArregloDeDias(std::int16_t pSmDia, QChar pChRegistro,
                                         const qv::Variant& pVaValor) {
    Mes().ModificarArregloDeDias(pSmDia, pChRegistro, pVaValor);
}
