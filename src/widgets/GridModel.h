#pragma once
// The grid's model: the rows of a DatasetModel sorted, filtered by column values and
// grouped into nested groups. It keeps only handles of the Dataset (4 bytes per row for the
// full order, 4 for the filtered one) and computes with the Dataset's typed cells, so a
// million rows sort, group and filter in a fraction of a second.
//
// Indexes: flat, every top-level index is a row. Grouped, the top level holds the groups of
// the first grouped column, each group holds the groups of the next one, and the groups of
// the last grouped column hold the rows. internalId is 0 at the top level and g + 1 under
// group g.
#include "GridFilter.h"
#include "data/Dataset.h"
#include "data/PodVec.h"
#include "data/TextSearch.h"
#include <QAbstractItemModel>
#include <QList>
#include <QVariantList>
#include <cstdint>
#include <vector>

class DatasetModel;

class GridModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit GridModel(DatasetModel *source, QObject *parent = nullptr);
    ~GridModel() override;

    DatasetModel *sourceModel() const { return source_; }
    Dataset *dataset() const { return ds_; }
    int fieldOfColumn(int column) const;
    FieldType fieldType(int column) const;
    QString columnTitle(int column) const;

    // ---- sorting: one column (-1: the Dataset's order); groups are always ascending
    void sortBy(int column, Qt::SortOrder order = Qt::AscendingOrder);
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }
    void sort(int column, Qt::SortOrder order) override { sortBy(column, order); }

    // ---- grouping: nested in list order
    void setGroupColumns(const QList<int> &columns);
    QList<int> groupColumns() const { return groupCols_; }
    void addGroupColumn(int column, int position = -1);
    void removeGroupColumn(int column);
    bool isGrouped() const { return !groupCols_.isEmpty(); }

    // ---- value filters; filters of several columns combine (AND)
    void setFilter(int column, const GridFilter &f);
    void clearFilter(int column);
    void clearFilters();
    bool isFiltered(int column) const;
    GridFilter filter(int column) const;
    // The column's distinct values over the rows, as the filter pop-up lists them.
    GridDistinct distinct(int column) const;
    // For each of those values, whether the column's filter lets it pass; and for NULL.
    std::vector<char> passes(int column, const GridDistinct &values) const;
    bool passesNull(int column) const;

    // ---- search: only rows whose text in some shown text column contains `text`, letter
    // case and accents aside; on top of the value filters
    void setSearchText(const QString &text);
    QString searchText() const { return search_.needle(); }
    // A cell as the grid shows it (dates dd/MM/yyyy; everything else as stored).
    QString formatCell(const CellRef &c) const;

    // ---- rows and groups
    bool isGroupIndex(const QModelIndex &index) const;
    int handleOf(const QModelIndex &index) const;                // -1 for a group or an invalid index
    QModelIndex indexOfHandle(int handle, int column = 0) const; // invalid when not shown
    int rowsShown() const { return int(order_.size()); }         // rows that pass the filters
    qint64 rowsExpected() const { return expected_; }            // while rows are read in the background
    // A group: its level (0 outermost), its column, how many rows it holds, and its wording
    // "column: value (N)".
    int groupLevel(const QModelIndex &index) const;
    int groupColumnOf(const QModelIndex &index) const;
    int groupRowCount(const QModelIndex &index) const;
    QString groupValueText(const QModelIndex &index) const;
    QString groupText(const QModelIndex &index) const;
    // A key naming a group by its values from the outermost level down; the view uses it
    // to expand the same groups again after the model is rebuilt.
    QString groupPath(const QModelIndex &index) const;
    QModelIndex groupIndex(int g) const;
    int groupCount() const { return int(groups_.size()); }

    // Bytes this layer holds for the rows (orders, groups and their numbers), for the benchmarks.
    qint64 memoryUsage() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    // Column 0 of a top-level row (a row, or a group when grouped) known to be there.
    QModelIndex topIndex(int row) const { return createIndex(row, 0, quintptr(0)); }
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void filtersChanged();
    void groupingChanged();

