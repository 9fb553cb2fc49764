// The SQL dialect of a connection: identifier quoting and unquoting, string literals, the
// per-server snippets, row limits, the LIKE escape tail and date-time texts.
#include "database/db_connection.h"

#include "foundation/format.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>

namespace {

// Plain means ASCII only. An accented letter, a blank or a dollar sign fails here and makes
// QuoteIdent quote the name.
bool IsPlainIdentChar(QChar C)
{
    const char16_t u = C.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

// Unquoted, a name that starts with a digit reads as a number on MySQL when it is all digits or
// has the form of a float, hex or bit literal; PostgreSQL and MS SQL take no name that starts
// with a digit at all.
bool ReadsAsNumber(const QString& Identifier, TNetTypeGroup Kind)
{
    // The empty test comes first because at(0) needs at least one character.
    if (Identifier.isEmpty() || !Identifier.at(0).isDigit())
        return false;
    if (Kind != ngMySQL)
        return true;
    // On MySQL 123, 1e5, 0xFF and 0b01 match and get quotes, while 1abc does not match and can
    // stay bare.
    static const QRegularExpression number(QStringLiteral("^(\\d+|\\d+[eE]\\d*|0[xX][0-9A-Fa-f]*|0[bB][01]*)$"));
    return number.match(Identifier).hasMatch();
}

} // namespace

// --- Identifiers ---------------------------------------------------------------------------------

QString TDBConnection::QuoteIdent(const QString& Identifier, bool AlwaysQuote, QChar Glue)
{
    // Splits at the first Glue only and passes a null Glue on, so neither half is split again:
    // with a dot, a.b.c becomes the quoted a, a dot and the quoted b.c. Both halves are quoted
    // whatever AlwaysQuote says.
    if (!Glue.isNull()) {
        const qsizetype pos = Identifier.indexOf(Glue);
        if (pos >= 0)
            return QuoteIdent(Identifier.left(pos), true, QChar()) + Glue + QuoteIdent(Identifier.mid(pos + 1), true, QChar());
    }
    // An empty name stays empty instead of turning into a bare pair of quote characters.
    if (Identifier.isEmpty())
        return Identifier;
    const TNetTypeGroup kind = Kind();
    // The cheap whole-name reasons are tested first; the loop below runs only while none applies
    // and stops at the first character that needs quotes.
    bool quote = AlwaysQuote || IsReservedWord(Identifier) || ReadsAsNumber(Identifier, kind);
    for (qsizetype i = 0; !quote && i < Identifier.size(); ++i) {
        const QChar c = Identifier.at(i);
        // PostgreSQL folds unquoted names to lower case, so a name with capitals must be quoted.
        quote = !IsPlainIdentChar(c) || (kind == ngPgSQL && c.unicode() >= 'A' && c.unicode() <= 'Z');
    }
    if (!quote)
        return Identifier;
    const QString q(FQuoteChar);
    QString inner = Identifier;
    // A quote character inside the name is doubled so that it cannot end the identifier early:
    // with a double quote as FQuoteChar, a"b becomes "a""b".
    inner.replace(q, q + q);
    return q + inner + q;
}

// Works from the outside in: the outer pair goes first, then the quotes around Glue, then leftover
// quote characters. With a dot as Glue, "a"."b" turns into a"."b and then into a.b.
QString TDBConnection::DeQuoteIdent(const QString& Identifier, QChar Glue) const
{
    QString result = Identifier;
    // Drops only the E of an E'' literal, which SetDatabase writes into the search path, so that
    // the text starts with its quote.
    if (Kind() == ngPgSQL && result.startsWith(QStringLiteral("E'")))
        result.remove(0, 1);
    // A text that is one lone quote character also passes this test; mid(1, -1) then yields an
    // empty string.
    if (!result.isEmpty() && result.front() == FQuoteChar && result.back() == FQuoteChar)
        result = result.mid(1, result.size() - 2);
    if (!Glue.isNull())
        result.replace(QString(FQuoteChar) + Glue + FQuoteChar, QString(Glue));
    // Removes characters of the whole FQuoteChars set, not just FQuoteChar, so names quoted in
    // another accepted style are unwrapped too.
    for (QChar c : FQuoteChars)
        result.remove(c);
    return result;
}

// On MS SQL the two dots leave out the schema between database and object, and the server fills in
// the default one.
QString TDBConnection::QuotedDbAndTableName(const QString& DB, const QString& Obj)
{
    // A cached object knows its schema and quotes itself; that lookup joins with the object
    // cache. Without it the two names are quoted and joined.
    const QString glue = Kind() == ngMSSQL ? QStringLiteral("..") : QStringLiteral(".");
    // Each name is quoted on its own and without Glue, so a dot that belongs to a name stays
    // inside its quotes.
    return QuoteIdent(DB) + glue + QuoteIdent(Obj);
}

// --- String literals -------------------------------------------------------------------------------

QString TDBConnection::escChars(const QString& Text, QChar EscChar, QChar Char1, QChar Char2, QChar Char3, QChar Char4)
{
    // Text is handled in chunks, each counted before it is copied, so the result is reserved per
    // chunk and not grown character by character. The four Char parameters form a set; callers
    // that need fewer repeat one.
    constexpr qsizetype ChunkSize = 65536;
    auto matches = [&](QChar C) { return C == Char1 || C == Char2 || C == Char3 || C == Char4; };
    QString result;
    const QChar* data = Text.constData();
    const qsizetype size = Text.size();
    for (qsizetype start = 0; start < size; start += ChunkSize) {
        const qsizetype end = std::min(size, start + ChunkSize);
        qsizetype count = 0;
        for (qsizetype i = start; i < end; ++i) {
            if (matches(data[i]))
                ++count;
        }
        // Every match adds exactly one character, so a chunk needs its length plus count: a'b with
        // one match takes 3 + 1 = 4.
        result.reserve(result.size() + (end - start) + count);
        for (qsizetype i = start; i < end; ++i) {
            const QChar c = data[i];
            if (!matches(c)) {
                result.append(c);
                continue;
            }
            // The escape goes in front, and carriage return, line feed and NUL are then written as
            // r, n and 0, since the raw character must not follow it. Added escapes are not
            // scanned again within the same call.
            result.append(EscChar);
            if (c == QLatin1Char('\r'))
                result.append(QLatin1Char('r'));
            else if (c == QLatin1Char('\n'))
                result.append(QLatin1Char('n'));
            else if (c == QChar(0))
                result.append(QLatin1Char('0'));
            else
                result.append(c);
        }
    }
    return result;
}

// Works in layers: LIKE wildcards first, then the escapes of the literal, and the enclosing quotes
// last, because quotes added earlier would be escaped themselves. Which layers apply depends on
// the server kind and, on MySQL, on FNoBackslashEscapes.
QString TDBConnection::EscapeString(const QString& Text, bool ProcessJokerChars, bool DoQuote)
{
    const QChar bs(QLatin1Char('\\'));
    const QChar apos(QLatin1Char('\''));
    const TNetTypeGroup kind = Kind();
    QString result;
    if (kind == ngMySQL && !FNoBackslashEscapes) {
        // MySQL keeps \% and \_ as they stand in a literal, so the LIKE wildcards need one
        // backslash; a backslash itself must reach LIKE as \\ and so becomes \\\\.
        result = ProcessJokerChars ? escChars(escChars(Text, bs, bs, bs, bs, bs), bs, apos, bs, QLatin1Char('%'), QLatin1Char('_'))
                                   : escChars(Text, bs, apos, bs, bs, bs);
        // Control characters need their own pass after the backslashes are doubled. In the reverse
        // order a line feed would become \n and then \\n, which the server reads as a backslash
        // and the letter n.
        result = escChars(result, bs, QLatin1Char('\r'), QLatin1Char('\n'), QChar(0), QLatin1Char('\r'));
    } else if (kind == ngPgSQL) {
        // The LIKE escapes first, then the literal's own escapes on top of them (an E'' literal
        // reads \% as a bare %).
        result = Text;
        // With DoQuote, 50% becomes 50\% here and 50\\% in the next step; the server reads the E''
        // literal back as 50\%, and LIKE then takes the percent sign literally.
        if (ProcessJokerChars)
            result = escChars(result, bs, bs, QLatin1Char('%'), QLatin1Char('_'), bs);
        if (DoQuote) {
            result = escChars(result, bs, apos, bs, bs, bs);
            result = escChars(result, bs, QLatin1Char('\r'), QLatin1Char('\n'), QChar(0), QLatin1Char('\r'));
        } else {
            // The caller writes the quotes, and may write a plain '' literal: doubled quotes end
            // no literal in either form, and doubled backslashes end no E'' literal.
            result = escChars(escChars(result, bs, bs, bs, bs, bs), apos, apos, apos, apos, apos);
        }
    } else {
        // MS SQL, and MySQL in NO_BACKSLASH_ESCAPES mode: quotes are doubled; the LIKE
        // wildcards (on MS SQL also the character class bracket) and the backslash get the
        // backslash that LikeClauseTail declares as the LIKE escape character.
        result = Text;
        if (ProcessJokerChars) {
            // The bracket opens a character class only in MS SQL patterns. For MySQL the fourth
            // slot just repeats the backslash.
            const QChar fourth = kind == ngMSSQL ? QLatin1Char('[') : bs;
            result = escChars(result, bs, bs, QLatin1Char('%'), QLatin1Char('_'), fourth);
        }
        // Runs after the wildcard step and leaves its backslashes alone: O'Neil 10% becomes
        // O''Neil 10\%. Without ProcessJokerChars only the quotes change.
        result = escChars(result, apos, apos, apos, apos, apos);
    }
    // Without DoQuote the text is escaped but not enclosed, and the caller has to supply the
    // quotes. The E prefix makes PostgreSQL interpret the backslash escapes.
    if (DoQuote) {
        result = apos + result + apos;
        if (kind == ngPgSQL)
            result.prepend(QLatin1Char('E'));
    }
    return result;
}

// Decodes in a single pass from left to right, so a decoded character is never taken as the start
// of another escape: two backslashes and an n give one backslash and an n. It expects the text
// without its enclosing quotes, which it does not strip.
QString TDBConnection::UnescapeString(const QString& Text) const
{
    QString result;
    result.reserve(Text.size());
    const qsizetype size = Text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = Text.at(i);
        // The last character has no partner, so a trailing backslash or quote is copied as it
        // stands.
        if (i + 1 < size) {
            const QChar next = Text.at(i + 1);
            if (c == QLatin1Char('\\')) {
                QChar decoded;
                // A separate flag is needed because NUL is a valid decoded value. An unknown pair
                // such as \% keeps its backslash, and the next character is read in the following
                // round.
                bool known = true;
                switch (next.unicode()) {
                case '\\': decoded = QLatin1Char('\\'); break;
                case '0': decoded = QChar(0); break;
                case 'b': decoded = QChar(8); break;
                case 't': decoded = QLatin1Char('\t'); break;
                case 'n': decoded = QLatin1Char('\n'); break;
                case 'r': decoded = QLatin1Char('\r'); break;
                case 'Z': decoded = QChar(26); break;
                case '\'': decoded = QLatin1Char('\''); break;
                default: known = false;
                }
                if (known) {
                    result.append(decoded);
                    ++i;
                    continue;
                }
            } else if (c == QLatin1Char('\'') && next == QLatin1Char('\'')) {
                result.append(c);
                ++i;
                continue;
            }
        }
        result.append(c);
    }
    return result;
}

