#pragma once
// TMySQLQuery: the results of a MySQL/MariaDB statement as stored results of the client
// library. The rows stay in the library's memory; the query keeps, per result, the offset of
// every row it has reached, so that returning to any row is one seek, and reading rows in order
// fetches each next row without a seek.
#include "database/db_query.h"
#include "database/mysql_api.h"
#include "database/query_helpers.h"

#include <vector>

class TMySQLConnection;

// One stored result of a TMySQLQuery.
struct TMySQLResult {
    MYSQL_RES* Res = nullptr;
    int64_t FirstRecNo = 0; // RecNo of its first row
    int64_t RowCount = 0;
    unsigned int FieldCount = 0;
    int64_t Cursor = 0; // the row the library fetches next
    std::vector<MYSQL_ROW_OFFSET> Offsets; // offset of every row reached, from row 0 on
};

class TMySQLQuery : public TResultListQuery<TMySQLResult> {
public:
    explicit TMySQLQuery(QObject* AOwner = nullptr);
    ~TMySQLQuery() override;

    void Execute(bool AddResult = false, int UseRawResult = -1) override;

    bool GetColBinData(int Column, QByteArray& Data) override;
    int64_t ColumnLengths(int Column) override;
    bool ColIsPrimaryKeyPart(int Column) override;
    bool ColIsUniqueKeyPart(int Column) override;
    bool ColIsKeyPart(int Column) override;
    QString DatabaseName() override;
    QString TableName() override;

protected:
    QString RawCol(int Column) override;
    bool RawIsNull(int Column) override;
    void SeekRawRow(int64_t Value) override;
    void ClearRawRow() override;

private:
    // How a column's cells turn into text.
    enum TCellKind : unsigned char { ckText, ckBinary, ckBit };
    using TResult = TMySQLResult;

    TMySQLConnection* MySQLConnection() const;
    void FreeResults() override;
    void PrepareColumns();
    QString FieldText(const char* Data, qsizetype Length) const;
    // Fetches the next row of a result, noting its offset when it is the first time there.
    void FetchNext(TResult& R);

    const TMySQLLibrary* FLib = nullptr;
    MYSQL_ROW FCurrentRow = nullptr;
    unsigned long* FCurrentLengths = nullptr;
    std::vector<TCellKind> FCellKinds;
    std::vector<unsigned long> FBitLengths; // declared length of BIT columns
    bool FUnicode = true;
};
