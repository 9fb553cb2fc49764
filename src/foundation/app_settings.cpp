/*
 * Serves named settings of three types from a registry store, with a table of defaults and a cache
 * in front of it. Reads and writes by setting index go through Read and Write, which work out the
 * value name, move the store to the right key and then use the cache or the store. FSessionPath
 * selects that key: the session's own key or, when empty, the base key. The methods share the
 * store's one open key, and PrepareRegistry is what puts it in place. The cache covers global
 * settings only.
 */
#include "foundation/app_settings.h"

#include "foundation/format.h"
#include "foundation/translation.h"
#include "platform/registry.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QStandardPaths>

TAppSettings* GlobalSettings = nullptr;

namespace {

// Ends in a backslash because session paths are appended directly: the session Work\db1 lives in
// \Software\Brindlex\Servers\Work\db1.
const QString SessionsKey = QStringLiteral("Servers\\");

// Key paths compare like the registry compares them: without leading or trailing backslash and
// regardless of letter case.
QString NormalKeyPath(const QString& Path)
{
    QStringList Parts = Path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return Parts.join(QLatin1Char('\\')).toCaseFolded();
}

// "Consolas" when installed, else "Courier New" when installed, else the system's fixed-pitch
// family. The font list needs the GUI application object; before it exists (and in programs
// without one) the answer is "Courier New".
QString DefaultFontName()
{
    const QString Consolas = QStringLiteral("Consolas");
    const QString CourierNew = QStringLiteral("Courier New");
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return CourierNew;
    const QStringList Families = QFontDatabase::families();
    if (Families.contains(Consolas, Qt::CaseInsensitive))
        return Consolas;
    if (Families.contains(CourierNew, Qt::CaseInsensitive))
        return CourierNew;
    // The family the system's fixed-pitch font resolves to (not an alias such as "monospace").
    QString Fixed = QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
    return Fixed.isEmpty() ? CourierNew : Fixed;
}

QString WithSlash(const QString& Folder)
{
    return Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

} // namespace

TAppSettings::TAppSettings(const QString& StoreFile)
{
    // Portable mode (a settings file beside the program) is settled here once it exists; until
    // then the store always works on the user's own key.
    FPortableMode = false;
    FBasePath = QStringLiteral("\\Software\\Brindlex\\");
    FRegistry = std::make_unique<TRegistry>(StoreFile);
    PrepareRegistry();

// Each entry of the schema file becomes one DefineSetting call. This has to run before the
// machine's defaults are set below, because DefineSetting would overwrite them.
#define BRX_SETTING(Index, Name, DefaultInt, DefaultBool, DefaultString, Session) \
    DefineSetting(Index, QStringLiteral(Name), DefaultInt, DefaultBool, DefaultString, Session);
#include "foundation/app_settings_schema.inc"
#undef BRX_SETTING

    // Defaults that depend on the machine.
    FSettings[asFontName].DefaultString = DefaultFontName();
    FSettings[asHightlightSameTextBackground].DefaultInt = int(0xFF000018u); // clInfoBk
    FSettings[asSessionLogsDirectory].DefaultString
        = WithSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        + QStringLiteral("Brindlex/Sessionlogs/");
    FSettings[asCustomSnippetsDirectory].DefaultString
        = (FPortableMode ? WithSlash(QCoreApplication::applicationDirPath())
                         : WithSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                + QStringLiteral("Brindlex/"))
        + QStringLiteral("Snippets/");
    // The current values start as the defaults, but Synced stays false, so the first read still
    // asks the store.
    for (TAppSetting& Setting : FSettings) {
        Setting.CurrentInt = Setting.DefaultInt;
        Setting.CurrentBool = Setting.DefaultBool;
        Setting.CurrentString = Setting.DefaultString;
    }
}

TAppSettings::~TAppSettings() = default;

void TAppSettings::DefineSetting(TAppSettingIndex Index, const QString& Name, int DefaultInt, bool DefaultBool,
    const QString& DefaultString, bool Session)
{
    TAppSetting& Setting = FSettings[Index];
    Setting.Name = Name;
    Setting.Session = Session;
    Setting.DefaultInt = DefaultInt;
    Setting.DefaultBool = DefaultBool;
    Setting.DefaultString = DefaultString;
    Setting.Synced = false;
}

void TAppSettings::SetSessionPath(const QString& Value)
{
    if (Value != FSessionPath) {
        FSessionPath = Value;
        PrepareRegistry();
    }
}

void TAppSettings::ResetPath()
{
    SetSessionPath(QString());
}

// Opens the key of the current session, or the base key without one, unless it is open already.
void TAppSettings::PrepareRegistry()
{
    QString Wanted = FBasePath;
    if (!FSessionPath.isEmpty())
        Wanted += SessionsKey + FSessionPath;
    // Compares with the path the store really has open and not with a remembered one, since
    // GetSessionNames opens other keys without changing FSessionPath. Both sides are normalised,
    // so differences in spelling cause no needless reopening.
    if (NormalKeyPath(QStringLiteral("\\") + FRegistry->CurrentPath()) != NormalKeyPath(Wanted))
        FRegistry->OpenKey(Wanted, true);
}

const TAppSetting& TAppSettings::Setting(TAppSettingIndex Index) const
{
    if (Index < 0 || Index >= asUnused)
        throw Exception(Format(QStringLiteral("Invalid setting index %d"), int(Index)));
    return FSettings[Index];
}

QString TAppSettings::ValueNameOf(TAppSettingIndex Index, const QString& FormatName) const
{
    // A setting name can hold a placeholder: a name such as Width_%s with the format name Id gives
    // Width_Id. Without a format name the name is used as it stands.
    QString Result = Setting(Index).Name;
    if (!FormatName.isEmpty())
        Result = Format(Result, FormatName);
    return Result;
}

// Puts the store on the key that the setting belongs to. A session setting needs a session path
// and throws without one. A global setting clears the session path as a side effect, so callers
// must call SetSessionPath again before the next session setting.
void TAppSettings::EnterKeyOf(TAppSettingIndex Index, bool ForWrite)
{
    if (Setting(Index).Session) {
        if (FSessionPath.isEmpty())
            throw Exception(ForWrite ? _("Attempt to write session setting without session path")
                                     : _("Attempt to read session setting without session path"));
        PrepareRegistry();
    } else if (!FSessionPath.isEmpty()) {
        ResetPath();
    } else {
        PrepareRegistry();
    }
}

// Fills only the field of DataType but marks the whole entry as synced, so a setting has to be
// read and written with one and the same type.
void TAppSettings::Remember(TAppSetting& Cached, TSettingType DataType, int I, bool B, const QString& S)
{
    switch (DataType) {
    case stInteger:
        Cached.CurrentInt = I;
        break;
    case stBoolean:
        Cached.CurrentBool = B;
        break;
    case stString:
        Cached.CurrentString = S;
        break;
    }
    Cached.Synced = true;
}

void TAppSettings::Read(TAppSettingIndex Index, const QString& FormatName, TSettingType DataType, int& I, bool& B,
    QString& S, int DI, bool DB, const QString& DS)
{
    const TAppSetting& Entry = Setting(Index);
    // A call default replaces the schema default only when it is set.
    I = DI != 0 ? DI : Entry.DefaultInt;
    // A call default of 0, false or an empty string therefore counts as not given: with a schema
    // default of true, passing false still yields true.
    B = DB ? DB : Entry.DefaultBool;
    S = !DS.isEmpty() ? DS : Entry.DefaultString;
    const QString ValueName = ValueNameOf(Index, FormatName);
    // Has to come before the test of FSessionPath below, because it can clear the path. After it
    // the path is empty exactly for global settings, so session settings always go to the store.
    EnterKeyOf(Index, false);
    TAppSetting& Cached = FSettings[Index];
    // The cache serves only what it was filled with: unformatted global reads and writes.
    const bool Cacheable = FormatName.isEmpty() && FSessionPath.isEmpty();
    if (Cached.Synced && Cacheable) {
        switch (DataType) {
        case stInteger:
            I = Cached.CurrentInt;
            return;
        case stBoolean:
            B = Cached.CurrentBool;
            return;
        case stString:
            S = Cached.CurrentString;
            return;
        }
        throw Exception(TranslateFormat("Unsupported datatype for setting \"%s\"", Entry.Name));
    }
    if (FRegistry->ValueExists(ValueName)) {
        switch (DataType) {
        case stInteger:
            I = FRegistry->ReadInteger(ValueName);
            break;
        case stBoolean:
            B = FRegistry->ReadBool(ValueName);
            break;
        case stString:
            S = FRegistry->ReadString(ValueName);
            break;
        default:
            throw Exception(TranslateFormat("Unsupported datatype for setting \"%s\"", Entry.Name));
        }
        ++FReads;
    }
    // Defaults are remembered too, so a missing value does not send the next read to the store
    // again.
    if (Cacheable)
        Remember(Cached, DataType, I, B, S);
}

// Stores a value unless the cache shows that it is already the current one. Session and formatted
// settings bypass the cache and are written each time. When the remembered value is a default,
// writing that same value stores nothing.
void TAppSettings::Write(TAppSettingIndex Index, const QString& FormatName, TSettingType DataType, int I, bool B,
    const QString& S)
{
    const TAppSetting& Entry = Setting(Index);
    const QString ValueName = ValueNameOf(Index, FormatName);
    EnterKeyOf(Index, true);
    TAppSetting& Cached = FSettings[Index];
    const bool Cacheable = FormatName.isEmpty() && FSessionPath.isEmpty();
    bool Unchanged = false;
    if (Cached.Synced && Cacheable) {
        switch (DataType) {
        case stInteger:
            Unchanged = Cached.CurrentInt == I;
            break;
        case stBoolean:
            Unchanged = Cached.CurrentBool == B;
            break;
        case stString:
            Unchanged = Cached.CurrentString == S; // case-sensitive
            break;
        }
    }
    if (!Unchanged) {
        switch (DataType) {
        case stInteger:
            FRegistry->WriteInteger(ValueName, I);
            break;
        case stBoolean:
            FRegistry->WriteBool(ValueName, B);
            break;
        case stString:
            FRegistry->WriteString(ValueName, S);
            break;
        default:
            throw Exception(TranslateFormat("Unsupported datatype for setting \"%s\"", Entry.Name));
        }
        ++FWrites;
    }
    if (Cacheable)
        Remember(Cached, DataType, I, B, S);
}

int TAppSettings::ReadInt(TAppSettingIndex Index, const QString& FormatName, int Default)
{
    int I = 0;
    bool B = false;
    QString S;
    Read(Index, FormatName, stInteger, I, B, S, Default, false, QString());
    return I;
}

bool TAppSettings::ReadBool(TAppSettingIndex Index, const QString& FormatName, bool Default)
{
    int I = 0;
    bool B = false;
    QString S;
    Read(Index, FormatName, stBoolean, I, B, S, 0, Default, QString());
    return B;
}

QString TAppSettings::ReadString(TAppSettingIndex Index, const QString& FormatName, const QString& Default)
{
    int I = 0;
    bool B = false;
    QString S;
    Read(Index, FormatName, stString, I, B, S, 0, false, Default);
    return S;
}

// Takes a raw value name in the key of the current session, or in the base key without one, past
// both schema and cache.
QString TAppSettings::ReadString(const QString& ValueName)
{
    PrepareRegistry();
    return FRegistry->ReadString(ValueName);
}

void TAppSettings::WriteInt(TAppSettingIndex Index, int Value, const QString& FormatName)
{
    Write(Index, FormatName, stInteger, Value, false, QString());
}

void TAppSettings::WriteBool(TAppSettingIndex Index, bool Value, const QString& FormatName)
{
    Write(Index, FormatName, stBoolean, 0, Value, QString());
}

void TAppSettings::WriteString(TAppSettingIndex Index, const QString& Value, const QString& FormatName)
{
    Write(Index, FormatName, stString, 0, false, Value);
}

void TAppSettings::WriteString(const QString& ValueName, const QString& Value)
{
    PrepareRegistry();
    FRegistry->WriteString(ValueName, Value);
}

int TAppSettings::GetDefaultInt(TAppSettingIndex Index) const
{
    return Setting(Index).DefaultInt;
}

bool TAppSettings::GetDefaultBool(TAppSettingIndex Index) const
{
    return Setting(Index).DefaultBool;
}

QString TAppSettings::GetDefaultString(TAppSettingIndex Index) const
{
    return Setting(Index).DefaultString;
}

QString TAppSettings::GetValueName(TAppSettingIndex Index) const
{
    return Setting(Index).Name;
}

QStringList TAppSettings::GetValueNames()
{
    PrepareRegistry();
    return FRegistry->GetValueNames();
}

QStringList TAppSettings::GetKeyNames()
{
    PrepareRegistry();
    return FRegistry->GetKeyNames();
}

// Works in the key that the session path selects. Unlike Read and Write it does not look at the
// Session flag, so the caller has to set the path first.
bool TAppSettings::DeleteValue(TAppSettingIndex Index, const QString& FormatName)
{
    const QString ValueName = ValueNameOf(Index, FormatName);
    PrepareRegistry();
    return FRegistry->DeleteValue(ValueName);
}

bool TAppSettings::DeleteValue(const QString& ValueName)
{
    return FRegistry->DeleteValue(ValueName);
}

// The next read of each setting goes to the store again, and the next write is no longer skipped
// as unchanged. Needed after the store has changed by a way other than Write.
void TAppSettings::ForgetCachedValues()
{
    for (TAppSetting& Setting : FSettings)
        Setting.Synced = false;
}

bool TAppSettings::ValueExists(TAppSettingIndex Index)
{
    const QString ValueName = GetValueName(Index);
    PrepareRegistry();
    return FRegistry->ValueExists(ValueName);
}

bool TAppSettings::IsEmptyKey()
{
    PrepareRegistry();
    return !FRegistry->HasSubKeys() && FRegistry->GetValueNames().isEmpty();
}

bool TAppSettings::SessionPathExists(const QString& SessionPath)
{
    return FRegistry->KeyExists(FBasePath + SessionsKey + SessionPath);
}

void TAppSettings::DeleteCurrentKey()
{
    // Without a session the path below would name the Servers key itself, with all sessions in it.
    if (FSessionPath.isEmpty())
        throw Exception(TranslateFormat("No path set, won't delete root key %s", FRegistry->CurrentPath()));
    // Built before ResetPath, which clears FSessionPath. The reset also moves the store off the
    // key before it is deleted.
    const QString KeyPath = FBasePath + SessionsKey + FSessionPath;
    ResetPath();
    FRegistry->DeleteKey(KeyPath);
}

void TAppSettings::MoveCurrentKey(const QString& TargetPath)
{
    if (FSessionPath.isEmpty())
        throw Exception(TranslateFormat("No path set, won't move root key %s", FRegistry->CurrentPath()));
    const QString KeyPath = FBasePath + SessionsKey + FSessionPath;
    ResetPath();
    // TargetPath is relative to the base key and not to the Servers key, so a move to session b
    // needs Servers\b.
    FRegistry->MoveKey(KeyPath, FBasePath + TargetPath);
}

// Returns the sessions directly below ParentPath and puts the keys that hold the asSessionFolder
// value into Folders. A parent key that cannot be opened gives two empty lists.
QStringList TAppSettings::GetSessionNames(const QString& ParentPath, QStringList& Folders)
{
    Folders.clear();
    ResetPath();
    const QString ParentKey = FBasePath + SessionsKey + ParentPath;
    QStringList Result;
    if (!FRegistry->OpenKey(ParentKey, false))
        return Result;
    Result = FRegistry->GetKeyNames();
    const QString FolderValue = GetValueName(asSessionFolder);
    const QString Separator = ParentKey.endsWith(QLatin1Char('\\')) ? QString() : QStringLiteral("\\");
    // Going backwards keeps the remaining indexes right when an entry is removed. It also leaves
    // Folders in reverse: keys A, F and G with folders F and G give A as result and G, F as
    // folders.
    for (qsizetype i = Result.size() - 1; i >= 0; --i) {
        FRegistry->OpenKey(ParentKey + Separator + Result[i], false);
        if (FRegistry->ValueExists(FolderValue)) {
            Folders.append(Result[i]);
            Result.removeAt(i);
        }
    }
    return Result;
}

// Adds to Sessions without clearing it and calls itself for each folder. ParentPath has to be
// empty or end with a backslash, since names are appended directly. Sessions of one level come
// before those in its folders: A beside a folder F holding B gives A and F\B.
void TAppSettings::GetSessionPaths(const QString& ParentPath, QStringList& Sessions)
{
    QStringList Folders;
    const QStringList Names = GetSessionNames(ParentPath, Folders);
    for (const QString& Name : Names)
        Sessions.append(ParentPath + Name);
    // Folders come in reverse key order; walk them in key order.
    for (qsizetype i = Folders.size() - 1; i >= 0; --i)
        GetSessionPaths(ParentPath + Folders[i] + QStringLiteral("\\"), Sessions);
}
