// Fetch speed of the PostgreSQL connection: a SELECT of a generated table of 1,000,000 rows and
// 6 columns through Query and GetLastResults, reading the text of every cell, against the
// command-line client (psql -At -c ... > /dev/null) on the same server in the same run. Prints
// both times, their ratio and both peak memories.
// Needs the test server of scripts/test (BRX_PG_HOST, _PORT, _USER, _PASSWORD).
#include "database/db_query.h"
#include "database/pg_connection.h"
#include "foundation/app_settings.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int Rows = 1000000;
constexpr int Runs = 3;

QString Env(const char* Name)
{
    return QString::fromLocal8Bit(qgetenv(Name));
}

struct TClientRun {
    double Seconds = 0;
    long PeakKiB = 0;
    bool Ok = false;
};

// Runs psql with its output going to /dev/null; the password travels in its environment, not on
// its command line.
TClientRun RunClient(const QString& Host, const QString& Port, const QString& User, const QString& Password, const QString& SQL)
{
    const QList<QByteArray> args = {"psql", "-X", "-At", "-h", Host.toUtf8(), "-p", Port.toUtf8(), "-U", User.toUtf8(), "-d",
        "postgres", "-c", SQL.toUtf8()};
    std::vector<char*> argv;
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);

    std::vector<QByteArray> envStore;
    for (char** e = environ; *e; ++e) {
        if (qstrncmp(*e, "PGPASSWORD=", 11) != 0)
            envStore.emplace_back(*e);
    }
    envStore.push_back("PGPASSWORD=" + Password.toUtf8());
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    TClientRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "psql", &actions, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.PeakKiB = usage.ru_maxrss;
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

long SelfPeakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString host = Env("BRX_PG_HOST");
    const QString port = Env("BRX_PG_PORT");
    if (host.isEmpty() || port.isEmpty()) {
        std::printf("skip: no PostgreSQL test server (BRX_PG_HOST/BRX_PG_PORT not set; start it with scripts/test)\n");
        return 0;
    }
    const QString user = Env("BRX_PG_USER");
    const QString password = Env("BRX_PG_PASSWORD");

    QTemporaryDir settingsDir;
    GlobalSettings = new TAppSettings(settingsDir.filePath(QStringLiteral("settings.store")));

    TConnectionParameters params;
    params.SetNetType(ntPgSQL_TCPIP);
    params.SetHostname(host);
    params.SetPort(port.toInt());
    params.SetUsername(user);
    params.SetPassword(password);
    params.SetKeepAlive(0);
    const QString schema = QStringLiteral("brx_fetch_bench_%1").arg(QCoreApplication::applicationPid());
    TPgConnection connection;
    connection.SetParameters(&params);
    const QString table = connection.QuoteIdent(schema) + QStringLiteral(".fetch_rows");
    const QString select = QStringLiteral("SELECT id, name, amount, ratio, created, note FROM ") + table;
    bool created = false;
    try {
        connection.SetActive(true);
        connection.Query(QStringLiteral("CREATE SCHEMA ") + connection.QuoteIdent(schema));
        created = true;
        connection.Query(QStringLiteral("CREATE TABLE ") + table
            + QStringLiteral(" (id int PRIMARY KEY, name varchar(40), amount int, ratio double precision, created timestamp, note text)"));
        connection.Query(QStringLiteral("INSERT INTO ") + table
            + QStringLiteral(" SELECT g, 'name-' || g, g * 7 % 1000, g / 3.0, timestamp '2024-01-01' + g * interval '1 second', "
                             "repeat('n', g % 40) FROM generate_series(1, %1) g; ANALYZE ")
                  .arg(Rows)
            + table);

        TClientRun client;
        client.Seconds = 1e9;
        for (int run = 0; run < Runs; ++run) {
            const TClientRun one = RunClient(host, port, user, password, select);
            if (!one.Ok) {
                std::printf("the command-line client failed\n");
                break;
            }
            client.Ok = true;
            client.Seconds = std::min(client.Seconds, one.Seconds);
            client.PeakKiB = std::max(client.PeakKiB, one.PeakKiB);
        }

        double best = 1e9;
        long long characters = 0;
        for (int run = 0; run < Runs; ++run) {
            const auto start = std::chrono::steady_clock::now();
            connection.Query(select, true);
            auto results = connection.GetLastResults();
            TDBQuery& query = *results.front();
            const int columns = query.ColumnCount();
            characters = 0;
            for (query.First(); !query.Eof(); query.Next()) {
                for (int c = 0; c < columns; ++c)
                    characters += query.Col(c).size();
            }
            results.clear();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        const long ownPeak = SelfPeakKiB();

        connection.Query(QStringLiteral("DROP SCHEMA ") + connection.QuoteIdent(schema) + QStringLiteral(" CASCADE"));
        created = false;

        std::printf("rows: %d, columns: 6, characters read: %lld\n", Rows, characters);
        std::printf("Query + GetLastResults + every cell's text: %.3f s (best of %d)\n", best, Runs);
        if (client.Ok) {
            std::printf("psql -At -c:                                %.3f s (best of %d)\n", client.Seconds, Runs);
            std::printf("time ratio (ours / client): %.2f (goal: at most 1.0)\n", best / client.Seconds);
            std::printf("peak memory: ours %.1f MiB, client %.1f MiB, ratio %.2f\n", ownPeak / 1024.0, client.PeakKiB / 1024.0,
                double(ownPeak) / double(client.PeakKiB));
        } else {
            std::printf("peak memory: ours %.1f MiB\n", ownPeak / 1024.0);
        }
    } catch (const std::exception& E) {
        std::printf("error: %s\n", E.what());
        if (created) {
            try {
                connection.Query(QStringLiteral("DROP SCHEMA ") + connection.QuoteIdent(schema) + QStringLiteral(" CASCADE"));
            } catch (const std::exception&) {
            }
        }
        delete GlobalSettings;
        GlobalSettings = nullptr;
        return 1;
    }
    delete GlobalSettings;
    GlobalSettings = nullptr;
    return 0;
}
