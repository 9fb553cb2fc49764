// The connection core: life cycle, the query contract, the connection lock, logging, events,
// keep-alive and the connect steps common to all server kinds.
#include "database/db_connection.h"

#include "foundation/app_settings.h"
#include "foundation/translation.h"
#include "platform/main_thread_queue.h"

#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>

TLoginPromptHandler& LoginPromptHandler()
{
    static TLoginPromptHandler handler;
    return handler;
}

TDBConnection::TDBConnection(QObject* AOwner)
    : QObject(AOwner)
{
    FKeepAliveTimer = new QTimer(this);
}

TDBConnection::~TDBConnection()
{
    ResetServerInfoCache(true);
}

// --- Connection lock -----------------------------------------------------------------------

void TDBConnection::AcquireConnection(bool LogWaiting)
{
    QThread* me = QThread::currentThread();
    const bool onMain = IsMainThread();
    // The query thread that holds the connection now; the main thread waits until it has
    // ended, so that its results and callbacks are not overtaken between two of its statements.
    QPointer<QThread> awaited;
    bool marked = false;
    {
        std::lock_guard<std::mutex> guard(FLockMutex);
        if (FLockOwner == me) {
            ++FLockDepth;
            return;
        }
        if (!FLockOwner && !FLockedByThread) {
            FLockOwner = me;
            FLockDepth = 1;
            return;
        }
        marked = FLockedByThread && FLockedByThread != me;
        // The holder is running (it holds the connection), so the pointer is valid here; the
        // thread object lives on the main thread, which alone may free it.
        if (marked && onMain)
            awaited = FLockedByThread;
    }
    if (LogWaiting && marked)
        Log(lcDebug, _("Waiting for running query to finish ..."));
    MainThreadWait([&] {
        std::lock_guard<std::mutex> guard(FLockMutex);
        if (awaited) {
            if (!awaited->isFinished())
                return false;
            // A thread that ended while still holding the connection no longer uses it.
            if (FLockOwner == awaited.data()) {
                FLockOwner = nullptr;
                FLockDepth = 0;
                if (FLockedByThread == awaited.data())
                    FLockedByThread = nullptr;
            }
        }
        if (FLockOwner)
            return false;
        FLockOwner = me;
        FLockDepth = 1;
        return true;
    });
}

void TDBConnection::ReleaseConnection()
{
    QThread* me = QThread::currentThread();
    {
        std::lock_guard<std::mutex> guard(FLockMutex);
        if (FLockOwner != me || FLockDepth <= 0)
            return;
        if (--FLockDepth == 0)
            FLockOwner = nullptr;
    }
    WakeMainThread();
}

bool TDBConnection::TryAcquireConnection()
{
    QThread* me = QThread::currentThread();
    std::lock_guard<std::mutex> guard(FLockMutex);
    if (FLockOwner == me) {
        ++FLockDepth;
        return true;
    }
    if (FLockOwner || FLockedByThread)
        return false;
    FLockOwner = me;
    FLockDepth = 1;
    return true;
}

QThread* TDBConnection::LockedByThread() const
{
    std::lock_guard<std::mutex> guard(FLockMutex);
    return FLockedByThread;
}

void TDBConnection::SetLockedByThread(QThread* Value)
{
    QThread* me = QThread::currentThread();
    if (Value) {
        if (Value != me)
            throw Exception(QStringLiteral("A thread can only mark a connection as held by itself"));
        {
            std::lock_guard<std::mutex> guard(FLockMutex);
            if (FLockedByThread == me)
                return;
        }
        AcquireConnection(false);
        std::lock_guard<std::mutex> guard(FLockMutex);
        FLockedByThread = me;
    } else {
        {
            std::lock_guard<std::mutex> guard(FLockMutex);
            if (FLockedByThread != me)
                return;
            FLockedByThread = nullptr;
        }
        ReleaseConnection();
    }
}

// --- Connecting, pinging, statements ----------------------------------------------------------

void TDBConnection::SetActive(bool Value)
{
    TConnectionUse use(*this, false);
    DoSetActive(Value);
}

bool TDBConnection::Ping(bool Reconnect)
{
    struct TRestart {
        TDBConnection* Connection;
        ~TRestart() { Connection->RestartKeepAliveTimer(); }
    } restart {this};
    TConnectionUse use(*this, false);
    return DoPing(Reconnect);
}

void TDBConnection::KeepAliveTick()
{
    if (!FActive || !TryAcquireConnection())
        return;
    try {
        Ping(false);
    } catch (const std::exception& E) {
        // The timer runs inside the event loop: nothing may escape to it.
        Log(lcError, QString::fromUtf8(E.what()));
    }
    ReleaseConnection();
}

void TDBConnection::Query(const QString& SQL, bool DoStoreResult, TDBLogCategory LogCategory)
{
    TConnectionUse use(*this, true);
    Ping(true);
    Log(LogCategory, SQL);
    FLastQuerySQL = SQL;
    FResultCount = 0;
    FRowsFound = 0;
    FRowsAffected = 0;
    FWarningCount = 0;
    DoQuery(SQL, DoStoreResult, LogCategory);
}

QString TDBConnection::LastResultSQL(int Index) const
{
    return FLastQuerySQL;
}

void TDBConnection::RaiseQueryError(uint32_t ErrorCode)
{
    // Servers echo part of a failing statement; a password it set stays masked there too.
    const QString msg = MaskPasswordsInMessage(LastErrorMsg(), FLastQuerySQL, SQLTextRules());
    Log(lcError, msg);
    throw EDatabaseError(msg, ErrorCode);
}

