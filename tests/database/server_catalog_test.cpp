// The server catalog against the scripted connection: what each server kind sends and how the
// answers become engines, collations, sizes, row counts, drops, connection details and times.
#include "database/scripted_connection.h"
#include "foundation/number_helpers.h"
#include "foundation/shell_helpers.h"
#include "foundation/translation.h"

#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <map>

namespace {

::testing::Environment* const Settings = ::testing::AddGlobalTestEnvironment(new TSettingsEnvironment);

// Default version text for the connections below. It lies above the version limits tested here
// (5.1.24 for locked tables, 4.1 for collations), so a test of an older server passes its own
// text.
const QString MariaDBVersion = QStringLiteral("10.11.2-MariaDB");

// A scripted connection that answers from a map of statement texts. The using declarations
// republish base class members, so that a test can put the connection into a state such as
// "connected an hour ago" without waiting for it.
class TCatalogConnection : public TScriptedConnection {
public:
    explicit TCatalogConnection(TNetTypeGroup Kind, const QString& Version = MariaDBVersion)
        : TScriptedConnection(Kind, Version)
    {
        CaptureLog();
        // Statements answered with rows; every other one behaves as the scripted server does.
        Results = [this](const QString& Statement) -> std::optional<TScriptedResult> {
            // The whole text has to match, including spaces, quotes and letter case. A statement
            // that is built differently from the expected one finds no answer, so a wrong text
            // shows up as a wrong result as well as a wrong count.
            const auto it = Answers.find(Statement);
            if (it == Answers.end())
                return std::nullopt;
            // The answer is copied out and stays in the map, so the same statement can be answered
            // again, as after a reconnect.
            return it->second;
        };
    }
    // Counts the sent statements equal to the whole text, not those that contain it. The tests use
    // it to tell a cached answer (count stays 1) from a new round trip.
    int SentCount(const QString& Statement)
    {
        std::lock_guard<std::mutex> guard(Mutex);
        return int(Sent.count(Statement));
    }
    using TDBConnection::FConnectionStarted;
    using TDBConnection::FIsUnicode;
    using TDBConnection::FPrefetchResults;
    using TDBConnection::FServerDateTimeOnStartup;
    using TDBConnection::FServerUptime;
    using TDBConnection::TickCountSeconds;

