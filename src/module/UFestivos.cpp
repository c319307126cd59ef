// The "Festivos..." dialog: a year of holidays from rules, previewed and applied to the shown
// calendar type.

#include "module/UFestivos.h"

#include "module/UGnCalen.h"
#include "module/UReglaLocal.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "toolkit/widgets/TDialogs.h"
#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace {

using nlohmann::json;

// A missing member, a null and a value that is not a string all give an empty text. pJsValor
// itself must be an object, since value() throws on any other kind; that is why the functions
// below test is_object() first where a kind may be null.
QString Texto(const json& pJsValor, const char* pChMiembro) {
    const json valor = pJsValor.value(pChMiembro, json());
    return valor.is_string() ? QString::fromStdString(valor.get<std::string>()) : QString();
}

// A kind as the legend of the main form names it, with its working flag.
QString NombreDeClase(const json& pJsClase, bool pBoTemporada) {
    if (!pJsClase.is_object()) {
        return QStringLiteral("(sin guardar)");
    }
    // The same letter reads differently by calendar: "H" with "S" is "Hábil lab." in an ordinary
    // type and just "Temporada Baja" in a season type, which shows no working flag. A letter
    // outside F, D and H is shown as it is.
    const QString tipo = Texto(pJsClase, "tip_dias");
    QString nombre =
        tipo == u"F" ? QStringLiteral("Festivo")
        : tipo == u"D"
            ? (pBoTemporada ? QStringLiteral("Temporada Alta") : QStringLiteral("Dominical"))
        : tipo == u"H" ? (pBoTemporada ? QStringLiteral("Temporada Baja") : QStringLiteral("Hábil"))
                       : tipo;
    if (!pBoTemporada) {
        // Only "S" counts as working; a missing flag reads as " no lab.".
        nombre += Texto(pJsClase, "ind_labo") == u"S" ? QStringLiteral(" lab.")
                                                      : QStringLiteral(" no lab.");
    }
    return nombre;
}

// Without a kind the picture is a null pixmap. An empty member is passed on as a null QChar,
// because front() must not be called on an empty string.
QPixmap DibujoDeClase(const json& pJsClase) {
    if (!pJsClase.is_object()) {
        return {};
    }
    const QString tipo = Texto(pJsClase, "tip_dias");
    const QString labo = Texto(pJsClase, "ind_labo");
    return ElegirBitmapDia(tipo.isEmpty() ? QChar() : tipo.front(),
                           labo.isEmpty() ? QChar() : labo.front())
        .Pixmap();
}

QString FechaConDia(const json& pJsFila) {
    // The date is cut by position and not parsed, so it must come as yyyy-MM-dd: "2027-01-06"
    // gives "06/01/2027", followed by the weekday text the server sent.
    const QString fecha = Texto(pJsFila, "date");
    return QStringLiteral("%1/%2/%3 %4")
        .arg(fecha.mid(8, 2), fecha.mid(5, 2), fecha.left(4), Texto(pJsFila, "weekday"));
}

// A row without names is a day the rules no longer give as a holiday, and the text says so in
// place of a blank cell. Several names on one date are joined with "; ".
QString Nombres(const json& pJsFila) {
    QStringList nombres;
    for (const json& nombre : pJsFila.value("names", json::array())) {
        nombres << QString::fromStdString(nombre.get<std::string>());
    }
    return nombres.isEmpty() ? QStringLiteral("(deja de ser festivo)")
                             : nombres.join(QStringLiteral("; "));
}

// The server lists countries and regions by code; a person looks for them by name, in the
// order of a Spanish dictionary ("Ecuador" before "España", "Aragón" before "Asturias").
json PorNombre(json pJsLista) {
    if (!pJsLista.is_array()) {
        return pJsLista;
    }
    QCollator orden{QLocale(QLocale::Spanish, QLocale::Spain)};
    orden.setCaseSensitivity(Qt::CaseInsensitive);
    // Names the collator finds equal keep the server's order, so the list comes out the same each
    // time.
    std::stable_sort(pJsLista.begin(), pJsLista.end(), [&](const json& a, const json& b) {
        return orden.compare(Texto(a, "name"), Texto(b, "name")) < 0;
    });
    return pJsLista;
}

QString Dias(int pInCuenta) {
    return pInCuenta == 1 ? QStringLiteral("1 día") : QStringLiteral("%1 días").arg(pInCuenta);
}

