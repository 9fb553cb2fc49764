// The PostgreSQL connection against the PostgreSQL test server: connecting and the session set-up,
// a password with quote and backslash, statement_timeout, texts of several statements and an
// error in the second, search_path switching, a session the server ends, COPY states, SSL and
// non-ASCII texts.
#include "database/pg_server_support.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

::testing::Environment* const Settings = ::testing::AddGlobalTestEnvironment(new TSettingsEnvironment);

// A variable that is not set gives an empty text, which the SSL test uses to decide whether it can
// run.
QString Env(const char* Name)
{
    return QString::fromLocal8Bit(qgetenv(Name));
}

// Expects Query to fail and gives the error.
EDatabaseError QueryError(TPgConnection& Connection, const QString& SQL)
{
    // The query asks for its results to be kept, so that a caller can check that none remain after
    // the error.
    try {
        Connection.Query(SQL, true);
    } catch (const EDatabaseError& E) {
        return E;
    }
    ADD_FAILURE() << "no error for " << SQL.toStdString();
    // The failure is already recorded; the empty error lets the caller go on, and its checks of
    // the message then fail as well.
    return EDatabaseError(QString());
}

TEST(PgConnectionServer, ConnectsToThePostgresDatabaseAndSetsTheSessionUp)
{
    BRX_REQUIRE_POSTGRESQL(server);
    auto params = PostgreSQLParams(server);
    // The timeout is given in seconds and sent in milliseconds: 30 becomes SET statement_timeout
    // TO 30000, which the server shows as 30s.
    params->SetQueryTimeout(30);
    TLoggedPgConnection connection(std::move(params));
    connection.SetActive(true);
    ASSERT_TRUE(connection.Active());
    EXPECT_TRUE(connection.IsUnicode());
    EXPECT_EQ(connection.Value(QStringLiteral("SELECT current_database()")), QStringLiteral("postgres"));
    EXPECT_EQ(connection.Value(QStringLiteral("SHOW client_encoding")), QStringLiteral("UTF8"));
    EXPECT_EQ(connection.Value(QStringLiteral("SHOW application_name")), QStringLiteral("Brindlex"));
    EXPECT_EQ(connection.Value(QStringLiteral("SHOW statement_timeout")), QStringLiteral("30s"));
    // For PostgreSQL the thread ID is the process ID of the server's backend, the number that
    // pg_terminate_backend takes in the reconnect test.
    EXPECT_EQ(QString::number(connection.ThreadId()), connection.Value(QStringLiteral("SELECT pg_backend_pid()")));
    EXPECT_GT(connection.ServerVersionInt(), 90000);
    EXPECT_TRUE(connection.ServerVersionUntouched().startsWith(QStringLiteral("PostgreSQL ")));
    EXPECT_EQ(connection.Parameters()->ServerVersion(), connection.ServerVersionUntouched());
    EXPECT_NE(connection.ConnectionStarted(), 0u);
    EXPECT_EQ(connection.LastErrorCode(), 0u);

    const QStringList sql = connection.LogLines(lcSQL);
    EXPECT_TRUE(sql.contains(QStringLiteral("SET statement_timeout TO 30000")));
    EXPECT_TRUE(sql.contains(QStringLiteral("SELECT NOW()")));
    EXPECT_TRUE(connection.LogLines(lcInfo).contains(QStringLiteral("Connected. Thread-ID: %1").arg(connection.ThreadId())));
    // Searches the log of all categories, since the password could slip into a debug line as
    // easily as into an SQL line.
    EXPECT_FALSE(AnyLineContains(connection.LogLines(), server.Password));

    connection.SetActive(false);
    EXPECT_FALSE(connection.Active());
    EXPECT_EQ(connection.Handle(), nullptr);
    // The start time goes back to 0 on closing, so a value other than 0 marks a running session.
    EXPECT_EQ(connection.ConnectionStarted(), 0u);
    EXPECT_TRUE(AnyLineContains(connection.LogLines(lcInfo), QStringLiteral(" closed at ")));
}

