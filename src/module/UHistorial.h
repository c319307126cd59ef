#pragma once

#include "toolkit/widgets/TComCtrls.h"
#include "toolkit/widgets/TComboBox.h"
#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TStdCtrls.h"
#include <QChar>
#include <QDate>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <vector>

class SDCOMConnection;

// The change history of the shown calendar type: who changed which day, when, from where and
// from what to what. Read from the server; nothing here writes.

// How far the window looks: the selected day, its month or its year.
enum class TAlcanceHistorial { Dia = 0, Mes = 1, Anio = 2 };

// The type whose history is shown and the day the editor had selected.
struct TTipoDelHistorial {
    int Empresa = 0;
    QString IniTipc;
    int TipoCalendario = 0;
    QString Nombre;
    bool Temporada = false; // a season calendar names its kinds as seasons
    QDate Dia;
};

// The first and last day the scope covers around the day.
std::pair<QDate, QDate> IntervaloDelAlcance(TAlcanceHistorial pAlcance, const QDate& pDia);

// "Festivo, no laborable"; "Temporada Alta, laborable" on a season calendar; "-" for no day.
QString NombreDeClaseDeDia(const QString& pStTipo, const QString& pStLaborable, bool pBoTemporada);

// "Alta", "Cambio", "Baja".
QString NombreDeOperacion(const QString& pStOperacion);

class TFrmHistorial : public qv::TForm {
public:
    // parent: the window it opens centred over.
    TFrmHistorial(SDCOMConnection& pConexion, TTipoDelHistorial pTipo, QWidget* parent = nullptr);

    void RdGrpAlcanceClick(QObject* Sender);
    void CmbBxUsuarioChange(QObject* Sender);
    // Reads the changes of the scope from the server and lists them.
    void Consultar();

    // Putting back, defined in URestaurar.cpp beside the dialog it opens: the selected change
    // undone, or the type restored to a moment; whether either wrote, so that the editor reads
    // its month again.
    void BitBtnDeshacerClick(QObject* Sender);
    void BitBtnRestaurarClick(QObject* Sender);
    bool Escribio() const { return m_boEscribio; }
    qv::TBitBtn* BitBtnDeshacer = nullptr;
    qv::TBitBtn* BitBtnRestaurar = nullptr;

    qv::TLabel* LblTipo = nullptr;
    qv::TRadioGroup* RdGrpAlcance = nullptr;
    qv::TLabel* LblUsuario = nullptr;
    qv::TComboBox* CmbBxUsuario = nullptr;
    qv::TCheckBox* ChkBxPredeterminados = nullptr;
    qv::TListView* LsVwCambios = nullptr;
    qv::TLabel* LblResumen = nullptr;
    qv::TBitBtn* BitBtnCerrar = nullptr;
    // Under the list: where the day got its classification, as the server explains it.
    qv::TGroupBox* GrpBxExplicacion = nullptr;
    qv::TLabel* LblExplicacion = nullptr;

    // Asks the server again where the window's day came from and shows it in the box, as after
    // a change of the day made from here.
    void MostrarExplicacion();

private:
    void CrearExplicacion();
    void Listar();
    void LlenarUsuarios();
    void CrearPuestaAtras();
    // The change of the selected row, or nullptr.
    const nlohmann::json* CambioElegido() const;

    SDCOMConnection& m_conexion;
    TTipoDelHistorial m_tipo;
    nlohmann::json m_cambios = nlohmann::json::array();
    std::vector<std::size_t> m_filas; // the change of each listed row, in m_cambios
    bool m_boEscribio = false;
};
