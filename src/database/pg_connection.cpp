// The PostgreSQL connection: connecting through libpq, the session set-up after connecting,
// statements with several results, COPY states, errors and the keep-alive check.
#include "database/pg_connection.h"

#include "foundation/translation.h"

#include <QElapsedTimer>
#include <QFile>

namespace {

// The notice that ends a COPY ... FROM STDIN on the server; the server reports it back in its
// error.
constexpr const char* CopyInRefusal = "COPY FROM STDIN is not supported by this client";

} // namespace

TPgConnection::TPgConnection(QObject* AOwner)
    : TDBConnection(AOwner)
{
    FQuoteChar = QLatin1Char('"');
    FQuoteChars = QStringLiteral("\"");
    FDatatypes.assign(std::begin(PgTypeTable), std::end(PgTypeTable));
}

TPgConnection::~TPgConnection()
{
    if (FActive || FHandle)
        SetActive(false);
    FreeLastRawResults();
    // The cached server information holds results of this library; free them while this
    // connection's kind is still known.
    ResetServerInfoCache(true);
}

// --- Connection information -------------------------------------------------------------------

QString TPgConnection::QuoteConnectionValue(const QString& Value)
{
    QString result;
    result.reserve(Value.size() + 2);
    result += QLatin1Char('\'');
    for (QChar c : Value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\''))
            result += QLatin1Char('\\');
        result += c;
    }
    result += QLatin1Char('\'');
    return result;
}

QString TPgConnection::ConnectionInfoText() const
{
    const TConnectionParameters* params = FParameters;
    if (!params)
        return QString();
    QString database = params->AllDatabasesStr();
    if (database.isEmpty())
        database = QStringLiteral("postgres");
    QStringList parts;
    auto add = [&parts](const char* Key, const QString& Value) {
        parts << QLatin1String(Key) + QLatin1Char('=') + QuoteConnectionValue(Value);
    };
    add("host", params->Hostname());
    add("port", QString::number(params->Port()));
    add("user", params->Username());
    add("password", params->Password());
    add("dbname", database);
    add("application_name", QStringLiteral("Brindlex"));
    // Every text of the session travels as UTF-8.
    add("client_encoding", QStringLiteral("UTF8"));
    if (params->WantSSL()) {
        // Encryption is required, never silently dropped; with a CA the server's certificate
        // must be signed by it.
        if (params->SSLCACertificate().isEmpty()) {
            add("sslmode", QStringLiteral("require"));
        } else {
            add("sslmode", QStringLiteral("verify-ca"));
            add("sslrootcert", params->SSLCACertificate());
        }
        if (!params->SSLPrivateKey().isEmpty())
            add("sslkey", params->SSLPrivateKey());
        if (!params->SSLCertificate().isEmpty())
            add("sslcert", params->SSLCertificate());
    }
    return parts.join(QLatin1Char(' '));
}

// --- Connecting ------------------------------------------------------------------------------------

void TPgConnection::PrepareConnect()
{
    FLib = PgLibrary();
    if (!FLib)
        FLib = &LoadPgLibrary([this](TDBLogCategory Category, const QString& Msg) { Log(Category, Msg); });
    TDBConnection::PrepareConnect();
}

void TPgConnection::DoSetActive(bool Value)
{
    if (Value && !FHandle)
        Connect();
    else if (!Value && FHandle)
        Disconnect();
}

