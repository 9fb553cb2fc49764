/*
 * Exercises a database connection whose server side is scripted, covering logging, statement
 * counts, reconnects, connect steps and the hand-over between threads. A test builds a connection,
 * usually activates it, drives it through Query or a timer tick, and then compares what was
 * recorded: statements sent, connects, pings and log lines. The threaded tests share one pattern:
 * a worker marks the connection with SetLockedByThread, runs its statements and clears the mark.
 * Meanwhile the main thread has to keep serving its queue, since a worker's Synchronize call
 * returns only after the main thread has run it.
 */
#include "scripted_connection.h"

#include "platform/main_thread_queue.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

namespace {

::testing::Environment* const Settings = ::testing::AddGlobalTestEnvironment(new TSettingsEnvironment);

// The caller owns the thread and must see it finished before the pointer goes out of scope: a
// running QThread must not be destroyed, and the functions passed here capture the test's locals
// by reference.
std::unique_ptr<QThread> StartWorker(std::function<void()> Fn)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(Fn)));
    thread->start();
    return thread;
}

// Lets the main thread serve a worker's calls until the worker has ended.
void ServeUntilFinished(QThread& Thread)
{
    // A plain wait() here would deadlock as soon as the worker calls Synchronize, because each
    // side would then wait for the other.
    MainThreadWait([&] { return Thread.isFinished(); });
    // Joins the thread, so that the QThread object can be destroyed as soon as this function
    // returns.
    Thread.wait();
}

// A query thread's statement: mark the connection, run, release.
void RunAsQueryThread(TDBConnection& Connection, const QString& SQL)
{
    Connection.SetLockedByThread(QThread::currentThread());
    // The mark has to be cleared on the failing path too. Otherwise the connection would stay held
    // by a thread that no longer uses it, and others would go on waiting for it.
    try {
        Connection.Query(SQL);
    } catch (...) {
        Connection.SetLockedByThread(nullptr);
        throw;
    }
    Connection.SetLockedByThread(nullptr);
}

} // namespace

// --- Logging -------------------------------------------------------------------------------

TEST(ConnectionLog, WithoutHandlerNothingIsLoggedAlsoNotThroughAThread)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    connection.SetActive(true);
    // The main thread does not serve the queue here: a log line handed to it would hang the
    // worker.
    auto worker = StartWorker([&] { RunAsQueryThread(connection, QStringLiteral("SELECT 1")); });
    // Blocks the main thread for up to ten seconds without serving anything, so true means that
    // the worker got through without needing the main thread.
    EXPECT_TRUE(worker->wait(QDeadlineTimer(10000)));
    // If the timed wait gave up, this serves the stuck worker so that it can end before its
    // QThread is destroyed.
    ServeUntilFinished(*worker);
    EXPECT_EQ(connection.Sent, QStringList {QStringLiteral("SELECT 1")});
}

TEST(ConnectionLog, PrefixAndCategoryOfEveryLine)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    connection.CaptureLog();
    connection.SetLogPrefix(QStringLiteral("Helper connection"));
    connection.SetActive(true);
    connection.Query(QStringLiteral("SELECT 1"), false, lcUserFiredSQL);
    const QStringList lines = connection.AllLogTexts();
    // An empty list would let the loop below pass without checking a single line.
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("[Helper connection] "))) << line.toStdString();
    // Exactly one line carries the category given to Query; lines from connecting are filed under
    // others.
    EXPECT_EQ(connection.LogTexts(lcUserFiredSQL), QStringList {QStringLiteral("[Helper connection] SELECT 1")});
}

// --- Query contract ----------------------------------------------------------------------------

