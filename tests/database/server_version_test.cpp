/*
 * Checks, without a real server, how a connection turns version texts into numbers, switches or
 * follows the current database, caches its session id and finds data types by name or number. The
 * current database changes in two ways: SetDatabase sends a statement itself, while
 * TrackDatabaseSwitch only reads the text of a statement. Both report the change through a hook,
 * which TEvents records. Tests with a table of cases build a new connection for each case, so no
 * database, log or event carries over. When the hooks are set matters, since earlier events are
 * not recorded.
 */
#include "scripted_connection.h"

namespace {

::testing::Environment* const Settings = ::testing::AddGlobalTestEnvironment(new TSettingsEnvironment);

// A QString cannot be streamed into a test message, so the text is converted for the output of a
// failed check.
std::string Show(const QString& Text)
{
    return Text.toStdString();
}

// Keeps the database names passed to the two hooks, in order, so a test can check both how often
// and with what an event fired. The hooks hold this, so the object must not be moved after Hook.
struct TEvents {
    QStringList DatabaseChanged;
    QStringList ObjectnamesChanged;
    void Hook(TDBConnection& Connection)
    {
        Connection.SetOnDatabaseChanged([this](TDBConnection*, const QString& Db) { DatabaseChanged << Db; });
        Connection.SetOnObjectnamesChanged([this](TDBConnection*, const QString& Db) { ObjectnamesChanged << Db; });
    }
};

} // namespace

TEST(ServerVersion, NumbersFromVersionTexts)
{
    // MySQL and PostgreSQL versions become major * 10000 + minor * 100 + patch, so 5.7.26 is
    // 50726. MS SQL uses major * 100 + minor, so 10.50 is 1050, and its text form has only two
    // parts.
    struct TCase {
        TNetTypeGroup Kind;
        QString Text;
        int Int;
        QString Str;
    };
    // Missing parts count as 0: 5.5 becomes 50500 and "5.5.0". A text without a version gives 0
    // and no error. For MS SQL the year in the product name must be skipped: 2008 is not the
    // version, 10.50 is. The commas in "11,0,2100,60" separate as dots do.
    const TCase cases[] = {
        {ngMySQL, QStringLiteral("5.7.26-log"), 50726, QStringLiteral("5.7.26")},
        {ngMySQL, QStringLiteral("10.3.12-MariaDB-log - mariadb.org binary distribution"), 100312, QStringLiteral("10.3.12")},
        {ngMySQL, QStringLiteral("8.0.19"), 80019, QStringLiteral("8.0.19")},
        {ngMySQL, QStringLiteral("5.5"), 50500, QStringLiteral("5.5.0")},
        {ngMySQL, QStringLiteral("unknown"), 0, QStringLiteral("0.0.0")},
        {ngPgSQL, QStringLiteral("PostgreSQL 9.6.2 on x86_64-pc-linux-gnu, compiled by gcc"), 90602, QStringLiteral("9.6.2")},
        {ngPgSQL, QStringLiteral("PostgreSQL 12.4 (Debian 12.4-1.pgdg100+1) on x86_64"), 120400, QStringLiteral("12.4.0")},
        {ngMSSQL, QStringLiteral("Microsoft SQL Server 2008 R2 (RTM) - 10.50.1600.1"), 1050, QStringLiteral("10.50")},
        {ngMSSQL, QStringLiteral("Microsoft SQL Server 2017 (RTM) - 14.0.1000.169"), 1400, QStringLiteral("14.0")},
        {ngMSSQL, QStringLiteral("Microsoft SQL Server 2005 - 9.00.5000.00 (Intel X86)"), 900, QStringLiteral("9.0")},
        {ngMSSQL, QStringLiteral("Version 11,0,2100,60"), 1100, QStringLiteral("11.0")},
        {ngMSSQL, QStringLiteral("no digits"), 0, QStringLiteral("0.0")},
    };
    for (const TCase& c : cases) {
        TScriptedConnection connection(c.Kind, c.Text);
        EXPECT_EQ(connection.ServerVersionInt(), c.Int) << Show(c.Text);
        EXPECT_EQ(connection.ServerVersionStr(), c.Str) << Show(c.Text);
    }
}

TEST(ServerVersion, NdbClusterVersion)
{
    // The text holds two versions. The one after "ndb-" counts, so 7.4.6 gives 70406 and 5.6.24 is
    // ignored; a server without that part gives 0.
    TScriptedConnection cluster(ngMySQL, QStringLiteral("5.6.24-ndb-7.4.6-cluster-gpl"));
    EXPECT_EQ(cluster.NdbClusterVersionInt(), 70406);
    TScriptedConnection plain(ngMySQL, QStringLiteral("8.0.19"));
    EXPECT_EQ(plain.NdbClusterVersionInt(), 0);
}

