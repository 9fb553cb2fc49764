#pragma once
// TPgConnection: the connection to PostgreSQL servers over TCP/IP, through libpq, which pg_api
// loads at run time. A session connects to one database; what the rest of the system calls the
// current database is the current schema (the first schema of the search path).
//
// Rules of this connection:
// - Texts travel as UTF-8 both ways: the session asks the server for client_encoding UTF8.
// - SSL: a session that wants SSL requires it (sslmode require), and with a CA certificate set
//   the server's certificate is verified against it (verify-ca); the session's key and
//   certificate files go to libpq. A session without SSL keeps libpq's default.
// - COPY ... FROM STDIN and COPY ... TO STDOUT have no data source or sink in this client: such a
//   statement is ended and reported as an error.
// - Ping checks the session's state as well as the round trip, so a session that the server
//   ended is noticed (and reconnected) before the next statement is sent.
// - The password travels only inside the connection information given to libpq; it is never
//   logged.
#include "database/db_connection.h"
#include "database/pg_api.h"

#include <QByteArray>
#include <QString>
#include <vector>

class TPgConnection : public TDBConnection {
public:
    explicit TPgConnection(QObject* AOwner = nullptr);
    ~TPgConnection() override;

    // libpq's connection; null while closed.
    PGconn* Handle() const { return FHandle; }
    // The result sets kept by the last Query (null where a query took one over).
    const std::vector<PGresult*>& LastRawResults() const { return FLastRawResults; }
    // Hands the Index-th kept result over to the caller (who clears it); null when there is none.
    PGresult* TakeLastRawResult(int Index);

    // The connection information text given to libpq for the session's parameters: keys
    // separated by a blank, each value in single quotes with backslash and quote escaped.
    QString ConnectionInfoText() const;
    // One value of the connection information, quoted the way libpq reads it.
    static QString QuoteConnectionValue(const QString& Value);

protected:
    void DoSetActive(bool Value) override;
    bool DoPing(bool Reconnect) override;
    void DoQuery(const QString& SQL, bool DoStoreResult, TDBLogCategory LogCategory) override;
    uint32_t GetLastErrorCode() override;
    QString GetLastErrorMsg() override;
    int64_t FetchThreadId() override;
    void PrepareConnect() override;
    void AppendClientInfo(QStringList& Info) override;

private:
    void Connect();
    void Disconnect();
    void FreeLastRawResults();
    // The first cell of the first result of SQL, run through Query; false when there is none.
    bool ReadFirstCell(const QString& SQL, QString& Value);
    // Takes and clears every result still pending on the session.
    void DrainResults();
    // Ends a COPY state that the session entered; returns the error to report.
    QString EndCopy(PGresult* Result);
    [[noreturn]] void RaiseError(const QString& Msg);

    PGconn* FHandle = nullptr;
    const TPgLibrary* FLib = nullptr;
    std::vector<PGresult*> FLastRawResults;
};
