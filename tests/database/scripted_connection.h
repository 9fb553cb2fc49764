#pragma once
// A connection of any server kind whose "server" lives in the test: statements are split at ";",
// a statement starting with SELECT returns one row, one starting with FAIL fails with the
// scripted error, anything else affects one row. Tests steer it through its public fields.
#include "database/connection_parameters.h"
#include "database/db_connection.h"
#include "foundation/app_settings.h"
#include "platform/main_thread_queue.h"

#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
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

    // The scripted server.
    QString Version;
    bool ServerAlive = true;
    int64_t ServerThreadId = 42;
    QString ErrorText = QStringLiteral("You have an error in your SQL syntax");
    uint32_t ErrorNumber = 1064;
    QString FailWhen; // a statement containing this text fails too
    std::function<void(const QString& Statement)> OnStatement; // runs while a statement executes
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
            if (statement.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive)) {
                FRowsFound += 1;
                if (DoStoreResult)
                    FKept.push_back(statement);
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

private:
    std::unique_ptr<TConnectionParameters> FParams;
    std::vector<QString> FKept;
    uint32_t FLastErrorNumber = 0;
};
