/*
 * Keeps a dataset's rows in memory and controls opening, closing, field access and filtering. Open
 * obtains rows from the virtual LoadData, binds fields to column numbers and builds m_visible, the
 * list of row numbers that pass the filter. m_position points into m_visible, not into m_rows, and
 * is -1 when there is no current record. While a record is being edited or inserted, reads and
 * writes use m_buffer and the stored row keeps its old values. Changing the filter rebuilds
 * m_visible and so must also reset the position.
 */
#include "toolkit/data/TDataSet.h"
#include "toolkit/types/Index.h"

#include "toolkit/data/TDataSource.h"

#include "toolkit/types/QvException.h"
#include <algorithm>

namespace qv {

namespace {

// One shared null with static lifetime, so that the column readers can return a reference even
// when there is no record.
const Variant& NullValue() {
    static const Variant null = Variant::Null();
    return null;
}

} // namespace

// Keeps the owner name stored in the field list equal to the object's name whenever it changes.
TDataSet::TDataSet(QObject* parent) : QObject(parent) {
    connect(this, &QObject::objectNameChanged, this,
            [this](const QString& name) { m_fields.m_owner = name; });
}

// The data sources hold a plain pointer to this dataset; clearing it keeps them from using a
// destroyed object.
TDataSet::~TDataSet() {
    for (TDataSource* source : m_sources) {
        source->m_dataSet = nullptr;
    }
}

// Throws on every path, so callers rely on it not returning. The dataset's name, if it has one, is
// put in front.
void TDataSet::Fail(const QString& message) const {
    if (Name().isEmpty()) {
        throw EDatabaseError(message);
    }
    throw EDatabaseError(QStringLiteral("%1: %2").arg(Name(), message));
}

void TDataSet::CheckActive() const {
    if (!Active()) {
        Fail(
            QStringLiteral("no se puede realizar esta operación con el conjunto de datos cerrado"));
    }
}

void TDataSet::RunEvent(const TDataSetNotifyEvent& event) {
    if (event) {
        event(*this);
    }
}

// Declares a persistent field. A single one is enough to stop BindFields from generating fields,
// so columns without a declared field then have none. The dataset must be closed because fields
// are bound to columns during Open.
TField& TDataSet::AddField(const QString& fieldName, TFieldType type, int size,
                           const QString& componentName) {
    if (Active()) {
        Fail(QStringLiteral("no se pueden añadir campos con el conjunto de datos abierto"));
    }
    if (m_fields.FindField(fieldName)) {
        Fail(QStringLiteral("el campo '%1' ya existe").arg(fieldName));
    }
    auto field = std::make_unique<TField>(*this, fieldName, type, size);
    field->SetName(componentName);
    m_fields.m_fields.push_back(std::move(field));
    // The field is owned through a pointer, so this reference stays valid when the list grows.
    return *m_fields.m_fields.back();
}

// ---- opening and closing -----------------------------------------------------------------

void TDataSet::SetActive(bool active) {
    if (active) {
        Open();
        return;
    }
    Close();
}

// By default the dataset opens empty, with the columns that m_fieldDefs declares. Derived classes
// override this to bring rows.
void TDataSet::LoadData(std::vector<TFieldDef>& defs, std::vector<TRecord>& rows) {
    defs = m_fieldDefs.Items();
    rows.clear();
}

// With no store behind the dataset there is nothing to send, so these three do nothing unless
// overridden.
void TDataSet::ApplyInsert(const TRecord&) {}
void TDataSet::ApplyUpdate(const TRecord&, const TRecord&) {}
void TDataSet::ApplyDelete(const TRecord&) {}

// Opening an open dataset does nothing, so it does not reload. Loading goes into local variables,
// so a failure in LoadData or in the size check leaves the dataset closed with its rows and
// columns untouched.
void TDataSet::Open() {
    if (Active()) {
        return;
    }
    RunEvent(BeforeOpen);
    std::vector<TFieldDef> defs;
    std::vector<TRecord> rows;
    LoadData(defs, rows);
    // Fields read rows by column number, so each row must have one value per column.
    for (const TRecord& row : rows) {
        if (row.size() != defs.size()) {
            Fail(QStringLiteral("una fila trae %1 valores y hay %2 columnas")
                     .arg(row.size())
                     .arg(defs.size()));
        }
    }
    m_columnDefs = std::move(defs);
    m_rows = std::move(rows);
    try {
        BindFields();
        RebuildVisible();
    } catch (...) {
        // BindFields may have created fields before failing, and a filter may name a column that
        // was not loaded. All of it is undone and the state is still inactive, so Open can be
        // tried again.
        UnbindFields();
        m_rows.clear();
        m_columnDefs.clear();
        m_visible.clear();
        InternalClose();
        throw;
    }
    // Updated only after success; a failed open keeps the earlier definitions.
    m_fieldDefs.Assign(m_columnDefs);
    m_position = m_visible.empty() ? -1 : 0;
    m_bof = true;
    // An empty result is at its beginning and its end at once.
    m_eof = m_visible.empty();
    m_modified = false;
    // The state changes before the notifications and the After events, so listeners find an open,
    // positioned dataset.
    SetState(dsBrowse);
    NotifyActive();
    NotifyDataSetChanged();
    RunEvent(AfterOpen);
    RunEvent(AfterScroll);
}

void TDataSet::Close() {
    if (!Active()) {
        return;
    }
    // The handler runs while the rows are still present. After it, an unfinished edit is dropped
    // with the buffer, not stored.
    RunEvent(BeforeClose);
    InternalClose();
    m_buffer.clear();
    m_modified = false;
    m_rows.clear();
    m_visible.clear();
    m_position = -1;
    m_bof = m_eof = true;
    UnbindFields();
    SetState(dsInactive);
    NotifyActive();
    NotifyDataSetChanged();
    RunEvent(AfterClose);
}

// Generates one field per column if none is declared, then gives every field its column number. A
// declared field with no matching column is an error, whereas a column without a field is allowed.
void TDataSet::BindFields() {
    const bool persistent = m_fields.Count() > 0;
    if (!persistent) {
        for (const TFieldDef& def : m_columnDefs) {
            auto field = std::make_unique<TField>(*this, def.name, def.dataType, def.size);
            field->m_default = true;
            field->SetRequired(def.required);
            if (def.key) {
                // The key mark is added to the flags the field already has, not put in their
                // place.
                TProviderFlags flags = field->ProviderFlags();
                flags.Include(pfInKey);
                field->SetProviderFlags(flags);
            }
            m_fields.m_fields.push_back(std::move(field));
        }
    }
    // Built from the loaded columns because m_fieldDefs still holds the earlier definitions at
    // this point.
    const TFieldDefs defs = [&] {
        TFieldDefs d;
        d.Assign(m_columnDefs);
        return d;
    }();
    for (const auto& field : m_fields.m_fields) {
        field->m_column = defs.IndexOf(field->FieldName());
        if (field->m_column < 0) {
            Fail(QStringLiteral("campo '%1' no encontrado").arg(field->FieldName()));
        }
    }
}

// Destroys the generated fields, so references to them must not be kept past closing. Declared
// fields survive, and column -1 makes ReadColumn refuse them until the next open.
void TDataSet::UnbindFields() {
    auto& list = m_fields.m_fields;
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& f) { return f->m_default; }),
               list.end());
    for (const auto& field : list) {
        field->m_column = -1;
    }
}

