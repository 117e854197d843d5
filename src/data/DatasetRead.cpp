// Reading of a Dataset: open(), close() and the scan that fills the column storage.
#include "DatasetRead.h"
#include "DatasetImpl.h"
#include "PgConnection.h"
#include <QDate>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <libpq-fe.h>
#include <limits>
#include <sqlite3.h>

using namespace dsi;

namespace
{

// ---- the server's rows: COPY (query) TO STDOUT in binary, decoded by column type

enum class Wire : quint8 { Int2, Int4, Int8, Bool, Float4, Float8, Numeric, Date, Text };

Wire wireOf(Oid oid)
{
    switch (oid) {
    case 16:
        return Wire::Bool;
    case 20:
        return Wire::Int8;
    case 21:
        return Wire::Int2;
    case 23:
        return Wire::Int4;
    case 700:
        return Wire::Float4;
    case 701:
        return Wire::Float8;
    case 1700:
        return Wire::Numeric;
    case 1082:
        return Wire::Date;
    default:
        return Wire::Text; // text, varchar, char: their UTF-8 bytes
    }
}

FieldType fieldTypeOf(Wire w)
{
    switch (w) {
    case Wire::Int2:
    case Wire::Int4:
    case Wire::Int8:
    case Wire::Bool:
        return FieldType::Integer;
    case Wire::Float4:
    case Wire::Float8:
    case Wire::Numeric:
        return FieldType::Real;
    case Wire::Date:
        return FieldType::Date;
    case Wire::Text:
        break;
    }
    return FieldType::Text;
}

qint32 readServerRows(Database &db, const QString &sql, const QString &table, std::vector<Column> &cols)
{
    PgConnection &pg = db.server();
    std::vector<Wire> wire;
    QString query = sql;
    {
        // Names and types come from the query described, not run.
        const PgResult shape = pg.exec(QStringLiteral("select * from (%1) q limit 0").arg(sql));
        const int n = shape.columnCount();
        std::vector<Column> fresh(static_cast<size_t>(n));
        bool hasId = false;
        for (int c = 0; c < n; ++c) {
            wire.push_back(wireOf(PQftype(shape.get(), c)));
            fresh[size_t(c)].name = shape.columnName(c);
            fresh[size_t(c)].type = fieldTypeOf(wire.back());
            hasId = hasId || fresh[size_t(c)].name == QLatin1String("id");
        }
        cols = std::move(fresh);
        // A file gives the rows of a query without ORDER BY in id order, the server in no
        // order of its own (an updated row moves): the same order on both.
        static const QRegularExpression orderBy(QStringLiteral("\\border\\s+by\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
        if (hasId && !sql.contains(orderBy))
            query = QStringLiteral("select * from (%1) q order by id").arg(sql);
    }
    if (!table.isEmpty()) {
        // The planner's row count, kept up to date by the server's statistics.
        try {
            const PgResult est =
                pg.exec(QStringLiteral(
                            "select greatest(reltuples, 0)::bigint from pg_class where oid = to_regclass(lower($1))"),
                        {table});
            if (est.rowCount() == 1) {
                const size_t expect = size_t(std::clamp<qint64>(est.value(0, 0).toLongLong(), 0, 50'000'000));
                if (expect)
                    for (Column &c : cols)
                        c.reserve(expect);
            }
        } catch (const DbError &) {
        }
    }

    const qint64 epoch = QDate(2000, 1, 1).toJulianDay();
    const int n = int(cols.size());
    Column *const cs = cols.data();
    const Wire *const ws = wire.data();
    qint32 handles = 0;
    bool header = true;
    pg.copyOutBegin(QStringLiteral("copy (%1) to stdout (format binary)").arg(query));
    int len = 0;
    while (const char *row = pg.copyRow(&len)) {
        const char *p = row;
        const char *const end = row + len;
        if (header) {
            // Signature (11 bytes), flags, then an extension area of the length given.
            if (len < 19 || std::memcmp(p, "PGCOPY\n\377\r\n\0", 11) != 0)
                throw DbError(QStringLiteral("Resposta do servidor em formato inesperado."));
            p += 19 + qFromBigEndian<qint32>(p + 15);
            header = false;
            if (p >= end)
                continue;
        }
        const int fields = qFromBigEndian<qint16>(p);
        p += 2;
        if (fields < 0)
            continue; // the trailer
        if (fields != n || handles == std::numeric_limits<qint32>::max())
            throw DbError(QStringLiteral("Resposta do servidor em formato inesperado."));
        for (int c = 0; c < n; ++c) {
            Column &col = cs[c];
            const qint32 flen = qFromBigEndian<qint32>(p);
            p += 4;
            if (flen < 0) {
                col.pushNull();
                continue;
            }
            if (p + flen > end)
                throw DbError(QStringLiteral("Resposta do servidor em formato inesperado."));
            switch (ws[c]) {
            case Wire::Int2:
                col.pushInt(qFromBigEndian<qint16>(p));
                break;
            case Wire::Int4:
                col.pushInt(qFromBigEndian<qint32>(p));
                break;
            case Wire::Int8:
                col.pushInt(qFromBigEndian<qint64>(p));
                break;
            case Wire::Bool:
                col.pushInt(*p != 0);
                break;
            case Wire::Float4: {
                const quint32 bits = qFromBigEndian<quint32>(p);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                col.pushDouble(f);
                break;
            }
            case Wire::Float8: {
                const quint64 bits = qFromBigEndian<quint64>(p);
                double d;
                std::memcpy(&d, &bits, sizeof d);
                col.pushDouble(d);
                break;
            }
            case Wire::Numeric:
                col.pushDouble(numericFromBinary(p, flen));
                break;
            case Wire::Date:
                col.pushInt(epoch + qFromBigEndian<qint32>(p));
                break;
            case Wire::Text:
                col.pushText(p, size_t(flen));
                break;
            }
            p += flen;
        }
        ++handles;
    }
    db.takeNotices();
    return handles;
}

} // namespace

std::vector<Column> dsi::columnsOf(sqlite3_stmt *s, int first)
{
    const int n = sqlite3_column_count(s);
    std::vector<Column> cols(static_cast<size_t>(std::max(0, n - first)));
    for (int c = first; c < n; ++c) {
        cols[size_t(c - first)].name = QString::fromUtf8(sqlite3_column_name(s, c));
        cols[size_t(c - first)].type = typeOfDecl(sqlite3_column_decltype(s, c));
    }
    return cols;
}

qint32 dsi::stepRows(sqlite3_stmt *s, int first, std::vector<Column> &cols, qint32 handles, qint32 limit,
                     qint64 *lastKey)
{
    const int n = int(cols.size());
    Column *const cs = cols.data();
    qint32 read = 0;
    while (read < limit) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            throw DbError(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(s))));
        if (handles == std::numeric_limits<qint32>::max())
            throw DbError(QStringLiteral("Linhas demais."));
        if (first)
            *lastKey = sqlite3_column_int64(s, 0);
        for (int c = 0; c < n; ++c) {
            Column &col = cs[c];
            // One column call per cell; the value's own accessors then skip the
            // statement's per-call checks. Safe here: one thread, used before the next step.
            sqlite3_value *v = sqlite3_column_value(s, c + first);
            const int t = sqlite3_value_type(v);
            if (t == SQLITE_NULL) {
                col.pushNull();
                continue;
            }
            switch (col.type) {
            case FieldType::Integer:
                if (t == SQLITE_INTEGER) {
                    col.pushInt(sqlite3_value_int64(v));
                    continue;
                }
                break;
            case FieldType::Real:
                if (t == SQLITE_FLOAT || t == SQLITE_INTEGER) {
                    col.pushDouble(sqlite3_value_double(v));
                    continue;
                }
                break;
            case FieldType::Date:
                if (t == SQLITE_TEXT) {
                    const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
                    col.pushDate(p, sqlite3_value_bytes(v));
                    continue;
                }
                break;
            case FieldType::Text:
                if (t == SQLITE_TEXT || t == SQLITE_BLOB) {
                    const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
                    col.pushText(p, size_t(sqlite3_value_bytes(v)));
                    continue;
                }
                break;
            }
            // A value of another type than the column's: kept as it is.
            Val x;
            switch (t) {
            case SQLITE_INTEGER:
                x.t = CellType::Integer;
                x.i = sqlite3_value_int64(v);
                break;
            case SQLITE_FLOAT:
                x.t = CellType::Real;
                x.d = sqlite3_value_double(v);
                break;
            default:
                x.t = CellType::Text;
                x.s = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
            }
            col.pushNull();
            col.addException(col.n - 1, std::move(x));
        }
        ++handles;
        ++read;
    }
    return read;
}

