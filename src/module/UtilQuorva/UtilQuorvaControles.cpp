/*
 * Helpers that lock, unlock and colour data controls by field name, and that handle the keys of a
 * form. The controls and grid columns go through the same list lookup, EstaEnLista, so a control
 * or column whose field is not listed is left untouched. ActivarControlesDeDatos collects the
 * owner's components and passes them one by one to ActivarControlDeDatos, which finds the concrete
 * control class and applies the kind of lock that class takes. ProcesarTeclaFormulario stands
 * apart and changes the key in place through its reference.
 */
#include "module/UtilQuorva/UtilQuorvaControles.h"

#include "toolkit/widgets/TColors.h"
#include "toolkit/widgets/TDBCtrls.h"
#include "toolkit/widgets/TDBGrids.h"
#include "toolkit/widgets/TForm.h"

#include <vector>

using namespace qv;

// The result array is taken by value and forced to two elements, so a caller may pass one of
// another size. The search stops at the first match: looking for "B" in "A", "B", "B" gives true
// and 1. Without a match element 1 must not be read as an index.
VariantArray BuscarEnArreglo(const QString& pStBuscado, const QStringList& pArCadenas,
                             VariantArray pVaResultado) {
    pVaResultado.resize(2);
    pVaResultado[0] = Variant(false);
    for (int i = 0; i < pArCadenas.size(); ++i) {
        if (pArCadenas[i] == pStBuscado) {
            pVaResultado[0] = Variant(true);
            pVaResultado[1] = Variant(static_cast<std::int32_t>(i));
            break;
        }
    }
    return pVaResultado;
}

namespace {

// Reads just the found flag, which is written on every call; the index element may be empty here.
bool EstaEnLista(const QString& campo, const QStringList& campos) {
    return BuscarEnArreglo(campo, campos)[0].ToBool();
}

// Colour first, then the read-only flag, as the suite's controls expect.
template <class T>
bool ColorYSoloLectura(T* control, bool activar, const QStringList& campos, const TColor& color) {
    if (!EstaEnLista(control->DataField(), campos)) {
        return false;
    }
    control->SetColor(color);
    control->SetReadOnly(!activar);
    return true;
}

// For controls locked by disabling them as a whole; their colour is not touched, unlike in
// ColorYSoloLectura.
template <class T> bool Habilitar(T* control, bool activar, const QStringList& campos) {
    if (!EstaEnLista(control->DataField(), campos)) {
        return false;
    }
    control->SetEnabled(activar);
    return true;
}

} // namespace

// Tries the control classes one after another and lets the first that fits decide the result. A
// null pointer or an object of another class fails every cast and gives false, so callers can pass
// in whatever an owner holds. True means that the field was listed, even if the control was
// already in the requested state.
bool ActivarControlDeDatos(QObject* pCoControl, bool pBoActivar, const QStringList& pArCampos) {
    const TColor color = pBoActivar ? clWindow : clBtnFace;
    if (auto* c = dynamic_cast<TDBEdit*>(pCoControl)) {
        return ColorYSoloLectura(c, pBoActivar, pArCampos, color);
    }
    if (auto* c = dynamic_cast<TDBLookupComboBox*>(pCoControl)) {
        return ColorYSoloLectura(c, pBoActivar, pArCampos, color);
    }
    if (auto* c = dynamic_cast<TDBRadioGroup*>(pCoControl)) {
        return Habilitar(c, pBoActivar, pArCampos);
    }
    if (auto* c = dynamic_cast<TDBCheckBox*>(pCoControl)) {
        return Habilitar(c, pBoActivar, pArCampos);
    }
    if (auto* c = dynamic_cast<TDBComboBox*>(pCoControl)) {
        return ColorYSoloLectura(c, pBoActivar, pArCampos, color);
    }
    if (auto* c = dynamic_cast<TDBImage*>(pCoControl)) {
        return ColorYSoloLectura(c, pBoActivar, pArCampos, color);
    }
    if (auto* c = dynamic_cast<TDBListBox*>(pCoControl)) {
        return ColorYSoloLectura(c, pBoActivar, pArCampos, color);
    }
    if (auto* c = dynamic_cast<TDBLookupListBox*>(pCoControl)) {
        return ColorYSoloLectura(c, pBoActivar, pArCampos, color);
    }
    if (auto* c = dynamic_cast<TDBMemo*>(pCoControl)) {
        return ColorYSoloLectura(c, pBoActivar, pArCampos, color);
    }
    // A text control gets the colour alone, with no read-only flag or enabled state set, yet it
    // still counts as changed.
    if (auto* c = dynamic_cast<TDBText*>(pCoControl)) {
        if (!EstaEnLista(c->DataField(), pArCampos)) {
            return false;
        }
        c->SetColor(color);
        return true;
    }
    return false;
}

