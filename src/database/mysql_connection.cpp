// The MySQL/MariaDB connection: connecting over TCP/IP or the Unix socket, the session set-up
// after connecting, statements with several results, errors, and the expired-password change.
#include "database/mysql_connection.h"

#include "database/ansi_codepage.h"
#include "database/db_query.h"
#include "foundation/format.h"
#include "foundation/number_helpers.h"
#include "foundation/translation.h"
#include "platform/main_thread_queue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <cstring>

// Drives a MySQL or MariaDB session through the client library functions held in FLib. Connect
// prepares a handle, logs in, settles thread id and character set and then reads the server's
// facts; Disconnect frees kept results and closes the handle. Statements go through DoQuery, which
// drains every result and keeps the raw ones in FLastRawResults until they are taken over or the
// next statement frees them. FStatementNum, FIsUnicode and the tracked SQL mode are shared state
// that shapes error texts, text conversion and literals. Static callbacks serve local files,
// limited to the granted name.
TPasswordChangeHandler& PasswordChangeHandler()
{
    static TPasswordChangeHandler handler;
    return handler;
}

namespace {

// CLIENT_CAN_HANDLE_EXPIRED_PASSWORDS lets an account with an expired password log in at all,
// which ChangeExpiredPassword depends on; CLIENT_MULTI_STATEMENTS is why DoQuery has to loop over
// results.
constexpr unsigned long BaseClientFlags = CLIENT_LOCAL_FILES | CLIENT_PROTOCOL_41 | CLIENT_INTERACTIVE
    | CLIENT_MULTI_STATEMENTS | CLIENT_CAN_HANDLE_EXPIRED_PASSWORDS; // 0x410680
// Stops the build if the headers yield other bits: 0x80 + 0x200 + 0x400 + 0x10000 + 0x400000 =
// 0x410680.
static_assert(BaseClientFlags == 0x410680);

// The error number of an account whose password has expired.
constexpr uint32_t ER_MUST_CHANGE_PASSWORD_CODE = 1820;

// A file path for the client library: the file system's encoding.
QByteArray PathBytes(const QString& Path)
{
    return QFile::encodeName(Path);
}

// Turns an empty setting into null, which the library reads as "not given". The pointer leads into
// Bytes, so the array must stay alive until the library call returns.
const char* OrNull(const QByteArray& Bytes)
{
    return Bytes.isEmpty() ? nullptr : Bytes.constData();
}

// State of one file transfer, created by LocalInfileInit and deleted by LocalInfileEnd. The
// callbacks can only return a number, so the text waits in Error until LocalInfileError fetches
// it.
struct TLocalInfileState {
    QFile File;
    QString Error;
};

} // namespace

TMySQLConnection::TMySQLConnection(QObject* AOwner)
    : TDBConnection(AOwner)
{
    FQuoteChar = QLatin1Char('`');
    FQuoteChars = QStringLiteral("`\"");
    // Copies the entries, so that FinishConnect can change HasLength without touching
    // MySQLTypeTable.
    FDatatypes.assign(std::begin(MySQLTypeTable), std::end(MySQLTypeTable));
}

TMySQLConnection::~TMySQLConnection()
{
    // The session has to be closed here, because once the base destructor runs, virtual calls no
    // longer reach this class. FHandle is tested too, as a handle can exist while FActive is still
    // False.
    if (FActive || FHandle)
        SetActive(false);
    // For a connection that was never opened the list is empty, so FLib is not used.
    FreeLastRawResults();
    // The cached server information holds results of this library; free them while it is loaded.
    ResetServerInfoCache(true);
}

// --- Client texts ----------------------------------------------------------------------------------

QString TMySQLConnection::DecodeClientText(const char* Data, qsizetype Length) const
{
    // A null pointer gives a null QString, so ReadSingleValue can pass on an SQL NULL without a
    // special case.
    if (!Data)
        return QString();
    // FIsUnicode follows the last successful DoSetCharacterSet; for another character set than
    // UTF-8 the bytes are read as code page 1252.
    if (FIsUnicode)
        return QString::fromUtf8(Data, Length);
    return DecodeCp1252(Data, Length);
}

QByteArray TMySQLConnection::EncodeClientText(const QString& Text) const
{
    // Must branch the same way as DecodeClientText, or text sent to the server would come back
    // changed.
    if (FIsUnicode)
        return Text.toUtf8();
    return EncodeCp1252(Text);
}

// --- Connecting ------------------------------------------------------------------------------------

void TMySQLConnection::PrepareConnect()
{
    // Comes before any handle exists, so a library that fails to load leaves nothing to release.
    FLib = &LoadMySQLLibrary([this](const QString& Msg) { Log(lcDebug, Msg); });
    TDBConnection::PrepareConnect();
}

