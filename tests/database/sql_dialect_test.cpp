/*
 * Checks the SQL text that a connection produces for MySQL, MS SQL and PostgreSQL: quoted names,
 * escaped literals, LIKE tails, row limits, date values and the snippets chosen by server version.
 * A test builds a TScriptedConnection for one server kind, calls a text function and compares the
 * whole string, so a changed blank or quote is enough to fail. Many tests are tables of cases run
 * in a loop, and a new rule then needs only a new row. The connection holds the state that decides
 * the text: its kind, its version and whether backslash escapes are off. That state has to be set
 * before the call that depends on it.
 */
#include "scripted_connection.h"

#include <QDate>
#include <QTime>

namespace {

::testing::Environment* const Settings = ::testing::AddGlobalTestEnvironment(new TSettingsEnvironment);

// Turns a QString into a std::string, because the failure messages are written to a standard
// stream, which has no output operator for QString.
std::string Show(const QString& Text)
{
    return Text.toStdString();
}

} // namespace

// Plain names stay as they are unless the server would misread them or the caller asks for quotes.
// A quote character inside a name is doubled, so a`b becomes `a``b`. The characters that force
// quoting differ by server, which is why the same names appear under several kinds.
TEST(SqlDialect, QuoteIdent)
{
    struct TCase {
        TNetTypeGroup Kind;
        QString Identifier;
        bool AlwaysQuote;
        QChar Glue;
        QString Expected;
    };
    // A default-constructed QChar is the null character. As Glue it means that the name is one
    // piece and a dot in it would not split it.
    const QChar none;
    const QChar dot(QLatin1Char('.'));
    // With a glue character the name is cut at its first occurrence only: a.b.c gives `a` and
    // `b.c`. If the glue does not occur, as in tbl, the name is treated like any unglued one and
    // stays bare when AlwaysQuote is false. An empty name stays empty even with AlwaysQuote, so no
    // pair of empty quotes reaches a statement.
    const TCase cases[] = {
        // Reserved words in any letter case, blanks, non-ASCII letters: quoted.
        {ngMySQL, QStringLiteral("select"), false, none, QStringLiteral("`select`")},
        {ngMySQL, QStringLiteral("SeLeCt"), false, none, QStringLiteral("`SeLeCt`")},
        {ngMySQL, QStringLiteral("my col"), false, none, QStringLiteral("`my col`")},
        {ngMySQL, QStringLiteral("größe"), false, none, QStringLiteral("`größe`")},
        {ngMySQL, QStringLiteral("col_1"), false, none, QStringLiteral("col_1")},
        {ngMySQL, QStringLiteral("col_1"), true, none, QStringLiteral("`col_1`")},
        {ngMySQL, QStringLiteral("a`b"), false, none, QStringLiteral("`a``b`")},
        {ngMySQL, QStringLiteral("MixedCase"), false, none, QStringLiteral("MixedCase")},
        {ngMySQL, QString(), true, none, QString()},
        // A digit at the start alone does not force quoting on MySQL; a name that reads as a
        // number does.
        {ngMySQL, QStringLiteral("3col"), false, none, QStringLiteral("3col")},
        {ngMySQL, QStringLiteral("2024"), false, none, QStringLiteral("`2024`")},
        {ngMySQL, QStringLiteral("1e5"), false, none, QStringLiteral("`1e5`")},
        {ngMySQL, QStringLiteral("0x1F"), false, none, QStringLiteral("`0x1F`")},
        // Glue: both parts always quoted, the rest not split again.
        {ngMySQL, QStringLiteral("db.tbl"), false, dot, QStringLiteral("`db`.`tbl`")},
        {ngMySQL, QStringLiteral("a.b.c"), false, dot, QStringLiteral("`a`.`b.c`")},
        {ngMySQL, QStringLiteral("tbl"), false, dot, QStringLiteral("tbl")},
        {ngMSSQL, QStringLiteral("select"), false, none, QStringLiteral("\"select\"")},
        {ngMSSQL, QStringLiteral("a\"b"), false, none, QStringLiteral("\"a\"\"b\"")},
        {ngMSSQL, QStringLiteral("MixedCase"), false, none, QStringLiteral("MixedCase")},
        {ngMSSQL, QStringLiteral("3col"), false, none, QStringLiteral("\"3col\"")},
        {ngMSSQL, QStringLiteral("dbo.orders"), true, dot, QStringLiteral("\"dbo\".\"orders\"")},
        // PostgreSQL folds unquoted names to lower case: capitals force quoting.
        {ngPgSQL, QStringLiteral("MixedCase"), false, none, QStringLiteral("\"MixedCase\"")},
        {ngPgSQL, QStringLiteral("lower_case"), false, none, QStringLiteral("lower_case")},
        {ngPgSQL, QStringLiteral("select"), false, none, QStringLiteral("\"select\"")},
        {ngPgSQL, QStringLiteral("3col"), false, none, QStringLiteral("\"3col\"")},
    };
    // The connection is created anew for each row, because the server kind is given at
    // construction.
    for (const TCase& c : cases) {
        TScriptedConnection connection(c.Kind);
        EXPECT_EQ(connection.QuoteIdent(c.Identifier, c.AlwaysQuote, c.Glue), c.Expected)
            << KindName(c.Kind) << " " << Show(c.Identifier);
    }
}

