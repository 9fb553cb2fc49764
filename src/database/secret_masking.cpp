// Finding password literals in SQL texts and password values in connection strings.
#include "database/secret_masking.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace {

// tkLiteral covers single and double quotes in every dialect as well as dollar quotes, tkName
// covers backtick and bracket names, and tkPunct is one character.
enum TTokenKind { tkWord, tkLiteral, tkName, tkPunct };

// A token is a span of the SQL text, not a copy, so spans found here can be cut out of the
// original text directly.
struct TToken {
    TTokenKind Kind;
    qsizetype Start;
    qsizetype Length;
};

bool IsWordChar(QChar C)
{
    return C.isLetterOrNumber() || C == QLatin1Char('_') || C == QLatin1Char('$');
}

// The end (one past the closing quote) of the literal whose opening quote is at Start; the end of
// the text for a literal that is not closed. A doubled quote stands for one quote.
qsizetype ScanQuoted(const QString& S, qsizetype Start, bool BackslashEscapes)
{
    const QChar quote = S.at(Start);
    const qsizetype n = S.size();
    qsizetype i = Start + 1;
    while (i < n) {
        const QChar c = S.at(i);
        // The character after a backslash is skipped unseen, so \' does not close the literal. A
        // backslash at the very end moves i past n, which ends the loop and returns n.
        if (BackslashEscapes && c == QLatin1Char('\\')) {
            i += 2;
            continue;
        }
        if (c == quote) {
            // In 'a''b' the pair in the middle is stepped over, and the end is 6 characters after
            // Start.
            if (i + 1 < n && S.at(i + 1) == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return n;
}

// The end of a quoted name (`...`, [...]): the closing character, doubled inside.
qsizetype ScanName(const QString& S, qsizetype Start, QChar Close)
{
    const qsizetype n = S.size();
    qsizetype i = Start + 1;
    while (i < n) {
        if (S.at(i) == Close) {
            if (i + 1 < n && S.at(i + 1) == Close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return n;
}

// Returns the position after the line break, or the end of the text when the last line has none.
qsizetype SkipToLineEnd(const QString& S, qsizetype Start)
{
    const qsizetype end = S.indexOf(QLatin1Char('\n'), Start);
    return end < 0 ? S.size() : end + 1;
}

// A PostgreSQL dollar quote at Start ($$ or $tag$): the length of its tag, else 0.
qsizetype DollarTagLength(const QString& S, qsizetype Start)
{
    const qsizetype n = S.size();
    qsizetype i = Start + 1;
    // A digit after the dollar sign means a parameter such as $1, not a tag. By contrast $$ gives
    // 2 and $fn$ gives 4.
    if (i < n && (S.at(i).isDigit()))
        return 0;
    while (i < n && (S.at(i).isLetterOrNumber() || S.at(i) == QLatin1Char('_')))
        ++i;
    if (i < n && S.at(i) == QLatin1Char('$'))
        return i + 1 - Start;
    return 0;
}

// Reads the tokens of an SQL text one by one; blanks and comments are skipped.
class TTokenizer {
public:
    // The text is held by reference and has to outlive the tokenizer; the rules are copied.
    TTokenizer(const QString& S, const TSQLTextRules& Rules) : FS(S), FRules(Rules) {}
    bool Next(TToken& Out);

private:
    const QString& FS;
    TSQLTextRules FRules;
    qsizetype FPos = 0;
};

// Tests run from the most specific to the least: blanks and comments are passed over, then quoted
// forms, then words, and whatever is left becomes one punctuation token. FPos stays behind the
// token returned, so calls continue from there; false means the end of the text.
bool TTokenizer::Next(TToken& Out)
{
    const QString& S = FS;
    const TSQLTextRules& Rules = FRules;
    const bool mysql = Rules.Kind == ngMySQL;
    const bool pg = Rules.Kind == ngPgSQL;
    const qsizetype n = S.size();
    // Gives a null character past the end, so looking ahead needs no bounds checks.
    auto at = [&](qsizetype I) { return I < n ? S.at(I) : QChar(); };
    qsizetype& i = FPos;
    while (i < n) {
        const QChar c = S.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
            // MySQL runs the text of /*! ... */ and /*M! ... */ (optionally after a version).
            if (mysql && (at(i + 2) == QLatin1Char('!') || (at(i + 2) == QLatin1Char('M') && at(i + 3) == QLatin1Char('!')))) {
                i += at(i + 2) == QLatin1Char('!') ? 3 : 4;
                while (i < n && S.at(i).isDigit())
                    ++i;
                continue;
            }
            int depth = 1;
            i += 2;
            while (i < n && depth > 0) {
                if (S.at(i) == QLatin1Char('*') && at(i + 1) == QLatin1Char('/')) {
                    --depth;
                    i += 2;
                } else if (pg && S.at(i) == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
                    ++depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            continue;
        }
        if (mysql && c == QLatin1Char('*') && at(i + 1) == QLatin1Char('/')) {
            // The end of an executable comment.
            i += 2;
            continue;
        }
        if (c == QLatin1Char('-') && at(i + 1) == QLatin1Char('-')) {
            // MySQL wants a blank or control character after the two dashes.
            const QChar after = at(i + 2);
            // In MySQL 5--3 is arithmetic, so the dashes fall through and become punctuation. Two
            // dashes at the very end of the text count as a comment.
            if (!mysql || after.isNull() || after.isSpace() || after.unicode() < 32) {
                i = SkipToLineEnd(S, i);
                continue;
            }
        }
        if (mysql && c == QLatin1Char('#')) {
            i = SkipToLineEnd(S, i);
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = ScanQuoted(S, i, Rules.BackslashEscapes);
            Out = {tkLiteral, i, end - i};
            i = end;
            return true;
        }
        if (mysql && c == QLatin1Char('`')) {
            const qsizetype end = ScanName(S, i, QLatin1Char('`'));
            Out = {tkName, i, end - i};
            i = end;
            return true;
        }
        if (Rules.Kind == ngMSSQL && c == QLatin1Char('[')) {
            const qsizetype end = ScanName(S, i, QLatin1Char(']'));
            Out = {tkName, i, end - i};
            i = end;
            return true;
        }
        if (pg && c == QLatin1Char('$')) {
            const qsizetype tagLength = DollarTagLength(S, i);
            if (tagLength > 0) {
                const QString tag = S.mid(i, tagLength);
                // The closing tag has to be the same text as the opening one, so other dollar
                // signs inside stay part of the literal. For $$ab$$ the tag is 2 long, the close
                // is found 4 characters in and the literal spans 6.
                const qsizetype close = S.indexOf(tag, i + tagLength);
                const qsizetype end = close < 0 ? n : close + tagLength;
                Out = {tkLiteral, i, end - i};
                i = end;
                return true;
            }
        }
        // An unknown prefix stays a word of its own: BY'x' gives the word BY and then, on the next
        // call, the literal, so the keyword rules still see BY.
        if (IsWordChar(c)) {
            qsizetype j = i;
            while (j < n && IsWordChar(S.at(j)))
                ++j;
            // A prefix glued to a literal belongs to it: E'...', N'...', X'...', B'...', _utf8mb4'...'.
            if (j < n && S.at(j) == QLatin1Char('\'')) {
                const QString prefix = S.mid(i, j - i).toUpper();
                const bool known = prefix == QLatin1String("E") || prefix == QLatin1String("N") || prefix == QLatin1String("X")
                    || prefix == QLatin1String("B") || prefix.startsWith(QLatin1Char('_'));
                if (known) {
                    // E'...' takes backslash escapes in PostgreSQL even where plain literals do
                    // not; without this, E'a\'b' would seem to end at the inner quote.
                    const bool escapes = Rules.BackslashEscapes || (pg && prefix == QLatin1String("E"));
                    const qsizetype end = ScanQuoted(S, j, escapes);
                    Out = {tkLiteral, i, end - i};
                    i = end;
                    return true;
                }
            }
            Out = {tkWord, i, j - i};
            i = j;
            return true;
        }
        Out = {tkPunct, i, 1};
        ++i;
        return true;
    }
    return false;
}

// The literals of SQL that carry a password, in text order (start and length).
std::vector<std::pair<qsizetype, qsizetype>> FindPasswordLiterals(const QString& SQL, const TSQLTextRules& Rules)
{
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    // A cheap test that spares most statements the tokenizer. It also covers names such as
    // OLD_PASSWORD, which contain the word, and it means that REPLACE alone triggers nothing.
    if (!SQL.contains(QLatin1String("PASSWORD"), Qt::CaseInsensitive) && !SQL.contains(QLatin1String("IDENTIFIED"), Qt::CaseInsensitive))
        return spans;
    // The tokens from the current one on, read as far ahead as the rules look.
    TTokenizer tokenizer(SQL, Rules);
    // A window of tokens whose front is the current one. token(k) reads on until k tokens follow
    // it and gives null when the text ends sooner; the main loop drops the front one after each
    // round.
    std::deque<TToken> ahead;
    auto token = [&](qsizetype Offset) -> const TToken* {
        while (qsizetype(ahead.size()) <= Offset) {
            TToken t;
            if (!tokenizer.Next(t))
                return nullptr;
            ahead.push_back(t);
        }
        return &ahead[size_t(Offset)];
    };
    // Empty for a missing token or one that is not a word, so comparisons with a keyword simply
    // fail.
    auto word = [&](qsizetype Offset) {
        const TToken* t = token(Offset);
        return t && t->Kind == tkWord ? QStringView(SQL).mid(t->Start, t->Length) : QStringView();
    };
    auto is = [](QStringView Word, const char* Keyword) { return Word.compare(QLatin1String(Keyword), Qt::CaseInsensitive) == 0; };
    auto punct = [&](qsizetype Offset, char C) {
        const TToken* t = token(Offset);
        return t && t->Kind == tkPunct && SQL.at(t->Start) == QLatin1Char(C);
    };
    // The literal at Offset, behind a character set introducer written apart (_utf8mb4 '...').
    auto literalAt = [&](qsizetype Offset) -> qsizetype {
        if (word(Offset).startsWith(QLatin1Char('_')))
            ++Offset;
        const TToken* t = token(Offset);
        return t && t->Kind == tkLiteral ? Offset : -1;
    };
    auto mask = [&](qsizetype Offset) {
        if (Offset >= 0)
            spans.emplace_back(ahead[size_t(Offset)].Start, ahead[size_t(Offset)].Length);
    };

    // These flags carry what was seen earlier in the statement, since a literal can stand far from
    // the keyword that makes it a password.
    bool identified = false; // inside an IDENTIFIED clause
    bool setPassword = false; // the statement is SET PASSWORD ...
    int wordsInStatement = 0;
    bool firstIsSet = false;
    for (; token(0); ahead.pop_front()) {
        const TToken t = *token(0);
        if (t.Kind == tkPunct) {
            const QChar c = SQL.at(t.Start);
            if (c == QLatin1Char(';')) {
                identified = false;
                setPassword = false;
                wordsInStatement = 0;
                firstIsSet = false;
            } else if (c == QLatin1Char(',')) {
                identified = false;
            } else if (c == QLatin1Char('=') && setPassword) {
                mask(literalAt(1));
            }
            continue;
        }
        if (t.Kind != tkWord)
            continue;
        const QStringView w = word(0);
        // Only words are counted, so blanks, comments and punctuation before SET do not matter.
        // SET PASSWORD has to be the first two words of its statement.
        if (wordsInStatement == 0)
            firstIsSet = is(w, "SET");
        else if (wordsInStatement == 1 && firstIsSet && is(w, "PASSWORD"))
            setPassword = true;
        ++wordsInStatement;

        // The literal after WITH is a plugin name and stays readable; the one after BY, AS or
        // USING is masked. In IDENTIFIED BY PASSWORD 'x' a word follows BY, so nothing is masked
        // there and the PASSWORD branch below takes the literal.
        if (is(w, "IDENTIFIED")) {
            identified = true;
        } else if (identified && (is(w, "BY") || is(w, "AS") || is(w, "USING"))) {
            mask(literalAt(1));
        } else if (is(w, "PASSWORD") || is(w, "OLD_PASSWORD") || w.endsWith(QLatin1String("_PASSWORD"), Qt::CaseInsensitive)) {
            // One opening parenthesis or equals sign may stand in between, which covers PASSWORD
            // 'x', PASSWORD = 'x' and PASSWORD('x').
            qsizetype next = 1;
            if (punct(next, '(') || punct(next, '='))
                ++next;
            // A word such as mysql_native_password also ends up here, but with BY after it
            // literalAt gives -1 and nothing is masked.
            mask(literalAt(next));
        } else if (is(w, "REPLACE")) {
            mask(literalAt(1));
        }
    }
    // The callers copy the text between spans, which needs ascending spans without repeats.
    // Repeats do occur: in SET PASSWORD = 'x' both the word and the equals sign mark the same
    // literal.
    std::sort(spans.begin(), spans.end());
    spans.erase(std::unique(spans.begin(), spans.end()), spans.end());
    return spans;
}

} // namespace

QString MaskPasswordsInSQL(const QString& SQL, const TSQLTextRules& Rules)
{
    const auto spans = FindPasswordLiterals(SQL, Rules);
    if (spans.empty())
        return SQL;
    // The mask brings its own quotes because a span includes them, along with any prefix or dollar
    // tag.
    const QString replacement = QLatin1Char('\'') + PasswordMask() + QLatin1Char('\'');
    QString result;
    result.reserve(SQL.size());
    qsizetype pos = 0;
    // Copies the gap before a span, then the mask. For PASSWORD 'abc' the span is 9, 5: nine
    // characters are copied, the literal is replaced and pos becomes 14.
    for (const auto& [start, length] : spans) {
        result += QStringView(SQL).mid(pos, start - pos);
        result += replacement;
        pos = start + length;
    }
    result += QStringView(SQL).mid(pos);
    return result;
}

// An error message may repeat a password with or without its quotes, so the literals are found in
// the SQL and both spellings are then replaced in the message.
QString MaskPasswordsInMessage(const QString& Message, const QString& SQL, const TSQLTextRules& Rules)
{
    const auto spans = FindPasswordLiterals(SQL, Rules);
    if (spans.empty())
        return Message;
    QStringList secrets;
    for (const auto& [start, length] : spans) {
        const QString literal = SQL.mid(start, length);
        secrets << literal;
        // The contents between the quotes (after a prefix such as E or N, or a dollar tag).
        qsizetype open = 0;
        while (open < literal.size() && literal.at(open) != QLatin1Char('\'') && literal.at(open) != QLatin1Char('"')
            && literal.at(open) != QLatin1Char('$'))
            ++open;
        if (open >= literal.size())
            continue;
        const QChar quote = literal.at(open);
        qsizetype tagLength = 1;
        // For $fn$abcd$fn$ the next dollar sign is at 3, so the tag is 3 - 0 + 1 = 4 long and the
        // contents are abcd.
        if (quote == QLatin1Char('$'))
            tagLength = literal.indexOf(QLatin1Char('$'), open + 1) - open + 1;
        QString inner = literal.mid(open + tagLength);
        const QString closing = literal.mid(open, tagLength);
        // An unclosed literal has no closing quote, so its contents are kept to the end.
        if (inner.size() >= tagLength && inner.endsWith(closing))
            inner.chop(tagLength);
        // Shorter contents are replaced only together with their quotes; replacing a bare text of
        // one to three characters would also hit unrelated parts of the message.
        if (inner.size() >= 4)
            secrets << inner;
    }
    // Longer texts first, so that a literal is masked whole before its contents are looked for.
    std::sort(secrets.begin(), secrets.end(), [](const QString& A, const QString& B) { return A.size() > B.size(); });
    QString result = Message;
    for (const QString& secret : secrets)
        result.replace(secret, PasswordMask());
    return result;
}

namespace {

// Matches by ending and without regard to case or surrounding blanks, so " Password " and
// sslpassword count as well as pwd.
bool IsPasswordKey(const QString& Key)
{
    const QString key = Key.trimmed().toLower();
    return key == QLatin1String("pwd") || key.endsWith(QLatin1String("password"));
}

} // namespace

// Copies the string part by part and puts a mask in place of the values of password keys. Keys,
// separators and the order of the parts stay as they are.
QString MaskConnectionStringPasswords(const QString& ConnectionString)
{
    const QString& s = ConnectionString;
    const qsizetype n = s.size();
    QString result;
    result.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        // The key, up to "=" (or a ";" that ends a part without value).
        const qsizetype keyStart = i;
        while (i < n && s.at(i) != QLatin1Char('=') && s.at(i) != QLatin1Char(';'))
            ++i;
        result += QStringView(s).mid(keyStart, i - keyStart);
        if (i >= n)
            break;
        // Also reached after a value, which leaves i on its semicolon: the key is then empty and
        // the separator is copied here.
        if (s.at(i) == QLatin1Char(';')) {
            result += QLatin1Char(';');
            ++i;
            continue;
        }
        const QString key = s.mid(keyStart, i - keyStart);
        result += QLatin1Char('=');
        ++i;
        // Blanks are copied before the value is looked at, so a quote behind them is still
        // recognised as the start of a quoted value.
        while (i < n && s.at(i) == QLatin1Char(' ')) {
            result += QLatin1Char(' ');
            ++i;
        }
        // The value: quoted or braced as a whole, else up to the next ";".
        const qsizetype valueStart = i;
        // Stays null for a plain value, which then ends at the next semicolon; a semicolon inside
        // quotes or braces does not end the value.
        QChar close;
        if (i < n && (s.at(i) == QLatin1Char('"') || s.at(i) == QLatin1Char('\'')))
            close = s.at(i);
        else if (i < n && s.at(i) == QLatin1Char('{'))
            close = QLatin1Char('}');
        qsizetype valueEnd;
        if (!close.isNull()) {
            // Up to the closing character (doubled inside); an unclosed value runs to the end.
            bool closed = false;
            valueEnd = valueStart + 1;
            while (valueEnd < n) {
                if (s.at(valueEnd) == close) {
                    if (valueEnd + 1 < n && s.at(valueEnd + 1) == close) {
                        valueEnd += 2;
                        continue;
                    }
                    ++valueEnd;
                    closed = true;
                    break;
                }
                ++valueEnd;
            }
            // Blanks (or anything else) up to the ";" belong to the value.
            const qsizetype semicolon = s.indexOf(QLatin1Char(';'), valueEnd);
            const qsizetype partEnd = semicolon < 0 ? n : semicolon;
            // The mask replaces everything up to partEnd, quotes and trailing text included, so no
            // piece of the password is left behind the closing quote.
            if (IsPasswordKey(key)) {
                result += QStringLiteral("******");
            } else {
                // For "ab" at valueStart 0 valueEnd is 4, so the inner length is 4 - 0 - 1 - 1 =
                // 2. An unclosed value has no last character to leave out.
                const QString inner = s.mid(valueStart + 1, valueEnd - valueStart - 1 - (closed ? 1 : 0));
                result += s.at(valueStart);
                // A quoted value may itself be a connection string, such as "A=1;PWD=x", so its
                // parts are masked the same way. The recursion ends because inner is shorter than
                // the text it came from.
                result += inner.contains(QLatin1Char('=')) ? MaskConnectionStringPasswords(inner) : inner;
                if (closed)
                    result += close;
                result += QStringView(s).mid(valueEnd, partEnd - valueEnd);
            }
            i = partEnd;
        } else {
            const qsizetype semicolon = s.indexOf(QLatin1Char(';'), i);
            valueEnd = semicolon < 0 ? n : semicolon;
            if (IsPasswordKey(key))
                result += QStringLiteral("******");
            else
                result += QStringView(s).mid(valueStart, valueEnd - valueStart);
            i = valueEnd;
        }
    }
    return result;
}
