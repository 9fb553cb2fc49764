// Results of MySQL/MariaDB statements: adopting stored results, column types, row positioning
// by row offsets, and the cell texts of the kinds of column.
#include "database/mysql_query.h"

#include "database/mysql_connection.h"
#include "foundation/translation.h"

#include <algorithm>

// Takes over stored results from the client library and serves their rows and cells on demand.
// Execute adopts a result and, unless it is being added to earlier ones, derives the column lists
// from the first result and moves to the first row. SeekRawRow maps a record number to a result
// and a local row, and FetchNext loads that row into FCurrentRow and FCurrentLengths, which the
// cell readers share. Those two pointers refer to library memory, so they are dropped whenever
// results are freed. Column types, flags and cell kinds describe the first result and are applied
// to rows of every result.
TMySQLQuery::TMySQLQuery(QObject* AOwner)
    : TResultListQuery(AOwner)
{
}

TMySQLQuery::~TMySQLQuery()
{
    // Has to happen here: once this destructor ends, the base class can no longer reach this
    // class's override, and FLib is gone.
    FreeResults();
}

TMySQLConnection* TMySQLQuery::MySQLConnection() const
{
    return QueryConnectionAs<TMySQLConnection>(FConnection, _("The query has no MySQL connection."));
}

// Returns every stored result to the library and resets the position. FLib is null until the first
// Execute, when there is nothing to free yet.
void TMySQLQuery::FreeResults()
{
    for (TResult& r : FResultList) {
        if (r.Res && FLib)
            FLib->mysql_free_result(r.Res);
    }
    FResultList.clear();
    FCurrentResults = -1;
    // The row and length pointers lie inside the results just freed, so keeping them would let
    // RawCol read released memory.
    FCurrentRow = nullptr;
    FCurrentLengths = nullptr;
}

// Adopts the statement's result, if it produced one, as a new entry of FResultList. The query owns
// it from then on and frees it in FreeResults.
void TMySQLQuery::Execute(bool AddResult, int UseRawResult)
{
    TMySQLConnection* connection = MySQLConnection();
    MYSQL_RES* raw = TakeStatementResult(*connection, FSQL, FStoreResult, UseRawResult);
    FLib = MySQLLibrary();
    // The returned value replaces the argument and decides below whether the position and the
    // columns are set up anew.
    AddResult = BeginResults(AddResult);
    if (raw) {
        TResult r;
        r.Res = raw;
        r.RowCount = int64_t(FLib->mysql_num_rows(raw));
        r.FieldCount = FLib->mysql_num_fields(raw);
        AppendResult(std::move(r), *connection);
    }
    // When a result is added, the current row and the column lists stay as they are; only the list
    // of results has grown.
    if (!AddResult) {
        FRecNo = -1;
        FEof = false;
        if (!FResultList.empty()) {
            FCurrentResults = 0;
            PrepareColumns();
        } else {
            ClearColumnLists();
            FCellKinds.clear();
            FBitLengths.clear();
        }
        // Without rows (or without a result) this is the end at once.
        First();
    }
}

// Builds the per-column lists from the first result's metadata. Needs a non-empty FResultList. All
// lists get the same length, so one column index fits each of them.
void TMySQLQuery::PrepareColumns()
{
    TMySQLConnection* connection = MySQLConnection();
    const TResult& r = FResultList.front();
    const unsigned int count = r.FieldCount;
    const TDBDatatypeArray& types = connection->Datatypes();
    const bool sourceNames = connection->ServerVersionInt() >= 40100;
    FUnicode = connection->IsUnicode();

    FColumnNames.clear();
    FColumnOrgNames.clear();
    FColumnNames.reserve(count);
    FColumnOrgNames.reserve(count);
    // The first known type is the fallback for a column that matches nothing in the loop below.
    FColumnTypes.assign(count, types.empty() ? TDBDatatype() : types.front());
    FColumnFlags.assign(count, 0);
    FCellKinds.assign(count, ckText);
    FBitLengths.assign(count, 0);

    for (unsigned int i = 0; i < count; ++i) {
        const MYSQL_FIELD* field = FLib->mysql_fetch_field_direct(r.Res, i);
        const QString name = connection->DecodeClientText(field->name, field->name_length);
        FColumnNames << name;
        FColumnOrgNames << (sourceNames ? connection->DecodeClientText(field->org_name, field->org_name_length) : name);
        const unsigned int flags = field->flags;
        FColumnFlags[i] = flags;
        if (flags & AUTO_INCREMENT_FLAG)
            FAutoIncrementColumn = int(i);

        // A binary string is told by the binary character set (63) on a Unicode connection.
        const bool binary = FUnicode ? field->charsetnr == 63 : (flags & BINARY_FLAG) != 0;
        for (const TDBDatatype& type : types) {
            // ENUM and SET columns are recognised by their flags, because the server reports them
            // with a plain string type that would otherwise match a CHAR type.
            if (flags & ENUM_FLAG) {
                if (type.Index == dtEnum) {
                    FColumnTypes[i] = type;
                    break;
                }
            } else if (flags & SET_FLAG) {
                if (type.Index == dtSet) {
                    FColumnTypes[i] = type;
                    break;
                }
            } else {
                // Text and binary columns can share a native type, as TEXT and BLOB do. Skipping
                // the text types lets a binary column go on to its binary counterpart.
                if (binary && type.Index >= dtChar && type.Index <= dtLongtext)
                    continue;
                if (type.NativeType == field->type) {
                    FColumnTypes[i] = type;
                    break;
                }
            }
        }
        connection->Log(lcDebug, QStringLiteral("Detected column type for ") + name + QStringLiteral(": ") + FColumnTypes[i].Name);

        const TDBDatatype& type = FColumnTypes[i];
        if (type.Category == dtcBinary || type.Category == dtcSpatial)
            FCellKinds[i] = ckBinary;
        else if (type.Index == dtBit)
            FCellKinds[i] = ckBit;
        FBitLengths[i] = field->length;
    }
}

