/*
 * Checks the static tables of data types, type categories, SQL functions, server variables,
 * reserved words and error texts, down to single rows, row positions and counts. The helpers at
 * the top scan the type tables from row 0, so a moved row shows up as a wrong type and not only as
 * a wrong position. The tests read the tables directly and share no fixture. The category table is
 * the one they write to, and the colours set there stay in place for whatever runs later in the
 * same process.
 */
#include "database/mysql_structures.h"

#include "foundation/app_settings.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The first row wins when a type has several, as dtDate does in PgTypeTable (18 is returned). A
// missing type gives -1, so a caller that uses the result as an index must ask for a type the
// table has; cast to size_t, -1 would become a huge index.
template <size_t N>
int RowOf(const std::array<TDBDatatype, N>& Table, TDBDatatypeIndex Index)
{
    for (size_t i = 0; i < N; ++i) {
        if (Table[i].Index == Index)
            return int(i);
    }
    return -1;
}

// The first PostgreSQL row that lists the OID as a whole number, as the result typing scans.
const TDBDatatype* PgRowOfOid(int Oid)
{
    for (const TDBDatatype& row : PgTypeTable) {
        // The list is split and its elements compared whole, because a plain substring search
        // would find 104 inside "1043". The returned pointer leads into the table itself, which
        // lets a test compute the row number from it.
        if (!row.NativeTypes.isEmpty() && row.NativeTypes.split(QLatin1Char('|')).contains(QString::number(Oid)))
            return &row;
    }
    return nullptr;
}

// The PostgreSQL row whose name or further name is the longest one the text starts with; on equal
// length the earlier row stays.
const TDBDatatype* PgRowOfName(const QString& TypeText)
{
    const TDBDatatype* found = nullptr;
    qsizetype longest = 0;
    for (const TDBDatatype& row : PgTypeTable) {
        QStringList names = row.Names.isEmpty() ? QStringList() : row.Names.split(QLatin1Char('|'));
        // The row's own name competes on equal terms with its further names, so a row whose Names
        // is empty can still be found.
        names.prepend(row.Name);
        for (const QString& name : names) {
            const bool whole = TypeText.size() == name.size() || !TypeText.at(name.size()).isLetterOrNumber();
            // The longest name must win, not the first: "timestamptz" is found through the further
            // name of that spelling, since the shorter "timestamp" of the same row is followed by
            // a letter. A name followed by a bracket or a blank still counts, which lets
            // "character varying(20)" match without its length.
            if (TypeText.startsWith(name, Qt::CaseInsensitive) && whole && name.size() > longest) {
                found = &row;
                longest = name.size();
            }
        }
    }
    return found;
}

