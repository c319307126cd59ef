/*
 * Holds the fixed list of providers and the two table definitions they are built from, and answers
 * lookups by name or by statement text. A client's statement is only compared, in normalised form,
 * with the accepted texts; what a provider offers to run is its own sql, which adds the company
 * filter. For the selects over a table, the columns and the field definitions come from the same
 * TableDef, so both keep one order. Tables and providers are function statics, built on first call
 * and constant afterwards, which is why the lookups can hand out plain pointers.
 */
#include "server/core/storage/Catalog.h"

#include <QRegularExpression>
#include <QStringList>
#include <map>

namespace qgn::server::catalog {

namespace {

using T = FieldType;

// The subquery that keeps every read and write to the companies the session's user may use.
const QString kCompanyFilter =
    " and cod_empr in (select cod_empr from qgn_user_companies where user_code = ?)";

// max() over no rows still gives one row, holding null, so the field is not required; it carries
// neither the key nor the code flag.
std::vector<FieldDef> MaxTipcFields() {
    return {{"max_tipc", T::Smallint, 0, false, false, false, {}}};
}

// Works on a copy, so clearing the key flags for one provider leaves the shared table definition
// as it is. The providers built with keys false also name no table to write to.
std::vector<FieldDef> ProviderFields(const TableDef& table, bool keys) {
    std::vector<FieldDef> fields = table.fields;
    if (!keys) {
        for (FieldDef& field : fields) {
            field.key = false;
        }
    }
    return fields;
}

// The placeholders are positional, so params must list them in the order they stand in the sql,
// and the company filter must follow the last of them because the user is bound last. A new
// condition needs its param at the same position.
std::vector<ProviderDef> BuildProviders() {
    const QString tipcaCols = GnTipca().ColumnList();
    const QString calenCols = GnCalen().ColumnList();
    std::vector<ProviderDef> list;

    // The client's select * is answered with the columns the table definition names, so a column
    // added to the database alone does not reach the client. Accepted texts are normalised here
    // because they are later compared with normalised text: :CODEMPR is kept as :codempr.
    list.push_back(
        {"DtsPGnTipca",
         Kind::Select,
         {NormaliseStatement(
             "select * from gn_tipca where cod_empr = :CODEMPR and ini_tipc = :INITIPC")},
         "select " + tipcaCols + " from gn_tipca where cod_empr = ? and ini_tipc = ?" +
             kCompanyFilter + " order by cod_tipc",
         {{"CODEMPR", T::Smallint}, {"INITIPC", T::String, 2}},
         ProviderFields(GnTipca(), true),
         &GnTipca(),
         true});
    list.push_back({"DtsPGnCalen",
                    Kind::Select,
                    {NormaliseStatement("select * from gn_calen where cod_empr = :CODEMPR and "
                                        "ini_tipc = :INITIPC and cod_tipc = :CODTIPC order by "
                                        "fec_cale")},
                    "select " + calenCols +
                        " from gn_calen where cod_empr = ? and ini_tipc = ? and cod_tipc = ?" +
                        kCompanyFilter + " order by fec_cale",
                    {{"CODEMPR", T::Smallint}, {"INITIPC", T::String, 2}, {"CODTIPC", T::Smallint}},
                    ProviderFields(GnCalen(), true),
                    &GnCalen(),
                    true});
    // The result is a computed value and not a row of gn_tipca, so there is no table to write to.
    list.push_back({"DtsPMaxCodTipc",
                    Kind::Select,
                    {NormaliseStatement("select max(cod_tipc) max_tipc from gn_tipca where "
                                        "cod_empr = :CODEMPR and ini_tipc = :INITIPC")},
                    "select max(cod_tipc) max_tipc from gn_tipca where cod_empr = ? and "
                    "ini_tipc = ?" +
                        kCompanyFilter,
                    {{"CODEMPR", T::Smallint}, {"INITIPC", T::String, 2}},
                    MaxTipcFields(),
                    nullptr,
                    true});
    // The condition 1 = 1 is there because the company filter starts with "and"; without it the
    // joined text would not be valid SQL. With no params, the user is the only value to bind.
    list.push_back({"DtsPQBE",
                    Kind::Select,
                    {NormaliseStatement("select * from gn_tipca")},
                    "select " + tipcaCols + " from gn_tipca where 1 = 1" + kCompanyFilter +
                        " order by cod_empr, ini_tipc, cod_tipc",
                    {},
                    ProviderFields(GnTipca(), false),
                    nullptr,
                    true});
    // The one entry of kind Command, so the only one FindCommand can return. It is narrowed to a
    // calendar type and not to a date, so it deletes all the stored days of that type.
    list.push_back({"DtsPBorrarCal",
                    Kind::Command,
                    {NormaliseStatement("delete from gn_calen where cod_empr = :CODEMPR and "
                                        "ini_tipc = :INITIPC and cod_tipc = :CODTIPC")},
                    "delete from gn_calen where cod_empr = ? and ini_tipc = ? and cod_tipc = ?" +
                        kCompanyFilter,
                    {{"CODEMPR", T::Smallint}, {"INITIPC", T::String, 2}, {"CODTIPC", T::Smallint}},
                    {},
                    &GnCalen(),
                    true});
    // With no accepted text, AcceptsStatement refuses whatever a client sends for this one. Both
    // dates are included: from 1 to 31 January covers 31 days.
    list.push_back({"DtssPGnCalenMes",
                    Kind::Select,
                    {},
                    "select " + calenCols +
                        " from gn_calen where cod_empr = ? and ini_tipc = ? and cod_tipc = ? and "
                        "fec_cale >= ? and fec_cale <= ?" +
                        kCompanyFilter + " order by fec_cale",
                    {{"PSM_COD_EMPR", T::Smallint},
                     {"PST_INI_TIPC", T::String, 2},
                     {"PSM_COD_TIPC", T::Smallint},
                     {"PDT_FEC_INIC", T::Date},
                     {"PDT_FEC_FINA", T::Date}},
                    ProviderFields(GnCalen(), false),
                    nullptr,
                    true});
    // Can be found by name, yet has no sql, params, fields or accepted text.
    list.push_back({"DtsPTemporal", Kind::None, {}, {}, {}, {}, nullptr, true});
    return list;
}

const std::vector<ProviderDef>& Providers() {
    static const std::vector<ProviderDef> providers = BuildProviders();
    return providers;
}

} // namespace

QString TypeName(FieldType type) {
    switch (type) {
    case T::Smallint:
        return "smallint";
    case T::Integer:
        return "integer";
    case T::Int64:
        return "int64";
    case T::Float:
        return "float";
    case T::String:
        return "string";
    case T::FixedChar:
        return "fixedchar";
    case T::Date:
        return "date";
    case T::DateTime:
        return "datetime";
    case T::Boolean:
        return "boolean";
    }
    // Reached only by a value outside the enum; with no default label, the compiler can warn when
    // a new type is left out of the switch.
    return "unknown";
}

// Asks TypeName for each candidate, so the two directions cannot spell a type differently; a new
// type has to be added to this list as well. The type is written only on a match: for "unknown",
// and for a name that fails, it keeps what the caller had.
bool TypeFromName(const QString& name, FieldType& type, bool& unknown) {
    unknown = false;
    if (name == "unknown") {
        unknown = true;
        return true;
    }
    for (T candidate : {T::Smallint, T::Integer, T::Int64, T::Float, T::String, T::FixedChar,
                        T::Date, T::DateTime, T::Boolean}) {
        if (TypeName(candidate) == name) {
            type = candidate;
            return true;
        }
    }
    return false;
}

const FieldDef* TableDef::Find(const QString& column) const {
    // Clients send the names as the fields spell them; the comparison that ignores case is
    // the fallback, not the rule.
    for (const FieldDef& field : fields) {
        if (field.name == column) {
            return &field;
        }
    }
    // A second full pass, so an exact match later in the list wins over an earlier one that
    // differs in case.
    for (const FieldDef& field : fields) {
        if (field.name.compare(column, Qt::CaseInsensitive) == 0) {
            return &field;
        }
    }
    return nullptr;
}

// The n-th column of a select built from this text is described by the n-th field of the table, so
// reordering the fields moves both together.
QString TableDef::ColumnList() const {
    QStringList names;
    for (const FieldDef& field : fields) {
        names << field.name;
    }
    return names.join(", ");
}

// The flags after the size are required, key and code, in that order; the trailing true on
// nom_tipc is printable. The address of this one object serves as the table's identity in
// ChildrenOf.
const TableDef& GnTipca() {
    static const TableDef table{"gn_tipca",
                                {{"cod_empr", T::Smallint, 0, true, true, true, {}},
                                 {"cod_tipc", T::Smallint, 0, true, true, true, {}},
                                 {"ini_tipc", T::String, 2, true, true, false, {}},
                                 {"nom_tipc", T::String, 30, false, false, false, {}, true},
                                 {"act_usua", T::String, 8, false, false, false, {}},
                                 {"act_hora", T::DateTime, 0, false, false, false, {}},
                                 {"act_esta", T::String, 1, false, false, false, {}}}};
    return table;
}

// The key is the parent's three key columns, under the same names, plus fec_cale; the shared names
// let a day be matched to its type. tip_dias takes H, D or F, and ind_labo takes S or N.
const TableDef& GnCalen() {
    static const TableDef table{"gn_calen",
                                {{"cod_empr", T::Smallint, 0, true, true, true, {}},
                                 {"cod_tipc", T::Smallint, 0, true, true, true, {}},
                                 {"ini_tipc", T::FixedChar, 2, true, true, false, {}},
                                 {"fec_cale", T::Date, 0, true, true, false, {}},
                                 {"tip_dias", T::FixedChar, 1, true, false, false, "HDF"},
                                 {"ind_labo", T::FixedChar, 1, true, false, false, "SN"},
                                 {"act_usua", T::FixedChar, 8, true, false, false, {}},
                                 {"act_hora", T::DateTime, 0, true, false, false, {}},
                                 {"act_esta", T::FixedChar, 1, true, false, false, {}},
                                 {"CAS_CONT", T::Integer, 0, false, false, false, {}}},
                                &GnTipca()};
    return table;
}

// Compares addresses, not names, so the argument has to be the object GnTipca or GnCalen returns;
// a copy would have no children. Another child table must be added here by hand.
std::vector<const TableDef*> ChildrenOf(const TableDef& table) {
    std::vector<const TableDef*> children;
    if (GnCalen().parent == &table) {
        children.push_back(&GnCalen());
    }
    return children;
}

// The pointer goes into the static list, so the caller may keep it and must not free it.
const ProviderDef* FindProvider(const QString& name) {
    for (const ProviderDef& provider : Providers()) {
        if (provider.name == name) {
            return &provider;
        }
    }
    return nullptr;
}

// The caller normalises first: text with a capital or a double blank finds nothing here. Skipping
// the other kinds keeps a select, even one its provider accepts, from being found as a command.
const ProviderDef* FindCommand(const QString& normalisedStatement) {
    for (const ProviderDef& provider : Providers()) {
        if (provider.kind != Kind::Command) {
            continue;
        }
        for (const QString& accepted : provider.accepted) {
            if (accepted == normalisedStatement) {
                return &provider;
            }
        }
    }
    return nullptr;
}

// For example, "SELECT *", a line break and "  FROM gn_tipca" become "select * from gn_tipca".
// Text inside quotes is folded the same way, so statements that differ only in the case of a
// literal compare equal.
QString NormaliseStatement(const QString& text) {
    static const QRegularExpression blanks("\\s+");
    QString normal = text;
    normal.replace(blanks, " ");
    return normal.trimmed().toLower();
}

// Only the given text is normalised, since the accepted ones were when the list was built. A
// provider with an empty list accepts nothing, not even an empty text.
bool AcceptsStatement(const ProviderDef& provider, const QString& text) {
    const QString given = NormaliseStatement(text);
    for (const QString& accepted : provider.accepted) {
        if (accepted == given) {
            return true;
        }
    }
    return false;
}

} // namespace qgn::server::catalog
