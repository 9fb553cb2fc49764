// Session parameters: defaults, the stored form, corrections of broken stored values, names and
// pictures, and where secrets go - the test keyring of scripts/with-keyring, or (in a child
// process without any session bus) the scrambled settings value.
#include "database/connection_parameters.h"

#include "foundation/app_settings.h"
#include "foundation/text_helpers.h"
#include "platform/exception.h"
#include "platform/secret_store.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Keeps the two halves of the no-keyring test apart: SessionNoKeyring sets this environment
// variable to "none" in the child it starts, the child's test runs only with that value, and the
// starting test skips itself when the variable is set at all, so a child never starts another
// child.
const char* ChildEnv = "BRX_SESSION_PARAMS_CHILD";

// Session paths of this process only: parallel test programs share the test keyring.
QString P(const QString& Path)
{
    // The process id lands in the last path part. For process 4711, P("F") + "\\db" gives
    // "F-4711\db": the folder is unique and the session below it keeps its plain name.
    return Path + "-" + QString::number(QCoreApplication::applicationPid());
}

// Each test gets an empty settings file of its own, but the global settings pointer, the error box
// handler and the forced scrambled form are process-wide. SetUp sets all three and TearDown takes
// them back, so a test may change them without affecting the next one.
class SessionParams : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Settings = std::make_unique<TAppSettings>(Dir.filePath("settings.db"));
        // The tests hand no store to TConnectionParameters, yet look for its saved values in
        // Settings. This pointer joins the two, so it has to be set before a test makes its first
        // session object.
        GlobalSettings = Settings.get();
        // Tests that are not about the keyring never touch one.
        TConnectionParameters::SetForceScrambledSecrets(true);
        TConnectionParameters::SetErrorBoxHandler([this](const QString& Msg) { Errors << Msg; });
    }
    void TearDown() override
    {
        // The handler captured this fixture object, which is gone after the test; left in place it
        // would write to a dead Errors list.
        TConnectionParameters::SetErrorBoxHandler(nullptr);
        TConnectionParameters::SetForceScrambledSecrets(false);
        // Cleared before the object is destroyed, so that the global pointer never refers to a
        // deleted store.
        GlobalSettings = nullptr;
        Settings.reset();
    }

    // Writes stored values of a session by hand (as an older version or a damaged file would).
    void Store(const QString& Path, const std::function<void(TAppSettings&)>& Write)
    {
        // The path is set only for the duration of the write. Without the reset at the end, later
        // reads of application-wide values such as asPlinkExecutable would look inside the
        // session.
        Settings->SetSessionPath(Path);
        Write(*Settings);
        Settings->ResetPath();
    }
    // An empty answer does not prove that the value is missing, since a stored empty string reads
    // the same. Tests that need to know whether a value is there at all ask ValueNames.
    QString Raw(const QString& Path, const QString& ValueName)
    {
        Settings->SetSessionPath(Path);
        QString Value = Settings->ReadString(ValueName);
        Settings->ResetPath();
        return Value;
    }
    QStringList ValueNames(const QString& Path)
    {
        Settings->SetSessionPath(Path);
        QStringList Names = Settings->GetValueNames();
        Settings->ResetPath();
        return Names;
    }

    // Declared before Settings and therefore destroyed after it: the folder is removed only when
    // the store inside it has been closed.
    QTemporaryDir Dir;
    std::unique_ptr<TAppSettings> Settings;
    QStringList Errors;
};

TEST_F(SessionParams, NewObjectHasTheSchemaDefaults)
{
    // Written before the object is made, because the tunnel program is an application-wide setting
    // which a new object is expected to take over, as the check of SSHPlinkExe shows.
    Settings->WriteString(asPlinkExecutable, "/opt/plink");
    TConnectionParameters Params;
    EXPECT_EQ(Params.NetType(), ntMySQL_TCPIP);
    EXPECT_EQ(Params.Hostname(), "127.0.0.1");
    EXPECT_EQ(Params.Username(), "root");
    EXPECT_EQ(Params.Password(), "");
    EXPECT_EQ(Params.Port(), 3306);
    // In a new object the local tunnel port is one above the server port: 3306 + 1 = 3307. A
    // stored session without this value loads with 0 instead.
    EXPECT_EQ(Params.SSHLocalPort(), 3307);
    EXPECT_EQ(Params.SSHPort(), 22);
    EXPECT_EQ(Params.SSHTimeout(), 4);
    EXPECT_EQ(Params.QueryTimeout(), 30);
    EXPECT_EQ(Params.KeepAlive(), 20);
    EXPECT_TRUE(Params.FullTableStatus());
    EXPECT_FALSE(Params.WantSSL());
    EXPECT_FALSE(Params.IsFolder());
    EXPECT_EQ(Params.SessionColor(), clNone);
    EXPECT_EQ(Params.SSHPlinkExe(), "/opt/plink");
    EXPECT_EQ(Params.Counter(), 0);
    // A new object has no last connect at all, whereas a stored session without the value loads
    // with the schema's 2000-01-01.
    EXPECT_FALSE(Params.LastConnect().isValid());
    EXPECT_EQ(Params.SessionName(), "");
}