void TMySQLConnection::DoSetActive(bool Value)
{
    // Decides by the handle and not by FActive, so a second call in the same direction does
    // nothing, and a session that is only half set up can still be closed.
    if (Value && !FHandle)
        Connect();
    else if (!Value && FHandle)
        Disconnect();
}

// Has to run between mysql_init and mysql_real_connect, since these options take effect at login.
// It may throw; Connect then closes the handle.
void TMySQLConnection::SetConnectOptions()
{
    // The program's own plugin folder, only where the program brings one; otherwise the
    // library keeps its own folder, where the system's authentication plugins are.
    const QString pluginDir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("plugins"));
    if (QCoreApplication::instance() && QDir(pluginDir).exists()) {
        const QByteArray dir = PathBytes(pluginDir);
        if (FLib->mysql_options(FHandle, mysql_option(FLib->OptPluginDir), dir.constData()) != 0)
            throw EDatabaseError(TranslateFormat("Plugin directory %s could not be set.", pluginDir));
    }

    // LOCAL INFILE only through our own handler, which serves nothing but a granted file.
    if (FLib->mysql_set_local_infile_handler) {
        // The connection passes itself as user data, and LocalInfileInit casts it back to read the
        // grant, so it must live as long as the handle.
        FLib->mysql_set_local_infile_handler(FHandle, &LocalInfileInit, &LocalInfileRead, &LocalInfileEnd, &LocalInfileError, this);
        const unsigned int on = 1;
        FLib->mysql_options(FHandle, mysql_option(FLib->OptLocalInfile), &on);
    } else {
        // Connect drops CLIENT_LOCAL_FILES in the same case, so option and login flag agree.
        const unsigned int off = 0;
        FLib->mysql_options(FHandle, mysql_option(FLib->OptLocalInfile), &off);
    }
}

