#pragma once

#include "toolkit/widgets/TComboBox.h"
#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TStdCtrls.h"
#include "toolkit/widgets/TStrings.h"

class SDCOMConnection;
class TQVDBQbe;

// The notes component of a process form: the module's title and the form's design name.
class TQNotas : public QObject {
public:
    TQNotas(QObject* owner, const QString& name);
    QString TituloForma;
    QString Forma;
};

// The suite's process-form base. Its creation logs in through DCOMCnction with the session
// values, takes the user code and audit flag from the login's answer, lists the user's
// companies in cmbEmpresa, selects the session's company (or the first), sets the application
// Tag and raises the company change, so a derived form's cmbEmpresaChange runs while the form
// is created. A refused login or an unreachable server ends the creation with the server's or a
// clear Spanish message, and TForm::Create frees the form.
class TFrmFormaProcesos : public qv::TForm {
public:
    explicit TFrmFormaProcesos(QWidget* parent = nullptr, const QString& name = QString());
    ~TFrmFormaProcesos() override;

    SDCOMConnection* DCOMCnction;
    TQVDBQbe* QVDBQbe1;
    qv::TPanel* PnlEstado;
    qv::TLabel* LblEmpresa;
    qv::TComboBox* cmbEmpresa;
    qv::TLabel* LblEstado;
    qv::TPanel* PnlOkCancel;
    qv::TBitBtn* BitBtnAcepta;
    qv::TBitBtn* BitBtnCancela;
    TQNotas* NotasQuorva;

    // Each derived handler of the same name calls these first.
    virtual void FormCreate(QObject* Sender);
    virtual void FormKeyPress(QObject* Sender, QChar& Key);
    virtual void FormResize(QObject* Sender);
    virtual void ObjectMouseEnter(QObject* Sender);
    // Afterwards the application Tag holds the selected company's code.
    virtual void cmbEmpresaChange(QObject* Sender);

    void CambiarAltura(int height);
    void CambiarTamano(int width, int height);

    // The code of the company chosen in cmbEmpresa; 0 when none is.
    int EmpresaSeleccionada() const;
    int IndiceDeLaEmpresaPedida() const;
    const qv::TStrings& CodigosDeEmpresa() const { return m_codigosEmpresa; }

private:
    void LlenarEmpresas();
    void MostrarEstado();

    qv::TStringList m_codigosEmpresa;
};
