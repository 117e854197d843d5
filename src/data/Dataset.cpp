#include "Dataset.h"
#include "Conversion.h"
#include "Database.h"
#include "PodVec.h"
#include <QDate>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <unordered_map>

namespace
{

// ---------------------------------------------------------------------------------------
// Values held outside the columnar storage: the edit buffer, cells that do not fit their
// column's type, and the undo log of a transaction.
struct Val {
    CellType t = CellType::Null;
    qint64 i = 0;
    double d = 0;
    QString s;
};

Val valOfCell(const CellRef &c)
{
    Val v;
    v.t = c.type;
    v.i = c.i;
    v.d = c.d;
    if (c.type == CellType::Text && c.s)
        v.s = *c.s;
    return v;
}

QVariant valToVariant(const Val &v)
{
    switch (v.t) {
    case CellType::Null:
        return {};
    case CellType::Integer:
        return QVariant(qlonglong(v.i));
    case CellType::Real:
        return QVariant(v.d);
    case CellType::Date:
        return QVariant(QDate::fromJulianDay(v.i));
    case CellType::Text:
        return QVariant(v.s);
    }
    return {};
}

// ---------------------------------------------------------------------------------------
// ISO dates "YYYY-MM-DD" to Julian days without building a QDate per cell.

inline bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

inline qint64 julianDay(int y, int m, int d)
{
    // Days from civil (proleptic Gregorian), shifted so 1970-01-01 is 2440588.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * unsigned(m + (m > 2 ? -3 : 9)) + 2) / 5 + unsigned(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return qint64(era) * 146097 + qint64(doe) - 719468 + 2440588;
}

inline bool parseIsoDate(const char *p, int len, qint64 *jd)
{
    if (len != 10 || p[4] != '-' || p[7] != '-')
        return false;
    int v[8];
    static const int pos[8] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (int k = 0; k < 8; ++k) {
        const unsigned c = unsigned(p[pos[k]]) - '0';
        if (c > 9)
            return false;
        v[k] = int(c);
    }
    const int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    const int m = v[4] * 10 + v[5];
    const int d = v[6] * 10 + v[7];
    static const int mdays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y == 0 || m < 1 || m > 12 || d < 1 || d > mdays[m] + (m == 2 && isLeap(y)))
        return false;
    *jd = julianDay(y, m, d);
    return true;
}

inline quint64 hashBytes(const char *p, size_t n)
{
    quint64 h = 0x9E3779B97F4A7C15ull ^ n;
    while (n >= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
        h ^= h >> 31;
        p += 8;
        n -= 8;
    }
    quint64 w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * 0x94d049bb133111ebull;
    h ^= h >> 29;
    return h;
}

// Short texts (codes, dates) compare without a library call.
inline bool bytesEqual(const char *a, const char *b, size_t n)
{
    if (n <= 16) {
        quint64 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        const size_t h = n < 8 ? n : 8;
        std::memcpy(&x0, a, h);
        std::memcpy(&y0, b, h);
        std::memcpy(&x1, a + h, n - h);
        std::memcpy(&y1, b + h, n - h);
        return x0 == y0 && x1 == y1;
    }
    return std::memcmp(a, b, n) == 0;
}

// Texts in fixed blocks: a text handed out by cell() stays where it is when more are added,
// and finding one is a shift and a mask. A block is allocated when one of its texts is
// first asked for, so texts never shown cost no room here.
class StringChunks
{
public:
    StringChunks() { push_back(); }
    QString &operator[](quint32 i)
    {
        std::unique_ptr<QString[]> &c = chunks_[i >> 6];
        if (!c)
            c.reset(new QString[64]);
        return c[i & 63];
    }
    // Without allocating: null when its block was never asked for.
    const QString *peek(quint32 i) const
    {
        const std::unique_ptr<QString[]> &c = chunks_[i >> 6];
        return c ? &c[i & 63] : nullptr;
    }
    quint32 size() const { return n_; }
    quint32 blocks() const
    {
        quint32 b = 0;
        for (const auto &c : chunks_)
            b += c ? 1 : 0;
        return b;
    }
    void push_back()
    {
        if ((n_ & 63) == 0)
            chunks_.emplace_back();
        ++n_;
    }

private:
    std::vector<std::unique_ptr<QString[]>> chunks_;
    quint32 n_ = 0;
};

// ---------------------------------------------------------------------------------------
// Texts of one column, interned: entry 0 stands for NULL; equal texts share one index. A
// hash from UTF-8 bytes to the index means a repeated text is never decoded again. A text
// is decoded the first time it is asked for (text()): columns of unique texts, such as codes
// and descriptions, are read without a QString per row, and most of them are never shown.
struct TextPool {
    mutable StringChunks strings; // decoded on demand; its addresses never move
    std::string bytes;
    std::vector<quint32> off{0, 0}; // entry k spans [off[k], off[k+1])
    // Open addressing; a slot keeps 32 bits of the text's hash beside its entry, so probing
    // past other texts and growing never touch the bytes.
    struct Slot {
        quint32 id = 0; // 0 = empty
        quint32 hash = 0;
    };
    std::vector<Slot> buckets = std::vector<Slot>(16);
    bool expected = false; // expect() reserved room: fit() gives back the excess
    quint32 last = 0;
    std::vector<quint32> rank; // sort rank per entry, built on demand
    // Texts of up to 8 bytes (codes, flags) by their bytes as one word: no hashing of the
    // pool, no byte compare.
    struct ShortSlot {
        quint64 word = 0;
        quint32 len = 0;
        quint32 id = 0;
    };
    std::array<ShortSlot, 256> shorts{};

