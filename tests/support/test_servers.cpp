/*
 * Builds a server description from environment variables that share a prefix. Host and port decide
 * whether a server exists at all; the other fields may stay empty.
 */
#include "support/test_servers.h"

#include <QByteArray>

static QString Env(const QByteArray& name)
{
    return QString::fromLocal8Bit(qgetenv(name.constData()));
}

std::optional<TTestServer> TestServerFromEnvironment(const char* prefix)
{
    QByteArray p(prefix);
    TTestServer s;
    s.Host = Env(p + "_HOST");
    // toInt() yields 0 for unset or non-numeric text, so the check below covers both.
    s.Port = Env(p + "_PORT").toInt();
    if (s.Host.isEmpty() || s.Port <= 0)
        return std::nullopt;
    s.Socket = Env(p + "_SOCKET");
    s.User = Env(p + "_USER");
    s.Password = Env(p + "_PASSWORD");
    s.User2 = Env(p + "_USER2");
    s.Password2 = Env(p + "_PASSWORD2");
    return s;
}

std::optional<TTestServer> MariaDBTestServer() { return TestServerFromEnvironment("BRX_MARIADB"); }
std::optional<TTestServer> PostgreSQLTestServer() { return TestServerFromEnvironment("BRX_PG"); }

bool RunningUnderCI()
{
    return qgetenv("CI") == "true";
}