TEST(PgConnectionServer, APasswordWithQuoteAndBackslashConnects)
{
    BRX_REQUIRE_POSTGRESQL(server);
    auto admin = ConnectPostgreSQL(server);
    const QString role = TestObjectName(QStringLiteral("brx_quote_role"));
    // Quote, backslash and blank are the characters with a special meaning in a libpq connection
    // string. The password passes two ways of quoting, as an SQL literal when the role is created
    // and as a parameter when connecting, and the login succeeds only if both give the server the
    // same text.
    const QString password = QStringLiteral("it's a \\ pass'\\'word");
    // Clears a role that an aborted run left behind, as CREATE ROLE would fail on it.
    admin->Query(QStringLiteral("DROP ROLE IF EXISTS ") + admin->QuoteIdent(role));
    admin->Query(QStringLiteral("CREATE ROLE ") + admin->QuoteIdent(role) + QStringLiteral(" LOGIN PASSWORD ") + admin->EscapeString(password));
    auto params = PostgreSQLParams(server);
    params->SetUsername(role);
    params->SetPassword(password);
    TLoggedPgConnection connection(std::move(params));
    EXPECT_NO_THROW(connection.SetActive(true));
    EXPECT_TRUE(connection.Active());
    // Without a session this query would only add a second error to the one already reported.
    if (connection.Active()) {
        EXPECT_EQ(connection.Value(QStringLiteral("SELECT current_user")), role);
    }
    EXPECT_FALSE(AnyLineContains(connection.LogLines(), password));
    connection.SetActive(false);

    // The wrong password is refused with libpq's text.
    auto wrong = PostgreSQLParams(server);
    wrong->SetUsername(role);
    // The right password cut off before its second quote. Were it accepted, the role would have
    // been stored with a shortened password. The test needs a server that asks for passwords; with
    // trust authentication this login would succeed.
    wrong->SetPassword(QStringLiteral("it's a \\ pass"));
    TLoggedPgConnection refused(std::move(wrong));
    try {
        refused.SetActive(true);
        ADD_FAILURE() << "connected with a wrong password";
    } catch (const EDatabaseError& E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("password authentication failed"))) << E.Message().toStdString();
        // The code is 0 here although connecting failed, so the message and not the number tells
        // what happened.
        EXPECT_EQ(E.ErrorCode(), 0u);
    }
    EXPECT_FALSE(refused.Active());
    admin->Query(QStringLiteral("DROP ROLE ") + admin->QuoteIdent(role));
}

TEST(PgConnectionServer, StatementTimeoutEndsALongStatement)
{
    BRX_REQUIRE_POSTGRESQL(server);
    auto params = PostgreSQLParams(server);
    // One second against a sleep of five, so the server ends the statement long before it would
    // finish by itself.
    params->SetQueryTimeout(1);
    TLoggedPgConnection connection(std::move(params));
    connection.SetActive(true);
    const EDatabaseError error = QueryError(connection, QStringLiteral("SELECT pg_sleep(5)"));
    EXPECT_TRUE(error.Message().contains(QStringLiteral("statement timeout"))) << error.Message().toStdString();
    EXPECT_EQ(error.ErrorCode(), 0u);
    EXPECT_TRUE(connection.LogLines(lcError).contains(error.Message()));
    // The session goes on.
    EXPECT_EQ(connection.Value(QStringLiteral("SELECT 7")), QStringLiteral("7"));
}

