/*
 * Formats text from a Pascal-style format string and a list of typed arguments. FormatArgs copies
 * plain text through and reads each specifier as "%[index:][-][width][.precision]type", then lets
 * the type letter choose how the next argument is turned into text. Numbers are first written in
 * plain form and GroupAndLocalize puts in the locale's separators afterwards. A malformed
 * specifier, an argument of the wrong type or too few arguments all end in EConvertError. The
 * overload without a locale uses the shared one set by SetFormatLocale.
 */
#include "foundation/format.h"

#include <cmath>
#include <optional>

namespace {

QLocale& GlobalFormatLocale()
{
    // Built at first use from Qt's default locale of that moment; later changes come only through
    // SetFormatLocale.
    static QLocale locale;
    return locale;
}

// Has to be noreturn, because takeInt and asDouble end in this call without returning a value.
[[noreturn]] void RaiseInvalid(const QString& Fmt)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(Fmt));
}

QString PadLeftZeros(QString digits, int minDigits)
{
    if (digits.length() < minDigits)
        digits.prepend(QString(minDigits - digits.length(), QLatin1Char('0')));
    return digits;
}

// Groups the integer part of a plain number text "1234567.89" with the locale's separators.
QString GroupAndLocalize(const QString& plain, const QLocale& locale, bool group)
{
    QString intPart = plain;
    QString fracPart;
    int dot = plain.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        intPart = plain.left(dot);
        fracPart = plain.mid(dot + 1);
    }
    // The sign is set aside so that grouping counts digits only; otherwise "-123456" would become
    // "-,123,456".
    bool negative = intPart.startsWith(QLatin1Char('-'));
    if (negative)
        intPart.remove(0, 1);
    if (group) {
        QString sep = locale.groupSeparator();
        // Going from right to left keeps the remaining positions valid: 1234567 gets its
        // separators at 4 and then at 1.
        for (int i = intPart.length() - 3; i > 0; i -= 3)
            intPart.insert(i, sep);
    }
    QString out = negative ? QStringLiteral("-") + intPart : intPart;
    if (dot >= 0)
        out += locale.decimalPoint() + fracPart;
    return out;
}

QString FormatExponent(double v, int precision, const QLocale& locale)
{
    // Pascal: "-d.ddd...E+ddd": precision significant digits, exponent with at least 3 digits.
    if (precision <= 0 || precision > 18)
        precision = 15;
    // One significant digit stands before the point, hence precision - 1. With precision 3, 1500
    // reads "1.50E+03" here and leaves as "1.50E+003".
    QString s = QString::number(v, 'E', precision - 1);
    int e = s.indexOf(QLatin1Char('E'));
    QString mantissa = s.left(e);
    QString exp = s.mid(e + 1);
    QChar sign = exp.at(0);
    QString digits = exp.mid(1);
    digits = PadLeftZeros(digits, 3);
    return GroupAndLocalize(mantissa, locale, false) + QLatin1Char('E') + sign + digits;
}

QString FormatGeneral(double v, int precision, const QLocale& locale)
{
    if (precision <= 0 || precision > 18)
        precision = 15;
    QString s = QString::number(v, 'g', precision);
    int e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString mantissa = s.left(e);
        QString exp = s.mid(e + 1);
        QChar sign = exp.at(0);
        QString digits = exp.mid(1);
        // Zeros are stripped and then padded back to two digits, so 1e-7 comes out as "1E-07".
        while (digits.length() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        return GroupAndLocalize(mantissa, locale, false) + QLatin1Char('E') + sign + PadLeftZeros(digits, 2);
    }
    return GroupAndLocalize(s, locale, false);
}

} // namespace

void SetFormatLocale(const QLocale& Locale)
{
    GlobalFormatLocale() = Locale;
}

QLocale FormatLocale()
{
    return GlobalFormatLocale();
}

QString FormatArgs(const QString& Fmt, const std::vector<TVarRec>& Args)
{
    return FormatArgs(Fmt, Args, GlobalFormatLocale());
}

