// The grid's rows kept in step with the Dataset one change at a time: a row inserted,
// removed or changed is placed among the shown rows and groups without sorting or grouping
// the rest, and rows read in the background are shown as they arrive.
#include "GridModel.h"
#include "GridSort.h"
#include "data/DatasetModel.h"
#include <algorithm>

// ---------------------------------------------------------------- single rows

// One row placed, removed or moved among the groups without sorting or grouping the rest:
// a binary search for its place in the order, one group's rows changed, the ranges of the
// groups after it shifted.

namespace
{

// A row into an order of a million: room for a few more at a time, not twice the rows.
void insertWithSlack(std::vector<int32_t> &v, std::vector<int32_t>::iterator at, int32_t value)
{
    if (v.size() == v.capacity()) {
        const auto i = at - v.begin();
        v.reserve(v.size() + v.size() / 256 + 64);
        at = v.begin() + i;
    }
    v.insert(at, value);
}

} // namespace

int GridModel::compareRows(int32_t a, int32_t b) const
{
    auto byColumn = [&](int column) {
        const int field = fieldOfColumn(column);
        return field < 0 ? 0 : compareCells(ds_->cell(a, field), ds_->cell(b, field));
    };
    for (int c : groupCols_)
        if (const int r = byColumn(c))
            return r;
    if (sortColumn_ >= 0 && !groupCols_.contains(sortColumn_))
        if (const int r = byColumn(sortColumn_))
            return sortOrder_ == Qt::DescendingOrder ? -r : r;
    // Ties keep the Dataset's order.
    const int ra = ds_->rowOfHandle(a), rb = ds_->rowOfHandle(b);
    return ra < rb ? -1 : ra > rb ? 1 : 0;
}

int32_t GridModel::leafGroupFor(int32_t handle) const
{
    // Level by level, the group holding the row's value among its parent's children (sorted
    // by value): a binary search comparing with each group's first row.
    int32_t first = 0, count = topGroups_;
    int32_t g = -1;
    for (int level = 0; level < groupCols_.size(); ++level) {
        const int field = fieldOfColumn(groupCols_[level]);
        if (field < 0)
            return -1;
        const CellRef v = ds_->cell(handle, field);
        int32_t lo = first, hi = first + count;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const Group &gr = groups_[size_t(mid)];
            const int c = gr.begin < gr.end ? compareCells(ds_->cell(order_[size_t(gr.begin)], field), v) : 1;
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo >= first + count)
            return -1;
        const Group &gr = groups_[size_t(lo)];
        if (gr.begin >= gr.end || compareCells(ds_->cell(order_[size_t(gr.begin)], field), v) != 0)
            return -1;
        g = lo;
        first = gr.firstChild;
        count = gr.childCount;
    }
    return g;
}

void GridModel::shiftGroups(int32_t leaf, int32_t pos, int32_t delta)
{
    std::vector<char> holds(groups_.size(), 0);
    for (int32_t g = leaf; g >= 0; g = groups_[size_t(g)].parent)
        holds[size_t(g)] = 1;
    for (size_t g = 0; g < groups_.size(); ++g) {
        Group &gr = groups_[g];
        if (holds[g]) {
            gr.end += delta;
        } else if (gr.begin > pos || (delta > 0 && gr.begin == pos)) {
            gr.begin += delta;
            gr.end += delta;
        }
    }
}

void GridModel::groupCountsChanged(int32_t leaf)
{
    // The wording "column: value (N)" of the group and its parents.
    for (int32_t g = leaf; g >= 0; g = groups_[size_t(g)].parent) {
        const QModelIndex i = groupIndex(g);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }
}

