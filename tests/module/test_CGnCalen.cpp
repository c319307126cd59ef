// The plug-in loaded through its exports, as a host loads it.

#include "CalendarPlugin.h"
#include "suite/OQGnProceOP/Ugnproce.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A port nothing listens on: the server is out of reach.
const QString kStServidorAusente = u"127.0.0.1:1"_qs;

// The texts of one load, with defaults that a test overrides field by field. A load takes nine
// values: these eight and the number that each loader puts first. The default server cannot be
// reached, so a load gets as far as storing the session and then fails.
struct TRcNueveValores {
    QString protocolo = u"http"_qs;
    QString alias = u"QUORVA"_qs;
    QString servidor = kStServidorAusente;
    QString usuario = u"DEMO"_qs;
    QString clave = u"s3cr3t-ñ"_qs;
    QString empresa = u"1"_qs;
    QString parametros = u"BP QGnCalen \"Calendario de temporadas\""_qs;
    QString cliente = u"7.2;2024-03-01"_qs;
};

// A copy of the session globals that can be compared as a whole. The list stays optional, so
// having no list and having an empty one compare as different.
struct TRcSesion {
    QStringList valores;
    std::optional<QStringList> parametros;
    bool operator==(const TRcSesion&) const = default;
};

// Returns copies, so a snapshot survives a later load or LimpiarValoresDeSesion.
TRcSesion LeerSesion() {
    return {{gStProtocolo, gStAliasCnx, gStParSrv, gStParUsu, gStParPas, gStParEmp, gStParHpv,
             gStServerGUID, gStServerName, gStServerGUIDNet, gStServerNameNet, gStPublicKeyToken,
             gStVersionCliente, gStFechaCliente},
            gSlParams};
}

// Loads through the entry point that takes counted strings. The CountedText objects are named
// locals so that they live until the call has returned.
QvWindowHandle CargarContado(const TRcNueveValores& v) {
    CalendarPlugin& p = CalendarPlugin::Open();
    CountedText a(v.protocolo), b(v.alias), c(v.servidor), d(v.usuario), e(v.clave), f(v.empresa),
        g(v.parametros), h(v.cliente);
    return p.QOpLoadDll(0, a.get(), b.get(), c.get(), d.get(), e.get(), f.get(), g.get(), h.get());
}

// utf16() gives a null-terminated buffer that belongs to the string, so the pointer holds only
// while s lives and is not changed.
const QvWideChar* W(const QString& s) {
    return reinterpret_cast<const QvWideChar*>(s.utf16());
}

// Loads through the entry point that takes null-terminated strings. It passes 7 as the first
// number where CargarContado passes 0, so equal sessions also show that this number does not
// affect them.
QvWindowHandle CargarTerminado(const TRcNueveValores& v) {
    return CalendarPlugin::Open().QOpLoadDllW(7, W(v.protocolo), W(v.alias), W(v.servidor),
                                              W(v.usuario), W(v.clave), W(v.empresa),
                                              W(v.parametros), W(v.cliente));
}

// Looks in two places because a top-level window is not a child of the application object: the
// data module is found among the direct children, a form among the top-level widgets.
int ObjetosDeLaAplicacion(const QString& pStNombre) {
    int lInCuantos = static_cast<int>(
        qApp->findChildren<QObject*>(pStNombre, Qt::FindDirectChildrenOnly).size());
    for (QWidget* lFrm : QApplication::topLevelWidgets()) {
        lInCuantos += lFrm->objectName() == pStNombre ? 1 : 0;
    }
    return lInCuantos;
}

// Gives each test an application, a cleared session and the plug-in. The application is a member,
// so it is destroyed after TearDown has unloaded the plug-in; that order matters because the data
// module belongs to the application object.
class PuntosDeEntrada : public ::testing::Test {
protected:
    void SetUp() override {
        // QApplication keeps references to argc and argv, so they must outlive it, which static
        // storage ensures.
        static int argc = 1;
        static char arg0[] = "test_CGnCalen";
        static char* argv[] = {arg0, nullptr};
        // An application that already exists is used as it is and is not destroyed by the fixture.
        if (QApplication::instance() == nullptr) {
            m_app = std::make_unique<QApplication>(argc, argv);
        }
        LimpiarValoresDeSesion();
        plugin = &CalendarPlugin::Open();
    }
    void TearDown() override {
        // Unloads while the application still exists, then clears the globals, whose values would
        // otherwise reach the next test.
        plugin->QOpUnLoadDll();
        LimpiarValoresDeSesion();
    }

    CalendarPlugin* plugin = nullptr;

private:
    std::unique_ptr<QApplication> m_app;
};

} // namespace

