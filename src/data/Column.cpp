// Column storage: growth and widening of a column's representation, writes into a row,
// reading a cell back.
#include "Column.h"

namespace dsi
{

void Column::reserve(size_t rows, bool faultIn)
{
    expectRows = rows;
    nulls.reserve(rows / 64 + 1, faultIn);
    switch (type) {
    case FieldType::Integer:
    case FieldType::Date:
        i32.reserve(rows, faultIn);
        break;
    case FieldType::Real:
        f64.reserve(rows, faultIn);
        break;
    case FieldType::Text:
        t8.reserve(rows, faultIn);
        break;
    }
}

void Column::materialize(Rep r)
{
    rep = r;
    const size_t cnt = size_t(n);
    switch (r) {
    case I32:
        i32.assign(cnt, 0);
        break;
    case I64:
        i64.assign(cnt, 0);
        break;
    case F64:
        f64.assign(cnt, 0);
        break;
    case T8:
        t8.assign(cnt, 0);
        break;
    default:
        break;
    }
    if (numeric()) {
        nulls.assign((cnt + 63) / 64, ~0ull);
        // Rows pushed later into the last word start as not NULL.
        if (cnt & 63)
            nulls[nulls.size() - 1] &= (1ull << (cnt & 63)) - 1;
    }
}

void Column::pushNullOther()
{
    const qint32 h = n++;
    switch (rep) {
    case None:
        return;
    case I32:
        i32.push_back(0);
        break;
    case I64:
        i64.push_back(0);
        break;
    case F64:
        f64.push_back(0);
        break;
    case T8:
        t8.push_back(0);
        return;
    case T16:
        t16.push_back(0);
        return;
    case T32:
        t32.push_back(0);
        return;
    }
    if ((h & 63) == 0)
        nulls.push_back(0);
    setNullBit(h, true);
}

void Column::pushIntOther(qint64 v)
{
    pushNull();
    setInt(n - 1, v);
}

void Column::pushDoubleOther(double v)
{
    pushNull();
    setDouble(n - 1, v);
}

void Column::pushTextIdOther(quint32 id)
{
    pushNull();
    if (id)
        setTextId(n - 1, id);
}

void Column::widenText(quint32 id)
{
    if (rep == T8 && id > 0xFF) {
        if (id <= 0xFFFF) {
            t16.assignFrom(t8);
            rep = T16;
        } else {
            t32.assignFrom(t8);
            rep = T32;
        }
        t8.reset();
    }
    if (rep == T16 && id > 0xFFFF) {
        t32.assignFrom(t16);
        t16.reset();
        rep = T32;
    }
}

void Column::widenInt()
{
    i64.assignFrom(i32);
    i32.reset();
    rep = I64;
}

void Column::pushDateText(const char *p, int len)
{
    pushNull();
    Val v;
    v.t = CellType::Text;
    v.s = QString::fromUtf8(p, len);
    addException(n - 1, std::move(v));
}

void Column::setInt(qint32 h, qint64 v)
{
    if (rep == None)
        materialize(v == qint32(v) ? I32 : I64);
    if (rep == I32 && v != qint32(v))
        widenInt();
    if (rep == I32)
        i32[size_t(h)] = qint32(v);
    else
        i64[size_t(h)] = v;
    setNullBit(h, false);
}

void Column::setDouble(qint32 h, double v)
{
    if (rep == None)
        materialize(F64);
    f64[size_t(h)] = v;
    setNullBit(h, false);
}

void Column::setTextId(qint32 h, quint32 id)
{
    if (rep == None) {
        if (id == 0)
            return;
        materialize(T8);
    }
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

void Column::setNull(qint32 h)
{
    if (numeric())
        setNullBit(h, true);
    else if (rep != None)
        setTextId(h, 0);
}

void Column::addException(qint32 h, Val v)
{
    if (v.t == CellType::Text)
        v.i = pool.intern(v.s);
    exc[h] = std::move(v);
}

void Column::set(qint32 h, const Val &v)
{
    if (!exc.empty())
        exc.erase(h);
    const CellType t = v.t;
    if (t == CellType::Null) {
        setNull(h);
        return;
    }
    switch (type) {
    case FieldType::Integer:
        if (t == CellType::Integer && rep != F64)
            return setInt(h, v.i);
        break;
    case FieldType::Date:
        if (t == CellType::Date && rep != F64)
            return setInt(h, v.i);
        break;
    case FieldType::Real:
        if (t == CellType::Real || t == CellType::Integer) {
            if (rep == None || rep == F64)
                return setDouble(h, t == CellType::Real ? v.d : double(v.i));
        }
        break;
    case FieldType::Text:
        if (t == CellType::Text)
            return setTextId(h, pool.intern(v.s));
        break;
    }
    setNull(h);
    addException(h, v);
}

CellRef Column::cell(qint32 h) const
{
    CellRef c;
    switch (rep) {
    case None:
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

void Column::appendFrom(const Column &o)
{
    const qint32 base = n;
    // Numbers of the same width, this column ending on a whole word of its NULL bits (the
    // batches are read in multiples of 64 rows): copied as blocks.
    if (o.rep == rep && (rep == I32 || rep == F64) && (n & 63) == 0 && nulls.size() == size_t(n) / 64) {
        if (rep == I32)
            i32.append(o.i32.begin(), size_t(o.n));
        else
            f64.append(o.f64.begin(), size_t(o.n));
        nulls.append(o.nulls.begin(), o.nulls.size());
        n += o.n;
        for (const auto &[h, v] : o.exc)
            addException(base + h, v);
        return;
    }
    switch (o.rep) {
    case None:
        for (qint32 h = 0; h < o.n; ++h)
            pushNull();
        break;
    case I32:
        for (qint32 h = 0; h < o.n; ++h)
            o.nullBit(h) ? pushNull() : pushInt(o.i32[size_t(h)]);
        break;
    case I64:
        for (qint32 h = 0; h < o.n; ++h)
            o.nullBit(h) ? pushNull() : pushInt(o.i64[size_t(h)]);
        break;
    case F64:
        for (qint32 h = 0; h < o.n; ++h)
            o.nullBit(h) ? pushNull() : pushDouble(o.f64[size_t(h)]);
        break;
    case T8:
    case T16:
    case T32: {
        // Each text of the other pool is looked up here once.
        std::vector<quint32> ids(o.pool.size(), 0);
        for (qint32 h = 0; h < o.n; ++h) {
            const quint32 k = o.textId(h);
            expectTexts();
            if (k && !ids[k])
                ids[k] = pool.intern(o.pool.bytes.data() + o.pool.off[k], o.pool.off[k + 1] - o.pool.off[k]);
            pushTextId(ids[k]);
        }
        break;
    }
    }
    for (const auto &[h, v] : o.exc)
        addException(base + h, v);
}

void Column::shrink()
{
    giveBackExcess(i32);
    giveBackExcess(i64);
    giveBackExcess(f64);
    giveBackExcess(t8);
    giveBackExcess(t16);
    giveBackExcess(t32);
    giveBackExcess(nulls);
    pool.fit();
}

qint64 Column::memory() const
{
    qint64 m = qint64(i32.capacity() * 4 + i64.capacity() * 8 + f64.capacity() * 8 + t8.capacity() +
                      t16.capacity() * 2 + t32.capacity() * 4 + nulls.capacity() * 8);
    if (type == FieldType::Text || pool.size() > 1)
        m += pool.memory();
    for (const auto &e : exc)
        m += 64 + e.second.s.capacity() * 2;
    return m;
}

} // namespace dsi
