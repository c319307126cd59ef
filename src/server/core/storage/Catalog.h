#pragma once

#include <QString>
#include <vector>

// What the server knows of its tables and providers: field definitions, the statements each
// provider accepts from a client and the statement it runs in their place.
namespace qgn::server::catalog {

enum class FieldType {
    Smallint,
    Integer,
    Int64,
    Float,
    String,
    FixedChar,
    Date,
    DateTime,
    Boolean
};

QString TypeName(FieldType type);
// False for a name the protocol does not know; "unknown" gives ok with no type.
bool TypeFromName(const QString& name, FieldType& type, bool& unknown);

struct FieldDef {
    QString name;
    FieldType type;
    int size = 0; // characters of a text field
    bool required = false;
    bool key = false;
    bool code = false; // a 16-bit code: 1..32767
    QString allowed;   // one-character codes the column accepts, empty for any
    // A name people read in lists, listings and files: it holds no control characters.
    bool printable = false;
};

struct TableDef {
    QString name;
    std::vector<FieldDef> fields;
    // The table whose row each row of this one belongs to, matched on the parent's key columns
    // (a day to its calendar type); nullptr for none.
    const TableDef* parent = nullptr;
    const FieldDef* Find(const QString& column) const; // case-insensitive
    QString ColumnList() const;
};

struct ParamDef {
    QString name;
    FieldType type;
    int size = 0; // characters of a text parameter, 0 for any
};

enum class Kind {
    Select,  // opened through records
    Command, // run only through EjecutarSQL
    None,    // holds no statement
};

struct ProviderDef {
    QString name;
    Kind kind = Kind::None;
    // Normalised client statements the provider accepts; the first is the one it runs when the
    // request names none.
    std::vector<QString> accepted;
    // What the server runs: positional placeholders in the order of params, then, when
    // companyFiltered, the session's user.
    QString sql;
    std::vector<ParamDef> params;
    std::vector<FieldDef> fields; // of the rows it returns
    const TableDef* writes = nullptr;
    bool companyFiltered = true;
};

const TableDef& GnTipca();
const TableDef& GnCalen();

// The tables whose parent is the given one.
std::vector<const TableDef*> ChildrenOf(const TableDef& table);

// nullptr for a name the server does not serve (names compare exactly, as a client sends them).
const ProviderDef* FindProvider(const QString& name);

// The statements EjecutarSQL runs, each with the provider that holds it.
const ProviderDef* FindCommand(const QString& normalisedStatement);

// Collapses blanks and line breaks to one blank, trims and lowers: how a client's statement is
// compared with the ones the server knows.
QString NormaliseStatement(const QString& text);

// Whether the provider accepts a client's statement, as sent: the one comparison every opening
// of a provider with a statement of its own goes through.
bool AcceptsStatement(const ProviderDef& provider, const QString& text);

} // namespace qgn::server::catalog
