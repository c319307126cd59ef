#pragma once

#include "suite/OQuorvaCliente/SDCOMConnection.h"

#include "toolkit/data/TDataSet.h"
#include "toolkit/data/TParam.h"
#include <QStringList>
#include <vector>

struct SIndexDef {
    QString name;
    QString fields; // "cod_empr;cod_tipc;ini_tipc"
    bool primary = false;
    bool unique = false;
};

// A provider-based client dataset: opening asks the remote server's provider for the rows of
// its statement with the parameters' values; each post and each delete is stored through the
// provider's apply endpoint before it returns, so nothing waits to be sent. Rows are identified
// on the server by the fields marked pfInKey (or, when none is marked, by the provider's key).
class SClientDataSet : public qv::TDataSet {
    Q_OBJECT
public:
    explicit SClientDataSet(QObject* parent = nullptr);

    QString ProviderName;
    SDCOMConnection* RemoteServer = nullptr;
    QString CommandText;
    QString SMainTable;
    bool SAuditFields = false;
    int Company = 0;
    std::vector<SIndexDef> IndexDefs;
    // Where the posts say their changes come from ("predeterminado" for a weekday default
    // nobody chose); empty for the editor's own changes. The server keeps it with each change's
    // history row.
    QString Origin;

    // The statement's lines; when not empty they are what is sent, else CommandText.
    QStringList& SQL() { return m_sql; }
    const QStringList& SQL() const { return m_sql; }
    QString StatementText() const;

    qv::TParams& Params() { return m_params; }
    const qv::TParams& Params() const { return m_params; }

protected:
    void LoadData(std::vector<qv::TFieldDef>& defs, std::vector<qv::TRecord>& rows) override;
    void ApplyInsert(const qv::TRecord& values) override;
    void ApplyUpdate(const qv::TRecord& original, const qv::TRecord& values) override;
    void ApplyDelete(const qv::TRecord& original) override;

private:
    SDCOMConnection& Server() const;
    nlohmann::json KeyOf(const qv::TRecord& row) const;
    void Apply(const nlohmann::json& change);

    QStringList m_sql;
    qv::TParams m_params;
};
