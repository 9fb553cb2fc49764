/*
 * Checks the byte block built for HTML on the clipboard, and what a reader finds there after text,
 * HTML or both are set. The second test goes through the application's one clipboard, and its
 * steps build on each other: the last one needs the text left by the one before.
 */
#include "foundation/ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

namespace {

TEST(Clipboard, HtmlBlockHeaderCountsTheWholeBlock)
{
    const QByteArray Html = "<b>x</b>";
    const QByteArray Block = HtmlClipboardBlock(Html, true);
    // The header is 89 bytes and the closing CR LF adds 2, so for the 8 bytes here both end
    // offsets are 89 + 8 + 2 = 99.
    ASSERT_EQ(Block.size(), 89 + Html.size() + 2);
    EXPECT_EQ(Block.left(89), QByteArray("Version:0.9\r\nStartHTML:000089\r\nEndHTML:000099\r\n"
                                         "StartFragment:000089\r\nEndFragment:000099\r\n"));
    EXPECT_EQ(Block.mid(89), Html + "\r\n");
    EXPECT_EQ(HtmlClipboardBlock(Html, false), Html);

    const QByteArray Large(123456, 'a');
    // 89 + 123456 + 2 = 123547 fills all six digits, so the header keeps its length.
    EXPECT_TRUE(HtmlClipboardBlock(Large, true).contains("EndHTML:123547\r\n"));
}

TEST(Clipboard, TextAndHtmlFlavours)
{
    QClipboard* Clipboard = QGuiApplication::clipboard();
    const QByteArray Text = QString::fromUtf8("Grüße, 世界").toUtf8();
    const QByteArray Html = "<table><tr><td>1</td></tr></table>";
    SetClipboardContent(&Text, &Html, true);
    const QMimeData* Data = Clipboard->mimeData();
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(Data->text(), QString::fromUtf8("Grüße, 世界"));
    EXPECT_EQ(Data->data("text/html"), Html);
    EXPECT_EQ(Data->data(HtmlClipboardFormat), HtmlClipboardBlock(Html, true));

    // A text alone replaces everything; HTML alone joins the text that is there.
    const QByteArray Script = "SELECT 1;";
    SetClipboardContent(&Script);
    EXPECT_EQ(Clipboard->mimeData()->text(), "SELECT 1;");
    EXPECT_FALSE(Clipboard->mimeData()->hasHtml());
    SetClipboardContent(nullptr, &Html, false);
    EXPECT_EQ(Clipboard->mimeData()->text(), "SELECT 1;");
    EXPECT_EQ(Clipboard->mimeData()->data(HtmlClipboardFormat), Html);
}

} // namespace
