#pragma once
// Reading of a Dataset: the rows of its query into column storage, in one pass.
#include "Column.h"
#include <optional>
#include <vector>

class Database;
struct sqlite3;
struct sqlite3_stmt;

namespace dsi
{
// The query run for sql when only fields (quoted names) of its columns are kept: sql itself
// when fields is empty.
QString selectSql(const QString &sql, const QStringList &fields);
// Those fields as a select list, "*" when empty.
QString selectList(const QStringList &fields);
// Runs sql and fills cols (one per result column, named and typed by the declaration) with
// every row; returns the number of rows. table, when known, sizes the columns ahead; fields
// (names), when not empty, are the only columns read. Throws DbError.
qint32 readRows(Database &db, const QString &sql, const QString &table, const QStringList &fields,
                std::vector<Column> &cols);
// The same through the server's connection (Database::isServer()), without finishing the columns.
qint32 readServerRows(Database &db, const QString &sql, const QString &table, const QStringList &fields,
                      std::vector<Column> &cols);
// The result columns of s from column first on, named and typed by their declarations, empty.
// storedRows: s gives a table's rows as stored (readsStoredRows), so a column declared with
// text affinity holds texts, blobs and NULLs only (Column::textOnly).
std::vector<Column> columnsOf(sqlite3_stmt *s, int first, bool storedRows = false);
// Whether sql is "select * from table", in any letter case and spacing.
bool isWholeTableQuery(const QString &sql, const QString &table);
// Whether sql gives the rows of table as stored: the whole table query of a table of the file
// (not a view, which may join the rows of several queries).
bool readsStoredRows(Database &db, const QString &sql, const QString &table);
// Registers the row function of rowsSql on a new connection.
void addRowFunction(sqlite3 *db);
// The query of table's rows with the columns of cols (by name), the rowid first when
// rowidFirst, then tail (a WHERE, ORDER BY or LIMIT clause; its parameters numbered from ?2
// on). Its one result is the row function over each row's values, where the function can
// take that many; otherwise the columns themselves. Either way, stepRows reads it.
QString rowsSql(Database &db, const QString &table, const std::vector<Column> &cols, bool rowidFirst,
                const QString &tail);
// Steps s until it ends or limit rows were read, appending each row's columns from first on
// to cols (handles: the rows they hold already); returns the rows read. With first 1, column
// 0 is a key: *lastKey gets the last row's. A statement of rowsSql's row function must not
// have run yet, and is reset when this returns. Throws DbError.
qint32 stepRows(sqlite3_stmt *s, int first, std::vector<Column> &cols, qint32 handles, qint32 limit, qint64 *lastKey);
// After the last row: gives back what reading reserved and did not use.
void finishColumns(std::vector<Column> &cols);
// About how many rows table holds, without counting them (its largest rowid); 0 unknown.
qint64 expectedRows(Database &db, const QString &table);
// Room for the blocks of cols read to rows rows, side by side in one mapping (BlockArena):
// 8 bytes a cell, so a column of 2-byte values with its NULL bits can widen to 4 bytes.
inline size_t arenaBytes(size_t rows, const std::vector<Column> &cols)
{
    return rows * cols.size() * 8;
}
// The one row of sql whose id is id, as values of cols' types; nothing when it is gone.
std::optional<std::vector<Val>> readRow(Database &db, const QString &sql, const std::vector<Column> &cols,
                                        const QVariant &id);
} // namespace dsi
