#include "host/HostOptions.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <iostream>
#include <string>

namespace {

struct TOpcionDeTexto {
    const char* nombre;
    QString THostOptions::*campo;
};

const TOpcionDeTexto kOpciones[] = {
    {"module", &THostOptions::modulo},     {"protocol", &THostOptions::protocolo},
    {"alias", &THostOptions::alias},       {"server", &THostOptions::servidor},
    {"user", &THostOptions::usuario},      {"password-file", &THostOptions::ficheroClave},
    {"company", &THostOptions::empresa},   {"params", &THostOptions::parametros},
    {"client", &THostOptions::cliente},    {"screenshot", &THostOptions::captura},
    {"ca-file", &THostOptions::autoridad},
};

const TOpcionDeTexto* BuscarOpcion(const QString& pStNombre) {
    for (const TOpcionDeTexto& lRcOpcion : kOpciones) {
        if (pStNombre == QLatin1String(lRcOpcion.nombre)) {
            return &lRcOpcion;
        }
    }
    return nullptr;
}

const QString kStSinClaveEnLinea = QStringLiteral(
    "la contraseña no se escribe en la línea de órdenes ni en el fichero de ajustes: use "
    "--password-file FICHERO o --password-stdin");

// Settings are read first, so that the command line given afterwards overrides them.
std::optional<QString> AplicarAjustes(const QString& pStFichero, THostOptions& pRcOpciones) {
    if (!QFileInfo(pStFichero).isReadable()) {
        return QStringLiteral("no se puede leer el fichero de ajustes «%1»").arg(pStFichero);
    }
    QSettings lAjustes(pStFichero, QSettings::IniFormat);
    if (lAjustes.status() != QSettings::NoError) {
        return QStringLiteral("el fichero de ajustes «%1» no es válido").arg(pStFichero);
    }
    for (const QString& lStClave : lAjustes.allKeys()) {
        if (lStClave == u"password") {
            return kStSinClaveEnLinea;
        }
        if (lStClave == u"password-stdin") {
            pRcOpciones.claveDeEntrada = lAjustes.value(lStClave).toBool();
            continue;
        }
        const TOpcionDeTexto* lRcOpcion = BuscarOpcion(lStClave);
        if (lRcOpcion == nullptr) {
            return QStringLiteral("ajuste desconocido «%1» en «%2»").arg(lStClave, pStFichero);
        }
        pRcOpciones.*(lRcOpcion->campo) = lAjustes.value(lStClave).toString();
    }
    return std::nullopt;
}

std::optional<QString> BuscarAjustes(const QStringList& pSlArgumentos, QString& pStFichero) {
    for (qsizetype i = 0; i < pSlArgumentos.size(); ++i) {
        if (pSlArgumentos[i] == u"--settings") {
            if (i + 1 >= pSlArgumentos.size()) {
                return QStringLiteral("falta el valor de --settings");
            }
            pStFichero = pSlArgumentos[i + 1];
        }
    }
    return std::nullopt;
}

std::optional<QString> Verificar(const THostOptions& pRcOpciones) {
    if (pRcOpciones.modulo.isEmpty()) {
        return QStringLiteral("falta --module RUTA del módulo que se carga");
    }
    const QStringList lSlProtocolos{"local", "http", "https"};
    if (!lSlProtocolos.contains(pRcOpciones.protocolo)) {
        return QStringLiteral("protocolo «%1» desconocido: use local, http o https")
            .arg(pRcOpciones.protocolo);
    }
    if (!pRcOpciones.ficheroClave.isEmpty() && pRcOpciones.claveDeEntrada) {
        return QStringLiteral("use --password-file o --password-stdin, no los dos");
    }
    if (!pRcOpciones.empresa.trimmed().isEmpty()) {
        bool lBoNumero = false;
        const int lInEmpresa = pRcOpciones.empresa.trimmed().toInt(&lBoNumero);
        if (!lBoNumero || lInEmpresa < 1 || lInEmpresa > 32767) {
            return QStringLiteral("--company «%1» no es un código de empresa: use un número "
                                  "entre 1 y 32767")
                .arg(pRcOpciones.empresa);
        }
    }
    if (!pRcOpciones.autoridad.isEmpty() && pRcOpciones.protocolo != u"https") {
        return QStringLiteral("--ca-file solo sirve con --protocol https");
    }
    if (!pRcOpciones.autoridad.isEmpty() && !QFileInfo(pRcOpciones.autoridad).isReadable()) {
        return QStringLiteral("no se puede leer la autoridad de certificación «%1» de --ca-file")
            .arg(pRcOpciones.autoridad);
    }
    if (!pRcOpciones.captura.isEmpty() &&
        !pRcOpciones.captura.endsWith(u".png", Qt::CaseInsensitive)) {
        return QStringLiteral("la captura se escribe en PNG: --screenshot FICHERO.png");
    }
    return std::nullopt;
}

} // namespace

