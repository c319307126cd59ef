// The three buttons of the calendar-type strip. This file belongs to the developer of the
// calendar-type dialogs (TFrmTipca, TFrmTipcaEdit, TFrmTipcaDel): replace these bodies with
// the real ones. Until then each button saves the pending days and says that its dialog is
// not part of this build, so no click is lost silently.

#include "UGnCalen.h"

#include <TDialogs.h>

namespace {

void AvisarDialogoAusente(const QString& pStDialogo) {
    qv::ShowMessage(
        QStringLiteral("El diálogo %1 no está disponible en esta compilación del módulo.")
            .arg(pStDialogo));
}

} // namespace

void TFrmGnCalen::BtnNuevoTipcaClick(QObject*) {
    GrabarArregloDeDias();
    AvisarDialogoAusente(QStringLiteral("\"Añadir nuevo Tipo de Calendario\""));
}

void TFrmGnCalen::BtnEditarClick(QObject*) {
    GrabarArregloDeDias();
    AvisarDialogoAusente(QStringLiteral("\"Editar Tipos de Calendario\""));
}

void TFrmGnCalen::BtnBorrarClick(QObject*) {
    GrabarArregloDeDias();
    AvisarDialogoAusente(QStringLiteral("\"Borrar Tipo de Calendario\""));
}
