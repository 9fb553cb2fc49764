#include "foundation/sql_batch.h"

#include <QRegularExpression>
#include <QStringView>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// A DELIMITER command is looked for in the characters from a line start on; the new delimiter
// must end within them.
constexpr qsizetype DelimiterCommandWindow = 100;

inline bool IsLineBreak(char16_t C)
{
    return C == u'\r' || C == u'\n';
}

// The characters that \s of the DELIMITER expression matches: space, tab, LF, VT, FF, CR.
inline bool IsPatternSpace(char16_t C)
{
    return C == u' ' || (C >= u'\t' && C <= u'\r');
}

// The characters skipped in front of a statement.
inline bool IsLeadingBlank(char16_t C)
{
    return C == u' ' || C == u'\t' || C == u'\n' || C == u'\r';
}

// Blanks and control characters, as trimmed off both ends of a piece.
inline bool IsTrimmed(char16_t C)
{
    return C <= u' ';
}

// Walks the text once. Internal positions are 0-based; the statements get 1-based offsets.
class TSplitter {
public:
    TSplitter(TSQLBatch* Batch, const QString& Text, const QString& Delimiter, TSQLBatch::TSentenceList& Items)
        : FBatch(Batch), FText(reinterpret_cast<const char16_t*>(Text.constData())), FLength(Text.size()),
          FItems(Items)
    {
        UseDelimiter(Delimiter);
    }

    // Splits the whole text; returns the delimiter in force at its end.
    QString Run();

private:
    enum TMode { mCode, mLineComment, mBlockComment, mString };

    void UseDelimiter(const QString& Delimiter);
    bool EndsWithDelimiter(qsizetype I) const;
    void EndStatement(qsizetype I);
    void AddPiece(qsizetype Left, qsizetype Right);
    bool TryDelimiterCommand(qsizetype& I);

    TSQLBatch* FBatch;
    const char16_t* FText;
    qsizetype FLength;
    TSQLBatch::TSentenceList& FItems;

    QString FDelimiter;
    const char16_t* FDelim = nullptr;
    qsizetype FDelimLength = 0;
    // Code characters that need a closer look; the delimiter's last character among them.
    std::array<bool, 128> FSpecial{};
    char16_t FDelimLast = 0;

    // Start of the pending statement.
    qsizetype FLeft = 0;
    // Start of the current run of code characters (outside strings and comments, behind the last
    // delimiter or DELIMITER command): a delimiter is only recognised within such a run.
    qsizetype FCodeFrom = 0;
    // The pending text holds something besides blanks and comments.
    bool FPendingCode = false;
    std::optional<QRegularExpression> FCommandExpression;
};

void TSplitter::UseDelimiter(const QString& Delimiter)
{
    FDelimiter = Delimiter;
    FDelim = reinterpret_cast<const char16_t*>(FDelimiter.constData());
    FDelimLength = FDelimiter.size();
    FSpecial.fill(false);
    for (char16_t C : {u'\r', u'\n', u'-', u'#', u'/', u'\'', u'"', u'`', u'\\'})
        FSpecial[C] = true;
    FDelimLast = FDelimLength > 0 ? FDelim[FDelimLength - 1] : 0;
    if (FDelimLength > 0 && FDelimLast < 128)
        FSpecial[FDelimLast] = true;
}

// True when the code character at I ends the current delimiter.
inline bool TSplitter::EndsWithDelimiter(qsizetype I) const
{
    if (FDelimLength == 0 || FText[I] != FDelimLast)
        return false;
    const qsizetype Start = I + 1 - FDelimLength;
    if (Start < FCodeFrom)
        return false;
    return std::equal(FDelim, FDelim + FDelimLength - 1, FText + Start);
}

void TSplitter::EndStatement(qsizetype I)
{
    AddPiece(FLeft, I + 1 - FDelimLength);
    FLeft = I + 1;
    FCodeFrom = I + 1;
    FPendingCode = false;
}

// Adds the piece [Left, Right) as a statement unless it is blank or only the delimiter.
void TSplitter::AddPiece(qsizetype Left, qsizetype Right)
{
    qsizetype First = Left;
    while (First < Right && IsTrimmed(FText[First]))
        ++First;
    if (First == Right)
        return;
    qsizetype Last = Right;
    while (Last > First && IsTrimmed(FText[Last - 1]))
        --Last;
    if (Last - First == FDelimLength && std::equal(FDelim, FDelim + FDelimLength, FText + First))
        return;
    qsizetype Start = Left;
    while (Start < Right && IsLeadingBlank(FText[Start]))
        ++Start;
    auto Sentence = std::make_unique<TSQLSentence>(FBatch);
    Sentence->LeftOffset = Start + 1;
    Sentence->RightOffset = Right + 1;
    FItems.push_back(std::move(Sentence));
}

