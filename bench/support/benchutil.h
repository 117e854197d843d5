#pragma once
#include "ui/funcoes.h"
#include <QApplication>
// What every benchmark measures the same way: memory figures of the process and the raw
// sqlite3_step scan that the Dataset and the forms are compared with.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <vector>

struct sqlite3;

// A line of /proc/self/status ("VmHWM:" peak, "VmRSS:" current) in bytes.
qint64 procStatus(const char *key);
// Lowers the process's peak resident size to what it holds now (Linux), so the next
// procStatus("VmHWM:") tells the peak of what follows.
void resetPeak();

// Every column of every row of sql, each read with the call that fits its type (what any
// reader of the rows must at least do). Returns a checksum so the reads are not dropped.
quint64 scanAllColumns(sqlite3 *db, const char *sql, qint64 *rows);

// The floor a reader of the rows is compared with: on the connection given (open it the
// program's way, Database::open), one value per cell with one call per cell, the call
// chosen by the column's declared type (text: sqlite3_column_text alone). Returns a
// checksum so the reads are not dropped. Its code starts on a 64-byte boundary: where the
// linker happened to place it moved its time by 3-4% from one build to the next (0.108 s
// there, 0.111-0.113 s 16 bytes past it, at 250 k rows), so every build compares with it at
// its fastest.
__attribute__((aligned(64))) quint64 scanOneCallPerCell(sqlite3 *db, const char *sql, qint64 *rows);

// The baseline a reader of the rows is held to: the file opened with the program's own
// connection flags (read-write, no per-call mutex), every column of every row of each query
// read by scanOneCallPerCell. Returns the seconds taken; *rows gets the rows of the last query.
double programScan(const QString &path, const QList<QByteArray> &queries, qint64 *rows);
// The baseline of a figure: those queries scanned so, once to warm the page cache (every run
// then reads from memory) and `runs` times; the median wall time in seconds, and in *cpu the
// median of this thread's processor time.
double baselineScan(const QString &path, const QList<QByteArray> &queries, int runs, qint64 *rows,
                    double *cpu = nullptr);
// In the program the main window is up before any form: fonts and style are loaded. A view
// shown and painted once does the same here, so their one-time start does not count against
// the form timed next.
void warmWidgets();

// The four queries the spreadsheet form reads: its baseline is these scanned.
const QList<QByteArray> &spreadsheetQueries();

// The median of a few figures (the middle one; the mean of the two middle ones when even).
double median(QList<double> v);
double median(const std::vector<double> &v);

class Dataset;
class QAbstractItemView;
// Serves events until the Dataset, and the sources of its lookups, have read their last row:
// a form reads its large tables in the background, and a figure over every row starts after
// the last one is in.
void waitForRows(Dataset *ds);

// Whether a view paints rows from its top: a figure "through the first paint" holds only
// when something was there to paint.
bool showsRows(const QAbstractItemView *view);

// "ok" or "FAIL", as every figure with a target ends.
inline const char *verdict(bool ok)
{
    return ok ? "ok" : "FAIL";
}

// Processor time of the calling thread, in seconds.
double threadCpu();

// One figure on a line of its own: name, value, unit, and "<= target" with ok or FAIL; with
// no target (0), "-" and nothing to judge (a floor, or a figure given for scale).
void figure(const char *name, double value, const char *unit, double target = 0);

// The program's working folder for a benchmark: a temporary folder made current, with a
// config.ini naming the database and the schema beside it. With copy, the database is a
// copy of the one given, so that what the benchmark writes leaves the cached one alone.
class WorkFolder
{
public:
    explicit WorkFolder(const QString &database, bool copy = true);
    QString database() const { return database_; }
    QString filePath(const QString &name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString database_;
};

// Answers Yes to every question and prints any other box (a benchmark has nobody to ask).
class YesPresenter : public DialogPresenter
{
public:
    int message(const QString &text, const QString &caption, int flags) override;
    QString openFile(const QString &, const QString &) override { return {}; }
};

// The application a benchmark runs in: the offscreen platform unless one is set, the
// program's pt_BR locale, the "ADMIN" user and a presenter that says Yes, as the program
// and the tests have them.
class BenchApp
{
public:
    BenchApp(int &argc, char **argv);
    ~BenchApp();
    QApplication &app() { return app_; }

private:
    static int &offscreen(int &argc);
    QApplication app_;
    YesPresenter yes_;
};
