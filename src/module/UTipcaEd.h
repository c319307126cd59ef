#pragma once

#include "toolkit/widgets/TDBCtrls.h"
#include "toolkit/widgets/TDBGrids.h"
#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TStdCtrls.h"
#include <QChar>

// The dialog that renames calendar types: a control grid of five types over QryGnTipca whose
// names can be edited (the codes cannot), a navigator with Edit, Post and Cancel, and OK, which
// stores the pending name and shows the new names in the main form's combo.
class TFrmTipcaEdit : public qv::TForm {
public:
    explicit TFrmTipcaEdit(QWidget* parent = nullptr);

    void FormShow(QObject* Sender);
    void FormKeyPress(QObject* Sender, QChar& Key);
    void BitBtnOKClick(QObject* Sender);

    qv::TLabel* LblCodigo = nullptr;
    qv::TLabel* LblNombre = nullptr;
    qv::TDBCtrlGrid* DBCtrlGrid1 = nullptr;
    qv::TDBText* DBTtxcod_tipc = nullptr;
    qv::TDBEdit* DBEdtnom_tipc = nullptr;
    qv::TDBNavigator* DBNvgEdtTipca = nullptr;
    qv::TBitBtn* BitBtnOK = nullptr;
};

// The module's one rename dialog, set before its construction runs.
extern TFrmTipcaEdit* FrmTipcaEdit;

// Ends a rename left pending in QryGnTipca (the close box, a failed OK): a changed name is
// stored, an unchanged edit is dropped, and a name the server refuses is dropped too, its error
// going on to the caller, so the dataset never stays stuck in edit mode.
void TerminarRenombreDeTipo();
