// The movement spreadsheet over data set "L" (1,000,000 movement rows): the form ready to
// show against the raw sqlite3_step scan of the same query, sorting by every column,
// grouping by id_loc, value filters, memory per row (peak, everything included), and how
// many cells one paint asks for.
#include "assignment/plMovimento.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include "data/DtMod.h"
#include "support/benchutil.h"
#include "support/gendata.h"
#include "widgets/GridFilterPopup.h"
#include "widgets/GridHeader.h"
#include "widgets/GridModel.h"
#include "widgets/GridView.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>

namespace
{



volatile quint64 g_sink = 0;

// Every column of every row, read with the call that fits its type.
double rawScan(const QString &path, qint64 *rows)
{
    QElapsedTimer t;
    t.start();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    g_sink = scanAllColumns(db, "select * from plMovimento", rows); // keeps the reads from being dropped
    sqlite3_close(db);
    return double(t.nsecsElapsed()) / 1e9;
}

double threadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU time of the last measurement: the machine is shared, so wall time alone misleads.
double g_cpu = 0;

template <class F> double seconds(F f)
{
    QElapsedTimer t;
    t.start();
    const double c0 = threadCpu();
    f();
    g_cpu = threadCpu() - c0;
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DataSizes sizes = dataSetL();
    if (argc > 1)
        sizes.movements = QByteArray(argv[1]).toInt();
    const QString path = cachedDatabase(sizes, 20230303);
    std::printf("data set: %s\n", qPrintable(path));

    // The program's working folder: config.ini naming the generated database.
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QFile cfg(work.filePath(QStringLiteral("config.ini")));
    cfg.open(QIODevice::WriteOnly);
    cfg.write("[Config]\nBDados=" + path.toUtf8() + "\n");
    cfg.close();

    qint64 rows = 0;
    rawScan(path, &rows); // warms the page cache: every run reads from memory
    double raw = 1e9, rawCpu = 1e9;
    for (int i = 0; i < 3; ++i) {
        raw = std::min(raw, seconds([&] { rawScan(path, &rows); }));
        rawCpu = std::min(rawCpu, g_cpu);
    }
    std::printf("rows: %lld | raw scan: %.3f s (cpu %.3f s)\n", static_cast<long long>(rows), raw, rawCpu);

    // In the program the main window is up before any form: fonts and style are loaded.
    // Do the same here, so their one-time start does not count against the form.
    {
        QTreeView warm;
        warm.resize(400, 300);
        warm.show();
        QCoreApplication::processEvents();
        warm.grab();
    }

    auto dm = std::make_unique<TDM>();
    DM = dm.get();
    const qint64 rssBase = procStatus("VmRSS:");

    // Ready to show: constructed, FormCreate, shown, laid out and painted once.
    // When each query is ready, during FormCreate.
    QElapsedTimer clock;
    QList<QPair<QString, double>> opened;
    for (const auto &[name, d] :
         QList<QPair<QString, Dataset *>>{{"qyLoc", DM->qyLoc}, {"qyInv", DM->qyInv}, {"qyPLC", DM->qyPLC}})
        QObject::connect(d, &Dataset::resetDone, [&opened, &clock, name = name] {
            opened.append({name, double(clock.nsecsElapsed()) / 1e9});
        });
    std::unique_ptr<TfplMov> f;
    double tCreate = 0, tView = 0, tShow = 0, tLayout = 0;
    clock.start();
    const double ready = seconds([&] {
        tCreate = seconds([&] {
            f = std::make_unique<TfplMov>();
            QObject::connect(f->QYMOV, &Dataset::resetDone, [&opened, &clock] {
                opened.append({QStringLiteral("QYMOV"), double(clock.nsecsElapsed()) / 1e9});
            });
            f->FormCreate();
        });
        tView = seconds([&] {
            f->resize(1015, 600);
            f->show();
            tShow = seconds([&] { QCoreApplication::processEvents(); });
            tLayout = seconds([&] { f->cxGrid1->tableView()->doItemsLayout(); });
            f->grab();
        });
    });
    std::printf("  ready at:");
    for (const auto &[name, t] : opened)
        std::printf(" %s %.3f s;", qPrintable(name), t);
    std::printf(" (QYMOV: read and the grid model built)\n");
    std::printf(
        "  FormCreate (queries opened, grid model built) %.3f s; view laid out and painted %.3f s (of which the "
        "shown window's first events %.3f s, the rows' layout %.3f s); peak so far +%.0f bytes/row\n",
        tCreate, tView, tShow, tLayout, double(procStatus("VmHWM:") - rssBase) / double(rows));
    GridView *grid = f->cxGrid1;
    GridModel *m = grid->gridModel();
    QTreeView *tree = grid->tableView();
    const double readyCpu = g_cpu;
    std::printf("form ready: %.3f s (%.2fx the raw scan; cpu %.3f s, %.2fx; target <= 1.5x: %s)\n", ready, ready / raw,
                readyCpu, readyCpu / rawCpu, ready <= 1.5 * raw ? "yes" : "NO");

    // Each step timed until the view is laid out and painted again.
    auto settle = [&] {
        tree->doItemsLayout();
        tree->viewport()->grab();
    };

    const double layoutOnly = seconds([&] { settle(); });
    std::printf("  the view's own layout and paint of a million rows: %.3f s (cpu %.3f s)\n", layoutOnly, g_cpu);
    const double rebuild = seconds([&] { m->sortBy(-1, Qt::AscendingOrder); });
    std::printf("  the grid model rebuilt from the Dataset (no sort): %.3f s (cpu %.3f s)\n", rebuild, g_cpu);
    double worstSort = 0, worstCpu = 0;
    QString worstName;
    for (int c = 0; c < m->columnCount(); ++c) {
        for (Qt::SortOrder o : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            // Best of two, each from the table's order, so a busy moment weighs less.
            double s = 1e9, cpu = 1e9;
            for (int k = 0; k < 2; ++k) {
                grid->sortBy(-1, Qt::AscendingOrder);
                s = std::min(s, seconds([&] {
                                 grid->sortBy(c, o);
                                 settle();
                             }));
                cpu = std::min(cpu, g_cpu);
            }
            worstCpu = std::max(worstCpu, cpu);
            if (s > worstSort) {
                worstSort = s;
                worstName = m->columnTitle(c) + (o == Qt::AscendingOrder ? " asc" : " desc");
            }
            if (o == Qt::AscendingOrder)
                std::printf("  sort %-7s %.3f s (cpu %.3f s)\n", qPrintable(m->columnTitle(c)), s, cpu);
        }
    }
    std::printf("  peak so far +%.0f bytes/row\n", double(procStatus("VmHWM:") - rssBase) / double(rows));
    std::printf("sort, slowest of every column both ways: %.3f s (%s; slowest cpu %.3f s; target <= 0.4 s: %s)\n",
                worstSort, qPrintable(worstName), worstCpu, worstSort <= 0.4 ? "yes" : "NO");
    grid->sortBy(-1, Qt::AscendingOrder);
    settle();

    const int idLoc = 4, usInc = 18, desLoc = 1;
    const double group = seconds([&] {
        grid->groupBy(idLoc);
        settle();
    });
    std::printf("group by id_loc: %.3f s (cpu %.3f s), %d groups (target <= 0.6 s: %s)\n", group, g_cpu, m->rowCount(),
                group <= 0.6 ? "yes" : "NO");
    const double group2 = seconds([&] {
        grid->groupBy(usInc);
        settle();
    });
    std::printf("  nested by us_inc as well: %.3f s\n", group2);
    grid->ungroup(usInc);
    grid->ungroup(idLoc);
    settle();

    // Value filters: ten units; the description column (looked up); then a second column.
    GridFilter ten{false, false, {}};
    for (int k = 1; k <= 10; ++k)
        ten.values << qlonglong(k * 37);
    double filt = seconds([&] {
        m->setFilter(idLoc, ten);
        settle();
    });
    std::printf("value filter on id_loc (10 values): %.3f s (cpu %.3f s), %d rows (target <= 0.2 s: %s)\n", filt, g_cpu,
                m->rowsShown(), filt <= 0.2 ? "yes" : "NO");
    m->clearFilters();
    settle();
    const GridDistinct names = m->distinct(desLoc);
    GridFilter byName{true, false, {}}; // every unit but the first 100 names, no empties
    for (size_t k = 0; k < names.size() && k < 100; ++k)
        byName.values << cellToVariant(names.at(k));
    const double filtText = seconds([&] {
        m->setFilter(desLoc, byName);
        settle();
    });
    const double filt2 = seconds([&] {
        m->setFilter(usInc, GridFilter{false, false, {QStringLiteral("ADMIN")}});
        settle();
    });
    std::printf("  on des_loc (looked up, %d values excluded): %.3f s, %d rows; then us_inc too: %.3f s, %d rows\n",
                int(byName.values.size()), filtText, m->rowsShown(), filt2, m->rowsShown());
    std::printf("  peak before the pop-up +%.0f bytes/row\n", double(procStatus("VmHWM:") - rssBase) / double(rows));
    const double popup = seconds([&] {
        GridFilterPopup *p = grid->openFilterPopup(0); // id: a million distinct values
        QCoreApplication::processEvents();
        p->grab();
        p->close();
    });
    std::printf("  filter pop-up of id (1 M values) open: %.3f s\n", popup);
    m->clearFilters();
    settle();

    // Painting asks only for the rows in sight.
    GridModel::displayRequests = 0;
    tree->viewport()->grab();
    const int visibleRows = tree->viewport()->height() / std::max(1, tree->sizeHintForRow(0)) + 1;
    std::printf("one paint: %lld display requests for about %d visible rows x %d columns\n",
                static_cast<long long>(GridModel::displayRequests), visibleRows, m->columnCount());
    GridModel::displayRequests = 0;
    tree->scrollToBottom();
    tree->viewport()->grab();
    std::printf("  scrolled to the end: %lld display requests\n", static_cast<long long>(GridModel::displayRequests));

    const qint64 peak = procStatus("VmHWM:");
    const double perRow = double(peak - rssBase) / double(std::max<qint64>(1, rows));
    std::printf("memory: peak +%.1f MB over the data module alone = %.0f bytes/row (target <= 200: %s); "
                "Dataset %.0f bytes/row, grid orders %.0f bytes/row\n",
                (peak - rssBase) / 1e6, perRow, perRow <= 200 ? "yes" : "NO",
                double(f->QYMOV->memoryUsage()) / double(rows), double(m->memoryUsage()) / double(rows));
    f->FormClose();
    f.reset();
    DM = nullptr;
    return 0;
}