TEST(CurrentDatabase, SetDatabaseSendsTheKindsStatement)
{
    struct TCase {
        TNetTypeGroup Kind;
        QString Database;
        QString Statement;
    };
    // MySQL and MS SQL quote the name as an identifier, PostgreSQL as a string in the search path.
    // There public is added behind the chosen schema, but not a second time when it is the chosen
    // one.
    const TCase cases[] = {
        {ngMySQL, QStringLiteral("my db"), QStringLiteral("USE `my db`")},
        {ngMySQL, QStringLiteral("shop"), QStringLiteral("USE `shop`")},
        {ngMSSQL, QStringLiteral("Sales"), QStringLiteral("USE \"Sales\"")},
        {ngPgSQL, QStringLiteral("Sales"), QStringLiteral("SET search_path TO E'Sales', E'public'")},
        {ngPgSQL, QStringLiteral("public"), QStringLiteral("SET search_path TO E'public'")},
    };
    for (const TCase& c : cases) {
        TScriptedConnection connection(c.Kind, QStringLiteral("10.0.0"));
        TEvents events;
        // Hooked before the connection opens, so the single entries expected below also show that
        // opening fires neither event.
        events.Hook(connection);
        connection.SetActive(true);
        connection.SetDatabase(c.Database);
        // The list holds the switch alone: opening the connection adds nothing to it.
        EXPECT_EQ(connection.Sent, QStringList {c.Statement}) << KindName(c.Kind);
        EXPECT_EQ(connection.Database(), c.Database) << Show(c.Statement);
        EXPECT_EQ(events.DatabaseChanged, QStringList {c.Database});
        EXPECT_EQ(events.ObjectnamesChanged, QStringList {c.Database});
    }
}

TEST(CurrentDatabase, SameOrEmptyNameSendsNothing)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    connection.CaptureLog();
    TEvents events;
    connection.SetActive(true);
    connection.SetDatabase(QStringLiteral("shop"));
    // Hooked only after the first switch, so its events are not recorded and empty lists mean that
    // the repeated name fired nothing.
    events.Hook(connection);
    connection.SetDatabase(QStringLiteral("shop"));
    EXPECT_EQ(connection.Sent.size(), 1);
    EXPECT_TRUE(events.DatabaseChanged.isEmpty());
    EXPECT_TRUE(events.ObjectnamesChanged.isEmpty());
    // The line gives the requested and the current name, and is written even when the two are
    // equal and nothing else happens.
    EXPECT_TRUE(connection.LogTexts(lcDebug).contains(QStringLiteral("SetDatabase(shop), FDatabase: shop")));

    // No statement selects "no database", so the name is only cleared locally. It is still a
    // change, and both events fire once. The expected list has one empty entry, which is not the
    // same as an empty list.
    connection.SetDatabase(QString());
    EXPECT_EQ(connection.Sent.size(), 1);
    EXPECT_EQ(connection.Database(), QString());
    EXPECT_EQ(events.DatabaseChanged, QStringList {QString()});
    EXPECT_EQ(events.ObjectnamesChanged, QStringList {QString()});
}

TEST(CurrentDatabase, FailingSwitchKeepsTheDatabase)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    TEvents events;
    connection.SetActive(true);
    connection.SetDatabase(QStringLiteral("shop"));
    events.Hook(connection);
    // The text is only a part of the statement, USE `nosuchdb`, and is enough to make it fail.
    connection.FailWhen = QStringLiteral("nosuchdb");
    EXPECT_THROW(connection.SetDatabase(QStringLiteral("nosuchdb")), EDatabaseError);
    // The new name may be taken over only after the server has accepted the statement. Otherwise
    // the connection would name a database that the session is not in.
    EXPECT_EQ(connection.Database(), QStringLiteral("shop"));
    EXPECT_TRUE(events.ObjectnamesChanged.isEmpty());
}