// Runs through the whole reserved word list, so a word added there is covered without a new row.
// The words are lower-cased first, which makes the test independent of the letter case used in the
// list and shows that the lookup ignores case. AlwaysQuote is false, so the quotes can only come
// from the lookup.
TEST(SqlDialect, EveryReservedWordIsQuoted)
{
    TScriptedConnection connection(ngMySQL);
    for (const QString& word : ReservedWordList())
        EXPECT_EQ(connection.QuoteIdent(word.toLower(), false), QLatin1Char('`') + word.toLower() + QLatin1Char('`'));
}

// Removes the quoting that a name may carry on input. More than one style is accepted per server:
// MySQL names may come in backticks or double quotes, MS SQL names in brackets or double quotes.
// With a glue character the parts are unquoted one by one and joined again, so `db`.`tbl` gives
// db.tbl. Text without quotes passes unchanged.
TEST(SqlDialect, DeQuoteIdent)
{
    struct TCase {
        TNetTypeGroup Kind;
        QString Identifier;
        QChar Glue;
        QString Expected;
    };
    const QChar none;
    const QChar dot(QLatin1Char('.'));
    const TCase cases[] = {
        {ngMySQL, QStringLiteral("`my db`"), none, QStringLiteral("my db")},
        {ngMySQL, QStringLiteral("`db`.`tbl`"), dot, QStringLiteral("db.tbl")},
        {ngMySQL, QStringLiteral("\"name\""), none, QStringLiteral("name")},
        {ngMySQL, QStringLiteral("`a``b`"), none, QStringLiteral("ab")},
        {ngMySQL, QStringLiteral("plain"), none, QStringLiteral("plain")},
        {ngMSSQL, QStringLiteral("[dbo].[orders]"), dot, QStringLiteral("dbo.orders")},
        {ngMSSQL, QStringLiteral("\"dbo\".\"orders\""), dot, QStringLiteral("dbo.orders")},
        {ngPgSQL, QStringLiteral("E'abc'"), none, QStringLiteral("'abc'")},
        {ngPgSQL, QStringLiteral("\"Sales\""), none, QStringLiteral("Sales")},
    };
    for (const TCase& c : cases) {
        TScriptedConnection connection(c.Kind);
        EXPECT_EQ(connection.DeQuoteIdent(c.Identifier, c.Glue), c.Expected) << KindName(c.Kind) << " " << Show(c.Identifier);
    }
}

// Both parts are quoted even when they are plain words. On MS SQL the two dots leave the schema
// between database and table empty, and the server then fills in the default schema; with one dot,
// master would be read as a schema name.
TEST(SqlDialect, QuotedDbAndTableName)
{
    TScriptedConnection mysql(ngMySQL);
    EXPECT_EQ(mysql.QuotedDbAndTableName(QStringLiteral("shop"), QStringLiteral("orders")), QStringLiteral("`shop`.`orders`"));
    TScriptedConnection mssql(ngMSSQL);
    EXPECT_EQ(mssql.QuotedDbAndTableName(QStringLiteral("master"), QStringLiteral("syscharsets")),
        QStringLiteral("\"master\"..\"syscharsets\""));
}

