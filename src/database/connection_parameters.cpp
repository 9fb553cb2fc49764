// Session parameters: defaults, loading and saving through the settings store, display names and
// pictures, and the keeping of session secrets in the desktop keyring.
#include "database/connection_parameters.h"

#include "foundation/app_settings.h"
#include "foundation/log_category.h"
#include "foundation/main_window_link.h"
#include "foundation/text_helpers.h"
#include "foundation/translation.h"
#include "platform/exception.h"
#include "platform/secret_store.h"

#include <QStringList>
#include <exception>
#include <functional>
#include <iterator>
#include <vector>

namespace {

const QString IssueTrackerUrl = QStringLiteral("https://brindlex.org/issues");
// MoveCurrentKey is given a path that starts with this prefix, while SetSessionPath takes the
// session path without it.
const QString ServersKey = QStringLiteral("Servers\\");
const QString MarkerOn = QStringLiteral("1");
const QString SecretLabel = QStringLiteral("Brindlex ");
// Process date and time texts: date "yyyy/mm/dd" with "-" as separator, time "hh:nn:ss".
const QString DateTimeTextFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// Holds for the whole process and steers writing only: ReadSecret follows the marker stored with
// the session, whatever this flag says.
bool GForceScrambledSecrets = false;
std::function<void(const QString&)> GErrorBoxHandler;

// Throws when no store is open, so callers can use the reference without a null test. The store
// stays owned by whoever set GlobalSettings.
TAppSettings& Settings()
{
    if (!GlobalSettings)
        throw Exception(QStringLiteral("The settings store is not open"));
    return *GlobalSettings;
}

// Reads of stored values never fail a load: a value of another type than the schema's, or one
// the store cannot read, counts as missing and gives the fallback.
template <typename TRead, typename TValue>
TValue Safely(TRead Read, TValue Fallback)
{
    // The result type is taken from Fallback, so what Read returns is converted to it. Only
    // exceptions derived from std::exception are turned into the fallback; others pass through.
    try {
        return Read();
    } catch (const std::exception&) {
        return Fallback;
    }
}

int SafeReadInt(TAppSettingIndex Index, int Fallback)
{
    return Safely([&] { return Settings().ReadInt(Index); }, Fallback);
}

bool SafeReadBool(TAppSettingIndex Index, bool Fallback)
{
    return Safely([&] { return Settings().ReadBool(Index); }, Fallback);
}

QString SafeReadString(TAppSettingIndex Index, const QString& Fallback)
{
    return Safely([&] { return Settings().ReadString(Index); }, Fallback);
}

QString SafeReadRaw(const QString& ValueName)
{
    return Safely([&] { return Settings().ReadString(ValueName); }, QString());
}

bool SafeValueExists(TAppSettingIndex Index)
{
    return Safely([&] { return Settings().ValueExists(Index); }, false);
}

// Not the scrambled form: the secret is lost, the session still loads.
QString SafeUnscramble(const QString& Text)
{
    return Safely([&] { return UnscramblePassword(Text); }, QString());
}

// A date-time text as the program writes it; null when it is none.
QDateTime ParseDateTimeText(const QString& Text)
{
    const QString T = Text.trimmed();
    // The whole text has to fit a format, so a text without seconds is left to the second one and
    // a bare date to the third: "2024-03-05" gives midnight of that day.
    for (const char* Fmt : {"yyyy-M-d H:m:s", "yyyy-M-d H:m", "yyyy-M-d"}) {
        QDateTime Result = QDateTime::fromString(T, QString::fromLatin1(Fmt));
        if (Result.isValid())
            return Result;
    }
    return QDateTime();
}

void ShowBrokenSettingError(const QString& Msg)
{
    // Without a handler the message goes to the log as an error, so loading a session also works
    // where no window can be shown.
    if (GErrorBoxHandler)
        GErrorBoxHandler(Msg);
    else
        MainLogSQL(Msg, lcError);
}

// The keyring entries of a session are found by its path; the store compares paths without
// regard to case, so the keyring attribute does too.
QString KeyringSession(const QString& SessionPath)
{
    return SessionPath.toLower();
}

bool KeyringWanted()
{
    // Portable settings keep their secrets with them in scrambled form, since a keyring entry
    // would stay behind on the desktop. A store that is not open counts as not portable.
    return !GForceScrambledSecrets && !(GlobalSettings && GlobalSettings->PortableMode());
}

TSecretStore& Keyring()
{
    // Made on first use and shared by all sessions of the process.
    static TSecretStore Store;
    return Store;
}

struct TSecretValue {
    TAppSettingIndex Index;
    const char* Marker;
};

// Indexed directly by TSecretKind, so the rows have to stand in the order of that enumeration. The
// loops over K take in a new row by themselves.
const TSecretValue SecretValues[] = {
    {asPassword, "PasswordInKeyring"},
    {asSSHtunnelPassword, "SSHtunnelPasswordInKeyring"},
};

QString MarkerName(int Kind)
{
    return QString::fromLatin1(SecretValues[Kind].Marker);
}

QString KindName(int Kind)
{
    // The name of the settings value also names the kind in the keyring, so renaming the value
    // would leave stored entries out of reach.
    return Settings().GetValueName(SecretValues[Kind].Index);
}

// Every stored session at or below Path (Path itself when it is a session).
QStringList SessionsAtOrBelow(const QString& Path)
{
    TAppSettings& S = Settings();
    S.SetSessionPath(Path);
    // The folder flag can only be read while the path is open. The path is reset afterwards, so a
    // caller has to open its own path again after this function.
    bool Folder = SafeValueExists(asSessionFolder);
    S.ResetPath();
    QStringList Result;
    if (Folder)
        S.GetSessionPaths(Path + "\\", Result);
    else
        Result << Path;
    return Result;
}

} // namespace

