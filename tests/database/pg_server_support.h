#pragma once
// Helpers of the tests against the PostgreSQL test server: session parameters for it, a
// connection that records its log, and names private to the test program.
#include "database/db_query.h"
#include "database/pg_connection.h"
#include "database/scripted_connection.h"
#include "support/test_servers.h"

#include <QCoreApplication>
#include <QStringList>
#include <memory>
#include <mutex>

inline std::unique_ptr<TConnectionParameters> PostgreSQLParams(const TTestServer& Server)
{
    auto params = std::make_unique<TConnectionParameters>();
    params->SetNetType(ntPgSQL_TCPIP);
    params->SetHostname(Server.Host);
    params->SetPort(Server.Port);
    params->SetUsername(Server.User);
    params->SetPassword(Server.Password);
    params->SetKeepAlive(0);
    return params;
}

// A PostgreSQL connection with its own parameters that records every log line.
class TLoggedPgConnection : public TPgConnection {
public:
    explicit TLoggedPgConnection(std::unique_ptr<TConnectionParameters> Params)
        : FParams(std::move(Params))
    {
        SetParameters(FParams.get());
        SetOnLog([this](const QString& Msg, TDBLogCategory Category, TDBConnection*) {
            std::lock_guard<std::mutex> guard(FMutex);
            FLines << Msg;
            FCategories << Category;
        });
    }
    // Closes while the parameters and the log still exist.
    ~TLoggedPgConnection() override
    {
        SetActive(false);
        SetOnLog(nullptr);
    }
    TConnectionParameters& Params() { return *FParams; }
    QStringList LogLines()
    {
        std::lock_guard<std::mutex> guard(FMutex);
        return FLines;
    }
    QStringList LogLines(TDBLogCategory Category)
    {
        std::lock_guard<std::mutex> guard(FMutex);
        QStringList result;
        for (int i = 0; i < FLines.size(); ++i) {
            if (FCategories[i] == Category)
                result << FLines[i];
        }
        return result;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> guard(FMutex);
        FLines.clear();
        FCategories.clear();
    }
    // The first result of a statement.
    std::unique_ptr<TDBQuery> Select(const QString& SQL)
    {
        Query(SQL, true);
        auto results = GetLastResults();
        if (results.empty())
            return nullptr;
        return std::move(results.front());
    }
    // The first cell of the first row of a statement.
    QString Value(const QString& SQL)
    {
        auto result = Select(SQL);
        if (!result || result->RecordCount() == 0)
            return QString();
        return result->Col(0);
    }

private:
    std::unique_ptr<TConnectionParameters> FParams;
    std::mutex FMutex;
    QStringList FLines;
    QList<TDBLogCategory> FCategories;
};

inline std::unique_ptr<TLoggedPgConnection> ConnectPostgreSQL(const TTestServer& Server)
{
    auto connection = std::make_unique<TLoggedPgConnection>(PostgreSQLParams(Server));
    connection->SetActive(true);
    return connection;
}

// A name unique to this test process, for schemas, tables and roles it creates.
inline QString PgTestObjectName(const QString& Prefix)
{
    return Prefix + QStringLiteral("_") + QString::number(QCoreApplication::applicationPid());
}

inline bool AnyLineContains(const QStringList& Lines, const QString& Text)
{
    for (const QString& line : Lines) {
        if (line.contains(Text))
            return true;
    }
    return false;
}
