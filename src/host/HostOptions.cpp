#include "host/HostOptions.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <iostream>
#include <string>

namespace {

struct TTextOption {
    const char* nombre;
    QString THostOptions::*campo;
};

const TTextOption kOpciones[] = {
    {"module", &THostOptions::modulo},     {"protocol", &THostOptions::protocolo},
    {"alias", &THostOptions::alias},       {"server", &THostOptions::servidor},
    {"user", &THostOptions::usuario},      {"password-file", &THostOptions::ficheroClave},
    {"company", &THostOptions::empresa},   {"params", &THostOptions::parametros},
    {"client", &THostOptions::cliente},    {"screenshot", &THostOptions::captura},
    {"ca-file", &THostOptions::autoridad},
};

const TTextOption* FindOption(const QString& pStNombre) {
    for (const TTextOption& textOption : kOpciones) {
        if (pStNombre == QLatin1String(textOption.nombre)) {
            return &textOption;
        }
    }
    return nullptr;
}

const QString kStSinClaveEnLinea = QStringLiteral(
    "la contraseña no se escribe en la línea de órdenes ni en el fichero de ajustes: use "
    "--password-file FICHERO o --password-stdin");

// Settings are read first, so that the command line given afterwards overrides them.
std::optional<QString> ApplySettings(const QString& pStFichero, THostOptions& pOptions) {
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
            pOptions.claveDeEntrada = lAjustes.value(lStClave).toBool();
            continue;
        }
        const TTextOption* textOption = FindOption(lStClave);
        if (textOption == nullptr) {
            return QStringLiteral("ajuste desconocido «%1» en «%2»").arg(lStClave, pStFichero);
        }
        pOptions.*(textOption->campo) = lAjustes.value(lStClave).toString();
    }
    return std::nullopt;
}

std::optional<QString> FindSettings(const QStringList& pSlArgumentos, QString& pStFichero) {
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

std::optional<QString> Verificar(const THostOptions& pOptions) {
    if (pOptions.modulo.isEmpty()) {
        return QStringLiteral("falta --module RUTA del módulo que se carga");
    }
    const QStringList lSlProtocolos{"local", "http", "https"};
    if (!lSlProtocolos.contains(pOptions.protocolo)) {
        return QStringLiteral("protocolo «%1» desconocido: use local, http o https")
            .arg(pOptions.protocolo);
    }
    if (!pOptions.ficheroClave.isEmpty() && pOptions.claveDeEntrada) {
        return QStringLiteral("use --password-file o --password-stdin, no los dos");
    }
    if (!pOptions.empresa.trimmed().isEmpty()) {
        bool lBoNumero = false;
        const int lInEmpresa = pOptions.empresa.trimmed().toInt(&lBoNumero);
        if (!lBoNumero || lInEmpresa < 1 || lInEmpresa > 32767) {
            return QStringLiteral("--company «%1» no es un código de empresa: use un número "
                                  "entre 1 y 32767")
                .arg(pOptions.empresa);
        }
    }
    if (!pOptions.autoridad.isEmpty() && pOptions.protocolo != u"https") {
        return QStringLiteral("--ca-file solo sirve con --protocol https");
    }
    if (!pOptions.autoridad.isEmpty() && !QFileInfo(pOptions.autoridad).isReadable()) {
        return QStringLiteral("no se puede leer la autoridad de certificación «%1» de --ca-file")
            .arg(pOptions.autoridad);
    }
    if (!pOptions.captura.isEmpty() && !pOptions.captura.endsWith(u".png", Qt::CaseInsensitive)) {
        return QStringLiteral("la captura se escribe en PNG: --screenshot FICHERO.png");
    }
    return std::nullopt;
}

} // namespace

std::variant<THostOptions, QString> ReadOptions(const QStringList& pSlArgumentos) {
    THostOptions hostOptions;
    QString lStAjustes;
    if (auto lStError = FindSettings(pSlArgumentos, lStAjustes)) {
        return *lStError;
    }
    if (!lStAjustes.isEmpty()) {
        if (auto lStError = ApplySettings(lStAjustes, hostOptions)) {
            return *lStError;
        }
    }
    for (qsizetype i = 0; i < pSlArgumentos.size(); ++i) {
        const QString& lStArgumento = pSlArgumentos[i];
        if (lStArgumento == u"--help" || lStArgumento == u"-h") {
            hostOptions.ayuda = true;
            return hostOptions;
        }
        if (lStArgumento == u"--version") {
            hostOptions.version = true;
            return hostOptions;
        }
        if (lStArgumento == u"--password-stdin") {
            hostOptions.claveDeEntrada = true;
            continue;
        }
        if (lStArgumento == u"--password" || lStArgumento.startsWith(u"--password=")) {
            return kStSinClaveEnLinea;
        }
        if (!lStArgumento.startsWith(u"--")) {
            return QStringLiteral("argumento inesperado «%1»").arg(lStArgumento);
        }
        const QString lStNombre = lStArgumento.mid(2);
        const TTextOption* textOption = FindOption(lStNombre);
        if (textOption == nullptr && lStNombre != u"settings") {
            return QStringLiteral("opción desconocida «%1»; --help las muestra").arg(lStArgumento);
        }
        if (i + 1 >= pSlArgumentos.size()) {
            return QStringLiteral("falta el valor de %1").arg(lStArgumento);
        }
        ++i;
        if (textOption != nullptr) {
            hostOptions.*(textOption->campo) = pSlArgumentos[i];
        }
    }
    if (auto lStError = Verificar(hostOptions)) {
        return *lStError;
    }
    if (hostOptions.cliente.isEmpty()) {
        hostOptions.cliente = DefaultClient();
    }
    return hostOptions;
}

QString DefaultClient() {
    return QStringLiteral("%1;%2").arg(QStringLiteral(QV_HOST_VERSION),
                                       QDate::currentDate().toString(Qt::ISODate));
}

std::optional<QString> ReadPassword(const THostOptions& pOptions, QString& pStClave) {
    QString lStLinea;
    if (!pOptions.ficheroClave.isEmpty()) {
        QFile lFichero(pOptions.ficheroClave);
        if (!lFichero.open(QIODevice::ReadOnly)) {
            return QStringLiteral("no se puede leer el fichero de la contraseña «%1»")
                .arg(pOptions.ficheroClave);
        }
        lStLinea = QString::fromUtf8(lFichero.readLine());
    } else if (pOptions.claveDeEntrada) {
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

QString HelpText() {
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

std::optional<QString> ParameterNotice(const QString& pStParametros) {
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
