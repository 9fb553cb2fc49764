// Results of PostgreSQL statements: adopting libpq results, column types by type OID, row
// positioning, cell texts, and the source table of a result.
#include "database/pg_query.h"

#include "database/pg_connection.h"
#include "foundation/translation.h"

#include <QHash>
#include <set>

namespace {

// The type OID of bytea.
constexpr unsigned int ByteaOid = 17;

} // namespace

TPGQuery::TPGQuery(QObject* AOwner)
    : TResultListQuery(AOwner)
{
}

TPGQuery::~TPGQuery()
{
    // In a destructor the virtual call resolves to this class's FreeResults. The base declares it
    // pure, so the libpq results have to be cleared here, while the list still exists.
    FreeResults();
}

// The cast is checked on each call, so a query without a connection, or with one of another kind,
// raises EDatabaseError instead of returning null.
TPgConnection* TPGQuery::PgConnection() const
{
    return QueryConnectionAs<TPgConnection>(FConnection, _("The query has no PostgreSQL connection."));
}

// The query owns the results in its list, since TakeLastRawResult handed them over. Resetting both
// indexes keeps later reads from reaching into a cleared result.
void TPGQuery::FreeResults()
{
    for (TResult& r : FResultList) {
        if (r.Res && FLib)
            FLib->PQclear(r.Res);
    }
    FResultList.clear();
    FCurrentResults = -1;
    FRecNoLocal = -1;
}

void TPGQuery::Execute(bool AddResult, int UseRawResult)
{
    TPgConnection* connection = PgConnection();
    // The statement runs before the old results are dropped, so an exception from it leaves the
    // query with what it held.
    PGresult* raw = TakeStatementResult(*connection, FSQL, FStoreResult, UseRawResult);
    FLib = PgLibrary();
    // BeginResults turns AddResult off when there is nothing to add to, so the code below has to
    // use its return value. The cached source describes the first result's columns and goes when
    // they go.
    AddResult = BeginResults(AddResult);
    if (!AddResult)
        FSource = TSource();
    if (raw) {
        TResult r;
        r.Res = raw;
        r.RowCount = FLib->PQntuples(raw);
        r.FieldCount = FLib->PQnfields(raw);
        // Row numbers run on across results: after a first result of 3 rows, an added one of 2
        // rows gets FirstRecNo 3 and holds rows 3 and 4.
        AppendResult(r, *connection);
    }
    // When a result was added, the current row, the columns and their cell kinds stay as they
    // were.
    if (!AddResult) {
        FRecNo = -1;
        FEof = false;
        if (!FResultList.empty()) {
            FCurrentResults = 0;
            // FCellKinds has to be ready before First places the query on a row, because RawCol
            // picks the decoding from it.
            PrepareColumns();
            First();
        } else {
            ClearColumnLists();
            FCellKinds.clear();
            FColumnOids.clear();
        }
    }
}

// Needs a non-empty FResultList and FLib set. The columns come from the first result alone; cells
// of added results are decoded by the same kinds.
void TPGQuery::PrepareColumns()
{
    TPgConnection* connection = PgConnection();
    PGresult* res = FResultList.front().Res;
    const int count = FResultList.front().FieldCount;

    FColumnNames.clear();
    FColumnOrgNames.clear();
    FColumnNames.reserve(count);
    FColumnOrgNames.reserve(count);
    FColumnTypes.assign(size_t(count), TDBDatatype());
    FColumnFlags.clear();
    FCellKinds.assign(size_t(count), ckText);
    FColumnOids.assign(size_t(count), 0);

    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(FLib->PQfname(res, i));
        FColumnNames << name;
        // libpq gives the name as the result shows it, an alias included, so both lists are equal
        // here. Source compares that name with the catalog later.
        FColumnOrgNames << name;
        const unsigned int oid = FLib->PQftype(res, i);
        FColumnOids[size_t(i)] = oid;
        FColumnTypes[size_t(i)] = connection->GetDatatypeByNativeType(int(oid), name);
        const TDBDatatype& type = FColumnTypes[size_t(i)];
        // bytea is tested by OID ahead of the category because its text form needs decoding; other
        // binary and spatial types pass their bytes through unchanged.
        if (oid == ByteaOid)
            FCellKinds[size_t(i)] = ckBytea;
        else if (type.Category == dtcBinary || type.Category == dtcSpatial)
            FCellKinds[size_t(i)] = ckBinary;
        else if (type.Index == dtBool)
            FCellKinds[size_t(i)] = ckBool;
    }
}

