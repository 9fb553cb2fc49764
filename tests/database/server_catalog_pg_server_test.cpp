// The server catalog's PostgreSQL statements against the PostgreSQL test server: character sets,
// the sizes and lists other kinds do not have, the planner's row estimate, dropping in a schema
// that is not current, uptime and time, and a role's password in the log.
#include "database/pg_server_support.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

::testing::Environment* const Settings = ::testing::AddGlobalTestEnvironment(new TSettingsEnvironment);

// Runs the catalog calls on a live PostgreSQL connection and compares their answers with values
// queried directly. Each test gets a fresh schema that is dropped with its contents afterwards, so
// objects made in it need no cleanup of their own; a role lives outside schemas and its test drops
// it itself. The tests qualify the objects they create with the schema, which lets them make
// another schema current before dropping.
class ServerCatalogPgServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BRX_REQUIRE_POSTGRESQL(server);
        Server = server;
        Connection = ConnectPostgreSQL(Server);
        Schema = TestObjectName(QStringLiteral("brx_catalog"));
        // A schema left behind by a run that broke off would make CREATE SCHEMA fail, so it goes
        // first. CASCADE is needed because PostgreSQL refuses to drop a schema that still holds
        // objects.
        Connection->Query(QStringLiteral("DROP SCHEMA IF EXISTS ") + Connection->QuoteIdent(Schema) + QStringLiteral(" CASCADE"));
        Connection->Query(QStringLiteral("CREATE SCHEMA ") + Connection->QuoteIdent(Schema));
    }
    void TearDown() override
    {
        // Googletest calls TearDown even when SetUp ended early, and then there may be no
        // connection.
        if (Connection)
            Connection->Query(QStringLiteral("DROP SCHEMA IF EXISTS ") + Connection->QuoteIdent(Schema) + QStringLiteral(" CASCADE"));
    }
    // Counts the relations of that name in the test's schema, 0 when there is none. Both names are
    // compared as text in the catalog, so they are escaped as string literals and not quoted as
    // identifiers.
    int RelationCount(const QString& Name)
    {
        return Connection->Value(QStringLiteral("SELECT COUNT(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = ")
                   + Connection->EscapeString(Schema) + QStringLiteral(" AND c.relname = ") + Connection->EscapeString(Name))
            .toInt();
    }
    TTestServer Server;
    std::unique_ptr<TLoggedPgConnection> Connection;
    // Held unquoted: QuoteIdent is applied where it names an object, EscapeString where it is
    // compared as a value.
    QString Schema;
};

TEST_F(ServerCatalogPgServerTest, CatalogsOfAPostgreSQLServer)
{
    // The encodings that convert to the database's own one.
    EXPECT_TRUE(Connection->CharsetList().contains(QStringLiteral(" (LATIN1)"))) << Connection->CharsetList().join(',').toStdString();
    // A null pointer, not an empty result, so callers have to test it before reading rows.
    EXPECT_EQ(Connection->CollationTable(), nullptr);
    EXPECT_TRUE(Connection->TableEngines().isEmpty());
    // PostgreSQL has no max_allowed_packet variable to ask, so a fixed value is expected: 1024 *
    // 1024 bytes.
    EXPECT_EQ(Connection->MaxAllowedPacket(), 1048576);
    // Just the user name, without a host part.
    EXPECT_EQ(Connection->CurrentUserHostCombination(), Server.User);
    EXPECT_TRUE(Connection->IdentifierEquals(QStringLiteral("Foo"), QStringLiteral("foo")));
    // The lookups above must get by without sending a statement that this kind of server rejects.
    EXPECT_TRUE(Connection->LogLines(lcError).isEmpty());

    const int uptime = Connection->Value(QStringLiteral("SELECT EXTRACT(EPOCH FROM CURRENT_TIMESTAMP - pg_postmaster_start_time())::INTEGER")).toInt();
    // The two readings are taken one after the other and cut to whole seconds, so they may differ
    // slightly in either direction.
    EXPECT_LE(std::abs(Connection->ServerUptime() - uptime), 2);
    // Has to come before the comparison: secsTo returns 0 for an invalid time, which would pass as
    // a perfect match.
    ASSERT_TRUE(Connection->ServerNow().isValid());
    const QDateTime now = TDBConnection::ParseDateTime(Connection->Value(QStringLiteral("SELECT NOW()")));
    EXPECT_LE(std::abs(Connection->ServerNow().secsTo(now)), 2);

    // The client library's version, as major.minor.patch, among the connection details.
    const QStringList info = Connection->ConnectionInfo();
    const auto client = std::find_if(info.begin(), info.end(), [](const QString& line) { return line.startsWith(QStringLiteral("Client version")); });
    // Stops the test when no line was found, because the end iterator must not be dereferenced
    // below.
    ASSERT_NE(client, info.end()) << info.join('\n').toStdString();
    // Wants three numbers up to the end of the line: "=15.4.0" would match, "=15.4" would not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("=\\d+\\.\\d+\\.\\d+$")).match(*client).hasMatch()) << client->toStdString();
}

