/*
 * Tests the way from a compiled gettext catalog to translated program texts. MoFile builds
 * catalogs in memory, which TGettextCatalog must read in both byte orders or refuse when damaged.
 * ResolveLanguage is checked as a pure choice among given lists. The last test loads the built-in
 * German catalog and follows it through _(), TranslateFormat and the formatting helpers; the
 * loaded language is shared state, so the order of its steps matters.
 */
#include "foundation/translation.h"

#include "foundation/gettext_catalog.h"
#include "foundation/number_helpers.h"

#include <QtEndian>
#include <gtest/gtest.h>
#include <map>

namespace {

// Writes a catalog the way msgfmt lays it out: header, the two tables, then the strings.
QByteArray MoFile(const std::map<QByteArray, QByteArray>& Messages, bool BigEndian)
{
    auto Word = [BigEndian](QByteArray& Out, uint32_t V) {
        char B[4];
        if (BigEndian)
            qToBigEndian(V, B);
        else
            qToLittleEndian(V, B);
        Out.append(B, 4);
    };
    const uint32_t N = uint32_t(Messages.size());
    // The header is seven words of 4 bytes, 28 in all, and each table entry takes 8 bytes for
    // length and offset. With the four messages of Sample the second table starts at 60 and the
    // strings at 92.
    const uint32_t Originals = 28;
    const uint32_t Translations = Originals + 8 * N;
    uint32_t Offset = Translations + 8 * N;
    QByteArray Head, Strings;
    Word(Head, 0x950412de);
    Word(Head, 0);
    Word(Head, N);
    Word(Head, Originals);
    Word(Head, Translations);
    Word(Head, 0);
    Word(Head, 0);
    QByteArray OriginalTable, TranslationTable;
    auto Add = [&](QByteArray& Table, const QByteArray& S) {
        Word(Table, uint32_t(S.size()));
        // Must be worked out before the text is appended, as it points to where the text will
        // begin in the whole file.
        Word(Table, Offset + uint32_t(Strings.size()));
        Strings += S;
        Strings += '\0';
    };
    // The map yields its keys sorted, as the format expects, and both loops run in the same order,
    // so entry i of one table belongs to entry i of the other.
    for (const auto& [Msgid, Msgstr] : Messages)
        Add(OriginalTable, Msgid);
    for (const auto& [Msgid, Msgstr] : Messages)
        Add(TranslationTable, Msgstr);
    return Head + OriginalTable + TranslationTable + Strings;
}

// The length 23 keeps the zero byte between singular and plural (10 + 1 + 12). Some literals are
// split because a following e or f would be read as part of the hex escape.
const std::map<QByteArray, QByteArray> Sample = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"Close", "Schlie\xc3\x9f" "en"},
    {"%s day ago\0%s days ago", QByteArray("vor %s Tag\0vor %s Tagen", 23)},
    {"menu\x04Open", "\xc3\x96" "ffnen"},
};

TEST(GettextCatalog, ReadsBothByteOrders)
{
    for (bool BigEndian : {false, true}) {
        TGettextCatalog Catalog;
        ASSERT_TRUE(Catalog.Load(MoFile(Sample, BigEndian))) << BigEndian;
        // Four entries were written, but the one with the empty key is the header and is not
        // counted.
        EXPECT_EQ(Catalog.Count(), 3);
        EXPECT_EQ(Catalog.Lookup("Close"), QString::fromUtf8("Schließen"));
        EXPECT_EQ(Catalog.Lookup("%s day ago"), "vor %s Tag");
        EXPECT_EQ(Catalog.Lookup(QString("menu") + QChar(4) + "Open"), QString::fromUtf8("Öffnen"));
        EXPECT_TRUE(Catalog.Lookup("Open").isNull());
        EXPECT_TRUE(Catalog.Header().contains("charset=UTF-8"));
    }
}

