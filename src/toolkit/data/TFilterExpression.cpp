/*
 * Turns a filter text into a tree of comparisons and evaluates that tree against column values the
 * caller looks up. Parse first has Lexer cut the whole text into tokens, then has Parser build the
 * nodes by recursive descent, with a method for each level of precedence. Syntax errors go through
 * Refuse, which throws, so Parse returns either a complete tree or nothing. Evaluation walks the
 * tree afterwards without touching the text or the tokens.
 */
#include "toolkit/data/TFilterExpression.h"

#include "toolkit/types/QvException.h"

namespace qv {

namespace {

// text holds a quoted constant without its quotes, and op means something only when kind is Op. A
// default-made token is the End mark.
struct Token {
    enum class Kind { Name, Number, Text, Op, Open, Close, And, Or, End } kind = Kind::End;
    QString text;
    TFilterExpression::Op op = TFilterExpression::Op::Eq;
};

// noreturn lets callers end on a refusal without a return value. Both texts go into a single arg
// call, so a "%2" inside the filter is not taken for a placeholder.
[[noreturn]] void Refuse(const QString& filter, const QString& why) {
    throw EDatabaseError(QStringLiteral("Filtro no admitido \"%1\": %2").arg(filter, why));
}

class Lexer {
public:
    explicit Lexer(const QString& text) : m_text(text) {}

    // The list is closed by an End token. Parser relies on it to look ahead without checking the
    // size of the list.
    std::vector<Token> Run() {
        std::vector<Token> out;
        while (true) {
            SkipBlanks();
            if (m_pos >= m_text.size()) {
                out.push_back(Token{});
                return out;
            }
            out.push_back(Next());
        }
    }

private:
    void SkipBlanks() {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace()) {
            ++m_pos;
        }
    }

    Token Next() {
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('(')) {
            ++m_pos;
            return Token{Token::Kind::Open, QStringLiteral("("), {}};
        }
        if (c == QLatin1Char(')')) {
            ++m_pos;
            return Token{Token::Kind::Close, QStringLiteral(")"), {}};
        }
        if (c == QLatin1Char('\'')) {
            return QuotedText();
        }
        // A sign or a point starts a number only when a digit or a point follows. In "a>-5" the
        // ">" becomes the operator and "-5" the number, while a lone "-" falls through to Operator
        // and is refused.
        if (c.isDigit() ||
            ((c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.')) &&
             m_pos + 1 < m_text.size() &&
             (m_text[m_pos + 1].isDigit() || m_text[m_pos + 1] == QLatin1Char('.')))) {
            return Number();
        }
        if (c.isLetter() || c == QLatin1Char('_')) {
            return Word();
        }
        return Operator();
    }

    // Starts on the opening quote and returns from the closing one. 'a''b' yields a'b, and ''
    // yields an empty text.
    Token QuotedText() {
        QString value;
        ++m_pos;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos++];
            if (c != QLatin1Char('\'')) {
                value += c;
                continue;
            }
            // A quote followed directly by another stands for one quote character. Both are
            // consumed, so the second is not read as the end of the text.
            if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char('\'')) {
                value += c;
                ++m_pos;
                continue;
            }
            return Token{Token::Kind::Text, value, {}};
        }
        Refuse(m_text, QStringLiteral("falta la comilla que cierra un texto"));
    }

    // The first character is taken unchecked because it may be a sign. Points are not counted
    // here: "1.2.3" becomes one token, which Constant refuses later.
    Token Number() {
        const qsizetype start = m_pos++;
        while (m_pos < m_text.size() &&
               (m_text[m_pos].isDigit() || m_text[m_pos] == QLatin1Char('.'))) {
            ++m_pos;
        }
        return Token{Token::Kind::Number, m_text.mid(start, m_pos - start), {}};
    }

    // The whole word is read before it is compared with the keywords, so "order" stays a name
    // although it begins with "or". A column called just "and" or "or" cannot be named in a
    // filter.
    Token Word() {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() &&
               (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == QLatin1Char('_'))) {
            ++m_pos;
        }
        const QString word = m_text.mid(start, m_pos - start);
        if (word.compare(QLatin1String("and"), Qt::CaseInsensitive) == 0) {
            return Token{Token::Kind::And, word, {}};
        }
        if (word.compare(QLatin1String("or"), Qt::CaseInsensitive) == 0) {
            return Token{Token::Kind::Or, word, {}};
        }
        return Token{Token::Kind::Name, word, {}};
    }

    Token Operator() {
        using Op = TFilterExpression::Op;
        // The two-character operators must come first. With "<" ahead of "<=", the text "a <= 3"
        // would give "<" followed by a stray "=".
        static const std::pair<const char*, Op> ops[] = {{"<>", Op::Ne}, {"<=", Op::Le},
                                                         {">=", Op::Ge}, {"=", Op::Eq},
                                                         {"<", Op::Lt},  {">", Op::Gt}};
        for (const auto& [text, op] : ops) {
            const QString t = QString::fromLatin1(text);
            if (m_text.mid(m_pos, t.size()) == t) {
                m_pos += t.size();
                return Token{Token::Kind::Op, t, op};
            }
        }
        Refuse(m_text, QStringLiteral("no se reconoce \"%1\"").arg(m_text.mid(m_pos)));
    }

    // Held by reference, here and in Parser, so the text must outlive both. Parse keeps it alive
    // for the whole call.
    const QString& m_text;
    qsizetype m_pos = 0;
};

