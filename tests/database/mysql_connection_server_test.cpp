// The MySQL/MariaDB connection against the MariaDB test server: connecting over TCP/IP and the
// socket, texts of several statements, errors, reconnecting after the server killed the session,
// an expired password, SSL with verification, the literal escaping under NO_BACKSLASH_ESCAPES,
// the time zone and LOCAL INFILE.
#include "database/mysql_server_support.h"
#include "platform/main_thread_queue.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <ctime>
#include <gtest/gtest.h>

namespace {

::testing::Environment* const Settings = ::testing::AddGlobalTestEnvironment(new TSettingsEnvironment);


// One session is followed from login to close. The state after SetActive(false) mirrors the checks
// at the start: a start time that was not 0 is 0 again, and the handle is gone.
TEST(MySQLConnectionServer, ConnectsOverTcpAndReadsTheSession)
{
    BRX_REQUIRE_MARIADB(server);
    auto connection = ConnectMariaDB(server);
    ASSERT_TRUE(connection->Active());
    EXPECT_GT(connection->ThreadId(), 0);
    EXPECT_TRUE(connection->IsUnicode());
    EXPECT_EQ(connection->CharacterSet(), QStringLiteral("utf8mb4"));
    // Read on the client library's scale of major * 10000 + minor * 100 + patch, the bound asks
    // for a server newer than 10.0.0; 10.6.5, for example, would be 100605.
    EXPECT_GT(connection->ServerVersionInt(), 100000);
    EXPECT_TRUE(connection->ServerVersionUntouched().contains(QStringLiteral("MariaDB")));
    EXPECT_FALSE(connection->ServerOS().isEmpty());
    EXPECT_TRUE(connection->Params().IsMariaDB());
    EXPECT_FALSE(connection->IsSSL());
    EXPECT_NE(connection->ConnectionStarted(), 0u);
    // Version gates of a current server.
    EXPECT_EQ(connection->GetSQLSpecifity(spKillQuery), QStringLiteral("KILL QUERY %d"));
    EXPECT_TRUE(connection->GetSQLSpecifity(spLockedTables).startsWith(QStringLiteral("SHOW OPEN TABLES FROM %s WHERE ")));
    // On a current server DATETIME, TIME and TIMESTAMP take a precision for fractions of a second,
    // as in DATETIME(6), so these entries must be marked as having a length.
    for (const TDBDatatype& type : connection->Datatypes()) {
        if (type.Index == dtDatetime || type.Index == dtTime || type.Index == dtTimestamp) {
            EXPECT_TRUE(type.HasLength) << type.Name.toStdString();
        }
    }

    const QStringList info = connection->LogLines(lcInfo);
    EXPECT_TRUE(info.contains(QStringLiteral("Connected. Thread-ID: %1").arg(connection->ThreadId())));
    EXPECT_TRUE(info.contains(QStringLiteral("Characterset: utf8mb4")));
    // Every string contains the empty one, so with an empty password the search would say nothing
    // about a leak into the log.
    if (!server.Password.isEmpty()) {
        EXPECT_FALSE(AnyLineContains(connection->LogLines(), server.Password));
    }

    connection->SetActive(false);
    EXPECT_FALSE(connection->Active());
    EXPECT_EQ(connection->Handle(), nullptr);
    EXPECT_EQ(connection->ConnectionStarted(), 0u);
    EXPECT_TRUE(AnyLineContains(connection->LogLines(lcInfo), QStringLiteral(" closed at ")));
}

TEST(MySQLConnectionServer, ConnectsOverTheSocket)
{
    BRX_REQUIRE_MARIADB(server);
    if (server.Socket.isEmpty())
        GTEST_SKIP() << "the test server has no socket";
    // Despite its name, ntMySQL_NamedPipe is the net type that takes the socket route here; the
    // account host read below confirms it.
    auto connection = ConnectMariaDB(server, ntMySQL_NamedPipe);
    ASSERT_TRUE(connection->Active());
    // A socket session comes from localhost, never over the network.
    EXPECT_TRUE(connection->Value(QStringLiteral("SELECT USER()")).endsWith(QStringLiteral("@localhost")));
}

// A query thread announces itself to the client library while it holds the connection; its
// log lines reach the main thread.
TEST(MySQLConnectionServer, AQueryThreadAnnouncesItselfToTheLibrary)
{
    BRX_REQUIRE_MARIADB(server);
    auto connection = ConnectMariaDB(server);
    connection->ClearLog();
    QString answer;
    // Both SetLockedByThread calls run on the worker itself, around its query, because
    // mysql_thread_init and mysql_thread_end act on the thread that calls them.
    std::unique_ptr<QThread> thread(QThread::create([&connection, &answer] {
        connection->SetLockedByThread(QThread::currentThread());
        answer = connection->Value(QStringLiteral("SELECT 40 + 2"));
        connection->SetLockedByThread(nullptr);
    }));
    thread->start();
    // The worker's log lines are handed to the main thread, so that thread must not simply block
    // in wait(). The join comes afterwards, when the worker has finished.
    MainThreadWait([&thread] { return thread->isFinished(); });
    thread->wait();
    // The worker writes answer without a lock. Reading it here is sound only because the thread
    // has been joined.
    EXPECT_EQ(answer, QStringLiteral("42"));
    const QStringList debug = connection->LogLines(lcDebug);
    EXPECT_TRUE(AnyLineContains(debug, QStringLiteral("mysql_thread_init, thread id #")));
    EXPECT_TRUE(AnyLineContains(debug, QStringLiteral("mysql_thread_end, thread id #")));
    EXPECT_EQ(connection->LockedByThread(), nullptr);
    // With the holder gone, the main thread can use the same connection again.
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT 1")), QStringLiteral("1"));
}

// Only the holding thread ends its use of the library; a release asked for by another thread
// leaves the holder and the library alone.
TEST(MySQLConnectionServer, AReleaseFromAnotherThreadLeavesTheHolderAlone)
{
    BRX_REQUIRE_MARIADB(server);
    auto connection = ConnectMariaDB(server);
    // The two flags pass control back and forth: marked tells the main thread that the worker
    // holds the connection, mayRelease lets the worker go on. They are atomic because both threads
    // touch them without a lock.
    std::atomic<bool> marked {false};
    std::atomic<bool> mayRelease {false};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        connection->SetLockedByThread(QThread::currentThread());
        marked = true;
        // The worker has to stay alive as the holder while the main thread tries its release; if
        // it ran on, the connection might already be free by then.
        while (!mayRelease)
            QThread::msleep(1);
        connection->SetLockedByThread(nullptr);
    }));
    thread->start();
    MainThreadWait([&marked] { return marked.load(); });
    // Cleared only once the worker has marked the connection, so the search below sees just what
    // the release attempt itself logs.
    connection->ClearLog();
    // This call comes from the main thread while the worker is the holder, so it must change
    // nothing: no library end is logged and LockedByThread() still names the worker.
    connection->SetLockedByThread(nullptr);
    EXPECT_FALSE(AnyLineContains(connection->LogLines(lcDebug), QStringLiteral("mysql_thread_end")));
    EXPECT_EQ(connection->LockedByThread(), thread.get());
    mayRelease = true;
    MainThreadWait([&thread] { return thread->isFinished(); });
    thread->wait();
    // The same call made by the holder does log the end. This counterpart shows that the earlier
    // check for a missing line was looking for the right text.
    EXPECT_TRUE(AnyLineContains(connection->LogLines(lcDebug), QStringLiteral("mysql_thread_end")));
    EXPECT_EQ(connection->LockedByThread(), nullptr);
}

