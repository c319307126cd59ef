#include "module/UGnCalenMes.h"

#include "module/UtilQuorva/UtilQuorvaConsultas.h"

#include "suite/OQGnProceOP/Ugnproce.h"

#include "calendar/DayClassification.h"
#include <chrono>
#include <utility>

TArregloDeDias gArregloDeDias;
TRcCabeza gRcCabeza;
std::int16_t gSmDiasMes = 0;
qv::TDateTime gTDPrimerDia;
qv::TDateTime gTDUltimoDia;
std::uint16_t gWdDiaSeleccionado = 0;

namespace {

void VerificarDia(int pSmDia) {
    if (pSmDia < 1 || pSmDia > TArregloDeDias::kDias) {
        throw qv::Exception(
            QStringLiteral("El día %1 no está en la tabla del mes (1 a 31).").arg(pSmDia));
    }
}

// An entry that was never filled (date 0) is no day of the month: even flagged, it must not
// reach gn_calen.
bool DebeGrabarse(const TRcIndicadores& pRcDia) {
    return pRcDia.Modificado && pRcDia.Fecha.Value() != 0.0;
}

// A stored day of the shown month. A row without a usable date, or one outside the month,
// would land on the wrong entry of the table: it stops the read instead.
qv::TDateTime FechaDelMes(const qv::TField& pCampo) {
    const qv::TDateTime fecha = pCampo.IsNull() ? qv::TDateTime() : pCampo.AsDateTime().DatePart();
    if (pCampo.IsNull() || fecha < gTDPrimerDia || fecha > gTDUltimoDia) {
        throw qv::EDatabaseError(
            QStringLiteral("No se pudieron leer los días guardados del mes: el servidor devolvió "
                           "una fecha no válida (%1). Revise los días de este tipo de calendario.")
                .arg(pCampo.IsNull() ? QStringLiteral("vacía") : pCampo.AsString()));
    }
    return fecha;
}

qv::calendar::DayClass DiaPorDefecto(qv::TDateTime pTDFecha) {
    const bool temporada = qv::calendar::IsSeasonCalendar(gStIniTipc.toStdString());
    // DayOfWeek counts Sunday as 1, std::chrono::weekday as 0.
    return qv::calendar::DefaultDayClass(
        std::chrono::weekday(static_cast<unsigned>(pTDFecha.DayOfWeek() - 1)), temporada);
}

} // namespace

TMesGnCalen::TMesGnCalen(TDtmGnCalen& pDtm, std::function<void()> pRepintar)
    : m_dtm(pDtm), m_repintar(std::move(pRepintar)) {}

TRcIndicadores& TArregloDeDias::operator[](int pSmDia) {
    VerificarDia(pSmDia);
    return m_dias[static_cast<std::size_t>(pSmDia - 1)];
}

const TRcIndicadores& TArregloDeDias::operator[](int pSmDia) const {
    VerificarDia(pSmDia);
    return m_dias[static_cast<std::size_t>(pSmDia - 1)];
}

void TMesGnCalen::LlenarArregloDeDias() {
    const TDtmGnCalen& dtm = m_dtm;
    gRcCabeza.Empresa = static_cast<std::int16_t>(dtm.QryGnTipcacod_empr->AsInteger());
    gRcCabeza.TipoCalendario = static_cast<std::int16_t>(dtm.QryGnTipcacod_tipc->AsInteger());
    gRcCabeza.IniTipc = dtm.QryGnTipcaini_tipc->AsString();

    qv::TDateTime fecha = gTDPrimerDia;
    for (int k = 1; k <= gSmDiasMes; ++k) {
        const qv::calendar::DayClass defecto = DiaPorDefecto(fecha);
        TRcIndicadores& dia = gArregloDeDias[k];
        dia.Fecha = fecha;
        dia.TipoDia = QString(QChar(defecto.tipoDia));
        dia.Laborable = QString(QChar(defecto.laborable));
        dia.Modificado = true;
        dia.Predeterminado = true;
        fecha = fecha.AddDays(1);
    }

    // The defaults above are flagged for writing. If the stored days cannot all be read, some
    // of those defaults stand for days that do have a stored row, and a save would write them
    // over it: the table is emptied instead, so nothing of this month can be saved, and the
    // error goes on to the user.
    try {
        LeerDiasGuardados();
    } catch (...) {
        LimpiarArregloDeDias();
        throw;
    }
}

