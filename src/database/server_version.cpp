// What the server reported at connect time turned into numbers, the current database, the
// session id and the data type lookups of a connection.
#include "database/db_connection.h"

#include "foundation/format.h"
#include "foundation/translation.h"

#include <QRegularExpression>

namespace {

constexpr QRegularExpression::PatternOptions CaseInsensitive = QRegularExpression::CaseInsensitiveOption;

} // namespace

// --- Version numbers -----------------------------------------------------------------------------

int TDBConnection::ServerVersionInt() const
{
    if (Kind() == ngMSSQL) {
        static const QRegularExpression first(QStringLiteral("\\s(\\d+)\\.(\\d+)\\D"),
            CaseInsensitive | QRegularExpression::InvertedGreedinessOption);
        static const QRegularExpression second(QStringLiteral("(\\d+)[,\\.](\\d+)[,\\.](\\d+)[,\\.](\\d+)"),
            CaseInsensitive | QRegularExpression::InvertedGreedinessOption);
        QRegularExpressionMatch m = first.match(FServerVersionUntouched);
        if (!m.hasMatch())
            m = second.match(FServerVersionUntouched);
        if (!m.hasMatch())
            return 0;
        return m.captured(1).toInt() * 100 + m.captured(2).toInt();
    }
    static const QRegularExpression version(QStringLiteral("(\\d+)\\.(\\d+)(\\.(\\d+))?"), CaseInsensitive);
    const QRegularExpressionMatch m = version.match(FServerVersionUntouched);
    if (!m.hasMatch())
        return 0;
    return m.captured(1).toInt() * 10000 + m.captured(2).toInt() * 100 + m.captured(4).toInt();
}

QString TDBConnection::ServerVersionStr() const
{
    const int version = ServerVersionInt();
    if (Kind() == ngMSSQL)
        return QString::number(version / 100) + QLatin1Char('.') + QString::number(version % 100);
    return QString::number(version / 10000) + QLatin1Char('.') + QString::number(version / 100 % 100) + QLatin1Char('.')
        + QString::number(version % 100);
}

int TDBConnection::NdbClusterVersionInt() const
{
    static const QRegularExpression ndb(QStringLiteral("[\\d+\\.]+-ndb-(\\d+)\\.(\\d+)\\.(\\d+)"), CaseInsensitive);
    const QRegularExpressionMatch m = ndb.match(FServerVersionUntouched);
    if (!m.hasMatch())
        return 0;
    return m.captured(1).toInt() * 10000 + m.captured(2).toInt() * 100 + m.captured(3).toInt();
}

// --- Current database ------------------------------------------------------------------------------

void TDBConnection::SetDatabase(const QString& Value)
{
    Log(lcDebug, QStringLiteral("SetDatabase(") + Value + QStringLiteral("), FDatabase: ") + FDatabase);
    if (Value == FDatabase)
        return;
    if (!Value.isEmpty()) {
        QString target;
        if (Kind() == ngPgSQL) {
            // Keep the public schema on the search path.
            target = EscapeString(Value);
            if (Value != QLatin1String("public"))
                target += QStringLiteral(", ") + EscapeString(QStringLiteral("public"));
        } else {
            target = QuoteIdent(Value, true);
        }
        // TrackDatabaseSwitch, called by Query, takes the new name from the statement.
        Query(Format(GetSQLSpecifity(spUSEQuery), target), false, lcSQL);
    } else {
        FDatabase.clear();
        FireEvent(&TDBConnection::FOnDatabaseChanged, FDatabase);
    }
    FireEvent(&TDBConnection::FOnObjectnamesChanged, FDatabase);
}

void TDBConnection::TrackDatabaseSwitch(const QString& SQL)
{
    const QString useQuery = GetSQLSpecifity(spUSEQuery);
    if (useQuery.isEmpty())
        return;
    const bool pg = Kind() == ngPgSQL;
    // The quote characters, the literal quote and the statement end, escaped for a class.
    QString stops = FQuoteChars + QStringLiteral("';");
    // A search path of several schemas: the first one is the current schema.
    if (pg)
        stops += QLatin1Char(',');
    QString q;
    for (QChar c : stops)
        q += QRegularExpression::escape(QString(c));
    // On PostgreSQL the name is an E'' literal when this connection wrote the statement; the
    // E counts only before a quote, so a user's unquoted name that starts with E stays whole.
    const QString name = (pg ? QStringLiteral("(?:E(?=[") + q + QStringLiteral("]))?") : QString()) + QStringLiteral("[") + q
        + QStringLiteral("]?([^") + q + QStringLiteral("]+)[") + q + QStringLiteral("]*");
    QString pattern = QStringLiteral("^");
    const QStringList parts = useQuery.split(QStringLiteral("%s"));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            pattern += name;
        QString part = QRegularExpression::escape(parts.at(i));
        // escape() writes a blank as "\ ".
        part.replace(QStringLiteral("\\ "), QStringLiteral("\\s+"));
        pattern += part;
    }
    const QRegularExpression expression(pattern, CaseInsensitive);
    const QRegularExpressionMatch m = expression.match(SQL);
    if (!m.hasMatch())
        return;
    FDatabase = DeQuoteIdent(m.captured(1).trimmed());
    Log(lcDebug, TranslateFormat("Database \"%s\" selected", FDatabase));
    FireEvent(&TDBConnection::FOnDatabaseChanged, FDatabase);
}