// What an apply wrote, and to which type, so that the person knows it happened and where.
QString ResumenDeAplicar(int pInTipo, const QString& pStNombre, int pInAnio, int pInEscritos,
                         int pInRellenos) {
    QString texto = QStringLiteral("Tipo de calendario %1 %2, año %3: ")
                        .arg(pInTipo)
                        .arg(pStNombre)
                        .arg(pInAnio);
    // The two counts are told apart: 12 written and 0 filled ends in "12 días escritos con las
    // reglas de festivos.", while 0 written and 340 filled says that the rules changed no day and
    // then adds the 340 filled ones.
    texto += pInEscritos == 0
                 ? QStringLiteral("las reglas no cambiaron ningún día")
                 : QStringLiteral("%1 escritos con las reglas de festivos").arg(Dias(pInEscritos));
    if (pInRellenos > 0) {
        texto += QStringLiteral("; %1 sin registro guardados con su valor por defecto")
                     .arg(Dias(pInRellenos));
    }
    return texto + QStringLiteral(".");
}

// The "&" letter of the caption moves the focus to pControl through the buddy, so the control has
// to be created before its label. The 3 added pixels lower the text to the middle of the taller
// control beside it.
qv::TLabel* Rotulo(QWidget* pPadre, const char* pChNombre, const QString& pStTexto, int pInIzq,
                   int pInTop, int pInAncho, QWidget* pControl) {
    auto* rotulo = new qv::TLabel(pPadre, QString::fromLatin1(pChNombre));
    rotulo->SetCaption(pStTexto);
    rotulo->SetBounds(pInIzq, pInTop + 3, pInAncho, 16);
    rotulo->setBuddy(pControl);
    return rotulo;
}

} // namespace

// Only builds the controls and asks nothing of the server; Cargar has to be called afterwards to
// fill them.
TFrmFestivos::TFrmFestivos(QWidget* parent, SDCOMConnection& pConexion, SCalendarKey pTipo,
                           const QString& pStNombre, int pInAnio)
    : qv::TForm(parent, QStringLiteral("FrmFestivos")), m_festivos(pConexion),
      m_tipo(std::move(pTipo)), m_stNombre(pStNombre) {
    Position = qv::TPosition::poOwnerFormCenter;
    SetCaption(QStringLiteral("Festivos del tipo de calendario %1 %2")
                   .arg(m_tipo.codTipc)
                   .arg(m_stNombre));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(qv::TFont().ToQFont());
    // The size is fixed because all the controls are placed at absolute positions and would not
    // follow a resize.
    setFixedSize(720, 500);
    CrearAjustes();
    CrearReglasLocales();
    CrearVistaPrevia();
    // The shown year is set before the handler is bound: Cargar reads the first preview.
    SpnAnio->SetValue(pInAnio);
    SpnAnio->OnChange = [this](QObject* s) { SpnAnioChange(s); };
}

void TFrmFestivos::CrearAjustes() {
    CmbPais = new qv::TComboBox(this, QStringLiteral("CmbPais"));
    CmbPais->SetBounds(62, 10, 170, 22);
    CmbPais->OnChange = [this](QObject* s) { CmbPaisChange(s); };
    Rotulo(this, "LblPais", QStringLiteral("&País:"), 12, 10, 48, CmbPais);
    CmbRegion = new qv::TComboBox(this, QStringLiteral("CmbRegion"));
    CmbRegion->SetBounds(300, 10, 190, 22);
    CmbRegion->OnChange = [this](QObject* s) { CmbRegionChange(s); };
    Rotulo(this, "LblRegion", QStringLiteral("&Región:"), 244, 10, 54, CmbRegion);
    SpnAnio = new qv::TSpinEdit(this, QStringLiteral("SpnAnio"));
    // The range is in place before the constructor sets the shown year.
    SpnAnio->SetMinValue(1900);
    SpnAnio->SetMaxValue(3000);
    SpnAnio->SetBounds(636, 10, 70, 22);
    Rotulo(this, "LblAnio", QStringLiteral("&Año:"), 590, 10, 44, SpnAnio);
}

