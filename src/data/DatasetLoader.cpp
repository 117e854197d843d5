#include "DatasetLoader.h"
#include "Database.h"
#include "DatasetRead.h"
#include <limits>
#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace dsi;

namespace
{
// The first batch is a screen's worth, so it shows at once; later ones grow to a size whose
// taking over costs the Dataset's thread a few milliseconds.
constexpr qint32 firstBatch = 256;
constexpr qint32 largestBatch = 8192;
// Batches read ahead of the taker: bounds the memory of a reader faster than its taker.
constexpr size_t queueLimit = 4;
} // namespace

Loader::Loader(const QString &path, const QString &sql, const QString &table, const QStringList &fields,
               const std::vector<Column> &cols, bool giveWay, QObject *parent)
    : QThread(parent), path_(path), sql_(sql), table_(table), fields_(fields), giveWay_(giveWay)
{
    for (const Column &c : cols) {
        Column s;
        s.name = c.name;
        s.type = c.type;
        s.textOnly = c.textOnly;
        s.expectRows = c.expectRows;
        shape_.push_back(std::move(s));
    }
}

Loader::~Loader()
{
    stop();
    wait();
}

void Loader::stop()
{
    stop_ = true;
    std::lock_guard lock(m_);
    if (db_)
        db_->interrupt();
    cv_.notify_all();
}

Batch Loader::fresh() const
{
    Batch b;
    b.cols.resize(shape_.size());
    for (size_t c = 0; c < shape_.size(); ++c) {
        b.cols[c].name = shape_[c].name;
        b.cols[c].type = shape_[c].type;
        b.cols[c].textOnly = shape_[c].textOnly;
    }
    return b;
}

void Loader::put(Batch b)
{
    bool tell = false;
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return queue_.size() < queueLimit || stop_; });
        if (stop_)
            return;
        queue_.push_back(std::move(b));
        tell = !told_;
        told_ = true;
    }
    cv_.notify_all(); // a taker may wait
    if (tell)
        emit ready();
}

std::deque<Batch> Loader::take(bool wait, size_t max, bool *more)
{
    std::unique_lock lock(m_);
    if (wait)
        cv_.wait(lock, [this] { return !queue_.empty() || done_; });
    std::deque<Batch> out;
    while (!queue_.empty() && out.size() < max) {
        out.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    *more = !queue_.empty();
    told_ = *more;
    cv_.notify_all();
    return out;
}

bool Loader::done() const
{
    std::lock_guard lock(m_);
    return done_ && queue_.empty();
}

QString Loader::error() const
{
    std::lock_guard lock(m_);
    return error_;
}

void Loader::run()
{
#ifdef Q_OS_LINUX
    // The lowest priority of a normal thread, not an idle one: on a busy machine it still
    // gets its share, only after the threads that need the processor first.
    if (giveWay_)
        setpriority(PRIO_PROCESS, id_t(gettid()), 19);
#endif
    QString error;
    try {
        Database db;
        db.openReadOnly(path_);
        {
            std::lock_guard lock(m_);
            db_ = &db;
        }
        struct Forget { // the connection closes with this scope: stop() must not reach it then
            Loader *l;
            ~Forget()
            {
                std::lock_guard lock(l->m_);
                l->db_ = nullptr;
            }
        } forget{this};
        qint32 limit = firstBatch;
        qint64 last = std::numeric_limits<qint64>::min();
        // A plain table is read by rowid ranges, each its own statement (and read lock).
        const bool paged = isWholeTableQuery(sql_, table_);
        std::unique_ptr<Statement> whole;
        // Read by rowid, each page is read once, in order: a small page cache does (the
        // reader's memory adds to the rows' while they arrive). A query in another order keeps
        // the usual cache.
        if (!paged)
            whole = std::make_unique<Statement>(db, selectSql(sql_, fields_));
        else
            db.exec(QStringLiteral("PRAGMA cache_size = -256"));
        // A table whose "id INTEGER PRIMARY KEY" is its rowid: a range ends at the last row's
        // id, and no rowid column is read beside it (a twentieth of the read).
        int idColumn = -1;
        if (paged && db.hasRowKey(table_))
            for (size_t c = 0; c < shape_.size() && idColumn < 0; ++c)
                if (shape_[c].name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
                    idColumn = int(c);
        // Every text met so far, by column: each batch's columns intern into these.
        std::vector<TextPool> pools(shape_.size());
        qint64 seen = 0;
        while (!stop_) {
            Batch b = fresh();
            std::vector<quint32> known(pools.size());
            for (size_t c = 0; c < pools.size(); ++c) {
                known[c] = pools[c].size();
                b.cols[c].pool = std::move(pools[c]);
            }
            if (paged) {
                Statement st(db, rowsSql(db, table_, shape_, idColumn < 0,
                                         QStringLiteral(" WHERE rowid > ?2 ORDER BY rowid LIMIT ?3")));
                st.bind(2, qlonglong(last));
                st.bind(3, limit);
                b.rows = stepRows(st.get(), idColumn < 0 ? 1 : 0, b.cols, 0, limit, &last);
                if (idColumn >= 0 && b.rows > 0)
                    last = b.cols[size_t(idColumn)].cell(b.rows - 1).i;
            } else {
                b.rows = stepRows(whole->get(), 0, b.cols, 0, limit, &last);
            }
            b.texts.resize(pools.size());
            // Once the first rows are in, a column of new texts only (codes, descriptions)
            // gets its pool sized for every row expected, rather than copied and hashed again
            // each time it doubles.
            const size_t before = size_t(seen);
            seen += b.rows;
            for (size_t c = 0; c < pools.size(); ++c) {
                pools[c] = std::move(b.cols[c].pool);
                b.cols[c].pool = TextPool();
                b.texts[c] = pools[c].textsFrom(known[c]);
                if (Column::newTextsOnly(before, size_t(seen), pools[c].size(), shape_[c].expectRows))
                    pools[c].expect(shape_[c].expectRows);
            }
            const bool end = b.rows < limit;
            if (b.rows)
                put(std::move(b));
            if (end)
                break;
            limit = std::min(limit * 4, largestBatch);
        }
    } catch (const DbError &e) {
        error = e.message();
    } catch (const std::exception &e) { // out of memory, above all: the read fails, not the program
        error = QString::fromLocal8Bit(e.what());
    }
    bool tell = false;
    {
        std::lock_guard lock(m_);
        done_ = true;
        if (!stop_)
            error_ = error;
        tell = !told_;
        told_ = true;
    }
    cv_.notify_all();
    if (tell)
        emit ready();
}
