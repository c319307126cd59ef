#pragma once

#include "suite/CGnCalenAnio/UAnioPagina.h"

#include "suite/OQuorvaCliente/SWorkingDays.h"
#include "toolkit/widgets/TForm.h"
#include "toolkit/widgets/TSpin.h"
#include "toolkit/widgets/TStdCtrls.h"
#include <QWidget>
#include <functional>

class SDCOMConnection;

// The painted year inside the window: a click selects a day, the arrows move the selection
// (a day, a week, PageUp/PageDown a month), and a double click or Enter chooses it.
class TPntAnio : public QWidget {
public:
    TPntAnio(QWidget* pPadre, const QString& pStNombre);

    void Mostrar(const TRcPaginaAnio* pPagina, const QDate& pSeleccion);
    QDate Seleccion() const { return m_seleccion; }
    // The centre of a day's cell, for a pointer that wants to reach it.
    QPoint CentroDelDia(const QDate& pFecha) const;

    std::function<void(const QDate&)> OnElegir;

protected:
    void paintEvent(QPaintEvent* pEvento) override;
    void mousePressEvent(QMouseEvent* pEvento) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvento) override;
    void keyPressEvent(QKeyEvent* pEvento) override;

private:
    void Seleccionar(const QDate& pFecha);

    const TRcPaginaAnio* m_pagina = nullptr;
    QDate m_seleccion;
};

// "Año...": the twelve months of the shown calendar type with their counts, a year spin,
// printing and PDF. It writes nothing; a day chosen in it closes it with mrOk and is then in
// FechaElegida for the main form to show.
class TFrmAnio : public qv::TForm {
public:
    explicit TFrmAnio(QWidget* parent = nullptr);

    // Reads the year of pFecha for the type, in one request, and selects that day.
    void Preparar(SDCOMConnection& pConexion, const SCalendarKey& pClave, const QString& pStEmpresa,
                  const QString& pStUsuario, const QDate& pFecha);
    const TRcPaginaAnio& Pagina() const { return m_pagina; }
    QDate FechaElegida() const { return m_elegida; }
    // Requests made for years, so the reads can be seen to stay one per year.
    int LecturasDeAnio() const { return m_lecturas; }

    void SpnEdtAnioChange(QObject* Sender);
    void BtnImprimirClick(QObject* Sender);
    void BtnPdfClick(QObject* Sender);
    void Elegir(const QDate& pFecha);

    qv::TLabel* LblAnio = nullptr;
    qv::TSpinEdit* SpnEdtAnio = nullptr;
    qv::TButton* BtnImprimir = nullptr;
    qv::TButton* BtnPdf = nullptr;
    qv::TButton* BtnCerrar = nullptr;
    TPntAnio* PntAnio = nullptr;

private:
    void LeerAnio(int pInAnio, const QDate& pSeleccion);
    TRcPaginaAnio PaginaImpresa() const;

    SDCOMConnection* m_conexion = nullptr;
    SCalendarKey m_clave;
    QString m_empresa;
    QString m_usuario;
    TRcPaginaAnio m_pagina;
    QDate m_elegida;
    int m_lecturas = 0;
};