void dsi::finishColumns(std::vector<Column> &cols)
{
    for (Column &c : cols) {
        // A column that stayed all NULL gives back what was reserved for it.
        if (c.rep == Column::None) {
            c.i32.reset();
            c.f64.reset();
            c.t8.reset();
            c.nulls.reset();
        }
        c.shrink();
    }
}

qint32 dsi::readRows(Database &db, const QString &sql, const QString &table, std::vector<Column> &cols)
{
    if (db.isServer()) {
        const qint32 rows = readServerRows(db, sql, table, cols);
        finishColumns(cols);
        return rows;
    }
    Statement st(db, sql);
    cols = columnsOf(st.get(), 0);

    // Room for the rows at once: max(rowid) is read from the end of the b-tree, so it
    // costs nothing, and ids rarely have large gaps.
    const size_t expect = size_t(expectedRows(db, table));
    if (expect)
        for (Column &c : cols)
            c.reserve(expect);
    qint64 unused = 0;
    const qint32 handles = stepRows(st.get(), 0, cols, 0, std::numeric_limits<qint32>::max(), &unused);
    finishColumns(cols);
    return handles;
}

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
        const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        const int len = sqlite3_value_bytes(v);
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
    if (joined) {
        db.leaveTransaction(this);
        joined = false;
    }
}

void Dataset::Impl::load()
{
    handles = 0;
    rowKey = -1;
    handles = readRows(db, sql, table, cols);
}

void Dataset::open()
{
    emit aboutToReset();
    d->stopLoad();
    d->clearRows();
    d->open = false;
    d->state = Inactive;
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
        fail();
        throw;
    }
    d->open = true;
    d->state = Browse;
    ++d->generation;
    d->rebuildView();
    d->cur = d->view.empty() ? -1 : 0;
    emit resetDone();
    emit currentChanged(d->cur);
}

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
