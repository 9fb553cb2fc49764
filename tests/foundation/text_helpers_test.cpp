/*
 * Tests the small text functions one by one, mostly through tables of inputs and expected results.
 * Two fakes replace what would need a server: FakeEscaper records how EscapeValue calls the
 * connection, and FakeQuery can be made to fail when asked for its table name. The scrambling
 * tests cover two stored forms, a short one with two hex digits per character and one marked by a
 * leading ~ for texts the short form cannot hold. Several functions change the text passed to
 * them, so those tests check both the result and what is left.
 */
#include "foundation/text_helpers.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
    QString Input;
    QString Expected;
};

TEST(TextHelpers, EscapeHtmlAndHex)
{
    EXPECT_EQ(EscapeHtml("a<b>&c"), "a&lt;b&gt;&amp;c");
    // Text that already looks like an entity is escaped again, not recognised and kept.
    EXPECT_EQ(EscapeHtml("&lt;"), "&amp;lt;");
    // The length is given because the first byte is zero, where a constructor without it would
    // stop.
    EXPECT_EQ(BytesToHexText(QByteArray("\x00\xab\xff", 3)), "00ABFF");
    EXPECT_EQ(BytesToHexText(QByteArray()), "");
}

TEST(TextHelpers, PercentEncode)
{
    const TextCase Cases[] = {
        {" ", "%20"},
        {QString(QChar(0xE9)), "%C3%A9"},          // UTF-8 bytes, as web servers read them
        {QString(QChar(0x20AC)), "%E2%82%AC"},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "%F0%9F%98%80"},
        {"*<>#%\"{}|\\^[]`?&+;", "%2A%3C%3E%23%25%22%7B%7D%7C%5C%5E%5B%5D%60%3F%26%2B%3B"},
        {"frmTableEditor-1_a.b~c/d:e=f", "frmTableEditor-1_a.b~c/d:e=f"},
        {QString("a\tb\x7f"), "a%09b%7F"},
    };
    for (const TextCase& C : Cases)
        EXPECT_EQ(PercentEncode(C.Input), C.Expected) << C.Input.toStdString();
}

class FakeEscaper : public TSQLEscaper {
public:
    QString EscapeString(const QString& Text, bool ProcessJokerChars, bool DoQuote) override
    {
        Calls.push_back({Text, ProcessJokerChars, DoQuote});
        // The angle brackets mark the text, which shows that EscapeValue hands on the connection's
        // own result.
        return QString("<%1>").arg(Text);
    }
    QString QuoteIdent(const QString& Identifier, bool, QChar) override { return Identifier; }
    struct Call {
        QString Text;
        bool Joker;
        bool Quote;
    };
    std::vector<Call> Calls;
};

TEST(TextHelpers, EscapeValueUsesTheGivenConnection)
{
    FakeEscaper Connection;
    EXPECT_EQ(EscapeValue(Connection, "it's"), "<it's>");
    EXPECT_EQ(EscapeValue(Connection, "50%", true, false), "<50%>");
    // Stops here on a wrong count, since the lines below index into Calls. The first call shows
    // the defaults: no joker handling, but quoting.
    ASSERT_EQ(Connection.Calls.size(), 2u);
    EXPECT_FALSE(Connection.Calls[0].Joker);
    EXPECT_TRUE(Connection.Calls[0].Quote);
    EXPECT_TRUE(Connection.Calls[1].Joker);
    EXPECT_FALSE(Connection.Calls[1].Quote);
}

TEST(TextHelpers, ScrambledPasswordsOfTheTwoDigitForm)
{
    // Each character code plus the shift is written as two hex digits, and the shift is the last
    // digit: a is 61, plus 1 is 62, so "abc" gives 62 63 64 and then 1.
    EXPECT_EQ(ScramblePassword("abc", 1), "6263641");
    EXPECT_EQ(UnscramblePassword("6263641"), "abc");
    // Values as stored by earlier versions: code 250 with shift 9 wraps to 04.
    EXPECT_EQ(UnscramblePassword("049"), QString(QChar(250)));
    EXPECT_EQ(UnscramblePassword("6263641").length(), 3);
    EXPECT_EQ(ScramblePassword("", 4), "4");
    EXPECT_EQ(UnscramblePassword("4"), "");
    EXPECT_EQ(UnscramblePassword(""), "");
    // Every code the two-digit form can carry, with every shift.
    QString All;
    // A sum that wraps drops by 255, not 256: 250 + 9 = 259 becomes 4. Code 255 would therefore
    // land on the same value as code 0, which is why the short form ends at 254.
    for (int Code = 0; Code <= 254; ++Code)
        All += QChar(Code);
    for (int Shift = 1; Shift <= 9; ++Shift) {
        const QString Stored = ScramblePassword(All, Shift);
        // Two digits for each of the 255 codes and one for the shift make 511, which leaves no
        // room for a leading ~.
        EXPECT_EQ(Stored.length(), 2 * All.length() + 1);
        EXPECT_EQ(UnscramblePassword(Stored), All) << Shift;
    }
}

