// Month navigation and drawing: when the shown month changes the table is saved, cleared and
// refilled; each day cell gets the picture of its kind and working flag; the date group box
// follows the selected day.

#include "module/UGnCalen.h"

#include "module/DGnCalen.h"
#include "module/UGnCalenVivo.h"
#include "module/UtilQuorva/UtilQuorvaFechas.h"

#include <QLocale>

// Keeps the month grid, its year and month selectors and the date box in step. The selectors only
// set a new date on DrwCalPrincipal; DrwCalPrincipalChange then compares year, month, company and
// type with the gSm...Ant globals, which say what gArregloDeDias holds, and rebuilds the table on
// a difference. FijarLimitesDelMes must run between the clearing and LlenarMesConstruido, which
// takes the month it records from gTDPrimerDia. Painting reads the table by day number, and
// RefrescarFechaGlobal renews the date box when its data changes under an unchanged date.
std::unique_ptr<qv::TBitmap> gBmHabLab;
std::unique_ptr<qv::TBitmap> gBmDomLab;
std::unique_ptr<qv::TBitmap> gBmFesLab;
std::unique_ptr<qv::TBitmap> gBmHabNol;
std::unique_ptr<qv::TBitmap> gBmDomNol;
std::unique_ptr<qv::TBitmap> gBmFesNol;

namespace {

// Empty text gives a null QChar, which ElegirBitmapDia matches to no picture; front() must not be
// called on an empty string.
QChar PrimeraLetra(const QString& pStTexto) {
    return pStTexto.isEmpty() ? QChar() : pStTexto.front();
}

// The day of the month a cell shows, or 0 for header and blank cells.
int DiaDeTextoDeCelda(const QString& pStTexto) {
    // The first character must be 1 to 9, which turns away signs and leading zeros that toInt
    // would accept.
    if (pStTexto.isEmpty() || pStTexto.front() < u'1' || pStTexto.front() > u'9') {
        return 0;
    }
    bool valido = false;
    const int dia = pStTexto.toInt(&valido);
    // The result is used directly as an index into gArregloDeDias, so a number above kDias also
    // becomes 0.
    return valido && dia >= 1 && dia <= TArregloDeDias::kDias ? dia : 0;
}

std::int16_t CodigoActual(const qv::TField* pCampo) {
    return static_cast<std::int16_t>(pCampo->AsInteger());
}

} // namespace

// The returned reference is to a shared bitmap, not a copy. For example 'F' with 'N' gives
// gBmFesNol, while an unknown kind or flag gives the empty kNinguno.
const qv::TBitmap& ElegirBitmapDia(QChar pChTipoDia, QChar pChLaborable) {
    static const qv::TBitmap kNinguno;
    const bool laborable = pChLaborable == u'S';
    if (!laborable && pChLaborable != u'N') {
        return kNinguno;
    }
    // Points at the owning pointer, not the bitmap, so that a picture not loaded yet can be told
    // apart at the end.
    const std::unique_ptr<qv::TBitmap>* elegido = nullptr;
    switch (pChTipoDia.unicode()) {
    case u'H':
        elegido = laborable ? &gBmHabLab : &gBmHabNol;
        break;
    case u'D':
        elegido = laborable ? &gBmDomLab : &gBmDomNol;
        break;
    case u'F':
        elegido = laborable ? &gBmFesLab : &gBmFesNol;
        break;
    default:
        return kNinguno;
    }
    return *elegido ? **elegido : kNinguno;
}

QString TextoFechaLarga(qv::TDateTime pTDFecha) {
    const QDate fecha = pTDFecha.ToQDate();
    const QLocale sistema = QLocale::system();
    if (sistema.language() == QLocale::Spanish) {
        return sistema.toString(fecha, QLocale::LongFormat);
    }
    // The quotes keep the d of "de" from being read as a day field: 2024-05-01 gives "miércoles, 1
    // de mayo de 2024".
    return QLocale(QLocale::Spanish).toString(fecha, QStringLiteral("dddd, d 'de' MMMM 'de' yyyy"));
}

