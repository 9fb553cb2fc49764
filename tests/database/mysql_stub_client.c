/* A stand-in for the client library that lacks mysql_set_character_set: the binding must refuse
   it with the "out-dated" message that names its version. No function here is ever called
   except mysql_get_client_info. */
#define STUB(name) void name(void) {}

STUB(mysql_affected_rows)
STUB(mysql_character_set_name)
STUB(mysql_close)
STUB(mysql_data_seek)
STUB(mysql_errno)
STUB(mysql_error)
STUB(mysql_fetch_field_direct)
STUB(mysql_fetch_lengths)
STUB(mysql_fetch_row)
STUB(mysql_free_result)
STUB(mysql_get_server_info)
STUB(mysql_init)
STUB(mysql_num_fields)
STUB(mysql_num_rows)
STUB(mysql_ping)
STUB(mysql_options)
STUB(mysql_real_connect)
STUB(mysql_real_query)
STUB(mysql_ssl_set)
STUB(mysql_stat)
STUB(mysql_store_result)
STUB(mysql_thread_id)
STUB(mysql_next_result)
STUB(mysql_thread_init)
STUB(mysql_thread_end)
STUB(mysql_warning_count)

const char* mysql_get_client_info(void)
{
    return "0.9.1-stub";
}
