#pragma once
// Helpers of the tests against the MariaDB test server: session parameters for it, a connection
// that records its log, and a private database per test program.
#include "database/db_query.h"
#include "database/mysql_connection.h"
#include "database/scripted_connection.h"
#include "support/test_servers.h"

#include <QCoreApplication>
#include <QStringList>
#include <memory>
#include <mutex>

inline std::unique_ptr<TConnectionParameters> MariaDBParams(const TTestServer& Server, TNetType NetType = ntMySQL_TCPIP)
{
    auto params = std::make_unique<TConnectionParameters>();
    params->SetNetType(NetType);
    params->SetHostname(NetType == ntMySQL_NamedPipe ? Server.Socket : Server.Host);
    params->SetPort(Server.Port);
    params->SetUsername(Server.User);
    params->SetPassword(Server.Password);
    params->SetKeepAlive(0);
    return params;
}

// A MySQL connection with its own parameters that records every log line.
class TLoggedMySQLConnection : public TMySQLConnection {
public:
    explicit TLoggedMySQLConnection(std::unique_ptr<TConnectionParameters> Params)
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
    ~TLoggedMySQLConnection() override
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
    // The first cell of the first row of a statement.
    QString Value(const QString& SQL)
    {
        Query(SQL, true);
        auto results = GetLastResults();
        if (results.empty() || results.front()->RecordCount() == 0)
            return QString();
        return results.front()->Col(0);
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

private:
    std::unique_ptr<TConnectionParameters> FParams;
    std::mutex FMutex;
    QStringList FLines;
    QList<TDBLogCategory> FCategories;
};

inline std::unique_ptr<TLoggedMySQLConnection> ConnectMariaDB(const TTestServer& Server, TNetType NetType = ntMySQL_TCPIP)
{
    auto connection = std::make_unique<TLoggedMySQLConnection>(MariaDBParams(Server, NetType));
    connection->SetActive(true);
    return connection;
}

// A name unique to this test process, for databases and accounts it creates.
inline QString TestObjectName(const QString& Prefix)
{
    return Prefix + QStringLiteral("_") + QString::number(QCoreApplication::applicationPid());
}
