/*
 * Feeds SQL texts to TSQLBatch and compares the statements it cuts out with the expected ones.
 * Most tests are tables of SplitCase entries run by ExpectSplits, which builds a batch, sets its
 * text and collects the pieces through Statements. The tables go from plain delimiters over quotes
 * and comments to DELIMITER lines, which change the delimiter in the middle of a text. The later
 * tests look at the delimiter a batch keeps or ends with, at exact offsets, and at rules that must
 * hold for random input.
 */
#include "foundation/sql_batch.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

struct SplitCase {
    const char* name;
    const char* text;
    std::vector<const char*> expected;
    // Stands last so that a case can leave it out and be split at the semicolon.
    const char* delimiter = ";";
};

// Collects the statement texts and checks on the way that each one matches its offsets, so every
// table case tests both. LeftOffset counts from 1 while mid counts from 0, hence the minus 1.
std::vector<QString> Statements(const TSQLBatch& Batch)
{
    std::vector<QString> Result;
    for (const auto& Sentence : Batch) {
        EXPECT_EQ(Sentence->SQL(), Batch.SQL().mid(Sentence->LeftOffset - 1, Sentence->Size()));
        Result.push_back(Sentence->SQL());
    }
    return Result;
}

std::vector<QString> Texts(const std::vector<const char*>& List)
{
    std::vector<QString> Result;
    for (const char* Text : List)
        Result.push_back(QString::fromUtf8(Text));
    return Result;
}

void ExpectSplits(const std::vector<SplitCase>& Cases)
{
    for (const auto& Case : Cases) {
        // A new batch for each case keeps a delimiter changed by one text from reaching the next.
        TSQLBatch Batch(QString::fromUtf8(Case.delimiter));
        Batch.SetSQL(QString::fromUtf8(Case.text));
        EXPECT_EQ(Statements(Batch), Texts(Case.expected)) << Case.name;
    }
}

TEST(SQLBatch, EndsStatementsAtTheDelimiter)
{
    // Blanks before a statement are dropped, but those after it stay, whether a delimiter follows
    // ("SELECT 1 ") or the text ends ("SELECT 2\n"). A piece with nothing but blanks gives no
    // statement, so ";;" adds none. The delimiter itself is never part of a statement, and its
    // letter case counts.
    ExpectSplits({
        {"two statements", "SELECT 1; SELECT 2", {"SELECT 1", "SELECT 2"}},
        {"closing delimiter", "SELECT 1;", {"SELECT 1"}},
        {"blank before delimiter stays", "SELECT 1 ;", {"SELECT 1 "}},
        {"leading blanks dropped", " \t\r\n SELECT 1;\n\n  SELECT 2 ;", {"SELECT 1", "SELECT 2 "}},
        {"text after the last delimiter", "SELECT 1;\nSELECT 2\n", {"SELECT 1", "SELECT 2\n"}},
        {"empty text", "", {}},
        {"blanks only", "  \r\n\t ", {}},
        {"delimiters only", " ; ;; ", {}},
        {"empty statement between two", "SELECT 1;;SELECT 2;", {"SELECT 1", "SELECT 2"}},
        {"empty line statement", "SELECT 1;\n;\nSELECT 2", {"SELECT 1", "SELECT 2"}},
        {"longer delimiter", "SELECT 1; SELECT 2$$ SELECT 3$$", {"SELECT 1; SELECT 2", "SELECT 3"}, "$$"},
        {"delimiter is case-sensitive", "SELECT 1 go SELECT 2 GO", {"SELECT 1 go SELECT 2 "}, "GO"},
        {"empty delimiter ends nothing", "SELECT 1; SELECT 2", {"SELECT 1; SELECT 2"}, ""},
    });
}

