#pragma once
// Column storage of a Dataset: one table column's cells by row handle. The representation
// adapts to what was read: nothing at all while every cell is NULL, int32 widening to
// int64, double, or a text index of 8, 16 or 32 bits into the column's TextPool. Numbers
// and dates mark NULL in a bitmap; a cell of another type than the column's sits NULL in
// the storage and in the sparse map of exceptions.
#include "DatasetCells.h"
#include "PodVec.h"
#include "TextPool.h"
#include <unordered_map>

namespace dsi
{

struct Column {
    enum Rep : quint8 { None, I32, I64, F64, T8, T16, T32 };
    QString name;
    FieldType type = FieldType::Text;
    Rep rep = None;
    qint32 n = 0;
    PodVec<qint32> i32;
    PodVec<qint64> i64;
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

    bool numeric() const { return rep == I32 || rep == I64 || rep == F64; }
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
    void widenInt();

    // A new row at the end, NULL. The kinds most cells have inline, the rest in pushNullOther.
    Q_ALWAYS_INLINE void pushNull()
    {
        const qint32 h = n;
        if (rep == I32 || rep == F64) [[likely]] {
            if (rep == I32)
                i32.push_back(0);
            else
                f64.push_back(0);
            if ((h & 63) == 0)
                nulls.push_back(0);
            nulls[size_t(h) >> 6] |= 1ull << (h & 63);
            ++n;
            return;
        }
        if (rep == T8) {
            t8.push_back(0);
            ++n;
            return;
        }
        pushNullOther();
    }
    void pushNullOther();

    // Hot path of reading: one integer at the end (the rest out of line, so reading loops
    // keep these inline).
    Q_ALWAYS_INLINE void pushInt(qint64 v)
    {
        if (rep == I32 && v == qint32(v)) {
            const qint32 h = n++;
            i32.push_back(qint32(v));
            if ((h & 63) == 0)
                nulls.push_back(0);
            return;
        }
        pushIntOther(v);
    }
    void pushIntOther(qint64 v);
    Q_ALWAYS_INLINE void pushDouble(double v)
    {
        if (rep == F64) {
            const qint32 h = n++;
            f64.push_back(v);
            if ((h & 63) == 0)
                nulls.push_back(0);
            return;
        }
        pushDoubleOther(v);
    }
    void pushDoubleOther(double v);
    Q_ALWAYS_INLINE void pushText(const char *p, size_t len)
    {
        expectTexts();
        pushTextId(pool.intern(p, len));
    }
    // After the first rows, a column of new texts only (codes, descriptions) gets its pool
    // sized at once. Only when every row so far brought a new text: a column of repeated
    // texts shows them well before this many rows. Called before each row's text is added.
    Q_ALWAYS_INLINE void expectTexts()
    {
        constexpr qint32 probeRows = 4096;
        if (n == probeRows && expectRows > size_t(probeRows) * 2 && pool.size() > probeRows)
            pool.expect(expectRows);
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

    // The rows of another column of the same field at the end (texts join this pool).
    void appendFrom(const Column &other);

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
    qint64 memory() const;
};

} // namespace dsi
