// The movement spreadsheet asked for while its rows are many (data set "L", 1,000,000 movement
// rows unless the first argument says otherwise): how soon the first screen of rows is painted,
// how long the window may go without answering while the rest arrive (a timer every 10 ms
// stands for the user's input: the longest gap between its ticks), and when the last row is
// in. Medians of three; the longest gap also as the worst of the three.
#include "assignment/plMovimento.h"
#include "data/Dataset.h"
#include "data/DtMod.h"
#include "support/benchutil.h"
#include "support/gendata.h"
#include "widgets/GridModel.h"
#include "widgets/GridView.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    BenchApp bench(argc, argv);
    const DataSizes sizes = dataSetL(argc, argv);
    const int runs = 3;
    const QString path = cachedDatabase(sizes, 20230303);
    std::printf("data set: %s\n", qPrintable(path));

    const WorkFolder work(path);
    const QString copy = work.database();

    qint64 rows = 0;
    const double raw = baselineScan(copy, spreadsheetQueries(), runs, &rows);
    std::printf("rows: %lld | baseline, the four queries scanned: %.3f s\n", static_cast<long long>(rows), raw);
    warmWidgets();
    auto dm = std::make_unique<TDM>();
    DM = dm.get();

    QList<double> firsts, alls, gaps;
    bool shown = true; // every paint timed had rows to paint
    std::unique_ptr<TfplMov> f;
    for (int k = 0; k < runs; ++k) {
        QElapsedTimer clock, tick;
        double gap = 0;
        QTimer probe;
        probe.setInterval(10);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            gap = std::max(gap, double(tick.nsecsElapsed()) / 1e9);
            tick.start();
        });
        clock.start();
        f = std::make_unique<TfplMov>();
        f->FormCreate();
        f->resize(1015, 600);
        f->show();
        GridModel *m = f->cxGrid1->gridModel();
        GridTree *tree = f->cxGrid1->tableView();
        // The first screen: as soon as a screen's worth of rows is in and the view shows them,
        // painted.
        while ((m->rowCount() < 30 || !showsRows(tree)) && f->QYMOV->isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        tree->viewport()->grab();
        shown = shown && showsRows(tree);
        firsts << double(clock.nsecsElapsed()) / 1e9;
        tick.start();
        probe.start();
        while (f->QYMOV->isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        gap = std::max(gap, double(tick.nsecsElapsed()) / 1e9);
        probe.stop();
        QCoreApplication::processEvents();
        tree->viewport()->grab();
        alls << double(clock.nsecsElapsed()) / 1e9;
        shown = shown && showsRows(tree);
        gaps << gap;
        std::printf("  run %d: first rows painted %.3f s, every row in %.3f s (%d rows shown), longest gap %.3f s\n",
                    k + 1, firsts.last(), alls.last(), m->rowCount(), gap);
        f->FormClose();
    }
    const double worstGap = *std::max_element(gaps.begin(), gaps.end());
    if (!shown)
        std::printf("the grid showed no rows when painted: the figures below are void\n");
    std::printf("first rows painted after the form is asked for: %.3f s (target <= 0.15 s) %s\n", median(firsts),
                verdict(shown && median(firsts) <= 0.15));
    std::printf("longest wait of the window during the read: %.3f s, worst of %d runs %.3f s (target <= 0.1 s) %s\n",
                median(gaps), runs, worstGap, verdict(worstGap <= 0.1));
    std::printf("every row in and painted: %.3f s = %.2fx the baseline\n", median(alls), median(alls) / raw);
    DM = nullptr;
    return 0;
}
