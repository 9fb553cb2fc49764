// Fetch speed of the PostgreSQL connection: a SELECT of a generated table of 1,000,000 rows and
// 6 columns through Query and GetLastResults, reading the text of every cell, against the
// command-line client (psql -At -c ... > /dev/null) on the same server in the same run. Prints
// both times, their ratio and both peak memories.
// Needs the test server of scripts/test (BRX_PG_HOST, _PORT, _USER, _PASSWORD).
#include "database/pg_connection.h"
#include "fetch_bench_support.h"

int main(int argc, char** argv)
{
    using namespace fetch_bench;
    TFetchBench bench;
    bench.ServerName = "PostgreSQL";
    bench.EnvPrefix = "BRX_PG";
    bench.NetType = ntPgSQL_TCPIP;
    bench.ClientLabel = QStringLiteral("psql -At -c:                                ");
    bench.MemoryGoal = "";
    bench.PasswordVariable = "PGPASSWORD=";
    bench.NewConnection = [] { return std::make_unique<TPgConnection>(); };
    bench.Create = [](TDBConnection& Connection, const QString& Schema, bool& Created) {
        const QString table = Connection.QuoteIdent(Schema) + QStringLiteral(".fetch_rows");
        Connection.Query(QStringLiteral("CREATE SCHEMA ") + Connection.QuoteIdent(Schema));
        Created = true;
        Connection.Query(QStringLiteral("CREATE TABLE ") + table
            + QStringLiteral(" (id int PRIMARY KEY, name varchar(40), amount int, ratio double precision, created timestamp, note text)"));
        Connection.Query(QStringLiteral("INSERT INTO ") + table
            + QStringLiteral(" SELECT g, 'name-' || g, g * 7 % 1000, g / 3.0, timestamp '2024-01-01' + g * interval '1 second', "
                             "repeat('n', g % 40) FROM generate_series(1, %1) g; ANALYZE ")
                  .arg(Rows)
            + table);
        return QStringLiteral("SELECT id, name, amount, ratio, created, note FROM ") + table;
    };
    bench.Drop = [](TDBConnection& Connection, const QString& Schema) {
        Connection.Query(QStringLiteral("DROP SCHEMA ") + Connection.QuoteIdent(Schema) + QStringLiteral(" CASCADE"));
    };
    bench.ClientArgs = [](const QString& Host, const QString& Port, const QString& User, const QString&, const QString& SQL) {
        return QList<QByteArray> {"psql", "-X", "-At", "-h", Host.toUtf8(), "-p", Port.toUtf8(), "-U", User.toUtf8(), "-d",
            "postgres", "-c", SQL.toUtf8()};
    };
    return RunFetchBench(argc, argv, bench);
}
