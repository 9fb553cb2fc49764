// Loading and binding libpq: by name, the fallback to the program's folder, a file that does not
// exist, and a library that lacks an entry point (a stub built beside this test).
#include "database/pg_api.h"
#include "database/pg_connection.h"
#include "database/scripted_connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

::testing::Environment* const Settings = ::testing::AddGlobalTestEnvironment(new TSettingsEnvironment);

using TLines = std::vector<std::pair<TDBLogCategory, QString>>;

// The library's name and the loaded library belong to the whole process. Each test therefore
// starts with nothing loaded, may assign another name through PgLibraryName(), and has the earlier
// name put back afterwards.
class PgLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FName = PgLibraryName();
        UnloadPgLibraryForTests();
    }
    void TearDown() override
    {
        // The library is given up before its name changes and before the link it may have been
        // loaded through is removed.
        UnloadPgLibraryForTests();
        PgLibraryName() = FName;
        if (!FLink.isEmpty())
            QFile::remove(FLink);
    }
    // Gives the log lines of one load in their order. An empty list means that the library was
    // already loaded; an error is not caught here and fails the test.
    TLines Load()
    {
        TLines lines;
        LoadPgLibrary([&lines](TDBLogCategory Category, const QString& Msg) { lines.emplace_back(Category, Msg); });
        return lines;
    }
    // Loads and expects the error; gives its message and the lines logged on the way.
    QString LoadFailure(TLines& Lines)
    {
        // Lines is filled through a reference, so what was logged before the error is still there
        // after the exception.
        try {
            LoadPgLibrary([&Lines](TDBLogCategory Category, const QString& Msg) { Lines.emplace_back(Category, Msg); });
        } catch (const EDatabaseError& E) {
            EXPECT_EQ(E.ErrorCode(), 0u);
            return E.Message();
        }
        // ADD_FAILURE instead of FAIL, because FAIL returns without a value and cannot stand in a
        // function that gives a text. The empty text then makes the caller's comparison fail too.
        ADD_FAILURE() << "no error";
        return QString();
    }
    static QString ProgramFolder() { return QCoreApplication::applicationDirPath(); }

    QString FName;
    // Path of the link a test has put into the program's folder; empty when there is none to
    // remove.
    QString FLink;
};

// Picks the lines about entry points and keeps their order, so comparing the result also checks
// the order of binding.
QStringList AssignLines(const TLines& Lines)
{
    QStringList result;
    for (const auto& [category, msg] : Lines) {
        if (msg.startsWith(QStringLiteral("Assign procedure "))) {
            EXPECT_EQ(category, lcDebug);
            result << msg;
        }
    }
    return result;
}

// The first Count names of the required entry points, in the wording of the log; Count must not
// exceed the length of that array.
QStringList ExpectedAssignLines(int Count)
{
    QStringList result;
    for (int i = 0; i < Count; ++i)
        result << QStringLiteral("Assign procedure \"%1\"").arg(QLatin1String(PgRequiredEntryPoints[i]));
    return result;
}

TEST_F(PgLibraryTest, LoadsByNameBindsTheEntryPointsInOrderAndStaysLoaded)
{
    const TLines lines = Load();
    const TPgLibrary* lib = PgLibrary();
    ASSERT_NE(lib, nullptr);
    // Found by name, the library keeps the bare name here; found in the program's folder it
    // carries the full path, as the next test shows.
    EXPECT_EQ(lib->FileName, QStringLiteral("libpq.so.5"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), std::make_pair(lcDebug, QStringLiteral("Loading library file libpq.so.5 ...")));
    EXPECT_EQ(AssignLines(lines), ExpectedAssignLines(20));
    EXPECT_EQ(lines.back(), std::make_pair(lcDebug, QStringLiteral("libpq.so.5 v") + QString::number(lib->Version) + QStringLiteral(" loaded.")));
    // libpq counts the major version in ten thousands, so 100000 stands for version 10.
    EXPECT_GE(lib->Version, 100000);
    // Calling through the bound pointer proves that it leads to a real function and that the
    // stored version came from it.
    EXPECT_EQ(lib->PQlibVersion(), lib->Version);
    // The calls that end COPY states and name source columns are there in every real libpq.
    EXPECT_NE(lib->PQresultStatus, nullptr);
    EXPECT_NE(lib->PQputCopyEnd, nullptr);
    EXPECT_NE(lib->PQgetCopyData, nullptr);
    EXPECT_NE(lib->PQfreemem, nullptr);
    EXPECT_NE(lib->PQftablecol, nullptr);

    // Once per process: a second load neither logs nor loads again.
    EXPECT_TRUE(Load().empty());
    EXPECT_EQ(PgLibrary(), lib);
}

