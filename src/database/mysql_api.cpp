// Loading and binding of the MySQL/MariaDB client library.
#include "database/mysql_api.h"

#include "database/client_library.h"
#include "foundation/translation.h"

#include <dlfcn.h>

// Loads a MySQL or MariaDB client library at run time and fills one record of function pointers
// and option numbers for the whole process. LoadMySQLLibrary tries the names of MySQLLibraryNames
// in order, binds the required names through RequiredSlot, adds the optional ones and hands record
// and module to Loaded. This name table and the slot table in RequiredSlot are matched by index
// alone, so an entry added, removed or moved in one needs the same change in the other, together
// with the count 28.
const char* const MySQLRequiredEntryPoints[28] = {
    "mysql_affected_rows",
    "mysql_character_set_name",
    "mysql_close",
    "mysql_data_seek",
    "mysql_errno",
    "mysql_error",
    "mysql_fetch_field_direct",
    "mysql_fetch_lengths",
    "mysql_fetch_row",
    "mysql_free_result",
    "mysql_get_client_info",
    "mysql_get_server_info",
    "mysql_init",
    "mysql_num_fields",
    "mysql_num_rows",
    "mysql_ping",
    "mysql_options",
    "mysql_real_connect",
    "mysql_real_query",
    "mysql_ssl_set",
    "mysql_stat",
    "mysql_store_result",
    "mysql_thread_id",
    "mysql_next_result",
    "mysql_set_character_set",
    "mysql_thread_init",
    "mysql_thread_end",
    "mysql_warning_count",
};

namespace {

// Owns the one record and its module; LoadMySQLLibrary holds its mutex for the whole load, so two
// first connects at the same time cannot both load a library.
TLoadedClientLibrary<TMySQLLibrary> Loaded;

// Where each required entry point goes in the record, in the order of MySQLRequiredEntryPoints.
void** RequiredSlot(TMySQLLibrary& Lib, int Index)
{
    // The casts give pointers of different function types one common slot type, so a single
    // binding routine can fill them. Index 3, for example, is the slot of mysql_data_seek, as in
    // the name table.
    void** slots[28] = {
        reinterpret_cast<void**>(&Lib.mysql_affected_rows),
        reinterpret_cast<void**>(&Lib.mysql_character_set_name),
        reinterpret_cast<void**>(&Lib.mysql_close),
        reinterpret_cast<void**>(&Lib.mysql_data_seek),
        reinterpret_cast<void**>(&Lib.mysql_errno),
        reinterpret_cast<void**>(&Lib.mysql_error),
        reinterpret_cast<void**>(&Lib.mysql_fetch_field_direct),
        reinterpret_cast<void**>(&Lib.mysql_fetch_lengths),
        reinterpret_cast<void**>(&Lib.mysql_fetch_row),
        reinterpret_cast<void**>(&Lib.mysql_free_result),
        reinterpret_cast<void**>(&Lib.mysql_get_client_info),
        reinterpret_cast<void**>(&Lib.mysql_get_server_info),
        reinterpret_cast<void**>(&Lib.mysql_init),
        reinterpret_cast<void**>(&Lib.mysql_num_fields),
        reinterpret_cast<void**>(&Lib.mysql_num_rows),
        reinterpret_cast<void**>(&Lib.mysql_ping),
        reinterpret_cast<void**>(&Lib.mysql_options),
        reinterpret_cast<void**>(&Lib.mysql_real_connect),
        reinterpret_cast<void**>(&Lib.mysql_real_query),
        reinterpret_cast<void**>(&Lib.mysql_ssl_set),
        reinterpret_cast<void**>(&Lib.mysql_stat),
        reinterpret_cast<void**>(&Lib.mysql_store_result),
        reinterpret_cast<void**>(&Lib.mysql_thread_id),
        reinterpret_cast<void**>(&Lib.mysql_next_result),
        reinterpret_cast<void**>(&Lib.mysql_set_character_set),
        reinterpret_cast<void**>(&Lib.mysql_thread_init),
        reinterpret_cast<void**>(&Lib.mysql_thread_end),
        reinterpret_cast<void**>(&Lib.mysql_warning_count),
    };
    return slots[Index];
}

// The option numbers of the MySQL 8 client library, where they differ from MariaDB's.
void UseMySQL8Options(TMySQLLibrary& Lib)
{
    Lib.OptLocalInfile = 8;
    Lib.OptPluginDir = 16;
    Lib.OptSslVerifyServerCert = -1;
    Lib.OptSslEnforce = -1;
    // A number of 0 or more makes TMySQLConnection::Connect set one SSL mode instead of the two
    // switches set to -1 above.
    Lib.OptSslMode = 35;
}

} // namespace

