#pragma once

// The main form with its three calendar-type dialogs, created in the load's order on a SQLite
// file of its own, through the "local" protocol or over HTTP to the server's front on a free
// port of 127.0.0.1. A dialog is opened by its button on the main form and worked while it is
// shown, as the person would; what the server stored is read back straight from the file.
#include "test_UGnCalenFixture.h"

#include "module/UTipcaDe.h"
#include "module/UTipcaEd.h"
#include "module/UTipcaNe.h"
#include "module/UtilQuorva/UtilQuorvaConsultas.h"
#include "server/core/Application.h"
#include "server/http/HttpFront.h"
#include <QDir>
#include <QLineEdit>
#include <QSqlRecord>
#include <functional>
#include <memory>
#include <optional>

struct TFilaTipo {
    int codigo;
    QString nombre;
    QString usuario;
    QString estado;
    bool operator==(const TFilaTipo&) const = default;
};

inline void PrintTo(const TFilaTipo& pFila, std::ostream* pOs) {
    *pOs << "{" << pFila.codigo << ", " << pFila.nombre.toStdString() << ", "
         << pFila.usuario.toStdString() << ", " << pFila.estado.toStdString() << "}";
}

inline void PrintTo(const QString& pStTexto, std::ostream* pOs) {
    *pOs << '"' << pStTexto.toStdString() << '"';
}

class TDialogosDePrueba : public TFormaDePrueba {
protected:
    void TearDown() override {
        LiberarDialogos();
        TFormaDePrueba::TearDown();
        if (front) {
            front->Stop();
        }
    }

    void CargarConDialogos(const QString& pStIniciales = QStringLiteral("BI"),
                           const char* pChEmpresa = "1") {
        LiberarDialogos();
        Cargar(pStIniciales, qv::testing::TestDatabase::kClientUser, pChEmpresa);
        CrearDialogos();
    }

    // The same load with the module talking to the server over HTTP.
    void CargarPorHttp() {
        LiberarDialogos();
        IniciarServidorHttp();
        CargarCon(QStringLiteral("http"), DireccionHttp());
        if (HasFatalFailure()) {
            return;
        }
        CrearDialogos();
    }

    void IniciarServidorHttp() {
        qgn::server::ServerConfig config;
        config.databases["calendario"] = base.Dsn();
        servidor = qgn::server::Application::Open(config);
        qgn::server::HttpOptions opciones;
        opciones.port = 0;
        front = std::make_unique<qgn::server::HttpFront>(*servidor, opciones);
        front->Start();
    }

    QString DireccionHttp() const { return QStringLiteral("127.0.0.1:%1").arg(front->Port()); }

    // Clicks one of the main form's buttons; pAccion works the dialog while it is shown.
    void Abrir(qv::TButton* pBoton, const std::function<void(qv::TForm&)>& pAccion) {
        bool visto = false;
        dialogos.alMostrarForma = [&](qv::TForm& pForma) {
            visto = true;
            EXPECT_TRUE(pForma.isVisible());
            pAccion(pForma);
        };
        QTest::mouseClick(pBoton, Qt::LeftButton);
        dialogos.alMostrarForma = {};
        EXPECT_TRUE(visto) << "the dialog was shown";
    }

    // Types into an edit as the person does: the form's key preview sees every character.
    static void Teclear(qv::TForm& pForma, QLineEdit* pEdit, const QString& pStTexto) {
        pForma.activateWindow();
        pEdit->setFocus();
        pEdit->selectAll();
        if (pStTexto.isEmpty()) {
            QTest::keyClick(pEdit, Qt::Key_Delete);
            return;
        }
        for (const QChar letra : pStTexto) {
            if (letra.unicode() < 0x80) {
                QTest::keyClick(pEdit, static_cast<char>(letra.unicode()));
                continue;
            }
            // Letters beyond ASCII arrive as their text, as a Spanish keyboard sends them.
            QTest::sendKeyEvent(QTest::Press, pEdit, Qt::Key_unknown, QString(letra),
                                Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, pEdit, Qt::Key_unknown, QString(letra),
                                Qt::NoModifier);
        }
    }