    // Looked up anew for each statement, so a test can add or change answers after the connection
    // has already been used.
    std::map<QString, TScriptedResult> Answers;
};

// Gives rows the two-column shape of a SHOW VARIABLES result. Each row is a name followed by its
// value, both as text.
TScriptedResult Variables(std::vector<QStringList> Rows)
{
    return TScriptedResult {{QStringLiteral("Variable_name"), QStringLiteral("Value")}, std::move(Rows)};
}

// --- Sizes and names ------------------------------------------------------------------------------

TEST(ServerCatalog, MaxAllowedPacketAndItsFallback)
{
    // The expected line is built with the same translation and size formatting helpers as the
    // program uses, so the comparison does not depend on how 1048576 bytes are written out.
    const QString assumed = TranslateFormat("The server did not return a non-zero value for the %s variable. Assuming %s now.",
        QStringLiteral("max_allowed_packet"), FormatDataAmount(1048576, 1));
    // A usable value, a zero and a missing variable. The last two are treated alike: 1048576 (1024
    // * 1024) is assumed and an error line is logged.
    struct TCase {
        std::vector<QStringList> Rows;
        int64_t Expected;
        bool Assumed;
    } cases[] = {
        {{{"max_allowed_packet", "67108864"}, {"version", "10.11.2"}}, 67108864, false},
        {{{"max_allowed_packet", "0"}}, 1048576, true},
        {{{"version", "10.11.2"}}, 1048576, true},
    };
    for (const TCase& c : cases) {
        TCatalogConnection connection(ngMySQL);
        connection.Answers[QStringLiteral("SHOW VARIABLES")] = Variables(c.Rows);
        EXPECT_EQ(connection.MaxAllowedPacket(), c.Expected);
        EXPECT_EQ(connection.MaxAllowedPacket(), c.Expected);
        // The variables are read once; the error line is written on every call.
        EXPECT_EQ(connection.SentCount(QStringLiteral("SHOW VARIABLES")), 1);
        const QStringList errors = c.Assumed ? QStringList {assumed, assumed} : QStringList();
        EXPECT_EQ(connection.LogTexts(lcError), errors);
    }
    // The other kinds get the same 1048576 as a fixed number. Nothing is sent, so there is also no
    // variable list that could lack the value.
    for (TNetTypeGroup kind : {ngMSSQL, ngPgSQL}) {
        TCatalogConnection connection(kind, QString());
        EXPECT_EQ(connection.MaxAllowedPacket(), 1048576) << KindName(kind);
        EXPECT_TRUE(connection.Sent.isEmpty());
    }
}

TEST(ServerCatalog, IdentifierEqualsFollowsLowerCaseTableNames)
{
    // Only the value 0 on a MySQL kind makes Foo and foo different names. With 1 or 2, without the
    // variable, and on the other kinds, letter case is ignored.
    struct TCase {
        TNetTypeGroup Kind;
        const char* LowerCaseTableNames; // nullptr: no such variable
        bool FooEqualsfoo;
    } cases[] = {
        {ngMySQL, "0", false},
        {ngMySQL, "1", true},
        {ngMySQL, "2", true},
        {ngMySQL, nullptr, true},
        {ngMSSQL, nullptr, true},
        {ngPgSQL, nullptr, true},
    };
    for (const TCase& c : cases) {
        TCatalogConnection connection(c.Kind);
        // The unrelated row keeps the variable list from being empty, so the nullptr case tests a
        // list that lacks the variable and not a statement without an answer.
        std::vector<QStringList> rows {{"version", "1"}};
        if (c.LowerCaseTableNames)
            rows.push_back({QStringLiteral("lower_case_table_names"), QString::fromLatin1(c.LowerCaseTableNames)});
        // The connection names its own statement for session variables, so the answer is filed
        // under the text that this kind will send.
        connection.Answers[connection.GetSQLSpecifity(spSessionVariables)] = Variables(rows);
        EXPECT_EQ(connection.IdentifierEquals(QStringLiteral("Foo"), QStringLiteral("foo")), c.FooEqualsfoo)
            << KindName(c.Kind) << " " << (c.LowerCaseTableNames ? c.LowerCaseTableNames : "-");
        // The same spelling has to be equal in every mode, also in the case-sensitive one.
        EXPECT_TRUE(connection.IdentifierEquals(QStringLiteral("Foo"), QStringLiteral("Foo")));
    }
}

TEST(ServerCatalog, LockedTablesAreCountedInTheQuotedDatabase)
{
    TCatalogConnection connection(ngMySQL);
    // The space in the name makes the backticks necessary. The filter leaves only tables in use,
    // so the count is simply the number of rows returned: two here.
    const QString sql = QStringLiteral("SHOW OPEN TABLES FROM `my db` WHERE `in_use`!=0");
    connection.Answers[sql] = TScriptedResult {{"Database", "Table"}, {{"my db", "a"}, {"my db", "b"}}};
    EXPECT_EQ(connection.GetLockedTableCount(QStringLiteral("my db")), 2);
    EXPECT_EQ(connection.SentCount(sql), 1);

    // Servers before 5.1.24 cannot tell.
    TCatalogConnection old(ngMySQL, QStringLiteral("5.0.96"));
    // The 0 comes from the version check alone, without a question to the server. A caller cannot
    // tell it from the 0 of a database without locked tables.
    EXPECT_EQ(old.GetLockedTableCount(QStringLiteral("db")), 0);
    EXPECT_TRUE(old.Sent.isEmpty());
}

// --- Cached catalogs -------------------------------------------------------------------------------

TEST(ServerCatalog, TableEnginesOfShowEnginesAreCachedButPingedOnEveryAccess)
{
    TCatalogConnection connection(ngMySQL);
    // DEFAULT and YES in any letter case mean usable, so Aria with "yes" stays. NO and DISABLED
    // drop FEDERATED and BLACKHOLE. The server's order is kept.
    connection.Answers[QStringLiteral("SHOW ENGINES")] = TScriptedResult {{"Engine", "Support", "Comment"},
        {{"InnoDB", "DEFAULT", ""}, {"MyISAM", "YES", ""}, {"FEDERATED", "NO", ""}, {"Aria", "yes", ""}, {"BLACKHOLE", "DISABLED", ""}}};
    const QStringList expected {QStringLiteral("InnoDB"), QStringLiteral("MyISAM"), QStringLiteral("Aria")};
    EXPECT_EQ(connection.TableEngines(), expected);
    // Remembered after the first read, so that the check below sees only the pings made while the
    // list was already cached.
    const int pings = connection.Pings;
    EXPECT_EQ(connection.TableEngines(), expected);
    // The row marked DEFAULT was noted while the list was read, so asking for it costs no second
    // SHOW ENGINES.
    EXPECT_EQ(connection.TableEngineDefault(), QStringLiteral("InnoDB"));
    EXPECT_EQ(connection.SentCount(QStringLiteral("SHOW ENGINES")), 1);
    EXPECT_GT(connection.Pings, pings);
    // The line is written by both TableEngines calls, cached or not. The call for the default adds
    // none, hence two and not three.
    EXPECT_EQ(connection.LogTexts(lcDebug).count(QStringLiteral("Fetching list of table engines ...")), 2);

    // A reconnect forgets the list.
    connection.SetActive(false);
    // The list belongs to one session: the server may have other engines after a restart. The next
    // access reads it again, which raises the count from 1 to 2.
    EXPECT_EQ(connection.TableEngines(), expected);
    EXPECT_EQ(connection.SentCount(QStringLiteral("SHOW ENGINES")), 2);
}

TEST(ServerCatalog, TableEnginesWithoutShowEnginesComeFromHaveVariables)
{
    TCatalogConnection connection(ngMySQL, QStringLiteral("4.0.27"));
    // Makes the statement fail as on a server that does not know it. The failure must not reach
    // the caller but lead to the variables instead.
    connection.FailWhen = QStringLiteral("SHOW ENGINES");
    // MyISAM, MRG_MyISAM and HEAP are listed without being asked for. Of the variables,
    // have_innodb gives INNODB, have_archive gives ARCHIVE and have_blackhole_engine gives
    // BLACKHOLE without its suffix. have_csv is NO, and have_ssl and have_isam_x give nothing
    // although they say YES.
    connection.Answers[QStringLiteral("SHOW VARIABLES")] = Variables({{"have_innodb", "YES"}, {"have_csv", "NO"},
        {"have_archive", "yes"}, {"have_blackhole_engine", "YES"}, {"have_ssl", "YES"}, {"have_isam_x", "YES"}});
    EXPECT_EQ(connection.TableEngines(), (QStringList {"MyISAM", "MRG_MyISAM", "HEAP", "INNODB", "ARCHIVE", "BLACKHOLE"}));
    // The variables carry no DEFAULT mark as SHOW ENGINES does, so the default is MyISAM even
    // though InnoDB is available.
    EXPECT_EQ(connection.TableEngineDefault(), QStringLiteral("MyISAM"));
}

TEST(ServerCatalog, OnlyMySQLKindsHaveEnginesAndPostgreSQLHasNoCollations)
{
    // An empty list and an empty default are the regular answer for these kinds, not an error, so
    // callers have to cope with both.
    for (TNetTypeGroup kind : {ngMSSQL, ngPgSQL}) {
        TCatalogConnection connection(kind, QString());
        EXPECT_TRUE(connection.TableEngines().isEmpty()) << KindName(kind);
        EXPECT_TRUE(connection.TableEngineDefault().isEmpty());
    }
    TCatalogConnection pg(ngPgSQL, QStringLiteral("PostgreSQL 15.4"));
    // A null table means that there is no statement for it. CollationList has to turn that into an
    // empty list instead of reading from the null pointer.
    EXPECT_EQ(pg.CollationTable(), nullptr);
    EXPECT_TRUE(pg.CollationList().isEmpty());
    EXPECT_TRUE(pg.Sent.isEmpty());

    // Before 4.1 there are neither collations nor character sets to ask for.
    TCatalogConnection old(ngMySQL, QStringLiteral("4.0.27"));
    EXPECT_EQ(old.CollationTable(), nullptr);
    EXPECT_EQ(old.CharsetTable(), nullptr);
    EXPECT_TRUE(old.CharsetList().isEmpty());
    EXPECT_TRUE(old.Sent.isEmpty());
}

TEST(ServerCatalog, CollationAndCharsetListsAndWhatEachKindAsks)
{
    TCatalogConnection connection(ngMySQL);
    // The list is made from the Collation column alone; the other columns are for callers that
    // take the whole table.
    connection.Answers[QStringLiteral("SHOW COLLATION")] = TScriptedResult {{"Collation", "Charset", "Id", "Default", "Compiled", "Sortlen"},
        {{"utf8mb4_general_ci", "utf8mb4", "45", "Yes", "Yes", "1"}, {"latin1_swedish_ci", "latin1", "8", "Yes", "Yes", "1"}}};
    connection.Answers[QStringLiteral("SHOW CHARSET")] = TScriptedResult {{"Charset", "Description", "Default collation", "Maxlen"},
        {{"utf8mb4", "UTF-8 Unicode", "utf8mb4_general_ci", "4"}}};
    EXPECT_EQ(connection.CollationList(), (QStringList {"utf8mb4_general_ci", "latin1_swedish_ci"}));
    const std::shared_ptr<TDBQuery> table = connection.CollationTable();
    ASSERT_NE(table, nullptr);
    // CollationList has just gone through the rows of the same cached result, as the single SHOW
    // COLLATION below shows. The table must be handed out at its first record again, or a caller
    // reading on from there would miss rows.
    EXPECT_EQ(table->RecNo(), 0);
    // An entry is the description with the character set's name in parentheses, so it differs from
    // the plain names in the collation list.
    EXPECT_EQ(connection.CharsetList(), QStringList {QStringLiteral("UTF-8 Unicode (utf8mb4)")});
    EXPECT_EQ(connection.SentCount(QStringLiteral("SHOW COLLATION")), 1);

    TCatalogConnection mssql(ngMSSQL, QStringLiteral("Microsoft SQL Server 2019 - 15.0.2000.5"));
    // This kind gets a table too, but from a constant one-row SELECT with the same column names as
    // SHOW COLLATION, so code that reads those columns needs no special case.
    ASSERT_NE(mssql.CollationTable(), nullptr);
    // Called only for the statement it sends, which is compared below together with the one for
    // the collations.
    mssql.CharsetTable();
    EXPECT_EQ(mssql.Sent, (QStringList {
        "SELECT '' AS \"Collation\", '' AS \"Charset\", 0 AS \"Id\", '' AS \"Default\", '' AS \"Compiled\", 1 AS \"Sortlen\"",
        "SELECT \"name\" AS \"Charset\", \"description\" AS \"Description\" FROM \"master\"..\"syscharsets\"",
    }));

    TCatalogConnection pg(ngPgSQL, QStringLiteral("PostgreSQL 15.4"));
    // PostgreSQL has no collation table here but does have character sets: the encodings for which
    // a conversion to the current database's encoding exists.
    pg.CharsetTable();
    EXPECT_EQ(pg.Sent, QStringList {
        "SELECT PG_ENCODING_TO_CHAR(\"encid\") AS \"Charset\", E'' AS \"Description\" FROM (SELECT \"conforencoding\" AS \"encid\" "
        "FROM \"pg_conversion\", \"pg_database\" WHERE \"contoencoding\"=\"encoding\" AND \"datname\"=CURRENT_DATABASE()) AS \"e\""});
}

TEST(ServerCatalog, CurrentUserIsAskedOnceAndAPrefetchedResultIsUsed)
{
    TCatalogConnection connection(ngMySQL);
    connection.Answers[QStringLiteral("SELECT CURRENT_USER()")] = TScriptedResult {{"CURRENT_USER()"}, {{"bob@%"}}};
    EXPECT_EQ(connection.CurrentUserHostCombination(), QStringLiteral("bob@%"));
    EXPECT_EQ(connection.CurrentUserHostCombination(), QStringLiteral("bob@%"));
    EXPECT_EQ(connection.SentCount(QStringLiteral("SELECT CURRENT_USER()")), 1);

    // A result in the prefetch list answers its statement without a round trip.
    const QString create = QStringLiteral("SHOW CREATE TABLE `d`.`t`");
    // The column names and the values differ, so that access by position and access by name can
    // both be checked on this one row.
    connection.Answers[create] = TScriptedResult {{"Table", "Create Table"}, {{"t", "CREATE TABLE t (a INT)"}}};
    // This is the one real round trip. The result is then taken out of the connection and placed
    // in the prefetch list by hand.
    connection.Query(create, true);
    auto prefetched = connection.GetLastResults();
    ASSERT_EQ(prefetched.size(), 1u);
    // A prefetched result is found by its statement text, so it has to carry exactly the text that
    // is asked for later.
    prefetched.front()->SetSQL(create);
    // The prefetch list shares ownership while GetLastResults gives sole ownership. The release
    // hands the query over, so that it is deleted once, by the list.
    connection.FPrefetchResults.push_back(std::shared_ptr<TDBQuery>(prefetched.front().release()));
    EXPECT_EQ(connection.GetVar(create, 1), QStringLiteral("CREATE TABLE t (a INT)"));
    EXPECT_EQ(connection.GetVar(create, QStringLiteral("Create Table")), QStringLiteral("CREATE TABLE t (a INT)"));
    // Still 1 from the Query call above: both GetVar calls were served from the list, and each
    // logged that it used the cached result.
    EXPECT_EQ(connection.SentCount(create), 1);
    EXPECT_EQ(connection.LogTexts(lcDebug).count(QStringLiteral("Using cached result for query: ") + create), 2);
    // After the purge the same text goes to the server again, so the count rises to 2.
    connection.PurgePrefetchResults();
    EXPECT_EQ(connection.GetCol(create, 0), QStringList {QStringLiteral("t")});
    EXPECT_EQ(connection.SentCount(create), 2);
}

// --- Row counts and drops --------------------------------------------------------------------------

TEST(ServerCatalog, RowCountStatementsOfEachKind)
{
    {
        // The name's wildcards are escaped; the row of exactly this name counts.
        TCatalogConnection connection(ngMySQL);
        const QString sql = QStringLiteral("SHOW TABLE STATUS FROM `my db` LIKE 'a\\_b\\%c'");
        // LIKE can also match a name that differs only in letter case. That row comes first here,
        // so code that took the first row would return 7 instead of 42.
        connection.Answers[sql] = TScriptedResult {{"Name", "Engine", "Rows"}, {{"A_B%C", "InnoDB", "7"}, {"a_b%c", "InnoDB", "42"}}};
        // The identity is given as name, schema, database and type. The schema is empty for MySQL
        // kinds.
        EXPECT_EQ(connection.GetRowCount({QStringLiteral("a_b%c"), QString(), QStringLiteral("my db"), lntTable}), 42);
        EXPECT_EQ(connection.SentCount(sql), 1);
    }
    {
        TCatalogConnection connection(ngPgSQL, QStringLiteral("PostgreSQL 15.4"));
        // Reads the planner's stored estimate instead of counting, so the number can lag behind
        // the table. The quote in it's is escaped inside an E'' string. The run of spaces before
        // ON is part of the compared text.
        const QString sql = QStringLiteral(
            "SELECT \"reltuples\"::bigint FROM \"pg_class\" LEFT JOIN \"pg_namespace\"   ON (\"pg_namespace\".\"oid\" = "
            "\"pg_class\".\"relnamespace\") WHERE \"pg_class\".\"relkind\"=E'r' AND \"pg_namespace\".\"nspname\"=E'sales' "
            "AND \"pg_class\".\"relname\"=E'it\\'s'");
        connection.Answers[sql] = TScriptedResult {{"reltuples"}, {{"1234"}}};
        // Schema and database carry the same name in this identity. The statement looks for it as
        // a namespace.
        EXPECT_EQ(connection.GetRowCount({QStringLiteral("it's"), QStringLiteral("sales"), QStringLiteral("sales"), lntTable}), 1234);
        EXPECT_EQ(connection.SentCount(sql), 1);
    }
    {
        TCatalogConnection connection(ngMSSQL, QStringLiteral("Microsoft SQL Server 2019 - 15.0.2000.5"));
        // Index 0 is a heap and index 1 a clustered index. A table has one or the other, while any
        // further index would count the same rows again. The quoted name sits inside a string
        // literal, because object_id takes text.
        const QString sql = QStringLiteral("SELECT SUM(\"rows\") FROM \"sys\".\"partitions\" WHERE \"index_id\" IN (0, 1) AND "
                                           "\"object_id\" = object_id('\"db\".\"dbo\".\"t\"')");
        // SUM over no partitions gives one row with an empty value, which has to be read as 0.
        connection.Answers[sql] = TScriptedResult {{"rows"}, {{QString()}}};
        EXPECT_EQ(connection.GetRowCount({QStringLiteral("t"), QStringLiteral("dbo"), QStringLiteral("db"), lntTable}), 0);
        EXPECT_EQ(connection.SentCount(sql), 1);
    }
    {
        // This server has no sys.partitions view, so the rows are really counted. The name is
        // given without its database part.
        TCatalogConnection connection(ngMSSQL, QStringLiteral("Microsoft SQL Server  2000 - 8.00.2039"));
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM \"dbo\".\"t\"");
        connection.Answers[sql] = TScriptedResult {{""}, {{"5"}}};
        EXPECT_EQ(connection.GetRowCount({QStringLiteral("t"), QStringLiteral("dbo"), QStringLiteral("db"), lntTable}), 5);
    }
}