TEST(PgConnectionServer, TextsOfSeveralStatementsCountRowsAndKeepTheirResults)
{
    BRX_REQUIRE_POSTGRESQL(server);
    auto connection = ConnectPostgreSQL(server);
    // One row from the first statement and two from the second: two results are kept and three
    // rows found. Nothing was changed, so the affected rows stay at 0.
    const QString text = QStringLiteral("SELECT 1; SELECT 2, 3 UNION ALL SELECT 4, 5");
    connection->Query(text, true);
    EXPECT_EQ(connection->ResultCount(), 2);
    EXPECT_EQ(connection->RowsFound(), 3);
    EXPECT_EQ(connection->RowsAffected(), 0);
    auto results = connection->GetLastResults();
    ASSERT_EQ(results.size(), 2u);
    // The text is sent as a whole and not cut into statements, which is why both results carry all
    // of it.
    EXPECT_EQ(results[0]->SQL(), text);
    EXPECT_EQ(results[1]->SQL(), text);
    EXPECT_EQ(results[0]->Col(0), QStringLiteral("1"));
    EXPECT_EQ(results[1]->ColumnCount(), 2);
    EXPECT_EQ(results[1]->RecordCount(), 2);

    // Without keeping, rows are still counted; statements without result count affected rows.
    connection->Query(QStringLiteral("CREATE TEMP TABLE brx_rows (n int); INSERT INTO brx_rows SELECT generate_series(1, 3); "
                                     "UPDATE brx_rows SET n = n + 1 WHERE n > 1; SELECT * FROM brx_rows"));
    EXPECT_EQ(connection->ResultCount(), 0);
    // The insert adds 3 rows and the update changes the 2 with n above 1, which makes 5. The final
    // SELECT counts only towards the rows found, 3, and its result is not kept.
    EXPECT_EQ(connection->RowsAffected(), 5);
    EXPECT_EQ(connection->RowsFound(), 3);
}

TEST(PgConnectionServer, AnErrorInTheSecondStatementRaisesLibpqsMessageAndDropsTheResults)
{
    BRX_REQUIRE_POSTGRESQL(server);
    auto connection = ConnectPostgreSQL(server);
    // A kept result from an earlier query shows that a failing one drops the old results too, and
    // not only its own.
    connection->Query(QStringLiteral("SELECT 1"), true);
    ASSERT_EQ(connection->ResultCount(), 1);
    // The error stands in the middle, so a good statement comes before it and one that is not run
    // any more comes after it.
    const EDatabaseError error = QueryError(*connection, QStringLiteral("SELECT 1; SELECT * FROM brx_no_such_table; SELECT 3"));
    EXPECT_TRUE(error.Message().contains(QStringLiteral("\"brx_no_such_table\" does not exist"))) << error.Message().toStdString();
    // The server's message is passed on without a prefix of the program.
    EXPECT_FALSE(error.Message().startsWith(QStringLiteral("SQL Error")));
    EXPECT_EQ(error.ErrorCode(), 0u);
    EXPECT_EQ(connection->ResultCount(), 0);
    EXPECT_TRUE(connection->LastRawResults().empty());
    EXPECT_TRUE(connection->GetLastResults().empty());
    EXPECT_EQ(connection->LogLines(lcError).last(), error.Message());
    // Nothing is left pending on the session.
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT 'next'")), QStringLiteral("next"));
}

TEST(PgConnectionServer, AnErrorEchoingAPasswordStatementShowsNoPassword)
{
    BRX_REQUIRE_POSTGRESQL(server);
    auto connection = ConnectPostgreSQL(server);
    // libpq quotes the failing line of the statement in its message.
    const EDatabaseError error = QueryError(*connection, QStringLiteral("CREATE ROLE brx_no_role PASSWORD 'Brx-s3cr3t-pw' BOGUS"));
    // The unknown word behind the password must still be in the message. This shows that only the
    // password was taken out and the rest of the text kept.
    EXPECT_TRUE(error.Message().contains(QStringLiteral("BOGUS"))) << error.Message().toStdString();
    EXPECT_FALSE(error.Message().contains(QStringLiteral("s3cr3t"))) << error.Message().toStdString();
    EXPECT_FALSE(AnyLineContains(connection->LogLines(), QStringLiteral("s3cr3t")));
}