// The flag is computed afresh from the full mode list, so a list without the mode, or an empty
// one, switches backslash escapes back on. EscapeString and LikeClauseTail both depend on it.
void TDBConnection::ApplySqlMode(const QString& SqlMode)
{
    bool found = false;
    for (const QString& mode : SqlMode.split(QLatin1Char(','))) {
        // Compares whole entries, so a mode whose name merely contains this text does not count.
        if (mode.trimmed().compare(QLatin1String("NO_BACKSLASH_ESCAPES"), Qt::CaseInsensitive) == 0)
            found = true;
    }
    FNoBackslashEscapes = found;
}

// --- Snippets --------------------------------------------------------------------------------------

void TDBConnection::AssignConnectSpecifities()
{
    // Fills in what depends on the server kind alone. It has to run before
    // AssignVersionSpecifities, since it would otherwise overwrite the newer KILL text and clear
    // the locked tables query.
    auto& sp = FSQLSpecifities;
    switch (Kind()) {
    case ngMySQL:
        sp[spEmptyTable] = QStringLiteral("TRUNCATE ");
        sp[spRenameTable] = QStringLiteral("RENAME TABLE %s TO %s");
        sp[spRenameView] = QStringLiteral("RENAME TABLE %s TO %s");
        sp[spCurrentUserHost] = QStringLiteral("SELECT CURRENT_USER()");
        sp[spAddColumn] = QStringLiteral("ADD COLUMN %s");
        sp[spChangeColumn] = QStringLiteral("CHANGE COLUMN %s %s");
        sp[spSessionVariables] = QStringLiteral("SHOW VARIABLES");
        sp[spGlobalVariables] = QStringLiteral("SHOW GLOBAL VARIABLES");
        sp[spISTableSchemaCol] = QStringLiteral("TABLE_SCHEMA");
        // SetDatabase puts a finished, quoted name into %s, and TrackDatabaseSwitch builds its
        // pattern from this same text, so a change here also changes which statements count as a
        // database switch.
        sp[spUSEQuery] = QStringLiteral("USE %s");
        sp[spKillQuery] = QStringLiteral("KILL %d");
        sp[spKillProcess] = QStringLiteral("KILL %d");
        sp[spFuncLength] = QStringLiteral("LENGTH");
        sp[spFuncCeil] = QStringLiteral("CEIL");
        break;
    case ngMSSQL:
        sp[spEmptyTable] = QStringLiteral("DELETE FROM ");
        sp[spRenameTable] = QStringLiteral("EXEC sp_rename %s, %s");
        sp[spRenameView] = QStringLiteral("EXEC sp_rename %s, %s");
        sp[spCurrentUserHost] = QStringLiteral("SELECT SYSTEM_USER");
        sp[spAddColumn] = QStringLiteral("ADD %s");
        sp[spChangeColumn] = QStringLiteral("ALTER COLUMN %s %s");
        sp[spSessionVariables] = QStringLiteral("SELECT ") + QuoteIdent(QStringLiteral("comment")) + QStringLiteral(", ")
            + QuoteIdent(QStringLiteral("value")) + QStringLiteral(" FROM ") + QuoteIdent(QStringLiteral("master"))
            + QStringLiteral(".") + QuoteIdent(QStringLiteral("dbo")) + QStringLiteral(".")
            + QuoteIdent(QStringLiteral("syscurconfigs")) + QStringLiteral(" ORDER BY ") + QuoteIdent(QStringLiteral("comment"));
        // One query serves both scopes here; the copy must come after the session entry is set.
        sp[spGlobalVariables] = sp[spSessionVariables];
        // A database is the catalog in MS SQL's information schema, whereas on MySQL it is the
        // schema.
        sp[spISTableSchemaCol] = QStringLiteral("TABLE_CATALOG");
        sp[spUSEQuery] = QStringLiteral("USE %s");
        sp[spKillQuery] = QStringLiteral("KILL %d");
        sp[spKillProcess] = QStringLiteral("KILL %d");
        sp[spFuncLength] = QStringLiteral("LEN");
        sp[spFuncCeil] = QStringLiteral("CEILING");
        break;
    case ngPgSQL:
        sp[spEmptyTable] = QStringLiteral("DELETE FROM ");
        sp[spRenameTable] = QStringLiteral("ALTER TABLE %s RENAME TO %s");
        sp[spRenameView] = QStringLiteral("ALTER VIEW %s RENAME TO %s");
        sp[spCurrentUserHost] = QStringLiteral("SELECT CURRENT_USER");
        sp[spAddColumn] = QStringLiteral("ADD %s");
        sp[spChangeColumn] = QStringLiteral("ALTER COLUMN %s %s");
        sp[spSessionVariables] = QStringLiteral("SHOW ALL");
        sp[spGlobalVariables] = QStringLiteral("SHOW ALL");
        sp[spISTableSchemaCol] = QStringLiteral("table_schema");
        // What SetDatabase switches on PostgreSQL is the schema, hence the search path here and
        // table_schema above.
        sp[spUSEQuery] = QStringLiteral("SET search_path TO %s");
        sp[spKillQuery] = QStringLiteral("SELECT pg_cancel_backend(%d)");
        sp[spKillProcess] = QStringLiteral("SELECT pg_cancel_backend(%d)");
        sp[spFuncLength] = QStringLiteral("LENGTH");
        sp[spFuncCeil] = QStringLiteral("CEIL");
        break;
    }
    // Cleared for each server kind, so that no text from an earlier connection remains; only a new
    // enough MySQL server fills it again.
    sp[spLockedTables].clear();
}

