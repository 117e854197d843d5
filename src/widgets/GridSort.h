#pragma once
// Ordering the grid's rows by the Dataset's typed cells: a stable pass by one field
// (linear in the rows: one key per cell read straight from the storage, then a counting or
// 16-bit radix pass) and the equality that puts two cells into one group. Both agree with
// compareCells.
#include "data/Dataset.h"
#include "data/PodVec.h"
#include <cstdint>
#include <vector>

// A row whose group number is not known (inserted or changed since the last pass).
constexpr uint32_t gridNoGroupId = 0xFFFFFFFFu;

// Reorders rows (Dataset handles) by the field's cells, ascending or descending, keeping the
// present order among equals: NULL first ascending, then numbers and dates, then texts.
// groupIds: when given (sized to cover the handles), (*groupIds)[h] gets for each handle of
// rows a number that two rows share exactly when gridSameValue puts their cells in one group;
// idsInOrder, when given too, gets the same numbers in the rows' new order (so the groups'
// bounds can be found by reading it straight through).
void gridSortPass(const Dataset *ds, std::vector<int32_t> &rows, int field, bool desc,
                  PodVec<uint32_t> *groupIds = nullptr, PodVec<uint32_t> *idsInOrder = nullptr);

// Whether two cells fall into one group: what compareCells calls equal, without its cost.
// calc: the cells are texts of a calculated field (compared as texts, not by pool id).
bool gridSameValue(const CellRef &a, const CellRef &b, bool calc);
