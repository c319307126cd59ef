/*
 * Checks how command-line arguments and a settings file become a HostOptions, and how the password
 * is then fetched from the source those options name. ReadOptions answers with a variant, so its
 * tests first assert which alternative it holds, HostOptions when accepted or a QString message
 * when refused, and then take it out with std::get. ReadPassword works the other way round: a
 * result that has a value is the error, and the password comes back through the reference
 * argument. The files read here are written by Escribir into a temporary directory that goes away
 * with the test.
 */
#include "host/HostOptions.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// No test creates a file here, so the accepted command lines count on ReadOptions taking the
// module path as text, without looking for the library.
const QString kStModulo = u"/opt/quorva/libCGnCalen.so"_qs;

// Returns the full path of the new file. The QFile is closed by its destructor on return, so the
// text is on disk before the caller passes the path on. Opening with WriteOnly empties an existing
// file, which lets a test write the same name twice. The check is an EXPECT because ASSERT cannot
// be used in a function that returns a value.
QString Escribir(const QTemporaryDir& pDir, const QString& pStNombre, const QByteArray& pBaTexto) {
    const QString lStRuta = pDir.filePath(pStNombre);
    QFile lFichero(lStRuta);
    EXPECT_TRUE(lFichero.open(QIODevice::WriteOnly));
    lFichero.write(pBaTexto);
    return lStRuta;
}

} // namespace

TEST(ReadOptions, FullCommandLineGivesEveryValue) {
    const auto lResultado = ReadOptions({"--module",        kStModulo,
                                         "--protocol",      "http",
                                         "--alias",         "QUORVA",
                                         "--server",        "127.0.0.1:8470",
                                         "--user",          "DEMO",
                                         "--password-file", "/run/clave",
                                         "--company",       "2",
                                         "--params",        "BP QGnCalen \"Temporadas\"",
                                         "--client",        "7.2;2024-03-01",
                                         "--screenshot",    "/tmp/calendarios.png"});
    // The streamed std::get<QString> is evaluated only when the assertion fails, which is when the
    // variant does hold the message. On success it would throw.
    ASSERT_TRUE(std::holds_alternative<HostOptions>(lResultado))
        << std::get<QString>(lResultado).toStdString();
    const HostOptions& o = std::get<HostOptions>(lResultado);
    EXPECT_EQ(o.modulePath, kStModulo);
    EXPECT_EQ(o.protocol, u"http"_qs);
    EXPECT_EQ(o.alias, u"QUORVA"_qs);
    EXPECT_EQ(o.server, u"127.0.0.1:8470"_qs);
    EXPECT_EQ(o.user, u"DEMO"_qs);
    EXPECT_EQ(o.passwordFile, u"/run/clave"_qs);
    EXPECT_FALSE(o.passwordFromStdin);
    EXPECT_EQ(o.company, u"2"_qs);
    EXPECT_EQ(o.params, u"BP QGnCalen \"Temporadas\""_qs);
    EXPECT_EQ(o.client, u"7.2;2024-03-01"_qs);
    EXPECT_EQ(o.screenshot, u"/tmp/calendarios.png"_qs);
}

TEST(ReadOptions, DefaultsAreLocalAndTodaysClientDate) {
    const auto lResultado = ReadOptions({"--module", kStModulo});
    ASSERT_TRUE(std::holds_alternative<HostOptions>(lResultado));
    const HostOptions& o = std::get<HostOptions>(lResultado);
    EXPECT_EQ(o.protocol, u"local"_qs);
    // The default has the form version;date. Just the tail is compared, so the version before the
    // semicolon can change without touching this test.
    EXPECT_TRUE(o.client.endsWith(u";"_qs + QDate::currentDate().toString(Qt::ISODate)))
        << o.client.toStdString();
    EXPECT_TRUE(o.screenshot.isEmpty());
}

