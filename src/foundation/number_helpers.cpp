/*
 * Turns number texts into values and back under a given locale, and builds amount, duration and
 * age texts on top of that. Parsing runs in stages: NormalizeNumberText reduces a text to digits,
 * sign and local decimal separator, NormalizedToDouble converts that, and TextToFloat applies the
 * unit suffix. Output goes the other way, from a plain "." text through LocalizeNumber. Conversion
 * failures travel as EConvertError, which TextToInt64 and CompareNumericOrText catch themselves.
 */
#include "foundation/number_helpers.h"

#include "foundation/translation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace {

bool IsAsciiDigit(QChar C)
{
    return C >= QLatin1Char('0') && C <= QLatin1Char('9');
}

bool HasDigit(const QString& Text)
{
    for (QChar C : Text)
        if (IsAsciiDigit(C))
            return true;
    return false;
}

struct TDataUnit {
    const char* Suffix;
    int Shift;
};
// Must run from small to large, as FormatDataAmount steps upward through it. Shift is a power of
// two: 20 means 1048576 bytes.
const TDataUnit DataUnits[] = {{" KiB", 10}, {" MiB", 20}, {" GiB", 30}, {" TiB", 40}, {" PiB", 50}};

// The multiplier of a data amount text's unit suffix, 1 without one.
double UnitFactor(const QString& Text)
{
    for (const TDataUnit& Unit : DataUnits)
        if (Text.endsWith(QLatin1String(Unit.Suffix)))
            return std::ldexp(1.0, Unit.Shift);
    return 1.0;
}

[[noreturn]] void RaiseInvalidFloat(const QString& Text)
{
    throw EConvertError(TranslateFormat("'%s' is not a valid floating point value", Text));
}

// The normalized text (digits, one local decimal separator, leading "-") as a double.
bool NormalizedToDouble(const QString& Normalized, const QLocale& Locale, double& Value)
{
    QString Plain = Normalized;
    const QString Decimal = Locale.decimalPoint();
    if (Decimal != QLatin1String("."))
        Plain.replace(Decimal, QStringLiteral("."));
    // NormalizeNumberText can return a lone separator, for example from "."; that is refused here
    // and becomes the EConvertError of TextToFloat.
    if (!HasDigit(Plain))
        return false;
    bool Ok = false;
    Value = QLocale::c().toDouble(Plain, &Ok);
    return Ok;
}

} // namespace

QString LocalizeNumber(const QString& Text, bool Thousands, const QLocale& Locale)
{
    const QString Decimal = Locale.decimalPoint();
    QString Result = Text;
    Result.replace(QLatin1Char('.'), Decimal);
    if (Thousands && !Text.startsWith(QLatin1Char('0')) && !Text.startsWith(QLatin1String("-0"))) {
        const QString Group = Locale.groupSeparator();
        int DecimalPos = Result.indexOf(Decimal);
        if (DecimalPos < 0)
            DecimalPos = Result.length();
        // Goes from right to left, so an insertion does not shift the positions still to come:
        // "1234567" gets its marks at 4, then at 1. The check for a sign keeps "-123" from
        // becoming "-,123".
        for (int i = DecimalPos - 3; i > 0; i -= 3) {
            if (i == 1 && Result.at(0) == QLatin1Char('-'))
                break;
            Result.insert(i, Group);
        }
    }
    return Result;
}

QString LocalizeNumber(int64_t Number, bool Thousands, const QLocale& Locale)
{
    return LocalizeNumber(QString::number(Number), Thousands, Locale);
}

QString LocalizeNumber(double Number, int Decimals, bool Thousands, const QLocale& Locale)
{
    // A negative Decimals counts as 0. With 2 decimals, -0.001 becomes "-0.00", and the sign is
    // then removed because no digit from 1 to 9 is left.
    QString Plain = QString::number(Number, 'f', qMax(0, Decimals)).trimmed();
    // A value that rounds to zero shows no sign.
    if (Plain.startsWith(QLatin1Char('-'))
        && std::none_of(Plain.begin(), Plain.end(), [](QChar C) { return C >= QLatin1Char('1') && C <= QLatin1Char('9'); }))
        Plain.remove(0, 1);
    return LocalizeNumber(Plain, Thousands, Locale);
}

// Scans once from the left. In a locale with "," as decimal and "." as thousands separator,
// "-01.234,50" gives "-1234.50".
QString DelocalizeNumber(const QString& Text, const QLocale& Locale)
{
    const QString Decimal = Locale.decimalPoint();
    const QString Group = Locale.groupSeparator();
    QString Result;
    bool NonZeroTaken = false;
    bool DecimalTaken = false;
    for (int i = 0; i < Text.length(); ++i) {
        const QChar C = Text.at(i);
        if (C == QLatin1Char('-') && i == 0) {
            Result += C;
        } else if (IsAsciiDigit(C)) {
            // Leading zeros go; zeros after the decimal separator are digits like any other.
            if (C == QLatin1Char('0') && !NonZeroTaken && !DecimalTaken)
                continue;
            Result += C;
            NonZeroTaken = true;
        } else if (!DecimalTaken && !Decimal.isEmpty() && QStringView(Text).mid(i).startsWith(Decimal)) {
            // Puts back the zero dropped as a leading one: "0.5" would otherwise come out as ".5".
            if (!HasDigit(Result))
                Result += QLatin1Char('0');
            Result += QLatin1Char('.');
            DecimalTaken = true;
            i += int(Decimal.length()) - 1;
        } else if (!Group.isEmpty() && QStringView(Text).mid(i).startsWith(Group)) {
            i += int(Group.length()) - 1;
        } else {
            break;
        }
    }
    if (!HasDigit(Result))
        return QStringLiteral("0");
    return Result;
}

