/*
 * Checks how TAppSettings reads, caches and stores values, and how its session path moves around
 * the key tree. Every test gets its own store in a temporary folder, opened twice: S is the object
 * under test, while Peek looks at the raw keys to prove what S stored, or changes them without S
 * noticing to prove what S has cached. Global settings live in the base key and session settings
 * below Servers, so tests set or clear the session path as they go.
 */
#include "foundation/app_settings.h"

#include "platform/registry.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The leading backslash makes the path absolute, so Peek can go from the base key to Servers\one
// without stepping back first.
const QString Base = "\\Software\\Brindlex\\";

class AppSettingsTest : public ::testing::Test {
protected:
    // Order matters: File needs Dir, and S and Peek need File. Members are destroyed in reverse,
    // so both views are gone before Dir deletes the folder.
    QTemporaryDir Dir;
    QString File = Dir.filePath("settings.db");
    TAppSettings S {File};
    // A second, independent view of the same store.
    TRegistry Peek {File};

    void PeekAt(const QString& Key) { ASSERT_TRUE(Peek.OpenKey(Base + Key, true)); }
    // Writes one value so that the session key comes to exist: a folder is marked by
    // asSessionFolder, a plain session gets a host, such as "host of one" for the path one. Ends
    // with the session path cleared, so a test that wants to read the session has to set the path
    // again.
    void MakeSession(const QString& Path, bool Folder = false)
    {
        S.SetSessionPath(Path);
        if (Folder)
            S.WriteBool(asSessionFolder, true);
        else
            S.WriteString(asHost, "host of " + Path);
        S.ResetPath();
    }
};

