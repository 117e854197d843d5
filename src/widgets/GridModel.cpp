#include "GridModel.h"
#include "GridSort.h"
#include "GridText.h"
#include "data/Conversion.h"
#include "data/DatasetModel.h"
#include "data/DatasetSearch.h"
#include <QDate>
#include <QFont>
#include <QLocale>
#include <QSet>
#include <algorithm>
#include <utility>

GridModel::GridModel(DatasetModel *source, QObject *parent)
    : QAbstractItemModel(parent), source_(source), ds_(source->dataset())
{
    // Resets come through the source model, which follows the Dataset's; single rows come
    // from the Dataset itself, by handle.
    connect(source_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (!resetting_) {
            resetting_ = true;
            beginResetModel();
        }
    });
    connect(source_, &QAbstractItemModel::modelReset, this, &GridModel::onResetDone);
    connect(source_, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    connect(ds_, &Dataset::rowInserted, this, &GridModel::onRowInserted);
    connect(ds_, &Dataset::rowRemoved, this, &GridModel::onRowRemoved);
    connect(ds_, &Dataset::rowChanged, this, &GridModel::onRowChanged);
    columns_ = source_->columnCount();
    connect(ds_, &Dataset::rowsAppended, this, &GridModel::onRowsAppended);
    // Rows placed by a filter or a sort (a search typed meanwhile) once every row and every
    // looked-up name is in.
    ds_->whenLoadedWithSources(this, [this] { onLoadFinished(); });
    connect(ds_, &Dataset::loadProgress, this, [this](qint64, qint64 expected) {
        expected_ = expected;
        // Not twice the rows through doubling. Rows arrive straight into order_ only while
        // nothing is filtered; otherwise every row is placed once the read ends.
        if (unfiltered_ && order_.capacity() < size_t(expected))
            order_.reserve(size_t(expected));
    });
    sortAll();
}

GridModel::~GridModel() = default;

int GridModel::fieldOfColumn(int column) const
{
    return source_->fieldOfColumn(column);
}

FieldType GridModel::fieldType(int column) const
{
    const int f = fieldOfColumn(column);
    return f < 0 ? FieldType::Text : ds_->fieldType(f);
}

