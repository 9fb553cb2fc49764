#pragma once
// Calls handed from worker threads to the main thread.
//
// A worker that needs the main thread (a log line for the window, a dialog, an event handler)
// hands a function to the queue. The main thread runs the waiting functions whenever it drains
// the queue: its Qt event loop does so on its own, and so does MainThreadWait, with which the
// main thread waits for a worker without blocking that worker's calls (so neither side can wait
// for the other forever).
#include <functional>

class QThread;

// True on the thread that owns the application object (the main thread).
bool IsMainThread();
// The main thread: the thread of the application object, or, before there is one, the thread
// that first used the queue.
QThread* MainThread();

// Runs Fn on the main thread and returns when it has run. Called on the main thread, runs Fn
// directly. An exception that Fn raises is raised again in the calling thread.
void Synchronize(const std::function<void()>& Fn);

// Hands Fn to the main thread without waiting for it. Called on the main thread, runs Fn
// directly. An exception that Fn raises is caught and reported as a warning, since nobody waits
// for it.
void QueueOnMainThread(std::function<void()> Fn);

// Runs every call that is waiting in the queue, including those handed in meanwhile. Only on the
// main thread; elsewhere it does nothing. Returns whether it ran anything.
bool ProcessMainThreadQueue();

// On the main thread: drains the queue until Done answers true. Done is asked after every drain
// and whenever WakeMainThread is called, and at least every PollMs milliseconds (for conditions
// that nobody announces, such as a thread having finished). On another thread: waits the same
// way without draining anything.
void MainThreadWait(const std::function<bool()>& Done, int PollMs = 10);

// Tells a waiting MainThreadWait to ask its condition again.
void WakeMainThread();