unsigned int TPGQuery::ColumnTypeOid(int Column) const
{
    if (Column < 0 || Column >= int(FColumnOids.size()))
        RaiseColumnNotAvailable(Column);
    return FColumnOids[size_t(Column)];
}

// --- Positioning -----------------------------------------------------------------------------------

void TPGQuery::SeekRawRow(int64_t Value)
{
    // With results of 3 and 2 rows, Value 4 gives result 1 and local row 4 - 3 = 1. A number
    // outside the results leaves no current row, and cells then read as null.
    const int index = ResultOfRow(Value);
    if (index < 0) {
        ClearRawRow();
        return;
    }
    FCurrentResults = index;
    FRecNoLocal = int(Value - FResultList[index].FirstRecNo);
}

void TPGQuery::ClearRawRow()
{
    // FCurrentResults stays, so the next seek tries that result first; the readers test
    // FRecNoLocal alone.
    FRecNoLocal = -1;
}

// --- Cells ---------------------------------------------------------------------------------------------

QByteArray TPGQuery::DecodeBytea(const char* Data, qsizetype Length)
{
    // The hex form: \x4142 has length 6 and becomes two bytes, 0x41 and 0x42. fromRawData wraps
    // the digits without copying them, which suffices because fromHex returns bytes of its own.
    if (Length >= 2 && Data[0] == '\\' && Data[1] == 'x')
        return QByteArray::fromHex(QByteArray::fromRawData(Data + 2, Length - 2));
    // The escape form: "\\" for a backslash, "\ooo" (octal) for other bytes.
    QByteArray bytes;
    bytes.reserve(Length);
    for (qsizetype i = 0; i < Length; ++i) {
        const char c = Data[i];
        if (c != '\\') {
            bytes += c;
        } else if (i + 1 < Length && Data[i + 1] == '\\') {
            bytes += '\\';
            ++i;
        } else if (i + 3 < Length && Data[i + 1] >= '0' && Data[i + 1] <= '3' && Data[i + 2] >= '0' && Data[i + 2] <= '7'
            && Data[i + 3] >= '0' && Data[i + 3] <= '7') {
            // Three octal digits make one byte: \101 gives 1 * 64 + 0 * 8 + 1 = 65. The first
            // digit stops at 3 because \377 is already 255.
            bytes += char(((Data[i + 1] - '0') << 6) | ((Data[i + 2] - '0') << 3) | (Data[i + 3] - '0'));
            i += 3;
        } else {
            // A backslash that starts neither form is kept as it stands.
            bytes += c;
        }
    }
    return bytes;
}

QString TPGQuery::RawCol(int Column)
{
    if (FRecNoLocal < 0)
        return QString();
    const TResult& r = FResultList[size_t(FCurrentResults)];
    // An added result may have fewer columns than the first one, whose columns the query shows;
    // the missing cells read as null.
    if (Column >= r.FieldCount)
        return QString();
    PGresult* res = r.Res;
    if (FLib->PQgetisnull(res, FRecNoLocal, Column))
        return QString();
    const char* data = FLib->PQgetvalue(res, FRecNoLocal, Column);
    const int length = FLib->PQgetlength(res, FRecNoLocal, Column);
    switch (FCellKinds[size_t(Column)]) {
    case ckText:
        return QString::fromUtf8(data, length);
    // Latin-1 maps the codes 0 to 255 one to one, so toLatin1 gets the same bytes back, as
    // EditedColBinData does for edited cells.
    case ckBytea:
        // One character per byte, with the byte's code.
        return QString::fromLatin1(DecodeBytea(data, length));
    case ckBinary:
        return QString::fromLatin1(data, length);
    case ckBool:
        return length > 0 && data[0] == 't' ? QStringLiteral("true") : QStringLiteral("false");
    }
    return QString();
}