QString GridModel::columnTitle(int column) const
{
    return source_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

// ---------------------------------------------------------------- building

void GridModel::onResetDone()
{
    if (!resetting_)
        beginResetModel();
    colFlags_.clear(); // the columns may have changed
    columns_ = source_->columnCount();
    resetting_ = false;
    rebuildAtEnd_ = false;
    pinned_.clear();
    sortAll();
    endResetModel();
}

void GridModel::resetWith(void (GridModel::*step)())
{
    beginResetModel();
    (this->*step)();
    endResetModel();
}

void GridModel::sortAll()
{
    // The old order goes first: the peak memory of a million rows counts.
    order_ = {};
    unfiltered_ = false;
    groups_ = {};
    groupIds_.clear();
    // Start from the rows as the Dataset shows them, so ties keep the Dataset's order.
    const int n = ds_->isOpen() ? ds_->rowCount() : 0;
    all_.clear();
    all_.reserve(n);
    ds_->appendHandles(0, n - 1, all_);

    // Stable passes from the least significant key to the most: the sort column, then the
    // grouped columns from the innermost out.
    if (sortColumn_ >= 0 && !groupCols_.contains(sortColumn_))
        gridSortPass(ds_, all_, fieldOfColumn(sortColumn_), sortOrder_ == Qt::DescendingOrder);
    // Each group pass also numbers the values, so the groups are found without reading a cell.
    groupIds_.resize(size_t(groupCols_.size()));
    for (int i = int(groupCols_.size()) - 1; i >= 0; --i) {
        groupIds_[size_t(i)].assign(size_t(ds_->isOpen() ? ds_->handleCount() : 0), gridNoGroupId);
        gridSortPass(ds_, all_, fieldOfColumn(groupCols_[i]), false, &groupIds_[size_t(i)],
                     i == 0 ? &topIdsInOrder_ : nullptr);
    }
    applyFilters();
}

void GridModel::applyFilters()
{
    if (unfiltered_) {
        all_.swap(order_);
        unfiltered_ = false;
    }
    order_.clear();
    std::vector<GridMatcher> ms;
    for (const auto &f : filters_) {
        const int field = fieldOfColumn(f.first);
        if (field >= 0)
            ms.emplace_back(ds_, field, f.second);
    }
    const bool searching = search_.isActive();
    if (searching) {
        std::vector<int> fields;
        for (const QString &name : DatasetSearch::fieldsFor(*source_, {}))
            fields.push_back(ds_->fieldIndex(name));
        search_.setFields(ds_, fields);
        search_.beginPass();
    }
    if (ms.empty() && !searching) {
        order_.swap(all_);
        all_ = {};
        unfiltered_ = true;
    } else {
        order_.reserve(all_.size());
        // The outer level's numbers follow the rows kept.
        const bool numbered = topIdsInOrder_.size() == all_.size();
        size_t kept = 0;
        for (size_t i = 0; i < all_.size(); ++i) {
            const int32_t h = all_[i];
            bool ok = true;
            for (const auto &m : ms)
                if (!m.pass(ds_->cell(h, m.field()))) {
                    ok = false;
                    break;
                }
            if (ok && searching)
                ok = search_.matchesRow(h);
            // A row the user has just inserted stays in view until the filters change.
            if (ok || (!pinned_.empty() && std::find(pinned_.begin(), pinned_.end(), h) != pinned_.end())) {
                order_.push_back(h);
                if (numbered)
                    topIdsInOrder_[kept++] = topIdsInOrder_[i];
            }
        }
        order_.shrink_to_fit();
        topIdsInOrder_.setSize(numbered ? kept : 0);
    }
    buildGroups();
}

void GridModel::buildGroups()
{
    groups_.clear();
    topGroups_ = 0;
    leafStart_ = 0;
    const int depth = int(groupCols_.size());
    // Valid only for the order the sort just made.
    const PodVec<uint32_t> topIds = std::move(topIdsInOrder_);
    if (depth == 0) {
        groups_ = {}; // the room of an earlier grouping too
        return;
    }
    // Room for the most groups there can be, at once: only the part written is ever touched
    // (a block this size is mapped fresh), where growing by doubling would copy, and hold the
    // old and the new block together, every time.
    groups_.reserve(order_.size() * size_t(depth));
    std::vector<int> fields;
    std::vector<bool> calcs;
    for (int c : groupCols_) {
        fields.push_back(fieldOfColumn(c));
        calcs.push_back(fields.back() >= 0 && ds_->fieldKind(fields.back()) == FieldKind::Calculated);
    }
    // Runs of equal values within [begin, end) at one level become that level's groups. The
    // numbers the grouping pass gave the values tell them apart without reading a cell; a
    // row without one (written since) is compared by value.
    auto split = [&](int level, int32_t begin, int32_t end, int32_t parent) {
        const int field = fields[level];
        const PodVec<uint32_t> &ids = groupIds_[size_t(level)];
        // The number of the value at a place: in the order's own sequence when the sort just
        // gave it, else by handle.
        const bool inOrder = level == 0 && topIds.size() == order_.size();
        auto idAt = [&](int32_t p) {
            if (inOrder)
                return topIds[size_t(p)];
            const size_t h = size_t(order_[size_t(p)]);
            return h < ids.size() ? ids[h] : gridNoGroupId;
        };
        int32_t count = 0;
        auto close = [&](int32_t from, int32_t to) {
            Group g;
            g.begin = from;
            g.end = to;
            g.parent = parent;
            g.level = level;
            g.rowInParent = count++;
            groups_.push_back(g);
        };
        if (field < 0) {
            if (begin < end)
                close(begin, end);
            return count;
        }
        int32_t start = begin;
        uint32_t startId = begin < end ? idAt(begin) : gridNoGroupId;
        for (int32_t p = begin + 1; p < end; ++p) {
            const uint32_t id = idAt(p);
            if (id != gridNoGroupId && startId != gridNoGroupId
                    ? id != startId
                    : !sameGroup(level, field, calcs[level], order_[size_t(start)], order_[size_t(p)])) {
                close(start, p);
                start = p;
                startId = id;
            }
        }
        if (begin < end)
            close(start, end);
        return count;
    };
    topGroups_ = split(0, 0, int32_t(order_.size()), -1);
    size_t levelStart = 0, levelEnd = groups_.size();
    for (int level = 1; level < depth; ++level) {
        for (size_t g = levelStart; g < levelEnd; ++g) {
            const int32_t first = int32_t(groups_.size());
            const int32_t n = split(level, groups_[g].begin, groups_[g].end, int32_t(g));
            groups_[g].firstChild = first;
            groups_[g].childCount = n;
        }
        levelStart = levelEnd;
        levelEnd = groups_.size();
    }
    leafStart_ = int32_t(levelStart);
}

bool GridModel::sameGroup(int level, int field, bool calc, int32_t a, int32_t b) const
{
    const PodVec<uint32_t> &ids = groupIds_[size_t(level)];
    const uint32_t ia = size_t(a) < ids.size() ? ids[size_t(a)] : gridNoGroupId;
    const uint32_t ib = size_t(b) < ids.size() ? ids[size_t(b)] : gridNoGroupId;
    if (ia != gridNoGroupId && ib != gridNoGroupId)
        return ia == ib;
    return gridSameValue(ds_->cell(a, field), ds_->cell(b, field), calc);
}

void GridModel::forgetGroupIds(int32_t handle)
{
    for (auto &ids : groupIds_)
        if (size_t(handle) < ids.size())
            ids[size_t(handle)] = gridNoGroupId;
}

// ---------------------------------------------------------------- settings

void GridModel::sortBy(int column, Qt::SortOrder order)
{
    sortColumn_ = column;
    sortOrder_ = order;
    if (!groupCols_.isEmpty() || resetting_) {
        resetWith(&GridModel::sortAll);
        return;
    }
    // Without groups a sort only reorders the rows: the view keeps one item per position (no
    // layout of a million rows), and the current cell, the selection and an open editor
    // follow their records.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> handles;
    for (const QModelIndex &i : before)
        handles.push_back(handleOf(i));
    const size_t shown = order_.size();
    sortAll();
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i)
        after << (handles[size_t(i)] >= 0 ? indexOfHandle(handles[size_t(i)], before[i].column()) : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, order_.size() == shown ? QAbstractItemModel::VerticalSortHint
                                                  : QAbstractItemModel::NoLayoutChangeHint);
}

