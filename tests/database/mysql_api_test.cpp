// Loading and binding the client library: the fallback to the second file, a file that does not
// exist, and a library that lacks an entry point (a stub built beside this test).
#include "database/mysql_api.h"
#include "database/mysql_connection.h"
#include "database/scripted_connection.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

::testing::Environment* const Settings = ::testing::AddGlobalTestEnvironment(new TSettingsEnvironment);

// Path of the stub library, supplied by the build as a macro.
const QString StubClient = QStringLiteral(BRX_MYSQL_STUB_CLIENT);

// The loaded library and the list of file names belong to the whole process, so this fixture
// unloads before and after each test and puts the list back. Without that, a test would find the
// library of the one before it already loaded and its own names would not be tried.
class MySQLLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FNames = MySQLLibraryNames();
        UnloadMySQLLibrary();
    }
    void TearDown() override
    {
        UnloadMySQLLibrary();
        MySQLLibraryNames() = FNames;
    }
    // Returns the lines logged by a successful load. If loading throws, the lines are lost with
    // the exception, so tests that expect an error call LoadMySQLLibrary themselves with a list
    // declared outside the try block.
    QStringList Load()
    {
        QStringList lines;
        LoadMySQLLibrary([&lines](const QString& Msg) { lines << Msg; });
        return lines;
    }
    // The names as they were before the test, put back by TearDown.
    QStringList FNames;
};

TEST_F(MySQLLibraryTest, FallsBackToTheSecondFileAndBindsEveryEntryPoint)
{
    // Names are tried in list order. The first cannot be found, so the load logs that and goes on
    // to the second; this test needs the real client library to be installed.
    MySQLLibraryNames() = {QStringLiteral("libbrx-missing-client.so.3"), QStringLiteral("libmariadb.so.3")};
    const QStringList lines = Load();
    const TMySQLLibrary* lib = MySQLLibrary();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->FileName, QStringLiteral("libmariadb.so.3"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Could not load libbrx-missing-client.so.3")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Loading library file libmariadb.so.3 ...")));
    for (const char* name : MySQLRequiredEntryPoints)
        EXPECT_TRUE(lines.contains(QStringLiteral("Assign procedure \"%1\"").arg(QLatin1String(name)))) << name;
    // The closing line joins the file name with the version the library reports about itself.
    EXPECT_EQ(lines.last(), QStringLiteral("libmariadb.so.3 v") + lib->ClientInfo + QStringLiteral(" loaded."));
    EXPECT_NE(lib->mysql_warning_count, nullptr);
    EXPECT_NE(lib->mysql_row_seek, nullptr);
    EXPECT_NE(lib->mysql_set_local_infile_handler, nullptr);

    // Loaded once per process: a second load neither logs nor loads again.
    EXPECT_TRUE(Load().isEmpty());
    EXPECT_EQ(MySQLLibrary(), lib);
}

TEST_F(MySQLLibraryTest, NoUsableFileNamesTheLastOneTriedAndTheProgram)
{
    // Neither file exists. Each attempt leaves two log lines, but the error names only the last
    // file.
    MySQLLibraryNames() = {QStringLiteral("libbrx-missing-a.so"), QStringLiteral("libbrx-missing-b.so")};
    QStringList lines;
    try {
        LoadMySQLLibrary([&lines](const QString& Msg) { lines << Msg; });
        FAIL() << "no error";
    } catch (const EDatabaseError& E) {
        // The message uses the name of the running executable, which here is the test program, so
        // it is worked out rather than written down.
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        // Only the start is compared; whatever follows the blank line is left open.
        EXPECT_TRUE(E.Message().startsWith(QStringLiteral("Cannot find a usable libbrx-missing-b.so. Please launch ") + program
            + QStringLiteral(" from the directory where you have installed it.\n\n")))
            << E.Message().toStdString();
    }
    EXPECT_EQ(MySQLLibrary(), nullptr);
    EXPECT_EQ(lines, (QStringList {QStringLiteral("Loading library file libbrx-missing-a.so ..."),
                         QStringLiteral("Could not load libbrx-missing-a.so"),
                         QStringLiteral("Loading library file libbrx-missing-b.so ..."),
                         QStringLiteral("Could not load libbrx-missing-b.so")}));
}

TEST_F(MySQLLibraryTest, ALibraryWithoutAnEntryPointIsOutdatedAndGivenUp)
{
    MySQLLibraryNames() = {StubClient};
    QStringList lines;
    try {
        LoadMySQLLibrary([&lines](const QString& Msg) { lines << Msg; });
        FAIL() << "no error";
    } catch (const EDatabaseError& E) {
        // The version in brackets comes from the stub, so the library was opened and asked for it
        // before the missing entry point was found.
        EXPECT_EQ(E.Message(), QStringLiteral("Your ") + StubClient
                + QStringLiteral(" (0.9.1-stub) is out-dated or somehow incompatible to Brindlex. Please use the one from the "
                                 "installer, or just reinstall Brindlex."));
    }
    // The name is logged before it is looked up, so the last line tells which entry point was
    // missing. Binding stops there.
    EXPECT_EQ(lines.last(), QStringLiteral("Assign procedure \"mysql_set_character_set\""));
    // A partly bound library is not kept, and that is why the next load starts from the beginning
    // instead of returning early.
    EXPECT_EQ(MySQLLibrary(), nullptr);

    // The next attempt loads again.
    MySQLLibraryNames() = {QStringLiteral("libmariadb.so.3")};
    EXPECT_FALSE(Load().isEmpty());
    EXPECT_NE(MySQLLibrary(), nullptr);
}

TEST_F(MySQLLibraryTest, AConnectWithTheOutdatedLibraryFailsBeforeContactingAServer)
{
    MySQLLibraryNames() = {StubClient};
    // Declared before the connection, which is handed a pointer to it, so that it is destroyed
    // after the connection.
    TConnectionParameters params;
    params.SetNetType(ntMySQL_TCPIP);
    params.SetHostname(QStringLiteral("127.0.0.1"));
    TMySQLConnection connection;
    connection.SetParameters(&params);
    QStringList debugLines;
    // Set before SetActive, because the library is loaded as part of connecting and its progress
    // lines arrive as debug messages.
    connection.SetOnLog([&debugLines](const QString& Msg, TDBLogCategory Category, TDBConnection*) {
        if (Category == lcDebug)
            debugLines << Msg;
    });
    // The load error comes out of SetActive itself and leaves the connection inactive with no
    // handle.
    EXPECT_THROW(connection.SetActive(true), EDatabaseError);
    EXPECT_FALSE(connection.Active());
    EXPECT_EQ(connection.Handle(), nullptr);
    EXPECT_TRUE(debugLines.contains(QStringLiteral("Loading library file ") + StubClient + QStringLiteral(" ...")));
}

} // namespace