bool TPGQuery::RawIsNull(int Column)
{
    if (FRecNoLocal < 0)
        return true;
    const TResult& r = FResultList[size_t(FCurrentResults)];
    if (Column >= r.FieldCount)
        return true;
    return FLib->PQgetisnull(r.Res, FRecNoLocal, Column) != 0;
}

// False means that the column does not exist or is not binary. A null cell or a missing row still
// returns true, with Data empty.
bool TPGQuery::GetColBinData(int Column, QByteArray& Data)
{
    if (Column < 0 || Column >= ColumnCount())
        return false;
    const TDBDatatypeCategoryIndex category = FColumnTypes[size_t(Column)].Category;
    if (category != dtcBinary && category != dtcSpatial && FCellKinds[size_t(Column)] != ckBytea)
        return false;
    // Cleared first, because the returns for null cells leave Data alone and EditedColBinData can
    // return true without writing, for a column beyond the edited row.
    Data.clear();
    if (EditedColBinData(Column, Data))
        return true;
    if (FRecNoLocal < 0)
        return true;
    const TResult& r = FResultList[size_t(FCurrentResults)];
    if (Column >= r.FieldCount || FLib->PQgetisnull(r.Res, FRecNoLocal, Column))
        return true;
    const char* data = FLib->PQgetvalue(r.Res, FRecNoLocal, Column);
    const int length = FLib->PQgetlength(r.Res, FRecNoLocal, Column);
    if (FCellKinds[size_t(Column)] == ckBytea)
        Data = DecodeBytea(data, length);
    else
        Data = QByteArray(data, length);
    return true;
}

// Outside editing, text cells are measured in bytes of UTF-8, not in characters, and a null cell
// counts 0.
int64_t TPGQuery::ColumnLengths(int Column)
{
    if (FCurrentUpdateRow)
        return TDBQuery::ColumnLengths(Column);
    if (Column < 0 || Column >= ColumnCount())
        RaiseColumnNotAvailable(Column);
    if (FRecNoLocal < 0)
        return 0;
    const TResult& r = FResultList[size_t(FCurrentResults)];
    if (Column >= r.FieldCount)
        return 0;
    const char* data = FLib->PQgetvalue(r.Res, FRecNoLocal, Column);
    const int length = FLib->PQgetlength(r.Res, FRecNoLocal, Column);
    if (FCellKinds[size_t(Column)] == ckBytea) {
        // Two hex digits stand for one byte, so \x4142 gives (6 - 2) / 2 = 2 without decoding. The
        // escape form has to be decoded to be counted.
        if (length >= 2 && data[0] == '\\' && data[1] == 'x')
            return (length - 2) / 2;
        return DecodeBytea(data, length).size();
    }
    return length;
}

// --- Source schema and table -----------------------------------------------------------------------

