// The keyring layer on libsecret. Every call runs asynchronously on a main context of our own,
// which we iterate until the answer arrives or the time-out cancels the call; nothing waits on
// the Qt event loop, and no call waits longer than the time-out plus a short grace period (calls
// of other threads wait for it in turn).
#include <libsecret/secret.h>

#include "platform/secret_store.h"

#include <QByteArray>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> GKeyringTimedOut {false};

const SecretSchema* SessionSchema()
{
    static const SecretSchema Schema = [] {
        SecretSchema S {};
        S.name = "org.brindlex.SessionSecret";
        S.flags = SECRET_SCHEMA_NONE;
        S.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        S.attributes[1] = {"session", SECRET_SCHEMA_ATTRIBUTE_STRING};
        S.attributes[2] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
        S.attributes[3] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return S;
    }();
    return &Schema;
}

// The main context all keyring calls run on; made once and kept for the life of the process,
// since libsecret binds its service proxy to the context it was first used on.
GMainContext* KeyringContext()
{
    static GMainContext* Context = g_main_context_new();
    return Context;
}

struct TPendingCall {
    GAsyncResult* Result = nullptr;
    bool TimerFired = false;
    bool Abandoned = false; // the caller gave up; the late answer frees the record
};

void OnReady(GObject*, GAsyncResult* Res, gpointer Data)
{
    auto* Call = static_cast<TPendingCall*>(Data);
    if (Call->Abandoned) {
        delete Call;
        return;
    }
    Call->Result = G_ASYNC_RESULT(g_object_ref(Res));
}

gboolean OnTimer(gpointer Data)
{
    static_cast<TPendingCall*>(Data)->TimerFired = true;
    return G_SOURCE_REMOVE;
}

GSource* StartTimer(int Ms, TPendingCall* Call)
{
    GSource* Timer = g_timeout_source_new(guint(Ms));
    g_source_set_callback(Timer, OnTimer, Call, nullptr);
    g_source_attach(Timer, KeyringContext());
    return Timer;
}

void StopTimer(GSource* Timer)
{
    if (Timer) {
        g_source_destroy(Timer);
        g_source_unref(Timer);
    }
}

// One call at a time in the process: the keyring context can be the thread-default context of
// only one thread at a time, and a call waits on it for its own answer.
std::mutex GKeyringCallLock;

// Starts a call through Start(cancellable, callback, data) and waits for its result (the caller
// holds GKeyringCallLock). Returns null when even the cancelled call did not answer within the
// grace period; TimedOut tells whether the time-out struck (the result then carries the cancel
// error).
template <typename TStart>
GAsyncResult* RunCall(int TimeoutMs, TStart Start, bool& TimedOut)
{
    constexpr int GraceMs = 500;
    GMainContext* Context = KeyringContext();
    g_main_context_push_thread_default(Context);
    auto* Call = new TPendingCall;
    GCancellable* Cancellable = g_cancellable_new();
    Start(Cancellable, OnReady, Call);
    GSource* Timer = StartTimer(TimeoutMs, Call);
    GSource* Grace = nullptr;
    TimedOut = false;
    while (!Call->Result) {
        if (Call->TimerFired) {
            Call->TimerFired = false;
            if (TimedOut)
                break;
            TimedOut = true;
            g_cancellable_cancel(Cancellable);
            Grace = StartTimer(GraceMs, Call);
        }
        g_main_context_iteration(Context, TRUE);
    }
    StopTimer(Timer);
    StopTimer(Grace);
    GAsyncResult* Result = Call->Result;
    if (Result)
        delete Call;
    else
        Call->Abandoned = true;
    g_object_unref(Cancellable);
    g_main_context_pop_thread_default(Context);
    return Result;
}

// The attributes of one call; the texts stay alive as long as the object. With Wildcards an
// empty session or kind is left out, so that it matches every session or kind (Clear).
class TAttributes {
public:
    TAttributes(const QString& Application, const QString& SessionPath, const QString& Kind, bool Wildcards = false)
        : FTable(g_hash_table_new(g_str_hash, g_str_equal))
    {
        FTexts.reserve(3);
        Add("application", Application);
        if (!Wildcards || !SessionPath.isEmpty())
            Add("session", SessionPath);
        if (!Wildcards || !Kind.isEmpty())
            Add("kind", Kind);
    }
    ~TAttributes() { g_hash_table_unref(FTable); }
    TAttributes(const TAttributes&) = delete;
    TAttributes& operator=(const TAttributes&) = delete;
    GHashTable* Table() const { return FTable; }

private:
    void Add(const char* Name, const QString& Value)
    {
        FTexts.push_back(Value.toUtf8());
        g_hash_table_insert(FTable, const_cast<char*>(Name), FTexts.back().data());
    }

