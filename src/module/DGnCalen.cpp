/*
 * Builds the datasets over gn_tipca and gn_calen from one table of definitions and supplies the
 * rules that run when their rows are added, edited or deleted. The constructor turns each
 * definition into a dataset with its parameters, filter and fields, then binds the event handlers,
 * which write through the field pointers filled on the way. New types take their code from a
 * maximum query, and deleting a type first sends a delete of its days to the server. The three
 * module parameters are shared state: VerificarYAsignarParametros has to fill them before a type
 * is added, because the initials go into both the new row and the query for its code.
 * SetRemoteServer likewise has to come before any work that needs the server.
 */
#include "module/DGnCalen.h"

#include "module/UtilQuorva/UtilQuorvaConsultas.h"

#include "suite/OQGnProceOP/Ugnproce.h"
#include "toolkit/types/QvException.h"
#include "toolkit/widgets/TApplication.h"
#include <vector>

QString gStIniTipc;
QString gStCodiProg;
QString gStTituProg;

TDtmGnCalen* DtmGnCalen = nullptr;

// Needed between sessions because VerificarYAsignarParametros leaves the old values in place when
// the parameter list has fewer than three entries.
void LimpiarParametrosDGnCalen() {
    gStIniTipc.clear();
    gStCodiProg.clear();
    gStTituProg.clear();
}

namespace {

// The field's own name is the dataset's name followed by the column, so cod_empr in QryGnTipca
// becomes QryGnTipcacod_empr. The dataset must therefore be named before its fields are created,
// which CrearConsulta takes care of. A pSize of 0 is left for types that need no length, such as
// numbers and dates.
qv::TField* Campo(SClientDataSet& pQuery, const char* pChColumna, qv::TFieldType pTipo,
                  int pSize = 0) {
    const QString columna = QString::fromLatin1(pChColumna);
    return &pQuery.AddField(columna, pTipo, pSize, pQuery.Name() + columna);
}

// Adds the key flag to the flags already present instead of replacing them, and returns the same
// field so that calls can be nested.
qv::TField* Clave(qv::TField* pCampo) {
    qv::TProviderFlags flags = pCampo->ProviderFlags();
    flags.Include(qv::pfInKey);
    pCampo->SetProviderFlags(flags);
    return pCampo;
}

// Labels are read as UTF-8 because some carry accents, as "Código" does; the names and statements
// in the table are plain ASCII, so Latin-1 is enough for them.
qv::TField* ConRotulo(qv::TField* pCampo, const char* pChRotulo) {
    pCampo->SetDisplayLabel(QString::fromUtf8(pChRotulo));
    return pCampo;
}

void Filtrar(SClientDataSet& pQuery) {
    pQuery.SetFilter(QStringLiteral("cod_empr > 0"));
    pQuery.SetFiltered(true);
}

// Parameters are listed in the order in which their placeholders appear in the statement; code
// that passes values as a plain list, such as CalcularConsecutivoTipc, follows the same order.
struct TDefParametro {
    qv::TFieldType tipo;
    const char* nombre;
    qv::TParamType uso;
};

// One dataset of the data module: where it is kept, its provider and statement (empty for a
// stored procedure or a statement set at run time), its parameters, the table its posts store
// into with its key index, whether the rows of company 0 are hidden and whether the provider
// stamps the audit columns. Its fields are created right after it.
struct TDefConsulta {
    // A pointer to member, not to a dataset: the table is static and built once, while the loop
    // applies it to whichever instance is being constructed.
    SClientDataSet* TDtmGnCalen::*consulta;
    const char* nombre;
    const char* proveedor;
    const char* sentencia;
    std::vector<TDefParametro> parametros;
    // The defaults from here on let a short entry stop after its parameters. QryBorrarCal and
    // QryTemporal do so and get no table, index, filter or fields, but keep the audit stamping.
    const char* tablaPrincipal = nullptr;
    const char* indice = nullptr;
    bool filtrar = false;
    bool auditar = true;
    void (TDtmGnCalen::*campos)() = nullptr;
};

// Used for the parameters of the SQL text statements; only those of QryGnCalenMes are declared as
// input.
constexpr qv::TParamType kSinUso = qv::ptUnknown;

} // namespace

