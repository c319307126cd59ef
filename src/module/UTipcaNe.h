#pragma once

#include "toolkit/widgets/TDBCtrls.h"
#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TStdCtrls.h"
#include <QChar>

class QHideEvent;

// The dialog that adds one calendar type: it inserts a row into QryGnTipca when it shows, the
// user may change the proposed code and types the name, and Aceptar stores the row and loads
// the new type into the main form.
class TFrmTipca : public qv::TForm {
public:
    explicit TFrmTipca(QWidget* parent = nullptr);

    void FormShow(QObject* Sender);
    void FormKeyPress(QObject* Sender, QChar& Key);
    void BtBtnAceptarClick(QObject* Sender);
    void BtBtnCancelarClick(QObject* Sender);

    qv::TLabel* LblTipo = nullptr;
    qv::TDBEdit* DBEcod_tipc = nullptr;
    qv::TLabel* LblNombre = nullptr;
    qv::TDBEdit* DBEnom_tipc = nullptr;
    qv::TBitBtn* BtBtnAceptar = nullptr;
    qv::TBitBtn* BtBtnCancelar = nullptr;

protected:
    void hideEvent(QHideEvent* event) override;
};

// The module's one new-type dialog, set before its construction runs.
extern TFrmTipca* FrmTipca;

// What the three calendar-type dialogs share.

// The fixed dialog border and the suite's small font, at the given client size.
void PrepararDialogoDeTipos(qv::TForm& pFrmDialogo, int pInAncho, int pInAlto);

enum class TTipoTrasDialogo;

// Hands the end of a dialog to the main form (TFrmGnCalen::TerminarDialogoDeTipos). The read
// opens QryGnTipca with the values it is open with, so it is only repositioned, which stores or
// drops a row still being edited. Refused with a clear message while the data module or the main
// form is not created.
void TerminarEnFormaPrincipal(TTipoTrasDialogo pTipo, bool pBoLeerDeNuevo);
