// TMySQLQuery against the MariaDB test server: navigation and random access over appended
// results, detected column types and key flags, cell texts of NULL, binary and BIT cells,
// name lookups, hex values, and the source database and table.
#include "database/mysql_query.h"
#include "database/mysql_server_support.h"

#include <gtest/gtest.h>

namespace {

::testing::Environment* const Settings = ::testing::AddGlobalTestEnvironment(new TSettingsEnvironment);

// Each test gets its own database, already selected on the one shared connection, so the
// statements can use plain table names.
class MySQLQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BRX_REQUIRE_MARIADB(server);
        Connection = ConnectMariaDB(server);
        DbName = TestObjectName(QStringLiteral("brx_query"));
        Connection->Query(QStringLiteral("DROP DATABASE IF EXISTS ") + Connection->QuoteIdent(DbName));
        Connection->Query(QStringLiteral("CREATE DATABASE ") + Connection->QuoteIdent(DbName));
        Connection->SetDatabase(DbName);
    }
    void TearDown() override
    {
        if (Connection)
            Connection->Query(QStringLiteral("DROP DATABASE IF EXISTS ") + Connection->QuoteIdent(DbName));
    }
    // Returns a query that has already been executed. It is given a plain pointer to the fixture's
    // connection and does not own it, so a query must not be used after the fixture is gone.
    std::unique_ptr<TMySQLQuery> Run(const QString& SQL)
    {
        auto query = std::make_unique<TMySQLQuery>();
        query->SetConnection(Connection.get());
        query->SetSQL(SQL);
        query->Execute();
        return query;
    }
    std::unique_ptr<TLoggedMySQLConnection> Connection;
    QString DbName;
};

TEST_F(MySQLQueryTest, NavigatesInOrderAndJumpsAcrossAppendedResults)
{
    Connection->Query(QStringLiteral("CREATE TABLE nums (n INT PRIMARY KEY)"));
    QStringList values;
    // The values run from 0 to 299, so in a result ordered by n each row's value equals its record
    // number. The checks below rely on that.
    for (int i = 0; i < 300; ++i)
        values << QStringLiteral("(%1)").arg(i);
    Connection->Query(QStringLiteral("INSERT INTO nums VALUES ") + values.join(QLatin1Char(',')));

    auto query = Run(QStringLiteral("SELECT n FROM nums WHERE n < 100 ORDER BY n"));
    EXPECT_EQ(query->RecNo(), 0);
    EXPECT_EQ(query->RecordCount(), 100);
    int expected = 0;
    // expected grows once for each row visited, so it ends at 100 only if no row was left out or
    // read twice.
    for (; !query->Eof(); query->Next())
        EXPECT_EQ(query->Col(0), QString::number(expected++));
    EXPECT_EQ(expected, 100);
    // After the last row RecNo stands one past it, here at 100, and reading a cell gives an empty
    // text instead of an error.
    EXPECT_EQ(query->RecNo(), query->RecordCount());
    EXPECT_EQ(query->Col(0), QString());

    // Appended pages, as the data grid reads them.
    for (const char* page : {"SELECT n FROM nums WHERE n >= 100 AND n < 200 ORDER BY n",
             "SELECT n FROM nums WHERE n >= 200 ORDER BY n"}) {
        // The page is run on the connection with its result kept, and Execute(true, 0) then
        // appends that result. The query's own SQL is still the first SELECT; running that again
        // would put 50 at row 150.
        Connection->Query(QString::fromUtf8(page), true);
        query->Execute(true, 0);
    }
    EXPECT_EQ(query->RecordCount(), 300);
    EXPECT_EQ(query->ColumnCount(), 1);
    // Jumps in any order, also to rows never read before and back again.
    for (int64_t row : {250, 5, 299, 150, 149, 0, 100, 99, 200, 251, 250, 42}) {
        // The order crosses the borders between the three results both ways: 100 to 99 steps back
        // from the second into the first, and 99 to 200 skips the second.
        query->SetRecNo(row);
        EXPECT_FALSE(query->Eof());
        EXPECT_EQ(query->Col(0), QString::number(row)) << row;
    }
    // The record count itself is a valid position and means the end.
    query->SetRecNo(300);
    EXPECT_TRUE(query->Eof());
    EXPECT_EQ(query->RecNo(), 300);
}

