#pragma once

#include "toolkit/widgets/TDBGrids.h"
#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TStdCtrls.h"
#include <QString>

// The dialog that deletes calendar types with all their days: a read-only grid over
// QryGnTipca, "Borrar", which asks before deleting the selected type and keeps the dialog open,
// and OK, which relists the main form's combo with no type selected.
class TFrmTipcaDel : public qv::TForm {
public:
    explicit TFrmTipcaDel(QWidget* parent = nullptr);

    void FormShow(QObject* Sender);
    void BitBtnDeleteClick(QObject* Sender);
    void BitBtnOKClick(QObject* Sender);

    qv::TDBGrid* DBGrdDelTipca = nullptr;
    qv::TBitBtn* BitBtnDelete = nullptr;
    qv::TBitBtn* BitBtnOK = nullptr;
};

// The module's one delete dialog, set before its construction runs.
extern TFrmTipcaDel* FrmTipcaDel;

// The question asked before a type goes: its name opens the second line, the break being a
// carriage return alone.
QString PreguntaDeBorrado(const QString& pStNombre);
