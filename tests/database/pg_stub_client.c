/* A stand-in for libpq that lacks PQgetisnull: the binding must refuse it with the "out-dated"
   message. No function here is ever called. */
#define STUB(name) void name(void) {}

STUB(PQconnectdb)
STUB(PQerrorMessage)
STUB(PQresultErrorMessage)
STUB(PQresultErrorField)
STUB(PQfinish)
STUB(PQstatus)
STUB(PQsendQuery)
STUB(PQgetResult)
STUB(PQbackendPID)
STUB(PQcmdTuples)
STUB(PQntuples)
STUB(PQclear)
STUB(PQnfields)
STUB(PQfname)
STUB(PQftype)
STUB(PQftable)
STUB(PQgetvalue)
STUB(PQgetlength)
STUB(PQlibVersion)
