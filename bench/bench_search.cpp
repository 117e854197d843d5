// The "Localizar" box over data set "L": typing a text key by key in the inventory form
// (100,000 items, code and description searched) and in the movement spreadsheet
// (1,000,000 rows, every shown text column searched). A keystroke is timed from the key
// until the grid has painted again (once). Each sequence is typed three times from an empty box;
// the figures are the medians over the three of each keystroke's time, then the slowest
// keystroke of the sequence (the first one folds every text once, so it counts too).
#include "assignment/plMovimento.h"
#include "data/DtMod.h"
#include "registries/cadInvent.h"
#include "support/benchutil.h"
#include "support/gendata.h"
#include "widgets/GridModel.h"
#include "widgets/GridView.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

namespace
{

struct Typed {
    std::vector<double> perKey;    // median ms of each keystroke
    std::vector<double> cpuPerKey; // the same in this thread's CPU time: the machine is shared
    int rowsLeft = 0;
};

// Counts the paints of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// Types `text` into the form's search box `runs` times (clearing it between runs). A key
// is timed until the grid has painted once: the window's own update when the events are
// processed, or, when that did not reach the grid, a paint forced by a grab.
template <class Rows> Typed typeInto(QWidget *form, QAbstractItemView *view, const QString &text, int runs, Rows rows)
{
    auto *edit = form->findChild<QLineEdit *>(QStringLiteral("edLocalizar"));
    PaintCounter painted;
    view->viewport()->installEventFilter(&painted);
    std::vector<QList<double>> times(size_t(text.size())), cpu(size_t(text.size()));
    Typed out;
    for (int r = 0; r < runs; ++r) {
        edit->clear();
        QCoreApplication::processEvents();
        view->viewport()->grab();
        for (qsizetype k = 0; k < text.size(); ++k) {
            QElapsedTimer t;
            t.start();
            const double c0 = 1e3 * threadCpu();
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(text.at(k)));
            painted.paints = 0;
            QCoreApplication::sendEvent(edit, &press);
            QCoreApplication::processEvents();
            if (!painted.paints)
                view->viewport()->grab();
            times[size_t(k)] << double(t.nsecsElapsed()) / 1e6;
            cpu[size_t(k)] << 1e3 * threadCpu() - c0;
        }
        out.rowsLeft = rows();
    }
    view->viewport()->removeEventFilter(&painted);
    for (auto &t : times)
        out.perKey.push_back(median(t));
    for (auto &t : cpu)
        out.cpuPerKey.push_back(median(t));
    return out;
}

void report(const char *what, const QString &text, const Typed &t, double target)
{
    std::printf("  %s, typing \"%s\" (median ms per key):", what, qPrintable(text));
    for (double v : t.perKey)
        std::printf(" %.1f", v);
    std::printf("; %d rows left\n  cpu ms per key:", t.rowsLeft);
    for (double v : t.cpuPerKey)
        std::printf(" %.1f", v);
    std::printf("; slowest %.1f\n", *std::max_element(t.cpuPerKey.begin(), t.cpuPerKey.end()));
    const double worst = *std::max_element(t.perKey.begin(), t.perKey.end());
    std::vector<double> sorted = t.perKey;
    std::sort(sorted.begin(), sorted.end());
    std::printf("search %s, slowest keystroke %.1f ms %.0f %s\n", what, worst, target, worst <= target ? "ok" : "FAIL");
    std::printf("search %s, median keystroke %.1f ms %.0f %s\n", what, sorted[sorted.size() / 2], target,
                sorted[sorted.size() / 2] <= target ? "ok" : "FAIL");
}

} // namespace

int main(int argc, char **argv)
{
    BenchApp bench(argc, argv);
    const DataSizes sizes = dataSetL();
    const QString path = cachedDatabase(sizes, 20230303);
    std::printf("data set: %s (%d items, %d movement rows)\n", qPrintable(path), sizes.items, sizes.movements);
    std::printf("figure value unit target ok|FAIL\n");

    const WorkFolder work(path);
    const QString copy = work.database();
    const int runs = 3;
    // "itens" or "planilha" as the argument: only that half.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    auto dm = std::make_unique<TDM>();
    DM = dm.get();
    if (only != QLatin1String("planilha")) {
        auto form = std::make_unique<TfcadInvent>();
        form->FormCreate();
        form->resize(1000, 700);
        form->show();
        QCoreApplication::processEvents();
        auto *grid = form->findChild<QAbstractItemView *>(QStringLiteral("gdRec"));
        grid->viewport()->grab();
        for (const QString &text : {QStringLiteral("patrimonial 4242"), QStringLiteral("i0999")}) {
            const Typed t = typeInto(form.get(), grid, text, runs, [&] { return grid->model()->rowCount(); });
            report("100,000 items", text, t, 30);
        }
        form->FormClose();
    }
    if (only != QLatin1String("itens")) {
        auto form = std::make_unique<TfplMov>();
        form->FormCreate();
        form->resize(1015, 600);
        form->show();
        waitForRows(form->QYMOV);
        QCoreApplication::processEvents();
        GridView *grid = form->cxGrid1;
        for (const QString &text : {QStringLiteral("transferencia"), QStringLiteral("patrimonial 4242")}) {
            const Typed t =
                typeInto(form.get(), grid->tableView(), text, runs, [&] { return grid->gridModel()->rowsShown(); });
            report("1,000,000 spreadsheet rows", text, t, 150);
        }
        form->FormClose();
    }
    DM = nullptr;
    return 0;
}
