// "Archivos..." on the calendar-type strip: the pending days are saved first, so the export
// holds them and the import's preview compares the file with them; after an import that wrote
// days the month shown is read again.

#include "module/UGnCalen.h"

#include "module/DGnCalen.h"
#include "module/UArchivos.h"

void TFrmGnCalen::BtnArchivosClick(QObject*) {
    GrabarArregloDeDias();
    if (QvCmbCdgTipca->ItemIndex() < 0 || DtmGnCalen == nullptr) {
        throw qv::Exception(QStringLiteral("Elija un tipo de calendario de la lista."));
    }
    const TDtmGnCalen& dtm = *DtmGnCalen;
    const SCalendarKey tipo{dtm.QryGnTipcacod_empr->AsInteger(), dtm.QryGnTipcaini_tipc->AsString(),
                            dtm.QryGnTipcacod_tipc->AsInteger()};
    TFrmArchivos dialogo(this, *DCOMCnction, tipo, dtm.QryGnTipcanom_tipc->AsString().trimmed(),
                         gBoUsuaAudi, SpnEdtYear->Value());
    dialogo.ShowModal();
    if (dialogo.Grabado() && gSmDiasMes > 0) {
        ReleerMesMostrado();
    }
}
