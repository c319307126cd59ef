// Day classification and saving: the grid's context menu, the day-kind radio group and the
// working-day check box all change the selected day in the month table; "&Guardar" writes
// the flagged days and reads the month back.

#include "module/UGnCalen.h"

namespace {

constexpr int kPosHabil = 0;
constexpr int kPosDominical = 1;
constexpr int kPosFestivo = 2;
constexpr int kPosLaborable = 4;

const QString kTipos[] = {QStringLiteral("H"), QStringLiteral("D"), QStringLiteral("F")};

// The commands act on the selected day only while a month is shown; before the first type is
// loaded there is no day to change.
bool HayDiaSeleccionado() {
    return gWdDiaSeleccionado >= 1 && gWdDiaSeleccionado <= gSmDiasMes;
}

std::int16_t DiaSeleccionado() {
    return static_cast<std::int16_t>(gWdDiaSeleccionado);
}

} // namespace

void TFrmGnCalen::PppMenuDiasPopup(QObject*) {
    if (!HayDiaSeleccionado()) {
        return;
    }
    const TRcIndicadores& dia = gArregloDeDias[gWdDiaSeleccionado];
    const int marcado = dia.TipoDia == kTipos[0]   ? kPosHabil
                        : dia.TipoDia == kTipos[1] ? kPosDominical
                        : dia.TipoDia == kTipos[2] ? kPosFestivo
                                                   : -1;
    if (marcado >= 0) {
        for (int pos = kPosHabil; pos <= kPosFestivo; ++pos) {
            PppMenuDias->Items(pos)->SetChecked(pos == marcado);
        }
    }
    PppMenuDias->Items(kPosLaborable)->SetChecked(dia.Laborable.startsWith(u'S'));
}

// The radio group's click writes the kind when the index moves; when it was already there no
// click comes, so the kind is written here too (an equal value is ignored by the table).
void TFrmGnCalen::ElegirTipoDeDia(int pInPosicion) {
    RdGrpTipoDia->SetItemIndex(pInPosicion);
    if (!HayDiaSeleccionado()) {
        return;
    }
    ModificarArregloDeDias(DiaSeleccionado(), u'T', kTipos[pInPosicion]);
}

void TFrmGnCalen::MnItmHbilClick(QObject*) {
    ElegirTipoDeDia(kPosHabil);
}

void TFrmGnCalen::MnItmDominicalClick(QObject*) {
    ElegirTipoDeDia(kPosDominical);
}

void TFrmGnCalen::MnItmFestivoClick(QObject*) {
    ElegirTipoDeDia(kPosFestivo);
}

void TFrmGnCalen::MnItmLaborableClick(QObject*) {
    MnItmLaborable->SetChecked(!MnItmLaborable->Checked());
    ChkBxLaborable->SetChecked(!ChkBxLaborable->Checked());
}

void TFrmGnCalen::RdGrpTipoDiaClick(QObject*) {
    const int indice = RdGrpTipoDia->ItemIndex();
    if (indice < kPosHabil || indice > kPosFestivo || !HayDiaSeleccionado()) {
        return;
    }
    ModificarArregloDeDias(DiaSeleccionado(), u'T', kTipos[indice]);
}

void TFrmGnCalen::ChkBxLaborableClick(QObject*) {
    if (!HayDiaSeleccionado()) {
        return;
    }
    ModificarArregloDeDias(DiaSeleccionado(), u'L',
                           ChkBxLaborable->Checked() ? QStringLiteral("S") : QStringLiteral("N"));
}

// With no calendar type shown (the date controls hidden by a company switch, a dialog or a
// load that failed) there is no month to read back: filling it then would take whatever type
// row the dataset stands on, and its flagged defaults would later be written to a type nobody
// chose. With a type shown the month is read again even when its last read failed and left the
// table cleared, so the user can retry it from here.
void TFrmGnCalen::BitBtnAceptaClick(QObject*) {
    GrabarArregloDeDias();
    if (DrwCalPrincipal->isHidden()) {
        return;
    }
    LimpiarArregloDeDias();
    LlenarMesConstruido();
    DrwCalPrincipal->Repaint();
}