TEST(SQLBatch, QuotesHideTheDelimiter)
{
    // Only the quote character that opened a string can close it, and a quote after an odd number
    // of backslashes does not count as one. In a\\' the two backslashes cancel out and the string
    // ends; in a\\\' the third escapes the quote and the string goes on. The same holds outside
    // strings, where \' opens nothing. A string left open takes the rest of the text, delimiters
    // included.
    ExpectSplits({
        {"single quotes", "SELECT ';'; SELECT 2", {"SELECT ';'", "SELECT 2"}},
        {"double quotes", "SELECT \";\"; SELECT 2", {"SELECT \";\"", "SELECT 2"}},
        {"backticks", "SELECT `a;b` FROM t; SELECT 2", {"SELECT `a;b` FROM t", "SELECT 2"}},
        {"other quotes inside a string", "SELECT 'a\"b`;'; SELECT 2", {"SELECT 'a\"b`;'", "SELECT 2"}},
        {"apostrophe in double quotes", "SELECT \"it's;\"; SELECT 2", {"SELECT \"it's;\"", "SELECT 2"}},
        {"doubled quote", "SELECT 'it''s;'; SELECT 2", {"SELECT 'it''s;'", "SELECT 2"}},
        {"escaped quote", "SELECT 'a\\';b'; SELECT 2", {"SELECT 'a\\';b'", "SELECT 2"}},
        {"escaped backtick", "SELECT `a\\`;b`; SELECT 2", {"SELECT `a\\`;b`", "SELECT 2"}},
        {"two backslashes escape nothing", "SELECT 'a\\\\'; SELECT 2", {"SELECT 'a\\\\'", "SELECT 2"}},
        {"three backslashes escape", "SELECT 'a\\\\\\';'; SELECT 2", {"SELECT 'a\\\\\\';'", "SELECT 2"}},
        {"escaped quote outside a string", "SELECT \\'; SELECT 2", {"SELECT \\'", "SELECT 2"}},
        {"comment marks in strings", "SELECT '--', \"#\", '/*'; SELECT 2", {"SELECT '--', \"#\", '/*'", "SELECT 2"}},
        {"open string runs to the end", "SELECT 'a; SELECT 2;", {"SELECT 'a; SELECT 2;"}},
        {"backslash at the end", "SELECT 'a\\", {"SELECT 'a\\"}},
    });
}

TEST(SQLBatch, CommentsHideTheDelimiter)
{
    ExpectSplits({
        {"double dash", "SELECT 1 -- a;b\n;SELECT 2", {"SELECT 1 -- a;b\n", "SELECT 2"}},
        {"double dash without blank", "SELECT 1 --a;b\n;SELECT 2", {"SELECT 1 --a;b\n", "SELECT 2"}},
        {"hash", "SELECT 1 # a;b\n;SELECT 2", {"SELECT 1 # a;b\n", "SELECT 2"}},
        {"CR LF and blank lines", "SELECT 1 -- a;\r\n\r\n;SELECT 2", {"SELECT 1 -- a;\r\n\r\n", "SELECT 2"}},
        {"quote in a line comment", "SELECT 1 -- it's\n; SELECT 2", {"SELECT 1 -- it's\n", "SELECT 2"}},
        {"comment line starts the statement", "-- first\nSELECT 1;", {"-- first\nSELECT 1"}},
        {"comment between statements", "SELECT 1; /* two */ SELECT 2;", {"SELECT 1", "/* two */ SELECT 2"}},
        {"block comment", "SELECT /* ; */ 1; SELECT 2", {"SELECT /* ; */ 1", "SELECT 2"}},
        {"block comment over lines", "SELECT 1 /* a;\n b'; */;SELECT 2", {"SELECT 1 /* a;\n b'; */", "SELECT 2"}},
        {"slash star slash", "SELECT /*/ 1; SELECT 2", {"SELECT /*/ 1", "SELECT 2"}},
        {"closing slash opens nothing", "SELECT /* c */* FROM t; SELECT 2", {"SELECT /* c */* FROM t", "SELECT 2"}},
        {"open block comment runs to the end", "SELECT 1 /* ; SELECT 2;", {"SELECT 1 /* ; SELECT 2;"}},
        {"trailing comment", "SELECT 1;\n-- end", {"SELECT 1", "-- end"}},
        {"slash delimiter after a comment", "SELECT /* c */ 1 /\nSELECT 2 /", {"SELECT /* c */ 1 ", "SELECT 2 "}, "/"},
        {"delimiter does not reach into a comment", "SELECT 1 /* c *//\nSELECT 2 //",
         {"SELECT 1 /* c *//\nSELECT 2 "}, "//"},
    });
}