TEST(ServerCatalog, DropObjectNamesTheObjectsOwnDatabase)
{
    // Sent holds the complete list in order, so an additional or missing USE fails the case as
    // well as a wrong DROP.
    struct TCase {
        TNetTypeGroup Kind;
        const char* Version;
        TDBObjectIdentity Obj;
        QStringList Sent;
    } cases[] = {
        {ngMySQL, "10.11.2-MariaDB", {"t", "", "d1", lntTable}, {"DROP TABLE `d1`.`t`"}},
        {ngMySQL, "10.11.2-MariaDB", {"v", "", "d1", lntView}, {"DROP VIEW `d1`.`v`"}},
        {ngMySQL, "10.11.2-MariaDB", {"ev", "", "d1", lntEvent}, {"DROP EVENT `d1`.`ev`"}},
        {ngPgSQL, "PostgreSQL 15.4", {"f", "public", "public", lntFunction}, {"DROP FUNCTION \"public\".\"f\""}},
        {ngMSSQL, "Microsoft SQL Server 2019 - 15.0.2000.5", {"t", "dbo", "d1", lntTable}, {"DROP TABLE \"d1\".\"dbo\".\"t\""}},
        {ngMSSQL, "Microsoft SQL Server 2019 - 15.0.2000.5", {"t", "", "d1", lntTable}, {"DROP TABLE \"d1\"..\"t\""}},
        // Other MS SQL objects take no database part: the drop runs inside their database.
        {ngMSSQL, "Microsoft SQL Server 2019 - 15.0.2000.5", {"v", "dbo", "d1", lntView},
            {"USE \"d1\"", "DROP VIEW \"dbo\".\"v\"", "USE \"d0\""}},
    };
    for (const TCase& c : cases) {
        TCatalogConnection connection(c.Kind, QString::fromLatin1(c.Version));
        // The current database differs from the object's own. A drop that relied on the current
        // one would send another name or leave out the switch.
        connection.SetDatabase(c.Kind == ngPgSQL ? QStringLiteral("other") : QStringLiteral("d0"));
        // Forgets the statement of the switch just made, so that only what DropObject sends is
        // compared.
        connection.Sent.clear();
        connection.DropObject(c.Obj);
        EXPECT_EQ(connection.Sent, c.Sent) << KindName(c.Kind) << " " << c.Obj.Name.toStdString();
        // The caller's database must be current again afterwards. For the MS SQL view this means
        // going from d0 to d1 and back.
        EXPECT_EQ(connection.Database(), c.Kind == ngPgSQL ? QStringLiteral("other") : QStringLiteral("d0"));
    }
    TCatalogConnection connection(ngMySQL);
    // Columns and whole databases are refused with an exception before anything reaches the
    // server, which the empty list below confirms.
    EXPECT_THROW(connection.DropObject({QStringLiteral("c"), QString(), QStringLiteral("d"), lntColumn}), Exception);
    EXPECT_THROW(connection.DropObject({QString(), QString(), QStringLiteral("d"), lntDb}), Exception);
    EXPECT_TRUE(connection.Sent.isEmpty());
}