    quint32 size() const { return quint32(strings.size()); }
    const QString &text(quint32 k) const
    {
        QString &t = strings[k];
        if (t.isNull() && k)
            t = QString::fromUtf8(bytes.data() + off[k], qsizetype(off[k + 1] - off[k]));
        return t;
    }
    bool same(quint32 k, const char *p, size_t n) const
    {
        return off[k + 1] - off[k] == n && bytesEqual(bytes.data() + off[k], p, n);
    }
    static quint32 hash32(const char *p, size_t n)
    {
        const quint64 h = hashBytes(p, n);
        return quint32(h ^ (h >> 32));
    }
    quint32 find(const char *p, size_t n) const
    {
        const quint32 h = hash32(p, n);
        const size_t mask = buckets.size() - 1;
        for (size_t i = h & mask; buckets[i].id; i = (i + 1) & mask)
            if (buckets[i].hash == h && same(buckets[i].id, p, n))
                return buckets[i].id;
        return 0;
    }
    quint32 intern(const char *p, size_t n)
    {
        if (last && same(last, p, n)) // runs of one value are common
            return last;
        ShortSlot *shortSlot = nullptr;
        if (n <= 8) {
            quint64 w = 0;
            std::memcpy(&w, p, n);
            shortSlot = &shorts[((w ^ n) * 0x9E3779B97F4A7C15ull) >> 56];
            if (shortSlot->id && shortSlot->word == w && shortSlot->len == n)
                return last = shortSlot->id;
            const quint32 id = internSlow(p, n);
            *shortSlot = {w, quint32(n), id};
            return id;
        }
        return internSlow(p, n);
    }
    quint32 internSlow(const char *p, size_t n)
    {
        const quint32 h = hash32(p, n);
        const size_t mask = buckets.size() - 1;
        size_t i = h & mask;
        for (; buckets[i].id; i = (i + 1) & mask)
            if (buckets[i].hash == h && same(buckets[i].id, p, n))
                return last = buckets[i].id;
        const quint32 k = size();
        strings.push_back();
        bytes.append(p, n);
        off.push_back(quint32(bytes.size()));
        buckets[i] = {k, h};
        rank.clear();
        if (size_t(k) * 2 > buckets.size())
            rehash(buckets.size() * 2);
        return last = k;
    }
    quint32 intern(const QString &s)
    {
        const QByteArray u = s.toUtf8();
        return intern(u.constData(), size_t(u.size()));
    }
    quint32 find(const QString &s) const
    {
        const QByteArray u = s.toUtf8();
        return find(u.constData(), size_t(u.size()));
    }
    void rehash(size_t width)
    {
        std::vector<Slot> n(width);
        const size_t mask = n.size() - 1;
        for (const Slot &o : buckets) {
            if (!o.id)
                continue;
            size_t i = o.hash & mask;
            while (n[i].id)
                i = (i + 1) & mask;
            n[i] = o;
        }
        buckets.swap(n);
    }
    // A column whose texts keep being new (codes, descriptions): room for as many as its
    // first rows promise, so reading does not copy the pool over and over as it grows.
    void expect(size_t texts)
    {
        if (texts <= size())
            return;
        expected = true;
        const size_t avg = bytes.size() / size() + 1;
        bytes.reserve(texts * avg + texts / 8);
        off.reserve(texts + 2);
        size_t width = buckets.size();
        while (texts * 2 > width)
            width *= 2;
        if (width != buckets.size())
            rehash(width);
    }
    // Gives back what expect() promised too much.
    void fit()
    {
        if (!expected)
            return;
        expected = false;
        if (bytes.capacity() > bytes.size() + bytes.size() / 8 + 64)
            bytes.shrink_to_fit();
        if (off.capacity() > off.size() + off.size() / 8 + 64)
            off.shrink_to_fit();
        size_t width = 16;
        while (size_t(size()) * 2 > width)
            width *= 2;
        if (buckets.size() > width * 2)
            rehash(width);
    }
    const std::vector<quint32> &ranks()
    {
        if (rank.size() != strings.size()) {
            std::vector<quint32> order(strings.size());
            for (quint32 k = 0; k < order.size(); ++k)
                order[k] = k;
            std::sort(order.begin() + 1, order.end(),
                      [this](quint32 a, quint32 b) { return QString::compare(text(a), text(b)) < 0; });
            rank.assign(strings.size(), 0);
            for (quint32 r = 1; r < order.size(); ++r)
                rank[order[r]] = r;
        }
        return rank;
    }
    qint64 memory() const
    {
        qint64 m =
            qint64(bytes.capacity() + off.capacity() * 4 + buckets.capacity() * sizeof(Slot) + rank.capacity() * 4 +
                   (strings.size() + 63) / 64 * 8 + strings.blocks() * 64 * sizeof(QString));
        for (quint32 k = 0; k < strings.size(); ++k)
            if (const QString *t = strings.peek(k); t && !t->isNull())
                m += 16 + t->capacity() * 2;
        return m;
    }
};

// ---------------------------------------------------------------------------------------
// One table column. The representation adapts to what was read: nothing at all while every
// cell is NULL, int32 widening to int64, double, or a text index of 8, 16 or 32 bits.
// Numbers and dates mark NULL in a bitmap; a cell of another type than the column's sits
// NULL in the storage and in the sparse map of exceptions.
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

    size_t expectRows = 0;
    void reserve(size_t rows)
    {
        expectRows = rows;
        nulls.reserve(rows / 64 + 1);
        switch (type) {
        case FieldType::Integer:
        case FieldType::Date:
            i32.reserve(rows);
            break;
        case FieldType::Real:
            f64.reserve(rows);
            break;
        case FieldType::Text:
            t8.reserve(rows);
            break;
        }
    }

    // Gives the column storage for the rows it has, every one NULL.
    void materialize(Rep r)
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

    void widenText(quint32 id)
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

    void widenInt()
    {
        i64.assignFrom(i32);
        i32.reset();
        rep = I64;
    }

    // A new row at the end, NULL.
    inline void pushNull()
    {
        const qint32 h = n++;
        if (rep == I32) [[likely]] {
            i32.push_back(0);
            if ((h & 63) == 0)
                nulls.push_back(0);
            nulls[size_t(h) >> 6] |= 1ull << (h & 63);
            return;
        }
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

    // Hot path of open(): one integer at the end.
    inline void pushInt(qint64 v)
    {
        if (rep == I32 && v == qint32(v)) {
            const qint32 h = n++;
            i32.push_back(qint32(v));
            if ((h & 63) == 0)
                nulls.push_back(0);
            return;
        }
        pushNull();
        setInt(n - 1, v);
    }
    inline void pushDouble(double v)
    {
        if (rep == F64) {
            const qint32 h = n++;
            f64.push_back(v);
            if ((h & 63) == 0)
                nulls.push_back(0);
            return;
        }
        pushNull();
        setDouble(n - 1, v);
    }
    inline void pushText(const char *p, size_t len)
    {
        // After the first rows, a column of new texts only (codes, descriptions) gets its
        // pool sized at once.
        // Only when every row so far brought a new text: a column of repeated texts shows
        // them well before this many rows.
        constexpr qint32 probeRows = 4096;
        if (n == probeRows && expectRows > size_t(probeRows) * 2 && pool.size() > probeRows)
            pool.expect(expectRows);
        const quint32 id = pool.intern(p, len);
        if (rep == T8 && id <= 0xFF) {
            t8.push_back(quint8(id));
            ++n;
            return;
        }
        pushNull();
        setTextId(n - 1, id);
    }
    inline void pushDate(const char *p, int len)
    {
        // Dates of a column fall in few months: the month part "YYYY-MM-" is looked up in a
        // small cache of month starts, so most cells cost a load, a compare and an add.
        if (len == 10) {
            quint64 prefix;
            std::memcpy(&prefix, p, 8);
            const unsigned d1 = unsigned(p[8]) - '0', d2 = unsigned(p[9]) - '0';
            MonthSlot &slot = months[(prefix * 0x9E3779B97F4A7C15ull) >> 56];
            if (slot.prefix != prefix)
                fillMonth(slot, prefix, p);
            const int day = int(d1 * 10 + d2);
            if (slot.days && d1 <= 9 && d2 <= 9 && day >= 1 && day <= slot.days) {
                pushInt(slot.base + day);
                return;
            }
        }
        pushNull();
        Val v;
        v.t = CellType::Text;
        v.s = QString::fromUtf8(p, len);
        addException(n - 1, std::move(v));
    }
    struct MonthSlot {
        quint64 prefix = 0;
        qint64 base = 0; // Julian day before the 1st
        int days = 0;    // 0: not a valid month
    };
    static void fillMonth(MonthSlot &slot, quint64 prefix, const char *p)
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
        static const int mdays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const int y = (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
        const int m = (p[5] - '0') * 10 + (p[6] - '0');
        slot.base = jd - 1;
        slot.days = mdays[m] + (m == 2 && isLeap(y));
    }
    std::array<MonthSlot, 256> months{};

    void setInt(qint32 h, qint64 v)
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
    void setDouble(qint32 h, double v)
    {
        if (rep == None)
            materialize(F64);
        f64[size_t(h)] = v;
        setNullBit(h, false);
    }
    void setTextId(qint32 h, quint32 id)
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
    void setNull(qint32 h)
    {
        if (numeric())
            setNullBit(h, true);
        else if (rep != None)
            setTextId(h, 0);
    }

    // A cell of another type than the column's. Its text, if any, joins the column's pool
    // too, so it has a textId like every other text of the field.
    void addException(qint32 h, Val v)
    {
        if (v.t == CellType::Text)
            v.i = pool.intern(v.s);
        exc[h] = std::move(v);
    }

    // Any value into an existing row; a value of another type becomes an exception.
    void set(qint32 h, const Val &v)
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

    CellRef cell(qint32 h) const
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

    void shrink()
    {
        auto fit = [](auto &v) {
            if (v.capacity() > v.size() + v.size() / 8 + 64)
                v.shrink_to_fit();
        };
        fit(i32);
        fit(i64);
        fit(f64);
        fit(t8);
        fit(t16);
        fit(t32);
        fit(nulls);
        pool.fit();
    }

    qint64 memory() const
    {
        qint64 m = qint64(i32.capacity() * 4 + i64.capacity() * 8 + f64.capacity() * 8 + t8.capacity() +
                          t16.capacity() * 2 + t32.capacity() * 4 + nulls.capacity() * 8);
        if (type == FieldType::Text || pool.size() > 1)
            m += pool.memory();
        for (const auto &e : exc)
            m += 64 + e.second.s.capacity() * 2;
        return m;
    }
};