const TPGQuery::TSource& TPGQuery::Source()
{
    if (FSource.Read)
        return FSource;
    // The answer is built in a local and stored at the exits, errors included. An exception from
    // the catalog query therefore leaves FSource unread, and the next call tries again.
    TSource source;
    source.Read = true;
    if (FResultList.empty()) {
        FSource = source;
        return FSource;
    }
    PGresult* res = FResultList.front().Res;
    const int count = FResultList.front().FieldCount;
    std::set<unsigned int> tables;
    for (int i = 0; i < count; ++i) {
        // Expressions have no source table.
        if (const unsigned int table = FLib->PQftable(res, i))
            tables.insert(table);
    }
    if (tables.empty()) {
        FSource = source;
        return FSource;
    }
    if (tables.size() > 1) {
        source.Error = _("More than one table involved.");
        FSource = source;
        return FSource;
    }
    const unsigned int table = *tables.begin();
    if (!FLib->PQftablecol) {
        // Without the source column numbers renamed columns cannot be told apart.
        source.Error = _("Could not determine name of table.");
        FSource = source;
        return FSource;
    }
    QStringList columnNumbers;
    for (int i = 0; i < count; ++i) {
        if (FLib->PQftable(res, i) == table)
            columnNumbers << QString::number(FLib->PQftablecol(res, i));
    }

    // Both statements take only numbers that the library reported.
    TPgConnection* connection = PgConnection();
    const QString oid = QString::number(table);
    // Result 0 carries the schema and table, result 1 the column numbers and names. Running
    // another statement leaves res valid, since this query took its results over from the
    // connection.
    connection->Query(QStringLiteral("SELECT n.nspname, c.relname FROM pg_catalog.pg_class c"
                                     " JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = ")
            + oid + QStringLiteral("; SELECT a.attnum, a.attname FROM pg_catalog.pg_attribute a WHERE a.attrelid = ") + oid
            + QStringLiteral(" AND a.attnum IN (") + columnNumbers.join(QStringLiteral(", ")) + QStringLiteral(")"),
        true, lcSQL);
    // Both results belong to this function from here on and are cleared below, after their texts
    // were copied; either may be null.
    PGresult* relation = connection->TakeLastRawResult(0);
    PGresult* attributes = connection->TakeLastRawResult(1);
    auto text = [this](PGresult* Res, int Row, int Col) {
        return QString::fromUtf8(FLib->PQgetvalue(Res, Row, Col), FLib->PQgetlength(Res, Row, Col));
    };
    if (relation && FLib->PQntuples(relation) > 0) {
        source.Schema = text(relation, 0, 0);
        source.Table = text(relation, 0, 1);
    }
    QHash<int, QString> attributeNames;
    if (attributes) {
        for (int row = 0; row < FLib->PQntuples(attributes); ++row)
            attributeNames.insert(text(attributes, row, 0).toInt(), text(attributes, row, 1));
    }
    if (relation)
        FLib->PQclear(relation);
    if (attributes)
        FLib->PQclear(attributes);

    if (source.Table.isEmpty()) {
        source.Error = _("Could not determine name of table.");
    } else {
        // For SELECT id AS x the catalog says id and the result says x, which sets the error and
        // ends the loop. A column number without a catalog row yields an empty name and so an
        // error too.
        for (int i = 0; i < count && source.Error.isEmpty(); ++i) {
            if (FLib->PQftable(res, i) != table)
                continue;
            const QString sourceName = attributeNames.value(FLib->PQftablecol(res, i));
            if (sourceName != FColumnNames[i]) {
                source.Error = TranslateFormat(
                    "Column \"%s\" of the result is named \"%s\" in table \"%s\"; a result with renamed columns cannot be edited.",
                    FColumnNames[i], sourceName, source.Table);
            }
        }
    }
    // DatabaseName tests Table alone, so clearing it makes that method fall back to the current
    // schema, while TableName raises the error.
    if (!source.Error.isEmpty()) {
        source.Schema.clear();
        source.Table.clear();
    }
    FSource = source;
    return FSource;
}

QString TPGQuery::DatabaseName()
{
    const TSource& source = Source();
    if (!source.Table.isEmpty())
        return source.Schema;
    return PgConnection()->Database();
}

QString TPGQuery::TableName()
{
    const TSource& source = Source();
    if (!source.Error.isEmpty())
        throw EDatabaseError(source.Error);
    // Empty without an error when no column comes from a table, as after SELECT 1 + 1.
    return source.Table;
}
