#pragma once
// Reading of a Dataset: the rows of its query into column storage, in one pass.
#include "Column.h"
#include <optional>
#include <vector>

class Database;

namespace dsi
{
// Runs sql and fills cols (one per result column, named and typed by the declaration) with
// every row; returns the number of rows. table, when known, sizes the columns ahead.
// Throws DbError.
qint32 readRows(Database &db, const QString &sql, const QString &table, std::vector<Column> &cols);
// The one row of sql whose id is id, as values of cols' types; nothing when it is gone.
std::optional<std::vector<Val>> readRow(Database &db, const QString &sql, const std::vector<Column> &cols,
                                        const QVariant &id);
} // namespace dsi