TDtmGnCalen::TDtmGnCalen(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("DtmGnCalen"));
    // Reads the session's user code at each call instead of keeping a copy, so a user set after
    // construction is still the one stamped.
    CodiUsua = [] { return gStCodiUsua; };

    // Inside the constructor, since the table names the private field builders.
    static const std::vector<TDefConsulta> consultas = {
        {&TDtmGnCalen::QryGnTipca,
         "QryGnTipca",
         "DtsPGnTipca",
         "select * from gn_tipca where cod_empr = :CODEMPR     and ini_tipc = :INITIPC",
         {{qv::ftSmallint, "CODEMPR", kSinUso}, {qv::ftString, "INITIPC", kSinUso}},
         "GN_TIPCA",
         "cod_empr;cod_tipc;ini_tipc",
         true,
         true,
         &TDtmGnCalen::CrearCamposTipca},
        {&TDtmGnCalen::QryGnCalen,
         "QryGnCalen",
         "DtsPGnCalen",
         "select * from gn_calen where cod_empr = :CODEMPR     and ini_tipc = :INITIPC     "
         "and cod_tipc = :CODTIPC order by fec_cale",
         {{qv::ftSmallint, "CODEMPR", kSinUso},
          {qv::ftString, "INITIPC", kSinUso},
          {qv::ftSmallint, "CODTIPC", kSinUso}},
         "GN_CALEN",
         "cod_empr;cod_tipc;ini_tipc;fec_cale",
         true,
         true,
         &TDtmGnCalen::CrearCamposCalen},
        {&TDtmGnCalen::QryMaxCodTipc,
         "QryMaxCodTipc",
         "DtsPMaxCodTipc",
         "select max(cod_tipc) max_tipc from gn_tipca where cod_empr = :CODEMPR    and "
         "ini_tipc = :INITIPC",
         {{qv::ftSmallint, "CODEMPR", kSinUso}, {qv::ftString, "INITIPC", kSinUso}},
         nullptr,
         nullptr,
         false,
         true,
         &TDtmGnCalen::CrearCamposMaxCodTipc},
        {&TDtmGnCalen::QryQBE,
         "QryQBE",
         "DtsPQBE",
         "select * from gn_tipca",
         {},
         nullptr,
         nullptr,
         true,
         true,
         &TDtmGnCalen::CrearCamposQBE},
        {&TDtmGnCalen::QryBorrarCal,
         "QryBorrarCal",
         "DtsPBorrarCal",
         "delete from gn_calen where cod_empr = :CODEMPR   and ini_tipc = :INITIPC   "
         "and cod_tipc = :CODTIPC",
         {{qv::ftSmallint, "CODEMPR", kSinUso},
          {qv::ftString, "INITIPC", kSinUso},
          {qv::ftSmallint, "CODTIPC", kSinUso}}},
        {&TDtmGnCalen::QryGnCalenMes,
         "QryGnCalenMes",
         "DtssPGnCalenMes",
         "",
         {{qv::ftSmallint, "PSM_COD_EMPR", qv::ptInput},
          {qv::ftString, "PST_INI_TIPC", qv::ptInput},
          {qv::ftSmallint, "PSM_COD_TIPC", qv::ptInput},
          {qv::ftDateTime, "PDT_FEC_INIC", qv::ptInput},
          {qv::ftDateTime, "PDT_FEC_FINA", qv::ptInput}},
         nullptr,
         nullptr,
         false,
         false,
         &TDtmGnCalen::CrearCamposCalenMes},
        {&TDtmGnCalen::QryTemporal, "QryTemporal", "DtsPTemporal", "", {}},
    };
    // The order inside the loop matters: the dataset is stored in its member before its field
    // builder runs, because the builders reach it through that member.
    for (const TDefConsulta& def : consultas) {
        SClientDataSet* query =
            CrearConsulta(QString::fromLatin1(def.nombre), QString::fromLatin1(def.proveedor),
                          QString::fromLatin1(def.sentencia));
        this->*def.consulta = query;
        // Overrides the true that CrearConsulta has just set; of the entries in the table only
        // QryGnCalenMes turns it off.
        query->SAuditFields = def.auditar;
        for (const TDefParametro& parametro : def.parametros) {
            query->Params().CreateParam(parametro.tipo, QString::fromLatin1(parametro.nombre),
                                        parametro.uso);
        }
        if (def.tablaPrincipal != nullptr) {
            query->SMainTable = QString::fromLatin1(def.tablaPrincipal);
        }
        if (def.indice != nullptr) {
            // The index takes the dataset's name plus a suffix, for example QryGnTipcaIndex1. Its
            // columns match those the field builder marks with Clave, so a change of key has to be
            // made in both places.
            query->IndexDefs.push_back({QString::fromLatin1(def.nombre) + QStringLiteral("Index1"),
                                        QString::fromLatin1(def.indice), true, true});
        }
        if (def.filtrar) {
            Filtrar(*query);
        }
        if (def.campos != nullptr) {
            (this->*def.campos)();
        }
    }

    DtsGnTipca = new qv::TDataSource(this);
    DtsGnTipca->SetName(QStringLiteral("DtsGnTipca"));
    DtsGnTipca->SetDataSet(QryGnTipca);
    DtsGnCalen = new qv::TDataSource(this);
    DtsGnCalen->SetName(QStringLiteral("DtsGnCalen"));
    DtsGnCalen->SetDataSet(QryGnCalen);

    // Bound after the loop because the handlers dereference field members that the builders
    // assign.
    QryGnTipca->OnNewRecord = [this](qv::TDataSet& ds) { QryGnTipcaNewRecord(ds); };
    QryGnTipca->AfterEdit = [this](qv::TDataSet& ds) { QryGnTipcaAfterEdit(ds); };
    QryGnTipca->BeforeDelete = [this](qv::TDataSet& ds) { QryGnTipcaBeforeDelete(ds); };
    QryGnCalen->OnNewRecord = [this](qv::TDataSet& ds) { QryGnCalenNewRecord(ds); };
    QryGnCalen->AfterEdit = [this](qv::TDataSet& ds) { QryGnCalenAfterEdit(ds); };
}