// --- Positioning -----------------------------------------------------------------------------------

void TMySQLQuery::FetchNext(TResult& R)
{
    // Only the first visit to a row appends its offset, so Offsets[n] is the position of row n.
    // The offset must be taken before the fetch, which moves the library on.
    if (FLib->mysql_row_tell && R.Cursor == int64_t(R.Offsets.size())) {
        if (R.Offsets.size() == R.Offsets.capacity()) {
            // Grow in steps, never beyond the row count.
            const size_t wanted = std::max<size_t>(1024, R.Offsets.capacity() * 2);
            // With 3000 rows the requested capacity goes 1024, 2048, 3000.
            R.Offsets.reserve(std::min<size_t>(size_t(R.RowCount), wanted));
        }
        R.Offsets.push_back(FLib->mysql_row_tell(R.Res));
    }
    FCurrentRow = FLib->mysql_fetch_row(R.Res);
    // The lengths belong to the row fetched last, so they are read again after each fetch.
    FCurrentLengths = FCurrentRow ? FLib->mysql_fetch_lengths(R.Res) : nullptr;
    ++R.Cursor;
}

// Makes row Value current. In sequential reading the cursor already stands on the wanted row, so
// no seek is needed.
void TMySQLQuery::SeekRawRow(int64_t Value)
{
    const int index = ResultOfRow(Value);
    if (index < 0) {
        ClearRawRow();
        return;
    }
    TResult& r = FResultList[index];
    const int64_t local = Value - r.FirstRecNo;
    if (local != r.Cursor) {
        if (FLib->mysql_row_seek) {
            if (local < int64_t(r.Offsets.size())) {
                FLib->mysql_row_seek(r.Res, r.Offsets[size_t(local)]);
                r.Cursor = local;
            } else {
                // Not reached yet: go on from the last row reached, noting each offset.
                if (r.Offsets.empty()) {
                    FLib->mysql_data_seek(r.Res, 0);
                    r.Cursor = 0;
                } else {
                    // With offsets for rows 0 to 4 and row 8 wanted, this returns to row 4; the
                    // loop fetches rows 4 to 7, noting offsets 5 to 7, and the final FetchNext
                    // notes and loads row 8.
                    FLib->mysql_row_seek(r.Res, r.Offsets.back());
                    r.Cursor = int64_t(r.Offsets.size()) - 1;
                }
                while (r.Cursor < local)
                    FetchNext(r);
            }
        } else {
            // Without row offsets the library walks from the first row to the wanted one, so the
            // cost grows with the row number.
            FLib->mysql_data_seek(r.Res, my_ulonglong(local));
            r.Cursor = local;
        }
    }
    FCurrentResults = index;
    FetchNext(r);
}

void TMySQLQuery::ClearRawRow()
{
    FCurrentRow = nullptr;
    FCurrentLengths = nullptr;
}

// --- Cells ---------------------------------------------------------------------------------------------

QString TMySQLQuery::RawCol(int Column)
{
    if (!FCurrentRow || unsigned(Column) >= FResultList[FCurrentResults].FieldCount)
        return QString();
    const char* data = FCurrentRow[Column];
    if (!data)
        return QString();
    // The length is needed because cell data may contain zero bytes.
    const qsizetype length = qsizetype(FCurrentLengths[Column]);
    switch (FCellKinds[Column]) {
    case ckText:
        if (FUnicode)
            return QString::fromUtf8(data, length);
        return MySQLConnection()->DecodeClientText(data, length);
    case ckBinary:
        // One character per byte, with the byte's code.
        return QString::fromLatin1(data, length);
    case ckBit: {
        // The binary digits of the value, as many as the column's declared length.
        unsigned long digits = FBitLengths[Column];
        // A missing or implausible declared length gives way to all the bits received, for example
        // 8 digits for one byte.
        if (digits == 0 || digits > 64 || digits > static_cast<unsigned long>(length) * 8)
            digits = static_cast<unsigned long>(length) * 8;
        QString text(qsizetype(digits), QLatin1Char('0'));
        for (unsigned long i = 0; i < digits; ++i) {
            const unsigned long bit = digits - 1 - i; // counted from the least significant bit
            // The most significant byte comes first. For BIT(10) with bytes 02 01, digit 0 is bit
            // 9, found in byte 0 at shift 1, and the text is 1000000001.
            const qsizetype byte = length - 1 - qsizetype(bit / 8);
            if (byte >= 0 && (static_cast<unsigned char>(data[byte]) >> (bit % 8)) & 1)
                text[qsizetype(i)] = QLatin1Char('1');
        }
        return text;
    }
    }
    return QString();
}

