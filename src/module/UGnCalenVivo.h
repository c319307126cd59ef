#pragma once

// The shown month follows the server's change feed: a request waits on a thread of its own,
// with a connection of its own, while the form goes on; what it brings is handed to the form on
// its own thread. When the server does not answer the editor keeps working and the follow asks
// again every few seconds, from where it was, so it catches up once the server answers.

#include "suite/OQuorvaCliente/SDCOMConnection.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

// A day of the shown month that another user stored while this user had it changed and not
// saved yet: what the other stored (a kind and flag, or removed). The table keeps this user's
// value, which the next save writes over it.
struct TRcCambioAjeno {
    QString Usuario;
    QString TipoDia;
    QString Laborable;
    bool Borrado = false;
};

// By day of the shown month; emptied whenever the table is.
extern std::map<int, TRcCambioAjeno> gMpCambiosAjenos;

// The tooltip of a day with another user's change.
QString AvisoDeCambioAjeno(const TRcCambioAjeno& pRcCambio);

// One request at a time on the follow's thread; its connection is opened there on first use and
// opened again after a failure.
class TPeticionDeCambios : public QObject {
    Q_OBJECT
public:
    explicit TPeticionDeCambios(SConnectionSettings pSettings);
    ~TPeticionDeCambios() override;

    // From the form's thread when the follow ends: the request under way ends at once and no
    // other starts.
    void Interrumpir();

public slots:
    void Pedir(quint64 pGeneracion, const QString& pStRuta);

signals:
    // pInEstado 200 with the reply's JSON text, a server's status with its message, or 0 when
    // the server could not be reached.
    void Respondida(quint64 pGeneracion, int pInEstado, const QByteArray& pCuerpo,
                    const QString& pStMensaje);

private:
    // The connection is made and dropped on the follow's thread, under the mutex, and reached
    // from the form's thread only to interrupt it.
    void Cambiar(std::unique_ptr<SDCOMConnection> pCnx);

    SConnectionSettings m_settings;
    std::mutex m_mutex;
    bool m_interrumpida = false;
    std::unique_ptr<SDCOMConnection> m_cnx;
};

// Follows the changes of one calendar type and hands each page of them to pAlCambiar, on the
// thread of this object.
class TSeguidorDeMes : public QObject {
    Q_OBJECT
public:
    TSeguidorDeMes(SConnectionSettings pSettings,
                   std::function<void(const nlohmann::json&)> pAlCambiar);
    // Interrupts the request under way and waits for its thread to end.
    ~TSeguidorDeMes() override;

    // Follows the type from pDesde (the feed's place when the month was read), or from where
    // the feed stands now; a type followed already is followed on from where it is.
    void Seguir(int pInEmpresa, int pInTipo, std::optional<long long> pDesde);
    void Dejar();
    bool Siguiendo() const { return m_siguiendo; }

    // How long a request waits on the server: short in process, where it holds the follow's
    // thread and the form's close waits for it.
    static int EsperaSegundos(const QString& pStProtocolo);

signals:
    void Pedido(quint64 pGeneracion, const QString& pStRuta);

private:
    void PedirSiguiente();
    void AlResponder(quint64 pGeneracion, int pInEstado, const QByteArray& pCuerpo,
                     const QString& pStMensaje);

    std::function<void(const nlohmann::json&)> m_alCambiar;
    QThread m_hilo;
    TPeticionDeCambios* m_peticion = nullptr;
    QTimer m_reintento;
    quint64 m_generacion = 0;
    bool m_siguiendo = false;
    bool m_pidiendo = false;
    int m_empresa = 0;
    int m_tipo = 0;
    int m_espera = 2;
    std::optional<long long> m_desde;
};
