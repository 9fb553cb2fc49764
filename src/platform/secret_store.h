#pragma once
// TSecretStore: secrets of stored sessions in the desktop keyring (the freedesktop Secret
// Service, e.g. gnome-keyring or KWallet). Entries are found by the attributes "application",
// "session" (the session path) and "kind" (which secret of the session).
//
// Every operation ends within the store's time-out: when no Secret Service runs, none answers in
// time, or the keyring stays locked, the answer is srNotAvailable, and callers keep the secret
// elsewhere. After a time-out the store answers srNotAvailable at once for the rest of the
// process (ResetAvailability asks again), so a dead service costs the wait only once.
// Stores may be used on any thread; their calls to the keyring run one after the other.
#include <QString>

class TSecretStore {
public:
    enum TSecretResult {
        srOk,           // done; for Lookup: found
        srNotFound,     // the keyring answered and holds no such entry
        srNotAvailable  // no keyring answered (LastError tells why)
    };

    static constexpr int DefaultTimeoutMs = 4000;

    explicit TSecretStore(const QString& Application = QStringLiteral("brindlex"), int TimeoutMs = DefaultTimeoutMs);

    QString Application() const { return FApplication; }

    // True when a keyring answers (a lookup of an entry nobody stores).
    bool Available();

    // Stores Secret for the session and kind, replacing an earlier one. Label is what keyring
    // managers show; an empty label becomes "<Application> <Kind>: <SessionPath>".
    TSecretResult Store(const QString& SessionPath, const QString& Kind, const QString& Secret,
        const QString& Label = QString());
    // Gives the stored secret in Secret (empty unless srOk).
    TSecretResult Lookup(const QString& SessionPath, const QString& Kind, QString& Secret);
    // Removes the entries of the session and kind; an empty Kind removes every kind of the
    // session, an empty SessionPath as well every session of this application.
    // srOk when something was removed, srNotFound when nothing matched.
    TSecretResult Clear(const QString& SessionPath, const QString& Kind);

    // The reason of the last srNotAvailable.
    QString LastError() const { return FLastError; }

    // Forgets an earlier time-out, so that the next operation asks the keyring again.
    static void ResetAvailability();

private:
    QString FApplication;
    int FTimeoutMs;
    QString FLastError;
};
