// Reading a Dataset on a worker thread: the rows arrive in batches and join the columns here,
// a share at a time, so the thread of the windows stays free between them.
#include "DatasetImpl.h"
#include "DatasetLoader.h"
#include "DatasetRead.h"
#include "core/ErrorSink.h"
#include <QElapsedTimer>
#include <QTimer>

using namespace dsi;

namespace
{
// Time the Dataset's thread spends taking batches before it lets other events run.
constexpr qint64 shareMs = 8;
// Rows a read's columns hold in small pages before the rest of their blocks gets huge ones
// (past the first batches, which fill the first screens).
constexpr qint32 smallPageRows = 16384;
} // namespace

void Dataset::openInBackground(bool giveWay)
{
    const QString path = d->db.isOpen() ? d->db.path() : QString();
    const bool ownFile =
        !path.isEmpty() && path != QLatin1String(":memory:") && !path.startsWith(QLatin1String("file:"));
    // A worker's own connection reads a file; a server sends its rows in one stream anyway.
    if (!ownFile || d->db.inTransaction() || d->db.isServer()) {
        open();
        return;
    }
    std::vector<Column> shape;
    try {
        const bool stored = readsStoredRows(d->db, d->sql, d->table);
        Statement st(d->db, selectSql(d->sql, d->kept));
        shape = columnsOf(st.get(), 0, stored);
    } catch (const DbError &) {
        open(); // fails the same way, with open()'s message
        return;
    }
    emit aboutToReset();
    d->stopLoad();
    d->clearRows();
    d->cols = std::move(shape);
    d->expected = expectedRows(d->db, d->table);
    // Room for every row, its pages faulted in as the rows arrive, not here; the columns'
    // blocks side by side, as for a read at once (readRows). Small pages at first: the first
    // rows of each column would fault in a huge page of its own, on this thread, before the
    // first screen shows (some 17 of them for the movements: 34 MB zeroed, and a virtual
    // machine that must first back them can take 5 ms each).
    d->loadArena = std::make_shared<BlockArena>(arenaBytes(size_t(d->expected), d->cols), false);
    {
        BlockArena::Use use(*d->loadArena);
        for (Column &c : d->cols)
            c.reserve(size_t(d->expected), false);
    }
    // The rows' order at its size at once, not doubled batch by batch.
    d->view.reserve(size_t(d->expected));
    d->rowKey = -1;
    d->open = true;
    d->state = Browse;
    ++d->generation;
    d->rebuildView();
    d->cur = -1;
    d->loader = std::make_unique<Loader>(path, d->sql, d->table, d->kept, d->cols, giveWay);
    connect(d->loader.get(), &Loader::ready, this, [this] { d->takeBatches(false); });
    emit resetDone();
    emit currentChanged(-1);
    emit loadProgress(0, d->expected);
    d->loader->start();
}

bool Dataset::isLoading() const
{
    return d->loader != nullptr;
}

void Dataset::finishLoading()
{
    if (d->loader)
        d->takeBatches(true);
}

void Dataset::Impl::takeBatches(bool wait)
{
    // A column a batch widens (ids past 16 bits, a 256th text) or a text pool it grows takes
    // its block from the read's arena too, under its huge pages: left to the heap, a quarter
    // of a million rows' widened column is faulted in 4 KB at a time on this thread.
    const std::shared_ptr<BlockArena> arena = loadArena;
    BlockArena::Use use(arena.get());
    QElapsedTimer t;
    t.start();
    while (loader) {
        // One batch at a time: a slot of the row signals that waits for the rest (a write)
        // then finds every later batch still in the queue, in order.
        bool more = false;
        std::deque<Batch> batches = loader->take(wait, 1, &more);
        for (Batch &b : batches)
            appendBatch(b);
        if (!loader)
            return; // finished (or stopped) from a slot meanwhile
        if (loader->done()) {
            endLoad();
            return;
        }
        if (!wait && !more)
            return; // the worker tells when it has more
        if (!wait && t.elapsed() >= shareMs) {
            QTimer::singleShot(0, q, [this] { takeBatches(false); });
            return;
        }
    }
}

