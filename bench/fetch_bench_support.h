#pragma once
// What the fetch benchmarks of the connections share: the test server from the environment, the
// command-line client run with its output going to /dev/null, peak memories, and the timed
// fetch of a generated table through Query and GetLastResults against that client.
#include "database/db_connection.h"
#include "database/db_query.h"
#include "foundation/app_settings.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fetch_bench {

constexpr int Rows = 1000000;
constexpr int Runs = 3;

inline QString Env(const char* Name)
{
    return QString::fromLocal8Bit(qgetenv(Name));
}

struct TClientRun {
    double Seconds = 0;
    long PeakKiB = 0;
    bool Ok = false;
};

// Runs the command-line client Args[0] with its output going to /dev/null; the password travels
// in its environment (PasswordVariable, as "NAME="), not on its command line.
inline TClientRun RunClient(const QList<QByteArray>& Args, const QByteArray& PasswordVariable, const QString& Password)
{
    std::vector<char*> argv;
    for (const QByteArray& a : Args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);

    std::vector<QByteArray> envStore;
    for (char** e = environ; *e; ++e) {
        if (qstrncmp(*e, PasswordVariable.constData(), uint(PasswordVariable.size())) != 0)
            envStore.emplace_back(*e);
    }
    envStore.push_back(PasswordVariable + Password.toUtf8());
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
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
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

inline long SelfPeakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One fetch benchmark: the server's variables, how to make and drop the table, and the client.
struct TFetchBench {
    const char* ServerName;  // "MariaDB"
    const char* EnvPrefix;   // "BRX_MARIADB": _HOST, _PORT, _USER, _PASSWORD
    TNetType NetType;
    QString ClientLabel;     // the client's line, up to the time
    const char* MemoryGoal;  // after the memory ratio; empty for none
    // Makes the table, setting Created once there is something for Drop to remove; returns the
    // SELECT.
    std::function<QString(TDBConnection& Connection, const QString& Name, bool& Created)> Create;
    std::function<void(TDBConnection& Connection, const QString& Name)> Drop;
    // The client's command line for the SELECT.
    std::function<QList<QByteArray>(const QString& Host, const QString& Port, const QString& User, const QString& Name,
        const QString& SQL)>
        ClientArgs;
    QByteArray PasswordVariable; // "MYSQL_PWD="
    std::function<std::unique_ptr<TDBConnection>()> NewConnection;
};

// Runs the benchmark and prints its figures; the exit code of the program.
inline int RunFetchBench(int argc, char** argv, const TFetchBench& Bench)
{
    QCoreApplication app(argc, argv);
    const QByteArray prefix = Bench.EnvPrefix;
    const QString host = Env((prefix + "_HOST").constData());
    const QString port = Env((prefix + "_PORT").constData());
    if (host.isEmpty() || port.isEmpty()) {
        std::printf("skip: no %s test server (%s_HOST/%s_PORT not set; start it with scripts/test)\n", Bench.ServerName,
            Bench.EnvPrefix, Bench.EnvPrefix);
        return 0;
    }
    const QString user = Env((prefix + "_USER").constData());
    const QString password = Env((prefix + "_PASSWORD").constData());

    QTemporaryDir settingsDir;
    GlobalSettings = new TAppSettings(settingsDir.filePath(QStringLiteral("settings.store")));

    TConnectionParameters params;
    params.SetNetType(Bench.NetType);
    params.SetHostname(host);
    params.SetPort(port.toInt());
    params.SetUsername(user);
    params.SetPassword(password);
    params.SetKeepAlive(0);
    const QString name = QStringLiteral("brx_fetch_bench_%1").arg(QCoreApplication::applicationPid());
    const std::unique_ptr<TDBConnection> connection = Bench.NewConnection();
    connection->SetParameters(&params);
    bool created = false;
    try {
        connection->SetActive(true);
        const QString select = Bench.Create(*connection, name, created);

        TClientRun client;
        client.Seconds = 1e9;
        for (int run = 0; run < Runs; ++run) {
            const TClientRun one
                = RunClient(Bench.ClientArgs(host, port, user, name, select), Bench.PasswordVariable, password);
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
            connection->Query(select, true);
            auto results = connection->GetLastResults();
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

        Bench.Drop(*connection, name);
        created = false;

        std::printf("rows: %d, columns: 6, characters read: %lld\n", Rows, characters);
        std::printf("Query + GetLastResults + every cell's text: %.3f s (best of %d)\n", best, Runs);
        if (client.Ok) {
            std::printf("%s%.3f s (best of %d)\n", Bench.ClientLabel.toUtf8().constData(), client.Seconds, Runs);
            std::printf("time ratio (ours / client): %.2f (goal: at most 1.0)\n", best / client.Seconds);
            std::printf("peak memory: ours %.1f MiB, client %.1f MiB, ratio %.2f%s\n", ownPeak / 1024.0, client.PeakKiB / 1024.0,
                double(ownPeak) / double(client.PeakKiB), Bench.MemoryGoal);
        } else {
            std::printf("peak memory: ours %.1f MiB\n", ownPeak / 1024.0);
        }
    } catch (const std::exception& E) {
        std::printf("error: %s\n", E.what());
        if (created) {
            try {
                Bench.Drop(*connection, name);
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

} // namespace fetch_bench