TEST(MySQLStructures, RowOrderDecidesTheLookups)
{
    // MySQL results: native 252 is TEXT unless the binary text rows are skipped, then BLOB.
    const auto firstNative = [](int Native, bool SkipText) {
        // Several rows share one native number, so the scan order alone picks the type. With
        // SkipText the text rows are passed over and the next row with the same number is taken:
        // 252 then moves on from dtText to dtBlob.
        for (const TDBDatatype& row : MySQLTypeTable) {
            // The range test relies on the text types standing together in the enum. A type
            // inserted between dtChar and dtLongtext would be skipped as well.
            if (SkipText && row.Index >= dtChar && row.Index <= dtLongtext)
                continue;
            if (row.NativeType == Native)
                return row.Index;
        }
        return dtUnknown;
    };
    EXPECT_EQ(firstNative(252, false), dtText);
    EXPECT_EQ(firstNative(252, true), dtBlob);
    EXPECT_EQ(firstNative(254, true), dtBinary);
    EXPECT_EQ(firstNative(255, false), dtPoint);

    struct TOidCase {
        int Oid;
        TDBDatatypeIndex Expected;
        int Row;
    };
    // Type and row number are both pinned because an OID may stand in more than one row. 1082 is
    // listed by the date row 18 and again by the TIMESTAMP row 20; if those two changed places,
    // date columns would be typed as dtDatetime.
    for (const TOidCase& c : {TOidCase {1043, dtVarchar, 13}, TOidCase {1082, dtDate, 18}, TOidCase {1700, dtNumeric, 8},
             TOidCase {18, dtChar, 12}, TOidCase {16, dtBool, 31}, TOidCase {2950, dtUniqueidentifier, 34}}) {
        const TDBDatatype* row = PgRowOfOid(c.Oid);
        // The assertion leaves the test here, before the null pointer would be dereferenced below.
        ASSERT_NE(row, nullptr) << c.Oid;
        EXPECT_EQ(row->Index, c.Expected) << c.Oid;
        EXPECT_EQ(row - PgTypeTable.data(), c.Row) << c.Oid;
    }
    // 99999 is listed in the table like a real OID and leads to the unknown type, whereas an OID
    // that no row lists gives a null pointer.
    EXPECT_EQ(PgRowOfOid(99999)->Index, dtUnknown);
    EXPECT_EQ(PgRowOfOid(104), nullptr);

    struct TNameCase {
        const char* Text;
        TDBDatatypeIndex Expected;
    };
    // "bool" belongs to a text row and only "boolean" to the dtBool row. The text row does not
    // catch "boolean", because a letter follows the first four characters.
    for (const TNameCase& c : {TNameCase {"float8", dtNumeric}, TNameCase {"bool", dtText}, TNameCase {"boolean", dtBool},
             TNameCase {"character varying(20)", dtVarchar}, TNameCase {"timestamptz", dtDatetime},
             TNameCase {"bit varying(3)", dtVarBit}, TNameCase {"INT4", dtInt}}) {
        const TDBDatatype* row = PgRowOfName(QString::fromLatin1(c.Text));
        ASSERT_NE(row, nullptr) << c.Text;
        EXPECT_EQ(row->Index, c.Expected) << c.Text;
    }
}

TEST(MySQLStructures, TypeRows)
{
    // Rows are addressed by fixed position from here on, so inserting or moving a row in a table
    // means adapting the numbers in this test.
    const TDBDatatype& decimal = MySQLTypeTable[7];
    EXPECT_EQ(decimal.Index, dtDecimal);
    EXPECT_EQ(decimal.Name, "DECIMAL");
    EXPECT_EQ(decimal.NativeType, 246);
    EXPECT_TRUE(decimal.HasLength && decimal.RequiresLength && decimal.HasDefault);
    EXPECT_FALSE(decimal.HasBinary || decimal.LoadPart);
    EXPECT_EQ(decimal.DefLengthSet, "10,0");
    EXPECT_EQ(decimal.Category, dtcReal);

    const TDBDatatype& varchar = MySQLTypeTable[14];
    EXPECT_EQ(varchar.Index, dtVarchar);
    EXPECT_TRUE(varchar.HasBinary && varchar.LoadPart);
    EXPECT_EQ(MySQLTypeTable[27].DefLengthSet, "'Value A','Value B'");
    EXPECT_EQ(MySQLTypeTable[12].Format, "yyyy-mm-dd hh:nn:ss");
    EXPECT_EQ(MySQLTypeTable[36].Name, "GEOMETRYCOLLECTION");

    EXPECT_EQ(MSSQLTypeTable[14].Name, "DATETIME2");
    EXPECT_EQ(MSSQLTypeTable[14].Format, "yyyy-mm-dd hh:nn:ss.zzzzzzz");
    EXPECT_EQ(MSSQLTypeTable[16].Index, dtTimestamp);
    EXPECT_EQ(MSSQLTypeTable[16].Category, dtcInteger); // a row version, not a time
    EXPECT_EQ(MSSQLTypeTable[27].Name, "SQL_VARIANT");
    EXPECT_EQ(MSSQLTypeTable[31].Index, dtXML);

    const TDBDatatype& timestamp = PgTypeTable[20];
    EXPECT_EQ(timestamp.Index, dtDatetime);
    EXPECT_EQ(timestamp.Name, "TIMESTAMP");
    EXPECT_EQ(timestamp.Names, "timestamp|datetime|timestamptz|abstime");
    EXPECT_EQ(timestamp.NativeTypes, "1082|1114|1184|702");
    EXPECT_EQ(PgTypeTable[0].Name, "UNKNOWN");
    EXPECT_EQ(PgTypeTable[23].Name, "BYTEA");
    EXPECT_EQ(PgTypeTable[23].Index, dtBlob);
    // The array type's row is checked by the number of OIDs it lists, so one dropped or added by
    // mistake is noticed.
    EXPECT_EQ(PgTypeTable[14].NativeTypes.split(QLatin1Char('|')).size(), 32);

    // Every row of every table has a help text.
    const auto described = [](const TDBDatatype& row) { return !row.Description.isEmpty(); };
    EXPECT_TRUE(std::all_of(MySQLTypeTable.begin(), MySQLTypeTable.end(), described));
    EXPECT_TRUE(std::all_of(MSSQLTypeTable.begin(), MSSQLTypeTable.end(), described));
    EXPECT_TRUE(std::all_of(PgTypeTable.begin(), PgTypeTable.end(), described));
    EXPECT_EQ(RowOf(MSSQLTypeTable, dtMediumint), -1);
    EXPECT_EQ(RowOf(PgTypeTable, dtDate), 18); // the first of its two rows
}

