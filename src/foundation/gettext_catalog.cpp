/*
 * Parses the bytes of a message catalog into a hash of decoded texts. Load takes two passes: it
 * first collects the raw byte pairs through a reader that checks the tables and string ranges,
 * then decodes them once the header entry has named the character set. A failed load leaves the
 * catalog empty, and Lookup answers from the hash alone.
 */
#include "foundation/gettext_catalog.h"

#include <QFile>
#include <QRegularExpression>
#include <cstdint>
#include <vector>

namespace {

const uint32_t MoMagic = 0x950412deu;

class TMoReader {
public:
    explicit TMoReader(const QByteArray& Data) : FData(Data) {}

    // Must succeed before strings are read, since Word checks no bounds. The 28 bytes are seven
    // 32-bit words, so the reads up to offset 16 stay inside the data.
    bool ReadHeader()
    {
        if (FData.size() < 28)
            return false;
        const uint32_t Magic = RawWord(0);
        if (Magic == MoMagic)
            FSwap = false;
        else if (Swapped(Magic) == MoMagic)
            FSwap = true;
        else
            return false;
        // Major revisions 0 and 1 share the layout of the plain string tables.
        if ((Word(4) >> 16) > 1)
            return false;
        // Set before the table checks below, because TableFits multiplies it by the entry size.
        FCount = Word(8);
        FOriginals = Word(12);
        FTranslations = Word(16);
        return TableFits(FOriginals) && TableFits(FTranslations);
    }

    uint32_t Count() const { return FCount; }

    // The bytes of string Index of the table at TableOffset; false when it lies outside the data.
    bool String(uint32_t TableOffset, uint32_t Index, QByteArray& Bytes) const
    {
        // Computed in 64 bits so that large file values cannot wrap: entry 2 of a table at 28 lies
        // at 44, with its length there and its offset at 48.
        const uint64_t Entry = uint64_t(TableOffset) + uint64_t(Index) * 8;
        const uint32_t Length = Word(Entry);
        const uint32_t Offset = Word(Entry + 4);
        if (uint64_t(Offset) + Length > uint64_t(FData.size()))
            return false;
        Bytes = FData.mid(Offset, Length);
        return true;
    }

    uint32_t Originals() const { return FOriginals; }
    uint32_t Translations() const { return FTranslations; }

private:
    static uint32_t Swapped(uint32_t V)
    {
        return (V >> 24) | ((V >> 8) & 0xFF00u) | ((V << 8) & 0xFF0000u) | (V << 24);
    }
    uint32_t RawWord(uint64_t Offset) const
    {
        const auto* P = reinterpret_cast<const unsigned char*>(FData.constData()) + Offset;
        // Assembles the bytes lowest first, so the result does not depend on the byte order of the
        // machine.
        return uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24);
    }
    uint32_t Word(uint64_t Offset) const
    {
        const uint32_t V = RawWord(Offset);
        return FSwap ? Swapped(V) : V;
    }
    bool TableFits(uint32_t Offset) const
    {
        return uint64_t(Offset) + uint64_t(FCount) * 8 <= uint64_t(FData.size());
    }

    // Held by reference: the byte array must outlive the reader.
    const QByteArray& FData;
    bool FSwap = false;
    uint32_t FCount = 0;
    uint32_t FOriginals = 0;
    uint32_t FTranslations = 0;
};

// The first of the NUL-separated plural forms.
QByteArray FirstForm(const QByteArray& Bytes)
{
    const int Nul = int(Bytes.indexOf('\0'));
    return Nul < 0 ? Bytes : Bytes.left(Nul);
}

} // namespace

bool TGettextCatalog::Load(const QByteArray& Data)
{
    FMessages.clear();
    FHeader.clear();
    TMoReader Reader(Data);
    if (!Reader.ReadHeader())
        return false;

    std::vector<std::pair<QByteArray, QByteArray>> Raw;
    Raw.reserve(Reader.Count());
    QByteArray Original;
    QByteArray Translation;
    for (uint32_t i = 0; i < Reader.Count(); ++i) {
        // One bad entry rejects the whole file; nothing has been stored yet, so the catalog stays
        // empty.
        if (!Reader.String(Reader.Originals(), i, Original) || !Reader.String(Reader.Translations(), i, Translation))
            return false;
        Raw.emplace_back(FirstForm(Original), FirstForm(Translation));
    }

    // The header names the character set of the texts; catalogs are written in UTF-8.
    bool Latin1 = false;
    for (const auto& [Msgid, Msgstr] : Raw) {
        if (!Msgid.isEmpty())
            continue;
        FHeader = QString::fromUtf8(Msgstr);
        const QRegularExpressionMatch Match = QRegularExpression(QStringLiteral("charset=([A-Za-z0-9_-]+)"),
            QRegularExpression::CaseInsensitiveOption).match(FHeader);
        const QString Charset = Match.captured(1).toLower();
        Latin1 = Charset == QLatin1String("iso-8859-1") || Charset == QLatin1String("latin1");
        if (Latin1)
            FHeader = QString::fromLatin1(Msgstr);
    }
    auto Decode = [Latin1](const QByteArray& Bytes) {
        return Latin1 ? QString::fromLatin1(Bytes) : QString::fromUtf8(Bytes);
    };
    // Untranslated entries are left out, so Lookup gives a null string for them; a repeated key
    // keeps its last translation.
    for (const auto& [Msgid, Msgstr] : Raw)
        if (!Msgid.isEmpty() && !Msgstr.isEmpty())
            FMessages.insert(Decode(Msgid), Decode(Msgstr));
    return true;
}

bool TGettextCatalog::LoadFromFile(const QString& FileName)
{
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly)) {
        // Empty data fails the size check, but only after Load has dropped the previous catalog.
        Load(QByteArray());
        return false;
    }
    return Load(File.readAll());
}

QString TGettextCatalog::Lookup(const QString& Msgid) const
{
    const auto It = FMessages.constFind(Msgid);
    return It == FMessages.constEnd() ? QString() : It.value();
}