// Covers a deletion that does not pass through LiberarReferencia, which would otherwise leave the
// module's reference dangling. The comparison keeps the end of another instance from emptying a
// reference that is not its own.
TDtmGnCalen::~TDtmGnCalen() {
    if (DtmGnCalen == this) {
        DtmGnCalen = nullptr;
    }
}

SClientDataSet* TDtmGnCalen::CrearConsulta(const QString& pStNombre, const QString& pStProveedor,
                                           const QString& pStSentencia) {
    auto* query = new SClientDataSet(this);
    query->SetName(pStNombre);
    query->ProviderName = pStProveedor;
    query->CommandText = pStSentencia;
    query->SAuditFields = true;
    query->Company = 0;
    return query;
}

// The list names all seven datasets, and a new one must be added here as well as to the table.
// RemoteServer() answers from QryGnTipca alone, so it speaks for the others only while they are
// all set together.
void TDtmGnCalen::SetRemoteServer(SDCOMConnection* pConnection) {
    for (SClientDataSet* query : {QryGnTipca, QryGnCalen, QryMaxCodTipc, QryQBE, QryBorrarCal,
                                  QryGnCalenMes, QryTemporal}) {
        query->RemoteServer = pConnection;
    }
}

// The column name is the alias given in the statement, so max_tipc must stay the same here, in the
// table and in CalcularConsecutivoTipc. It is read-only because an aggregate cannot be written
// back.
void TDtmGnCalen::CrearCamposMaxCodTipc() {
    QryMaxCodTipcmax_tipc = Campo(*QryMaxCodTipc, "max_tipc", qv::ftSmallint);
    QryMaxCodTipcmax_tipc->SetReadOnly(true);
}

void TDtmGnCalen::CrearCamposTipca() {
    SClientDataSet& q = *QryGnTipca;
    QryGnTipcacod_empr = Clave(Campo(q, "cod_empr", qv::ftSmallint));
    QryGnTipcacod_tipc = ConRotulo(Clave(Campo(q, "cod_tipc", qv::ftSmallint)), "Código");
    QryGnTipcaini_tipc = ConRotulo(Clave(Campo(q, "ini_tipc", qv::ftString, 2)), "Ini");
    QryGnTipcanom_tipc = ConRotulo(Campo(q, "nom_tipc", qv::ftString, 30), "Nombre");
    QryGnTipcaact_usua = Campo(q, "act_usua", qv::ftString, 8);
    QryGnTipcaact_hora = Campo(q, "act_hora", qv::ftDateTime);
    QryGnTipcaact_esta = Campo(q, "act_esta", qv::ftString, 1);
}

