#pragma once
// What the helpers of the tests against the test servers share: session parameters, a
// connection of either kind that records its log, and names private to the test program.
#include "database/db_query.h"
#include "support/log_lines.h"
#include "support/test_servers.h"

#include <QCoreApplication>
#include <QStringList>
#include <memory>
#include <mutex>

inline std::unique_ptr<TConnectionParameters> ServerParams(const TTestServer& Server, TNetType NetType, const QString& Hostname)
{
    auto params = std::make_unique<TConnectionParameters>();
    params->SetNetType(NetType);
    params->SetHostname(Hostname);
    params->SetPort(Server.Port);
    params->SetUsername(Server.User);
    params->SetPassword(Server.Password);
    params->SetKeepAlive(0);
    return params;
}

// A connection of kind TBase with its own parameters that records every log line.
template <typename TBase>
class TLoggedConnection : public TBase {
public:
    explicit TLoggedConnection(std::unique_ptr<TConnectionParameters> Params)
        : FParams(std::move(Params))
    {
        this->SetParameters(FParams.get());
        this->SetOnLog([this](const QString& Msg, TDBLogCategory Category, TDBConnection*) {
            std::lock_guard<std::mutex> guard(FMutex);
            FLines << Msg;
            FCategories << Category;
        });
    }
    // Closes while the parameters and the log still exist.
    ~TLoggedConnection() override
    {
        this->SetActive(false);
        this->SetOnLog(nullptr);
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
        this->Query(SQL, true);
        auto results = this->GetLastResults();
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

// A name unique to this test process, for the databases, schemas, tables and accounts it creates.
inline QString TestObjectName(const QString& Prefix)
{
    return Prefix + QStringLiteral("_") + QString::number(QCoreApplication::applicationPid());
}