TEST(MySQLConnectionServer, WrongPasswordFailsWithTheServersMessage)
{
    BRX_REQUIRE_MARIADB(server);
    auto params = MariaDBParams(server);
    params->SetPassword(QStringLiteral("not-the-password"));
    TLoggedMySQLConnection connection(std::move(params));
    try {
        connection.SetActive(true);
        // FAIL() returns from the test, so the checks after the catch block only run for a refused
        // login.
        FAIL() << "connected";
    } catch (const EDatabaseError& E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("Access denied"))) << E.Message().toStdString();
        // A refused login carries its reason in the message alone and leaves the code at 0, unlike
        // the cancelled password change further down, which reports 1820.
        EXPECT_EQ(E.ErrorCode(), 0u);
    }
    EXPECT_FALSE(connection.Active());
    EXPECT_EQ(connection.Handle(), nullptr);
    EXPECT_FALSE(AnyLineContains(connection.LogLines(), QStringLiteral("not-the-password")));
}

TEST(MySQLConnectionServer, ErrorsCarryTheStatementNumberAndTheCodeOnlyForTheFirst)
{
    BRX_REQUIRE_MARIADB(server);
    auto connection = ConnectMariaDB(server);
    // Prefix is the start of the expected message and ErrorCode what the exception itself reports.
    // The two differ on purpose: from the second statement on, the server's number appears only in
    // the text and the code is 0.
    struct TCase {
        const char* SQL;
        const char* Prefix;
        uint32_t ErrorCode;
    };
    // 1064 is the server's syntax error and 1146 its missing table. In the last case two SELECTs
    // succeed first, so the failure is counted as statement #3.
    const TCase cases[] = {
        {"SELEKT 1", "SQL Error (1064): ", 1064},
        {"SELECT 1; SELEKT 2", "SQL Error (1064) in statement #2: ", 0},
        {"SELECT 1; SELECT 2; SELECT * FROM brx_no_such_db.brx_no_such_table", "SQL Error (1146) in statement #3: ", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.SQL);
        // Without clearing, an error line left by an earlier case could satisfy the log check of
        // this one.
        connection->ClearLog();
        try {
            // The results are asked for with true; otherwise the checks that none remain after the
            // error would hold trivially.
            connection->Query(QString::fromUtf8(c.SQL), true);
            // ADD_FAILURE() does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError& E) {
            EXPECT_TRUE(E.Message().startsWith(QString::fromUtf8(c.Prefix))) << E.Message().toStdString();
            EXPECT_EQ(E.ErrorCode(), c.ErrorCode);
            EXPECT_TRUE(connection->LogLines(lcError).contains(E.Message()));
        }
        // The results kept before the failing statement are dropped.
        EXPECT_EQ(connection->ResultCount(), 0);
        EXPECT_TRUE(connection->GetLastResults().empty());
    }
    // The session goes on.
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT 7")), QStringLiteral("7"));
}

