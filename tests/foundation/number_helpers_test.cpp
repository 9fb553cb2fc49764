/*
 * Checks the conversions between numbers and the texts shown to users. Three forms meet here: the
 * internal one with a dot and no grouping, the localized one, and sizes with a unit such as KiB.
 * English and German swap the meaning of dot and comma, so one text can be two different numbers.
 * Later tests cover durations, ages and comparisons, where texts that look like numbers are
 * ordered by value.
 */
#include "foundation/number_helpers.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

const QLocale En(QLocale::English, QLocale::UnitedStates);
const QLocale De(QLocale::German, QLocale::Germany);

struct TextCase {
    const char* Input;
    const char* Expected;
};

// The sign is not counted as a digit, so -123456 gets no separator after the minus. A text with a
// leading zero, such as 01234, is not grouped.
TEST(NumberHelpers, LocalizeNumberGroupsLeftOfTheDecimalSeparator)
{
    const TextCase EnCases[] = {
        {"1234567.891", "1,234,567.891"},
        {"-1234", "-1,234"},
        {"-123456", "-123,456"},
        {"123456", "123,456"},
        {"999", "999"},
        {"0.5", "0.5"},
        {"-0.5", "-0.5"},
        {"01234", "01234"},
        {"", ""},
    };
    for (const TextCase& C : EnCases)
        EXPECT_EQ(LocalizeNumber(QString(C.Input), true, En), C.Expected) << C.Input;
    EXPECT_EQ(LocalizeNumber(QString("1234567.891"), true, De), "1.234.567,891");
    EXPECT_EQ(LocalizeNumber(QString("1234567.891"), false, De), "1234567,891");
    EXPECT_EQ(LocalizeNumber(int64_t(-9876543), true, De), "-9.876.543");
    EXPECT_EQ(LocalizeNumber(1234.5678, 2, true, En), "1,234.57");
    EXPECT_EQ(LocalizeNumber(1234.56, 0, false, De), "1235");
    // A value that rounds to zero loses its minus sign.
    EXPECT_EQ(LocalizeNumber(-0.001, 2, true, En), "0.00");
}

// Grouping is dropped, leading zeros go, and a missing integer part becomes 0. Reading ends at the
// first character that does not fit: 1,2,3 gives 1.2 and 1-2 gives 1. With no digits the result is
// 0.
TEST(NumberHelpers, DelocalizeNumberGivesTheInternalForm)
{
    const TextCase DeCases[] = {
        {"1.234,5", "1234.5"},
        {"007", "7"},
        {"", "0"},
        {"12abc", "12"},
        {"-0,5", "-0.5"},
        {"0,05", "0.05"},
        {",5", "0.5"},
        {"1,2,3", "1.2"},
        {"-", "0"},
        {"-0", "0"},
        {"1-2", "1"},
        {"-1.000.000", "-1000000"},
    };
    for (const TextCase& C : DeCases)
        EXPECT_EQ(DelocalizeNumber(C.Input, De), C.Expected) << C.Input;
    EXPECT_EQ(DelocalizeNumber("1,234.5", En), "1234.5");
}

TEST(NumberHelpers, TextToFloatReadsTextsOfAnyOrigin)
{
    struct FloatCase {
        const char* Input;
        const QLocale* Locale;
        double Expected;
    };
    const FloatCase Cases[] = {
        {"1,5 KiB", &De, 1536},
        {"1.5 KiB", &En, 1536},
        {"2 MiB", &En, 2 * 1048576.0},
        {"1 PiB", &En, 1125899906842624.0},
        {"1234.5", &De, 1234.5},   // the internal form in a comma locale
        {"1.234,5", &De, 1234.5},  // the German form in a German locale
        {"1,234.5", &De, 1234.5},  // English grouping in a German locale
        {"1,234.5", &En, 1234.5},
        {"1.234", &De, 1234},      // three digits after the only "." read as grouping
        {"1.234", &En, 1.234},
        {"-7", &En, -7},
        {"", &En, 0},
        {"abc", &En, 0},
        {"-", &De, 0},
    };
    for (const FloatCase& C : Cases)
        EXPECT_DOUBLE_EQ(TextToFloat(C.Input, *C.Locale), C.Expected) << C.Input;
    // A lone decimal separator throws, although an empty text, a word or a lone minus gives 0.
    EXPECT_THROW(TextToFloat(",", De), EConvertError);
    EXPECT_THROW(TextToFloat(".", En), EConvertError);
}

TEST(NumberHelpers, TextToInt64TruncatesAndKeepsLargeIntegersExact)
{
    struct IntCase {
        const char* Input;
        int64_t Expected;
    };
    // Fractions are cut toward zero, so -12.9 becomes -12. A number too large for 64 bits gives 0,
    // and so does a lone dot, on which TextToFloat throws.
    const IntCase Cases[] = {
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775807", -INT64_MAX},
        {"9007199254740993", 9007199254740993LL}, // 2^53 + 1: no double holds it
        {"12.9", 12},
        {"-12.9", -12},
        {"2 KiB", 2048},
        {"1.5 KiB", 1536},
        {"99999999999999999999", 0},
        {".", 0},
        {"", 0},
    };
    for (const IntCase& C : Cases)
        EXPECT_EQ(TextToInt64(C.Input, En), C.Expected) << C.Input;

    EXPECT_TRUE(TextIsInteger("42", En));
    EXPECT_TRUE(TextIsInteger("-42", En));
    EXPECT_FALSE(TextIsInteger("042", En));
    EXPECT_FALSE(TextIsInteger("4.2", En));
    EXPECT_FALSE(TextIsInteger("x", En));
}