void Dataset::Impl::appendBatch(Batch &b)
{
    const qint32 first = handles;
    for (size_t c = 0; c < cols.size() && c < b.cols.size(); ++c)
        cols[c].appendRead(b.cols[c], b.texts[c]);
    handles += b.rows;
    // Past the first screens, the rest of a large read goes under huge pages: a fault per
    // 2 MB, not one per 4 KB.
    if (first < smallPageRows && handles >= smallPageRows && loadArena) {
        for (const Column &c : cols)
            c.forEachBlock([](const auto &block) { block.adviseHuge(); });
        loadArena->adviseHuge();
    }
    // The columns fill side by side and cross into new huge pages together: left to the
    // copies above, one batch faulted a dozen of them in, some 5 ms each on a virtual
    // machine, and the window stood still for up to a tenth of a second. Instead each batch
    // faults in the next 2 MB of one column, in turn, ahead of its rows.
    if (handles >= smallPageRows && loadArena && !cols.empty())
        cols[size_t(faultInTurn++) % cols.size()].forEachBlock(
            [](const auto &block) { block.faultInAhead(hugePageBytes); });
    // An index takes a large batch row by row at many times the cost of one build over
    // every row, which the next search through it makes (a million rows: a second of this
    // thread against a tenth). Small batches, the first ones, keep it up to date.
    if (b.rows > 1024)
        indexes.clear();
    else if (!indexes.empty())
        for (qint32 h = first; h < handles; ++h)
            indexAdd(h);

    // The rows the filters let through go to the end of the view.
    std::vector<qint32> shown;
    shown.reserve(size_t(b.rows));
    const int ff = filterOn ? fieldIndex(filterField) : -1;
    const Val value = ff >= 0 ? filterVal() : Val(); // a text key points into it
    const Key want = ff >= 0 ? keyOfVal(ff, value) : Key();
    for (qint32 h = first; h < handles; ++h) {
        if (filterOn && (ff < 0 || want.tag == Key::Nothing || !(keyOfHandle(ff, h) == want)))
            continue;
        if (rowFilter && !rowFilter(h))
            continue;
        shown.push_back(h);
    }
    if (!shown.empty()) {
        orderPending = orderPending || orderFieldIndex() >= 0;
        const int r0 = int(view.size());
        const int r1 = r0 + int(shown.size()) - 1;
        emit q->rowsAboutToBeAppended(r0, r1);
        view.insert(view.end(), shown.begin(), shown.end());
        if (rowOfValid) {
            rowOf.resize(size_t(handles), -1);
            for (size_t i = 0; i < shown.size(); ++i)
                rowOf[size_t(shown[i])] = qint32(r0 + qint32(i));
        }
        emit q->rowsAppended(r0, r1);
        if (cur < 0)
            setCur(0);
    }
    emit q->loadProgress(handles, std::max<qint64>(expected, handles));
}

void Dataset::Impl::endLoad()
{
    const QString error = loader->error();
    loader.reset();
    loadArena.reset(); // its room not taken goes back (once the batch that ended is done)
    if (!error.isEmpty()) {
        emit q->aboutToReset();
        clearRows();
        cols.clear();
        open = false;
        state = Inactive;
        cur = -1;
        orderPending = false;
        ++generation;
        emit q->resetDone();
        emit q->currentChanged(-1);
        emit q->loadFinished();
        reportError(QStringLiteral("Não foi possível ler %1: %2").arg(table.isEmpty() ? sql : table, error));
        return;
    }
    finishColumns(cols);
    if (orderPending) {
        orderPending = false;
        resetView(cur);
    }
    emit q->loadProgress(handles, handles);
    emit q->loadFinished();
}

void Dataset::Impl::stopLoad()
{
    if (!loader)
        return;
    loader->stop();
    loader.reset();
    loadArena.reset();
    orderPending = false;
}
