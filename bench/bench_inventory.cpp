// The inventory form on data set "L" (100,000 items, 1,000,000 movement rows):
//  - opening it: the first screen of items painted, and every row of its two tables (both
//    read on worker threads) in and painted, against the raw scans of the two queries made
//    the program's way in the same run;
//  - showing one item's history (the alter-mode message, which runs Carrega), per item;
//  - the commits one include makes (SQLite's commit hook on the connection).
// Works on a copy of the cached database, so the include leaves the cache as it was.
#include "data/DtMod.h"
#include "registries/MyComboBox2022.h"
#include "registries/cadInvent.h"
#include "support/benchutil.h"
#include "support/gendata.h"
#include "ui/funcoes.h"
#include "ui/wmmodo.h"
#include "widgets/DateEdit.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <sqlite3.h>
#include <vector>

namespace
{

// A query scanned the program's way (its connection flags, one call per cell); milliseconds.
double rawScan(const QString &path, const char *sql, qint64 *rows)
{
    return programScan(path, {QByteArray(sql)}, rows) * 1000.0;
}

int commitHook(void *counter)
{
    ++*static_cast<int *>(counter);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    BenchApp bench(argc, argv);

    const quint64 seed = 20230303;
    const DataSizes sizes = dataSetL(argc, argv);
    std::printf("data set L: %d items, %d movement rows (seed %llu)\n", sizes.items, sizes.movements,
                static_cast<unsigned long long>(seed));
    QElapsedTimer gen;
    gen.start();
    const QString cached = cachedDatabase(sizes, seed);
    std::printf("database: %s (%.1f s to generate or find)\n", qPrintable(cached), gen.elapsed() / 1000.0);

    const WorkFolder work(cached);
    const QString path = work.database();

    // The baseline: the two tables scanned as they are stored, the program's way, once before
    // each opening of the form below, so the ratio compares readings taken side by side (the
    // page cache warmed first, so every reading comes from memory).
    qint64 invRows = 0, movRows = 0, n = 0;
    programScan(path, {"select * from tbInvent", "select * from plMovimento"}, &n);
    QList<double> invScans, movScans;
    auto scanOnce = [&] {
        invScans << rawScan(path, "select * from tbInvent", &invRows);
        movScans << rawScan(path, "select * from plMovimento", &movRows);
    };
    // The history's order, asked of SQLite in two ways: through the index on
    // (id_inv, data, tp_reg), one table lookup per row, or with the index set aside and
    // the rows sorted.
    const double byIndex = rawScan(path, "select * from plMovimento ORDER BY id_inv, data, tp_reg", &n);
    const double sorted = rawScan(path, "select * from plMovimento ORDER BY +id_inv, data, tp_reg", &n);

    TDM dm;
    DM = &dm;
    const qint64 rssBefore = procStatus("VmRSS:");

    // Opened five times: the first screen of items painted, then every row of both tables
    // in and painted; the medians count.
    TfcadInvent *form = nullptr;
    QList<double> opens, creates, firsts;
    bool shown = true; // every paint timed had rows to paint
    for (int k = 0; k < 5; ++k) {
        delete form;
        form = nullptr;
        scanOnce();
        QElapsedTimer t;
        t.start();
        form = new TfcadInvent;
        form->FormCreate();
        creates << double(t.nsecsElapsed()) / 1e6;
        form->resize(789, 480);
        form->FormShow();
        form->show();
        auto *items = form->findChild<QAbstractItemView *>("gdRec");
        while (!showsRows(items) && form->findChild<Dataset *>("qyRec")->isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        form->grab();
        firsts << double(t.nsecsElapsed()) / 1e6;
        shown = shown && showsRows(items);
        // Both tables arrive from a worker thread each.
        waitForRows(form->findChild<Dataset *>("qyRec"));
        waitForRows(form->findChild<Dataset *>("qyMov"));
        form->grab();
        opens << double(t.nsecsElapsed()) / 1e6;
        shown = shown && showsRows(items);
    }
    const double openMs = median(opens);
    const double rawInv = median(invScans), rawMov = median(movScans);
    const double raw = rawInv + rawMov;
    std::printf("\nraw scans (medians of 5, each taken before an opening of the form)\n");
    std::printf("  tbInvent                           %9.1f ms  (%lld rows)\n", rawInv,
                static_cast<long long>(invRows));
    std::printf("  plMovimento                        %9.1f ms  (%lld rows)\n", rawMov,
                static_cast<long long>(movRows));
    std::printf("  baseline: both tables              %9.1f ms\n", raw);
    std::printf("  plMovimento ordered via the index  %9.1f ms  (%.2f x its scan)\n", byIndex, byIndex / rawMov);
    std::printf("  plMovimento ordered by sorting     %9.1f ms  (%.2f x its scan)\n", sorted, sorted / rawMov);
    nModo = 1;
    sendModo(form, 1, 1);
    const qint64 rssAfter = procStatus("VmRSS:");
    auto *qyRec = form->findChild<Dataset *>("qyRec");
    auto *qyMov = form->findChild<Dataset *>("qyMov");
    std::printf("\nopening TfcadInvent, medians of 5\n");
    std::printf("  construct + FormCreate %9.1f ms\n", median(creates));
    std::printf("inventory form, first items painted: %.1f ms (target <= 150 ms) %s\n", median(firsts),
                verdict(shown && median(firsts) <= 150));
    std::printf("inventory form, every row of both tables in and painted: %.1f ms = %.2f x baseline (target <= 1.3 x) "
                "%s\n",
                openMs, openMs / raw, verdict(shown && openMs <= 1.3 * raw));
    if (!shown)
        std::printf("  the item grid showed no rows when painted: the figure above is void\n");
    std::printf("  rows held: %d items, %d movements; memory +%.0f MB (Datasets report %.0f MB)\n", qyRec->rowCount(),
                int(qyMov->handleCount()), double(rssAfter - rssBefore) / 1048576.0,
                double(qyRec->memoryUsage() + qyMov->memoryUsage()) / 1048576.0);

    // One item's history: the alter-mode message loads the current row (Carrega), which
    // switches the history filter to that item.
    nModo = 2;
    std::mt19937 rng(7);
    const int samples = 1000;
    std::vector<double> each;
    each.reserve(samples);
    qint64 shownRows = 0;
    for (int i = 0; i < samples; ++i) {
        qyRec->setRecNo(int(rng() % quint32(qyRec->rowCount())));
        QElapsedTimer one;
        one.start();
        sendModo(form, 1, 2);
        each.push_back(double(one.nsecsElapsed()) / 1e6);
        shownRows += qyMov->rowCount();
    }
    std::sort(each.begin(), each.end());
    double sum = 0;
    for (double v : each)
        sum += v;
    std::printf("\nshowing one item (alter message: Carrega + history filter), %d random items\n", samples);
    std::printf("  mean %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms   (target <= 1 ms)\n", sum / samples,
                each[samples / 2], each[samples * 99 / 100], each.back());
    std::printf("  history rows shown per item: %.1f on average\n", double(shownRows) / samples);

    // One include: its commits, counted by SQLite.
    int commits = 0;
    sqlite3_commit_hook(DM->DBCON.handle(), commitHook, &commits);
    nModo = 1;
    sendModo(form, 1, 1);
    sendModo(form, 1, 1); // a second include request clears the loaded item
    form->findChild<QLineEdit *>("edDESCR")->setText("Item do benchmark");
    form->findChild<QLineEdit *>("edCod")->setText("BENCH001");
    auto *cat = form->findChild<TMyComboBox *>("cbIDCAT");
    auto *loc = form->findChild<TMyComboBox *>("cbIDLOC");
    cat->setCurrentIndex(0);
    loc->setCurrentIndex(loc->count() - 1);
    form->findChild<DateEdit *>("edDTINCOR")->setDate(QDate::currentDate());
    const int movBefore = qyMov->handleCount();
    QElapsedTimer t;
    t.start();
    sendModo(form, 2, 0);
    const double includeMs = double(t.nsecsElapsed()) / 1e6;
    sqlite3_commit_hook(DM->DBCON.handle(), nullptr, nullptr);
    std::printf("\none include (item row + acquisition row)\n");
    std::printf("  %9.3f ms, %d commit(s), %d movement row(s) added   (target: 1 commit)\n", includeMs, commits,
                qyMov->handleCount() - movBefore);

    form->FormClose();
    delete form;
    DM = nullptr;
    std::printf("\npeak memory of the process: %.0f MB\n", double(procStatus("VmHWM:")) / 1048576.0);
    return 0;
}