void TDBConnection::AssignVersionSpecifities()
{
    auto& sp = FSQLSpecifities;
    // Needs the server's version text to be known already. A text that cannot be parsed gives 0,
    // which selects the oldest variants below.
    const int version = ServerVersionInt();
    switch (Kind()) {
    case ngMySQL:
        // MySQL versions are major * 10000 + minor * 100 + patch, so this means 5.0.0 and up, and
        // the next test 5.1.24 and up. KILL QUERY ends the statement but keeps the session.
        if (version > 49999)
            sp[spKillQuery] = QStringLiteral("KILL QUERY %d");
        if (version > 50123)
            sp[spLockedTables] = QStringLiteral("SHOW OPEN TABLES FROM %s WHERE ") + QuoteIdent(QStringLiteral("in_use")) + QStringLiteral("!=0");
        break;
    case ngMSSQL:
        // MS SQL versions are major * 100 + minor, so 9.0 gives 900 and uses the sys catalog
        // views; 8.0 gives 800 and uses the older system tables.
        if (version > 899) {
            sp[spDatabaseTable] = QuoteIdent(QStringLiteral("sys")) + QStringLiteral(".") + QuoteIdent(QStringLiteral("databases"));
            sp[spDatabaseTableId] = QuoteIdent(QStringLiteral("database_id"));
            // Starts with the separator so that a database name can stand directly in front; the
            // older form starts with two dots as it names no schema.
            sp[spDbObjectsTable] = QStringLiteral(".") + QuoteIdent(QStringLiteral("sys")) + QStringLiteral(".") + QuoteIdent(QStringLiteral("objects"));
            sp[spDbObjectsCreateCol] = QStringLiteral("create_date");
            sp[spDbObjectsUpdateCol] = QStringLiteral("modify_date");
            sp[spDbObjectsTypeCol] = QStringLiteral("type");
        } else {
            sp[spDatabaseTable] = QuoteIdent(QStringLiteral("master")) + QStringLiteral("..") + QuoteIdent(QStringLiteral("sysdatabases"));
            sp[spDatabaseTableId] = QuoteIdent(QStringLiteral("dbid"));
            sp[spDbObjectsTable] = QStringLiteral("..") + QuoteIdent(QStringLiteral("sysobjects"));
            sp[spDbObjectsCreateCol] = QStringLiteral("crdate");
            // Emptied explicitly, so that modify_date from an earlier connection to a newer server
            // cannot remain.
            sp[spDbObjectsUpdateCol].clear();
            sp[spDbObjectsTypeCol] = QStringLiteral("xtype");
        }
        break;
    case ngPgSQL:
        break;
    }
}