// Gives each test a database of its own, created and dropped through Admin. Admin is a session
// apart from the one under test, so it can kill that session or drop its database from outside and
// still clean up afterwards.
class MySQLDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BRX_REQUIRE_MARIADB(server);
        Server = server;
        Admin = ConnectMariaDB(Server);
        DbName = TestObjectName(QStringLiteral("brx_conn"));
        // A database left over from an aborted run would make the CREATE fail, so it is dropped
        // first.
        Admin->Query(QStringLiteral("DROP DATABASE IF EXISTS ") + Admin->QuoteIdent(DbName));
        Admin->Query(QStringLiteral("CREATE DATABASE ") + Admin->QuoteIdent(DbName));
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp was skipped or failed, and then Admin may
        // still be null.
        if (Admin)
            Admin->Query(QStringLiteral("DROP DATABASE IF EXISTS ") + Admin->QuoteIdent(DbName));
    }
    TTestServer Server;
    std::unique_ptr<TLoggedMySQLConnection> Admin;
    QString DbName;
};

TEST_F(MySQLDatabaseTest, MultiStatementTextsCountResultsAndRows)
{
    auto connection = ConnectMariaDB(Server);
    connection->SetDatabase(DbName);
    const QString text = QStringLiteral(
        "CREATE TEMPORARY TABLE brx_multi (a INT); INSERT INTO brx_multi VALUES (1), (2), (3); SELECT a FROM brx_multi; "
        "UPDATE brx_multi SET a = a + 10 WHERE a > 1; SELECT 'x' UNION SELECT 'y'");
    connection->Query(text, true);
    // Only the two SELECTs give results. The rows found are 3 + 2 = 5, and the rows affected are 3
    // inserted plus the 2 updated ones (2 and 3 become 12 and 13), also 5.
    EXPECT_EQ(connection->ResultCount(), 2);
    EXPECT_EQ(connection->RowsFound(), 5);
    EXPECT_EQ(connection->RowsAffected(), 5);
    auto results = connection->GetLastResults();
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]->RecordCount(), 3);
    EXPECT_EQ(results[1]->RecordCount(), 2);
    // Each kept result carries the whole text that was sent, not just the statement it came from.
    EXPECT_EQ(results[0]->SQL(), text);
    EXPECT_EQ(results[1]->Col(0), QStringLiteral("x"));

    // Without keeping results, rows are still counted.
    connection->Query(QStringLiteral("SELECT 1; SELECT 2 UNION SELECT 3"), false);
    EXPECT_EQ(connection->ResultCount(), 0);
    // One row from the first SELECT and two from the UNION make 3, although no result was kept.
    EXPECT_EQ(connection->RowsFound(), 3);
    EXPECT_TRUE(connection->GetLastResults().empty());
}

