// Shared parts of the result classes.
#include "database/query_helpers.h"

void LogResultFetched(TDBConnection& Connection, size_t Number)
{
    Connection.Log(lcDebug, QStringLiteral("Result #") + QString::number(Number) + QStringLiteral(" fetched."));
}