TEST(MySQLStructures, ValuePatterns)
{
    struct TCase {
        TDBDatatypeIndex Index;
        const char* Value;
        bool Matches;
    };
    // hasMatch() also accepts a hit in the middle of a text. "123456" is therefore refused only if
    // the pattern is bound to both ends; otherwise the five digits that make "12345" valid would
    // be enough.
    const TCase cases[] = {
        {dtSmallint, "12345", true},
        {dtSmallint, "-32768", true},
        {dtSmallint, "123456", false},
        {dtSmallint, "1.5", false},
        {dtInt, "-2147483648", true},
        {dtBigint, "9223372036854775807", true},
        {dtBigint, "abc", false},
        {dtBool, "TRUE", true},
        {dtBool, "false", true},
        {dtBool, "yes", false},
        {dtUniqueidentifier, "{A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11}", true},
        {dtUniqueidentifier, "a0eebc999c0b4ef8bb6d6bb9bd380a11", true},
        {dtUniqueidentifier, "a0eebc99-9c0b", false},
    };
    for (const TCase& c : cases) {
        // The cast needs each type of the cases to have a row in PgTypeTable. Where there are
        // several, the pattern of the first is tested.
        const TDBDatatype& row = PgTypeTable[size_t(RowOf(PgTypeTable, c.Index))];
        // Patterns are matched case-insensitively.
        const QRegularExpression pattern(row.ValueMustMatch, QRegularExpression::CaseInsensitiveOption);
        // An invalid pattern matches nothing, so without this check the cases that expect no match
        // would pass for the wrong reason.
        ASSERT_TRUE(pattern.isValid()) << row.ValueMustMatch.toStdString();
        EXPECT_EQ(pattern.match(QString::fromLatin1(c.Value)).hasMatch(), c.Matches) << row.Name.toStdString() << " " << c.Value;
    }
    EXPECT_TRUE(PgTypeTable[4].ValueMustMatch.isEmpty()); // SERIAL: no check
}

TEST(MySQLStructures, CategoriesTranslateAndTakeColoursFromSettings)
{
    const char* names[] = {"Integer", "Real", "Text", "Binary", "Temporal (time)", "Spatial (geometry)", "Other"};
    // One name is spoiled first, so the test proves that translating writes the names again and
    // does not merely find them already right.
    TypeCategoryTable[dtcText].Name = QStringLiteral("changed");
    TranslateTypeCategories();
    for (int i = 0; i < DBDatatypeCategoryCount; ++i) {
        // Position and Index must agree, since a category is looked up by using its enum value as
        // the position in the table.
        EXPECT_EQ(TypeCategoryTable[size_t(i)].Index, TDBDatatypeCategoryIndex(i));
        EXPECT_EQ(TypeCategoryTable[size_t(i)].Name, QString::fromLatin1(names[i]));
    }

    // The folder is declared before the settings and so outlives them; it is removed only after
    // the settings object is gone.
    QTemporaryDir dir;
    TAppSettings settings(dir.filePath("settings.db"));
    // Only this colour is stored. The expected list below has it at position 5, the spatial
    // category, and the defaults everywhere else, which shows that a stored value replaces its own
    // category's colour and no other.
    settings.WriteInt(asFieldColorSpatial, 0x123456);
    SetTypeCategoryColors(ReadTypeCategoryColors(settings));
    const TColor expected[] = {0xFF0000, 0xFF0048, 0x8000, 0x800080, 0x80, 0x123456, 0x8080};
    for (int i = 0; i < DBDatatypeCategoryCount; ++i)
        EXPECT_EQ(TypeCategoryTable[size_t(i)].Color, expected[i]) << i;
}