TEST_F(MySQLQueryTest, DetectsColumnTypesAndKeyFlags)
{
    Connection->Query(QStringLiteral(
        "CREATE TABLE typed (id INT AUTO_INCREMENT PRIMARY KEY, code VARCHAR(40) NOT NULL UNIQUE, body TEXT, "
        "raw VARBINARY(10), blobby BLOB, flags BIT(3), wide BIT(10), mood ENUM('a','b'), tags SET('x','y'), "
        "born DATE, price DECIMAL(8,2), spot POINT, big BIGINT, KEY (big))"));
    Connection->Query(QStringLiteral(
        "INSERT INTO typed (code, body, raw, blobby, flags, wide, mood, tags, born, price, spot, big) VALUES "
        "('c', 't', 0x0AFF, '', 5, 513, 'b', 'x,y', '2024-02-29', 12.5, POINT(1, 2), 9)"));
    auto query = Run(QStringLiteral("SELECT * FROM typed"));
    // In the column order of the CREATE TABLE, since the loop compares by index.
    const TDBDatatypeIndex types[] = {dtInt, dtVarchar, dtText, dtVarbinary, dtBlob, dtBit, dtBit, dtEnum, dtSet, dtDate,
        dtDecimal, dtPoint, dtBigint};
    // Fatal, because the loop below reads 13 columns by index.
    ASSERT_EQ(query->ColumnCount(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(query->DataType(i).Index, types[i]) << query->ColumnNames()[i].toStdString();
    EXPECT_EQ(query->AutoIncrementColumn(), 0);
    EXPECT_TRUE(query->ColIsPrimaryKeyPart(0));
    EXPECT_FALSE(query->ColIsPrimaryKeyPart(1));
    EXPECT_TRUE(query->ColIsUniqueKeyPart(1));
    EXPECT_TRUE(query->ColIsKeyPart(12));
    EXPECT_FALSE(query->ColIsKeyPart(2));

    // BIT cells as binary digits, as many as declared.
    EXPECT_EQ(query->Col(QStringLiteral("flags")), QStringLiteral("101"));
    // 513 is 512 + 1, so the first and last of ten digits are set. The value spans two bytes,
    // which must be joined in the right order.
    EXPECT_EQ(query->Col(QStringLiteral("wide")), QStringLiteral("1000000001"));
    EXPECT_EQ(query->Col(QStringLiteral("tags")), QStringLiteral("x,y"));
    // DECIMAL(8,2) keeps two decimals, so 12.5 comes back as 12.50.
    EXPECT_EQ(query->Col(QStringLiteral("price")), QStringLiteral("12.50"));
    // Hex values of binary cells; an empty one is the empty literal.
    EXPECT_EQ(query->HexValue(3), QStringLiteral("0x0AFF"));
    EXPECT_EQ(query->HexValue(4), QStringLiteral("''"));
    EXPECT_EQ(query->ColumnLengths(3), 2);
    QByteArray bytes;
    // A VARCHAR column has no binary data to give, whereas the POINT column below does.
    EXPECT_FALSE(query->GetColBinData(1, bytes));
    EXPECT_TRUE(query->GetColBinData(11, bytes));
    // 4 bytes of SRID, 1 for the byte order, 4 for the geometry type and two 8-byte coordinates
    // make 25.
    EXPECT_EQ(bytes.size(), 25); // SRID and well-known binary of a point

    EXPECT_EQ(query->DatabaseName(), DbName);
    EXPECT_EQ(query->TableName(), QStringLiteral("typed"));
    EXPECT_EQ(query->QuotedDbAndTableName(), Connection->QuoteIdent(DbName) + QStringLiteral(".`typed`"));
    EXPECT_EQ(query->ColumnOrgNames()[1], QStringLiteral("code"));
}

TEST_F(MySQLQueryTest, AllByteValuesRoundTripAsBytes)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    Connection->Query(QStringLiteral("CREATE TABLE bin (b BLOB, vb VARBINARY(300), t TEXT)"));
    // The table is still empty; this query is only needed for its HexValue, which turns any byte
    // array into a literal.
    auto empty = Run(QStringLiteral("SELECT * FROM bin"));
    const QString hex = empty->HexValue(all);
    EXPECT_TRUE(hex.startsWith(QStringLiteral("0x000102")));
    // arg() replaces both places of %1, so the two binary columns get the same bytes. As a hex
    // literal they need no escaping.
    Connection->Query(QStringLiteral("INSERT INTO bin VALUES (%1, %1, 'ü')").arg(hex));

    auto query = Run(QStringLiteral("SELECT b, vb, t FROM bin"));
    for (int column : {0, 1}) {
        SCOPED_TRACE(column);
        QByteArray read;
        ASSERT_TRUE(query->GetColBinData(column, read));
        EXPECT_EQ(read, all);
        EXPECT_EQ(query->ColumnLengths(column), 256);
        // The text form keeps one character per byte.
        EXPECT_EQ(query->Col(column).toLatin1(), all);
        EXPECT_EQ(query->HexValue(column), hex);
    }
    EXPECT_EQ(query->Col(2), QStringLiteral("ü"));
    // Lengths count bytes, not characters: the single ü takes two in UTF-8.
    EXPECT_EQ(query->ColumnLengths(2), 2);
    EXPECT_EQ(query->HexValue(2), QStringLiteral("''")); // a text column has no bytes
}

TEST_F(MySQLQueryTest, NullsNamesAndColumnErrors)
{
    auto query = Run(QStringLiteral("SELECT NULL AS Nothing, '' AS Empty, 3 AS lower_name"));
    EXPECT_TRUE(query->IsNull(0));
    // A NULL cell reads as an empty text, so only IsNull tells it from the empty string in the
    // next column.
    EXPECT_EQ(query->Col(0), QString());
    EXPECT_FALSE(query->IsNull(1));
    EXPECT_TRUE(query->IsNull(QStringLiteral("nothing")));
    // An unknown name counts as NULL, as the next line shows, so false here means that the column
    // was found despite its case. ColExists below is stricter and wants the exact spelling.
    EXPECT_FALSE(query->IsNull(QStringLiteral("EMPTY")));
    EXPECT_TRUE(query->IsNull(QStringLiteral("no_such_column")));
    EXPECT_TRUE(query->ColExists(QStringLiteral("Empty")));
    EXPECT_FALSE(query->ColExists(QStringLiteral("empty")));
    // By name: exactly, else by the lower-cased name.
    EXPECT_EQ(query->Col(QStringLiteral("LOWER_NAME")), QStringLiteral("3"));
    // With true as the second argument a missing column gives an empty text; without it the same
    // call throws.
    EXPECT_EQ(query->Col(QStringLiteral("nope"), true), QString());
    try {
        query->Col(QStringLiteral("nope"));
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Column \"nope\" not available."));
    }
    try {
        query->Col(5);
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& E) {
        // The number in the message is the index as passed, counted from 0, so #5 is asked of
        // columns 0 to 2.
        EXPECT_EQ(E.Message(), QStringLiteral("Column #5 not available. Query returned 3 columns and 1 rows."));
    }
    EXPECT_EQ(query->Col(-1, true), QString());
    try {
        // The query selects only constants, so no column names a table it came from.
        query->TableName();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Could not determine name of table."));
    }
}

