/*
 * Provides what the benchmarks measure with and run in: raw sqlite3 scans that serve as baselines,
 * memory and CPU readings from Linux, and the folder and application around the timed code.
 * baselineScan repeats programScan, which opens a connection and passes each query to
 * scanOneCallPerCell, and median reduces the repeated times to one figure. WorkFolder changes the
 * current directory of the whole process, and BenchApp installs a process-wide presenter that
 * lives only as long as the BenchApp does.
 */
#include "benchutil.h"
#include "core/Memory.h"
#include "data/Dataset.h"
#include "data/DatasetRead.h"
#include "data/DtMod.h"
#include "gendata.h"
#include <QAbstractItemView>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QLocale>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

// The number after the key is in kB and comes back in bytes: "VmRSS: 2048 kB" gives 2048 * 1024 =
// 2097152. The key must include its colon, because whatever follows it is parsed as the number. An
// unreadable file or an absent key gives 0.
qint64 procStatus(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Files under /proc report a size of 0, so the text is read whole and then split.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').first().toLongLong() * 1024;
    return 0;
}

void resetPeak()
{
    // If this file cannot be opened, the peak keeps its old value and the caller is not told.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

quint64 scanAllColumns(sqlite3 *db, const char *sql, qint64 *rows)
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    const int n = sqlite3_column_count(st);
    quint64 sum = 0;
    qint64 count = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++count;
        for (int c = 0; c < n; ++c) {
            // SQLite stores a type with each value, not with the column, so the type is asked
            // again for every cell.
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                sum += quint64(sqlite3_column_int64(st, c));
                break;
            case SQLITE_FLOAT:
                sum += quint64(sqlite3_column_double(st, c));
                break;
            case SQLITE_TEXT: {
                const unsigned char *p = sqlite3_column_text(st, c);
                const int len = sqlite3_column_bytes(st, c);
                // Length, first and last byte go into the sum: "abc" on a sum of 10 gives 310 + 3
                // + 97 + 99 = 509. The test on len keeps an empty text from reading p[-1].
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
    return sum;
}

quint64 scanOneCallPerCell(sqlite3 *db, const char *sql, qint64 *rows)
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    const int n = sqlite3_column_count(st);
    enum Kind { Int, Real, Text };
    // A plain array: a QList read in the loop checks for sharing at every cell, which made
    // this floor a little slower than the scan it stands for.
    std::vector<Kind> kinds;
    // The kind of each column is settled once, before the first row, by searching its declared
    // type: BIGINT counts as Int, DOUBLE PRECISION as Real, VARCHAR(20) as Text. An expression has
    // no declared type and sqlite returns null for it, which becomes an empty array here and so
    // also Text.
    for (int c = 0; c < n; ++c) {
        const QByteArray decl = QByteArray(sqlite3_column_decltype(st, c)).toUpper();
        kinds.push_back(decl.contains("INT")                                                      ? Int
                        : decl.contains("REAL") || decl.contains("FLOA") || decl.contains("DOUB") ? Real
                                                                                                  : Text);
    }
    quint64 sum = 0;
    qint64 count = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++count;
        for (int c = 0; c < n; ++c) {
            switch (kinds[c]) {
            case Int:
                sum += quint64(sqlite3_column_int64(st, c));
                break;
            case Real:
                sum += quint64(sqlite3_column_double(st, c));
                break;
            case Text: {
                const unsigned char *p = sqlite3_column_text(st, c);
                // A NULL cell comes back as a null pointer and adds 7 instead of being read. In
                // the numeric cases sqlite itself turns NULL into 0.
                sum = sum * 31 + (p ? p[0] : 7);
                break;
            }
            }
        }
    }
    sqlite3_finalize(st);
    *rows = count;
    return sum;
}

double programScan(const QString &path, const QList<QByteArray> &queries, qint64 *rows)
{
    QElapsedTimer t;
    // The clock runs from before the open until after the close, so connecting and preparing the
    // statements count in the result.
    t.start();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    quint64 sum = 0;
    for (const QByteArray &sql : queries)
        sum += scanOneCallPerCell(db, sql.constData(), rows);
    if (sum == 42)
        std::fputc(' ', stderr); // keeps the reads from being dropped
    sqlite3_close(db);
    return double(t.nsecsElapsed()) / 1e9;
}

