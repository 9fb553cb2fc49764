// PostgreSQL query results against the PostgreSQL test server: column types by type OID, cell
// texts, NULL, bytea as bytes, positioning over several results, appending, and the source table
// that editing would write to.
#include "database/pg_query.h"
#include "database/pg_server_support.h"

#include <gtest/gtest.h>

namespace {

::testing::Environment* const Settings = ::testing::AddGlobalTestEnvironment(new TSettingsEnvironment);

// One connection and a private schema for the whole program.
class PgQueryServer : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. Without a server it leaves FConnection null,
    // and SetUp then decides what that means for each test.
    static void SetUpTestSuite()
    {
        const auto server = PostgreSQLTestServer();
        if (!server)
            return;
        // The suite owns the raw pointer from here on; TearDownTestSuite deletes it.
        FConnection = ConnectPostgreSQL(*server).release();
        FSchema = TestObjectName(QStringLiteral("brx_query"));
        FOther = TestObjectName(QStringLiteral("brx_query_other"));
        const QString s = FConnection->QuoteIdent(FSchema);
        const QString o = FConnection->QuoteIdent(FOther);
        // Dropping first removes schemas that an interrupted run may have left under the same
        // names; CASCADE takes their tables along.
        FConnection->Query(QStringLiteral("DROP SCHEMA IF EXISTS %1, %2 CASCADE; CREATE SCHEMA %1; CREATE SCHEMA %2").arg(s, o));
        // Has to come before the tables are created: unqualified names such as items then resolve
        // to the private schema.
        FConnection->SetDatabase(FSchema);
        // The three rows cover the cases the tests read: row 1 has a value in each column, row 2
        // has a NULL price and an empty but non-NULL bytea, and row 3 has NULL in name, ok, data
        // and at. The second items table has the same name in the other schema but different
        // columns, so a mix-up of schemas shows.
        FConnection->Query(QStringLiteral("CREATE TABLE items (id int PRIMARY KEY, name varchar(40), price numeric(8,2), ok boolean, "
                                          "data bytea, at timestamp); "
                                          "INSERT INTO items VALUES (1, 'one', 1.50, true, '\\x0aff', '2024-01-02 03:04:05'), "
                                          "(2, 'two', NULL, false, '', NULL), (3, NULL, 3, NULL, NULL, NULL); "
                                          "CREATE TABLE owners (id int, item_id int); INSERT INTO owners VALUES (10, 1); "
                                          "CREATE TABLE %1.items (id int, label text); INSERT INTO %1.items VALUES (5, 'elsewhere')")
                                .arg(o));
    }
    static void TearDownTestSuite()
    {
        // The suite teardown also runs when no server was found, and then there is nothing to
        // drop.
        if (!FConnection)
            return;
        FConnection->Query(QStringLiteral("DROP SCHEMA %1, %2 CASCADE").arg(FConnection->QuoteIdent(FSchema), FConnection->QuoteIdent(FOther)));
        delete FConnection;
        FConnection = nullptr;
    }
    void SetUp() override
    {
        if (!FConnection) {
            // A missing server is a failure under CI, where a skip would hide that nothing was
            // tested, and only a skip elsewhere. Both macros return from SetUp, and the test body
            // does not run.
            if (RunningUnderCI())
                FAIL() << "PostgreSQL test server is not running (start it with scripts/test)";
            GTEST_SKIP() << "PostgreSQL test server is not running (start it with scripts/test)";
        }
    }
    // Makes the query through the session's factory, runs the statement and hands the caller a
    // query positioned on its first row. The query uses the shared connection and must be gone
    // before the suite is torn down.
    static std::unique_ptr<TDBQuery> Run(const QString& SQL)
    {
        std::unique_ptr<TDBQuery> query(FConnection->Params().CreateQuery(nullptr));
        query->SetConnection(FConnection);
        query->SetSQL(SQL);
        query->Execute();
        return query;
    }
    // Gives the message that TableName raises, or an empty text when it answers normally, so a
    // missing error fails the startsWith check of the caller.
    static QString TableNameError(TDBQuery& Query)
    {
        try {
            Query.TableName();
        } catch (const EDatabaseError& E) {
            return E.Message();
        }
        return QString();
    }

