#pragma once

#include "module/UExplicacion.h"
#include "module/UGnCalenMes.h"

#include "suite/OQGnProceOP/FrmFormaProcesos.h"
#include "suite/OQGnProceOP/Ugnproce.h"
#include "suite/OQuorvaOPR/Drawcale.h"
#include "suite/OQuorvaOPR/Qvcmcod.h"
#include "toolkit/types/QvException.h"
#include "toolkit/types/TDateTime.h"
#include "toolkit/types/Variant.h"
#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TGraphics.h"
#include "toolkit/widgets/TMenus.h"
#include "toolkit/widgets/TSpin.h"
#include "toolkit/widgets/TStdCtrls.h"
#include <QChar>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class TSeguidorDeMes;

// The six day pictures, created by the main form's creation and copied out of ImgLstDias;
// empty until then (a picture cannot exist before the application does).
extern std::unique_ptr<qv::TBitmap> gBmHabLab;
extern std::unique_ptr<qv::TBitmap> gBmDomLab;
extern std::unique_ptr<qv::TBitmap> gBmFesLab;
extern std::unique_ptr<qv::TBitmap> gBmHabNol;
extern std::unique_ptr<qv::TBitmap> gBmDomNol;
extern std::unique_ptr<qv::TBitmap> gBmFesNol;

// The picture of a day by its kind and working flag; an empty picture for codes this editor
// never writes (they can only come from rows stored by other programs).
const qv::TBitmap& ElegirBitmapDia(QChar pChTipoDia, QChar pChLaborable);

// The month table back to its state at load and the pictures released, as when the library
// leaves the process.
void LiberarEstadoUGnCalen();

// The caption of the date group box: the selected date in the long date format of the system
// locale when it is Spanish, else in Spanish, so the form never mixes languages.
QString TextoFechaLarga(qv::TDateTime pTDFecha);

// Where the calendar-type selector stands once a type dialog is done: on no type, on the
// entry it stood on before, or on the last type (a new one), loaded as a user's choice is.
enum class TTipoTrasDialogo { Ninguno, ElMismo, ElUltimo };

// The main calendar form: the calendar-type strip, the month grid with its year, month and
// date controls, the legend and the day classification commands, on the suite's process-form
// base (company selector, "&Guardar", connection).
class TFrmGnCalen : public TFrmFormaProcesos {
    Q_OBJECT

public:
    explicit TFrmGnCalen(QWidget* parent = nullptr);
    ~TFrmGnCalen() override;

    // Creation, keys, size, mouse (UGnCalen.cpp).
    void FormCreate(QObject* Sender) override;
    void FormKeyPress(QObject* Sender, QChar& Key) override;
    void FormResize(QObject* Sender) override;
    void ObjectMouseEnter(QObject* Sender) override;
    void BitBtnSalirClick(QObject* Sender);
    QString CodiUsua() const;

    // Month navigation and drawing (UGnCalenNavegacion.cpp).
    void DrwCalPrincipalChange(QObject* Sender);
    void DrwCalPrincipalDrawCell(QObject* Sender, int Col, int Row, const QRect& Rect,
                                 TGridDrawState State);
    void SpnEdtYearChange(QObject* Sender);
    void CmbBxMonthChange(QObject* Sender);
    void SpnBtnMonthUpClick(QObject* Sender);
    void SpnBtnMonthDownClick(QObject* Sender);
    void ActivarControlesDeFecha(bool pBoActivar);

    // Day classification and saving (UGnCalenDias.cpp).
    void PppMenuDiasPopup(QObject* Sender);
    void MnItmHbilClick(QObject* Sender);
    void MnItmDominicalClick(QObject* Sender);
    void MnItmFestivoClick(QObject* Sender);
    void MnItmLaborableClick(QObject* Sender);
    void RdGrpTipoDiaClick(QObject* Sender);
    void ChkBxLaborableClick(QObject* Sender);
    void BitBtnAceptaClick(QObject* Sender);

    // The calendar-type selector and company switching (UGnCalenTipos.cpp).
    void LLenarQvCmbCdgTipca();
    void QvCmbCdgTipcaChange(QObject* Sender);
    void cmbEmpresaChange(QObject* Sender) override;
    // The one call a calendar-type dialog makes into this form. pBoLeerDeNuevo reads the
    // types again first, after the dialog stored or removed one.
    void TerminarDialogoDeTipos(TTipoTrasDialogo pTipo, bool pBoLeerDeNuevo);

    // The calendar-type dialogs (UGnCalenDialogos.cpp).
    void BtnNuevoTipcaClick(QObject* Sender);
    void BtnEditarClick(QObject* Sender);
    void BtnBorrarClick(QObject* Sender);
    void BtnFestivosClick(QObject* Sender);
    // Export and import of the shown type's days (UGnCalenArchivos.cpp).
    void BtnArchivosClick(QObject* Sender);
    void BtnHistorialClick(QObject* Sender);

    // The year window (UGnCalenAnio.cpp): it writes nothing, so audit users open it too.
    void BtnAnioClick(QObject* Sender);
    // Shows a day as the month controls do: the grid moves to it and its change handler saves
    // and reads the month when the month changes.
    void MostrarDia(qv::TDateTime pTDFecha);

