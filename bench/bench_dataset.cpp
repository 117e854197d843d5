// Loading plMovimento of data set "L": Dataset::open against a raw scan made the program's
// way (its connection, one call per cell), memory held per row, and the cost of switching
// the row filter the inventory history uses.
// Usage: bench_dataset [movement rows, default 1000000] [runs, default 3]; run from build/.
#include "data/Database.h"
#include "data/Dataset.h"
#include "support/benchutil.h"
#include "support/gendata.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>
#include <vector>

namespace
{

// Every column of every row, read with the call that fits its type; the checksum keeps the
// compiler from dropping the reads.
void rawScan(Database &db, const char *sql, qint64 *rows, quint64 *check)
{
    *check = scanAllColumns(db.handle(), sql, rows);
}

// The same scan through one sqlite3_column_value per cell and the value accessors, which is
// how Dataset::open reads; shown so the comparison is open about it.
void rawScanValues(Database &db, const char *sql, qint64 *rows, quint64 *check)
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db.handle(), sql, -1, &st, nullptr);
    const int n = sqlite3_column_count(st);
    quint64 sum = 0;
    qint64 count = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++count;
        for (int c = 0; c < n; ++c) {
            sqlite3_value *v = sqlite3_column_value(st, c);
            switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER:
                sum += quint64(sqlite3_value_int64(v));
                break;
            case SQLITE_FLOAT:
                sum += quint64(sqlite3_value_double(v));
                break;
            case SQLITE_TEXT: {
                const unsigned char *p = sqlite3_value_text(v);
                const int len = sqlite3_value_bytes(v);
                sum = sum * 31 + quint64(len) + (len ? p[0] + p[len - 1] : 0);
                break;
            }
            default:
                sum += 7;
            }
        }
    }
    sqlite3_finalize(st);
    *rows = count;
    *check = sum;
}

struct Timing {
    double wall, cpu;
};

template <class F> Timing measure(F f)
{
    QElapsedTimer t;
    t.start();
    const double c0 = threadCpu();
    f();
    return {double(t.nsecsElapsed()) / 1e9, threadCpu() - c0};
}

struct Series {
    std::vector<double> wall, cpu;
    void add(Timing t)
    {
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
    }
    Timing mid() const { return {median(wall), median(cpu)}; }
};

void figure(const char *name, double value, const char *unit, const char *cmp, double target)
{
    const bool ok = cmp[0] == '<' ? value <= target : value >= target;
    std::printf("%s %.3f %s %s%g %s\n", name, value, unit, cmp, target, ok ? "ok" : "FAIL");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const quint64 seed = 20230303;
    const DataSizes sizes = dataSetL(argc, argv);
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;

    QElapsedTimer gen;
    gen.start();
    const QString path = cachedDatabase(sizes, seed);
    std::printf("data set: %s (%.1f s to generate or find)\n", qPrintable(path), double(gen.elapsed()) / 1000);

    // The program's own connection (read-write, no per-call mutex), for the Dataset and
    // the baselines alike.
    Database db;
    db.open(path);
    const char *sql = "select * from plMovimento";

    // Baseline and open alternate, so a busy machine disturbs both alike; the median of the
    // runs counts. Thread CPU time is shown beside wall time.
    qint64 rows = 0;
    quint64 check = 0;
    scanOneCallPerCell(db.handle(), sql, &rows); // warms the page cache, so every run reads from memory
    Series base, open, rawAll, rawValue;
    Dataset ds(db, QString::fromLatin1(sql));
    qint64 peakBefore = 0, peakAfter = 0, rssBefore = 0, rssAfter = 0;
    for (int r = 0; r < runs; ++r) {
        base.add(measure([&] { check = scanOneCallPerCell(db.handle(), sql, &rows); }));
        ds.close();
        if (r == 0) { // the first open shows what the process had to take from the system
            peakBefore = procStatus("VmHWM:");
            rssBefore = procStatus("VmRSS:");
        }
        open.add(measure([&] { ds.open(); }));
        if (r == 0) {
            peakAfter = procStatus("VmHWM:");
            rssAfter = procStatus("VmRSS:");
        }
        rawAll.add(measure([&] { rawScan(db, sql, &rows, &check); }));
        rawValue.add(measure([&] { rawScanValues(db, sql, &rows, &check); }));
    }
    const Timing b = base.mid(), o = open.mid(), ra = rawAll.mid(), rv = rawValue.mid();
    const qint64 held = ds.memoryUsage();
    const double perRow = double(held) / double(std::max<qint64>(1, ds.rowCount()));

    std::printf("rows: %lld (checksum %llx), medians of %d runs\n", static_cast<long long>(rows),
                static_cast<unsigned long long>(check), runs);
    std::printf("baseline, one call per cell: %.3f s, cpu %.3f s\n", b.wall, b.cpu);
    std::printf("Dataset open: %.3f s (%.2fx), cpu %.3f s (%.2fx)\n", o.wall, o.wall / b.wall, o.cpu, o.cpu / b.cpu);
    std::printf("for comparison: type + value calls per cell %.3f s, cpu %.3f s | sqlite3_column_value per cell "
                "%.3f s, cpu %.3f s\n",
                ra.wall, ra.cpu, rv.wall, rv.cpu);
    std::printf("memory: held %.1f MB; first open: resident +%.1f MB, peak +%.1f MB\n", held / 1e6,
                (rssAfter - rssBefore) / 1e6, (peakAfter - peakBefore) / 1e6);

    // The inventory history switches its filter to each item loaded.
    QElapsedTimer t;
    t.start();
    ds.setFilter(QStringLiteral("id_inv"), 1);
    const double firstFilter = double(t.nsecsElapsed()) / 1e6;
    const int switches = 2000;
    qint64 shown = 0;
    t.restart();
    for (int k = 0; k < switches; ++k) {
        ds.setFilterText(QStringLiteral(" id_inv = %1").arg(1 + (k * 7919) % sizes.items));
        shown += ds.rowCount();
    }
    const double perSwitch = double(t.nsecsElapsed()) / 1e6 / switches;
    std::printf("filter: first %.1f ms (builds the index) | switch %.3f ms (%.1f rows each)\n", firstFilter, perSwitch,
                double(shown) / switches);
    figure("dataset_open_vs_baseline", o.wall / b.wall, "x", "<=", 1.1);
    figure("dataset_open_cpu_vs_baseline", o.cpu / b.cpu, "x", "<=", 1.1);
    figure("dataset_bytes_per_row", perRow, "B", "<=", 70);
    figure("filter_switch", perSwitch, "ms", "<=", 1);
    return 0;
}
