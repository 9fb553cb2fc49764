#pragma once
// TPGQuery: the results of a PostgreSQL statement as libpq result sets. The rows stay in the
// library's results, which allow any row to be read directly; the query keeps nothing per row.
//
// Cells arrive in libpq's text form. bytea cells are turned back into their bytes (their text
// form is "\x" and hex digits, or the older escape form); booleans read "true" and "false".
//
// Editing needs one source table whose columns carry their own names. A result whose columns
// come from several tables, or that renames a table column, names no table (TableName raises),
// so it stays read-only rather than have edits written to the wrong table or column.
#include "database/db_query.h"
#include "database/pg_api.h"
#include "database/query_helpers.h"

#include <vector>

class TPgConnection;

// One result of a TPGQuery.
struct TPgResult {
    PGresult* Res = nullptr;
    int64_t FirstRecNo = 0; // RecNo of its first row
    int64_t RowCount = 0;
    int FieldCount = 0;
};

class TPGQuery : public TResultListQuery<TPgResult> {
public:
    explicit TPGQuery(QObject* AOwner = nullptr);
    ~TPGQuery() override;

    void Execute(bool AddResult = false, int UseRawResult = -1) override;

    bool GetColBinData(int Column, QByteArray& Data) override;
    int64_t ColumnLengths(int Column) override;
    bool ColIsPrimaryKeyPart(int Column) override { return false; }
    bool ColIsUniqueKeyPart(int Column) override { return false; }
    bool ColIsKeyPart(int Column) override { return false; }
    // The schema of the result's one source table; without one, the connection's current schema.
    QString DatabaseName() override;
    // The result's one source table; empty for a result without table columns. Raises
    // EDatabaseError when the columns come from more than one table or a column is renamed.
    QString TableName() override;

    // The type OID of a result column as the server sent it.
    unsigned int ColumnTypeOid(int Column) const;

protected:
    QString RawCol(int Column) override;
    bool RawIsNull(int Column) override;
    void SeekRawRow(int64_t Value) override;
    void ClearRawRow() override;

private:
    // How a column's cells turn into text.
    enum TCellKind : unsigned char { ckText, ckBytea, ckBinary, ckBool };
    using TResult = TPgResult;
    // What the catalog says about the source of the result's columns (read once, on demand).
    struct TSource {
        bool Read = false;
        QString Schema;
        QString Table;
        QString Error; // why the result names no table; empty when it names one or none
    };

    TPgConnection* PgConnection() const;
    void FreeResults() override;
    void PrepareColumns();
    const TSource& Source();
    // The bytes of a bytea cell's text form.
    static QByteArray DecodeBytea(const char* Data, qsizetype Length);

    const TPgLibrary* FLib = nullptr;
    int FRecNoLocal = -1;     // the current row inside that result; -1 for none
    std::vector<TCellKind> FCellKinds;
    std::vector<unsigned int> FColumnOids;
    TSource FSource;
};
