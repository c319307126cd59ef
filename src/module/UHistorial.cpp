// The history window of a calendar type.

#include "module/UHistorial.h"

#include "module/UExplicacion.h"
#include "module/UGnCalen.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"

using nlohmann::json;

namespace {

// The largest page the server gives: a year of a type is a few round trips at most.
constexpr int kPagina = 500;
// Sits at index 0 of the user list and is recognised by that position, not by its text.
const QString kTodos = QStringLiteral("(Todos)");

// Null or any other non-string value becomes empty text, so callers need no type check of their
// own.
QString Texto(const json& pValor) {
    return pValor.is_string() ? QString::fromStdString(pValor.get<std::string>()) : QString();
}

// A side of the change with no values, sent as null, shows "-". Values holding nom_tipc belong to
// the type itself and show its name; any others must carry both tip_dias and ind_labo, because the
// const operator[] does not add a missing key.
QString ClaseDe(const json& pValores, bool pBoTemporada) {
    if (!pValores.is_object()) {
        return QStringLiteral("-");
    }
    if (pValores.contains("nom_tipc")) {
        return QStringLiteral("«%1»").arg(Texto(pValores["nom_tipc"]));
    }
    return NombreDeClaseDeDia(Texto(pValores["tip_dias"]), Texto(pValores["ind_labo"]),
                              pBoTemporada);
}

QPixmap DibujoDe(const json& pValores) {
    if (!pValores.is_object() || !pValores.contains("tip_dias")) {
        return {};
    }
    const QString tipo = Texto(pValores["tip_dias"]);
    const QString laborable = Texto(pValores["ind_labo"]);
    // ElegirBitmapDia takes single letters, so blank or longer codes get no picture, while ClaseDe
    // still shows their text.
    if (tipo.size() != 1 || laborable.size() != 1) {
        return {};
    }
    return ElegirBitmapDia(tipo[0], laborable[0]).Pixmap();
}

// Where a change came from, as the list names it.
QString NombreDeOrigen(const json& pCambio) {
    // An absent origin is replaced by null, which Texto turns into empty text; that matches no
    // case below and ends as "Desconocido".
    const QString origen = Texto(pCambio.value("origin", json()));
    const QString referencia = Texto(pCambio.value("origin_ref", json()));
    if (origen == u"editor") {
        return QStringLiteral("Edición");
    }
    if (origen == u"predeterminado") {
        return QStringLiteral("Predeterminado");
    }
    if (origen == u"reglas") {
        return QStringLiteral("Reglas (generación %1)").arg(referencia);
    }
    if (origen == QString::fromUtf8("año")) {
        return QStringLiteral("Generar año");
    }
    if (origen == QString::fromUtf8("importación")) {
        return referencia.isEmpty() ? QStringLiteral("Importación")
                                    : QStringLiteral("Importación de %1").arg(referencia);
    }
    if (origen == u"sql") {
        return QStringLiteral("EjecutarSQL");
    }
    if (origen == QString::fromUtf8("administración")) {
        return QStringLiteral("Administración");
    }
    if (origen == QString::fromUtf8("restauración")) {
        return QStringLiteral("Restauración");
    }
    return QStringLiteral("Desconocido");
}

// "2024-05-01" becomes "01/05/2024"; text that is not an ISO date is returned unchanged, so the
// list still shows what was received.
QString FechaLegible(const QString& pStIso) {
    const QDate fecha = QDate::fromString(pStIso, Qt::ISODate);
    return fecha.isValid() ? fecha.toString(QStringLiteral("dd/MM/yyyy")) : pStIso;
}

} // namespace

// Both ends belong to the interval. For 15 February 2024 the month scope gives 1 to 29 February
// and the year scope 1 January to 31 December.
std::pair<QDate, QDate> IntervaloDelAlcance(TAlcanceHistorial pAlcance, const QDate& pDia) {
    switch (pAlcance) {
    case TAlcanceHistorial::Dia:
        return {pDia, pDia};
    case TAlcanceHistorial::Mes:
        return {QDate(pDia.year(), pDia.month(), 1),
                QDate(pDia.year(), pDia.month(), pDia.daysInMonth())};
    case TAlcanceHistorial::Anio:
        return {QDate(pDia.year(), 1, 1), QDate(pDia.year(), 12, 31)};
    }
    // Reached only by a value outside the enum, such as a cast of index -1 when no radio item is
    // chosen; it then acts as the day scope.
    return {pDia, pDia};
}

