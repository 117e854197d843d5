/*
 * Turns places in the view into model indexes and back through a list of runs, each a stretch of
 * consecutive rows under one parent. Opening, closing or changing the model only clears valid_;
 * the next query that needs the runs has ensure() walk the groups and rebuild them. While the list
 * is empty, places are top-level row numbers and the queries go straight to the model. Open groups
 * are kept as persistent indexes, the runs as plain ones.
 */
#include "GridRows.h"
#include "GridModel.h"
#include <algorithm>
#include <functional>

namespace
{
// A row of the model by its parent and number: column 0's internal id and row (the grid's
// model tells its indexes apart by these), -1 for the top level.
qint64 keyOf(const QModelIndex &i)
{
    // The low 32 bits of the id go in the upper half and the row in the lower: id 3, row 5 gives 3
    // * 2^32 + 5.
    return i.isValid() ? qint64((quint64(i.internalId()) << 32) | quint32(i.row())) : -1;
}
} // namespace

void GridRows::setModel(QAbstractItemModel *model, GridModel *grouped)
{
    model_ = model;
    grid_ = grouped;
    closeAll();
}

bool GridRows::isOpen(const QModelIndex &group) const
{
    const QPersistentModelIndex i(group);
    // The listed set changes meaning with the mode: exceptions after openAll(), the open groups
    // themselves otherwise.
    return allOpen_ ? !closedOfAll_.contains(i) : opened_.contains(i);
}

void GridRows::setOpen(const QModelIndex &group, bool open)
{
    const QPersistentModelIndex i(group);
    if (allOpen_ && open)
        closedOfAll_.remove(i);
    else if (allOpen_)
        closedOfAll_.insert(i);
    else if (open)
        opened_.insert(i);
    else
        opened_.remove(i);
    valid_ = false;
}

void GridRows::openAll()
{
    closeAll();
    allOpen_ = true;
}

void GridRows::closeAll()
{
    allOpen_ = false;
    opened_.clear();
    closedOfAll_.clear();
    valid_ = false;
}

bool GridRows::anyOpen() const
{
    ensure();
    return !runs_.empty();
}

void GridRows::ensure() const
{
    if (valid_)
        return;
    // Set before the work, so that the early return below also counts as an answer and is not
    // tried again.
    valid_ = true;
    runs_.clear();
    runsOf_.clear();
    GridModel *m = grid_;
    const QSet<QPersistentModelIndex> &listed = allOpen_ ? closedOfAll_ : opened_;
    bool any = allOpen_;
    for (const QPersistentModelIndex &p : listed)
        any = any || p.isValid();
    if (!m || !m->isGrouped() || !any) {
        runs_.shrink_to_fit();
        return;
    }
    // After openAll() every group is open but those listed; otherwise only those listed,
    // by their parent, in order.
    QSet<qint64> listedKeys;
    QHash<qint64, std::vector<int>> openRows;
    for (const QPersistentModelIndex &p : listed) {
        if (!p.isValid())
            continue;
        listedKeys.insert(keyOf(p));
        if (!allOpen_)
            openRows[keyOf(p.parent())].push_back(p.row());
    }
    // A QSet has no order, and the walk needs rising rows, as each run starts where the last one
    // ended.
    for (std::vector<int> &rows : openRows)
        std::sort(rows.begin(), rows.end());
    int start = 0;
    std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int level) {
        const int n = m->rowCount(parent);
        auto run = [&](int first, int last) {
            if (last < first)
                return;
            runsOf_[keyOf(parent)].push_back(int(runs_.size()));
            // The parent is a plain index, good only until the model changes; hence changed() must
            // be called then.
            runs_.push_back(Run{parent, first, last - first + 1, level, start});
            start += last - first + 1;
        };
        int from = 0;
        // Only the first child is tested: the children of one parent are taken to be all groups or
        // all rows.
        if (n > 0 && m->isGroupIndex(m->index(0, 0, parent))) {
            if (allOpen_) {
                for (int r = 0; r < n; ++r) {
                    const QModelIndex g = m->index(r, 0, parent);
                    // A closed group does not end the run: from stays put, so it shows as one row
                    // among its neighbours.
                    if (listedKeys.contains(keyOf(g)))
                        continue;
                    run(from, r);
                    walk(g, level + 1);
                    from = r + 1;
                }
            } else if (auto it = openRows.constFind(keyOf(parent)); it != openRows.cend()) {
                for (int r : *it) {
                    if (r >= n)
                        continue;
                    // The run ends with the open group's own row, so its children follow it. Three
                    // closed groups with the second opened, holding two rows, give runs starting
                    // at 0 (two groups), 2 (its rows) and 4 (the third group).
                    run(from, r);
                    walk(m->index(r, 0, parent), level + 1);
                    from = r + 1;
                }
            }
        }
        // Rows after the last open group; empty, and so dropped, when that group is the parent's
        // last row.
        run(from, n - 1);
    };
    walk(QModelIndex(), 0);
}

int GridRows::count() const
{
    if (!model_)
        return 0;
    ensure();
    return runs_.empty() ? model_->rowCount() : runs_.back().start + runs_.back().count;
}

const GridRows::Run *GridRows::runAt(int row) const
{
    ensure();
    if (runs_.empty())
        return nullptr;
    // The first run starting beyond row, then one back: with starts 0, 2 and 4, place 3 falls in
    // the run at 2.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), row, [](int v, const Run &r) { return v < r.start; });
    return it == runs_.begin() ? nullptr : &*(it - 1);
}

QModelIndex GridRows::index(int row, int column) const
{
    if (!model_ || row < 0)
        return {};
    if (const Run *r = runAt(row))
        return model_->index(r->first + (row - r->start), column, r->parent);
    return model_->index(row, column);
}

int GridRows::level(int row) const
{
    const Run *r = runAt(row);
    return r ? r->level : 0;
}

int GridRows::rowOf(const QModelIndex &index) const
{
    if (!model_ || !index.isValid() || index.model() != model_)
        return -1;
    ensure();
    const QModelIndex parent = index.parent();
    if (runs_.empty())
        return parent.isValid() || index.row() >= model_->rowCount() ? -1 : index.row();
    const auto it = runsOf_.constFind(keyOf(parent));
    if (it == runsOf_.cend())
        return -1; // its group is closed, or one around it
    // The runs of one parent, in order of their rows.
    const std::vector<int> &list = *it;
    const auto r = std::upper_bound(list.begin(), list.end(), index.row(),
                                    [this](int row, int k) { return row < runs_[size_t(k)].first; });
    if (r == list.begin())
        return -1;
    const Run &run = runs_[size_t(*(r - 1))];
    return index.row() < run.first + run.count ? run.start + (index.row() - run.first) : -1;
}