TEST_F(PuntosDeEntrada, CadaPuntoDeEntradaSeExportaConSuNombre) {
    for (const char* lChNombre :
         {"QOpLoadDll", "QOpLoadDllW", "QOpUnLoadDll", "CambiarAltura", "CambiarTamano",
          "CambiarTamanoW", "getServerGuidNet", "getServerNameNet", "getServerPublicT",
          "getServerGuidNetW", "getServerNameNetW", "getServerPublicTW", "QOpUltimoError"}) {
        EXPECT_NE(plugin->Symbol(lChNombre), nullptr) << lChNombre;
    }
    // The module's own code stays inside the library.
    EXPECT_EQ(plugin->Symbol("_Z20SepararParametrosHpvR7QString"), nullptr);
}

TEST_F(PuntosDeEntrada, DescargarAntesDeCargarNoHaceNada) {
    // A value set by hand shows that an unload with nothing loaded leaves the session alone.
    gStParUsu = u"DEMO"_qs;
    const TRcSesion lRcAntes = LeerSesion();
    plugin->QOpUnLoadDll();
    EXPECT_EQ(plugin->LastError(), QString());
    EXPECT_EQ(LeerSesion(), lRcAntes);
}

TEST_F(PuntosDeEntrada, UnaCargaFallidaNoDevuelveVentanaYConservaLosValoresDeSesion) {
    const QvWindowHandle lHandle = CargarContado({});
    EXPECT_EQ(lHandle, 0u);
    // Kept for comparison with the message of the second attempt.
    const QString lStError = plugin->LastError();
    EXPECT_FALSE(lStError.isEmpty());
    EXPECT_FALSE(lStError.contains(u"s3cr3t"_qs)) << "the password must not reach a message";

    EXPECT_EQ(gStProtocolo, u"http"_qs);
    EXPECT_EQ(gStAliasCnx, u"QUORVA"_qs);
    EXPECT_EQ(gStParSrv, kStServidorAusente);
    EXPECT_EQ(gStParUsu, u"DEMO"_qs);
    EXPECT_EQ(gStParPas, u"s3cr3t-ñ"_qs);
    EXPECT_EQ(gStParEmp, u"1"_qs);
    ASSERT_TRUE(gSlParams.has_value());
    EXPECT_EQ(*gSlParams, (QStringList{"BP", "QGnCalen", "Calendario de temporadas"}));
    // The split replaces the parameter string with its AND item, and this string has none.
    EXPECT_EQ(gStParHpv, QString());
    EXPECT_EQ(gStServerGUID, u"{58356B6A-2DBD-4B86-8B5D-033D6DDF49C2}"_qs);
    EXPECT_EQ(gStServerName, u"QGnCalen.QGnCalenDmr"_qs);
    EXPECT_EQ(gStServerGUIDNet, u"{B94D3C2C-858D-4318-9BAA-FF4DAEE03C55}"_qs);
    EXPECT_EQ(gStServerNameNet, u"QGnCalenBD.QGnCalen"_qs);
    EXPECT_EQ(gStPublicKeyToken, u"0b7d19c4e2a65f38"_qs);
    EXPECT_EQ(gStVersionCliente, u"7.2"_qs);
    EXPECT_EQ(gStFechaCliente, u"2024-03-01"_qs);

    // A second attempt after the failure fails the same way instead of doubling objects.
    EXPECT_EQ(CargarContado({}), 0u);
    EXPECT_EQ(plugin->LastError(), lStError);
    EXPECT_EQ(ObjetosDeLaAplicacion(u"DtmGnCalen"_qs), 1);
}

// The data module exists before the main form: when the main form's creation fails, the data
// module created before it is there, owned by the application object, until the unload.
TEST_F(PuntosDeEntrada, ElModuloDeDatosSeCreaAntesQueLaFormaPrincipalYLaDescargaLoLibera) {
    EXPECT_EQ(ObjetosDeLaAplicacion(u"DtmGnCalen"_qs), 0);
    EXPECT_EQ(CargarContado({}), 0u);
    const auto lObjetos =
        qApp->findChildren<QObject*>(u"DtmGnCalen"_qs, Qt::FindDirectChildrenOnly);
    ASSERT_EQ(lObjetos.size(), 1);
    EXPECT_NE(lObjetos.front()->findChild<QObject*>(u"QryGnTipca"_qs), nullptr)
        << "the data module's datasets are there";
    EXPECT_EQ(ObjetosDeLaAplicacion(u"FrmGnCalen"_qs), 0);
    plugin->QOpUnLoadDll();
    EXPECT_EQ(plugin->LastError(), QString());
    EXPECT_EQ(ObjetosDeLaAplicacion(u"DtmGnCalen"_qs), 0);
}