void TPgConnection::Connect()
{
    PrepareConnect();
    if (!FParameters)
        throw EDatabaseError(_("No session parameters for this connection."));

    // The connection information asks for UTF-8, so every text is UTF-8 from the first
    // statement on.
    FIsUnicode = true;
    const QByteArray info = ConnectionInfoText().toUtf8();
    FHandle = FLib->PQconnectdb(info.constData());
    if (!FHandle)
        throw EDatabaseError(TranslateFormat("Could not initialize %s.", FLib->FileName));
    if (FLib->PQstatus(FHandle) == CONNECTION_BAD) {
        const QString msg = LastErrorMsg();
        Log(lcError, msg);
        FConnectionStarted = 0;
        FLib->PQfinish(FHandle);
        FHandle = nullptr;
        throw EDatabaseError(msg, 0);
    }

    // A failure while the session is set up leaves the connection closed, not half open.
    try {
        FActive = true;
        FServerDateTimeOnStartup.clear();
        ReadFirstCell(QStringLiteral("SELECT NOW()"), FServerDateTimeOnStartup);
        FServerVersionUntouched.clear();
        ReadFirstCell(QStringLiteral("SELECT VERSION()"), FServerVersionUntouched);
        FConnectionStarted = TickCountSeconds();
        Log(lcInfo, TranslateFormat("Connected. Thread-ID: %d", ThreadId()));

        const int64_t timeoutMs = int64_t(FParameters->QueryTimeout()) * 1000;
        Query(QStringLiteral("SET statement_timeout TO ") + QString::number(timeoutMs), false, lcSQL);

        FServerUptime = -1;
        try {
            QString uptime;
            if (ReadFirstCell(QStringLiteral("SELECT EXTRACT(EPOCH FROM CURRENT_TIMESTAMP - pg_postmaster_start_time())::INTEGER"), uptime)) {
                bool ok = false;
                const int seconds = uptime.toInt(&ok);
                if (ok)
                    FServerUptime = seconds;
            }
        } catch (const EDatabaseError&) {
            FServerUptime = -1;
        }
        FinishConnect();
    } catch (...) {
        if (FHandle)
            Disconnect();
        throw;
    }

    if (!FDatabase.isEmpty()) {
        // A reconnect: select the schema of before again.
        const QString schema = FDatabase;
        FDatabase.clear();
        try {
            SetDatabase(schema);
        } catch (const EDatabaseError&) {
            FDatabase = schema;
            SetDatabase(QString());
        }
    }
}

void TPgConnection::Disconnect()
{
    FreeLastRawResults();
    FLib->PQfinish(FHandle);
    FHandle = nullptr;
    FinishDisconnect();
}

bool TPgConnection::DoPing(bool Reconnect)
{
    Log(lcDebug, _("Ping server ..."));
    if (!FActive)
        return false;
    bool lost = !FHandle;
    if (!lost) {
        lost = FLib->PQsendQuery(FHandle, "") != 1;
        if (!lost)
            DrainResults();
        // The round trip may look fine while the server has ended the session: the client
        // learns it only from the answer, and then marks the connection bad.
        if (!lost)
            lost = FLib->PQstatus(FHandle) != CONNECTION_OK;
    }
    if (lost) {
        DoSetActive(false);
        FActive = false;
        if (Reconnect)
            DoSetActive(true);
    }
    return FActive;
}

// --- Statements ------------------------------------------------------------------------------------

void TPgConnection::FreeLastRawResults()
{
    for (PGresult* res : FLastRawResults) {
        if (res)
            FLib->PQclear(res);
    }
    FLastRawResults.clear();
}

PGresult* TPgConnection::TakeLastRawResult(int Index)
{
    if (Index < 0 || Index >= int(FLastRawResults.size()))
        return nullptr;
    PGresult* res = FLastRawResults[Index];
    FLastRawResults[Index] = nullptr;
    return res;
}

QString TPgConnection::EndCopy(PGresult* Result)
{
    const ExecStatusType status = FLib->PQresultStatus(Result);
    if (!FLib->PQputCopyEnd || !FLib->PQgetCopyData || !FLib->PQfreemem) {
        // Without the calls that end a COPY the session cannot go on.
        Disconnect();
        return _("COPY FROM STDIN and COPY TO STDOUT are not supported by this client; the session was closed.");
    }
    if (status == PGRES_COPY_IN || status == PGRES_COPY_BOTH) {
        // The server answers with an error that quotes our reason.
        FLib->PQputCopyEnd(FHandle, CopyInRefusal);
        if (status == PGRES_COPY_IN)
            return QString();
    }
    char* buffer = nullptr;
    while (FLib->PQgetCopyData(FHandle, &buffer, 0) > 0) {
        FLib->PQfreemem(buffer);
        buffer = nullptr;
    }
    return _("COPY TO STDOUT is not supported by this client; the copied rows were discarded.");
}

void TPgConnection::DrainResults()
{
    while (FHandle) {
        PGresult* res = FLib->PQgetResult(FHandle);
        if (!res)
            break;
        if (FLib->PQresultStatus) {
            const ExecStatusType status = FLib->PQresultStatus(res);
            if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH)
                EndCopy(res);
        }
        FLib->PQclear(res);
    }
}

void TPgConnection::RaiseError(const QString& Msg)
{
    Log(lcError, Msg);
    throw EDatabaseError(Msg, 0);
}

