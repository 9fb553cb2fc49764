// The server catalog against the MariaDB test server: engines, collations, character sets,
// session variables, the packet size, row counts of awkward table names, dropping in another
// database than the current one, the connection details, uptime and server time, the EXPLAIN
// page, and statements that set passwords in the log.
#include "database/mysql_server_support.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

::testing::Environment* const Settings = ::testing::AddGlobalTestEnvironment(new TSettingsEnvironment);


// Runs the catalog calls on a live MariaDB connection and compares them with direct queries. Each
// test gets two empty databases: objects under test are made in the first, and several tests make
// the second current, so that a call which ignores the database in an object's identity reads or
// drops the wrong thing. Both databases are dropped afterwards. The account made by the password
// test belongs to the whole server, so that test drops it itself.
class ServerCatalogServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BRX_REQUIRE_MARIADB(server);
        Server = server;
        Connection = ConnectMariaDB(Server);
        Db1 = TestObjectName(QStringLiteral("brx_cat1"));
        Db2 = TestObjectName(QStringLiteral("brx_cat2"));
        for (const QString& db : {Db1, Db2}) {
            // Clears what a run that broke off may have left, since CREATE DATABASE fails on an
            // existing name.
            Connection->Query(QStringLiteral("DROP DATABASE IF EXISTS ") + Connection->QuoteIdent(db));
            Connection->Query(QStringLiteral("CREATE DATABASE ") + Connection->QuoteIdent(db));
        }
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp ended before connecting.
        if (!Connection)
            return;
        for (const QString& db : {Db1, Db2})
            Connection->Query(QStringLiteral("DROP DATABASE IF EXISTS ") + Connection->QuoteIdent(db));
    }
    // information_schema.TABLES lists views too, so this also serves for the view in the drop
    // test. The names are compared with an equals sign, so wildcards in them have no effect.
    int TableCount(const QString& Db, const QString& Table)
    {
        return Connection->Value(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=")
                   + Connection->EscapeString(Db) + QStringLiteral(" AND TABLE_NAME=") + Connection->EscapeString(Table))
            .toInt();
    }
    TTestServer Server;
    // Stays null when SetUp ends early, which TearDown relies on.
    std::unique_ptr<TLoggedMySQLConnection> Connection;
    QString Db1;
    QString Db2;
};

TEST_F(ServerCatalogServerTest, EnginesCollationsCharsetsAndVariables)
{
    const QStringList engines = Connection->TableEngines();
    EXPECT_TRUE(engines.contains(QStringLiteral("InnoDB"))) << engines.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(engines.contains(QStringLiteral("MyISAM")));
    EXPECT_FALSE(engines.contains(QStringLiteral("FEDERATED"))); // not loaded on the test server
    // A default that is missing from the list could not be preselected or found by a caller.
    EXPECT_TRUE(engines.contains(Connection->TableEngineDefault()));

    const std::shared_ptr<TDBQuery> collations = Connection->CollationTable();
    // A fatal check, because the pointer is dereferenced right below.
    ASSERT_NE(collations, nullptr);
    for (const char* column : {"Collation", "Charset", "Id", "Default", "Compiled", "Sortlen"})
        EXPECT_TRUE(collations->ColExists(QString::fromLatin1(column))) << column;
    // The result is handed out standing on its first row, ready for a loop that does not call
    // First.
    EXPECT_EQ(collations->RecNo(), 0);
    EXPECT_TRUE(Connection->CollationList().contains(QStringLiteral("utf8mb4_general_ci")));
    // Entries read as the description followed by the name in brackets, not as the bare name.
    EXPECT_TRUE(Connection->CharsetList().contains(QStringLiteral("UTF-8 Unicode (utf8mb4)")));

    // The session variables as they were read, and again after a change.
    auto valueOf = [](const std::shared_ptr<TDBQuery>& Variables, const QString& Name) {
        for (Variables->First(); !Variables->Eof(); Variables->Next()) {
            if (Variables->Col(0) == Name)
                return Variables->Col(1);
        }
        return QString();
    };
    // Passing false accepts the variables as already read; true, used after the change below, asks
    // for them afresh.
    EXPECT_EQ(valueOf(Connection->GetSessionVariables(false), QStringLiteral("version")),
        Connection->Value(QStringLiteral("SELECT @@version")));
    Connection->Query(QStringLiteral("SET SESSION wait_timeout = 12345"));
    EXPECT_EQ(valueOf(Connection->GetSessionVariables(true), QStringLiteral("wait_timeout")), QStringLiteral("12345"));
    // The search above moved a cursor to wait_timeout, yet the next caller has to get the
    // variables at row 0 again.
    EXPECT_EQ(Connection->GetSessionVariables(false)->RecNo(), 0);

    EXPECT_EQ(Connection->MaxAllowedPacket(), Connection->Value(QStringLiteral("SELECT @@SESSION.max_allowed_packet")).toLongLong());
    EXPECT_TRUE(Connection->LogLines(lcError).isEmpty());
    EXPECT_FALSE(Connection->CurrentUserHostCombination().isEmpty());
    EXPECT_FALSE(Connection->IdentifierEquals(QStringLiteral("Foo"), QStringLiteral("foo"))); // lower_case_table_names 0
}

