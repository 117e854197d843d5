#pragma once
// Reading a Dataset's rows on a worker thread, with a read-only connection of its own, in
// batches that the Dataset takes over on its own thread. A table is read page by page
// (rowid ranges), each page a read transaction of its own, so writers of the file are kept
// waiting for one page at most, never for the whole read.
#include "Column.h"
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

class Database;

namespace dsi
{

// Rows read: their columns, and each column's texts met first in them. A text keeps one
// entry for the whole read (the reader looks it up once): the columns' text ids are the
// entries of the Dataset's pools, which take the new texts.
struct Batch {
    std::vector<Column> cols;
    std::vector<NewTexts> texts;
    qint32 rows = 0;
};

class Loader : public QThread
{
    Q_OBJECT
public:
    // cols: the query's columns (names and types), which every batch has; fields: the names
    // of those columns when only some of the query's are read (Dataset::setFields); giveWay:
    // the thread runs at the system's lowest priority.
    Loader(const QString &path, const QString &sql, const QString &table, const QStringList &fields,
           const std::vector<Column> &cols, bool giveWay, QObject *parent = nullptr);
    ~Loader() override; // stops and waits

    // Ends the read as soon as possible; batches not taken are dropped.
    void stop();
    // Up to max batches read so far, oldest first (wait: until there is one or the read
    // ended); *more: others wait still.
    std::deque<Batch> take(bool wait, size_t max, bool *more);
    // After take() gave the last batch: the read ended (with error() empty when it went well).
    bool done() const;
    QString error() const;

signals:
    // Batches wait to be taken, or the read ended. Sent once until take() is called.
    void ready();

protected:
    void run() override;

private:
    void put(Batch b);
    Batch fresh() const;

    const QString path_, sql_, table_;
    const QStringList fields_;
    const bool giveWay_;
    std::vector<Column> shape_; // names and types only
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<Batch> queue_;
    bool done_ = false;
    bool told_ = false;
    QString error_;
    std::atomic<bool> stop_{false};
    Database *db_ = nullptr; // the worker's connection while it is open (for stop)
};

} // namespace dsi