// A round trip through the settings file. Where a default is known from the test above, the value
// written here nearly always differs from it (port 1433 against 3306, SSH time-out 9 against 4),
// so a value lost on saving or loading shows up as its default.
TEST_F(SessionParams, SavedSessionLoadsWithEveryValue)
{
    const QString Path = "Work\\Staging\\db1";
    TConnectionParameters Out;
    Out.SetSessionPath(Path);
    Out.SetNetType(ntMSSQL_TCPIP);
    Out.SetHostname("db.example");
    Out.SetUsername("sa");
    Out.SetPassword("sécret");
    Out.SetAllDatabasesStr("a;b");
    Out.SetComment("line1\nline2");
    Out.SetStartupScriptFilename("/tmp/start.sql");
    Out.SetSSLPrivateKey("k.pem");
    Out.SetSSLCertificate("c.pem");
    Out.SetSSLCACertificate("ca.pem");
    Out.SetSSLCipher("AES256");
    // SSL is switched off although a key file is set. A session with a key file but no stored
    // switch loads with SSL on, so the check after loading passes only if the False was really
    // written.
    Out.SetWantSSL(false);
    Out.SetSSHHost("jump");
    Out.SetSSHUser("me");
    Out.SetSSHPassword("tunnel pw");
    Out.SetSSHPlinkExe("/usr/bin/plink");
    Out.SetSSHPrivateKey("id.ppk");
    Out.SetPort(1433);
    Out.SetSSHPort(2222);
    Out.SetSSHLocalPort(4000);
    Out.SetSSHTimeout(9);
    Out.SetQueryTimeout(60);
    Out.SetKeepAlive(45);
    Out.SetLoginPrompt(true);
    Out.SetCompressed(true);
    Out.SetLocalTimeZone(true);
    Out.SetFullTableStatus(false);
    Out.SetWindowsAuth(true);
    // The three colour bytes FF, 80 and 40 all differ, so exchanged channels would be noticed.
    Out.SetSessionColor(0x00FF8040);
    Out.SetServerVersion("15.0 Azure");
    Out.SaveToRegistry();

    TConnectionParameters In(Path);
    EXPECT_EQ(In.SessionPath(), Path);
    EXPECT_EQ(In.SessionName(), "db1");
    EXPECT_EQ(In.NetType(), ntMSSQL_TCPIP);
    EXPECT_EQ(In.Hostname(), "db.example");
    EXPECT_EQ(In.Username(), "sa");
    EXPECT_EQ(In.Password(), "sécret");
    EXPECT_EQ(In.AllDatabasesStr(), "a;b");
    EXPECT_EQ(In.Comment(), "line1\nline2");
    EXPECT_EQ(In.StartupScriptFilename(), "/tmp/start.sql");
    EXPECT_EQ(In.SSLPrivateKey(), "k.pem");
    EXPECT_EQ(In.SSLCertificate(), "c.pem");
    EXPECT_EQ(In.SSLCACertificate(), "ca.pem");
    EXPECT_EQ(In.SSLCipher(), "AES256");
    EXPECT_FALSE(In.WantSSL()); // stored False wins over the key file
    EXPECT_EQ(In.SSHHost(), "jump");
    EXPECT_EQ(In.SSHUser(), "me");
    EXPECT_EQ(In.SSHPassword(), "tunnel pw");
    EXPECT_EQ(In.SSHPlinkExe(), "/usr/bin/plink");
    EXPECT_EQ(In.SSHPrivateKey(), "id.ppk");
    EXPECT_EQ(In.Port(), 1433);
    EXPECT_EQ(In.SSHPort(), 2222);
    EXPECT_EQ(In.SSHLocalPort(), 4000);
    EXPECT_EQ(In.SSHTimeout(), 9);
    EXPECT_EQ(In.QueryTimeout(), 60);
    EXPECT_EQ(In.KeepAlive(), 45);
    EXPECT_TRUE(In.LoginPrompt());
    EXPECT_TRUE(In.Compressed());
    EXPECT_TRUE(In.LocalTimeZone());
    EXPECT_FALSE(In.FullTableStatus());
    EXPECT_TRUE(In.WindowsAuth());
    EXPECT_EQ(In.SessionColor(), 0x00FF8040);
    // The version text is the connection's to write, not the session's.
    EXPECT_EQ(In.ServerVersion(), "");

    // Stored forms: the port as text, secrets scrambled (never in the clear), the tool global.
    EXPECT_EQ(Raw(Path, "Port"), "1433");
    // Both checks are needed: this one shows that the stored text is not the password itself, the
    // next one that it can be turned back into it, including the non-ASCII letter.
    EXPECT_NE(Raw(Path, "Password"), "sécret");
    EXPECT_EQ(UnscramblePassword(Raw(Path, "Password")), "sécret");
    EXPECT_EQ(UnscramblePassword(Raw(Path, "SSHtunnelPassword")), "tunnel pw");
    EXPECT_FALSE(ValueNames(Path).contains("ServerVersionFull"));
    EXPECT_EQ(Settings->ReadString(asPlinkExecutable), "/usr/bin/plink");

    // "SessionCreated" is written once, on the first save.
    QString Created = Raw(Path, "SessionCreated");
    EXPECT_TRUE(QDateTime::fromString(Created, "yyyy-MM-dd hh:mm:ss").isValid()) << Created.toStdString();
    // The creation time is replaced by an old date before the second save. Both saves may fall
    // into the same second, and a rewritten time would then look the same as a kept one.
    Store(Path, [](TAppSettings& S) { S.WriteString(asSessionCreated, "2001-02-03 04:05:06"); });
    In.SaveToRegistry();
    EXPECT_EQ(Raw(Path, "SessionCreated"), "2001-02-03 04:05:06");
}

