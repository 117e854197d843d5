// Loading plMovimento of data set "L": the raw sqlite3_step scan against Dataset::open,
// memory held per row, and the cost of switching the row filter the inventory history uses.
#include "data/Database.h"
#include "data/Dataset.h"
#include "support/benchutil.h"
#include "support/gendata.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>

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

Timing best(Timing a, Timing b)
{
    return {std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)};
}

double threadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

template <class F> Timing measure(F f)
{
    QElapsedTimer t;
    t.start();
    const double c0 = threadCpu();
    f();
    return {double(t.nsecsElapsed()) / 1e9, threadCpu() - c0};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const quint64 seed = 20230303;
    DataSizes sizes = dataSetL();
    if (argc > 1)
        sizes.movements = QByteArray(argv[1]).toInt();

    QElapsedTimer gen;
    gen.start();
    const QString path = cachedDatabase(sizes, seed);
    std::printf("data set: %s (%.1f s to generate or find)\n", qPrintable(path), double(gen.elapsed()) / 1000);

    Database db;
    db.open(path);
    const char *sql = "select * from plMovimento";

    // Raw scan and open alternate a few times and the best of each counts, so a busy
    // machine disturbs the ratio less; thread CPU time is shown beside wall time.
    qint64 rows = 0;
    quint64 check = 0;
    rawScan(db, sql, &rows, &check); // warms the page cache, so every run reads from memory
    Timing raw{1e9, 1e9}, open{1e9, 1e9}, rawValue{1e9, 1e9};
    Dataset ds(db, QString::fromLatin1(sql));
    qint64 peakBefore = 0, peakAfter = 0, rssBefore = 0, rssAfter = 0;
    const int rounds = 3;
    for (int r = 0; r < rounds; ++r) {
        raw = best(raw, measure([&] { rawScan(db, sql, &rows, &check); }));
        ds.close();
        if (r == 0) { // the first open shows what the process had to take from the system
            peakBefore = procStatus("VmHWM:");
            rssBefore = procStatus("VmRSS:");
        }
        open = best(open, measure([&] { ds.open(); }));
        if (r == 0) {
            peakAfter = procStatus("VmHWM:");
            rssAfter = procStatus("VmRSS:");
        }
        rawValue = best(rawValue, measure([&] { rawScanValues(db, sql, &rows, &check); }));
    }
    raw = best(raw, measure([&] { rawScan(db, sql, &rows, &check); }));
    const qint64 held = ds.memoryUsage();
    const double perRow = double(held) / double(std::max<qint64>(1, ds.rowCount()));

    std::printf("rows: %lld (checksum %llx)\n", static_cast<long long>(rows), static_cast<unsigned long long>(check));
    std::printf("raw scan: %.3f s | Dataset open: %.3f s (%.2fx) | %.0f bytes/row\n", raw.wall, open.wall,
                open.wall / raw.wall, perRow);
    std::printf("cpu time: raw scan %.3f s | Dataset open %.3f s (%.2fx)\n", raw.cpu, open.cpu, open.cpu / raw.cpu);
    std::printf("raw scan through sqlite3_column_value, as Dataset reads: %.3f s, cpu %.3f s (Dataset open %.2fx, "
                "cpu %.2fx of it)\n",
                rawValue.wall, rawValue.cpu, open.wall / rawValue.wall, open.cpu / rawValue.cpu);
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
    std::printf("target: open <= 1.30x raw: %s | <= 120 bytes/row: %s | switch <= 1 ms: %s\n",
                open.wall <= 1.3 * raw.wall ? "yes" : "NO", perRow <= 120 ? "yes" : "NO",
                perSwitch <= 1 ? "yes" : "NO");
    return 0;
}
