// Column storage: growth and widening of a column's representation, writes into a row,
// reading a cell back.
#include "Column.h"
#include <algorithm>

namespace dsi
{

// Only sets room aside, in the narrowest storage of the field's type; rep stays None until a first
// value arrives. expectRows is kept because materialize and the widenings size their storage by it
// too.
void Column::reserve(size_t rows, bool faultIn)
{
    expectRows = rows;
    nulls.reserve(rows / 64 + 1, faultIn);
    switch (type) {
    case FieldType::Integer:
    case FieldType::Date:
        i16.reserve(rows, faultIn);
        break;
    case FieldType::Real:
        c32.reserve(rows, faultIn);
        break;
    case FieldType::Text:
        t8.reserve(rows, faultIn);
        break;
    }
}

// Meant for a column whose rows so far are all NULL, since every cell is overwritten with 0. For
// texts 0 is the NULL id itself; numbers need the bitmap to tell NULL from a real 0.
void Column::materialize(Rep r)
{
    rep = r;
    const size_t cnt = size_t(n);
    // Room for the rows expected in the storage taken; what was reserved in another goes.
    const size_t room = std::max(expectRows, cnt);
    auto take = [&](auto &vec) {
        vec.reserve(room, false);
        vec.assign(cnt, 0);
    };
    if (r != I16)
        i16.reset();
    if (r != C32)
        c32.reset();
    switch (r) {
    case I16:
        take(i16);
        break;
    case I32:
        take(i32);
        break;
    case I64:
        take(i64);
        break;
    case C32:
        take(c32);
        break;
    case F64:
        take(f64);
        break;
    case T8:
        take(t8);
        break;
    default:
        break;
    }
    if (numeric()) {
        // For 70 rows this makes (70 + 63) / 64 = 2 words, and the second is then cut to its low 6
        // bits. pushInt and pushDouble never clear a bit, so they depend on the rest being 0.
        nulls.assign((cnt + 63) / 64, ~0ull);
        // Rows pushed later into the last word start as not NULL.
        if (cnt & 63)
            nulls[nulls.size() - 1] &= (1ull << (cnt & 63)) - 1;
    }
}

// The way out of pushInt for a first value or one too wide. The row is added as NULL and then set,
// so setInt alone decides the width: 40000 in an I16 integer column adds a NULL row, widens all to
// I32 and is then stored.
void Column::pushIntOther(qint64 v)
{
    pushNull();
    setInt(n - 1, v);
}

// The same for amounts: a first value, or one that is no whole hundredth in a C32 column.
void Column::pushDoubleOther(double v)
{
    pushNull();
    setDouble(n - 1, v);
}

void Column::pushTextIdOther(quint32 id)
{
    pushNull();
    // Id 0 is NULL, which the pushed row already is.
    if (id)
        setTextId(n - 1, id);
}

namespace
{
// The values of a narrower storage into a wider one, row i's as f(i); room for the rows the
// column expects, so a read that widens does not then grow the wider one step by step.
template <class To, class From, class F> void widenInto(PodVec<To> &to, PodVec<From> &from, size_t rows, F f)
{
    // Reserved before data() is taken, as the loop writes through the raw pointer and the size is
    // set only afterwards. from must stay intact until the loop ends, because f reads it.
    to.reserve(std::max(rows, from.size()), false);
    To *out = to.data();
    for (size_t i = 0; i < from.size(); ++i)
        out[i] = f(i);
    to.setSize(from.size());
    from.reset();
}
} // namespace

// A pair not handled here, None included, is left as it is, so a column without storage has to be
// materialized instead.
void Column::widenTo(Rep r)
{
    if (rep == I16 && (r == I32 || r == I64)) {
        // Only the 16-bit storage is relative to the base. A date stored as 10 becomes 2451545 +
        // 10 = 2451555 in the wider one.
        const qint64 b = base16();
        auto value = [&](size_t i) { return i16[i] + b; };
        if (r == I32)
            widenInto(i32, i16, expectRows, value);
        else
            widenInto(i64, i16, expectRows, value);
        rep = r;
    } else if (rep == I32 && r == I64) {
        widenInto(i64, i32, expectRows, [&](size_t i) { return i32[i]; });
        rep = I64;
    } else if (rep == C32 && r == F64) {
        widenInto(f64, c32, expectRows, [&](size_t i) { return centsValue(qint32(i)); });
        // Only now, since centsValue looked the odd amounts up in this map during the widening.
        odd.clear();
        rep = F64;
    }
}

// Goes straight to the width the id needs: from T8, id 256 leads to T16 and id 70000 to T32,
// without a stop at T16. Does nothing while rep is None.
void Column::widenText(quint32 id)
{
    if (rep == T8 && id > 0xFF) {
        auto from8 = [&](size_t i) { return t8[i]; };
        if (id <= 0xFFFF) {
            widenInto(t16, t8, expectRows, from8);
            rep = T16;
        } else {
            widenInto(t32, t8, expectRows, from8);
            rep = T32;
        }
    }
    if (rep == T16 && id > 0xFFFF) {
        widenInto(t32, t16, expectRows, [&](size_t i) { return t16[i]; });
        rep = T32;
    }
}

// The row is NULL in the storage and the text sits in exc, where cell looks once the storage has
// nothing to give.
void Column::pushDateText(const char *p, int len)
{
    pushNull();
    Val v;
    v.t = CellType::Text;
    v.s = QString::fromUtf8(p, len);
    addException(n - 1, std::move(v));
}

// rep must be None or an integer width; set tests this with intRep before calling.
void Column::setInt(qint32 h, qint64 v)
{
    // For a date the distance from the base counts: day 2451645 is 100 away and fits I16, while
    // the integer 40000 needs I32. The comparison with rep below relies on the order of the enum,
    // and a small value in a wide column leaves the width alone.
    const Rep need = fits16(v) ? I16 : v == qint32(v) ? I32 : I64;
    if (rep == None)
        materialize(need);
    else if (need > rep)
        widenTo(need);
    if (rep == I16)
        i16[size_t(h)] = qint16(v - base16());
    else if (rep == I32)
        i32[size_t(h)] = qint32(v);
    else
        i64[size_t(h)] = v;
    setNullBit(h, false);
}

void Column::setDouble(qint32 h, double v)
{
    qint32 k = 0;
    const bool cents = asCents(v, k);
    if (rep == None)
        materialize(C32);
    if (rep == C32 && !cents) {
        // With 6400 rows there is room for 6400 / 64 + 64 = 164 odd amounts; one more turns the
        // whole column to F64. Below that the cell gets the marker oddCents, overwriting whatever
        // asCents left in k.
        if (odd.size() >= oddRoom())
            widenTo(F64);
        else
            k = oddCents;
    }
    if (rep == C32) {
        c32[size_t(h)] = k;
        if (k == oddCents)
            odd[h] = v;
        else if (!odd.empty())
            odd.erase(h);
    } else {
        f64[size_t(h)] = v;
    }
    setNullBit(h, false);
}

void Column::setTextId(qint32 h, quint32 id)
{
    if (rep == None) {
        // A column without storage is all NULL already, so none is created for another NULL.
        if (id == 0)
            return;
        materialize(T8);
    }
    // Before the switch, as it may change rep.
    widenText(id);
    switch (rep) {
    case T8:
        t8[size_t(h)] = quint8(id);
        break;
    case T16:
        t16[size_t(h)] = quint16(id);
        break;
    default:
        t32[size_t(h)] = id;
    }
}

// Leaves exc alone; set drops a row's exception itself. A C32 cell may keep its oddCents marker,
// but the NULL bit hides it.
void Column::setNull(qint32 h)
{
    if (!odd.empty())
        odd.erase(h);
    if (numeric())
        setNullBit(h, true);
    else if (rep != None)
        setTextId(h, 0);
}

// The row must already be NULL in the storage, or cell would return the stored value and never
// reach the exception. A text's pool id is kept in v.i, from where cell takes it.
void Column::addException(qint32 h, Val v)
{
    if (v.t == CellType::Text)
        v.i = pool.intern(v.s);
    exc[h] = std::move(v);
}

void Column::set(qint32 h, const Val &v)
{
    // Otherwise setting the cell to NULL would bring the old exception back into view.
    if (!exc.empty())
        exc.erase(h);
    const CellType t = v.t;
    if (t == CellType::Null) {
        setNull(h);
        return;
    }
    switch (type) {
    case FieldType::Integer:
        if (t == CellType::Integer && intRep())
            return setInt(h, v.i);
        break;
    case FieldType::Date:
        if (t == CellType::Date && intRep())
            return setInt(h, v.i);
        break;
    case FieldType::Real:
        // Integers are accepted as amounts: 5 is stored as 500 hundredths and read back as a Real.
        if (t == CellType::Real || t == CellType::Integer) {
            if (rep == None || rep == C32 || rep == F64)
                return setDouble(h, t == CellType::Real ? v.d : double(v.i));
        }
        break;
    case FieldType::Text:
        if (t == CellType::Text)
            return setTextId(h, pool.intern(v.s));
        break;
    }
    // Clears the old value first, so that the exception added next is what cell finds.
    setNull(h);
    addException(h, v);
}

CellRef Column::cell(qint32 h) const
{
    CellRef c;
    switch (rep) {
    case None:
        break;
    case I16:
        if (!nullBit(h)) {
            c.type = type == FieldType::Date ? CellType::Date : CellType::Integer;
            c.i = qint64(i16[size_t(h)]) + base16();
            return c;
        }
        break;
    case I32:
        if (!nullBit(h)) {
            c.type = type == FieldType::Date ? CellType::Date : CellType::Integer;
            c.i = i32[size_t(h)];
            return c;
        }
        break;
    case I64:
        if (!nullBit(h)) {
            c.type = type == FieldType::Date ? CellType::Date : CellType::Integer;
            c.i = i64[size_t(h)];
            return c;
        }
        break;
    case C32:
        if (!nullBit(h)) {
            c.type = CellType::Real;
            c.d = centsValue(h);
            return c;
        }
        break;
    case F64:
        if (!nullBit(h)) {
            c.type = CellType::Real;
            c.d = f64[size_t(h)];
            return c;
        }
        break;
    case T8:
    case T16:
    case T32: {
        // Id 0 leaves the switch without returning, like a set NULL bit above, and the exceptions
        // are then searched.
        const quint32 id = textId(h);
        if (id) {
            c.type = CellType::Text;
            c.textId = id;
            c.s = &pool.text(id);
            return c;
        }
        break;
    }
    }
    if (!exc.empty()) {
        const auto it = exc.find(h);
        if (it != exc.end()) {
            c.type = it->second.t;
            c.d = it->second.d;
            if (c.type == CellType::Text) {
                c.textId = quint32(it->second.i);
                c.s = &pool.text(c.textId);
            } else {
                c.i = it->second.i;
            }
        }
    }
    return c;
}

void Column::appendRead(const Column &o, const NewTexts &texts)
{
    // A column of new texts only gets its pool sized for every row expected once its first
    // rows are in, as reading it here would.
    if (newTextsOnly(size_t(n), size_t(n + o.n), pool.size() + texts.ends.size(), expectRows))
        pool.reserve(expectRows);
    pool.append(texts);
    // Kept because n grows below, while the other column's odd amounts and exceptions are moved by
    // the old row count.
    const qint32 base = n;
    // Numbers the other holds wider: this column takes their width first.
    if (o.numeric() && o.rep > rep) {
        if (rep == None)
            materialize(o.rep);
        else if (numeric())
            widenTo(o.rep);
    }
    // Numbers of the same width, this column ending on a whole word of its NULL bits (the
    // batches are read in multiples of 64 rows): copied as blocks.
    if (o.rep == rep && numeric() && (n & 63) == 0 && nulls.size() == size_t(n) / 64) {
        switch (rep) {
        case I16:
            i16.append(o.i16.begin(), size_t(o.n));
            break;
        case I32:
            i32.append(o.i32.begin(), size_t(o.n));
            break;
        case I64:
            i64.append(o.i64.begin(), size_t(o.n));
            break;
        case C32:
            c32.append(o.c32.begin(), size_t(o.n));
            for (const auto &[h, v] : o.odd)
                odd.emplace(base + h, v);
            break;
        default:
            f64.append(o.f64.begin(), size_t(o.n));
        }
        nulls.append(o.nulls.begin(), o.nulls.size());
        n += o.n;
        // The block copy skips setDouble and its limit, so the odd amounts of both columns are
        // counted here.
        if (odd.size() > oddRoom())
            widenTo(F64);
        for (const auto &[h, v] : o.exc)
            addException(base + h, v);
        return;
    }
    // Row by row when the widths differ or this column ends inside a word of NULL bits. The push
    // methods then store each value in this column's own width, widening it when needed.
    switch (o.rep) {
    case None:
        for (qint32 h = 0; h < o.n; ++h)
            pushNull();
        break;
    case I16:
        for (qint32 h = 0; h < o.n; ++h)
            o.nullBit(h) ? pushNull() : pushInt(qint64(o.i16[size_t(h)]) + o.base16());
        break;
    case I32:
        for (qint32 h = 0; h < o.n; ++h)
            o.nullBit(h) ? pushNull() : pushInt(o.i32[size_t(h)]);
        break;
    case I64:
        for (qint32 h = 0; h < o.n; ++h)
            o.nullBit(h) ? pushNull() : pushInt(o.i64[size_t(h)]);
        break;
    case C32:
        for (qint32 h = 0; h < o.n; ++h)
            o.nullBit(h) ? pushNull() : pushDouble(o.centsValue(h));
        break;
    case F64:
        for (qint32 h = 0; h < o.n; ++h)
            o.nullBit(h) ? pushNull() : pushDouble(o.f64[size_t(h)]);
        break;
    case T8:
    case T16:
    case T32: {
        // Entries of this pool already (the reader's pool has its history).
        for (qint32 h = 0; h < o.n; ++h)
            pushTextId(o.textId(h));
        break;
    }
    }
    // These rows were pushed as NULL above, as addException requires.
    for (const auto &[h, v] : o.exc)
        addException(base + h, v);
}

// A read may end with fewer rows than expected, and widening reserves for the expected number as
// well, so every storage is visited.
void Column::shrink()
{
    giveBackExcess(i16);
    giveBackExcess(i32);
    giveBackExcess(i64);
    giveBackExcess(c32);
    giveBackExcess(f64);
    giveBackExcess(t8);
    giveBackExcess(t16);
    giveBackExcess(t32);
    giveBackExcess(nulls);
    pool.fit();
}

// An estimate in bytes, by capacity rather than size, so reserved room counts. Map entries are
// charged at flat rates, 64 for an exception plus 2 for each character of its text, and 32 for an
// odd amount.
qint64 Column::memory() const
{
    qint64 m =
        qint64(i16.capacity() * 2 + i32.capacity() * 4 + i64.capacity() * 8 + c32.capacity() * 4 + f64.capacity() * 8 +
               t8.capacity() + t16.capacity() * 2 + t32.capacity() * 4 + nulls.capacity() * 8);
    // A column of numbers or dates uses its pool only for the texts of exceptions, so there it
    // counts only when it holds more than one entry.
    if (type == FieldType::Text || pool.size() > 1)
        m += pool.memory();
    for (const auto &e : exc)
        m += 64 + e.second.s.capacity() * 2;
    m += qint64(odd.size() * 32 + odd.bucket_count() * 8);
    return m;
}

} // namespace dsi
