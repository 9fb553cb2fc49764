// The part of query results that is the same for every server kind: positioning over the held
// result sets, update rows, cell lookups by name, hex texts, and the connection's hand-over of
// its kept result sets to queries.
#include "database/db_query.h"

#include "foundation/translation.h"

TDBQuery::TDBQuery(QObject* AOwner)
    : QObject(AOwner)
{
}

TDBQuery::~TDBQuery() = default;

// --- Position -------------------------------------------------------------------------------------

void TDBQuery::SetRecNo(int64_t Value)
{
    // The same row again: nothing to do (at the end, rows may have been appended since).
    if (Value == FRecNo && !FEof)
        return;
    // Update rows are searched before the range check below, so a row whose RecNo lies past the
    // server's rows is still reachable: with FRecordCount 10 and an update row numbered 10,
    // SetRecNo(10) lands on that row instead of at the end.
    if (FEditingPrepared) {
        for (const auto& row : FUpdateData) {
            if (row->RecNo == Value) {
                FCurrentUpdateRow = row.get();
                FRecNo = Value;
                FEof = false;
                return;
            }
        }
    }
    FCurrentUpdateRow = nullptr;
    // Positions past the end are clamped: with 10 rows, SetRecNo(15) leaves FRecNo at 10 with FEof
    // set.
    if (Value >= FRecordCount) {
        FRecNo = FRecordCount;
        FEof = true;
        ClearRawRow();
        return;
    }
    FEof = false;
    // Every negative number becomes -1, the position before the first row, which does not count as
    // the end.
    if (Value < 0) {
        FRecNo = -1;
        ClearRawRow();
        return;
    }
    SeekRawRow(Value);
    FRecNo = Value;
}

void TDBQuery::ResetEditing()
{
    FEditingPrepared = false;
    // FCurrentUpdateRow is a plain pointer to a row that FUpdateData owns, so it must not outlive
    // the clearing of that list.
    FCurrentUpdateRow = nullptr;
    FUpdateData.clear();
}

// --- Columns and cells ------------------------------------------------------------------------------

TDBDatatype TDBQuery::DataType(int Column) const
{
    // Checked against FColumnTypes itself, the list indexed below, and not against ColumnCount.
    if (Column < 0 || Column >= int(FColumnTypes.size()))
        RaiseColumnNotAvailable(Column);
    return FColumnTypes[Column];
}

void TDBQuery::RaiseColumnNotAvailable(int Column) const
{
    throw EDatabaseError(TranslateFormat("Column #%d not available. Query returned %d columns and %d rows.", Column,
        ColumnCount(), FRecordCount));
}

QString TDBQuery::Col(int Column, bool IgnoreErrors)
{
    if (Column < 0 || Column >= ColumnCount()) {
        if (IgnoreErrors)
            return QString();
        RaiseColumnNotAvailable(Column);
    }
    // An update row hides the server's row completely. A valid column for which it has no cell
    // reads as empty text, even when IgnoreErrors is false.
    if (FCurrentUpdateRow) {
        if (Column < int(FCurrentUpdateRow->size()))
            return (*FCurrentUpdateRow)[Column]->NewText;
        return QString();
    }
    return RawCol(Column);
}

QString TDBQuery::Col(const QString& ColumnName, bool IgnoreErrors)
{
    // The exact spelling is tried first, then the requested name in lower case. Asking for "Name"
    // therefore finds "name", but asking for "name" does not find "NAME".
    int index = FColumnNames.indexOf(ColumnName);
    if (index < 0)
        index = FColumnNames.indexOf(ColumnName.toLower());
    if (index < 0) {
        if (IgnoreErrors)
            return QString();
        throw EDatabaseError(TranslateFormat("Column \"%s\" not available.", ColumnName));
    }
    return Col(index, IgnoreErrors);
}