// At a line start I outside strings and block comments: when a DELIMITER command starts here,
// takes its delimiter, moves I behind it and returns true.
bool TSplitter::TryDelimiterCommand(qsizetype& I)
{
    // One character more than the window, to tell a delimiter that runs past the window's end.
    const qsizetype End = std::min(FLength, I + DelimiterCommandWindow + 1);
    qsizetype Word = I;
    while (Word < End && IsPatternSpace(FText[Word]))
        ++Word;
    // "DELIMITER", at least one blank and one character.
    if (End - Word < 11)
        return false;
    static constexpr char16_t Keyword[] = u"delimiter";
    for (int K = 0; K < 9; ++K) {
        char16_t C = FText[Word + K];
        if (C >= u'A' && C <= u'Z')
            C = char16_t(C + (u'a' - u'A'));
        if (C != Keyword[K])
            return false;
    }
    if (!IsPatternSpace(FText[Word + 9]))
        return false;

    if (!FCommandExpression) {
        FCommandExpression.emplace(QStringLiteral("^\\s*DELIMITER\\s+(\\S+)"),
                                   QRegularExpression::CaseInsensitiveOption);
    }
    const QRegularExpressionMatch Match = FCommandExpression->match(
        QStringView(FText + I, End - I), 0, QRegularExpression::NormalMatch, QRegularExpression::NoMatchOption);
    if (!Match.hasMatch() || Match.capturedEnd(0) > DelimiterCommandWindow)
        return false;

    // A statement that was not ended before the command still runs; comments alone do not.
    if (FPendingCode)
        AddPiece(FLeft, I);
    UseDelimiter(Match.captured(1));
    I += Match.capturedEnd(0);
    FLeft = I;
    FCodeFrom = I;
    FPendingCode = false;
    return true;
}

QString TSplitter::Run()
{
    const char16_t* S = FText;
    const qsizetype N = FLength;
    TMode Mode = mCode;
    char16_t Quote = 0;
    // The previous character escapes this one.
    bool Escaped = false;
    qsizetype I = 0;

    if (N > 0)
        TryDelimiterCommand(I);

    while (I < N) {
        switch (Mode) {
        case mCode: {
            // A run of characters that neither open, escape nor end anything.
            const qsizetype RunStart = I;
            bool Visible = false;
            while (I < N) {
                const char16_t C = S[I];
                if (C < 128 ? FSpecial[C] : C == FDelimLast)
                    break;
                Visible |= C > u' ';
                ++I;
            }
            if (I > RunStart) {
                FPendingCode |= Visible;
                Escaped = false;
                if (I == N)
                    break;
            }
            const char16_t C = S[I];
            const char16_t Next = I + 1 < N ? S[I + 1] : 0;
            if ((C == u'-' && Next == u'-') || C == u'#') {
                Mode = mLineComment;
                ++I;
                break;
            }
            if (C == u'/' && Next == u'*') {
                Mode = mBlockComment;
                // The star may also close the comment: "/*/" is a whole comment.
                ++I;
                break;
            }
            if ((C == u'\'' || C == u'"' || C == u'`') && !Escaped) {
                Mode = mString;
                Quote = C;
                FPendingCode = true;
                ++I;
                break;
            }
            if (IsLineBreak(C) && !IsLineBreak(Next) && TryDelimiterCommand(I)) {
                Escaped = false;
                break;
            }
            if (C > u' ')
                FPendingCode = true;
            Escaped = C == u'\\' && !Escaped;
            if (EndsWithDelimiter(I))
                EndStatement(I);
            ++I;
            break;
        }
        case mLineComment:
            // The comment ends at a line start: the last of a run of line breaks.
            while (I < N && !(IsLineBreak(S[I]) && (I + 1 == N || !IsLineBreak(S[I + 1]))))
                ++I;
            if (I < N) {
                Mode = mCode;
                Escaped = false;
                FCodeFrom = I;
            }
            break;
        case mBlockComment:
            while (I + 1 < N && !(S[I] == u'*' && S[I + 1] == u'/'))
                ++I;
            if (I + 1 >= N) {
                I = N;
                break;
            }
            // The closing slash belongs to the comment.
            I += 2;
            Mode = mCode;
            Escaped = false;
            FCodeFrom = I;
            break;
        case mString:
            while (I < N) {
                const char16_t C = S[I];
                if (C == u'\\') {
                    I += 2;
                    continue;
                }
                if (C == Quote)
                    break;
                ++I;
            }
            if (I >= N) {
                I = N;
                break;
            }
            ++I;
            Mode = mCode;
            Escaped = false;
            FCodeFrom = I;
            break;
        }
    }
    // The rest of the text, in whatever state the scan ended, is the last statement.
    if (FLeft < N)
        AddPiece(FLeft, N);
    return FDelimiter;
}

} // namespace

TSQLSentence::TSQLSentence(TSQLBatch* Owner) : FOwner(Owner) {}

QString TSQLSentence::SQL() const
{
    if (!FOwner)
        return QString();
    return FOwner->SQL().mid(LeftOffset - 1, Size());
}

qsizetype TSQLSentence::Size() const
{
    return RightOffset - LeftOffset;
}

TSQLBatch::TSQLBatch(const QString& Delimiter) : FDelimiter(Delimiter), FEndDelimiter(Delimiter) {}

void TSQLBatch::SetSQL(const QString& Value)
{
    FSQL = Value;
    Split();
}

void TSQLBatch::SetDelimiter(const QString& Value)
{
    FDelimiter = Value;
    Split();
}

qsizetype TSQLBatch::Size() const
{
    qsizetype Result = 0;
    for (const auto& Sentence : FItems)
        Result += Sentence->Size();
    return Result;
}

TSQLSentence* TSQLBatch::Items(qsizetype Index) const
{
    Q_ASSERT(Index >= 0 && Index < Count());
    return FItems[size_t(Index)].get();
}

void TSQLBatch::Split()
{
    FItems.clear();
    TSplitter Splitter(this, FSQL, FDelimiter, FItems);
    FEndDelimiter = Splitter.Run();
}
