#pragma once
// Putting text and HTML on the clipboard.
#include <QByteArray>
#include <QString>

// The format name under which the HTML block with its header goes to the clipboard ("HTML Format",
// registered as such where the platform has registered formats).
extern const QString HtmlClipboardFormat;

// The "HTML Format" block for Html: with WithHtmlHeader the 89-byte header
// "Version:0.9" CR LF "StartHTML:000089" CR LF "EndHTML:<n>" CR LF "StartFragment:000089" CR LF
// "EndFragment:<n>" CR LF, then the HTML, then CR LF, where <n> is the block's total length as six
// digits; without it the HTML alone.
QByteArray HtmlClipboardBlock(const QByteArray& Html, bool WithHtmlHeader);

// TextStream (UTF-8), when given, becomes the clipboard's text and replaces what the clipboard
// held. HtmlStream, when given, is added next to it: as "text/html" for the programs of this
// desktop and as the HTML Format block (with its header when WithHtmlHeader).
void SetClipboardContent(const QByteArray* TextStream, const QByteArray* HtmlStream = nullptr,
    bool WithHtmlHeader = false);