bool GridModel::placeRow(int32_t handle)
{
    const int32_t leaf = leafGroupFor(handle);
    if (leaf < 0)
        return false; // a value no group holds yet
    const auto less = rowLess();
    const auto ot = std::upper_bound(order_.begin(), order_.end(), handle, less);
    const int32_t pos = int32_t(ot - order_.begin());
    const Group &gr = groups_[size_t(leaf)];
    if (pos < gr.begin || pos > gr.end)
        return false;
    beginInsertRows(groupIndex(leaf), pos - gr.begin, pos - gr.begin);
    if (!unfiltered_)
        insertWithSlack(all_, std::upper_bound(all_.begin(), all_.end(), handle, less), handle);
    insertWithSlack(order_, ot, handle);
    lastPosition_ = pos;
    shiftGroups(leaf, pos, 1);
    endInsertRows();
    groupCountsChanged(leaf);
    return true;
}

bool GridModel::takeRow(int32_t handle)
{
    const int32_t pos = positionOf(handle);
    if (pos < 0)
        return false;
    const auto ot = order_.begin() + pos;
    const QModelIndex idx = indexOfHandle(handle);
    const int32_t leaf = int32_t(idx.internalId()) - 1;
    const Group &gr = groups_[size_t(leaf)];
    if (gr.end - gr.begin < 2)
        return false; // the group would be left empty
    beginRemoveRows(idx.parent(), idx.row(), idx.row());
    order_.erase(ot);
    if (!unfiltered_)
        all_.erase(std::find(all_.begin(), all_.end(), handle));
    shiftGroups(leaf, pos, -1);
    endRemoveRows();
    groupCountsChanged(leaf);
    return true;
}

bool GridModel::moveRow(int32_t handle)
{
    const int32_t from = positionOf(handle);
    if (from < 0)
        return false;
    const int32_t oldLeaf = int32_t(indexOfHandle(handle).internalId()) - 1;
    if (oldLeaf < 0)
        return false;
    const Group old = groups_[size_t(oldLeaf)];
    if (old.end - old.begin < 2)
        return false; // the group would be left empty
    // Its new group and place are found as if it were out: a row of its old group stands in
    // for it meanwhile, so that group still shows its own value first and the order stays
    // sorted.
    const int32_t standIn = order_[size_t(from + 1 < old.end ? from + 1 : from - 1)];
    order_[size_t(from)] = standIn;
    const int32_t leaf = leafGroupFor(handle);
    const auto less = rowLess();
    int32_t to = int32_t(std::upper_bound(order_.begin(), order_.end(), handle, less) - order_.begin());
    order_[size_t(from)] = handle;
    if (!less(handle, standIn))
        --to; // the stand-in counted before it: the place among the others, without it
    if (leaf < 0 || leaf == oldLeaf)
        return false;
    // The new group's range among the others, without the row.
    const Group &gr = groups_[size_t(leaf)];
    const int32_t begin = gr.begin - (gr.begin > from ? 1 : 0), end = gr.end - (gr.end > from ? 1 : 0);
    if (to < begin || to > end)
        return false;
    if (!beginMoveRows(groupIndex(oldLeaf), from - old.begin, from - old.begin, groupIndex(leaf), to - begin))
        return false;
    // Only the rows between its old and new places shift.
    const auto at = order_.begin();
    if (to > from)
        std::rotate(at + from, at + from + 1, at + to + 1);
    else
        std::rotate(at + to, at + from, at + from + 1);
    if (!unfiltered_) {
        all_.erase(std::find(all_.begin(), all_.end(), handle));
        insertWithSlack(all_, std::upper_bound(all_.begin(), all_.end(), handle, less), handle);
    }
    lastPosition_ = to;
    shiftGroups(oldLeaf, from, -1);
    shiftGroups(leaf, to, 1);
    endMoveRows();
    groupCountsChanged(oldLeaf);
    groupCountsChanged(leaf);
    return true;
}

// A change of groups the quick way cannot make (a group appears or empties): the order is
// kept, only the groups are built again.
void GridModel::regroupWith(int32_t handle, bool present)
{
    beginResetModel();
    all_.erase(std::remove(all_.begin(), all_.end(), handle), all_.end());
    order_.erase(std::remove(order_.begin(), order_.end(), handle), order_.end());
    if (present) {
        const auto less = rowLess();
        if (!unfiltered_)
            insertWithSlack(all_, std::upper_bound(all_.begin(), all_.end(), handle, less), handle);
        insertWithSlack(order_, std::upper_bound(order_.begin(), order_.end(), handle, less), handle);
    }
    buildGroups();
    endResetModel();
}