// Fills a new session from the schema's defaults without reading a stored session. The loading
// constructor runs this one first, which is why it can pass the current field values as fallbacks.
TConnectionParameters::TConnectionParameters()
{
    TAppSettings& S = Settings();
    FNetType = TNetType(S.GetDefaultInt(asNetType));
    FHostname = S.GetDefaultString(asHost);
    FUsername = S.GetDefaultString(asUser);
    FPassword = S.GetDefaultString(asPassword);
    FAllDatabasesStr = S.GetDefaultString(asDatabases);
    FComment = S.GetDefaultString(asComment);
    FStartupScriptFilename = S.GetDefaultString(asStartupScriptFilename);
    FSSLPrivateKey = S.GetDefaultString(asSSLKey);
    FSSLCertificate = S.GetDefaultString(asSSLCert);
    FSSLCACertificate = S.GetDefaultString(asSSLCA);
    FSSLCipher = S.GetDefaultString(asSSLCipher);
    FSSHHost = S.GetDefaultString(asSSHtunnelHost);
    FSSHUser = S.GetDefaultString(asSSHtunnelUser);
    FSSHPassword = S.GetDefaultString(asSSHtunnelPassword);
    // Read from the store and not from the defaults, because this value belongs to the program as
    // a whole and not to a session.
    FSSHPlinkExe = SafeReadString(asPlinkExecutable, QString());
    FSSHPrivateKey = S.GetDefaultString(asSSHtunnelPrivateKey);
    FPort = S.GetDefaultString(asPort).toInt();
    FSSHPort = S.GetDefaultInt(asSSHtunnelHostPort);
    // The local end of the tunnel starts one above the server port: 3306 gives 3307.
    FSSHLocalPort = FPort + 1;
    FSSHTimeout = S.GetDefaultInt(asSSHtunnelTimeout);
    FQueryTimeout = S.GetDefaultInt(asQueryTimeout);
    FKeepAlive = S.GetDefaultInt(asKeepAlive);
    FSessionColor = S.GetDefaultInt(asTreeBackground);
}