TEST_F(MySQLDatabaseTest, UseIsFollowedOnlyAsTheFirstStatement)
{
    auto connection = ConnectMariaDB(Server);
    int changes = 0;
    connection->SetOnDatabaseChanged([&changes](TDBConnection*, const QString&) { ++changes; });
    // The server does run this USE, but Database() follows only a leading one, so it stays empty
    // and the handler is not called.
    connection->Query(QStringLiteral("SELECT 1; USE ") + connection->QuoteIdent(DbName));
    EXPECT_EQ(connection->Database(), QString());
    EXPECT_EQ(changes, 0);
    // Lower case and a quoted name: the keyword must be recognised in either case, and the name
    // must come out without its quotes to equal DbName.
    connection->Query(QStringLiteral("use ") + connection->QuoteIdent(DbName) + QStringLiteral("; SELECT 1"));
    EXPECT_EQ(connection->Database(), DbName);
    EXPECT_EQ(changes, 1);
}

TEST_F(MySQLDatabaseTest, ReconnectsAfterTheServerKilledTheSessionAndSelectsTheDatabaseAgain)
{
    auto connection = ConnectMariaDB(Server);
    int connects = 0;
    // Set after the first connect, so the expected count of 1 stands for the reconnect alone.
    connection->SetOnConnected([&connects](TDBConnection*, const QString&) { ++connects; });
    connection->SetDatabase(DbName);
    // Has to be read before the kill, because the reconnect brings a new thread ID.
    const int64_t oldId = connection->ThreadId();

    Admin->Query(QStringLiteral("KILL CONNECTION %1").arg(oldId));

    // This single call must notice the lost session, connect again and select the database before
    // the statement runs. Without the last step the new session would have no database and the
    // answer would be NULL.
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT DATABASE()")), DbName);
    EXPECT_TRUE(connection->Active());
    EXPECT_NE(connection->ThreadId(), oldId);
    EXPECT_EQ(connection->Database(), DbName);
    EXPECT_EQ(connects, 1);
}

TEST_F(MySQLDatabaseTest, ReconnectToADroppedDatabaseSelectsNone)
{
    auto connection = ConnectMariaDB(Server);
    const QString doomed = DbName + QStringLiteral("_gone");
    Admin->Query(QStringLiteral("CREATE DATABASE ") + Admin->QuoteIdent(doomed));
    connection->SetDatabase(doomed);
    QStringList changes;
    // Installed after SetDatabase, so the list holds only what the reconnect reports.
    connection->SetOnDatabaseChanged([&changes](TDBConnection*, const QString& Db) { changes << Db; });
    // The database has to be gone before the session is killed; otherwise the reconnect could
    // still select it.
    Admin->Query(QStringLiteral("DROP DATABASE ") + Admin->QuoteIdent(doomed));
    Admin->Query(QStringLiteral("KILL CONNECTION %1").arg(connection->ThreadId()));

    EXPECT_TRUE(connection->Ping(true));
    EXPECT_EQ(connection->Database(), QString());
    // Exactly one change is reported, to an empty name, so a listener learns that no database is
    // selected any more.
    EXPECT_EQ(changes, QStringList {QString()});
}

