// How the load creates each object: the reference is set before construction runs and
// emptied when construction fails.

#include "module/CGnCalenCrear.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace {

// Declared ahead so that the global reference can exist before the class body, whose constructor
// compares itself with it.
struct TFrmPrueba;
TFrmPrueba* FrmPrueba = nullptr;
int gInVivos = 0;

// Form that records whether the global reference already pointed at it in each of the two phases,
// constructor and DoCreate, and that can be told to throw in either one.
struct TFrmPrueba : QWidget {
    bool gBoRefEnConstructor = false;
    bool gBoRefEnCreacion = false;
    bool gBoFallarCreacion = false;

    explicit TFrmPrueba(bool pBoFallarConstructor, bool pBoFallarCreacion)
        : gBoFallarCreacion(pBoFallarCreacion) {
        ++gInVivos;
        // This can only be true if the reference receives the object's address before the
        // constructor body runs.
        gBoRefEnConstructor = (FrmPrueba == this);
        if (pBoFallarConstructor) {
            // A constructor that throws never gets its destructor run, so the count is undone by
            // hand. Without this the first failure row would end with gInVivos at 1 instead of 0.
            --gInVivos;
            throw std::runtime_error("constructor");
        }
    }
    ~TFrmPrueba() override { --gInVivos; }

    void DoCreate() {
        gBoRefEnCreacion = (FrmPrueba == this);
        if (gBoFallarCreacion) {
            // The object is complete at this point, so deleting it runs the destructor, which
            // lowers the count; no manual correction is needed.
            throw std::runtime_error("creacion");
        }
    }
};

// Has no DoCreate, so creation must also work for a type without that step.
struct TDtmPrueba : QObject {};
TDtmPrueba* DtmPrueba = nullptr;

class CreacionConReferencia : public ::testing::Test {
protected:
    void SetUp() override {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, hence
        // static storage rather than locals of SetUp.
        static int argc = 1;
        static char arg0[] = "test_CGnCalenCrear";
        static char* argv[] = {arg0, nullptr};
        if (QApplication::instance() == nullptr) {
            m_app = std::make_unique<QApplication>(argc, argv);
        }
        gInVivos = 0;
    }
    void TearDown() override {
        // Runs before the m_app member is destroyed, since a widget must not outlive the
        // QApplication. It also leaves both references empty for the next test.
        CGnCalen::LiberarReferencia(FrmPrueba);
        CGnCalen::LiberarReferencia(DtmPrueba);
    }

private:
    std::unique_ptr<QApplication> m_app;
};

} // namespace

TEST_F(CreacionConReferencia, LaReferenciaLlegaAlObjetoMientrasSeCrea) {
    CGnCalen::CrearConReferencia(FrmPrueba, false, false);
    ASSERT_NE(FrmPrueba, nullptr);
    EXPECT_TRUE(FrmPrueba->gBoRefEnConstructor);
    EXPECT_TRUE(FrmPrueba->gBoRefEnCreacion);
    EXPECT_TRUE(FrmPrueba->isWindow()) << "a form stays a top-level window for the host";
    EXPECT_EQ(gInVivos, 1);
}

TEST_F(CreacionConReferencia, UnaConstruccionFallidaVaciaLaReferencia) {
    struct Row {
        const char* name;
        bool constructor;
        bool creation;
        const char* what;
    } rows[] = {
        {"constructor raises", true, false, "constructor"},
        {"creation event raises", false, true, "creacion"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        try {
            CGnCalen::CrearConReferencia(FrmPrueba, r.constructor, r.creation);
            // ADD_FAILURE records the error without leaving the test, so the remaining row still
            // runs.
            ADD_FAILURE() << "the error must reach the caller";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), r.what);
        }
        EXPECT_EQ(FrmPrueba, nullptr);
        EXPECT_EQ(gInVivos, 0) << "nothing half-built is left";
    }
}

TEST_F(CreacionConReferencia, LosObjetosQueNoSonWidgetsPertenecenALaAplicacion) {
    CGnCalen::CrearConReferencia(DtmPrueba);
    ASSERT_NE(DtmPrueba, nullptr);
    // The parent owns the object, so the application would delete it at the latest when it is
    // destroyed itself.
    EXPECT_EQ(DtmPrueba->parent(), QCoreApplication::instance());
}

TEST_F(CreacionConReferencia, LiberarVaciaLaReferenciaYSaltaUnaVacia) {
    CGnCalen::CrearConReferencia(FrmPrueba, false, false);
    CGnCalen::LiberarReferencia(FrmPrueba);
    EXPECT_EQ(FrmPrueba, nullptr);
    EXPECT_EQ(gInVivos, 0);
    CGnCalen::LiberarReferencia(FrmPrueba);
    EXPECT_EQ(FrmPrueba, nullptr);
}
