// The server catalog of a connection: the query shortcuts, the cached lists of engines,
// collations, character sets and session variables, the maximum statement size, row counts,
// dropping objects, the EXPLAIN analyzer page, the connection details and the uptimes.
#include "database/db_connection.h"

#include "database/ansi_codepage.h"
#include "database/db_query.h"
#include "foundation/format.h"
#include "foundation/number_helpers.h"
#include "foundation/shell_helpers.h"
#include "foundation/text_helpers.h"
#include "foundation/translation.h"

#include <QRegularExpression>

namespace {

// 1 MiB (1024 * 1024 bytes). MaxAllowedPacket() answers with it for the kinds other than MySQL and
// when a MySQL server reports no usable value.
constexpr int64_t DefaultMaxAllowedPacket = 1048576;

} // namespace

// Returns a reference to a static that is built on the first call, so setting the handler does not
// depend on the initialisation order of other files. Assign through the reference; until then
// ExplainAnalyzer() finds the handler unset, logs an error and returns false.
TOpenWebAddressHandler& OpenWebAddressHandler()
{
    static TOpenWebAddressHandler handler;
    return handler;
}

// Same pattern as OpenWebAddressHandler(): one instance for the whole program, set through the
// returned reference. Callers must test it before calling and need another way to report, as
// ExplainAnalyzer() does with the log.
TMessageHandler& MessageHandler()
{
    static TMessageHandler handler;
    return handler;
}

QString ExplainAnalyzerAddress()
{
    // The two parts are joined without a separator, so the base address has to end in a slash.
    return AppWebBaseUrl + QStringLiteral("explain.php");
}

QString YesNoText(bool Value)
{
    return Value ? _("Yes") : _("No");
}

// Built anew on each call from the connection's current state, so a change of FNoBackslashEscapes
// shows in the next call. A copy kept by a caller does not follow it.
TSQLTextRules TDBConnection::SQLTextRules() const
{
    TSQLTextRules rules;
    rules.Kind = Kind();
    // Overrides the struct's default of true: with PostgreSQL and SQL Server a backslash in a
    // plain literal is an ordinary character, and with MySQL it is one while NO_BACKSLASH_ESCAPES
    // is in force.
    rules.BackslashEscapes = rules.Kind == ngMySQL && !FNoBackslashEscapes;
    return rules;
}

// --- Query shortcuts -----------------------------------------------------------------------------

std::shared_ptr<TDBQuery> TDBConnection::GetResults(const QString& SQL)
{
    // A prefetched result is used only when its SQL text is identical, down to blanks and letter
    // case. It stays in the list, so callers asking for the same text share one object and one row
    // cursor; a nested loop over the same SQL would move the outer loop's position.
    for (const std::shared_ptr<TDBQuery>& prefetched : FPrefetchResults) {
        if (prefetched && prefetched->SQL() == SQL) {
            Log(lcDebug, QStringLiteral("Using cached result for query: ") + ShortenWithEllipsis(SQL, 100));
            // An earlier reader may have left the cursor anywhere, so it is put back to the first
            // row before the result is handed out.
            prefetched->First();
            return prefetched;
        }
    }
    // Without a prefetched match a new query is run at once. It is not added to FPrefetchResults,
    // so asking again runs the statement again; callers that want to keep a result store the
    // pointer themselves. Errors of Execute() pass to the caller.
    std::shared_ptr<TDBQuery> query(NewQuery());
    if (!query)
        throw EDatabaseError(_("No session parameters for this connection."));
    query->SetConnection(this);
    query->SetSQL(SQL);
    query->Execute();
    return query;
}

// Collects one column over the whole result, in row order and with duplicates kept. A result
// without rows gives an empty list.
QStringList TDBConnection::GetCol(const QString& SQL, int Column)
{
    QStringList result;
    const std::shared_ptr<TDBQuery> results = GetResults(SQL);
    for (results->First(); !results->Eof(); results->Next())
        result << results->Col(Column);
    return result;
}

// Reads one cell of the first row and ignores further rows. Without rows the answer is an empty
// string, which a caller cannot tell from a cell that is itself empty; GetRowCount() turns both
// into 0.
QString TDBConnection::GetVar(const QString& SQL, int Column)
{
    const std::shared_ptr<TDBQuery> results = GetResults(SQL);
    results->First();
    return results->RecordCount() > 0 ? results->Col(Column) : QString();
}

