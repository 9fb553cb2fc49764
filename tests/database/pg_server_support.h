#pragma once
// Helpers of the tests against the PostgreSQL test server: session parameters for it and a
// connection that records its log.
#include "database/pg_connection.h"
#include "database/scripted_connection.h"
#include "database/server_support.h"

inline std::unique_ptr<TConnectionParameters> PostgreSQLParams(const TTestServer& Server)
{
    return ServerParams(Server, ntPgSQL_TCPIP, Server.Host);
}

using TLoggedPgConnection = TLoggedConnection<TPgConnection>;

inline std::unique_ptr<TLoggedPgConnection> ConnectPostgreSQL(const TTestServer& Server)
{
    auto connection = std::make_unique<TLoggedPgConnection>(PostgreSQLParams(Server));
    connection->SetActive(true);
    return connection;
}

