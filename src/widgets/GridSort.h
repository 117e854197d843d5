#pragma once
// Ordering the grid's rows by the Dataset's typed cells: a stable pass by one field
// (linear in the rows: radix passes over one 64-bit key per cell) and the equality that
// puts two cells into one group. Both agree with compareCells.
#include "data/Dataset.h"
#include <cstdint>
#include <vector>

// Reorders rows (Dataset handles) by the field's cells, ascending or descending, keeping the
// present order among equals: NULL first ascending, then numbers and dates, then texts.
void gridSortPass(const Dataset *ds, std::vector<int32_t> &rows, int field, bool desc);

// Whether two cells fall into one group: what compareCells calls equal, without its cost.
// calc: the cells are texts of a calculated field (compared as texts, not by pool id).
bool gridSameValue(const CellRef &a, const CellRef &b, bool calc);
