#pragma once
// The inside of a Dataset, shared by its parts: Dataset.cpp (fields, cells, filter and
// ordering), DatasetRead.cpp (reading the rows) and DatasetWrite.cpp (post, remove and the
// transaction log).
#include "Column.h"
#include "Database.h"
#include "Dataset.h"
#include "FieldIndex.h"
#include <QHash>
#include <QPointer>
#include <deque>
#include <optional>
#include <unordered_map>

namespace dsi
{

class Loader;
struct Batch;

struct LookupDef {
    QString name;
    QString keyField;
    QPointer<Dataset> source;
    QString sourceKey;
    QString resultField;
};

struct CalcDef {
    QString name;
    std::function<QString(const Dataset &, int)> calc;
};

// The texts a calculated field has produced while the Dataset is open, each kept once, so
// a cell can point at its text and equal texts share one textId.
struct CalcTexts {
    QHash<QString, quint32> ids;
    std::deque<QString> texts; // textId k is texts[k - 1]; addresses never move
    quint32 intern(const QString &s);
};

struct LogEntry {
    enum Kind { Inserted, Updated, Removed } kind;
    qint32 handle;
    std::vector<std::pair<int, Val>> old;
};

} // namespace dsi

struct Dataset::Impl : TransactionParticipant, ChangeListener {
    using Column = dsi::Column;
    using Key = dsi::Key;
    using Val = dsi::Val;

    Dataset *q;
    Database &db;
    QString sql;
    QString table;
    QStringList kept; // setFields: the columns read, all when empty
    bool open = false;
    State state = Inactive;
    quint64 generation = 0; // changes at every open, so cached field positions of lookups follow

    std::vector<Column> cols;
    std::vector<dsi::LookupDef> lookups;
    std::vector<dsi::CalcDef> calcs;
    mutable std::vector<dsi::CalcTexts> calcTexts; // beside calcs
    // Extra fields in the order they were added: >= 0 lookups[i], < 0 calcs[-1 - i].
    std::vector<int> extras;

    qint32 handles = 0;
    std::vector<quint64> dead; // bit set: removed row
    qint32 deadCount = 0;
    std::vector<qint32> view;          // handles shown, in row order
    mutable std::vector<qint32> rowOf; // handle -> row, rebuilt on demand
    mutable bool rowOfValid = false;
    int cur = -1;

    // Filter and ordering, by name, so they survive a reopen.
    QString filterField;
    QVariant filterValue;
    bool filterOn = false;
    QString filterExpr;
    QString orderField;
    std::function<bool(int)> rowFilter;

    mutable std::unordered_map<int, dsi::FieldIndex> indexes;

    // Edit buffer.
    std::vector<std::optional<Val>> buf;
    qint32 editHandle = -1;

    // Undo log of the open transaction.
    std::vector<dsi::LogEntry> txLog;
    bool joined = false;

    // Lookup field positions in the source, cached per source generation.
    struct LookupCache {
        quint64 gen = quint64(-1);
        int keyField = -1;
        int srcKey = -1;
        int srcResult = -1;
    };
    mutable std::vector<LookupCache> lookupCache;

    Impl(Dataset *qq, Database &d, const QString &s);
    ~Impl() override;

    bool isDead(qint32 h) const
    {
        return deadCount && (size_t(h) >> 6) < dead.size() && ((dead[size_t(h) >> 6] >> (h & 63)) & 1);
    }
    void setDead(qint32 h, bool on);

    int fieldCount() const { return int(cols.size() + extras.size()); }
    int fieldIndex(const QString &name) const;
    int needField(const QString &name) const;
    bool isColumn(int f) const { return f >= 0 && size_t(f) < cols.size(); }
    // The lookup behind field f (its place in lookups), or -1 when f is not a lookup.
    int lookupOf(int f) const
    {
        const size_t e = size_t(f) - cols.size();
        return f >= 0 && !isColumn(f) && e < extras.size() && extras[e] >= 0 ? extras[e] : -1;
    }

    // The lookup's field positions, or nullptr while it cannot resolve (source closed,
    // a field missing).
    const LookupCache *lookupFields(int li) const;
    CellRef lookupByKey(int li, const CellRef &key) const;
    CellRef lookupCell(qint32 h, int li) const;
    CellRef cell(qint32 h, int f) const;

    // ---- keys and indexes
    Key keyOfCell(int f, const CellRef &c) const;
    Key keyOfHandle(int f, qint32 h) const { return keyOfCell(f, cell(h, f)); }
    dsi::FieldIndex &index(int f) const;
    qint32 firstHandleWith(int f, const CellRef &value) const;
    // Index upkeep for one row; only indexes already built are kept.
    void indexAdd(qint32 h);
    void indexRemove(qint32 h);

    // ---- view
    int cmpHandles(int f, qint32 a, qint32 b) const;
    // Order of the view: the ordering field (binary collation for texts), ties by handle.
    bool lessInView(int f, qint32 a, qint32 b) const
    {
        if (f >= 0) {
            const int r = cmpHandles(f, a, b);
            if (r)
                return r < 0;
        }
        return a < b;
    }
    int orderFieldIndex() const { return orderField.isEmpty() ? -1 : fieldIndex(orderField); }
    // The filter's value as its field takes it (Val() when the field is missing).
    Val filterVal() const;
    Key keyOfVal(int f, const Val &v) const { return keyOfCell(f, dsi::cellOfVal(v)); }
    bool passes(qint32 h) const;
    void rebuildView();
    int rowOfHandle(qint32 h) const;
    // Position where handle h belongs in the view.
    int insertPos(qint32 h) const;
    // Shows a row that passes the filter at its place; returns the row, or -1.
    int showRow(qint32 h);
    void hideRow(int row);
    void setCur(int row);
    void resetView(int keepRow);

    // ---- reading (DatasetRead.cpp)
    void clearRows();
    void load();

    // ---- reading on a worker thread (DatasetBackground.cpp)
    std::unique_ptr<dsi::Loader> loader; // while rows are read
    qint64 expected = 0;                 // rows the table promised
    // Room for the columns' blocks during the read: those reserved at its start, and those a
    // batch widens a column or its texts into (shared: a batch taking over keeps it alive).
    std::shared_ptr<BlockArena> loadArena;
    size_t faultInTurn = 0; // the column whose next pages the next batch faults in
    bool orderPending = false; // rows arrived unordered: order them at the end
    // Takes over what the worker has read: a share at a time (the rest follows through the
    // event loop), or everything up to the end (wait).
    void takeBatches(bool wait);
    void appendBatch(dsi::Batch &b);
    void endLoad();
    void stopLoad();

    // ---- writing (DatasetWrite.cpp)
    void logChange(dsi::LogEntry e);
    void transactionEnded(bool committed) override;
    QString writeError(const QString &what, const DbError &e) const;
    [[noreturn]] void failWrite(const QString &what, const DbError &e) const;
    void needBrowse() const;
    int rowKey = -1; // the table has a usable primary key: -1 not yet asked, 0 no, 1 yes
    void needRowKey();
    QString rowAsRead() const;
    void bindRowAsRead(Statement &st, int first, qint32 h) const;
    void reread(qint32 h);
    // Another clerk's write to a row of this table (server): the row re-read, added or
    // dropped, unless it is the one being edited.
    void rowChangedElsewhere(const QString &changedTable, qint64 id) override;
    qint64 heldId = -1; // the row a form is editing: left as it was read
    // After the values of h changed: shows it where the filter and the ordering put it.
    void placeChanged(qint32 h, int oldRow);
};
