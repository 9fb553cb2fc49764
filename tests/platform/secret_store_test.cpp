// The keyring layer against a real Secret Service (the throwaway gnome-keyring of
// scripts/with-keyring), against no D-Bus at all, and against a service that never answers.
// The last two run this program again as a child process with another session bus.
#include "platform/secret_store.h"

#include <gio/gio.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

const char* ChildEnv = "BRX_SECRET_STORE_CHILD";

bool InChild(const char* Mode)
{
    return qgetenv(ChildEnv) == Mode;
}

// Runs this test program again with only Filter and the given environment changes; returns its
// exit code, or -1 when it did not end.
int RunSelf(const QString& Program, const QStringList& Args, const QProcessEnvironment& Env, QString& Output)
{
    QProcess Child;
    Child.setProcessEnvironment(Env);
    Child.setProcessChannelMode(QProcess::MergedChannels);
    Child.start(Program, Args);
    if (!Child.waitForFinished(120000)) {
        Child.kill();
        Child.waitForFinished();
        Output = QString::fromLocal8Bit(Child.readAll());
        return -1;
    }
    Output = QString::fromLocal8Bit(Child.readAll());
    return Child.exitStatus() == QProcess::NormalExit ? Child.exitCode() : -1;
}

// A child that ran its one test and did not skip it.
void ExpectChildPassed(int Code, const QString& Output)
{
    EXPECT_EQ(Code, 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("[  PASSED  ] 1 test")) << Output.toStdString();
    EXPECT_FALSE(Output.contains("[  SKIPPED ]")) << Output.toStdString();
}

class SecretStoreKeyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the private keyring of scripts/with-keyring: never the user's own.
        if (qEnvironmentVariableIsEmpty("BRX_TEST_KEYRING"))
            GTEST_SKIP() << "no test keyring (run inside dbus-run-session -- scripts/with-keyring)";
        if (!Store.Available()) {
            if (qgetenv("CI") == "true")
                FAIL() << "BRX_TEST_KEYRING is set but the keyring does not answer: " << Store.LastError().toStdString();
            GTEST_SKIP() << "keyring does not answer: " << Store.LastError().toStdString();
        }
    }
    void TearDown() override { Store.Clear(QString(), QString()); }

    // An application name of its own, so that parallel test programs on the same keyring never
    // see each other's entries.
    TSecretStore Store {QStringLiteral("brindlex-test-%1").arg(QCoreApplication::applicationPid())};
};

TEST_F(SecretStoreKeyring, StoresLooksUpReplacesAndClears)
{
    const QString Secret = QStringLiteral("pä$$ wörd ✓ \"'\\");
    ASSERT_EQ(Store.Store("Work\\db1", "Password", Secret), TSecretStore::srOk) << Store.LastError().toStdString();
    QString Found;
    ASSERT_EQ(Store.Lookup("Work\\db1", "Password", Found), TSecretStore::srOk);
    EXPECT_EQ(Found, Secret);

    ASSERT_EQ(Store.Store("Work\\db1", "Password", "second"), TSecretStore::srOk);
    ASSERT_EQ(Store.Lookup("Work\\db1", "Password", Found), TSecretStore::srOk);
    EXPECT_EQ(Found, "second");

    EXPECT_EQ(Store.Clear("Work\\db1", "Password"), TSecretStore::srOk);
    EXPECT_EQ(Store.Lookup("Work\\db1", "Password", Found), TSecretStore::srNotFound);
    EXPECT_TRUE(Found.isEmpty());
    EXPECT_EQ(Store.Clear("Work\\db1", "Password"), TSecretStore::srNotFound);
}