    // Shared by the tests of the suite, so a test that changes session settings or tables has to
    // undo it. Null means that no server was found.
    static inline TLoggedPgConnection* FConnection = nullptr;
    static inline QString FSchema;
    static inline QString FOther;
};

TEST_F(PgQueryServer, TypesComeFromTheOidTableAndCellsReadAsText)
{
    // Empties the log so that the error line expected below can only come from this query.
    FConnection->ClearLog();
    auto query = Run(QStringLiteral("SELECT id, name, price, ok, data, at, 2::bigint AS big, 'x'::text AS t, "
                                    "point(1, 2) AS p, '{1,2}'::int[] AS arr FROM items ORDER BY id"));
    ASSERT_TRUE(query->HasResult());
    EXPECT_EQ(query->ColumnNames(), (QStringList {"id", "name", "price", "ok", "data", "at", "big", "t", "p", "arr"}));
    EXPECT_EQ(query->ColumnOrgNames(), query->ColumnNames());
    // Arrays are not in the table: they get its first row, with an error line.
    const TDBDatatypeIndex types[] = {dtInt, dtVarchar, dtNumeric, dtBool, dtBlob, dtDatetime, dtBigint, dtText, dtPoint, PgTypeTable[0].Index};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(query->DataType(i).Index, types[i]) << i;
    EXPECT_TRUE(AnyLineContains(FConnection->LogLines(lcError), QStringLiteral("Unknown datatype oid #1007 for \"arr\".")));
    EXPECT_EQ(query->RecordCount(), 3);
    // No column is reported as auto-increment, which the query expresses as -1.
    EXPECT_EQ(query->AutoIncrementColumn(), -1);

    ASSERT_EQ(query->RecNo(), 0);
    EXPECT_EQ(query->Col(0), QStringLiteral("1"));
    EXPECT_EQ(query->Col(QStringLiteral("name")), QStringLiteral("one"));
    // The text keeps the scale of numeric(8,2), so 1.50 does not shrink to 1.5.
    EXPECT_EQ(query->Col(2), QStringLiteral("1.50"));
    // PostgreSQL sends booleans as t and f; the query turns them into whole words.
    EXPECT_EQ(query->Col(3), QStringLiteral("true"));
    EXPECT_EQ(query->Col(5), QStringLiteral("2024-01-02 03:04:05"));
    EXPECT_EQ(query->Col(8), QStringLiteral("(1,2)"));
    EXPECT_EQ(query->Col(9), QStringLiteral("{1,2}"));
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(query->IsNull(i)) << i;
        // Holds for id too, although it is the primary key of items: the result itself reports no
        // key membership.
        EXPECT_FALSE(query->ColIsPrimaryKeyPart(i));
        EXPECT_FALSE(query->ColIsUniqueKeyPart(i));
        EXPECT_FALSE(query->ColIsKeyPart(i));
    }

    query->Next();
    EXPECT_EQ(query->Col(3), QStringLiteral("false"));
    EXPECT_TRUE(query->IsNull(2));
    // NULL and an empty value both read as empty text, so only IsNull tells them apart.
    EXPECT_TRUE(query->Col(2).isEmpty());
    // An empty bytea is no NULL.
    EXPECT_FALSE(query->IsNull(4));
    EXPECT_EQ(query->ColumnLengths(4), 0);

    query->Next();
    EXPECT_TRUE(query->IsNull(1));
    EXPECT_TRUE(query->IsNull(3));
    EXPECT_TRUE(query->Col(3).isEmpty()); // NULL is neither true nor false
    // The column is called data, so this also shows that lookup by name ignores case.
    EXPECT_TRUE(query->IsNull(QStringLiteral("DATA")));

    // Steps past the third and last row: RecNo becomes 3, equal to the row count, and cells read
    // as empty instead of raising.
    query->Next();
    EXPECT_TRUE(query->Eof());
    EXPECT_EQ(query->RecNo(), query->RecordCount());
    EXPECT_TRUE(query->Col(0).isEmpty());
    // The ten columns have indexes 0 to 9. A wrong index raises even past the end, where a valid
    // one gives empty text.
    EXPECT_THROW(query->Col(10), EDatabaseError);
}