// Hashable form of a cell for the indexes: numbers by value (an integral real equals the
// integer), dates, texts by their pool index, other texts by a hash of the string.
struct Key {
    quint8 tag = 0; // 0 NULL, 1 integer, 2 other real, 3 date, 4 pooled text, 5 unpooled text, 6 matches nothing
    qint64 v = 0;
    bool operator==(const Key &o) const { return tag == o.tag && v == o.v; }
};
struct KeyHash {
    size_t operator()(const Key &k) const
    {
        quint64 h = (quint64(k.v) ^ (quint64(k.tag) << 56)) * 0x9E3779B97F4A7C15ull;
        return size_t(h ^ (h >> 32));
    }
};

Key numberKey(double d)
{
    Key k;
    if (d == std::floor(d) && std::fabs(d) < 9.0e18) {
        k.tag = 1;
        k.v = qint64(d);
    } else {
        k.tag = 2;
        std::memcpy(&k.v, &d, 8);
    }
    return k;
}

// Rows by value of one field: each distinct key has a group holding its handles in
// handle order. Open addressing on the key; groups are never taken away while it lives.
struct FieldIndex {
    std::vector<Key> keys;
    std::vector<std::vector<qint32>> lists;
    std::vector<quint32> table = std::vector<quint32>(64, 0); // group + 1; 0 = empty

    std::vector<qint32> *find(const Key &k)
    {
        const size_t mask = table.size() - 1;
        for (size_t i = KeyHash()(k) & mask; table[i]; i = (i + 1) & mask)
            if (keys[table[i] - 1] == k)
                return &lists[table[i] - 1];
        return nullptr;
    }
    std::vector<qint32> &get(const Key &k)
    {
        size_t mask = table.size() - 1;
        size_t i = KeyHash()(k) & mask;
        for (; table[i]; i = (i + 1) & mask)
            if (keys[table[i] - 1] == k)
                return lists[table[i] - 1];
        keys.push_back(k);
        lists.emplace_back();
        table[i] = quint32(keys.size());
        if (keys.size() * 2 > table.size())
            rehash(table.size() * 2);
        return lists.back();
    }
    void rehash(size_t width)
    {
        std::vector<quint32> t(width, 0);
        const size_t mask = t.size() - 1;
        for (quint32 g = 0; g < keys.size(); ++g) {
            size_t j = KeyHash()(keys[g]) & mask;
            while (t[j])
                j = (j + 1) & mask;
            t[j] = g + 1;
        }
        table.swap(t);
    }
    // Gives back what reserve() promised too much.
    void fit()
    {
        if (keys.capacity() > keys.size() + keys.size() / 8 + 64) {
            keys.shrink_to_fit();
            lists.shrink_to_fit();
        }
        size_t width = 64;
        while (keys.size() * 2 > width)
            width *= 2;
        if (table.size() > width * 2)
            rehash(width);
    }
    // Room for that many keys at once (a field of distinct values, such as an id).
    void reserve(size_t n)
    {
        keys.reserve(n);
        lists.reserve(n);
        size_t width = table.size();
        while (n * 2 > width)
            width *= 2;
        if (width != table.size())
            rehash(width);
    }
    qint64 memory() const
    {
        qint64 m = qint64(keys.capacity() * sizeof(Key) + lists.capacity() * sizeof(lists[0]) + table.capacity() * 4);
        for (const auto &l : lists)
            m += qint64(l.capacity() * 4);
        return m;
    }
};

struct LookupDef {
    QString name;
    QString keyField;
    QPointer<Dataset> source;
    QString sourceKey;
    QString resultField;
};

struct CalcDef {
    QString name;
    std::function<QString(const Dataset &, int)> calc;
};

struct LogEntry {
    enum Kind { Inserted, Updated, Removed } kind;
    qint32 handle;
    std::vector<std::pair<int, Val>> old;
};