TEST(GettextCatalog, RefusesBrokenFiles)
{
    const QByteArray Good = MoFile(Sample, false);
    QByteArray WrongMagic = Good;
    WrongMagic[0] = 'x';
    QByteArray FutureRevision = Good;
    // Byte 6 lies in the upper half of the little-endian revision word, which holds the major
    // number.
    FutureRevision[6] = 2;
    QByteArray StringOutside = Good;
    // Skips the header (28), the first entry (8) and the length word (4). An offset equal to the
    // file size puts the text past the end.
    qToLittleEndian(uint32_t(Good.size()), StringOutside.data() + 28 + 8 + 4); // the second original text
    QByteArray HugeCount = Good;
    // At 8 bytes per entry each table would take 2 GiB, and both together 2^32 bytes, a sum that
    // wraps to 0 in 32 bits.
    qToLittleEndian(uint32_t(0x10000000), HugeCount.data() + 8);
    for (const QByteArray& Bad : {QByteArray(), Good.left(20), WrongMagic, FutureRevision, StringOutside, HugeCount}) {
        TGettextCatalog Catalog;
        EXPECT_FALSE(Catalog.Load(Bad));
        EXPECT_EQ(Catalog.Count(), 0);
    }
}

TEST(Translation, ResolveLanguage)
{
    const QStringList Available = {"de", "pt_BR"};
    struct ResolveCase {
        QString Wanted;
        QStringList System;
        QString Expected;
    };
    // A region falls back to its base language (de_AT to de), but a bare pt does not become pt_BR.
    // System entries are tried in order, without encoding or @ suffix.
    const ResolveCase Cases[] = {
        {"de", {}, "de"},
        {"DE", {}, "de"},
        {"pt_br", {}, "pt_BR"},
        {"de_AT", {}, "de"},
        {"pt", {}, ""},
        {"fr", {"de-DE"}, ""},             // an explicit choice is not replaced
        {"", {"de-AT", "en-US"}, "de"},
        {"", {"en-US", "de"}, ""},         // English, the texts' own language, comes first
        {"", {"fr_FR.UTF-8", "de_DE@euro"}, "de"},
        {"", {"pt-BR"}, "pt_BR"},
        {"", {"C"}, ""},
        {"", {}, ""},
    };
    for (const ResolveCase& C : Cases)
        EXPECT_EQ(ResolveLanguage(C.Wanted, C.System, Available), C.Expected)
            << C.Wanted.toStdString() << " / " << C.System.join(',').toStdString();
}

// The German catalog is compiled from locale/de.po into the program's resources.
TEST(Translation, GermanFromTheBuiltInCatalog)
{
    EXPECT_TRUE(AvailableLanguages().contains("de"));
    ASSERT_TRUE(LoadLanguage("de"));
    EXPECT_EQ(CurrentLanguage(), "de");
    EXPECT_EQ(_("Attempt to read session setting without session path"),
        QString::fromUtf8("Versuch, eine Sitzungseinstellung ohne Sitzungspfad zu lesen"));
    EXPECT_EQ(TranslateFormat("Unsupported datatype for setting \"%s\"", "Theme"),
        QString::fromUtf8("Nicht unterstützter Datentyp für Einstellung \"Theme\""));
    // 90061 seconds are one day, one hour, one minute and one second; the last is not shown.
    EXPECT_EQ(FormatDuration(90061, false), "1 Tage, 01:01 h");
    const QDateTime Now = QDateTime::currentDateTime();
    EXPECT_EQ(FormatTimeAgo(Now.addDays(-3), Now), "vor 3 Tagen");
    EXPECT_EQ(_("A text without translation"), "A text without translation");
    EXPECT_EQ(_(""), ""); // never the catalog's header

    ASSERT_TRUE(LoadLanguage("de_CH"));
    EXPECT_EQ(_("Error"), "Fehler");

    // False here means that no catalog is in use: German is dropped and texts come back
    // untranslated.
    EXPECT_FALSE(LoadLanguage("en"));
    EXPECT_EQ(CurrentLanguage(), "");
    EXPECT_EQ(_("Error"), "Error");
    EXPECT_FALSE(LoadLanguage("xx"));
    EXPECT_EQ(_("Error"), "Error");
}

} // namespace