void GridModel::setGroupColumns(const QList<int> &columns)
{
    groupCols_ = columns;
    resetWith(&GridModel::sortAll);
    emit groupingChanged();
}

void GridModel::addGroupColumn(int column, int position)
{
    QList<int> cols = groupCols_;
    cols.removeAll(column);
    if (position < 0 || position > cols.size())
        position = int(cols.size());
    cols.insert(position, column);
    setGroupColumns(cols);
}

void GridModel::removeGroupColumn(int column)
{
    QList<int> cols = groupCols_;
    if (cols.removeAll(column))
        setGroupColumns(cols);
}

void GridModel::setFilter(int column, const GridFilter &f)
{
    for (int i = 0; i < filters_.size(); ++i)
        if (filters_[i].first == column) {
            filters_.removeAt(i);
            break;
        }
    if (!f.isPassAll())
        filters_.append({column, f});
    pinned_.clear();
    resetWith(&GridModel::applyFilters);
    emit headerDataChanged(Qt::Horizontal, column, column);
    emit filtersChanged();
}

void GridModel::clearFilter(int column)
{
    setFilter(column, GridFilter{true, true, {}});
}

void GridModel::clearFilters()
{
    filters_.clear();
    pinned_.clear();
    resetWith(&GridModel::applyFilters);
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    emit filtersChanged();
}

bool GridModel::isFiltered(int column) const
{
    for (const auto &f : filters_)
        if (f.first == column)
            return true;
    return false;
}

GridFilter GridModel::filter(int column) const
{
    for (const auto &f : filters_)
        if (f.first == column)
            return f.second;
    return GridFilter{true, true, {}};
}

GridDistinct GridModel::distinct(int column) const
{
    return gridDistinct(ds_, fieldOfColumn(column), everyRow());
}

std::vector<char> GridModel::passes(int column, const GridDistinct &values) const
{
    std::vector<char> out(values.size(), 1);
    const int field = fieldOfColumn(column);
    if (field < 0 || !isFiltered(column))
        return out;
    const GridMatcher m(ds_, field, filter(column));
    for (size_t i = 0; i < values.size(); ++i)
        out[i] = m.pass(values.at(i));
    return out;
}