void TFrmGnCalen::DrwCalPrincipalChange(QObject*) {
    const qv::TDateTime fecha = DrwCalPrincipal->CalendarDate();
    const int anio = AnioDeFecha(fecha);
    const int mes = MesDeFecha(fecha);
    bool reconstruir = false;
    if (anio != gSmYearAnt) {
        reconstruir = true;
        SpnEdtYear->SetValue(anio);
    }
    if (mes != gSmMonthAnt) {
        reconstruir = true;
        CmbBxMonth->SetItemIndex(mes - 1);
    }
    const TDtmGnCalen& dtm = *DtmGnCalen;
    reconstruir = reconstruir || CodigoActual(dtm.QryGnTipcacod_empr) != gSmCodEmprAnt ||
                  CodigoActual(dtm.QryGnTipcacod_tipc) != gSmCodTipcAnt;
    // Only the day moved within the same month and type: the table stays, unsaved changes
    // included, and just the limits and selected day are renewed.
    if (!reconstruir) {
        FijarLimitesDelMes();
        return;
    }
    // The table still describes the month and type shown so far: they are saved first.
    GrabarArregloDeDias();
    // If the save throws, this is not reached and the remembered month is not moved here, so a
    // later change still sees a difference.
    LimpiarArregloDeDias();
    FijarLimitesDelMes();
    LlenarMesConstruido();
}

void TFrmGnCalen::LlenarMesConstruido() {
    try {
        LlenarArregloDeDias();
    } catch (...) {
        // The read failed and left the table empty: the next change of the grid reads again.
        gSmYearAnt = 0;
        // FijarLimitesDelMes has already recorded the new month by now; as no date has month 0,
        // the next comparison is sure to differ.
        gSmMonthAnt = 0;
        RefrescarFechaGlobal();
        throw;
    }
    gSmYearAnt = static_cast<std::int16_t>(AnioDeFecha(gTDPrimerDia));
    gSmMonthAnt = static_cast<std::int16_t>(MesDeFecha(gTDPrimerDia));
    // Company and type are recorded only after a successful read.
    gSmCodEmprAnt = gRcCabeza.Empresa;
    gSmCodTipcAnt = gRcCabeza.TipoCalendario;
    RefrescarFechaGlobal();
}

// For 15 February 2024 this gives 29 days, limits of the 1st and the 29th, and 15 as the selected
// day.
void TFrmGnCalen::FijarLimitesDelMes() {
    const qv::TDateTime fecha = DrwCalPrincipal->CalendarDate();
    const qv::TDateTime ultimo = UltimoDiaDelMes(fecha);
    gSmDiasMes = static_cast<std::int16_t>(DiaDeFecha(ultimo));
    gTDPrimerDia = PrimerDiaDelMes(fecha);
    gTDUltimoDia = ultimo;
    gSmYearAnt = static_cast<std::int16_t>(AnioDeFecha(fecha));
    gSmMonthAnt = static_cast<std::int16_t>(MesDeFecha(fecha));
    gWdDiaSeleccionado = DiaDeFecha(fecha);
}

void TFrmGnCalen::DrwCalPrincipalDrawCell(QObject*, int Col, int Row, const QRect&,
                                          TGridDrawState) {
    // Runs for each painted cell, but returns at once while the date is the one already described.
    GrpBxFechaAsignarFechaGlobal();
    const int k = DiaDeTextoDeCelda(DrwCalPrincipal->GetCellText(Col, Row));
    if (k == 0) {
        return;
    }
    const TRcIndicadores& dia = gArregloDeDias[k];
    if (dia.Fecha.Value() == 0.0) {
        return;
    }
    DrwCalPrincipal->PasteBitmap(
        dia.Fecha, ElegirBitmapDia(PrimeraLetra(dia.TipoDia), PrimeraLetra(dia.Laborable)));
    // A day another user stored while this one had it changed keeps this user's picture,
    // framed.
    if (gMpCambiosAjenos.count(k) > 0) {
        DrwCalPrincipal->FrameCell(dia.Fecha, QColor(0xE0, 0x6C, 0x00));
    }
}

void TFrmGnCalen::SpnEdtYearChange(QObject*) {
    const qv::TDateTime fecha = DrwCalPrincipal->CalendarDate();
    const int anio = SpnEdtYear->Value();
    // Also ends the echo when DrwCalPrincipalChange writes the calendar's own year into the
    // spinner.
    if (AnioDeFecha(fecha) == anio) {
        return;
    }
    DrwCalPrincipal->SetCalendarDate(ConstruirFecha(static_cast<std::uint16_t>(anio),
                                                    static_cast<std::int16_t>(MesDeFecha(fecha)),
                                                    DiaDeFecha(fecha)));
}