QStringList& MySQLLibraryNames()
{
    // One shared list: a change made through the returned reference is seen by the next load, but
    // has no effect while a library is already loaded.
    static QStringList names {QStringLiteral("libmariadb.so.3"), QStringLiteral("libmysqlclient.so.21")};
    return names;
}

const TMySQLLibrary* MySQLLibrary()
{
    return Loaded.Get();
}

const TMySQLLibrary& LoadMySQLLibrary(const std::function<void(const QString& Msg)>& LogDebug)
{
    std::lock_guard<std::mutex> guard(Loaded.Mutex());
    // Tested under the lock, so a thread that waited for another one's load gets that record
    // instead of loading again.
    if (const TMySQLLibrary* lib = Loaded.Get())
        return *lib;

    // Calling an empty std::function would throw, so a caller without a log is served by this
    // wrapper.
    auto log = [&LogDebug](const QString& Msg) {
        if (LogDebug)
            LogDebug(Msg);
    };

    const QStringList& names = MySQLLibraryNames();
    void* module = nullptr;
    QString fileName;
    QString systemError;
    // Stops at the first file that loads, so fileName names the loaded file, or after a complete
    // failure the last one tried.
    for (int i = 0; i < names.size() && !module; ++i) {
        fileName = names[i];
        log(TranslateFormat("Loading library file %s ...", fileName));
        module = OpenClientLibrary(fileName, systemError);
        if (!module)
            log(TranslateFormat("Could not load %s", fileName));
    }
    if (!module)
        RaiseClientLibraryNotFound(fileName, systemError);

    auto lib = std::make_unique<TMySQLLibrary>();
    lib->FileName = fileName;
    // A result of 0 or more means that a required entry point is lacking; a negative one means all
    // slots are filled.
    if (BindRequiredEntryPoints(module, MySQLRequiredEntryPoints, 28, [&lib](int Index) { return RequiredSlot(*lib, Index); }, log)
        >= 0) {
        QString shownName = fileName;
        // Looked up directly because the record may be only partly bound here. The text has to be
        // read before the module is closed, as the function lives in it.
        if (auto info = reinterpret_cast<decltype(&::mysql_get_client_info)>(dlsym(module, "mysql_get_client_info")))
            shownName += QStringLiteral(" (") + QString::fromUtf8(info()) + QStringLiteral(")");
        CloseClientLibrary(module);
        RaiseClientLibraryIncompatible(shownName);
    }
    lib->mysql_row_tell = reinterpret_cast<decltype(lib->mysql_row_tell)>(dlsym(module, "mysql_row_tell"));
    lib->mysql_row_seek = reinterpret_cast<decltype(lib->mysql_row_seek)>(dlsym(module, "mysql_row_seek"));
    // Reading a row offset and jumping to it only work as a pair, so one without the other counts
    // as neither.
    if (!lib->mysql_row_tell || !lib->mysql_row_seek) {
        lib->mysql_row_tell = nullptr;
        lib->mysql_row_seek = nullptr;
    }
    lib->mysql_set_local_infile_handler
        = reinterpret_cast<decltype(lib->mysql_set_local_infile_handler)>(dlsym(module, "mysql_set_local_infile_handler"));
    lib->mariadb_get_infov = reinterpret_cast<decltype(lib->mariadb_get_infov)>(dlsym(module, "mariadb_get_infov"));

    // The version text decides the numbering: "8.0.30" gives 8 and selects the MySQL 8 numbers,
    // "5.7.40" gives 5 and keeps the defaults of the record, as does a text without a leading
    // number.
    lib->ClientInfo = QString::fromUtf8(lib->mysql_get_client_info());
    // MariaDB's library tells itself by its own information call; a MySQL library of version 8
    // or later numbers its options the MySQL 8 way.
    if (!lib->mariadb_get_infov && lib->ClientInfo.section(QLatin1Char('.'), 0, 0).toInt() >= 8)
        UseMySQL8Options(*lib);

    log(fileName + QStringLiteral(" v") + lib->ClientInfo + QStringLiteral(" loaded."));
    // Handed over only when completely bound, so MySQLLibrary never returns a half-filled record.
    return Loaded.Keep(std::move(lib), module);
}

void UnloadMySQLLibrary()
{
    // Connections keep a plain pointer to the record in FLib, so they must be gone before this
    // call.
    Loaded.Unload();
}