// --- Connection details, uptime, time --------------------------------------------------------------

TEST(ServerCatalog, ConnectionInfoOfAClosedAndAnOpenConnection)
{
    TCatalogConnection connection(ngMySQL);
    connection.Params().SetHostname(QStringLiteral("db.example"));
    connection.Params().SetPort(3307);
    // The name of the network type is taken from the parameters, so its wording is not repeated
    // here.
    const QString netType = connection.Params().NetTypeName(connection.Params().NetType(), true);
    // The whole list is compared: a closed connection tells only what its parameters know and has
    // no version or port line.
    EXPECT_EQ(connection.ConnectionInfo(),
        (QStringList {"Host=db.example", QStringLiteral("Network type=") + netType, QStringLiteral("Connected=No")}));
    // Asking for details must not open the connection as a side effect.
    EXPECT_EQ(connection.Connects, 0);

    connection.SetActive(true);
    QStringList info = connection.ConnectionInfo();
    EXPECT_TRUE(info.contains(QStringLiteral("Connected=Yes")));
    EXPECT_TRUE(info.contains(QStringLiteral("Server version=") + MariaDBVersion));
    EXPECT_TRUE(info.contains(QStringLiteral("Connection port=3307")));
    // The size is left out, not fetched: showing the details does not send SHOW VARIABLES on its
    // own.
    EXPECT_FALSE(info.filter(QStringLiteral("max_allowed_packet=")).size());
    // Once the variables are cached the packet size is part of it.
    connection.Answers[QStringLiteral("SHOW VARIABLES")] = Variables({{"max_allowed_packet", "16777216"}});
    connection.GetSessionVariables(false);
    info = connection.ConnectionInfo();
    EXPECT_TRUE(info.contains(QStringLiteral("max_allowed_packet=") + FormatDataAmount(16777216, 1)));
}