TEST(SQLBatch, DelimiterLinesChangeTheDelimiter)
{
    // A DELIMITER line counts only at the start of a line, after optional blanks, with a blank
    // behind the word and outside strings and block comments; otherwise it is plain statement
    // text. It ends a statement still open before it, without the line break, and appears in no
    // result itself. A line comment directly before it, such as "-- routines", is dropped as well,
    // whereas the dump's "-- Triggers" lines stay because a statement follows them.
    ExpectSplits({
        {"procedure with CR LF",
         "DELIMITER //\r\nCREATE PROCEDURE p()\r\nBEGIN\r\n  SELECT 1;\r\n  SELECT 2;\r\nEND //\r\n"
         "DELIMITER ;\r\nCALL p();\r\n",
         {"CREATE PROCEDURE p()\r\nBEGIN\r\n  SELECT 1;\r\n  SELECT 2;\r\nEND ", "CALL p()"}},
        {"trigger as dumped",
         "SELECT 1;\n--\n-- Triggers\n--\n/*!50003 SET @x = 1 */;\nDELIMITER ;;\n"
         "/*!50003 CREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW BEGIN SET @y = 2; END */;;\nDELIMITER ;\n",
         {"SELECT 1", "--\n-- Triggers\n--\n/*!50003 SET @x = 1 */",
          "/*!50003 CREATE TRIGGER t BEFORE INSERT ON a FOR EACH ROW BEGIN SET @y = 2; END */"}},
        {"any letter case", "delimiter $$\nSELECT 1; SELECT 2$$\nDeLiMiTeR ;\nSELECT 3;",
         {"SELECT 1; SELECT 2", "SELECT 3"}},
        {"indented", "SELECT 1;\n  \tDELIMITER //\nSELECT 2//", {"SELECT 1", "SELECT 2"}},
        {"blank lines before", "SELECT 1;\n\n\nDELIMITER //\nSELECT 2//", {"SELECT 1", "SELECT 2"}},
        {"one line after another (LF)", "DELIMITER //\nDELIMITER $$\nSELECT 1$$ SELECT 2$$", {"SELECT 1", "SELECT 2"}},
        {"one line after another (CR LF)", "DELIMITER //\r\nDELIMITER $$\r\nSELECT 1$$", {"SELECT 1"}},
        {"in a string", "SELECT '\nDELIMITER //\n;'; SELECT 2", {"SELECT '\nDELIMITER //\n;'", "SELECT 2"}},
        {"in a block comment", "/*\nDELIMITER //\n*/ SELECT 1; SELECT 2", {"/*\nDELIMITER //\n*/ SELECT 1", "SELECT 2"}},
        {"after a line comment", "SELECT 1; -- routines\nDELIMITER //\nSELECT 2; SELECT 3//",
         {"SELECT 1", "SELECT 2; SELECT 3"}},
        {"not at a line start", "SELECT 1; DELIMITER //\nSELECT 2;", {"SELECT 1", "DELIMITER //\nSELECT 2"}},
        {"needs a blank", "DELIMITER//\nSELECT 1;", {"DELIMITER//\nSELECT 1"}},
        {"ends a statement left open", "SELECT 1\nDELIMITER //\nSELECT 2//", {"SELECT 1", "SELECT 2"}},
        {"backslash before the line", "-- C:\\temp\\\nDELIMITER //\n'a//b'//", {"'a//b'"}},
    });
}

TEST(SQLBatch, DelimiterMustEndWithinHundredCharacters)
{
    // From the line break on: the break, "DELIMITER ", and the new delimiter.
    const QString Fits(89, QLatin1Char('x'));
    // The break (1), "DELIMITER " (10) and 89 characters make exactly 100. One more makes 101, and
    // the line is then read as the start of an ordinary statement that ends at the old semicolon.
    const QString TooLong(90, QLatin1Char('x'));

    TSQLBatch Batch;
    Batch.SetSQL("SELECT 1;\nDELIMITER " + Fits + "\nSELECT 2" + Fits);
    EXPECT_EQ(Statements(Batch), Texts({"SELECT 1", "SELECT 2"}));
    EXPECT_EQ(Batch.EndDelimiter(), Fits);

    Batch.SetSQL("SELECT 1;\nDELIMITER " + TooLong + "\nSELECT 2;");
    EXPECT_EQ(Statements(Batch), (std::vector<QString>{"SELECT 1", "DELIMITER " + TooLong + "\nSELECT 2"}));
    EXPECT_EQ(Batch.EndDelimiter(), QString(";"));
}