TEST_F(MySQLDatabaseTest, LocalInfileServesOnlyTheGrantedFile)
{
    auto connection = ConnectMariaDB(Server);
    // Fatal, because without LOCAL INFILE support the refusals below could come from that and not
    // from the grant.
    ASSERT_TRUE(connection->LocalInfileAvailable());
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("chosen.txt"));
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    // Both files hold the same three rows, so a refusal can only depend on which file is named.
    for (const QString& name : {chosen, other}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("1\n2\n3\n");
    }
    connection->SetDatabase(DbName);
    connection->Query(QStringLiteral("CREATE TABLE brx_infile (a INT)"));
    // EscapeString returns the literal with its quotes, so the path goes into the statement with
    // none added here.
    auto load = [&connection](const QString& File) {
        connection->Query(QStringLiteral("LOAD DATA LOCAL INFILE ") + connection->EscapeString(File)
            + QStringLiteral(" INTO TABLE brx_infile"));
    };

    // Nothing granted: a server's request is refused by the client.
    try {
        load(chosen);
        ADD_FAILURE() << "the file was served";
    } catch (const EDatabaseError& E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("which was not chosen for this import"))) << E.Message().toStdString();
    }
    connection->GrantLocalInfile(chosen);
    // Another file than the one granted is refused as well.
    EXPECT_THROW(load(other), EDatabaseError);
    // The refused request for the other file has not used up the grant; the chosen file can still
    // be loaded.
    load(chosen);
    EXPECT_EQ(connection->RowsAffected(), 3);
    connection->RevokeLocalInfile();
    EXPECT_THROW(load(chosen), EDatabaseError);
    // Three rows are those of the one accepted load, so none of the three refused ones left
    // anything in the table. The query also shows that the session outlives the refusals.
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT COUNT(*) FROM brx_infile")), QStringLiteral("3"));
}

// An account whose password has expired: the handler's new password is set, logged masked and
// kept for the next connect.
class MySQLExpiredPasswordTest : public MySQLDatabaseTest {
protected:
    void SetUp() override
    {
        MySQLDatabaseTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function. Without this
        // check the code below would go on and use Admin, which may be null.
        if (IsSkipped() || HasFatalFailure())
            return;
        Account = TestObjectName(QStringLiteral("brx_expired"));
        Admin->Query(QStringLiteral("DROP USER IF EXISTS ") + Admin->EscapeString(Account) + QStringLiteral("@'%'"));
        // PASSWORD EXPIRE lets the account log in with old-secret, but the server then rejects
        // ordinary statements until a new password is set.
        Admin->Query(QStringLiteral("CREATE USER ") + Admin->EscapeString(Account) + QStringLiteral("@'%' IDENTIFIED BY 'old-secret' PASSWORD EXPIRE"));
    }
    void TearDown() override
    {
        // The handler outlives a single test, while the lambdas below capture locals of the test
        // body by reference. It must be cleared before a later test could call it.
        PasswordChangeHandler() = nullptr;
        if (Admin)
            Admin->Query(QStringLiteral("DROP USER IF EXISTS ") + Admin->EscapeString(Account) + QStringLiteral("@'%'"));
        MySQLDatabaseTest::TearDown();
    }
    // Returns the connection still closed, so a test decides when to connect and can catch what
    // SetActive(true) throws.
    std::unique_ptr<TLoggedMySQLConnection> AccountConnection()
    {
        auto params = MariaDBParams(Server);
        params->SetUsername(Account);
        params->SetPassword(QStringLiteral("old-secret"));
        return std::make_unique<TLoggedMySQLConnection>(std::move(params));
    }
    QString Account;
};

TEST_F(MySQLExpiredPasswordTest, TheNewPasswordIsSetMaskedAndUsedForTheNextConnect)
{
    // The quote, the backslash and the double quote would break a badly escaped SET PASSWORD. The
    // plain start n3w is what the log checks look for: escaping leaves it unchanged, whereas a
    // search for the whole password would miss an escaped copy.
    const QString newPassword = QStringLiteral("n3w'Pa\\ss\"wd");
    QString heading;
    // Returning true accepts the request with NewPassword filled in; the cancelling test returns
    // false instead.
    PasswordChangeHandler() = [&](TPasswordChangeRequest& Request) {
        heading = Request.Heading;
        Request.NewPassword = newPassword;
        return true;
    };
    auto connection = AccountConnection();
    connection->SetActive(true);
    EXPECT_TRUE(connection->Active());
    // 1820 is the server's error for an account that must change its password first.
    EXPECT_TRUE(heading.contains(QStringLiteral("1820"))) << heading.toStdString();
    // The parameters must take over the new password, since the server no longer accepts
    // old-secret at the next login.
    EXPECT_EQ(connection->Params().Password(), newPassword);
    EXPECT_TRUE(connection->LogLines(lcSQL).contains(QStringLiteral("SET PASSWORD=PASSWORD('********')")));
    EXPECT_FALSE(AnyLineContains(connection->LogLines(), QStringLiteral("n3w")));
    EXPECT_FALSE(connection->LastQuerySQL().contains(QStringLiteral("n3w")));
    EXPECT_GT(connection->ThreadId(), 0);
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT 1")), QStringLiteral("1"));

    // A reconnect logs in with the new password.
    connection->SetActive(false);
    connection->SetActive(true);
    EXPECT_TRUE(connection->Active());
}

