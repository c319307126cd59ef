#pragma once

#include "module/UHistorial.h"

#include "toolkit/widgets/TCheckGrid.h"
#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TStdCtrls.h"
#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

class SDCOMConnection;

// Putting changes back from the history window: one change undone ("Deshacer"), or the type's
// days as they were at a moment ("Restaurar..."). The server checks and writes; each put-back
// is a change of its own in the history, which can be undone in turn.

// Asks the person and undoes the change (a row of the history call); true when it was undone.
// A refusal of the server (the day changed since, a pruned change) is shown as it comes.
bool DeshacerCambio(SDCOMConnection& pConexion, const nlohmann::json& pCambio);

// "17/03/2024 09:30" or with seconds, as a person types it; nothing when it cannot be read.
std::optional<QDateTime> LeerMomento(const QString& pStTexto);

// A day's codes as the preview shows them: "Festivo, no laborable", or "(sin día)" for none.
QString ValorDeRestaurar(const nlohmann::json& pValor, bool pBoTemporada);

class TFrmRestaurar : public qv::TForm {
public:
    // pMomento: the moment proposed, the one before the change selected in the history.
    TFrmRestaurar(SDCOMConnection& pConexion, TTipoDelHistorial pTipo, const QDateTime& pMomento,
                  QWidget* parent = nullptr);

    void BtnVistaPreviaClick(QObject* Sender);
    void ChkBxIntervaloClick(QObject* Sender);
    void BitBtnAplicarClick(QObject* Sender);
    // Whether a restore was written, so that the window under it reads its days again.
    bool Escribio() const { return m_boEscribio; }

    qv::TLabel* LblMomento = nullptr;
    qv::TEdit* EdtMomento = nullptr;
    qv::TCheckBox* ChkBxIntervalo = nullptr;
    qv::TEdit* EdtDesde = nullptr;
    qv::TEdit* EdtHasta = nullptr;
    qv::TButton* BtnVistaPrevia = nullptr;
    qv::TCheckGrid* GrdVistaPrevia = nullptr;
    qv::TLabel* LblResumen = nullptr;
    qv::TBitBtn* BitBtnAplicar = nullptr;
    qv::TBitBtn* BitBtnCancelar = nullptr;

private:
    void CrearControles();
    // The call's body for the moment and span typed, or nothing (said to the person) when
    // they cannot be read.
    std::optional<nlohmann::json> Pedido();
    void MostrarVistaPrevia(const nlohmann::json& pVista);

    SDCOMConnection& m_conexion;
    TTipoDelHistorial m_tipo;
    nlohmann::json m_jsPedido;
    nlohmann::json m_jsVista;
    bool m_boEscribio = false;
    // 1 when the grid's first row is the type's name, 0 when it begins with the days.
    int m_inPrimerDia = 0;
};
