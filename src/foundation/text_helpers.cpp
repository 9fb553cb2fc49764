/*
 * Escapes, scrambles, generates and takes apart short texts; apart from constants, nothing is
 * remembered between calls. Most functions return a new string, but TakeQuotedLiteral,
 * ExtractRegexGroup and PopDefaultTypeDigit also cut what they read out of the caller's Text, so
 * successive calls can work through one text. The two password directions mirror each other:
 * ScramblePassword writes groups of hex digits and a closing shift digit, and UnscramblePassword
 * picks the group width from the first character and the shift from the last.
 */
#include "foundation/text_helpers.h"

#include "foundation/number_helpers.h"

#include <QRandomGenerator>

namespace {

// Marks the extended stored password form; the two-digit form holds hex digits only.
const QChar ExtendedPasswordMark = QLatin1Char('~');

// Narrower than QChar::isDigit, which also accepts the digits of other scripts.
bool IsAsciiDigit(QChar C)
{
    return C >= QLatin1Char('0') && C <= QLatin1Char('9');
}

bool IsWordChar(QChar C)
{
    return C == QLatin1Char('-') || C == QLatin1Char('_') || IsAsciiDigit(C)
        || (C >= QLatin1Char('A') && C <= QLatin1Char('Z')) || (C >= QLatin1Char('a') && C <= QLatin1Char('z'));
}

QString HexDigits(int Value, int MinDigits)
{
    return QString::number(Value, 16).toUpper().rightJustified(MinDigits, QLatin1Char('0'));
}

int HexGroup(const QString& Group)
{
    int Value = 0;
    for (QChar C : Group) {
        // The test for 128 comes before the narrowing to char; without it U+0141 would be cut to
        // 0x41 and pass as "A". Lower-case digits are accepted.
        const int Digit = C.unicode() < 128 ? QByteArray("0123456789ABCDEF").indexOf(char(C.toUpper().unicode())) : -1;
        if (Digit < 0)
            throw EConvertError(TranslateFormat("'%s' is not a valid integer value", Group));
        Value = Value * 16 + Digit;
    }
    return Value;
}

int RandomIndex(int Count)
{
    // Gives 0 to Count - 1, so Count must be positive.
    return int(QRandomGenerator::system()->bounded(quint32(Count)));
}

} // namespace

QString EscapeHtml(const QString& Text)
{
    QString Result = Text;
    // The ampersand has to go first; later it would also hit the entities just written and turn
    // "&lt;" into "&amp;lt;".
    Result.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    Result.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    Result.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return Result;
}

QString PercentEncode(const QString& Text)
{
    static const QByteArray Reserved("*<>#%\"{}|\\^[]`?&+;");
    const QByteArray Bytes = Text.toUtf8();
    QString Result;
    Result.reserve(Bytes.size());
    for (char Ch : Bytes) {
        // char may be signed, and bytes from 128 up would then be negative and give wrong hex
        // digits. "é" is the bytes C3 A9 and becomes "%C3%A9".
        const unsigned char B = static_cast<unsigned char>(Ch);
        if (B <= 32 || B >= 127 || Reserved.contains(Ch))
            Result += QLatin1Char('%') + HexDigits(B, 2);
        else
            Result += QLatin1Char(Ch);
    }
    return Result;
}

QString EscapeValue(TSQLEscaper& Connection, const QString& Text, bool ProcessJokerChars, bool DoQuote)
{
    return Connection.EscapeString(Text, ProcessJokerChars, DoQuote);
}

QString BytesToHexText(const QByteArray& Bytes)
{
    return QString::fromLatin1(Bytes.toHex().toUpper());
}

QString ScramblePassword(const QString& Password)
{
    // The upper bound of bounded is exclusive, so the shift is 1 to 9 and fits the single closing
    // digit.
    return ScramblePassword(Password, int(QRandomGenerator::global()->bounded(1, 10)));
}

