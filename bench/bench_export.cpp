// Export of the movement spreadsheet over data set "L" (1,000,000 rows, 19 columns) as the
// grid shows it: to CSV and to XLSX, median of three runs each, against the raw
// sqlite3_step scan of the same query; and the memory an XLSX export adds at 250 k and at
// 1 M rows (the peak, reset before each run), which must not grow with the rows.
// A second argument "csv" or "xlsx" measures that format alone.
#include "assignment/plMovimento.h"
#include "data/DtMod.h"
#include "exchange/TableExport.h"
#include "support/benchutil.h"
#include "support/gendata.h"
#include "widgets/GridExport.h"
#include "widgets/GridView.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>
#include <vector>

namespace
{

volatile quint64 g_sink = 0;

// CPU time of the last run: the machine is shared, so wall time alone misleads.
double g_cpu = 0;

// The whole process's: the XLSX export deflates on a thread of its own.
double processCpu()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The first rows of another source.
struct FirstRows : exchange::TableSource {
    exchange::TableSource &s;
    qint64 n, done = 0;
    FirstRows(exchange::TableSource &src, qint64 rows) : s(src), n(rows) {}
    QStringList titles() const override { return s.titles(); }
    qint64 rowCount() const override { return n; }
    bool next() override { return done++ < n && s.next(); }
    void rewind() override
    {
        done = 0;
        s.rewind();
    }
    CellRef cell(int c) const override { return s.cell(c); }
};

void line(const char *figure, double value, const char *unit, const char *target, bool ok)
{
    std::printf("%s %.3f %s %s %s\n", figure, value, unit, target, ok ? "ok" : "FAIL");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    BenchApp bench(argc, argv);
    const DataSizes sizes = dataSetL(argc, argv);
    const QString path = cachedDatabase(sizes, 20230303);
    std::printf("# data set: %s\n", qPrintable(path));
    const WorkFolder work(path, false); // only read

    std::vector<double> raw, rawCpu;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        const double c0 = threadCpu();
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        qint64 rows = 0;
        g_sink = scanAllColumns(db, "select * from plMovimento", &rows);
        sqlite3_close(db);
        raw.push_back(double(t.nsecsElapsed()) / 1e9);
        rawCpu.push_back(threadCpu() - c0);
    }
    std::printf("# raw scan of plMovimento: %.3f s, cpu %.3f s (medians of 3)\n", median(raw), median(rawCpu));

    auto dm = std::make_unique<TDM>();
    DM = dm.get();
    TfplMov form;
    form.FormCreate();
    waitForRows(form.QYMOV);
    QAbstractItemView *view = form.cxGrid1->tableView();
    const QString out = QDir::temp().filePath(QStringLiteral("ordavel-bench-export"));

    auto run = [&](exchange::FileFormat f, const QString &file, qint64 limit, qint64 *rows) {
        ViewTable table(view);
        FirstRows first(table, limit);
        QElapsedTimer t;
        t.start();
        const double c0 = processCpu();
        const auto r = exchange::exportTable(first, file, f);
        const double s = double(t.nsecsElapsed()) / 1e9;
        g_cpu = processCpu() - c0;
        if (r.status != exchange::ExportResult::Done)
            std::printf("# export failed: %s\n", qPrintable(r.error));
        *rows = r.rows;
        return s;
    };

    qint64 rows = 0;
    std::vector<double> csv, xlsx, csvCpu, xlsxCpu;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    for (int i = 0; i < 3 && only != "xlsx"; ++i) {
        csv.push_back(run(exchange::FileFormat::Csv, out + ".csv", 1LL << 40, &rows));
        csvCpu.push_back(g_cpu);
    }
    if (only != "xlsx") {
        std::printf("# csv: %lld rows, %lld bytes; runs %.3f %.3f %.3f s; cpu median %.3f s (%.2fx the raw scan's)\n",
                    static_cast<long long>(rows), static_cast<long long>(QFileInfo(out + ".csv").size()), csv[0],
                    csv[1], csv[2], median(csvCpu), median(csvCpu) / median(rawCpu));
        line("export_csv_1M_rows", median(csv), "s", "<=1.5", median(csv) <= 1.5);
    }
    if (only == "csv") // the CSV figure alone ("xlsx": the XLSX figures alone)
        return 0;

    const qint64 base = procStatus("VmRSS:");
    resetPeak();
    run(exchange::FileFormat::Xlsx, out + ".xlsx", 250000, &rows);
    const double mem250 = double(procStatus("VmHWM:") - base) / 1048576.0;
    for (int i = 0; i < 3; ++i) {
        resetPeak();
        xlsx.push_back(run(exchange::FileFormat::Xlsx, out + ".xlsx", 1LL << 40, &rows));
        xlsxCpu.push_back(g_cpu);
    }
    const double mem1m = double(procStatus("VmHWM:") - base) / 1048576.0;
    std::printf("# xlsx: %lld rows, %lld bytes; runs %.3f %.3f %.3f s; cpu median %.3f s (%.2fx the raw scan's)\n",
                static_cast<long long>(rows), static_cast<long long>(QFileInfo(out + ".xlsx").size()), xlsx[0], xlsx[1],
                xlsx[2], median(xlsxCpu), median(xlsxCpu) / median(rawCpu));
    line("export_xlsx_1M_rows", median(xlsx), "s", "<=12", median(xlsx) <= 12);
    line("export_xlsx_peak_memory_250k_rows", mem250, "MiB", "-", true);
    // Constant memory: what 1 M rows add over 250 k stays within a few MiB (not 4x).
    line("export_xlsx_peak_memory_1M_rows", mem1m, "MiB", "<=250k+16", mem1m <= mem250 + 16);
    QFile::remove(out + ".csv");
    QFile::remove(out + ".xlsx");
    form.FormClose();
    DM = nullptr;
    return 0;
}
