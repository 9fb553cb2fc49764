/*
 * Hands functions from worker threads to the main thread through one process-wide deque guarded by
 * a mutex. Enqueue adds a call, wakes the waiting threads and asks for a Qt event; that event or a
 * running MainThreadWait then drains the deque in order through ProcessMainThreadQueue. The
 * functions run with the mutex released, so they may queue calls of their own. Synchronize sleeps
 * on the shared condition variable until its own call is marked done.
 */
#include "platform/main_thread_queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

namespace {

struct TQueuedCall {
    std::function<void()> Fn;
    bool Waited = false; // a worker waits for it (Synchronize)
    bool Done = false;
    // Written before Done is set under the mutex, so the worker may read it without the lock once
    // it has seen Done.
    std::exception_ptr Error;
};

struct TQueueState {
    std::mutex Mutex;
    // Signalled when a call is queued, when a waited call has run and on WakeMainThread.
    std::condition_variable Changed;
    std::deque<std::shared_ptr<TQueuedCall>> Calls;
    // A counter and not a flag, so several waiting threads can each notice a wake without having
    // to reset it.
    uint64_t Wakes = 0;
    bool EventPosted = false;
    QThread* FirstThread = nullptr;
};

TQueueState& State()
{
    static TQueueState state;
    return state;
}

// Asks the Qt event loop of the main thread to drain the queue, once per batch of calls.
void PostDrainEvent(TQueueState& S)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object the call stays queued until some drain on the main thread.
    if (!app)
        return;
    {
        std::lock_guard<std::mutex> lock(S.Mutex);
        if (S.EventPosted)
            return;
        S.EventPosted = true;
    }
    QMetaObject::invokeMethod(app, [] { ProcessMainThreadQueue(); }, Qt::QueuedConnection);
}

void Enqueue(const std::shared_ptr<TQueuedCall>& Call)
{
    TQueueState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.Mutex);
        s.Calls.push_back(Call);
    }
    s.Changed.notify_all();
    PostDrainEvent(s);
}

// Runs a call nobody waits for: its exception goes to the warnings, since nobody could take it.
void RunUnwaited(const std::function<void()>& Fn)
{
    try {
        Fn();
    } catch (const std::exception& E) {
        qWarning("Queued call failed: %s", E.what());
    } catch (...) {
        qWarning("Queued call failed");
    }
}

} // namespace

QThread* MainThread()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        return app->thread();
    TQueueState& s = State();
    std::lock_guard<std::mutex> lock(s.Mutex);
    if (!s.FirstThread)
        s.FirstThread = QThread::currentThread();
    return s.FirstThread;
}

bool IsMainThread()
{
    return QThread::currentThread() == MainThread();
}

void Synchronize(const std::function<void()>& Fn)
{
    if (IsMainThread()) {
        Fn();
        return;
    }
    auto call = std::make_shared<TQueuedCall>();
    call->Fn = Fn;
    call->Waited = true;
    Enqueue(call);
    TQueueState& s = State();
    {
        std::unique_lock<std::mutex> lock(s.Mutex);
        // Changed also signals other events, so each worker checks its own call.
        s.Changed.wait(lock, [&] { return call->Done; });
    }
    if (call->Error)
        std::rethrow_exception(call->Error);
}

void QueueOnMainThread(std::function<void()> Fn)
{
    if (IsMainThread()) {
        RunUnwaited(Fn);
        return;
    }
    auto call = std::make_shared<TQueuedCall>();
    call->Fn = std::move(Fn);
    Enqueue(call);
}

bool ProcessMainThreadQueue()
{
    if (!IsMainThread())
        return false;
    TQueueState& s = State();
    bool ranAny = false;
    for (;;) {
        std::shared_ptr<TQueuedCall> call;
        {
            std::lock_guard<std::mutex> lock(s.Mutex);
            // Reset under the lock that also looks at the deque: a call added after the empty
            // check finds the flag clear and posts a new event.
            s.EventPosted = false;
            if (s.Calls.empty())
                break;
            call = s.Calls.front();
            s.Calls.pop_front();
        }
        ranAny = true;
        if (call->Waited) {
            try {
                call->Fn();
            } catch (...) {
                call->Error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(s.Mutex);
                // Set under the mutex, or the signal could fall between the worker's check and its
                // sleep and be lost.
                call->Done = true;
            }
            s.Changed.notify_all();
        } else {
            RunUnwaited(call->Fn);
        }
    }
    return ranAny;
}

void MainThreadWait(const std::function<bool()>& Done, int PollMs)
{
    TQueueState& s = State();
    const bool onMain = IsMainThread();
    const auto poll = std::chrono::milliseconds(PollMs > 0 ? PollMs : 1);
    for (;;) {
        if (onMain)
            ProcessMainThreadQueue();
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(s.Mutex);
            // Read before Done is asked: if seen is 4 and a wake makes it 5 before the wait
            // begins, 5 != 4 ends the wait at once.
            seen = s.Wakes;
        }
        if (Done())
            return;
        std::unique_lock<std::mutex> lock(s.Mutex);
        // Only the main thread wakes for queued calls, since only it can drain them.
        s.Changed.wait_for(lock, poll, [&] { return s.Wakes != seen || (onMain && !s.Calls.empty()); });
    }
}

void WakeMainThread()
{
    TQueueState& s = State();
    {
        std::lock_guard<std::mutex> lock(s.Mutex);
        ++s.Wakes;
    }
    s.Changed.notify_all();
}