int cmpNum(double a, double b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int cmpInt(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

QString quoted(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

FieldType typeOfDecl(const char *decl)
{
    const QByteArray d = QByteArray(decl ? decl : "").toUpper();
    if (d.contains("INT"))
        return FieldType::Integer;
    if (d.contains("CHAR") || d.contains("CLOB") || d.contains("TEXT"))
        return FieldType::Text;
    if (d.contains("DATE"))
        return FieldType::Date;
    if (d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB") || d.contains("NUMERIC") ||
        d.contains("DECIMAL") || d.contains("MONEY"))
        return FieldType::Real;
    return FieldType::Text;
}

// A date written by a person or by a program: ISO or dd/MM/yyyy.
std::optional<qint64> parseDateText(const QString &s)
{
    const QString t = s.trimmed();
    const QByteArray u = t.toLatin1();
    qint64 jd;
    if (parseIsoDate(u.constData(), int(u.size()), &jd))
        return jd;
    const QDate d = conv::parseDate(t);
    if (d.isValid())
        return d.toJulianDay();
    return std::nullopt;
}

// A value as a field of that type takes it: the text "12" is the integer 12 in an integer
// field. A text that is no number or date stays a text (SQLite keeps it as given).
Val toVal(FieldType type, const QVariant &v, bool emptyIsNull)
{
    Val out;
    if (!v.isValid() || v.isNull())
        return out;
    const int id = v.typeId();
    const bool isText = id == QMetaType::QString || id == QMetaType::QByteArray || id == QMetaType::QChar;
    const bool isDouble = id == QMetaType::Double || id == QMetaType::Float;
    if (type == FieldType::Text) {
        out.t = CellType::Text;
        out.s = id == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString();
        return out;
    }
    if (id == QMetaType::QDate) {
        out.t = CellType::Date;
        out.i = v.toDate().toJulianDay();
        if (type != FieldType::Date) {
            out.t = CellType::Text;
            out.s = v.toDate().toString(Qt::ISODate);
        }
        return out;
    }
    if (isText) {
        const QString s = v.toString();
        if (s.isEmpty() && emptyIsNull)
            return out;
        bool ok = false;
        if (type == FieldType::Date) {
            if (const auto jd = parseDateText(s)) {
                out.t = CellType::Date;
                out.i = *jd;
                return out;
            }
        } else {
            const QString t = s.trimmed();
            if (type == FieldType::Integer) {
                const qint64 i = t.toLongLong(&ok);
                if (ok) {
                    out.t = CellType::Integer;
                    out.i = i;
                    return out;
                }
            }
            const double d = t.toDouble(&ok);
            if (ok && !t.isEmpty()) {
                out.t = CellType::Real;
                out.d = d;
                if (type == FieldType::Integer && d == std::floor(d) && std::fabs(d) < 9.0e18) {
                    out.t = CellType::Integer;
                    out.i = qint64(d);
                }
                return out;
            }
        }
        out.t = CellType::Text;
        out.s = s;
        return out;
    }
    if (isDouble) {
        const double d = v.toDouble();
        if (type == FieldType::Integer && d == std::floor(d) && std::fabs(d) < 9.0e18) {
            out.t = CellType::Integer;
            out.i = qint64(d);
        } else {
            out.t = CellType::Real;
            out.d = d;
        }
        return out;
    }
    bool ok = false;
    const qint64 i = v.toLongLong(&ok);
    if (ok) {
        if (type == FieldType::Real) {
            out.t = CellType::Real;
            out.d = double(i);
        } else {
            out.t = CellType::Integer;
            out.i = i;
        }
        return out;
    }
    out.t = CellType::Text;
    out.s = v.toString();
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------

int compareCells(const CellRef &a, const CellRef &b)
{
    auto klass = [](const CellRef &c) {
        switch (c.type) {
        case CellType::Null:
            return 0;
        case CellType::Text:
            return 2;
        default:
            return 1;
        }
    };
    const int ka = klass(a), kb = klass(b);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    if (ka == 0)
        return 0;
    if (ka == 2) {
        if (a.s == b.s)
            return 0;
        const int r = QString::compare(a.s ? *a.s : QString(), b.s ? *b.s : QString(), Qt::CaseSensitive);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    if (a.type != CellType::Real && b.type != CellType::Real)
        return cmpInt(a.i, b.i);
    return cmpNum(a.type == CellType::Real ? a.d : double(a.i), b.type == CellType::Real ? b.d : double(b.i));
}

QVariant cellToVariant(const CellRef &c)
{
    switch (c.type) {
    case CellType::Null:
        return {};
    case CellType::Integer:
        return QVariant(qlonglong(c.i));
    case CellType::Real:
        return QVariant(c.d);
    case CellType::Date:
        return QVariant(QDate::fromJulianDay(c.i));
    case CellType::Text:
        return QVariant(c.s ? *c.s : QString());
    }
    return {};
}

// ---------------------------------------------------------------------------------------

struct Dataset::Impl : TransactionParticipant {
    Dataset *q;
    Database &db;
    QString sql;
    QString table;
    bool open = false;
    State state = Inactive;
    quint64 generation = 0; // changes at every open, so cached field positions of lookups follow

    std::vector<Column> cols;
    std::vector<LookupDef> lookups;
    std::vector<CalcDef> calcs;
    // Extra fields in the order they were added: >= 0 lookups[i], < 0 calcs[-1 - i].
    std::vector<int> extras;

    qint32 handles = 0;
    std::vector<quint64> dead; // bit set: removed row
    qint32 deadCount = 0;
    std::vector<qint32> view;          // handles shown, in row order
    mutable std::vector<qint32> rowOf; // handle -> row, rebuilt on demand
    mutable bool rowOfValid = false;
    int cur = -1;

    // Filter and ordering, by name, so they survive a reopen.
    QString filterField;
    QVariant filterValue;
    bool filterOn = false;
    QString filterExpr;
    QString orderField;

    mutable std::unordered_map<int, FieldIndex> indexes;

    // Edit buffer.
    std::vector<std::optional<Val>> buf;
    qint32 editHandle = -1;

    // Undo log of the open transaction.
    std::vector<LogEntry> txLog;
    bool joined = false;

    // Lookup field positions in the source, cached per source generation.
    struct LookupCache {
        quint64 gen = quint64(-1);
        int keyField = -1;
        int srcKey = -1;
        int srcResult = -1;
    };
    mutable std::vector<LookupCache> lookupCache;

    Impl(Dataset *qq, Database &d, const QString &s) : q(qq), db(d), sql(s)
    {
        static const QRegularExpression re(QStringLiteral("\\bfrom\\s+(\"[^\"]+\"|\\[[^\\]]+\\]|`[^`]+`|[\\w.]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
        const auto m = re.match(s);
        if (m.hasMatch()) {
            table = m.captured(1);
            if (table.size() >= 2 && QStringLiteral("\"[`").contains(table.front()))
                table = table.mid(1, table.size() - 2);
        }
    }

    ~Impl() override
    {
        if (joined)
            db.leaveTransaction(this);
    }

    bool isDead(qint32 h) const
    {
        return deadCount && (size_t(h) >> 6) < dead.size() && ((dead[size_t(h) >> 6] >> (h & 63)) & 1);
    }
    void setDead(qint32 h, bool on)
    {
        if (dead.size() < size_t(handles + 63) / 64)
            dead.resize(size_t(handles + 63) / 64, 0);
        const quint64 bit = 1ull << (h & 63);
        const bool was = (dead[size_t(h) >> 6] & bit) != 0;
        if (on && !was) {
            dead[size_t(h) >> 6] |= bit;
            ++deadCount;
        } else if (!on && was) {
            dead[size_t(h) >> 6] &= ~bit;
            --deadCount;
        }
    }

    int fieldCount() const { return int(cols.size() + extras.size()); }
    int fieldIndex(const QString &name) const
    {
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i].name.compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        for (size_t i = 0; i < extras.size(); ++i) {
            const QString &n = extras[i] >= 0 ? lookups[size_t(extras[i])].name : calcs[size_t(-1 - extras[i])].name;
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return int(cols.size() + i);
        }
        return -1;
    }
    int needField(const QString &name) const
    {
        const int f = fieldIndex(name);
        if (f < 0)
            throw DbError(QStringLiteral("Campo \"%1\" não encontrado em %2.").arg(name, table));
        return f;
    }
    bool isColumn(int f) const { return f >= 0 && size_t(f) < cols.size(); }

    CellRef lookupCell(qint32 h, int li) const
    {
        const LookupDef &l = lookups[size_t(li)];
        Dataset *src = l.source.data();
        if (!src || !src->isOpen())
            return {};
        LookupCache &c = lookupCache[size_t(li)];
        if (c.gen != src->d->generation + (generation << 32)) {
            c.keyField = fieldIndex(l.keyField);
            c.srcKey = src->d->fieldIndex(l.sourceKey);
            c.srcResult = src->d->fieldIndex(l.resultField);
            c.gen = src->d->generation + (generation << 32);
        }
        if (!isColumn(c.keyField) || c.srcKey < 0 || c.srcResult < 0)
            return {};
        const CellRef key = cell(h, c.keyField);
        if (key.isNull())
            return {};
        const qint32 sh = src->d->firstHandleWith(c.srcKey, key);
        return sh < 0 ? CellRef() : src->d->cell(sh, c.srcResult);
    }

    CellRef cell(qint32 h, int f) const
    {
        if (h < 0 || h >= handles || f < 0)
            return {};
        if (size_t(f) < cols.size())
            return cols[size_t(f)].cell(h);
        const size_t e = size_t(f) - cols.size();
        if (e >= extras.size())
            return {};
        if (extras[e] >= 0)
            return lookupCell(h, extras[e]);
        CellRef c;
        c.owned = calcs[size_t(-1 - extras[e])].calc(*q, h);
        c.type = CellType::Text;
        c.s = &c.owned;
        return c;
    }

    // ---- keys and indexes

    Key keyOfCell(int f, const CellRef &c) const
    {
        Key k;
        switch (c.type) {
        case CellType::Null:
            return k;
        case CellType::Integer:
            k.tag = 1;
            k.v = c.i;
            return k;
        case CellType::Real:
            return numberKey(c.d);
        case CellType::Date:
            k.tag = 3;
            k.v = c.i;
            return k;
        case CellType::Text: {
            const QString &s = c.s ? *c.s : QString();
            if (isColumn(f) && cols[size_t(f)].type == FieldType::Text) {
                const Column &col = cols[size_t(f)];
                // A text of this very pool needs no search.
                const bool ours = c.textId && c.textId < col.pool.size() && c.s == col.pool.strings.peek(c.textId);
                k.tag = 4;
                k.v = ours ? c.textId : col.pool.find(s);
                if (!k.v)
                    k.tag = 6;
                return k;
            }
            k.tag = 5;
            k.v = qint64(qHash(s));
            return k;
        }
        }
        return k;
    }

    Key keyOfHandle(int f, qint32 h) const { return keyOfCell(f, cell(h, f)); }

    FieldIndex &index(int f) const
    {
        auto it = indexes.find(f);
        if (it != indexes.end())
            return it->second;
        // Two passes: group of every row and the group sizes, then the lists filled at
        // their exact size.
        FieldIndex &ix = indexes[f];
        std::vector<quint32> group(size_t(handles), quint32(-1));
        std::vector<quint32> counts;
        constexpr size_t probeRows = 4096;
        size_t seen = 0;
        for (qint32 h = 0; h < handles; ++h) {
            if (isDead(h))
                continue;
            // A field whose first rows all differ (an id) gets room for a key per row at once.
            // A field of repeated values shows them well before this many rows.
            if (++seen == probeRows && size_t(handles) > probeRows * 2 && ix.keys.size() == probeRows - 1) {
                ix.reserve(size_t(handles));
                counts.reserve(size_t(handles));
            }
            const Key k = keyOfHandle(f, h);
            const size_t before = ix.keys.size();
            std::vector<qint32> *list = &ix.get(k);
            const quint32 g = quint32(list - ix.lists.data());
            if (ix.keys.size() > before)
                counts.push_back(0);
            ++counts[g];
            group[size_t(h)] = g;
        }
        if (seen >= probeRows && ix.keys.capacity() >= size_t(handles))
            ix.fit(); // only after reserve()
        for (size_t g = 0; g < ix.lists.size(); ++g)
            ix.lists[g].reserve(counts[g]);
        for (qint32 h = 0; h < handles; ++h)
            if (group[size_t(h)] != quint32(-1))
                ix.lists[group[size_t(h)]].push_back(h);
        return ix;
    }

    qint32 firstHandleWith(int f, const CellRef &value) const
    {
        const Key k = keyOfCell(f, value);
        if (k.tag == 6 || k.tag == 0)
            return -1;
        const auto *list = index(f).find(k);
        return !list || list->empty() ? -1 : list->front();
    }

    // Index upkeep for one row; only indexes already built are kept.
    void indexAdd(qint32 h)
    {
        for (auto &[f, ix] : indexes) {
            auto &list = ix.get(keyOfHandle(f, h));
            list.insert(std::lower_bound(list.begin(), list.end(), h), h);
        }
    }
    void indexRemove(qint32 h)
    {
        for (auto &[f, ix] : indexes) {
            auto *list = ix.find(keyOfHandle(f, h));
            if (!list)
                continue;
            const auto p = std::lower_bound(list->begin(), list->end(), h);
            if (p != list->end() && *p == h)
                list->erase(p);
        }
    }

    // ---- view

    int cmpHandles(int f, qint32 a, qint32 b) const
    {
        if (isColumn(f)) {
            const Column &c = cols[size_t(f)];
            if (c.exc.empty()) {
                switch (c.rep) {
                case Column::None:
                    return 0;
                case Column::I32:
                case Column::I64:
                case Column::F64: {
                    const bool na = c.nullBit(a), nb = c.nullBit(b);
                    if (na || nb)
                        return na == nb ? 0 : (na ? -1 : 1);
                    if (c.rep == Column::I32)
                        return cmpInt(c.i32[size_t(a)], c.i32[size_t(b)]);
                    if (c.rep == Column::I64)
                        return cmpInt(c.i64[size_t(a)], c.i64[size_t(b)]);
                    return cmpNum(c.f64[size_t(a)], c.f64[size_t(b)]);
                }
                default: {
                    const auto &r = const_cast<TextPool &>(c.pool).ranks();
                    return cmpInt(r[c.textId(a)], r[c.textId(b)]);
                }
                }
            }
        }
        return compareCells(cell(a, f), cell(b, f));
    }
    // Order of the view: the ordering field (binary collation for texts), ties by handle.
    bool lessInView(int f, qint32 a, qint32 b) const
    {
        if (f >= 0) {
            const int r = cmpHandles(f, a, b);
            if (r)
                return r < 0;
        }
        return a < b;
    }
    int orderFieldIndex() const { return orderField.isEmpty() ? -1 : fieldIndex(orderField); }

    Key filterKey() const
    {
        const int f = fieldIndex(filterField);
        if (f < 0)
            return Key{6, 0};
        const FieldType t = isColumn(f) ? cols[size_t(f)].type : q->fieldType(f);
        Val v = toVal(t, filterValue, false);
        CellRef c;
        c.type = v.t;
        c.i = v.i;
        c.d = v.d;
        c.s = &v.s;
        return keyOfCell(f, c);
    }
    bool passes(qint32 h) const
    {
        if (!filterOn)
            return true;
        const int f = fieldIndex(filterField);
        return f >= 0 && keyOfHandle(f, h) == filterKey();
    }

    void rebuildView()
    {
        view.clear();
        rowOfValid = false;
        if (!open)
            return;
        const int ff = filterOn ? fieldIndex(filterField) : -1;
        if (filterOn && ff < 0) {
            // unknown field: nothing matches
        } else if (filterOn && isColumn(ff)) {
            const Key k = filterKey();
            if (k.tag != 6)
                if (const auto *list = index(ff).find(k))
                    view = *list;
        } else if (filterOn) {
            const Key k = filterKey();
            for (qint32 h = 0; h < handles; ++h)
                if (!isDead(h) && keyOfHandle(ff, h) == k)
                    view.push_back(h);
        } else {
            view.reserve(size_t(handles - deadCount));
            for (qint32 h = 0; h < handles; ++h)
                if (!isDead(h))
                    view.push_back(h);
        }
        const int of = orderFieldIndex();
        if (of >= 0)
            std::sort(view.begin(), view.end(), [&](qint32 a, qint32 b) { return lessInView(of, a, b); });
    }

    int rowOfHandle(qint32 h) const
    {
        if (h < 0 || h >= handles || !open)
            return -1;
        if (view.size() <= 64) {
            for (size_t r = 0; r < view.size(); ++r)
                if (view[r] == h)
                    return int(r);
            return -1;
        }
        if (!rowOfValid) {
            rowOf.assign(size_t(handles), -1);
            for (size_t r = 0; r < view.size(); ++r)
                rowOf[size_t(view[r])] = qint32(r);
            rowOfValid = true;
        }
        return size_t(h) < rowOf.size() ? rowOf[size_t(h)] : -1;
    }

    // Position where handle h belongs in the view.
    int insertPos(qint32 h) const
    {
        const int of = orderFieldIndex();
        return int(
            std::lower_bound(view.begin(), view.end(), h, [&](qint32 a, qint32 b) { return lessInView(of, a, b); }) -
            view.begin());
    }

    // Shows a row that passes the filter at its place; returns the row, or -1.
    int showRow(qint32 h)
    {
        if (!passes(h))
            return -1;
        const int row = insertPos(h);
        emit q->rowAboutToBeInserted(row);
        view.insert(view.begin() + row, h);
        rowOfValid = false;
        emit q->rowInserted(row, h);
        return row;
    }
    void hideRow(int row)
    {
        const qint32 h = view[size_t(row)];
        emit q->rowAboutToBeRemoved(row);
        view.erase(view.begin() + row);
        rowOfValid = false;
        emit q->rowRemoved(row, h);
    }

    void setCur(int row)
    {
        if (row >= int(view.size()))
            row = int(view.size()) - 1;
        if (row < 0)
            row = view.empty() ? -1 : 0;
        if (row != cur) {
            cur = row;
            emit q->currentChanged(cur);
        }
    }

    void resetView(int keepRow)
    {
        emit q->aboutToReset();
        rebuildView();
        cur = -2;
        setCur(keepRow);
        emit q->resetDone();
    }

    // ---- transaction log

    void logChange(LogEntry e)
    {
        if (!db.inTransaction())
            return;
        db.joinTransaction(this);
        joined = true;
        txLog.push_back(std::move(e));
    }

    void transactionEnded(bool committed) override
    {
        joined = false;
        std::vector<LogEntry> log;
        log.swap(txLog);
        if (committed || log.empty() || !open)
            return;
        if (state != Browse) {
            state = Browse;
            buf.clear();
        }
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            switch (it->kind) {
            case LogEntry::Inserted:
                setDead(it->handle, true);
                break;
            case LogEntry::Updated:
                for (const auto &[f, v] : it->old)
                    cols[size_t(f)].set(it->handle, v);
                break;
            case LogEntry::Removed:
                setDead(it->handle, false);
                break;
            }
        }
        indexes.clear();
        resetView(cur);
    }

    // ---- storage

    void clearRows()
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
        buf.clear();
        txLog.clear();
        if (joined) {
            db.leaveTransaction(this);
            joined = false;
        }
    }

    void load()
    {
        Statement st(db, sql);
        sqlite3_stmt *s = st.get();
        const int n = sqlite3_column_count(s);
        std::vector<Column> fresh(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c) {
            fresh[size_t(c)].name = QString::fromUtf8(sqlite3_column_name(s, c));
            fresh[size_t(c)].type = typeOfDecl(sqlite3_column_decltype(s, c));
        }
        cols = std::move(fresh);
        handles = 0;

        // Room for the rows at once: max(rowid) is read from the end of the b-tree, so it
        // costs nothing, and ids rarely have large gaps.
        size_t expect = 0;
        if (!table.isEmpty()) {
            try {
                Statement cnt(db, QStringLiteral("select max(rowid) from %1").arg(quoted(table)));
                if (cnt.step())
                    expect = size_t(std::clamp<qint64>(sqlite3_column_int64(cnt.get(), 0), 0, 50'000'000));
            } catch (const DbError &) {
            }
        }
        if (expect)
            for (Column &c : cols)
                c.reserve(expect);

        Column *const cs = cols.data();
        for (;;) {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                throw DbError(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(s))));
            if (handles == std::numeric_limits<qint32>::max())
                throw DbError(QStringLiteral("Linhas demais em %1.").arg(table));
            for (int c = 0; c < n; ++c) {
                Column &col = cs[c];
                // One column call per cell; the value's own accessors then skip the
                // statement's per-call checks. Safe here: one thread, used before the next step.
                sqlite3_value *v = sqlite3_column_value(s, c);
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
                    x.s = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)),
                                            sqlite3_value_bytes(v));
                }
                col.pushNull();
                col.addException(col.n - 1, std::move(x));
            }
            ++handles;
        }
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

    QString writeError(const QString &what, const DbError &e) const
    {
        return QStringLiteral("Não foi possível %1 em %2: %3").arg(what, table, e.message());
    }
    void needBrowse() const
    {
        if (!open)
            throw DbError(QStringLiteral("A consulta de %1 não está aberta.").arg(table));
    }
};

