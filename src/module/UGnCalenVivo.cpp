#include "module/UGnCalenVivo.h"

std::map<int, TRcCambioAjeno> gMpCambiosAjenos;

namespace {

// A server that did not answer is asked again after this long.
constexpr int kReintentoMs = 1000;

QString NombreDeTipo(const QString& pStTipo) {
    if (pStTipo == u"H") {
        return QStringLiteral("hábil");
    }
    if (pStTipo == u"D") {
        return QStringLiteral("dominical");
    }
    if (pStTipo == u"F") {
        return QStringLiteral("festivo");
    }
    return pStTipo;
}

} // namespace

QString AvisoDeCambioAjeno(const TRcCambioAjeno& pRcCambio) {
    const QString guardado =
        pRcCambio.Borrado ? QStringLiteral("borró este día")
                          : QStringLiteral("guardó este día como %1, %2")
                                .arg(NombreDeTipo(pRcCambio.TipoDia),
                                     pRcCambio.Laborable == u"S" ? QStringLiteral("laborable")
                                                                 : QStringLiteral("no laborable"));
    return QStringLiteral("%1 %2 mientras usted lo cambiaba. Se muestra su cambio, que se "
                          "guardará sobre el de %1.")
        .arg(pRcCambio.Usuario, guardado);
}

TPeticionDeCambios::TPeticionDeCambios(SConnectionSettings pSettings)
    : m_settings(std::move(pSettings)) {}

TPeticionDeCambios::~TPeticionDeCambios() = default;

void TPeticionDeCambios::Cambiar(std::unique_ptr<SDCOMConnection> pCnx) {
    std::unique_ptr<SDCOMConnection> anterior;
    std::lock_guard lock(m_mutex);
    anterior = std::move(m_cnx);
    m_cnx = std::move(pCnx);
}

void TPeticionDeCambios::Interrumpir() {
    std::lock_guard lock(m_mutex);
    m_interrumpida = true;
    if (m_cnx) {
        m_cnx->Interrupt();
    }
}

void TPeticionDeCambios::Pedir(quint64 pGeneracion, const QString& pStRuta) {
    try {
        {
            std::lock_guard lock(m_mutex);
            if (m_interrumpida) {
                return;
            }
        }
        if (!m_cnx) {
            auto cnx = std::make_unique<SDCOMConnection>();
            cnx->SetSettings(m_settings);
            Cambiar(std::move(cnx));
        }
        const nlohmann::json respuesta =
            m_cnx->Call("GET", pStRuta.toStdString(), nlohmann::json::object());
        emit Respondida(pGeneracion, 200, QByteArray::fromStdString(respuesta.dump()), {});
    } catch (const SServerError& error) {
        // A session that ended is opened again with the next request.
        if (error.Status() == 401) {
            Cambiar(nullptr);
        }
        emit Respondida(pGeneracion, error.Status(), {}, error.Message());
    } catch (const qv::Exception& error) {
        Cambiar(nullptr);
        emit Respondida(pGeneracion, 0, {}, error.Message());
    } catch (const std::exception& error) {
        Cambiar(nullptr);
        emit Respondida(pGeneracion, 0, {}, QString::fromUtf8(error.what()));
    }
}

TSeguidorDeMes::TSeguidorDeMes(SConnectionSettings pSettings,
                               std::function<void(const nlohmann::json&)> pAlCambiar)
    : m_alCambiar(std::move(pAlCambiar)), m_espera(EsperaSegundos(pSettings.protocol)) {
    m_peticion = new TPeticionDeCambios(std::move(pSettings));
    m_peticion->moveToThread(&m_hilo);
    connect(&m_hilo, &QThread::finished, m_peticion, &QObject::deleteLater);
    connect(this, &TSeguidorDeMes::Pedido, m_peticion, &TPeticionDeCambios::Pedir,
            Qt::QueuedConnection);
    connect(m_peticion, &TPeticionDeCambios::Respondida, this, &TSeguidorDeMes::AlResponder,
            Qt::QueuedConnection);
    m_reintento.setSingleShot(true);
    connect(&m_reintento, &QTimer::timeout, this, [this] { PedirSiguiente(); });
    m_hilo.setObjectName(QStringLiteral("SeguirMes"));
    m_hilo.start();
}

TSeguidorDeMes::~TSeguidorDeMes() {
    m_siguiendo = false;
    m_peticion->Interrumpir();
    m_hilo.quit();
    m_hilo.wait();
}

int TSeguidorDeMes::EsperaSegundos(const QString& pStProtocolo) {
    // Over the network the close interrupts the wait; in process it cannot, and the close
    // waits for its end.
    return pStProtocolo == u"local" ? 2 : 20;
}

void TSeguidorDeMes::Seguir(int pInEmpresa, int pInTipo, std::optional<long long> pDesde) {
    // Another month of the type followed already: the request under way goes on, and what it
    // brings of the new month (taken in by its read already) is taken in again, to the same.
    if (m_siguiendo && pInEmpresa == m_empresa && pInTipo == m_tipo) {
        return;
    }
    ++m_generacion;
    m_reintento.stop();
    m_siguiendo = true;
    m_empresa = pInEmpresa;
    m_tipo = pInTipo;
    m_desde = pDesde;
    PedirSiguiente();
}

void TSeguidorDeMes::Dejar() {
    ++m_generacion;
    m_reintento.stop();
    m_siguiendo = false;
}

void TSeguidorDeMes::PedirSiguiente() {
    // One request at a time, so that each answer continues from the one before: the answer of
    // one from before a Seguir is dropped when it comes, and the follow asks again then.
    if (!m_siguiendo || m_pidiendo) {
        return;
    }
    QString ruta = QStringLiteral("/v1/changes?company=%1&type=%2").arg(m_empresa).arg(m_tipo);
    if (m_desde) {
        ruta += QStringLiteral("&since=%1&wait=%2").arg(*m_desde).arg(m_espera);
    }
    m_pidiendo = true;
    emit Pedido(m_generacion, ruta);
}

void TSeguidorDeMes::AlResponder(quint64 pGeneracion, int pInEstado, const QByteArray& pCuerpo,
                                 const QString& pStMensaje) {
    m_pidiendo = false;
    if (pGeneracion != m_generacion) {
        PedirSiguiente();
        return;
    }
    if (pInEstado == 410) {
        // The place is gone from the history: the follow starts again from where it stands.
        m_desde.reset();
        PedirSiguiente();
        return;
    }
    if (pInEstado != 200) {
        qInfo("seguimiento del mes: %s", qUtf8Printable(pStMensaje));
        m_reintento.start(kReintentoMs);
        return;
    }
    const nlohmann::json respuesta = nlohmann::json::parse(pCuerpo.toStdString(), nullptr, false);
    if (!respuesta.is_object() || !respuesta.contains("last")) {
        m_reintento.start(kReintentoMs);
        return;
    }
    const bool primera = !m_desde.has_value();
    m_desde = respuesta["last"].get<long long>();
    const nlohmann::json& cambios = respuesta.value("changes", nlohmann::json::array());
    if (!primera && !cambios.empty()) {
        m_alCambiar(cambios);
    }
    PedirSiguiente();
}