// As the overload above, but the column is found by its name in the result, so the SQL needs a
// matching column name or alias.
QString TDBConnection::GetVar(const QString& SQL, const QString& Column)
{
    const std::shared_ptr<TDBQuery> results = GetResults(SQL);
    results->First();
    return results->RecordCount() > 0 ? results->Col(Column) : QString();
}

// --- Cached catalogs -------------------------------------------------------------------------------

QStringList TDBConnection::TableEngines()
{
    // The log entry and the ping come before the cache is looked at, so they happen on each call,
    // even when the list is already there.
    Log(lcDebug, _("Fetching list of table engines ..."));
    Ping(true);
    if (FTableEngines)
        return *FTableEngines;
    // The list is filled locally and moved into FTableEngines at the end. If an exception leaves
    // the function earlier, for example from reading the variables, the cache stays unset and the
    // next call tries again.
    auto engines = std::make_unique<QStringList>();
    QString defaultEngine;
    if (Kind() == ngMySQL) {
        try {
            const std::shared_ptr<TDBQuery> rows = GetResults(QStringLiteral("SHOW ENGINES"));
            for (rows->First(); !rows->Eof(); rows->Next()) {
                // SHOW ENGINES also lists engines that are disabled or not built in. Only YES and
                // DEFAULT mean that a table can be created with the engine, and DEFAULT marks in
                // addition the one used when a statement names none.
                const QString support = rows->Col(QStringLiteral("Support")).toLower();
                if (support != QLatin1String("yes") && support != QLatin1String("default"))
                    continue;
                const QString engine = rows->Col(QStringLiteral("Engine"));
                *engines << engine;
                if (support == QLatin1String("default"))
                    defaultEngine = engine;
            }
        } catch (const EDatabaseError&) {
            // Servers without SHOW ENGINES name their optional engines in have_... variables.
            *engines << QStringLiteral("MyISAM") << QStringLiteral("MRG_MyISAM") << QStringLiteral("HEAP");
            defaultEngine = QStringLiteral("MyISAM");
            // The engine name is the first captured group: have_innodb gives INNODB and
            // have_blackhole_engine gives BLACKHOLE, while have_ssl does not match. The anchors
            // keep longer variable names out.
            static const QRegularExpression have(
                QStringLiteral("^have_(ARCHIVE|BDB|BLACKHOLE|CSV|EXAMPLE|FEDERATED|INNODB|ISAM)(_engine)?$"),
                QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
            const std::shared_ptr<TDBQuery> variables = GetSessionVariables(false);
            for (variables->First(); !variables->Eof(); variables->Next()) {
                const QRegularExpressionMatch m = have.match(variables->Col(0));
                if (m.hasMatch() && variables->Col(1).compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
                    *engines << m.captured(1).toUpper();
            }
            // The variables are one shared result, so its cursor is rewound for the next reader.
            variables->First();
        }
    }
    // Kinds other than MySQL arrive here with an empty list. It is cached as well, since the test
    // above asks whether a list exists and not whether it has entries.
    FTableEngines = std::move(engines);
    FTableEngineDefault = defaultEngine;
    return *FTableEngines;
}

QString TDBConnection::TableEngineDefault()
{
    // The default engine is found while the list is read, so the list has to be loaded first. The
    // answer is empty for kinds other than MySQL, or if no row was marked as default.
    if (!FTableEngines)
        TableEngines();
    return FTableEngineDefault;
}

// Returns the cached result, or null when the server kind or version has no query here or the
// query failed. Callers must test for null. A null is not remembered, so a later call tries again.
std::shared_ptr<TDBQuery> TDBConnection::CollationTable()
{
    Log(lcDebug, _("Fetching list of collations ..."));
    Ping(true);
    if (!FCollationTable) {
        QString sql;
        switch (Kind()) {
        case ngMySQL:
            // 40100 stands for 4.1.0. Older servers leave sql empty and so get no table.
            if (ServerVersionInt() >= 40100)
                sql = QStringLiteral("SHOW COLLATION");
            break;
        case ngMSSQL: {
            // Yields a single row of constants under the column names that SHOW COLLATION uses, so
            // readers can ask for the same columns on both kinds. CollationList() therefore
            // returns one empty entry here, not an empty list.
            const QString empty = EscapeString(QString());
            sql = QStringLiteral("SELECT ") + empty + QStringLiteral(" AS ") + QuoteIdent(QStringLiteral("Collation")) + QStringLiteral(", ")
                + empty + QStringLiteral(" AS ") + QuoteIdent(QStringLiteral("Charset")) + QStringLiteral(", 0 AS ")
                + QuoteIdent(QStringLiteral("Id")) + QStringLiteral(", ") + empty + QStringLiteral(" AS ")
                + QuoteIdent(QStringLiteral("Default")) + QStringLiteral(", ") + empty + QStringLiteral(" AS ")
                + QuoteIdent(QStringLiteral("Compiled")) + QStringLiteral(", 1 AS ") + QuoteIdent(QStringLiteral("Sortlen"));
            break;
        }
        case ngPgSQL:
            break;
        }
        if (!sql.isEmpty()) {
            try {
                FCollationTable = GetResults(sql);
            } catch (const EDatabaseError&) {
                // Logged by the query; callers live without the table.
            }
        }
    }
    // The cached object is shared, so each caller gets it at the first row. Callers should not
    // rely on its position after calling other methods that read it.
    if (FCollationTable)
        FCollationTable->First();
    return FCollationTable;
}

QStringList TDBConnection::CollationList()
{
    QStringList result;
    const std::shared_ptr<TDBQuery> table = CollationTable();
    if (!table)
        return result;
    for (table->First(); !table->Eof(); table->Next())
        result << table->Col(QStringLiteral("Collation"));
    table->First();
    return result;
}

// Works like CollationTable(), including the null result on failure and the new attempt on the
// next call. Each kind's query has to deliver the columns Charset and Description, because
// CharsetList() reads them by name.
std::shared_ptr<TDBQuery> TDBConnection::CharsetTable()
{
    Log(lcDebug, _("Fetching charset list ..."));
    Ping(true);
    if (!FCharsetTable) {
        auto q = [this](const char* Name) { return QuoteIdent(QString::fromLatin1(Name)); };
        QString sql;
        switch (Kind()) {
        case ngMySQL:
            if (ServerVersionInt() >= 40100)
                sql = QStringLiteral("SHOW CHARSET");
            break;
        case ngMSSQL:
            sql = QStringLiteral("SELECT ") + q("name") + QStringLiteral(" AS ") + q("Charset") + QStringLiteral(", ") + q("description")
                + QStringLiteral(" AS ") + q("Description") + QStringLiteral(" FROM ")
                + QuotedDbAndTableName(QStringLiteral("master"), QStringLiteral("syscharsets"));
            break;
        case ngPgSQL:
            // PostgreSQL has no list of character sets to show, so the source encodings of those
            // conversions are taken whose target is the current database's encoding. The numeric
            // ids are turned into names, and Description is a constant empty string.
            sql = QStringLiteral("SELECT PG_ENCODING_TO_CHAR(") + q("encid") + QStringLiteral(") AS ") + q("Charset") + QStringLiteral(", ")
                + EscapeString(QString()) + QStringLiteral(" AS ") + q("Description") + QStringLiteral(" FROM (") + QStringLiteral("SELECT ")
                + q("conforencoding") + QStringLiteral(" AS ") + q("encid") + QStringLiteral(" FROM ") + q("pg_conversion")
                + QStringLiteral(", ") + q("pg_database") + QStringLiteral(" ") + QStringLiteral("WHERE ") + q("contoencoding")
                + QStringLiteral("=") + q("encoding") + QStringLiteral(" AND ") + q("datname") + QStringLiteral("=CURRENT_DATABASE()) AS ")
                + q("e");
            break;
        }
        if (!sql.isEmpty()) {
            try {
                FCharsetTable = GetResults(sql);
            } catch (const EDatabaseError&) {
                // Logged by the query; callers live without the table.
            }
        }
    }
    if (FCharsetTable)
        FCharsetTable->First();
    return FCharsetTable;
}

QStringList TDBConnection::CharsetList()
{
    QStringList result;
    const std::shared_ptr<TDBQuery> table = CharsetTable();
    if (!table)
        return result;
    // Entries read "Description (Charset)", such as "UTF-8 Unicode (utf8)". With PostgreSQL the
    // description is empty, so an entry begins with a blank: " (LATIN1)".
    for (table->First(); !table->Eof(); table->Next())
        result << table->Col(QStringLiteral("Description")) + QStringLiteral(" (") + table->Col(QStringLiteral("Charset")) + QStringLiteral(")");
    table->First();
    return result;
}

// Returns one cached result that all callers share, already rewound. Those that loop over it
// rewind it again afterwards. With Refresh a new result replaces the cached one only after the
// query succeeded; pointers handed out earlier keep the old rows. GetResults() may still answer
// from a prefetched result.
std::shared_ptr<TDBQuery> TDBConnection::GetSessionVariables(bool Refresh)
{
    if (!FSessionVariables || Refresh)
        FSessionVariables = GetResults(GetSQLSpecifity(spSessionVariables));
    FSessionVariables->First();
    return FSessionVariables;
}

QString TDBConnection::CurrentUserHostCombination()
{
    Log(lcDebug, _("Fetching user@host ..."));
    Ping(true);
    // Emptiness serves as the "not fetched yet" mark, so an empty answer from the server is asked
    // for again on the next call.
    if (FCurrentUserHostCombination.isEmpty())
        FCurrentUserHostCombination = GetVar(GetSQLSpecifity(spCurrentUserHost));
    return FCurrentUserHostCombination;
}

// --- Uptime and time -------------------------------------------------------------------------------

int TDBConnection::ConnectionUptime() const
{
    // 0 covers both a closed connection and one whose start was not recorded. ServerUptime() and
    // ServerNow() build on this and then fall back to the values stored at startup.
    if (!FActive || FConnectionStarted == 0)
        return 0;
    return int(TickCountSeconds() - FConnectionStarted);
}

int TDBConnection::ServerUptime() const
{
    // -1 means unknown, which keeps it apart from a real uptime. Otherwise the stored value is
    // extended by the seconds since connecting: 3600 stored and 120 connected give 3720, without
    // asking the server.
    if (FServerUptime <= 0)
        return -1;
    return ConnectionUptime() + FServerUptime;
}

// Estimates the server's clock without a query: a startup time of 10:00:00 and 90 seconds of
// connection give 10:01:30. The result is invalid if the stored text cannot be parsed, so callers
// have to check isValid().
QDateTime TDBConnection::ServerNow() const
{
    const QDateTime startup = ParseDateTime(FServerDateTimeOnStartup);
    if (!startup.isValid())
        return QDateTime();
    return startup.addSecs(ConnectionUptime());
}

// --- Sizes, locks, names, row counts ---------------------------------------------------------------

int64_t TDBConnection::MaxAllowedPacket()
{
    if (Kind() != ngMySQL)
        return DefaultMaxAllowedPacket;
    // 0 stands for "not found". A missing variable and a value that is zero or negative thus take
    // the same path below, with a logged error and the default size.
    int64_t result = 0;
    const std::shared_ptr<TDBQuery> variables = GetSessionVariables(false);
    for (variables->First(); !variables->Eof(); variables->Next()) {
        if (variables->Col(0) == QLatin1String("max_allowed_packet")) {
            result = TextToInt64(variables->Col(1));
            break;
        }
    }
    variables->First();
    if (result <= 0) {
        Log(lcError, TranslateFormat("The server did not return a non-zero value for the %s variable. Assuming %s now.",
                         QStringLiteral("max_allowed_packet"), FormatDataAmount(DefaultMaxAllowedPacket, 1)));
        result = DefaultMaxAllowedPacket;
    }
    return result;
}

int TDBConnection::GetLockedTableCount(const QString& DB)
{
    // An empty template means that this server kind has no such query, and the count is 0.
    // Otherwise the rows of the result are counted; their contents are not read.
    const QString snippet = GetSQLSpecifity(spLockedTables);
    if (snippet.isEmpty())
        return 0;
    return int(GetResults(Format(snippet, QuoteIdent(DB, false)))->RecordCount());
}

bool TDBConnection::IdentifierEquals(const QString& Ident1, const QString& Ident2)
{
    // Only MySQL kinds tell how the server compares table names; elsewhere letter case does not
    // matter, so their variables are not read for it.
    bool exact = false;
    if (Kind() == ngMySQL) {
        const std::shared_ptr<TDBQuery> variables = GetSessionVariables(false);
        for (variables->First(); !variables->Eof(); variables->Next()) {
            if (variables->Col(0) == QLatin1String("lower_case_table_names")) {
                // A value of 0 means that the server compares table names with regard to letter
                // case, so "Orders" and "orders" differ. With 1 or 2, or if the variable is
                // missing, they count as equal.
                exact = variables->Col(1) == QLatin1String("0");
                break;
            }
        }
        variables->First();
    }
    return Ident1.compare(Ident2, exact ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

// Depending on the kind this is an exact count, a sum from the catalog or an estimate, so it suits
// display and not decisions that need the exact number. An answer of 0 can also mean that the
// object was not found.
int64_t TDBConnection::GetRowCount(const TDBObjectIdentity& Obj)
{
    auto q = [this](const QString& Name) { return QuoteIdent(Name); };
    auto ql = [this](const char* Name) { return QuoteIdent(QString::fromLatin1(Name)); };
    QString count;
    switch (Kind()) {
    case ngMySQL: {
        // The table's own database, whatever database is current; its name as a LIKE pattern
        // with the wildcards escaped (SHOW ... LIKE takes no ESCAPE clause: the backslash is the
        // escape character in both sql_mode variants).
        QString sql = QStringLiteral("SHOW TABLE STATUS");
        if (!Obj.Database.isEmpty())
            sql += QStringLiteral(" FROM ") + q(Obj.Database);
        // The true asks for the wildcards to be escaped. Unescaped, the underscore in my_table
        // would match any character, and the row of a table such as my1table could come back too.
        sql += QStringLiteral(" LIKE ") + EscapeString(Obj.Name, true);
        const std::shared_ptr<TDBQuery> status = GetResults(sql);
        // A pattern matches without regard to letter case where the server compares names so:
        // the row of exactly this name wins.
        for (status->First(); !status->Eof(); status->Next()) {
            if (status->Col(QStringLiteral("Name")) == Obj.Name)
                break;
        }
        // The loop ran out without an exact match, so the first row is taken, for instance when
        // the server stores the name in other letter case. If there are no rows, Eof() holds again
        // after rewinding and count stays empty.
        if (status->Eof())
            status->First();
        if (!status->Eof())
            count = status->Col(QStringLiteral("Rows"));
        break;
    }
    case ngMSSQL:
        // Versions before 9 have no sys.partitions, so the rows themselves are counted, which can
        // take long on big tables. The owner part falls back to the database name when no schema
        // is given.
        if (ServerVersionInt() < 900) {
            const QString owner = Obj.Schema.isEmpty() ? Obj.Database : Obj.Schema;
            count = GetVar(QStringLiteral("SELECT COUNT(*) FROM ") + q(owner) + QStringLiteral(".") + q(Obj.Name));
        } else {
            // Each part quoted, so that names with dots or brackets find their object.
            const QString path = q(Obj.Database) + QStringLiteral(".") + q(Obj.Schema) + QStringLiteral(".") + q(Obj.Name);
            // Index id 0 is the heap and 1 the clustered index; a table has one or the other.
            // Leaving out further indexes keeps rows from being counted once per index, and SUM
            // adds up the partitions.
            count = GetVar(QStringLiteral("SELECT SUM(") + ql("rows") + QStringLiteral(") FROM ") + ql("sys") + QStringLiteral(".")
                + ql("partitions") + QStringLiteral(" WHERE ") + ql("index_id") + QStringLiteral(" IN (0, 1)") + QStringLiteral(" AND ")
                + ql("object_id") + QStringLiteral(" = object_id(") + EscapeString(path) + QStringLiteral(")"));
        }
        break;
    case ngPgSQL: {
        // An estimate from the planner statistics; the schema is the tree's database.
        const QString schema = Obj.Schema.isEmpty() ? Obj.Database : Obj.Schema;
        // relkind 'r' limits the search to ordinary tables, so a view finds no row and ends up as
        // 0. The cast to bigint is needed because reltuples is a floating-point number, which
        // could arrive in exponent notation.
        count = GetVar(QStringLiteral("SELECT ") + ql("reltuples") + QStringLiteral("::bigint FROM ") + ql("pg_class")
            + QStringLiteral(" LEFT JOIN ") + ql("pg_namespace") + QStringLiteral("   ON (") + ql("pg_namespace") + QStringLiteral(".")
            + ql("oid") + QStringLiteral(" = ") + ql("pg_class") + QStringLiteral(".") + ql("relnamespace") + QStringLiteral(")")
            + QStringLiteral(" WHERE ") + ql("pg_class") + QStringLiteral(".") + ql("relkind") + QStringLiteral("=")
            + EscapeString(QStringLiteral("r")) + QStringLiteral(" AND ") + ql("pg_namespace") + QStringLiteral(".") + ql("nspname")
            + QStringLiteral("=") + EscapeString(schema) + QStringLiteral(" AND ") + ql("pg_class") + QStringLiteral(".")
            + ql("relname") + QStringLiteral("=") + EscapeString(Obj.Name));
        break;
    }
    }
    return count.isEmpty() ? 0 : TextToInt64(count);
}

// --- Dropping objects -------------------------------------------------------------------------------

void TDBConnection::DropObject(const TDBObjectIdentity& Obj)
{
    // Node types that cannot be dropped this way are refused before any SQL is built or the
    // database is switched.
    switch (Obj.NodeType) {
    case lntTable:
    case lntView:
    case lntFunction:
    case lntProcedure:
    case lntTrigger:
    case lntEvent:
        break;
    default:
        throw Exception(TranslateFormat("Unhandled list node type in %s.%s", QStringLiteral("TDBConnection"), QStringLiteral("DropObject")));
    }
    const QString name = QuoteIdent(Obj.Name);
    QString target;
    bool switchDatabase = false;
    switch (Kind()) {
    case ngMySQL:
        // Qualified with the object's database: it is dropped there, whatever database is current.
        target = Obj.Database.isEmpty() ? name : QuoteIdent(Obj.Database) + QStringLiteral(".") + name;
        break;
    case ngPgSQL: {
        const QString schema = Obj.Schema.isEmpty() ? Obj.Database : Obj.Schema;
        target = schema.isEmpty() ? name : QuoteIdent(schema) + QStringLiteral(".") + name;
        break;
    }
    case ngMSSQL: {
        const QString schemaAndName = (Obj.Schema.isEmpty() ? QString() : QuoteIdent(Obj.Schema) + QStringLiteral(".")) + name;
        if (Obj.NodeType == lntTable) {
            // database.schema.name, or database..name for the default schema.
            target = Obj.Database.isEmpty() ? schemaAndName
                                            : QuoteIdent(Obj.Database) + QStringLiteral(".")
                    + (Obj.Schema.isEmpty() ? QString() : QuoteIdent(Obj.Schema)) + QStringLiteral(".") + name;
        } else {
            // Only tables take a database part: the others are dropped from within their database.
            target = schemaAndName;
            // The comparison regards letter case, so a name that differs only in case leads to a
            // switch that changes nothing but does no harm to the result.
            switchDatabase = !Obj.Database.isEmpty() && Obj.Database != FDatabase;
        }
        break;
    }
    }
    const QString sql = QStringLiteral("DROP ") + Obj.ObjType().toUpper() + QStringLiteral(" ") + target;
    if (!switchDatabase) {
        Query(sql, false, lcSQL);
        return;
    }
    // A copy taken before SetDatabase(), so that the earlier name is still known when switching
    // back after the DROP.
    const QString previous = FDatabase;
    SetDatabase(Obj.Database);
    // The earlier database is restored on failure too, and the error is then passed on, so the
    // caller learns of it with the connection back where it was. With no earlier database there is
    // nothing to return to, and the connection stays in the object's database.
    try {
        Query(sql, false, lcSQL);
    } catch (...) {
        if (!previous.isEmpty())
            SetDatabase(previous);
        throw;
    }
    if (!previous.isEmpty())
        SetDatabase(previous);
}

// --- EXPLAIN analyzer --------------------------------------------------------------------------------

bool TDBConnection::ExplainAnalyzer(const QString& SQL, const QString& DatabaseName)
{
    if (Kind() != ngMySQL) {
        const QString msg = _("Not implemented for this DBMS");
        if (MessageHandler())
            MessageHandler()(msg, mtError);
        else
            Log(lcError, msg);
        return false;
    }
    // EXPLAIN resolves unqualified table names against the current database, so the switch has to
    // come before the query. An empty name keeps the current one.
    if (!DatabaseName.isEmpty())
        SetDatabase(DatabaseName);
    const std::shared_ptr<TDBQuery> explain = GetResults(QStringLiteral("EXPLAIN ") + SQL);
    const QString crlf = QStringLiteral("\r\n");
    // Imitates the text table of the mysql command-line client, reduced to bare separators: a "+"
    // line, the column names as "|id|select_type|", another "+" line, then one line of the same
    // form per row.
    QString table = QStringLiteral("+") + crlf + QStringLiteral("|");
    for (const QString& column : explain->ColumnNames())
        table += column + QStringLiteral("|");
    table += crlf + QStringLiteral("+");
    for (explain->First(); !explain->Eof(); explain->Next()) {
        table += crlf + QStringLiteral("|");
        for (int i = 0; i < explain->ColumnCount(); ++i)
            table += explain->Col(i) + QStringLiteral("|");
    }
    table += crlf;
    // The table holds "|", "+" and line breaks, which have a meaning of their own or are not
    // allowed in a query string; a raw "+" would be read as a blank. Hence it is encoded as a
    // whole.
    const QString address = ExplainAnalyzerAddress() + QStringLiteral("?raw_explain=") + PercentEncode(table)
        + QStringLiteral("&client=") + QStringLiteral("Brindlex");
    if (!OpenWebAddressHandler()) {
        Log(lcError, TranslateFormat("No web browser is available to open %s", ExplainAnalyzerAddress()));
        return false;
    }
    // The result is the handler's own answer, so true depends on what it reports about opening the
    // page.
    return OpenWebAddressHandler()(address);
}

// --- Connection details --------------------------------------------------------------------------------

QStringList TDBConnection::ConnectionInfo()
{
    Log(lcDebug, _("Get connection details ..."));
    QStringList info;
    // Each entry is "Name=Value" with a translated name, so a reader should split at the first
    // "=", as a value may contain one itself.
    auto add = [&info](const QString& Name, const QString& Value) { info << Name + QLatin1Char('=') + Value; };
    if (FParameters) {
        add(_("Host"), FParameters->Hostname());
        add(_("Network type"), FParameters->NetTypeName(FParameters->NetType(), true));
    }
    // Comes before FActive is read so that the state shown is current. Host and network type are
    // added earlier since they come from the parameters and are useful without a connection too.
    Ping(false);
    add(_("Connected"), YesNoText(FActive));
    if (!FActive)
        return info;
    add(_("Real Hostname"), FRealHostname);
    add(_("Server OS"), FServerOS);
    add(_("Server version"), FServerVersionUntouched);
    add(_("Connection port"), FParameters ? QString::number(FParameters->Port()) : QString());
    add(_("Compressed protocol"), YesNoText(FParameters && FParameters->Compressed()));
    add(_("Unicode enabled"), YesNoText(FIsUnicode));
    add(_("SSL enabled"), YesNoText(FIsSSL));
    // MaxAllowedPacket() would load the variables if they were not cached. The test keeps a mere
    // display of details from starting that query, and the entry is left out instead.
    if (FSessionVariables)
        add(QStringLiteral("max_allowed_packet"), FormatDataAmount(MaxAllowedPacket(), 1));
    AppendClientInfo(info);
    return info;
}

// Adds nothing at this level. ConnectionInfo() calls it last and only while connected, so lines
// added here end up below the general ones.
void TDBConnection::AppendClientInfo(QStringList& Info)
{
}

QString TDBConnection::ClientTextToUnicode(const QByteArray& Text) const
{
    // The same bytes read differently in the two encodings: "é" is C3 A9 in UTF-8 but the single
    // byte E9 in code page 1252. FIsUnicode must therefore match what the client library delivers.
    if (FIsUnicode)
        return QString::fromUtf8(Text);
    return DecodeCp1252(Text.constData(), Text.size());
}

void TDBConnection::PurgePrefetchResults()
{
    // Drops only the list's own references; results that callers still hold stay valid. From then
    // on GetResults() sends the same statements to the server again.
    FPrefetchResults.clear();
}
