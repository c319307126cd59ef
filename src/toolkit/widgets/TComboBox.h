#pragma once

#include "toolkit/widgets/TControl.h"
#include "toolkit/widgets/TStrings.h"

#include <QComboBox>

namespace qv {

// The items of a combo seen as a list of texts; filling them raises nothing.
class TComboItems : public TStrings {
public:
    explicit TComboItems(QComboBox* combo) : m_combo(combo) {}
    void Clear() override;
    int Add(const QString& text) override;
    int Count() const override { return m_combo->count(); }
    QString Get(int index) const override;
    void Put(int index, const QString& text) override;

private:
    QComboBox* m_combo;
};

enum class TComboBoxStyle { csDropDown, csDropDownList, csOwnerDrawFixed };

// A drop-down list. ItemIndex set from code raises nothing; OnChange is the person's pick
// (QComboBox::activated), even when the pick is the entry already shown.
class TComboBox : public TControl<QComboBox> {
public:
    TComboBox(QWidget* parent, const QString& name);
    TStrings& Items() { return m_items; }
    const TStrings& Items() const { return m_items; }
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int index);
    QString Text() const { return currentText(); }
    TComboBoxStyle Style = TComboBoxStyle::csDropDownList;
    TNotifyEvent OnChange;

private:
    TComboItems m_items;
};

} // namespace qv