namespace {

// What an owner owns, in its order: a form, every component it registered whatever panel holds
// it; any other object, the objects under it, each before the ones it holds in turn.
std::vector<QObject*> ComponentesDe(QObject* pCoDueno) {
    std::vector<QObject*> componentes;
    // The form is tested first because its registered components, not its object tree, define the
    // order of the walk.
    if (auto* form = dynamic_cast<TForm*>(pCoDueno)) {
        for (int i = 0; i < form->ComponentCount(); ++i) {
            componentes.push_back(form->Components(i));
        }
        return componentes;
    }
    const QList<QObject*> hijos =
        pCoDueno->findChildren<QObject*>(QString(), Qt::FindChildrenRecursively);
    componentes.assign(hijos.begin(), hijos.end());
    return componentes;
}

} // namespace

void ActivarControlesDeDatos(bool pBoActivar, const QStringList& pArCampos, QObject* pCoDueno) {
    if (pCoDueno == nullptr) {
        throw Exception(
            QStringLiteral("No se indicó el componente dueño de los controles de datos."));
    }
    int cambiados = 0;
    for (QObject* componente : ComponentesDe(pCoDueno)) {
        // The limit counts controls, not distinct names, so two controls on the same field use up
        // two places. An empty list ends the walk before the first component.
        if (cambiados >= pArCampos.size()) {
            break;
        }
        if (ActivarControlDeDatos(componente, pBoActivar, pArCampos)) {
            ++cambiados;
        }
    }
}

// A null grid is ignored here, whereas ActivarControlesDeDatos throws on a null owner. Columns are
// taken in grid order, under the same limit of one change per listed name.
void ActivarColumnasDeGrid(bool pBoActivar, const QStringList& pArCampos, TDBGrid* pDgGrid) {
    if (!pDgGrid) {
        return;
    }
    int cambiadas = 0;
    for (int i = 0; i < pDgGrid->ColumnCount() && cambiadas < pArCampos.size(); ++i) {
        TColumn& column = pDgGrid->Columns(i);
        if (!EstaEnLista(column.FieldName(), pArCampos)) {
            continue;
        }
        column.SetColor(pBoActivar ? clInfoBk : clBtnFace);
        column.SetReadOnly(!pBoActivar);
        ++cambiadas;
    }
}

void ProcesarTeclaFormulario(QObject* Sender, QChar& Key) {
    auto* form = dynamic_cast<TForm*>(Sender);
    if (!form) {
        throw EInvalidCast(QStringLiteral("Conversión de tipo inválida"));
    }
    if (Key == QChar(13)) {
        if (auto* grid = dynamic_cast<TDBGrid*>(form->ActiveControl())) {
            // Wraps round after the last column: with 4 columns, index 3 gives 4, which is out of
            // range, so the selection returns to 0. The key keeps its value on this path.
            const int next = grid->SelectedIndex() + 1;
            grid->SetSelectedIndex(next < grid->ColumnCount() ? next : 0);
            return;
        }
        // Clearing the key marks Enter as used before the focus moves on.
        Key = QChar(0);
        form->SelectNext();
        return;
    }
    // Only unaccented letters are raised; a key such as "ñ" passes through unchanged.
    if (Key >= QChar('a') && Key <= QChar('z')) {
        Key = Key.toUpper();
    }
}
