#pragma once
// Writing of a Dataset: post() and remove() turn the edit buffer into one INSERT, UPDATE or
// DELETE by id, and the transaction log undoes the rows in memory when the database's
// transaction is rolled back.
#include "DatasetCells.h"

class Statement;

namespace dsi
{
// Binds a value at a 1-based position: dates as ISO text.
void bindVal(Statement &st, int pos, const Val &v);
// Why nothing is written to that table.
QString noRowKeyMessage(const QString &table);
} // namespace dsi