using Node = TFilterExpression::Node;

class Parser {
public:
    Parser(const QString& text, std::vector<Token> tokens)
        : m_text(text), m_tokens(std::move(tokens)) {}

    // OrExpr stops at the first token it cannot use. Anything but End there is surplus, such as
    // the second name in "a = 1 b" or an unmatched ")".
    std::unique_ptr<Node> Run() {
        auto root = OrExpr();
        if (Peek().kind != Token::Kind::End) {
            Refuse(m_text, QStringLiteral("sobra \"%1\"").arg(Peek().text));
        }
        return root;
    }

private:
    const Token& Peek() const { return m_tokens[m_pos]; }
    // Moves past the token whatever its kind. Callers refuse at once when they take End, so the
    // position is not read beyond the list.
    const Token& Take() { return m_tokens[m_pos++]; }

    std::unique_ptr<Node> Join(Node::Kind kind, std::unique_ptr<Node> left,
                               std::unique_ptr<Node> right) {
        auto node = std::make_unique<Node>();
        node->kind = kind;
        node->left = std::move(left);
        node->right = std::move(right);
        return node;
    }

    // Each operand is a full AndExpr, which is what makes "and" bind tighter: "a = 1 or b = 2 and
    // c = 3" becomes Or(a, And(b, c)). Chains of the same operator group to the left.
    std::unique_ptr<Node> OrExpr() {
        auto left = AndExpr();
        while (Peek().kind == Token::Kind::Or) {
            Take();
            left = Join(Node::Kind::Or, std::move(left), AndExpr());
        }
        return left;
    }

    std::unique_ptr<Node> AndExpr() {
        auto left = Primary();
        while (Peek().kind == Token::Kind::And) {
            Take();
            left = Join(Node::Kind::And, std::move(left), Primary());
        }
        return left;
    }

    // Parentheses leave no node of their own. They only restart at the lowest precedence, and the
    // inner tree is returned as it is.
    std::unique_ptr<Node> Primary() {
        if (Peek().kind == Token::Kind::Open) {
            Take();
            auto inner = OrExpr();
            if (Take().kind != Token::Kind::Close) {
                Refuse(m_text, QStringLiteral("falta un paréntesis de cierre"));
            }
            return inner;
        }
        return Comparison();
    }

    // The column must stand on the left, so "5 < a" is refused. The token references stay valid
    // because the list does not change while parsing.
    std::unique_ptr<Node> Comparison() {
        const Token& name = Take();
        if (name.kind != Token::Kind::Name) {
            Refuse(m_text, QStringLiteral("se esperaba el nombre de una columna"));
        }
        const Token& op = Take();
        if (op.kind != Token::Kind::Op) {
            Refuse(m_text,
                   QStringLiteral("se esperaba =, <>, <, <=, > o >= tras %1").arg(name.text));
        }
        const Token& constant = Take();
        auto node = std::make_unique<Node>();
        node->column = name.text;
        node->op = op.op;
        node->constant = Constant(constant);
        return node;
    }