TConnectionParameters::TConnectionParameters(const QString& SessionRegPath) : TConnectionParameters()
{
    TAppSettings& S = Settings();
    // Checked before the path is opened, so an unknown name ends in an exception and not in a
    // session made of defaults.
    if (SessionRegPath.isEmpty() || !S.SessionPathExists(SessionRegPath))
        throw Exception(TranslateFormat("Error: Session \"%s\" not found in registry.", SessionRegPath));
    FSessionPath = SessionRegPath;
    S.SetSessionPath(FSessionPath);

    // A folder has no connection values of its own; its fields keep the defaults set by the
    // delegated constructor.
    if (SafeValueExists(asSessionFolder)) {
        FIsFolder = true;
    } else {
        FSessionColor = SafeReadInt(asTreeBackground, FSessionColor);
        // Kept as a plain integer until the range check below, so that a broken number never gets
        // into FNetType.
        int StoredNetType = SafeReadInt(asNetType, S.GetDefaultInt(asNetType));
        FHostname = SafeReadString(asHost, FHostname);
        FUsername = SafeReadString(asUser, FUsername);
        FPassword = ReadSecret(skPassword, FPasswordUnresolved);
        FLoginPrompt = SafeReadBool(asLoginPrompt, FLoginPrompt);
        FWindowsAuth = SafeReadBool(asWindowsAuth, FWindowsAuth);
        bool PortOk = false;
        FPort = SafeReadString(asPort, S.GetDefaultString(asPort)).trimmed().toInt(&PortOk);
        // Text that is not a number gives port 0, not the default port; the default is used only
        // when the value is missing or unreadable.
        if (!PortOk)
            FPort = 0;
        FCompressed = SafeReadBool(asCompressed, FCompressed);
        FAllDatabasesStr = SafeReadString(asDatabases, FAllDatabasesStr);
        FComment = SafeReadString(asComment, FComment);
        FSSHHost = SafeReadString(asSSHtunnelHost, FSSHHost);
        FSSHPort = SafeReadInt(asSSHtunnelHostPort, S.GetDefaultInt(asSSHtunnelHostPort));
        FSSHUser = SafeReadString(asSSHtunnelUser, FSSHUser);
        FSSHPassword = ReadSecret(skSSHPassword, FSSHPasswordUnresolved);
        FSSHTimeout = SafeReadInt(asSSHtunnelTimeout, S.GetDefaultInt(asSSHtunnelTimeout));
        FSSHPrivateKey = SafeReadString(asSSHtunnelPrivateKey, FSSHPrivateKey);
        FSSHLocalPort = SafeReadInt(asSSHtunnelPort, S.GetDefaultInt(asSSHtunnelPort));
        FSSLPrivateKey = SafeReadString(asSSLKey, FSSLPrivateKey);
        // Without a stored switch, a session that names a private key counts as wanting SSL. A
        // stored switch decides by itself, so SSL can be off while a key is kept.
        if (SafeValueExists(asSSLActive))
            FWantSSL = SafeReadBool(asSSLActive, !FSSLPrivateKey.isEmpty());
        else
            FWantSSL = !FSSLPrivateKey.isEmpty();
        FSSLCertificate = SafeReadString(asSSLCert, FSSLCertificate);
        FSSLCACertificate = SafeReadString(asSSLCA, FSSLCACertificate);
        FSSLCipher = SafeReadString(asSSLCipher, FSSLCipher);
        FStartupScriptFilename = SafeReadString(asStartupScriptFilename, FStartupScriptFilename);
        FQueryTimeout = SafeReadInt(asQueryTimeout, S.GetDefaultInt(asQueryTimeout));
        FKeepAlive = SafeReadInt(asKeepAlive, S.GetDefaultInt(asKeepAlive));
        FLocalTimeZone = SafeReadBool(asLocalTimeZone, FLocalTimeZone);
        FFullTableStatus = SafeReadBool(asFullTableStatus, S.GetDefaultBool(asFullTableStatus));
        FServerVersion = SafeReadString(asServerVersionFull, QString());
        FLastConnect = ParseDateTimeText(SafeReadString(asLastConnect, QString()));
        FCounter = SafeReadInt(asConnectCount, 0);

        // Corrections of values no session can work with.
        if (StoredNetType < ntMySQL_TCPIP || StoredNetType > ntPgSQL_TCPIP) {
            // The range test relies on ntMySQL_TCPIP being the lowest and ntPgSQL_TCPIP the
            // highest kind; a kind added outside them would be reported here. After the message
            // the session still loads, as MySQL over TCP/IP.
            ShowBrokenSettingError(
                TranslateFormat("Broken \"NetType\" value (%d) found in settings for session \"%s\".", StoredNetType, FSessionPath)
                + "\n" + TranslateFormat("Please report that on %s", IssueTrackerUrl));
            FNetType = ntMySQL_TCPIP;
        } else {
            FNetType = TNetType(StoredNetType);
        }
        if (FSSHTimeout <= 0)
            FSSHTimeout = 1;
        if (FKeepAlive <= 0)
            FKeepAlive = S.GetDefaultInt(asKeepAlive);
    }

    // The path has to be reset before the next read, since the plink program is stored outside the
    // sessions, as SaveToRegistry writes it.
    S.ResetPath();
    FSSHPlinkExe = SafeReadString(asPlinkExecutable, FSSHPlinkExe);
}