void TFrmFestivos::CrearReglasLocales() {
    ChkReglasLocales = new qv::TCheckBox(this, QStringLiteral("ChkReglasLocales"));
    ChkReglasLocales->SetCaption(QStringLiteral("Aplicar las reglas &locales de la empresa"));
    ChkReglasLocales->SetBounds(12, 42, 300, 18);
    ChkReglasLocales->OnClick = [this](QObject* s) { ChkReglasLocalesClick(s); };
    GrdReglasLocales = new qv::TCheckGrid(this, QStringLiteral("GrdReglasLocales"));
    // No check boxes here, so column 0 is the identifier; BtnBorrarReglaClick reads the id from
    // that cell.
    GrdReglasLocales->SetColumns(
        {QStringLiteral("Identificador"), QStringLiteral("Nombre"), QStringLiteral("Regla")},
        false);
    GrdReglasLocales->SetBounds(12, 64, 600, 92);
    GrdReglasLocales->SetColumnWidth(0, 130);
    GrdReglasLocales->SetColumnWidth(1, 170);
    // Each entry points at the member that will hold its button, so the loop below both creates
    // the button and stores it in the form.
    const struct {
        qv::TButton** boton;
        const char* nombre;
        const char* rotulo;
        int top;
        void (TFrmFestivos::*manejador)(QObject*);
    } botones[] = {
        {&BtnAnadirRegla, "BtnAnadirRegla", "A&ñadir...", 64, &TFrmFestivos::BtnAnadirReglaClick},
        {&BtnCambiarRegla, "BtnCambiarRegla", "Ca&mbiar...", 95,
         &TFrmFestivos::BtnCambiarReglaClick},
        {&BtnBorrarRegla, "BtnBorrarRegla", "&Borrar", 126, &TFrmFestivos::BtnBorrarReglaClick},
    };
    // The handler is copied into the lambda, since the table is local and is gone by the time a
    // button is clicked.
    for (const auto& b : botones) {
        *b.boton = new qv::TButton(this, QString::fromLatin1(b.nombre));
        (*b.boton)->SetCaption(QString::fromUtf8(b.rotulo));
        (*b.boton)->SetBounds(631, b.top, 75, 25);
        (*b.boton)->OnClick = [this, m = b.manejador](QObject* s) { (this->*m)(s); };
    }
}

void TFrmFestivos::CrearVistaPrevia() {
    GrdVistaPrevia = new qv::TCheckGrid(this, QStringLiteral("GrdVistaPrevia"));
    // With check boxes the box takes column 0 and the titles move one to the right: "Fecha" is
    // column 1 and "Propuesto" column 3. The widths below and the pictures in MostrarVistaPrevia
    // use these shifted numbers.
    GrdVistaPrevia->SetColumns({QStringLiteral("Fecha"), QStringLiteral("Nombres"),
                                QStringLiteral("Propuesto"), QStringLiteral("Guardado"),
                                QStringLiteral("Estado")},
                               true);
    GrdVistaPrevia->SetBounds(12, 166, 694, 258);
    GrdVistaPrevia->SetColumnWidth(1, 135);
    GrdVistaPrevia->SetColumnWidth(2, 200);
    GrdVistaPrevia->SetColumnWidth(3, 110);
    GrdVistaPrevia->SetColumnWidth(4, 110);
    LblResumen = new qv::TLabel(this, QStringLiteral("LblResumen"));
    // Two lines, for the warning of a year whose rules nobody checked.
    LblResumen->SetBounds(12, 427, 694, 30);
    LblResumen->setWordWrap(true);
    ChkGenerarAnio = new qv::TCheckBox(this, QStringLiteral("ChkGenerarAnio"));
    ChkGenerarAnio->SetCaption(QStringLiteral("&Generar año completo"));
    ChkGenerarAnio->SetHint(QStringLiteral("Guarda también los días sin registro con su valor "
                                           "por defecto"));
    ChkGenerarAnio->SetBounds(12, 462, 220, 18);
    BitBtnAplicar = new qv::TBitBtn(this, QStringLiteral("BitBtnAplicar"));
    BitBtnAplicar->SetKind(qv::TBitBtnKind::bkOK);
    BitBtnAplicar->SetCaption(QStringLiteral("&Aplicar"));
    // Set after the kind, so that a click does not close the dialog by itself. BitBtnAplicarClick
    // closes it once the server has accepted the days; after a refusal it stays open.
    BitBtnAplicar->ModalResult = qv::mrNone;
    BitBtnAplicar->SetBounds(540, 458, 80, 25);
    BitBtnAplicar->OnClick = [this](QObject* s) { BitBtnAplicarClick(s); };
    BitBtnCancelar = new qv::TBitBtn(this, QStringLiteral("BitBtnCancelar"));
    BitBtnCancelar->SetKind(qv::TBitBtnKind::bkCancel);
    BitBtnCancelar->SetCaption(QStringLiteral("Cancelar"));
    BitBtnCancelar->SetBounds(626, 458, 80, 25);
}