TEST(PgConnectionServer, SwitchesTheSearchPathAndFollowsTheUsersOwnSwitches)
{
    BRX_REQUIRE_POSTGRESQL(server);
    auto connection = ConnectPostgreSQL(server);
    // One name needs no quoting; the other has blanks and capitals and works only if it is quoted
    // wherever it goes into a statement.
    const QString one = TestObjectName(QStringLiteral("brx_schema_one"));
    const QString two = TestObjectName(QStringLiteral("Brx Schema Two"));
    connection->Query(QStringLiteral("DROP SCHEMA IF EXISTS ") + connection->QuoteIdent(one) + QStringLiteral(", ")
        + connection->QuoteIdent(two) + QStringLiteral(" CASCADE"));
    connection->Query(QStringLiteral("CREATE SCHEMA ") + connection->QuoteIdent(one) + QStringLiteral("; CREATE SCHEMA ")
        + connection->QuoteIdent(two));
    QStringList changes;
    // Set after connecting, so the list records only the switches made in this test.
    connection->SetOnDatabaseChanged([&changes](TDBConnection*, const QString& Database) { changes << Database; });

    connection->SetDatabase(one);
    EXPECT_EQ(connection->Database(), one);
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT current_schema()")), one);
    // Choosing a schema keeps public behind it, so that objects there are still found without a
    // prefix. Choosing public itself gives just public, as checked further down, and does not name
    // it twice.
    EXPECT_EQ(connection->Value(QStringLiteral("SHOW search_path")), one + QStringLiteral(", public"));
    connection->Query(QStringLiteral("CREATE TABLE brx_in_one (n int)"));
    // An unqualified CREATE TABLE goes into the first schema of the path, which proves the switch
    // on the server's side.
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT table_schema FROM information_schema.tables WHERE table_name = 'brx_in_one'")), one);

    // A user's own switch, with a quoted name.
    connection->Query(QStringLiteral("set search_path to ") + connection->QuoteIdent(two));
    // The switch was made by a plain statement, and the connection has to notice it to keep
    // Database() in step with the session.
    EXPECT_EQ(connection->Database(), two);
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT current_schema()")), two);

    // A text that fails is rolled back with its switch: the current schema stays.
    QueryError(*connection, QStringLiteral("SET search_path TO ") + connection->QuoteIdent(one) + QStringLiteral("; SELECT * FROM brx_nothing_here"));
    EXPECT_EQ(connection->Database(), two);
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT current_schema()")), two);

    connection->SetDatabase(QStringLiteral("public"));
    EXPECT_EQ(connection->Value(QStringLiteral("SHOW search_path")), QStringLiteral("public"));
    // Three entries: the switch by statement is reported like the two by SetDatabase, and the one
    // that was rolled back is not reported at all.
    EXPECT_EQ(changes, (QStringList {one, two, QStringLiteral("public")}));

    connection->Query(QStringLiteral("DROP SCHEMA ") + connection->QuoteIdent(one) + QStringLiteral(", ") + connection->QuoteIdent(two)
        + QStringLiteral(" CASCADE"));
}