void TMesGnCalen::LeerDiasGuardados() {
    SClientDataSet& mes = *m_dtm.QryGnCalenMes;
    mes.Close();
    qv::TParams& params = mes.Params();
    params.ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(gRcCabeza.Empresa);
    params.ParamByName(QStringLiteral("PST_INI_TIPC")).SetAsString(gRcCabeza.IniTipc);
    params.ParamByName(QStringLiteral("PSM_COD_TIPC")).SetAsSmallInt(gRcCabeza.TipoCalendario);
    params.ParamByName(QStringLiteral("PDT_FEC_INIC")).SetAsDateTime(gTDPrimerDia);
    params.ParamByName(QStringLiteral("PDT_FEC_FINA")).SetAsDateTime(gTDUltimoDia);
    mes.Open();
    mes.First();

    const TDtmGnCalen& dtm = m_dtm;
    while (!mes.Eof()) {
        const qv::TDateTime fecha = FechaDelMes(*dtm.QryGnCalenMesfec_cale);
        TRcIndicadores& dia = gArregloDeDias[fecha.DecodeDate().day];
        dia.Fecha = fecha;
        dia.TipoDia = dtm.QryGnCalenMestip_dias->AsString();
        dia.Laborable = dtm.QryGnCalenMesind_labo->AsString();
        dia.Modificado = false;
        dia.Predeterminado = false;
        mes.Next();
    }
}

void TMesGnCalen::LimpiarArregloDeDias() {
    gRcCabeza.Empresa = -1;
    gRcCabeza.TipoCalendario = -1;
    gRcCabeza.IniTipc.clear();
    for (int k = 1; k <= TArregloDeDias::kDias; ++k) {
        gArregloDeDias[k] = TRcIndicadores{};
    }
}

void TMesGnCalen::GrabarArregloDeDias() {
    if (gRcCabeza.Empresa <= 0 || gRcCabeza.TipoCalendario <= 0 || gRcCabeza.IniTipc.isEmpty()) {
        return;
    }
    if (gBoUsuaAudi) {
        return;
    }
    SClientDataSet& calen = *m_dtm.QryGnCalen;
    bool insertado = false;
    for (int k = 1; k <= gSmDiasMes; ++k) {
        TRcIndicadores& dia = gArregloDeDias[k];
        if (!DebeGrabarse(dia)) {
            continue;
        }
        insertado = GrabarDia(dia) || insertado;
    }
    if (!insertado) {
        return;
    }
    const qv::TParams& params = calen.Params();
    AbrirConsultaConParametros(
        calen, {qv::Variant(static_cast<std::int16_t>(
                    params.ParamByName(QStringLiteral("CODEMPR")).AsInteger())),
                qv::Variant(params.ParamByName(QStringLiteral("INITIPC")).AsString()),
                qv::Variant(static_cast<std::int16_t>(
                    params.ParamByName(QStringLiteral("CODTIPC")).AsInteger()))});
}