// Same columns as CrearCamposTipca but without key flags, matching a table entry that names
// neither a main table nor an index.
void TDtmGnCalen::CrearCamposQBE() {
    SClientDataSet& q = *QryQBE;
    QryQBEcod_empr = Campo(q, "cod_empr", qv::ftSmallint);
    QryQBEcod_tipc = ConRotulo(Campo(q, "cod_tipc", qv::ftSmallint), "Código");
    QryQBEini_tipc = ConRotulo(Campo(q, "ini_tipc", qv::ftString, 2), "Ini");
    QryQBEnom_tipc = ConRotulo(Campo(q, "nom_tipc", qv::ftString, 30), "Nombre");
    QryQBEact_usua = Campo(q, "act_usua", qv::ftString, 8);
    QryQBEact_hora = Campo(q, "act_hora", qv::ftDateTime);
    QryQBEact_esta = Campo(q, "act_esta", qv::ftString, 1);
}

void TDtmGnCalen::CrearCamposCalen() {
    SClientDataSet& q = *QryGnCalen;
    QryGnCalencod_empr = Clave(Campo(q, "cod_empr", qv::ftSmallint));
    QryGnCalencod_tipc = Clave(Campo(q, "cod_tipc", qv::ftSmallint));
    QryGnCalenini_tipc = Clave(Campo(q, "ini_tipc", qv::ftFixedChar, 2));
    QryGnCalenfec_cale = Clave(Campo(q, "fec_cale", qv::ftDateTime));
    QryGnCalentip_dias = Campo(q, "tip_dias", qv::ftFixedChar, 1);
    QryGnCalenind_labo = Campo(q, "ind_labo", qv::ftFixedChar, 1);
    QryGnCalenact_usua = Campo(q, "act_usua", qv::ftFixedChar, 8);
    QryGnCalenact_hora = Campo(q, "act_hora", qv::ftDateTime);
    QryGnCalenact_esta = Campo(q, "act_esta", qv::ftFixedChar, 1);
    QryGnCalenCAS_CONT = Campo(q, "CAS_CONT", qv::ftInteger);
}

void TDtmGnCalen::CrearCamposCalenMes() {
    SClientDataSet& q = *QryGnCalenMes;
    QryGnCalenMescod_empr = Campo(q, "cod_empr", qv::ftSmallint);
    QryGnCalenMescod_tipc = Campo(q, "cod_tipc", qv::ftSmallint);
    QryGnCalenMesini_tipc = Campo(q, "ini_tipc", qv::ftFixedChar, 2);
    QryGnCalenMesfec_cale = Campo(q, "fec_cale", qv::ftDateTime);
    QryGnCalenMestip_dias = Campo(q, "tip_dias", qv::ftFixedChar, 1);
    QryGnCalenMesind_labo = Campo(q, "ind_labo", qv::ftFixedChar, 1);
    QryGnCalenMesact_usua = Campo(q, "act_usua", qv::ftFixedChar, 8);
    QryGnCalenMesact_hora = Campo(q, "act_hora", qv::ftDateTime);
    QryGnCalenMesact_esta = Campo(q, "act_esta", qv::ftFixedChar, 1);
    QryGnCalenMesCAS_CONT = Campo(q, "CAS_CONT", qv::ftInteger);
    // Compares field addresses, so every column of the month's rows becomes required except
    // CAS_CONT.
    for (int i = 0; i < q.Fields().Count(); ++i) {
        q.Fields()[i].SetRequired(&q.Fields()[i] != QryGnCalenMesCAS_CONT);
    }
}

// Marks a row with the user, the current time and a state: "A" from the new-record handlers, "M"
// from the edit handlers. CodiUsua must hold a function, since calling an empty std::function
// throws.
void TDtmGnCalen::Estampar(qv::TField* pUsua, qv::TField* pHora, qv::TField* pEsta,
                           const char* pChEstado) {
    pUsua->SetAsString(CodiUsua());
    pHora->SetAsDateTime(qv::TDateTime::Now());
    pEsta->SetAsString(QString::fromLatin1(pChEstado));
}

// Company and initials come from the same Tag and gStIniTipc that CalcularConsecutivoTipc queries
// with, so the code obtained is the next one for the key being written. If that call throws, the
// remaining columns are not filled.
void TDtmGnCalen::QryGnTipcaNewRecord(qv::TDataSet&) {
    QryGnTipcacod_empr->SetAsInteger(qv::Application().Tag);
    QryGnTipcacod_tipc->SetAsInteger(CalcularConsecutivoTipc());
    QryGnTipcaini_tipc->SetAsString(gStIniTipc);
    Estampar(QryGnTipcaact_usua, QryGnTipcaact_hora, QryGnTipcaact_esta, "A");
}

void TDtmGnCalen::QryGnTipcaAfterEdit(qv::TDataSet&) {
    Estampar(QryGnTipcaact_usua, QryGnTipcaact_hora, QryGnTipcaact_esta, "M");
}

