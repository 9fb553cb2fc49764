#pragma once
// The PostgreSQL client library libpq, loaded at run time by file name and bound by entry-point
// name; the program is not linked against it. One library serves the whole process: the first
// PostgreSQL connect loads it and it stays loaded until the program ends. A library that lacks
// one of the required entry points is given up again (the next connect tries anew).
//
// Types and constants come from libpq's own header.
#include "foundation/log_category.h"

#include <postgresql/libpq-fe.h>

#include <QString>
#include <functional>

struct TPgLibrary {
    // The 20 entry points every connection needs, in binding order.
    decltype(&::PQconnectdb) PQconnectdb = nullptr;
    decltype(&::PQerrorMessage) PQerrorMessage = nullptr;
    decltype(&::PQresultErrorMessage) PQresultErrorMessage = nullptr;
    decltype(&::PQresultErrorField) PQresultErrorField = nullptr;
    decltype(&::PQfinish) PQfinish = nullptr;
    decltype(&::PQstatus) PQstatus = nullptr;
    decltype(&::PQsendQuery) PQsendQuery = nullptr;
    decltype(&::PQgetResult) PQgetResult = nullptr;
    decltype(&::PQbackendPID) PQbackendPID = nullptr;
    decltype(&::PQcmdTuples) PQcmdTuples = nullptr;
    decltype(&::PQntuples) PQntuples = nullptr;
    decltype(&::PQclear) PQclear = nullptr;
    decltype(&::PQnfields) PQnfields = nullptr;
    decltype(&::PQfname) PQfname = nullptr;
    decltype(&::PQftype) PQftype = nullptr;
    decltype(&::PQftable) PQftable = nullptr;
    decltype(&::PQgetvalue) PQgetvalue = nullptr;
    decltype(&::PQgetlength) PQgetlength = nullptr;
    decltype(&::PQgetisnull) PQgetisnull = nullptr;
    decltype(&::PQlibVersion) PQlibVersion = nullptr;

    // Entry points used when the library has them (null otherwise).
    // The kind of a result: tells COPY states apart, which would otherwise never end.
    decltype(&::PQresultStatus) PQresultStatus = nullptr;
    // Ending a COPY that the client cannot serve.
    decltype(&::PQputCopyEnd) PQputCopyEnd = nullptr;
    decltype(&::PQgetCopyData) PQgetCopyData = nullptr;
    decltype(&::PQfreemem) PQfreemem = nullptr;
    // The column number of a result column in its source table (the source column's name).
    decltype(&::PQftablecol) PQftablecol = nullptr;

    // The file the library was loaded from (a bare name, or the full path of the fallback), and
    // the version number PQlibVersion reported.
    QString FileName;
    int Version = 0;
};

// The names of the 20 required entry points, in binding order.
extern const char* const PgRequiredEntryPoints[20];

// The library file loaded by name ("libpq.so.5"); when that fails, the same name in the
// program's folder. Tests may change it before the first connect.
QString& PgLibraryName();

// The loaded and bound library, or null while none is loaded.
const TPgLibrary* PgLibrary();

// Loads and binds the library unless it is loaded already; Log receives the lines about loading
// and binding with their categories. Raises EDatabaseError when the library loads neither by
// name nor from the program's folder, or when it lacks a required entry point (it is then given
// up again).
const TPgLibrary& LoadPgLibrary(const std::function<void(TDBLogCategory Category, const QString& Msg)>& Log);

// Forgets the loaded library so that the next load starts over. For tests only: the program
// keeps the library until it ends, and no connection or result may exist when this runs.
void UnloadPgLibraryForTests();

// The library version number as major.minor.patch (150018 gives 15.0.18).
QString PgLibraryVersionText(int Version);