// QryGnCalen holds the days as they were when it was read; another session may have stored or
// removed a day since. The server's refusal says so (a key already stored for an insert, no row
// for an edit): the days are read again and the same day is written as what it now is, an edit
// of the stored row (the later post wins whole) or an insert. A refused post is cancelled
// before anything else, since a row left in insert or edit would be posted again, and refused
// again, by the next move of the cursor.
bool TMesGnCalen::GrabarDia(TRcIndicadores& pRcDia) {
    TDtmGnCalen& dtm = m_dtm;
    SClientDataSet& calen = *dtm.QryGnCalen;
    constexpr int kIntentos = 4;
    for (int intento = 0; intento < kIntentos; ++intento) {
        const bool guardado = calen.Locate(QStringLiteral("fec_cale"), qv::Variant(pRcDia.Fecha));
        if (guardado && pRcDia.Predeterminado) {
            // A default nobody chose: what the other session stored stays, and the table
            // shows it.
            pRcDia.TipoDia = dtm.QryGnCalentip_dias->AsString();
            pRcDia.Laborable = dtm.QryGnCalenind_labo->AsString();
            pRcDia.Modificado = false;
            pRcDia.Predeterminado = false;
            m_repintar();
            return false;
        }
        if (guardado) {
            calen.Edit();
        } else {
            calen.Insert();
            dtm.QryGnCalencod_empr->SetAsInteger(gRcCabeza.Empresa);
            dtm.QryGnCalencod_tipc->SetAsInteger(gRcCabeza.TipoCalendario);
            dtm.QryGnCalenini_tipc->SetAsString(gRcCabeza.IniTipc);
            dtm.QryGnCalenfec_cale->SetAsDateTime(pRcDia.Fecha);
        }
        AsignarDiaAlRegistro(pRcDia);
        // A default nobody chose is stored as such, so that the history does not show it as
        // somebody's change.
        calen.Origin = pRcDia.Predeterminado ? QStringLiteral("predeterminado") : QString();
        try {
            calen.Post();
            calen.Origin.clear();
            // The day is now this session's own row: the next save without a clear must edit
            // it, not take it for another user's day and leave it as it was.
            pRcDia.Predeterminado = false;
            return !guardado;
        } catch (const SServerError& error) {
            calen.Origin.clear();
            calen.Cancel();
            if (!guardado && error.Status() == 404) {
                // Only a missing calendar type refuses an insert so: none of its days can be
                // stored any more, so the table lets them go rather than fail on every save.
                const std::int16_t tipo = gRcCabeza.TipoCalendario;
                LimpiarArregloDeDias();
                m_repintar();
                throw qv::Exception(
                    QStringLiteral("No se guardaron los cambios del mes: el tipo de calendario "
                                   "%1 ya no existe; puede que otro usuario lo haya borrado. "
                                   "Elija otro tipo de calendario.")
                        .arg(tipo));
            }
            const bool cambiadoPorOtro = guardado ? error.Status() == 404 : error.Status() == 409;
            if (!cambiadoPorOtro) {
                throw;
            }
        } catch (...) {
            calen.Origin.clear();
            calen.Cancel();
            throw;
        }
        calen.Close();
        calen.Open();
    }
    throw qv::Exception(
        QStringLiteral("No se pudo guardar el día %1: otros usuarios lo cambian una y otra vez. "
                       "Vuelva a intentarlo.")
            .arg(pRcDia.Fecha.ToQDate().toString(QStringLiteral("dd/MM/yyyy"))));
}

void TMesGnCalen::AsignarDiaAlRegistro(const TRcIndicadores& pRcDia) {
    TDtmGnCalen& dtm = m_dtm;
    dtm.QryGnCalentip_dias->SetAsString(pRcDia.TipoDia);
    dtm.QryGnCalenind_labo->SetAsString(pRcDia.Laborable);
}

void TMesGnCalen::ModificarArregloDeDias(std::int16_t pSmDia, QChar pChRegistro,
                                         const qv::Variant& pVaValor) {
    TRcIndicadores& dia = gArregloDeDias[pSmDia];
    if (pChRegistro == u'F') {
        const qv::TDateTime fecha = pVaValor.ToDateTime();
        if (fecha != dia.Fecha) {
            dia.Fecha = fecha;
            dia.Modificado = true;
            dia.Predeterminado = false;
        }
        return;
    }
    if (pChRegistro != u'L' && pChRegistro != u'T') {
        return;
    }
    // No caller passes an empty text; taking it as "no change" keeps a day from ever being
    // flagged with an empty code that gn_calen would refuse.
    const QString texto = pVaValor.ToString();
    if (texto.isEmpty()) {
        return;
    }
    const QString valor = texto.left(1);
    QString& campo = pChRegistro == u'L' ? dia.Laborable : dia.TipoDia;
    if (valor == campo) {
        return;
    }
    campo = valor;
    dia.Modificado = true;
    dia.Predeterminado = false;
    m_repintar();
}

void TMesGnCalen::TomarDiaDeOtro(std::int16_t pSmDia, const QString* pStTipoDia,
                                 const QString* pStLaborable) {
    TRcIndicadores& dia = gArregloDeDias[pSmDia];
    if (dia.Fecha.Value() == 0.0) {
        return;
    }
    if (pStTipoDia && pStLaborable) {
        dia.TipoDia = *pStTipoDia;
        dia.Laborable = *pStLaborable;
        dia.Modificado = false;
        dia.Predeterminado = false;
    } else {
        const qv::calendar::DayClass defecto = DiaPorDefecto(dia.Fecha);
        dia.TipoDia = QString(QChar(defecto.tipoDia));
        dia.Laborable = QString(QChar(defecto.laborable));
        dia.Modificado = true;
        dia.Predeterminado = true;
    }
    m_repintar();
}