// ---------------------------------------------------------------------------------------

Dataset::Dataset(Database &db, const QString &sql, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>(this, db, sql))
{
}

Dataset::~Dataset() = default;

Database &Dataset::database() const
{
    return d->db;
}
QString Dataset::sql() const
{
    return d->sql;
}
QString Dataset::tableName() const
{
    return d->table;
}

void Dataset::open()
{
    emit aboutToReset();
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
    d->clearRows();
    d->cols.clear();
    d->open = false;
    d->state = Inactive;
    d->cur = -1;
    ++d->generation;
    emit resetDone();
    emit currentChanged(-1);
}

bool Dataset::isOpen() const
{
    return d->open;
}
Dataset::State Dataset::state() const
{
    return d->state;
}

int Dataset::fieldCount() const
{
    return d->fieldCount();
}
int Dataset::fieldIndex(const QString &name) const
{
    return d->fieldIndex(name);
}

QString Dataset::fieldName(int field) const
{
    if (d->isColumn(field))
        return d->cols[size_t(field)].name;
    const size_t e = size_t(field) - d->cols.size();
    if (field < 0 || e >= d->extras.size())
        return {};
    return d->extras[e] >= 0 ? d->lookups[size_t(d->extras[e])].name : d->calcs[size_t(-1 - d->extras[e])].name;
}