// --- Session id --------------------------------------------------------------------------------------

int64_t TDBConnection::GetThreadId()
{
    if (FThreadID == 0) {
        Ping(false);
        if (FActive)
            FThreadID = FetchThreadId();
    }
    return FThreadID;
}

QString TDBConnection::ThreadIdQuery() const
{
    switch (Kind()) {
    case ngMySQL:
        return QStringLiteral("SELECT CONNECTION_ID()");
    case ngMSSQL:
        return QStringLiteral("SELECT @@SPID");
    case ngPgSQL:
        break;
    }
    return QString();
}

// --- Data types ----------------------------------------------------------------------------------------

TDBDatatype TDBConnection::GetDatatypeByName(QString& DataType, bool DeleteFromSource, const QString& Identifier)
{
    const bool pg = Kind() == ngPgSQL;
    int found = -1;
    qsizetype longest = 0;
    for (size_t i = 0; i < FDatatypes.size(); ++i) {
        const TDBDatatype& row = FDatatypes[i];
        QStringList names {QRegularExpression::escape(row.Name)};
        if (!row.Names.isEmpty()) {
            for (const QString& other : row.Names.split(QLatin1Char('|')))
                names << QRegularExpression::escape(other);
        }
        const QRegularExpression expression(
            QStringLiteral("^(") + names.join(QLatin1Char('|')) + QStringLiteral(")\\b(\\[\\])?"), CaseInsensitive);
        const QRegularExpressionMatch m = expression.match(DataType);
        if (!m.hasMatch() || m.capturedLength(1) <= longest)
            continue;
        if (pg && !m.captured(2).isEmpty())
            continue; // an array of the type
        found = int(i);
        longest = m.capturedLength(1);
    }
    if (found >= 0) {
        if (DeleteFromSource)
            DataType.remove(0, longest);
        return FDatatypes[size_t(found)];
    }
    const QString typeWord = DataType.trimmed().section(QRegularExpression(QStringLiteral("\\s")), 0, 0);
    if (pg && !FDatatypes.empty()) {
        const TDBDatatype& fallback = FDatatypes.front();
        if (Identifier.isEmpty())
            Log(lcError, TranslateFormat("Unknown datatype \"%0:s\". Fall back to %1:s.", typeWord, fallback.Name));
        else
            Log(lcError, TranslateFormat("Unknown datatype \"%0:s\" for \"%1:s\". Fall back to %2:s.", typeWord, Identifier, fallback.Name));
        return fallback;
    }
    // Every type text of MySQL and MS SQL should name a row; one that does not keeps its own
    // name, so that statements written from it still name the same type.
    TDBDatatype unknown;
    unknown.Index = dtUnknown;
    unknown.Name = typeWord.toUpper();
    unknown.Category = dtcOther;
    return unknown;
}

TDBDatatype TDBConnection::GetDatatypeByNativeType(int NativeType, const QString& Identifier)
{
    const QString number = QString::number(NativeType);
    for (const TDBDatatype& row : FDatatypes) {
        if (row.NativeTypes.isEmpty())
            continue; // an empty list would match every number
        const QRegularExpression expression(QStringLiteral("\\b(") + row.NativeTypes + QStringLiteral(")\\b"), CaseInsensitive);
        if (expression.match(number).hasMatch())
            return row;
    }
    if (FDatatypes.empty())
        return TDBDatatype();
    const TDBDatatype& fallback = FDatatypes.front();
    if (Identifier.isEmpty())
        Log(lcError, TranslateFormat("Unknown datatype oid #%0:d. Fall back to %1:s.", NativeType, fallback.Name));
    else
        Log(lcError, TranslateFormat("Unknown datatype oid #%0:d for \"%1:s\". Fall back to %2:s.", NativeType, Identifier, fallback.Name));
    return fallback;
}
