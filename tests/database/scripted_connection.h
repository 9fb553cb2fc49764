#pragma once
// A connection of any server kind whose "server" lives in the test: statements are split at ";",
// a statement for which the Results hook gives a result set returns it, one starting with FAIL
// fails with the scripted error, another one starting with SELECT returns one row (column
// "Statement", the statement's text), anything else affects one row. Tests steer it through its
// public fields; its kept results become TScriptedQuery objects.
#include "database/connection_parameters.h"
#include "database/db_connection.h"
#include "database/db_query.h"
#include "foundation/app_settings.h"
#include "platform/main_thread_queue.h"

#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

// Readable texts in test failures.
inline void PrintTo(const QString& Text, std::ostream* Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

// The settings store that session parameters and the connect steps use, opened once per test
// program in the private folder of the test run.
class TSettingsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!GlobalSettings)
            GlobalSettings = new TAppSettings(FDir.filePath(QStringLiteral("settings.store")));
    }
    void TearDown() override
    {
        delete GlobalSettings;
        GlobalSettings = nullptr;
    }

private:
    QTemporaryDir FDir;
};

inline TNetType NetTypeOf(TNetTypeGroup Kind)
{
    switch (Kind) {
    case ngMySQL: return ntMySQL_TCPIP;
    case ngMSSQL: return ntMSSQL_TCPIP;
    case ngPgSQL: return ntPgSQL_TCPIP;
    }
    return ntMySQL_TCPIP;
}

inline const char* KindName(TNetTypeGroup Kind)
{
    switch (Kind) {
    case ngMySQL: return "MySQL";
    case ngMSSQL: return "MSSQL";
    case ngPgSQL: return "PgSQL";
    }
    return "?";
}

struct TLogLine {
    QString Msg;
    TDBLogCategory Category;
    bool OnMainThread;
};

// A result set of the scripted server. A null QString cell is NULL.
struct TScriptedResult {
    QStringList Columns;
    std::vector<QStringList> Rows;
};

// The query of a scripted result: rows held in memory.
class TScriptedQuery : public TDBQuery {
public:
    void Execute(bool AddResult = false, int UseRawResult = -1) override;
    bool HasResult() const override { return FHasResult; }
    bool ColIsPrimaryKeyPart(int) override { return false; }
    bool ColIsUniqueKeyPart(int) override { return false; }
    bool ColIsKeyPart(int) override { return false; }
    QString DatabaseName() override { return QString(); }
    QString TableName() override { return QString(); }

protected:
    QString RawCol(int Column) override { return FResult.Rows[FRow][Column]; }
    bool RawIsNull(int Column) override { return FResult.Rows[FRow][Column].isNull(); }
    void SeekRawRow(int64_t Value) override { FRow = Value; }
    void ClearRawRow() override { FRow = -1; }

private:
    TScriptedResult FResult;
    bool FHasResult = false;
    int64_t FRow = -1;
};

class TScriptedConnection : public TDBConnection {
public:
    explicit TScriptedConnection(TNetTypeGroup Kind, const QString& Version = QString())
        : Version(Version)
        , FParams(std::make_unique<TConnectionParameters>())
    {
        FParams->SetNetType(NetTypeOf(Kind));
        SetParameters(FParams.get());
        switch (Kind) {
        case ngMySQL:
            FQuoteChar = QLatin1Char('`');
            FQuoteChars = QStringLiteral("`\"");
            FDatatypes.assign(std::begin(MySQLTypeTable), std::end(MySQLTypeTable));
            break;
        case ngMSSQL:
            FQuoteChar = QLatin1Char('"');
            FQuoteChars = QStringLiteral("\"[]");
            FDatatypes.assign(std::begin(MSSQLTypeTable), std::end(MSSQLTypeTable));
            break;
        case ngPgSQL:
            FQuoteChar = QLatin1Char('"');
            FQuoteChars = QStringLiteral("\"");
            FDatatypes.assign(std::begin(PgTypeTable), std::end(PgTypeTable));
            break;
        }
        // The snippets of the kind, as a connect sets them; the version-dependent ones follow
        // the version text given.
        FServerVersionUntouched = Version;
        AssignConnectSpecifities();
        AssignVersionSpecifities();
    }
    ~TScriptedConnection() override
    {
        if (FActive)
            SetActive(false);
    }

    TConnectionParameters& Params() { return *FParams; }

    // Records every log line with the thread it arrived on.
    void CaptureLog()
    {
        SetOnLog([this](const QString& Msg, TDBLogCategory Category, TDBConnection*) {
            std::lock_guard<std::mutex> guard(Mutex);
            LogLines.push_back({Msg, Category, IsMainThread()});
        });
    }
    QStringList LogTexts(TDBLogCategory Category)
    {
        std::lock_guard<std::mutex> guard(Mutex);
        QStringList result;
        for (const TLogLine& line : LogLines) {
            if (line.Category == Category)
                result << line.Msg;
        }
        return result;
    }
    QStringList AllLogTexts()
    {
        std::lock_guard<std::mutex> guard(Mutex);
        QStringList result;
        for (const TLogLine& line : LogLines)
            result << line.Msg;
        return result;
    }