TEST_F(ServerCatalogPgServerTest, RowEstimateAndDropInASchemaThatIsNotCurrent)
{
    // The quote in the name is harmless in a quoted identifier but ends a string literal early, so
    // this catches a catalog query that forgets to escape it.
    const QString table = Connection->QuoteIdent(Schema) + QStringLiteral(".") + Connection->QuoteIdent(QStringLiteral("it's"));
    Connection->Query(QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (a INT)"));
    Connection->Query(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" SELECT generate_series(1, 100)"));
    // The planner's estimate comes from stored statistics. Without ANALYZE they might not be
    // filled yet, and the count of 100 could not be relied on.
    Connection->Query(QStringLiteral("ANALYZE ") + table);
    const TDBObjectIdentity obj {QStringLiteral("it's"), Schema, Schema, lntTable};
    EXPECT_EQ(Connection->GetRowCount(obj), 100);

    // The function takes two arguments, while the identity given to DropObject below holds no
    // argument list.
    Connection->Query(QStringLiteral("CREATE FUNCTION ") + Connection->QuoteIdent(Schema) + QStringLiteral(".f(a INT, b INT) RETURNS INT AS 'SELECT a + b' LANGUAGE SQL"));
    // From here on an unqualified DROP would look in public and miss both objects.
    Connection->SetDatabase(QStringLiteral("public"));
    Connection->DropObject({QStringLiteral("f"), Schema, Schema, lntFunction});
    Connection->DropObject(obj);
    EXPECT_EQ(RelationCount(QStringLiteral("it's")), 0);
    // Counts the functions of the whole schema, so one left under another signature would show up
    // as well.
    EXPECT_EQ(Connection->Value(QStringLiteral("SELECT COUNT(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = ")
                  + Connection->EscapeString(Schema)),
        QStringLiteral("0"));
}

TEST_F(ServerCatalogPgServerTest, ARolePasswordIsLoggedMasked)
{
    const QString role = TestObjectName(QStringLiteral("brx_catalog_role"));
    // Roles belong to the whole server, so one from an earlier run would still exist although its
    // schema is gone.
    Connection->Query(QStringLiteral("DROP ROLE IF EXISTS ") + Connection->QuoteIdent(role));
    // The password holds a quote and a backslash. Masking that stopped at the inner quote would
    // leave its tail in the log.
    Connection->Query(QStringLiteral("CREATE ROLE ") + Connection->QuoteIdent(role) + QStringLiteral(" LOGIN PASSWORD ")
        + Connection->EscapeString(QStringLiteral("Sekr1t'pw\\x")) + QStringLiteral(" VALID UNTIL 'infinity'"));
    Connection->Query(QStringLiteral("DROP ROLE ") + Connection->QuoteIdent(role));
    EXPECT_FALSE(AnyLineContains(Connection->LogLines(), QStringLiteral("Sekr1t")));
    // The clause must follow the mask directly, which shows that the literal was replaced up to
    // its real end; the check above looks only for the password's beginning.
    EXPECT_TRUE(AnyLineContains(Connection->LogLines(lcSQL), QStringLiteral("PASSWORD '********' VALID UNTIL 'infinity'")));
}

} // namespace
