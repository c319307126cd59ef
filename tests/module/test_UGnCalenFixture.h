#pragma once

// The main calendar form as the load creates it, on a calendar database of its own (a SQLite
// file of the ClientUsers seed), reached through the "local" protocol with the session values a
// host hands over. Rows are set up and read back straight in the file, so the tests see what
// the server stored.
#include "QtTestApp.h"
#include "TestDatabase.h"
#include "module/CGnCalenCrear.h"
#include "module/DGnCalen.h"
#include "module/UGnCalen.h"

#include "server/core/Admin.h"

#include "suite/OQGnProceOP/Ugnproce.h"
#include "toolkit/widgets/TApplication.h"
#include <QContextMenuEvent>
#include <QMenu>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <atomic>
#include <map>
#include <stdexcept>

// The data module and the main form created in the load's order, each reference set before its
// construction runs, and freed with the module state afterwards.
class TFormaDePrueba : public ::testing::Test {
protected:
    void TearDown() override { Descargar(); }

    void Cargar(const QString& pStIniciales = QStringLiteral("BI"),
                const char* pChUsuario = qv::testing::TestDatabase::kClientUser,
                const char* pChEmpresa = "1") {
        CargarCon(QStringLiteral("local"), base.QDsn(), pStIniciales, pChUsuario, pChEmpresa);
    }

    // The load with the session values a host hands over for this protocol and server.
    void CargarCon(const QString& pStProtocolo, const QString& pStServidor,
                   const QString& pStIniciales = QStringLiteral("BI"),
                   const char* pChUsuario = qv::testing::TestDatabase::kClientUser,
                   const char* pChEmpresa = "1") {
        QtTestApp();
        Descargar();
        gStProtocolo = pStProtocolo;
        gStAliasCnx = QStringLiteral("calendario");
        gStParSrv = pStServidor;
        gStParUsu = QString::fromLatin1(pChUsuario);
        gStParPas = QString::fromLatin1(qv::testing::TestDatabase::kClientPassword);
        gStParEmp = QString::fromLatin1(pChEmpresa);
        gSlParams = QStringList{pStIniciales, programa, titulo};
        CGnCalen::CrearConReferencia(DtmGnCalen);
        CGnCalen::CrearConReferencia(FrmGnCalen);
        FrmGnCalen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FrmGnCalen));
    }

    void Descargar() {
        CGnCalen::LiberarReferencia(FrmGnCalen);
        CGnCalen::LiberarReferencia(DtmGnCalen);
        LimpiarParametrosDGnCalen();
        LimpiarValoresDeSesion();
        qv::Application().Tag = 0;
    }

    TFrmGnCalen& F() { return *FrmGnCalen; }
    TDrawCalendar& Grid() { return *FrmGnCalen->DrwCalPrincipal; }
    QDate Mostrada() { return Grid().CalendarDate().ToQDate(); }

    // Sets up the shown date from code, as a dialog or a load does.
    void IrA(int pInAnio, int pInMes, int pInDia) {
        Grid().SetCalendarDate(qv::TDateTime::EncodeDate(pInAnio, pInMes, pInDia));
    }

    QPoint CentroDelDia(int pInDia) {
        const QDate d = Mostrada();
        const QPoint celda = drawcale::CeldaDeDia(d.year(), d.month(), Grid().StartOfWeek, pInDia);
        return Grid().CellRect(celda.x(), celda.y()).center();
    }

    void ClicEnDia(int pInDia) {
        QTest::mouseClick(&Grid(), Qt::LeftButton, {}, CentroDelDia(pInDia));
    }

    // Right-click on a day, through the window as the desktop delivers it: the press reaches
    // the grid first, then the context menu opens there.
    void MenuEnDia(int pInDia) { ClicDerecho(CentroDelDia(pInDia)); }

    void ClicDerecho(const QPoint& pPunto) {
        QWidget* ventana = Grid().window();
        QTest::mouseClick(ventana->windowHandle(), Qt::RightButton, {},
                          Grid().mapTo(ventana, pPunto));
    }

    void ElegirDelMenu(qv::TMenuItem* pItem) {
        pItem->Action()->trigger();
        F().PppMenuDias->Menu()->hide();
    }

    // A pick in a drop-down list, as the desktop delivers it.
    static void ElegirEnCombo(QComboBox& pCombo, int pInIndice) {
        pCombo.setCurrentIndex(pInIndice);
        emit pCombo.activated(pInIndice);
    }

    // The user picks a calendar type in the combo by its code.
    void ElegirTipo(int pInCodigo) {
        const int indice = F().QvCmbCdgTipca->Codigos().IndexOf(QString::number(pInCodigo));
        ASSERT_GE(indice, 0) << "type " << pInCodigo << " is not listed";
        ElegirEnCombo(*F().QvCmbCdgTipca, indice);
    }

    void Guardar() { QTest::mouseClick(F().BitBtnAcepta, Qt::LeftButton); }

    static int PrimerDomingo(const QDate& pFecha) {
        for (int d = 1; d <= 7; ++d) {
            if (QDate(pFecha.year(), pFecha.month(), d).dayOfWeek() == 7) {
                return d;
            }
        }
        return 0;
    }

    qv::testing::TestDatabase base{qv::testing::Engine::Sqlite, qv::testing::Seed::ClientUsers};
    TRespuestasDeDialogo dialogos;
    // The program code and title of the host parameter string the next load hands over.
    QString programa = QStringLiteral("QGnCalen");
    QString titulo = QStringLiteral("Calendarios");
};

// Counts the paints of a widget.
class TContadorDePintadas : public QObject {
public:
    explicit TContadorDePintadas(QWidget* pWidget) { pWidget->installEventFilter(this); }
    int pintadas = 0;

protected:
    bool eventFilter(QObject*, QEvent* pEvento) override {
        if (pEvento->type() == QEvent::Paint) {
            ++pintadas;
        }
        return false;
    }
};