TEST(NumberHelpers, FormatDataAmountPicksTheUnit)
{
    struct AmountCase {
        int64_t Bytes;
        const char* Expected;
    };
    // Units change at 1000 but divide by 1024, so 1000 bytes show as 1000 / 1024 = 0.98 KiB.
    // Amounts beyond PiB get no larger unit, hence 1,024.00 PiB for 2^60.
    const AmountCase Cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "0.98 KiB"},
        {1536, "1.50 KiB"},
        {1023999, "1,000.00 KiB"}, // below 1000 KiB, rounded up
        {1024000, "0.98 MiB"},
        {1048576, "1.00 MiB"},
        {int64_t(1) << 40, "1.00 TiB"},
        {int64_t(1) << 60, "1,024.00 PiB"},
    };
    for (const AmountCase& C : Cases)
        EXPECT_EQ(FormatDataAmount(C.Bytes, 2, En), C.Expected) << C.Bytes;
    EXPECT_EQ(FormatDataAmount(1536, 1, De), "1,5 KiB");
    EXPECT_EQ(FormatDataAmount(QString("2048"), 0, En), "2 KiB");
}

TEST(NumberHelpers, FormatDuration)
{
    // 3725.4 seconds are 1 hour, 2 minutes and 5.4 seconds. Tenths are cut, not rounded, as 0.29
    // shows. 90061 is one day of 86400 seconds plus 3661.
    EXPECT_EQ(FormatDuration(3725.4, true), "01:02:05.4");
    EXPECT_EQ(FormatDuration(3725.4, false), "01:02 h");
    EXPECT_EQ(FormatDuration(0.29, true), "00:00:00.2");
    EXPECT_EQ(FormatDuration(0, true), "00:00:00.0");
    EXPECT_EQ(FormatDuration(90061, true), "1 days, 01:01:01.0");
    EXPECT_EQ(FormatDuration(90061, false), "1 days, 01:01 h");
}

TEST(NumberHelpers, FormatTimeAgo)
{
    const QDateTime Now(QDate(2024, 6, 15), QTime(12, 0, 0));
    struct AgoCase {
        qint64 SecondsBefore;
        const char* Expected;
    };
    // Whole units are counted, so 119 minutes give 1 hour. Days are used up to 30; 40000 days as
    // 1,314 months makes about 30.4 days a month.
    const AgoCase Cases[] = {
        {30, "less than a minute ago"},
        {60, "1 minute ago"},
        {119 * 60, "1 hour ago"},
        {2 * 3600, "2 hours ago"},
        {86400, "1 day ago"},
        {30 * 86400, "30 days ago"},
        {31 * 86400, "1 month ago"},
        {40000LL * 86400, "1,314 months ago"},
        {-3 * 86400, "3 days ago"}, // a moment ahead counts by its distance
    };
    for (const AgoCase& C : Cases)
        EXPECT_EQ(FormatTimeAgo(Now.addSecs(-C.SecondsBefore), Now, En), C.Expected) << C.SecondsBefore;
}

TEST(NumberHelpers, CompareNumericOrTextAndDescendingSort)
{
    EXPECT_EQ(CompareNumericOrText("9", "10", En), -1);
    EXPECT_EQ(CompareNumericOrText("-2", "1", En), -1);
    EXPECT_EQ(CompareNumericOrText("10", "9 rows", En), 1);
    EXPECT_EQ(CompareNumericOrText("abc", "ABD", En), -1);
    EXPECT_EQ(CompareNumericOrText("abc", "ABC", En), 0);
    EXPECT_EQ(CompareNumericOrText("1.0", "1", En), 1); // equal numbers fall back to the texts
    // A lone minus is no number here, so the texts are compared and the shorter one comes first.
    // If it counted as 0, the result would be 1.
    EXPECT_EQ(CompareNumericOrText("-", "-1", En), -1);

    QStringList Items = {"9", "b", "10", "-2", "A"};
    std::stable_sort(Items.begin(), Items.end(),
        [](const QString& L, const QString& R) { return SortItemsDescending(L, R) < 0; });
    // Going down, texts come before numbers, and numbers go by value, 10 before 9.
    EXPECT_EQ(Items, QStringList({"b", "A", "10", "9", "-2"}));

    QStringList Values = {"x=9", "y=10", "z=-2"};
    std::stable_sort(Values.begin(), Values.end(),
        [](const QString& L, const QString& R) { return SortValuesDescending(L, R) < 0; });
    // The part after the equals sign decides; by name, z would come first.
    EXPECT_EQ(Values, QStringList({"y=10", "x=9", "z=-2"}));
}

} // namespace