// pBoTemporada changes the words for H and D only: D with N gives "Temporada Alta, no laborable"
// when it is set and "Dominical, no laborable" otherwise. An unknown kind is shown as stored, and
// a flag other than S or N adds nothing.
QString NombreDeClaseDeDia(const QString& pStTipo, const QString& pStLaborable, bool pBoTemporada) {
    QString clase;
    if (pStTipo == u"H") {
        clase = pBoTemporada ? QStringLiteral("Temporada Baja") : QStringLiteral("Hábil");
    } else if (pStTipo == u"D") {
        clase = pBoTemporada ? QStringLiteral("Temporada Alta") : QStringLiteral("Dominical");
    } else if (pStTipo == u"F") {
        clase = QStringLiteral("Festivo");
    } else if (pStTipo.isEmpty()) {
        // Without a kind the flag is left out as well.
        return QStringLiteral("-");
    } else {
        clase = pStTipo;
    }
    if (pStLaborable == u"S") {
        return clase + QStringLiteral(", laborable");
    }
    if (pStLaborable == u"N") {
        return clase + QStringLiteral(", no laborable");
    }
    return clase;
}

QString NombreDeOperacion(const QString& pStOperacion) {
    if (pStOperacion == u"insert") {
        return QStringLiteral("Alta");
    }
    if (pStOperacion == u"update") {
        return QStringLiteral("Cambio");
    }
    if (pStOperacion == u"delete") {
        return QStringLiteral("Baja");
    }
    return pStOperacion;
}

TFrmHistorial::TFrmHistorial(SDCOMConnection& pConexion, TTipoDelHistorial pTipo, QWidget* parent)
    : qv::TForm(parent, QStringLiteral("FrmHistorial")), m_conexion(pConexion),
      m_tipo(std::move(pTipo)) {
    Position = qv::TPosition::poOwnerFormCenter;
    SetCaption(QStringLiteral("Historial de cambios"));
    SetClientSize(800, 400);
    KeyPreview = true;

    LblTipo = new qv::TLabel(this, QStringLiteral("LblTipo"));
    LblTipo->SetBounds(8, 8, 784, 17);
    LblTipo->SetCaption(QStringLiteral("Tipo de calendario %1 %2  %3")
                            .arg(m_tipo.IniTipc)
                            .arg(m_tipo.TipoCalendario)
                            .arg(m_tipo.Nombre));

    RdGrpAlcance = new qv::TRadioGroup(this, QStringLiteral("RdGrpAlcance"));
    RdGrpAlcance->SetCaption(QStringLiteral("Mostrar"));
    RdGrpAlcance->SetBounds(8, 30, 420, 44);
    RdGrpAlcance->SetColumns(3);
    RdGrpAlcance->SetItems({QStringLiteral("&Día %1").arg(m_tipo.Dia.toString("dd/MM/yyyy")),
                            QStringLiteral("&Mes mostrado"), QStringLiteral("&Año mostrado")});
    // Consultar casts the item index straight to TAlcanceHistorial, so the radio items must stay
    // in the order of the enum's values.
    RdGrpAlcance->SetItemIndex(static_cast<int>(TAlcanceHistorial::Dia));
    // Assigned after the initial selection, so that setting it cannot start a query before the
    // list and the user combo exist.
    RdGrpAlcance->OnClick = [this](QObject* s) { RdGrpAlcanceClick(s); };

    LblUsuario = new qv::TLabel(this, QStringLiteral("LblUsuario"));
    LblUsuario->SetBounds(448, 48, 52, 17);
    LblUsuario->SetCaption(QStringLiteral("Usuario:"));
    CmbBxUsuario = new qv::TComboBox(this, QStringLiteral("CmbBxUsuario"));
    CmbBxUsuario->SetBounds(504, 44, 120, 23);
    CmbBxUsuario->OnChange = [this](QObject* s) { CmbBxUsuarioChange(s); };

    // The weekday defaults the editor stores for a month nobody changed are nobody's choice:
    // they are listed only when asked for.
    ChkBxPredeterminados = new qv::TCheckBox(this, QStringLiteral("ChkBxPredeterminados"));
    ChkBxPredeterminados->SetBounds(636, 46, 156, 19);
    ChkBxPredeterminados->SetCaption(QStringLiteral("Ver &predeterminados"));
    // Shares the scope's handler because this choice, too, is part of the request and needs a new
    // read from the server.
    ChkBxPredeterminados->OnClick = [this](QObject* s) { RdGrpAlcanceClick(s); };

    LsVwCambios = new qv::TListView(this, QStringLiteral("LsVwCambios"));
    LsVwCambios->SetBounds(8, 82, 784, 272);
    LsVwCambios->SetPictureSize(QSize(30, 12));
    // Listar passes texts and pictures by position, so a column added or moved here must be
    // changed in both of its lists.
    LsVwCambios->SetColumns({{QStringLiteral("Fecha y hora"), 140},
                             {QStringLiteral("Usuario"), 64},
                             {QStringLiteral("Cambio"), 58},
                             {QStringLiteral("Día"), 78},
                             {QStringLiteral("Antes"), 150},
                             {QStringLiteral("Después"), 150},
                             {QStringLiteral("Equipo"), 64},
                             {QStringLiteral("Origen"), 76}});

    LblResumen = new qv::TLabel(this, QStringLiteral("LblResumen"));
    LblResumen->SetBounds(8, 368, 500, 17);
    CrearPuestaAtras();

    BitBtnCerrar = new qv::TBitBtn(this, QStringLiteral("BitBtnCerrar"));
    BitBtnCerrar->SetKind(qv::TBitBtnKind::bkClose);
    BitBtnCerrar->ModalResult = qv::mrOk;
    BitBtnCerrar->Cancel = true;
    BitBtnCerrar->SetBounds(712, 364, 80, 25);

    // Comes after the controls under the list, since it shifts those that exist by then; one
    // created later would keep its place and could overlap the box. Consultar needs the finished
    // controls too, and an exception from it leaves the constructor.
    CrearExplicacion();
    Consultar();
    MostrarExplicacion();
}

