#pragma once
// Small text routines the whole system shares: escaping for HTML, URLs and SQL, the scrambled
// form of stored session passwords, random passwords and small parsers of SQL and list texts.
#include "foundation/sql_escaper.h"
#include "foundation/translation.h"

#include <QByteArray>
#include <QChar>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <exception>

// "&" to "&amp;", "<" to "&lt;", ">" to "&gt;".
QString EscapeHtml(const QString& Text);

// Encodes Text for a URL query value: blanks, control characters and the characters
// * < > # % " { } | \ ^ [ ] ` ? & + ; become "%" and two upper-case hex digits; every other
// character outside ASCII is written as the percent-encoded bytes of its UTF-8 form.
QString PercentEncode(const QString& Text);

// Escapes Text for the server of Connection (the connection that will run the statement),
// optionally also the LIKE wildcards, optionally enclosed in the server's string quotes.
QString EscapeValue(TSQLEscaper& Connection, const QString& Text, bool ProcessJokerChars = false, bool DoQuote = true);

// Two upper-case hexadecimal digits per byte.
QString BytesToHexText(const QByteArray& Bytes);

// The keyless stored form of session passwords: each character's code plus a random shift of
// 1 to 9 as hexadecimal, then the shift as one digit ("abc" with shift 1: "6263641"). A password
// holding a character of code 255 or above, which that form cannot carry, is written in the
// extended form: "~", four hex digits per UTF-16 unit (code plus shift, modulo 65536), the shift.
QString ScramblePassword(const QString& Password);
// The same with a given shift (1 to 9), for reproducible values.
QString ScramblePassword(const QString& Password, int Shift);
// Reads both forms back. Raises EConvertError on a group that is no hexadecimal number.
QString UnscramblePassword(const QString& Text);

// A pronounceable random password of Length characters: consonants at odd positions, vowels at
// even ones, and a digit at any position with a chance of 1 in 4. Drawn from the system's
// cryptographic random source.
QString CreateRandomPassword(int Length);

// Every piece before a separator, trimmed of blanks and control characters, then the rest after
// the last separator, untrimmed, when it is not empty or when pieces were found.
QStringList SplitAtSeparator(const QString& Separator, const QString& Text);
QString JoinStrings(const QString& Separator, const QStringList& List);

// A text longer than MaxLen becomes its first MaxLen - 1 characters followed by "…".
QString ShortenWithEllipsis(const QString& Text, int MaxLen);

// When Text starts, after blanks, with LeadingWord (any letter case) and blanks, or directly
// when LeadingWord is empty, with a single-quoted literal: returns the literal's content ("''"
// read as "'") and removes from Text the part up to the closing quote and one character after it.
// Otherwise returns empty and leaves Text.
QString TakeQuotedLiteral(QString& Text, const QString& LeadingWord);

// The first run of word characters ("-", digits, A-Z, a-z, "_") of the trimmed Text, skipping
// what cannot start a word; with NoDigitStart a word cannot start with a digit.
QString LeadingWord(const QString& Text, bool NoDigitStart);

// The capture group GroupIndex of the first match of Expression in Text (empty when there is no
// match or no such group); with DeleteGroup the group's text is cut out of Text and Text trimmed.
QString ExtractRegexGroup(const QString& Expression, QString& Text, int GroupIndex, bool DeleteGroup,
    QRegularExpression::PatternOptions Options = QRegularExpression::CaseInsensitiveOption
        | QRegularExpression::DotMatchesEverythingOption);

// Adds to List every name enclosed in the quote character that the trimmed Text starts with
// (a backtick for an empty text). Names holding the quote character are not supported.
void ParseQuotedNames(const QString& Text, QStringList& List);

// The character at Index (from 1), or character 0 beyond either end.
QChar NthCharOrNul(const QString& Text, int Index);
inline bool HasText(const QString& Text) { return !Text.isEmpty(); }
inline bool HasNoText(const QString& Text) { return Text.isEmpty(); }

// The number of Text's first character, which is removed (stored column defaults start with the
// digit of their default type).
int PopDefaultTypeDigit(QString& Text);

// Text trimmed of blanks and control characters (codes up to 32) at both ends.
QString TrimBlanks(const QString& Text);

// The table name of a query result, or the translated "UnknownTable" when the result cannot tell.
template <typename TQuery>
QString GetResultTableName(TQuery& Query)
{
    try {
        return Query.TableName();
    } catch (const std::exception&) {
        return _("UnknownTable");
    }
}
