// The factories of TConnectionParameters: the connection and query objects of a session's server
// kind. They live apart from the rest of the session parameters because they need the connection
// classes of every server kind; until those are built in, every kind answers "not available".
#include "database/connection_parameters.h"

#include "database/mysql_connection.h"
#include "database/mysql_query.h"
#include "database/pg_connection.h"
#include "database/pg_query.h"
#include "foundation/translation.h"
#include "platform/exception.h"

#include <QObject>

namespace {

[[noreturn]] void RaiseNotAvailable(TNetTypeGroup Group)
{
    throw Exception(TranslateFormat("Connection type not available (%d)", int(Group)));
}

} // namespace

TDBConnection* TConnectionParameters::CreateConnection(QObject* AOwner)
{
    switch (NetTypeGroup()) {
    case ngMySQL: {
        auto* connection = new TMySQLConnection(AOwner);
        connection->SetParameters(this);
        return connection;
    }
    case ngPgSQL: {
        auto* connection = new TPgConnection(AOwner);
        connection->SetParameters(this);
        return connection;
    }
    case ngMSSQL:  // TAdoDBConnection
        RaiseNotAvailable(NetTypeGroup());
    }
    throw Exception(TranslateFormat("Unhandled connection type (%d)", int(FNetType)));
}

TDBQuery* TConnectionParameters::CreateQuery(QObject* AOwner)
{
    switch (NetTypeGroup()) {
    case ngMySQL:
        return new TMySQLQuery(AOwner);
    case ngPgSQL:
        return new TPGQuery(AOwner);
    case ngMSSQL:  // TAdoDBQuery
        RaiseNotAvailable(NetTypeGroup());
    }
    throw Exception(TranslateFormat("Unhandled connection type (%d)", int(FNetType)));
}