TEST(MySQLStructures, FunctionsByCategory)
{
    // The sorted list differs from the order in the table, which begins with the logical
    // operators.
    const QStringList sorted = SortedFunctionCategories();
    ASSERT_EQ(sorted.size(), SQLFunctionCategoryCount);
    EXPECT_EQ(sorted.first(), "Bit Functions");
    EXPECT_EQ(sorted.last(), "String Functions");

    // Each category's rows stand together, in this order, with these first and last names.
    struct TCategory {
        const char* Name;
        int Count;
        const char* First;
        const char* Last;
    };
    const TCategory expected[] = {
        {"Logical operators", 4, "!", "||"},
        {"Comparison operators", 16, "!=", "NOT"},
        {"Bit Functions", 7, "&", "~"},
        {"Numeric Functions", 36, "*", "TRUNCATE"},
        {"Date and Time Functions", 59, "ADDDATE", "YEARWEEK"},
        {"Encryption Functions", 14, "AES_DECRYPT", "UNCOMPRESSED_LENGTH"},
        {"Geographic Features", 62, "AREA", "Y"},
        {"String Functions", 55, "ASCII", "UPPER"},
        {"Functions and Modifiers for Use with GROUP BY", 16, "AVG", "VAR_SAMP"},
        {"Information Functions", 15, "BENCHMARK", "VERSION"},
        {"Control flow functions", 4, "CASE", "NULLIF"},
        {"Miscellaneous Functions", 13, "DEFAULT", "VALUES"},
    };
    // row is the start of the current block and end runs to the first row of another category. The
    // logical operators take rows 0 to 3, so the comparison operators begin at row 4 and end
    // before row 20. A category split into two blocks would fail by its count and by the first
    // name of the next block.
    size_t row = 0;
    for (const TCategory& c : expected) {
        // Stops the test before a read past the table if there are fewer rows than the blocks
        // expect.
        ASSERT_LT(row, SQLFunctionTable.size());
        EXPECT_EQ(SQLFunctionTable[row].Name, QString::fromLatin1(c.First)) << c.Name;
        size_t end = row;
        while (end < SQLFunctionTable.size() && SQLFunctionTable[end].Category == QString::fromLatin1(c.Name))
            ++end;
        EXPECT_EQ(int(end - row), c.Count) << c.Name;
        EXPECT_EQ(SQLFunctionTable[end - 1].Name, QString::fromLatin1(c.Last)) << c.Name;
        row = end;
    }
    // The counts add up to 301; a row appended after the last block would leave row short of the
    // table's size.
    EXPECT_EQ(row, SQLFunctionTable.size());

    // Names are compared exactly, and the iterator is dereferenced unchecked, so only names that
    // the table has may be asked for.
    const auto find = [](const char* Name) {
        return std::find_if(SQLFunctionTable.begin(), SQLFunctionTable.end(),
            [Name](const TMySQLFunction& f) { return f.Name == QString::fromLatin1(Name); });
    };
    EXPECT_EQ(find("CONCAT")->Declaration, "(str1,str2,...)");
    EXPECT_EQ(find("DATE_FORMAT")->Declaration, "(date,format)");
    EXPECT_EQ(find("IF")->Declaration, "(expr1,expr2,expr3)");
    EXPECT_TRUE(find("UNHEX")->Declaration.isEmpty());
    EXPECT_TRUE(find("<=>")->Declaration.isEmpty());
    EXPECT_EQ(find("NOW")->Version, -1);
    EXPECT_TRUE(std::none_of(SQLFunctionTable.begin(), SQLFunctionTable.end(),
        [](const TMySQLFunction& f) { return f.Description.isEmpty(); }));
}

