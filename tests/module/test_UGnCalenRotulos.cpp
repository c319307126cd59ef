// Every caption of the main form, in both of its wordings, and of the three calendar-type
// dialogs fits the control that shows it, measured in the fonts the project ships.
#include "RotulosCortados.h"
#include "test_UTipcaFixture.h"

namespace {

using Rotulos = TDialogosDePrueba;

// Each entry starts with a line break, so the list reads below the failure message; an empty input
// gives an empty text.
std::string Lista(const std::vector<std::string>& pLineas) {
    std::string texto;
    for (const std::string& linea : pLineas) {
        texto += "\n  " + linea;
    }
    return texto;
}

// The fonts are checked first because widths measured in a substitute font prove nothing about the
// shipped one. The fatal assertion leaves only this function, so the caller still goes on to the
// next window.
void EsperarQueCaben(const QWidget& pVentana, const char* pChCual) {
    SCOPED_TRACE(pChCual);
    const auto otras = qv::testing::FuentesSustituidas(pVentana, QStringLiteral("DejaVu Sans"));
    ASSERT_TRUE(otras.empty()) << "drawn in another font than the shipped one:" << Lista(otras);
    const auto cortados = qv::testing::RotulosCortados(pVentana);
    EXPECT_TRUE(cortados.empty()) << "captions cut by their controls:" << Lista(cortados);
}

TEST_F(Rotulos, CadaRotuloCabeEnSuControlEnLaFormaYLosTresDialogos) {
    base.AddCalendarType(1, 1, "BI", "GENERAL");
    base.AddCalendarType(1, 2, "BP", "TEMPORADAS");
    // The form is loaded once per wording, with BP and then BI, and each load selects the type
    // stored under that code.
    CargarConDialogos("BP");
    ElegirTipo(2);
    EsperarQueCaben(F(), "main form with the season wording");
    GuardarPng(F(), QStringLiteral("FrmGnCalenTemporadas"));

    CargarConDialogos("BI");
    ElegirTipo(1);
    EsperarQueCaben(F(), "main form");
    // Each callback measures the dialog while it is open, then closes it with the cross instead of
    // accepting it.
    Abrir(F().BtnEditar, [](qv::TForm& pForma) {
        EsperarQueCaben(pForma, "rename dialog");
        CerrarConLaCruz(pForma);
    });
    Abrir(F().BtnBorrar, [](qv::TForm& pForma) {
        EsperarQueCaben(pForma, "delete dialog");
        CerrarConLaCruz(pForma);
    });
    Abrir(F().BtnNuevoTipca, [](qv::TForm& pForma) {
        EsperarQueCaben(pForma, "new-type dialog");
        CerrarConLaCruz(pForma);
    });
}

} // namespace
