#pragma once
// What the run-time loaders of the client libraries share: opening a library file, binding its
// required entry points, the messages for a library that is missing or incompatible, and the
// one loaded library of the process with its lock.
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Opens a library file by name or path; null when it does not load, with the system's text in
// SystemError.
void* OpenClientLibrary(const QString& FileName, QString& SystemError);

// Binds Names[i] into *Slot(i) for i below Count; LogAssign receives a line per entry point
// before it is bound. Returns the index of the first entry point the module lacks, or -1.
int BindRequiredEntryPoints(void* Module, const char* const* Names, int Count, const std::function<void**(int Index)>& Slot,
    const std::function<void(const QString& Msg)>& LogAssign);

// Raises EDatabaseError for a library that does not load (SystemError is appended when given).
[[noreturn]] void RaiseClientLibraryNotFound(const QString& FileName, const QString& SystemError);
// Raises EDatabaseError for a library that lacks a required entry point.
[[noreturn]] void RaiseClientLibraryIncompatible(const QString& ShownName);

// Closes a module that OpenClientLibrary opened.
void CloseClientLibrary(void* Module);

// The one loaded and bound library record of a kind, and the module it came from. Loading and
// unloading take Mutex(); reading the record does not.
template <typename TLibrary>
class TLoadedClientLibrary {
public:
    const TLibrary* Get() const { return FLibrary.load(std::memory_order_acquire); }
    std::mutex& Mutex() { return FMutex; }
    // Keeps a bound record and its module (with Mutex() held).
    const TLibrary& Keep(std::unique_ptr<TLibrary> Library, void* Module)
    {
        FModule = Module;
        TLibrary* kept = Library.release();
        FLibrary.store(kept, std::memory_order_release);
        return *kept;
    }
    // Frees the record and the module.
    void Unload()
    {
        std::lock_guard<std::mutex> guard(FMutex);
        delete FLibrary.exchange(nullptr, std::memory_order_acq_rel);
        if (FModule) {
            CloseClientLibrary(FModule);
            FModule = nullptr;
        }
    }

private:

    std::mutex FMutex;
    std::atomic<TLibrary*> FLibrary {nullptr};
    void* FModule = nullptr;
};

