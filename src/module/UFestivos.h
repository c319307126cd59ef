#pragma once

#include "suite/OQuorvaCliente/SHolidays.h"
#include "toolkit/widgets/TCheckGrid.h"
#include "toolkit/widgets/TComboBox.h"
#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TSpin.h"
#include "toolkit/widgets/TStdCtrls.h"
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

class SDCOMConnection;

// The holidays of the shown calendar type generated from rules: country and region, the year,
// the company's local rules (add, change, delete), the preview of the year beside what the type
// holds, one check per row ("manual" rows cannot be checked, "sujeto a decreto" rows start
// unchecked), "Generar año completo", "Aplicar" and "Cancelar".
class TFrmFestivos : public qv::TForm {
public:
    // pStNombre is the type's name, which the caption and the summary of an apply show.
    TFrmFestivos(QWidget* parent, SDCOMConnection& pConexion, SCalendarKey pTipo,
                 const QString& pStNombre, int pInAnio);

    // Reads the countries, the type's settings and the local rules, and shows the preview when
    // the type has a country. Raises the server's refusal.
    void Cargar();

    void CmbPaisChange(QObject* Sender);
    void CmbRegionChange(QObject* Sender);
    void SpnAnioChange(QObject* Sender);
    void ChkReglasLocalesClick(QObject* Sender);
    void BtnAnadirReglaClick(QObject* Sender);
    void BtnCambiarReglaClick(QObject* Sender);
    void BtnBorrarReglaClick(QObject* Sender);
    void BitBtnAplicarClick(QObject* Sender);

    // The preview shown, as the server gave it; empty before the first.
    const nlohmann::json& VistaPrevia() const { return m_jsVista; }

    qv::TComboBox* CmbPais = nullptr;
    qv::TComboBox* CmbRegion = nullptr;
    qv::TSpinEdit* SpnAnio = nullptr;
    qv::TCheckBox* ChkReglasLocales = nullptr;
    qv::TCheckGrid* GrdReglasLocales = nullptr;
    qv::TButton* BtnAnadirRegla = nullptr;
    qv::TButton* BtnCambiarRegla = nullptr;
    qv::TButton* BtnBorrarRegla = nullptr;
    qv::TCheckGrid* GrdVistaPrevia = nullptr;
    qv::TLabel* LblResumen = nullptr;
    qv::TCheckBox* ChkGenerarAnio = nullptr;
    qv::TBitBtn* BitBtnAplicar = nullptr;
    qv::TBitBtn* BitBtnCancelar = nullptr;

private:
    void CrearAjustes();
    void CrearReglasLocales();
    void CrearVistaPrevia();
    void LlenarRegiones(const QString& pStRegion);
    void LlenarReglasLocales();
    void MostrarVistaPrevia();
    std::optional<SHolidaySettings> AjustesElegidos() const;
    bool EditarRegla(nlohmann::json pJsRegla, bool pBoNueva);

    SHolidays m_festivos;
    SCalendarKey m_tipo;
    QString m_stNombre;
    nlohmann::json m_jsPaises = nlohmann::json::array();
    nlohmann::json m_jsReglas = nlohmann::json::array();
    nlohmann::json m_jsVista;
    bool m_boCargando = false;
};
