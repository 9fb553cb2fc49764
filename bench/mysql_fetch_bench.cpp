// Fetch speed of the MySQL/MariaDB connection: a SELECT of a generated table of 1,000,000 rows
// and 6 columns through Query and GetLastResults, reading the text of every cell, against the
// command-line client (mariadb --batch --skip-column-names -e ... > /dev/null) on the same
// server in the same run. Prints both times, their ratio and both peak memories.
// Needs the test server of scripts/test (BRX_MARIADB_HOST, _PORT, _USER, _PASSWORD).
#include "database/mysql_connection.h"
#include "fetch_bench_support.h"

int main(int argc, char** argv)
{
    using namespace fetch_bench;
    TFetchBench bench;
    bench.ServerName = "MariaDB";
    bench.EnvPrefix = "BRX_MARIADB";
    bench.NetType = ntMySQL_TCPIP;
    bench.ClientLabel = QStringLiteral("mariadb --batch --skip-column-names:        ");
    bench.MemoryGoal = " (goal: at most 1.3)";
    bench.PasswordVariable = "MYSQL_PWD=";
    bench.NewConnection = [] { return std::make_unique<TMySQLConnection>(); };
    bench.Create = [](TDBConnection& Connection, const QString& Database, bool& Created) {
        Connection.Query(QStringLiteral("CREATE DATABASE ") + Connection.QuoteIdent(Database));
        Created = true;
        Connection.SetDatabase(Database);
        Connection.Query(QStringLiteral("CREATE TABLE fetch_rows (id INT PRIMARY KEY, name VARCHAR(40), amount INT, "
                                        "ratio DOUBLE, created DATETIME, note TEXT)"));
        Connection.Query(QStringLiteral("INSERT INTO fetch_rows SELECT seq, CONCAT('name-', seq), seq * 7 MOD 1000, seq / 3, "
                                        "'2024-01-01' + INTERVAL seq SECOND, REPEAT('n', seq MOD 40) FROM seq_1_to_%1")
                             .arg(Rows));
        return QStringLiteral("SELECT id, name, amount, ratio, created, note FROM fetch_rows");
    };
    bench.Drop = [](TDBConnection& Connection, const QString& Database) {
        Connection.Query(QStringLiteral("DROP DATABASE ") + Connection.QuoteIdent(Database));
    };
    bench.ClientArgs = [](const QString& Host, const QString& Port, const QString& User, const QString& Database,
                           const QString& SQL) {
        return QList<QByteArray> {"mariadb", "--no-defaults", "--batch", "--skip-column-names", "--protocol=TCP", "-h",
            Host.toUtf8(), "-P", Port.toUtf8(), "-u", User.toUtf8(), "-D", Database.toUtf8(), "-e", SQL.toUtf8()};
    };
    return RunFetchBench(argc, argv, bench);
}
