#pragma once

#include <Drawcale.h>
#include <FrmFormaProcesos.h>
#include <QChar>
#include <QString>
#include <QvException.h>
#include <Qvcmcod.h>
#include <TDateTime.h>
#include <TForm.h>
#include <TGraphics.h>
#include <TMenus.h>
#include <TSpin.h>
#include <TStdCtrls.h>
#include <Ugnproce.h>
#include <Variant.h>
#include <array>
#include <cstdint>
#include <memory>

// One day of the shown month: its date (0 for an entry not in use), kind ("H", "D", "F"),
// working flag ("S", "N") and whether the next save must write it. Predeterminado tells a
// weekday default that nobody chose from a day the user changed: a default goes only where the
// day is still missing, so it never overwrites what another user stored meanwhile.
struct TRcIndicadores {
    qv::TDateTime Fecha;
    QString TipoDia;
    QString Laborable;
    bool Modificado = false;
    bool Predeterminado = false;
};

// The calendar type the month in the table belongs to.
struct TRcCabeza {
    std::int16_t Empresa = 0;
    std::int16_t TipoCalendario = 0;
    QString IniTipc;
};

// The 31 entries of the month, indexed by the day of the month. There is no entry 0: a day
// outside 1..31 is refused with a clear message instead of reaching past the table.
class TArregloDeDias {
public:
    static constexpr int kDias = 31;
    TRcIndicadores& operator[](int pSmDia);
    const TRcIndicadores& operator[](int pSmDia) const;

private:
    std::array<TRcIndicadores, kDias> m_dias{};
};

// Module-wide state of the editor: one month of one calendar type at a time. All zero at load.
extern TArregloDeDias gArregloDeDias;
extern TRcCabeza gRcCabeza;
extern std::int16_t gSmDiasMes;
extern qv::TDateTime gTDPrimerDia;
extern qv::TDateTime gTDUltimoDia;
extern std::uint16_t gWdDiaSeleccionado;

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

class TFrmTipca;
class TFrmTipcaEdit;
class TFrmTipcaDel;

// The main calendar form: the calendar-type strip, the month grid with its year, month and
// date controls, the legend and the day classification commands, on the suite's process-form
// base (company selector, "&Guardar", connection).
class TFrmGnCalen : public TFrmFormaProcesos {
    Q_OBJECT
    friend class TFrmTipca;
    friend class TFrmTipcaEdit;
    friend class TFrmTipcaDel;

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

    // The month day table (UGnCalenMes.cpp).
    void LlenarArregloDeDias();
    void LimpiarArregloDeDias();
    void GrabarArregloDeDias();
    void ModificarArregloDeDias(std::int16_t pSmDia, QChar pChRegistro,
                                const qv::Variant& pVaValor);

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

private:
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
    void LeerDiasGuardados();
    bool GrabarDia(TRcIndicadores& pRcDia);
    void AsignarDiaAlRegistro(const TRcIndicadores& pRcDia);
    void CambiarMes(int pInPaso);
    void CargarTipoDeCalendario(std::int16_t pSmCodigo);
    // The shown month read again from the server, after a dialog wrote its days.
    void ReleerMesMostrado();
    void SeleccionarTipoInicial(QObject* Sender);

    std::int16_t gSmYearAnt = 0;
    std::int16_t gSmMonthAnt = 0;
    std::int16_t gSmCodEmprAnt = 0;
    std::int16_t gSmCodTipcAnt = 0;
    qv::TDateTime gTDFechaGlobalAnt;
};

// The module's one main form, set before its construction runs.
extern TFrmGnCalen* FrmGnCalen;