    // The month day table, kept by TMesGnCalen; the grid is repainted when it changes.
    void LlenarArregloDeDias();
    void LimpiarArregloDeDias();
    void GrabarArregloDeDias();
    void ModificarArregloDeDias(std::int16_t pSmDia, QChar pChRegistro,
                                const qv::Variant& pVaValor);

    // The shown month follows what other users store (UGnCalenVivo.cpp): their days are taken
    // into the table where this user has not changed them, and framed with a tooltip where
    // both did; a rename or delete of the shown type reaches the type selector.
    void TomarCambiosDeOtros(const nlohmann::json& pCambios);
    // Whether the month is being followed now (for tests and the host's diagnostics).
    bool SiguiendoMes() const;

    // Controls of the form, named as their object names.
    qv::TPanel* PnlTipCa = nullptr;
    TQvCmbCodigo* QvCmbCdgTipca = nullptr;
    qv::TButton* BtnNuevoTipca = nullptr;
    qv::TButton* BtnEditar = nullptr;
    qv::TButton* BtnBorrar = nullptr;
    qv::TButton* BtnFestivos = nullptr;
    qv::TButton* BtnAnio = nullptr;
    qv::TButton* BtnArchivos = nullptr;
    qv::TButton* BtnHistorial = nullptr;
    qv::TPanel* Panel1 = nullptr;
    qv::TSpinEdit* SpnEdtYear = nullptr;
    qv::TComboBox* CmbBxMonth = nullptr;
    qv::TSpinButton* SpnBtnMonth = nullptr;
    TDrawCalendar* DrwCalPrincipal = nullptr;
    qv::TGroupBox* GrpBxFecha = nullptr;
    qv::TRadioGroup* RdGrpTipoDia = nullptr;
    qv::TCheckBox* ChkBxLaborable = nullptr;
    qv::TPanel* PnlTituloConv = nullptr;
    qv::TPanel* PnlConvenciones = nullptr;
    qv::TImage* Image1 = nullptr;
    qv::TImage* Image2 = nullptr;
    qv::TImage* Image3 = nullptr;
    qv::TImage* Image4 = nullptr;
    qv::TLabel* LblDiaHabil = nullptr;
    qv::TLabel* LblDiaDominical = nullptr;
    qv::TLabel* LblDiaFestivo = nullptr;
    qv::TLabel* LblDiaLaborable = nullptr;
    qv::TPopupMenu* PppMenuDias = nullptr;
    qv::TMenuItem* MnItmHbil = nullptr;
    qv::TMenuItem* MnItmDominical = nullptr;
    qv::TMenuItem* MnItmFestivo = nullptr;
    qv::TMenuItem* MnItmLineaDeDivision = nullptr;
    qv::TMenuItem* MnItmLaborable = nullptr;
    qv::TImageList* ImgLstConv = nullptr;
    qv::TImageList* ImgLstDias = nullptr;
    qv::TBitBtn* BitBtnSalir = nullptr;
    // The grid's tooltips, a day's line each, kept while the month is shown.
    TExplicacionesDelMes* ExplicacionesDelMes = nullptr;

private:
    // The table over the module's data module, repainting this form's grid.
    TMesGnCalen Mes();

    // Layout, one helper per area of the form (UGnCalen.cpp).
    void CrearTiraDeTipos();
    void CrearPanelDelCalendario();
    void CrearControlesDeFecha(QWidget* pPadre);
    void CrearConvenciones(QWidget* pPadre);
    void CrearMenuDeDias();
    void CrearImagenes();
    void CargarImagenes();
    void RotularTemporadas();
    void BloquearUsuarioDeAuditoria();

    void GrpBxFechaAsignarFechaGlobal();
    // After a rebuild that keeps the selected date: the date group box shows the new table.
    void RefrescarFechaGlobal();
    void FijarLimitesDelMes();
    // Fills the table for the month bounds already set and records the month and type it now
    // holds; a failed read leaves the record at no month, so the next change reads again.
    void LlenarMesConstruido();
    void CambiarMes(int pInPaso);
    // A kind chosen from the day menu, by its position in the radio group.
    void ElegirTipoDeDia(int pInPosicion);
    void CargarTipoDeCalendario(std::int16_t pSmCodigo);
    // The shown month read again from the server, after a dialog wrote its days.
    void ReleerMesMostrado();
    void SeleccionarTipoInicial(QObject* Sender);

    // Follow (UGnCalenVivo.cpp): where the feed stood before the month was read, then follow
    // from there; stop and forget the other users' marks with the table.
    void SeguirMesMostrado(std::optional<long long> pDesde);
    std::optional<long long> PosicionDeCambios();
    void DejarDeSeguirMes();
    void PonerAvisosDeCambiosAjenos();
    void TipoMostradoBorradoPorOtro(const QString& pStUsuario);
    void TipoMostradoRenombrado();
    std::unique_ptr<TSeguidorDeMes> m_seguidor;

    std::int16_t gSmYearAnt = 0;
    std::int16_t gSmMonthAnt = 0;
    std::int16_t gSmCodEmprAnt = 0;
    std::int16_t gSmCodTipcAnt = 0;
    qv::TDateTime gTDFechaGlobalAnt;
};

// The module's one main form, set before its construction runs.
extern TFrmGnCalen* FrmGnCalen;