TEST(TextHelpers, ScrambledPasswordsKeepEveryCharacter)
{
    // Each password has at least one code above 254, which forces the marked form. The last one
    // also holds a zero character, which must not end the text.
    const QString Passwords[] = {
        QString(QChar(255)),
        QString("p") + QChar(0x20AC) + "ss",
        QString::fromUtf8("\xF0\x9F\x98\x80 key"),
        QString(QChar(0xFFFF)) + QChar(0) + QChar(0x100),
    };
    for (const QString& Password : Passwords) {
        for (int Shift = 1; Shift <= 9; ++Shift) {
            const QString Stored = ScramblePassword(Password, Shift);
            EXPECT_TRUE(Stored.startsWith('~')) << Stored.toStdString();
            EXPECT_EQ(UnscramblePassword(Stored), Password) << Stored.toStdString();
        }
        EXPECT_EQ(UnscramblePassword(ScramblePassword(Password)), Password);
    }
    EXPECT_EQ(UnscramblePassword(ScramblePassword("plain")), "plain");
}

TEST(TextHelpers, UnscrambleRaisesOnBrokenValues)
{
    EXPECT_THROW(UnscramblePassword("6G1"), EConvertError);
    EXPECT_THROW(UnscramblePassword("~00G11"), EConvertError);
    // The digit pair here is "-1", which a lenient number parser would accept as signed.
    EXPECT_THROW(UnscramblePassword("-11"), EConvertError);
}

TEST(TextHelpers, CreateRandomPassword)
{
    const QString Consonants = "bcdfghjklmnpqrstvwxyzBCDFGHJKLMNPQRSTVWXYZ";
    const QString Vowels = "aeiouAEIOU";
    const QString Digits = "123456789";
    const QString Password = CreateRandomPassword(2000);
    ASSERT_EQ(Password.length(), 2000);
    // At one digit in four, 2000 independent draws give 500 on average with a standard deviation
    // of about 19, so the bounds below lie some ten deviations away.
    int DigitCount = 0;
    for (int i = 0; i < Password.length(); ++i) {
        const QChar C = Password.at(i);
        if (Digits.contains(C)) {
            ++DigitCount;
            continue;
        }
        // Positions count from 1, so index 0 takes a consonant and index 1 a vowel. A digit may
        // replace either and does not shift the pattern after it.
        const bool OddPosition = (i + 1) % 2 == 1;
        EXPECT_TRUE(OddPosition ? Consonants.contains(C) : Vowels.contains(C)) << i;
    }
    // One in four on average; far outside these bounds only a broken draw lands.
    EXPECT_GT(DigitCount, 300);
    EXPECT_LT(DigitCount, 700);
    EXPECT_NE(CreateRandomPassword(32), CreateRandomPassword(32));
    EXPECT_EQ(CreateRandomPassword(0), "");
}

TEST(TextHelpers, SplitJoinAndShorten)
{
    // A piece that ends at a separator is trimmed, while the last one is kept as it stands: " b"
    // loses its blank, " c" does not.
    EXPECT_EQ(SplitAtSeparator(",", "a, b,, c"), QStringList({"a", "b", "", " c"}));
    // Empty text gives no piece at all, yet a separator at the end, as in "a,", gives an empty
    // last one.
    EXPECT_EQ(SplitAtSeparator(",", ""), QStringList());
    EXPECT_EQ(SplitAtSeparator(",", "abc"), QStringList({"abc"}));
    EXPECT_EQ(SplitAtSeparator(",", "a,"), QStringList({"a", ""}));
    EXPECT_EQ(SplitAtSeparator("\r\n", "x \t\r\ny"), QStringList({"x", "y"}));
    EXPECT_EQ(JoinStrings(", ", {"a", "b"}), "a, b");

    const QString Ellipsis(QChar(0x2026));
    // The limit includes the ellipsis, so 5 keeps four characters. Text of exactly that length is
    // untouched, and a limit of 0 still gives the ellipsis.
    EXPECT_EQ(ShortenWithEllipsis("0123456789", 5), "0123" + Ellipsis);
    EXPECT_EQ(ShortenWithEllipsis("abcde", 5), "abcde");
    EXPECT_EQ(ShortenWithEllipsis("abc", 0), Ellipsis);
    // A character outside the basic plane is not cut in half.
    EXPECT_EQ(ShortenWithEllipsis(QString::fromUtf8("ab\xF0\x9F\x98\x80xyz"), 4), "ab" + Ellipsis);
}

