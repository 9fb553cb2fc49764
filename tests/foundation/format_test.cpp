/*
 * Checks the Pascal-style format functions: specifiers with index, width and precision, locale
 * separators, and an exception when the arguments do not fit.
 */
#include "foundation/format.h"

#include <gtest/gtest.h>

namespace {

struct FormatCase {
    const char* fmt;
    std::vector<TVarRec> args;
    const char* expected;
};

TEST(Format, FillsPascalSpecifiers)
{
    const QLocale c = QLocale::c();
    // In "%1:s %0:s %s" the numbers pick the arguments, and the last %s goes on after index 0,
    // giving b again. %*d takes its width from the argument list, so 4 and 7 give three spaces and
    // a 7. %u shows -1 as an unsigned 32-bit value.
    const std::vector<FormatCase> cases = {
        {"%s", {"abc"}, "abc"},
        {"%d rows", {42}, "42 rows"},
        {"%.6u.log", {7}, "000007.log"},
        {"%.3d", {-5}, "-005"},
        {"%5s|%-5s|", {"ab", "cd"}, "   ab|cd   |"},
        {"%.2s", {"abcdef"}, "ab"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"},
        {"%x %.4x", {255, 10}, "FF 000A"},
        {"%*d", {4, 7}, "   7"},
        {"%.1f%%", {12.345}, "12.3%"},
        {"%f", {1.0}, "1.00"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%.0n", {-1234.0}, "-1,234"},
        {"%e", {1234.5}, "1.23450000000000E+003"},
        {"%g", {0.5}, "0.5"},
        {"%u", {-1}, "4294967295"},
        {"%d", {int64_t(9000000000LL)}, "9000000000"},
        {"no args", {}, "no args"},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(FormatArgs(QString::fromUtf8(tc.fmt), tc.args, c), QString::fromUtf8(tc.expected)) << tc.fmt;
}

TEST(Format, UsesLocaleSeparators)
{
    QLocale de(QLocale::German, QLocale::Germany);
    EXPECT_EQ(FormatArgs("%.2n", {1234.5}, de), QString("1.234,50"));
    EXPECT_EQ(FormatArgs("%.1f", {2.26}, de), QString("2,3"));
}

TEST(Format, RaisesOnMismatch)
{
    // The expected field is not used here. Types are not converted: an integer for %f raises just
    // as a text for %d does.
    const std::vector<FormatCase> bad = {
        {"%d", {"text"}, ""},
        {"%s", {5}, ""},
        {"%s %s", {"only one"}, ""},
        {"%f", {3}, ""},
        {"trailing %", {}, ""},
        {"%k", {1}, ""},
    };
    for (const auto& tc : bad)
        EXPECT_THROW(FormatArgs(QString::fromUtf8(tc.fmt), tc.args), EConvertError) << tc.fmt;
}

TEST(Format, VariadicForm)
{
    EXPECT_EQ(Format("%s has %d items", QString("list"), 3), QString("list has 3 items"));
}

} // namespace
