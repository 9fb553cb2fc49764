// Splitting speed of a large dump: about 100 MB of a MySQL dump made in memory (multi-row INSERTs
// with quotes and backslash escapes, comments, a stored procedure in a DELIMITER block), split into
// its statements. The dump is ASCII, so one character stands for one byte of the file.
#include "foundation/sql_batch.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

namespace {

// Counted in characters. MakeDump tests it before each table and each INSERT, so the text ends
// somewhat above it, by the last statement and the table's closing lines.
constexpr size_t DumpTargetSize = 100 * 1000 * 1000;

// Pieces that put delimiters, comment openers and both quote escapes inside string values, where a
// splitter must not act on them. The escapes are doubled for C++: "caf\\xc3\\xa9" yields a literal
// backslash and x, so the dump stays ASCII.
const char* const Words[] = {"alpha", "O\\'Brien", "said", "\\\"hi\\\"", "it''s", "semi;colon", "path C:\\\\tmp",
                             "-- not a comment", "/* nor this */", "#tag", "`tick`", "line\\nbreak", "delimiter",
                             "caf\\xc3\\xa9", "100%", "a\\\\b", "end."};

std::string MakeDump(size_t TargetSize)
{
    // The fixed seed gives repeated runs the same dump, so their timings can be compared.
    std::mt19937 Random(42);
    std::string Out;
    // The extra 1 << 20 characters take the overshoot of the last INSERT: 500 rows of at most
    // about 300 characters are some 150,000, so the string need not grow again.
    Out.reserve(TargetSize + (1 << 20));
    Out += "-- Dump of database `shop`\n-- Server version\t10.11.6-MariaDB\n\n"
           "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
           "/*!40101 SET NAMES utf8mb4 */;\n/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\n\n"
           "--\n-- Dumping routines for database 'shop'\n--\n"
           "DELIMITER ;;\n"
           "CREATE DEFINER=`root`@`localhost` PROCEDURE `refresh_totals`(IN p_id INT)\n"
           "BEGIN\n"
           "  DECLARE v_total DECIMAL(12,2); -- running total; reset below\n"
           "  SELECT SUM(amount) INTO v_total FROM `orders_0` WHERE customer_id = p_id;\n"
           "  /* keep the customer's total; even when it is NULL */\n"
           "  UPDATE `customers` SET total = IFNULL(v_total, 0), note = 'updated; ok' WHERE id = p_id;\n"
           "END ;;\n"
           "DELIMITER ;\n\n";
    long long Id = 0;
    // A table takes up to 40 INSERTs of 500 rows, 20,000 rows in all. When the target is reached
    // midway, its closing lines are still written.
    for (int Table = 0; Out.size() < TargetSize; ++Table) {
        const std::string Name = "`orders_" + std::to_string(Table) + "`";
        Out += "--\n-- Table structure for table " + Name + "\n--\n\n";
        Out += "DROP TABLE IF EXISTS " + Name + ";\n";
        Out += "CREATE TABLE " + Name +
               " (\n  `id` bigint NOT NULL,\n  `customer` varchar(100) NOT NULL DEFAULT '',\n"
               "  `note` text COMMENT 'free text; may hold \"quotes\"',\n  `amount` decimal(12,2) DEFAULT NULL,\n"
               "  `created` datetime NOT NULL,\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;\n\n";
        Out += "# data follows\nLOCK TABLES " + Name + " WRITE;\n/*!40000 ALTER TABLE " + Name + " DISABLE KEYS */;\n";
        for (int Insert = 0; Insert < 40 && Out.size() < TargetSize; ++Insert) {
            Out += "INSERT INTO " + Name + " VALUES ";
            for (int Row = 0; Row < 500; ++Row) {
                if (Row > 0)
                    Out += ',';
                Out += '(';
                Out += std::to_string(++Id);
                Out += ",'";
                Out += Words[Random() % std::size(Words)];
                Out += ' ';
                Out += Words[Random() % std::size(Words)];
                Out += "','";
                // Gives 1 to 12 words, since the loop still runs at W = 0: a draw of 0 writes one
                // word, 11 writes twelve.
                for (int W = int(Random() % 12); W >= 0; --W) {
                    Out += Words[Random() % std::size(Words)];
                    Out += ' ';
                }
                Out += "',";
                // About one row in five gets NULL. The others get two decimals, because 10 + 0..89
                // has two digits: draws of 123 and 7 give 123.17.
                if (Random() % 5 == 0)
                    Out += "NULL";
                else
                    Out += std::to_string(Random() % 100000) + '.' + std::to_string(10 + Random() % 90);
                // Months run from 01 to 09 and days from 10 to 19, so each date is valid and
                // equally long.
                Out += ",'2024-0" + std::to_string(1 + Random() % 9) + "-1" + std::to_string(Random() % 10) +
                       " 12:34:56')";
            }
            Out += ";\n";
        }
        Out += "/*!40000 ALTER TABLE " + Name + " ENABLE KEYS */;\nUNLOCK TABLES;\n\n";
    }
    return Out;
}

const QString& Dump()
{
    // Built on the first call and kept until the program ends; callers fetch it before they start
    // timing, so making the dump is not measured.
    static const QString Text = [] {
        const std::string Bytes = MakeDump(DumpTargetSize);
        return QString::fromLatin1(Bytes.data(), qsizetype(Bytes.size()));
    }();
    return Text;
}

void BM_SplitDump(benchmark::State& State)
{
    const QString& Text = Dump();
    qsizetype Statements = 0;
    for (auto _ : State) {
        TSQLBatch Batch(QStringLiteral(";"));
        Batch.SetSQL(Text);
        // Count is read inside the timed loop, so the splitting is measured whether SetSQL or
        // Count does it.
        Statements = Batch.Count();
        benchmark::DoNotOptimize(Statements);
    }
    State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(Text.size()));
    State.counters["statements"] = double(Statements);
}
BENCHMARK(BM_SplitDump)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The plain figure: best of a few splits.
void PrintSplitSpeed()
{
    const QString& Text = Dump();
    // Larger than any real run, so the first run replaces it.
    double Best = 1e9;
    qsizetype Statements = 0;
    for (int Run = 0; Run < 5; ++Run) {
        const auto Start = std::chrono::steady_clock::now();
        TSQLBatch Batch(QStringLiteral(";"));
        Batch.SetSQL(Text);
        Statements = Batch.Count();
        const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
        Best = std::min(Best, Took.count());
    }
    const double Megabytes = double(Text.size()) / 1e6;
    std::printf("dump: %.1f MB, %lld statements, split in %.1f ms\n", Megabytes, static_cast<long long>(Statements),
                Best * 1000);
    // Best is in seconds: 100 MB split in 0.5 s prints as 500.0 ms and 200 MB/s.
    std::printf("split speed: %.0f MB/s\n", Megabytes / Best);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Runs before the benchmark library reads the arguments, so the plain figure is printed
    // whatever they are.
    PrintSplitSpeed();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
