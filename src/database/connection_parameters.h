#pragma once
// TConnectionParameters: the settings of one stored session - how to reach the server, how the
// connection behaves and the session's statistics. It loads itself from and saves itself to the
// settings store under "Servers\" + session path, and it makes the connection and query objects
// of its server kind.
//
// Secrets (the session password and the SSH password) go to the desktop keyring whenever one
// answers; the settings value then stays empty and a marker value next to it says that the
// keyring holds it. Without a keyring, in portable mode, or when ForceScrambledSecrets is on,
// they are kept scrambled in the settings value itself.
#include "foundation/color_helpers.h"

#include <QDateTime>
#include <QString>
#include <functional>

class QObject;
class TDBConnection;
class TDBQuery;

// The network type of a session, stored as the integer value "NetType". Values outside the
// members can arrive from a broken store, so the type holds any int.
enum TNetType : int {
    ntMySQL_TCPIP,
    ntMySQL_NamedPipe,
    ntMySQL_SSHtunnel,
    ntMSSQL_NamedPipe,
    ntMSSQL_TCPIP,
    ntMSSQL_SPX,
    ntMSSQL_VINES,
    ntMSSQL_RPC,
    ntPgSQL_TCPIP
};

// The server kind of a network type.
enum TNetTypeGroup : int { ngMySQL, ngMSSQL, ngPgSQL };

class TConnectionParameters {
public:
    // A new object with the defaults of the settings schema.
    TConnectionParameters();
    // The defaults, then the stored session SessionRegPath (folders joined by "\").
    // Raises Exception when the store has no such session.
    explicit TConnectionParameters(const QString& SessionRegPath);

    // Writes the object under "Servers\" + SessionPath.
    void SaveToRegistry();

    // A new connection / query object of this session's server kind, with the parent AOwner
    // (the caller owns it when AOwner is null). The connection refers to this object and never
    // frees it, so this object must outlive it.
    TDBConnection* CreateConnection(QObject* AOwner);
    TDBQuery* CreateQuery(QObject* AOwner);

    // Display name of a network type, with the server family of this session's version text.
    QString NetTypeName(TNetType NetType, bool LongFormat) const;
    static bool IsCompatibleToWin10S(TNetType NetType);

    TNetTypeGroup NetTypeGroup() const; // raises Exception for a type outside the members
    bool IsMySQL() const;
    bool IsMSSQL() const;
    bool IsPostgreSQL() const;
    bool IsMariaDB() const;
    bool IsPercona() const;
    bool IsTokudb() const;
    bool IsInfiniDB() const;
    bool IsInfobright() const;
    bool IsAzure() const;

    QString SessionName() const;
    int ImageIndex() const;

