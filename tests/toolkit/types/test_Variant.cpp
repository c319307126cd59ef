/*
 * Checks a value that carries its own kind: the number of each kind, equality between kinds, and
 * conversions with their errors. Two special kinds run through all of it: the empty variant, which
 * converts to 0 or to an empty text, and null, which refuses to convert.
 */
#include "toolkit/types/QvException.h"
#include "toolkit/types/Variant.h"

#include <gtest/gtest.h>

using qv::Variant;
using qv::VarType;

TEST(Variant, KindNumbersAreTheComOnes) {
    struct Row {
        Variant v;
        int number;
    } rows[] = {
        {Variant(), 0},
        {Variant::Null(), 1},
        {Variant(std::int16_t{5}), 2},
        {Variant(5), 3},
        {Variant(1.5f), 4},
        {Variant(1.5), 5},
        {Variant(qv::Currency::FromDouble(1.25)), 6},
        {Variant(qv::TDateTime(1)), 7},
        {Variant::OleStr("x"), 8},
        {Variant(true), 11},
        {Variant(std::int8_t{-1}), 16},
        {Variant(std::uint8_t{1}), 17},
        {Variant(std::uint16_t{1}), 18},
        {Variant(std::uint32_t{1}), 19},
        {Variant(std::int64_t{1}), 20},
        {Variant(std::uint64_t{1}), 21},
        {Variant(QStringLiteral("x")), 0x102},
    };
    for (const Row& r : rows) {
        // The two text kinds have separate numbers, 8 for OleStr and 0x102 for a QString, although
        // they compare equal when their text is the same.
        EXPECT_EQ(r.v.TypeNumber(), r.number) << r.v.TypeName().toStdString();
    }
}

TEST(Variant, NumericKindsCompareByValue) {
    EXPECT_EQ(Variant(std::int16_t{5}), Variant(5));
    EXPECT_EQ(Variant(5), Variant(5.0));
    EXPECT_EQ(Variant(std::uint64_t{5}), Variant(std::int8_t{5}));
    // Both sides hold the same 64 bits, so this fails if signed and unsigned are compared by bits
    // and not by value.
    EXPECT_NE(Variant(std::uint64_t{~0ULL}), Variant(std::int64_t{-1}));
    EXPECT_EQ(Variant(QStringLiteral("BI")), Variant::OleStr("BI"));
    EXPECT_NE(Variant(QStringLiteral("BI")), Variant(QStringLiteral("bi")));
    EXPECT_EQ(Variant(QStringLiteral(" 7 ")), Variant(7));
    // Text that is no number makes the comparison unequal; it does not throw as ToInt would.
    EXPECT_NE(Variant(QStringLiteral("siete")), Variant(7));
    EXPECT_EQ(Variant::Null(), Variant::Null());
    EXPECT_NE(Variant::Null(), Variant());
    EXPECT_NE(Variant::Null(), Variant(0));
    // Empty converts to 0 but does not equal it.
    EXPECT_NE(Variant(), Variant(0));
}

TEST(Variant, ConversionsAndTheirErrors) {
    EXPECT_EQ(Variant(QStringLiteral("12")).ToInt(), 12);
    EXPECT_EQ(Variant(2.5).ToInt(), 2); // half to even
    EXPECT_EQ(Variant(3.5).ToInt(), 4);
    EXPECT_EQ(Variant(std::int16_t{7}).ToString(), "7");
    EXPECT_EQ(Variant().ToString(), "");
    EXPECT_EQ(Variant().ToInt(), 0);
    EXPECT_EQ(Variant(QStringLiteral("2024-02-29")).ToDateTime(),
              qv::TDateTime::EncodeDate(2024, 2, 29));
    EXPECT_EQ(Variant(qv::TDateTime::EncodeDate(2024, 2, 29)).ToString(), "2024-02-29");
    // A number is read as a day count, and 45351 is 29 February 2024.
    EXPECT_EQ(Variant(45351).ToDateTime(), qv::TDateTime::EncodeDate(2024, 2, 29));

    EXPECT_THROW(Variant(QStringLiteral("abc")).ToInt(), qv::EConvertError);
    EXPECT_THROW(Variant::Null().ToInt(), qv::EConvertError);
    EXPECT_THROW(Variant::Null().ToString(), qv::EConvertError);
    // 2 to the 40th does not fit an int; the conversion throws instead of keeping the low bits.
    EXPECT_THROW(Variant(std::int64_t{1} << 40).ToInt(), qv::EConvertError);
    EXPECT_THROW(Variant(QStringLiteral("31/12/2024")).ToDateTime(), qv::EConvertError);
    // The throw itself is proved above; this looks at the message, which must quote the text that
    // failed.
    try {
        Variant(QStringLiteral("abc")).ToInt();
    } catch (const qv::EConvertError& e) {
        EXPECT_TRUE(e.Message().contains("'abc'")) << e.what();
    }
}