void TConnectionParameters::SaveToRegistry()
{
    TAppSettings& S = Settings();
    // Asked before anything is written, because the first write makes the session exist. Only a
    // new session gets a creation time; later saves leave it alone.
    bool IsNew = !S.SessionPathExists(FSessionPath);
    S.SetSessionPath(FSessionPath);
    if (IsNew)
        S.WriteString(asSessionCreated, QDateTime::currentDateTime().toString(DateTimeTextFormat));
    // A folder stores just its flag. For a session, the server version, last connect time and
    // connect count are loaded by the constructor but not written here.
    if (FIsFolder) {
        S.WriteBool(asSessionFolder, true);
    } else {
        S.WriteString(asHost, FHostname);
        S.WriteBool(asWindowsAuth, FWindowsAuth);
        S.WriteString(asUser, FUsername);
        // Has to run while the session path is open, since WriteSecret reads and writes the marker
        // next to the other values. The flag tells it whether an empty password was chosen or
        // merely could not be read.
        WriteSecret(skPassword, FPassword, FPasswordUnresolved);
        S.WriteBool(asLoginPrompt, FLoginPrompt);
        S.WriteString(asPort, QString::number(FPort));
        S.WriteInt(asNetType, int(FNetType));
        S.WriteBool(asCompressed, FCompressed);
        S.WriteBool(asLocalTimeZone, FLocalTimeZone);
        S.WriteInt(asQueryTimeout, FQueryTimeout);
        S.WriteInt(asKeepAlive, FKeepAlive);
        S.WriteBool(asFullTableStatus, FFullTableStatus);
        S.WriteString(asDatabases, FAllDatabasesStr);
        S.WriteString(asComment, FComment);
        S.WriteString(asStartupScriptFilename, FStartupScriptFilename);
        S.WriteInt(asTreeBackground, FSessionColor);
        S.WriteString(asSSHtunnelHost, FSSHHost);
        S.WriteInt(asSSHtunnelHostPort, FSSHPort);
        S.WriteString(asSSHtunnelUser, FSSHUser);
        WriteSecret(skSSHPassword, FSSHPassword, FSSHPasswordUnresolved);
        S.WriteInt(asSSHtunnelTimeout, FSSHTimeout);
        S.WriteString(asSSHtunnelPrivateKey, FSSHPrivateKey);
        S.WriteInt(asSSHtunnelPort, FSSHLocalPort);
        S.WriteBool(asSSLActive, FWantSSL);
        S.WriteString(asSSLKey, FSSLPrivateKey);
        S.WriteString(asSSLCert, FSSLCertificate);
        S.WriteString(asSSLCA, FSSLCACertificate);
        S.WriteString(asSSLCipher, FSSLCipher);
    }
    S.ResetPath();
    S.WriteString(asPlinkExecutable, FSSHPlinkExe);
}