TEST_F(SecretStoreKeyring, EntriesAreKeptApartByApplicationSessionAndKind)
{
    TSecretStore Other(Store.Application() + "-other");
    ASSERT_EQ(Store.Store("a", "Password", "a-pw"), TSecretStore::srOk);
    ASSERT_EQ(Store.Store("a", "SSHtunnelPassword", "a-ssh"), TSecretStore::srOk);
    ASSERT_EQ(Store.Store("a\\b", "Password", "ab-pw"), TSecretStore::srOk);

    struct {
        TSecretStore* S;
        const char* Session;
        const char* Kind;
        TSecretStore::TSecretResult Result;
        const char* Secret;
    } Cases[] = {
        {&Store, "a", "Password", TSecretStore::srOk, "a-pw"},
        {&Store, "a", "SSHtunnelPassword", TSecretStore::srOk, "a-ssh"},
        {&Store, "a\\b", "Password", TSecretStore::srOk, "ab-pw"},
        {&Store, "A", "Password", TSecretStore::srNotFound, ""},
        {&Store, "b", "Password", TSecretStore::srNotFound, ""},
        {&Other, "a", "Password", TSecretStore::srNotFound, ""},
    };
    for (const auto& C : Cases) {
        QString Found;
        EXPECT_EQ(C.S->Lookup(C.Session, C.Kind, Found), C.Result) << C.Session << " " << C.Kind;
        EXPECT_EQ(Found, QString::fromUtf8(C.Secret)) << C.Session << " " << C.Kind;
    }

    // An empty kind clears every kind of that session and nothing else.
    EXPECT_EQ(Store.Clear("a", QString()), TSecretStore::srOk);
    QString Found;
    EXPECT_EQ(Store.Lookup("a", "Password", Found), TSecretStore::srNotFound);
    EXPECT_EQ(Store.Lookup("a", "SSHtunnelPassword", Found), TSecretStore::srNotFound);
    EXPECT_EQ(Store.Lookup("a\\b", "Password", Found), TSecretStore::srOk);
}

// Store objects on several threads share one keyring connection; every call still gets its own
// answer.
TEST_F(SecretStoreKeyring, ThreadsUseTheKeyringAtTheSameTime)
{
    ASSERT_EQ(Store.Store("t", "Password", "shared"), TSecretStore::srOk);
    constexpr int Threads = 4;
    std::atomic<int> Answered {0};
    std::vector<std::thread> Workers;
    for (int T = 0; T < Threads; ++T) {
        Workers.emplace_back([&, T] {
            TSecretStore Mine(Store.Application(), 2000);
            const QString Session = QStringLiteral("t%1").arg(T);
            for (int I = 0; I < 5; ++I) {
                QString Found;
                if (Mine.Store(Session, "Password", Session) == TSecretStore::srOk
                    && Mine.Lookup(Session, "Password", Found) == TSecretStore::srOk && Found == Session
                    && Mine.Lookup("t", "Password", Found) == TSecretStore::srOk && Found == "shared")
                    ++Answered;
            }
        });
    }
    for (std::thread& W : Workers)
        W.join();
    EXPECT_EQ(Answered, Threads * 5);
    QString Found;
    EXPECT_NE(Store.Lookup("t", "Password", Found), TSecretStore::srNotAvailable) << Store.LastError().toStdString();
}

// --- No D-Bus session at all ------------------------------------------------------------------

TEST(SecretStoreNoKeyringChild, AnswersNotAvailable)
{
    if (!InChild("none"))
        GTEST_SKIP() << "runs as child process of SecretStoreNoKeyring";
    TSecretStore Store(QStringLiteral("brindlex-test-none"));
    EXPECT_FALSE(Store.Available());
    EXPECT_FALSE(Store.LastError().isEmpty());
    QString Found = "stale";
    EXPECT_EQ(Store.Store("s", "Password", "pw"), TSecretStore::srNotAvailable);
    EXPECT_EQ(Store.Lookup("s", "Password", Found), TSecretStore::srNotAvailable);
    EXPECT_TRUE(Found.isEmpty());
    EXPECT_EQ(Store.Clear("s", "Password"), TSecretStore::srNotAvailable);
}