TEST(TextHelpers, TakeQuotedLiteral)
{
    struct LiteralCase {
        QString Text;
        QString Word;
        QString Result;
        QString Rest;
    };
    // On success the word, the literal and the blanks or comma behind it are taken off the text.
    // Without a match the text stays whole, leading word included. The result is empty both then
    // and for '', so only the remaining text tells the two apart.
    const LiteralCase Cases[] = {
        {"  COMMENT 'it''s' NOT NULL", "COMMENT", "it's", "NOT NULL"},
        {"comment 'x',", "COMMENT", "x", ""},
        {"COMMENT  ''", "COMMENT", "", ""},
        {"'abc' rest", "", "abc", "rest"},
        {"COMMENTS 'x'", "COMMENT", "", "COMMENTS 'x'"},
        {"COMMENT x", "COMMENT", "", "COMMENT x"},
        {"COMMENT 'open", "COMMENT", "", "COMMENT 'open"},
        {"DEFAULT 'x'", "COMMENT", "", "DEFAULT 'x'"},
    };
    for (const LiteralCase& C : Cases) {
        // Works on a copy because the call changes its argument.
        QString Text = C.Text;
        EXPECT_EQ(TakeQuotedLiteral(Text, C.Word), C.Result) << C.Text.toStdString();
        EXPECT_EQ(Text, C.Rest) << C.Text.toStdString();
    }
}

TEST(TextHelpers, LeadingWord)
{
    EXPECT_EQ(LeadingWord("  foo bar", false), "foo");
    EXPECT_EQ(LeadingWord("(my-col_1)", false), "my-col_1");
    // With true, digits at the start are skipped as well; with false they may begin the word.
    EXPECT_EQ(LeadingWord("123abc", true), "abc");
    EXPECT_EQ(LeadingWord("123abc", false), "123abc");
    EXPECT_EQ(LeadingWord("..x", false), "x");
    EXPECT_EQ(LeadingWord(" 5 ", false), "5"); // a word at the very end is a word
    EXPECT_EQ(LeadingWord("", false), "");
    EXPECT_EQ(LeadingWord("(),", false), "");
}

TEST(TextHelpers, ExtractRegexGroupAndQuotedNames)
{
    QString Text = ") engine=InnoDB DEFAULT CHARSET=utf8";
    EXPECT_EQ(ExtractRegexGroup("\\bENGINE=(\\w+)", Text, 1, false), "InnoDB");
    EXPECT_EQ(Text, ") engine=InnoDB DEFAULT CHARSET=utf8");
    // The last argument cuts the group out of the text, but only the group: "CHARSET=" stays. A
    // missing group or a failed match changes nothing.
    EXPECT_EQ(ExtractRegexGroup("CHARSET=(\\w+)", Text, 1, true), "utf8");
    EXPECT_EQ(Text, ") engine=InnoDB DEFAULT CHARSET=");
    EXPECT_EQ(ExtractRegexGroup("ENGINE=(\\w+)", Text, 2, true), "");
    EXPECT_EQ(ExtractRegexGroup("ROW_FORMAT=(\\w+)", Text, 1, true), "");
    EXPECT_EQ(Text, ") engine=InnoDB DEFAULT CHARSET=");
    QString Lines = "a\nb";
    EXPECT_EQ(ExtractRegexGroup("a(.)b", Lines, 1, false), "\n"); // dot-all

    QStringList Names;
    // Names are added to the list without clearing it, so three calls build one result.
    ParseQuotedNames(" `a`,`b c` ", Names);
    ParseQuotedNames("\"x\", \"y\"", Names);
    ParseQuotedNames("", Names);
    EXPECT_EQ(Names, QStringList({"a", "b c", "x", "y"}));
}

TEST(TextHelpers, SmallAccessors)
{
    EXPECT_EQ(NthCharOrNul("abc", 1), QChar('a'));
    EXPECT_EQ(NthCharOrNul("abc", 3), QChar('c'));
    EXPECT_EQ(NthCharOrNul("abc", 4), QChar(0));
    EXPECT_EQ(NthCharOrNul("abc", 0), QChar(0));
    EXPECT_TRUE(HasText("x"));
    EXPECT_TRUE(HasNoText(""));

    QString Stored = "3CURRENT_TIMESTAMP";
    EXPECT_EQ(PopDefaultTypeDigit(Stored), 3);
    EXPECT_EQ(Stored, "CURRENT_TIMESTAMP");
    QString Empty;
    EXPECT_EQ(PopDefaultTypeDigit(Empty), 0);
}

// Shares no base class with a real query; GetResultTableName only needs a type with a TableName
// method.
struct FakeQuery {
    bool Fails = false;
    QString TableName() const
    {
        if (Fails)
            throw Exception("no table");
        return "t1";
    }
};

TEST(TextHelpers, GetResultTableName)
{
    FakeQuery Good;
    FakeQuery Bad {true};
    EXPECT_EQ(GetResultTableName(Good), "t1");
    // The exception is caught inside and turned into a fixed name.
    EXPECT_EQ(GetResultTableName(Bad), "UnknownTable");
}

} // namespace