// --- Limits, LIKE, date and time ------------------------------------------------------------------

QString TDBConnection::ApplyLimitClause(const QString& QueryType, const QString& QueryBody, int64_t Limit, int64_t Offset) const
{
    // QueryType is the leading keyword and QueryBody the rest of the statement without it, because
    // MS SQL puts the limit between the two. Upper case makes the comparisons below independent of
    // the caller's spelling.
    const QString type = QueryType.toUpper();
    QString result = type + QLatin1Char(' ');
    switch (Kind()) {
    case ngMySQL:
        result += QueryBody + QStringLiteral(" LIMIT ");
        // MySQL takes the offset first: Limit 100 with Offset 200 ends in LIMIT 200, 100.
        if (Offset > 0)
            result += QString::number(Offset) + QStringLiteral(", ");
        result += QString::number(Limit);
        break;
    // TOP follows the keyword, and UPDATE takes it only in parentheses and from version 900 on.
    // Other statements pass without a limit, and Offset has no effect in this branch.
    case ngMSSQL:
        if (type == QLatin1String("SELECT"))
            result += QStringLiteral("TOP ") + QString::number(Limit) + QLatin1Char(' ') + QueryBody;
        else if (type == QLatin1String("UPDATE") && ServerVersionInt() >= 900)
            result += QStringLiteral("TOP(") + QString::number(Limit) + QStringLiteral(") ") + QueryBody;
        else
            result += QueryBody;
        break;
    case ngPgSQL:
        result += QueryBody;
        // PostgreSQL knows LIMIT only for SELECT, so an UPDATE or DELETE body passes unchanged and
        // its own conditions must restrict the rows.
        if (type == QLatin1String("SELECT")) {
            result += QStringLiteral(" LIMIT ") + QString::number(Limit);
            if (Offset > 0)
                result += QStringLiteral(" OFFSET ") + QString::number(Offset);
        }
        break;
    }
    return result;
}