TEST_F(SessionParams, StatisticsAreReadWhenLoading)
{
    // Written by hand because saving a session leaves the server version out, so a saved session
    // could not supply it.
    Store("s", [](TAppSettings& S) {
        S.WriteString(asServerVersionFull, "10.11.6-MariaDB-log");
        S.WriteString(asLastConnect, "2024-03-05 14:07:09");
        S.WriteInt(asConnectCount, 17);
    });
    TConnectionParameters In("s");
    EXPECT_EQ(In.ServerVersion(), "10.11.6-MariaDB-log");
    EXPECT_EQ(In.LastConnect(), QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    EXPECT_EQ(In.Counter(), 17);
}

TEST_F(SessionParams, MissingValuesReadAsTheSchemaDefaults)
{
    Store("bare", [](TAppSettings& S) { S.WriteString(asHost, "h"); });
    // The SSL switch has a derived default: with a key file and no stored switch it loads as on,
    // with a stored False it stays off, and with neither, as in "bare", it is off.
    Store("sslkey", [](TAppSettings& S) { S.WriteString(asSSLKey, "k.pem"); });
    Store("sslkey-off", [](TAppSettings& S) {
        S.WriteString(asSSLKey, "k.pem");
        S.WriteBool(asSSLActive, false);
    });
    TConnectionParameters Bare("bare");
    EXPECT_EQ(Bare.Hostname(), "h");
    EXPECT_EQ(Bare.Port(), 3306);
    EXPECT_EQ(Bare.SSHLocalPort(), 0); // the schema's 0, not Port + 1
    EXPECT_EQ(Bare.KeepAlive(), 20);
    EXPECT_EQ(Bare.SSHTimeout(), 4);
    EXPECT_FALSE(Bare.WantSSL());
    EXPECT_TRUE(Bare.FullTableStatus());
    EXPECT_EQ(Bare.LastConnect(), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    EXPECT_TRUE(TConnectionParameters("sslkey").WantSSL());
    EXPECT_FALSE(TConnectionParameters("sslkey-off").WantSSL());
}

// One damaged value: Write puts it into the settings, Check looks at the loaded session. Name
// serves as trace text and as session path, so names must be unique and free of backslashes;
// otherwise cases would share a session or end up below one another.
struct TBrokenCase {
    const char* Name;
    std::function<void(TAppSettings&)> Write;
    std::function<void(const TConnectionParameters&)> Check;
};

TEST_F(SessionParams, BrokenStoredValuesLoadCorrected)
{
    // The expected result depends on the kind of damage. A value of the wrong type reads as its
    // default: the port is stored as text, so the integer 5432 gives 3306. A value of the right
    // type but out of range is corrected: a keep-alive of 0 becomes 20, an SSH time-out of -5
    // becomes 1. Text that cannot be parsed gives port 0, an invalid date or an empty password.
    const std::vector<TBrokenCase> Cases = {
        {"KeepAlive 0", [](TAppSettings& S) { S.WriteInt(asKeepAlive, 0); },
            [](const TConnectionParameters& P) { EXPECT_EQ(P.KeepAlive(), 20); }},
        {"KeepAlive negative", [](TAppSettings& S) { S.WriteInt(asKeepAlive, -3); },
            [](const TConnectionParameters& P) { EXPECT_EQ(P.KeepAlive(), 20); }},
        {"KeepAlive as text", [](TAppSettings& S) { S.WriteString(asKeepAlive, "soon"); },
            [](const TConnectionParameters& P) { EXPECT_EQ(P.KeepAlive(), 20); }},
        {"SSH timeout -5", [](TAppSettings& S) { S.WriteInt(asSSHtunnelTimeout, -5); },
            [](const TConnectionParameters& P) { EXPECT_EQ(P.SSHTimeout(), 1); }},
        {"SSH timeout 0", [](TAppSettings& S) { S.WriteInt(asSSHtunnelTimeout, 0); },
            [](const TConnectionParameters& P) { EXPECT_EQ(P.SSHTimeout(), 1); }},
        {"Port no number", [](TAppSettings& S) { S.WriteString(asPort, "abc"); },
            [](const TConnectionParameters& P) { EXPECT_EQ(P.Port(), 0); }},
        {"Port as integer", [](TAppSettings& S) { S.WriteInt(asPort, 5432); },
            [](const TConnectionParameters& P) { EXPECT_EQ(P.Port(), 3306); }},
        {"NetType as text", [](TAppSettings& S) { S.WriteString(asNetType, "8"); },
            [](const TConnectionParameters& P) { EXPECT_EQ(P.NetType(), ntMySQL_TCPIP); }},
        {"Host as integer", [](TAppSettings& S) { S.WriteInt(asHost, 7); },
            [](const TConnectionParameters& P) { EXPECT_EQ(P.Hostname(), "127.0.0.1"); }},
        {"FullTableStatus as text", [](TAppSettings& S) { S.WriteString(asFullTableStatus, "no"); },
            [](const TConnectionParameters& P) { EXPECT_TRUE(P.FullTableStatus()); }},
        {"LastConnect no date", [](TAppSettings& S) { S.WriteString(asLastConnect, "yesterday"); },
            [](const TConnectionParameters& P) { EXPECT_FALSE(P.LastConnect().isValid()); }},
        {"Password not scrambled", [](TAppSettings& S) { S.WriteString(asPassword, "plain1"); },
            [](const TConnectionParameters& P) { EXPECT_EQ(P.Password(), ""); }},
        {"Password as integer", [](TAppSettings& S) { S.WriteInt(asPassword, 12); },
            [](const TConnectionParameters& P) { EXPECT_EQ(P.Password(), ""); }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const QString Path = QString::fromUtf8(C.Name);
        Store(Path, C.Write);
        std::unique_ptr<TConnectionParameters> In;
        // A fatal check, because In stays null when the constructor throws and the next line would
        // dereference it.
        ASSERT_NO_THROW(In = std::make_unique<TConnectionParameters>(Path));
        C.Check(*In);
    }
    // These corrections are silent; only an integer NetType outside the known types brings up an
    // error box, which the next test covers.
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("|").toStdString();
}

TEST_F(SessionParams, BrokenNetTypeIsReportedAndLoadsAsMySQL)
{
    // One value above and one below the known types. Errors is emptied in each round, so the count
    // of 1 means one message per load and not a sum over both.
    for (int Stored : {9, -1}) {
        Errors.clear();
        Store("broken", [Stored](TAppSettings& S) { S.WriteInt(asNetType, Stored); });
        TConnectionParameters In("broken");
        EXPECT_EQ(In.NetType(), ntMySQL_TCPIP);
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Errors[0].startsWith(
            QString("Broken \"NetType\" value (%1) found in settings for session \"broken\".\nPlease report that on ").arg(Stored)))
            << Errors[0].toStdString();
    }
}

TEST_F(SessionParams, FolderLoadsWithDefaultsAndSavesOnlyItsMark)
{
    TConnectionParameters Folder;
    Folder.SetSessionPath("Work");
    Folder.SetIsFolder(true);
    Folder.SetHostname("ignored");
    Folder.SaveToRegistry();
    // The whole list is compared, which proves that the host name set above was not saved. The
    // order counts too: the creation time is written before the folder mark.
    EXPECT_EQ(ValueNames("Work"), QStringList({"SessionCreated", "Folder"}));

    // A folder may still carry session values in the settings. Loading has to ignore them, so the
    // host is the default and not "stray".
    Store("Work", [](TAppSettings& S) { S.WriteString(asHost, "stray"); });
    TConnectionParameters In("Work");
    EXPECT_TRUE(In.IsFolder());
    EXPECT_EQ(In.Hostname(), "127.0.0.1");
    EXPECT_EQ(In.KeepAlive(), 20);
    EXPECT_EQ(In.ImageIndex(), 174);
}

TEST_F(SessionParams, MissingSessionRaises)
{
    try {
        TConnectionParameters In("nowhere");
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Error: Session \"nowhere\" not found in registry.");
    }
    // An explicitly empty path raises, while the constructor without arguments gives a new
    // session. The braces matter: with round brackets the line would declare a function and
    // construct nothing.
    EXPECT_THROW(TConnectionParameters Empty {QString()}, Exception);
}

TEST_F(SessionParams, NetTypeNamesAndFamilies)
{
    struct {
        const char* Version;
        TNetType Type;
        bool Long;
        const char* Expected;
    } Cases[] = {
        {"10.11.6-MariaDB", ntMySQL_TCPIP, true, "MariaDB (TCP/IP)"},
        {"10.11.6-MariaDB", ntMySQL_TCPIP, false, "MariaDB"},
        {"8.0.36", ntMySQL_NamedPipe, true, "MariaDB or MySQL (named pipe)"},
        {"5.7.44-48 Percona Server (GPL)", ntMySQL_SSHtunnel, true, "Percona (SSH tunnel)"},
        {"5.6 TokuDB", ntMySQL_TCPIP, false, "TokuDB"},
        {"5.1 InfiniDB", ntMySQL_TCPIP, false, "InfiniDB"},
        {"5.1 Infobright", ntMySQL_TCPIP, false, "Infobright"},
        {"", ntMSSQL_VINES, false, "MS SQL"},
        {"", ntMSSQL_VINES, true, "Microsoft SQL Server (Banyan VINES)"},
        {"", ntMSSQL_SPX, true, "Microsoft SQL Server (SPX/IPX)"},
        {"", ntMSSQL_RPC, true, "Microsoft SQL Server (Windows RPC)"},
        {"", ntPgSQL_TCPIP, true, "PostgreSQL (experimental)"},
        {"", ntPgSQL_TCPIP, false, "PostgreSQL"},
    };
    // NetTypeName takes the type as an argument, so only the version text is set on the object.
    // The version picks the product name within the MySQL family: "8.0.36" names none and gives
    // "MariaDB or MySQL". The other families are named from the type alone, here with an empty
    // version, and the long form adds to the short name.
    TConnectionParameters Params;
    for (const auto& C : Cases) {
        Params.SetServerVersion(C.Version);
        EXPECT_EQ(Params.NetTypeName(C.Type, C.Long), QString::fromUtf8(C.Expected)) << C.Version << " " << C.Type;
    }
    EXPECT_TRUE(TConnectionParameters::IsCompatibleToWin10S(ntMySQL_TCPIP));
    EXPECT_FALSE(TConnectionParameters::IsCompatibleToWin10S(ntMySQL_SSHtunnel));
}

TEST_F(SessionParams, SessionNameIsTheLastPartOfThePath)
{
    TConnectionParameters Params;
    // The first entry spells out std::pair so that the type of the list can be deduced; the others
    // then need only braces. A path ending in a backslash has an empty last part and so an empty
    // name.
    for (auto [Path, Name] : {std::pair {"Work\\Staging\\db1", "db1"}, {"db1", "db1"}, {"Work\\", ""}}) {
        Params.SetSessionPath(Path);
        EXPECT_EQ(Params.SessionName(), Name) << Path;
    }
}

TEST_F(SessionParams, ImageIndexFollowsKindAndFamily)
{
    struct {
        TNetType Type;
        const char* Version;
        int Expected;
    } Cases[] = {
        {ntMySQL_TCPIP, "10.6.1-MariaDB", 166},
        {ntMySQL_SSHtunnel, "8.0 Percona Server", 169},
        {ntMySQL_TCPIP, "TokuDB", 171},
        {ntMySQL_TCPIP, "InfiniDB", 172},
        {ntMySQL_TCPIP, "Infobright", 173},
        {ntMySQL_TCPIP, "8.0.36", 164},
        {ntMSSQL_TCPIP, "Microsoft SQL AZURE (RTM)", 188},
        {ntMSSQL_NamedPipe, "Microsoft SQL Server 2019", 123},
        {ntPgSQL_TCPIP, "PostgreSQL 16", 187},
    };
    TConnectionParameters Params;
    // The picture depends on type and version text together, so both are set in every round;
    // otherwise the reused object would keep the version of the row before. A version without a
    // known product name gets the family's general picture, such as 164 for "8.0.36".
    for (const auto& C : Cases) {
        Params.SetNetType(C.Type);
        Params.SetServerVersion(C.Version);
        EXPECT_EQ(Params.ImageIndex(), C.Expected) << C.Version;
    }
}

TEST_F(SessionParams, UnknownNetTypeRaises)
{
    TConnectionParameters Params;
    Params.SetNetType(TNetType(9));
    // Each lambda has its own type, so the list names std::function to hold them together. The
    // null arguments are never needed, since the unknown type must raise first, with the same
    // message from all four calls.
    for (const std::function<void()>& Call : std::vector<std::function<void()>> {
             [&] { Params.NetTypeGroup(); }, [&] { Params.IsMySQL(); }, [&] { Params.CreateConnection(nullptr); },
             [&] { Params.CreateQuery(nullptr); }}) {
        try {
            Call();
            // Not FAIL, which would leave the test at once; this way the remaining calls are still
            // checked.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), "Unhandled connection type (9)");
        }
    }
    struct {
        TNetType Type;
        TNetTypeGroup Group;
    } Groups[] = {{ntMySQL_TCPIP, ngMySQL}, {ntMySQL_SSHtunnel, ngMySQL}, {ntMSSQL_NamedPipe, ngMSSQL},
        {ntMSSQL_RPC, ngMSSQL}, {ntPgSQL_TCPIP, ngPgSQL}};
    for (const auto& G : Groups) {
        Params.SetNetType(G.Type);
        EXPECT_EQ(Params.NetTypeGroup(), G.Group) << G.Type;
    }
}

// --- Secrets in the keyring ---------------------------------------------------------------------

class SessionKeyring : public SessionParams {
protected:
    void SetUp() override
    {
        SessionParams::SetUp();
        // Checked before the keyring is contacted, so a plain test run does not write to the
        // keyring of the user's desktop.
        if (qEnvironmentVariableIsEmpty("BRX_TEST_KEYRING"))
            GTEST_SKIP() << "no test keyring (run inside dbus-run-session -- scripts/with-keyring)";
        if (!Keyring.Available()) {
            // On the build server a skip would pass unnoticed and the keyring tests would silently
            // stop running, so a keyring that was promised but does not answer is a failure there.
            if (qgetenv("CI") == "true")
                FAIL() << "BRX_TEST_KEYRING is set but the keyring does not answer: " << Keyring.LastError().toStdString();
            GTEST_SKIP() << "keyring does not answer: " << Keyring.LastError().toStdString();
        }
        // The base SetUp forced the scrambled form. This is undone last, when the keyring is known
        // to answer.
        TConnectionParameters::SetForceScrambledSecrets(false);
    }
    void TearDown() override
    {
        // The empty kind removes every secret of the session. Used must not contain an empty path,
        // because Clear takes that as every session of the application.
        for (const QString& Path : Used)
            Keyring.Clear(Path.toLower(), QString());
        SessionParams::TearDown();
    }
    QString InKeyring(const QString& Path, const char* Kind)
    {
        QString Secret;
        // Entries are filed under the lower-case path, since session paths ignore letter case but
        // keyring attributes are compared exactly. The result is empty both for a missing entry
        // and when the keyring gives no answer.
        Keyring.Lookup(Path.toLower(), Kind, Secret);
        return Secret;
    }
    void SaveSession(const QString& Path, const QString& Password, const QString& SSHPassword)
    {
        // Noted before saving, so that TearDown removes the entries even if the save throws
        // halfway.
        Used << Path;
        TConnectionParameters Out;
        Out.SetSessionPath(Path);
        Out.SetPassword(Password);
        Out.SetSSHPassword(SSHPassword);
        Out.SaveToRegistry();
    }

    TSecretStore Keyring;
    QStringList Used;
};

TEST_F(SessionKeyring, SecretsGoToTheKeyringAndTheSettingsKeepOnlyAMark)
{
    const QString Path = P("db1");
    SaveSession(Path, "pw ✓", "ssh pw");
    EXPECT_EQ(Raw(Path, "Password"), "");
    EXPECT_EQ(Raw(Path, "SSHtunnelPassword"), "");
    EXPECT_EQ(Raw(Path, TConnectionParameters::PasswordKeyringMarker()), "1");
    EXPECT_EQ(Raw(Path, TConnectionParameters::SSHPasswordKeyringMarker()), "1");
    EXPECT_EQ(InKeyring(Path, "Password"), "pw ✓");
    EXPECT_EQ(InKeyring(Path, "SSHtunnelPassword"), "ssh pw");

    TConnectionParameters In(Path);
    EXPECT_EQ(In.Password(), "pw ✓");
    EXPECT_EQ(In.SSHPassword(), "ssh pw");

    // The settings file form of the secret, for the export.
    EXPECT_EQ(UnscramblePassword(TConnectionParameters::ScrambledSecret(Path, "Password")), "pw ✓");

    // Emptying a secret removes its entry and its mark.
    In.SetSSHPassword(QString());
    // Only the SSH password was emptied, so the entry of the other password has to survive this
    // save, as the last check confirms.
    In.SaveToRegistry();
    EXPECT_EQ(InKeyring(Path, "SSHtunnelPassword"), "");
    EXPECT_FALSE(ValueNames(Path).contains(TConnectionParameters::SSHPasswordKeyringMarker()));
    EXPECT_EQ(InKeyring(Path, "Password"), "pw ✓");
}

TEST_F(SessionKeyring, ScrambledSessionLoadsAndMovesIntoTheKeyringOnSave)
{
    const QString Path = P("old");
    Used << Path;
    Store(Path, [](TAppSettings& S) { S.WriteString(asPassword, ScramblePassword("from before")); });
    TConnectionParameters In(Path);
    EXPECT_EQ(In.Password(), "from before");
    In.SaveToRegistry();
    EXPECT_EQ(Raw(Path, "Password"), "");
    EXPECT_EQ(InKeyring(Path, "Password"), "from before");

    // A scrambled value that arrives later next to the mark (an imported settings file) is the
    // newer secret and replaces the keyring's.
    Store(Path, [](TAppSettings& S) { S.WriteString(asPassword, ScramblePassword("imported")); });
    // The mark and a scrambled value exist side by side here. The export form must be the stored
    // value as it stands, not the keyring's "from before".
    EXPECT_EQ(TConnectionParameters::ScrambledSecret(Path, "Password"), Raw(Path, "Password"));
    TConnectionParameters Imported(Path);
    EXPECT_EQ(Imported.Password(), "imported");
    Imported.SaveToRegistry();
    EXPECT_EQ(Raw(Path, "Password"), "");
    EXPECT_EQ(InKeyring(Path, "Password"), "imported");
}

TEST_F(SessionKeyring, ForcedScrambledFormKeepsTheKeyringOut)
{
    TConnectionParameters::SetForceScrambledSecrets(true);
    const QString Path = P("portable");
    SaveSession(Path, "pw", "");
    EXPECT_EQ(UnscramblePassword(Raw(Path, "Password")), "pw");
    EXPECT_FALSE(ValueNames(Path).contains(TConnectionParameters::PasswordKeyringMarker()));
    EXPECT_EQ(InKeyring(Path, "Password"), "");
    EXPECT_EQ(TConnectionParameters::ScrambledSecret(Path, "Password"), Raw(Path, "Password"));
}

TEST_F(SessionKeyring, MovedAndDeletedSessionsTakeTheirEntriesAlong)
{
    TConnectionParameters Folder;
    Folder.SetSessionPath(P("F"));
    Folder.SetIsFolder(true);
    Folder.SaveToRegistry();
    const QString Old = P("F") + "\\db";
    SaveSession(Old, "pw", "ssh");
    const QString New = P("G") + "\\db";
    Used << New << New.toUpper();

    // Only the folder is named, so the move has to find the session below it and take both of its
    // secrets to the new path.
    TConnectionParameters::MoveSession(P("F"), P("G"));
    EXPECT_FALSE(Settings->SessionPathExists(Old));
    EXPECT_EQ(InKeyring(Old, "Password"), "");
    EXPECT_EQ(InKeyring(New, "Password"), "pw");
    EXPECT_EQ(InKeyring(New, "SSHtunnelPassword"), "ssh");
    EXPECT_EQ(TConnectionParameters(New).Password(), "pw");

    // A new letter case only: the entry stays where it is and still belongs to the session.
    TConnectionParameters::MoveSession(New, P("G") + "\\DB");
    // "db" and "DB" give the same lower-case keyring path. A move that stored the entry under the
    // new name and then cleared the old one would delete the secret it had just written.
    EXPECT_EQ(TConnectionParameters(P("G") + "\\DB").Password(), "pw");

    TConnectionParameters::DeleteSession(P("G"));
    EXPECT_FALSE(Settings->SessionPathExists(P("G")));
    EXPECT_EQ(InKeyring(New, "Password"), "");
    EXPECT_EQ(InKeyring(New, "SSHtunnelPassword"), "");
}

// --- No keyring at all ---------------------------------------------------------------------------

TEST_F(SessionParams, ChildWithoutKeyringFallsBackToScrambledValues)
{
    if (qgetenv(ChildEnv) != "none")
        GTEST_SKIP() << "runs as child process of SessionNoKeyring";
    // The scrambled form set by SetUp is switched off, so that the values below are scrambled
    // because no keyring answers and not because the test asked for it.
    TConnectionParameters::SetForceScrambledSecrets(false);
    // Fatal, because with a reachable keyring the following saves would put their secrets there
    // instead of testing the fallback.
    ASSERT_FALSE(TSecretStore().Available());

    TConnectionParameters Out;
    Out.SetSessionPath("s");
    Out.SetPassword("pw");
    Out.SetSSHPassword("ssh");
    Out.SaveToRegistry();
    EXPECT_EQ(UnscramblePassword(Raw("s", "Password")), "pw");
    EXPECT_EQ(UnscramblePassword(Raw("s", "SSHtunnelPassword")), "ssh");
    EXPECT_FALSE(ValueNames("s").contains(TConnectionParameters::PasswordKeyringMarker()));
    EXPECT_EQ(TConnectionParameters("s").Password(), "pw");

    // A session whose secret the keyring holds, while no keyring answers: it loads without the
    // secret, and saving it again keeps the mark, so the secret is there once the keyring is.
    Store("k", [](TAppSettings& S) {
        S.WriteString(asPassword, "");
        S.WriteString(TConnectionParameters::PasswordKeyringMarker(), "1");
    });
    TConnectionParameters In("k");
    EXPECT_EQ(In.Password(), "");
    In.SetHostname("other");
    // The empty password in this object means "not readable now", not "removed by the user". The
    // mark left by the load makes the difference, so a save after changing only the host must keep
    // it.
    In.SaveToRegistry();
    EXPECT_EQ(Raw("k", TConnectionParameters::PasswordKeyringMarker()), "1");
    EXPECT_EQ(Raw("k", "Password"), "");
    // A new secret replaces it, scrambled.
    In.SetPassword("new");
    In.SaveToRegistry();
    EXPECT_EQ(UnscramblePassword(Raw("k", "Password")), "new");
    EXPECT_FALSE(ValueNames("k").contains(TConnectionParameters::PasswordKeyringMarker()));

    // A session whose secret the keyring holds is not moved while no keyring answers: the entry
    // could not follow it, and the moved session would lose its password.
    Store("m", [](TAppSettings& S) {
        S.WriteString(asPassword, "");
        S.WriteString(TConnectionParameters::PasswordKeyringMarker(), "1");
    });
    // The move has to raise before it changes anything: afterwards the old session is still there
    // with its mark, and no part of the new one exists.
    EXPECT_THROW(TConnectionParameters::MoveSession("m", "n"), Exception);
    EXPECT_TRUE(Settings->SessionPathExists("m"));
    EXPECT_FALSE(Settings->SessionPathExists("n"));
    EXPECT_EQ(Raw("m", TConnectionParameters::PasswordKeyringMarker()), "1");

    // Moves and deletes still work on the settings.
    TConnectionParameters::MoveSession("s", "t");
    // This session's secret lies scrambled in the settings, so it travels with the values and
    // needs no keyring.
    EXPECT_EQ(TConnectionParameters("t").Password(), "pw");
    TConnectionParameters::DeleteSession("t");
    EXPECT_FALSE(Settings->SessionPathExists("t"));
}

TEST(SessionNoKeyring, FallsBackToScrambledValues)
{
    if (qEnvironmentVariableIsSet(ChildEnv))
        GTEST_SKIP();
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    // The address points to a socket that does not exist instead of being removed, because without
    // the variable GLib looks for the session bus in other places and might find one. Only the
    // child gets this environment; the keyring tests of this process keep their bus.
    Env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    Env.insert(ChildEnv, "none");
    QProcess Child;
    Child.setProcessEnvironment(Env);
    Child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same program again with a filter for the one test, so renaming that test or its
    // fixture requires changing this text too.
    Child.start(QCoreApplication::applicationFilePath(),
        {"--gtest_filter=SessionParams.ChildWithoutKeyringFallsBackToScrambledValues"});
    // Two minutes instead of Qt's default of 30 seconds, as the child may have to wait for keyring
    // time-outs. If it still runs after that, the test ends here and the QProcess destructor kills
    // it.
    ASSERT_TRUE(Child.waitForFinished(120000));
    const std::string Output = QString::fromLocal8Bit(Child.readAll()).toStdString();
    EXPECT_EQ(Child.exitCode(), 0) << Output;
    // Exit code 0 is not enough: the program also ends with 0 when the filter matches no test or
    // the test skips itself. Only the count of one passed test, together with no skipped one,
    // proves that the fallback was really tested.
    EXPECT_NE(Output.find("[  PASSED  ] 1 test"), std::string::npos) << Output;
    EXPECT_EQ(Output.find("[  SKIPPED ]"), std::string::npos) << Output;
}

} // namespace