std::variant<THostOptions, QString> LeerOpciones(const QStringList& pSlArgumentos) {
    THostOptions lRcOpciones;
    QString lStAjustes;
    if (auto lStError = BuscarAjustes(pSlArgumentos, lStAjustes)) {
        return *lStError;
    }
    if (!lStAjustes.isEmpty()) {
        if (auto lStError = AplicarAjustes(lStAjustes, lRcOpciones)) {
            return *lStError;
        }
    }
    for (qsizetype i = 0; i < pSlArgumentos.size(); ++i) {
        const QString& lStArgumento = pSlArgumentos[i];
        if (lStArgumento == u"--help" || lStArgumento == u"-h") {
            lRcOpciones.ayuda = true;
            return lRcOpciones;
        }
        if (lStArgumento == u"--version") {
            lRcOpciones.version = true;
            return lRcOpciones;
        }
        if (lStArgumento == u"--password-stdin") {
            lRcOpciones.claveDeEntrada = true;
            continue;
        }
        if (lStArgumento == u"--password" || lStArgumento.startsWith(u"--password=")) {
            return kStSinClaveEnLinea;
        }
        if (!lStArgumento.startsWith(u"--")) {
            return QStringLiteral("argumento inesperado «%1»").arg(lStArgumento);
        }
        const QString lStNombre = lStArgumento.mid(2);
        const TOpcionDeTexto* lRcOpcion = BuscarOpcion(lStNombre);
        if (lRcOpcion == nullptr && lStNombre != u"settings") {
            return QStringLiteral("opción desconocida «%1»; --help las muestra").arg(lStArgumento);
        }
        if (i + 1 >= pSlArgumentos.size()) {
            return QStringLiteral("falta el valor de %1").arg(lStArgumento);
        }
        ++i;
        if (lRcOpcion != nullptr) {
            lRcOpciones.*(lRcOpcion->campo) = pSlArgumentos[i];
        }
    }
    if (auto lStError = Verificar(lRcOpciones)) {
        return *lStError;
    }
    if (lRcOpciones.cliente.isEmpty()) {
        lRcOpciones.cliente = ClientePorDefecto();
    }
    return lRcOpciones;
}

QString ClientePorDefecto() {
    return QStringLiteral("%1;%2").arg(QStringLiteral(QV_HOST_VERSION),
                                       QDate::currentDate().toString(Qt::ISODate));
}

std::optional<QString> LeerClave(const THostOptions& pRcOpciones, QString& pStClave) {
    QString lStLinea;
    if (!pRcOpciones.ficheroClave.isEmpty()) {
        QFile lFichero(pRcOpciones.ficheroClave);
        if (!lFichero.open(QIODevice::ReadOnly)) {
            return QStringLiteral("no se puede leer el fichero de la contraseña «%1»")
                .arg(pRcOpciones.ficheroClave);
        }
        lStLinea = QString::fromUtf8(lFichero.readLine());
    } else if (pRcOpciones.claveDeEntrada) {
        std::string lStEntrada;
        if (!std::getline(std::cin, lStEntrada)) {
            return QStringLiteral("no se recibió la contraseña por la entrada estándar");
        }
        lStLinea = QString::fromStdString(lStEntrada);
    }
    while (lStLinea.endsWith(u'\n') || lStLinea.endsWith(u'\r')) {
        lStLinea.chop(1);
    }
    pStClave = lStLinea;
    return std::nullopt;
}

QString TextoDeAyuda() {
    return QStringLiteral(
        "Uso: quorva-host --module RUTA [--protocol local|http|https] [--alias NOMBRE]\n"
        "                 [--server VALOR] [--user CÓDIGO] [--password-file FICHERO | "
        "--password-stdin]\n"
        "                 [--company N] [--params \"INICIALES PROGRAMA TÍTULO\"]\n"
        "                 [--client \"VERSIÓN;FECHA\"] [--ca-file FICHERO.pem]\n"
        "                 [--screenshot FICHERO.png] [--settings FICHERO.ini] [--version]\n"
        "\n"
        "  local: --server es la base de datos (fichero SQLite o URI postgresql://).\n"
        "  http/https: --server es host:puerto de un qgncalen-server; --alias nombra la base.\n"
        "  --ca-file: con https, la autoridad que firmó el certificado del servidor, en lugar\n"
        "  de las del sistema (también QUORVA_CA_FILE).\n"
        "  --company: el código de la empresa con que se abre (de 1 a 32767, una de las del\n"
        "  usuario); sin él, la primera del usuario.\n"
        "  --params: tres palabras, las iniciales de los tipos de calendario, el código del\n"
        "  programa y su título entre comillas: \"BI QGnCalen Calendarios\" para los\n"
        "  calendarios laborales, \"BP QGnCalen \\\"Calendario de temporadas\\\"\" para los\n"
        "  de temporadas. Sin --params: BI, QGnCalen y Calendarios; una o dos palabras\n"
        "  no cambian nada.\n"
        "  --client: la versión y la fecha del cliente, separadas por «;» (por omisión, las de\n"
        "  este programa y hoy).\n"
        "  --screenshot escribe el módulo cargado en un PNG y termina (sin pantalla también).\n"
        "  --settings lee los mismos valores de un fichero INI (module=, protocol=, ...,\n"
        "  ca-file=, password-file=); la línea de órdenes manda sobre él.\n");
}

std::optional<QString> AvisoDeParametros(const QString& pStParametros) {
    // Only a string of three words or more sets the initials; the first is them.
    const QStringList lSlPalabras = pStParametros.simplified().split(u' ', Qt::SkipEmptyParts);
    if (lSlPalabras.size() < 3 || lSlPalabras[0].startsWith(u'"')) {
        return std::nullopt;
    }
    const QString& lStIniciales = lSlPalabras[0];
    if (lStIniciales == u"BI" || lStIniciales == u"BP") {
        return std::nullopt;
    }
    return QStringLiteral("aviso: las iniciales «%1» de --params no son de ningún calendario "
                          "conocido (BI, calendarios laborales; BP, de temporadas); el módulo "
                          "mostrará los tipos de calendario de esas iniciales, si los hay")
        .arg(lStIniciales);
}