// The order of the steps matters: the country must be selected before LlenarRegiones, which reads
// it from the combo, and country, region and check must all be set before MostrarVistaPrevia,
// which takes its settings from them.
void TFrmFestivos::Cargar() {
    // The sorted list itself is kept, not just shown, because the position in the combo is used
    // later as the index into m_jsPaises. The regions are sorted in place for the same reason.
    m_jsPaises = PorNombre(m_festivos.Countries());
    for (json& pais : m_jsPaises) {
        if (pais.contains("regions")) {
            pais["regions"] = PorNombre(pais["regions"]);
        }
    }
    CmbPais->Items().Clear();
    for (const json& pais : m_jsPaises) {
        CmbPais->Items().Add(Texto(pais, "name"));
    }
    const std::optional<SHolidaySettings> ajustes = m_festivos.Settings(m_tipo);
    int indice = -1;
    // A type without settings skips the loop, and a country code that is not in the list matches
    // nothing. Both leave -1, no country selected, and the preview then asks for one.
    for (std::size_t i = 0; ajustes && i < m_jsPaises.size(); ++i) {
        if (Texto(m_jsPaises[i], "code") == ajustes->country) {
            indice = static_cast<int>(i);
        }
    }
    CmbPais->SetItemIndex(indice);
    LlenarRegiones(ajustes ? ajustes->region : QString());
    // The check raises its click from code too; the preview is read once, below.
    m_boCargando = true;
    ChkReglasLocales->SetChecked(ajustes && ajustes->localRules);
    m_boCargando = false;
    LlenarReglasLocales();
    MostrarVistaPrevia();
}

// Position 0 is always the whole country, so a region stands in the combo one place after its
// place in the "regions" array. A code that matches no region leaves the whole country selected.
void TFrmFestivos::LlenarRegiones(const QString& pStRegion) {
    CmbRegion->Items().Clear();
    CmbRegion->Items().Add(QStringLiteral("(todo el país)"));
    int indice = 0;
    const int pais = CmbPais->ItemIndex();
    if (pais >= 0) {
        for (const json& region : m_jsPaises[static_cast<std::size_t>(pais)]["regions"]) {
            const int i = CmbRegion->Items().Add(Texto(region, "name"));
            indice = Texto(region, "code") == pStRegion ? i : indice;
        }
    }
    CmbRegion->SetItemIndex(indice);
    // Enabled only when there is something to choose besides the whole country.
    CmbRegion->setEnabled(CmbRegion->Items().Count() > 1);
}

void TFrmFestivos::LlenarReglasLocales() {
    // The rules are kept in the order of the grid rows, so that BtnCambiarReglaClick can find the
    // selected one by its row number. Both are refilled together for that reason.
    m_jsReglas = m_festivos.LocalRules(m_tipo.codEmpr);
    GrdReglasLocales->Clear();
    for (const json& entrada : m_jsReglas) {
        const json& regla = entrada["rule"];
        GrdReglasLocales->AddRow(
            {Texto(entrada, "id"), Texto(regla, "name"), DescribirReglaLocal(regla)});
    }
}

// Gives the choices on the screen, which may differ from the stored settings Cargar started from.
// No country means no settings at all.
std::optional<SHolidaySettings> TFrmFestivos::AjustesElegidos() const {
    const int pais = CmbPais->ItemIndex();
    if (pais < 0) {
        return std::nullopt;
    }
    const json& elegido = m_jsPaises[static_cast<std::size_t>(pais)];
    QString region;
    const int indice = CmbRegion->ItemIndex();
    // Position 0 is the whole country and leaves the region empty; position 3, for example, is
    // regions[2].
    if (indice > 0) {
        region = Texto(elegido["regions"][static_cast<std::size_t>(indice - 1)], "code");
    }
    return SHolidaySettings{Texto(elegido, "code"), region, ChkReglasLocales->Checked()};
}

