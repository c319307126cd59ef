// The process-form base created against a real application-server core on a SQLite file.
#include "ClientTestSupport.h"
#include "QtTestApp.h"
#include "suite/OQGnProceOP/FrmFormaProcesos.h"
#include "suite/OQGnProceOP/Ugnproce.h"
#include "suite/OQuorvaCliente/SDCOMConnection.h"
#include "toolkit/widgets/TApplication.h"

#include <QPointer>
#include <QTest>

namespace {

// Stands in for a concrete process form. The override lets the base handler run first and then
// notes the Tag, so tagsVistos holds the company in force after each change. In C++ a virtual call
// made from the base constructor would not reach this override, so an entry made during creation
// shows that the handler is called once the derived object exists.
struct FormaDerivada : TFrmFormaProcesos {
    std::vector<int> tagsVistos;
    FormaDerivada() : TFrmFormaProcesos(nullptr, "FrmGnCalen") {}
    void cmbEmpresaChange(QObject* Sender) override {
        TFrmFormaProcesos::cmbEmpresaChange(Sender);
        tagsVistos.push_back(qv::Application().Tag);
    }
};

class FormaProcesos : public ::testing::Test {
protected:
    // The application object comes first because Qt widgets cannot be made without one. The
    // session values and the Tag are globals that outlive a test, so they are reset before being
    // filled in. The company, gStParEmp, is left to each test.
    void SetUp() override {
        QtTestApp();
        LimpiarValoresDeSesion();
        qv::Application().Tag = 0;
        gStProtocolo = "local";
        gStAliasCnx = "calendario";
        gStParSrv = QString::fromStdString(servidor.Dsn());
        gStParUsu = qv::testing::TestDatabase::kClientUser;
        gStParPas = qv::testing::TestDatabase::kClientPassword;
    }
    void TearDown() override { LimpiarValoresDeSesion(); }
    // As a member it exists before SetUp() asks for its Dsn(). Its seeded client user can use
    // companies 1 and 2.
    qv::testing::TestDatabase servidor{qv::testing::Engine::Sqlite, qv::testing::Seed::ClientUsers};
};

TEST_F(FormaProcesos, LaCreacionListaLasEmpresasFijaElTagYLlamaAlCambioDeLaDerivada) {
    gStParEmp = "2";
    auto form = qv::TForm::Create<FormaDerivada>();
    EXPECT_EQ(form->cmbEmpresa->Items().ToStringList(),
              (QStringList{"1 - Empresa Uno", "2 - Empresa Dos"}));
    // The index counts from zero, so company 2 is at index 1 while the Tag holds the company
    // number itself.
    EXPECT_EQ(form->cmbEmpresa->ItemIndex(), 1);
    EXPECT_EQ(qv::Application().Tag, 2);
    EXPECT_EQ(form->tagsVistos, std::vector<int>{2}) << "the derived handler ran during creation";
    EXPECT_EQ(gStCodiUsua, qv::testing::TestDatabase::kClientUser);
    EXPECT_FALSE(gBoUsuaAudi);
    EXPECT_TRUE(form->DCOMCnction->Connected());
}

TEST_F(FormaProcesos, SinEmpresaPedidaSeEligeLaPrimera) {
    // Blanks alone count as no company asked for, just like the empty string.
    for (const char* empresa : {"", "  "}) {
        gStParEmp = empresa;
        auto form = qv::TForm::Create<FormaDerivada>();
        EXPECT_EQ(form->cmbEmpresa->ItemIndex(), 0) << empresa;
        EXPECT_EQ(qv::Application().Tag, 1) << empresa;
    }
}

TEST_F(FormaProcesos, UnaEmpresaPedidaQueNoSePuedeAbrirEsUnError) {
    struct Caso {
        const char* empresa;
        const char* dice;
    };
    // The first three are refused as numbers: not a number, below the range and above it. Company
    // 9 is within the range but not among the user's, and its message lists those that are.
    for (const Caso& caso : {Caso{"x", "entre 1 y 32767"}, Caso{"0", "entre 1 y 32767"},
                             Caso{"40000", "entre 1 y 32767"},
                             Caso{"9", "no tiene acceso a la empresa 9; puede usar: 1, 2"}}) {
        gStParEmp = caso.empresa;
        // Reset on each turn, so that the check after the catch speaks of this case alone.
        qv::Application().Tag = 0;
        try {
            qv::TForm::Create<FormaDerivada>();
            // ADD_FAILURE records the failure and lets the remaining cases run, where FAIL would
            // leave the test.
            ADD_FAILURE() << caso.empresa << ": the creation must fail";
        } catch (const qv::Exception& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(caso.dice)))
                << caso.empresa << ": " << e.Message().toStdString();
        }
        EXPECT_EQ(qv::Application().Tag, 0) << "no company was chosen for " << caso.empresa;
    }
}

TEST_F(FormaProcesos, ElUsuarioEligeOtraEmpresaYElTagLaSigue) {
    gStParEmp = "1";
    auto form = qv::TForm::Create<FormaDerivada>();
    // The combo box must be shown and focused before it is sent a key. Down moves it from index 0
    // to 1, and the handler has then run twice, once on creation and once for the key, hence {1,
    // 2}.
    form->show();
    form->cmbEmpresa->setFocus();
    QTest::keyClick(form->cmbEmpresa, Qt::Key_Down);
    EXPECT_EQ(qv::Application().Tag, 2);
    EXPECT_EQ(form->tagsVistos, (std::vector<int>{1, 2}));
}

TEST_F(FormaProcesos, UnLoginRechazadoDaElMensajeYNoDejaForma) {
    gStParPas = "clave-equivocada";
    QString message;
    try {
        qv::TForm::Create<FormaDerivada>();
        FAIL() << "the creation must fail";
    } catch (const qv::Exception& e) {
        message = e.Message();
    }
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(message.contains("clave-equivocada")) << "the password is never shown";
    EXPECT_EQ(qv::Application().Tag, 0);
    EXPECT_TRUE(gStCodiUsua.isEmpty());
}

TEST_F(FormaProcesos, UnServidorInalcanzableDaUnMensajeClaro) {
    gStProtocolo = "http";
    // Nothing is expected to listen on port 1, so the connection fails at once and no login is
    // tried.
    gStParSrv = "127.0.0.1:1";
    EXPECT_THROW(qv::TForm::Create<FormaDerivada>(), qv::Exception);
}

TEST_F(FormaProcesos, LasPiezasHeredadasTienenSusNombresYValores) {
    auto form = qv::TForm::Create<FormaDerivada>();
    for (const char* name : {"DCOMCnction", "QVDBQbe1", "PnlOkCancel", "BitBtnAcepta",
                             "BitBtnCancela", "NotasQuorva", "cmbEmpresa"}) {
        // findChild searches by Qt object name, so each piece must carry its name and belong to
        // the form's object tree.
        EXPECT_NE(form->findChild<QObject*>(name), nullptr) << name;
    }
    EXPECT_EQ(form->BitBtnAcepta->Caption(), "&Guardar");
    EXPECT_EQ(form->BitBtnAcepta->Hint(), "Guardar último cambio");
    EXPECT_EQ(form->BitBtnCancela->Left(), 417);
    form->CambiarTamano(640, 400);
    EXPECT_EQ(form->ClientWidth(), 640);
    // Changing the height alone must keep the width of 640 set just before.
    form->CambiarAltura(300);
    EXPECT_EQ(form->ClientHeight(), 300);
    EXPECT_EQ(form->ClientWidth(), 640);
}

} // namespace
