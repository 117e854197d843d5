// The movement spreadsheet over data set "L" (1,000,000 movement rows unless the first
// argument says otherwise): the form ready through its first paint against the scans of its
// four queries made the program's way, sorting and grouping by every column, value filters,
// inserting a row and an edit that moves a row to another group, memory per row (the peak
// with the form open, everything included, then each later step's own peak), and how many
// cells one paint asks for. Figures are medians of at
// least three runs, wall time with the thread's CPU time beside it (the machine may be
// shared); a line with a target ends with "ok" or "FAIL" (past a million rows, the targets in
// seconds, set for 1 M rows, are left to run.sh's comparison of the growth).
// Usage: bench_grid [movement rows] [steps]. With "steps" the form is opened once, without
// the baseline, and only the sorts, groupings, inserts and moves are timed: run.sh runs it at
// 1 M and 4 M rows by turns to compare their growth.
#include "assignment/plMovimento.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include "data/DtMod.h"
#include "support/benchutil.h"
#include "support/gendata.h"
#include "widgets/GridDelegate.h"
#include "widgets/GridFilterPopup.h"
#include "widgets/GridHeader.h"
#include "widgets/GridModel.h"
#include "widgets/GridSort.h"
#include "widgets/GridView.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>

namespace
{

// The grid's editor delegate, counting the cells it paints: painting should ask only for the
// rows in sight.
class CountingDelegate : public GridDelegate
{
public:
    using GridDelegate::GridDelegate;
    void paint(QPainter *p, const QStyleOptionViewItem &o, const QModelIndex &i) const override
    {
        ++painted;
        GridDelegate::paint(p, o, i);
    }
    mutable qint64 painted = 0;
};

// A figure measured a few times: the medians of wall and CPU time.
struct Timing {
    double wall = 0, cpu = 0;
};

template <class Prepare, class Step> Timing timed(int runs, Prepare prepare, Step step)
{
    QList<double> wall, cpu;
    for (int k = 0; k < runs; ++k) {
        prepare();
        QElapsedTimer t;
        t.start();
        const double c0 = threadCpu();
        step();
        cpu << threadCpu() - c0;
        wall << double(t.nsecsElapsed()) / 1e9;
    }
    return {median(wall), median(cpu)};
}

} // namespace

