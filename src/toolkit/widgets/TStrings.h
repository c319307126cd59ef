#pragma once

#include <QString>
#include <QStringList>

namespace qv {

// A list of texts as the suite's controls expose them: cleared, appended, counted, searched
// (-1 when absent, exact match) and indexed. Controls derive from it to mirror their items.
class TStrings {
public:
    virtual ~TStrings() = default;

    virtual void Clear() = 0;
    virtual int Add(const QString& text) = 0;
    virtual int Count() const = 0;
    virtual QString Get(int index) const = 0;
    virtual void Put(int index, const QString& text) = 0;

    int IndexOf(const QString& text) const;
    QString operator[](int index) const { return Get(index); }
    QStringList ToStringList() const;
    void Assign(const QStringList& texts);

protected:
    // Raises EConvertError-like "Índice de lista fuera de límites (N)" for a bad index.
    void CheckIndex(int index) const;
};

class TStringList : public TStrings {
public:
    TStringList() = default;
    explicit TStringList(const QStringList& texts) : m_items(texts) {}

    void Clear() override { m_items.clear(); }
    int Add(const QString& text) override;
    int Count() const override { return static_cast<int>(m_items.size()); }
    QString Get(int index) const override;
    void Put(int index, const QString& text) override;

private:
    QStringList m_items;
};

} // namespace qv