// --- Secrets ---------------------------------------------------------------------------------

void TConnectionParameters::SetPassword(const QString& Value)
{
    FPassword = Value;
    // From here on an empty password is a choice of the caller. With the flag still set,
    // WriteSecret would take it for a failed lookup and keep the old secret.
    FPasswordUnresolved = false;
}

void TConnectionParameters::SetSSHPassword(const QString& Value)
{
    FSSHPassword = Value;
    // Cleared for the same reason as in SetPassword.
    FSSHPasswordUnresolved = false;
}

void TConnectionParameters::SetForceScrambledSecrets(bool Value)
{
    GForceScrambledSecrets = Value;
}

bool TConnectionParameters::ForceScrambledSecrets()
{
    return GForceScrambledSecrets;
}

QString TConnectionParameters::PasswordKeyringMarker()
{
    return MarkerName(skPassword);
}

QString TConnectionParameters::SSHPasswordKeyringMarker()
{
    return MarkerName(skSSHPassword);
}

void TConnectionParameters::SetErrorBoxHandler(std::function<void(const QString&)> Handler)
{
    // An empty function is allowed and sends the messages to the log again.
    GErrorBoxHandler = std::move(Handler);
}

// Reads a secret of the session whose key is open. With the marker the keyring holds it; a
// keyring that does not give it leaves the secret empty and Unresolved set.
QString TConnectionParameters::ReadSecret(TSecretKind Kind, bool& Unresolved)
{
    Unresolved = false;
    QString Stored = SafeReadString(SecretValues[Kind].Index, QString());
    // A scrambled value wins over the marker: we never write both, so it came in later (an
    // imported settings file) and is the newer one.
    if (!Stored.isEmpty() || SafeReadRaw(MarkerName(Kind)) != MarkerOn)
        return SafeUnscramble(Stored);
    QString Secret;
    TSecretStore::TSecretResult Found = Keyring().Lookup(KeyringSession(FSessionPath), KindName(Kind), Secret);
    // Not found: the keyring answered and the entry is gone. Not available: it may come back.
    Unresolved = Found == TSecretStore::srNotAvailable;
    return Secret;
}

// Writes a secret of the session whose key is open: into the keyring when one answers, else
// scrambled into the settings value.
void TConnectionParameters::WriteSecret(TSecretKind Kind, const QString& Value, bool Unresolved)
{
    TAppSettings& S = Settings();
    const TAppSettingIndex Index = SecretValues[Kind].Index;
    const QString Marker = MarkerName(Kind);
    // Taken before any change, because it tells whether the keyring may hold an entry for this
    // secret.
    bool HadMarker = SafeReadRaw(Marker) == MarkerOn;
    if (Unresolved && Value.isEmpty() && HadMarker) {
        // The keyring could not give the secret when loading; keep what is stored.
        return;
    }
    if (KeyringWanted()) {
        const QString Session = KeyringSession(FSessionPath);
        if (Value.isEmpty()) {
            // The keyring is only asked to drop an entry when the marker says there is one, so
            // saving a session without a password does not touch it.
            if (HadMarker)
                Keyring().Clear(Session, KindName(Kind));
            S.WriteString(Index, QString());
            S.DeleteValue(Marker);
            return;
        }
        // The entry is stored before the settings change. If the keyring refuses, control falls
        // through to the scrambled form below and the secret is still saved.
        if (Keyring().Store(Session, KindName(Kind), Value,
                SecretLabel + KindName(Kind) + ": " + FSessionPath) == TSecretStore::srOk) {
            // The scrambled value has to be emptied, because ReadSecret prefers it to the keyring
            // and would go on returning the old secret.
            S.WriteString(Index, QString());
            S.WriteString(Marker, MarkerOn);
            return;
        }
    }
    S.WriteString(Index, Value.isEmpty() ? QString() : ScramblePassword(Value));
    // Without the marker ReadSecret takes the value just written and does not ask the keyring.
    S.DeleteValue(Marker);
}