int main(int argc, char **argv)
{
    BenchApp bench(argc, argv);
    const DataSizes sizes = dataSetL(argc, argv);
    const int runs = 3;
    const bool stepsOnly = argc > 2 && qstrcmp(argv[2], "steps") == 0;
    const QString path = cachedDatabase(sizes, 20230303);
    std::printf("data set: %s\n", qPrintable(path));

    // The program's working folder: config.ini naming a copy of the generated database (the
    // inserts below must not change the cached one).
    const WorkFolder work(path);
    const QString copy = work.database();

    // The baseline: the spreadsheet's four queries scanned the program's way, once before each
    // opening of the form below, so the ratio compares readings taken side by side (this
    // machine's speed changes over seconds).
    qint64 rows = 0;
    programScan(copy, spreadsheetQueries(), &rows); // the page cache warmed
    QList<double> rawWall, rawCpu;
    auto scanOnce = [&] {
        const double c0 = threadCpu();
        rawWall << programScan(copy, spreadsheetQueries(), &rows);
        rawCpu << threadCpu() - c0;
    };
    warmWidgets();

    auto dm = std::make_unique<TDM>();
    DM = dm.get();
    const qint64 rssBase = procStatus("VmRSS:");

    // Ready: constructed, FormCreate (the four queries and the grid model), shown, laid out
    // and painted once.
    std::unique_ptr<TfplMov> f;
    QList<double> creates;
    bool shown = true;                       // every paint timed had rows to paint
    const int readyRuns = stepsOnly ? 1 : 5; // the ratio to the baseline has the least room
    const Timing ready = timed(
        readyRuns,
        [&] {
            if (f)
                f->FormClose();
            f.reset();
            if (!stepsOnly)
                scanOnce();
        },
        [&] {
            QElapsedTimer t;
            t.start();
            f = std::make_unique<TfplMov>();
            f->FormCreate();
            creates << double(t.nsecsElapsed()) / 1e9;
            f->resize(1015, 600);
            f->show();
            // The rows arrive from a worker thread: ready is when the last one is in.
            waitForRows(f->QYMOV);
            f->grab();
            shown = shown && showsRows(f->cxGrid1->tableView());
        });
    if (!stepsOnly) {
        const Timing raw{median(rawWall), median(rawCpu)};
        std::printf("rows: %lld | baseline, the four queries scanned: %.3f s (cpu %.3f s)\n",
                    static_cast<long long>(rows), raw.wall, raw.cpu);
        std::printf(
            "  FormCreate (the looked-up tables read, the movements' read begun) %.3f s; peak so far +%.0f bytes/row\n",
            median(creates), double(procStatus("VmHWM:") - rssBase) / double(rows));
        std::printf(
            "form ready through the first paint: %.3f s = %.2fx the baseline (cpu of this thread %.3f s = %.2fx; "
            "target <= 1.3x) "
            "%s\n",
            ready.wall, ready.wall / raw.wall, ready.cpu, ready.cpu / raw.cpu,
            verdict(shown && ready.wall <= 1.3 * raw.wall));
        if (!shown)
            std::printf("  the grid showed no rows when painted: the figure above is void\n");
    } else {
        std::printf("rows: %lld (the steps alone)\n", static_cast<long long>(rows));
    }
    // The targets in seconds hold at 1 M rows; at more rows run.sh compares the growth over
    // the 1 M figures instead.
    auto verdictAt1M = [&](bool ok) {
        return rows > 1500000 ? "(a 1 M-row target: here its growth counts)" : verdict(ok);
    };
    const double openPeak = double(procStatus("VmHWM:") - rssBase) / double(std::max<qint64>(1, rows));
    if (!stepsOnly)
        std::printf("peak memory with the spreadsheet open (read, laid out, painted): %.0f bytes/row (target <= 150) "
                    "%s\n",
                    openPeak, verdict(openPeak <= 150));
    // Each later step's own peak, from what is held before it.
    auto stepPeak = [&](const char *what) {
        std::printf("  peak while %s: +%.0f bytes/row over the data module alone\n", what,
                    double(procStatus("VmHWM:") - rssBase) / double(std::max<qint64>(1, rows)));
        resetPeak();
    };
    resetPeak();
    GridView *grid = f->cxGrid1;
    GridModel *m = grid->gridModel();
    GridTree *tree = grid->tableView();

    // Each step timed until the view has done what it postponed and painted every cell in
    // sight again, into one picture kept from step to step as the window keeps its own (a
    // new picture each time would add the system's mapping of a few megabytes to each step).
    QPixmap canvas;
    auto settle = [&] {
        QCoreApplication::processEvents();
        if (canvas.size() != tree->viewport()->size())
            canvas = QPixmap(tree->viewport()->size());
        tree->viewport()->render(&canvas);
    };
    auto reset = [&] {
        grid->sortBy(-1, Qt::AscendingOrder);
        settle();
    };

    // Sorting: every column, from the table's order; the slowest column counts.
    Timing worst;
    QString worstName;
    for (int c = 0; c < m->columnCount(); ++c) {
        const Timing t = timed(runs, reset, [&] {
            grid->sortBy(c, Qt::AscendingOrder);
            settle();
        });
        std::printf("  sort %-7s %.3f s (cpu %.3f s)\n", qPrintable(m->columnTitle(c)), t.wall, t.cpu);
        if (t.wall > worst.wall) {
            worst = t;
            worstName = m->columnTitle(c);
        }
    }
    const int desInv = 2;
    const Timing desc = timed(runs, reset, [&] {
        grid->sortBy(desInv, Qt::DescendingOrder);
        settle();
    });
    std::printf("  sort des_inv descending %.3f s (cpu %.3f s)\n", desc.wall, desc.cpu);
    std::printf("sort, slowest column: %.3f s (%s; cpu %.3f s; target <= 0.1 s) %s\n", worst.wall,
                qPrintable(worstName), worst.cpu, verdictAt1M(worst.wall <= 0.1));
    reset();
    stepPeak("sorting");

    // The ordering pass alone (no model reset, no layout), by a plain column and by the
    // looked-up one, over every row in table order.
    for (const char *name : {"id", "id_inv", "des_inv"}) {
        const int field = f->QYMOV->fieldIndex(QString::fromLatin1(name));
        std::vector<int32_t> order;
        const Timing t = timed(
            runs,
            [&] {
                order.clear();
                for (int r = 0; r < f->QYMOV->rowCount(); ++r)
                    order.push_back(f->QYMOV->handleOfRow(r));
            },
            [&] { gridSortPass(f->QYMOV, order, field, false); });
        std::printf("  sort pass alone by %-7s %.3f s (cpu %.3f s)\n", name, t.wall, t.cpu);
    }

    // Grouping: every column, from no grouping; the slowest column counts.
    Timing worstGroup;
    QString worstGroupName;
    for (int c = 0; c < m->columnCount(); ++c) {
        const Timing t = timed(
            runs,
            [&] {
                grid->ungroup(c);
                settle();
            },
            [&] {
                grid->groupBy(c);
                settle();
            });
        std::printf("  group by %-7s %.3f s (cpu %.3f s), %d groups\n", qPrintable(m->columnTitle(c)), t.wall, t.cpu,
                    m->rowCount());
        if (t.wall > worstGroup.wall) {
            worstGroup = t;
            worstGroupName = m->columnTitle(c);
        }
        grid->ungroup(c);
        settle();
    }
    std::printf("group, slowest column: %.3f s (%s; cpu %.3f s; target <= 0.1 s) %s\n", worstGroup.wall,
                qPrintable(worstGroupName), worstGroup.cpu, verdictAt1M(worstGroup.wall <= 0.1));
    stepPeak("grouping");

    // Inserting a row (the database gives its id), through the next paint. Beside it: how
    // long the database write took until the Dataset announced the row, and the view's part.
    QElapsedTimer stepClock;
    QList<double> written, viewPart;
    QObject::connect(f->QYMOV, &Dataset::rowAboutToBeInserted,
                     [&] { written << double(stepClock.nsecsElapsed()) / 1e9; });
    auto insertStep = [&] {
        stepClock.start();
        grid->insertRecord();
        const qint64 t0 = stepClock.nsecsElapsed();
        settle();
        viewPart << double(stepClock.nsecsElapsed() - t0) / 1e9;
    };
    auto breakdown = [&] {
        std::printf("  (of which the write until the Dataset has the row %.4f s; after insertRecord, the view's "
                    "layout and paint %.4f s)\n",
                    median(written), median(viewPart));
        written.clear();
        viewPart.clear();
    };
    // The first insert after the read grows the room of every million-row list once (the
    // columns, the orders, the view's items): shown apart. The figure is the median of the
    // inserts after it, one after the other as a user makes them.
    const Timing firstInsert = timed(
        1, [] {}, insertStep);
    written.clear();
    viewPart.clear();
    const int insertRuns = 15;
    const Timing ins = timed(
        insertRuns, [] {}, insertStep);
    std::printf("insert a row: %.4f s (cpu %.4f s; target <= 0.005 s) %s\n", ins.wall, ins.cpu,
                verdictAt1M(ins.wall <= 0.005));
    breakdown();
    std::printf("  the first insert after the read, which grows the lists once: %.4f s\n", firstInsert.wall);
    // For scale: the same through the window's own repaint only (what changed on screen: the
    // rows scrolled by one, the new row, the scroll bar), without the full repaint forced above.
    const Timing own = timed(
        insertRuns, [] {},
        [&] {
            grid->insertRecord();
            QCoreApplication::processEvents();
        });
    std::printf("  insert a row through the window's own repaint: %.4f s (cpu %.4f s)\n", own.wall, own.cpu);
    written.clear(); // those inserts were not timed by stepClock
    const int idLoc = 4, usInc = 18, desLoc = 1;
    grid->groupBy(idLoc);
    settle();
    const Timing insG = timed(
        insertRuns, [] {}, insertStep);
    std::printf("insert a row, grouped by id_loc: %.4f s (cpu %.4f s; target <= 0.015 s) %s\n", insG.wall, insG.cpu,
                verdictAt1M(insG.wall <= 0.015));
    breakdown();
    // An edit that moves a row to another group: rows spread over the table, each to the unit
    // of another row.
    int k = 0;
    const Timing move = timed(
        insertRuns, [] {},
        [&] {
            const int h = f->QYMOV->handleOfRow((k * 7919 + 11) % (f->QYMOV->rowCount() - 10));
            const QModelIndex idx = m->indexOfHandle(h, idLoc);
            const qlonglong loc = idx.data(Qt::EditRole).toLongLong() % 900 + 37;
            ++k;
            m->setData(idx, loc);
            settle();
        });
    std::printf("edit moving a row to another group: %.4f s (cpu %.4f s; target <= 0.015 s) %s\n", move.wall, move.cpu,
                verdictAt1M(move.wall <= 0.015));
    grid->ungroup(idLoc);
    settle();
    auto end = [&] {
        f->FormClose();
        f.reset();
        DM = nullptr;
        return 0;
    };
    if (stepsOnly)
        return end();

    // Value filters: ten units; the description column (looked up); then a second column.
    GridFilter ten{false, false, {}};
    for (int v = 1; v <= 10; ++v)
        ten.values << qlonglong(v * 37);
    const Timing filt = timed(
        runs, [&] { m->clearFilters(); },
        [&] {
            m->setFilter(idLoc, ten);
            settle();
        });
    std::printf("  value filter on id_loc (10 values): %.3f s (cpu %.3f s), %d rows\n", filt.wall, filt.cpu,
                m->rowsShown());
    m->clearFilters();
    settle();
    const GridDistinct names = m->distinct(desLoc);
    GridFilter byName{true, false, {}}; // every unit but the first 100 names, no empties
    for (size_t n = 0; n < names.size() && n < 100; ++n)
        byName.values << cellToVariant(names.at(n));
    const Timing filtText = timed(
        runs, [&] { m->clearFilters(); },
        [&] {
            m->setFilter(desLoc, byName);
            settle();
        });
    std::printf("  value filter on des_loc (looked up, %d values excluded): %.3f s (cpu %.3f s), %d rows\n",
                int(byName.values.size()), filtText.wall, filtText.cpu, m->rowsShown());
    m->setFilter(usInc, GridFilter{false, false, {QStringLiteral("ADMIN")}});
    const Timing popup = timed(
        runs, [] {},
        [&] {
            GridFilterPopup *p = grid->openFilterPopup(0); // id: a value per row
            QCoreApplication::processEvents();
            p->grab();
            p->close();
        });
    std::printf("  filter pop-up of id (a value per row) open: %.3f s\n", popup.wall);
    m->clearFilters();
    settle();

    // Painting asks only for the rows in sight.
    auto *counting = new CountingDelegate(grid);
    tree->setItemDelegate(counting);
    tree->viewport()->grab();
    const int visibleRows = tree->viewport()->height() / std::max(1, tree->sizeHintForRow(0)) + 1;
    std::printf("  one paint: %lld cells painted for about %d visible rows x %d columns\n",
                static_cast<long long>(counting->painted), visibleRows, m->columnCount());
    counting->painted = 0;
    const Timing scroll = timed(
        1, [] {},
        [&] {
            tree->scrollToBottom();
            tree->viewport()->grab();
        });
    std::printf("  scrolled to the end: %.3f s, %lld cells painted\n", scroll.wall,
                static_cast<long long>(counting->painted));

    stepPeak("inserting, filtering and scrolling");
    std::printf("memory held at the end: +%.0f bytes/row over the data module alone; Dataset %.0f bytes/row, grid "
                "orders %.0f bytes/row\n",
                double(procStatus("VmRSS:") - rssBase) / double(std::max<qint64>(1, rows)),
                double(f->QYMOV->memoryUsage()) / double(rows), double(m->memoryUsage()) / double(rows));
    return end();
}