void TPgConnection::DoQuery(const QString& SQL, bool DoStoreResult, TDBLogCategory LogCategory)
{
    if (!FHandle)
        throw EDatabaseError(_("Not connected."));
    // The session always talks UTF-8 (see Connect).
    const QByteArray text = SQL.toUtf8();
    FreeLastRawResults();
    FResultCount = 0;
    FRowsFound = 0;
    FRowsAffected = 0;
    FWarningCount = 0;

    QElapsedTimer timer;
    timer.start();
    const int sent = FLib->PQsendQuery(FHandle, text.constData());
    FLastQueryDuration = uint32_t(timer.elapsed());
    FLastQueryNetworkDuration = 0;
    if (sent != 1)
        RaiseError(LastErrorMsg());

    timer.restart();
    PGresult* res = FLib->PQgetResult(FHandle);
    FLastQueryNetworkDuration = uint32_t(timer.elapsed());

    QString error;
    while (res) {
        const int status = FLib->PQresultStatus ? int(FLib->PQresultStatus(res)) : -1;
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
            const QString copyError = EndCopy(res);
            FLib->PQclear(res);
            if (error.isEmpty())
                error = copyError;
            if (!FHandle)
                break;
            res = FLib->PQgetResult(FHandle);
            continue;
        }
        const bool failed = status >= 0 ? (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE)
                                        : *FLib->PQresultErrorMessage(res) != '\0';
        if (failed) {
            QString msg = LastErrorMsg();
            if (msg.isEmpty())
                msg = QString::fromUtf8(FLib->PQresultErrorMessage(res)).trimmed();
            if (msg.isEmpty())
                msg = _("Unknown error");
            // The server's error supersedes ours (a refused COPY FROM STDIN ends in one).
            error = msg;
            FLib->PQclear(res);
            break;
        }
        if (FLib->PQnfields(res) < 1) {
            bool ok = false;
            const qint64 affected = QByteArray(FLib->PQcmdTuples(res)).toLongLong(&ok);
            if (ok)
                FRowsAffected += affected;
            FLib->PQclear(res);
        } else {
            FRowsFound += FLib->PQntuples(res);
            if (DoStoreResult)
                FLastRawResults.push_back(res);
            else
                FLib->PQclear(res);
        }
        if (!error.isEmpty())
            break;
        res = FLib->PQgetResult(FHandle);
    }
    if (!error.isEmpty()) {
        // A failing statement ends the text; the results of the statements before it are
        // not handed out.
        FreeLastRawResults();
        DrainResults();
        // libpq quotes the failing line of the statement; a password it sets stays masked.
        RaiseError(MaskPasswordsInMessage(error, SQL, SQLTextRules()));
    }
    // A text that failed was rolled back as a whole, its SET search_path too; only a text that
    // ran can have switched the schema.
    TrackDatabaseSwitch(SQL);
    FResultCount = int(FLastRawResults.size());
}

bool TPgConnection::ReadFirstCell(const QString& SQL, QString& Value)
{
    Query(SQL, true, lcSQL);
    bool found = false;
    if (!FLastRawResults.empty() && FLastRawResults.front()) {
        PGresult* res = FLastRawResults.front();
        if (FLib->PQntuples(res) > 0 && FLib->PQnfields(res) > 0 && !FLib->PQgetisnull(res, 0, 0)) {
            Value = QString::fromUtf8(FLib->PQgetvalue(res, 0, 0), FLib->PQgetlength(res, 0, 0));
            found = true;
        }
    }
    FreeLastRawResults();
    FResultCount = 0;
    return found;
}

// --- Errors and session id ---------------------------------------------------------------------

uint32_t TPgConnection::GetLastErrorCode()
{
    if (!FHandle || !FLib)
        return uint32_t(CONNECTION_BAD);
    return uint32_t(FLib->PQstatus(FHandle));
}

QString TPgConnection::GetLastErrorMsg()
{
    if (!FHandle || !FLib)
        return QString();
    return QString::fromUtf8(FLib->PQerrorMessage(FHandle)).trimmed();
}

int64_t TPgConnection::FetchThreadId()
{
    if (!FHandle)
        return 0;
    return FLib->PQbackendPID(FHandle);
}

void TPgConnection::AppendClientInfo(QStringList& Info)
{
    if (!FLib || !FLib->PQlibVersion)
        return;
    Info << TranslateFormat("Client version (%s)", FLib->FileName) + QLatin1Char('=')
            + PgLibraryVersionText(FLib->PQlibVersion());
}