void GridModel::onRowInserted(int, int handle)
{
    search_.forgetRow(handle);
    if (groupCols_.isEmpty()) {
        const int pos = int(order_.size());
        beginInsertRows({}, pos, pos);
        if (!unfiltered_)
            insertWithSlack(all_, all_.end(), handle);
        insertWithSlack(order_, order_.end(), handle);
        endInsertRows();
        return;
    }
    // The new row takes its place among the groups, shown whatever the filters.
    forgetGroupIds(handle);
    pinned_.push_back(handle);
    if (!placeRow(handle))
        regroupWith(handle, true);
}

void GridModel::onRowRemoved(int, int handle)
{
    pinned_.erase(std::remove(pinned_.begin(), pinned_.end(), handle), pinned_.end());
    const int32_t pos = positionOf(handle);
    if (pos < 0) {
        all_.erase(std::remove(all_.begin(), all_.end(), handle), all_.end());
        return;
    }
    if (groupCols_.isEmpty()) {
        beginRemoveRows({}, pos, pos);
        order_.erase(order_.begin() + pos);
        all_.erase(std::remove(all_.begin(), all_.end(), handle), all_.end());
        endRemoveRows();
        return;
    }
    if (!takeRow(handle))
        regroupWith(handle, false);
}

void GridModel::onRowChanged(int, int handle)
{
    search_.forgetRow(handle);
    const QModelIndex idx = indexOfHandle(handle);
    if (!idx.isValid())
        return;
    if (!groupCols_.isEmpty()) {
        forgetGroupIds(handle); // its values may have changed
        // Still in the same groups (compared with another row of each of them)? Otherwise
        // the row moves to the group of its new value, shown whatever the filters.
        const int pos = positionOf(handle);
        bool same = true;
        for (int32_t g = int32_t(idx.internalId()) - 1; g >= 0 && same; g = groups_[g].parent) {
            const Group &gr = groups_[g];
            if (gr.end - gr.begin < 2) {
                same = false;
                break;
            }
            const int other = gr.begin == pos ? gr.begin + 1 : gr.begin;
            const int field = fieldOfColumn(groupCols_[gr.level]);
            same = field >= 0 && gridSameValue(ds_->cell(handle, field), ds_->cell(order_[other], field),
                                               ds_->fieldKind(field) == FieldKind::Calculated);
        }
        if (!same) {
            pinned_.push_back(handle);
            if (!moveRow(handle) && (!takeRow(handle) || !placeRow(handle)))
                regroupWith(handle, true);
            return;
        }
    }
    emit dataChanged(idx.siblingAtColumn(0), idx.siblingAtColumn(columnCount() - 1));
}

// ---------------------------------------------------------------- rows read in the background

// While the Dataset reads, the grid offers no sorting, grouping or filtering; rows that
// arrive under one set before (in code) are ordered with the others at the end.
void GridModel::onRowsAppended(int first, int last)
{
    if (!groupCols_.isEmpty() || sortColumn_ >= 0 || !filters_.isEmpty() || search_.isActive() || !unfiltered_) {
        rebuildAtEnd_ = true;
        return;
    }
    // Shown as they arrive, at the end of the one list of rows: the grid's view adds rows
    // appended at the end without laying out the others again.
    if (last < first)
        return;
    const int shown = int(order_.size());
    beginInsertRows({}, shown, shown + (last - first));
    ds_->appendHandles(first, last, order_);
    endInsertRows();
}

void GridModel::onLoadFinished()
{
    if (rebuildAtEnd_) {
        rebuildAtEnd_ = false;
        resetWith(&GridModel::sortAll);
    }
}