TEST(ReadOptions, RefusedCommandLines) {
    // Each row is a command line that must be refused, with a fragment its message must contain:
    // the offending option or value, or a piece of the Spanish text. For the company, 0 and 32768
    // lie just outside both ends of the range 1 to 32767 and must be answered with that range,
    // while "uno" is no number and is quoted back.
    struct Row {
        const char* name;
        QStringList args;
        QString messagePart;
    } rows[] = {
        {"password on the command line",
         {"--module", kStModulo, "--password", "x"},
         u"contraseña"_qs},
        {"password= on the command line",
         {"--module", kStModulo, "--password=x"},
         u"contraseña"_qs},
        {"no module", {"--protocol", "local"}, u"--module"_qs},
        {"unknown protocol", {"--module", kStModulo, "--protocol", "dcom"}, u"dcom"_qs},
        {"unknown option", {"--module", kStModulo, "--colour", "red"}, u"--colour"_qs},
        {"option without its value", {"--module", kStModulo, "--user"}, u"--user"_qs},
        {"stray argument", {"--module", kStModulo, "DEMO"}, u"DEMO"_qs},
        {"two password sources",
         {"--module", kStModulo, "--password-file", "/f", "--password-stdin"},
         u"no los dos"_qs},
        {"screenshot that is no PNG",
         {"--module", kStModulo, "--screenshot", "/tmp/x.jpg"},
         u"PNG"_qs},
        {"settings file that does not exist",
         {"--settings", "/nonexistent/host.ini"},
         u"ajustes"_qs},
        {"company that is no number", {"--module", kStModulo, "--company", "uno"}, u"uno"_qs},
        {"company zero", {"--module", kStModulo, "--company", "0"}, u"entre 1 y 32767"_qs},
        {"company out of range",
         {"--module", kStModulo, "--company", "32768"},
         u"entre 1 y 32767"_qs},
        {"authority that cannot be read",
         {"--module", kStModulo, "--protocol", "https", "--ca-file", "/nonexistent/ca.pem"},
         u"--ca-file"_qs},
        {"authority without https",
         {"--module", kStModulo, "--protocol", "http", "--ca-file", kStModulo},
         u"https"_qs},
    };
    for (const Row& r : rows) {
        // Adds the row's name to any failure below, since all rows share the same assertions.
        SCOPED_TRACE(r.name);
        const auto lResultado = ReadOptions(r.args);
        // A fatal failure here leaves the whole test, so the rows after a wrongly accepted one are
        // not run.
        ASSERT_TRUE(std::holds_alternative<QString>(lResultado));
        EXPECT_TRUE(std::get<QString>(lResultado).contains(r.messagePart))
            << std::get<QString>(lResultado).toStdString();
        // Matters for the row with --password=x: a message that quoted the argument whole would
        // print the password. No other row has this text in its arguments.
        EXPECT_FALSE(std::get<QString>(lResultado).contains(u"=x"_qs));
    }
}

TEST(ReadOptions, SettingsFileSuppliesValuesAndTheCommandLineWins) {
    QTemporaryDir lDir;
    // The keys are the long option names without their dashes. Company is set to 1 here and to 3
    // on the command line, so the 3 expected below shows which source wins, and the other values
    // show that the file still fills what the command line leaves out.
    const QString lStAjustes = Escribir(lDir, u"host.ini"_qs,
                                        "module=/opt/quorva/libCGnCalen.so\n"
                                        "protocol=http\n"
                                        "server=127.0.0.1:8470\n"
                                        "user=DEMO\n"
                                        "password-file=/run/clave\n"
                                        "company=1\n");
    const auto lResultado = ReadOptions({"--settings", lStAjustes, "--company", "3"});
    ASSERT_TRUE(std::holds_alternative<HostOptions>(lResultado))
        << std::get<QString>(lResultado).toStdString();
    const HostOptions& o = std::get<HostOptions>(lResultado);
    EXPECT_EQ(o.modulePath, kStModulo);
    EXPECT_EQ(o.protocol, u"http"_qs);
    EXPECT_EQ(o.server, u"127.0.0.1:8470"_qs);
    EXPECT_EQ(o.passwordFile, u"/run/clave"_qs);
    EXPECT_EQ(o.company, u"3"_qs);
}