    Variant Constant(const Token& t) {
        if (t.kind == Token::Kind::Text) {
            return Variant(t.text);
        }
        if (t.kind != Token::Kind::Number) {
            Refuse(m_text,
                   QStringLiteral(
                       "solo se compara una columna con un número o un texto entre comillas"));
        }
        bool ok = false;
        // A number without a point is kept as a 64-bit integer. One too large for that falls
        // through to double, so "7" gives an integer while "7.5" and "9223372036854775808" give
        // doubles.
        if (!t.text.contains(QLatin1Char('.'))) {
            const qlonglong v = t.text.toLongLong(&ok);
            if (ok) {
                return Variant(v);
            }
        }
        const double d = t.text.toDouble(&ok);
        if (!ok) {
            Refuse(m_text, QStringLiteral("\"%1\" no es un número").arg(t.text));
        }
        return Variant(d);
    }

    const QString& m_text;
    std::vector<Token> m_tokens;
    std::size_t m_pos = 0;
};

bool Compare(const Variant& value, TFilterExpression::Op op, const Variant& constant) {
    // This comes before the operator is considered, so a null column fails "<>" as well as "=".
    if (value.IsEmptyOrNull()) {
        return false;
    }
    int order = 0;
    // The constant's type, not the column's, picks the kind of comparison. A column holding 10 is
    // greater than 9, but less than '9' because texts compare character by character.
    if (constant.IsText()) {
        order = QString::compare(value.ToString(), constant.ToString(), Qt::CaseSensitive);
    } else {
        const double a = value.ToDouble();
        const double b = constant.ToDouble();
        order = a < b ? -1 : (a > b ? 1 : 0);
    }
    using Op = TFilterExpression::Op;
    switch (op) {
    case Op::Eq:
        return order == 0;
    case Op::Ne:
        return order != 0;
    case Op::Lt:
        return order < 0;
    case Op::Le:
        return order <= 0;
    case Op::Gt:
        return order > 0;
    case Op::Ge:
        return order >= 0;
    }
    return false;
}

// The right side is evaluated only when the left has not settled the result, so lookup may not be
// called for every column.
bool EvaluateNode(const Node& node, const std::function<Variant(const QString&)>& lookup) {
    switch (node.kind) {
    case Node::Kind::And:
        return EvaluateNode(*node.left, lookup) && EvaluateNode(*node.right, lookup);
    case Node::Kind::Or:
        return EvaluateNode(*node.left, lookup) || EvaluateNode(*node.right, lookup);
    case Node::Kind::Compare:
        break;
    }
    return Compare(lookup(node.column), node.op, node.constant);
}

// Visiting left before right gives the order of the text. A column compared twice is listed twice.
void CollectColumns(const Node& node, std::vector<QString>& out) {
    if (node.kind == Node::Kind::Compare) {
        out.push_back(node.column);
        return;
    }
    CollectColumns(*node.left, out);
    CollectColumns(*node.right, out);
}

} // namespace

TFilterExpression TFilterExpression::Parse(const QString& text) {
    // Refused here so that a blank filter gets its own message instead of a complaint about a
    // missing column name.
    if (text.trimmed().isEmpty()) {
        Refuse(text, QStringLiteral("está vacío"));
    }
    Lexer lexer(text);
    // The text is fully cut into tokens before parsing starts, so an unreadable character near the
    // end is reported ahead of a grammar error near the beginning.
    Parser parser(text, lexer.Run());
    TFilterExpression out;
    out.m_text = text;
    // The tree becomes shared and constant here, so copies of the expression can use the same
    // nodes.
    out.m_root = parser.Run();
    return out;
}

std::vector<QString> TFilterExpression::Columns() const {
    std::vector<QString> out;
    if (m_root) {
        CollectColumns(*m_root, out);
    }
    return out;
}

bool TFilterExpression::Evaluate(const std::function<Variant(const QString&)>& lookup) const {
    // An expression that did not come from Parse has no tree and accepts every record.
    if (!m_root) {
        return true;
    }
    return EvaluateNode(*m_root, lookup);
}

} // namespace qv