void TFrmFestivos::MostrarVistaPrevia() {
    GrdVistaPrevia->Clear();
    // Emptied before the server is asked: if Preview throws, no rows of an earlier year or country
    // are left behind, and BitBtnAplicarClick refuses to send because m_jsVista is not an object.
    m_jsVista = json();
    const std::optional<SHolidaySettings> ajustes = AjustesElegidos();
    if (!ajustes) {
        LblResumen->SetCaption(QStringLiteral("Elija el país cuyas reglas sigue este tipo."));
        BitBtnAplicar->setEnabled(false);
        return;
    }
    m_jsVista = m_festivos.Preview(m_tipo, SpnAnio->Value(), 1, ajustes);
    const bool temporada = m_tipo.iniTipc == u"BP";
    int manuales = 0;
    for (const json& fila : m_jsVista["rows"]) {
        const json propuesto = fila.value("proposed", json());
        const json guardado = fila.value("stored", json());
        const QString estado = Texto(fila, "status");
        // Every row of the answer gets a grid row, in the same order, so grid row i is rows[i].
        // BitBtnAplicarClick relies on this; skipping or sorting rows here would make it send the
        // wrong days.
        const int i = GrdVistaPrevia->AddRow({FechaConDia(fila), Nombres(fila),
                                              NombreDeClase(propuesto, temporada),
                                              NombreDeClase(guardado, temporada), estado});
        GrdVistaPrevia->SetCellPicture(i, 3, DibujoDeClase(propuesto));
        GrdVistaPrevia->SetCellPicture(i, 4, DibujoDeClase(guardado));
        if (estado == u"manual") {
            // A day set by hand cannot be checked, so it is not among the rows sent. It is still
            // listed, and counted for the summary.
            GrdVistaPrevia->SetCheckable(i, false);
            ++manuales;
            continue;
        }
        // Days start checked except those that wait for a decree, which the person checks once it
        // is confirmed.
        GrdVistaPrevia->SetChecked(i, estado != u"sujeto a decreto");
    }
    // The first number counts all the rows, the manual ones included: 20 rows with 3 manual give
    // "20 días" and 3, not 17.
    const QString resumen =
        QStringLiteral("%1 días; puestos a mano, que no se cambian: %2. Los días «sujeto a "
                       "decreto» se marcan cuando el decreto los confirma.")
            .arg(GrdVistaPrevia->RowCount())
            .arg(manuales);
    // A year before the checked ones: the warning takes the place of the counts, which stay in
    // the hint.
    const QString aviso = Texto(m_jsVista, "notice");
    LblResumen->SetCaption(aviso.isEmpty() ? resumen : aviso);
    // Cleared when there is no notice; otherwise the counts of an earlier year would stay in the
    // hint.
    LblResumen->SetHint(aviso.isEmpty() ? QString() : resumen);
    // Enabled even when no row is checked: an apply with an empty list can still fill the year
    // through ChkGenerarAnio.
    BitBtnAplicar->setEnabled(true);
}

void TFrmFestivos::CmbPaisChange(QObject*) {
    // The region of the previous country is dropped, and the list is refilled before the preview,
    // which reads the region by its position in it.
    LlenarRegiones(QString());
    MostrarVistaPrevia();
}

void TFrmFestivos::CmbRegionChange(QObject*) {
    MostrarVistaPrevia();
}

void TFrmFestivos::SpnAnioChange(QObject*) {
    MostrarVistaPrevia();
}

void TFrmFestivos::ChkReglasLocalesClick(QObject*) {
    if (m_boCargando) {
        return;
    }
    MostrarVistaPrevia();
}

// Returns true only when the dialog ended with mrOk; the callers read the rules and the preview
// again only then. For a new rule pJsRegla is not used.
bool TFrmFestivos::EditarRegla(json pJsRegla, bool pBoNueva) {
    TFrmReglaLocal dialogo(this);
    // Mostrar refuses a rule the dialog cannot show as a fixed day of the year. Leaving here
    // avoids opening it on a rule it could not give back whole.
    if (!pBoNueva && !dialogo.Mostrar(pJsRegla)) {
        qv::ShowMessage(QStringLiteral("Esta regla no es un día fijo del año; bórrela y créela de "
                                       "nuevo, o cámbiela con qgncalen-server."));
        return false;
    }
    // The dialog stores the rule itself, so that a refusal leaves it open with what was typed.
    dialogo.Guardar = [this](const json& pJsNueva) {
        m_festivos.SaveLocalRule(m_tipo.codEmpr, pJsNueva);
    };
    return dialogo.ShowModal() == qv::mrOk;
}