void TMySQLConnection::Connect()
{
    // With 0 GetLastErrorMsg returns the bare message; a failed login should not be shown as an
    // SQL error of some statement.
    FStatementNum = 0;
    PrepareConnect();

    TConnectionParameters* params = FParameters;
    if (!params)
        throw EDatabaseError(_("No session parameters for this connection."));

    FHandle = FLib->mysql_init(nullptr);
    if (!FHandle)
        throw EDatabaseError(TranslateFormat("Could not initialize %s.", FLib->FileName));

    // Steps before the server answers: a failure releases the handle and leaves Active False.
    QString host;
    QString socket;
    unsigned int port = unsigned(params->Port());
    unsigned long flags = BaseClientFlags;
    if (!FLib->mysql_set_local_infile_handler)
        flags &= ~CLIENT_LOCAL_FILES;
    if (params->Compressed())
        flags |= CLIENT_COMPRESS;
    if (params->WantSSL())
        flags |= CLIENT_SSL;
    // Everything that can throw between mysql_init and the login stands in this block, including
    // the unsupported connection types, so that the handle is closed in one place.
    try {
        switch (params->NetType()) {
        case ntMySQL_TCPIP: {
            host = params->Hostname();
            if (params->WantSSL()) {
                const QByteArray key = PathBytes(params->SSLPrivateKey());
                const QByteArray cert = PathBytes(params->SSLCertificate());
                const QByteArray ca = PathBytes(params->SSLCACertificate());
                const QByteArray cipher = params->SSLCipher().toLatin1();
                FLib->mysql_ssl_set(FHandle, OrNull(key), OrNull(cert), OrNull(ca), nullptr, OrNull(cipher));
                // Encryption is required, never silently dropped; with a CA the server's
                // certificate and name are checked against it.
                const bool verify = !ca.isEmpty();
                // A MySQL 8 library has OptSslMode 35 and takes this way; with MariaDB's it is -1
                // and the two switches below are used. A session with a CA file gets mode 5, one
                // without gets mode 3.
                if (FLib->OptSslMode >= 0) {
                    const unsigned int mode = verify ? 5 /* VERIFY_IDENTITY */ : 3 /* REQUIRED */;
                    FLib->mysql_options(FHandle, mysql_option(FLib->OptSslMode), &mode);
                } else {
                    // The library reads the value through a pointer, so the variable must have the
                    // type the option expects: my_bool here, unsigned int for the mode above.
                    const my_bool on = 1;
                    if (FLib->OptSslEnforce >= 0)
                        FLib->mysql_options(FHandle, mysql_option(FLib->OptSslEnforce), &on);
                    if (verify && FLib->OptSslVerifyServerCert >= 0)
                        FLib->mysql_options(FHandle, mysql_option(FLib->OptSslVerifyServerCert), &on);
                }
                Log(lcInfo, _("SSL parameters successfully set."));
            }
            break;
        }
        case ntMySQL_NamedPipe:
            // The local socket: the session's host name field holds its path.
            host = QStringLiteral("localhost");
            // The client library uses a Unix socket only for the host "localhost", therefore the
            // path goes into its own variable and not into host.
            socket = params->Hostname();
            break;
        case ntMySQL_SSHtunnel:
            throw EDatabaseError(_("SSH tunnels are not available in this build."));
        default:
            throw EDatabaseError(TranslateFormat("Unhandled connection type (%d)", int(params->NetType())));
        }
        SetConnectOptions();
    } catch (...) {
        FLib->mysql_close(FHandle);
        // A null handle lets the next DoSetActive(true) try again; a stale one would look like an
        // open session.
        FHandle = nullptr;
        throw;
    }

    // The bytes are kept in named arrays because the call below receives bare pointers into them;
    // temporaries would be gone too early.
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray userBytes = params->Username().toUtf8();
    const QByteArray passwordBytes = params->Password().toUtf8();
    const QByteArray socketBytes = PathBytes(socket);
    // No database is passed at login; after a reconnect the earlier one is selected further below,
    // where a failure does not cost the session.
    MYSQL* connected = FLib->mysql_real_connect(FHandle, OrNull(hostBytes), userBytes.constData(), passwordBytes.constData(),
        nullptr, port, OrNull(socketBytes), flags);
    if (!connected) {
        // The message belongs to the handle, so it is fetched before mysql_close.
        const QString msg = LastErrorMsg();
        Log(lcError, msg);
        FConnectionStarted = 0;
        FLib->mysql_close(FHandle);
        FHandle = nullptr;
        throw EDatabaseError(msg, 0);
    }
    // The server's status after the handshake already tells how literals are written.
    UpdateSqlModeAfterQuery(QString(), false);

    FActive = true;
    // Pings without reconnecting: a server that accepted the login but dropped the session at once
    // is noticed here, because DoPing then closes it.
    Ping(false);
    if (!FActive) {
        throw EDatabaseError(TranslateFormat(
            "Connection closed immediately after it was established. This is mostly caused by an \"%s\" server variable which has errors in itself, or your user account does not have the required privileges for it to run.\n\nYou may ask someone with SUPER privileges\n* either to fix the \"%s\" variable,\n* or to grant you missing privileges.",
            QStringLiteral("init_connect"), QStringLiteral("init_connect")));
    }

    // The id is fetched with a statement, and an account with an expired password is refused at
    // its first statement with error 1820, not at login.
    try {
        ThreadId();
    } catch (const EDatabaseError& E) {
        // The number may stand in the exception or only in the library's error state, so the error
        // is passed on only if neither holds 1820.
        if (E.ErrorCode() != ER_MUST_CHANGE_PASSWORD_CODE && LastErrorCode() != ER_MUST_CHANGE_PASSWORD_CODE)
            throw;
        ChangeExpiredPassword(E);
    }
    Log(lcInfo, TranslateFormat("Connected. Thread-ID: %d", ThreadId()));

    try {
        // Servers without utf8mb4 get the older utf8. If both fail the errors are only logged, and
        // the session goes on with the character set it has.
        SetCharacterSet(QStringLiteral("utf8mb4"));
    } catch (const EDatabaseError& E) {
        Log(lcError, E.Message());
        try {
            SetCharacterSet(QStringLiteral("utf8"));
        } catch (const EDatabaseError& E2) {
            Log(lcError, E2.Message());
        }
    }
    Log(lcInfo, _("Characterset") + QStringLiteral(": ") + CharacterSet());

    FConnectionStarted = TickCountSeconds();
    // Forgets the uptime of an earlier session; -1 remains if the status list gives no readable
    // number.
    FServerUptime = -1;
    ReadServerInformation();

    if (!FDatabase.isEmpty()) {
        // A reconnect: select the database of before again.
        const QString db = FDatabase;
        FDatabase.clear();
        try {
            SetDatabase(db);
        } catch (const EDatabaseError&) {
            FDatabase = db;
            SetDatabase(QString());
        }
    }
    FinishConnect();
}

