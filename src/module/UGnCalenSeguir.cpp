// The shown month follows what other users store: each page of the change feed for the shown
// type is taken into the month's day table on the form's thread.

#include "module/UGnCalen.h"

#include "module/DGnCalen.h"
#include "module/UGnCalenVivo.h"
#include "module/UtilQuorva/UtilQuorvaConsultas.h"

#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "toolkit/widgets/TApplication.h"
#include "toolkit/widgets/TDialogs.h"
#include <QDate>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

QString Texto(const json& pValor, const char* pChNombre) {
    const json& valor = pValor.is_object() ? pValor.value(pChNombre, json()) : json();
    return valor.is_string() ? QString::fromStdString(valor.get<std::string>()).trimmed()
                             : QString();
}

bool EsDelTipoMostrado(const json& pCambio) {
    return pCambio.value("cod_empr", 0) == gRcCabeza.Empresa &&
           pCambio.value("cod_tipc", 0) == gRcCabeza.TipoCalendario &&
           Texto(pCambio, "ini_tipc") == gRcCabeza.IniTipc.trimmed();
}

} // namespace

bool TFrmGnCalen::SiguiendoMes() const {
    return m_seguidor && m_seguidor->Siguiendo();
}

std::optional<long long> TFrmGnCalen::PosicionDeCambios() {
    if (!DCOMCnction->Connected()) {
        return std::nullopt;
    }
    try {
        const json respuesta = DCOMCnction->Call("GET", "/v1/changes", json::object());
        return respuesta.value("last", 0LL);
    } catch (const qv::Exception& error) {
        // The follow then takes its own place; the month is read (or fails) as it always did.
        qInfo("seguimiento del mes: %s", qUtf8Printable(error.Message()));
        return std::nullopt;
    }
}

void TFrmGnCalen::SeguirMesMostrado(std::optional<long long> pDesde) {
    if (gRcCabeza.Empresa <= 0 || gRcCabeza.TipoCalendario <= 0) {
        return;
    }
    if (!m_seguidor) {
        m_seguidor =
            std::make_unique<TSeguidorDeMes>(DCOMCnction->Settings(), [this](const json& pCambios) {
                TomarCambiosDeOtros(pCambios);
            });
    }
    m_seguidor->Seguir(gRcCabeza.Empresa, gRcCabeza.TipoCalendario, pDesde);
}

void TFrmGnCalen::DejarDeSeguirMes() {
    if (m_seguidor) {
        m_seguidor->Dejar();
    }
    if (!gMpCambiosAjenos.empty()) {
        gMpCambiosAjenos.clear();
        PonerAvisosDeCambiosAjenos();
    }
}

void TFrmGnCalen::PonerAvisosDeCambiosAjenos() {
    DrwCalPrincipal->ClearCellHints();
    for (const auto& [dia, cambio] : gMpCambiosAjenos) {
        if (dia <= gSmDiasMes && gArregloDeDias[dia].Fecha.Value() != 0.0) {
            DrwCalPrincipal->SetCellHint(gArregloDeDias[dia].Fecha, AvisoDeCambioAjeno(cambio));
        }
    }
    DrwCalPrincipal->Invalidate();
}

void TFrmGnCalen::TomarCambiosDeOtros(const json& pCambios) {
    bool cambiado = false;
    for (const json& cambio : pCambios) {
        // This user's own changes (from this window or another) are already what it has.
        const QString usuario = Texto(cambio, "user");
        if (!EsDelTipoMostrado(cambio) || usuario.compare(CodiUsua(), Qt::CaseInsensitive) == 0) {
            continue;
        }
        if (cambio.value("table", std::string()) == "gn_tipca") {
            if (cambio.value("operation", std::string()) == "delete") {
                TipoMostradoBorradoPorOtro(usuario);
                return;
            }
            TipoMostradoRenombrado();
            continue;
        }
        const QDate fecha = QDate::fromString(Texto(cambio, "fec_cale"), Qt::ISODate);
        if (!fecha.isValid() || fecha < gTDPrimerDia.ToQDate() || fecha > gTDUltimoDia.ToQDate()) {
            continue;
        }
        const auto dia = static_cast<std::int16_t>(fecha.day());
        const TRcIndicadores& actual = gArregloDeDias[dia];
        const json despues = cambio.value("after", json());
        const bool borrado = despues.is_null();
        const QString tipo = Texto(despues, "tip_dias");
        const QString laborable = Texto(despues, "ind_labo");
        if (actual.Modificado && !actual.Predeterminado) {
            // Both changed it: this user's value stays, and the next save writes it over.
            if (!borrado && tipo == actual.TipoDia && laborable == actual.Laborable) {
                gMpCambiosAjenos.erase(dia);
            } else {
                gMpCambiosAjenos[dia] = TRcCambioAjeno{usuario, tipo, laborable, borrado};
            }
        } else {
            gMpCambiosAjenos.erase(dia);
            Mes().TomarDiaDeOtro(dia, borrado ? nullptr : &tipo, borrado ? nullptr : &laborable);
        }
        cambiado = true;
    }
    if (cambiado) {
        // Another user's change makes the kept tooltips of the month out of date.
        ExplicacionesDelMes->Olvidar();
        PonerAvisosDeCambiosAjenos();
        DrwCalPrincipal->Repaint();
        RefrescarFechaGlobal();
    }
}

// As when this user deletes it: the table goes (its changes cannot be stored any more), the
// types are read again and the selector stands on none.
void TFrmGnCalen::TipoMostradoBorradoPorOtro(const QString& pStUsuario) {
    const std::int16_t tipo = gRcCabeza.TipoCalendario;
    LimpiarArregloDeDias();
    DrwCalPrincipal->Repaint();
    // Unlike this user's delete, the open query still holds the type: it is read anew.
    DtmGnCalen->QryGnTipca->Close();
    TerminarDialogoDeTipos(TTipoTrasDialogo::Ninguno, true);
    qv::ShowMessage(QStringLiteral("El usuario %1 borró el tipo de calendario %2 con todos sus "
                                   "días; los cambios del mes que no había guardado no se pueden "
                                   "guardar. Elija otro tipo de calendario.")
                        .arg(pStUsuario)
                        .arg(tipo));
}

// The types are read again for the new name; the selector and the data module stay on the
// shown type, so that nothing takes the rename for a change of type.
void TFrmGnCalen::TipoMostradoRenombrado() {
    const std::int16_t tipo = gRcCabeza.TipoCalendario;
    // With the same parameters the open query would be left as it was read.
    DtmGnCalen->QryGnTipca->Close();
    AbrirConsultaConParametros(
        *DtmGnCalen->QryGnTipca,
        {qv::Variant(static_cast<std::int32_t>(qv::Application().Tag)), qv::Variant(gStIniTipc)});
    LLenarQvCmbCdgTipca();
    DtmGnCalen->QryGnTipca->Locate(QStringLiteral("cod_tipc"), qv::Variant(tipo));
    QvCmbCdgTipca->SetItemIndex(QvCmbCdgTipca->Codigos().IndexOf(QString::number(tipo)));
}
