/*
 * Keeps a tree of named keys with string and integer values in an SQLite file. The constructor
 * creates or checks the file; after that an operation on keys or values opens a transaction, walks
 * down from the root key with Resolve or ResolveOrCreate and runs cached statements. The open key
 * is remembered only as path text and looked up again by each operation that uses it, since
 * another process may delete or move it in between. Names are compared in folded form but stored
 * with their spelling. A raised error leaves the transaction uncommitted, and its destructor rolls
 * it back.
 */
#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

// Store layout (schema version 1):
//   keys(id, parent, name, name_folded)       one row per key; the root has id 1 and no parent.
//   key_values(id, key_id, name, name_folded, type, data)
//                                             one row per value; id gives the order of creation,
//                                             type is 1 for strings and 4 for 32-bit integers.
// A key's place in the tree is its parent column alone, so moving a subtree is one UPDATE and
// deleting one is two DELETEs over the subtree, each inside one transaction.

namespace {

constexpr int64_t RootKeyId = 1;
constexpr int SchemaVersion = 1;
// Kept in the header of the database file, where the constructor reads it to tell a store of ours
// from another program's database.
constexpr int ApplicationId = 0x42524C58; // "BRLX"
constexpr int RegSz = 1;
constexpr int RegDword = 4;
constexpr int BusyTimeoutMs = 15000;

QString Fold(const QString& Name)
{
    // The folded form is stored in name_folded and covered by the unique indexes, so another way
    // of folding would no longer find names that are already stored.
    return Name.toCaseFolded();
}

QString Quoted(const QString& S)
{
    return QStringLiteral("\"") + S + QStringLiteral("\"");
}

// Creates the missing folders of Path with mode 0700.
bool MakePrivatePath(const QString& Path)
{
    QString Native = QDir::cleanPath(QDir(Path).absolutePath());
    QStringList Parts = Native.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString Current;
    for (const QString& Part : Parts) {
        // Grows the path one part at a time: for "/a/b" it tests "/a" and then "/a/b". Folders
        // that exist keep their mode.
        Current += QLatin1Char('/') + Part;
        QByteArray Local = QFile::encodeName(Current);
        struct stat St;
        if (::stat(Local.constData(), &St) == 0)
            continue;
        // EEXIST means that another process made the folder since the stat, which is as good as
        // making it here.
        if (::mkdir(Local.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Removes group and other permissions from an existing file or folder of ours.
void Tighten(const QString& Path, mode_t Wanted)
{
    QByteArray Local = QFile::encodeName(Path);
    struct stat St;
    if (::stat(Local.constData(), &St) != 0)
        return;
    // 0644 & 077 gives 044, so such a file is changed to the wanted mode; 0600 & 077 gives 0 and
    // is left alone. Files of another owner are not touched.
    if (St.st_uid == ::geteuid() && (St.st_mode & 077) != 0)
        ::chmod(Local.constData(), Wanted);
}

} // namespace

// Owns the connection and its prepared statements; TQuery and TTransaction only refer to it and
// must end before it does.
struct TRegistryDatabase {
    sqlite3* Handle = nullptr;
    QString File;
    // Keyed by the address of the SQL text and not by its content, so Prepare must be given string
    // literals, which live as long as the program. A text built at run time could leave its
    // address to a different one.
    std::unordered_map<const char*, sqlite3_stmt*> Statements;

    ~TRegistryDatabase()
    {
        // The statements go before the connection, because sqlite3_close_v2 keeps a connection
        // alive until its last statement is finalized.
        for (auto& Item : Statements)
            sqlite3_finalize(Item.second);
        if (Handle)
            sqlite3_close_v2(Handle);
    }

    [[noreturn]] void Fail(const QString& What) const
    {
        QString Msg = QStringLiteral("Settings store ") + Quoted(File) + QStringLiteral(" ") + What;
        // The handle is still null when the folder cannot be made. Otherwise the text of the last
        // SQLite error is added, so this suits only failures that SQLite itself reported.
        if (Handle)
            Msg += QStringLiteral(" (") + QString::fromUtf8(sqlite3_errmsg(Handle)) + QStringLiteral(")");
        throw ERegistryException(Msg);
    }

    sqlite3_stmt* Prepare(const char* Sql)
    {
        auto It = Statements.find(Sql);
        if (It != Statements.end())
            return It->second;
        sqlite3_stmt* Stmt = nullptr;
        if (sqlite3_prepare_v3(Handle, Sql, -1, SQLITE_PREPARE_PERSISTENT, &Stmt, nullptr) != SQLITE_OK)
            Fail(QStringLiteral("cannot prepare a statement"));
        Statements.emplace(Sql, Stmt);
        return Stmt;
    }

    void Exec(const char* Sql)
    {
        // sqlite3_exec runs several statements separated by semicolons and stops at the first that
        // fails; the schema set-up relies on this.
        if (sqlite3_exec(Handle, Sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail(QStringLiteral("could not run \"") + QString::fromUtf8(Sql) + QStringLiteral("\""));
    }
};

namespace {

// One use of a cached statement; the statement is reset when the use ends.
class TQuery {
public:
    // Uses of the same literal share one statement, so they must not overlap: a second use would
    // rebind and reset the first. That is why loops and blocks keep each TQuery in a narrow scope.
    TQuery(TRegistryDatabase& Db, const char* Sql) : FDb(Db), FStmt(Db.Prepare(Sql)) {}
    ~TQuery()
    {
        // A SELECT that is not reset would keep its read open beyond the end of the transaction.
        sqlite3_reset(FStmt);
        // Resetting alone keeps the bound values, so they are dropped here and do not leak into
        // the next use.
        sqlite3_clear_bindings(FStmt);
    }
    TQuery(const TQuery&) = delete;
    TQuery& operator=(const TQuery&) = delete;

    TQuery& Bind(int Index, int64_t Value)
    {
        sqlite3_bind_int64(FStmt, Index, Value);
        return *this;
    }
    TQuery& Bind(int Index, const QString& Value)
    {
        QByteArray Utf8 = Value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since Utf8 is gone when this method
        // returns.
        sqlite3_bind_text(FStmt, Index, Utf8.constData(), int(Utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True while there is a row.
    bool Step()
    {
        int Rc = sqlite3_step(FStmt);
        if (Rc == SQLITE_ROW)
            return true;
        if (Rc == SQLITE_DONE)
            return false;
        FDb.Fail(QStringLiteral("could not run a statement"));
    }
    int64_t Int(int Col) const { return sqlite3_column_int64(FStmt, Col); }
    QString Text(int Col) const
    {
        // The text is fetched before its size, so that the size counts the UTF-8 form that was
        // just produced. NULL data gives an empty string.
        const char* Data = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, Col));
        int Size = sqlite3_column_bytes(FStmt, Col);
        return Data ? QString::fromUtf8(Data, Size) : QString();
    }

private:
    TRegistryDatabase& FDb;
    sqlite3_stmt* FStmt;
};

// Reads run in a deferred transaction (one consistent snapshot), changes in an immediate one, so
// that the write lock is taken at the start and waits for other processes by the busy timeout.
class TTransaction {
public:
    TTransaction(TRegistryDatabase& Db, bool Write) : FDb(Db)
    {
        // SQLite refuses a BEGIN inside a transaction, so code that runs within one, such as a
        // function given to InOpenKey, must not call a public method that opens its own.
        FDb.Exec(Write ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~TTransaction()
    {
        // Calls SQLite directly because Exec may throw, and an exception leaving a destructor
        // would end the program.
        if (!FDone)
            sqlite3_exec(FDb.Handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit()
    {
        FDb.Exec("COMMIT");
        // Set only after COMMIT has succeeded; if it fails, the destructor still rolls back.
        FDone = true;
    }

private:
    TRegistryDatabase& FDb;
    bool FDone = false;
};

} // namespace

QString TRegistry::DefaultStoreFile()
{
    QString Config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules demand, and so is an
    // unset one.
    if (Config.isEmpty() || !QDir::isAbsolutePath(Config))
        Config = QDir::homePath() + QStringLiteral("/.config");
    return Config + QStringLiteral("/brindlex/settings.db");
}

TRegistry::TRegistry(const QString& StoreFile) : FDb(std::make_unique<TRegistryDatabase>())
{
    // Decides below whether the folder is tightened too. A folder that the caller chose may serve
    // other files, so there only the store's own files are changed.
    const bool IsDefault = StoreFile.isEmpty();
    FStoreFile = QFileInfo(IsDefault ? DefaultStoreFile() : StoreFile).absoluteFilePath();
    FDb->File = FStoreFile;

    // Folder 0700 and file 0600: the store holds session settings and (scrambled) passwords.
    const QString Folder = QFileInfo(FStoreFile).absolutePath();
    if (!MakePrivatePath(Folder))
        FDb->Fail(QStringLiteral("cannot be created in the folder ") + Quoted(Folder));
    const QByteArray LocalFile = QFile::encodeName(FStoreFile);
    // Creates the file before SQLite does, because SQLite would give it its usual, wider mode.
    // O_EXCL makes this fail for an existing file, which is then simply opened below; SQLite takes
    // an empty file as an empty database.
    int Fd = ::open(LocalFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (Fd >= 0)
        ::close(Fd);

    if (sqlite3_open_v2(LocalFile.constData(), &FDb->Handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        FDb->Fail(QStringLiteral("cannot be opened"));
    sqlite3_extended_result_codes(FDb->Handle, 1);
    sqlite3_busy_timeout(FDb->Handle, BusyTimeoutMs);
    // SQLite falls back to read-only access when a file is write-protected, so a successful open
    // does not yet mean that changes can be stored.
    if (sqlite3_db_readonly(FDb->Handle, "main") == 1)
        FDb->Fail(QStringLiteral("cannot be written"));

    // Nothing is written before the file has proven to be empty or a store of ours.
    auto ReadInt = [this](const char* Sql, const QString& Problem) -> int64_t {
        sqlite3_stmt* Stmt = nullptr;
        int64_t Result = 0;
        int Rc = sqlite3_prepare_v2(FDb->Handle, Sql, -1, &Stmt, nullptr);
        if (Rc == SQLITE_OK)
            Rc = sqlite3_step(Stmt);
        if (Rc == SQLITE_ROW)
            Result = sqlite3_column_int64(Stmt, 0);
        sqlite3_finalize(Stmt);
        if (Rc != SQLITE_ROW)
            FDb->Fail(Problem);
        return Result;
    };
    const QString NotAStore = QStringLiteral("is damaged or no settings store; the file was left unchanged");
    // A file that is no SQLite database fails in one of these reads, before anything has been
    // changed.
    int64_t AppId = ReadInt("PRAGMA application_id", NotAStore);
    int64_t Version = ReadInt("PRAGMA user_version", NotAStore);
    int64_t Tables = ReadInt("SELECT count(*) FROM sqlite_master", NotAStore);
    // All three must be 0. A database of another program that never set an application id still
    // has tables, so it falls through to the next branch and is refused.
    if (AppId == 0 && Tables == 0 && Version == 0) {
        // empty: a new store
    } else if (AppId != ApplicationId) {
        // Thrown directly and not through Fail, since no SQLite call went wrong and its error text
        // would only mislead.
        throw ERegistryException(QStringLiteral("Settings store ") + Quoted(FStoreFile)
            + QStringLiteral(" belongs to another program; the file was left unchanged"));
    } else if (Version > SchemaVersion) {
        throw ERegistryException(QStringLiteral("Settings store ") + Quoted(FStoreFile)
            + QStringLiteral(" was written by a newer version; the file was left unchanged"));
    }
    {
        sqlite3_stmt* Stmt = nullptr;
        QString Check;
        // quick_check answers with the single row "ok" for a sound file, otherwise with the
        // problems it found; the first one is enough for the message.
        if (sqlite3_prepare_v2(FDb->Handle, "PRAGMA quick_check", -1, &Stmt, nullptr) == SQLITE_OK
            && sqlite3_step(Stmt) == SQLITE_ROW)
            Check = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(Stmt, 0)));
        sqlite3_finalize(Stmt);
        if (Check.isEmpty())
            FDb->Fail(NotAStore);
        if (Check != QLatin1String("ok"))
            throw ERegistryException(QStringLiteral("Settings store ") + Quoted(FStoreFile) + QStringLiteral(" ")
                + NotAStore + QStringLiteral(" (") + Check + QStringLiteral(")"));
    }
    // Ours: keep it private (also when an older start or the user made it readable to others).
    if (IsDefault)
        Tighten(Folder, 0700);
    for (const char* Suffix : {"", "-wal", "-shm"})
        Tighten(FStoreFile + QLatin1String(Suffix), 0600);

    // WAL lets readers and one writer work at the same time; other processes wait for the write
    // lock up to the busy timeout. A concurrent first start may hold the lock for the switch:
    // then that process switches the file.
    sqlite3_exec(FDb->Handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // With WAL this syncs at checkpoints and not at each commit: a power cut may lose the latest
    // changes but does not damage the file.
    FDb->Exec("PRAGMA synchronous=NORMAL");
    // This setting belongs to the connection and not to the file, and SQLite ignores it inside a
    // transaction, so it comes before the set-up below.
    FDb->Exec("PRAGMA foreign_keys=ON");

    if (Version == 0) {
        TTransaction Tx(*FDb, true);
        // Another process may have set the store up meanwhile.
        if (ReadInt("PRAGMA user_version", NotAStore) == 0) {
            // Tables, root key and version number are committed together. If the program dies on
            // the way, the version is still 0 and the next start sets the store up again.
            FDb->Exec(
                "CREATE TABLE IF NOT EXISTS keys("
                " id INTEGER PRIMARY KEY,"
                " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
                " name TEXT NOT NULL,"
                " name_folded TEXT NOT NULL);"
                "CREATE UNIQUE INDEX IF NOT EXISTS keys_child ON keys(parent, name_folded);"
                "CREATE TABLE IF NOT EXISTS key_values("
                " id INTEGER PRIMARY KEY,"
                " key_id INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
                " name TEXT NOT NULL,"
                " name_folded TEXT NOT NULL,"
                " type INTEGER NOT NULL,"
                " data);"
                "CREATE UNIQUE INDEX IF NOT EXISTS key_values_name ON key_values(key_id, name_folded);"
                "INSERT OR IGNORE INTO keys(id, parent, name, name_folded) VALUES (1, NULL, '', '');"
                "PRAGMA application_id=1112689752;"
                "PRAGMA user_version=1;");
            static_assert(ApplicationId == 1112689752 && SchemaVersion == 1, "keep the literals above in step");
        }
        Tx.Commit();
    }
}

// Defined here, where TRegistryDatabase is a complete type that the smart pointer can delete.
TRegistry::~TRegistry() = default;

QStringList TRegistry::SplitPath(const QString& Key) const
{
    QStringList Parts;
    // A leading backslash starts at the root, other paths start at the open key. With "A\B" open,
    // "C" gives A, B, C; "\C" gives C; an empty Key gives A, B itself. Doubled and trailing
    // backslashes are skipped.
    if (!Key.startsWith(QLatin1Char('\\')))
        Parts = FCurrentPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    Parts += Key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return Parts;
}

QString TRegistry::JoinPath(const QStringList& Parts) const
{
    return Parts.join(QLatin1Char('\\'));
}

TRegistry::TResolved TRegistry::Resolve(const QStringList& Parts)
{
    // Goes down one level per part and stops at the first one missing; an empty list gives the
    // root. Callers hold a transaction, so all levels are read from the same state of the store.
    TResolved Result {true, RootKeyId};
    for (const QString& Part : Parts) {
        TQuery Q(*FDb, "SELECT id FROM keys WHERE parent = ?1 AND name_folded = ?2");
        Q.Bind(1, Result.Id).Bind(2, Fold(Part));
        if (!Q.Step())
            return TResolved {};
        Result.Id = Q.Int(0);
    }
    return Result;
}

int64_t TRegistry::ResolveOrCreate(const QStringList& Parts)
{
    // Needs a write transaction, since it may insert a row at any level. Existing keys keep their
    // stored spelling; new ones take the spelling given.
    int64_t Id = RootKeyId;
    for (const QString& Part : Parts) {
        int64_t Child = 0;
        {
            TQuery Q(*FDb, "SELECT id FROM keys WHERE parent = ?1 AND name_folded = ?2");
            Q.Bind(1, Id).Bind(2, Fold(Part));
            if (Q.Step())
                Child = Q.Int(0);
        }
        // 0 can stand for "not found" because the ids that SQLite hands out here start above the
        // root's 1.
        if (Child == 0) {
            TQuery Ins(*FDb, "INSERT INTO keys(parent, name, name_folded) VALUES (?1, ?2, ?3)");
            Ins.Bind(1, Id).Bind(2, Part).Bind(3, Fold(Part));
            Ins.Step();
            Child = sqlite3_last_insert_rowid(FDb->Handle);
        }
        Id = Child;
    }
    return Id;
}

TRegistry::TResolved TRegistry::OpenKeyId()
{
    return Resolve(FCurrentPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts));
}

int64_t TRegistry::OpenKeyIdForWrite(const QString& ValueName)
{
    TResolved Key = OpenKeyId();
    // A vanished key is an error and is not created again, so that a write cannot bring back what
    // another process deleted.
    if (!Key.Found)
        throw ERegistryException(QStringLiteral("Failed to set data for '") + ValueName
            + QStringLiteral("': the key ") + Quoted(FCurrentPath) + QStringLiteral(" no longer exists"));
    return Key.Id;
}

bool TRegistry::OpenKey(const QString& Key, bool CanCreate)
{
    QStringList Parts = SplitPath(Key);
    // CanCreate takes the write lock even if the key exists already, and may therefore wait for
    // another process.
    if (CanCreate) {
        TTransaction Tx(*FDb, true);
        ResolveOrCreate(Parts);
        Tx.Commit();
    } else {
        TTransaction Tx(*FDb, false);
        // Leaving without a commit only ends the read. The key that was open before stays open, as
        // FCurrentPath changes only after success.
        if (!Resolve(Parts).Found)
            return false;
        Tx.Commit();
    }
    FCurrentPath = JoinPath(Parts);
    return true;
}

void TRegistry::CloseKey()
{
    // An empty path is the root, so relative keys start there from now on.
    FCurrentPath.clear();
}

bool TRegistry::KeyExists(const QString& Key)
{
    TTransaction Tx(*FDb, false);
    bool Result = Resolve(SplitPath(Key)).Found;
    Tx.Commit();
    return Result;
}

bool TRegistry::CreateKey(const QString& Key)
{
    TTransaction Tx(*FDb, true);
    // A key that exists already counts as success, and the open key does not change.
    ResolveOrCreate(SplitPath(Key));
    Tx.Commit();
    return true;
}

bool TRegistry::DeleteKey(const QString& Key)
{
    QStringList Parts = SplitPath(Key);
    if (Parts.isEmpty())
        throw ERegistryException(QStringLiteral("The root key cannot be deleted"));
    TTransaction Tx(*FDb, true);
    TResolved Found = Resolve(Parts);
    if (!Found.Found)
        return false;
    {
        // sub starts with the key itself and adds children until none are left: for key 2 with
        // child 3 and grandchild 4 it holds 2, 3 and 4. The values go first, because the next
        // statement removes the rows from which the subtree is found.
        TQuery Q(*FDb,
            "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)"
            " DELETE FROM key_values WHERE key_id IN sub");
        Q.Bind(1, Found.Id);
        Q.Step();
    }
    {
        TQuery Q(*FDb,
            "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)"
            " DELETE FROM keys WHERE id IN sub");
        Q.Bind(1, Found.Id);
        Q.Step();
    }
    Tx.Commit();
    return true;
}

void TRegistry::MoveKey(const QString& OldName, const QString& NewName)
{
    const QStringList OldParts = SplitPath(OldName);
    const QStringList NewParts = SplitPath(NewName);
    // Throws each time it is called, so the code after a check can rely on that check having
    // passed.
    auto Fail = [&](const QString& Why) {
        throw ERegistryException(QStringLiteral("Cannot move key ") + Quoted(JoinPath(OldParts))
            + QStringLiteral(" to ") + Quoted(JoinPath(NewParts)) + QStringLiteral(": ") + Why);
    };
    if (OldParts.isEmpty() || NewParts.isEmpty())
        Fail(QStringLiteral("the root key cannot be moved"));

    // Compares the leading parts in folded form: "A\B" to "a\b\C" lies inside and is refused,
    // since the key would become its own ancestor and lose its link to the root.
    bool Inside = NewParts.size() >= OldParts.size();
    for (qsizetype i = 0; Inside && i < OldParts.size(); ++i)
        Inside = Fold(OldParts[i]) == Fold(NewParts[i]);
    // The same key in another spelling is allowed, so "Colors" can be renamed to "COLORS".
    const bool SameKey = Inside && NewParts.size() == OldParts.size();
    if (Inside && !SameKey)
        Fail(QStringLiteral("the target lies inside the key"));

    TTransaction Tx(*FDb, true);
    TResolved Source = Resolve(OldParts);
    if (!Source.Found)
        Fail(QStringLiteral("the key does not exist"));
    // When only the spelling changes, the target is the source itself and would always be found,
    // so the check is skipped.
    if (!SameKey && Resolve(NewParts).Found)
        Fail(QStringLiteral("the target exists already"));
    // Creates missing keys above the target; a one-part name gives an empty list and thus the
    // root. If a later step raises, these new keys are rolled back as well.
    const int64_t Parent = ResolveOrCreate(NewParts.mid(0, NewParts.size() - 1));
    {
        TQuery Q(*FDb, "UPDATE keys SET parent = ?1, name = ?2, name_folded = ?3 WHERE id = ?4");
        Q.Bind(1, Parent).Bind(2, NewParts.last()).Bind(3, Fold(NewParts.last())).Bind(4, Source.Id);
        Q.Step();
    }
    Tx.Commit();
}

template <typename TFn>
void TRegistry::InOpenKey(bool Write, TFn&& Fn)
{
    TTransaction Tx(*FDb, Write);
    TResolved Key = OpenKeyId();
    // If the open key is gone, Fn does not run and the caller's result keeps its starting value,
    // such as false or an empty list.
    if (Key.Found)
        Fn(Key.Id);
    Tx.Commit();
}

template <typename TFn>
bool TRegistry::ReadValue(const QString& Name, int Type, TFn&& Take)
{
    bool Found = false;
    InOpenKey(false, [&](int64_t Key) {
        TQuery Q(*FDb, "SELECT type, data FROM key_values WHERE key_id = ?1 AND name_folded = ?2");
        if (!Q.Bind(1, Key).Bind(2, Fold(Name)).Step())
            return;
        // Type 0 accepts any type. The statement is on its row when Take gets it, with the type in
        // column 0 and the data in column 1.
        if (Type != 0 && Q.Int(0) != Type)
            throw ERegistryException(QStringLiteral("Invalid data type for '") + Name + QStringLiteral("'"));
        Found = true;
        Take(Q);
    });
    return Found;
}

bool TRegistry::HasSubKeys()
{
    bool Result = false;
    InOpenKey(false, [&](int64_t Key) {
        TQuery Q(*FDb, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
        Result = Q.Bind(1, Key).Step();
    });
    return Result;
}

QStringList TRegistry::GetKeyNames()
{
    std::vector<std::pair<QString, QString>> Names; // upper-case form, name
    InOpenKey(false, [&](int64_t Key) {
        TQuery Q(*FDb, "SELECT name FROM keys WHERE parent = ?1");
        Q.Bind(1, Key);
        while (Q.Step()) {
            QString Name = Q.Text(0);
            Names.emplace_back(Name.toUpper(), Name);
        }
    });
    // Sorts by the upper-case form and then by the name, so "beta" comes before "Gamma", although
    // a plain comparison puts capitals first.
    std::sort(Names.begin(), Names.end());
    QStringList Result;
    Result.reserve(qsizetype(Names.size()));
    for (auto& Item : Names)
        Result.append(Item.second);
    return Result;
}

bool TRegistry::ValueExists(const QString& Name)
{
    return ReadValue(Name, 0, [](TQuery&) {});
}

TRegDataType TRegistry::GetDataType(const QString& Name)
{
    // Stays 0 when the value does not exist, so a missing value and an unfamiliar type both end as
    // rdUnknown.
    int64_t Type = 0;
    ReadValue(Name, 0, [&](TQuery& Q) { Type = Q.Int(0); });
    switch (Type) {
    case RegSz:
        return rdString;
    case RegDword:
        return rdInteger;
    default:
        return rdUnknown;
    }
}

QStringList TRegistry::GetValueNames()
{
    QStringList Result;
    InOpenKey(false, [&](int64_t Key) {
        // Overwriting a value updates its row and keeps the id, so it also keeps its place in this
        // order.
        TQuery Q(*FDb, "SELECT name FROM key_values WHERE key_id = ?1 ORDER BY id");
        Q.Bind(1, Key);
        while (Q.Step())
            Result.append(Q.Text(0));
    });
    return Result;
}

bool TRegistry::DeleteValue(const QString& Name)
{
    bool Result = false;
    InOpenKey(true, [&](int64_t Key) {
        TQuery Q(*FDb, "DELETE FROM key_values WHERE key_id = ?1 AND name_folded = ?2");
        Q.Bind(1, Key).Bind(2, Fold(Name)).Step();
        // Counts the rows of the DELETE that has just run, so it has to be read before another
        // change; a missing name gives 0.
        Result = sqlite3_changes(FDb->Handle) > 0;
    });
    return Result;
}

QString TRegistry::ReadString(const QString& Name)
{
    QString Result;
    // A missing value gives an empty string, whereas ReadInteger raises an error; a value of
    // another type raises in both.
    ReadValue(Name, RegSz, [&](TQuery& Q) { Result = Q.Text(1); });
    return Result;
}

int TRegistry::ReadInteger(const QString& Name)
{
    int Result = 0;
    // Keeps the low 32 bits and reads them as signed: both -1 and 4294967295 in the store give -1.
    if (!ReadValue(Name, RegDword, [&](TQuery& Q) { Result = int(uint32_t(Q.Int(1))); }))
        throw ERegistryException(QStringLiteral("Failed to get data for '") + Name + QStringLiteral("'"));
    return Result;
}

bool TRegistry::ReadBool(const QString& Name)
{
    // Any number but 0 is true; a missing value raises, as in ReadInteger.
    return ReadInteger(Name) != 0;
}

void TRegistry::WriteValue(const QString& Name, int Type, const QString* S, int I)
{
    TTransaction Tx(*FDb, true);
    // Looked up under the write lock, so no other process can delete the key before the value is
    // stored.
    int64_t Key = OpenKeyIdForWrite(Name);
    {
        // Writing "FONT" after "Font" changes the same row: type and data are replaced, while the
        // id and the first spelling stay.
        TQuery Q(*FDb,
            "INSERT INTO key_values(key_id, name, name_folded, type, data) VALUES (?1, ?2, ?3, ?4, ?5)"
            " ON CONFLICT(key_id, name_folded) DO UPDATE SET type = excluded.type, data = excluded.data");
        Q.Bind(1, Key).Bind(2, Name).Bind(3, Fold(Name)).Bind(4, int64_t(Type));
        // A null S, and not Type, is what selects the integer, so callers must pass the two in
        // step.
        if (S)
            Q.Bind(5, *S);
        else
            Q.Bind(5, int64_t(I));
        Q.Step();
    }
    Tx.Commit();
}

void TRegistry::WriteString(const QString& Name, const QString& Value)
{
    WriteValue(Name, RegSz, &Value, 0);
}

void TRegistry::WriteInteger(const QString& Name, int Value)
{
    WriteValue(Name, RegDword, nullptr, Value);
}

void TRegistry::WriteBool(const QString& Name, bool Value)
{
    WriteInteger(Name, Value ? 1 : 0);
}