void TFrmFestivos::BtnAnadirReglaClick(QObject*) {
    if (EditarRegla(json::object(), true)) {
        // The list goes first and the preview after it, as the new rule may change the proposed
        // days.
        LlenarReglasLocales();
        MostrarVistaPrevia();
    }
}

void TFrmFestivos::BtnCambiarReglaClick(QObject*) {
    const int fila = GrdReglasLocales->SelectedRow();
    if (fila < 0) {
        qv::ShowMessage(QStringLiteral("Seleccione la regla local que desea cambiar."));
        return;
    }
    // The rule is passed by value, so the edited copy does not depend on m_jsReglas, which
    // LlenarReglasLocales replaces afterwards.
    if (EditarRegla(m_jsReglas[static_cast<std::size_t>(fila)]["rule"], false)) {
        LlenarReglasLocales();
        MostrarVistaPrevia();
    }
}

void TFrmFestivos::BtnBorrarReglaClick(QObject*) {
    const int fila = GrdReglasLocales->SelectedRow();
    if (fila < 0) {
        qv::ShowMessage(QStringLiteral("Seleccione la regla local que desea borrar."));
        return;
    }
    const QString id = GrdReglasLocales->Cell(fila, 0);
    if (qv::MessageDlg(QStringLiteral("¿Borrar la regla local «%1» de la empresa?").arg(id),
                       qv::TMsgDlgType::mtConfirmation, qv::mbYes | qv::mbNo) != qv::mrYes) {
        return;
    }
    // If the server refuses, the exception leaves before the two reloads, and the grids keep what
    // they showed.
    m_festivos.DeleteLocalRule(m_tipo.codEmpr, id);
    LlenarReglasLocales();
    MostrarVistaPrevia();
}

// The rows sent are those the person left checked, as the preview gave them: the server checks
// them against the days stored now and refuses the whole apply when one changed meanwhile.
void TFrmFestivos::BitBtnAplicarClick(QObject*) {
    // The settings are read from the controls again; they match the preview because each change of
    // country, region, year or check has redrawn it.
    const std::optional<SHolidaySettings> ajustes = AjustesElegidos();
    if (!ajustes || !m_jsVista.is_object()) {
        qv::ShowMessage(QStringLiteral("Elija el país cuyas reglas sigue este tipo."));
        return;
    }
    // With three rows and the second unchecked, rows[0] and rows[2] are sent, each with all the
    // members the preview gave it, not just the ones shown in the grid.
    json filas = json::array();
    for (int i = 0; i < GrdVistaPrevia->RowCount(); ++i) {
        if (GrdVistaPrevia->Checked(i)) {
            filas.push_back(m_jsVista["rows"][static_cast<std::size_t>(i)]);
        }
    }
    json respuesta;
    try {
        respuesta = m_festivos.Apply(m_tipo, SpnAnio->Value(), 1, filas, ChkGenerarAnio->Checked(),
                                     ajustes);
    } catch (const SServerError& error) {
        // Only a conflict is dealt with here; any other error goes on to the caller with the
        // dialog still open and the checks untouched.
        if (error.Status() != 409) {
            throw;
        }
        // The days changed under the preview: it is shown again, so the person sees them now.
        qv::ShowError(error.Message());
        // Drawing the preview again sets the checks back to their starting state, so the person
        // has to repeat any change made to them before applying.
        MostrarVistaPrevia();
        return;
    }
    // A count missing from the answer is taken as 0. The message comes before the dialog closes,
    // while the year in SpnAnio is still the one applied.
    qv::ShowMessage(ResumenDeAplicar(m_tipo.codTipc, m_stNombre, SpnAnio->Value(),
                                     respuesta.value("written", 0), respuesta.value("filled", 0)));
    // Reached only after the server accepted the apply, so mrOk tells whoever opened the dialog
    // that it went through.
    SetModalResult(qv::mrOk);
}
