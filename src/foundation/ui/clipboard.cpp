/*
 * Builds one set of clipboard formats from a text, an HTML fragment or both, and hands it over in
 * a single call.
 */
#include "foundation/ui/clipboard.h"

#include "foundation/format.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

const QString HtmlClipboardFormat = QStringLiteral("application/x-qt-windows-mime;value=\"HTML Format\"");

QByteArray HtmlClipboardBlock(const QByteArray& Html, bool WithHtmlHeader)
{
    if (!WithHtmlHeader)
        return Html;
    // Both placeholders are six bytes of 0xB0, replaced by the total length once it is known.
    const QByteArray Placeholder(6, char(0xB0));
    QByteArray Block = QByteArray("Version:0.9\r\nStartHTML:000089\r\nEndHTML:") + Placeholder
        + "\r\nStartFragment:000089\r\nEndFragment:" + Placeholder + "\r\n";
    Block += Html;
    Block += "\r\n";
    // Six digits replace six placeholder bytes, so the length they state stays true: 10 bytes of
    // HTML give 89 + 10 + 2 = 101, written as "000101".
    const QByteArray Length = Format("%.6d", int64_t(Block.size())).toLatin1();
    Block.replace(Placeholder, Length);
    return Block;
}

void SetClipboardContent(const QByteArray* TextStream, const QByteArray* HtmlStream, bool WithHtmlHeader)
{
    QClipboard* Clipboard = QGuiApplication::clipboard();
    // A new object is filled because setMimeData replaces the whole content, so formats to be kept
    // must be copied first. The clipboard takes ownership of it.
    auto* Data = new QMimeData;
    if (TextStream) {
        Data->setText(QString::fromUtf8(*TextStream));
    } else if (const QMimeData* Current = Clipboard->mimeData()) {
        // Without a text the HTML joins what the clipboard already holds.
        for (const QString& Format : Current->formats())
            Data->setData(Format, Current->data(Format));
    }
    if (HtmlStream) {
        Data->setData(QStringLiteral("text/html"), *HtmlStream);
        Data->setData(HtmlClipboardFormat, HtmlClipboardBlock(*HtmlStream, WithHtmlHeader));
    }
    Clipboard->setMimeData(Data);
}