// ---- values ------------------------------------------------------------------------------

const Variant& TDataSet::ReadColumn(int column) const {
    if (column < 0) {
        Fail(QStringLiteral("el campo no está ligado a una columna"));
    }
    // During an edit or insert the buffer holds the current values, including those not yet
    // stored.
    if (m_state == dsEdit || m_state == dsInsert) {
        return m_buffer.at(qv::Index(column));
    }
    if (m_position < 0) {
        return NullValue();
    }
    // Two steps: with m_visible {0, 2, 5} and position 1, the value comes from m_rows[2].
    return m_rows.at(qv::Index(m_visible.at(qv::Index(m_position)))).at(qv::Index(column));
}

// Reads the stored row even during an edit, giving the value from before it. An insert has no
// earlier value, so the result is null.
const Variant& TDataSet::ReadOldColumn(int column) const {
    if (m_state == dsInsert || m_position < 0 || column < 0) {
        return NullValue();
    }
    return m_rows.at(qv::Index(m_visible.at(qv::Index(m_position)))).at(qv::Index(column));
}

void TDataSet::WriteColumn(TField& field, const Variant& value) {
    CheckActive();
    if (m_state != dsEdit && m_state != dsInsert) {
        Fail(QStringLiteral("el conjunto de datos no está en modo de edición o inserción"));
    }
    if (field.ReadOnly()) {
        Fail(QStringLiteral("el campo '%1' no se puede modificar").arg(field.DisplayLabel()));
    }
    // Only the buffer changes here. The notification follows the write so that listeners read the
    // new value.
    m_buffer.at(qv::Index(field.m_column)) = value;
    m_modified = true;
    NotifyRecordChanged(&field);
}

