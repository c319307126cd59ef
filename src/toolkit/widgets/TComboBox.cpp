/*
 * Presents a combo's entries as a list of texts and keeps selection changes made from code apart
 * from a person's pick, since only the activated signal leads to OnChange.
 */
#include "toolkit/widgets/TComboBox.h"

namespace qv {

void TComboItems::Clear() {
    m_combo->clear();
}

int TComboItems::Add(const QString& text) {
    m_combo->addItem(text);
    // A desktop drop-down list shows nothing until something is chosen.
    if (m_combo->count() == 1) {
        // Qt selects the first entry added to an empty combo by itself, so the selection is taken
        // back here.
        m_combo->setCurrentIndex(-1);
    }
    return m_combo->count() - 1;
}

QString TComboItems::Get(int index) const {
    CheckIndex(index);
    return m_combo->itemText(index);
}

void TComboItems::Put(int index, const QString& text) {
    CheckIndex(index);
    m_combo->setItemText(index, text);
}

TComboBox::TComboBox(QWidget* parent, const QString& name)
    : TControl<QComboBox>(parent, name), m_items(this) {
    QObject::connect(this, &QComboBox::activated, this, [this] { InvokeAsUser(OnChange, this); });
}

void TComboBox::SetItemIndex(int index) {
    // With three entries, 3 or -5 becomes -1, which clears the selection.
    if (index < -1 || index >= count()) {
        index = -1;
    }
    setCurrentIndex(index);
}

} // namespace qv
