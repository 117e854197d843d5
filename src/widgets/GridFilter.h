#pragma once
// Value filters of the grid's columns: what a filter keeps (GridFilter), a column's distinct
// values as the filter pop-up lists them (GridDistinct), and the compiled test of a cell
// against a filter (GridMatcher). They work on the Dataset's typed cells, not on texts.
#include "data/Dataset.h"
#include <QSet>
#include <QVariantList>
#include <Qt>
#include <cstdint>
#include <vector>

// Header data role (horizontal) through which a model tells that a column is filtered (bool).
inline constexpr int GridFilteredRole = Qt::UserRole + 0x4701;

// A column's distinct values, compact (a million distinct numbers take 8 bytes each): empty
// cells aside, then dates, integers, reals and texts, each ascending.
struct GridDistinct {
    bool hasNull = false;
    std::vector<qint64> dates, ints;
    std::vector<double> reals;
    std::vector<const QString *> texts; // sorted by text; point into the Dataset (or calcTexts)
    std::vector<quint32> textIds;       // beside texts
    std::vector<QString> calcTexts;     // the texts of a calculated field
    size_t size() const { return dates.size() + ints.size() + reals.size() + texts.size(); }
    CellRef at(size_t i) const; // the i-th value (not NULL)
};

// A value filter of one column: which cells pass.
struct GridFilter {
    bool exclude = false; // false: only `values` pass; true: every value but `values` passes
    bool nulls = false;   // whether empty (NULL) cells pass
    QVariantList values;  // non-empty values: qlonglong, double, QDate or QString
    // A filter that lets everything through is no filter.
    bool isPassAll() const { return exclude && nulls && values.isEmpty(); }
};

// A compiled value filter: sorted numbers and a state per text of the column's pool.
class GridMatcher
{
public:
    GridMatcher(const Dataset *ds, int field, const GridFilter &f);
    int field() const { return field_; }
    bool pass(const CellRef &c) const { return c.isNull() ? nulls_ : listed(c) != exclude_; }

private:
    bool listed(const CellRef &c) const;
    int field_ = -1;
    bool exclude_ = false;
    bool nulls_ = false;
    bool calc_ = false;
    std::vector<qint64> ints_, dates_;
    std::vector<double> reals_;
    mutable std::vector<int8_t> textState_; // pool id -> 0 not yet seen, 1 listed, 2 not listed
    QSet<QString> texts_;
};

// The distinct values of a field over the given rows.
GridDistinct gridDistinct(const Dataset *ds, int field, const std::vector<int32_t> &rows);