// The result depends on four things: the server kind, the backslash mode, whether LIKE wildcards
// are to be taken literally (Jokers) and whether the literal's quotes are added (Quote). The rows
// vary these so that a rule meant for one combination cannot leak into another unnoticed.
TEST(SqlDialect, EscapeString)
{
    struct TCase {
        TNetTypeGroup Kind;
        bool NoBackslashEscapes;
        QString Text;
        bool Jokers;
        bool Quote;
        QString Expected;
    };
    // A string of length one that holds the null character, not an empty string. It shows that
    // escaping goes by the length of the text and does not stop at a zero.
    const QString nul = QString(QChar(0));
    // The expected strings are C++ literals, so halve the backslashes when reading them. For LIKE
    // on MySQL a\b becomes a, four backslashes, b: the SQL parser reduces four to two, and LIKE
    // reduces two to the one that is meant. In the mode without backslash escapes the parser step
    // falls away, so a single doubling is enough there. In that mode a backslash before a quote
    // protects nothing, and only the doubled quote keeps the rest of the text inside the literal.
    const TCase cases[] = {
        // MySQL in its default mode: backslash escapes.
        {ngMySQL, false, QStringLiteral("it's"), false, true, QStringLiteral("'it\\'s'")},
        {ngMySQL, false, QStringLiteral("a\\b"), false, true, QStringLiteral("'a\\\\b'")},
        {ngMySQL, false, QStringLiteral("50%_x"), false, true, QStringLiteral("'50%_x'")},
        {ngMySQL, false, QStringLiteral("50%_x"), true, true, QStringLiteral("'50\\%\\_x'")},
        // A backslash must reach LIKE escaped itself.
        {ngMySQL, false, QStringLiteral("a\\b"), true, false, QStringLiteral("a\\\\\\\\b")},
        {ngMySQL, false, QStringLiteral("l1\r\nl2"), false, true, QStringLiteral("'l1\\r\\nl2'")},
        {ngMySQL, false, QStringLiteral("a") + nul + QStringLiteral("b"), false, false, QStringLiteral("a\\0b")},
        // NO_BACKSLASH_ESCAPES: a backslash is an ordinary character; quotes are doubled.
        {ngMySQL, true, QStringLiteral("it's"), false, true, QStringLiteral("'it''s'")},
        {ngMySQL, true, QStringLiteral("x\\' OR 1=1 -- "), false, true, QStringLiteral("'x\\'' OR 1=1 -- '")},
        {ngMySQL, true, QStringLiteral("l1\r\nl2"), false, true, QStringLiteral("'l1\r\nl2'")},
        {ngMySQL, true, QStringLiteral("50%_x\\"), true, true, QStringLiteral("'50\\%\\_x\\\\'")},
        // MS SQL: doubled quotes, raw line breaks; the LIKE wildcards (and the bracket that opens
        // a character class) get the backslash declared by LikeClauseTail.
        {ngMSSQL, false, QStringLiteral("it's"), false, true, QStringLiteral("'it''s'")},
        {ngMSSQL, false, QStringLiteral("l1\r\nl2"), false, true, QStringLiteral("'l1\r\nl2'")},
        {ngMSSQL, false, QStringLiteral("a\\b"), false, true, QStringLiteral("'a\\b'")},
        {ngMSSQL, false, QStringLiteral("50%_x"), true, true, QStringLiteral("'50\\%\\_x'")},
        {ngMSSQL, false, QStringLiteral("[a]\\"), true, false, QStringLiteral("\\[a]\\\\")},
        // PostgreSQL: E'' literals with backslash escapes.
        {ngPgSQL, false, QStringLiteral("it's"), false, true, QStringLiteral("E'it\\'s'")},
        {ngPgSQL, false, QStringLiteral("l1\r\nl2"), false, true, QStringLiteral("E'l1\\r\\nl2'")},
        {ngPgSQL, false, QStringLiteral("a") + nul, false, true, QStringLiteral("E'a\\0'")},
        // An E'' literal reads \% as a bare %: the wildcard's backslash is escaped once more.
        {ngPgSQL, false, QStringLiteral("50%_x"), true, true, QStringLiteral("E'50\\\\%\\\\_x'")},
        // Without quotes the caller may write a plain '' literal: no backslash before a quote.
        {ngPgSQL, false, QStringLiteral("x\\' OR 1=1 -- "), false, false, QStringLiteral("x\\\\'' OR 1=1 -- ")},
    };
    for (const TCase& c : cases) {
        TScriptedConnection connection(c.Kind);
        // Sets the mode directly instead of going through ApplySqlMode, so these rows test the
        // escaping alone; how the mode is read from the server's text has its own test.
        connection.SetNoBackslashEscapes(c.NoBackslashEscapes);
        EXPECT_EQ(connection.EscapeString(c.Text, c.Jokers, c.Quote), c.Expected)
            << KindName(c.Kind) << (c.NoBackslashEscapes ? " NO_BACKSLASH_ESCAPES " : " ") << Show(c.Text);
    }
}

