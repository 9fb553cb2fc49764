// Opening and binding client library files.
#include "database/client_library.h"

#include "database/db_connection.h"
#include "foundation/translation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

namespace {

QString ProgramFileName()
{
    // The application path can only be had while a QCoreApplication exists; without one a fixed
    // name stands in for the message.
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QStringLiteral("brindlex");
}

} // namespace

void* OpenClientLibrary(const QString& FileName, QString& SystemError)
{
    // RTLD_NOW resolves the library's functions at once, so an unmet dependency fails here and not
    // at a later call. RTLD_LOCAL keeps its symbols out of the lookup for libraries loaded
    // afterwards.
    void* module = dlopen(QFile::encodeName(FileName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* err = dlerror();
        SystemError = err ? QString::fromLocal8Bit(err) : QString();
    }
    return module;
}

void CloseClientLibrary(void* Module)
{
    dlclose(Module);
}

int BindRequiredEntryPoints(void* Module, const char* const* Names, int Count, const std::function<void**(int Index)>& Slot,
    const std::function<void(const QString& Msg)>& LogAssign)
{
    for (int i = 0; i < Count; ++i) {
        LogAssign(TranslateFormat("Assign procedure \"%s\"", QString::fromLatin1(Names[i])));
        // Drops an error left by an earlier call; the test below goes by the address alone.
        dlerror();
        void* address = dlsym(Module, Names[i]);
        // Stops at the first gap: slots below i are already filled, those from i on are untouched,
        // and the last logged line names the missing entry point.
        if (!address)
            return i;
        *Slot(i) = address;
    }
    return -1;
}

void RaiseClientLibraryNotFound(const QString& FileName, const QString& SystemError)
{
    QString msg = TranslateFormat("Cannot find a usable %s. Please launch %s from the directory where you have installed it.",
        FileName, ProgramFileName());
    // The system gives a text, no number, for a library that does not load.
    if (!SystemError.isEmpty())
        msg += QStringLiteral("\n\n") + SystemError;
    throw EDatabaseError(msg);
}

void RaiseClientLibraryIncompatible(const QString& ShownName)
{
    throw EDatabaseError(
        TranslateFormat("Your %s is out-dated or somehow incompatible to %s. Please use the one from the installer, or just reinstall %s.",
            ShownName, QStringLiteral("Brindlex"), QStringLiteral("Brindlex")));
}