private:
    struct Group {
        int32_t begin = 0, end = 0; // range in order_
        int32_t parent = -1;        // -1: top level
        int32_t firstChild = 0, childCount = 0;
        int32_t rowInParent = 0;
        int32_t level = 0;
    };

    int groupOf(const QModelIndex &index) const; // index must be a group index
    QModelIndex sourceIndex(int handle, int column) const;
    void rebuildAll();   // full order from the Dataset, then filter and groups
    void sortAll();      // all_ by group columns, then the sort column
    void applyFilters(); // order_ from all_, then groups
    void buildGroups();
    // Whether rows a and b hold one value of the group column at level: by the numbers the
    // last sort gave (no cell read), or by their cells for a row inserted or changed since.
    bool sameGroup(int level, int field, bool calc, int32_t a, int32_t b) const;
    void forgetGroupIds(int32_t handle);
    void resetWith(void (GridModel::*step)());
    void onResetDone();
    int compareRows(int32_t a, int32_t b) const; // the order of all_: groups, sort column, Dataset
    // compareRows as a strict order, for the standard searches over order_ and all_.
    auto rowLess() const
    {
        return [this](int32_t a, int32_t b) { return compareRows(a, b) < 0; };
    }
    int32_t positionOf(int32_t handle) const;   // in order_, -1 when not shown
    int32_t leafGroupFor(int32_t handle) const; // -1: no group holds its values
    void shiftGroups(int32_t leaf, int32_t pos, int32_t delta);
    void groupCountsChanged(int32_t leaf);
    bool placeRow(int32_t handle); // false: it needs a group that does not exist
    bool takeRow(int32_t handle);  // false: its group would be left empty
    // To the group of its new values in one step; false: not that way (nothing changed).
    bool moveRow(int32_t handle);
    void regroupWith(int32_t handle, bool present);
    void onRowInserted(int row, int handle);
    void onRowRemoved(int row, int handle);
    void onRowChanged(int row, int handle);
    void onRowsAppended(int first, int last);
    void onLoadFinished();

    DatasetModel *source_;
    Dataset *ds_;
    std::vector<int32_t> all_;   // every live handle, sorted; empty while unfiltered_
    std::vector<int32_t> order_; // the handles that pass the filters, in all_'s order
    // No filter and no search: every row is shown, and order_ alone holds them (a second
    // copy of a million handles would be the same list).
    bool unfiltered_ = false;
    // Where positionOf last found a row, or put one: a row is asked for several times in a
    // row (an edit, an insert, the cursor set on it), and order_ may hold millions.
    mutable int32_t lastPosition_ = -1;
    const std::vector<int32_t> &everyRow() const { return unfiltered_ ? order_ : all_; }
    qint64 expected_ = 0;
    std::vector<Group> groups_; // level by level; the children of a group are contiguous
    int32_t topGroups_ = 0;
    int32_t leafStart_ = 0;       // first group of the innermost level
    std::vector<int32_t> pinned_; // rows inserted or moved by the user: shown whatever the filters
    // Per group level, by handle: a number equal for rows of one group (gridSortPass).
    std::vector<PodVec<uint32_t>> groupIds_;
    // The outer level's numbers in the rows' order, from the sort just made until the groups
    // are built: read straight through instead of by handle all over memory.
    PodVec<uint32_t> topIdsInOrder_;
    QList<int> groupCols_;
    int columns_ = 0; // the source's columns, asked for a million times while the view lays out
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QList<QPair<int, GridFilter>> filters_;
    bool resetting_ = false;
    bool rebuildAtEnd_ = false;         // rows or names arrived while sorted, grouped, filtered or searched
    mutable std::vector<int> colFlags_; // flags of each column's cells; -1 not asked yet
    TextSearch search_;                 // over the shown text columns
};