// The escaping follows the SQL mode of the session. ApplySqlMode looks for one entry in a
// comma-separated list, in any letter case, and its absence switches the flag off again, so a
// later call fully replaces the effect of an earlier one.
TEST(SqlDialect, SqlModeDecidesTheEscaping)
{
    TScriptedConnection connection(ngMySQL);
    connection.ApplySqlMode(QStringLiteral("STRICT_TRANS_TABLES,no_backslash_escapes,NO_ENGINE_SUBSTITUTION"));
    EXPECT_TRUE(connection.NoBackslashEscapes());
    // The input is a, backslash, quote, b. Without backslash escapes the backslash is kept and the
    // quote doubled. In the default mode, checked further down, the backslash is doubled and the
    // quote gets its own, which makes three backslashes before the quote.
    EXPECT_EQ(connection.EscapeString(QStringLiteral("a\\'b")), QStringLiteral("'a\\''b'"));
    // The tail has to change together with the flag. Once the backslash is an ordinary character
    // to MySQL, LIKE no longer takes it as its escape character by default, so the statement must
    // declare it.
    EXPECT_EQ(connection.LikeClauseTail(), QStringLiteral(" ESCAPE '\\'"));
    connection.ApplySqlMode(QStringLiteral("STRICT_TRANS_TABLES"));
    EXPECT_FALSE(connection.NoBackslashEscapes());
    EXPECT_EQ(connection.EscapeString(QStringLiteral("a\\'b")), QStringLiteral("'a\\\\\\'b'"));
    // QString treats a null and an empty string as equal, so this accepts either.
    EXPECT_EQ(connection.LikeClauseTail(), QString());
}

// MySQL in its default mode and PostgreSQL take the backslash as the LIKE escape character by
// themselves. MS SQL has no default one, so wildcards escaped with Jokers only work there when
// this tail follows the pattern.
TEST(SqlDialect, LikeClauseTail)
{
    TScriptedConnection mysql(ngMySQL);
    TScriptedConnection mssql(ngMSSQL);
    TScriptedConnection pg(ngPgSQL);
    EXPECT_EQ(mysql.LikeClauseTail(), QString());
    EXPECT_EQ(mssql.LikeClauseTail(), QStringLiteral(" ESCAPE '\\'"));
    EXPECT_EQ(pg.LikeClauseTail(), QString());
}

