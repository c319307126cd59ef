#pragma once

#include "toolkit/data/DataTypes.h"
#include "toolkit/types/Index.h"

#include "toolkit/types/Variant.h"
#include <QString>
#include <memory>
#include <vector>

namespace qv {

class TDataSet;

// A column as the data describes it: what a dataset learns when it opens, and what default
// fields are made from.
struct TFieldDef {
    QString name;
    TFieldType dataType = ftUnknown;
    int size = 0;
    bool required = false;
    bool key = false;
};

class TFieldDefs {
public:
    void Add(const QString& name, TFieldType type, int size = 0, bool required = false,
             bool key = false);
    void Clear() { m_defs.clear(); }
    int Count() const { return static_cast<int>(m_defs.size()); }
    const TFieldDef& operator[](int index) const { return m_defs.at(qv::Index(index)); }
    int IndexOf(const QString& name) const; // case-insensitive; -1 when absent
    const std::vector<TFieldDef>& Items() const { return m_defs; }
    void Assign(std::vector<TFieldDef> defs) { m_defs = std::move(defs); }

private:
    std::vector<TFieldDef> m_defs;
};

// One column of a dataset's current record. A field holds no value itself: it reads and writes
// the record under the dataset's cursor (or the record being edited or inserted). Fields made
// before opening are persistent (they keep their name and settings across open and close);
// a dataset without any makes default fields from the data on each open.
class TField {
public:
    TField(TDataSet& dataSet, const QString& fieldName, TFieldType dataType, int size = 0);
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;
    ~TField();

    TDataSet& DataSet() const { return *m_dataSet; }

    // Component name, e.g. "QryGnTipcacod_tipc"; empty for default fields.
    const QString& Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }

    const QString& FieldName() const { return m_fieldName; }
    TFieldType DataType() const { return m_dataType; }
    int Size() const { return m_size; }
    int Index() const; // position in the dataset's Fields()

    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void SetDisplayLabel(const QString& label) { m_displayLabel = label; }
    int DisplayWidth() const;
    void SetDisplayWidth(int width) { m_displayWidth = width; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool Required() const { return m_required; }
    void SetRequired(bool required) { m_required = required; }
    bool FixedChar() const { return m_fixedChar; }
    void SetFixedChar(bool fixedChar) { m_fixedChar = fixedChar; }
    TProviderFlags ProviderFlags() const { return m_providerFlags; }
    void SetProviderFlags(TProviderFlags flags) { m_providerFlags = flags; }
    // True for a field the dataset made from the data when it opened.
    bool IsDefault() const { return m_default; }

    // The value of the current record. Reading a field of a closed dataset raises
    // EDatabaseError; writing one outside edit or insert raises it too, as does writing a
    // read-only field. A written value is converted to the field's type (EConvertError when it
    // cannot be, EDatabaseError when it is out of range).
    Variant Value() const;
    void SetValue(const Variant& value);
    // The value the current record had when it was read, before this edit.
    Variant OldValue() const;

    bool IsNull() const;
    void Clear() { SetValue(Variant::Null()); }

    // Null reads as "", 0 and 0.0. Texts of dates read "dd/MM/yyyy" (plus " HH:mm:ss" when the
    // value has a time of day); setting a text parses it by the field's type.
    QString AsString() const;
    void SetAsString(const QString& value);
    std::int32_t AsInteger() const;
    void SetAsInteger(std::int32_t value);
    double AsFloat() const;
    void SetAsFloat(double value);
    TDateTime AsDateTime() const;
    void SetAsDateTime(TDateTime value);
    bool AsBoolean() const;
    void SetAsBoolean(bool value);

    // The text a control shows; the same as AsString for every type here.
    QString DisplayText() const { return AsString(); }

    // Converts a value to what a field of this type stores (null stays null).
    Variant Coerce(const Variant& value) const;

private:
    friend class TDataSet;
    friend class TFields;

    TDataSet* m_dataSet;
    QString m_name;
    QString m_fieldName;
    TFieldType m_dataType;
    int m_size;
    QString m_displayLabel;
    int m_displayWidth = 0;
    bool m_visible = true;
    bool m_readOnly = false;
    bool m_required = false;
    bool m_fixedChar = false;
    bool m_default = false;
    TProviderFlags m_providerFlags;
    int m_column = -1; // column of the record this field is bound to while open
};

// The fields of a dataset, in order. Lookups by name ignore case.
class TFields {
public:
    int Count() const { return static_cast<int>(m_fields.size()); }
    TField& operator[](int index) const { return *m_fields.at(qv::Index(index)); }
    TField* FindField(const QString& fieldName) const;
    TField& FieldByName(const QString& fieldName) const; // raises EDatabaseError
    int IndexOf(const TField* field) const;

private:
    friend class TDataSet;
    friend class TField;
    std::vector<std::unique_ptr<TField>> m_fields;
    QString m_owner; // dataset name for messages
};

} // namespace qv
