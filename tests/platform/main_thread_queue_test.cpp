#include "platform/main_thread_queue.h"

#include "platform/exception.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<QThread> StartWorker(std::function<void()> Fn)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(Fn)));
    thread->start();
    return thread;
}

} // namespace

TEST(MainThreadQueue, OnTheMainThreadCallsRunAtOnce)
{
    ASSERT_TRUE(IsMainThread());
    bool ran = false;
    Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
    ran = false;
    QueueOnMainThread([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// The Qt event loop drains the queue: a worker's Synchronize returns once the loop ran it, on
// the main thread, in the order the worker handed the calls in.
TEST(MainThreadQueue, EventLoopRunsWorkerCalls)
{
    std::vector<int> order;
    QThread* ranOn = nullptr;
    bool workerSawMainThread = true;
    auto worker = StartWorker([&] {
        workerSawMainThread = IsMainThread();
        QueueOnMainThread([&] { order.push_back(1); });
        Synchronize([&] {
            order.push_back(2);
            ranOn = QThread::currentThread();
        });
        order.push_back(3); // after Synchronize returned: the main thread is done with 2
    });
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    if (!worker->isFinished())
        loop.exec();
    worker->wait();
    EXPECT_FALSE(workerSawMainThread);
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(order, (std::vector<int> {1, 2, 3}));
}

// A main thread that waits for a worker keeps running the worker's calls, so the worker can go
// on and end; without that both would wait for each other.
TEST(MainThreadQueue, WaitingMainThreadServesWorker)
{
    std::atomic<bool> done {false};
    int calls = 0;
    auto worker = StartWorker([&] {
        for (int i = 0; i < 3; ++i)
            Synchronize([&] { ++calls; });
        done = true;
        WakeMainThread();
    });
    MainThreadWait([&] { return done.load(); });
    worker->wait();
    EXPECT_EQ(calls, 3);
}

TEST(MainThreadQueue, ExceptionReachesTheWorker)
{
    QString caught;
    auto worker = StartWorker([&] {
        try {
            Synchronize([] { throw Exception(QStringLiteral("refused")); });
        } catch (const Exception& E) {
            caught = E.Message();
        }
    });
    MainThreadWait([&] { return worker->isFinished(); });
    worker->wait();
    EXPECT_EQ(caught, QStringLiteral("refused"));
}

// Calls that nobody waits for run later on the main thread; one that fails does not stop the
// others.
TEST(MainThreadQueue, QueuedCallsRunInOrderAndSurviveFailures)
{
    std::vector<int> order;
    auto worker = StartWorker([&] {
        QueueOnMainThread([&] { order.push_back(1); });
        QueueOnMainThread([] { throw Exception(QStringLiteral("lost")); });
        QueueOnMainThread([&] { order.push_back(2); });
    });
    worker->wait();
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(ProcessMainThreadQueue());
    EXPECT_EQ(order, (std::vector<int> {1, 2}));
    EXPECT_FALSE(ProcessMainThreadQueue());
}
