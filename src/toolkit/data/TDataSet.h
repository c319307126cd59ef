#pragma once

#include "toolkit/data/DataTypes.h"
#include "toolkit/data/TField.h"
#include "toolkit/data/TFilterExpression.h"

#include "toolkit/types/Variant.h"
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace qv {

class TDataSource;

using TRecord = std::vector<Variant>;
using TDataSetNotifyEvent = std::function<void(class TDataSet&)>;

// A dataset that keeps its rows in memory under one cursor. Opening fills the rows through
// LoadData (by default an empty table of FieldDefs()); each post and delete is handed to the
// Apply* hooks before the rows change, so a subclass that stores them elsewhere (a server)
// leaves the dataset as it was when storing fails. The component name is the object name.
//
// Cursor rules: a changed record in edit or insert is posted, an unchanged one cancelled,
// before the cursor moves (CheckBrowseMode); an inserted record is stored after every other
// row, so reading from the first row finds it last. The filter, when Filtered, hides rows
// whose expression is not true (see TFilterExpression).
class TDataSet : public QObject {
    Q_OBJECT
public:
    explicit TDataSet(QObject* parent = nullptr);
    ~TDataSet() override;

    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }

    TDataSetState State() const { return m_state; }
    bool Active() const { return m_state != dsInactive; }
    void SetActive(bool active);
    void Open();
    void Close();

    TFieldDefs& FieldDefs() { return m_fieldDefs; }
    const TFields& Fields() const { return m_fields; }
    // A persistent field, made before opening (raises while the dataset is open).
    TField& AddField(const QString& fieldName, TFieldType type, int size = 0,
                     const QString& componentName = {});
    TField* FindField(const QString& fieldName) const { return m_fields.FindField(fieldName); }
    TField& FieldByName(const QString& fieldName) const { return m_fields.FieldByName(fieldName); }
    Variant FieldValue(const QString& fieldName) const { return FieldByName(fieldName).Value(); }

    // Navigation. Bof/Eof follow a desktop suite's rules: First sets Bof, Next past the last
    // record sets Eof and stays on the last one; both are true on an empty dataset.
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance);
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    bool IsEmpty() const;
    int RecordCount() const;
    int RecNo() const; // 1-based position of the current record among the visible ones; 0 none
    void SetRecNo(int recNo);
    // A visible record's value without moving the cursor (for grids); recNo is 1-based.
    Variant ValueAt(int recNo, const TField& field) const;
    // Moves to the first visible record whose field equals the value; returns false and
    // leaves the cursor where it was when none does.
    bool Locate(const QString& fieldName, const Variant& value);

    // Editing.
    void Insert();
    void Append() { Insert(); }
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const { return m_modified; }
    bool CanModify() const { return !m_readOnly; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // Posts a changed record, cancels an unchanged one; nothing in browse.
    void CheckBrowseMode();
    // Asks the data-aware controls to write their pending edits into the fields.
    void UpdateRecord();

    // Filtering. Setting a filter the parser refuses raises EDatabaseError and keeps the old
    // one.
    const QString& Filter() const { return m_filterText; }
    void SetFilter(const QString& filter);
    bool Filtered() const { return m_filtered; }
    void SetFiltered(bool filtered);

    // Data-aware controls: while disabled no notification goes out; enabling again sends one
    // data set change.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, OnNewRecord;
    TDataSetNotifyEvent BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete;
    TDataSetNotifyEvent BeforeScroll, AfterScroll;

protected:
    // Fills the column definitions and the rows. The default gives FieldDefs() and no rows.
    virtual void LoadData(std::vector<TFieldDef>& defs, std::vector<TRecord>& rows);
    // Stores one change before the rows take it; raise to refuse it. Records are in the order
    // of the definitions LoadData gave.
    virtual void ApplyInsert(const TRecord& values);
    virtual void ApplyUpdate(const TRecord& original, const TRecord& values);
    virtual void ApplyDelete(const TRecord& original);
    virtual void InternalClose() {}

    const std::vector<TFieldDef>& ColumnDefs() const { return m_columnDefs; }
    [[noreturn]] void Fail(const QString& message) const;
    void CheckActive() const;

private:
    friend class TField;
    friend class TDataSource;

    const Variant& ReadColumn(int column) const;
    const Variant& ReadOldColumn(int column) const;
    void WriteColumn(TField& field, const Variant& value);
    void BindFields();
    void UnbindFields();
    void RebuildVisible();
    bool RowVisible(const TRecord& row) const;
    void MoveTo(int position);
    void CheckRequired();
    void RunEvent(const TDataSetNotifyEvent& event);
    void SetState(TDataSetState state);

    void Attach(TDataSource* source);
    void Detach(TDataSource* source);
    void NotifyActive();
    void NotifyDataSetChanged();
    void NotifyRecordChanged(TField* field);
    void NotifyScrolled();
    void NotifyUpdateData();

    TDataSetState m_state = dsInactive;
    TFieldDefs m_fieldDefs;
    TFields m_fields;
    std::vector<TFieldDef> m_columnDefs;
    std::vector<TRecord> m_rows;
    std::vector<int> m_visible; // indices into m_rows, in cursor order
    int m_position = -1;        // index into m_visible; -1 when there is no current record
    bool m_bof = true;
    bool m_eof = true;
    TRecord m_buffer; // the record being edited or inserted
    bool m_modified = false;
    bool m_readOnly = false;
    QString m_filterText;
    std::optional<TFilterExpression> m_filter;
    bool m_filtered = false;
    int m_disableCount = 0;
    std::vector<TDataSource*> m_sources;
};

} // namespace qv