TEST(PgConnectionServer, ASessionEndedByTheServerIsNoticedByPingAndReconnected)
{
    BRX_REQUIRE_POSTGRESQL(server);
    // A second session is needed to end the first from outside; it also creates and drops the
    // schema, so it must stay alive to the end.
    auto admin = ConnectPostgreSQL(server);
    auto connection = ConnectPostgreSQL(server);
    const QString schema = TestObjectName(QStringLiteral("brx_reconnect"));
    admin->Query(QStringLiteral("DROP SCHEMA IF EXISTS ") + admin->QuoteIdent(schema) + QStringLiteral(" CASCADE; CREATE SCHEMA ")
        + admin->QuoteIdent(schema));
    connection->SetDatabase(schema);
    const int64_t before = connection->ThreadId();
    QStringList connects;
    // Set after the first connect, so each entry stands for a reconnect.
    connection->SetOnConnected([&connects](TDBConnection*, const QString& Database) { connects << Database; });

    // Ended from another session: the next statement reconnects first and succeeds.
    admin->Query(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(before));
    // A new session begins with the server's default path. Getting the schema back here shows that
    // reconnecting also restores the chosen one.
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT current_schema()")), schema);
    EXPECT_TRUE(connection->Active());
    // A different backend process proves that a new session answered and not the old one.
    EXPECT_NE(connection->ThreadId(), before);
    EXPECT_EQ(connection->Database(), schema);
    EXPECT_EQ(connects.size(), 1);
    EXPECT_TRUE(AnyLineContains(connection->LogLines(lcInfo), QStringLiteral(" closed at ")));

    // Our own session ended: that statement fails, the next one runs on a new session.
    const int64_t second = connection->ThreadId();
    // The loss happens while the statement runs, too late for a check beforehand. The error goes
    // to the caller and the statement is not repeated; the reconnect waits for the next query.
    QueryError(*connection, QStringLiteral("SELECT pg_terminate_backend(pg_backend_pid())"));
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT 'again'")), QStringLiteral("again"));
    EXPECT_NE(connection->ThreadId(), second);
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT current_schema()")), schema);

    // Ping without reconnect reports the loss and leaves the connection closed.
    admin->Query(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(connection->ThreadId()));
    EXPECT_FALSE(connection->Ping(false));
    EXPECT_FALSE(connection->Active());
    EXPECT_EQ(connection->Handle(), nullptr);
    // Asking for a reconnect does not open a connection that is already closed; Ping(true) answers
    // false and leaves it so.
    EXPECT_FALSE(connection->Ping(true));
    EXPECT_FALSE(connection->Active());

    admin->Query(QStringLiteral("DROP SCHEMA ") + admin->QuoteIdent(schema) + QStringLiteral(" CASCADE"));
}

TEST(PgConnectionServer, CopyFromStdinAndToStdoutEndWithAnError)
{
    BRX_REQUIRE_POSTGRESQL(server);
    auto connection = ConnectPostgreSQL(server);
    connection->Query(QStringLiteral("CREATE TEMP TABLE brx_copy (n int); INSERT INTO brx_copy VALUES (1), (2)"));

    // After this statement the server waits for rows from the client. Unless the client ends that
    // state, the session would hang; the two rows counted below show that nothing was added.
    const EDatabaseError in = QueryError(*connection, QStringLiteral("COPY brx_copy FROM STDIN"));
    EXPECT_TRUE(in.Message().contains(QStringLiteral("COPY FROM STDIN is not supported by this client"))) << in.Message().toStdString();
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT count(*) FROM brx_copy")), QStringLiteral("2"));

    // The rows must be read off the connection although nobody wants them, since the server sends
    // them before it goes on. The error then covers the whole text, so the SELECT behind it leaves
    // no result either.
    const EDatabaseError out = QueryError(*connection, QStringLiteral("COPY brx_copy TO STDOUT; SELECT 1"));
    EXPECT_EQ(out.Message(), QStringLiteral("COPY TO STDOUT is not supported by this client; the copied rows were discarded."));
    EXPECT_EQ(connection->ResultCount(), 0);
    EXPECT_TRUE(connection->LogLines(lcError).contains(out.Message()));

    // The session is usable afterwards.
    EXPECT_TRUE(connection->Ping(false));
    EXPECT_EQ(connection->Value(QStringLiteral("SELECT 'after copy'")), QStringLiteral("after copy"));
}

