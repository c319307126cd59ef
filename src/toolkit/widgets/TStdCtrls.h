#pragma once

#include "toolkit/widgets/TControl.h"
#include "toolkit/widgets/TDialogs.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace qv {

class TLabel : public TControl<QLabel> {
public:
    TLabel(QWidget* parent, const QString& name);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    void SetFont(const TFont& font);
};

enum class TBevel { bvNone, bvLowered, bvRaised };

class TPanel : public TControl<QFrame> {
public:
    TPanel(QWidget* parent, const QString& name);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    void SetBevelOuter(TBevel bevel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_caption;
};

class TGroupBox : public TControl<QGroupBox> {
public:
    TGroupBox(QWidget* parent, const QString& name);
    QString Caption() const { return title(); }
    void SetCaption(const QString& caption) { setTitle(caption); }
};

// A push button. A button with a modal result sets its form's result before its click
// handler runs, so a failing handler still closes the dialog with that result.
class TButton : public TControl<QPushButton> {
public:
    TButton(QWidget* parent, const QString& name);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    int ModalResult = mrNone;
    bool Cancel = false;
    void SetDefault(bool isDefault) { setDefault(isDefault); }
    TNotifyEvent OnClick;
    // A click from code: the same as the user's, but failures reach the caller.
    void Click();

private:
    void Press(bool fromUser);
};

enum class TBitBtnKind { bkCustom, bkOK, bkCancel, bkClose };

class TBitBtn : public TButton {
public:
    TBitBtn(QWidget* parent, const QString& name);
    void SetKind(TBitBtnKind kind);
    TBitBtnKind Kind() const { return m_kind; }
    void SetGlyph(const class QPixmap& glyph);

private:
    TBitBtnKind m_kind = TBitBtnKind::bkCustom;
};

// A check box: Checked set from code to a different state raises OnClick, as a user's click.
class TCheckBox : public TControl<QCheckBox> {
public:
    TCheckBox(QWidget* parent, const QString& name);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool checked);
    TNotifyEvent OnClick;
};

// A group of radio buttons in columns. ItemIndex set from code to a different index raises
// OnClick; so does a user's pick of another item. Replacing the items keeps the index when
// it still exists and raises nothing.
class TRadioGroup : public TControl<QGroupBox> {
public:
    TRadioGroup(QWidget* parent, const QString& name);
    QString Caption() const { return title(); }
    void SetCaption(const QString& caption) { setTitle(caption); }
    QStringList Items() const { return m_items; }
    void SetItems(const QStringList& items);
    int Columns() const { return m_columns; }
    void SetColumns(int columns);
    int ItemIndex() const { return m_index; }
    void SetItemIndex(int index);
    QRadioButton* Button(int index) const;
    TNotifyEvent OnClick;

private:
    void Rebuild();
    void CheckButtons();
    void ClickedByUser(int index);

    QStringList m_items;
    int m_columns = 1;
    int m_index = -1;
    QButtonGroup* m_group = nullptr;
    std::vector<QRadioButton*> m_buttons;
};

class TEdit : public TControl<QLineEdit> {
public:
    TEdit(QWidget* parent, const QString& name);
    QString Text() const { return text(); }
    void SetText(const QString& text);
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }
    TNotifyEvent OnChange;
};

} // namespace qv