TEST(ConnectionQuery, CountsAndKeptResults)
{
    // Expected state after one Query call: Store asks for results to be kept, ResultCount is how
    // many were kept, and Found and Affected are totals over all statements of the batch.
    struct TCase {
        const char* SQL;
        bool Store;
        int ResultCount;
        int64_t Found;
        int64_t Affected;
    };
    // Rows one and two differ only in Store: two one-row SELECTs give Found 2 either way, but kept
    // results drop from 2 to 0. In row three the UPDATE adds 1 to Affected and no result, while
    // the SELECT adds one result and one found row.
    const TCase cases[] = {
        {"SELECT 1; SELECT 2", true, 2, 2, 0},
        {"SELECT 1; SELECT 2", false, 0, 2, 0},
        {"UPDATE t SET a=1; SELECT 1", true, 1, 1, 1},
        {"INSERT INTO t VALUES (1)", true, 0, 0, 1},
    };
    // All cases share this connection, so they also show that each Query starts its counts anew.
    // If Found added up across calls, the third case would see 5 instead of 1.
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    connection.SetActive(true);
    for (const TCase& c : cases) {
        const QString sql = QString::fromUtf8(c.SQL);
        connection.Query(sql, c.Store);
        EXPECT_EQ(connection.ResultCount(), c.ResultCount) << c.SQL;
        EXPECT_EQ(connection.RowsFound(), c.Found) << c.SQL;
        EXPECT_EQ(connection.RowsAffected(), c.Affected) << c.SQL;
        // The whole batch is remembered as it was passed in, not just its last statement.
        EXPECT_EQ(connection.LastQuerySQL(), sql);
    }
}

TEST(ConnectionQuery, FailingStatementIsLoggedRaisedAndDropsEarlierResults)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    connection.CaptureLog();
    connection.SetActive(true);
    // Leaves one kept result behind, so that the failures below have something to drop.
    connection.Query(QStringLiteral("SELECT 1"), true);
    ASSERT_EQ(connection.ResultCount(), 1);

    // The first statement fails: the server's number travels with the error.
    try {
        connection.Query(QStringLiteral("FAIL"), true);
        FAIL() << "no error raised";
    } catch (const EDatabaseError& E) {
        EXPECT_EQ(E.ErrorCode(), 1064u);
        EXPECT_EQ(E.Message(), QStringLiteral("SQL Error (1064): You have an error in your SQL syntax"));
    }
    // A later statement fails: the kept result of the first is dropped.
    try {
        connection.Query(QStringLiteral("SELECT 1; FAIL; SELECT 2"), true);
        FAIL() << "no error raised";
    } catch (const EDatabaseError& E) {
        // Unlike the first statement's failure, one further along in a batch arrives with code 0,
        // so code that looks at ErrorCode cannot rely on a server number here.
        EXPECT_EQ(E.ErrorCode(), 0u);
    }
    EXPECT_EQ(connection.ResultCount(), 0);
    EXPECT_EQ(connection.KeptResults(), 0);
    // Two failing Query calls, one error line for each.
    EXPECT_EQ(connection.LogTexts(lcError).size(), 2);
}

TEST(ConnectionQuery, LostSessionIsReconnectedBeforeSending)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    QStringList connected;
    // Set before the first SetActive, so that the handler sees both the initial connect and the
    // reconnect.
    connection.SetOnConnected([&](TDBConnection* C, const QString& Database) {
        EXPECT_EQ(C, &connection);
        connected << Database;
    });
    connection.SetActive(true);
    // Simulates a dropped session while the connection still counts as active. The next Query
    // notices this and connects again, which takes Connects from 1 to 2 and calls the handler a
    // second time.
    connection.ServerAlive = false;
    connection.Query(QStringLiteral("SELECT 1"));
    EXPECT_EQ(connection.Connects, 2);
    EXPECT_TRUE(connection.Active());
    EXPECT_EQ(connected.size(), 2);
}

// --- Connect steps -------------------------------------------------------------------------------

