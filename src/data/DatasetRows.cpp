// Storing the rows a statement gives into column storage, one row at a time: each column's
// plan for its cells, the row function through which SQLite hands over a table's rows, and
// the step loop.
#include "DatasetImpl.h"
#include "DatasetRead.h"
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <sqlite3.h>

using namespace dsi;

namespace
{

// Julian days of ISO date texts by their month part "YYYY-MM-": dates fall in few months, so
// most cells cost a load, a compare and an add. One cache serves every date column of a read.
// The slot comes from the year's last two digits and the month, 13 apart a year, so the
// months of 19 years in a row never share one.
struct MonthCache {
    struct Slot {
        quint64 prefix = 0;
        qint32 base = 0; // Julian day before the 1st
        qint32 days = 0; // 0: not a valid month
    };
    std::array<Slot, 256> bySlot{};

    Q_ALWAYS_INLINE bool day(const char *p, int len, qint32 *jd)
    {
        if (len != 10)
            return false;
        quint64 prefix;
        std::memcpy(&prefix, p, 8);
        const unsigned slotOf = (unsigned(p[2]) * 10 + unsigned(p[3])) * 13 + unsigned(p[5]) * 10 + unsigned(p[6]);
        Slot &slot = bySlot[slotOf & 255];
        if (slot.prefix != prefix) [[unlikely]]
            fill(slot, prefix, p);
        // One test for both digits and the day's range (days 0: no such month).
        const unsigned d1 = unsigned(quint8(p[8])) - '0', d2 = unsigned(quint8(p[9])) - '0';
        const unsigned d = d1 * 10 + d2;
        *jd = slot.base + qint32(d);
        return (d1 <= 9) & (d2 <= 9) & (d - 1 < unsigned(slot.days));
    }
    static Q_NEVER_INLINE void fill(Slot &slot, quint64 prefix, const char *p)
    {
        slot.prefix = prefix;
        slot.days = 0;
        char probe[10];
        std::memcpy(probe, p, 8);
        probe[8] = '0';
        probe[9] = '1';
        qint64 jd;
        if (!parseIsoDate(probe, 10, &jd))
            return;
        const int y = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
        const int m = (p[5] - '0') * 10 + (p[6] - '0');
        slot.base = qint32(jd - 1);
        slot.days = daysInMonth(y, m);
    }
};

// One cell into its column by the column's own pushes, whatever the cell and the column's
// representation: the rare cases of reading.
void storeCell(Column &col, sqlite3_value *v, int t, MonthCache &months)
{
    if (t == SQLITE_NULL) {
        col.pushNull();
        return;
    }
    switch (col.type) {
    case FieldType::Integer:
        if (t == SQLITE_INTEGER)
            return col.pushInt(sqlite3_value_int64(v));
        break;
    case FieldType::Real:
        if (t == SQLITE_FLOAT || t == SQLITE_INTEGER)
            return col.pushDouble(sqlite3_value_double(v));
        break;
    case FieldType::Date:
        if (t == SQLITE_TEXT) {
            const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
            const int len = sqlite3_value_bytes(v);
            qint32 jd;
            if (months.day(p, len, &jd))
                return col.pushInt(jd);
            return col.pushDateText(p, len);
        }
        break;
    case FieldType::Text:
        if (t == SQLITE_TEXT || t == SQLITE_BLOB) {
            const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
            return col.pushText(p, size_t(sqlite3_value_bytes(v)));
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

// How one column takes its cells during a batch of rows: the storage of its representation,
// with room for the whole batch, at hand. A cell of the kind the column expects then costs a
// type check and a store; the row number is the same for every column and the counts are
// written back once a batch.
struct Plan {
    // The Only kinds: texts of a column that holds nothing else (Column::textOnly).
    enum Kind : quint8 {
        Other,
        AllNull,
        Int16,
        Int,
        Int64,
        Cents,
        Real,
        Date16,
        Date,
        Text8,
        Text16,
        Text32,
        Text8Only,
        Text16Only,
        Text32Only
    };
    Kind kind = Other;
    const void *go = nullptr; // the reading loop's code for kind
    union {
        qint16 *i16;
        qint32 *i32;
        qint64 *i64;
        double *f64;
        quint8 *t8;
        quint16 *t16;
        quint32 *t32;
    };
    quint64 *nulls = nullptr; // numbers and dates
    Column *col = nullptr;

    Plan() : i32(nullptr) {}

    bool numeric() const { return kind >= Int16 && kind <= Date; }

    // The column holds rows [0, col.n) as its pushes left them; room up to row end, or
    // unless whole, up to where the room reserved ahead ends (a column sized for the rows
    // expected is not grown for a batch that may not fill). Returns the end it has room for.
    // Once a batch: kept out of the reading loop, as is sync().
    Q_NEVER_INLINE qint32 bind(Column &c, qint32 end, bool whole)
    {
        col = &c;
        kind = Other;
        size_t rows = size_t(end);
        const size_t have = size_t(c.n);
        auto room = [&](auto &vec, size_t per = 1) {
            if (vec.capacity() * per < rows) {
                if (!whole && vec.capacity() * per > have)
                    rows = vec.capacity() * per;
                else
                    vec.reserve((rows + per - 1) / per);
            }
            return vec.data();
        };
        switch (c.rep) {
        case Column::None:
            kind = AllNull;
            return end;
        case Column::I16:
            if (c.type == FieldType::Integer || c.type == FieldType::Date) {
                kind = c.type == FieldType::Integer ? Int16 : Date16;
                i16 = room(c.i16);
            }
            break;
        case Column::I32:
            if (c.type == FieldType::Integer || c.type == FieldType::Date) {
                kind = c.type == FieldType::Integer ? Int : Date;
                i32 = room(c.i32);
            }
            break;
        case Column::I64:
            if (c.type == FieldType::Integer) {
                kind = Int64;
                i64 = room(c.i64);
            }
            break;
        case Column::C32:
            if (c.type == FieldType::Real) {
                kind = Cents;
                i32 = room(c.c32);
            }
            break;
        case Column::F64:
            if (c.type == FieldType::Real) {
                kind = Real;
                f64 = room(c.f64);
            }
            break;
        case Column::T8:
        case Column::T16:
        case Column::T32:
            if (c.type != FieldType::Text)
                break;
            c.expectTexts();
            if (c.rep == Column::T8) {
                kind = c.textOnly ? Text8Only : Text8;
                t8 = room(c.t8);
            } else if (c.rep == Column::T16) {
                kind = c.textOnly ? Text16Only : Text16;
                t16 = room(c.t16);
            } else {
                kind = c.textOnly ? Text32Only : Text32;
                t32 = room(c.t32);
            }
            return qint32(rows);
        }
        if (numeric()) {
            nulls = room(c.nulls, 64);
            // The batch's words of NULL bits start clear; a NULL sets its bit.
            const size_t words = (rows + 63) / 64;
            for (size_t w = c.nulls.size(); w < words; ++w)
                nulls[w] = 0;
            c.nulls.setSize(words);
        }
        return qint32(rows);
    }
    // The column's counts for rows [0, h): its pushes can go on from there.
    Q_NEVER_INLINE void sync(qint32 h)
    {
        const size_t rows = size_t(h);
        switch (kind) {
        case Other:
            return;
        case AllNull:
            break;
        case Int16:
        case Date16:
            col->i16.setSize(rows);
            break;
        case Int:
        case Date:
            col->i32.setSize(rows);
            break;
        case Cents:
            col->c32.setSize(rows);
            break;
        case Int64:
            col->i64.setSize(rows);
            break;
        case Real:
            col->f64.setSize(rows);
            break;
        case Text8:
        case Text8Only:
            col->t8.setSize(rows);
            break;
        case Text16:
        case Text16Only:
            col->t16.setSize(rows);
            break;
        case Text32:
        case Text32Only:
            col->t32.setSize(rows);
            break;
        }
        if (numeric())
            col->nulls.setSize((rows + 63) / 64);
        col->n = h;
    }
    Q_ALWAYS_INLINE quint32 textId(sqlite3_value *v)
    {
        const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
        return col->pool.intern(p, size_t(sqlite3_value_bytes(v)));
    }
    // NULL bit of row h: set when null, else left clear.
    Q_ALWAYS_INLINE void markNull(qint32 h, bool null) { nulls[size_t(h) >> 6] |= quint64(null) << (h & 63); }
    // Row h's cell the plan did not take: stored by the column's own pushes, then the plan
    // follows the column's representation, which may have changed.
    Q_NEVER_INLINE void other(sqlite3_value *v, int t, qint32 h, qint32 end, MonthCache &months)
    {
        sync(h);
        storeCell(*col, v, t, months);
        bind(*col, end, true);
    }
};

// Rows per batch: the counts are written back and the room checked this often.
constexpr qint32 batchRows = 1024;

} // namespace

namespace
{

// Parameter of a statement of rowsSql through which the function reaches its Reader, and the
// type of that pointer: SQL can pass no other pointer of that type, so the function refuses
// to run anywhere but in a read of this file.
constexpr char readerParameter[] = ":reader";
constexpr char readerType[] = "ordavel-reader";
constexpr char rowFunctionName[] = "ordavel_row";

// One read's rows into cols, a row at a time, whether its values come from the statement's
// columns or as the arguments of the row function.
struct Reader {
    std::vector<Column> &cols;
    std::vector<Plan> plans;
    MonthCache months;
    const int first; // values before the columns': with 1, a key for *lastKey
    const qint32 handles;
    const qint32 limit;
    qint64 *const lastKey;
    qint32 h;   // the row the next values fill
    qint32 end; // the plans have room up to here
    qint32 read = 0;
    bool tooMany = false;
    std::exception_ptr failure; // thrown in the row function, carried past SQLite

    Reader(std::vector<Column> &c, int f, qint32 hd, qint32 l, qint64 *k)
        : cols(c), plans(c.size()), first(f), handles(hd), limit(l), lastKey(k),
          h(c.empty() ? 0 : c[0].n), // every column holds the same rows
          end(h)
    {
    }
    // The columns' counts once the last row is in.
    void finish()
    {
        for (Plan &p : plans)
            if (p.col)
                p.sync(h);
    }
    bool row(sqlite3_value *const *vals);
};

// Row h from vals: first values, then one per column. False when no more rows can be held.
bool Reader::row(sqlite3_value *const *vals)
{
    // Each cell jumps straight to the code of its column's plan (one indirect jump, where a
    // switch would first check and look up the kind). In the order of Plan::Kind.
    static const void *const code[] = {&&otherKind, &&allNull, &&int16,     &&int32,      &&int64,
                                       &&cents,     &&real,    &&date16,    &&date,       &&text8,
                                       &&text16,    &&text32,  &&text8Only, &&text16Only, &&text32Only};
    if (handles + read == std::numeric_limits<qint32>::max()) {
        tooMany = true;
        return false;
    }
    const int n = int(plans.size());
    Plan *const ps = plans.data();
    if (h == end) [[unlikely]] {
        // A batch: room for its rows taken once, the counts written back once. It starts
        // when its first row has come, so a column full to the room reserved grows only when
        // one more row does come; batches end on whole multiples of batchRows rows, so a
        // column's count passes its probe of new texts at a batch's start.
        if (read)
            finish();
        end = h + std::min(limit - read, batchRows - h % batchRows);
        const qint32 wanted = end;
        for (int c = 0; c < n; ++c) {
            end = std::min(end, ps[c].bind(cols[size_t(c)], wanted, false));
            ps[c].go = code[ps[c].kind];
        }
    }
    if (first)
        *lastKey = sqlite3_value_int64(vals[0]);
    vals += first;
    // Each cell's code ends with the jump to the next cell's, so each kind of cell has a jump
    // of its own, where a loop would share one at its top (a twentieth of the read's time).
#define NEXT_CELL                                                                                                      \
    do {                                                                                                               \
        if (++c == n)                                                                                                  \
            goto rowDone;                                                                                              \
        p = ps + c;                                                                                                    \
        v = vals[c];                                                                                                   \
        goto * p->go;                                                                                                  \
    } while (0)
    int c = -1;
    Plan *p = ps;
    sqlite3_value *v = nullptr;
    int t;
    NEXT_CELL;
otherKind:
    t = sqlite3_value_type(v);
    goto other;
allNull:
    t = sqlite3_value_type(v);
    if (t == SQLITE_NULL)
        NEXT_CELL;
    goto other;
// Numbers: a NULL reads as 0, so NULL or not takes no branch.
int16:
    t = sqlite3_value_type(v);
    if (t == SQLITE_INTEGER || t == SQLITE_NULL) {
        const qint64 x = sqlite3_value_int64(v);
        if (x == qint16(x)) {
            p->i16[h] = qint16(x);
            p->markNull(h, t == SQLITE_NULL);
            NEXT_CELL;
        }
    }
    goto other;
int32:
    t = sqlite3_value_type(v);
    if (t == SQLITE_INTEGER || t == SQLITE_NULL) {
        const qint64 x = sqlite3_value_int64(v);
        if (x == qint32(x)) {
            p->i32[h] = qint32(x);
            p->markNull(h, t == SQLITE_NULL);
            NEXT_CELL;
        }
    }
    goto other;
int64:
    t = sqlite3_value_type(v);
    if (t == SQLITE_INTEGER || t == SQLITE_NULL) {
        p->i64[h] = sqlite3_value_int64(v);
        p->markNull(h, t == SQLITE_NULL);
        NEXT_CELL;
    }
    goto other;
cents:
    t = sqlite3_value_type(v);
    if (t == SQLITE_FLOAT || t == SQLITE_INTEGER || t == SQLITE_NULL) {
        if (asCents(sqlite3_value_double(v), p->i32[h])) {
            p->markNull(h, t == SQLITE_NULL);
            NEXT_CELL;
        }
    }
    goto other;
real:
    t = sqlite3_value_type(v);
    if (t == SQLITE_FLOAT || t == SQLITE_INTEGER || t == SQLITE_NULL) {
        p->f64[h] = sqlite3_value_double(v);
        p->markNull(h, t == SQLITE_NULL);
        NEXT_CELL;
    }
    goto other;
// A date's text first, its type only when the text is no date: no number reads as
// "YYYY-MM-DD". (A blob with those bytes is taken for the date it spells.)
date16:
    if (const char *text = reinterpret_cast<const char *>(sqlite3_value_text(v))) {
        qint32 jd = 0;
        const bool valid = months.day(text, sqlite3_value_bytes(v), &jd);
        const qint32 d = jd - Column::dateBase16;
        if (valid && d == qint16(d)) {
            p->i16[h] = qint16(d);
            NEXT_CELL;
        }
    }
    t = sqlite3_value_type(v);
    if (t == SQLITE_NULL) {
        p->i16[h] = 0;
        p->markNull(h, true);
        NEXT_CELL;
    }
    goto other;
date:
    if (const char *text = reinterpret_cast<const char *>(sqlite3_value_text(v)))
        if (months.day(text, sqlite3_value_bytes(v), &p->i32[h]))
            NEXT_CELL;
    t = sqlite3_value_type(v);
    if (t == SQLITE_NULL) {
        p->i32[h] = 0;
        p->markNull(h, true);
        NEXT_CELL;
    }
    goto other;
text8:
    t = sqlite3_value_type(v);
    if (t == SQLITE_TEXT || t == SQLITE_BLOB) {
        const quint32 id = p->textId(v);
        if (id <= 0xFF) {
            p->t8[h] = quint8(id);
            NEXT_CELL;
        }
    } else if (t == SQLITE_NULL) {
        p->t8[h] = 0;
        NEXT_CELL;
    }
    goto other;
text16:
    t = sqlite3_value_type(v);
    if (t == SQLITE_TEXT || t == SQLITE_BLOB) {
        const quint32 id = p->textId(v);
        if (id <= 0xFFFF) {
            p->t16[h] = quint16(id);
            NEXT_CELL;
        }
    } else if (t == SQLITE_NULL) {
        p->t16[h] = 0;
        NEXT_CELL;
    }
    goto other;
text32:
    t = sqlite3_value_type(v);
    if (t == SQLITE_TEXT || t == SQLITE_BLOB) {
        p->t32[h] = p->textId(v);
        NEXT_CELL;
    } else if (t == SQLITE_NULL) {
        p->t32[h] = 0;
        NEXT_CELL;
    }
    goto other;
// A text column that holds nothing else needs no type: NULL is the only value without text.
text8Only:
    if (const char *text = reinterpret_cast<const char *>(sqlite3_value_text(v))) [[likely]] {
        const quint32 id = p->col->pool.intern(text, size_t(sqlite3_value_bytes(v)));
        if (id <= 0xFF) {
            p->t8[h] = quint8(id);
            NEXT_CELL;
        }
        t = SQLITE_TEXT;
        goto other;
    }
    goto textOnlyNull;
text16Only:
    if (const char *text = reinterpret_cast<const char *>(sqlite3_value_text(v))) [[likely]] {
        const quint32 id = p->col->pool.intern(text, size_t(sqlite3_value_bytes(v)));
        if (id <= 0xFFFF) {
            p->t16[h] = quint16(id);
            NEXT_CELL;
        }
        t = SQLITE_TEXT;
        goto other;
    }
    goto textOnlyNull;
text32Only:
    if (const char *text = reinterpret_cast<const char *>(sqlite3_value_text(v))) [[likely]] {
        p->t32[h] = p->col->pool.intern(text, size_t(sqlite3_value_bytes(v)));
        NEXT_CELL;
    }
textOnlyNull:
    // Or out of memory for the text: the type tells.
    t = sqlite3_value_type(v);
    if (t == SQLITE_NULL) {
        if (p->kind == Plan::Text8Only)
            p->t8[h] = 0;
        else if (p->kind == Plan::Text16Only)
            p->t16[h] = 0;
        else
            p->t32[h] = 0;
        NEXT_CELL;
    }
other:
    p->other(v, t, h, end, months);
    p->go = code[p->kind];
    NEXT_CELL;
rowDone:
#undef NEXT_CELL
    ++h;
    ++read;
    return true;
}

// The row function: SQLite hands it a row's values, in the order of the columns, with the
// Reader of the read before them.
void rowFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    auto *r = argc > 0 ? static_cast<Reader *>(sqlite3_value_pointer(argv[0], readerType)) : nullptr;
    if (!r || argc != 1 + r->first + int(r->plans.size())) {
        sqlite3_result_error(ctx, "ordavel_row: apenas para a leitura do programa", -1);
        return;
    }
    try {
        if (!r->row(argv + 1))
            sqlite3_result_error(ctx, "Linhas demais.", -1);
    } catch (...) { // never through SQLite's frames: the read throws it once the step returns
        r->failure = std::current_exception();
        sqlite3_result_error(ctx, "ordavel_row", -1);
    }
}

} // namespace

void dsi::addRowFunction(sqlite3 *db)
{
    // Not callable from the file's own schema (a view, a trigger), only from the program's
    // statements.
    sqlite3_create_function_v2(db, rowFunctionName, -1, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, &rowFunction, nullptr,
                               nullptr, nullptr);
}

QString dsi::rowsSql(Database &db, const QString &table, const std::vector<Column> &cols, bool rowidFirst,
                     const QString &tail)
{
    QStringList args;
    if (rowidFirst)
        args << QStringLiteral("rowid");
    for (const Column &c : cols)
        args << quoted(c.name);
    const QString from = QStringLiteral(" FROM %1").arg(quoted(table));
    // A row through the function costs SQLite one call, where reading its columns costs one
    // a cell: a quarter of a read's time. A table of more columns than a function takes is
    // read by columns.
    if (args.size() + 1 <= sqlite3_limit(db.handle(), SQLITE_LIMIT_FUNCTION_ARG, -1))
        return QStringLiteral("SELECT %1(%2, %3)")
                   .arg(QLatin1String(rowFunctionName), QLatin1String(readerParameter),
                        args.join(QStringLiteral(", "))) +
               from + tail;
    return QStringLiteral("SELECT ") + args.join(QStringLiteral(", ")) + from + tail;
}

qint32 dsi::stepRows(sqlite3_stmt *s, int first, std::vector<Column> &cols, qint32 handles, qint32 limit,
                     qint64 *lastKey)
{
    Reader r(cols, first, handles, limit, lastKey);
    int rc = SQLITE_DONE;
    if (const int slot = sqlite3_bind_parameter_index(s, readerParameter)) {
        // Each step hands its row to the Reader through the row function. The statement is
        // reset at the end, so it never runs again with the Reader gone.
        struct Reset {
            sqlite3_stmt *s;
            ~Reset()
            {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset{s};
        sqlite3_bind_pointer(s, slot, &r, readerType, nullptr);
        while (r.read < limit && (rc = sqlite3_step(s)) == SQLITE_ROW) {
        }
        r.finish();
        if (r.failure)
            std::rethrow_exception(r.failure);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE && !r.tooMany) // read before the reset
            throw DbError(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(s))));
    } else {
        // One column call per cell; the value's own accessors then skip the statement's
        // per-call checks. Safe here: one thread, used before the next step.
        std::vector<sqlite3_value *> vals(size_t(first) + cols.size());
        const int count = int(vals.size());
        while (r.read < limit && (rc = sqlite3_step(s)) == SQLITE_ROW) {
            for (int c = 0; c < count; ++c)
                vals[size_t(c)] = sqlite3_column_value(s, c);
            if (!r.row(vals.data()))
                break;
        }
        r.finish();
    }
    if (r.tooMany)
        throw DbError(QStringLiteral("Linhas demais."));
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(s))));
    return r.read;
}