// Record numbers start at 1 and count visible rows, so position 2 is record 3. An edited record is
// read from the buffer; during an insert the buffer belongs to no numbered record, and stored rows
// are returned.
Variant TDataSet::ValueAt(int recNo, const TField& field) const {
    CheckActive();
    if (recNo < 1 || recNo > static_cast<int>(m_visible.size())) {
        Fail(QStringLiteral("no existe el registro %1").arg(recNo));
    }
    if (m_state == dsEdit && recNo == m_position + 1) {
        return m_buffer.at(qv::Index(field.m_column));
    }
    return m_rows.at(qv::Index(m_visible.at(qv::Index(recNo - 1)))).at(qv::Index(field.m_column));
}

// ---- filtering ---------------------------------------------------------------------------

bool TDataSet::RowVisible(const TRecord& row) const {
    // Without a filter expression every row is visible, even when filtering is switched on.
    if (!m_filtered || !m_filter) {
        return true;
    }
    // The expression asks for values by column name, matched without regard to case. Fail throws,
    // so the lambda needs no return after it.
    return m_filter->Evaluate([&](const QString& column) -> Variant {
        for (std::size_t i = 0; i < m_columnDefs.size(); ++i) {
            if (m_columnDefs[i].name.compare(column, Qt::CaseInsensitive) == 0) {
                return row.at(i);
            }
        }
        Fail(QStringLiteral("el filtro \"%1\" nombra la columna '%2', que no existe")
                 .arg(m_filterText, column));
    });
}

void TDataSet::RebuildVisible() {
    // Collected in a local list, so an error while evaluating leaves m_visible as it was.
    std::vector<int> visible;
    TRecord probe(m_columnDefs.size(), Variant::Null());
    RowVisible(probe); // an unknown column fails here even when there are no rows
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (RowVisible(m_rows[i])) {
            // Row numbers are added in ascending order, which keeps the order in which rows were
            // loaded.
            visible.push_back(static_cast<int>(i));
        }
    }
    m_visible = std::move(visible);
}

void TDataSet::SetFilter(const QString& filter) {
    std::optional<TFilterExpression> parsed;
    if (!filter.trimmed().isEmpty()) {
        // Parsing comes before any change, so a syntax error leaves the old filter in force.
        parsed = TFilterExpression::Parse(filter);
    }
    const QString oldText = m_filterText;
    std::optional<TFilterExpression> oldFilter = m_filter;
    m_filterText = filter;
    m_filter = std::move(parsed);
    // The filter is only remembered for now; an unknown column in it shows up when rows are next
    // filtered.
    if (!Active() || !m_filtered) {
        return;
    }
    try {
        CheckBrowseMode();
        RebuildVisible();
    } catch (...) {
        // Restores both text and expression before rebuilding, so the visible rows match the old
        // filter again.
        m_filterText = oldText;
        m_filter = std::move(oldFilter);
        RebuildVisible();
        throw;
    }
    // The old position referred to the old list: in {0, 2, 5} position 1 is row 2, but in {2, 5}
    // it is row 5.
    m_position = -1;
    First();
    NotifyDataSetChanged();
}

void TDataSet::SetFiltered(bool filtered) {
    if (filtered == m_filtered) {
        return;
    }
    if (Active()) {
        // Called before m_filtered changes, so a failure here needs no undoing.
        CheckBrowseMode();
    }
    m_filtered = filtered;
    if (!Active()) {
        return;
    }
    try {
        RebuildVisible();
    } catch (...) {
        // The early return for an equal value guarantees that the previous setting was the
        // opposite one.
        m_filtered = !filtered;
        RebuildVisible();
        throw;
    }
    m_position = -1;
    First();
    NotifyDataSetChanged();
}

} // namespace qv
