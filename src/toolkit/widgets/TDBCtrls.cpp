/*
 * Binds controls to one field of the current record through a TFieldDataLink. Signals from the
 * data source make the link call the control's ShowField(), and a person's change first asks the
 * link's Edit() for edit mode. The edit and the memo then set Modificado and hand over their text
 * later through WriteField(), while the check box, radio group and plain combo store the value at
 * once.
 */
#include "toolkit/widgets/TDBCtrls.h"

#include "toolkit/data/TDataSet.h"
#include "toolkit/data/TDataSource.h"
#include "toolkit/data/TField.h"

namespace qv {

TFieldDataLink::TFieldDataLink(QObject* owner, std::function<void()> showField,
                               std::function<void()> writeField)
    : QObject(owner), m_showField(std::move(showField)), m_writeField(std::move(writeField)) {}

void TFieldDataLink::SetDataSource(TDataSource* source) {
    if (m_source) {
        // Without this, a former source would go on refreshing the control.
        QObject::disconnect(m_source, nullptr, this, nullptr);
    }
    m_source = source;
    Reconnect();
}

void TFieldDataLink::SetDataField(const QString& fieldName) {
    m_fieldName = fieldName;
    // A control grid paints the other records' values where each bound control stands.
    parent()->setProperty("qvDataField", fieldName);
    m_showField();
}

void TFieldDataLink::Reconnect() {
    if (m_source) {
        auto refresh = [this] {
            // Signals that arrive while Edit() is switching the dataset are ignored; otherwise the
            // stored value would overwrite what the person has just typed.
            if (!m_editing) {
                Modificado = false;
                m_showField();
            }
        };
        connect(m_source, &TDataSource::activeChanged, this, refresh);
        connect(m_source, &TDataSource::dataSetChanged, this, refresh);
        connect(m_source, &TDataSource::dataSetScrolled, this, refresh);
        connect(m_source, &TDataSource::recordChanged, this, [this, refresh](TField* field) {
            // A null field refreshes the control whatever it is bound to; a given field refreshes
            // only the controls bound to it.
            if (!field || field == Field()) {
                refresh();
            }
        });
        connect(m_source, &TDataSource::updateData, this, [this] {
            // Only text the person changed is written, so an untouched control does not put its
            // display text back into the field.
            if (Modificado) {
                m_writeField();
                Modificado = false;
            }
        });
    }
    m_showField();
}

TDataSet* TFieldDataLink::DataSet() const {
    return m_source ? m_source->DataSet() : nullptr;
}

TField* TFieldDataLink::Field() const {
    TDataSet* dataSet = DataSet();
    if (!dataSet || !dataSet->Active() || m_fieldName.isEmpty()) {
        return nullptr;
    }
    // Looked up by name on each call, so the link holds no field pointer that could outlive the
    // dataset's fields.
    return dataSet->FindField(m_fieldName);
}

bool TFieldDataLink::Edit() {
    TDataSet* dataSet = DataSet();
    if (!dataSet || !dataSet->Active() || !m_source->Enabled()) {
        return false;
    }
    if (dataSet->State() == dsEdit || dataSet->State() == dsInsert) {
        return true;
    }
    m_editing = true;
    try {
        dataSet->Edit();
    } catch (...) {
        // A flag left set after a failure would block all later refreshes of the control.
        m_editing = false;
        throw;
    }
    m_editing = false;
    return dataSet->State() == dsEdit;
}

namespace {

QString TextOf(const TField* field) {
    return field ? field->DisplayText() : QString();
}

} // namespace

TDBEdit::TDBEdit(QWidget* parent, const QString& name) : TDataAware<QLineEdit>(parent, name) {
    // textEdited comes from typing only, not from setText(), so ShowField() does not lead back
    // here.
    QObject::connect(this, &QLineEdit::textEdited, this, [this] {
        InvokeAsUser([this] {
            if (Link()->Edit()) {
                Link()->Modificado = true;
                return;
            }
            // The line edit has already taken the keystroke, so a refused edit must show the
            // field's value again.
            ShowField();
        });
    });
    QObject::connect(this, &QLineEdit::editingFinished, this, [this] {
        if (Link()->Modificado) {
            InvokeAsUser([this] { WriteField(); });
            // Cleared even when the write failed and its error was shown, so updateData does not
            // try the same text again.
            Link()->Modificado = false;
        }
    });
}

void TDBEdit::SetReadOnly(bool readOnly) {
    TDataAware<QLineEdit>::SetReadOnly(readOnly);
    // The base call only records the flag; this one makes the line edit itself refuse typing.
    setReadOnly(readOnly);
}

void TDBEdit::ShowField() {
    setText(TextOf(Field()));
}

void TDBEdit::WriteField() {
    if (TField* field = Field()) {
        field->SetAsString(text());
    }
}

TDBText::TDBText(QWidget* parent, const QString& name) : TDataAware<QLabel>(parent, name) {}

void TDBText::ShowField() {
    setText(TextOf(Field()));
}

TDBCheckBox::TDBCheckBox(QWidget* parent, const QString& name)
    : TDataAware<QCheckBox>(parent, name) {
    // clicked comes from the person, not from setChecked(), so ShowField() writes nothing back.
    // The box has already toggled by now, which is why a refusal has to restore it.
    QObject::connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        InvokeAsUser([this, checked] {
            if (ReadOnly() || !Link()->Edit()) {
                ShowField();
                return;
            }
            Field()->SetAsString(checked ? ValueChecked : ValueUnchecked);
        });
    });
}

