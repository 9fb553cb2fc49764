#pragma once
// What the result classes of the client libraries share: the connection a query runs on, taking
// over a raw result of the connection's last statement, and the list of results a query keeps.
#include "database/db_connection.h"
#include "database/db_query.h"

#include <QString>
#include <cstdint>
#include <vector>

// The query's connection as the kind it needs; raises EDatabaseError with Missing otherwise.
template <typename TConnection>
TConnection* QueryConnectionAs(TDBConnection* Connection, const QString& Missing)
{
    auto* connection = dynamic_cast<TConnection*>(Connection);
    if (!connection)
        throw EDatabaseError(Missing);
    return connection;
}

// Runs SQL first when UseRawResult is -1 (and then takes its first result); takes the result
// numbered UseRawResult of the connection's last statement, or null when there is no such result.
template <typename TConnection>
auto TakeStatementResult(TConnection& Connection, const QString& SQL, bool StoreResult, int UseRawResult)
    -> decltype(Connection.TakeLastRawResult(0))
{
    if (UseRawResult == -1) {
        Connection.Query(SQL, StoreResult, lcSQL);
        UseRawResult = 0;
    }
    if (UseRawResult >= 0 && UseRawResult < Connection.ResultCount())
        return Connection.TakeLastRawResult(UseRawResult);
    return nullptr;
}

// Logs that the query holds its Number-th result now.
void LogResultFetched(TDBConnection& Connection, size_t Number);

// A query over the results a client library keeps: TResult holds one of them with its Res,
// FirstRecNo (RecNo of its first row), RowCount and FieldCount. Statements that add results
// append them; row numbers run on across them.
template <typename TResult>
class TResultListQuery : public TDBQuery {
public:
    using TDBQuery::TDBQuery;
    bool HasResult() const override { return !FResultList.empty(); }

protected:
    // Frees the library's results and forgets the current row.
    virtual void FreeResults() = 0;

    // The start of Execute: adding needs results to add to; without adding, the old results,
    // rows and edits are dropped. Returns whether the new result is added.
    bool BeginResults(bool AddResult)
    {
        if (FResultList.empty())
            AddResult = false;
        if (!AddResult) {
            FreeResults();
            FRecordCount = 0;
            FAutoIncrementColumn = -1;
            ResetEditing();
        }
        return AddResult;
    }
    // Appends a result, its rows numbered on from the rows before it.
    void AppendResult(TResult R, TDBConnection& Connection)
    {
        R.FirstRecNo = FRecordCount;
        FRecordCount += R.RowCount;
        FResultList.push_back(std::move(R));
        LogResultFetched(Connection, FResultList.size());
    }
    // Forgets the columns of a query without results.
    void ClearColumnLists()
    {
        FColumnNames.clear();
        FColumnOrgNames.clear();
        FColumnTypes.clear();
        FColumnFlags.clear();
    }
    // The bytes of a cell of the row being edited; false when no row is being edited.
    bool EditedColBinData(int Column, QByteArray& Data) const
    {
        if (!FCurrentUpdateRow)
            return false;
        if (Column < int(FCurrentUpdateRow->size()))
            Data = (*FCurrentUpdateRow)[Column]->NewText.toLatin1();
        return true;
    }
    // The index of the result that holds row RecNo: the current one when it holds it, else the
    // first one that does; -1 when none does.
    int ResultOfRow(int64_t RecNo) const
    {
        auto holds = [this, RecNo](int Index) {
            const TResult& r = FResultList[size_t(Index)];
            return RecNo >= r.FirstRecNo && RecNo < r.FirstRecNo + r.RowCount;
        };
        if (FCurrentResults >= 0 && FCurrentResults < int(FResultList.size()) && holds(FCurrentResults))
            return FCurrentResults;
        for (int i = 0; i < int(FResultList.size()); ++i) {
            if (holds(i))
                return i;
        }
        return -1;
    }

    std::vector<TResult> FResultList;
    int FCurrentResults = -1; // index into FResultList of the result holding the current row
};
