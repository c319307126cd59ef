#pragma once

// The main calendar form as the load creates it, on a calendar database of its own: a SQLite
// file in a temporary folder initialised by the server's administration, reached through the
// "local" protocol with the session values a host hands over. Rows are set up and read back
// straight in the file, so the tests see what the server stored.
#include "CGnCalenCrear.h"
#include "DGnCalen.h"
#include "QtTestApp.h"
#include "TempDir.h"
#include "UGnCalen.h"

#include <Admin.h>
#include <QContextMenuEvent>
#include <QMenu>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <TApplication.h>
#include <Ugnproce.h>
#include <atomic>
#include <map>
#include <stdexcept>

struct TFilaDia {
    QString tipo;
    QString laborable;
    QString usuario = {};
    QString estado = {};
    QString hora = {};
};

using TDiasGuardados = std::map<QDate, TFilaDia>;

class TBaseDePrueba {
public:
    static constexpr const char* kUsuario = "PRUEBA";
    static constexpr const char* kAuditor = "AUDITOR";
    static constexpr const char* kClave = "clave-de-prueba-larga";

    TBaseDePrueba() : m_dsn(m_dir.File("calendario.db")) {
        namespace admin = qgn::server::admin;
        admin::InitDatabase(m_dsn);
        admin::AddCompany(m_dsn, 1, "Empresa Uno");
        admin::AddCompany(m_dsn, 2, "Empresa Dos");
        admin::AddUser(m_dsn, kUsuario, kClave, false, {1, 2});
        admin::AddUser(m_dsn, kAuditor, kClave, true, {1, 2});
    }

    const std::string& Dsn() const { return m_dsn; }

    void Ejecutar(const QString& pStSql) const {
        Consultar(pStSql, [](QSqlQuery&) {});
    }

    void AgregarTipo(int pInEmpresa, int pInCodigo, const QString& pStIni,
                     const QString& pStNombre) const {
        Ejecutar(QStringLiteral("insert into gn_tipca (cod_empr, cod_tipc, ini_tipc, nom_tipc, "
                                "act_usua, act_hora, act_esta) values (%1, %2, '%3', '%4', "
                                "'OTRO', '2020-01-01 00:00:00', 'A')")
                     .arg(pInEmpresa)
                     .arg(pInCodigo)
                     .arg(pStIni, pStNombre));
    }

    // A stored day as another program left it: user OTRO, a fixed time, state "A".
    void GuardarDia(int pInEmpresa, const QString& pStIni, int pInTipo, const QString& pStFecha,
                    const QString& pStTipo, const QString& pStLaborable) const {
        Ejecutar(QStringLiteral("insert into gn_calen (cod_empr, cod_tipc, ini_tipc, fec_cale, "
                                "tip_dias, ind_labo, act_usua, act_hora, act_esta) values (%1, "
                                "%2, '%3', '%4', '%5', '%6', 'OTRO', '2020-01-01 00:00:00', 'A')")
                     .arg(pInEmpresa)
                     .arg(pInTipo)
                     .arg(pStIni, pStFecha, pStTipo, pStLaborable));
    }

    void GuardarMes(int pInEmpresa, const QString& pStIni, int pInTipo, int pInAnio,
                    int pInMes) const {
        const QDate primero(pInAnio, pInMes, 1);
        for (int d = 1; d <= primero.daysInMonth(); ++d) {
            const QDate fecha(pInAnio, pInMes, d);
            const bool domingo = fecha.dayOfWeek() == 7;
            GuardarDia(pInEmpresa, pStIni, pInTipo, fecha.toString(Qt::ISODate),
                       domingo ? "D" : "H", domingo ? "N" : "S");
        }
    }

    // The stored days of a type inside one month.
    TDiasGuardados Dias(int pInEmpresa, const QString& pStIni, int pInTipo, int pInAnio,
                        int pInMes) const {
        TDiasGuardados dias;
        const QString desde = QDate(pInAnio, pInMes, 1).toString(Qt::ISODate);
        const QString hasta =
            QDate(pInAnio, pInMes, QDate(pInAnio, pInMes, 1).daysInMonth()).toString(Qt::ISODate);
        Consultar(QStringLiteral("select fec_cale, tip_dias, ind_labo, act_usua, act_esta, "
                                 "act_hora from gn_calen where cod_empr = %1 and ini_tipc = "
                                 "'%2' and cod_tipc = %3 and fec_cale between '%4' and '%5'")
                      .arg(pInEmpresa)
                      .arg(pStIni)
                      .arg(pInTipo)
                      .arg(desde, hasta),
                  [&](QSqlQuery& q) {
                      while (q.next()) {
                          const QDate fecha =
                              QDate::fromString(q.value(0).toString().left(10), Qt::ISODate);
                          dias[fecha] = {q.value(1).toString().trimmed(),
                                         q.value(2).toString().trimmed(),
                                         q.value(3).toString().trimmed(),
                                         q.value(4).toString().trimmed(), q.value(5).toString()};
                      }
                  });
        return dias;
    }

private:
    template <class F> void Consultar(const QString& pStSql, F&& pLeer) const {
        static std::atomic<int> siguiente{0};
        const QString nombre = QStringLiteral("prueba-ugncalen-%1").arg(siguiente++);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nombre);
            db.setDatabaseName(QString::fromStdString(m_dsn));
            if (!db.open()) {
                throw std::runtime_error(db.lastError().text().toStdString());
            }
            QSqlQuery q(db);
            if (!q.exec(pStSql)) {
                throw std::runtime_error(q.lastError().text().toStdString());
            }
            pLeer(q);
        }
        QSqlDatabase::removeDatabase(nombre);
    }

    qv::testing::TempDir m_dir{"qv-ugncalen"};
    std::string m_dsn;
};

// The data module and the main form created in the load's order, each reference set before its
// construction runs, and freed with the module state afterwards.
class TFormaDePrueba : public ::testing::Test {
protected:
    void TearDown() override { Descargar(); }

    void Cargar(const QString& pStIniciales = QStringLiteral("BI"),
                const char* pChUsuario = TBaseDePrueba::kUsuario, const char* pChEmpresa = "1") {
        QtTestApp();
        Descargar();
        gStProtocolo = QStringLiteral("local");
        gStAliasCnx = QStringLiteral("calendario");
        gStParSrv = QString::fromStdString(base.Dsn());
        gStParUsu = QString::fromLatin1(pChUsuario);
        gStParPas = QString::fromLatin1(TBaseDePrueba::kClave);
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
        pItem->Accion()->trigger();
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

    TBaseDePrueba base;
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
