// The check at start and a copy on data set "L": PRAGMA quick_check as the program runs it
// when the database opens (target: 0.3 s on the GUI thread; over it, the check runs on a
// thread of its own after the window shows),
// the online-backup copy the program takes at start and end, and their floor: reading the
// whole file once.
#include "data/Backup.h"
#include "data/Database.h"
#include "support/benchutil.h"
#include "support/gendata.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{

// Median wall time; the median CPU time of the thread into *cpu when asked.
template <class F> double medianSeconds(int runs, F f, double *cpu = nullptr)
{
    std::vector<double> t, c;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer e;
        const double c0 = threadCpu();
        e.start();
        f();
        t.push_back(double(e.nsecsElapsed()) / 1e9);
        c.push_back(threadCpu() - c0);
    }
    std::sort(t.begin(), t.end());
    std::sort(c.begin(), c.end());
    if (cpu)
        *cpu = c[c.size() / 2];
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = 5;
    QElapsedTimer gen;
    gen.start();
    const QString path = cachedDatabase(dataSetL(), 20230303);
    std::printf("data set: %s, %.1f MB (%.1f s to generate or find); median of %d runs, warm file cache\n",
                qPrintable(path), double(QFileInfo(path).size()) / 1e6, double(gen.elapsed()) / 1000, runs);

    // Floor: every byte of the file read once.
    const double floor = medianSeconds(runs, [&] {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return;
        QByteArray buf(1 << 20, Qt::Uninitialized);
        while (f.read(buf.data(), buf.size()) > 0) {
        }
    });

    Database db;
    db.open(path);
    QString report = QStringLiteral("?");
    double checkCpu = 0;
    const double check = medianSeconds(
        runs, [&] { report = backup::quickCheck(db); }, &checkCpu);
    if (!report.isEmpty())
        std::printf("quick_check reported: %s\n", qPrintable(report));

    QTemporaryDir dir;
    BackupSettings s{dir.path(), 2};
    const double copy = medianSeconds(3, [&] { backup::takeCopy(db, s); });

    figure("read_file_L", floor, "s", 0);
    // Over the target: the program runs the check on a thread of its own after the window shows.
    figure("quick_check_L", check, "s", 0.3);
    figure("quick_check_L_cpu", checkCpu, "s", 0.3);
    figure("backup_copy_L", copy, "s", 0);
    return report.isEmpty() ? 0 : 1;
}