TEST(MySQLStructures, ServerVariables)
{
    // The set serves the comparison of session variables, where order and repeats do not matter,
    // while the list keeps repeats and order for the checks further down.
    QSet<QString> session;
    QStringList names;
    for (const TServerVariable& v : ServerVariableTable) {
        names << v.Name;
        if (v.VarScope == vsSession)
            session << v.Name;
    }
    EXPECT_EQ(session,
        (QSet<QString> {"debug_sync", "error_count", "external_user", "gtid_next", "identity", "insert_id", "last_insert_id",
            "proxy_user", "pseudo_thread_id", "rand_seed1", "rand_seed2", "timestamp", "warning_count"}));
    EXPECT_EQ(names.first(), "auto_increment_increment");
    EXPECT_EQ(names.last(), "warning_count");
    // A few names stand in the table twice, so a lookup by name must be content with the first of
    // them and the names cannot serve as unique keys.
    EXPECT_EQ(names.count("gtid_mode"), 2);
    EXPECT_EQ(names.count("have_partitioning"), 2);
    EXPECT_EQ(names.count("relay_log_index"), 2);
    EXPECT_TRUE(names.contains("character_set_database[a]"));
    EXPECT_TRUE(names.contains("collation_database[b]"));

    const auto find = [](const char* Name) {
        return *std::find_if(ServerVariableTable.begin(), ServerVariableTable.end(),
            [Name](const TServerVariable& v) { return v.Name == QString::fromLatin1(Name); });
    };
    const TServerVariable txIsolation = find("tx_isolation");
    EXPECT_TRUE(txIsolation.IsDynamic);
    EXPECT_EQ(txIsolation.VarScope, vsBoth);
    EXPECT_EQ(txIsolation.EnumValues, "READ-UNCOMMITTED,READ-COMMITTED,REPEATABLE-READ,SERIALIZABLE");
    EXPECT_EQ(find("gtid_next").EnumValues, "AUTOMATIC,ANONYMOUS");
    EXPECT_EQ(find("concurrent_insert").VarScope, vsGlobal);
    EXPECT_FALSE(find("version").IsDynamic);
    EXPECT_TRUE(find("max_connections").IsDynamic);
    EXPECT_TRUE(find("sql_mode").EnumValues.isEmpty());
}

TEST(MySQLStructures, ReservedWordsAreFoundInAnyCase)
{
    const QStringList& words = ReservedWordList();
    ASSERT_EQ(words.size(), ReservedWordCount);
    EXPECT_EQ(words.first(), "ACCESSIBLE");
    EXPECT_EQ(words.last(), "WHILE");
    EXPECT_EQ(words.indexOf("ZEROFILL") + 1, words.indexOf("CLOSE")); // not sorted
    // The function and a case-insensitive search of the list are asked the same words, so the two
    // cannot drift apart unnoticed.
    for (const char* word : {"select", "Select", "SELECT", "auto_increment", "xor", "while"}) {
        EXPECT_TRUE(IsReservedWord(QString::fromLatin1(word))) << word;
        EXPECT_TRUE(words.contains(QString::fromLatin1(word), Qt::CaseInsensitive)) << word;
    }
    // Only whole words count: neither a longer word, nor a beginning such as "sel", nor an empty
    // text is reserved.
    for (const char* word : {"selects", "", "sel", "users", "id"})
        EXPECT_FALSE(IsReservedWord(QString::fromLatin1(word))) << word;
}

TEST(MySQLStructures, ErrnoTexts)
{
    const QStringList& list = ErrnoTextList();
    ASSERT_EQ(list.size(), ErrnoTextCount);
    // Entries have the form number=text. ErrnoText looks up the number and gives only the part
    // behind the equals sign, so 13 leads to "Permission denied"; a number without an entry, such
    // as 15 or -1, gives an empty text.
    EXPECT_EQ(list.first(), "0=No error");
    EXPECT_EQ(list.last(), "152=Cannot delete a parent row");
    EXPECT_EQ(ErrnoText(13), "Permission denied");
    EXPECT_EQ(ErrnoText(0), "No error");
    EXPECT_EQ(ErrnoText(147), "Lock table is full;  Restart program with a larger locktable");
    EXPECT_EQ(ErrnoText(123), "Someone has changed the row since it was read (while the table was locked to prevent it)");
    EXPECT_TRUE(ErrnoText(15).isEmpty());
    EXPECT_TRUE(ErrnoText(-1).isEmpty());
}

} // namespace
