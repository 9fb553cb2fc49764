#pragma once
// Access to the throwaway database servers that scripts/test (through scripts/test-servers)
// starts on loopback. They are described by environment variables:
//   BRX_MARIADB_HOST, BRX_MARIADB_PORT, BRX_MARIADB_SOCKET,
//   BRX_MARIADB_USER, BRX_MARIADB_PASSWORD (superuser), BRX_MARIADB_USER2, BRX_MARIADB_PASSWORD2
//   BRX_PG_HOST, BRX_PG_PORT, BRX_PG_SOCKET (folder of the socket), BRX_PG_USER, BRX_PG_PASSWORD,
//   BRX_PG_USER2, BRX_PG_PASSWORD2
// USER is the superuser (root, postgres), USER2 an ordinary user that was granted nothing;
// passwords are random per run. Both servers listen on 127.0.0.1 only and accept SSL (optional):
//   BRX_TEST_SSL_CA (the CA that signed both certificates), BRX_TEST_SSL_SERVER_CERT (valid for
//   127.0.0.1 and localhost), BRX_TEST_SSL_CLIENT_CERT, BRX_TEST_SSL_CLIENT_KEY
// Under CI=true a test that needs a missing server fails; elsewhere it is skipped.
#include <QString>
#include <optional>
#include <gtest/gtest.h>

struct TTestServer {
    QString Host;
    int Port = 0;
    QString Socket;
    QString User;
    QString Password;
    QString User2;
    QString Password2;
};

// Prefix "BRX_MARIADB" or "BRX_PG"; empty when the variables are not set.
std::optional<TTestServer> TestServerFromEnvironment(const char* prefix);
std::optional<TTestServer> MariaDBTestServer();
std::optional<TTestServer> PostgreSQLTestServer();
bool RunningUnderCI();

// Use at the start of a test body: declares `var` or ends the test (skip, or failure under CI).
#define BRX_REQUIRE_SERVER(var, getter, what)                                           \
    auto var##_opt = getter();                                                          \
    if (!var##_opt) {                                                                   \
        if (RunningUnderCI()) {                                                         \
            FAIL() << what " test server is not running (start it with scripts/test)";  \
        }                                                                               \
        GTEST_SKIP() << what " test server is not running (start it with scripts/test)"; \
    }                                                                                   \
    const TTestServer& var = *var##_opt
#define BRX_REQUIRE_MARIADB(var) BRX_REQUIRE_SERVER(var, MariaDBTestServer, "MariaDB")
#define BRX_REQUIRE_POSTGRESQL(var) BRX_REQUIRE_SERVER(var, PostgreSQLTestServer, "PostgreSQL")
