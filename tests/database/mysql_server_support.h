#pragma once
// Helpers of the tests against the MariaDB test server: session parameters for it and a
// connection that records its log.
#include "database/mysql_connection.h"
#include "database/scripted_connection.h"
#include "database/server_support.h"

inline std::unique_ptr<TConnectionParameters> MariaDBParams(const TTestServer& Server, TNetType NetType = ntMySQL_TCPIP)
{
    return ServerParams(Server, NetType, NetType == ntMySQL_NamedPipe ? Server.Socket : Server.Host);
}

using TLoggedMySQLConnection = TLoggedConnection<TMySQLConnection>;

inline std::unique_ptr<TLoggedMySQLConnection> ConnectMariaDB(const TTestServer& Server, TNetType NetType = ntMySQL_TCPIP)
{
    auto connection = std::make_unique<TLoggedMySQLConnection>(MariaDBParams(Server, NetType));
    connection->SetActive(true);
    return connection;
}