bool TMySQLQuery::RawIsNull(int Column)
{
    if (!FCurrentRow || unsigned(Column) >= FResultList[FCurrentResults].FieldCount)
        return true;
    return FCurrentRow[Column] == nullptr;
}

// Answers false for columns that are not binary or spatial. An edited value wins over the stored
// one; a NULL cell gives true with empty Data, so callers need a null check to tell it from an
// empty value.
bool TMySQLQuery::GetColBinData(int Column, QByteArray& Data)
{
    if (Column < 0 || Column >= ColumnCount())
        return false;
    const TDBDatatypeCategoryIndex category = FColumnTypes[Column].Category;
    if (category != dtcBinary && category != dtcSpatial)
        return false;
    Data.clear();
    if (EditedColBinData(Column, Data))
        return true;
    if (FCurrentRow && unsigned(Column) < FResultList[FCurrentResults].FieldCount && FCurrentRow[Column])
        Data = QByteArray(FCurrentRow[Column], qsizetype(FCurrentLengths[Column]));
    return true;
}

int64_t TMySQLQuery::ColumnLengths(int Column)
{
    if (FCurrentUpdateRow)
        return TDBQuery::ColumnLengths(Column);
    if (Column < 0 || Column >= ColumnCount())
        RaiseColumnNotAvailable(Column);
    if (!FCurrentRow || unsigned(Column) >= FResultList[FCurrentResults].FieldCount)
        return 0;
    // This counts bytes, not characters, and is 0 for NULL.
    return int64_t(FCurrentLengths[Column]);
}

bool TMySQLQuery::ColIsPrimaryKeyPart(int Column)
{
    return Column >= 0 && Column < int(FColumnFlags.size()) && (FColumnFlags[Column] & PRI_KEY_FLAG);
}

bool TMySQLQuery::ColIsUniqueKeyPart(int Column)
{
    return Column >= 0 && Column < int(FColumnFlags.size()) && (FColumnFlags[Column] & UNIQUE_KEY_FLAG);
}

// Tests a flag separate from the primary and unique ones, so a caller interested in any kind of
// key has to ask all three methods.
bool TMySQLQuery::ColIsKeyPart(int Column)
{
    return Column >= 0 && Column < int(FColumnFlags.size()) && (FColumnFlags[Column] & MULTIPLE_KEY_FLAG);
}

// --- Source database and table ---------------------------------------------------------------------

QString TMySQLQuery::DatabaseName()
{
    TMySQLConnection* connection = MySQLConnection();
    if (!FResultList.empty()) {
        const TResult& r = FResultList.front();
        for (unsigned int i = 0; i < r.FieldCount; ++i) {
            const MYSQL_FIELD* field = FLib->mysql_fetch_field_direct(r.Res, i);
            if (field->db && field->db_length > 0)
                return connection->DecodeClientText(field->db, field->db_length);
        }
    }
    return connection->Database();
}

// Succeeds only if all columns with a source table share the same one; otherwise it throws.
QString TMySQLQuery::TableName()
{
    TMySQLConnection* connection = MySQLConnection();
    QString table;
    QString database;
    bool found = false;
    if (!FResultList.empty()) {
        const TResult& r = FResultList.front();
        for (unsigned int i = 0; i < r.FieldCount; ++i) {
            const MYSQL_FIELD* field = FLib->mysql_fetch_field_direct(r.Res, i);
            // Expressions have no source table.
            if (!field->org_table || field->org_table_length == 0)
                continue;
            const QString orgTable = connection->DecodeClientText(field->org_table, field->org_table_length);
            const QString db = connection->DecodeClientText(field->db, field->db_length);
            if (!found) {
                table = orgTable;
                database = db;
                found = true;
            } else if (orgTable != table || db != database) {
                // Original names are compared, so a table joined to itself under two aliases
                // counts as one, while equally named tables in two databases count as two.
                throw EDatabaseError(_("More than one table involved."));
            }
        }
    }
    if (!found)
        throw EDatabaseError(_("Could not determine name of table."));
    return table;
}