// Each connection escapes with its own rules: the same value gives different literals, so a
// statement must be built by the connection that runs it.
TEST(SqlDialect, EachConnectionEscapesForItsOwnServer)
{
    TScriptedConnection mysql(ngMySQL);
    TScriptedConnection mssql(ngMSSQL);
    TScriptedConnection pg(ngPgSQL);
    // The backslash at the end is the telling part. MySQL would read a single one as escaping the
    // closing quote, and the literal would run on into the statement, so it is doubled; MS SQL
    // takes it as it stands.
    const QString value = QStringLiteral("O'Brien\\");
    // The calls go through the base class, so the dialect has to come from the object behind the
    // pointer. Default arguments are taken from the declaration in TSQLEscaper, not from the
    // connection class.
    std::vector<TSQLEscaper*> escapers {&mysql, &mssql, &pg};
    QStringList literals;
    for (TSQLEscaper* escaper : escapers)
        literals << escaper->EscapeString(value) + QLatin1Char(' ') + escaper->QuoteIdent(QStringLiteral("Name"), false);
    // The name part differs as well: only PostgreSQL quotes Name, because of its capital letter.
    EXPECT_EQ(literals, (QStringList {QStringLiteral("'O\\'Brien\\\\' Name"), QStringLiteral("'O''Brien\\' Name"),
                            QStringLiteral("E'O\\'Brien\\\\' \"Name\"")}));
}

// Long texts are escaped in chunks; the result must not depend on where a chunk ends.
TEST(SqlDialect, LongTextsEscapeLikeShortOnes)
{
    TScriptedConnection connection(ngMySQL);
    QString text;
    // Five characters, three of them in need of escaping, repeated to 150000 characters. The
    // escaped text has 240000, since each group of five grows to eight.
    for (int i = 0; i < 30000; ++i)
        text += QStringLiteral("ab'\\\n");
    QString expected = text;
    // Backslashes must be replaced first. The next two steps insert backslashes of their own,
    // which this one would double if it ran after them.
    expected.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    expected.replace(QStringLiteral("'"), QStringLiteral("\\'"));
    expected.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    EXPECT_EQ(connection.EscapeString(text, false, false), expected);
}