void TDtmGnCalen::QryGnCalenAfterEdit(qv::TDataSet&) {
    Estampar(QryGnCalenact_usua, QryGnCalenact_hora, QryGnCalenact_esta, "M");
}

// Sets only the audit columns; company, type, initials and date are left to the code that adds the
// day.
void TDtmGnCalen::QryGnCalenNewRecord(qv::TDataSet&) {
    Estampar(QryGnCalenact_usua, QryGnCalenact_hora, QryGnCalenact_esta, "A");
}

// Returns the highest code of the current company and initials plus one. A maximum of 7 gives 8;
// with no types yet the maximum is NULL and the result is 1; a maximum of 32767 gives 32768 and
// throws, as cod_tipc is a 16-bit column.
std::int16_t TDtmGnCalen::CalcularConsecutivoTipc() {
    // Closed first so that the query runs again with the current parameters rather than answering
    // from rows read earlier.
    if (QryMaxCodTipc->Active()) {
        QryMaxCodTipc->Close();
    }
    QryMaxCodTipc->SQL().clear();
    QryMaxCodTipc->CommandText =
        QStringLiteral(" select max(cod_tipc) max_tipc  from gn_tipca  where cod_empr = :CODEMPR  "
                       "and ini_tipc = :INITIPC ");
    AbrirConsultaConParametros(
        *QryMaxCodTipc,
        {qv::Variant(static_cast<std::int32_t>(qv::Application().Tag)), qv::Variant(gStIniTipc)});
    if (QryMaxCodTipcmax_tipc->IsNull()) {
        return 1;
    }
    // Added up as int so that 32768 can be represented and caught before the narrowing cast.
    const int siguiente = QryMaxCodTipcmax_tipc->AsInteger() + 1;
    if (siguiente > 32767) {
        throw qv::Exception(
            QStringLiteral("Consecutivo para Tipo de Calendario no puede ser mayor a 32767"));
    }
    return static_cast<std::int16_t>(siguiente);
}

// QryBorrarCal is not executed itself: it only lends its statement and connection to a direct call
// on the server. Any failure is raised as an exception, so the handler does not return normally
// while the type's days may still be there.
void TDtmGnCalen::QryGnTipcaBeforeDelete(qv::TDataSet&) {
    const QString sentencia = QryBorrarCal->StatementText().trimmed();
    // The statement goes first, then the values in placeholder order: company, initials, code.
    // This differs from the index order, where the code comes before the initials.
    const qv::VariantArray argumentos = {
        qv::Variant(sentencia),
        qv::Variant(static_cast<std::int32_t>(QryGnTipcacod_empr->AsInteger())),
        qv::Variant(QryGnTipcaini_tipc->AsString()),
        qv::Variant(static_cast<std::int32_t>(QryGnTipcacod_tipc->AsInteger()))};
    SDCOMConnection* servidor = QryBorrarCal->RemoteServer;
    if (!servidor) {
        throw qv::Exception(QStringLiteral("Error borrando el registro en GN_CALEN no hay conexión "
                                           "con el servidor de aplicaciones"));
    }
    QString error;
    // Only a result of 1 counts as success; any other value raises with the text the server call
    // left in error.
    if (servidor->EjecutarSQL(argumentos, qv::VariantArray{}, error) != 1) {
        throw qv::Exception(QStringLiteral("Error borrando el registro en GN_CALEN ") + error);
    }
}

// Replaces the "cod_empr > 0" filter set at construction, so a caller that still wants company 0
// hidden must include that condition in pStFilter.
void TDtmGnCalen::FiltrarGnCalen(const QString& pStFilter) {
    QryGnCalen->SetFilter(pStFilter);
    QryGnCalen->SetFiltered(true);
}

// Without a parameter list the module falls back to the initials BI and its own program code and
// title.
void TDtmGnCalen::VerificarYAsignarParametros() {
    if (!gSlParams) {
        gStIniTipc = QStringLiteral("BI");
        gStCodiProg = QStringLiteral("QGnCalen");
        gStTituProg = QStringLiteral("Calendarios");
        return;
    }
    // Needs at least three entries and ignores those after the third. A shorter list changes
    // nothing, so the parameters keep whatever they held before.
    if (gSlParams->size() > 2) {
        gStIniTipc = gSlParams->at(0);
        gStCodiProg = gSlParams->at(1);
        gStTituProg = gSlParams->at(2);
    }
}
