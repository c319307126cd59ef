#pragma once

#include "suite/OQuorvaCliente/Usclientdataset.h"
#include "toolkit/data/TDataSource.h"
#include <QObject>
#include <QString>
#include <functional>

// Module parameters, set from the session parameter list by VerificarYAsignarParametros: the
// calendar-type initials, the program code and the title. Empty while nothing set them.
extern QString gStIniTipc;
extern QString gStCodiProg;
extern QString gStTituProg;

// Empties the three module parameters, as when the library leaves the process.
void LimpiarParametrosDGnCalen();

// The calendar data module: every dataset over gn_tipca and gn_calen, their field objects and
// data sources, the audit stamps, the code of a new calendar type and the removal of a type's
// days before the type. The current company is the application object's Tag; the user code
// comes from CodiUsua, which the main form fills (by default the session's gStCodiUsua).
// No signals of its own: its handlers are bound to the datasets' events, which keeps the unit
// free of the meta-object code that would tie it to the forms of the same library.
class TDtmGnCalen : public QObject {
public:
    explicit TDtmGnCalen(QObject* parent = nullptr);
    ~TDtmGnCalen() override;

    // The main form's connection; every dataset reaches the server through it.
    void SetRemoteServer(SDCOMConnection* pConnection);
    SDCOMConnection* RemoteServer() const { return QryGnTipca->RemoteServer; }

    std::function<QString()> CodiUsua;

    void QryGnTipcaNewRecord(qv::TDataSet& DataSet);
    void QryGnTipcaAfterEdit(qv::TDataSet& DataSet);
    void QryGnCalenAfterEdit(qv::TDataSet& DataSet);
    void QryGnCalenNewRecord(qv::TDataSet& DataSet);
    void QryGnTipcaBeforeDelete(qv::TDataSet& DataSet);
    std::int16_t CalcularConsecutivoTipc();
    void FiltrarGnCalen(const QString& pStFilter);
    void VerificarYAsignarParametros();

    SClientDataSet* QryGnTipca;
    SClientDataSet* QryGnCalen;
    SClientDataSet* QryMaxCodTipc;
    SClientDataSet* QryQBE;
    SClientDataSet* QryBorrarCal;
    SClientDataSet* QryGnCalenMes;
    SClientDataSet* QryTemporal;
    qv::TDataSource* DtsGnTipca;
    qv::TDataSource* DtsGnCalen;

    qv::TField* QryGnTipcacod_empr;
    qv::TField* QryGnTipcacod_tipc;
    qv::TField* QryGnTipcaini_tipc;
    qv::TField* QryGnTipcanom_tipc;
    qv::TField* QryGnTipcaact_usua;
    qv::TField* QryGnTipcaact_hora;
    qv::TField* QryGnTipcaact_esta;

    qv::TField* QryQBEcod_empr;
    qv::TField* QryQBEcod_tipc;
    qv::TField* QryQBEini_tipc;
    qv::TField* QryQBEnom_tipc;
    qv::TField* QryQBEact_usua;
    qv::TField* QryQBEact_hora;
    qv::TField* QryQBEact_esta;

    qv::TField* QryGnCalencod_empr;
    qv::TField* QryGnCalencod_tipc;
    qv::TField* QryGnCalenini_tipc;
    qv::TField* QryGnCalenfec_cale;
    qv::TField* QryGnCalentip_dias;
    qv::TField* QryGnCalenind_labo;
    qv::TField* QryGnCalenact_usua;
    qv::TField* QryGnCalenact_hora;
    qv::TField* QryGnCalenact_esta;
    qv::TField* QryGnCalenCAS_CONT;

    qv::TField* QryGnCalenMescod_empr;
    qv::TField* QryGnCalenMescod_tipc;
    qv::TField* QryGnCalenMesini_tipc;
    qv::TField* QryGnCalenMesfec_cale;
    qv::TField* QryGnCalenMestip_dias;
    qv::TField* QryGnCalenMesind_labo;
    qv::TField* QryGnCalenMesact_usua;
    qv::TField* QryGnCalenMesact_hora;
    qv::TField* QryGnCalenMesact_esta;
    qv::TField* QryGnCalenMesCAS_CONT;

    qv::TField* QryMaxCodTipcmax_tipc;

private:
    SClientDataSet* CrearConsulta(const QString& pStNombre, const QString& pStProveedor,
                                  const QString& pStSentencia);
    void CrearCamposTipca();
    void CrearCamposMaxCodTipc();
    void CrearCamposQBE();
    void CrearCamposCalen();
    void CrearCamposCalenMes();
    void Estampar(qv::TField* pUsua, qv::TField* pHora, qv::TField* pEsta, const char* pChEstado);
};

// The module's one data module, set before its construction runs.
extern TDtmGnCalen* DtmGnCalen;
