#pragma once
// The MySQL/MariaDB client library, loaded at run time by file name and bound by entry-point
// name; the program is not linked against it. One library serves the whole process: the first
// connect loads it, a library that lacks an entry point is given up again (the next connect
// tries anew), and UnloadMySQLLibrary frees it at program end.
//
// Types and constants come from the MariaDB client headers. The MySQL library (libmysqlclient)
// has the same functions and structures but numbers a few options differently; the library
// record carries the option numbers of the library that was loaded.
#include <mariadb/mysql.h>

#include <QString>
#include <QStringList>
#include <functional>

struct TMySQLLibrary {
    // The 28 entry points every connection needs, in binding order.
    decltype(&::mysql_affected_rows) mysql_affected_rows = nullptr;
    decltype(&::mysql_character_set_name) mysql_character_set_name = nullptr;
    decltype(&::mysql_close) mysql_close = nullptr;
    decltype(&::mysql_data_seek) mysql_data_seek = nullptr;
    decltype(&::mysql_errno) mysql_errno = nullptr;
    decltype(&::mysql_error) mysql_error = nullptr;
    decltype(&::mysql_fetch_field_direct) mysql_fetch_field_direct = nullptr;
    decltype(&::mysql_fetch_lengths) mysql_fetch_lengths = nullptr;
    decltype(&::mysql_fetch_row) mysql_fetch_row = nullptr;
    decltype(&::mysql_free_result) mysql_free_result = nullptr;
    decltype(&::mysql_get_client_info) mysql_get_client_info = nullptr;
    decltype(&::mysql_get_server_info) mysql_get_server_info = nullptr;
    decltype(&::mysql_init) mysql_init = nullptr;
    decltype(&::mysql_num_fields) mysql_num_fields = nullptr;
    decltype(&::mysql_num_rows) mysql_num_rows = nullptr;
    decltype(&::mysql_ping) mysql_ping = nullptr;
    decltype(&::mysql_options) mysql_options = nullptr;
    decltype(&::mysql_real_connect) mysql_real_connect = nullptr;
    decltype(&::mysql_real_query) mysql_real_query = nullptr;
    decltype(&::mysql_ssl_set) mysql_ssl_set = nullptr;
    decltype(&::mysql_stat) mysql_stat = nullptr;
    decltype(&::mysql_store_result) mysql_store_result = nullptr;
    decltype(&::mysql_thread_id) mysql_thread_id = nullptr;
    decltype(&::mysql_next_result) mysql_next_result = nullptr;
    decltype(&::mysql_set_character_set) mysql_set_character_set = nullptr;
    decltype(&::mysql_thread_init) mysql_thread_init = nullptr;
    decltype(&::mysql_thread_end) mysql_thread_end = nullptr;
    decltype(&::mysql_warning_count) mysql_warning_count = nullptr;

    // Entry points used when the library has them (null otherwise).
    // Row offsets of a stored result: jumping to a row costs the same wherever it is.
    decltype(&::mysql_row_tell) mysql_row_tell = nullptr;
    decltype(&::mysql_row_seek) mysql_row_seek = nullptr;
    // Our own LOCAL INFILE handler; without it LOCAL INFILE stays off.
    decltype(&::mysql_set_local_infile_handler) mysql_set_local_infile_handler = nullptr;
    // MariaDB's connection information: the server status after every statement.
    decltype(&::mariadb_get_infov) mariadb_get_infov = nullptr;

    // The file name the library was loaded by, and its version text.
    QString FileName;
    QString ClientInfo;

    // Option numbers for mysql_options in the loaded library; -1 where it has no such option.
    int OptLocalInfile = MYSQL_OPT_LOCAL_INFILE;
    int OptPluginDir = MYSQL_PLUGIN_DIR;
    int OptSslVerifyServerCert = MYSQL_OPT_SSL_VERIFY_SERVER_CERT; // takes a my_bool
    int OptSslEnforce = MYSQL_OPT_SSL_ENFORCE;                     // takes a my_bool
    int OptSslMode = -1;                                            // MySQL: takes an unsigned int
};

// The names of the 28 required entry points, in binding order.
extern const char* const MySQLRequiredEntryPoints[28];

// The library files tried in order; the first that loads is used. Tests may change the list
// before the first connect.
QStringList& MySQLLibraryNames();

// The loaded and bound library, or null while none is loaded.
const TMySQLLibrary* MySQLLibrary();

// Loads and binds the library unless it is loaded already; LogDebug receives the lines about
// loading and binding. Raises EDatabaseError when no file of MySQLLibraryNames loads, or when
// the file that loaded lacks one of the required entry points (it is then given up again).
const TMySQLLibrary& LoadMySQLLibrary(const std::function<void(const QString& Msg)>& LogDebug);

// Frees the loaded library (program end, and tests). No connection may use it afterwards.
void UnloadMySQLLibrary();