bool GridModel::passesNull(int column) const
{
    return !isFiltered(column) || filter(column).nulls;
}

QString GridModel::formatCell(const CellRef &c) const
{
    return conv::formatCell(c);
}

// ---------------------------------------------------------------- indexes

int GridModel::groupOf(const QModelIndex &index) const
{
    const quintptr id = index.internalId();
    return id == 0 ? index.row() : groups_[id - 1].firstChild + index.row();
}

bool GridModel::isGroupIndex(const QModelIndex &index) const
{
    if (!index.isValid() || groupCols_.isEmpty())
        return false;
    const quintptr id = index.internalId();
    return id == 0 || groups_[id - 1].level < groupCols_.size() - 1;
}

int GridModel::handleOf(const QModelIndex &index) const
{
    if (!index.isValid() || isGroupIndex(index))
        return -1;
    const quintptr id = index.internalId();
    const size_t pos = id == 0 ? size_t(index.row()) : size_t(groups_[id - 1].begin + index.row());
    return pos < order_.size() ? order_[pos] : -1;
}

int32_t GridModel::positionOf(int32_t handle) const
{
    if (size_t(lastPosition_) < order_.size() && order_[size_t(lastPosition_)] == handle)
        return lastPosition_;
    // A row in its place among the others is found by halving the order: some twenty
    // comparisons for millions of rows, where a walk through them takes milliseconds.
    if (handle >= 0 && !order_.empty()) {
        size_t lo = 0, hi = order_.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (compareRows(order_[mid], handle) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < order_.size() && order_[lo] == handle) {
            lastPosition_ = int32_t(lo);
            return lastPosition_;
        }
    }
    // Not in its place (its values just changed, or it was added at the end of a sorted
    // grid): from the end, where a row just inserted into a grid without groups is.
    const auto it = std::find(order_.rbegin(), order_.rend(), handle);
    if (it == order_.rend())
        return -1;
    lastPosition_ = int32_t(order_.rend() - it) - 1;
    return lastPosition_;
}

QModelIndex GridModel::indexOfHandle(int handle, int column) const
{
    const int32_t pos = positionOf(handle);
    if (pos < 0)
        return {};
    if (groupCols_.isEmpty())
        return createIndex(pos, column, quintptr(0));
    // The leaf groups are the last level, in order of their ranges.
    const auto first = groups_.begin() + leafStart_;
    auto g = std::upper_bound(first, groups_.end(), pos, [](int32_t p, const Group &gr) { return p < gr.begin; });
    --g;
    return createIndex(pos - g->begin, column, quintptr(g - groups_.begin()) + 1);
}

QModelIndex GridModel::groupIndex(int g) const
{
    if (g < 0 || g >= int(groups_.size()))
        return {};
    const Group &gr = groups_[g];
    return createIndex(gr.rowInParent, 0, quintptr(gr.parent + 1));
}

int GridModel::groupLevel(const QModelIndex &index) const
{
    return isGroupIndex(index) ? groups_[groupOf(index)].level : -1;
}

int GridModel::groupColumnOf(const QModelIndex &index) const
{
    return isGroupIndex(index) ? groupCols_[groups_[groupOf(index)].level] : -1;
}

int GridModel::groupRowCount(const QModelIndex &index) const
{
    if (!isGroupIndex(index))
        return 0;
    const Group &g = groups_[groupOf(index)];
    return g.end - g.begin;
}

QString GridModel::groupValueText(const QModelIndex &index) const
{
    if (!isGroupIndex(index))
        return {};
    const Group &g = groups_[groupOf(index)];
    const int column = groupCols_[g.level];
    QString v;
    if (g.begin < g.end)
        v = source_->data(sourceIndex(order_[g.begin], column), Qt::DisplayRole).toString();
    return v.isEmpty() ? gridText("FilterEmpty") : v;
}

QString GridModel::groupText(const QModelIndex &index) const
{
    if (!isGroupIndex(index))
        return {};
    return gridText("GroupRow", QStringLiteral("%1: %2 (%3)"))
        .arg(columnTitle(groupColumnOf(index)), groupValueText(index), QString::number(groupRowCount(index)));
}