TEST_F(PgLibraryTest, ALibraryOnlyInTheProgramFolderIsLoadedByItsFullPath)
{
    // A copy of the real library under a name that the search path does not know.
    Dl_info info {};
    void* handle = dlopen("libpq.so.5", RTLD_NOW);
    ASSERT_NE(handle, nullptr);
    // Asking for the file that holds a known symbol gives the path the loader really chose, which
    // differs between systems.
    ASSERT_NE(dladdr(dlsym(handle, "PQlibVersion"), &info), 0);
    // The path is copied into a QString before dlclose, as the text behind dli_fname belongs to
    // the loaded library's entry.
    const QString real = QFile::decodeName(info.dli_fname);
    dlclose(handle);
    const QString name = QStringLiteral("libbrx-pq-in-program-folder.so.5");
    FLink = QDir(ProgramFolder()).filePath(name);
    // A link left behind by an aborted run would make the new one fail.
    QFile::remove(FLink);
    if (!QFile::link(real, FLink))
        GTEST_SKIP() << "cannot write to the program's folder";
    PgLibraryName() = name;

    const TLines lines = Load();
    const TPgLibrary* lib = PgLibrary();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->FileName, FLink);
    ASSERT_GE(lines.size(), 2u);
    // The order matters: the bare name is tried first, and the full path follows only because the
    // loader does not find that name.
    EXPECT_EQ(lines[0], std::make_pair(lcDebug, QStringLiteral("Loading library file ") + name + QStringLiteral(" ...")));
    EXPECT_EQ(lines[1], std::make_pair(lcInfo, QStringLiteral("Trying to load library with full path: ") + FLink));
    EXPECT_EQ(AssignLines(lines), ExpectedAssignLines(20));
}

TEST_F(PgLibraryTest, ALibraryWithoutAnEntryPointIsOutdatedAndGivenUp)
{
    const QString stub = QStringLiteral(BRX_PG_STUB_CLIENT_NAME);
    PgLibraryName() = stub;
    TLines lines;
    const QString msg = LoadFailure(lines);
    EXPECT_EQ(msg, QStringLiteral("Your ") + stub
            + QStringLiteral(" is out-dated or somehow incompatible to Brindlex. Please use the one from the installer, or just reinstall Brindlex."));
    EXPECT_EQ(PgLibrary(), nullptr);
    // Found only beside the program; bound up to the missing entry point.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::make_pair(lcInfo, QStringLiteral("Trying to load library with full path: ") + QDir(ProgramFolder()).filePath(stub)));
    // Zero-based position. The line for an entry point is logged before its lookup, so the failing
    // one is included and missing + 1 = 19 lines are expected, for positions 0 to 18.
    const int missing = 18; // PQgetisnull
    // Ties the number to the name, so a change in the order of the entry points fails here with a
    // clear cause.
    ASSERT_EQ(QLatin1String(PgRequiredEntryPoints[missing]), QLatin1String("PQgetisnull"));
    EXPECT_EQ(AssignLines(lines), ExpectedAssignLines(missing + 1));
    // The message shown to the user stays general; the name of the missing function appears only
    // in this debug line.
    EXPECT_EQ(lines.back(),
        std::make_pair(lcDebug, QStringLiteral("Library error in ") + stub + QStringLiteral(": Could not find procedure address for \"PQgetisnull\"")));

    // Given up: the next attempt loads it again, with the same outcome.
    TLines again;
    EXPECT_EQ(LoadFailure(again), msg);
    EXPECT_FALSE(again.empty());
}

TEST_F(PgLibraryTest, NoUsableFileNamesTheLibraryAndTheProgram)
{
    PgLibraryName() = QStringLiteral("libbrx-missing-pq.so.5");
    TLines lines;
    const QString msg = LoadFailure(lines);
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Only the beginning is compared, up to the blank line; what follows it is left open.
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Cannot find a usable libbrx-missing-pq.so.5. Please launch ") + program
        + QStringLiteral(" from the directory where you have installed it.\n\n")))
        << msg.toStdString();
    EXPECT_EQ(PgLibrary(), nullptr);
    // Exactly two lines: with neither attempt finding a file, no entry point is looked up.
    EXPECT_EQ(lines, (TLines {{lcDebug, QStringLiteral("Loading library file libbrx-missing-pq.so.5 ...")},
                         {lcInfo, QStringLiteral("Trying to load library with full path: ") + QDir(ProgramFolder()).filePath(QStringLiteral("libbrx-missing-pq.so.5"))}}));
}

TEST_F(PgLibraryTest, AConnectWithAnOutdatedLibraryFailsBeforeContactingTheServer)
{
    PgLibraryName() = QStringLiteral(BRX_PG_STUB_CLIENT_NAME);
    // Declared before the connection, which is given only its address, so the parameters outlive
    // it.
    TConnectionParameters params;
    params.SetNetType(ntPgSQL_TCPIP);
    params.SetHostname(QStringLiteral("127.0.0.1"));
    TPgConnection connection;
    connection.SetParameters(&params);
    QStringList lines;
    connection.SetOnLog([&lines](const QString& Msg, TDBLogCategory, TDBConnection*) { lines << Msg; });
    try {
        connection.SetActive(true);
        FAIL() << "connected";
    } catch (const EDatabaseError& E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral(" is out-dated or somehow incompatible to Brindlex.")));
    }
    // A failed connect must leave the object closed and without a handle, not half open.
    EXPECT_FALSE(connection.Active());
    EXPECT_EQ(connection.Handle(), nullptr);
    // The library is loaded before the connect line of the common steps.
    for (const QString& line : lines)
        EXPECT_FALSE(line.startsWith(QStringLiteral("Connecting to "))) << line.toStdString();
}

TEST(PgLibraryVersion, IsWrittenAsMajorMinorPatch)
{
    // The number is read as pairs of digits from the right: 90602 splits into 9, 06 and 02, and
    // leading zeros are dropped. 1203 has nothing left for the major part, which is then written
    // as 0.
    const std::pair<int, const char*> cases[] = {
        {150018, "15.0.18"}, {90602, "9.6.2"}, {100001, "10.0.1"}, {170000, "17.0.0"}, {1203, "0.12.3"}};
    for (const auto& [version, text] : cases)
        EXPECT_EQ(PgLibraryVersionText(version), QLatin1String(text)) << version;
}

} // namespace