TEST(ServerCatalog, UptimesAndServerTime)
{
    TCatalogConnection connection(ngMySQL);
    // Before the first connect the connection's uptime is 0, but the server's is -1, for unknown.
    // The server time is then an invalid QDateTime.
    EXPECT_EQ(connection.ConnectionUptime(), 0);
    EXPECT_EQ(connection.ServerUptime(), -1);
    EXPECT_FALSE(connection.ServerNow().isValid());

    connection.SetActive(true);
    // Moves the start back by an hour instead of waiting. The checks use "at least", since the
    // clock may tick on between two calls.
    connection.FConnectionStarted = TCatalogConnection::TickCountSeconds() - 3600;
    EXPECT_GE(connection.ConnectionUptime(), 3600);
    EXPECT_EQ(connection.ServerUptime(), -1);
    // The server's uptime is the value read at connect plus the time connected since: 100 + 3600
    // gives 3700. Until that value is known the answer stays -1, even on an open connection.
    connection.FServerUptime = 100;
    EXPECT_EQ(connection.ServerUptime() - connection.ConnectionUptime(), 100);

    EXPECT_FALSE(connection.ServerNow().isValid());
    connection.FServerDateTimeOnStartup = QStringLiteral("2024-02-29 23:59:58");
    const QDateTime startup(QDate(2024, 2, 29), QTime(23, 59, 58));
    // The server time is computed from the startup text plus the connection's uptime, so it is
    // held between an uptime taken before and one taken after. An hour past 2024-02-29 23:59:58 is
    // 2024-03-01 00:59:58, which also crosses a leap day.
    const int before = connection.ConnectionUptime();
    const QDateTime now = connection.ServerNow();
    EXPECT_GE(now, startup.addSecs(before));
    EXPECT_LE(now, startup.addSecs(connection.ConnectionUptime()));
    // A text that cannot be parsed gives an invalid time, just like a missing one.
    connection.FServerDateTimeOnStartup = QStringLiteral("not a time");
    EXPECT_FALSE(connection.ServerNow().isValid());
}