QString GridModel::groupPath(const QModelIndex &index) const
{
    if (!isGroupIndex(index))
        return {};
    QStringList parts;
    for (int g = groupOf(index); g >= 0; g = groups_[g].parent) {
        const Group &gr = groups_[g];
        parts.prepend(
            gr.begin < gr.end
                ? source_->data(sourceIndex(order_[gr.begin], groupCols_[gr.level]), Qt::DisplayRole).toString()
                : QString());
    }
    return parts.join(QChar(0x1f));
}

QModelIndex GridModel::sourceIndex(int handle, int column) const
{
    const int row = ds_->rowOfHandle(handle);
    return row < 0 ? QModelIndex() : source_->index(row, column);
}

qint64 GridModel::memoryUsage() const
{
    qint64 ids = 0;
    for (const auto &v : groupIds_)
        ids += qint64(v.capacity()) * 4;
    // The groups' room beyond those written was never touched (see buildGroups).
    return qint64(all_.capacity() + order_.capacity()) * 4 + qint64(groups_.size()) * qint64(sizeof(Group)) + ids;
}

QModelIndex GridModel::index(int row, int column, const QModelIndex &parent) const
{
    // Views ask for row 0 of an empty model too (uniform row heights).
    if (!parent.isValid() && groupCols_.isEmpty()) // every row, while the view lays them out
        return size_t(row) < order_.size() && size_t(column) < size_t(columns_) ? createIndex(row, column, quintptr(0))
                                                                                : QModelIndex();
    if (row < 0 || column < 0 || column >= columnCount() || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    if (!isGroupIndex(parent))
        return {};
    return createIndex(row, column, quintptr(groupOf(parent)) + 1);
}

QModelIndex GridModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    const Group &g = groups_[child.internalId() - 1];
    return createIndex(g.rowInParent, 0, quintptr(g.parent + 1));
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return groupCols_.isEmpty() ? int(order_.size()) : topGroups_;
    if (parent.column() != 0 || !isGroupIndex(parent))
        return 0;
    const Group &g = groups_[groupOf(parent)];
    return g.level < groupCols_.size() - 1 ? g.childCount : g.end - g.begin;
}

int GridModel::columnCount(const QModelIndex &) const
{
    return columns_;
}

bool GridModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return rowCount() > 0;
    return isGroupIndex(parent) && parent.column() == 0;
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (isGroupIndex(index)) {
        if (role == Qt::DisplayRole)
            return groupText(index);
        if (role == Qt::FontRole) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    }
    const int h = handleOf(index);
    if (h < 0 || !ds_->isLive(h))
        return {};
    return source_->data(sourceIndex(h, index.column()), role);
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal)
        return {};
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    if (role == GridFilteredRole)
        return isFiltered(section);
    if (role == Qt::FontRole && isFiltered(section)) {
        QFont f;
        f.setBold(true);
        return f;
    }
    return source_->headerData(section, o, role);
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    // The tree view asks twice for every row while laying out a million of them; a
    // DatasetModel's flags depend on the column only, so they are asked once per column and
    // rows without groups take the short way.
    const bool flat = groupCols_.isEmpty();
    if (flat && size_t(index.column()) < colFlags_.size() && colFlags_[size_t(index.column())] >= 0 &&
        size_t(index.row()) < order_.size() && index.model() == this)
        return Qt::ItemFlags(colFlags_[size_t(index.column())]) | Qt::ItemNeverHasChildren;
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (!flat && isGroupIndex(index))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int h = flat ? (size_t(index.row()) < order_.size() ? order_[size_t(index.row())] : -1) : handleOf(index);
    if (h < 0)
        return Qt::NoItemFlags;
    const size_t c = size_t(index.column());
    const size_t columns = size_t(columnCount());
    if (colFlags_.size() != columns)
        colFlags_.assign(columns, -1);
    if (colFlags_[c] < 0)
        colFlags_[c] = int(source_->flags(sourceIndex(h, index.column())));
    const Qt::ItemFlags fl = Qt::ItemFlags(colFlags_[c]) | Qt::ItemNeverHasChildren;
    return ds_->isLoading() ? fl & ~Qt::ItemIsEditable : fl; // edits wait for every row
}

bool GridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int h = handleOf(index);
    if (h < 0)
        return false;
    const QModelIndex si = sourceIndex(h, index.column());
    return si.isValid() && source_->setData(si, value, role);
}
