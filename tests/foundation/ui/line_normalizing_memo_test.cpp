/*
 * Checks that a memo hands out its text with CR LF at each line break, whatever kind of break came
 * in by SetText or by paste. The static normalizer and a memo run over the same cases, so the two
 * must agree.
 */
#include "foundation/ui/line_normalizing_memo.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <gtest/gtest.h>

namespace {

TEST(LineNormalizingMemo, EveryBreakBecomesCrLf)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Pairs are matched from the left and two equal characters do not pair, so LF LF stays two
    // breaks.
    const Case cases[] = {
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"a\n\rb", "a\r\nb"}, // LF CR is one break
        {"a\r\n\rb", "a\r\n\r\nb"}, // CR LF, then a lone CR
        {"a\n\r\nb", "a\r\n\r\nb"}, // LF CR, then a lone LF
        {"\n\n", "\r\n\r\n"},
        {"no break", "no break"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TLineNormalizingMemo::NormalizeLineBreaks(c.in), QString(c.out)) << c.in;
        TLineNormalizingMemo memo;
        memo.SetText(c.in);
        EXPECT_EQ(memo.Text(), QString(c.out)) << c.in;
    }
}

TEST(LineNormalizingMemo, KeepsNonBreakingSpaces)
{
    TLineNormalizingMemo memo;
    // QTextDocument's plain text turns U+00A0 into an ordinary space, which would change a number
    // such as this one.
    memo.SetText(QString("1") + QChar(0xA0) + "000\n2");
    EXPECT_EQ(memo.Text(), QString("1") + QChar(0xA0) + "000\r\n2");
}

TEST(LineNormalizingMemo, PasteReplacesTheSelectionWithCrLfText)
{
    TLineNormalizingMemo memo;
    memo.SetText("head XXX tail");
    QTextCursor cursor = memo.textCursor();
    // Positions 5 to 8 span the three X; KeepAnchor leaves the anchor at 5.
    cursor.setPosition(5);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    memo.setTextCursor(cursor);
    QApplication::clipboard()->setText("one\ntwo\n\rthree");
    memo.paste();
    EXPECT_EQ(memo.Text(), QString("head one\r\ntwo\r\nthree tail"));

    // Something that is not text: nothing happens.
    auto* image = new QMimeData();
    image->setData("image/png", QByteArray("\x89PNG", 4));
    QApplication::clipboard()->setMimeData(image);
    memo.paste();
    EXPECT_EQ(memo.Text(), QString("head one\r\ntwo\r\nthree tail"));
}

} // namespace