// Gives the scrambled form of a secret wherever it is kept, without loading the session. A value
// name that is no secret, or an empty path, gives an empty text.
QString TConnectionParameters::ScrambledSecret(const QString& SessionPath, const QString& ValueName)
{
    TAppSettings& S = Settings();
    int Kind = -1;
    for (int K = 0; K < int(std::size(SecretValues)); ++K) {
        if (KindName(K).compare(ValueName, Qt::CaseInsensitive) == 0)
            Kind = K;
    }
    if (Kind < 0 || SessionPath.isEmpty())
        return QString();
    S.SetSessionPath(SessionPath);
    QString Stored = SafeReadString(SecretValues[Kind].Index, QString());
    bool InKeyring = SafeReadRaw(MarkerName(Kind)) == MarkerOn;
    S.ResetPath();
    // The same precedence as in ReadSecret: a scrambled value wins over the marker. Past this
    // point Stored is empty, so a failed lookup below returns an empty text.
    if (!InKeyring || !Stored.isEmpty())
        return Stored;
    QString Secret;
    if (Keyring().Lookup(KeyringSession(SessionPath), KindName(Kind), Secret) != TSecretStore::srOk)
        return Stored;
    return Secret.isEmpty() ? QString() : ScramblePassword(Secret);
}

// Works in three steps: look up the secrets of all sessions concerned, move the settings key, then
// file the secrets under the new paths. The keyring knows sessions by path, so its entries do not
// follow the key by themselves.
void TConnectionParameters::MoveSession(const QString& OldPath, const QString& NewPath)
{
    TAppSettings& S = Settings();
    const QStringList Sessions = SessionsAtOrBelow(OldPath);
    // The secrets that follow the move, looked up before the key goes.
    struct TMoved {
        QString NewSession;
        int Kind;
        QString OldKeyring;
        QString Secret;
    };
    std::vector<TMoved> Moved;
    for (const QString& Session : Sessions) {
        S.SetSessionPath(Session);
        for (int K = 0; K < int(std::size(SecretValues)); ++K) {
            if (SafeReadRaw(MarkerName(K)) != MarkerOn)
                continue;
            QString Secret;
            const TSecretStore::TSecretResult Found = Keyring().Lookup(KeyringSession(Session), KindName(K), Secret);
            if (Found == TSecretStore::srNotAvailable) {
                // The entry could not follow the session, which would lose its secret.
                S.ResetPath();
                // Thrown before the key is moved or an entry changed, so the session stays whole
                // under its old path and the move can be tried again.
                throw Exception(TranslateFormat(
                    "Session \"%s\" was not moved: the keyring which holds its passwords does not answer (%s).",
                    Session, Keyring().LastError()));
            }
            // Replaces the leading OldPath: moving "Work" to "Office" turns "Work\Shop" into
            // "Office\Shop", and "Work" itself into "Office". An entry the keyring no longer has
            // is passed over and does not stop the move.
            if (Found == TSecretStore::srOk)
                Moved.push_back({NewPath + Session.mid(OldPath.length()), K, KeyringSession(Session), Secret});
        }
    }
    S.SetSessionPath(OldPath);
    S.MoveCurrentKey(ServersKey + NewPath);
    for (const TMoved& M : Moved) {
        const QString NewKeyring = KeyringSession(M.NewSession);
        if (NewKeyring == M.OldKeyring)
            continue; // a change of letter case only: the entry stays valid
        // The new entry is stored before the old one is cleared, so the secret exists in at least
        // one place throughout.
        if (Keyring().Store(NewKeyring, KindName(M.Kind), M.Secret,
                SecretLabel + KindName(M.Kind) + ": " + M.NewSession) == TSecretStore::srOk) {
            Keyring().Clear(M.OldKeyring, KindName(M.Kind));
        } else {
            // No keyring to take it: keep the secret with the moved session, scrambled.
            S.SetSessionPath(M.NewSession);
            S.WriteString(SecretValues[M.Kind].Index, ScramblePassword(M.Secret));
            S.DeleteValue(MarkerName(M.Kind));
        }
    }
    S.ResetPath();
}