TEST(ConnectionConnect, LoginPromptOnceAndNoPasswordInTheLog)
{
    std::vector<TLoginPromptRequest> shown;
    // The request is copied before it is filled in, so shown keeps what the prompt was offered
    // (root), while the changes made through the reference go back to the connection.
    LoginPromptHandler() = [&](TLoginPromptRequest& Request) {
        shown.push_back(Request);
        Request.Username = QStringLiteral("alice");
        Request.Password = QStringLiteral("s3cret-Pw");
    };
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    connection.CaptureLog();
    // The prompt's caption uses only the last part of this path: "Work\\Reporting" becomes
    // "Reporting".
    connection.Params().SetSessionPath(QStringLiteral("Work\\Reporting"));
    connection.Params().SetHostname(QStringLiteral("db.example"));
    connection.Params().SetUsername(QStringLiteral("root"));
    connection.Params().SetPassword(QString());
    connection.Params().SetLoginPrompt(true);
    connection.SetActive(true);
    // The second connect must reuse the credentials entered for the first, so shown still holds
    // one entry afterwards.
    connection.SetActive(false);
    connection.SetActive(true);
    // The handler is global and refers to the local shown, so it must be removed before this test
    // returns. It is done ahead of the ASSERT lines because they can leave the function early.
    LoginPromptHandler() = nullptr;

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, QStringLiteral("Brindlex - Reporting"));
    EXPECT_EQ(shown[0].Prompt, QStringLiteral("Login to db.example:"));
    EXPECT_EQ(shown[0].Username, QStringLiteral("root"));
    // The entered name and password replace the ones in the parameters, which is what lets the
    // second connect go without a prompt.
    EXPECT_EQ(connection.Params().Username(), QStringLiteral("alice"));
    EXPECT_EQ(connection.Params().Password(), QStringLiteral("s3cret-Pw"));
    const QStringList info = connection.LogTexts(lcInfo);
    ASSERT_FALSE(info.isEmpty());
    // The line names alice rather than root, so it is written after the prompt was answered. The
    // password shows up only as Yes.
    EXPECT_EQ(info.front(),
        QStringLiteral("Connecting to db.example via MariaDB or MySQL (TCP/IP), username alice, using password: Yes ..."));
    for (const QString& line : connection.AllLogTexts())
        EXPECT_FALSE(line.contains(QStringLiteral("s3cret-Pw"))) << line.toStdString();
}

TEST(ConnectionConnect, FinishConnectStoresTheVersionAndAnnouncesTheConnection)
{
    // The version text has a suffix on purpose: it must be stored whole, not cut down to 10.3.12.
    TScriptedConnection connection(ngMySQL, QStringLiteral("10.3.12-MariaDB-log"));
    connection.Params().SetSessionPath(QStringLiteral("Work\\Versions"));
    connection.Params().SetPassword(QString());
    int connected = 0;
    connection.SetOnConnected([&](TDBConnection*, const QString&) { ++connected; });
    connection.SetActive(true);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(connection.Params().ServerVersion(), QStringLiteral("10.3.12-MariaDB-log"));
    // GlobalSettings is shared by the tests and reads relative to its current session path, so the
    // path is pointed at this session for one read and then reset.
    GlobalSettings->SetSessionPath(QStringLiteral("Work\\Versions"));
    EXPECT_EQ(GlobalSettings->ReadString(asServerVersionFull), QStringLiteral("10.3.12-MariaDB-log"));
    GlobalSettings->ResetPath();
}

