#pragma once
// TMySQLConnection: the connection to MySQL, MariaDB and servers that speak their protocol,
// through the client library that mysql_api loads at run time. TCP/IP and the Unix socket (the
// local form of the named pipe network type) are served here.
//
// Safety rules of this connection:
// - LOCAL INFILE: the library gets our own handler, which serves a file only while the caller
//   has granted exactly that file for the statement it runs (the text import); any other file a
//   server asks for is refused. A library without a settable handler gets LOCAL INFILE switched
//   off.
// - SSL: a session that wants SSL never falls back to a plain connection, and with a CA
//   certificate set the server's certificate and host name are verified.
// - Statements that set the password of an expired account are logged with "********" in place
//   of the password, and the new password never appears in an error line either.
#include "database/db_connection.h"
#include "database/mysql_api.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

// The expired-password dialog. The dialog layer installs the handler; it runs on the main
// thread with the server's message as Heading and answers true (and the NewPassword) for OK,
// false for Cancel. Without a handler the connect fails with the server's error.
struct TPasswordChangeRequest {
    QString Heading;
    QString NewPassword;
};
using TPasswordChangeHandler = std::function<bool(TPasswordChangeRequest& Request)>;
TPasswordChangeHandler& PasswordChangeHandler();

class TMySQLConnection : public TDBConnection {
public:
    explicit TMySQLConnection(QObject* AOwner = nullptr);
    ~TMySQLConnection() override;

    // The client library's handle; null while closed.
    MYSQL* Handle() const { return FHandle; }
    // The result sets kept by the last Query (null where a query took one over).
    const std::vector<MYSQL_RES*>& LastRawResults() const { return FLastRawResults; }
    // Hands the Index-th kept result over to the caller (who frees it); null when there is none.
    MYSQL_RES* TakeLastRawResult(int Index);

    void SetLockedByThread(QThread* Value) override;

    // Grants the server LOCAL INFILE reads of exactly FileName for the statements run until
    // RevokeLocalInfile (the text import); the server must name the file as given here.
    void GrantLocalInfile(const QString& FileName);
    void RevokeLocalInfile();
    // Whether the loaded library lets the connection serve LOCAL INFILE at all.
    bool LocalInfileAvailable() const;

    // Client texts (SQL, names, cells) in the connection's character set: UTF-8 when IsUnicode,
    // else windows-1252.
    QString DecodeClientText(const char* Data, qsizetype Length) const;
    QByteArray EncodeClientText(const QString& Text) const;

protected:
    void DoSetActive(bool Value) override;
    bool DoPing(bool Reconnect) override;
    void DoQuery(const QString& SQL, bool DoStoreResult, TDBLogCategory LogCategory) override;
    uint32_t GetLastErrorCode() override;
    QString GetLastErrorMsg() override;
    int64_t FetchThreadId() override;
    QString GetCharacterSet() override;
    void DoSetCharacterSet(const QString& Value) override;
    void PrepareConnect() override;
    void FinishConnect() override;
    // The client library's version and the server's status line, split into its values.
    void AppendClientInfo(QStringList& Info) override;

private:
    void Connect();
    void Disconnect();
    // Sets the options of a fresh handle: SSL, plugin folder, LOCAL INFILE.
    void SetConnectOptions();
    void ChangeExpiredPassword(const EDatabaseError& Error);
    // Runs a statement that sets the password Secret: its log line and LastQuerySQL show the
    // statement with the password literal masked, and error texts show "********" for Secret.
    void QueryMasked(const QString& SQL, const QString& Secret);
    void ReadServerInformation();
    void FreeLastRawResults();
    // Keeps NoBackslashEscapes in step with the session after a text ran.
    void UpdateSqlModeAfterQuery(const QString& SQL, bool Failed);
    // The text of the first cell of a statement's first row (raw, not logged; for state reads).
    bool ReadSingleValue(const QString& SQL, QString& Value);

    static int LocalInfileInit(void** Ptr, const char* FileName, void* UserData);
    static int LocalInfileRead(void* Ptr, char* Buf, unsigned int BufLen);
    static void LocalInfileEnd(void* Ptr);
    static int LocalInfileError(void* Ptr, char* ErrorMsg, unsigned int ErrorMsgLen);

    MYSQL* FHandle = nullptr;
    const TMySQLLibrary* FLib = nullptr;
    std::vector<MYSQL_RES*> FLastRawResults;
    // A password being set: error texts show "********" instead.
    QString FSecretInFlight;
    bool FSqlModeStale = false;

    mutable std::mutex FInfileMutex;
    QString FInfileGrant;
};