bool TDBQuery::IsNull(int Column)
{
    if (Column < 0 || Column >= ColumnCount())
        RaiseColumnNotAvailable(Column);
    if (FCurrentUpdateRow) {
        if (Column < int(FCurrentUpdateRow->size()))
            return (*FCurrentUpdateRow)[Column]->NewIsNull;
        return true;
    }
    return RawIsNull(Column);
}

bool TDBQuery::IsNull(const QString& Column)
{
    // Ignores letter case on both sides, unlike Col, and the first match wins. An unknown name
    // answers true instead of raising.
    for (int i = 0; i < FColumnNames.size(); ++i) {
        if (FColumnNames[i].compare(Column, Qt::CaseInsensitive) == 0)
            return IsNull(i);
    }
    return true;
}

// This base version raises on every call; HexValue calls it only for ngMySQL connections.
bool TDBQuery::GetColBinData(int Column, QByteArray& Data)
{
    throw EDatabaseError(_("Method not implemented for this connection type"));
}

int64_t TDBQuery::ColumnLengths(int Column)
{
    if (Column < 0 || Column >= ColumnCount())
        RaiseColumnNotAvailable(Column);
    if (FCurrentUpdateRow) {
        if (Column < int(FCurrentUpdateRow->size()))
            return (*FCurrentUpdateRow)[Column]->NewText.length();
        return 0;
    }
    return RawCol(Column).toUtf8().size();
}

// --- Hex texts ---------------------------------------------------------------------------------------

QString TDBQuery::HexValue(int Column, bool IgnoreErrors)
{
    if (Column < 0 || Column >= ColumnCount()) {
        if (!IgnoreErrors)
            RaiseColumnNotAvailable(Column);
        // With IgnoreErrors, a missing column gives the same text as an empty value.
        return HexValue(QByteArray());
    }
    QByteArray data;
    if (FConnection && FConnection->Parameters() && FConnection->Parameters()->NetTypeGroup() == ngMySQL) {
        // A column that is neither binary nor spatial has no bytes.
        GetColBinData(Column, data);
    } else {
        // Here the bytes come from the cell's text, so the NewText of an update row is what gets
        // converted.
        return HexValue(Col(Column, IgnoreErrors));
    }
    return HexValue(data);
}

QString TDBQuery::HexValue(const QByteArray& ByteData)
{
    // Empty data becomes a quoted empty literal, so the result is never a bare 0x without digits.
    if (ByteData.isEmpty()) {
        if (FConnection)
            return FConnection->EscapeString(QString());
        return QStringLiteral("''");
    }
    // Two upper-case digits per byte: the bytes 10 and 255 give 0x0AFF. Upper-casing happens
    // before the prefix is added, which keeps the x small.
    return QStringLiteral("0x") + QString::fromLatin1(ByteData.toHex().toUpper());
}

QString TDBQuery::HexValue(const QString& BinValue)
{
    // Each character of a binary text stands for the byte with its code.
    return HexValue(BinValue.toLatin1());
}

// Needs a connection to be set, since its quoting rules are applied; HexValue also works without
// one.
QString TDBQuery::QuotedDbAndTableName()
{
    return FConnection->QuotedDbAndTableName(DatabaseName(), TableName());
}

// --- The connection's hand-over -------------------------------------------------------------------

std::vector<std::unique_ptr<TDBQuery>> TDBConnection::GetLastResults()
{
    std::vector<std::unique_ptr<TDBQuery>> result;
    // The count is taken once, so the loop bound stays fixed while the queries execute.
    const int count = FResultCount;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<TDBQuery> query = NewQuery();
        if (!query)
            break;
        // Connection and SQL text are set before Execute, which receives the index of the kept
        // result that this query takes over.
        query->SetConnection(this);
        query->SetSQL(LastResultSQL(i));
        query->Execute(false, i);
        result.push_back(std::move(query));
    }
    return result;
}

std::unique_ptr<TDBQuery> TDBConnection::NewQuery()
{
    // A null answer makes GetLastResults stop and return the queries built so far.
    if (!FParameters)
        return nullptr;
    return std::unique_ptr<TDBQuery>(FParameters->CreateQuery(nullptr));
}
