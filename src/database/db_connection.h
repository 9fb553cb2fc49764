#pragma once
// TDBConnection: one open session with one server, the single road by which the rest of the
// system sends SQL. The server kinds (MySQL/MariaDB, MS SQL, PostgreSQL) derive from it and fill
// in the protected virtual operations; everything that is the same for all kinds lives here:
// the query contract (waiting for a query thread, pinging, logging, counters), logging, the
// keep-alive timer, the connect steps before and after talking to the server, the current
// database, the data type lookups and the SQL dialect (quoting, escaping, snippets, limits).
//
// Threads. The main thread owns connections. A query thread marks a connection as held
// (SetLockedByThread) around each statement it sends; the mark is a real per-connection lock,
// so no two threads ever drive the client handle at once. Every operation that talks to the
// server (Query, Ping, SetActive) takes the same lock. A caller on the main thread that has to
// wait keeps running the calls that the holding thread hands to the main thread (log lines,
// dialogs), so neither waits for the other forever. Log lines and events raised on another
// thread are carried to the main thread.
#include "database/connection_parameters.h"
#include "database/db_object_types.h"
#include "database/mysql_structures.h"
#include "database/secret_masking.h"
#include "foundation/dialog_types.h"
#include "foundation/log_category.h"
#include "foundation/sql_escaper.h"
#include "platform/exception.h"

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;
class QTimer;
class TDBConnection;
class TDBObject;
class TDBObjectList;
class TDBQuery;

// The exception of the database layer: a translated message and the server's error number
// (0 where the number is only part of the message).
class EDatabaseError : public Exception {
public:
    explicit EDatabaseError(const QString& Msg, uint32_t ErrorCode = 0) : Exception(Msg), FErrorCode(ErrorCode) {}
    uint32_t ErrorCode() const { return FErrorCode; }

private:
    uint32_t FErrorCode;
};

// The SQL snippets from which server-specific statements are built.
enum TSQLSpecifityId {
    spDatabaseTable,
    spDatabaseTableId,
    spDbObjectsTable,
    spDbObjectsCreateCol,
    spDbObjectsUpdateCol,
    spDbObjectsTypeCol,
    spEmptyTable,
    spRenameTable,
    spRenameView,
    spCurrentUserHost,
    spAddColumn,
    spChangeColumn,
    spSessionVariables,
    spGlobalVariables,
    spISTableSchemaCol,
    spUSEQuery,
    spKillQuery,
    spKillProcess,
    spFuncLength,
    spFuncCeil,
    spLockedTables
};
constexpr int SQLSpecifityCount = spLockedTables + 1;

using TDBLogEvent = std::function<void(const QString& Msg, TDBLogCategory Category, TDBConnection* Connection)>;
using TDBEvent = std::function<void(TDBConnection* Connection, const QString& Database)>;

// The connection's cached object lists, one per database.
using TDatabaseCache = std::vector<std::shared_ptr<TDBObjectList>>;

// The login dialog that a connect shows when the session asks for it. The dialog layer installs
// the handler; it runs on the main thread, gets the caption, the prompt and the user name and
// password to preset, and leaves the user's entries in Username and Password.
struct TLoginPromptRequest {
    QString Caption;
    QString Prompt;
    QString Username;
    QString Password;
};
using TLoginPromptHandler = std::function<void(TLoginPromptRequest& Request)>;
TLoginPromptHandler& LoginPromptHandler();

// Desktop services a connection asks for without knowing any window; the program installs them
// (InstallDesktopHandlers in database/ui) and they run on the main thread.
// OpenWebAddressHandler opens a web address in the user's browser and answers whether that
// worked; without a handler no page can be opened (the caller logs that at lcError and gets false).
using TOpenWebAddressHandler = std::function<bool(const QString& Address)>;
TOpenWebAddressHandler& OpenWebAddressHandler();
// MessageHandler shows a message box of the given kind with an OK button; without a handler the
// connection that wanted to show the message logs it at lcError.
using TMessageHandler = std::function<void(const QString& Msg, TMsgDlgType Kind)>;
TMessageHandler& MessageHandler();

// The page of the project's web site that explains the EXPLAIN output of a statement.
QString ExplainAnalyzerAddress();
// The translated "Yes" or "No".
QString YesNoText(bool Value);