TEST_F(ServerCatalogServerTest, RowCountOfATableWhoseNameHoldsWildcards)
{
    // Read as a LIKE pattern, the underscore stands for one character and the percent sign for any
    // run, so a_b%c also fits aXbYc: X for the one, Y for the other.
    const QString name = QStringLiteral("a_b%c");
    const QString t = Connection->QuotedDbAndTableName(Db1, name);
    // MyISAM keeps an exact row count, whereas InnoDB reports an estimate that could make the
    // comparison fail by chance.
    Connection->Query(QStringLiteral("CREATE TABLE ") + t + QStringLiteral(" (a INT) ENGINE=MyISAM"));
    Connection->Query(QStringLiteral("INSERT INTO ") + t + QStringLiteral(" VALUES (1), (2), (3)"));
    // Tables that the unescaped pattern would match as well, one sorted before it.
    for (const QString& decoy : {QStringLiteral("aXbYc"), QStringLiteral("a_b%cc")}) {
        const QString d = Connection->QuotedDbAndTableName(Db1, decoy);
        Connection->Query(QStringLiteral("CREATE TABLE ") + d + QStringLiteral(" (a INT) ENGINE=MyISAM"));
        // Five rows against the three of the real table, so a count taken from a decoy is
        // recognised by its number.
        Connection->Query(QStringLiteral("INSERT INTO ") + d + QStringLiteral(" VALUES (1), (2), (3), (4), (5)"));
    }
    // Another database is current.
    Connection->SetDatabase(Db2);
    const TDBObjectIdentity table {name, QString(), Db1, lntTable};
    EXPECT_EQ(Connection->GetRowCount(table), 3);
    // The same under NO_BACKSLASH_ESCAPES, where literals carry their backslashes unchanged.
    Connection->Query(QStringLiteral("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"));
    // The connection has to notice the change, since it decides how the pattern in the next count
    // is escaped. Without it the counts below would test nothing new.
    ASSERT_TRUE(Connection->NoBackslashEscapes());
    EXPECT_EQ(Connection->GetRowCount(table), 3);
    EXPECT_EQ(Connection->GetRowCount({QStringLiteral("aXbYc"), QString(), Db1, lntTable}), 5);
    // A table that does not exist counts as 0 and raises no error.
    EXPECT_EQ(Connection->GetRowCount({QStringLiteral("missing"), QString(), Db1, lntTable}), 0);
}