void TMySQLConnection::ReadServerInformation()
{
    // Runs a statement and returns its first result, now owned by the caller. Null means there was
    // no result set, and the blocks below then leave their members as they were.
    auto firstResult = [this](const QString& SQL) -> std::unique_ptr<TDBQuery> {
        Query(SQL, true);
        auto results = GetLastResults();
        if (results.empty())
            return nullptr;
        return std::move(results.front());
    };

    if (auto status = firstResult(QStringLiteral("SHOW STATUS"))) {
        // On an empty result First already sets Eof, as row 0 is not below RecordCount 0, so the
        // loop body does not run.
        for (status->First(); !status->Eof(); status->Next()) {
            const QString name = status->Col(0).toLower();
            if (name == QLatin1String("uptime")) {
                bool ok = false;
                const int uptime = status->Col(1).toInt(&ok);
                if (ok)
                    FServerUptime = uptime;
            } else if (name == QLatin1String("ssl_cipher")) {
                // The server leaves this value empty for an unencrypted session.
                FIsSSL = !status->Col(1).isEmpty();
            }
        }
    }
    if (auto now = firstResult(QStringLiteral("SELECT NOW()"))) {
        if (now->RecordCount() > 0)
            FServerDateTimeOnStartup = now->Col(0);
    }
    // The handshake's version text is the fallback; a non-empty "version" variable replaces it
    // below.
    FServerVersionUntouched = QString::fromUtf8(FLib->mysql_get_server_info(FHandle));

    // The order of the rows matters: "version" replaces the text and "version_comment" is added to
    // it, so a "version" row coming later would wipe out the comment. Version "8.0.30" with
    // comment "Source" gives "8.0.30 - Source".
    if (auto variables = firstResult(GetSQLSpecifity(spSessionVariables))) {
        for (variables->First(); !variables->Eof(); variables->Next()) {
            const QString name = variables->Col(0);
            const QString value = variables->Col(1);
            if (name == QLatin1String("version_compile_os"))
                FServerOS = value;
            else if (name == QLatin1String("hostname"))
                FRealHostname = value;
            else if (name == QLatin1String("version") && !value.isEmpty())
                FServerVersionUntouched = value;
            else if (name == QLatin1String("version_comment") && !value.isEmpty())
                FServerVersionUntouched += QStringLiteral(" - ") + value;
            else if (name == QLatin1String("sql_mode"))
                ApplySqlMode(value);
        }
        // The loop left the cursor at the end; the result is kept in FSessionVariables, so it is
        // put back on its first row.
        variables->First();
        FSessionVariables = std::shared_ptr<TDBQuery>(variables.release());
    }
}

void TMySQLConnection::FinishConnect()
{
    TDBConnection::FinishConnect();
    const int version = ServerVersionInt();

    if (version > 40102 && FParameters && FParameters->LocalTimeZone()) {
        // The zone as minutes to add to local time for UTC, as the server's offset text.
        const int bias = -QDateTime::currentDateTime().offsetFromUtc() / 60;
        // Division truncates toward zero, so both parts carry the sign of the bias. For UTC+05:30
        // the bias is -330, giving hours -5 and minutes -30, and the text becomes "+05:30"; for
        // UTC-03:30 it is 210 and the text "-03:30".
        const int hours = bias / 60;
        const int minutes = bias % 60;
        // A zone ahead of UTC has a negative bias; the sign follows the bias, so that offsets
        // below one hour keep theirs.
        const QString sign = bias < 0 ? QStringLiteral("+") : QStringLiteral("-");
        const QString offset = sign + Format(QStringLiteral("%.2d:%.2d"), std::abs(hours), std::abs(minutes));
        Query(QStringLiteral("SET time_zone=") + EscapeString(offset), false, lcSQL);
    }

    const bool mariaDB = FParameters && FParameters->IsMariaDB();
    // Versions are compared as one number, 5.6.4 being 50604. From these versions on the servers
    // store fractions of seconds, so the time types accept a length.
    if ((mariaDB && version >= 50300) || (!mariaDB && version >= 50604)) {
        for (TDBDatatype& type : FDatatypes) {
            if (type.Index == dtTime || type.Index == dtDatetime || type.Index == dtDatetime2 || type.Index == dtTimestamp)
                type.HasLength = true;
        }
    }
    AssignVersionSpecifities();
}