void TConnectionParameters::DeleteSession(const QString& SessionPath)
{
    TAppSettings& S = Settings();
    // Collected before the deletion, because the markers that tell which sessions use the keyring
    // go away with the settings.
    QStringList InKeyring;
    for (const QString& Session : SessionsAtOrBelow(SessionPath)) {
        S.SetSessionPath(Session);
        for (int K = 0; K < int(std::size(SecretValues)); ++K) {
            if (SafeReadRaw(MarkerName(K)) == MarkerOn) {
                InKeyring << Session;
                // One marked secret is enough; leaving the loop keeps a session with both from
                // being listed twice.
                break;
            }
        }
    }
    // The settings first: when they cannot be deleted, the secrets stay with them.
    S.SetSessionPath(SessionPath);
    S.DeleteCurrentKey();
    S.ResetPath();
    for (const QString& Session : InKeyring)
        Keyring().Clear(KeyringSession(Session), QString());
}

// --- Kinds, names and pictures -----------------------------------------------------------------

namespace {

// The servers of the MySQL kind that the version text tells apart, in the order they are
// tested: the marker in the version text (any letter case), the family name and its picture.
struct TServerFamily {
    const char* Marker;
    const char* Name;
    int ImageIndex;
};

// The order counts twice: MySQLFamilyOf returns the first match, and the functions from IsMariaDB
// to IsInfobright address rows 0 to 4 by number. A new family can go at the end without disturbing
// them.
const TServerFamily MySQLFamilies[] = {
    {"-mariadb", "MariaDB", 166},
    {"percona server", "Percona", 169},
    {"tokudb", "TokuDB", 171},
    {"infinidb", "InfiniDB", 172},
    {"infobright", "Infobright", 173},
};

bool VersionHas(const QString& ServerVersion, const char* Marker)
{
    return ServerVersion.contains(QLatin1String(Marker), Qt::CaseInsensitive);
}

// The first family whose marker the version text holds; null for none.
const TServerFamily* MySQLFamilyOf(const QString& ServerVersion)
{
    for (const TServerFamily& Family : MySQLFamilies)
        if (VersionHas(ServerVersion, Family.Marker))
            return &Family;
    return nullptr;
}

} // namespace

TNetTypeGroup TConnectionParameters::NetTypeGroup() const
{
    switch (FNetType) {
    case ntMySQL_TCPIP:
    case ntMySQL_NamedPipe:
    case ntMySQL_SSHtunnel:
        return ngMySQL;
    case ntMSSQL_NamedPipe:
    case ntMSSQL_TCPIP:
    case ntMSSQL_SPX:
    case ntMSSQL_VINES:
    case ntMSSQL_RPC:
        return ngMSSQL;
    case ntPgSQL_TCPIP:
        return ngPgSQL;
    }
    // Reached when FNetType holds a number outside the cases, for instance after a cast from an
    // unchecked integer.
    throw Exception(TranslateFormat("Unhandled connection type (%d)", int(FNetType)));
}

bool TConnectionParameters::IsMySQL() const
{
    return NetTypeGroup() == ngMySQL;
}

bool TConnectionParameters::IsMSSQL() const
{
    return NetTypeGroup() == ngMSSQL;
}

bool TConnectionParameters::IsPostgreSQL() const
{
    return NetTypeGroup() == ngPgSQL;
}

bool TConnectionParameters::IsMariaDB() const
{
    // Goes by the version text alone, not by the connection kind: "10.11.6-MariaDB" matches in any
    // letter case, and a session with no known version gives false.
    return VersionHas(FServerVersion, MySQLFamilies[0].Marker);
}