// Belongs behind a LIKE pattern made by EscapeString with ProcessJokerChars. It is empty where the
// backslash already is the default LIKE escape; the condition matches the last branch of
// EscapeString.
QString TDBConnection::LikeClauseTail()
{
    const TNetTypeGroup kind = Kind();
    if (kind == ngMSSQL || (kind == ngMySQL && FNoBackslashEscapes))
        return QStringLiteral(" ESCAPE ") + EscapeString(QStringLiteral("\\"));
    return QString();
}

QString TDBConnection::GetDateTimeValue(const QString& Input, TDBDatatypeIndex Datatype) const
{
    if (Kind() != ngMSSQL)
        return Input;
    // Turns 2024-01-31 12:30:00 into 2024-01-31T12:30:00, a form MS SQL reads the same way under
    // any language or date order setting. Input without a time part is returned unchanged.
    static const QRegularExpression iso(QStringLiteral("^(\\d+\\-\\d+\\-\\d+)\\s(\\d+\\:.+)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = iso.match(Input);
    if (!m.hasMatch())
        return Input;
    return m.captured(1) + QLatin1Char('T') + m.captured(2);
}

QDateTime TDBConnection::ParseDateTime(const QString& Str)
{
    // Anchored at the start only, so a fraction or zone after the seconds is ignored. A T in place
    // of the blank does not match and gives an invalid QDateTime.
    static const QRegularExpression stamp(QStringLiteral("^(\\d{4})\\-(\\d{2})\\-(\\d{2}) (\\d{2})\\:(\\d{2})\\:(\\d{2})"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = stamp.match(Str);
    if (!m.hasMatch())
        return QDateTime();
    auto group = [&](int Index, int Fallback) {
        bool ok = false;
        const int value = m.captured(Index).toInt(&ok);
        return ok ? value : Fallback;
    };
    const QDate date(group(1, 0), group(2, 1), group(3, 1));
    const QTime time(group(4, 0), group(5, 0), group(6, 0));
    // Digits of the right shape can still be no date: 0000-00-00 00:00:00 matches the pattern, but
    // month 0 is invalid, so the caller gets an invalid QDateTime.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    // Without a zone argument the value counts as local time.
    return QDateTime(date, time);
}