// The box goes under the list, across the window's width, and what was under the list moves
// down by as much: the window grows taller, so it still fits a screen the main form fits.
void TFrmHistorial::CrearExplicacion() {
    constexpr int kAlto = 150;
    constexpr int kMargen = 8;
    // bottom() is the last row inside the rectangle: a list at 82 with height 272 ends at 353,
    // hence the + 1 when the box is placed, at 362.
    const int bajoLaLista = LsVwCambios->geometry().bottom();
    // Direct children only: nested controls are positioned relative to their parent and move along
    // with it, so shifting them as well would displace them twice.
    for (QWidget* hijo : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (hijo->y() > bajoLaLista) {
            hijo->move(hijo->x(), hijo->y() + kAlto + kMargen);
        }
    }
    // Grows by the same 158 pixels as the shift, from 400 to 558, so the margin below the moved
    // controls is kept.
    SetClientSize(ClientWidth(), ClientHeight() + kAlto + kMargen);
    // Created after the loop, so the box itself is never among the controls that are shifted.
    GrpBxExplicacion = new qv::TGroupBox(this, QStringLiteral("GrpBxExplicacion"));
    GrpBxExplicacion->SetCaption(QStringLiteral("De dónde viene el día"));
    GrpBxExplicacion->SetBounds(8, bajoLaLista + 1 + kMargen, LsVwCambios->width(), kAlto);
    LblExplicacion = new qv::TLabel(GrpBxExplicacion, QStringLiteral("LblExplicacion"));
    LblExplicacion->SetBounds(8, 18, LsVwCambios->width() - 16, kAlto - 24);
    LblExplicacion->setWordWrap(true);
    LblExplicacion->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LblExplicacion->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

// A failure to explain is said in the box: the list beside it still holds what was read.
void TFrmHistorial::MostrarExplicacion() {
    // The explanation is for m_tipo.Dia whatever scope is chosen, so Consultar has no need to
    // renew it.
    const TDiaAExplicar dia{m_tipo.Empresa, m_tipo.IniTipc, m_tipo.TipoCalendario, m_tipo.Dia};
    try {
        LblExplicacion->SetCaption(TextoDeExplicacion(PedirExplicacion(m_conexion, dia)));
    } catch (const std::exception& error) {
        LblExplicacion->SetCaption(QStringLiteral("No se pudo leer de dónde viene el día %1: %2")
                                       .arg(m_tipo.Dia.toString(QStringLiteral("dd/MM/yyyy")),
                                            QString::fromUtf8(error.what())));
    }
}

void TFrmHistorial::RdGrpAlcanceClick(QObject*) {
    Consultar();
}

// Filters the changes already held in m_cambios; no request is made.
void TFrmHistorial::CmbBxUsuarioChange(QObject*) {
    Listar();
}

// Reads the chosen scope completely before replacing what the window holds. Exceptions from the
// connection are not caught here and pass on to the caller.
void TFrmHistorial::Consultar() {
    const auto alcance = static_cast<TAlcanceHistorial>(RdGrpAlcance->ItemIndex());
    const auto [desde, hasta] = IntervaloDelAlcance(alcance, m_tipo.Dia);
    json pedido = {{"cod_empr", m_tipo.Empresa},
                   {"ini_tipc", m_tipo.IniTipc.toStdString()},
                   {"cod_tipc", m_tipo.TipoCalendario},
                   {"from", desde.toString(Qt::ISODate).toStdString()},
                   {"to", hasta.toString(Qt::ISODate).toStdString()},
                   {"limit", kPagina},
                   {"include_defaults", ChkBxPredeterminados->Checked()}};
    // Pages gather in a local array, so a failure halfway leaves m_cambios and the rows listed
    // from it as they were.
    json cambios = json::array();
    // Each reply's "next" is sent back as "before" until it is absent or null. With full pages,
    // 1200 changes would take three calls, of 500, 500 and 200.
    for (;;) {
        const json pagina = m_conexion.Call("POST", "/v1/history", pedido);
        for (const json& cambio : pagina["changes"]) {
            cambios.push_back(cambio);
        }
        if (!pagina.contains("next") || pagina["next"].is_null()) {
            break;
        }
        // Only this key changes between calls; scope, type and defaults must stay the same for the
        // pages to belong together.
        pedido["before"] = pagina["next"];
    }
    // From here until Listar ends, m_filas still holds positions in the old array, so the two must
    // not be used together in between.
    m_cambios = std::move(cambios);
    // Must precede Listar, which filters by the combo's selection; a user no longer present has to
    // fall back to all users first.
    LlenarUsuarios();
    Listar();
}

// The users who changed something in the scope; the one chosen stays chosen while it is listed.
void TFrmHistorial::LlenarUsuarios() {
    // Taken before the items are cleared, as the selection would be lost with them. Index 0 or
    // none leaves the text empty, meaning all users.
    const QString elegido = CmbBxUsuario->ItemIndex() > 0 ? CmbBxUsuario->Text() : QString();
    QStringList usuarios;
    for (const json& cambio : m_cambios) {
        const QString usuario = Texto(cambio["user"]);
        if (!usuarios.contains(usuario)) {
            usuarios << usuario;
        }
    }
    usuarios.sort();
    CmbBxUsuario->Items().Clear();
    CmbBxUsuario->Items().Add(kTodos);
    for (const QString& usuario : usuarios) {
        CmbBxUsuario->Items().Add(usuario);
    }
    const int indice = static_cast<int>(usuarios.indexOf(elegido));
    // The + 1 makes room for kTodos: a user at position 1 of the sorted names is item 2 of the
    // combo. A user missing from the new scope gives -1 and selects item 0.
    CmbBxUsuario->SetItemIndex(elegido.isEmpty() || indice < 0 ? 0 : indice + 1);
}

// Rebuilds the rows and m_filas together. If the filter keeps changes 0, 3 and 4, m_filas is {0,
// 3, 4} and row 1 stands for m_cambios[3].
void TFrmHistorial::Listar() {
    const QString usuario = CmbBxUsuario->ItemIndex() > 0 ? CmbBxUsuario->Text() : QString();
    LsVwCambios->Clear();
    m_filas.clear();
    for (std::size_t indice = 0; indice < m_cambios.size(); ++indice) {
        const json& cambio = m_cambios[indice];
        if (!usuario.isEmpty() && Texto(cambio["user"]) != usuario) {
            continue;
        }
        // Added once for each row, in the same order as AddItem, which is what keeps row numbers
        // and m_filas aligned.
        m_filas.push_back(indice);
        const QString hora = Texto(cambio["at"]);
        const QDateTime momento = QDateTime::fromString(hora, Qt::ISODate);
        // Eight texts and eight pictures, matched by position; only "Antes" and "Después" can
        // carry a picture. A time that does not parse is shown as received, and a change without
        // fec_cale concerns the type and not a day.
        LsVwCambios->AddItem(
            {momento.isValid() ? momento.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : hora,
             Texto(cambio["user"]), NombreDeOperacion(Texto(cambio["operation"])),
             cambio.contains("fec_cale") ? FechaLegible(Texto(cambio["fec_cale"]))
                                         : QStringLiteral("(tipo)"),
             ClaseDe(cambio["before"], m_tipo.Temporada),
             ClaseDe(cambio["after"], m_tipo.Temporada), Texto(cambio["client"]),
             NombreDeOrigen(cambio)},
            {QPixmap(), QPixmap(), QPixmap(), QPixmap(), DibujoDe(cambio["before"]),
             DibujoDe(cambio["after"]), QPixmap(), QPixmap()});
    }
    // Counts the rows left after the user filter, not the changes read.
    const int listados = LsVwCambios->Count();
    // Nothing here sorts: "el más reciente primero" rests on the order in which the server returns
    // the changes, which Consultar keeps by appending page after page.
    LblResumen->SetCaption(
        listados == 0   ? QStringLiteral("Sin cambios en lo que se muestra.")
        : listados == 1 ? QStringLiteral("1 cambio, el más reciente primero.")
                        : QStringLiteral("%1 cambios, el más reciente primero.").arg(listados));
}