TEST(PgConnectionServer, NonAsciiTextsTravelBothWays)
{
    BRX_REQUIRE_POSTGRESQL(server);
    auto connection = ConnectPostgreSQL(server);
    // Holds characters of two, three and four bytes in UTF-8. The emoji lies outside the 16-bit
    // range and takes two units in a QString.
    const QString text = QStringLiteral("Grüße – naïve café ✓ 日本語 😀 ÿ €");
    const QString table = QStringLiteral("tàble ✓");
    // Table and column names are non-ASCII as well, so identifiers are tested along with values.
    connection->Query(QStringLiteral("CREATE TEMP TABLE ") + connection->QuoteIdent(table) + QStringLiteral(" (\"wört\" text)"));
    connection->Query(QStringLiteral("INSERT INTO ") + connection->QuoteIdent(table) + QStringLiteral(" VALUES (")
        + connection->EscapeString(text) + QStringLiteral(")"));
    auto result = connection->Select(QStringLiteral("SELECT \"wört\", length(\"wört\") FROM ") + connection->QuoteIdent(table));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ColumnNames(), QStringList {QStringLiteral("wört")} << QStringLiteral("length"));
    EXPECT_EQ(result->Col(0), text);
    // The server counts code points, hence the conversion to UCS-4: the emoji is 1 for the server
    // but 2 in QString::size().
    EXPECT_EQ(result->Col(1).toInt(), text.toUcs4().size());
    // Column lengths are bytes of the UTF-8 text and not characters, so the emoji counts 4 here.
    EXPECT_EQ(result->ColumnLengths(0), text.toUtf8().size());
    // Errors come back readable, too.
    const EDatabaseError error = QueryError(*connection, QStringLiteral("SELECT * FROM \"fehlt_ö\""));
    EXPECT_TRUE(error.Message().contains(QStringLiteral("\"fehlt_ö\""))) << error.Message().toStdString();
}

TEST(PgConnectionServer, SslSettingsReachLibpq)
{
    BRX_REQUIRE_POSTGRESQL(server);
    const QString ca = Env("BRX_TEST_SSL_CA");
    const QString cert = Env("BRX_TEST_SSL_CLIENT_CERT");
    const QString key = Env("BRX_TEST_SSL_CLIENT_KEY");
    // All three files are needed by the first block, so a partial set-up skips the whole test.
    if (ca.isEmpty() || cert.isEmpty() || key.isEmpty())
        GTEST_SKIP() << "the test server has no SSL certificates (BRX_TEST_SSL_*)";
    // Asks the server for its own view of this session. client_dn is NULL without a client
    // certificate, and joining NULL would make the whole text NULL; COALESCE turns that into
    // "true|".
    const QString sslState = QStringLiteral("SELECT ssl::text || '|' || COALESCE(client_dn, '') FROM pg_stat_ssl WHERE pid = pg_backend_pid()");

    // Required and verified against the CA, with the client's key and certificate.
    {
        auto params = PostgreSQLParams(server);
        params->SetWantSSL(true);
        params->SetSSLCACertificate(ca);
        params->SetSSLCertificate(cert);
        params->SetSSLPrivateKey(key);
        TLoggedPgConnection connection(std::move(params));
        connection.SetActive(true);
        const QString state = connection.Value(sslState);
        // Text behind the bar means that the server received the client's certificate, so key and
        // certificate arrived along with the encryption.
        EXPECT_TRUE(state.startsWith(QStringLiteral("true|/CN="))) << state.toStdString();
    }
    // A CA that did not sign the server's certificate is refused.
    {
        auto params = PostgreSQLParams(server);
        params->SetWantSSL(true);
        // The client's own certificate is a readable certificate file but not the issuer of the
        // server's. The connect thus fails in verification and not because a file is missing.
        params->SetSSLCACertificate(cert);
        TLoggedPgConnection connection(std::move(params));
        try {
            connection.SetActive(true);
            ADD_FAILURE() << "connected although the server's certificate is not signed by the CA given";
        } catch (const EDatabaseError& E) {
            EXPECT_TRUE(E.Message().contains(QStringLiteral("certificate"))) << E.Message().toStdString();
        }
        EXPECT_FALSE(connection.Active());
    }
    // Required without a CA: encrypted, no client certificate.
    {
        auto params = PostgreSQLParams(server);
        params->SetWantSSL(true);
        TLoggedPgConnection connection(std::move(params));
        connection.SetActive(true);
        // Nothing may follow the bar: the certificate settings of the first block belong to its
        // own parameters and do not carry over.
        EXPECT_EQ(connection.Value(sslState), QStringLiteral("true|"));
    }
}

} // namespace
