/*
 * Gives Qt's label, frame, group box, button, check box, radio buttons and line edit the captions,
 * indexes and events that forms work with. Events travel on two paths: a Qt signal caused by the
 * person ends in InvokeAsUser, while a click or change made from code ends in Invoke. The setters
 * that raise an event return early when nothing changes and store the new state first, so a
 * handler reads the new value and setting the same value again raises nothing. Buttons also hand
 * their modal result to the form that holds them.
 */
#include "toolkit/widgets/TStdCtrls.h"
#include "toolkit/types/Index.h"

#include "toolkit/widgets/TForm.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>

namespace qv {

TLabel::TLabel(QWidget* parent, const QString& name) : TControl<QLabel>(parent, name) {}

void TLabel::SetFont(const TFont& font) {
    // A QFont carries no colour, so the font's colour goes separately into the palette role a
    // label draws its text with.
    setFont(font.ToQFont());
    QPalette p = palette();
    p.setColor(QPalette::WindowText, font.Color);
    setPalette(p);
}

TPanel::TPanel(QWidget* parent, const QString& name) : TControl<QFrame>(parent, name) {
    SetBevelOuter(TBevel::bvRaised);
}

void TPanel::SetCaption(const QString& caption) {
    m_caption = caption;
    update();
}

void TPanel::SetBevelOuter(TBevel bevel) {
    switch (bevel) {
    case TBevel::bvNone:
        setFrameStyle(QFrame::NoFrame);
        break;
    case TBevel::bvLowered:
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
    case TBevel::bvRaised:
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        break;
    }
}

void TPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (m_caption.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter, m_caption);
}

void TPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    AlignChildren(this);
}

TGroupBox::TGroupBox(QWidget* parent, const QString& name) : TControl<QGroupBox>(parent, name) {}

TButton::TButton(QWidget* parent, const QString& name) : TControl<QPushButton>(parent, name) {
    QObject::connect(this, &QPushButton::clicked, this, [this] { Press(true); });
}

void TButton::Click() {
    Press(false);
}

void TButton::Press(bool fromUser) {
    // mrNone leaves the form's result as it was, and a button outside a form only runs its
    // handler.
    if (ModalResult != mrNone) {
        if (TForm* form = FormOf(this)) {
            form->SetModalResult(ModalResult);
        }
    }
    if (fromUser) {
        InvokeAsUser(OnClick, this);
        return;
    }
    Invoke(OnClick, this);
}

TBitBtn::TBitBtn(QWidget* parent, const QString& name) : TButton(parent, name) {}

void TBitBtn::SetKind(TBitBtnKind kind) {
    m_kind = kind;
    switch (kind) {
    case TBitBtnKind::bkOK:
        // The standard OK button reads as a Spanish desktop names it, as the message boxes do.
        SetCaption(QStringLiteral("Aceptar"));
        ModalResult = mrOk;
        SetDefault(true);
        break;
    case TBitBtnKind::bkCancel:
        SetCaption(QStringLiteral("Cancelar"));
        ModalResult = mrCancel;
        Cancel = true;
        break;
    case TBitBtnKind::bkClose:
        SetCaption(QStringLiteral("&Cerrar"));
        // With mrNone a press leaves the form's result alone and only runs OnClick; a result set
        // by an earlier kind is cleared.
        ModalResult = mrNone;
        break;
    // Caption, result and default state stay as they were set before.
    case TBitBtnKind::bkCustom:
        break;
    }
}

void TBitBtn::SetGlyph(const QPixmap& glyph) {
    setIcon(QIcon(glyph));
}

TCheckBox::TCheckBox(QWidget* parent, const QString& name) : TControl<QCheckBox>(parent, name) {
    // `clicked` comes only from the person; code goes through SetChecked.
    QObject::connect(this, &QCheckBox::clicked, this, [this] { InvokeAsUser(OnClick, this); });
}

void TCheckBox::SetChecked(bool checked) {
    if (checked == isChecked()) {
        return;
    }
    {
        // The blocker ends before OnClick runs, so listeners of Qt's own signals miss this change,
        // but signals work again inside the handler.
        const QSignalBlocker blocker(this);
        setChecked(checked);
    }
    Invoke(OnClick, this);
}

TRadioGroup::TRadioGroup(QWidget* parent, const QString& name)
    : TControl<QGroupBox>(parent, name), m_group(new QButtonGroup(this)) {
    m_group->setExclusive(false);
    setLayout(new QGridLayout);
    layout()->setContentsMargins(6, 2, 6, 2);
    QObject::connect(m_group, &QButtonGroup::idClicked, this,
                     [this](int id) { ClickedByUser(id); });
}

void TRadioGroup::SetItems(const QStringList& items) {
    m_items = items;
    // A list that shrinks moves the choice to its last item: index 4 with 2 new items becomes 1,
    // and an empty list gives -1.
    if (m_index >= m_items.size()) {
        m_index = static_cast<int>(m_items.size()) - 1;
    }
    Rebuild();
}

void TRadioGroup::SetColumns(int columns) {
    m_columns = columns < 1 ? 1 : columns;
    Rebuild();
}

QRadioButton* TRadioGroup::Button(int index) const {
    if (index < 0 || index >= static_cast<int>(m_buttons.size())) {
        return nullptr;
    }
    return m_buttons.at(qv::Index(index));
}

void TRadioGroup::Rebuild() {
    for (QRadioButton* button : m_buttons) {
        m_group->removeButton(button);
        delete button;
    }
    m_buttons.clear();
    auto* grid = static_cast<QGridLayout*>(layout());
    // Rounded up, so the items fill column by column: 5 items in 2 columns give 3 per column, with
    // items 0 to 2 in the first and 3 and 4 in the second.
    const int perColumn = (static_cast<int>(m_items.size()) + m_columns - 1) / m_columns;
    for (int i = 0; i < m_items.size(); ++i) {
        auto* button = new QRadioButton(m_items[i], this);
        m_group->addButton(button, i);
        grid->addWidget(button, perColumn ? i % perColumn : 0, perColumn ? i / perColumn : 0);
        m_buttons.push_back(button);
    }
    CheckButtons();
}

void TRadioGroup::CheckButtons() {
    for (int i = 0; i < static_cast<int>(m_buttons.size()); ++i) {
        const QSignalBlocker blocker(m_buttons.at(qv::Index(i)));
        m_buttons.at(qv::Index(i))->setChecked(i == m_index);
    }
}

void TRadioGroup::SetItemIndex(int index) {
    // With 3 items, 7 becomes -1, which unmarks every button.
    if (index < -1 || index >= m_items.size()) {
        index = -1;
    }
    if (index == m_index) {
        return;
    }
    m_index = index;
    CheckButtons();
    Invoke(OnClick, this);
}

void TRadioGroup::ClickedByUser(int index) {
    // The group is not exclusive in Qt's sense (it must allow none), so the marks are set here.
    const bool changed = index != m_index;
    m_index = index;
    // A click on the item already chosen unchecks it in a non-exclusive group, so the marks are
    // restored even when the index is unchanged.
    CheckButtons();
    if (changed) {
        InvokeAsUser(OnClick, this);
    }
}

TEdit::TEdit(QWidget* parent, const QString& name) : TControl<QLineEdit>(parent, name) {
    // textEdited comes from typing and not from setText, so SetText has to raise OnChange itself.
    QObject::connect(this, &QLineEdit::textEdited, this, [this] { InvokeAsUser(OnChange, this); });
}

void TEdit::SetText(const QString& text) {
    if (text == this->text()) {
        return;
    }
    setText(text);
    Invoke(OnChange, this);
}

} // namespace qv
