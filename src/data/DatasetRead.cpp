// Reading of a Dataset: open(), close(), the queries of a read and the column storage it fills.
#include "DatasetRead.h"
#include "DatasetImpl.h"
#include <algorithm>
#include <limits>
#include <sqlite3.h>

using namespace dsi;

// Result columns before first are left out: with first 1, a statement of 4 columns gives 3, and
// its column 1 becomes cols[0]. The max() keeps a negative difference from becoming a huge size in
// the cast.
std::vector<Column> dsi::columnsOf(sqlite3_stmt *s, int first, bool storedRows)
{
    const int n = sqlite3_column_count(s);
    std::vector<Column> cols(static_cast<size_t>(std::max(0, n - first)));
    for (int c = first; c < n; ++c) {
        Column &col = cols[size_t(c - first)];
        const char *decl = sqlite3_column_decltype(s, c);
        col.name = QString::fromUtf8(sqlite3_column_name(s, c));
        col.type = typeOfDecl(decl);
        // A table column of text affinity turns every number stored into text.
        if (storedRows && col.type == FieldType::Text && decl) {
            // A declaration such as VARCHAR(20) matches by its CHAR. The flag lets the row reader
            // skip the type check of each cell, so it must stay off where a number could turn up.
            const QByteArray d = QByteArray(decl).toUpper();
            col.textOnly = d.contains("CHAR") || d.contains("CLOB") || d.contains("TEXT");
        }
    }
    return cols;
}

// Each name is quoted on its own, so a field named like a keyword or holding a space still works.
QString dsi::selectList(const QStringList &fields)
{
    if (fields.isEmpty())
        return QStringLiteral("*");
    QStringList q;
    for (const QString &f : fields)
        q << quoted(f);
    return q.join(QStringLiteral(", "));
}

// Wraps sql as a subquery, so the fields are picked by its result names whatever joins or
// expressions it contains. Both texts are given to one arg() call, which leaves a "%1" inside sql
// alone.
QString dsi::selectSql(const QString &sql, const QStringList &fields)
{
    return fields.isEmpty() ? sql : QStringLiteral("select %1 from (%2) q").arg(selectList(fields), sql);
}

// simplified() folds runs of blanks and line breaks, so "SELECT  *  FROM Clients" matches the
// table clients. Anything more, such as a WHERE clause, makes it false, as does an empty table
// name.
bool dsi::isWholeTableQuery(const QString &sql, const QString &table)
{
    return !table.isEmpty() &&
           sql.simplified().compare(QStringLiteral("select * from ") + table, Qt::CaseInsensitive) == 0;
}

// A failed lookup counts as no: the query is then read through its own columns, which works for
// any query, instead of failing here.
bool dsi::readsStoredRows(Database &db, const QString &sql, const QString &table)
{
    if (db.isServer() || !isWholeTableQuery(sql, table))
        return false;
    try {
        Statement st(db,
                     QStringLiteral("select 1 from sqlite_master where type = 'table' and name = ?1 collate nocase"));
        st.bind(1, table);
        return st.step();
    } catch (const DbError &) {
        return false;
    }
}

void dsi::finishColumns(std::vector<Column> &cols)
{
    for (Column &c : cols) {
        // A column that stayed all NULL gives back what was reserved for it.
        if (c.rep == Column::None) {
            c.i16.reset();
            c.i32.reset();
            c.c32.reset();
            c.f64.reset();
            c.t8.reset();
            c.nulls.reset();
        }
        c.shrink();
    }
}

// The query is prepared first to learn the columns, as rowsSql() builds its arguments from their
// names. When the rows are a table's as stored, that first statement is never stepped and byRow
// does the reading.
qint32 dsi::readRows(Database &db, const QString &sql, const QString &table, const QStringList &fields,
                     std::vector<Column> &cols)
{
    if (db.isServer()) {
        const qint32 rows = readServerRows(db, sql, table, fields, cols);
        finishColumns(cols);
        return rows;
    }
    // Decided on sql itself, not on the narrowed query: choosing some fields of a table still
    // gives its values as stored.
    const bool stored = readsStoredRows(db, sql, table);
    Statement st(db, selectSql(sql, fields));
    cols = columnsOf(st.get(), 0, stored);
    // A table's rows as stored come through the row function.
    std::optional<Statement> byRow;
    if (stored)
        byRow.emplace(db, rowsSql(db, table, cols, false, QString()));

    // Room for the rows at once: max(rowid) is read from the end of the b-tree, so it
    // costs nothing, and ids rarely have large gaps.
    const size_t expect = size_t(expectedRows(db, table));
    qint32 handles = 0;
    {
        // 1,000 rows expected in 5 columns make an arena of 40,000 bytes. Use must be in place
        // while the columns reserve their blocks. With nothing expected, no room is reserved and
        // the columns grow as rows come.
        BlockArena arena(arenaBytes(expect, cols));
        BlockArena::Use use(arena);
        if (expect)
            for (Column &c : cols)
                c.reserve(expect);
        // With first 0 the rows carry no key, so stepRows() never writes this.
        qint64 unused = 0;
        handles = stepRows((byRow ? *byRow : st).get(), 0, cols, 0, std::numeric_limits<qint32>::max(), &unused);
    }
    finishColumns(cols);
    return handles;
}

