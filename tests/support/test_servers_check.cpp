// Checks that the MariaDB and PostgreSQL test servers of scripts/test accept TCP connections.
#include "support/test_servers.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

static bool Reachable(const TTestServer& s)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(s.Port));
    ::inet_pton(AF_INET, s.Host.toLatin1().constData(), &addr.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

int main()
{
    int failures = 0;
    for (const char* prefix : {"BRX_MARIADB", "BRX_PG"}) {
        auto server = TestServerFromEnvironment(prefix);
        if (!server) {
            std::printf("%s: no test server described in the environment\n", prefix);
            if (RunningUnderCI())
                ++failures;
            continue;
        }
        bool ok = Reachable(*server);
        std::printf("%s: %s:%d %s\n", prefix, qPrintable(server->Host), server->Port, ok ? "up" : "NOT REACHABLE");
        if (!ok)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