// Called from Connect while the session is logged in but refuses ordinary statements. It either
// sets a new password and returns, or raises, which ends Connect.
void TMySQLConnection::ChangeExpiredPassword(const EDatabaseError& Error)
{
    TPasswordChangeRequest request;
    request.Heading = Error.Message();
    bool confirmed = false;
    if (PasswordChangeHandler()) {
        // The handler runs on the main thread and fills two locals by reference, so Synchronize
        // must not return before it has run. The handler is tested again inside, since it may have
        // been removed in between.
        Synchronize([&request, &confirmed] {
            if (PasswordChangeHandler())
                confirmed = PasswordChangeHandler()(request);
        });
    }
    // Without a handler or a confirmation the server's error goes on to the caller unchanged.
    if (!confirmed)
        throw Error;

    const QString literal = EscapeString(request.NewPassword);
    static const QRegularExpression alterUser(QStringLiteral("\\sALTER USER\\s"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString prefix;
    QString suffix;
    // The server's message names the statement it wants. "You must reset your password using ALTER
    // USER statement" matches and selects that form; a message naming SET PASSWORD gets the older
    // one.
    if (alterUser.match(request.Heading).hasMatch()) {
        prefix = QStringLiteral("ALTER USER USER() IDENTIFIED BY ");
    } else {
        prefix = QStringLiteral("SET PASSWORD=PASSWORD(");
        suffix = QStringLiteral(")");
    }
    QueryMasked(prefix + literal + suffix, request.NewPassword);
    // A reconnect of this session logs in with the new password.
    if (FParameters)
        FParameters->SetPassword(request.NewPassword);
    // Repeats the step that failed in Connect; if the server still refuses, the error now leaves
    // Connect.
    ThreadId();
}

void TMySQLConnection::QueryMasked(const QString& SQL, const QString& Secret)
{
    TConnectionUse use(*this, true);
    // Only the masked text reaches the log and FLastQuerySQL; the real one goes to DoQuery alone.
    const QString ShownSQL = MaskPasswordsInSQL(SQL, SQLTextRules());
    Log(lcSQL, ShownSQL);
    FLastQuerySQL = ShownSQL;
    FResultCount = 0;
    FRowsFound = 0;
    FRowsAffected = 0;
    FWarningCount = 0;
    FSecretInFlight = Secret;
    // The destructor clears the secret even when DoQuery throws. It must stay set until then,
    // because GetLastErrorMsg uses it to mask the message while the error is being raised.
    struct TForget {
        QString& Secret;
        ~TForget() { Secret.clear(); }
    } forget {FSecretInFlight};
    DoQuery(SQL, false, lcSQL);
}

void TMySQLConnection::Disconnect()
{
    // Relies on a non-null handle, which DoSetActive has checked.
    FreeLastRawResults();
    FLib->mysql_close(FHandle);
    FHandle = nullptr;
    FinishDisconnect();
}

bool TMySQLConnection::DoPing(bool Reconnect)
{
    Log(lcDebug, _("Ping server ..."));
    // A missing handle counts as lost, and mysql_ping is then not called.
    const bool lost = !FHandle || FLib->mysql_ping(FHandle) != 0;
    if (lost) {
        // Reconnecting is a full close and a new Connect, so character set, time zone and database
        // are set up again. If the new login fails, its exception leaves this method.
        DoSetActive(false);
        if (Reconnect)
            DoSetActive(true);
    }
    return FActive;
}

// --- Statements ------------------------------------------------------------------------------------

void TMySQLConnection::FreeLastRawResults()
{
    // Null entries are results given away by TakeLastRawResult; freeing those here would free them
    // twice.
    for (MYSQL_RES* res : FLastRawResults) {
        if (res)
            FLib->mysql_free_result(res);
    }
    FLastRawResults.clear();
}

MYSQL_RES* TMySQLConnection::TakeLastRawResult(int Index)
{
    // An index out of range gives null, just like a result that was already taken.
    if (Index < 0 || Index >= int(FLastRawResults.size()))
        return nullptr;
    MYSQL_RES* res = FLastRawResults[Index];
    // From here the caller owns the result and has to free it. The slot is emptied, not erased, so
    // the other indexes stay valid: after taking 0 of three results, 1 and 2 still mean the same
    // ones.
    FLastRawResults[Index] = nullptr;
    return res;
}

void TMySQLConnection::DoQuery(const QString& SQL, bool DoStoreResult, TDBLogCategory LogCategory)
{
    if (!FHandle)
        throw EDatabaseError(_("Not connected."));
    // An earlier failed text may have changed the mode. The flag is cleared first, so a failed
    // read is not repeated before each statement; ReadSingleValue does not pass through DoQuery,
    // so there is no recursion.
    if (FSqlModeStale) {
        FSqlModeStale = false;
        QString mode;
        if (ReadSingleValue(QStringLiteral("SELECT @@SESSION.sql_mode"), mode))
            ApplySqlMode(mode);
    }
    const QByteArray text = EncodeClientText(SQL);
    // Results nobody took over end here, even if the new text fails.
    FreeLastRawResults();
    FResultCount = 0;
    FStatementNum = 1;

    // Every failure leaves through here. Results of earlier statements in the text are dropped,
    // and the mode is handled without a query, because RaiseQueryError still needs the error held
    // by the handle.
    auto fail = [this, &SQL](uint32_t ErrorCode) {
        FreeLastRawResults();
        UpdateSqlModeAfterQuery(SQL, true);
        RaiseQueryError(ErrorCode);
    };

    QElapsedTimer timer;
    timer.start();
    const int rc = FLib->mysql_real_query(FHandle, text.constData(), static_cast<unsigned long>(text.size()));
    FLastQueryDuration = uint32_t(timer.elapsed());
    FLastQueryNetworkDuration = 0;
    if (rc != 0)
        fail(FLib->mysql_errno(FHandle));

    FRowsAffected = 0;
    FWarningCount = FLib->mysql_warning_count(FHandle);
    FRowsFound = 0;

    timer.restart();
    MYSQL_RES* res = FLib->mysql_store_result(FHandle);
    FLastQueryNetworkDuration = uint32_t(timer.elapsed());
    // All bits set is the library's -1 for an unsigned count, meaning "error or no count"; added
    // to FRowsAffected it would spoil the sum.
    const my_ulonglong noRows = ~my_ulonglong(0);
    if (!res) {
        // A result that could not be read counts as an error of the first statement.
        if (FLib->mysql_errno(FHandle) != 0 || FLib->mysql_affected_rows(FHandle) == noRows)
            fail(FLib->mysql_errno(FHandle));
        // Reached only when the first statement succeeded without a result set.
        TrackDatabaseSwitch(SQL);
    }
    // At the top, res is the result of statement FStatementNum, or null if it gave none. The loop
    // must go on until no more results come, otherwise the library refuses the next command as out
    // of sync. "SELECT 1; UPDATE ...; SELECT 2" keeps two results, finds two rows and adds the
    // rows of the UPDATE to FRowsAffected.
    for (;;) {
        if (res) {
            FRowsFound += int64_t(FLib->mysql_num_rows(res));
            if (DoStoreResult)
                FLastRawResults.push_back(res);
            else
                FLib->mysql_free_result(res);
        } else {
            const my_ulonglong affected = FLib->mysql_affected_rows(FHandle);
            if (affected != noRows)
                FRowsAffected += int64_t(affected);
        }
        // Counted up before the next result is requested, so an error in the second statement is
        // already reported as statement #2.
        ++FStatementNum;
        const int next = FLib->mysql_next_result(FHandle);
        if (next == -1)
            break;
        if (next > 0)
            fail(0);
        res = FLib->mysql_store_result(FHandle);
        if (!res && FLib->mysql_errno(FHandle) != 0)
            fail(0);
    }
    // Counts the kept results only, so it is 0 when DoStoreResult is False.
    FResultCount = int(FLastRawResults.size());
    UpdateSqlModeAfterQuery(SQL, false);
}

void TMySQLConnection::UpdateSqlModeAfterQuery(const QString& SQL, bool Failed)
{
    if (!FHandle)
        return;
    // This path costs no round trip and so also works after an error and, with an empty SQL, right
    // after login.
    if (FLib->mariadb_get_infov) {
        // The server reports the mode with every answer.
        unsigned int status = 0;
        if (FLib->mariadb_get_infov(FHandle, MARIADB_CONNECTION_SERVER_STATUS, &status) == 0)
            SetNoBackslashEscapes((status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0);
        return;
    }
    // A MySQL library needs a query to learn the mode, so only texts mentioning sql_mode cause
    // one. After login ReadServerInformation supplies the first value.
    if (SQL.isEmpty() || !SQL.contains(QLatin1String("sql_mode"), Qt::CaseInsensitive))
        return;
    if (Failed) {
        // Reading it now would replace the error of the text; read it before the next one.
        FSqlModeStale = true;
        return;
    }
    QString mode;
    if (ReadSingleValue(QStringLiteral("SELECT @@SESSION.sql_mode"), mode))
        ApplySqlMode(mode);
}

// Talks to the handle directly, since a detour over DoQuery would free the kept results and reset
// the counters of the statement just run. Value is changed only if a row arrives; an SQL NULL
// counts as found.
bool TMySQLConnection::ReadSingleValue(const QString& SQL, QString& Value)
{
    const QByteArray text = SQL.toUtf8();
    if (FLib->mysql_real_query(FHandle, text.constData(), static_cast<unsigned long>(text.size())) != 0)
        return false;
    bool found = false;
    MYSQL_RES* res = FLib->mysql_store_result(FHandle);
    if (res) {
        if (MYSQL_ROW row = FLib->mysql_fetch_row(res)) {
            unsigned long* lengths = FLib->mysql_fetch_lengths(res);
            Value = DecodeClientText(row[0], row[0] ? qsizetype(lengths[0]) : 0);
            found = true;
        }
        FLib->mysql_free_result(res);
    }
    // Fetches and frees whatever else is waiting, so that the handle is ready for the next
    // command.
    while (FLib->mysql_next_result(FHandle) == 0) {
        if (MYSQL_RES* more = FLib->mysql_store_result(FHandle))
            FLib->mysql_free_result(more);
    }
    return found;
}

// --- Errors, session id, character set -----------------------------------------------------------

uint32_t TMySQLConnection::GetLastErrorCode()
{
    if (!FHandle || !FLib)
        return 0;
    return FLib->mysql_errno(FHandle);
}

QString TMySQLConnection::GetLastErrorMsg()
{
    if (!FHandle || !FLib)
        return QString();
    const QByteArray raw(FLib->mysql_error(FHandle));
    // UTF-8 is tried first even in a session with another character set. A replacement character
    // shows that the bytes were not UTF-8, and only then are they read as code page 1252.
    QString msg = QString::fromUtf8(raw);
    if (!FIsUnicode && msg.contains(QChar::ReplacementCharacter))
        msg = DecodeCp1252(raw.constData(), raw.size());
    if (!FSecretInFlight.isEmpty()) {
        // The server may quote part of the statement in its message, so the secret is masked both
        // as typed and in its escaped spelling.
        msg.replace(FSecretInFlight, QStringLiteral("********"));
        msg.replace(EscapeString(FSecretInFlight, false, false), QStringLiteral("********"));
    }

    static const QRegularExpression errnoPattern(QStringLiteral(".+\\(errno\\:\\s+(\\d+)\\)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // A message ending in "(errno: 13)" yields 13, and the text for that system error is added
    // below it. The greedy start of the pattern picks the last such number.
    const QRegularExpressionMatch m = errnoPattern.match(msg);
    if (m.hasMatch()) {
        const QString text = ErrnoText(m.captured(1).toInt());
        if (!text.isEmpty())
            msg += QStringLiteral("\n\n") + text;
    }

    const uint32_t code = FLib->mysql_errno(FHandle);
    // 0 stands for steps outside a statement such as login. A single statement is not numbered;
    // code 1064 in the third one reads "SQL Error (1064) in statement #3: ...".
    if (FStatementNum == 0)
        return msg;
    if (FStatementNum == 1)
        return TranslateFormat("SQL Error (%d): %s", code, msg);
    return TranslateFormat("SQL Error (%d) in statement #%d: %s", code, FStatementNum, msg);
}

int64_t TMySQLConnection::FetchThreadId()
{
    Query(ThreadIdQuery(), true);
    int64_t id = 0;
    // Reads the raw result without building a TDBQuery; a missing row or a NULL leaves the id 0.
    if (!FLastRawResults.empty() && FLastRawResults.front()) {
        if (MYSQL_ROW row = FLib->mysql_fetch_row(FLastRawResults.front())) {
            if (row[0])
                id = QByteArray(row[0]).toLongLong();
        }
    }
    FreeLastRawResults();
    // The result is freed already, so the count must not announce one to later readers.
    FResultCount = 0;
    return id;
}

QString TMySQLConnection::GetCharacterSet()
{
    TConnectionUse use(*this, true);
    if (!FHandle)
        return QString();
    const char* name = FLib->mysql_character_set_name(FHandle);
    return name ? DecodeClientText(name, qsizetype(std::strlen(name))) : QString();
}

void TMySQLConnection::DoSetCharacterSet(const QString& Value)
{
    TConnectionUse use(*this, true);
    if (!FHandle)
        throw EDatabaseError(_("Not connected."));
    // A failure here belongs to no statement, so LastErrorMsg should give the bare text.
    FStatementNum = 0;
    if (FLib->mysql_set_character_set(FHandle, Value.toUtf8().constData()) != 0)
        throw EDatabaseError(LastErrorMsg(), 0);
    // Set only after success, so the text conversion keeps matching the character set in use.
    // "utf8" and "utf8mb4" both give True, "latin1" gives False.
    FIsUnicode = Value.toLower().startsWith(QLatin1String("utf8"));
}

// --- Connection details -------------------------------------------------------------------------

void TMySQLConnection::AppendClientInfo(QStringList& Info)
{
    TConnectionUse use(*this, true);
    if (!FLib || !FHandle)
        return;
    Info << TranslateFormat("Client version (%s)", FLib->FileName) + QLatin1Char('=') + QString::fromUtf8(FLib->mysql_get_client_info());
    const char* status = FLib->mysql_stat(FHandle);
    // Without a status text the list still keeps the client version added above.
    if (!status)
        return;
    // "Uptime: 1234  Threads: 1  Questions: 56  Slow queries: 0  ..."
    static const QRegularExpression pairs(QStringLiteral("(\\S.*)\\:\\s+(\\S*)(\\s+|$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption
            | QRegularExpression::InvertedGreedinessOption);
    const QString text = DecodeClientText(status, qsizetype(std::strlen(status)));
    // With inverted greediness each part is as short as possible, so a name ends at the first
    // colon: "Uptime" with "1234", then "Threads" with "1". A name with a space such as "Slow
    // queries" stays whole.
    for (QRegularExpressionMatchIterator it = pairs.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        const QString value = m.captured(2);
        const QString shown = name.compare(QLatin1String("uptime"), Qt::CaseInsensitive) == 0
            ? FormatDuration(value.toDouble(), false)
            : LocalizeNumber(value, true);
        Info << _(name) + QLatin1Char('=') + shown;
    }
}

// --- Threads ----------------------------------------------------------------------------------------

void TMySQLConnection::SetLockedByThread(QThread* Value)
{
    QThread* holder = LockedByThread();
    const QString threadId = QString::number(quintptr(QThread::currentThreadId()));
    // Before the first connect FLib is unset; the library of the process is used then, if one is
    // loaded.
    const TMySQLLibrary* lib = FLib ? FLib : MySQLLibrary();
    // The lock is taken first and the library told afterwards. mysql_thread_init acts on the
    // calling thread, so Value is expected to be that thread; the present holder asking again
    // changes nothing.
    if (Value && Value != holder) {
        TDBConnection::SetLockedByThread(Value);
        Log(lcDebug, QStringLiteral("mysql_thread_init, thread id #") + threadId);
        if (lib)
            lib->mysql_thread_init();
    } else if (!Value && holder == QThread::currentThread()) {
        // Only the holder ends its use of the library: the library's thread data are its own.
        if (lib)
            lib->mysql_thread_end();
        Log(lcDebug, QStringLiteral("mysql_thread_end, thread id #") + threadId);
        TDBConnection::SetLockedByThread(nullptr);
    }
}

// --- LOCAL INFILE ------------------------------------------------------------------------------------

void TMySQLConnection::GrantLocalInfile(const QString& FileName)
{
    // LocalInfileInit reads the grant while a statement is running, possibly on another thread
    // than the one granting, hence the mutex.
    std::lock_guard<std::mutex> guard(FInfileMutex);
    // There is one grant at a time, a new one replacing the last. It has to equal the name in the
    // statement, because the server sends that name back.
    FInfileGrant = FileName;
}

void TMySQLConnection::RevokeLocalInfile()
{
    std::lock_guard<std::mutex> guard(FInfileMutex);
    // An empty name means that no file is granted.
    FInfileGrant.clear();
}

bool TMySQLConnection::LocalInfileAvailable() const
{
    const TMySQLLibrary* lib = FLib ? FLib : MySQLLibrary();
    return lib && lib->mysql_set_local_infile_handler;
}

int TMySQLConnection::LocalInfileInit(void** Ptr, const char* FileName, void* UserData)
{
    // Created and handed out before any check, because after a refusal LocalInfileError still
    // reads the reason from it.
    auto* state = new TLocalInfileState;
    *Ptr = state;
    auto* self = static_cast<TMySQLConnection*>(UserData);
    const QString requested = QString::fromUtf8(FileName);
    QString granted;
    {
        std::lock_guard<std::mutex> guard(self->FInfileMutex);
        // Copied under the lock, so that the file is opened without holding it.
        granted = self->FInfileGrant;
    }
    // Compared character by character without resolving paths: "./a.csv" does not match a grant
    // for "a.csv".
    if (granted.isEmpty() || requested != granted) {
        state->Error = TranslateFormat("The server asked to read the local file \"%s\", which was not chosen for this import.", requested);
        return 1;
    }
    state->File.setFileName(granted);
    if (!state->File.open(QIODevice::ReadOnly)) {
        state->Error = TranslateFormat("Could not open the local file \"%s\": %s", granted, state->File.errorString());
        return 1;
    }
    return 0;
}

int TMySQLConnection::LocalInfileRead(void* Ptr, char* Buf, unsigned int BufLen)
{
    auto* state = static_cast<TLocalInfileState*>(Ptr);
    // Returns the bytes read, at most BufLen; 0 tells the library that the file has ended, a
    // negative number that reading failed.
    const qint64 n = state->File.read(Buf, BufLen);
    if (n < 0) {
        state->Error = state->File.errorString();
        return -1;
    }
    return int(n);
}

void TMySQLConnection::LocalInfileEnd(void* Ptr)
{
    // Deleting the state also closes its file.
    delete static_cast<TLocalInfileState*>(Ptr);
}

int TMySQLConnection::LocalInfileError(void* Ptr, char* ErrorMsg, unsigned int ErrorMsgLen)
{
    auto* state = static_cast<TLocalInfileState*>(Ptr);
    const QByteArray text = (state ? state->Error : QString()).toUtf8();
    if (ErrorMsgLen > 0) {
        // Keeps one byte for the terminator: a buffer of 512 takes at most 511 bytes of text. A
        // buffer of length 0 is not written to at all.
        const unsigned int n = std::min<unsigned int>(ErrorMsgLen - 1, unsigned(text.size()));
        std::memcpy(ErrorMsg, text.constData(), n);
        ErrorMsg[n] = '\0';
    }
    return 2000; // CR_UNKNOWN_ERROR
}