TEST(ServerCatalog, ClientTextsAreUtf8OrTheAnsiCodePage)
{
    TCatalogConnection connection(ngMySQL);
    // In code page 1252 the bytes 80, E9 and 9F are the euro sign, é and Ÿ. In Latin-1, 80 and 9F
    // would be control characters, so the bytes tell the two apart; they are not valid UTF-8
    // either.
    const QByteArray bytes("\x80 \xE9\x9F", 4);
    connection.FIsUnicode = false;
    EXPECT_EQ(connection.ClientTextToUnicode(bytes), QString::fromUtf8("\u20AC \u00E9\u0178"));
    connection.FIsUnicode = true;
    // The three bytes are the UTF-8 form of the same euro sign that was the single byte 80 above.
    EXPECT_EQ(connection.ClientTextToUnicode(QByteArray("\xE2\x82\xAC")), QString::fromUtf8("\u20AC"));
}

// --- EXPLAIN analyzer ------------------------------------------------------------------------------

TEST(ServerCatalog, ExplainAnalyzerOpensThePageWithTheExplainTable)
{
    std::vector<QString> opened;
    // Takes the place of the browser and records the address. Its true is what lets
    // ExplainAnalyzer report success.
    OpenWebAddressHandler() = [&opened](const QString& Address) {
        opened.push_back(Address);
        return true;
    };
    TCatalogConnection connection(ngMySQL);
    connection.Answers[QStringLiteral("EXPLAIN SELECT * FROM t WHERE a = 'x&y'")] =
        TScriptedResult {{"id", "select_type", "table"}, {{"1", "SIMPLE", "t"}}};
    EXPECT_TRUE(connection.ExplainAnalyzer(QStringLiteral("SELECT * FROM t WHERE a = 'x&y'"), QStringLiteral("shop")));
    // The database is selected first, so that the unqualified table name t is looked up in shop.
    EXPECT_EQ(connection.Sent, (QStringList {"USE `shop`", "EXPLAIN SELECT * FROM t WHERE a = 'x&y'"}));
    ASSERT_EQ(opened.size(), 1u);
    const QUrl url(opened.front());
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), ExplainAnalyzerAddress());
    EXPECT_TRUE(url.toString(QUrl::RemoveQuery).startsWith(AppWebBaseUrl));
    const QUrlQuery query(url);
    // The result travels as a text table in the query part: a "+" line before the header and one
    // before the rows, none at the end. Fully decoding the item proves that line breaks, pipes and
    // plus signs survived the encoding.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("raw_explain"), QUrl::FullyDecoded),
        QStringLiteral("+\r\n|id|select_type|table|\r\n+\r\n|1|SIMPLE|t|\r\n"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client")), QStringLiteral("Brindlex"));

    // Without a browser nothing opens.
    OpenWebAddressHandler() = nullptr;
    EXPECT_FALSE(connection.ExplainAnalyzer(QStringLiteral("SELECT * FROM t WHERE a = 'x&y'"), QString()));
    // This one line belongs to the second call, so the successful call before it logged no error.
    EXPECT_EQ(connection.LogTexts(lcError).size(), 1);
}

TEST(ServerCatalog, ExplainAnalyzerIsOnlyForMySQLKinds)
{
    std::vector<std::pair<QString, TMsgDlgType>> shown;
    MessageHandler() = [&shown](const QString& Msg, TMsgDlgType Kind) { shown.emplace_back(Msg, Kind); };
    bool opened = false;
    // Sets the flag and returns true in one expression, so an unexpected call is remembered even
    // though it would look like a success.
    OpenWebAddressHandler() = [&opened](const QString&) { return opened = true; };
    TCatalogConnection connection(ngPgSQL, QStringLiteral("PostgreSQL 15.4"));
    EXPECT_FALSE(connection.ExplainAnalyzer(QStringLiteral("SELECT 1"), QStringLiteral("public")));
    // Both handlers refer to local variables, so they are reset before the first ASSERT, which
    // leaves the test at once when it fails.
    MessageHandler() = nullptr;
    OpenWebAddressHandler() = nullptr;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, QStringLiteral("Not implemented for this DBMS"));
    EXPECT_EQ(shown[0].second, mtError);
    EXPECT_FALSE(opened);
    // The refusal comes before any work: not even the switch to the given database is sent.
    EXPECT_TRUE(connection.Sent.isEmpty());
}

} // namespace
