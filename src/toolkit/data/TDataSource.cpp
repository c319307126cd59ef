/*
 * Links one dataset to the controls listening to this object's signals. The source registers
 * itself with its dataset, which then emits those signals through it; a disabled source reports
 * itself as closed.
 */
#include "toolkit/data/TDataSource.h"

#include "toolkit/data/TDataSet.h"

namespace qv {

TDataSource::TDataSource(QObject* parent) : QObject(parent) {}

TDataSource::~TDataSource() {
    // Otherwise the dataset would keep a pointer to a destroyed source.
    if (m_dataSet) {
        m_dataSet->Detach(this);
    }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == m_dataSet) {
        return;
    }
    if (m_dataSet) {
        m_dataSet->Detach(this);
    }
    m_dataSet = dataSet;
    if (m_dataSet) {
        m_dataSet->Attach(this);
    }
    // Emitted after the switch, so slots calling State() see the new dataset.
    emit activeChanged(m_dataSet && m_dataSet->Active());
    emit stateChanged(State());
    emit dataSetChanged();
}

void TDataSource::SetEnabled(bool enabled) {
    if (enabled == m_enabled) {
        return;
    }
    m_enabled = enabled;
    emit activeChanged(m_enabled && m_dataSet && m_dataSet->Active());
    emit dataSetChanged();
}

TDataSetState TDataSource::State() const {
    if (!m_dataSet || !m_enabled) {
        return dsInactive;
    }
    return m_dataSet->State();
}

} // namespace qv
