#pragma once

#include "toolkit/data/TDataSource.h"
#include "toolkit/widgets/TControl.h"
#include "toolkit/widgets/TStdCtrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>

namespace qv {

class TDataSource;
class TDataSet;
class TField;

// The tie of one control to one field of a data source: it tells the control when to show
// the field again and when to write what the person typed.
class TFieldDataLink : public QObject {
public:
    TFieldDataLink(QObject* owner, std::function<void()> showField,
                   std::function<void()> writeField);
    TDataSource* DataSource() const { return m_source; }
    void SetDataSource(TDataSource* source);
    const QString& DataField() const { return m_fieldName; }
    void SetDataField(const QString& fieldName);
    // The bound field of an open dataset, or nullptr.
    TField* Field() const;
    TDataSet* DataSet() const;
    // Puts the dataset in edit mode for a person's change; false when it cannot be edited.
    bool Edit();
    bool Modificado = false;

private:
    void Reconnect();

    QPointer<TDataSource> m_source;
    QString m_fieldName;
    std::function<void()> m_showField;
    std::function<void()> m_writeField;
    bool m_editing = false;
};

// A control bound to a field: DataSource, DataField and the read-only flag of the suite.
template <class Base> class TDataAware : public TControl<Base> {
public:
    TDataAware(QWidget* parent, const QString& name)
        : TControl<Base>(parent, name),
          m_link(new TFieldDataLink(
              this, [this] { ShowField(); }, [this] { WriteField(); })) {}
    TDataSource* DataSource() const { return m_link->DataSource(); }
    void SetDataSource(TDataSource* source) { m_link->SetDataSource(source); }
    QString DataField() const { return m_link->DataField(); }
    void SetDataField(const QString& field) { m_link->SetDataField(field); }
    TField* Field() const { return m_link->Field(); }
    bool ReadOnly() const { return m_readOnly; }
    virtual void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }

protected:
    virtual void ShowField() = 0;
    virtual void WriteField() {}
    TFieldDataLink* Link() const { return m_link; }

private:
    TFieldDataLink* m_link;
    bool m_readOnly = false;
};

class TDBEdit : public TDataAware<QLineEdit> {
public:
    TDBEdit(QWidget* parent, const QString& name);
    void SetReadOnly(bool readOnly) override;

protected:
    void ShowField() override;
    void WriteField() override;
};

// A read-only label showing a field.
class TDBText : public TDataAware<QLabel> {
public:
    TDBText(QWidget* parent, const QString& name);

protected:
    void ShowField() override;
};

class TDBCheckBox : public TDataAware<QCheckBox> {
public:
    TDBCheckBox(QWidget* parent, const QString& name);
    QString ValueChecked = QStringLiteral("S");
    QString ValueUnchecked = QStringLiteral("N");

protected:
    void ShowField() override;
};

// A radio group whose items stand for the field's values (Values, or the item texts).
class TDBRadioGroup : public TRadioGroup {
public:
    TDBRadioGroup(QWidget* parent, const QString& name);
    TDataSource* DataSource() const { return m_link->DataSource(); }
    void SetDataSource(TDataSource* source) { m_link->SetDataSource(source); }
    QString DataField() const { return m_link->DataField(); }
    void SetDataField(const QString& field) { m_link->SetDataField(field); }
    QStringList Values;

private:
    void ShowField();
    TFieldDataLink* m_link;
};

class TDBComboBox : public TDataAware<QComboBox> {
public:
    TDBComboBox(QWidget* parent, const QString& name);

protected:
    void ShowField() override;
};

// A drop-down whose entries come from another dataset (ListSource); the key is stored.
class TDBLookupComboBox : public TDataAware<QComboBox> {
public:
    TDBLookupComboBox(QWidget* parent, const QString& name);
    QPointer<TDataSource> ListSource;
    QString KeyField;
    QString ListField;

protected:
    void ShowField() override;
};

class TDBImage : public TDataAware<QLabel> {
public:
    TDBImage(QWidget* parent, const QString& name);

protected:
    void ShowField() override {}
};

class TDBListBox : public TDataAware<QListWidget> {
public:
    TDBListBox(QWidget* parent, const QString& name);

protected:
    void ShowField() override;
};

class TDBLookupListBox : public TDataAware<QListWidget> {
public:
    TDBLookupListBox(QWidget* parent, const QString& name);
    QPointer<TDataSource> ListSource;
    QString KeyField;
    QString ListField;

protected:
    void ShowField() override;
};

class TDBMemo : public TDataAware<QPlainTextEdit> {
public:
    TDBMemo(QWidget* parent, const QString& name);
    void SetReadOnly(bool readOnly) override;

protected:
    void ShowField() override;
    void WriteField() override;

private:
    bool m_showing = false;
};

} // namespace qv