QString NormalizeNumberText(const QString& Text, const QLocale& Locale)
{
    const QString Decimal = Locale.decimalPoint();
    const QString Group = Locale.groupSeparator();
    QString Work = Text;

    const int FirstDot = Text.indexOf(QLatin1Char('.'));
    const int LastDot = Text.lastIndexOf(QLatin1Char('.'));
    const int FirstComma = Text.indexOf(QLatin1Char(','));
    const bool CommaBeforeDot = FirstComma >= 0 && FirstDot >= 0 && FirstComma < FirstDot;
    // A "." not followed by exactly three characters is a decimal mark, unless a "," follows it:
    // then the "." groups thousands in the comma-decimal style ("1.234,5").
    const bool DotIsDecimal = LastDot >= 0 && Text.length() - LastDot - 1 != 3
        && Text.indexOf(QLatin1Char(','), LastDot) < 0;
    // Exchanges the marks of a text in dot-decimal style for those of the locale. With "," for
    // decimals and "." for thousands, "1,234.5" becomes "1.234,5" and then "1234,5", while "1.234"
    // is left alone and reads as 1234.
    if (CommaBeforeDot || DotIsDecimal) {
        Work.clear();
        for (QChar C : Text) {
            if (C == QLatin1Char('.'))
                Work += Decimal;
            else if (C == QLatin1Char(','))
                Work += Group;
            else
                Work += C;
        }
    }

    // When both separators are the same, none can be told to be the decimal mark, so all are
    // dropped and the digits join into a whole number.
    const bool SameSeparators = Decimal == Group;
    QString Result;
    bool DecimalTaken = false;
    for (int i = 0; i < Work.length(); ++i) {
        const QChar C = Work.at(i);
        if (IsAsciiDigit(C)) {
            Result += C;
        } else if (C == QLatin1Char('-') && Result.isEmpty()) {
            Result += C;
        } else if (!Decimal.isEmpty() && QStringView(Work).mid(i).startsWith(Decimal)) {
            if (!SameSeparators && !DecimalTaken) {
                Result += Decimal;
                DecimalTaken = true;
            }
            i += int(Decimal.length()) - 1;
        }
    }
    if (Result.isEmpty() || Result == QLatin1String("-"))
        return QStringLiteral("0");
    return Result;
}

double TextToFloat(const QString& Text, const QLocale& Locale)
{
    double Value = 0;
    if (!NormalizedToDouble(NormalizeNumberText(Text, Locale), Locale, Value))
        RaiseInvalidFloat(Text);
    // Normalization has dropped the letters of a suffix, so the factor comes from the original
    // text: "1.5 KiB" gives 1.5 * 1024 = 1536. A text such as "abc" normalizes to "0" and counts
    // as 0 instead of failing.
    return Value * UnitFactor(Text);
}

int64_t TextToInt64(const QString& Text, const QLocale& Locale)
{
    try {
        const QString Normalized = NormalizeNumberText(Text, Locale);
        // A text with a suffix must go through the double below, since its digits alone are not
        // the value.
        if (UnitFactor(Text) == 1.0) {
            // Whole numbers are taken exactly: a double holds only 53 bits.
            const int DecimalPos = Normalized.indexOf(Locale.decimalPoint());
            bool Ok = false;
            // Only the part before the separator is read, so "12.9" gives 12. An empty part or an
            // overflow leaves Ok false and falls through to the double path.
            const qlonglong Whole = Normalized.left(DecimalPos < 0 ? Normalized.length() : DecimalPos).toLongLong(&Ok);
            if (Ok)
                return Whole;
        }
        const double Value = std::trunc(TextToFloat(Text, Locale));
        // Casting a double outside the range is undefined behavior. The upper bound is exclusive
        // because 2^63 itself does not fit, and the negated form also sends NaN to 0.
        if (!(Value >= -9223372036854775808.0 && Value < 9223372036854775808.0))
            return 0;
        return int64_t(Value);
    } catch (const EConvertError&) {
        return 0;
    }
}

bool TextIsInteger(const QString& Text, const QLocale& Locale)
{
    // The round trip changes "007", "1,000" and "-0", so these do not count as integers.
    return QString::number(TextToInt64(Text, Locale)) == Text;
}

