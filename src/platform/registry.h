#pragma once
// TRegistry: a per-user hierarchical store of keys and typed values that works like the registry
// branch of the current user. It lives in one SQLite file per user
// ($XDG_CONFIG_HOME/brindlex/settings.db, else ~/.config/brindlex/settings.db; folder 0700,
// file 0600) that several processes may use at the same time.
//
// Keys form a tree below an unnamed root and are addressed by paths whose parts are separated by
// "\". A path starting with "\" is absolute, any other path is relative to the open key. Key and
// value names compare case-insensitively and keep the case they were created with.
// One key is open at a time; CurrentPath() is its path without the leading backslash.
//
// Values are strings (rdString) or 32-bit integers (rdInteger, which also holds booleans as 0/1).
// Reading a value with another type than it has raises ERegistryException.
//
// Enumeration order: subkeys alphabetically, case-insensitive (upper-case comparison); values in
// the order they were first written (overwriting keeps the position, deleting and writing again
// puts the value last).
//
// Every change is one transaction; a change by another process becomes visible to the next call.
#include "platform/exception.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

enum TRegDataType { rdUnknown, rdString, rdInteger };

struct TRegistryDatabase;

class TRegistry {
public:
    // Opens (and creates when missing) the store file; an empty name means DefaultStoreFile().
    // A file that cannot be opened, is no database, is damaged or belongs to something else
    // raises ERegistryException naming the file; such a file is left as it is.
    explicit TRegistry(const QString& StoreFile = QString());
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    static QString DefaultStoreFile();
    QString StoreFile() const { return FStoreFile; }

    // Opens Key; with CanCreate missing keys on the way are created. Returns false (and keeps the
    // open key) when the key does not exist and may not be created.
    bool OpenKey(const QString& Key, bool CanCreate);
    // Opens the root; CurrentPath() becomes empty.
    void CloseKey();
    QString CurrentPath() const { return FCurrentPath; }

    bool KeyExists(const QString& Key);
    bool CreateKey(const QString& Key);
    // Deletes Key with all keys and values below it; false when it did not exist.
    bool DeleteKey(const QString& Key);
    // Moves OldName with everything below it to NewName (its missing parents are created); the
    // old key is gone afterwards. Raises when OldName is missing, when NewName exists (unless it is
    // OldName itself in other letter case: then the key is renamed) or lies inside OldName.
    void MoveKey(const QString& OldName, const QString& NewName);
    bool HasSubKeys();
    QStringList GetKeyNames();

    // Values of the open key.
    bool ValueExists(const QString& Name);
    TRegDataType GetDataType(const QString& Name);
    QStringList GetValueNames();
    bool DeleteValue(const QString& Name);
    // A missing value reads as empty string.
    QString ReadString(const QString& Name);
    // A missing value raises ERegistryException.
    int ReadInteger(const QString& Name);
    bool ReadBool(const QString& Name);
    void WriteString(const QString& Name, const QString& Value);
    void WriteInteger(const QString& Name, int Value);
    void WriteBool(const QString& Name, bool Value);

private:
    struct TResolved {
        bool Found = false;
        int64_t Id = 0;
    };
    QStringList SplitPath(const QString& Key) const;
    TResolved Resolve(const QStringList& Parts);
    int64_t ResolveOrCreate(const QStringList& Parts);
    TResolved OpenKeyId();
    // Runs Fn(key id) on the open key inside one transaction; nothing when the key is gone.
    template <typename TFn>
    void InOpenKey(bool Write, TFn&& Fn);
    // Gives the row (type, data) of value Name of the open key to Take; false when it is missing.
    // A Type other than 0 that the value does not have raises ERegistryException.
    template <typename TFn>
    bool ReadValue(const QString& Name, int Type, TFn&& Take);
    int64_t OpenKeyIdForWrite(const QString& ValueName);
    void WriteValue(const QString& Name, int Type, const QString* S, int I);
    QString JoinPath(const QStringList& Parts) const;

    QString FStoreFile;
    QString FCurrentPath;
    std::unique_ptr<TRegistryDatabase> FDb;
};
