// Loading and binding of the PostgreSQL client library.
#include "database/pg_api.h"

#include "database/client_library.h"
#include "foundation/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <dlfcn.h>

// Entry i here and slot i in RequiredSlot must be the same function. The slots are untyped there,
// so the compiler cannot notice a swapped pair, and a call would then go through the wrong
// signature.
const char* const PgRequiredEntryPoints[20] = {
    "PQconnectdb",
    "PQerrorMessage",
    "PQresultErrorMessage",
    "PQresultErrorField",
    "PQfinish",
    "PQstatus",
    "PQsendQuery",
    "PQgetResult",
    "PQbackendPID",
    "PQcmdTuples",
    "PQntuples",
    "PQclear",
    "PQnfields",
    "PQfname",
    "PQftype",
    "PQftable",
    "PQgetvalue",
    "PQgetlength",
    "PQgetisnull",
    "PQlibVersion",
};

namespace {

// The one library of the process: LoadPgLibrary fills it through Keep, and PgLibrary reads it.
TLoadedClientLibrary<TPgLibrary> Loaded;

// Where each required entry point goes in the record, in the order of PgRequiredEntryPoints.
void** RequiredSlot(TPgLibrary& Lib, int Index)
{
    // Each member has its own function pointer type, so the addresses are cast to void** for one
    // common binding loop. They point into Lib and are valid only as long as that record; Index
    // must be 0 to 19.
    void** slots[20] = {
        reinterpret_cast<void**>(&Lib.PQconnectdb),
        reinterpret_cast<void**>(&Lib.PQerrorMessage),
        reinterpret_cast<void**>(&Lib.PQresultErrorMessage),
        reinterpret_cast<void**>(&Lib.PQresultErrorField),
        reinterpret_cast<void**>(&Lib.PQfinish),
        reinterpret_cast<void**>(&Lib.PQstatus),
        reinterpret_cast<void**>(&Lib.PQsendQuery),
        reinterpret_cast<void**>(&Lib.PQgetResult),
        reinterpret_cast<void**>(&Lib.PQbackendPID),
        reinterpret_cast<void**>(&Lib.PQcmdTuples),
        reinterpret_cast<void**>(&Lib.PQntuples),
        reinterpret_cast<void**>(&Lib.PQclear),
        reinterpret_cast<void**>(&Lib.PQnfields),
        reinterpret_cast<void**>(&Lib.PQfname),
        reinterpret_cast<void**>(&Lib.PQftype),
        reinterpret_cast<void**>(&Lib.PQftable),
        reinterpret_cast<void**>(&Lib.PQgetvalue),
        reinterpret_cast<void**>(&Lib.PQgetlength),
        reinterpret_cast<void**>(&Lib.PQgetisnull),
        reinterpret_cast<void**>(&Lib.PQlibVersion),
    };
    return slots[Index];
}

template <typename T>
void BindOptional(void* Module, const char* Name, T& Slot)
{
    // dlsym returns null for a name the library lacks, so callers test the slot before use, as
    // EndCopy does with PQputCopyEnd. T follows from the member, which keeps the cast in step with
    // its declaration.
    Slot = reinterpret_cast<T>(dlsym(Module, Name));
}

QString ProgramFolder()
{
    // applicationDirPath needs an application object; without one the working directory stands in.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

} // namespace

QString& PgLibraryName()
{
    // Handed out by reference, so assigning to it changes what the next load opens. It has no
    // effect on a library already loaded.
    static QString name = QStringLiteral("libpq.so.5");
    return name;
}

const TPgLibrary* PgLibrary()
{
    // Does not load anything; PrepareConnect asks here first and calls LoadPgLibrary only on null.
    return Loaded.Get();
}

QString PgLibraryVersionText(int Version)
{
    // The digits without the last four are the major number, then two for the minor and two
    // for the patch number.
    const QString digits = QString::number(Version);
    // Too short to hold a major number: 903 gives 0.9.3. With five digits, 90603 splits below into
    // 9, 06 and 03 and gives 9.6.3.
    if (digits.size() <= 4) {
        const int rest = digits.toInt();
        return QStringLiteral("0.") + QString::number(rest / 100) + QLatin1Char('.') + QString::number(rest % 100);
    }
    const int major = digits.left(digits.size() - 4).toInt();
    const int minor = digits.mid(digits.size() - 4, 2).toInt();
    const int patch = digits.right(2).toInt();
    return QString::number(major) + QLatin1Char('.') + QString::number(minor) + QLatin1Char('.') + QString::number(patch);
}

const TPgLibrary& LoadPgLibrary(const std::function<void(TDBLogCategory Category, const QString& Msg)>& Log)
{
    // Held from the check to Keep, so of two threads connecting at once one loads and the other
    // then finds the result. Log runs under this lock and must not call LoadPgLibrary itself.
    std::lock_guard<std::mutex> guard(Loaded.Mutex());
    if (const TPgLibrary* lib = Loaded.Get())
        return *lib;

    auto log = [&Log](TDBLogCategory Category, const QString& Msg) {
        // Calling an empty std::function would throw, so a caller may pass one to get no log
        // lines.
        if (Log)
            Log(Category, Msg);
    };

    const QString name = PgLibraryName();
    QString fileName = name;
    log(lcDebug, TranslateFormat("Loading library file %s ...", name));
    QString systemError;
    void* module = OpenClientLibrary(name, systemError);
    if (!module) {
        // Not on the library search path: the copy beside the program.
        fileName = QDir(ProgramFolder()).filePath(name);
        log(lcInfo, TranslateFormat("Trying to load library with full path: %s", fileName));
        module = OpenClientLibrary(fileName, systemError);
    }
    if (!module)
        RaiseClientLibraryNotFound(name, systemError);

    // Filled privately and handed over only when complete, so PgLibrary never shows a half-bound
    // record.
    auto lib = std::make_unique<TPgLibrary>();
    lib->FileName = fileName;
    const int missing = BindRequiredEntryPoints(
        module, PgRequiredEntryPoints, 20, [&lib](int Index) { return RequiredSlot(*lib, Index); },
        [&log](const QString& Msg) { log(lcDebug, Msg); });
    // A negative result means that everything was bound; otherwise it is the index of the name
    // that was not found.
    if (missing >= 0) {
        // Closed before the raise leaves the function. Loaded is still empty, so the next call
        // starts from the beginning.
        CloseClientLibrary(module);
        log(lcDebug, TranslateFormat("Library error in %s: Could not find procedure address for \"%s\"", name,
                         QString::fromLatin1(PgRequiredEntryPoints[missing])));
        RaiseClientLibraryIncompatible(name);
    }
    // A missing name here does not fail the load. Without PQresultStatus, for instance, DoQuery
    // recognises a failed result by its error text.
    BindOptional(module, "PQresultStatus", lib->PQresultStatus);
    BindOptional(module, "PQputCopyEnd", lib->PQputCopyEnd);
    BindOptional(module, "PQgetCopyData", lib->PQgetCopyData);
    BindOptional(module, "PQfreemem", lib->PQfreemem);
    BindOptional(module, "PQftablecol", lib->PQftablecol);

    lib->Version = lib->PQlibVersion();
    log(lcDebug, name + QStringLiteral(" v") + QString::number(lib->Version) + QStringLiteral(" loaded."));
    // Connections keep the address of the returned record in FLib, so it has to outlive them.
    return Loaded.Keep(std::move(lib), module);
}

void UnloadPgLibraryForTests()
{
    // Pointers and references obtained earlier must not be used after this.
    Loaded.Unload();
}