TEST(CurrentDatabase, TrackDatabaseSwitch)
{
    struct TCase {
        TNetTypeGroup Kind;
        QString SQL;
        QString Expected; // "-" for no change
    };
    // A marker of its own, because an empty name is a possible state of the connection.
    const QString unchanged = QStringLiteral("-");
    // Only the first statement of the text counts, so a USE after "SELECT 1;" changes nothing. USE
    // must be a whole word, which rules out USER_TABLES. Quotes, brackets and a closing semicolon
    // are removed. Of a search path the first schema is taken, and an E is dropped only in front
    // of a quote.
    const TCase cases[] = {
        {ngMySQL, QStringLiteral("USE shop"), QStringLiteral("shop")},
        {ngMySQL, QStringLiteral("use `my db`"), QStringLiteral("my db")},
        {ngMySQL, QStringLiteral("USE\n\t\"quoted\";"), QStringLiteral("quoted")},
        {ngMySQL, QStringLiteral("USE shop; SELECT 1"), QStringLiteral("shop")},
        {ngMySQL, QStringLiteral("SELECT 1; USE shop"), unchanged},
        {ngMySQL, QStringLiteral("USER_TABLES"), unchanged},
        {ngMSSQL, QStringLiteral("USE [master]"), QStringLiteral("master")},
        {ngMSSQL, QStringLiteral("use \"Sales\""), QStringLiteral("Sales")},
        {ngPgSQL, QStringLiteral("SET search_path TO E'sales', E'public'"), QStringLiteral("sales")},
        {ngPgSQL, QStringLiteral("set search_path to \"Sales\""), QStringLiteral("Sales")},
        // A user's own unquoted name that starts with E, and a path of several schemas.
        {ngPgSQL, QStringLiteral("SET search_path TO employees"), QStringLiteral("employees")},
        {ngPgSQL, QStringLiteral("SET search_path TO a, public"), QStringLiteral("a")},
        {ngPgSQL, QStringLiteral("SELECT 1"), unchanged},
    };
    for (const TCase& c : cases) {
        TScriptedConnection connection(c.Kind);
        connection.CaptureLog();
        TEvents events;
        events.Hook(connection);
        // The connection is not opened here: the method works on the text alone.
        connection.TrackDatabaseSwitch(c.SQL);
        if (c.Expected == unchanged) {
            EXPECT_EQ(connection.Database(), QString()) << Show(c.SQL);
            EXPECT_TRUE(events.DatabaseChanged.isEmpty()) << Show(c.SQL);
        } else {
            EXPECT_EQ(connection.Database(), c.Expected) << Show(c.SQL);
            EXPECT_EQ(events.DatabaseChanged, QStringList {c.Expected}) << Show(c.SQL);
            // The whole debug log is compared, so a switch writes exactly one line.
            EXPECT_EQ(connection.LogTexts(lcDebug), QStringList {QStringLiteral("Database \"") + c.Expected + QStringLiteral("\" selected")});
        }
    }
}

TEST(SessionId, ReadOnceWhileConnected)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    EXPECT_EQ(connection.ThreadIdQuery(), QStringLiteral("SELECT CONNECTION_ID()"));
    // Not connected: the ping does not reconnect, nothing is read or cached.
    EXPECT_EQ(connection.ThreadId(), 0);
    EXPECT_EQ(connection.ThreadIdReads, 0);
    connection.SetActive(true);
    // The first call on the open connection reads the id, and the second gets the stored one, so
    // the read counter stays at 1.
    EXPECT_EQ(connection.ThreadId(), 42);
    EXPECT_EQ(connection.ThreadId(), 42);
    EXPECT_EQ(connection.ThreadIdReads, 1);
    // A new session has a new id.
    connection.SetActive(false);
    // Changed while the connection is closed. If closing did not drop the stored id, the next call
    // would still return 42.
    connection.ServerThreadId = 43;
    connection.SetActive(true);
    EXPECT_EQ(connection.ThreadId(), 43);
    EXPECT_EQ(connection.ThreadIdReads, 2);

    TScriptedConnection mssql(ngMSSQL);
    TScriptedConnection pg(ngPgSQL);
    EXPECT_EQ(mssql.ThreadIdQuery(), QStringLiteral("SELECT @@SPID"));
    // An empty text stands for a kind that has no statement for the session id.
    EXPECT_EQ(pg.ThreadIdQuery(), QString());
}