    // Property accessors.
    TNetType NetType() const { return FNetType; }
    void SetNetType(TNetType Value) { FNetType = Value; }
    QString Hostname() const { return FHostname; }
    void SetHostname(const QString& Value) { FHostname = Value; }
    QString Username() const { return FUsername; }
    void SetUsername(const QString& Value) { FUsername = Value; }
    QString Password() const { return FPassword; }
    void SetPassword(const QString& Value);
    QString AllDatabasesStr() const { return FAllDatabasesStr; }
    void SetAllDatabasesStr(const QString& Value) { FAllDatabasesStr = Value; }
    QString Comment() const { return FComment; }
    void SetComment(const QString& Value) { FComment = Value; }
    QString StartupScriptFilename() const { return FStartupScriptFilename; }
    void SetStartupScriptFilename(const QString& Value) { FStartupScriptFilename = Value; }
    QString SessionPath() const { return FSessionPath; }
    void SetSessionPath(const QString& Value) { FSessionPath = Value; }
    QString SSLPrivateKey() const { return FSSLPrivateKey; }
    void SetSSLPrivateKey(const QString& Value) { FSSLPrivateKey = Value; }
    QString SSLCertificate() const { return FSSLCertificate; }
    void SetSSLCertificate(const QString& Value) { FSSLCertificate = Value; }
    QString SSLCACertificate() const { return FSSLCACertificate; }
    void SetSSLCACertificate(const QString& Value) { FSSLCACertificate = Value; }
    QString SSLCipher() const { return FSSLCipher; }
    void SetSSLCipher(const QString& Value) { FSSLCipher = Value; }
    QString ServerVersion() const { return FServerVersion; }
    void SetServerVersion(const QString& Value) { FServerVersion = Value; }
    QString SSHHost() const { return FSSHHost; }
    void SetSSHHost(const QString& Value) { FSSHHost = Value; }
    QString SSHUser() const { return FSSHUser; }
    void SetSSHUser(const QString& Value) { FSSHUser = Value; }
    QString SSHPassword() const { return FSSHPassword; }
    void SetSSHPassword(const QString& Value);
    QString SSHPlinkExe() const { return FSSHPlinkExe; }
    void SetSSHPlinkExe(const QString& Value) { FSSHPlinkExe = Value; }
    QString SSHPrivateKey() const { return FSSHPrivateKey; }
    void SetSSHPrivateKey(const QString& Value) { FSSHPrivateKey = Value; }
    int Port() const { return FPort; }
    void SetPort(int Value) { FPort = Value; }
    int SSHPort() const { return FSSHPort; }
    void SetSSHPort(int Value) { FSSHPort = Value; }
    int SSHLocalPort() const { return FSSHLocalPort; }
    void SetSSHLocalPort(int Value) { FSSHLocalPort = Value; }
    int SSHTimeout() const { return FSSHTimeout; }
    void SetSSHTimeout(int Value) { FSSHTimeout = Value; }
    int Counter() const { return FCounter; }
    int QueryTimeout() const { return FQueryTimeout; }
    void SetQueryTimeout(int Value) { FQueryTimeout = Value; }
    int KeepAlive() const { return FKeepAlive; }
    void SetKeepAlive(int Value) { FKeepAlive = Value; }
    bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool Value) { FLoginPrompt = Value; }
    bool Compressed() const { return FCompressed; }
    void SetCompressed(bool Value) { FCompressed = Value; }
    bool LocalTimeZone() const { return FLocalTimeZone; }
    void SetLocalTimeZone(bool Value) { FLocalTimeZone = Value; }
    bool FullTableStatus() const { return FFullTableStatus; }
    void SetFullTableStatus(bool Value) { FFullTableStatus = Value; }
    bool WindowsAuth() const { return FWindowsAuth; }
    void SetWindowsAuth(bool Value) { FWindowsAuth = Value; }
    bool WantSSL() const { return FWantSSL; }
    void SetWantSSL(bool Value) { FWantSSL = Value; }
    bool IsFolder() const { return FIsFolder; }
    void SetIsFolder(bool Value) { FIsFolder = Value; }
    // clNone when the session has no colour of its own.
    TColor SessionColor() const { return FSessionColor; }
    void SetSessionColor(TColor Value) { FSessionColor = Value; }
    // Invalid (null) when the session never connected or the stored text is no date-time.
    QDateTime LastConnect() const { return FLastConnect; }

    // Secrets and the store of stored sessions.
    // On: secrets are always kept scrambled in the settings values, never in the keyring (the
    // form of the settings file). Portable mode has the same effect without it.
    static void SetForceScrambledSecrets(bool Value);
    static bool ForceScrambledSecrets();
    // The names of the marker values that say the keyring holds a session's secret.
    static QString PasswordKeyringMarker();
    static QString SSHPasswordKeyringMarker();
    // The secret of a stored session's value ("Password" or "SSHtunnelPassword") in the
    // scrambled form of the settings file, wherever it is kept. The settings export writes this
    // in place of the stored value and leaves the marker values out.
    static QString ScrambledSecret(const QString& SessionPath, const QString& ValueName);
    // Moves a stored session or folder (settings key and keyring entries) to NewPath. Raises
    // Exception, and moves nothing, while the keyring holding a secret of it does not answer.
    static void MoveSession(const QString& OldPath, const QString& NewPath);
    // Deletes a stored session or folder with its keyring entries.
    static void DeleteSession(const QString& SessionPath);
    // Where loading shows the error about a broken stored value (the main window installs its
    // error box; without one the message goes to the SQL log as an error).
    static void SetErrorBoxHandler(std::function<void(const QString& Msg)> Handler);

private:
    enum TSecretKind { skPassword, skSSHPassword };
    QString ReadSecret(TSecretKind Kind, bool& Unresolved);
    void WriteSecret(TSecretKind Kind, const QString& Value, bool Unresolved);

    TNetType FNetType;
    QString FHostname;
    QString FUsername;
    QString FPassword;
    QString FAllDatabasesStr;
    QString FComment;
    QString FStartupScriptFilename;
    QString FSessionPath;
    QString FSSLPrivateKey;
    QString FSSLCertificate;
    QString FSSLCACertificate;
    QString FSSLCipher;
    QString FServerVersion;
    QString FSSHHost;
    QString FSSHUser;
    QString FSSHPassword;
    QString FSSHPlinkExe;
    QString FSSHPrivateKey;
    int FPort;
    int FSSHPort;
    int FSSHLocalPort;
    int FSSHTimeout;
    int FCounter = 0;
    int FQueryTimeout;
    int FKeepAlive;
    bool FLoginPrompt = false;
    bool FCompressed = false;
    bool FLocalTimeZone = false;
    bool FFullTableStatus = true;
    bool FWindowsAuth = false;
    bool FWantSSL = false;
    bool FIsFolder = false;
    TColor FSessionColor;
    QDateTime FLastConnect;
    // A secret whose marker said "keyring" but that the keyring could not give when loading:
    // saving keeps the marker until the secret is set again, so an outage loses nothing.
    bool FPasswordUnresolved = false;
    bool FSSHPasswordUnresolved = false;
};