void TFrmGnCalen::CmbBxMonthChange(QObject*) {
    const qv::TDateTime fecha = DrwCalPrincipal->CalendarDate();
    const int indice = CmbBxMonth->ItemIndex();
    if (indice < 0 || MesDeFecha(fecha) == indice + 1) {
        return;
    }
    const int mes = indice + 1;
    const int anio = AnioDeFecha(fecha);
    const int ultimo = DiaDeFecha(UltimoDiaDelMes(qv::TDateTime::EncodeDate(anio, mes, 1)));
    // The day is cut to the new month's length: from 31 January, index 3 gives month 4, whose last
    // day is 30, so 30 April is set.
    const int dia = std::min<int>(DiaDeFecha(fecha), ultimo);
    DrwCalPrincipal->SetCalendarDate(qv::TDateTime::EncodeDate(anio, mes, dia));
    DrwCalPrincipal->Repaint();
}

void TFrmGnCalen::CambiarMes(int pInPaso) {
    // Only the month is taken from the sum: the year moves with SpnEdtYear alone.
    const qv::TDateTime siguiente = SumaAFecha(static_cast<std::int16_t>(pInPaso), u'm',
                                               DrwCalPrincipal->CalendarDate(), false);
    // December 2024 plus one month is January 2025, but only index 0 is used, so January 2024 is
    // shown.
    CmbBxMonth->SetItemIndex(MesDeFecha(siguiente) - 1);
    // Does nothing more if setting the index has already moved the calendar, since the months then
    // match.
    CmbBxMonthChange(CmbBxMonth);
}

void TFrmGnCalen::SpnBtnMonthUpClick(QObject*) {
    CambiarMes(1);
}

void TFrmGnCalen::SpnBtnMonthDownClick(QObject*) {
    CambiarMes(-1);
}

void TFrmGnCalen::GrpBxFechaAsignarFechaGlobal() {
    const qv::TDateTime fecha = DrwCalPrincipal->CalendarDate();
    if (fecha == gTDFechaGlobalAnt) {
        return;
    }
    // Guards the table lookups below; the date is still remembered, so the empty box is not
    // rebuilt for each cell.
    if (gWdDiaSeleccionado < 1 || gWdDiaSeleccionado > gSmDiasMes) {
        GrpBxFecha->SetCaption(QString());
        RdGrpTipoDia->SetItemIndex(-1);
        ChkBxLaborable->SetEnabled(false);
        gTDFechaGlobalAnt = fecha;
        return;
    }
    GrpBxFecha->SetCaption(QStringLiteral(" ") + TextoFechaLarga(fecha) + QStringLiteral(" "));
    // An entry without its date (a read of the month failed and left the table cleared) has no
    // kind or flag to show, and the controls must not write into it until the month is read.
    if (gArregloDeDias[gWdDiaSeleccionado].Fecha.Value() == 0.0) {
        RdGrpTipoDia->SetItemIndex(-1);
        ChkBxLaborable->SetEnabled(false);
        gTDFechaGlobalAnt = fecha;
        return;
    }
    const QString tipo = gArregloDeDias[gWdDiaSeleccionado].TipoDia;
    // These positions must match the order of the items in RdGrpTipoDia.
    const int indice = tipo == u"H" ? 0 : tipo == u"D" ? 1 : tipo == u"F" ? 2 : -1;
    if (indice >= 0) {
        RdGrpTipoDia->SetItemIndex(indice);
    }
    // With gBoUsuaAudi set the box is not enabled here, though its tick still follows the day's
    // flag.
    if (!gBoUsuaAudi) {
        ChkBxLaborable->SetEnabled(true);
    }
    ChkBxLaborable->SetChecked(gArregloDeDias[gWdDiaSeleccionado].Laborable.startsWith(u'S'));
    gTDFechaGlobalAnt = fecha;
}

void TFrmGnCalen::RefrescarFechaGlobal() {
    // A value far from any calendar date makes the equality test fail, forcing the box to be
    // filled again for the same day.
    gTDFechaGlobalAnt = qv::TDateTime(-1.0e9);
    GrpBxFechaAsignarFechaGlobal();
}

void TFrmGnCalen::ActivarControlesDeFecha(bool pBoActivar) {
    const std::array<QWidget*, 5> controles = {SpnEdtYear, CmbBxMonth, SpnBtnMonth, DrwCalPrincipal,
                                               GrpBxFecha};
    for (QWidget* control : controles) {
        control->setEnabled(pBoActivar);
        control->setVisible(pBoActivar);
    }
    BtnFestivos->setEnabled(pBoActivar && !gBoUsuaAudi);
    BtnAnio->setEnabled(pBoActivar);
    BtnHistorial->setEnabled(pBoActivar);
    BtnArchivos->setEnabled(pBoActivar);
}
