// Passwords in statements, error texts, connection strings and the connection's log lines.
#include "database/scripted_connection.h"
#include "database/secret_masking.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

namespace {

::testing::Environment* const Settings = ::testing::AddGlobalTestEnvironment(new TSettingsEnvironment);

// One row of the masking table: SQL is masked under Rules and the result has to equal Expected,
// character for character. The case table below supplies the rows, the parameterised test compares
// them, and the name generator turns Name into part of the test's name. The tests after the table
// cover the same masking where its result is shown: error texts, connection strings, and the lines
// and exceptions of a scripted connection.
struct TMaskCase {
    // Has to stay unique even after blanks and punctuation have become underscores, because
    // googletest rejects duplicate names in a suite.
    const char* Name;
    TSQLTextRules Rules;
    const char* SQL;
    const char* Expected;
};

// The second value tells whether a backslash escapes inside a plain literal. With true, 'it\'s' is
// one literal; with false, 'a\' is complete at the quote after the backslash.
const TSQLTextRules MySQL {ngMySQL, true};
const TSQLTextRules MySQLNoBackslash {ngMySQL, false};
// Plain PostgreSQL literals take a backslash as it is, but a literal with the E prefix still
// honours it, so the flag alone does not decide where a literal ends.
const TSQLTextRules PgSQL {ngPgSQL, false};

// The mask is eight asterisks in single quotes, whatever the literal's length or quoting, so
// neither shows. An introducer attached to the literal goes with it, while one followed by a blank
// stays; an unclosed literal is masked to the end of the text and gets a closing quote. In the
// case with the escaped backslash the server sees 'a\\' and the literal ends there; taking the
// second backslash as an escape for the quote would run on into the COMMENT. Rows without a
// password must come back unchanged.
const TMaskCase MaskCases[] = {
    {"set password function", MySQL, "SET PASSWORD = PASSWORD('secret')", "SET PASSWORD = PASSWORD('********')"},
    {"set password for user", MySQL, "SET PASSWORD FOR 'bob'@'%' = 'hash'", "SET PASSWORD FOR 'bob'@'%' = '********'"},
    {"set password double quotes", MySQL, "set password for bob@localhost=password(\"dq\")",
        "set password for bob@localhost=password('********')"},
    {"escaped quote inside", MySQL, "ALTER USER 'bob'@'%' IDENTIFIED BY 'it\\'s'", "ALTER USER 'bob'@'%' IDENTIFIED BY '********'"},
    {"doubled quote inside", MySQL, "CREATE USER bob IDENTIFIED BY 'it''s' PASSWORD EXPIRE",
        "CREATE USER bob IDENTIFIED BY '********' PASSWORD EXPIRE"},
    {"escaped backslash before the end", MySQL, "CREATE USER bob IDENTIFIED BY 'a\\\\' COMMENT 'c'",
        "CREATE USER bob IDENTIFIED BY '********' COMMENT 'c'"},
    {"comments between keyword and literal", MySQL, "GRANT ALL ON *.* TO bob IDENTIFIED /* new */ BY -- it's\n 'pw' WITH GRANT OPTION",
        "GRANT ALL ON *.* TO bob IDENTIFIED /* new */ BY -- it's\n '********' WITH GRANT OPTION"},
    {"quote in a block comment", MySQL, "/* it's */ ALTER USER bob IDENTIFIED BY 'pw'", "/* it's */ ALTER USER bob IDENTIFIED BY '********'"},
    {"quote in a hash comment", MySQL, "# don't\nSET PASSWORD = 'pw'", "# don't\nSET PASSWORD = '********'"},
    {"executable comment", MySQL, "/*!80000 ALTER USER bob IDENTIFIED BY 'pw' */", "/*!80000 ALTER USER bob IDENTIFIED BY '********' */"},
    {"plugin and hash", MySQL, "CREATE USER bob IDENTIFIED WITH 'caching_sha2_password' BY 'pw'",
        "CREATE USER bob IDENTIFIED WITH 'caching_sha2_password' BY '********'"},
    {"authentication string", MySQL, "CREATE USER bob IDENTIFIED WITH mysql_native_password AS '*ABC'",
        "CREATE USER bob IDENTIFIED WITH mysql_native_password AS '********'"},
    {"plugin with password function", MySQL, "CREATE USER bob IDENTIFIED VIA ed25519 USING PASSWORD('pw') OR unix_socket",
        "CREATE USER bob IDENTIFIED VIA ed25519 USING PASSWORD('********') OR unix_socket"},
    {"current password", MySQL, "ALTER USER USER() IDENTIFIED BY 'new' REPLACE 'old'", "ALTER USER USER() IDENTIFIED BY '********' REPLACE '********'"},
    {"introducers", MySQL, "SET PASSWORD = _utf8mb4'pw'; CREATE USER a IDENTIFIED BY _latin1 'x'",
        "SET PASSWORD = '********'; CREATE USER a IDENTIFIED BY _latin1 '********'"},
    {"two statements", MySQL, "CREATE USER a IDENTIFIED BY 'x1'; CREATE USER b IDENTIFIED BY 'x2'",
        "CREATE USER a IDENTIFIED BY '********'; CREATE USER b IDENTIFIED BY '********'"},
    {"replication password", MySQL, "CHANGE MASTER TO MASTER_USER='r', MASTER_PASSWORD='pw'",
        "CHANGE MASTER TO MASTER_USER='r', MASTER_PASSWORD='********'"},
    {"quoted user name", MySQL, "ALTER USER `it's`@`%` IDENTIFIED BY 'pw'", "ALTER USER `it's`@`%` IDENTIFIED BY '********'"},
    {"unclosed literal", MySQL, "ALTER USER bob IDENTIFIED BY 'pw", "ALTER USER bob IDENTIFIED BY '********'"},
    {"keywords inside literals", MySQL, "SELECT 'IDENTIFIED BY', password FROM users", "SELECT 'IDENTIFIED BY', password FROM users"},
    {"the word in a value", MySQL, "UPDATE t SET note = 'my password is long'", "UPDATE t SET note = 'my password is long'"},
    {"no backslash escapes", MySQLNoBackslash, "ALTER USER bob IDENTIFIED BY 'a\\' COMMENT 'c'",
        "ALTER USER bob IDENTIFIED BY '********' COMMENT 'c'"},
    {"pg role", PgSQL, "ALTER ROLE bob WITH PASSWORD 'pw' VALID UNTIL '2030-01-01'",
        "ALTER ROLE bob WITH PASSWORD '********' VALID UNTIL '2030-01-01'"},
    {"pg escape literal", PgSQL, "CREATE USER bob PASSWORD E'it\\'s' LOGIN", "CREATE USER bob PASSWORD '********' LOGIN"},
    {"pg standard literal with backslash", PgSQL, "ALTER ROLE bob PASSWORD 'a\\' VALID UNTIL 'infinity'",
        "ALTER ROLE bob PASSWORD '********' VALID UNTIL 'infinity'"},
    {"pg dollar quotes", PgSQL, "CREATE ROLE a ENCRYPTED PASSWORD $$p'w$$; CREATE ROLE b PASSWORD $x$pw$x$",
        "CREATE ROLE a ENCRYPTED PASSWORD '********'; CREATE ROLE b PASSWORD '********'"},
    {"pg comment without blank", PgSQL, "--it's\nALTER ROLE bob PASSWORD 'pw'", "--it's\nALTER ROLE bob PASSWORD '********'"},
    {"pg user mapping", PgSQL, "CREATE USER MAPPING FOR bob SERVER s OPTIONS (user 'u', password 'pw')",
        "CREATE USER MAPPING FOR bob SERVER s OPTIONS (user 'u', password '********')"},
};

class MaskPasswordsInSQLTest : public ::testing::TestWithParam<TMaskCase> {};

// Comparing the whole text checks both directions at once: a literal left readable fails, and so
// does a change to a user name, comment, plugin name or date.
TEST_P(MaskPasswordsInSQLTest, MasksEveryPasswordLiteralAndNothingElse)
{
    const TMaskCase& c = GetParam();
    EXPECT_EQ(MaskPasswordsInSQL(QString::fromUtf8(c.SQL), c.Rules), QString::fromUtf8(c.Expected));
}

// The last argument builds the readable part of each test's name. Googletest accepts letters,
// digits and underscores there, so "pg dollar quotes" becomes pg_dollar_quotes.
INSTANTIATE_TEST_SUITE_P(Cases, MaskPasswordsInSQLTest, ::testing::ValuesIn(MaskCases), [](const auto& Info) {
    std::string name = Info.param.Name;
    for (char& ch : name) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold for bytes above 127.
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
});

// The statement is passed along with the message because the message alone does not tell which
// quoted piece is a password.
TEST(MaskPasswordsInMessage, ErrorTextsEchoingTheStatementAreMasked)
{
    const QString sql = QStringLiteral("GRANT ALL ON *.* TO bob IDENTIFIED BY 's3cr3t' WITH GRANT OPTIONS");
    // The literal is replaced together with its quotes, so the mask stands bare here, unlike in a
    // masked statement. The quote after OPTIONS belongs to the message's own quoting and stays.
    EXPECT_EQ(MaskPasswordsInMessage(QStringLiteral("near 's3cr3t' WITH GRANT OPTIONS' at line 1"), sql),
        QStringLiteral("near ******** WITH GRANT OPTIONS' at line 1"));
    // A short password is masked where it stands as the literal, not in every word.
    const QString shortSql = QStringLiteral("ALTER USER u IDENTIFIED BY 'ab' FOO");
    // Of the two quotes before ab the first opens the message's quotation and stays, the second
    // belongs to the literal and is replaced. The table name ab has no quotes around it and is
    // left alone.
    EXPECT_EQ(MaskPasswordsInMessage(QStringLiteral("near ''ab' FOO' at line 1 (table ab)"), shortSql),
        QStringLiteral("near '******** FOO' at line 1 (table ab)"));
    // A statement that sets no password leaves the message as it was, even though it holds a
    // quoted name.
    EXPECT_EQ(MaskPasswordsInMessage(QStringLiteral("Unknown table 'x'"), QStringLiteral("DROP TABLE x")), QStringLiteral("Unknown table 'x'"));
}

TEST(MaskConnectionStringPasswords, EveryPasswordKeyIsMasked)
{
    // A quoted or braced value ends at its closing mark, not at a semicolon inside it, and a
    // doubled mark is part of the value: {se;cr}}et} is one password. Keys match in either case
    // and also with words before them, as in "Jet OLEDB:Database Password", and inside a quoted
    // nested string. Blanks around the equals sign stay, those after the value go. An empty
    // password gets the same six asterisks, so the output does not reveal that it is empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Provider=SQLOLEDB;Data Source=srv;User ID=sa;Password=secret;Initial Catalog=db",
            "Provider=SQLOLEDB;Data Source=srv;User ID=sa;Password=******;Initial Catalog=db"},
        {"Password=secret;User ID=sa", "Password=******;User ID=sa"},
        {"PWD=secret;UID=sa", "PWD=******;UID=sa"},
        {"pwd = secret ; uid=sa", "pwd = ******; uid=sa"},
        {"Password=\"se;cr\"\"et\";User ID=sa", "Password=******;User ID=sa"},
        {"Password={se;cr}}et};User ID=sa", "Password=******;User ID=sa"},
        {"Jet OLEDB:Database Password=secret;Mode=Share", "Jet OLEDB:Database Password=******;Mode=Share"},
        {"Extended Properties=\"DSN=x;PWD=secret\";User ID=sa", "Extended Properties=\"DSN=x;PWD=******\";User ID=sa"},
        {"Password=;User ID=sa", "Password=******;User ID=sa"},
        {"Provider=SQLOLEDB;Integrated Security=SSPI;", "Provider=SQLOLEDB;Integrated Security=SSPI;"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(MaskConnectionStringPasswords(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
}

// --- The connection's log -------------------------------------------------------------------------


TEST(ConnectionLogMasking, StatementsThatSetPasswordsAreLoggedMasked)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("10.11.2-MariaDB"));
    connection.CaptureLog();
    connection.SetLogPrefix(QStringLiteral("Helper connection"));
    // The category is given explicitly, and the next check reads the log by that category.
    connection.Query(QStringLiteral("ALTER USER bob IDENTIFIED BY 'hunter22'"), false, lcUserFiredSQL);
    // Equality with a list of one line also rules out a second, unmasked copy in this category.
    EXPECT_EQ(connection.LogTexts(lcUserFiredSQL),
        QStringList {QStringLiteral("[Helper connection] ALTER USER bob IDENTIFIED BY '********'")});

    // In NO_BACKSLASH_ESCAPES mode a backslash ends nothing; the literal stops at its quote.
    connection.SetNoBackslashEscapes(true);
    // Without a category the statement is logged under lcSQL. If the backslash still counted as an
    // escape here, the literal would run on to the quote before c, and the COMMENT clause would
    // not survive as expected.
    connection.Query(QStringLiteral("ALTER USER bob IDENTIFIED BY 'a\\' COMMENT 'c'"));
    EXPECT_TRUE(connection.LogTexts(lcSQL).contains(
        QStringLiteral("[Helper connection] ALTER USER bob IDENTIFIED BY '********' COMMENT 'c'")));
    // Looks through the whole log, not one category, so a copy of the first password under another
    // heading would be found.
    EXPECT_FALSE(AnyLineContains(connection.AllLogTexts(), QStringLiteral("hunter22")));
}

TEST(ConnectionLogMasking, TheErrorOfSuchAStatementKeepsThePasswordMasked)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("10.11.2-MariaDB"));
    connection.CaptureLog();
    // The statement below contains this text, which is what makes the scripted connection refuse
    // it.
    connection.FailWhen = QStringLiteral("IDENTIFIED");
    // Imitates a server that quotes the rest of the statement from the password onwards.
    connection.ErrorText = QStringLiteral("near 'hunter22' REQUIRE NOTHING' at line 1");
    try {
        connection.Query(QStringLiteral("GRANT USAGE ON *.* TO bob IDENTIFIED BY 'hunter22' REQUIRE NOTHING"));
        // Leaves the test at once, so the log checks below run only after the expected exception.
        FAIL() << "the statement should fail";
    } catch (const EDatabaseError& E) {
        EXPECT_FALSE(E.Message().contains(QStringLiteral("hunter22"))) << E.Message().toStdString();
        // The check above would also pass for an empty message; this one proves that the echoed
        // text is there, with the mask in place of the password.
        EXPECT_TRUE(E.Message().contains(QStringLiteral("********")));
    }
    // The failure is to be logged once, not again by each layer it passes through.
    EXPECT_EQ(connection.LogTexts(lcError).size(), 1);
    EXPECT_FALSE(AnyLineContains(connection.AllLogTexts(), QStringLiteral("hunter22")));
}

// The server kind alone has to select the quoting rules: no call switches backslash escapes off,
// yet 'a\' must end at its second quote. Read with escapes, the literal would swallow VALID UNTIL
// up to the quote before infinity.
TEST(ConnectionLogMasking, PostgreSQLRolesFollowTheirOwnQuoting)
{
    TScriptedConnection connection(ngPgSQL, QStringLiteral("PostgreSQL 15.4"));
    connection.CaptureLog();
    connection.Query(QStringLiteral("ALTER ROLE bob PASSWORD 'a\\' VALID UNTIL 'infinity'"));
    // No prefix was set on this connection, so the line starts with the statement itself.
    EXPECT_EQ(connection.LogTexts(lcSQL), QStringList {QStringLiteral("ALTER ROLE bob PASSWORD '********' VALID UNTIL 'infinity'")});
}

} // namespace