TEST_F(MySQLQueryTest, JoinsHaveNoSingleTable)
{
    Connection->Query(QStringLiteral("CREATE TABLE a (x INT); CREATE TABLE b (y INT); INSERT INTO a VALUES (1); INSERT INTO b VALUES (2)"));
    auto query = Run(QStringLiteral("SELECT a.x, b.y, 1 + 1 AS expr FROM a JOIN b"));
    try {
        // x comes from a and y from b, and it is these two names that lead to the error; the
        // computed column belongs to no table.
        query->TableName();
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("More than one table involved."));
    }
    // An expression beside the columns of one table does not count.
    EXPECT_EQ(Run(QStringLiteral("SELECT x, 1 + 1 AS expr FROM a AS alias"))->TableName(), QStringLiteral("a"));
}

TEST_F(MySQLQueryTest, StatementsWithoutResultEmptyTheQuery)
{
    auto query = Run(QStringLiteral("SELECT 1 AS one, 2 AS two"));
    EXPECT_TRUE(query->HasResult());
    EXPECT_EQ(query->ColumnCount(), 2);
    // The same object is used again, so the columns and rows of the earlier SELECT must be gone
    // after a statement that returns nothing.
    query->SetSQL(QStringLiteral("DO 1"));
    query->Execute();
    EXPECT_FALSE(query->HasResult());
    EXPECT_EQ(query->ColumnCount(), 0);
    EXPECT_EQ(query->RecordCount(), 0);
    EXPECT_TRUE(query->Eof());

    // Appending to a query without results adopts the result as a first one.
    Connection->Query(QStringLiteral("SELECT 'a' AS letter UNION SELECT 'b'"), true);
    // The query's SQL is still DO 1, so the rows can only come from the result kept on the
    // connection. The cursor must then stand on the first row without any call to move it.
    query->Execute(true, 0);
    EXPECT_TRUE(query->HasResult());
    EXPECT_EQ(query->ColumnNames(), QStringList {QStringLiteral("letter")});
    EXPECT_EQ(query->RecNo(), 0);
    EXPECT_EQ(query->Col(0), QStringLiteral("a"));
}

} // namespace