class TDBConnection : public QObject, public TSQLEscaper {
public:
    explicit TDBConnection(QObject* AOwner = nullptr);
    // A server kind closes its session in its own destructor (Active := False): the base
    // destructor can no longer reach the kind's operations.
    ~TDBConnection() override;
    TDBConnection(const TDBConnection&) = delete;
    TDBConnection& operator=(const TDBConnection&) = delete;

    // --- Connection state ---------------------------------------------------------------
    bool Active() const { return FActive; }
    // Connects (PrepareConnect, the kind's session set-up, FinishConnect) or disconnects.
    // Raises EDatabaseError when connecting fails.
    void SetActive(bool Value);
    // Checks the session; a lost one is closed and, with Reconnect, opened again. Restarts the
    // keep-alive countdown. Never raises for a lost session: answers Active.
    bool Ping(bool Reconnect);
    // The keep-alive timer's handler: pings an active connection that no thread holds.
    void KeepAliveTick();

    TConnectionParameters* Parameters() const { return FParameters; }
    void SetParameters(TConnectionParameters* Value) { FParameters = Value; }

    // --- Statements ------------------------------------------------------------------------
    // Runs a text of one or more statements. Keeps the result sets when DoStoreResult; counts
    // found and affected rows. Raises EDatabaseError for a server error, after an lcError line.
    void Query(const QString& SQL, bool DoStoreResult = false, TDBLogCategory LogCategory = lcSQL);
    // One query per result set kept by the last Query, in order; the caller owns them. Called at
    // most once after a Query. (Built with the query classes.)
    std::vector<std::unique_ptr<TDBQuery>> GetLastResults();
    // The SQL text that the query of the Index-th kept result carries: the whole last text;
    // MS SQL gives each result its own statement.
    virtual QString LastResultSQL(int Index) const;

    QString LastQuerySQL() const { return FLastQuerySQL; }
    int64_t RowsFound() const { return FRowsFound; }
    int64_t RowsAffected() const { return FRowsAffected; }
    uint32_t WarningCount() const { return FWarningCount; }
    uint32_t LastQueryDuration() const { return FLastQueryDuration; }
    uint32_t LastQueryNetworkDuration() const { return FLastQueryNetworkDuration; }
    int ResultCount() const { return FResultCount; }
    uint32_t LastErrorCode() { return GetLastErrorCode(); }
    QString LastErrorMsg() { return GetLastErrorMsg(); }

    // --- Threads ---------------------------------------------------------------------------
    // The query thread that holds the connection, or null.
    QThread* LockedByThread() const;
    // Called by a query thread with itself before it sends a statement (waits while another
    // thread holds the connection or a statement of another thread runs) and with null after it.
    virtual void SetLockedByThread(QThread* Value);

    // --- Logging and events ----------------------------------------------------------------
    // The one entry for log lines. Without an OnLog handler nothing happens.
    void Log(TDBLogCategory Category, const QString& Msg);
    QString LogPrefix() const { return FLogPrefix; }
    void SetLogPrefix(const QString& Value) { FLogPrefix = Value; }
    const TDBLogEvent& OnLog() const { return FOnLog; }
    void SetOnLog(TDBLogEvent Value) { FOnLog = std::move(Value); }
    const TDBEvent& OnConnected() const { return FOnConnected; }
    void SetOnConnected(TDBEvent Value) { FOnConnected = std::move(Value); }
    const TDBEvent& OnDatabaseChanged() const { return FOnDatabaseChanged; }
    void SetOnDatabaseChanged(TDBEvent Value) { FOnDatabaseChanged = std::move(Value); }
    const TDBEvent& OnObjectnamesChanged() const { return FOnObjectnamesChanged; }
    void SetOnObjectnamesChanged(TDBEvent Value) { FOnObjectnamesChanged = std::move(Value); }

    // --- Server information ----------------------------------------------------------------
    QString ServerOS() const { return FServerOS; }
    QString ServerVersionUntouched() const { return FServerVersionUntouched; }
    QString RealHostname() const { return FRealHostname; }
    QString QuoteChars() const { return FQuoteChars; }
    bool IsUnicode() const { return FIsUnicode; }
    bool IsSSL() const { return FIsSSL; }
    uint32_t ConnectionStarted() const { return FConnectionStarted; }
    QStringList& Favorites() { return FFavorites; }
    const TDBDatatypeArray& Datatypes() const { return FDatatypes; }
    TDBDatatypeArray& Datatypes() { return FDatatypes; }