QString ScramblePassword(const QString& Password, int Shift)
{
    Shift = qBound(1, Shift, 9);
    bool NeedsExtended = false;
    for (QChar C : Password)
        NeedsExtended = NeedsExtended || C.unicode() >= 255;
    QString Result;
    if (NeedsExtended) {
        Result += ExtendedPasswordMark;
        for (QChar C : Password)
            Result += HexDigits((C.unicode() + Shift) & 0xFFFF, 4);
    } else {
        for (QChar C : Password) {
            int Value = C.unicode() + Shift;
            // Keeps the sum within two hex digits. Code 254 with shift 9 gives 263, stored as 8. A
            // wrapped value is at most Shift - 1, while an unwrapped one is at least Shift, which
            // is how UnscramblePassword tells them apart.
            if (Value >= 256)
                Value -= 255;
            Result += HexDigits(Value, 2);
        }
    }
    return Result + QString::number(Shift);
}

QString UnscramblePassword(const QString& Text)
{
    if (Text.isEmpty())
        return QString();
    const QChar Last = Text.at(Text.length() - 1);
    // A text that does not end in a digit is read with shift 0; its last character is still left
    // out of the groups.
    const int Shift = IsAsciiDigit(Last) ? Last.digitValue() : 0;
    QString Result;
    if (Text.at(0) == ExtendedPasswordMark) {
        // The strict comparison keeps the closing shift digit out of the groups, as in the
        // two-digit loop below; an incomplete group at the end is dropped.
        for (int i = 1; i + 4 < Text.length(); i += 4)
            Result += QChar(char16_t((HexGroup(Text.mid(i, 4)) - Shift) & 0xFFFF));
        return Result;
    }
    for (int i = 0; i + 2 < Text.length(); i += 2) {
        int Value = HexGroup(Text.mid(i, 2)) - Shift;
        // Undoes the wrap: a stored 8 with shift 9 gives -1, and adding 255 restores 254.
        if (Value < 0)
            Value += 255;
        Result += QChar(char16_t(Value));
    }
    return Result;
}

QString CreateRandomPassword(int Length)
{
    static const QString Digits = QStringLiteral("123456789");
    static const QString Consonants = QStringLiteral("bcdfghjklmnpqrstvwxyzBCDFGHJKLMNPQRSTVWXYZ");
    static const QString Vowels = QStringLiteral("aeiouAEIOU");
    QString Result;
    for (int Position = 1; Position <= Length; ++Position) {
        // A digit replaces the letter of its position without moving the alternation. A Length of
        // 0 or less gives an empty password.
        const QString& Set = RandomIndex(4) == 0 ? Digits : (Position % 2 == 1 ? Consonants : Vowels);
        Result += Set.at(RandomIndex(int(Set.length())));
    }
    return Result;
}

QString TrimBlanks(const QString& Text)
{
    int Start = 0;
    int End = int(Text.length());
    // Only codes up to 32 count, so a no-break space (160) stays. For a text of blanks alone Start
    // reaches End and the result is empty.
    while (Start < End && Text.at(Start).unicode() <= 32)
        ++Start;
    while (End > Start && Text.at(End - 1).unicode() <= 32)
        --End;
    return Text.mid(Start, End - Start);
}

QStringList SplitAtSeparator(const QString& Separator, const QString& Text)
{
    QStringList Result;
    if (Separator.isEmpty()) {
        if (!Text.isEmpty())
            Result.append(Text);
        return Result;
    }
    int Start = 0;
    int Pos;
    while ((Pos = Text.indexOf(Separator, Start)) >= 0) {
        Result.append(TrimBlanks(Text.mid(Start, Pos - Start)));
        Start = Pos + int(Separator.length());
    }
    const QString Rest = Text.mid(Start);
    // "a ,b, c" split at "," gives "a", "b" and " c". A separator at the end adds an empty last
    // item, while an empty Text gives an empty list.
    if (!Rest.isEmpty() || !Result.isEmpty())
        Result.append(Rest);
    return Result;
}

QString JoinStrings(const QString& Separator, const QStringList& List)
{
    return List.join(Separator);
}

QString ShortenWithEllipsis(const QString& Text, int MaxLen)
{
    if (Text.length() <= MaxLen)
        return Text;
    // The ellipsis takes one place: "abcdef" with MaxLen 4 becomes "abc…". qMax matters because
    // left() returns the whole text for a negative count.
    int Keep = qMax(0, MaxLen - 1);
    // Never cut a character outside the basic plane in half.
    if (Keep > 0 && Text.at(Keep - 1).isHighSurrogate())
        --Keep;
    return Text.left(Keep) + QChar(0x2026);
}

