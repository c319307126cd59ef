#pragma once

#include "suite/OQuorvaCliente/SDayFiles.h"
#include "toolkit/widgets/TComCtrls.h"
#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TSpin.h"
#include "toolkit/widgets/TStdCtrls.h"
#include <QString>
#include <nlohmann/json.hpp>

class SDCOMConnection;

// The subscription feeds of a calendar type, opened from "Archivos...": the list of the type's
// feeds, a new one (its name, its days, its years and the working-day note) whose link is shown
// and can be copied, and the revoking of the one chosen. The server keeps only a hash of each
// link, so a link can be copied only right after its feed is made. An audit user may only look.
class TFrmSuscripciones : public qv::TForm {
public:
    TFrmSuscripciones(QWidget* parent, SDCOMConnection& pCoConexion, SCalendarKey pRcTipo,
                      const QString& pStNombre, bool pBoAuditoria);

    void BtnCrearClick(QObject* Sender);
    void BtnCopiarClick(QObject* Sender);
    void BtnRevocarClick(QObject* Sender);

    // The link of the feed made last in this dialog, as it was copied or would be.
    QString Enlace() const { return m_enlace; }

    qv::TLabel* LblTipo = nullptr;
    qv::TGroupBox* GrpBxNueva = nullptr;
    qv::TEdit* EdtNombre = nullptr;
    qv::TRadioGroup* RdGrpDias = nullptr;
    qv::TSpinEdit* SpnEdtAntes = nullptr;
    qv::TSpinEdit* SpnEdtDespues = nullptr;
    qv::TCheckBox* ChkBxNota = nullptr;
    qv::TButton* BtnCrear = nullptr;
    qv::TLabel* LblEnlace = nullptr;
    qv::TButton* BtnCopiar = nullptr;
    qv::TStringGrid* GrdSuscripciones = nullptr;
    qv::TButton* BtnRevocar = nullptr;
    qv::TBitBtn* BitBtnCerrar = nullptr;

private:
    void CrearNueva();
    qv::TLabel* CrearRotulo(QWidget* pPadre, const QString& pStNombre, const QString& pStTexto,
                            int pInIzquierda, int pInTop, int pInAncho);
    qv::TSpinEdit* CrearAnios(const QString& pStNombre, int pInIzquierda, int pInMaximo,
                              int pInValor);
    void Listar();
    nlohmann::json Cuerpo() const;

    SDCOMConnection& m_conexion;
    SCalendarKey m_tipo;
    bool m_auditoria;
    QString m_enlace;
    std::vector<int> m_ids; // the feed of each row of the grid
};
