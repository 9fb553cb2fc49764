#pragma once
// TLineNormalizingMemo: a plain-text memo whose text, whether set, pasted or dropped, always has
// CR LF line breaks (CR LF, LF CR, lone CR and lone LF each count as one break).
#include <QPlainTextEdit>

class TLineNormalizingMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TLineNormalizingMemo(QWidget* Parent = nullptr);

    // The text with CR LF between lines.
    QString Text() const;
    void SetText(const QString& Value);

    // Every line break of Text as Break.
    static QString NormalizeLineBreaks(const QString& Text, const QString& Break = QStringLiteral("\r\n"));

protected:
    void insertFromMimeData(const QMimeData* Source) override;
};