FieldKind Dataset::fieldKind(int field) const
{
    if (field < 0 || d->isColumn(field))
        return FieldKind::Column;
    const size_t e = size_t(field) - d->cols.size();
    return e < d->extras.size() && d->extras[e] >= 0 ? FieldKind::Lookup : FieldKind::Calculated;
}

FieldType Dataset::fieldType(int field) const
{
    if (d->isColumn(field))
        return d->cols[size_t(field)].type;
    const size_t e = size_t(field) - d->cols.size();
    if (field < 0 || e >= d->extras.size() || d->extras[e] < 0)
        return FieldType::Text;
    const LookupDef &l = d->lookups[size_t(d->extras[e])];
    if (!l.source)
        return FieldType::Text;
    const int f = l.source->fieldIndex(l.resultField);
    return f < 0 ? FieldType::Text : l.source->fieldType(f);
}

void Dataset::addLookupField(const QString &name, const QString &keyField, Dataset *source, const QString &sourceKey,
                             const QString &resultField)
{
    d->lookups.push_back({name, keyField, source, sourceKey, resultField});
    d->lookupCache.emplace_back();
    d->extras.push_back(int(d->lookups.size()) - 1);
}

void Dataset::addCalcField(const QString &name, std::function<QString(const Dataset &, int)> calc)
{
    d->calcs.push_back({name, std::move(calc)});
    d->extras.push_back(-int(d->calcs.size()));
}

