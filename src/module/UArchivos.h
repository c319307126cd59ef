#pragma once

#include "suite/OQuorvaCliente/SDayFiles.h"
#include "toolkit/widgets/TComCtrls.h"
#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TSpin.h"
#include "toolkit/widgets/TStdCtrls.h"
#include <QString>
#include <optional>
#include <vector>

class SDCOMConnection;

// The files dialog of a calendar type: "Exportar..." writes the type's days over whole years
// to a CSV or iCalendar file; "Importar..." reads one, shows what it would change in a preview
// grid, and "Grabar" writes it through the server in one transaction. Days set by hand
// ("manual") are written only when their box is checked. An audit user may export only.
class TFrmArchivos : public qv::TForm {
public:
    TFrmArchivos(QWidget* parent, SDCOMConnection& pCoConexion, SCalendarKey pRcTipo,
                 const QString& pStNombre, bool pBoAuditoria, int pInAnio);

    void BtnExportarClick(QObject* Sender);
    void BtnImportarClick(QObject* Sender);
    void BtnGrabarClick(QObject* Sender);

    // Whether an import wrote days, so that the main form reads its month again.
    bool Grabado() const { return m_grabado; }

    // Reads a file into the preview as "Importar..." does after its dialog.
    void CargarArchivo(const QString& pStArchivo);
    // Writes the type's days to a file as "Exportar..." does after its dialog.
    void ExportarA(const QString& pStArchivo);

    qv::TLabel* LblTipo = nullptr;
    qv::TGroupBox* GrpBxExportar = nullptr;
    qv::TSpinEdit* SpnEdtDesde = nullptr;
    qv::TSpinEdit* SpnEdtHasta = nullptr;
    qv::TRadioGroup* RdGrpFormato = nullptr;
    qv::TCheckBox* ChkBxDefecto = nullptr;
    qv::TCheckBox* ChkBxDescanso = nullptr;
    qv::TButton* BtnExportar = nullptr;
    qv::TGroupBox* GrpBxImportar = nullptr;
    qv::TSpinEdit* SpnEdtImpDesde = nullptr;
    qv::TSpinEdit* SpnEdtImpHasta = nullptr;
    qv::TButton* BtnImportar = nullptr;
    qv::TLabel* LblArchivo = nullptr;
    qv::TStringGrid* GrdVista = nullptr;
    qv::TLabel* LblManual = nullptr;
    qv::TButton* BtnGrabar = nullptr;
    qv::TProgressBar* PrgBrArchivos = nullptr;
    qv::TBitBtn* BitBtnCerrar = nullptr;

private:
    void CrearExportar(int pInAnio);
    void CrearImportar(int pInAnio);
    qv::TSpinEdit* CrearAnio(QWidget* pPadre, const QString& pStNombre, int pInIzquierda,
                             int pInTop, int pInAnio);
    qv::TLabel* CrearRotulo(QWidget* pPadre, const QString& pStNombre, const QString& pStTexto,
                            int pInIzquierda, int pInTop, int pInAncho);
    void MostrarVista(const std::vector<SImportRow>& pArFilas);
    void Vaciar(const QString& pStMotivo);

    SDayFiles m_archivos;
    SCalendarKey m_tipo;
    bool m_auditoria;
    bool m_grabado = false;
    std::optional<qv::calendar::files::FileContents> m_contenido;
};
