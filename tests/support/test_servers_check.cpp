// Checks that the MariaDB and PostgreSQL test servers of scripts/test accept connections on TCP
// and on their Unix sockets, and that the certificate files they describe are readable.
#include "support/test_servers.h"

#include <QFile>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

static bool TcpReachable(const TTestServer& s)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(s.Port));
    // inet_pton returns 1 only for a numeric IPv4 address, so a host given as "localhost" counts
    // as unreachable without a connection attempt. Both outcomes fall through to the close.
    bool ok = ::inet_pton(AF_INET, s.Host.toLatin1().constData(), &addr.sin_addr) == 1
        && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

static bool UnixReachable(const QString& path)
{
    QByteArray p = QFile::encodeName(path);
    sockaddr_un addr {};
    // The path must leave room for the terminating zero, which the zeroed addr supplies because
    // memcpy copies only the path bytes. With a 108-byte sun_path, 107 bytes is the longest path
    // accepted.
    if (p.isEmpty() || static_cast<size_t>(p.size()) >= sizeof addr.sun_path)
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

int main()
{
    int failures = 0;
    for (const char* prefix : {"BRX_MARIADB", "BRX_PG"}) {
        auto server = TestServerFromEnvironment(prefix);
        // A server that is not described counts as a failure only under CI; elsewhere it is
        // reported and passed over.
        if (!server) {
            std::printf("%s: no test server described in the environment\n", prefix);
            if (RunningUnderCI())
                ++failures;
            continue;
        }
        // PostgreSQL names the folder of its socket; the file carries the port.
        QString socket = server->Socket;
        // Folder /tmp/pg with port 5433 becomes /tmp/pg/.s.PGSQL.5433. An empty folder stays
        // empty, so that the test below still sees that no socket was given.
        if (std::strcmp(prefix, "BRX_PG") == 0 && !socket.isEmpty())
            socket += QStringLiteral("/.s.PGSQL.%1").arg(server->Port);
        bool tcp = TcpReachable(*server);
        // A server without a socket path passes on TCP alone.
        bool local = socket.isEmpty() || UnixReachable(socket);
        std::printf("%s: %s:%d %s, socket %s %s\n", prefix, qPrintable(server->Host), server->Port,
            tcp ? "up" : "NOT REACHABLE", socket.isEmpty() ? "(none)" : qPrintable(socket),
            local ? "up" : "NOT REACHABLE");
        // One server adds at most one failure, even when TCP and socket both fail.
        if (!tcp || !local)
            ++failures;
    }
    for (const char* name : {"BRX_TEST_SSL_CA", "BRX_TEST_SSL_SERVER_CERT", "BRX_TEST_SSL_CLIENT_CERT",
             "BRX_TEST_SSL_CLIENT_KEY"}) {
        QString path = qEnvironmentVariable(name);
        if (path.isEmpty()) {
            std::printf("%s: not set\n", name);
            if (RunningUnderCI())
                ++failures;
            continue;
        }
        QFile file(path);
        // An empty file opens without error, so the size is checked too.
        bool ok = file.open(QIODevice::ReadOnly) && file.size() > 0;
        std::printf("%s: %s %s\n", name, qPrintable(path), ok ? "readable" : "NOT READABLE");
        if (!ok)
            ++failures;
    }
    // The count is reduced to 0 or 1 because an exit status keeps only its low eight bits.
    return failures == 0 ? 0 : 1;
}