TEST_F(AppSettingsTest, SchemaDefaultsAndValueNames)
{
    EXPECT_EQ(S.ReadString(asDelimiter), ";");
    EXPECT_EQ(S.ReadString(asTheme), "Windows");
    EXPECT_EQ(S.ReadInt(asLineBreakStyle), 1);
    EXPECT_TRUE(S.ReadBool(asAllowMultipleInstances));
    EXPECT_EQ(S.ReadInt(asMaxQueryResults), 10);
    EXPECT_EQ(S.GetDefaultString(asGridExportTerminator), "\\r\\n");
    EXPECT_EQ(S.GetDefaultString(asGridExportNull), "\\N");
    EXPECT_EQ(S.GetDefaultString(asCSVImportEncloser), "\"");
    // The cast keeps the comparison unsigned, as 0xFF000018 does not fit a positive 32-bit int.
    EXPECT_EQ(uint32_t(S.GetDefaultInt(asHightlightSameTextBackground)), 0xFF000018u);
    EXPECT_EQ(S.GetDefaultInt(asFieldNullBackground), 0x1FFFFFFF);
    EXPECT_EQ(S.GetDefaultString(asUser), "root");
    // Without a GUI application there is no font list to ask.
    EXPECT_EQ(S.GetDefaultString(asFontName), "Courier New");
    EXPECT_EQ(S.GetDefaultString(asSessionLogsDirectory),
        QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Brindlex/Sessionlogs/");
    EXPECT_TRUE(S.GetDefaultString(asCustomSnippetsDirectory).endsWith("/Brindlex/Snippets/"));

    // Values are stored under these names, so a spelling has to stay even where it differs from
    // the enum name; otherwise values stored earlier would no longer be found. A %s is filled with
    // the format name given in the call, as in ColWidths_ListTables below.
    const std::pair<TAppSettingIndex, const char*> Names[] = {
        {asQueryHistoryKeepDays, "QueryHistoryKeeypDays"},
        {asLogHeight, "sqloutheight"},
        {asCSVImportSeparator, "CSVSeparatorV2"},
        {asLastUsedDB, "lastUsedDB"},
        {asHighlighterStyle, "SQL Attr %s Style"},
        {asRecentFilter, "%s"},
        {asFileDialogEncoding, "FileDialogEncoding_%s"},
    };
    for (const auto& [Index, Name] : Names)
        EXPECT_EQ(S.GetValueName(Index), Name);
    EXPECT_FALSE(S.PortableMode());
    EXPECT_EQ(S.BasePath(), Base);
}

TEST_F(AppSettingsTest, ValuesAreStoredWithRegistryTypes)
{
    S.WriteBool(asAutoReconnect, true);
    S.WriteInt(asFontSize, 11);
    S.WriteString(asTheme, "Dark");
    PeekAt("");
    EXPECT_EQ(Peek.GetDataType("AutoReconnect"), rdInteger);
    EXPECT_EQ(Peek.ReadInteger("AutoReconnect"), 1);
    EXPECT_EQ(Peek.ReadInteger("FontSize"), 11);
    EXPECT_EQ(Peek.GetDataType("Theme"), rdString);

    // A new object starts with an empty cache, so all three reads must reach the store and Reads()
    // is 3.
    TAppSettings Again(File);
    EXPECT_TRUE(Again.ReadBool(asAutoReconnect));
    EXPECT_EQ(Again.ReadInt(asFontSize), 11);
    EXPECT_EQ(Again.ReadString(asTheme), "Dark");
    EXPECT_EQ(Again.Reads(), 3);
}

TEST_F(AppSettingsTest, CallDefaults)
{
    // The first call default of an absent global setting sticks for the rest of the process.
    EXPECT_EQ(S.ReadInt(asGridExportFormat, "", 5), 5);
    EXPECT_EQ(S.ReadInt(asGridExportFormat, "", 7), 5);
    PeekAt("");
    EXPECT_FALSE(Peek.ValueExists("GridExportFormat"));
    // A false/0/empty call default never overrides the schema default.
    EXPECT_TRUE(S.ReadBool(asRestoreLastUsedDB, "", false));
    EXPECT_EQ(S.ReadInt(asMainWinWidth, "", 0), 950);
    EXPECT_EQ(S.ReadString(asDataFontName, "", ""), "Tahoma");
    EXPECT_EQ(S.ReadString(asDataFontName, "", "Arial"), "Tahoma"); // cached meanwhile
    // Reads() counts values found in the store. None of the values asked for here exists there, so
    // it stays 0.
    EXPECT_EQ(S.Reads(), 0);
}

TEST_F(AppSettingsTest, CacheServesUnformattedGlobalsOnly)
{
    PeekAt("");
    Peek.WriteInteger("FontSize", 12);
    Peek.WriteString("ColWidths_ListTables", "10,20");
    EXPECT_EQ(S.ReadInt(asFontSize), 12);
    EXPECT_EQ(S.ReadString(asListColWidths, "ListTables"), "10,20");

    // Changes behind the store's back show only where nothing is cached.
    Peek.WriteInteger("FontSize", 14);
    Peek.WriteString("ColWidths_ListTables", "30,40");
    EXPECT_EQ(S.ReadInt(asFontSize), 12);
    EXPECT_EQ(S.ReadString(asListColWidths, "ListTables"), "30,40");
    // One read for FontSize, whose second read came from the cache, and two for the formatted
    // ListTables value.
    EXPECT_EQ(S.Reads(), 3);

    // Session settings always go to the store, too.
    MakeSession("one");
    S.SetSessionPath("one");
    EXPECT_EQ(S.ReadString(asHost), "host of one");
    PeekAt("Servers\\one");
    Peek.WriteString("Host", "changed");
    EXPECT_EQ(S.ReadString(asHost), "changed");

    S.ForgetCachedValues();
    EXPECT_EQ(S.ReadInt(asFontSize), 14);
}

TEST_F(AppSettingsTest, WritesCountsRealSchemaWritesOnly)
{
    S.WriteInt(asFontSize, 10);
    EXPECT_EQ(S.Writes(), 1);
    S.WriteInt(asFontSize, 10); // unchanged cached value
    EXPECT_EQ(S.Writes(), 1);
    S.WriteInt(asFontSize, 11);
    EXPECT_EQ(S.Writes(), 2);
    S.WriteString(asTheme, "Dark");
    S.WriteString(asTheme, "dark"); // strings compare case-sensitively
    // Four writes so far: 10, 11, Dark and dark.
    EXPECT_EQ(S.Writes(), 4);
    EXPECT_EQ(S.ReadString(asTheme), "dark");

    // Formatted and session values are written every time.
    S.WriteString(asListColWidths, "1", "List");
    S.WriteString(asListColWidths, "1", "List");
    EXPECT_EQ(S.Writes(), 6);

    // Writes by value name and deletions do not count.
    S.WriteString("Plain", "x");
    EXPECT_TRUE(S.DeleteValue(asFontSize));
    EXPECT_FALSE(S.DeleteValue(asFontSize));
    EXPECT_TRUE(S.DeleteValue("Plain"));
    EXPECT_EQ(S.Writes(), 6);
    // Deleting leaves the cache alone.
    EXPECT_EQ(S.ReadInt(asFontSize), 11);
}

TEST_F(AppSettingsTest, SessionPathCursor)
{
    S.SetSessionPath("Work\\db1");
    EXPECT_EQ(S.Registry().CurrentPath(), "Software\\Brindlex\\Servers\\Work\\db1");
    S.WriteString(asHost, "h1");
    S.WriteInt(asNetType, 2);
    EXPECT_TRUE(S.ValueExists(asHost));
    EXPECT_EQ(S.GetValueNames(), (QStringList {"Host", "NetType"}));
    EXPECT_FALSE(S.IsEmptyKey());

    // A global setting clears the session path by itself.
    S.WriteInt(asFontSize, 10);
    EXPECT_EQ(S.SessionPath(), "");
    EXPECT_EQ(S.Registry().CurrentPath(), "Software\\Brindlex");
    // The global write above cleared the path, so it has to be set again; the global read that
    // follows clears it once more.
    S.SetSessionPath("Work\\db1");
    EXPECT_EQ(S.ReadInt(asFontSize), 10);
    EXPECT_EQ(S.SessionPath(), "");

    // A session setting does not fall back to the global key.
    PeekAt("");
    Peek.WriteString("Host", "global");
    S.SetSessionPath("Work\\db1");
    EXPECT_EQ(S.ReadString(asHost), "h1");
    EXPECT_EQ(S.SessionPath(), "Work\\db1");

    EXPECT_TRUE(S.SessionPathExists("work\\DB1"));
    EXPECT_FALSE(S.SessionPathExists("Work\\db2"));
}

TEST_F(AppSettingsTest, SessionSettingsNeedASessionPath)
{
    // Returns the message of the exception thrown by Call. The QString around "no error" gives
    // both returns one type, which the lambda needs.
    auto Message = [](const auto& Call) {
        try {
            Call();
        } catch (const Exception& E) {
            return E.Message();
        }
        return QString("no error");
    };
    EXPECT_EQ(Message([&] { S.ReadString(asHost); }), "Attempt to read session setting without session path");
    EXPECT_EQ(Message([&] { S.WriteString(asHost, "x"); }), "Attempt to write session setting without session path");
    EXPECT_EQ(Message([&] { S.ReadBool(asSessionFolder); }), "Attempt to read session setting without session path");
    // A refused write is neither counted nor put into the base key.
    EXPECT_EQ(S.Writes(), 0);
    PeekAt("");
    EXPECT_FALSE(Peek.ValueExists("Host"));
}

TEST_F(AppSettingsTest, RegistryErrorsLeaveTheCacheAlone)
{
    PeekAt("");
    Peek.WriteString("FontSize", "large");
    // FontSize holds a string, so reading it as an integer throws. The failed read must not cache
    // anything, or the corrected 13 would not be seen below.
    EXPECT_THROW(S.ReadInt(asFontSize), ERegistryException);
    Peek.WriteInteger("FontSize", 13);
    EXPECT_EQ(S.ReadInt(asFontSize), 13);
}

TEST_F(AppSettingsTest, SessionEnumeration)
{
    MakeSession("a");
    MakeSession("f", true);
    MakeSession("f\\c");
    MakeSession("f\\b");
    QStringList Paths;
    S.GetSessionPaths("", Paths);
    // The folder f itself is left out, and the paths come in key order although c was made before
    // b.
    EXPECT_EQ(Paths, (QStringList {"a", "f\\b", "f\\c"}));

    MakeSession("g", true);
    MakeSession("g\\deep", true);
    MakeSession("g\\deep\\x");
    MakeSession("b0");
    QStringList Folders;
    // One level is looked at: deep sits inside g and appears in neither list.
    EXPECT_EQ(S.GetSessionNames("", Folders), (QStringList {"a", "b0"}));
    EXPECT_EQ(Folders, (QStringList {"g", "f"})); // reverse key order
    EXPECT_EQ(S.SessionPath(), "");
    Paths.clear();
    S.GetSessionPaths("", Paths);
    EXPECT_EQ(Paths, (QStringList {"a", "b0", "f\\b", "f\\c", "g\\deep\\x"}));
    // The registry was left on some session key; a global read still finds the base key.
    S.WriteInt(asFontSize, 17);
    PeekAt("");
    EXPECT_EQ(Peek.ReadInteger("FontSize"), 17);

    EXPECT_TRUE(S.GetSessionNames("missing\\", Folders).isEmpty());
    EXPECT_TRUE(Folders.isEmpty());
}

TEST_F(AppSettingsTest, DeleteAndMoveCurrentKey)
{
    MakeSession("f", true);
    MakeSession("f\\s1");
    // A key below the session shows later that moving and deleting take the whole subtree along.
    S.SetSessionPath("f\\s1\\QueryHistory");
    S.WriteString("1", "SELECT 1");
    S.ResetPath();

    // With no session path set, both calls would act on the base key and so on all settings; they
    // must throw and leave everything in place.
    for (bool Move : {false, true}) {
        try {
            if (Move)
                S.MoveCurrentKey("Servers\\x");
            else
                S.DeleteCurrentKey();
            ADD_FAILURE() << "no error";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), Move ? "No path set, won't move root key Software\\Brindlex"
                                        : "No path set, won't delete root key Software\\Brindlex");
        }
    }
    EXPECT_TRUE(S.SessionPathExists("f\\s1\\QueryHistory"));
    EXPECT_FALSE(S.SessionPathExists("x"));

    S.SetSessionPath("f\\s1");
    // The target is given from the base key, so it names Servers, while SetSessionPath starts
    // below Servers.
    S.MoveCurrentKey("Servers\\s2");
    EXPECT_EQ(S.SessionPath(), "");
    EXPECT_FALSE(S.SessionPathExists("f\\s1"));
    S.SetSessionPath("s2\\QueryHistory");
    EXPECT_EQ(S.ReadString("1"), "SELECT 1");

    S.SetSessionPath("s2");
    S.DeleteCurrentKey();
    EXPECT_EQ(S.SessionPath(), "");
    EXPECT_FALSE(S.SessionPathExists("s2"));
    EXPECT_FALSE(S.SessionPathExists("s2\\QueryHistory"));
    EXPECT_TRUE(S.SessionPathExists("f"));
    EXPECT_EQ(S.GetKeyNames(), QStringList {"Servers"});
}

} // namespace