QString FormatArgs(const QString& Fmt, const std::vector<TVarRec>& Args, const QLocale& Locale)
{
    QString out;
    out.reserve(Fmt.size() + 16 * int(Args.size()));
    size_t argIndex = 0;
    const int n = Fmt.size();
    int i = 0;

    // Takes the next argument for a "*". It moves the same argIndex as the values do, so "%*.*f"
    // uses up width, precision and value in that order.
    auto takeInt = [&]() -> int64_t {
        if (argIndex >= Args.size())
            RaiseInvalid(Fmt);
        const auto& v = Args[argIndex++].Value();
        if (auto p = std::get_if<int64_t>(&v))
            return *p;
        if (auto p = std::get_if<uint64_t>(&v))
            return int64_t(*p);
        RaiseInvalid(Fmt);
    };
    // Leaves target unset when there is no number, which lets the callers tell a missing one from
    // 0.
    auto readNumber = [&](std::optional<int>& target) {
        if (i < n && Fmt.at(i) == QLatin1Char('*')) {
            target = int(takeInt());
            ++i;
            return;
        }
        int start = i;
        while (i < n && Fmt.at(i).isDigit())
            ++i;
        if (i > start)
            target = Fmt.mid(start, i - start).toInt();
    };

    while (i < n) {
        QChar c = Fmt.at(i);
        if (c != QLatin1Char('%')) {
            int next = Fmt.indexOf(QLatin1Char('%'), i);
            if (next < 0)
                next = n;
            out += QStringView(Fmt).mid(i, next - i);
            i = next;
            continue;
        }
        ++i;
        if (i >= n)
            RaiseInvalid(Fmt);
        if (Fmt.at(i) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // [index:]
        std::optional<int> first;
        // This number is an index if a colon follows and the width otherwise: "%2:d" picks
        // argument 2, "%8d" pads to 8.
        readNumber(first);
        if (i < n && Fmt.at(i) == QLatin1Char(':')) {
            if (!first)
                first = 0;
            // Counting goes on from here, so "%1:s %s" prints the arguments 1 and 2, counted from
            // 0. An index past the end is caught by the check before the value is taken.
            argIndex = size_t(*first);
            first.reset();
            ++i;
        }
        bool leftJustify = false;
        std::optional<int> width;
        if (!first) {
            if (i < n && Fmt.at(i) == QLatin1Char('-')) {
                leftJustify = true;
                ++i;
            }
            readNumber(width);
        } else {
            width = first;
        }
        std::optional<int> precision;
        if (i < n && Fmt.at(i) == QLatin1Char('.')) {
            ++i;
            readNumber(precision);
            if (!precision)
                precision = 0;
        }
        if (i >= n)
            RaiseInvalid(Fmt);
        QChar type = Fmt.at(i).toLower();
        ++i;
        if (argIndex >= Args.size())
            RaiseInvalid(Fmt);
        const auto& value = Args[argIndex++].Value();

        QString piece;
        // Integers are not converted: "%f" with an integer argument raises.
        auto asDouble = [&]() -> double {
            if (auto p = std::get_if<double>(&value))
                return *p;
            RaiseInvalid(Fmt);
        };
        switch (type.unicode()) {
        case 'd':
        case 'u': {
            int64_t iv = 0;
            uint64_t uv = 0;
            bool negative = false;
            if (auto p = std::get_if<int64_t>(&value)) {
                iv = *p;
                if (type == QLatin1Char('u') && iv < 0) {
                    // Pascal treats the value as its 32-bit unsigned form
                    uv = uint64_t(uint32_t(int32_t(iv)));
                } else if (iv < 0) {
                    negative = true;
                    // Adding 1 before negating avoids overflow for the lowest int64_t, whose
                    // magnitude does not fit the signed type.
                    uv = uint64_t(-(iv + 1)) + 1;
                } else {
                    uv = uint64_t(iv);
                }
            } else if (auto p = std::get_if<uint64_t>(&value)) {
                uv = *p;
            } else {
                RaiseInvalid(Fmt);
            }
            // Precision is a minimum number of digits and the sign is not counted: "%.5d" turns
            // -42 into "-00042".
            piece = PadLeftZeros(QString::number(uv), precision.value_or(0));
            if (negative)
                piece.prepend(QLatin1Char('-'));
            break;
        }
        case 'x': {
            uint64_t uv = 0;
            if (auto p = std::get_if<int64_t>(&value))
                uv = *p < 0 && *p >= INT32_MIN ? uint64_t(uint32_t(int32_t(*p))) : uint64_t(*p);
            else if (auto p = std::get_if<uint64_t>(&value))
                uv = *p;
            else
                RaiseInvalid(Fmt);
            piece = PadLeftZeros(QString::number(uv, 16).toUpper(), precision.value_or(0));
            break;
        }
        case 'e':
            piece = FormatExponent(asDouble(), precision.value_or(15), Locale);
            break;
        case 'f':
            piece = GroupAndLocalize(QString::number(asDouble(), 'f', std::min(precision.value_or(2), 18)), Locale, false);
            break;
        case 'n':
        case 'm':
            // Both letters group the thousands, and "m" adds no currency sign.
            piece = GroupAndLocalize(QString::number(asDouble(), 'f', std::min(precision.value_or(2), 18)), Locale, true);
            break;
        case 'g':
            piece = FormatGeneral(asDouble(), precision.value_or(15), Locale);
            break;
        case 'p': {
            auto p = std::get_if<const void*>(&value);
            if (!p)
                RaiseInvalid(Fmt);
            // Pointers are padded to their full size, 16 digits on a 64-bit system, whatever the
            // precision.
            piece = PadLeftZeros(QString::number(quintptr(*p), 16).toUpper(), int(sizeof(void*) * 2));
            break;
        }
        case 's': {
            auto p = std::get_if<QString>(&value);
            if (!p)
                RaiseInvalid(Fmt);
            // For strings, precision is a maximum: "%.3s" cuts "abcdef" to "abc".
            piece = precision ? p->left(*precision) : *p;
            break;
        }
        default:
            RaiseInvalid(Fmt);
        }
        // Width only pads and does not cut longer text.
        if (width && piece.length() < *width) {
            QString pad(*width - piece.length(), QLatin1Char(' '));
            piece = leftJustify ? piece + pad : pad + piece;
        }
        out += piece;
    }
    // Arguments left over are ignored without an error.
    return out;
}