    // The version as a number: major * 10000 + minor * 100 + patch (MS SQL: major * 100 +
    // minor); 0 for a text without version. Computed from ServerVersionUntouched on every call.
    int ServerVersionInt() const;
    QString ServerVersionStr() const;
    int NdbClusterVersionInt() const;

    // The current database (PostgreSQL: the current schema). SetDatabase selects another one.
    QString Database() const { return FDatabase; }
    void SetDatabase(const QString& Value);
    // Notices a statement at the start of SQL that changes the current database.
    virtual void TrackDatabaseSwitch(const QString& SQL);

    // The server's id of this session, read once (0 while it cannot be read).
    int64_t ThreadId() { return GetThreadId(); }
    QString CharacterSet() { return GetCharacterSet(); }
    void SetCharacterSet(const QString& Value) { DoSetCharacterSet(Value); }

    // Looks up a data type in the connection's type table: the row whose name (or one of its
    // other names) matches the longest start of DataType. With DeleteFromSource the matched
    // name is cut from DataType.
    TDBDatatype GetDatatypeByName(QString& DataType, bool DeleteFromSource, const QString& Identifier = QString());
    // The first row whose native type list holds NativeType (PostgreSQL type OIDs).
    TDBDatatype GetDatatypeByNativeType(int NativeType, const QString& Identifier = QString());

    // --- SQL dialect -----------------------------------------------------------------------
    QString QuoteIdent(const QString& Identifier, bool AlwaysQuote = true, QChar Glue = QChar()) override;
    QString DeQuoteIdent(const QString& Identifier, QChar Glue = QChar()) const;
    QString QuotedDbAndTableName(const QString& DB, const QString& Obj);
    QString EscapeString(const QString& Text, bool ProcessJokerChars = false, bool DoQuote = true) override;
    QString UnescapeString(const QString& Text) const;
    QString GetSQLSpecifity(TSQLSpecifityId Specifity) const { return FSQLSpecifities[Specifity]; }
    QString ApplyLimitClause(const QString& QueryType, const QString& QueryBody, int64_t Limit, int64_t Offset) const;
    // The ESCAPE clause that a LIKE with escaped wildcards needs on this server (empty where
    // the backslash already is the LIKE escape character). Callers append it on every kind.
    QString LikeClauseTail();
    QString GetDateTimeValue(const QString& Input, TDBDatatypeIndex Datatype) const;
    // "yyyy-mm-dd hh:nn:ss" at the start of Str; an invalid date-time when there is none or it
    // names no real date and time.
    static QDateTime ParseDateTime(const QString& Str);

    // The session's sql_mode holds NO_BACKSLASH_ESCAPES (MySQL kinds): string literals are then
    // escaped by doubling quotes, since a backslash would end nothing and stay in the value.
    // The MySQL connection keeps it up to date after connecting and after SET statements.
    bool NoBackslashEscapes() const { return FNoBackslashEscapes; }
    void SetNoBackslashEscapes(bool Value) { FNoBackslashEscapes = Value; }
    // Sets NoBackslashEscapes from a sql_mode text (a comma-separated list of modes).
    void ApplySqlMode(const QString& SqlMode);
    // How this connection's SQL texts are read when password literals are looked for.
    TSQLTextRules SQLTextRules() const;

    // --- Server catalog (server_catalog.cpp) ---------------------------------------------------
    // Answers about the server, most of them read on first use and kept until the connection
    // closes or reconnects (ResetServerInfoCache). The catalogs marked "pinged" log their lcDebug
    // line and ping with reconnect on every access.

    // A prefetched result whose SQL text is SQL, rewound; else a new query that runs SQL now.
    // Raises EDatabaseError for a server error.
    std::shared_ptr<TDBQuery> GetResults(const QString& SQL);
    // The texts of one column over all rows (empty for no rows).
    QStringList GetCol(const QString& SQL, int Column = 0);
    // The first row's text of a column, empty for no rows; by index or by name.
    QString GetVar(const QString& SQL, int Column = 0);
    QString GetVar(const QString& SQL, const QString& Column);