// Undoes escaping in both styles, backslash sequences and doubled quotes. An unknown sequence such
// as \x keeps its backslash, and so does a lone backslash at the end of the text.
TEST(SqlDialect, UnescapeString)
{
    struct TCase {
        QString Text;
        QString Expected;
    };
    // The text is consumed from left to right and a character is used once. In three quotes the
    // first two make a pair and give one quote, and the third has no partner and stays, so two
    // remain.
    const TCase cases[] = {
        {QStringLiteral("\\\\n"), QStringLiteral("\\n")}, // an escaped backslash, then n: no line break
        {QStringLiteral("it\\'s"), QStringLiteral("it's")},
        {QStringLiteral("it''s"), QStringLiteral("it's")},
        {QStringLiteral("\\x\\"), QStringLiteral("\\x\\")},
        {QStringLiteral("a\\0b"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
        {QStringLiteral("\\t\\b\\Z\\r\\n"), QStringLiteral("\t") + QChar(8) + QChar(26) + QStringLiteral("\r\n")},
        {QStringLiteral("'''"), QStringLiteral("''")},
    };
    TScriptedConnection connection(ngMySQL);
    for (const TCase& c : cases)
        EXPECT_EQ(connection.UnescapeString(c.Text), c.Expected) << Show(c.Text);
    // Contains a line break and also the two characters backslash and n. Escaped, the latter
    // become two backslashes and n. Replacing one kind of sequence after another over the whole
    // text could turn them into a line break; a single pass brings back the original.
    const QString tricky = QStringLiteral("a'b\\c\r\nd") + QChar(0) + QStringLiteral("\\n''");
    EXPECT_EQ(connection.UnescapeString(connection.EscapeString(tricky, false, false)), tricky);
}

// Compares the complete snippet table of a connection with the expected one, including the entries
// that must be empty. An id that has no text for a server is therefore checked too, and a text
// assigned to the wrong id shows up.
TEST(SqlDialect, SnippetsOfEveryKind)
{
    struct TCase {
        TNetTypeGroup Kind;
        QString Version;
        // Indexed by TSQLSpecifityId, with the texts below listed by position. An id inserted in
        // the middle of the enumeration shifts them, and the lists must be changed with it; one
        // added at the end is expected to be empty, because missing array elements are
        // default-constructed.
        std::array<QString, SQLSpecifityCount> Expected;
    };
    const QString mssqlVariables = QStringLiteral(
        "SELECT \"comment\", \"value\" FROM \"master\".\"dbo\".\"syscurconfigs\" ORDER BY \"comment\"");
    const std::array<QString, SQLSpecifityCount> mysqlBase = {QString(), QString(), QString(), QString(), QString(), QString(),
        QStringLiteral("TRUNCATE "), QStringLiteral("RENAME TABLE %s TO %s"), QStringLiteral("RENAME TABLE %s TO %s"),
        QStringLiteral("SELECT CURRENT_USER()"), QStringLiteral("ADD COLUMN %s"), QStringLiteral("CHANGE COLUMN %s %s"),
        QStringLiteral("SHOW VARIABLES"), QStringLiteral("SHOW GLOBAL VARIABLES"), QStringLiteral("TABLE_SCHEMA"),
        QStringLiteral("USE %s"), QStringLiteral("KILL %d"), QStringLiteral("KILL %d"), QStringLiteral("LENGTH"),
        QStringLiteral("CEIL"), QString()};
    // Copies the base table and sets the two entries that vary with the MySQL version, so the
    // other entries are shared by the MySQL rows.
    auto mysqlWith = [&](const QString& Kill, const QString& Locked) {
        auto result = mysqlBase;
        result[spKillQuery] = Kill;
        result[spLockedTables] = Locked;
        return result;
    };
    const QString locked = QStringLiteral("SHOW OPEN TABLES FROM %s WHERE `in_use`!=0");
    // The object table texts begin with dots because they are meant to follow a database name: two
    // dots leave the schema empty, one dot is followed by the schema sys.
    const std::array<QString, SQLSpecifityCount> mssqlOld = {QStringLiteral("\"master\"..\"sysdatabases\""),
        QStringLiteral("\"dbid\""), QStringLiteral("..\"sysobjects\""), QStringLiteral("crdate"), QString(),
        QStringLiteral("xtype"), QStringLiteral("DELETE FROM "), QStringLiteral("EXEC sp_rename %s, %s"),
        QStringLiteral("EXEC sp_rename %s, %s"), QStringLiteral("SELECT SYSTEM_USER"), QStringLiteral("ADD %s"),
        QStringLiteral("ALTER COLUMN %s %s"), mssqlVariables, mssqlVariables, QStringLiteral("TABLE_CATALOG"),
        QStringLiteral("USE %s"), QStringLiteral("KILL %d"), QStringLiteral("KILL %d"), QStringLiteral("LEN"),
        QStringLiteral("CEILING"), QString()};
    // Six entries differ between the two MS SQL tables, and the rest is carried over by the copy.
    // The column for the update time is empty in the old table and filled only here.
    auto mssqlNew = mssqlOld;
    mssqlNew[spDatabaseTable] = QStringLiteral("\"sys\".\"databases\"");
    mssqlNew[spDatabaseTableId] = QStringLiteral("\"database_id\"");
    mssqlNew[spDbObjectsTable] = QStringLiteral(".\"sys\".\"objects\"");
    mssqlNew[spDbObjectsCreateCol] = QStringLiteral("create_date");
    mssqlNew[spDbObjectsUpdateCol] = QStringLiteral("modify_date");
    mssqlNew[spDbObjectsTypeCol] = QStringLiteral("type");
    const std::array<QString, SQLSpecifityCount> pg = {QString(), QString(), QString(), QString(), QString(), QString(),
        QStringLiteral("DELETE FROM "), QStringLiteral("ALTER TABLE %s RENAME TO %s"), QStringLiteral("ALTER VIEW %s RENAME TO %s"),
        QStringLiteral("SELECT CURRENT_USER"), QStringLiteral("ADD %s"), QStringLiteral("ALTER COLUMN %s %s"),
        QStringLiteral("SHOW ALL"), QStringLiteral("SHOW ALL"), QStringLiteral("table_schema"), QStringLiteral("SET search_path TO %s"),
        QStringLiteral("SELECT pg_cancel_backend(%d)"), QStringLiteral("SELECT pg_cancel_backend(%d)"), QStringLiteral("LENGTH"),
        QStringLiteral("CEIL"), QString()};
    // The MySQL versions sit on both sides of each change: KILL QUERY from 5.0.0 on, the query for
    // locked tables from 5.1.24 but not yet in 5.1.23. Version 10.3.12 guards the comparison
    // itself, since as text 10 would sort before 5. Suffixes such as -log must not disturb the
    // parsing.
    const TCase cases[] = {
        {ngMySQL, QStringLiteral("4.1.22"), mysqlWith(QStringLiteral("KILL %d"), QString())},
        {ngMySQL, QStringLiteral("5.0.0"), mysqlWith(QStringLiteral("KILL QUERY %d"), QString())},
        {ngMySQL, QStringLiteral("5.1.23"), mysqlWith(QStringLiteral("KILL QUERY %d"), QString())},
        {ngMySQL, QStringLiteral("5.1.24-log"), mysqlWith(QStringLiteral("KILL QUERY %d"), locked)},
        {ngMySQL, QStringLiteral("10.3.12-MariaDB"), mysqlWith(QStringLiteral("KILL QUERY %d"), locked)},
        {ngMSSQL, QStringLiteral("Microsoft SQL Server  2000 - 8.00.2039 (Intel X86)"), mssqlOld},
        {ngMSSQL, QStringLiteral("Microsoft SQL Server 2005 - 9.00.5000.00 (Intel X86)"), mssqlNew},
        {ngPgSQL, QStringLiteral("PostgreSQL 12.4 on x86_64-pc-linux-gnu"), pg},
    };
    for (const TCase& c : cases) {
        TScriptedConnection connection(c.Kind, c.Version);
        // As a connect does it: the kind's texts first, then those of the version.
        connection.AssignConnectSpecifities();
        connection.SetVersion(c.Version);
        connection.AssignVersionSpecifities();
        // Walks the ids by number, so a mismatch is reported with the index of its entry in the
        // expected array.
        for (int id = 0; id < SQLSpecifityCount; ++id) {
            EXPECT_EQ(connection.GetSQLSpecifity(TSQLSpecifityId(id)), c.Expected[size_t(id)])
                << KindName(c.Kind) << " " << Show(c.Version) << " snippet " << id;
        }
    }
}

// Builds a statement from its verb, the rest of its text and a row limit. The verb may come in any
// letter case and is written in capitals. Where the limit goes depends on the server: after the
// body on MySQL and PostgreSQL, between verb and body on MS SQL.
TEST(SqlDialect, ApplyLimitClause)
{
    struct TCase {
        TNetTypeGroup Kind;
        QString Version;
        QString QueryType;
        QString Body;
        int64_t Limit;
        int64_t Offset;
        QString Expected;
    };
    // The bodies are statements without their verb, because MS SQL needs room for TOP right behind
    // it.
    const QString select = QStringLiteral("* FROM t");
    const QString update = QStringLiteral("t SET a=1");
    const QString del = QStringLiteral("FROM t WHERE a=1");
    const QString mssql2017 = QStringLiteral("Microsoft SQL Server 2017 (RTM) - 14.0.1000.169");
    const QString mssql2000 = QStringLiteral("Microsoft SQL Server  2000 - 8.00.2039");
    // With limit 1000 and offset 2000, MySQL puts the offset first, LIMIT 2000, 1000, while
    // PostgreSQL names both. TOP carries no offset, so the 2000 does not appear in the MS SQL
    // text. Where no limit is written, as for DELETE on PostgreSQL, the statement touches as many
    // rows as its WHERE matches, so callers cannot count on the limit there.
    const TCase cases[] = {
        {ngMySQL, QString(), QStringLiteral("select"), select, 1000, 0, QStringLiteral("SELECT * FROM t LIMIT 1000")},
        {ngMySQL, QString(), QStringLiteral("select"), select, 1000, 2000, QStringLiteral("SELECT * FROM t LIMIT 2000, 1000")},
        {ngMySQL, QString(), QStringLiteral("DELETE"), del, 1, 0, QStringLiteral("DELETE FROM t WHERE a=1 LIMIT 1")},
        {ngMySQL, QString(), QStringLiteral("update"), update, 1, 0, QStringLiteral("UPDATE t SET a=1 LIMIT 1")},
        {ngMSSQL, mssql2017, QStringLiteral("select"), select, 1000, 2000, QStringLiteral("SELECT TOP 1000 * FROM t")},
        {ngMSSQL, mssql2017, QStringLiteral("UPDATE"), update, 1, 0, QStringLiteral("UPDATE TOP(1) t SET a=1")},
        {ngMSSQL, mssql2000, QStringLiteral("UPDATE"), update, 1, 0, QStringLiteral("UPDATE t SET a=1")},
        {ngMSSQL, mssql2017, QStringLiteral("DELETE"), del, 1, 0, QStringLiteral("DELETE FROM t WHERE a=1")},
        {ngPgSQL, QString(), QStringLiteral("select"), select, 1000, 0, QStringLiteral("SELECT * FROM t LIMIT 1000")},
        {ngPgSQL, QString(), QStringLiteral("select"), select, 1000, 2000, QStringLiteral("SELECT * FROM t LIMIT 1000 OFFSET 2000")},
        {ngPgSQL, QString(), QStringLiteral("DELETE"), del, 1, 0, QStringLiteral("DELETE FROM t WHERE a=1")},
    };
    for (const TCase& c : cases) {
        // Only the MS SQL rows give a version: it decides whether UPDATE gets TOP(1), which 14.0
        // does and 8.00 does not.
        TScriptedConnection connection(c.Kind, c.Version);
        EXPECT_EQ(connection.ApplyLimitClause(c.QueryType, c.Body, c.Limit, c.Offset), c.Expected) << KindName(c.Kind);
    }
}

// MS SQL reads a date and time with a blank between them according to the session's language and
// date order, so 2024-01-31 could be taken as year, day, month. The T makes it the ISO form, which
// has one reading. A date alone has no blank to replace, and MySQL gets the value unchanged.
TEST(SqlDialect, GetDateTimeValue)
{
    TScriptedConnection mssql(ngMSSQL);
    TScriptedConnection mysql(ngMySQL);
    EXPECT_EQ(mssql.GetDateTimeValue(QStringLiteral("2024-01-31 13:45:00"), dtDatetime), QStringLiteral("2024-01-31T13:45:00"));
    EXPECT_EQ(mssql.GetDateTimeValue(QStringLiteral("2024-01-31"), dtDate), QStringLiteral("2024-01-31"));
    EXPECT_EQ(mysql.GetDateTimeValue(QStringLiteral("2024-01-31 13:45:00"), dtDatetime), QStringLiteral("2024-01-31 13:45:00"));
}

// Accepts text that starts with year, month, day and time, and gives an invalid QDateTime for
// anything else instead of a corrected value: 30 February does not roll over into March.
TEST(SqlDialect, ParseDateTime)
{
    struct TCase {
        QString Text;
        QDateTime Expected;
    };
    // Fractions of a second and a zone offset are dropped, not applied: 13:45:07.123456+02 stays
    // 13:45:07.
    const TCase cases[] = {
        {QStringLiteral("2024-01-31 13:45:07"), QDateTime(QDate(2024, 1, 31), QTime(13, 45, 7))},
        {QStringLiteral("2024-01-31 13:45:07.123456+02"), QDateTime(QDate(2024, 1, 31), QTime(13, 45, 7))},
        {QStringLiteral("2020-02-30 10:00:00"), QDateTime()},
        {QStringLiteral("0000-00-00 00:00:00"), QDateTime()},
        {QStringLiteral("2024-01-31 25:00:00"), QDateTime()},
        {QStringLiteral("31.01.2024 13:45:07"), QDateTime()},
    };
    for (const TCase& c : cases) {
        const QDateTime parsed = TDBConnection::ParseDateTime(c.Text);
        // Validity is compared first, so a wrongly accepted text fails here; the value is compared
        // only where one is expected.
        EXPECT_EQ(parsed.isValid(), c.Expected.isValid()) << Show(c.Text);
        if (c.Expected.isValid()) {
            EXPECT_EQ(parsed, c.Expected) << Show(c.Text);
        }
    }
}