QString TakeQuotedLiteral(QString& Text, const QString& LeadingWord)
{
    const int Length = int(Text.length());
    int i = 0;
    while (i < Length && Text.at(i).isSpace())
        ++i;
    if (!LeadingWord.isEmpty()) {
        if (!QStringView(Text).mid(i).startsWith(LeadingWord, Qt::CaseInsensitive))
            return QString();
        i += int(LeadingWord.length());
        // A blank must follow, so that a longer word merely beginning with LeadingWord does not
        // match.
        if (i >= Length || !Text.at(i).isSpace())
            return QString();
        while (i < Length && Text.at(i).isSpace())
            ++i;
    }
    if (i >= Length || Text.at(i) != QLatin1Char('\''))
        return QString();
    QString Content;
    for (++i; i < Length; ++i) {
        if (Text.at(i) != QLatin1Char('\'')) {
            Content += Text.at(i);
        } else if (i + 1 < Length && Text.at(i + 1) == QLatin1Char('\'')) {
            Content += QLatin1Char('\'');
            ++i;
        } else {
            // The only place where Text changes. From "COMMENT 'it''s', x" with the word COMMENT,
            // "it's" is returned and " x" remains. An empty literal also returns empty, but
            // shortens Text, unlike a failed match.
            Text.remove(0, i + 2);
            return Content;
        }
    }
    return QString(); // no closing quote
}

QString LeadingWord(const QString& Text, bool NoDigitStart)
{
    const QString Trimmed = TrimBlanks(Text);
    const int Length = int(Trimmed.length());
    int Start = 0;
    // NoDigitStart restricts the first character only: "12ab3" gives "ab3" with it and "12ab3"
    // without.
    while (Start < Length && !(IsWordChar(Trimmed.at(Start)) && !(NoDigitStart && IsAsciiDigit(Trimmed.at(Start)))))
        ++Start;
    int End = Start;
    while (End < Length && IsWordChar(Trimmed.at(End)))
        ++End;
    return Trimmed.mid(Start, End - Start);
}

QString ExtractRegexGroup(const QString& Expression, QString& Text, int GroupIndex, bool DeleteGroup,
    QRegularExpression::PatternOptions Options)
{
    const QRegularExpression Expr(Expression, Options);
    if (!Expr.isValid() || GroupIndex < 0 || GroupIndex > Expr.captureCount())
        return QString();
    const QRegularExpressionMatch Match = Expr.match(Text);
    if (!Match.hasMatch())
        return QString();
    const QString Result = Match.captured(GroupIndex);
    // A group that took no part in the match has start -1; Text then stays as it is, untrimmed
    // too. Group 0 is the whole match.
    if (DeleteGroup && Match.capturedStart(GroupIndex) >= 0) {
        Text.remove(Match.capturedStart(GroupIndex), Match.capturedLength(GroupIndex));
        Text = TrimBlanks(Text);
    }
    return Result;
}

void ParseQuotedNames(const QString& Text, QStringList& List)
{
    const QString Trimmed = TrimBlanks(Text);
    const QChar Quote = Trimmed.isEmpty() ? QLatin1Char('`') : Trimmed.at(0);
    bool InName = false;
    QString Name;
    for (QChar C : Trimmed) {
        // The same character opens and closes a name, so each one flips InName, and whatever
        // stands between names is ignored: "`a`, `b`" adds a and b. A name left open at the end is
        // not added.
        if (C == Quote) {
            if (InName)
                List.append(Name);
            Name.clear();
            InName = !InName;
        } else if (InName) {
            Name += C;
        }
    }
}

QChar NthCharOrNul(const QString& Text, int Index)
{
    if (Index < 1 || Index > Text.length())
        return QChar(0);
    return Text.at(Index - 1);
}

int PopDefaultTypeDigit(QString& Text)
{
    // The C locale keeps the reading independent of the user's settings.
    const int Result = int(TextToInt64(Text.left(1), QLocale::c()));
    Text.remove(0, 1);
    return Result;
}