TEST_F(PuntosDeEntrada, LaVersionYLaFechaDelClienteSeSeparanEnLosDosPrimerosPuntosYComa) {
    struct Row {
        const char* name;
        QString cliente;
        QString version;
        QString fecha;
    } rows[] = {
        {"version and date", u"7.2;2024-03-01"_qs, u"7.2"_qs, u"2024-03-01"_qs},
        {"a third part is dropped", u"1;2;3"_qs, u"1"_qs, u"2"_qs},
        {"no semicolon leaves the date empty", u"7.2"_qs, u"7.2"_qs, QString()},
        {"nothing after the semicolon leaves the date empty", u"7.2;"_qs, u"7.2"_qs, QString()},
        {"empty version", u";2024-03-01"_qs, QString(), u"2024-03-01"_qs},
        {"empty text", QString(), QString(), QString()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TRcNueveValores v;
        v.cliente = r.cliente;
        // The handle is ignored: the load fails, but it stores the session first, so the two parts
        // can be read. Each row overwrites the values of the row before, with no unload in
        // between.
        CargarContado(v);
        EXPECT_EQ(gStVersionCliente, r.version);
        EXPECT_EQ(gStFechaCliente, r.fecha);
    }
}

TEST_F(PuntosDeEntrada, AmbasCargasGuardanLosMismosValoresDeSesion) {
    TRcNueveValores v;
    v.parametros = u"BI QGnCalen Calendarios \"AND cod_empr = 1\""_qs;
    v.cliente = u"1;2;3"_qs;
    EXPECT_EQ(CargarContado(v), 0u);
    const QString lStErrorContado = plugin->LastError();
    const TRcSesion lRcContado = LeerSesion();
    // Clearing in between ensures that the second snapshot comes from the second load and not from
    // values left by the first.
    LimpiarValoresDeSesion();
    EXPECT_EQ(CargarTerminado(v), 0u);
    EXPECT_EQ(LeerSesion(), lRcContado);
    EXPECT_EQ(plugin->LastError(), lStErrorContado);
    EXPECT_EQ(gStParHpv, u"AND cod_empr = 1"_qs);
}

TEST_F(PuntosDeEntrada, LosTextosNulosDeLaCargaWSeLeenVacios) {
    // An earlier value shows that a null text overwrites it with an empty one instead of leaving
    // it in place.
    gStParUsu = u"ANTERIOR"_qs;
    EXPECT_EQ(plugin->QOpLoadDllW(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr),
              0u);
    EXPECT_FALSE(plugin->LastError().isEmpty());
    EXPECT_EQ(gStParUsu, QString());
    EXPECT_EQ(gStVersionCliente, QString());
    EXPECT_FALSE(gSlParams.has_value()) << "a blank parameter string runs no split";
}

TEST_F(PuntosDeEntrada, UnaCadenaDeParametrosEnBlancoDejaLaListaAnteriorComoEstaba) {
    // A blank parameter string skips the split, so neither of its results appears: the list set
    // beforehand stays, and gStParHpv holds the raw blanks instead of a rest. Calling
    // SepararParametrosHpv directly on such a text would have replaced the list with one without
    // items.
    gSlParams = QStringList{"BP", "OTRO", "Lista del anfitrión"};
    TRcNueveValores v;
    v.parametros = u" \t "_qs;
    CargarContado(v);
    ASSERT_TRUE(gSlParams.has_value());
    EXPECT_EQ(*gSlParams, (QStringList{"BP", "OTRO", "Lista del anfitrión"}));
    EXPECT_EQ(gStParHpv, u" \t "_qs);
}

TEST_F(PuntosDeEntrada, LasConsultasWDevuelvenYGuardanLaMismaDireccionConstante) {
    struct Row {
        const char* name;
        GetServerTextWFn query;
        QString text;
    } rows[] = {
        {"getServerGuidNetW", plugin->getServerGuidNetW,
         u"{B94D3C2C-858D-4318-9BAA-FF4DAEE03C55}"_qs},
        {"getServerNameNetW", plugin->getServerNameNetW, u"QGnCalenBD.QGnCalen"_qs},
        {"getServerPublicTW", plugin->getServerPublicTW, u"0b7d19c4e2a65f38"_qs},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The query returns the address and also writes it through its argument, which may be null
        // when the caller wants only the result. The text is a constant of the plug-in, so unlike
        // the copies in the next test it must not be freed.
        const QvWideChar* lPtGuardado = nullptr;
        const QvWideChar* lPtDevuelto = r.query(&lPtGuardado);
        EXPECT_EQ(lPtDevuelto, lPtGuardado);
        EXPECT_EQ(QString::fromUtf16(lPtDevuelto), r.text);
        EXPECT_EQ(r.query(nullptr), lPtDevuelto) << "the text is one constant";
    }
}

TEST_F(PuntosDeEntrada, LasConsultasDanUnaCopiaQueEsDelLlamador) {
    struct Row {
        const char* name;
        GetServerTextFn query;
        QString text;
    } rows[] = {
        {"getServerGuidNet", plugin->getServerGuidNet,
         u"{B94D3C2C-858D-4318-9BAA-FF4DAEE03C55}"_qs},
        {"getServerNameNet", plugin->getServerNameNet, u"QGnCalenBD.QGnCalen"_qs},
        {"getServerPublicT", plugin->getServerPublicT, u"0b7d19c4e2a65f38"_qs},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both copies stay allocated until they have been compared; freeing the first one early
        // could let the second take the same address.
        QvWideString lStPrimera = r.query();
        QvWideString lStSegunda = r.query();
        ASSERT_NE(lStPrimera, nullptr);
        EXPECT_NE(lStPrimera, lStSegunda) << "each call gives a new copy";
        EXPECT_EQ(QvWideStringLength(lStPrimera), static_cast<uint32_t>(r.text.size()));
        EXPECT_EQ(QString::fromUtf16(lStPrimera, QvWideStringLength(lStPrimera)), r.text);
        // The length leaves out the closing null, which is present all the same, so a copy can
        // also be read as null-terminated text.
        EXPECT_EQ(lStPrimera[r.text.size()], u'\0');
        // The caller owns each copy and gives it back with one call to QvFreeWideString.
        QvFreeWideString(lStPrimera);
        QvFreeWideString(lStSegunda);
    }
}

// The whole text must be an integer, with no blanks around it. 4294967296 is 2 to the power of 32,
// one more than 32 bits can hold. Nothing is loaded here and the conversion message still comes
// out, so both texts are converted before the loaded state is examined.
TEST_F(PuntosDeEntrada, RedimensionarConUnTextoQueNoEsEnteroLanzaUnErrorDeConversion) {
    struct Row {
        const char* name;
        QString a;
        QString b;
        QString message;
    } rows[] = {
        {"letters first", u"abc"_qs, u"600"_qs, u"'abc' no es un valor entero válido"_qs},
        {"second text checked too", u"800"_qs, u"6x"_qs, u"'6x' no es un valor entero válido"_qs},
        {"blank around digits", u" 800"_qs, u"600"_qs, u"' 800' no es un valor entero válido"_qs},
        {"empty text", QString(), u"600"_qs, u"'' no es un valor entero válido"_qs},
        {"beyond 32 bits", u"4294967296"_qs, u"600"_qs,
         u"'4294967296' no es un valor entero válido"_qs},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CountedText a(r.a), b(r.b);
        plugin->CambiarTamanoW(a.get(), b.get());
        EXPECT_EQ(plugin->LastError(), r.message);
    }
}

TEST_F(PuntosDeEntrada, RedimensionarFueraDelEstadoCargadoSeRechazaConUnMensaje) {
    // The sizes are valid in this test, so the refusals come from the state alone.
    plugin->CambiarTamano(800, 600);
    EXPECT_FALSE(plugin->LastError().isEmpty());
    plugin->CambiarAltura(600);
    EXPECT_FALSE(plugin->LastError().isEmpty());
    CountedText a(u"800"_qs), b(u"600"_qs);
    plugin->CambiarTamanoW(a.get(), b.get());
    EXPECT_FALSE(plugin->LastError().isEmpty());
    // This query works without a load, and its success clears the message left by the refused
    // resize.
    plugin->getServerNameNetW(nullptr);
    EXPECT_EQ(plugin->LastError(), QString()) << "each call forgets the previous error";
}

// No QApplication in this process: opening the library builds nothing of Qt's, and the load
// refuses with a message instead of aborting.
TEST(CGnCalenSinAplicacion, CargarSinAplicacionDeWidgetsFallaConUnMensaje) {
    // A plain TEST, since the fixture would create the very QApplication that has to be absent.
    LimpiarValoresDeSesion();
    CalendarPlugin& lPlugin = CalendarPlugin::Open();
    EXPECT_EQ(CargarContado({}), 0u);
    EXPECT_TRUE(lPlugin.LastError().contains(u"QApplication"_qs))
        << lPlugin.LastError().toStdString();
    // The session is stored before the application is looked for, so the values remain after the
    // refusal.
    EXPECT_EQ(gStParUsu, u"DEMO"_qs);
}