// This is a hint for sizing, so an error, as for a table without rowid, gives 0 instead of ending
// the read. An empty table's max is NULL, which reads as 0. Negative ids are raised to 0, and a
// single huge id cannot ask for more than 50 million rows of room.
qint64 dsi::expectedRows(Database &db, const QString &table)
{
    if (table.isEmpty())
        return 0;
    try {
        Statement cnt(db, QStringLiteral("select max(rowid) from %1").arg(quoted(table)));
        if (cnt.step())
            return std::clamp<qint64>(sqlite3_column_int64(cnt.get(), 0), 0, 50'000'000);
    } catch (const DbError &) {
    }
    return 0;
}

namespace
{
// One value as reading keeps it in a column of that type.
Val valOfValue(FieldType type, sqlite3_value *v)
{
    Val x;
    const int t = sqlite3_value_type(v);
    switch (t) {
    case SQLITE_NULL:
        return x;
    case SQLITE_INTEGER:
        // A whole number in a real column becomes a real, as it does when all rows are read, so a
        // row read again compares alike.
        if (type == FieldType::Real) {
            x.t = CellType::Real;
            x.d = sqlite3_value_double(v);
        } else {
            x.t = CellType::Integer;
            x.i = sqlite3_value_int64(v);
        }
        return x;
    case SQLITE_FLOAT:
        x.t = CellType::Real;
        x.d = sqlite3_value_double(v);
        return x;
    default: {
        // The text is asked for before its length, because the conversion to UTF-8 may change the
        // number of bytes.
        const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        const int len = sqlite3_value_bytes(v);
        // A text that is no ISO date stays a text even in a date column, so nothing stored is
        // lost.
        if (type == FieldType::Date && parseIsoDate(p, len, &x.i)) {
            x.t = CellType::Date;
            return x;
        }
        x.t = CellType::Text;
        x.s = QString::fromUtf8(p, len);
        return x;
    }
    }
}
} // namespace

// Values are matched to cols by position, so sql must give its columns in that order. Should it
// give fewer, the remaining values stay NULL.
std::optional<std::vector<Val>> dsi::readRow(Database &db, const QString &sql, const std::vector<Column> &cols,
                                             const QVariant &id)
{
    Statement st(db, QStringLiteral("SELECT * FROM (%1) q WHERE id = ?").arg(sql));
    st.bind(1, id);
    if (!st.step())
        return std::nullopt;
    if (db.isServer()) {
        const size_t n = std::min(cols.size(), size_t(st.columnCount()));
        std::vector<Val> row(cols.size());
        for (size_t c = 0; c < n; ++c)
            row[c] = toVal(cols[c].type, st.column(int(c)), false);
        return row;
    }
    sqlite3_stmt *s = st.get();
    const size_t n = std::min(cols.size(), size_t(sqlite3_column_count(s)));
    std::vector<Val> row(cols.size());
    for (size_t c = 0; c < n; ++c)
        row[c] = valOfValue(cols[c].type, sqlite3_column_value(s, int(c)));
    return row;
}

// Everything that refers to rows by number goes together, since the next read numbers them from 0
// again. Names and types stay, so the fields are still known; callers that want those gone clear
// cols themselves.
void Dataset::Impl::clearRows()
{
    for (Column &c : cols) {
        Column fresh;
        fresh.name = c.name;
        fresh.type = c.type;
        c = std::move(fresh);
    }
    handles = 0;
    dead.clear();
    deadCount = 0;
    view.clear();
    rowOf.clear();
    rowOfValid = false;
    indexes.clear();
    for (CalcTexts &t : calcTexts)
        t = CalcTexts();
    buf.clear();
    txLog.clear();
    // The flag is cleared along with leaving, so a second call does not leave the transaction
    // twice.
    if (joined) {
        db.leaveTransaction(this);
        joined = false;
    }
}

void Dataset::Impl::load()
{
    handles = 0;
    rowKey = -1;
    handles = readRows(db, sql, table, kept, cols);
}

// The load is stopped before the rows are cleared, so that it has nothing left to deliver into
// them. Success and failure both emit resetDone(), which the model needs to close the reset it
// began on aboutToReset().
void Dataset::open()
{
    emit aboutToReset();
    d->stopLoad();
    d->clearRows();
    d->open = false;
    d->state = Inactive;
    // A read that failed midway may have left some columns filled, so the rows and the columns are
    // both dropped before the views hear of it.
    auto fail = [this] {
        d->clearRows();
        d->cols.clear();
        d->cur = -1;
        ++d->generation;
        emit resetDone();
    };
    try {
        d->load();
    } catch (const DbError &e) {
        fail();
        if (!d->db.isOpen())
            throw; // "not connected" says it all
        throw DbError(
            QStringLiteral("Não foi possível ler %1: %2").arg(d->table.isEmpty() ? d->sql : d->table, e.message()));
    } catch (...) {
        // Other exceptions, such as running out of memory, get the same cleanup and pass on
        // unchanged.
        fail();
        throw;
    }
    d->open = true;
    d->state = Browse;
    // The number moves on at each open, failed open and close, so one remembered from before no
    // longer matches.
    ++d->generation;
    d->rebuildView();
    // Depends on the view just rebuilt: the first row is current, or -1 when there is none.
    d->cur = d->view.empty() ? -1 : 0;
    emit resetDone();
    emit currentChanged(d->cur);
}

// Closing twice does nothing and emits nothing.
void Dataset::close()
{
    if (!d->open)
        return;
    emit aboutToReset();
    d->stopLoad();
    d->clearRows();
    d->cols.clear();
    d->open = false;
    d->state = Inactive;
    d->cur = -1;
    ++d->generation;
    emit resetDone();
    emit currentChanged(-1);
}