    // Pinged. The table engines that the server supports (MySQL kinds; empty on other kinds) and
    // the default one. Without SHOW ENGINES (old servers): MyISAM, MRG_MyISAM, HEAP and those
    // that a have_... session variable reports.
    virtual QStringList TableEngines();
    QString TableEngineDefault();
    // Pinged. Collation, Charset, Id, Default, Compiled, Sortlen, on its first row; null on
    // PostgreSQL and on MySQL servers below 4.1 (or when it cannot be read).
    virtual std::shared_ptr<TDBQuery> CollationTable();
    QStringList CollationList();
    // Pinged. Charset and Description; null on MySQL servers below 4.1 (or when unreadable).
    virtual std::shared_ptr<TDBQuery> CharsetTable();
    // "Description (Charset)" per row.
    QStringList CharsetList();
    // The session variables (name in column 0, value in column 1) on their first row; Refresh
    // reads them again.
    std::shared_ptr<TDBQuery> GetSessionVariables(bool Refresh);
    // Pinged. The session's user and host as the server sees them.
    QString CurrentUserHostCombination();

    // Seconds since the connection was made, 0 when not active.
    int ConnectionUptime() const;
    // The server's uptime in seconds; -1 when the server told none.
    int ServerUptime() const;
    // The server's time now; invalid when the server told none.
    QDateTime ServerNow() const;

    // The largest statement the server takes, in bytes: max_allowed_packet on MySQL kinds (when
    // the server reports no positive value an lcError line says that 1 MiB is assumed), else 1 MiB.
    virtual int64_t MaxAllowedPacket();
    // The number of tables of database DB in use (0 where the server cannot tell).
    int GetLockedTableCount(const QString& DB);
    // Whether two table names name the same table: exactly with lower_case_table_names 0,
    // otherwise (and on MS SQL and PostgreSQL) without regard to letter case.
    bool IdentifierEquals(const QString& Ident1, const QString& Ident2);
    // The number of rows of a table (an estimate where the server keeps only one). Raises
    // EDatabaseError.
    virtual int64_t GetRowCount(const TDBObjectIdentity& Obj);
    // Drops a table, view, routine, trigger or event in the database it lives in, whatever
    // database is current. Raises EDatabaseError.
    virtual void DropObject(const TDBObjectIdentity& Obj);
    // Shows the EXPLAIN output of SQL, run in DatabaseName, on the analyzer page in the browser
    // (MySQL kinds; other kinds show "Not implemented for this DBMS"). False when nothing opened.
    virtual bool ExplainAnalyzer(const QString& SQL, const QString& DatabaseName);
    // "Name=Value" lines about the connection for the status display. No line carries a password.
    QStringList ConnectionInfo();
    // Bytes of the client library as text: UTF-8 when IsUnicode, else windows-1252.
    QString ClientTextToUnicode(const QByteArray& Text) const;

    // Frees the cached server information (and, with IncludeDBObjects, the object lists) and
    // forgets the thread id.
    void ResetServerInfoCache(bool IncludeDBObjects);
    // Frees the prefetched results.
    void PurgePrefetchResults();

protected:
    // --- Operations of the server kinds ------------------------------------------------------
    // Connect or disconnect; runs under the connection lock. Connecting calls PrepareConnect
    // before contacting the server and FinishConnect after reading the server information.
    virtual void DoSetActive(bool Value) = 0;
    // Checks the session (a lost one: Active := False, and with Reconnect Active := True);
    // answers Active. The keep-alive restart is done by Ping.
    virtual bool DoPing(bool Reconnect) = 0;
    // Sends the text after the common steps of Query (waiting, ping, log, counters reset):
    // forgets the previously kept results, sends, fills the counters and the kept results,
    // calls TrackDatabaseSwitch, sets FResultCount; on a server error RaiseQueryError.
    virtual void DoQuery(const QString& SQL, bool DoStoreResult, TDBLogCategory LogCategory) = 0;
    virtual uint32_t GetLastErrorCode() = 0;
    virtual QString GetLastErrorMsg() = 0;
    // Reads the server's id of the session (the connection is active).
    virtual int64_t FetchThreadId() = 0;
    virtual int64_t GetThreadId();
    virtual QString GetCharacterSet() { return QString(); }
    virtual void DoSetCharacterSet(const QString& Value) {}
    // The statement that reads the session id, empty where the client library tells it.
    QString ThreadIdQuery() const;

    // A new, empty query object of the connection's server kind (GetLastResults and GetResults
    // fill it); null without parameters.
    virtual std::unique_ptr<TDBQuery> NewQuery();
    // The lines of ConnectionInfo about the client library and the server's status, appended
    // after the common ones while the connection is active. The base adds none.
    virtual void AppendClientInfo(QStringList& Info);

