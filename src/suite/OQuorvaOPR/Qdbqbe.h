#pragma once

#include "toolkit/data/TDataSet.h"

#include <QObject>
#include <QPointer>

// The base form's query-by-example component: hidden, it holds the dataset the user searches
// the suite's records in. The form starts on the dataset's current row when it is open.
class TQVDBQbe : public QObject {
public:
    TQVDBQbe(QObject* owner, const QString& name);
    void SetDataset(qv::TDataSet* dataset) { m_dataset = dataset; }
    qv::TDataSet* Dataset() const { return m_dataset; }
    // Opens the dataset when it is set and closed; it is left on its first row.
    void Abrir();

private:
    QPointer<qv::TDataSet> m_dataset;
};
