#pragma once

#include "toolkit/types/Variant.h"
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace qv {

// A dataset filter: comparisons of a column with a constant ("cod_empr > 0", "ini_tipc =
// 'BI'") with =, <>, <, <=, >, >=, joined by and / or (and binds tighter) and grouped with
// parentheses. Constants are numbers or texts in single quotes ('' for a quote). A null column
// makes its comparison false. Anything else is refused by Parse with EDatabaseError.
class TFilterExpression {
public:
    enum class Op { Eq, Ne, Lt, Le, Gt, Ge };
    struct Node {
        enum class Kind { Compare, And, Or } kind = Kind::Compare;
        QString column;
        Op op = Op::Eq;
        Variant constant;
        std::unique_ptr<Node> left, right;
    };

    static TFilterExpression Parse(const QString& text);

    // The column names the expression reads, in order of appearance.
    std::vector<QString> Columns() const;
    // lookup gives a column's value by name; it raises for an unknown column.
    bool Evaluate(const std::function<Variant(const QString&)>& lookup) const;

    const QString& Text() const { return m_text; }

private:
    QString m_text;
    std::shared_ptr<const Node> m_root;
};

} // namespace qv