TEST(DataTypes, ByName)
{
    // Each case is looked up twice, once keeping the text and once cutting the found name off its
    // start.
    struct TCase {
        TNetTypeGroup Kind;
        QString Text;
        TDBDatatypeIndex Expected;
        QString Rest; // what DeleteFromSource leaves
    };
    const TCase cases[] = {
        {ngMySQL, QStringLiteral("int(10) unsigned"), dtInt, QStringLiteral("(10) unsigned")},
        {ngMySQL, QStringLiteral("bigint(20)"), dtBigint, QStringLiteral("(20)")},
        {ngMySQL, QStringLiteral("TINYTEXT"), dtTinytext, QString()},
        {ngMySQL, QStringLiteral("datetime(6)"), dtDatetime, QStringLiteral("(6)")},
        {ngMySQL, QStringLiteral("varchar(50)"), dtVarchar, QStringLiteral("(50)")},
        {ngMySQL, QStringLiteral("enum('Y','N')"), dtEnum, QStringLiteral("('Y','N')")},
        {ngMSSQL, QStringLiteral("nvarchar(max)"), dtNvarchar, QStringLiteral("(max)")},
        {ngPgSQL, QStringLiteral("boolean"), dtBool, QString()},
        // The bare name bool is one of the TEXT row's names, which comes first.
        {ngPgSQL, QStringLiteral("bool"), dtText, QString()},
    };
    for (const TCase& c : cases) {
        TScriptedConnection connection(c.Kind);
        QString text = c.Text;
        // The lookup that keeps the text has to come first, since the second one removes the name:
        // "int(10) unsigned" is left as "(10) unsigned", ready for reading the length and
        // attributes.
        EXPECT_EQ(connection.GetDatatypeByName(text, false).Index, c.Expected) << Show(c.Text);
        EXPECT_EQ(text, c.Text);
        EXPECT_EQ(connection.GetDatatypeByName(text, true).Index, c.Expected) << Show(c.Text);
        EXPECT_EQ(text, c.Rest) << Show(c.Text);
    }
}

TEST(DataTypes, UnknownNames)
{
    // PostgreSQL: an array type matches no row; row 0 stands in, and the log says so.
    TScriptedConnection pg(ngPgSQL);
    pg.CaptureLog();
    QString text = QStringLiteral("integer[]");
    const TDBDatatype fallback = pg.GetDatatypeByName(text, true, QStringLiteral("ids"));
    EXPECT_EQ(fallback.Index, PgTypeTable[0].Index);
    // Nothing is cut off when no row matches, although deleting was asked for, so the caller still
    // has the full type text.
    EXPECT_EQ(text, QStringLiteral("integer[]"));
    // The words after the type must not get into the message: it names "integer[]" only. Without a
    // column name the 'for "ids"' part is left out.
    text = QStringLiteral("integer[] NOT NULL");
    pg.GetDatatypeByName(text, false);
    EXPECT_EQ(pg.LogTexts(lcError),
        (QStringList {QStringLiteral("Unknown datatype \"integer[]\" for \"ids\". Fall back to ") + PgTypeTable[0].Name + QStringLiteral("."),
            QStringLiteral("Unknown datatype \"integer[]\". Fall back to ") + PgTypeTable[0].Name + QStringLiteral(".")}));

    // MySQL: no row; the type keeps its own name.
    TScriptedConnection mysql(ngMySQL);
    text = QStringLiteral("vector(3)");
    const TDBDatatype unknown = mysql.GetDatatypeByName(text, true);
    EXPECT_EQ(unknown.Index, dtUnknown);
    EXPECT_EQ(unknown.Name, QStringLiteral("VECTOR(3)"));
    EXPECT_EQ(text, QStringLiteral("vector(3)"));
}

TEST(DataTypes, ByNativeType)
{
    TScriptedConnection pg(ngPgSQL);
    pg.CaptureLog();
    // The numbers are PostgreSQL's type oids: 1043 is varchar, 1082 is date and 16 is bool. By
    // number, bool finds the dtBool row, while the bare name finds TEXT in the test above.
    EXPECT_EQ(pg.GetDatatypeByNativeType(1043).Index, dtVarchar);
    EXPECT_EQ(pg.GetDatatypeByNativeType(1082).Index, dtDate);
    EXPECT_EQ(pg.GetDatatypeByNativeType(16).Index, dtBool);
    // Rows without type numbers (SERIAL) never match.
    EXPECT_EQ(pg.GetDatatypeByNativeType(25).Index, dtText);
    // The four known numbers must leave the error log empty. The comparison at the end relies on
    // it, as it expects the two failing lookups alone.
    EXPECT_TRUE(pg.LogTexts(lcError).isEmpty());
    EXPECT_EQ(pg.GetDatatypeByNativeType(12345, QStringLiteral("col")).Index, PgTypeTable[0].Index);
    // 104 is the beginning of 1043, so a search for part of the number would wrongly find varchar.
    EXPECT_EQ(pg.GetDatatypeByNativeType(104).Index, PgTypeTable[0].Index); // no partial numbers
    EXPECT_EQ(pg.LogTexts(lcError),
        (QStringList {QStringLiteral("Unknown datatype oid #12345 for \"col\". Fall back to ") + PgTypeTable[0].Name + QStringLiteral("."),
            QStringLiteral("Unknown datatype oid #104. Fall back to ") + PgTypeTable[0].Name + QStringLiteral(".")}));
}