TEST(SecretStoreNoKeyring, AnswersNotAvailableWithoutSessionBus)
{
    if (qEnvironmentVariableIsSet(ChildEnv))
        GTEST_SKIP();
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    Env.insert(ChildEnv, "none");
    QString Output;
    int Code = RunSelf(QCoreApplication::applicationFilePath(),
        {"--gtest_filter=SecretStoreNoKeyringChild.AnswersNotAvailable"}, Env, Output);
    ExpectChildPassed(Code, Output);
}

// --- A Secret Service that never answers --------------------------------------------------------

GDBusMessage* DropMethodCalls(GDBusConnection*, GDBusMessage* Message, gboolean Incoming, gpointer)
{
    if (Incoming && g_dbus_message_get_message_type(Message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(Message);
        return nullptr;
    }
    return Message;
}

// Takes the Secret Service's bus name on a connection of its own that swallows every call.
GDBusConnection* OwnSilentSecretService(QString& Error)
{
    GError* E = nullptr;
    gchar* Address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &E);
    GDBusConnection* Connection = nullptr;
    if (Address) {
        Connection = g_dbus_connection_new_for_address_sync(Address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &E);
        g_free(Address);
    }
    if (!Connection) {
        Error = QString::fromUtf8(E ? E->message : "no session bus");
        g_clear_error(&E);
        return nullptr;
    }
    g_dbus_connection_add_filter(Connection, DropMethodCalls, nullptr, nullptr);
    GVariant* Reply = g_dbus_connection_call_sync(Connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &E);
    guint32 Answer = 0;
    if (Reply) {
        g_variant_get(Reply, "(u)", &Answer);
        g_variant_unref(Reply);
    }
    if (Answer != 1 /* primary owner */) {
        Error = E ? QString::fromUtf8(E->message) : QStringLiteral("name taken (%1)").arg(Answer);
        g_clear_error(&E);
        g_object_unref(Connection);
        return nullptr;
    }
    return Connection;
}

TEST(SecretStoreSilentServiceChild, GivesUpAfterTheTimeOut)
{
    if (!InChild("silent"))
        GTEST_SKIP() << "runs as child process of SecretStoreSilentService";
    QString Error;
    GDBusConnection* Service = OwnSilentSecretService(Error);
    ASSERT_NE(Service, nullptr) << Error.toStdString();

    TSecretStore Store(QStringLiteral("brindlex-test-silent"), 300);
    QString Found;
    EXPECT_EQ(Store.Lookup("s", "Password", Found), TSecretStore::srNotAvailable);
    EXPECT_TRUE(Store.LastError().contains("in time")) << Store.LastError().toStdString();
    // Known to be dead now: later calls answer at once, for any store object.
    TSecretStore Another(QStringLiteral("brindlex-test-silent"), 300);
    EXPECT_EQ(Another.Store("s", "Password", "pw"), TSecretStore::srNotAvailable);
    EXPECT_TRUE(Another.LastError().contains("earlier")) << Another.LastError().toStdString();
    // Asking again waits again, and ends again.
    TSecretStore::ResetAvailability();
    EXPECT_EQ(Store.Clear("s", "Password"), TSecretStore::srNotAvailable);
    EXPECT_TRUE(Store.LastError().contains("in time")) << Store.LastError().toStdString();
    g_object_unref(Service);
}

TEST(SecretStoreSilentService, GivesUpAfterTheTimeOut)
{
    if (qEnvironmentVariableIsSet(ChildEnv))
        GTEST_SKIP();
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(ChildEnv, "silent");
    QString Output;
    // A private session bus of its own, on which the test itself plays the silent service.
    int Code = RunSelf("dbus-run-session",
        {"--", QCoreApplication::applicationFilePath(), "--gtest_filter=SecretStoreSilentServiceChild.GivesUpAfterTheTimeOut"},
        Env, Output);
    ExpectChildPassed(Code, Output);
}

} // namespace