void TDBCheckBox::ShowField() {
    // With the default values, "S" checks the box, and any other text, including an empty one,
    // unchecks it.
    setChecked(TextOf(Field()) == ValueChecked);
}

// This control does not derive from TDataAware, so it owns its link. The write callback is empty
// because OnClick stores the choice at once and Modificado is not set.
TDBRadioGroup::TDBRadioGroup(QWidget* parent, const QString& name)
    : TRadioGroup(parent, name), m_link(new TFieldDataLink(
                                     this, [this] { ShowField(); }, [] {})) {
    OnClick = [this](QObject*) {
        TField* field = m_link->Field();
        if (!field || ItemIndex() < 0 || !m_link->Edit()) {
            return;
        }
        // Values and Items pair up by position: with Items "Yes", "No" and Values "S", "N",
        // choosing index 1 stores "N". A position beyond the end of Values stores an empty text.
        const QStringList values = Values.isEmpty() ? Items() : Values;
        field->SetAsString(values.value(ItemIndex()));
    };
}

void TDBRadioGroup::ShowField() {
    const QStringList values = Values.isEmpty() ? Items() : Values;
    const int index = static_cast<int>(values.indexOf(TextOf(m_link->Field())));
    // Showing the record is not a person's choice: the write-back handler stays quiet.
    TNotifyEvent handler = std::move(OnClick);
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
    OnClick = nullptr;
    SetItemIndex(index);
    OnClick = std::move(handler);
}

TDBComboBox::TDBComboBox(QWidget* parent, const QString& name)
    : TDataAware<QComboBox>(parent, name) {
    QObject::connect(this, &QComboBox::activated, this, [this] {
        InvokeAsUser([this] {
            if (ReadOnly() || !Link()->Edit()) {
                ShowField();
                return;
            }
            Field()->SetAsString(currentText());
        });
    });
}

void TDBComboBox::ShowField() {
    // findText() gives -1 when no entry matches, which leaves the combo without a selection.
    setCurrentIndex(findText(TextOf(Field())));
}

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent, const QString& name)
    : TDataAware<QComboBox>(parent, name) {}

namespace {

// Fills a list widget or combo with the list field of each row of the list source.
template <class Adder>
void FillFromList(const TDataSource* source, const QString& keyField, const QString& listField,
                  Adder add) {
    TDataSet* dataSet = source ? source->DataSet() : nullptr;
    if (!dataSet || !dataSet->Active()) {
        return;
    }
    TField* key = dataSet->FindField(keyField);
    TField* list = dataSet->FindField(listField);
    if (!key || !list) {
        return;
    }
    // Rows are read by record number, counted from 1, with no call here that moves the list
    // dataset's cursor.
    for (int recNo = 1; recNo <= dataSet->RecordCount(); ++recNo) {
        add(dataSet->ValueAt(recNo, *list).ToString(), dataSet->ValueAt(recNo, *key).ToString());
    }
}

} // namespace

void TDBLookupComboBox::ShowField() {
    // The entries are rebuilt each time the field is shown. The key travels as item data, so
    // findData() selects by key while the person sees the list text.
    clear();
    FillFromList(ListSource, KeyField, ListField,
                 [this](const QString& text, const QString& key) { addItem(text, key); });
    setCurrentIndex(findData(TextOf(Field())));
}

TDBImage::TDBImage(QWidget* parent, const QString& name) : TDataAware<QLabel>(parent, name) {}

TDBListBox::TDBListBox(QWidget* parent, const QString& name)
    : TDataAware<QListWidget>(parent, name) {}

void TDBListBox::ShowField() {
    const auto found = findItems(TextOf(Field()), Qt::MatchExactly);
    // Of several equal entries the first is selected; without a match the selection is cleared.
    setCurrentItem(found.isEmpty() ? nullptr : found.first());
}

TDBLookupListBox::TDBLookupListBox(QWidget* parent, const QString& name)
    : TDataAware<QListWidget>(parent, name) {}

void TDBLookupListBox::ShowField() {
    clear();
    const QString current = TextOf(Field());
    FillFromList(ListSource, KeyField, ListField, [&](const QString& text, const QString& key) {
        // Passing the list as parent appends the item and gives the list ownership of it.
        auto* item = new QListWidgetItem(text, this);
        if (key == current) {
            setCurrentItem(item);
        }
    });
}

TDBMemo::TDBMemo(QWidget* parent, const QString& name) : TDataAware<QPlainTextEdit>(parent, name) {
    QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // Unlike textEdited, textChanged also fires for setPlainText(), so m_showing keeps
        // ShowField() from being taken for typing.
        if (m_showing || ReadOnly()) {
            return;
        }
        // The text itself is written when the source raises updateData; a refused edit leaves
        // Modificado false, so nothing is written then.
        InvokeAsUser([this] { Link()->Modificado = Link()->Edit(); });
    });
}

void TDBMemo::SetReadOnly(bool readOnly) {
    TDataAware<QPlainTextEdit>::SetReadOnly(readOnly);
    setReadOnly(readOnly);
}

void TDBMemo::ShowField() {
    m_showing = true;
    setPlainText(TextOf(Field()));
    m_showing = false;
}

void TDBMemo::WriteField() {
    if (TField* field = Field()) {
        field->SetAsString(toPlainText());
    }
}

} // namespace qv