TEST(SQLBatch, KeepsItsStartDelimiterAndTellsTheEndDelimiter)
{
    TSQLBatch Batch(";");
    Batch.SetSQL("SELECT 1;\nDELIMITER //\nSELECT 2//");
    // The DELIMITER line moves only EndDelimiter; Delimiter still returns what the batch was
    // created with.
    EXPECT_EQ(Batch.Delimiter(), QString(";"));
    EXPECT_EQ(Batch.EndDelimiter(), QString("//"));

    // Each split starts again with the batch's own delimiter.
    Batch.SetSQL("SELECT 1// SELECT 2;");
    EXPECT_EQ(Statements(Batch), Texts({"SELECT 1// SELECT 2"}));
    EXPECT_EQ(Batch.EndDelimiter(), QString(";"));

    // No SetSQL is needed after this: the text already held is split again. It now breaks at //,
    // and the semicolon becomes part of the second statement.
    Batch.SetDelimiter("//");
    EXPECT_EQ(Statements(Batch), Texts({"SELECT 1", "SELECT 2;"}));
    EXPECT_EQ(Batch.EndDelimiter(), QString("//"));
}

TEST(SQLBatch, OffsetsAndSizes)
{
    struct OffsetCase {
        const char* text;
        // Pairs of LeftOffset and RightOffset, counted from 1, with RightOffset one past the last
        // character.
        std::vector<std::pair<qsizetype, qsizetype>> offsets;
        // The sum of the statement sizes, not the length of the text: in the first case 9 + 8 =
        // 17, without the leading blanks, the delimiter and the line break.
        qsizetype size;
    };
    const std::vector<OffsetCase> Cases = {
        {"  SELECT 1 ;\r\nSELECT 2", {{3, 12}, {15, 23}}, 17},
        {"SELECT 1;;SELECT 2;", {{1, 9}, {11, 19}}, 16},
        {"SELECT 1\nDELIMITER //\nSELECT 2//", {{1, 9}, {23, 31}}, 16},
        {"/* c */ x", {{1, 10}}, 9},
        {" ; ", {}, 0},
        {"", {}, 0},
    };
    for (const auto& Case : Cases) {
        TSQLBatch Batch;
        Batch.SetSQL(QString::fromUtf8(Case.text));
        std::vector<std::pair<qsizetype, qsizetype>> Offsets;
        for (const auto& Sentence : Batch)
            Offsets.emplace_back(Sentence->LeftOffset, Sentence->RightOffset);
        EXPECT_EQ(Offsets, Case.offsets) << Case.text;
        EXPECT_EQ(Batch.Size(), Case.size) << Case.text;
        EXPECT_EQ(Batch.Count(), qsizetype(Case.offsets.size())) << Case.text;
    }
}

// Texts made of the characters that matter: the statements always come in order, lie within the
// text, start at a non-blank character and hold more than blanks.
TEST(SQLBatch, OffsetsStayWithinTheTextForAnyInput)
{
    const std::vector<QString> Pieces = {"a",  " ", "\n", "\r", ";",  "'",         "\"", "`", "\\",
                                         "-", "#", "/",  "*",  "$$", "DELIMITER ", "é"};
    // The seed is fixed and the numbers are used with a plain remainder instead of a library
    // distribution, so every run builds the same 2000 texts and a failure can be repeated.
    std::mt19937 Random(20240607);
    for (int Round = 0; Round < 2000; ++Round) {
        QString Text;
        const int Length = int(Random() % 40);
        for (int K = 0; K < Length; ++K)
            Text += Pieces[Random() % Pieces.size()];
        TSQLBatch Batch(Round % 2 ? QStringLiteral("$$") : QStringLiteral(";"));
        Batch.SetSQL(Text);
        // The lowest valid offset at first, then the end of the last statement, so that an overlap
        // or a wrong order fails.
        qsizetype Previous = 1;
        for (const auto& Sentence : Batch) {
            // These three checks must come first and must stop the test: together they put
            // LeftOffset - 1 inside the text, which the call of Text.at below relies on.
            ASSERT_GE(Sentence->LeftOffset, Previous) << qPrintable(Text);
            ASSERT_LT(Sentence->LeftOffset, Sentence->RightOffset) << qPrintable(Text);
            ASSERT_LE(Sentence->RightOffset, Text.size() + 1) << qPrintable(Text);
            const QChar First = Text.at(Sentence->LeftOffset - 1);
            EXPECT_FALSE(First == u' ' || First == u'\t' || First == u'\n' || First == u'\r') << qPrintable(Text);
            EXPECT_FALSE(Sentence->SQL().trimmed().isEmpty()) << qPrintable(Text);
            Previous = Sentence->RightOffset;
        }
    }
}

} // namespace