    // Exposed protected parts.
    using TDBConnection::AssignConnectSpecifities;
    using TDBConnection::AssignVersionSpecifities;
    using TDBConnection::KeepAliveTimer;
    using TDBConnection::ThreadIdQuery;
    void SetVersion(const QString& Text) { FServerVersionUntouched = Text; }
    int KeptResults() const { return int(FKept.size()); }
    // Hands the Index-th kept result over (once).
    std::optional<TScriptedResult> TakeKept(int Index)
    {
        if (Index < 0 || Index >= int(FKept.size()) || !FKept[Index])
            return std::nullopt;
        std::optional<TScriptedResult> result = std::move(FKept[Index]);
        FKept[Index].reset();
        return result;
    }

    // The scripted server.
    QString Version;
    bool ServerAlive = true;
    int64_t ServerThreadId = 42;
    QString ErrorText = QStringLiteral("You have an error in your SQL syntax");
    uint32_t ErrorNumber = 1064;
    QString FailWhen; // a statement containing this text fails too
    std::function<void(const QString& Statement)> OnStatement; // runs while a statement executes
    std::function<std::optional<TScriptedResult>(const QString& Statement)> Results; // answers with rows
    std::mutex Mutex;
    std::vector<TLogLine> LogLines;
    QStringList Sent;
    int Connects = 0;
    int Pings = 0;
    int ThreadIdReads = 0;
    std::atomic<int> Running {0};
    std::atomic<int> MostRunning {0};

protected:
    void DoSetActive(bool Value) override
    {
        if (Value && !FActive) {
            PrepareConnect();
            ServerAlive = true;
            ++Connects;
            FActive = true;
            FConnectionStarted = TickCountSeconds();
            FServerVersionUntouched = Version;
            AssignVersionSpecifities();
            FinishConnect();
        } else if (!Value && FActive) {
            FinishDisconnect();
        }
    }
    bool DoPing(bool Reconnect) override
    {
        ++Pings;
        if (!FActive || !ServerAlive) {
            SetActive(false);
            if (Reconnect)
                SetActive(true);
        }
        return FActive;
    }
    void DoQuery(const QString& SQL, bool DoStoreResult, TDBLogCategory LogCategory) override
    {
        const int now = ++Running;
        int most = MostRunning.load();
        while (now > most && !MostRunning.compare_exchange_weak(most, now)) {
        }
        struct TLeave {
            std::atomic<int>& Counter;
            ~TLeave() { --Counter; }
        } leave {Running};
        FKept.clear();
        {
            std::lock_guard<std::mutex> guard(Mutex);
            Sent << SQL;
        }
        FStatementNum = 1;
        for (const QString& part : SQL.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString statement = part.trimmed();
            if (OnStatement)
                OnStatement(statement);
            if (statement.startsWith(QLatin1String("FAIL"), Qt::CaseInsensitive)
                || (!FailWhen.isEmpty() && statement.contains(FailWhen))) {
                FKept.clear();
                FLastErrorNumber = ErrorNumber;
                RaiseQueryError(FStatementNum == 1 ? ErrorNumber : 0);
            }
            std::optional<TScriptedResult> answer = Results ? Results(statement) : std::nullopt;
            if (!answer && statement.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
                answer = TScriptedResult {{QStringLiteral("Statement")}, {{statement}}};
            if (answer) {
                FRowsFound += int64_t(answer->Rows.size());
                if (DoStoreResult)
                    FKept.push_back(std::move(answer));
            } else {
                FRowsAffected += 1;
            }
            ++FStatementNum;
        }
        // As on MS SQL: the whole text is examined once it ran.
        TrackDatabaseSwitch(SQL);
        FResultCount = int(FKept.size());
    }
    uint32_t GetLastErrorCode() override { return FLastErrorNumber; }
    QString GetLastErrorMsg() override
    {
        return QStringLiteral("SQL Error (%1): %2").arg(FLastErrorNumber).arg(ErrorText);
    }
    int64_t FetchThreadId() override
    {
        ++ThreadIdReads;
        return ServerThreadId;
    }
    std::unique_ptr<TDBQuery> NewQuery() override { return std::make_unique<TScriptedQuery>(); }

private:
    std::unique_ptr<TConnectionParameters> FParams;
    std::vector<std::optional<TScriptedResult>> FKept;
    uint32_t FLastErrorNumber = 0;
};

inline void TScriptedQuery::Execute(bool AddResult, int UseRawResult)
{
    (void)AddResult; // every result replaces the rows held
    auto* connection = dynamic_cast<TScriptedConnection*>(FConnection);
    if (!connection)
        throw EDatabaseError(QStringLiteral("The query has no scripted connection."));
    if (UseRawResult == -1) {
        connection->Query(FSQL, true);
        UseRawResult = 0;
    }
    std::optional<TScriptedResult> result = connection->TakeKept(UseRawResult);
    FHasResult = result.has_value();
    FResult = result ? std::move(*result) : TScriptedResult();
    FColumnNames = FResult.Columns;
    FColumnOrgNames = FResult.Columns;
    FColumnTypes.assign(FResult.Columns.size(), TDBDatatype());
    FColumnFlags.assign(FResult.Columns.size(), 0);
    FRecordCount = int64_t(FResult.Rows.size());
    ResetEditing();
    FRecNo = -1;
    FEof = false;
    First();
}