TEST_F(PgQueryServer, ByteaOfAll256ByteValuesReadsAsTheBytesInBothOutputForms)
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes += char(i);
    // Two hex digits for each byte, 512 in all, keep zero bytes and quotes out of the statement
    // text.
    const QString literal = FConnection->EscapeString(QStringLiteral("\\x") + QString::fromLatin1(bytes.toHex()));
    FConnection->Query(QStringLiteral("CREATE TABLE blobs (b bytea); INSERT INTO blobs VALUES (") + literal + QStringLiteral("::bytea)"));
    // The server sends the same value as different text in each form, and the query has to decode
    // both to the same bytes.
    for (const char* form : {"hex", "escape"}) {
        FConnection->Query(QStringLiteral("SET bytea_output TO ") + QLatin1String(form));
        auto query = Run(QStringLiteral("SELECT b, length(b) FROM blobs"));
        ASSERT_EQ(query->RecordCount(), 1) << form;
        QByteArray data;
        ASSERT_TRUE(query->GetColBinData(0, data)) << form;
        EXPECT_EQ(data, bytes) << form;
        // The cell text has one character per byte, with code points 0 to 255, so Latin-1 converts
        // it back without loss.
        EXPECT_EQ(query->Col(0).toLatin1(), bytes) << form;
        // Counts decoded bytes. The raw hex form would be 514 characters long: the prefix of two
        // and 512 digits.
        EXPECT_EQ(query->ColumnLengths(0), 256) << form;
        EXPECT_EQ(query->HexValue(0), QStringLiteral("0x") + QString::fromLatin1(bytes.toHex().toUpper())) << form;
        EXPECT_EQ(query->Col(1), QStringLiteral("256")) << form;
        // Other columns have no bytes.
        EXPECT_FALSE(query->GetColBinData(1, data)) << form;
    }
    // The connection is shared, so the changed output form must not reach later tests.
    FConnection->Query(QStringLiteral("RESET bytea_output; DROP TABLE blobs"));

    // The written literal comes back the same way the server stored it.
    auto check = Run(QStringLiteral("SELECT ") + Run(QStringLiteral("SELECT data FROM items WHERE id = 1"))->HexValue(0).mid(2).prepend(QStringLiteral("'\\x")) + QStringLiteral("'::bytea = data FROM items WHERE id = 1"));
    // HexValue gives 0x0AFF for the first row. Without its first two characters and with '\x in
    // front it becomes the literal '\x0AFF', which the server compares with the stored bytes.
    EXPECT_EQ(check->Col(0), QStringLiteral("true"));
    // With no bytes to show, HexValue gives an empty string literal instead of a bare 0x.
    EXPECT_EQ(Run(QStringLiteral("SELECT data FROM items WHERE id = 2"))->HexValue(0), QStringLiteral("E''"));
}

TEST_F(PgQueryServer, SeveralResultsAreOneRowSequenceAndAppendingAddsRows)
{
    // One call with three statements; the second argument asks the connection to keep their
    // results.
    FConnection->Query(QStringLiteral("SELECT 1 AS n UNION ALL SELECT 2; SELECT 3 AS n; SELECT 4 AS n, 5 AS m"), true);
    auto results = FConnection->GetLastResults();
    ASSERT_EQ(results.size(), 3u);
    // Results keep their own shape: the last one has two columns, the earlier ones have one.
    EXPECT_EQ(results[2]->ColumnCount(), 2);

    // Appending further statements' rows to the same query (data grid paging).
    auto query = Run(QStringLiteral("SELECT id FROM items ORDER BY id LIMIT 2"));
    query->SetSQL(QStringLiteral("SELECT id FROM items ORDER BY id LIMIT 2 OFFSET 2"));
    // The first page holds ids 1 and 2, the second only id 3. Appending gives three rows, and the
    // query stands on the first of them again.
    query->Execute(true);
    EXPECT_EQ(query->RecordCount(), 3);
    EXPECT_EQ(query->ColumnCount(), 1);
    EXPECT_EQ(query->RecNo(), 0);
    QStringList ids;
    // The walk crosses from the first result, rows 0 and 1, into the second, which holds row 2.
    for (query->First(); !query->Eof(); query->Next())
        ids << query->Col(0);
    EXPECT_EQ(ids, (QStringList {"1", "2", "3"}));
    // Positions count from 0 over the joined rows, and going back from the end has to select the
    // earlier result again.
    query->SetRecNo(1);
    EXPECT_EQ(query->Col(0), QStringLiteral("2"));

    // A statement without result set empties the query.
    query->SetSQL(QStringLiteral("UPDATE items SET name = name WHERE id = 0"));
    query->Execute();
    EXPECT_FALSE(query->HasResult());
    EXPECT_EQ(query->ColumnCount(), 0);
    EXPECT_EQ(query->RecordCount(), 0);

    // Appending to a query without results is a plain adoption.
    FConnection->Query(QStringLiteral("SELECT 'a' AS letter"), true);
    std::unique_ptr<TDBQuery> adopted(FConnection->Params().CreateQuery(nullptr));
    adopted->SetConnection(FConnection);
    // The query has no SQL of its own. The index 0 makes it take the first result kept by the
    // connection instead of running a statement.
    adopted->Execute(true, 0);
    ASSERT_TRUE(adopted->HasResult());
    EXPECT_EQ(adopted->Col(0), QStringLiteral("a"));
}