TEST(ConnectionConnect, DisconnectLogsTheClosingLine)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    connection.CaptureLog();
    connection.Params().SetHostname(QStringLiteral("db.example"));
    connection.SetActive(true);
    // The start value doubles as a state: nonzero while connected, back to 0 after the disconnect.
    EXPECT_NE(connection.ConnectionStarted(), 0u);
    connection.SetActive(false);
    EXPECT_FALSE(connection.Active());
    EXPECT_EQ(connection.ConnectionStarted(), 0u);
    const QStringList info = connection.LogTexts(lcInfo);
    ASSERT_FALSE(info.isEmpty());
    // The time of closing cannot be known in advance, so only its shape is matched. The dot in the
    // host name is escaped to match literally.
    const QRegularExpression closing(QStringLiteral("^Connection to db\\.example closed at \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    EXPECT_TRUE(closing.match(info.back()).hasMatch()) << info.back().toStdString();
}

TEST(ConnectionConnect, KeepAliveHandlerOnlyWithAnInterval)
{
    // Zero means no keep-alive, so the timer must stay stopped. The setting is in seconds and the
    // timer in milliseconds: 20 gives an interval of 20000.
    for (int keepAlive : {0, 20}) {
        TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
        connection.Params().SetKeepAlive(keepAlive);
        connection.SetActive(true);
        EXPECT_EQ(connection.KeepAliveTimer()->isActive(), keepAlive > 0) << keepAlive;
        if (keepAlive > 0) {
            EXPECT_EQ(connection.KeepAliveTimer()->interval(), keepAlive * 1000);
        }
    }
}

TEST(ConnectionConnect, KeepAliveTickPingsOnlyAnIdleConnection)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    connection.SetActive(true);
    // Compared relative to this count, so pings made while connecting do not matter.
    const int before = connection.Pings;
    // Calls the tick directly, so the test depends neither on a running timer nor on elapsed time.
    connection.KeepAliveTick();
    EXPECT_EQ(connection.Pings, before + 1);

    // Two flags make the order certain: marked tells the main thread that the connection is held,
    // and release tells the worker that it may let go.
    std::atomic<bool> marked {false};
    std::atomic<bool> release {false};
    auto worker = StartWorker([&] {
        connection.SetLockedByThread(QThread::currentThread());
        marked = true;
        while (!release)
            QThread::yieldCurrentThread();
        connection.SetLockedByThread(nullptr);
    });
    // Without this wait the tick could come before the mark, find the connection idle and ping it.
    while (!marked)
        QThread::yieldCurrentThread();
    connection.KeepAliveTick();
    // The count has not moved since the first tick, so a held connection is skipped.
    EXPECT_EQ(connection.Pings, before + 1);
    // Must come before ServeUntilFinished, or the worker would spin in its loop and never end.
    release = true;
    ServeUntilFinished(*worker);
}

// --- Threads -------------------------------------------------------------------------------------

// The main thread's statement waits for the query thread that holds the connection, runs the
// thread's calls meanwhile (log lines, callbacks), and is sent only after the thread has ended,
// not in the gap between two of the thread's statements.
TEST(ConnectionThreads, MainThreadWaitsForHoldingThreadAndServesIt)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    connection.CaptureLog();
    connection.SetActive(true);
    // Needs no lock: the worker adds to it only through Synchronize, which runs the callback on
    // the main thread.
    std::vector<QString> order;
    std::atomic<bool> marked {false};
    auto worker = StartWorker([&] {
        connection.SetLockedByThread(QThread::currentThread());
        marked = true;
        // Returns only once the main thread serves it, which happens while that thread is waiting
        // inside its own Query below.
        Synchronize([&] { order.push_back(QStringLiteral("callback 1")); });
        connection.Query(QStringLiteral("SELECT 1"));
        // Opens the gap: the mark is clear while callback 2 runs and before SELECT 2 marks the
        // connection again. The main thread's SELECT 3 must not slip in here.
        connection.SetLockedByThread(nullptr);
        Synchronize([&] { order.push_back(QStringLiteral("callback 2")); });
        RunAsQueryThread(connection, QStringLiteral("SELECT 2"));
    });
    // Makes sure the worker holds the connection first; otherwise SELECT 3 could be sent without
    // any waiting.
    while (!marked)
        QThread::yieldCurrentThread();
    connection.Query(QStringLiteral("SELECT 3"));
    order.push_back(QStringLiteral("main"));
    ServeUntilFinished(*worker);

    EXPECT_EQ(order, (std::vector<QString> {QStringLiteral("callback 1"), QStringLiteral("callback 2"), QStringLiteral("main")}));
    EXPECT_EQ(connection.Sent, (QStringList {QStringLiteral("SELECT 1"), QStringLiteral("SELECT 2"), QStringLiteral("SELECT 3")}));
    // Shows that the main thread really had to wait and did not merely arrive late.
    EXPECT_TRUE(connection.LogTexts(lcDebug).contains(QStringLiteral("Waiting for running query to finish ...")));
    // The thread's lines reached the handler on the main thread.
    std::lock_guard<std::mutex> guard(connection.Mutex);
    // LogLines is also filled by the connection's logging, hence the lock on its mutex while
    // reading.
    for (const TLogLine& line : connection.LogLines)
        EXPECT_TRUE(line.OnMainThread) << line.Msg.toStdString();
}