TEST_F(ServerCatalogServerTest, DropObjectWhileAnotherDatabaseIsCurrentDropsTheRightOne)
{
    // Both databases get a table and a view of the same names, so a drop without the database name
    // would succeed quietly in the wrong place.
    for (const QString& db : {Db1, Db2}) {
        Connection->Query(QStringLiteral("CREATE TABLE ") + Connection->QuotedDbAndTableName(db, QStringLiteral("t")) + QStringLiteral(" (a INT)"));
        Connection->Query(QStringLiteral("CREATE VIEW ") + Connection->QuotedDbAndTableName(db, QStringLiteral("v")) + QStringLiteral(" AS SELECT 1 AS x"));
    }
    Connection->SetDatabase(Db2);
    Connection->DropObject({QStringLiteral("t"), QString(), Db1, lntTable});
    Connection->DropObject({QStringLiteral("v"), QString(), Db1, lntView});
    EXPECT_EQ(TableCount(Db1, QStringLiteral("t")), 0);
    EXPECT_EQ(TableCount(Db1, QStringLiteral("v")), 0);
    EXPECT_EQ(TableCount(Db2, QStringLiteral("t")), 1);
    EXPECT_EQ(TableCount(Db2, QStringLiteral("v")), 1);
    // Dropping elsewhere must not leave the connection in the other database.
    EXPECT_EQ(Connection->Database(), Db2);
    // The second database still has its own t and is current, so a drop that fell back to it would
    // succeed here. The exception shows that the call really goes to the first database, where t
    // is gone.
    EXPECT_THROW(Connection->DropObject({QStringLiteral("t"), QString(), Db1, lntTable}), EDatabaseError);
}

TEST_F(ServerCatalogServerTest, ConnectionInfoShowsNoPassword)
{
    // Read before the details are gathered; max_allowed_packet is looked for among them further
    // down.
    Connection->GetSessionVariables(false);
    const QStringList info = Connection->ConnectionInfo();
    EXPECT_TRUE(info.contains(QStringLiteral("Connected=Yes")));
    EXPECT_TRUE(info.contains(QStringLiteral("Unicode enabled=Yes")));
    EXPECT_TRUE(info.contains(QStringLiteral("Host=") + Server.Host));
    // Returns how many lines match, so the checks below also catch a detail that is listed twice.
    auto matching = [&info](const char* Pattern) {
        return info.filter(QRegularExpression(QString::fromLatin1(Pattern), QRegularExpression::NoPatternOption)).size();
    };
    const std::string shown = info.join(QLatin1Char('\n')).toStdString();
    // Wants the client library's file name in brackets and some version after it, for example
    // "Client version (libmariadb.so.3)=3".
    EXPECT_EQ(matching("^Client version \\(libm[a-z]+\\.so[.0-9]*\\)=\\S"), 1) << shown;
    EXPECT_EQ(matching("^Threads=\\d+$"), 1) << shown;
    // The day part is optional: both "Uptime=04:05 h" and "Uptime=3 days, 04:05 h" match.
    EXPECT_EQ(matching("^Uptime=(\\d+ days, )?\\d\\d:\\d\\d h$"), 1) << shown;
    EXPECT_FALSE(info.filter(QStringLiteral("max_allowed_packet=")).isEmpty());
    // An empty password is contained in every string, so the search would fail without anything
    // being shown.
    if (!Server.Password.isEmpty()) {
        EXPECT_FALSE(AnyLineContains(info, Server.Password));
    }

    Connection->SetActive(false);
    // With the connection closed just three lines remain, as the details that need a server drop
    // out.
    EXPECT_EQ(Connection->ConnectionInfo().size(), 3);
}