QString FormatDataAmount(int64_t Bytes, int Decimals, const QLocale& Locale)
{
    if (Bytes < 1000)
        return LocalizeNumber(Bytes, true, Locale) + QStringLiteral(" B");
    int Unit = 0;
    // Steps up at 1000 of a unit, not at 1024: 1024000 bytes are 1000 KiB and show as "0.98 MiB"
    // with 2 decimals. Beyond PiB there is no further step.
    while (Unit + 1 < int(std::size(DataUnits)) && double(Bytes) >= 1000.0 * std::ldexp(1.0, DataUnits[Unit].Shift))
        ++Unit;
    const double Amount = double(Bytes) / std::ldexp(1.0, DataUnits[Unit].Shift);
    return LocalizeNumber(Amount, Decimals, true, Locale) + QLatin1String(DataUnits[Unit].Suffix);
}

QString FormatDataAmount(const QString& Bytes, int Decimals, const QLocale& Locale)
{
    return FormatDataAmount(TextToInt64(Bytes, Locale), Decimals, Locale);
}

QString FormatDuration(double Seconds, bool WithTenths)
{
    // Seconds and tenths are truncated; the small allowance keeps 3725.4 from becoming 3725.3999...
    const int64_t TotalTenths = Seconds > 0 ? int64_t(std::floor(Seconds * 10.0 + 1e-6)) : 0;
    // 3725.4 gives 37254 tenths, hence 3725 seconds and tenth 4, shown as "01:02:05.4" or "01:02
    // h". Zero, negative and NaN input count as 0.
    const int64_t TotalSeconds = TotalTenths / 10;
    const int64_t Tenths = TotalTenths % 10;
    const int64_t Days = TotalSeconds / 86400;
    const int64_t Hours = (TotalSeconds / 3600) % 24;
    const int64_t Minutes = (TotalSeconds / 60) % 60;
    const int64_t Secs = TotalSeconds % 60;
    QString Result;
    if (Days > 0)
        Result = Format("%d ", Days) + _("days") + QStringLiteral(", ");
    if (WithTenths)
        Result += Format("%.2d:%.2d:%.2d", Hours, Minutes, Secs) + QLatin1Char('.') + QString::number(Tenths);
    else
        Result += Format("%.2d:%.2d h", Hours, Minutes);
    return Result;
}

QString FormatTimeAgo(const QDateTime& Time, const QDateTime& Now, const QLocale& Locale)
{
    // The sign is dropped, so a Time after Now reads as if it were past.
    const int64_t Seconds = std::llabs(Time.secsTo(Now));
    // Whole months counted with the mean month length of the Gregorian calendar.
    const int64_t Months = int64_t(std::floor(double(Seconds) / 86400.0 / 30.4375));
    const int64_t Days = Seconds / 86400;
    const int64_t Hours = Seconds / 3600;
    const int64_t Minutes = Seconds / 60;
    auto Amount = [&](int64_t N) { return LocalizeNumber(N, true, Locale); };
    // Each count is a total, not a remainder, and the largest unit with at least 1 wins: 90
    // minutes read "1 hour ago", and 30 days stay days because they are only 0.98 months.
    if (Months >= 1)
        return Months == 1 ? TranslateFormat("%s month ago", Amount(Months)) : TranslateFormat("%s months ago", Amount(Months));
    if (Days >= 1)
        return Days == 1 ? TranslateFormat("%s day ago", Amount(Days)) : TranslateFormat("%s days ago", Amount(Days));
    if (Hours >= 1)
        return Hours == 1 ? TranslateFormat("%s hour ago", Amount(Hours)) : TranslateFormat("%s hours ago", Amount(Hours));
    if (Minutes >= 1)
        return Minutes == 1 ? TranslateFormat("%s minute ago", Amount(Minutes))
                            : TranslateFormat("%s minutes ago", Amount(Minutes));
    return _("less than a minute ago");
}

int CompareNumericOrText(const QString& A, const QString& B, const QLocale& Locale)
{
    // Looks at the start only, so "10 KiB" and "9 MiB" compare as 10240 and 9437184.
    auto IsNumeric = [](const QString& S) {
        return (!S.isEmpty() && IsAsciiDigit(S.at(0)))
            || (S.length() > 1 && S.at(0) == QLatin1Char('-') && IsAsciiDigit(S.at(1)));
    };
    if (IsNumeric(A) && IsNumeric(B)) {
        try {
            const double NumA = TextToFloat(A, Locale);
            const double NumB = TextToFloat(B, Locale);
            if (NumA < NumB)
                return -1;
            if (NumA > NumB)
                return 1;
        } catch (const EConvertError&) {
            // compared as texts below
        }
    }
    // Numerically equal texts such as "1" and "1.0" are still ordered here by their characters.
    const int Result = QString::compare(A, B, Qt::CaseInsensitive);
    return Result < 0 ? -1 : (Result > 0 ? 1 : 0);
}

int SortItemsDescending(const QString& Item1, const QString& Item2)
{
    return CompareNumericOrText(Item2, Item1);
}

int SortValuesDescending(const QString& Item1, const QString& Item2)
{
    auto Value = [](const QString& Item) {
        // An item without "=" has an empty value and so sorts after those with a non-empty one.
        const int Eq = Item.indexOf(QLatin1Char('='));
        return Eq < 0 ? QString() : Item.mid(Eq + 1);
    };
    return CompareNumericOrText(Value(Item2), Value(Item1));
}