int Dataset::rowCount() const
{
    return int(d->view.size());
}
int Dataset::recNo() const
{
    return d->cur;
}

void Dataset::setRecNo(int row)
{
    if (d->view.empty())
        return;
    d->setCur(std::clamp(row, 0, int(d->view.size()) - 1));
}

QVariant Dataset::value(int row, int field) const
{
    if (row < 0 || row >= int(d->view.size()))
        return {};
    return cellToVariant(d->cell(d->view[size_t(row)], field));
}

QVariant Dataset::value(const QString &field) const
{
    const int f = d->needField(field);
    if ((d->state == Edit || d->state == Insert) && d->isColumn(f)) {
        const auto &b = d->buf[size_t(f)];
        if (b)
            return valToVariant(*b);
        if (d->state == Insert)
            return {};
        return cellToVariant(d->cell(d->editHandle, f));
    }
    if (d->state == Insert)
        return {};
    return value(d->cur, f);
}

QVariant Dataset::value(int row, const QString &field) const
{
    return value(row, d->needField(field));
}

bool Dataset::isNull(const QString &field) const
{
    return !value(field).isValid();
}

bool Dataset::locate(const QString &field, const QVariant &value)
{
    return locate(field, value, QString(), QVariant());
}

bool Dataset::locate(const QString &field1, const QVariant &value1, const QString &field2, const QVariant &value2)
{
    if (!d->open)
        return false;
    const int f1 = d->needField(field1);
    const int f2 = field2.isEmpty() ? -1 : d->needField(field2);
    auto keyFor = [&](int f, const QVariant &v) {
        const Val x = toVal(fieldType(f), v, false);
        CellRef c;
        c.type = x.t;
        c.i = x.i;
        c.d = x.d;
        c.s = &x.s;
        return d->keyOfCell(f, c);
    };
    const Key k1 = keyFor(f1, value1);
    const Key k2 = f2 >= 0 ? keyFor(f2, value2) : Key();
    if (k1.tag == 6 || k2.tag == 6)
        return false;
    for (size_t r = 0; r < d->view.size(); ++r) {
        const qint32 h = d->view[r];
        if (d->keyOfHandle(f1, h) == k1 && (f2 < 0 || d->keyOfHandle(f2, h) == k2)) {
            d->setCur(int(r));
            return true;
        }
    }
    return false;
}

void Dataset::setFilter(const QString &field, const QVariant &value)
{
    d->filterOn = true;
    d->filterField = field;
    d->filterValue = value;
    d->filterExpr = QStringLiteral("%1 = %2").arg(field, value.toString());
    if (d->open)
        d->resetView(0);
}

void Dataset::setFilterText(const QString &expr)
{
    const QString e = expr.trimmed();
    if (e.isEmpty()) {
        clearFilter();
        return;
    }
    static const QRegularExpression re(QStringLiteral("^([\\w.]+)\\s*=\\s*(.*)$"));
    const auto m = re.match(e);
    if (!m.hasMatch())
        throw DbError(QStringLiteral("Filtro inválido: \"%1\".").arg(expr));
    QString v = m.captured(2).trimmed();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))
        v = v.mid(1, v.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    setFilter(m.captured(1), v);
    d->filterExpr = expr;
}

void Dataset::clearFilter()
{
    const bool was = d->filterOn;
    d->filterOn = false;
    d->filterField.clear();
    d->filterValue = {};
    d->filterExpr.clear();
    if (was && d->open)
        d->resetView(0);
}

QString Dataset::filterText() const
{
    return d->filterExpr;
}

void Dataset::setOrderBy(const QString &field)
{
    if (d->orderField == field)
        return;
    d->orderField = field;
    if (d->open) {
        const qint32 h = d->cur >= 0 ? d->view[size_t(d->cur)] : -1;
        emit aboutToReset();
        d->rebuildView();
        d->cur = -2;
        d->setCur(h >= 0 ? d->rowOfHandle(h) : 0);
        emit resetDone();
    }
}

QString Dataset::orderBy() const
{
    return d->orderField;
}

// ---- writing

void Dataset::append()
{
    d->needBrowse();
    if (d->state != Browse)
        cancel();
    d->buf.assign(d->cols.size(), std::nullopt);
    d->editHandle = -1;
    d->state = Insert;
}

void Dataset::edit()
{
    d->needBrowse();
    if (d->state == Edit || d->state == Insert)
        return;
    if (d->cur < 0)
        throw DbError(QStringLiteral("Não há registro para alterar em %1.").arg(d->table));
    d->buf.assign(d->cols.size(), std::nullopt);
    d->editHandle = d->view[size_t(d->cur)];
    d->state = Edit;
}

void Dataset::setValue(const QString &field, const QVariant &v)
{
    const int f = d->needField(field);
    if (d->state != Edit && d->state != Insert)
        throw DbError(QStringLiteral("%1 não está em edição.").arg(d->table));
    if (!d->isColumn(f))
        throw DbError(QStringLiteral("O campo \"%1\" não pode ser alterado.").arg(field));
    d->buf[size_t(f)] = toVal(d->cols[size_t(f)].type, v, true);
}

