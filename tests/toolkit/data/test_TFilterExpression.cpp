/*
 * Checks the small filter language in three steps: what a parsed expression answers for one fixed
 * row, which texts Parse refuses, and which columns an expression reports. Evaluate gets column
 * values through the Lookup callback, so no dataset is needed.
 */
#include "toolkit/data/TFilterExpression.h"
#include "toolkit/types/QvException.h"
#include <gtest/gtest.h>

using namespace qv;

namespace {

struct Case {
    const char* name;
    const char* filter;
    bool expected;
};

// The row every case reads: cod_empr 1, ini_tipc 'BI', cod_tipc null.
Variant Lookup(const QString& column) {
    if (column == "cod_empr") {
        return Variant(static_cast<std::int16_t>(1));
    }
    if (column == "ini_tipc") {
        return Variant("BI");
    }
    // Any other name reads as null, cod_tipc included, which gives the null cases their value.
    return Variant::Null();
}

} // namespace

TEST(FilterExpression, EvaluatesComparisonsWithConstants) {
    const Case cases[] = {
        {"greater than zero", "cod_empr > 0", true},
        {"company zero hidden", "cod_empr > 1", false},
        {"equal", "cod_empr = 1", true},
        {"not equal", "cod_empr <> 1", false},
        {"less or equal", "cod_empr <= 1", true},
        {"greater or equal on a decimal", "cod_empr >= 1.5", false},
        {"negative constant", "cod_empr > -3", true},
        {"quoted text", "ini_tipc = 'BI'", true},
        {"text order", "ini_tipc < 'BP'", true},
        {"null column is never true", "cod_tipc = 0", false},
        {"null column not equal is not true either", "cod_tipc <> 0", false},
        {"and binds tighter than or", "cod_empr = 2 and ini_tipc = 'BI' or cod_empr = 1", true},
        {"parentheses", "cod_empr = 2 and (ini_tipc = 'BI' or cod_empr = 1)", false},
        {"keywords in capitals", "cod_empr > 0 AND ini_tipc = 'BI'", true},
    };
    for (const Case& c : cases) {
        // With cod_empr 1 and ini_tipc 'BI', the precedence row is (false and true) or true, so
        // true; its parenthesised twin is false and (true or true), so false.
        EXPECT_EQ(TFilterExpression::Parse(c.filter).Evaluate(Lookup), c.expected) << c.name;
    }
}

TEST(FilterExpression, RefusesWhatItDoesNotSupport) {
    for (const char* filter : {"", "cod_empr", "cod_empr >", "cod_empr like 'B%'", "0 < cod_empr",
                               "cod_empr = otra_columna", "ini_tipc = 'BI", "(cod_empr > 0",
                               "cod_empr > 0 cod_tipc = 1", "cod_empr in (1, 2)"}) {
        // The refusal must come from Parse itself, before any row is read.
        EXPECT_THROW(TFilterExpression::Parse(filter), EDatabaseError) << filter;
    }
}

TEST(FilterExpression, ListsTheColumnsItReads) {
    // Columns come in reading order and repeats are kept, hence "a" twice.
    EXPECT_EQ(TFilterExpression::Parse("a = 1 or (b > 'x' and a < 3)").Columns(),
              (std::vector<QString>{"a", "b", "a"}));
}