TEST_F(MySQLExpiredPasswordTest, CancellingTheDialogFailsWithTheServersError)
{
    bool asked = false;
    PasswordChangeHandler() = [&asked](TPasswordChangeRequest&) {
        asked = true;
        return false;
    };
    auto connection = AccountConnection();
    try {
        connection->SetActive(true);
        FAIL() << "connected";
    } catch (const EDatabaseError& E) {
        EXPECT_EQ(E.ErrorCode(), 1820u);
    }
    // Proves that the failure went through the handler and did not happen before it was asked.
    EXPECT_TRUE(asked);
    // A cancelled change must leave the stored password as it was, because the account on the
    // server still has the old one.
    EXPECT_EQ(connection->Params().Password(), QStringLiteral("old-secret"));
}

// SSL with the test CA: the server's certificate is verified.
TEST(MySQLConnectionServer, SslWithTheTestCaVerifiesTheServer)
{
    BRX_REQUIRE_MARIADB(server);
    const QString ca = QString::fromLocal8Bit(qgetenv("BRX_TEST_SSL_CA"));
    if (ca.isEmpty()) {
        // On CI a missing CA counts as a failure, so the SSL check cannot silently drop out there;
        // elsewhere the test is only skipped.
        if (RunningUnderCI())
            FAIL() << "BRX_TEST_SSL_CA is not set";
        GTEST_SKIP() << "BRX_TEST_SSL_CA is not set";
    }
    {
        auto params = MariaDBParams(server);
        params->SetWantSSL(true);
        params->SetSSLCACertificate(ca);
        TLoggedMySQLConnection connection(std::move(params));
        connection.SetActive(true);
        EXPECT_TRUE(connection.IsSSL());
        EXPECT_TRUE(connection.LogLines(lcInfo).contains(QStringLiteral("SSL parameters successfully set.")));
        EXPECT_FALSE(connection.Value(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'")).isEmpty());
    }

    // With the client's own certificate and key as well.
    const QString clientCert = QString::fromLocal8Bit(qgetenv("BRX_TEST_SSL_CLIENT_CERT"));
    const QString clientKey = QString::fromLocal8Bit(qgetenv("BRX_TEST_SSL_CLIENT_KEY"));
    // This part needs both files and is left out without a message if either variable is unset or
    // empty.
    if (!clientCert.isEmpty() && !clientKey.isEmpty()) {
        auto params = MariaDBParams(server);
        params->SetWantSSL(true);
        params->SetSSLCACertificate(ca);
        params->SetSSLCertificate(clientCert);
        params->SetSSLPrivateKey(clientKey);
        TLoggedMySQLConnection connection(std::move(params));
        connection.SetActive(true);
        EXPECT_TRUE(connection.IsSSL());
    }

    // A CA that did not sign the server's certificate: no connection.
    QTemporaryDir dir;
    const QString otherCa = dir.filePath(QStringLiteral("other-ca.pem"));
    QProcess openssl;
    // Makes a self-signed CA valid for one day. With -nodes the key gets no passphrase, so openssl
    // does not stop to ask for one.
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                                 QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=Brindlex other CA"),
                                                 QStringLiteral("-keyout"), dir.filePath(QStringLiteral("other-ca.key")),
                                                 QStringLiteral("-out"), otherCa});
    // Waits up to 60 seconds. It also returns false if openssl could not be started.
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    auto params = MariaDBParams(server);
    params->SetWantSSL(true);
    params->SetSSLCACertificate(otherCa);
    TLoggedMySQLConnection connection(std::move(params));
    // Apart from the CA the parameters are those of the first connection, so the refusal shows
    // that the certificate is really checked against the given CA.
    EXPECT_THROW(connection.SetActive(true), EDatabaseError);
    EXPECT_FALSE(connection.Active());
}

