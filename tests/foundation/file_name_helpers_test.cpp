/*
 * Checks how file names are made safe, how name patterns are filled in, and which folders the
 * program uses. Values put into a pattern are cleaned like plain names, so text from a session or
 * database cannot add path parts, while slashes in the pattern itself stay. Folder results depend
 * on XDG_DATA_HOME and, for snippets, on the GlobalSettings pointer.
 */
#include "foundation/file_name_helpers.h"

#include "foundation/app_settings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(FileNameHelpers, MakeSafeFileName)
{
    // Each forbidden character becomes one underscore. A name of just one or two dots would mean a
    // folder, so its dots are replaced; three dots are an ordinary name and stay.
    const std::pair<QString, QString> Cases[] = {
        {"a\"b*c/d:e<f>g?h\\i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"a\nb\tc", "a_b_c"},
        {"", "_"},
        {".", "_"},
        {"..", "__"},
        {"...", "..."},
        {"..x", "..x"},
        {"plain name.sql", "plain name.sql"},
    };
    for (const auto& [Input, Expected] : Cases)
        EXPECT_EQ(MakeSafeFileName(Input), Expected) << Input.toStdString();
}

TEST(FileNameHelpers, ExpandFileNamePattern)
{
    // A fixed moment with single-digit parts shows the zero padding, 5 becoming 05.
    const QDateTime Now(QDate(2024, 3, 5), QTime(7, 8, 9));
    const TFileNamePatternObject Obj {"Folder/My session", "db.example.org:3306", "root", "shop"};
    EXPECT_EQ(ExpandFileNamePattern("%session-%host-%u-%db-%date.sql", &Obj, Now),
        "Folder_My session-db.example.org_3306-root-shop-2024-03-05 07_08_09.sql");
    EXPECT_EQ(ExpandFileNamePattern("%y%m%d_%h%i%s_%db_%db", &Obj, Now), "20240305_070809_shop_shop");

    // A database name cannot climb out of the export folder.
    const TFileNamePatternObject Climber {"s", "h", "u", ".."};
    EXPECT_EQ(ExpandFileNamePattern("/exports/%db/dump.sql", &Climber, Now), "/exports/__/dump.sql");
    const TFileNamePatternObject Slashes {"s", "h", "u", "../../etc"};
    EXPECT_EQ(ExpandFileNamePattern("/exports/%db.sql", &Slashes, Now), "/exports/.._.._etc.sql");
    // A value holding a percent sign is not read as a key.
    const TFileNamePatternObject Percent {"s", "h", "u", "x%y"};
    EXPECT_EQ(ExpandFileNamePattern("%db", &Percent, Now), "x%y");

    // Without an object the object keys stay and the date keys act on their first letters.
    EXPECT_EQ(ExpandFileNamePattern("%session", nullptr, Now), "09ession");
    EXPECT_EQ(ExpandFileNamePattern("%db-%u-%host", nullptr, Now), "05b-%u-07ost");
    // Two percent signs are no escape: the first stays, %d becomes the day 05, and the last, with
    // no key after it, stays.
    EXPECT_EQ(ExpandFileNamePattern("100%%d%", nullptr, Now), "100%05%");
}

TEST(FileNameHelpers, FileNamePatternKeys)
{
    const QStringList Keys = FileNamePatternKeys();
    // Four object keys, the whole date, then six single date parts.
    ASSERT_EQ(Keys.size(), 11);
    EXPECT_EQ(Keys.first(), "session=Session name");
    EXPECT_EQ(Keys.at(4), "date=Date and time");
    EXPECT_EQ(Keys.last(), "s=Second");
}

TEST(FileNameHelpers, PathsAndFolders)
{
    EXPECT_EQ(FileNameWithoutExt("/a/b.c/file.tar.gz"), "file.tar");
    EXPECT_EQ(FileNameWithoutExt("noext"), "noext");

    // A colon is accepted after a drive letter but not in a later part, as /tmp/a:b shows.
    EXPECT_TRUE(PathPartsAreValid("C:\\dumps\\shop.sql"));
    EXPECT_TRUE(PathPartsAreValid("/home/u/dumps/shop.sql"));
    EXPECT_FALSE(PathPartsAreValid("/home/u/a?b.sql"));
    EXPECT_FALSE(PathPartsAreValid("/tmp/x*/y.sql"));
    EXPECT_FALSE(PathPartsAreValid("C:/a|b"));
    EXPECT_FALSE(PathPartsAreValid("/tmp/a:b"));

    const QString DataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    EXPECT_EQ(GetUserDataDirectory(), DataHome + "/Brindlex/");
    EXPECT_TRUE(GetUserDocumentsDirectory().endsWith("/Brindlex/"));
    EXPECT_TRUE(TempFolderPath().endsWith('/'));
    EXPECT_EQ(GetSpecialFolderPath(QStandardPaths::GenericDataLocation), DataHome);
}

TEST(FileNameHelpers, SnippetsDirectoryComesFromTheSettings)
{
    ASSERT_EQ(GlobalSettings, nullptr);
    EXPECT_EQ(GetSnippetsDirectory(), "");
    QTemporaryDir Dir;
    TAppSettings Settings(Dir.filePath("settings.db"));
    GlobalSettings = &Settings;
    Settings.WriteString(asCustomSnippetsDirectory, "/srv/snippets");
    EXPECT_EQ(GetSnippetsDirectory(), "/srv/snippets/");
    // Settings is about to go out of scope, so the global pointer must not be left on it.
    GlobalSettings = nullptr;
}

} // namespace
