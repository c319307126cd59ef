// The cursor and editing half of TDataSet: moving, inserting, editing, posting and deleting,
// and the notifications that data-aware controls receive.
#include "toolkit/data/TDataSet.h"
#include "toolkit/data/TDataSource.h"
#include "toolkit/types/Index.h"

#include "toolkit/types/QvException.h"
#include <algorithm>

namespace qv {

bool TDataSet::IsEmpty() const {
    if (!Active()) {
        return true;
    }
    // A record being inserted counts as content, although it joins m_visible only once Post has
    // stored it.
    return m_visible.empty() && m_state != dsInsert;
}

int TDataSet::RecordCount() const {
    CheckActive();
    return static_cast<int>(m_visible.size());
}

int TDataSet::RecNo() const {
    // During an insert m_position still points at the record that was current before, so it must
    // not be reported. With no current record, -1 + 1 gives 0.
    if (!Active() || m_state == dsInsert) {
        return 0;
    }
    return m_position + 1;
}

// Changes the cursor and tells the listeners: BeforeScroll runs on the old position, AfterScroll
// on the new one. Callers settle a pending edit themselves before working out the position,
// because a post rebuilds m_visible and an index computed earlier could then point at another
// record.
void TDataSet::MoveTo(int position) {
    CheckBrowseMode();
    RunEvent(BeforeScroll);
    m_position = position;
    NotifyScrolled();
    RunEvent(AfterScroll);
}

void TDataSet::First() {
    CheckActive();
    CheckBrowseMode();
    MoveTo(m_visible.empty() ? -1 : 0);
    m_bof = true;
    m_eof = m_visible.empty();
}

void TDataSet::Last() {
    CheckActive();
    CheckBrowseMode();
    MoveTo(static_cast<int>(m_visible.size()) - 1);
    m_eof = true;
    m_bof = m_visible.empty();
}

void TDataSet::Next() {
    CheckActive();
    CheckBrowseMode();
    const int count = static_cast<int>(m_visible.size());
    // With 3 records and m_position 2, 2 + 1 >= 3 sets Eof and the cursor stays, with no scroll
    // event. An empty dataset takes the same path, since -1 + 1 >= 0.
    if (m_position + 1 >= count) {
        m_eof = true;
        return;
    }
    MoveTo(m_position + 1);
    m_bof = false;
    m_eof = false;
}

void TDataSet::Prior() {
    CheckActive();
    CheckBrowseMode();
    // Covers both the first record (0) and no current record (-1).
    if (m_position <= 0) {
        m_bof = true;
        return;
    }
    MoveTo(m_position - 1);
    m_bof = false;
    m_eof = false;
}

// Returns the steps really taken, negative when moving back. A step that only sets Eof or Bof
// leaves m_position alone and is not counted: when browsing at position 1 of 3 records, MoveBy(5)
// moves to 2, then sets Eof and returns 1.
int TDataSet::MoveBy(int distance) {
    int moved = 0;
    for (; distance > 0 && !Eof(); --distance) {
        const int before = m_position;
        Next();
        moved += m_position != before ? 1 : 0;
    }
    for (; distance < 0 && !Bof(); ++distance) {
        const int before = m_position;
        Prior();
        moved -= m_position != before ? 1 : 0;
    }
    return moved;
}

void TDataSet::SetRecNo(int recNo) {
    CheckActive();
    CheckBrowseMode();
    const int count = static_cast<int>(m_visible.size());
    // std::clamp needs a lower bound no greater than the upper one, so an empty dataset must leave
    // here. With 5 records, 9 becomes 5 (position 4) and 0 becomes 1 (position 0).
    if (count == 0) {
        return;
    }
    MoveTo(std::clamp(recNo, 1, count) - 1);
    m_bof = m_eof = false;
}

bool TDataSet::Locate(const QString& fieldName, const Variant& value) {
    CheckActive();
    CheckBrowseMode();
    const TField& field = FieldByName(fieldName);
    // The wanted value is converted to the field's type, as SetValue does when writing, so that
    // like is compared with like. A value the type refuses raises before the search starts.
    const Variant wanted = field.Coerce(value);
    for (std::size_t i = 0; i < m_visible.size(); ++i) {
        const Variant& stored = m_rows.at(qv::Index(m_visible.at(i))).at(qv::Index(field.m_column));
        if (!stored.IsEmptyOrNull() && !wanted.IsEmptyOrNull() && stored == wanted) {
            MoveTo(static_cast<int>(i));
            m_bof = m_eof = false;
            return true;
        }
        // Null matches only null; the test above keeps a null on either side out of the comparison
        // by value.
        if (stored.IsEmptyOrNull() && wanted.IsEmptyOrNull()) {
            MoveTo(static_cast<int>(i));
            m_bof = m_eof = false;
            return true;
        }
    }
    return false;
}

// ---- editing -----------------------------------------------------------------------------

void TDataSet::CheckBrowseMode() {
    CheckActive();
    if (m_state != dsEdit && m_state != dsInsert) {
        return;
    }
    // Controls hand over their text before m_modified is tested; otherwise an edit still sitting
    // in a control could be cancelled as unchanged.
    UpdateRecord();
    if (m_modified) {
        Post();
        return;
    }
    Cancel();
}

void TDataSet::UpdateRecord() {
    if (m_state == dsEdit || m_state == dsInsert) {
        NotifyUpdateData();
    }
}

void TDataSet::Insert() {
    CheckActive();
    if (!CanModify()) {
        Fail(QStringLiteral("no se puede modificar un conjunto de datos de solo lectura"));
    }
    // A pending record is settled before m_buffer is reused, or its values would be overwritten.
    CheckBrowseMode();
    RunEvent(BeforeInsert);
    // m_position is not touched, so giving up the insert returns to the record that was current.
    m_buffer.assign(m_columnDefs.size(), Variant::Null());
    SetState(dsInsert);
    try {
        RunEvent(OnNewRecord);
    } catch (...) {
        // The insertion is abandoned: back to browsing on the record it was on.
        m_buffer.clear();
        m_modified = false;
        SetState(dsBrowse);
        NotifyDataSetChanged();
        throw;
    }
    // What the new-record event filled is the record's starting point, not a change of the
    // user's: left as it is, the record is cancelled rather than posted.
    m_modified = false;
    NotifyDataSetChanged();
    RunEvent(AfterInsert);
    RunEvent(AfterScroll);
}

void TDataSet::Edit() {
    CheckActive();
    if (m_state == dsEdit || m_state == dsInsert) {
        return;
    }
    if (!CanModify()) {
        Fail(QStringLiteral("no se puede modificar un conjunto de datos de solo lectura"));
    }
    // With no record to edit, a new one is started instead; Insert runs its own events, and
    // BeforeEdit and AfterEdit do not run.
    if (m_visible.empty()) {
        Insert();
        return;
    }
    RunEvent(BeforeEdit);
    // The edit works on a copy, so Cancel only has to drop it. m_visible translates the cursor
    // into a row: with m_visible {0, 2, 5} and m_position 1, row 2 is copied.
    m_buffer = m_rows.at(qv::Index(m_visible.at(qv::Index(m_position))));
    m_modified = false;
    SetState(dsEdit);
    NotifyRecordChanged(nullptr);
    RunEvent(AfterEdit);
}

void TDataSet::CheckRequired() {
    for (int i = 0; i < m_fields.Count(); ++i) {
        const TField& field = m_fields[i];
        if (field.Required() && !field.ReadOnly() && field.IsNull()) {
            Fail(QStringLiteral("el campo '%1' debe tener un valor").arg(field.DisplayLabel()));
        }
    }
}

// Whatever may refuse the record comes before m_rows is touched. An exception from the required
// check or from an Apply hook therefore leaves the rows, the buffer and the edit or insert state
// in place, and the record can be corrected and posted again.
void TDataSet::Post() {
    CheckActive();
    if (m_state != dsEdit && m_state != dsInsert) {
        return;
    }
    UpdateRecord();
    CheckRequired();
    RunEvent(BeforePost);
    int stored = -1;
    if (m_state == dsInsert) {
        ApplyInsert(m_buffer);
        m_rows.push_back(m_buffer);
        stored = static_cast<int>(m_rows.size()) - 1;
    } else {
        const int index = m_visible.at(qv::Index(m_position));
        ApplyUpdate(m_rows.at(qv::Index(index)), m_buffer);
        m_rows.at(qv::Index(index)) = m_buffer;
        stored = index;
    }
    const int oldPosition = m_position;
    m_buffer.clear();
    m_modified = false;
    RebuildVisible();
    const auto it = std::find(m_visible.begin(), m_visible.end(), stored);
    if (it != m_visible.end()) {
        m_position = static_cast<int>(it - m_visible.begin());
    } else {
        // The filter now hides the stored record, so the cursor takes whichever record holds its
        // old place, or the last one. Editing the last of 3 visible records out of the filter
        // gives min(2, 1) = 1; with none left the result is -1.
        m_position = std::min(oldPosition, static_cast<int>(m_visible.size()) - 1);
    }
    m_bof = m_eof = m_visible.empty();
    // Position and flags are settled before the state signal, so a listener that reads them finds
    // the final values.
    SetState(dsBrowse);
    NotifyDataSetChanged();
    RunEvent(AfterPost);
}

void TDataSet::Cancel() {
    if (m_state != dsEdit && m_state != dsInsert) {
        return;
    }
    m_buffer.clear();
    m_modified = false;
    SetState(dsBrowse);
    NotifyDataSetChanged();
    RunEvent(AfterCancel);
}

// A record being inserted has no stored row, so deleting it is just a cancel. From edit, the
// unsaved buffer is dropped and ApplyDelete receives the row as it was stored.
void TDataSet::Delete() {
    CheckActive();
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (m_visible.empty()) {
        Fail(QStringLiteral("no se puede borrar en un conjunto de datos vacío"));
    }
    if (!CanModify()) {
        Fail(QStringLiteral("no se puede modificar un conjunto de datos de solo lectura"));
    }
    RunEvent(BeforeDelete);
    RunEvent(BeforeScroll);
    const int index = m_visible.at(qv::Index(m_position));
    ApplyDelete(m_rows.at(qv::Index(index)));
    m_rows.erase(m_rows.begin() + index);
    m_buffer.clear();
    m_modified = false;
    // Erasing shifts the later rows down, so the indices in m_visible must be rebuilt. With
    // m_visible {0, 1, 3} and m_position 1, row 1 goes, old row 3 becomes row 2, m_visible becomes
    // {0, 2}, and the unchanged position now names the following record.
    RebuildVisible();
    m_position = std::min(m_position, static_cast<int>(m_visible.size()) - 1);
    m_bof = m_eof = m_visible.empty();
    SetState(dsBrowse);
    NotifyDataSetChanged();
    RunEvent(AfterDelete);
    RunEvent(AfterScroll);
}

// ---- data sources ------------------------------------------------------------------------

void TDataSet::SetState(TDataSetState state) {
    if (state == m_state) {
        return;
    }
    m_state = state;
    // The state changes even while controls are disabled; only the signal is held back, and
    // EnableControls sends the state reached by then.
    if (m_disableCount > 0) {
        return;
    }
    for (TDataSource* source : m_sources) {
        if (source->Enabled()) {
            emit source->stateChanged(state);
        }
    }
}

void TDataSet::Attach(TDataSource* source) {
    // A source listed twice would emit each notification twice.
    if (std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end()) {
        m_sources.push_back(source);
    }
}

void TDataSet::Detach(TDataSource* source) {
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
}

void TDataSet::DisableControls() {
    ++m_disableCount;
}

void TDataSet::EnableControls() {
    if (m_disableCount == 0) {
        return;
    }
    // Disabling nests: only the call that brings the count back to 0 notifies.
    if (--m_disableCount > 0) {
        return;
    }
    // Iterates over a copy, because a slot may call SetDataSet on a source, which changes
    // m_sources during the loop.
    for (TDataSource* source : std::vector<TDataSource*>(m_sources)) {
        if (source->Enabled()) {
            emit source->stateChanged(m_state);
            emit source->dataSetChanged();
        }
    }
}

void TDataSet::NotifyActive() {
    if (m_disableCount > 0) {
        return;
    }
    for (TDataSource* source : std::vector<TDataSource*>(m_sources)) {
        if (source->Enabled()) {
            emit source->activeChanged(Active());
        }
    }
}

void TDataSet::NotifyDataSetChanged() {
    if (m_disableCount > 0) {
        return;
    }
    for (TDataSource* source : std::vector<TDataSource*>(m_sources)) {
        if (source->Enabled()) {
            emit source->dataSetChanged();
        }
    }
}

void TDataSet::NotifyRecordChanged(TField* field) {
    if (m_disableCount > 0) {
        return;
    }
    for (TDataSource* source : std::vector<TDataSource*>(m_sources)) {
        if (source->Enabled()) {
            emit source->recordChanged(field);
        }
    }
}

void TDataSet::NotifyScrolled() {
    if (m_disableCount > 0) {
        return;
    }
    for (TDataSource* source : std::vector<TDataSource*>(m_sources)) {
        if (source->Enabled()) {
            emit source->dataSetScrolled();
        }
    }
}

// Sent even while controls are disabled: a text the user typed must reach its field before a
// post, whatever else the code is doing with the controls.
void TDataSet::NotifyUpdateData() {
    for (TDataSource* source : std::vector<TDataSource*>(m_sources)) {
        // A disabled source is still left out, so text held by its controls is not asked for.
        if (source->Enabled()) {
            emit source->updateData();
        }
    }
}

} // namespace qv