TEST(ReadOptions, TheAuthorityComesFromTheCommandLineOrTheSettings) {
    QTemporaryDir lDir;
    // A lone PEM header is no usable certificate. That it is accepted shows that ReadOptions wants
    // a readable file and leaves the parsing of its content to later.
    const QString lStAutoridad = Escribir(lDir, u"ca.pem"_qs, "-----BEGIN CERTIFICATE-----\n");
    const QString lStAjustes =
        Escribir(lDir, u"host.ini"_qs,
                 "module=/m.so\nprotocol=https\nca-file=" + lStAutoridad.toUtf8() + "\n");
    const auto lResultado = ReadOptions({"--settings", lStAjustes});
    ASSERT_TRUE(std::holds_alternative<HostOptions>(lResultado))
        << std::get<QString>(lResultado).toStdString();
    EXPECT_EQ(std::get<HostOptions>(lResultado).caFile, lStAutoridad);
}

// The initials are the first word, and they count only when enough words follow: "XX QGnCalen" has
// two words and gives no notice, whatever its first word. With three words BI passes and bi does
// not, so the comparison is case-sensitive. An empty text gives no notice either.
TEST(ParameterNotice, OnlyInitialsNoCalendarUsesAreWarnedAbout) {
    EXPECT_FALSE(ParameterNotice(u""_qs));
    EXPECT_FALSE(ParameterNotice(u"BI QGnCalen Calendarios"_qs));
    EXPECT_FALSE(ParameterNotice(u"BP QGnCalen \"Calendario de temporadas\""_qs));
    EXPECT_FALSE(ParameterNotice(u"XX QGnCalen"_qs)) << "two words set no initials";
    const auto lAviso = ParameterNotice(u"bi QGnCalen Calendarios"_qs);
    // Must be fatal, because the next line dereferences the result.
    ASSERT_TRUE(lAviso);
    EXPECT_TRUE(lAviso->contains(u"«bi»"_qs)) << lAviso->toStdString();
}

TEST(ReadOptions, SettingsFileRefusesAPasswordAndUnknownKeys) {
    QTemporaryDir lDir;
    struct Row {
        const char* name;
        QByteArray text;
        QString messagePart;
    } rows[] = {
        {"a password in the clear", "module=/m.so\npassword=secreto\n", u"contraseña"_qs},
        {"an unknown key", "module=/m.so\ncolour=red\n", u"colour"_qs},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both rows reuse h.ini; the second write replaces the first text, so the password line is
        // gone when the unknown key is tested.
        const auto lResultado = ReadOptions({"--settings", Escribir(lDir, u"h.ini"_qs, r.text)});
        ASSERT_TRUE(std::holds_alternative<QString>(lResultado));
        EXPECT_TRUE(std::get<QString>(lResultado).contains(r.messagePart));
        // The refusal may name the key but must not repeat its value, as the message can end up on
        // a terminal or in a log.
        EXPECT_FALSE(std::get<QString>(lResultado).contains(u"secreto"_qs));
    }
}

TEST(ReadPassword, FirstLineOfTheFileWithoutItsLineBreak) {
    QTemporaryDir lDir;
    HostOptions o;
    // Covers four rules at once: the inner space stays, the ñ survives the step from bytes to
    // QString, both \r and \n are cut off, and the second line is ignored.
    o.passwordFile = Escribir(lDir, u"clave"_qs, "cl ave-ñ\r\nsegunda\n");
    QString lStClave;
    EXPECT_FALSE(ReadPassword(o, lStClave).has_value());
    EXPECT_EQ(lStClave, u"cl ave-ñ"_qs);
}

TEST(ReadPassword, MissingFileIsAMessage) {
    HostOptions o;
    o.passwordFile = u"/nonexistent/clave"_qs;
    // Filled beforehand so the last check can tell that a failed read leaves the caller's variable
    // as it was.
    QString lStClave = u"sin tocar"_qs;
    const auto lStError = ReadPassword(o, lStClave);
    ASSERT_TRUE(lStError.has_value());
    EXPECT_TRUE(lStError->contains(u"/nonexistent/clave"_qs));
    EXPECT_EQ(lStClave, u"sin tocar"_qs);
}

TEST(ReadPassword, NoSourceGivesAnEmptyPassword) {
    // Starts non-empty to show that ReadPassword clears it when no source is named. That case
    // counts as success, not as an error.
    QString lStClave = u"x"_qs;
    EXPECT_FALSE(ReadPassword(HostOptions{}, lStClave).has_value());
    EXPECT_TRUE(lStClave.isEmpty());
}
