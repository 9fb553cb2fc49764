#pragma once
// TAppSettings: the one store of everything the application remembers, on top of our registry
// layer. Every read and write names a setting by a TAppSettingIndex member; the schema
// (app_settings_schema.inc) gives each one its value name, defaults and session flag.
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

class TRegistry;

enum TAppSettingIndex {
#define BRX_SETTING(Index, Name, DefaultInt, DefaultBool, DefaultString, Session) Index,
#include "foundation/app_settings_schema.inc"
#undef BRX_SETTING
    asUnused
};

struct TAppSetting {
    QString Name;
    bool Session = false;
    int DefaultInt = 0;
    int CurrentInt = 0;
    bool DefaultBool = false;
    bool CurrentBool = false;
    QString DefaultString;
    QString CurrentString;
    bool Synced = false;
};

class TAppSettings {
public:
    // Opens the settings store of this user (or the given store file, for tests and tools) and
    // fills the schema.
    explicit TAppSettings(const QString& StoreFile = QString());
    ~TAppSettings();
    TAppSettings(const TAppSettings&) = delete;
    TAppSettings& operator=(const TAppSettings&) = delete;

    QString SessionPath() const { return FSessionPath; }
    void SetSessionPath(const QString& Value);
    void ResetPath();
    bool PortableMode() const { return FPortableMode; }
    int Writes() const { return FWrites; }
    int Reads() const { return FReads; }
    QString BasePath() const { return FBasePath; }

    int ReadInt(TAppSettingIndex Index, const QString& FormatName = QString(), int Default = 0);
    bool ReadBool(TAppSettingIndex Index, const QString& FormatName = QString(), bool Default = false);
    QString ReadString(TAppSettingIndex Index, const QString& FormatName = QString(), const QString& Default = QString());
    QString ReadString(const QString& ValueName);
    void WriteInt(TAppSettingIndex Index, int Value, const QString& FormatName = QString());
    void WriteBool(TAppSettingIndex Index, bool Value, const QString& FormatName = QString());
    void WriteString(TAppSettingIndex Index, const QString& Value, const QString& FormatName = QString());
    void WriteString(const QString& ValueName, const QString& Value);

    int GetDefaultInt(TAppSettingIndex Index) const;
    bool GetDefaultBool(TAppSettingIndex Index) const;
    QString GetDefaultString(TAppSettingIndex Index) const;
    QString GetValueName(TAppSettingIndex Index) const;
    QStringList GetValueNames();
    QStringList GetKeyNames();
    bool DeleteValue(TAppSettingIndex Index, const QString& FormatName = QString());
    bool DeleteValue(const QString& ValueName);
    void ForgetCachedValues();
    bool ValueExists(TAppSettingIndex Index);
    bool IsEmptyKey();
    bool SessionPathExists(const QString& SessionPath);
    void DeleteCurrentKey();
    void MoveCurrentKey(const QString& TargetPath);
    QStringList GetSessionNames(const QString& ParentPath, QStringList& Folders);
    void GetSessionPaths(const QString& ParentPath, QStringList& Sessions);

    // The registry layer underneath (for the settings file export and import).
    TRegistry& Registry() { return *FRegistry; }

private:
    enum TSettingType { stInteger, stBoolean, stString };
    void DefineSetting(TAppSettingIndex Index, const QString& Name, int DefaultInt, bool DefaultBool,
        const QString& DefaultString, bool Session);
    void PrepareRegistry();
    const TAppSetting& Setting(TAppSettingIndex Index) const;
    QString ValueNameOf(TAppSettingIndex Index, const QString& FormatName) const;
    // Session checks of a read or write, then opens the key the setting lives in.
    void EnterKeyOf(TAppSettingIndex Index, bool ForWrite);
    // Keeps the value of the requested type as the setting's cached value.
    static void Remember(TAppSetting& Cached, TSettingType DataType, int I, bool B, const QString& S);
    void Read(TAppSettingIndex Index, const QString& FormatName, TSettingType DataType, int& I, bool& B,
        QString& S, int DI, bool DB, const QString& DS);
    void Write(TAppSettingIndex Index, const QString& FormatName, TSettingType DataType, int I, bool B,
        const QString& S);

    int FReads = 0;
    int FWrites = 0;
    QString FBasePath;
    QString FSessionPath;
    std::unique_ptr<TRegistry> FRegistry;
    bool FPortableMode = false;
    QString FSettingsFile;
    std::array<TAppSetting, asUnused> FSettings;
};

// The process-wide settings, created before any window and freed last.
extern TAppSettings* GlobalSettings;
