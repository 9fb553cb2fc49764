/*
 * Gives the edit control LF breaks whether text is set, pasted or dropped, and produces CR LF when
 * Text joins the blocks.
 */
#include "foundation/ui/line_normalizing_memo.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBlock>

TLineNormalizingMemo::TLineNormalizingMemo(QWidget* Parent)
    : QPlainTextEdit(Parent)
{
}

QString TLineNormalizingMemo::NormalizeLineBreaks(const QString& Text, const QString& Break)
{
    // The pairs stand before the single characters, otherwise CR LF would count as two breaks. LF
    // CR LF is read as LF CR plus LF, hence two.
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\n\\r|\\r|\\n"));
    QString result = Text;
    result.replace(lineBreak, Break);
    return result;
}

QString TLineNormalizingMemo::Text() const
{
    // Block texts, not toPlainText(), which turns non-breaking spaces into blanks.
    QStringList lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines.join("\r\n");
}

void TLineNormalizingMemo::SetText(const QString& Value)
{
    setPlainText(NormalizeLineBreaks(Value, QStringLiteral("\n")));
}

void TLineNormalizingMemo::insertFromMimeData(const QMimeData* Source)
{
    // Only text is taken; the text replaces the selection.
    if (!Source || !Source->hasText())
        return;
    insertPlainText(NormalizeLineBreaks(Source->text(), QStringLiteral("\n")));
}