// Awkward texts survive escaping and the server's reading, with and without NO_BACKSLASH_ESCAPES.
TEST(MySQLConnectionServer, EscapedLiteralsRoundTripInBothSqlModes)
{
    BRX_REQUIRE_MARIADB(server);
    auto connection = ConnectMariaDB(server);
    const QStringList texts = {
        QStringLiteral("it's"),
        QStringLiteral("back\\slash"),
        QStringLiteral("\\'"),
        QStringLiteral("''\\\\''"),
        QStringLiteral("trailing\\"),
        QStringLiteral("line\r\nbreak"),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("byte"),
        QStringLiteral("100% _wild_"),
        QStringLiteral("\"double\" `tick`"),
        QStringLiteral("Ünïcödé ✓ 𝄞"),
        QStringLiteral("\x1a ctrl-z"),
    };
    // Taking NO_BACKSLASH_ESCAPES out of the session's own modes makes the default passes truly
    // run without it, even if the server is configured with it. The other modes are kept.
    QStringList modes = connection->Value(QStringLiteral("SELECT @@SESSION.sql_mode")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    modes.removeAll(QStringLiteral("NO_BACKSLASH_ESCAPES"));
    const QString mode = modes.join(QLatin1Char(','));
    // The third pass goes back to the default, so switching the mode off must be noticed as well
    // as switching it on.
    for (bool noBackslash : {false, true, false}) {
        SCOPED_TRACE(noBackslash ? "NO_BACKSLASH_ESCAPES" : "default");
        const QString wanted = noBackslash ? (modes + QStringList {QStringLiteral("NO_BACKSLASH_ESCAPES")}).join(QLatin1Char(',')) : mode;
        connection->Query(QStringLiteral("SET SESSION sql_mode=") + connection->EscapeString(wanted));
        // The connection has to follow the SET just sent, because EscapeString depends on it: by
        // default back\slash must be sent with its backslash doubled, while under
        // NO_BACKSLASH_ESCAPES a doubled one would come back as two.
        EXPECT_EQ(connection->NoBackslashEscapes(), noBackslash);
        for (const QString& text : texts) {
            EXPECT_EQ(connection->Value(QStringLiteral("SELECT ") + connection->EscapeString(text)), text) << text.toStdString();
        }
    }
}

TEST(MySQLConnectionServer, SendsTheLocalTimeZone)
{
    BRX_REQUIRE_MARIADB(server);
    const QByteArray oldTz = qgetenv("TZ");
    // qgetenv gives an empty value both for an unset TZ and for an empty one, so whether it was
    // set is remembered separately for the restore at the end.
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    struct TCase {
        const char* Zone;
        const char* Offset;
    };
    // A half-hour offset, zero and a negative one. None of these zones has daylight saving time,
    // so the expected offsets do not depend on the day of the run.
    for (const TCase& c : {TCase {"Asia/Kolkata", "+05:30"}, TCase {"UTC", "-00:00"}, TCase {"America/Caracas", "-04:00"}}) {
        SCOPED_TRACE(c.Zone);
        qputenv("TZ", c.Zone);
        // Makes the C library read the changed TZ; it has to happen before the connection works
        // out its offset.
        tzset();
        auto params = MariaDBParams(server);
        params->SetLocalTimeZone(true);
        TLoggedMySQLConnection connection(std::move(params));
        connection.SetActive(true);
        const QString offset = QString::fromLatin1(c.Offset);
        EXPECT_TRUE(connection.LogLines(lcSQL).contains(QStringLiteral("SET time_zone='") + offset + QStringLiteral("'")));
        // The server writes the zero offset as +00:00.
        EXPECT_EQ(connection.Value(QStringLiteral("SELECT @@SESSION.time_zone")), offset == QLatin1String("-00:00") ? QStringLiteral("+00:00") : offset);
    }
    // TZ belongs to the whole process, so later tests would otherwise run in the last zone of the
    // loop.
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}

} // namespace
