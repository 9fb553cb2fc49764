#pragma once
// TDBQuery: the result of one statement on a connection as the rest of the system sees it - a
// cursor over one or more raw result sets of the client library, with column names and types,
// cell text, NULL and binary access, key flags, the source database and table, and an update
// buffer for edited rows. Each server kind derives its own class that wraps its library's
// results (TMySQLQuery for MySQL/MariaDB).
//
// Rows are counted from 0 over all result sets the query holds; RecNo -1 means "not positioned".
// Binary cells are bytes (GetColBinData); their text form maps each byte to the character with
// the same code (U+0000 to U+00FF), so text and bytes convert into each other without loss.
#include "database/db_connection.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

// One cell of an update row: "Old" is the value on the server, "New" the edited value;
// NewIsFunction marks a text written as an SQL expression (such as NOW()) instead of a literal.
class TCellData {
public:
    QString NewText;
    QString OldText;
    bool NewIsNull = false;
    bool OldIsNull = false;
    bool NewIsFunction = false;
    bool OldIsFunction = false;
    bool Modified = false;
};

// An update row: one cell per result column, in column order; RecNo is the query row it belongs
// to, Inserted marks a new row not yet written to the server.
class TRowData : public std::vector<std::unique_ptr<TCellData>> {
public:
    int64_t RecNo = -1;
    bool Inserted = false;
};

class TDBQuery : public QObject {
public:
    explicit TDBQuery(QObject* AOwner = nullptr);
    ~TDBQuery() override;
    TDBQuery(const TDBQuery&) = delete;
    TDBQuery& operator=(const TDBQuery&) = delete;

    QString SQL() const { return FSQL; }
    void SetSQL(const QString& Value) { FSQL = Value; }
    // Not owned; must outlive the query.
    TDBConnection* Connection() const { return FConnection; }
    void SetConnection(TDBConnection* Value) { FConnection = Value; }

    // Runs SQL (UseRawResult -1) or adopts the connection's UseRawResult-th kept result of its
    // last Query, and takes it over. With AddResult the rows are appended to those held (data
    // grid paging); a query without results treats AddResult as False.
    virtual void Execute(bool AddResult = false, int UseRawResult = -1) = 0;
    // Whether at least one raw result set is held.
    virtual bool HasResult() const = 0;

    // --- Position ------------------------------------------------------------------------------
    int64_t RecNo() const { return FRecNo; }
    // Positions on a row. Setting it at or beyond RecordCount sets RecordCount and Eof; an
    // update row with that number (while editing) is shown instead of the raw row.
    void SetRecNo(int64_t Value);
    void First() { SetRecNo(0); }
    void Next() { SetRecNo(FRecNo + 1); }
    bool Eof() const { return FEof; }
    int64_t RecordCount() const { return FRecordCount; }

    // --- Columns -------------------------------------------------------------------------------
    int ColumnCount() const { return int(FColumnNames.size()); }
    const QStringList& ColumnNames() const { return FColumnNames; }
    // The columns' names in their source tables.
    const QStringList& ColumnOrgNames() const { return FColumnOrgNames; }
    void SetColumnOrgNames(const QStringList& Value) { FColumnOrgNames = Value; }
    bool ColExists(const QString& Column) const { return FColumnNames.contains(Column, Qt::CaseSensitive); }
    int AutoIncrementColumn() const { return FAutoIncrementColumn; }
    // The type detected from the result for a column.
    TDBDatatype DataType(int Column) const;
    bool StoreResult() const { return FStoreResult; }
    void SetStoreResult(bool Value) { FStoreResult = Value; }

    // --- Cells of the current row ------------------------------------------------------------
    // The cell text. An index outside the columns raises EDatabaseError unless IgnoreErrors
    // (then the text is empty). A NULL cell gives an empty text.
    QString Col(int Column, bool IgnoreErrors = false);
    // By exact name, else by the lower-cased name.
    QString Col(const QString& ColumnName, bool IgnoreErrors = false);
    bool IsNull(int Column);
    // The first column whose name matches case-insensitively; an unknown name counts as NULL.
    bool IsNull(const QString& Column);
    // The raw bytes of a binary or spatial cell; false for another column or a bad index.
    // Kinds without byte access raise EDatabaseError.
    virtual bool GetColBinData(int Column, QByteArray& Data);
    // The byte length of a cell (of an update row: the character length of its new text).
    virtual int64_t ColumnLengths(int Column);
    // "0x" and two upper-case hex digits per byte; empty data gives the empty string literal.
    QString HexValue(int Column, bool IgnoreErrors = false);
    QString HexValue(const QByteArray& ByteData);
    QString HexValue(const QString& BinValue);

    // Key flags of the result columns (MySQL kinds: from the field flags).
    virtual bool ColIsPrimaryKeyPart(int Column) = 0;
    virtual bool ColIsUniqueKeyPart(int Column) = 0;
    virtual bool ColIsKeyPart(int Column) = 0;

    // The source database and table of the result.
    virtual QString DatabaseName() = 0;
    // Raises EDatabaseError when the columns come from more than one table or from none.
    virtual QString TableName() = 0;
    QString QuotedDbAndTableName();

    // The update row of the current position, or null.
    TRowData* CurrentUpdateRow() const { return FCurrentUpdateRow; }

protected:
    // The cell of the raw row the cursor is on (no update row is current, Column is valid).
    virtual QString RawCol(int Column) = 0;
    virtual bool RawIsNull(int Column) = 0;
    // Moves the raw cursor to row Value (0 <= Value < RecordCount).
    virtual void SeekRawRow(int64_t Value) = 0;
    // Forgets the current raw row (position before the first row or at the end).
    virtual void ClearRawRow() = 0;
    // Forgets editing state and the update buffer (a new result without AddResult).
    void ResetEditing();
    [[noreturn]] void RaiseColumnNotAvailable(int Column) const;

    QString FSQL;
    TDBConnection* FConnection = nullptr;
    int64_t FRecNo = -1;
    int64_t FRecordCount = 0;
    QStringList FColumnNames;
    QStringList FColumnOrgNames;
    int FAutoIncrementColumn = -1;
    std::vector<TDBDatatype> FColumnTypes;
    std::vector<uint32_t> FColumnFlags;
    TRowData* FCurrentUpdateRow = nullptr;
    bool FEof = false;
    bool FStoreResult = true;
    bool FEditingPrepared = false;
    std::vector<std::unique_ptr<TRowData>> FUpdateData;
};
