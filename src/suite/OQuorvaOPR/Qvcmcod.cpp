/*
 * Pairs the chosen entry with its code, giving an empty text where Codigos is the shorter list.
 */
#include "suite/OQuorvaOPR/Qvcmcod.h"

TQvCmbCodigo::TQvCmbCodigo(QWidget* parent, const QString& name) : qv::TComboBox(parent, name) {}

QString TQvCmbCodigo::CodigoSeleccionado() const {
    const int index = ItemIndex();
    if (index < 0 || index >= m_codigos.Count()) {
        return {};
    }
    return m_codigos.Get(index);
}
