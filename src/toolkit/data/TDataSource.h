#pragma once

#include "toolkit/data/DataTypes.h"

#include <QObject>

namespace qv {

class TDataSet;
class TField;

// Joins data-aware controls to a dataset. Controls connect to its signals; the dataset raises
// them through every data source over it, unless the source is disabled or the dataset's
// controls are.
class TDataSource : public QObject {
    Q_OBJECT
public:
    explicit TDataSource(QObject* parent = nullptr);
    ~TDataSource() override;

    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }

    TDataSet* DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    // dsInactive when there is no dataset or it is closed.
    TDataSetState State() const;

signals:
    // The dataset opened or closed (or another dataset was set).
    void activeChanged(bool active);
    // The whole data may have changed: opened, filtered, a row posted, deleted or cancelled.
    void dataSetChanged();
    // A value of the current record changed; field is null when the whole record did (an edit
    // began or was cancelled).
    void recordChanged(qv::TField* field);
    void stateChanged(qv::TDataSetState state);
    // The cursor moved to another record.
    void dataSetScrolled();
    // The dataset is about to post: controls write what the user typed into their fields.
    void updateData();

private:
    friend class TDataSet;
    TDataSet* m_dataSet = nullptr;
    bool m_enabled = true;
};

} // namespace qv