// --- Logging and events -------------------------------------------------------------------------

void TDBConnection::Log(TDBLogCategory Category, const QString& Msg)
{
    if (!FOnLog)
        return;
    // No log line shows a password that a statement sets.
    const QString masked = MaskPasswordsInSQL(Msg, SQLTextRules());
    const QString line = FLogPrefix.isEmpty() ? masked : QStringLiteral("[") + FLogPrefix + QStringLiteral("] ") + masked;
    if (IsMainThread()) {
        FOnLog(line, Category, this);
        return;
    }
    // A line written on a query thread goes to the main thread; the thread waits for it.
    Synchronize([this, &line, Category] {
        if (FOnLog)
            FOnLog(line, Category, this);
    });
}

void TDBConnection::FireEvent(TDBEvent TDBConnection::*Event, const QString& Database)
{
    if (IsMainThread()) {
        if (this->*Event)
            (this->*Event)(this, Database);
        return;
    }
    // Raised on a thread that holds the connection: the handler runs on the main thread. The
    // thread does not wait for it, since a handler may want the connection itself.
    QPointer<TDBConnection> self(this);
    QueueOnMainThread([self, Event, Database] {
        if (self && (self.data()->*Event))
            (self.data()->*Event)(self.data(), Database);
    });
}

// --- Keep-alive -------------------------------------------------------------------------------

void TDBConnection::RestartKeepAliveTimer()
{
    auto restart = [](TDBConnection* Connection) {
        if (Connection->FKeepAliveHandlerSet)
            Connection->FKeepAliveTimer->start();
    };
    if (IsMainThread()) {
        restart(this);
        return;
    }
    QPointer<TDBConnection> self(this);
    QueueOnMainThread([self, restart] {
        if (self)
            restart(self.data());
    });
}

// --- Connect steps ----------------------------------------------------------------------------

void TDBConnection::PrepareConnect()
{
    if (FParameters && FParameters->LoginPrompt() && !FLoginPromptDone && LoginPromptHandler()) {
        TConnectionParameters* params = FParameters;
        Synchronize([params] {
            TLoginPromptRequest request;
            request.Caption = QStringLiteral("Brindlex - ") + params->SessionName();
            request.Prompt = TranslateFormat("Login to %s:", params->Hostname());
            request.Username = params->Username();
            request.Password = params->Password();
            LoginPromptHandler()(request);
            // Whatever closed the dialog, its entries are used.
            params->SetUsername(request.Username);
            params->SetPassword(request.Password);
        });
        FLoginPromptDone = true;
    }
    if (FParameters) {
        Log(lcInfo, TranslateFormat("Connecting to %s via %s, username %s, using password: %s ...",
                        FParameters->Hostname(), FParameters->NetTypeName(FParameters->NetType(), true),
                        FParameters->Username(), FParameters->Password().isEmpty() ? _("No") : _("Yes")));
    }
    AssignConnectSpecifities();
}

void TDBConnection::FinishConnect()
{
    TConnectionParameters* params = FParameters;
    const QString version = FServerVersionUntouched;
    if (params) {
        // Settings belong to the main thread.
        Synchronize([params, version] {
            if (GlobalSettings && !params->SessionPath().isEmpty()) {
                GlobalSettings->SetSessionPath(params->SessionPath());
                GlobalSettings->WriteString(asServerVersionFull, version);
            }
            params->SetServerVersion(version);
        });
    }
    FireEvent(&TDBConnection::FOnConnected, FDatabase);
    if (params && params->KeepAlive() > 0) {
        const int interval = params->KeepAlive() * 1000;
        auto install = [interval](TDBConnection* Connection) {
            Connection->FKeepAliveTimer->setInterval(interval);
            if (!Connection->FKeepAliveHandlerSet) {
                QObject::connect(Connection->FKeepAliveTimer, &QTimer::timeout, Connection,
                    [Connection] { Connection->KeepAliveTick(); });
                Connection->FKeepAliveHandlerSet = true;
            }
            Connection->FKeepAliveTimer->start();
        };
        if (IsMainThread()) {
            install(this);
        } else {
            QPointer<TDBConnection> self(this);
            QueueOnMainThread([self, install] {
                if (self)
                    install(self.data());
            });
        }
    }
}

void TDBConnection::FinishDisconnect()
{
    FActive = false;
    ResetServerInfoCache(false);
    FConnectionStarted = 0;
    // The process's date and time format: "yyyy-mm-dd hh:nn:ss".
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    Log(lcInfo, TranslateFormat("Connection to %s closed at %s", FParameters ? FParameters->Hostname() : QString(), now));
}

void TDBConnection::ResetServerInfoCache(bool IncludeDBObjects)
{
    PurgePrefetchResults();
    FCollationTable.reset();
    FCharsetTable.reset();
    FSessionVariables.reset();
    FTableEngines.reset();
    FInformationSchemaObjects.reset();
    if (IncludeDBObjects) {
        while (!FDatabaseCache.empty())
            FDatabaseCache.pop_back();
    }
    FTableEngineDefault.clear();
    FCurrentUserHostCombination.clear();
    FThreadID = 0;
}

uint32_t TDBConnection::TickCountSeconds()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<seconds>(steady_clock::now().time_since_epoch()).count());
}

TNetTypeGroup TDBConnection::Kind() const
{
    return FParameters ? FParameters->NetTypeGroup() : ngMySQL;
}