TEST_F(PgQueryServer, TheSourceTableIsNamedOnlyWhenEditsCannotGoAstray)
{
    // In each case either Table or Error is null, and Error decides which branch below is checked.
    struct TCase {
        const char* SQL;
        const char* Table;  // expected TableName, when it answers
        const char* Error;  // start of the error, when it raises
        bool OtherSchema;   // the table lies outside the current schema
    };
    // Computed columns do not stand in the way, and a result without any table gives an empty
    // name. Joins are refused whichever table comes first. Renamed columns are refused because an
    // edit would go to the wrong place: with id and name swapped, both names exist in items, yet
    // each stands for the other column.
    const TCase cases[] = {
        {"SELECT id, name FROM items", "items", nullptr, false},
        {"SELECT *, id * 2 AS twice, now() FROM items", "items", nullptr, false},
        {"SELECT 1 AS one", "", nullptr, false},
        {"SELECT i.id, o.id FROM items i JOIN owners o ON o.item_id = i.id", nullptr, "More than one table involved.", false},
        {"SELECT o.id, i.name FROM owners o JOIN items i ON o.item_id = i.id", nullptr, "More than one table involved.", false},
        {"SELECT id, name AS title FROM items", nullptr, "Column \"title\" of the result is named \"name\" in table \"items\"", false},
        {"SELECT id AS name, name AS id FROM items", nullptr, "Column \"name\" of the result is named \"id\"", false},
        {"SELECT id, label FROM %1.items", "items", nullptr, true},
    };
    for (const TCase& c : cases) {
        // Only one statement contains %1; replace leaves the others as they are.
        const QString sql = QString::fromUtf8(c.SQL).replace(QStringLiteral("%1"), FConnection->QuoteIdent(FOther));
        auto query = Run(sql);
        if (c.Error) {
            EXPECT_TRUE(TableNameError(*query).startsWith(QString::fromUtf8(c.Error))) << c.SQL << ": " << TableNameError(*query).toStdString();
            // The schema is still answered when the table name is refused, and it is the current
            // one.
            EXPECT_EQ(query->DatabaseName(), FSchema) << c.SQL;
        } else {
            EXPECT_EQ(query->TableName(), QString::fromUtf8(c.Table)) << c.SQL;
            EXPECT_EQ(query->DatabaseName(), c.OtherSchema ? FOther : FSchema) << c.SQL;
        }
    }
    // A table outside the current schema is written to in its own schema.
    auto other = Run(QStringLiteral("SELECT id, label FROM %1.items").arg(FConnection->QuoteIdent(FOther)));
    // The quoted name carries the schema of the table itself, so an edit cannot land in the items
    // table of the current schema.
    EXPECT_EQ(other->QuotedDbAndTableName(), FConnection->QuoteIdent(FOther) + QStringLiteral(".") + FConnection->QuoteIdent(QStringLiteral("items")));
}

} // namespace