// Between its statements a query thread calls back into the main thread, which may then use the
// connection itself.
TEST(ConnectionThreads, CallbackOfAReleasingThreadMayUseTheConnection)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    connection.SetActive(true);
    auto worker = StartWorker([&] {
        RunAsQueryThread(connection, QStringLiteral("SELECT 1"));
        // RunAsQueryThread has already cleared the mark, so this Query on the main thread does not
        // wait for the worker, which is itself blocked in Synchronize. With the mark still set,
        // the two would wait for each other.
        Synchronize([&] { connection.Query(QStringLiteral("SELECT 2")); });
        RunAsQueryThread(connection, QStringLiteral("SELECT 3"));
    });
    ServeUntilFinished(*worker);
    EXPECT_EQ(connection.Sent, (QStringList {QStringLiteral("SELECT 1"), QStringLiteral("SELECT 2"), QStringLiteral("SELECT 3")}));
}

// Two query threads on one connection (two query tabs) take turns: never do two statements
// run at once.
TEST(ConnectionThreads, TwoThreadsNeverRunStatementsAtOnce)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    connection.SetActive(true);
    // Stretches every statement with 50 yields, so that a second one running at the same time
    // would have a good chance of being noticed.
    connection.OnStatement = [](const QString&) {
        for (int i = 0; i < 50; ++i)
            QThread::yieldCurrentThread();
    };
    // Both workers run this same loop of 50 statements, which makes the 100 expected below.
    auto run = [&] {
        for (int i = 0; i < 50; ++i)
            RunAsQueryThread(connection, QStringLiteral("SELECT 1"));
    };
    auto first = StartWorker(run);
    auto second = StartWorker(run);
    // Serving the queue for the first worker also serves the second, since both hand their calls
    // to the same main thread.
    ServeUntilFinished(*first);
    ServeUntilFinished(*second);
    EXPECT_EQ(connection.Sent.size(), 100);
    // The peak number of statements in progress at once; 2 would mean that the turns overlapped.
    EXPECT_EQ(connection.MostRunning.load(), 1);
    EXPECT_EQ(connection.LockedByThread(), nullptr);
}

// Events raised while a thread holds the connection reach their handlers on the main thread,
// also those of a reconnect the thread runs.
TEST(ConnectionThreads, EventsOfAThreadArriveOnTheMainThread)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    connection.SetActive(true);
    std::vector<std::pair<QString, bool>> changed;
    int connectedOnMain = 0;
    // The handlers are set after the first connect, so they see only the worker's reconnect:
    // Connects ends at 2 but connectedOnMain at 1.
    connection.SetOnDatabaseChanged([&](TDBConnection*, const QString& Database) {
        changed.push_back({Database, IsMainThread()});
    });
    connection.SetOnConnected([&](TDBConnection*, const QString&) {
        if (IsMainThread())
            ++connectedOnMain;
    });
    // Makes the worker's USE statement reconnect first, so that the connect event is raised on the
    // worker as well.
    connection.ServerAlive = false;
    auto worker = StartWorker([&] { RunAsQueryThread(connection, QStringLiteral("USE `shop`")); });
    ServeUntilFinished(*worker);
    // Runs calls that may still be queued after the worker has ended; without it an event could be
    // missed by the checks below.
    ProcessMainThreadQueue();
    EXPECT_EQ(connection.Connects, 2);
    EXPECT_EQ(connectedOnMain, 1);
    ASSERT_EQ(changed.size(), 1u);
    // The name arrives without the backticks used in the statement.
    EXPECT_EQ(changed[0].first, QStringLiteral("shop"));
    EXPECT_TRUE(changed[0].second);
    EXPECT_EQ(connection.Database(), QStringLiteral("shop"));
}

TEST(ConnectionThreads, MarkingForAnotherThreadIsRefused)
{
    TScriptedConnection connection(ngMySQL, QStringLiteral("8.0.19"));
    // Never started: what matters is that it is not the calling thread. A thread may mark the
    // connection only for itself, and a refused attempt leaves it unmarked.
    QThread other;
    EXPECT_THROW(connection.SetLockedByThread(&other), Exception);
    EXPECT_EQ(connection.LockedByThread(), nullptr);
}