bool TConnectionParameters::IsPercona() const
{
    // Tested independently of the other families, so a version text with two markers makes two of
    // these functions true, while MySQLFamilyOf settles on the earlier row.
    return VersionHas(FServerVersion, MySQLFamilies[1].Marker);
}

bool TConnectionParameters::IsTokudb() const
{
    return VersionHas(FServerVersion, MySQLFamilies[2].Marker);
}

bool TConnectionParameters::IsInfiniDB() const
{
    return VersionHas(FServerVersion, MySQLFamilies[3].Marker);
}

bool TConnectionParameters::IsInfobright() const
{
    return VersionHas(FServerVersion, MySQLFamilies[4].Marker);
}

bool TConnectionParameters::IsAzure() const
{
    return VersionHas(FServerVersion, "azure");
}

bool TConnectionParameters::IsCompatibleToWin10S(TNetType NetType)
{
    return NetType != ntMySQL_SSHtunnel;
}

QString TConnectionParameters::NetTypeName(TNetType NetType, bool LongFormat) const
{
    // The family comes from this session's version text but the kind from the argument, so the
    // name of a kind other than the session's own can be asked for. With no match the name stays
    // general.
    const TServerFamily* Known = MySQLFamilyOf(FServerVersion);
    const QString Family = Known ? QString::fromLatin1(Known->Name) : QStringLiteral("MariaDB or MySQL");

    if (LongFormat) {
        switch (NetType) {
        case ntMySQL_TCPIP: return Family + " (TCP/IP)";
        case ntMySQL_NamedPipe: return Family + " (named pipe)";
        case ntMySQL_SSHtunnel: return Family + " (SSH tunnel)";
        case ntMSSQL_NamedPipe: return QStringLiteral("Microsoft SQL Server (named pipe)");
        case ntMSSQL_TCPIP: return QStringLiteral("Microsoft SQL Server (TCP/IP)");
        case ntMSSQL_SPX: return QStringLiteral("Microsoft SQL Server (SPX/IPX)");
        case ntMSSQL_VINES: return QStringLiteral("Microsoft SQL Server (Banyan VINES)");
        case ntMSSQL_RPC: return QStringLiteral("Microsoft SQL Server (Windows RPC)");
        case ntPgSQL_TCPIP: return "PostgreSQL (" + _("experimental") + ")";
        }
    } else {
        switch (NetType) {
        case ntMySQL_TCPIP:
        case ntMySQL_NamedPipe:
        case ntMySQL_SSHtunnel:
            return Family;
        case ntMSSQL_NamedPipe:
        case ntMSSQL_TCPIP:
        case ntMSSQL_SPX:
        case ntMSSQL_VINES:
        case ntMSSQL_RPC:
            return QStringLiteral("MS SQL");
        case ntPgSQL_TCPIP:
            return QStringLiteral("PostgreSQL");
        }
    }
    throw Exception(TranslateFormat("Unhandled connection type (%d)", int(NetType)));
}

QString TConnectionParameters::SessionName() const
{
    // Folders are separated by backslashes: "Work\Shop" gives "Shop", and a path without one is
    // returned whole.
    int P = FSessionPath.lastIndexOf(QLatin1Char('\\'));
    return P < 0 ? FSessionPath : FSessionPath.mid(P + 1);
}

int TConnectionParameters::ImageIndex() const
{
    // Tested first, because a folder still carries the default connection kind and would otherwise
    // get a server picture.
    if (FIsFolder)
        return 174;
    switch (NetTypeGroup()) {
    case ngMySQL: {
        const TServerFamily* Known = MySQLFamilyOf(FServerVersion);
        // 164 is the picture for a MySQL session whose version text is empty or matches no family.
        return Known ? Known->ImageIndex : 164;
    }
    case ngMSSQL:
        return IsAzure() ? 188 : 123;
    case ngPgSQL:
        return 187;
    }
    return -1;
}
