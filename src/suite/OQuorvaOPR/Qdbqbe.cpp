/*
 * Opens the search dataset on demand. A dataset destroyed elsewhere reads as null through the
 * QPointer, and one already open keeps its row.
 */
#include "suite/OQuorvaOPR/Qdbqbe.h"

#include "toolkit/data/TDataSet.h"
#include "toolkit/widgets/TComponent.h"

TQVDBQbe::TQVDBQbe(QObject* owner, const QString& name) : QObject(owner) {
    setObjectName(name);
    qv::RegisterComponent(this);
}

void TQVDBQbe::Abrir() {
    if (!m_dataset || m_dataset->Active()) {
        return;
    }
    m_dataset->Open();
    m_dataset->First();
}
