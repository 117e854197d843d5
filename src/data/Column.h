#pragma once
// Column storage of a Dataset: one table column's cells by row handle. The representation
// adapts to what was read: nothing at all while every cell is NULL; integers and dates in
// 16 bits (dates as days from 2000-01-01, 1910 to 2089) widening to 32 and then 64;
// amounts as whole hundredths in 32 bits, the few that are not (the results of
// calculations) kept beside them, widening to double when they are many; or a text index
// of 8, 16 or 32 bits into the column's TextPool. Numbers and dates mark NULL in a bitmap;
// a cell of another type than the column's sits NULL in the storage and in the sparse map
// of exceptions.
#include "DatasetCells.h"
#include "PodVec.h"
#include "TextPool.h"
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace dsi
{

// The value d as whole hundredths k, when k / 100.0 gives back d exactly (its sign of zero
// included) and k fits 32 bits.
Q_ALWAYS_INLINE bool asCents(double d, qint32 &k)
{
    const double s = d * 100;
    if (!(std::abs(s) < 2147483647.5)) // rounds to at most 2^31 - 1 either way
        return false;
    k = qint32(s + (s < 0 ? -0.5 : 0.5));
    const double back = double(k) / 100;
    return std::memcmp(&back, &d, sizeof d) == 0;
}

struct Column {
    enum Rep : quint8 { None, I16, I32, I64, C32, F64, T8, T16, T32 };
    // A date's day in 16 bits counts from this Julian day (2000-01-01).
    static constexpr qint32 dateBase16 = 2451545;
    QString name;
    FieldType type = FieldType::Text;
    Rep rep = None;
    qint32 n = 0;
    PodVec<qint16> i16; // value - base16()
    PodVec<qint32> i32;
    PodVec<qint64> i64;
    PodVec<qint32> c32; // hundredths, or oddCents: the value is in odd
    std::unordered_map<qint32, double> odd;
    static constexpr qint32 oddCents = std::numeric_limits<qint32>::min(); // no amount's hundredths
    PodVec<double> f64;
    PodVec<quint8> t8;
    PodVec<quint16> t16;
    PodVec<quint32> t32;
    PodVec<quint64> nulls; // bit set: NULL (or an exception)
    TextPool pool;
    std::unordered_map<qint32, Val> exc;
    size_t expectRows = 0;
    // Read from a table column of text affinity: its cells are texts (or blobs) or NULL.
    bool textOnly = false;

    bool numeric() const { return rep >= I16 && rep <= F64; }
    bool intRep() const { return rep <= I64; } // None too
    qint32 base16() const { return type == FieldType::Date ? dateBase16 : 0; }
    bool fits16(qint64 v) const
    {
        const qint64 d = v - base16();
        return d == qint16(d);
    }
    // Amounts that are no whole hundredth a C32 column keeps beside the others before it
    // turns to doubles.
    size_t oddRoom() const { return size_t(n) / 64 + 64; }
    // Row h's amount in a C32 column, NULL or not.
    double centsValue(qint32 h) const
    {
        const qint32 k = c32[size_t(h)];
        if (k != oddCents) [[likely]]
            return double(k) / 100;
        const auto it = odd.find(h);
        return it != odd.end() ? it->second : 0;
    }
    bool nullBit(qint32 h) const { return (nulls[size_t(h) >> 6] >> (h & 63)) & 1; }
    void setNullBit(qint32 h, bool on)
    {
        const quint64 bit = 1ull << (h & 63);
        if (on)
            nulls[size_t(h) >> 6] |= bit;
        else
            nulls[size_t(h) >> 6] &= ~bit;
    }

    void reserve(size_t rows, bool faultIn = true); // faultIn: see PodVec::reserve
    // Gives the column storage for the rows it has, every one NULL.
    void materialize(Rep r);
    void widenText(quint32 id);
    // To a wider number representation (I16 to I32 or I64, I32 to I64, C32 to F64): every
    // value the same.
    void widenTo(Rep r);

    // A new row at the end, NULL.
    Q_ALWAYS_INLINE void pushNull()
    {
        const qint32 h = n++;
        switch (rep) {
        case None:
            return;
        case I16:
            i16.push_back(0);
            break;
        case I32:
            i32.push_back(0);
            break;
        case I64:
            i64.push_back(0);
            break;
        case C32:
            c32.push_back(0);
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
        nulls[size_t(h) >> 6] |= 1ull << (h & 63);
    }

    // Hot path of reading: one integer at the end (the rest out of line, so reading loops
    // keep these inline).
    Q_ALWAYS_INLINE void pushInt(qint64 v)
    {
        if (rep == I16 && fits16(v)) {
            i16.push_back(qint16(v - base16()));
        } else if (rep == I32 && v == qint32(v)) {
            i32.push_back(qint32(v));
        } else {
            pushIntOther(v);
            return;
        }
        if ((n & 63) == 0)
            nulls.push_back(0);
        ++n;
    }
    void pushIntOther(qint64 v);
    Q_ALWAYS_INLINE void pushDouble(double v)
    {
        qint32 k = 0;
        if (rep == C32 && asCents(v, k)) {
            c32.push_back(k);
        } else if (rep == F64) {
            f64.push_back(v);
        } else {
            pushDoubleOther(v);
            return;
        }
        if ((n & 63) == 0)
            nulls.push_back(0);
        ++n;
    }
    void pushDoubleOther(double v);
    Q_ALWAYS_INLINE void pushText(const char *p, size_t len)
    {
        expectTexts();
        pushTextId(pool.intern(p, len));
    }
    // The rows after which a column whose every row brought a new text is taken for one of
    // new texts only.
    static constexpr qint32 probeRows = 4096;
    // After the first rows, a column of new texts only (codes, descriptions) gets its pool
    // sized at once. Only when every row so far brought a new text: a column of repeated
    // texts shows them well before this many rows. Called before each row's text is added.
    Q_ALWAYS_INLINE void expectTexts()
    {
        if (n == probeRows && expectRows > size_t(probeRows) * 2 && pool.size() > probeRows)
            pool.expect(expectRows);
    }
    // The same for rows taken a batch at a time: whether a batch that took the read from
    // before to after rows showed a column of expect rows to be one of new texts only
    // (nearly every row a text of its own, texts in all).
    static bool newTextsOnly(size_t before, size_t after, size_t texts, size_t expect)
    {
        return before < size_t(probeRows) && after >= size_t(probeRows) && expect > size_t(probeRows) * 2 &&
               texts > after * 7 / 8;
    }
    // A text of this column's pool (0: NULL).
    Q_ALWAYS_INLINE void pushTextId(quint32 id)
    {
        if (rep == T8 && id <= 0xFF) {
            t8.push_back(quint8(id));
            ++n;
            return;
        }
        pushTextIdOther(id);
    }
    void pushTextIdOther(quint32 id);
    // A date column's text that is no valid ISO date: kept as it is.
    void pushDateText(const char *p, int len);

    // The rows of another column of the same field, read on another thread, at the end. Its
    // texts are this pool's entries: the reader interned them in a pool of the same history,
    // and texts holds those it added.
    void appendRead(const Column &other, const NewTexts &texts);

    void setInt(qint32 h, qint64 v);
    void setDouble(qint32 h, double v);
    void setTextId(qint32 h, quint32 id);
    void setNull(qint32 h);
    // A cell of another type than the column's. Its text, if any, joins the column's pool
    // too, so it has a textId like every other text of the field.
    void addException(qint32 h, Val v);
    // Any value into an existing row; a value of another type becomes an exception.
    void set(qint32 h, const Val &v);

    CellRef cell(qint32 h) const;
    quint32 textId(qint32 h) const
    {
        switch (rep) {
        case T8:
            return t8[size_t(h)];
        case T16:
            return t16[size_t(h)];
        case T32:
            return t32[size_t(h)];
        default:
            return 0;
        }
    }
    // After reading: gives back room reserved but not used.
    void shrink();
    // f called on each block of the column: its values (numbers or text ids), its NULL bits
    // and its text pool's bytes, ends and hash.
    template <class F> void forEachBlock(F &&f) const
    {
        f(i16);
        f(i32);
        f(i64);
        f(c32);
        f(f64);
        f(t8);
        f(t16);
        f(t32);
        f(nulls);
        f(pool.bytes);
        f(pool.off);
        f(pool.buckets);
    }
    qint64 memory() const;
};

} // namespace dsi