    static void CerrarConLaCruz(qv::TForm& pForma) { pForma.close(); }

    static void Pulsar(QAbstractButton* pBoton) { QTest::mouseClick(pBoton, Qt::LeftButton); }

    static void GuardarPng(QWidget& pVentana, const QString& pStNombre) {
        const QString carpeta = QDir::temp().filePath(QStringLiteral("qv-dialogos"));
        QDir().mkpath(carpeta);
        const QString archivo = QDir(carpeta).filePath(pStNombre + QStringLiteral(".png"));
        const QImage imagen = pVentana.grab().toImage();
        ASSERT_FALSE(imagen.isNull());
        ASSERT_TRUE(imagen.save(archivo)) << archivo.toStdString();
    }

    // The stored calendar types of a company and initials, by code.
    std::vector<TFilaTipo> TiposGuardados(int pInEmpresa = 1,
                                          const QString& pStIni = QStringLiteral("BI")) const {
        std::vector<TFilaTipo> filas;
        static std::atomic<int> siguiente{0};
        const QString nombre = QStringLiteral("prueba-utipca-%1").arg(siguiente++);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nombre);
            db.setDatabaseName(QString::fromStdString(base.Dsn()));
            if (!db.open()) {
                throw std::runtime_error(db.lastError().text().toStdString());
            }
            QSqlQuery q(db);
            q.prepare(QStringLiteral("select cod_tipc, nom_tipc, act_usua, act_esta from gn_tipca "
                                     "where cod_empr = ? and ini_tipc = ? order by cod_tipc"));
            q.addBindValue(pInEmpresa);
            q.addBindValue(pStIni);
            if (!q.exec()) {
                throw std::runtime_error(q.lastError().text().toStdString());
            }
            while (q.next()) {
                filas.push_back({q.value(0).toInt(), q.value(1).toString(),
                                 q.value(2).toString().trimmed(), q.value(3).toString().trimmed()});
            }
        }
        QSqlDatabase::removeDatabase(nombre);
        return filas;
    }

    std::vector<int> CodigosGuardados(int pInEmpresa = 1) const {
        std::vector<int> codigos;
        for (const TFilaTipo& fila : TiposGuardados(pInEmpresa)) {
            codigos.push_back(fila.codigo);
        }
        return codigos;
    }

    bool ControlesDeFechaVisibles() {
        return F().DrwCalPrincipal->isVisible() && F().GrpBxFecha->isVisible() &&
               F().SpnEdtYear->isVisible() && F().CmbBxMonth->isVisible() &&
               F().SpnBtnMonth->isVisible();
    }

    // The month table holds no type and no day.
    static bool TablaLimpia() {
        if (gRcCabeza.TipoCalendario != -1) {
            return false;
        }
        for (int d = 1; d <= TArregloDeDias::kDias; ++d) {
            if (gArregloDeDias[d].Fecha.Value() != 0) {
                return false;
            }
        }
        return true;
    }

    std::vector<QString> Errores() const {
        return dialogos.Textos(qv::TDialogRequest::Kind::Error);
    }
    std::vector<QString> Mensajes() const {
        return dialogos.Textos(qv::TDialogRequest::Kind::Message);
    }

    std::unique_ptr<qgn::server::Application> servidor;
    std::unique_ptr<qgn::server::HttpFront> front;

private:
    static void CrearDialogos() {
        CGnCalen::CrearConReferencia(FrmTipca);
        CGnCalen::CrearConReferencia(FrmTipcaEdit);
        CGnCalen::CrearConReferencia(FrmTipcaDel);
    }

    static void LiberarDialogos() {
        CGnCalen::LiberarReferencia(FrmTipcaDel);
        CGnCalen::LiberarReferencia(FrmTipcaEdit);
        CGnCalen::LiberarReferencia(FrmTipca);
    }
};