    // Steps every connect runs before and after talking to the server.
    virtual void PrepareConnect();
    virtual void FinishConnect();
    // Sets the snippets of the server kind before connecting (spEmptyTable to spFuncCeil,
    // spLockedTables emptied), and those that depend on the server version after connecting.
    void AssignConnectSpecifities();
    void AssignVersionSpecifities();

    // The common end of a disconnect, after the kind closed its handle: Active False, the
    // cached server information freed (object lists stay), ConnectionStarted 0, the log line.
    void FinishDisconnect();
    // Logs LastErrorMsg at lcError and raises it as EDatabaseError.
    [[noreturn]] void RaiseQueryError(uint32_t ErrorCode);
    // Restarts the keep-alive countdown (on the main thread).
    void RestartKeepAliveTimer();
    QTimer* KeepAliveTimer() const { return FKeepAliveTimer; }
    // Raises Event with the connection and Database on the main thread.
    void FireEvent(TDBEvent TDBConnection::*Event, const QString& Database);
    // Seconds since some fixed point, for ConnectionStarted.
    static uint32_t TickCountSeconds();

    // Connection lock (recursive per thread). Acquire waits while another thread holds the
    // connection; on the main thread the wait keeps serving the main-thread queue.
    void AcquireConnection(bool LogWaiting);
    void ReleaseConnection();
    bool TryAcquireConnection();
    class TConnectionUse {
    public:
        TConnectionUse(TDBConnection& Connection, bool LogWaiting) : FConnection(Connection) { FConnection.AcquireConnection(LogWaiting); }
        ~TConnectionUse() { FConnection.ReleaseConnection(); }
        TConnectionUse(const TConnectionUse&) = delete;
        TConnectionUse& operator=(const TConnectionUse&) = delete;

    private:
        TDBConnection& FConnection;
    };

    // --- Fields --------------------------------------------------------------------------------
    bool FActive = false;
    uint32_t FConnectionStarted = 0;
    int32_t FServerUptime = -1;
    QString FServerDateTimeOnStartup;
    TConnectionParameters* FParameters = nullptr;
    bool FLoginPromptDone = false;
    QString FDatabase;
    std::unique_ptr<QStringList> FAllDatabases;
    QString FLogPrefix;
    TDBLogEvent FOnLog;
    TDBEvent FOnConnected;
    TDBEvent FOnDatabaseChanged;
    TDBEvent FOnObjectnamesChanged;
    int64_t FRowsFound = 0;
    int64_t FRowsAffected = 0;
    uint32_t FWarningCount = 0;
    QString FServerOS;
    QString FServerVersionUntouched;
    QString FRealHostname;
    uint32_t FLastQueryDuration = 0;
    uint32_t FLastQueryNetworkDuration = 0;
    QString FLastQuerySQL;
    bool FIsUnicode = false;
    bool FIsSSL = false;
    std::unique_ptr<QStringList> FTableEngines;
    QString FTableEngineDefault;
    std::shared_ptr<TDBQuery> FCollationTable;
    std::shared_ptr<TDBQuery> FCharsetTable;
    std::shared_ptr<TDBQuery> FSessionVariables;
    std::unique_ptr<QStringList> FInformationSchemaObjects;
    TDatabaseCache FDatabaseCache;
    int FResultCount = 0;
    uint32_t FStatementNum = 0;
    QString FCurrentUserHostCombination;
    QChar FQuoteChar = QLatin1Char('`');
    QString FQuoteChars = QStringLiteral("`\"");
    TDBDatatypeArray FDatatypes;
    int64_t FThreadID = 0;
    std::array<QString, SQLSpecifityCount> FSQLSpecifities;
    QTimer* FKeepAliveTimer = nullptr; // owned (child object)
    bool FKeepAliveHandlerSet = false;
    QStringList FFavorites;
    std::vector<std::shared_ptr<TDBQuery>> FPrefetchResults;
    bool FNoBackslashEscapes = false;

private:
    TNetTypeGroup Kind() const;
    // Puts EscChar before every occurrence of Char1..Char4 (CR, LF and #0 written as r, n, 0).
    static QString escChars(const QString& Text, QChar EscChar, QChar Char1, QChar Char2, QChar Char3, QChar Char4);

    // The lock behind LockedByThread.
    mutable std::mutex FLockMutex;
    QThread* FLockOwner = nullptr; // thread that runs on the connection now
    int FLockDepth = 0;
    QThread* FLockedByThread = nullptr; // the query thread's mark
};