void Dataset::post()
{
    if (d->state != Edit && d->state != Insert)
        return;
    const bool inserting = d->state == Insert;
    std::vector<int> fields;
    for (size_t f = 0; f < d->buf.size(); ++f)
        if (d->buf[f])
            fields.push_back(int(f));
    const int idField = d->fieldIndex(QStringLiteral("id"));

    // On any failure the Dataset goes back to Browse exactly as before append()/edit().
    auto backToBrowse = [&] {
        d->state = Browse;
        d->buf.clear();
        d->editHandle = -1;
    };
    auto bindVal = [](Statement &st, int pos, const Val &v) {
        switch (v.t) {
        case CellType::Null:
            st.bind(pos, QVariant());
            break;
        case CellType::Integer:
            st.bind(pos, QVariant(qlonglong(v.i)));
            break;
        case CellType::Real:
            st.bind(pos, QVariant(v.d));
            break;
        case CellType::Date:
            st.bind(pos, QVariant(QDate::fromJulianDay(v.i)));
            break;
        case CellType::Text:
            st.bind(pos, QVariant(v.s));
            break;
        }
    };

    if (inserting) {
        qint64 newId = 0;
        try {
            QString sql = QStringLiteral("INSERT INTO %1").arg(quoted(d->table));
            if (fields.empty()) {
                sql += QStringLiteral(" DEFAULT VALUES");
            } else {
                QStringList names, marks;
                for (int f : fields) {
                    names << quoted(d->cols[size_t(f)].name);
                    marks << QStringLiteral("?");
                }
                sql +=
                    QStringLiteral(" (%1) VALUES (%2)").arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
            }
            Statement st(d->db, sql);
            for (size_t k = 0; k < fields.size(); ++k)
                bindVal(st, int(k) + 1, *d->buf[size_t(fields[k])]);
            st.step();
            newId = d->db.lastInsertId();
        } catch (const DbError &e) {
            backToBrowse();
            throw DbError(d->writeError(QStringLiteral("incluir o registro"), e));
        }
        const qint32 h = d->handles++;
        for (size_t f = 0; f < d->cols.size(); ++f) {
            Column &c = d->cols[f];
            c.pushNull();
            if (d->buf[f])
                c.set(h, *d->buf[f]);
        }
        if (idField >= 0 && d->isColumn(idField) && !d->buf[size_t(idField)]) {
            Val idv;
            idv.t = CellType::Integer;
            idv.i = newId;
            d->cols[size_t(idField)].set(h, idv);
        }
        backToBrowse();
        d->indexAdd(h);
        d->logChange({LogEntry::Inserted, h, {}});
        const int row = d->showRow(h);
        if (row >= 0)
            d->setCur(row);
        return;
    }

    const qint32 h = d->editHandle;
    if (fields.empty()) {
        backToBrowse();
        return;
    }
    try {
        if (idField < 0)
            throw DbError(QStringLiteral("a tabela não tem a coluna id"));
        QStringList sets;
        for (int f : fields)
            sets << quoted(d->cols[size_t(f)].name) + QStringLiteral(" = ?");
        Statement st(
            d->db,
            QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(quoted(d->table), sets.join(QStringLiteral(", "))));
        for (size_t k = 0; k < fields.size(); ++k)
            bindVal(st, int(k) + 1, *d->buf[size_t(fields[k])]);
        st.bind(int(fields.size()) + 1, cellToVariant(d->cell(h, idField)));
        st.step();
    } catch (const DbError &e) {
        backToBrowse();
        throw DbError(d->writeError(QStringLiteral("alterar o registro"), e));
    }
    LogEntry log{LogEntry::Updated, h, {}};
    for (int f : fields)
        log.old.emplace_back(f, valOfCell(d->cell(h, f)));
    const int oldRow = d->cur >= 0 && d->view[size_t(d->cur)] == h ? d->cur : d->rowOfHandle(h);
    d->indexRemove(h);
    for (int f : fields)
        d->cols[size_t(f)].set(h, *d->buf[size_t(f)]);
    d->indexAdd(h);
    backToBrowse();
    d->logChange(std::move(log));

    // The row stays where it is unless the filter or the ordering moves it.
    bool stays = oldRow >= 0 && d->passes(h);
    if (stays && !d->orderField.isEmpty()) {
        const int of = d->orderFieldIndex();
        const bool afterPrev = oldRow == 0 || d->lessInView(of, d->view[size_t(oldRow - 1)], h);
        const bool beforeNext = oldRow + 1 >= int(d->view.size()) || d->lessInView(of, h, d->view[size_t(oldRow + 1)]);
        stays = afterPrev && beforeNext;
    }
    if (stays) {
        emit rowChanged(oldRow, h);
        return;
    }
    if (oldRow >= 0)
        d->hideRow(oldRow);
    const int row = d->showRow(h);
    d->cur = -2;
    d->setCur(row >= 0 ? row : oldRow);
}

void Dataset::cancel()
{
    if (d->state == Edit || d->state == Insert) {
        d->state = Browse;
        d->buf.clear();
        d->editHandle = -1;
    }
}

void Dataset::remove()
{
    d->needBrowse();
    if (d->state == Insert) {
        cancel();
        return;
    }
    cancel();
    if (d->cur < 0)
        throw DbError(QStringLiteral("Não há registro para excluir em %1.").arg(d->table));
    const int row = d->cur;
    const qint32 h = d->view[size_t(row)];
    try {
        const int idField = d->fieldIndex(QStringLiteral("id"));
        if (idField < 0)
            throw DbError(QStringLiteral("a tabela não tem a coluna id"));
        Statement st(d->db, QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoted(d->table)));
        st.bind(1, cellToVariant(d->cell(h, idField)));
        st.step();
    } catch (const DbError &e) {
        throw DbError(d->writeError(QStringLiteral("excluir o registro"), e));
    }
    d->indexRemove(h);
    d->setDead(h, true);
    d->logChange({LogEntry::Removed, h, {}});
    d->hideRow(row);
    d->cur = -2;
    d->setCur(row);
}

// ---- handles

int Dataset::handleCount() const
{
    return d->handles;
}
bool Dataset::isLive(int handle) const
{
    return d->open && handle >= 0 && handle < d->handles && !d->isDead(handle);
}
int Dataset::handleOfRow(int row) const
{
    return row >= 0 && row < int(d->view.size()) ? d->view[size_t(row)] : -1;
}
int Dataset::rowOfHandle(int handle) const
{
    return d->rowOfHandle(handle);
}
CellRef Dataset::cell(int handle, int field) const
{
    return d->cell(handle, field);
}
QVariant Dataset::valueAt(int handle, int field) const
{
    return cellToVariant(d->cell(handle, field));
}

void Dataset::setCurrentHandle(int handle)
{
    const int row = d->rowOfHandle(handle);
    if (row >= 0)
        d->setCur(row);
}

std::vector<CellRef> Dataset::distinctValues(int field) const
{
    std::vector<CellRef> out;
    if (!d->open || field < 0 || field >= fieldCount())
        return out;
    std::unordered_map<Key, bool, KeyHash> seen;
    for (qint32 h = 0; h < d->handles; ++h) {
        if (d->isDead(h))
            continue;
        CellRef c = d->cell(h, field);
        if (seen.emplace(d->keyOfCell(field, c), true).second)
            out.push_back(std::move(c));
    }
    std::stable_sort(out.begin(), out.end(), [](const CellRef &a, const CellRef &b) { return compareCells(a, b) < 0; });
    return out;
}

qint64 Dataset::memoryUsage() const
{
    qint64 m = 0;
    for (const Column &c : d->cols)
        m += c.memory();
    m += qint64(d->dead.capacity() * 8 + d->view.capacity() * 4 + d->rowOf.capacity() * 4);
    for (const auto &[f, ix] : d->indexes)
        m += ix.memory();
    return m;
}