TEST_F(ServerCatalogServerTest, UptimeAndServerTime)
{
    // SHOW STATUS returns name and value, so the number is in the second column.
    const int statusUptime = Connection->Select(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Uptime'"))->Col(1).toInt();
    // Both are whole seconds read a moment apart.
    EXPECT_LE(std::abs(Connection->ServerUptime() - statusUptime), 2);
    const QDateTime serverNow = TDBConnection::ParseDateTime(Connection->Value(QStringLiteral("SELECT NOW()")));
    // An invalid time would slip through the next check, because secsTo then returns 0.
    ASSERT_TRUE(Connection->ServerNow().isValid());
    EXPECT_LE(std::abs(Connection->ServerNow().secsTo(serverNow)), 2);
    EXPECT_GE(Connection->ConnectionUptime(), 0);
}

TEST_F(ServerCatalogServerTest, ExplainAnalyzerGetsTheExplainOutput)
{
    // The table exists only in the first database and the explained statement names it without
    // one, so the call has to switch to the database it is given.
    Connection->Query(QStringLiteral("CREATE TABLE ") + Connection->QuotedDbAndTableName(Db1, QStringLiteral("t")) + QStringLiteral(" (a INT)"));
    QString address;
    // Takes the address instead of letting a browser open, and reports success, which the call is
    // expected to pass on.
    OpenWebAddressHandler() = [&address](const QString& Address) {
        address = Address;
        return true;
    };
    const bool opened = Connection->ExplainAnalyzer(QStringLiteral("SELECT * FROM t"), Db1);
    // Reset before the checks: the handler holds a reference to the local address and must not
    // outlive this test.
    OpenWebAddressHandler() = nullptr;
    EXPECT_TRUE(opened);
    EXPECT_EQ(Connection->Database(), Db1);
    // Full decoding turns the percent-encoded line breaks and bars back into text that can be
    // compared.
    const QString raw = QUrlQuery(QUrl(address)).queryItemValue(QStringLiteral("raw_explain"), QUrl::FullyDecoded);
    // The output is sent as a text table: a line with a plus sign, then the header row, with CRLF
    // between lines.
    EXPECT_TRUE(raw.startsWith(QStringLiteral("+\r\n|id|select_type|table|"))) << raw.toStdString();
    EXPECT_TRUE(raw.contains(QStringLiteral("\r\n|1|SIMPLE|t|"))) << raw.toStdString();
}

TEST_F(ServerCatalogServerTest, StatementsSettingPasswordsAreLoggedMasked)
{
    const QString account = TestObjectName(QStringLiteral("brx_catalog_user"));
    const QString user = Connection->EscapeString(account) + QStringLiteral("@'%'");
    // The quote and the backslash both need escaping, so masking has to follow the escapes to find
    // the literal's end.
    const QString secret = QStringLiteral("Sekr1t'pw\\x");
    const QString literal = Connection->EscapeString(secret);
    Connection->Query(QStringLiteral("DROP USER IF EXISTS ") + user);
    // Lets the count of masked lines at the end start from the statements below.
    Connection->ClearLog();
    Connection->Query(QStringLiteral("CREATE USER ") + user + QStringLiteral(" IDENTIFIED BY ") + literal);
    Connection->Query(QStringLiteral("SET PASSWORD FOR ") + user + QStringLiteral(" = PASSWORD(") + literal + QStringLiteral(")"));
    Connection->Query(QStringLiteral("ALTER USER ") + user + QStringLiteral(" IDENTIFIED BY ") + literal);
    // A syntax error at the password: the server's message echoes it.
    try {
        // The doubled BY makes the statement invalid just before the password.
        Connection->Query(QStringLiteral("ALTER USER ") + user + QStringLiteral(" IDENTIFIED BY BY ") + literal);
        // Records the failure but goes on, unlike FAIL, so the account is still dropped below.
        ADD_FAILURE() << "the statement should fail";
    } catch (const EDatabaseError& E) {
        EXPECT_FALSE(E.Message().contains(QStringLiteral("Sekr1t"))) << E.Message().toStdString();
    }
    // The account works with the password that was set.
    auto params = MariaDBParams(Server);
    params->SetUsername(account);
    params->SetPassword(secret);
    // A second connection logs in with the unmasked password, which proves that masking touches
    // the log and not the statement sent. The parameters are moved into it and cannot be used
    // again here.
    TLoggedMySQLConnection login(std::move(params));
    login.SetActive(true);
    EXPECT_TRUE(login.Active());
    login.SetActive(false);

    // Dropping the databases in TearDown would not remove the account.
    Connection->Query(QStringLiteral("DROP USER ") + user);
    const QStringList lines = Connection->LogLines();
    EXPECT_FALSE(AnyLineContains(lines, QStringLiteral("Sekr1t"))) << lines.join(QLatin1Char('\n')).toStdString();
    // Four statements have carried the password since the log was cleared: the CREATE, the SET,
    // the ALTER and the failing ALTER. The filter includes the quotes because a masked statement
    // keeps them around the mask.
    EXPECT_EQ(lines.filter(QStringLiteral("'********'")).size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
}

} // namespace