double baselineScan(const QString &path, const QList<QByteArray> &queries, int runs, qint64 *rows, double *cpu)
{
    programScan(path, queries, rows);
    QList<double> wall, proc;
    for (int k = 0; k < runs; ++k) {
        // CPU time is read around the whole call, so it covers the same work as the wall time
        // beside it.
        const double c0 = threadCpu();
        wall << programScan(path, queries, rows);
        proc << threadCpu() - c0;
    }
    if (cpu)
        *cpu = median(proc);
    return median(wall);
}

void warmWidgets()
{
    QTreeView warm;
    warm.resize(400, 300);
    warm.show();
    QCoreApplication::processEvents();
    warm.grab();
}

// The list is taken by value because it is sorted here. {4, 1, 3} gives 3, {4, 1, 3, 2} gives (2 +
// 3) / 2 = 2.5, and an empty list gives 0.
double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double median(const std::vector<double> &v)
{
    return median(QList<double>(v.begin(), v.end()));
}

void waitForRows(Dataset *ds)
{
    if (ds->isLoadingWithSources()) {
        // A local event loop holds the caller here while events are still served; the callback
        // handed to the Dataset ends it.
        QEventLoop wait;
        ds->whenLoadedWithSources(&wait, [&wait] { wait.quit(); });
        wait.exec();
    }
    QCoreApplication::processEvents();
}

bool showsRows(const QAbstractItemView *view)
{
    // The model is tested first because a view may have none. The point (2, 2) lies just inside
    // the top left corner, so a valid index there means a row is laid out at the top.
    return view->model() && view->model()->rowCount() > 0 && view->indexAt(QPoint(2, 2)).isValid();
}

const QList<QByteArray> &spreadsheetQueries()
{
    // As the program runs them: of the items, the columns the data module keeps.
    static const QList<QByteArray> q{
        "select * from tbLocal", dsi::selectSql(QStringLiteral("select * from tbInvent"), TDM::itemFields()).toUtf8(),
        "select * from tbPlContas", "select * from plMovimento"};
    return q;
}

double threadCpu()
{
    // Only the difference between two readings on the same thread means anything; work done by
    // other threads is not in it.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void figure(const char *name, double value, const char *unit, double target)
{
    if (target > 0)
        std::printf("%-34s %10.3f %-3s <= %-8g %s\n", name, value, unit, target, verdict(value <= target));
    else
        std::printf("%-34s %10.3f %-3s -\n", name, value, unit);
    // Flushed at once, so the figures already taken are out even if a later step ends the process.
    std::fflush(stdout);
}

WorkFolder::WorkFolder(const QString &database, bool copy) : database_(database)
{
    if (copy) {
        database_ = dir_.filePath(QStringLiteral("dados.db"));
        QFile::copy(database, database_);
        // On disk before anything is timed: otherwise the first writes wait behind the system
        // writing out a hundred megabytes just copied, which no user's database file has.
        QFile written(database_);
        if (written.open(QIODevice::ReadWrite))
            ::fsync(written.handle());
    }
    QFile::copy(schemaPath(), dir_.filePath(QStringLiteral("schema.sql")));
    QFile ini(dir_.filePath(QStringLiteral("config.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[Config]\r\nBDados=" + database_.toUtf8() + "\r\n");
    // The folder changes last: a relative path in the copies above is still resolved against the
    // old one.
    QDir::setCurrent(dir_.path());
}

int &BenchApp::offscreen(int &argc)
{
    // This runs inside the initializer of app_, because QApplication picks its platform while it
    // is constructed; setting the variable in the constructor's body would come too late.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return argc;
}

BenchApp::BenchApp(int &argc, char **argv) : app_(offscreen(argc), argv)
{
    mapLargeBlocks(); // as the program's start does
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    setPresenter(&yes_);
    sUsuario = QStringLiteral("ADMIN");
}

BenchApp::~BenchApp()
{
    // The body runs before the members are destroyed, so the presenter is withdrawn while yes_
    // still exists.
    setPresenter(nullptr);
}

int YesPresenter::message(const QString &text, const QString &, int flags)
{
    // The low four bits select the buttons; masking the rest lets a question be recognised
    // whatever other flags come with it.
    if ((flags & 0x0F) == MB_YESNO)
        return IDYES;
    std::printf("  box: %s\n", qPrintable(text));
    return IDOK;
}
