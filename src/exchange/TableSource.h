#pragma once
// What an export reads: titled columns and typed rows, one row at a time, so a million
// rows pass through without being copied. A grid, a Dataset or a test can be the source.
#include "data/Dataset.h"
#include <QString>
#include <QStringList>

namespace exchange
{

class TableSource
{
public:
    virtual ~TableSource() = default;
    virtual QStringList titles() const = 0;
    // The rows that next() will give (for the progress bar; the end is next()'s false).
    virtual qint64 rowCount() const = 0;
    // Moves to the next row (the first at the first call); false past the last one.
    virtual bool next() = 0;
    // Back before the first row, for another pass over the same rows.
    virtual void rewind() = 0;
    // A cell of the current row as shown: NULL, integer, real (money), date or text.
    virtual CellRef cell(int column) const = 0;
};

} // namespace exchange