    GHashTable* FTable;
    std::vector<QByteArray> FTexts;
};

QString TakeError(GError* Error)
{
    QString Msg = Error ? QString::fromUtf8(Error->message) : QStringLiteral("no answer");
    if (Error)
        g_error_free(Error);
    return Msg;
}

// One keyring operation from start to end: the answer at once while the keyring is known to be
// down, else the call with its time-out; Finish(Result, &Error) takes the answer. A failed call
// (Error set, or Finish answering srNotAvailable) sets LastError, and a time-out marks the
// keyring as down for the process.
template <typename TStart, typename TFinish>
TSecretStore::TSecretResult RunOperation(int TimeoutMs, QString& LastError, TStart Start, TFinish Finish)
{
    // Taken before the check, so that threads waiting for a call that times out do not wait again.
    std::lock_guard<std::mutex> Lock(GKeyringCallLock);
    if (GKeyringTimedOut) {
        LastError = QStringLiteral("the keyring did not answer in time earlier");
        return TSecretStore::srNotAvailable;
    }
    bool TimedOut = false;
    GAsyncResult* Result = RunCall(TimeoutMs, Start, TimedOut);
    GError* Error = nullptr;
    TSecretStore::TSecretResult Outcome = TSecretStore::srNotAvailable;
    if (Result) {
        Outcome = Finish(Result, &Error);
        g_object_unref(Result);
        if (!Error && Outcome != TSecretStore::srNotAvailable)
            return Outcome;
    }
    LastError = TakeError(Error);
    if (TimedOut || !Result) {
        GKeyringTimedOut = true;
        LastError = QStringLiteral("the keyring did not answer in time");
    }
    return TSecretStore::srNotAvailable;
}

} // namespace

TSecretStore::TSecretStore(const QString& Application, int TimeoutMs)
    : FApplication(Application), FTimeoutMs(TimeoutMs > 0 ? TimeoutMs : DefaultTimeoutMs)
{
}

void TSecretStore::ResetAvailability()
{
    GKeyringTimedOut = false;
}

bool TSecretStore::Available()
{
    QString Dummy;
    return Lookup(QStringLiteral("\x01probe"), QStringLiteral("probe"), Dummy) != srNotAvailable;
}

TSecretStore::TSecretResult TSecretStore::Store(const QString& SessionPath, const QString& Kind,
    const QString& Secret, const QString& Label)
{
    TAttributes Attributes(FApplication, SessionPath, Kind);
    QByteArray LabelText = (Label.isEmpty() ? FApplication + " " + Kind + ": " + SessionPath : Label).toUtf8();
    QByteArray SecretText = Secret.toUtf8();
    TSecretResult Result = RunOperation(FTimeoutMs, FLastError,
        [&](GCancellable* C, GAsyncReadyCallback Cb, gpointer D) {
            secret_password_storev(SessionSchema(), Attributes.Table(), SECRET_COLLECTION_DEFAULT,
                LabelText.constData(), SecretText.constData(), C, Cb, D);
        },
        [](GAsyncResult* Res, GError** Error) {
            return secret_password_store_finish(Res, Error) ? srOk : srNotAvailable;
        });
    // Wipe our copy of the secret; the keyring has its own.
    SecretText.fill('\0');
    return Result;
}

TSecretStore::TSecretResult TSecretStore::Lookup(const QString& SessionPath, const QString& Kind, QString& Secret)
{
    Secret.clear();
    TAttributes Attributes(FApplication, SessionPath, Kind);
    return RunOperation(FTimeoutMs, FLastError,
        [&](GCancellable* C, GAsyncReadyCallback Cb, gpointer D) {
            secret_password_lookupv(SessionSchema(), Attributes.Table(), C, Cb, D);
        },
        [&](GAsyncResult* Res, GError** Error) {
            gchar* Found = secret_password_lookup_finish(Res, Error);
            if (!Found)
                return srNotFound;
            if (!*Error)
                Secret = QString::fromUtf8(Found);
            secret_password_free(Found);
            return srOk;
        });
}

TSecretStore::TSecretResult TSecretStore::Clear(const QString& SessionPath, const QString& Kind)
{
    TAttributes Attributes(FApplication, SessionPath, Kind, true);
    return RunOperation(FTimeoutMs, FLastError,
        [&](GCancellable* C, GAsyncReadyCallback Cb, gpointer D) {
            secret_password_clearv(SessionSchema(), Attributes.Table(), C, Cb, D);
        },
        [](GAsyncResult* Res, GError** Error) { return secret_password_clear_finish(Res, Error) ? srOk : srNotFound; });
}
