#include "GridSort.h"
#include <QString>
#include <algorithm>
#include <cstring>
#include <limits>

namespace
{

bool isNumber(CellType t)
{
    return t == CellType::Integer || t == CellType::Date || t == CellType::Real;
}

uint64_t orderedInt(qint64 v)
{
    return uint64_t(v) ^ (uint64_t(1) << 63);
}
uint64_t orderedDouble(double v)
{
    if (v == 0)
        v = 0; // -0.0 and 0.0 are one value
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & (uint64_t(1) << 63)) ? ~bits : bits | (uint64_t(1) << 63);
}

// Reorders rows by (category, key), descending when asked, keeping the present order among
// equals: a stable counting pass by category, then least-significant-digit radix passes
// over the bytes in which the keys differ. Linear in the rows.
void radixOrder(std::vector<int32_t> &rows, std::vector<uint64_t> &keys, const std::vector<uint8_t> &cats, bool desc)
{
    const size_t n = rows.size();
    size_t count[3] = {0, 0, 0};
    uint64_t lo[3], hi[3];
    std::fill(std::begin(lo), std::end(lo), std::numeric_limits<uint64_t>::max());
    std::fill(std::begin(hi), std::end(hi), 0);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = cats[i];
        ++count[c];
        lo[c] = std::min(lo[c], keys[i]);
        hi[c] = std::max(hi[c], keys[i]);
    }
    // Where each category's block starts.
    size_t start[3];
    size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        const int c = desc ? 2 - k : k;
        start[c] = at;
        at += count[c];
    }
    std::vector<int32_t> r2(n);
    std::vector<uint64_t> k2(n);
    {
        size_t next[3] = {start[0], start[1], start[2]};
        for (size_t i = 0; i < n; ++i) {
            const uint8_t c = cats[i];
            const size_t j = next[c]++;
            r2[j] = rows[i];
            // Relative to the block's lowest key (highest when descending), so fewer bytes differ.
            k2[j] = desc ? hi[c] - keys[i] : keys[i] - lo[c];
        }
    }
    rows.swap(r2);
    keys.swap(k2);
    for (int c = 0; c < 3; ++c) {
        if (count[c] < 2)
            continue;
        const uint64_t span = hi[c] - lo[c];
        const size_t b = start[c], e = start[c] + count[c];
        for (int shift = 0; shift < 64 && (span >> shift) != 0; shift += 8) {
            size_t hist[257] = {};
            for (size_t i = b; i < e; ++i)
                ++hist[((keys[i] >> shift) & 0xff) + 1];
            if (hist[((keys[b] >> shift) & 0xff) + 1] == e - b)
                continue; // every key has the same byte here
            for (int d = 0; d < 256; ++d)
                hist[d + 1] += hist[d];
            for (size_t i = b; i < e; ++i) {
                const size_t j = b + hist[(keys[i] >> shift) & 0xff]++;
                r2[j] = rows[i];
                k2[j] = keys[i];
            }
            std::copy(r2.begin() + b, r2.begin() + e, rows.begin() + b);
            std::copy(k2.begin() + b, k2.begin() + e, keys.begin() + b);
        }
    }
}

// One 64-bit key per cell whose order is compareCells' order: a category (NULL, number,
// text) and a value (numbers as ordered bits, texts first as their pool id, then as the
// rank of that text among the column's texts).
struct KeyMaker {
    bool asDouble = false;                           // the column mixes integers and reals: compare as doubles
    const std::vector<quint32> *poolRanks = nullptr; // the field's text ranks by textId, when known
    bool outside = false;                            // a textId beyond poolRanks was met
    std::vector<const QString *> textOf;             // pool id -> its text, for the ids met

    // cat: 0 NULL, 1 number or date, 2 text
    uint64_t key(const CellRef &c, uint8_t &cat)
    {
        switch (c.type) {
        case CellType::Null:
            cat = 0;
            return 0;
        case CellType::Integer:
        case CellType::Date:
            cat = 1;
            return asDouble ? orderedDouble(double(c.i)) : orderedInt(c.i);
        case CellType::Real:
            cat = 1;
            return orderedDouble(c.d);
        case CellType::Text:
            cat = 2;
            if (poolRanks) {
                if (c.textId < poolRanks->size())
                    return (*poolRanks)[c.textId];
                outside = true;
            }
            if (c.textId >= textOf.size())
                textOf.resize(size_t(c.textId) + 1, nullptr);
            textOf[c.textId] = c.s;
            return c.textId;
        }
        cat = 0;
        return 0;
    }
    // Pool id -> rank by text, over the ids met (a few thousand strings to sort, not a million).
    std::vector<uint32_t> ranks() const
    {
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < textOf.size(); ++i)
            if (textOf[i])
                ids.push_back(uint32_t(i));
        std::sort(ids.begin(), ids.end(), [this](uint32_t a, uint32_t b) { return *textOf[a] < *textOf[b]; });
        std::vector<uint32_t> rank(textOf.size(), 0);
        for (size_t r = 0; r < ids.size(); ++r)
            rank[ids[r]] = uint32_t(r);
        return rank;
    }
};

// Orders rows by the cells cellAt(i) gives for rows[i] (i the row's present position).
// ranks: the texts' ranks by textId (see Dataset::textRanks), or nullptr: the texts met
// are then ranked here.
template <class CellAt>
void orderByCells(std::vector<int32_t> &rows, CellAt cellAt, const std::vector<quint32> *ranks, bool desc)
{
    const size_t n = rows.size();
    KeyMaker km;
    km.poolRanks = ranks;
    std::vector<uint64_t> keys(n);
    std::vector<uint8_t> cats(n);
    bool sawInt = false, sawReal = false, sawText = false;
    for (size_t i = 0; i < n; ++i) {
        const CellRef c = cellAt(i);
        sawInt |= c.type == CellType::Integer || c.type == CellType::Date;
        sawReal |= c.type == CellType::Real;
        keys[i] = km.key(c, cats[i]);
    }
    if (km.outside) { // a text of another pool: rank the texts met instead
        km = KeyMaker();
        for (size_t i = 0; i < n; ++i)
            keys[i] = km.key(cellAt(i), cats[i]);
    }
    if (sawInt && sawReal) { // integers and reals in one column compare by value
        km.asDouble = true;
        for (size_t i = 0; i < n; ++i)
            if (cats[i] == 1)
                keys[i] = km.key(cellAt(i), cats[i]);
    }
    for (size_t i = 0; i < n && !sawText; ++i)
        sawText = cats[i] == 2;
    if (sawText && !km.poolRanks) {
        const auto rank = km.ranks();
        for (size_t i = 0; i < n; ++i)
            if (cats[i] == 2)
                keys[i] = rank[keys[i]];
    }
    radixOrder(rows, keys, cats, desc);
}

// A lookup field's cell for every row, each distinct key looked up once (a lookup is a hash
// probe in the source, far dearer than reading a key): the rows' positions ordered by their
// key, then one lookup per run of equal keys. found: the distinct results; which[i]: the
// result of rows[i].
void resolveLookup(const Dataset *ds, const std::vector<int32_t> &rows, int field, int keyField,
                   std::vector<CellRef> &found, std::vector<uint32_t> &which)
{
    const size_t n = rows.size();
    // Integer keys over a narrow range (ids): a slot per value, no ordering needed.
    {
        qint64 lo = std::numeric_limits<qint64>::max(), hi = std::numeric_limits<qint64>::min();
        bool ints = true;
        for (size_t i = 0; i < n && ints; ++i) {
            const CellRef c = ds->cell(rows[i], keyField);
            if (c.type == CellType::Integer) {
                lo = std::min(lo, c.i);
                hi = std::max(hi, c.i);
            } else {
                ints = c.type == CellType::Null;
            }
        }
        if (ints && (lo > hi || quint64(hi) - quint64(lo) < quint64(n) * 4 + 1024)) {
            std::vector<int32_t> slot(lo > hi ? 0 : size_t(hi - lo) + 1, -1);
            int32_t none = -1;
            found.clear();
            which.assign(n, 0);
            for (size_t i = 0; i < n; ++i) {
                const CellRef c = ds->cell(rows[i], keyField);
                int32_t &s = c.type == CellType::Null ? none : slot[size_t(c.i - lo)];
                if (s < 0) {
                    s = int32_t(found.size());
                    found.push_back(ds->lookupByKey(field, c));
                }
                which[i] = uint32_t(s);
            }
            return;
        }
    }
    KeyMaker km;
    std::vector<uint64_t> keys(n);
    std::vector<uint8_t> cats(n), types(n);
    std::vector<int32_t> pos(n);
    for (size_t i = 0; i < n; ++i) {
        const CellRef c = ds->cell(rows[i], keyField);
        types[i] = uint8_t(c.type);
        keys[i] = km.key(c, cats[i]);
        pos[i] = int32_t(i);
    }
    radixOrder(pos, keys, cats, false);
    // Equal keys of one type are one value (an integer and a real of equal bits are not,
    // hence the type); the type also tells the category.
    found.clear();
    which.assign(n, 0);
    for (size_t j = 0; j < n; ++j) {
        const size_t i = size_t(pos[j]);
        if (j == 0 || keys[j] != keys[j - 1] || types[i] != types[size_t(pos[j - 1])])
            found.push_back(ds->lookupByKey(field, ds->cell(rows[i], keyField)));
        which[i] = uint32_t(found.size() - 1);
    }
}

} // namespace

void gridSortPass(const Dataset *ds, std::vector<int32_t> &rows, int field, bool desc)
{
    if (field < 0 || rows.empty())
        return;
    const FieldKind kind = ds->fieldKind(field);
    if (kind == FieldKind::Calculated) {
        std::stable_sort(rows.begin(), rows.end(), [&](int32_t a, int32_t b) {
            const int c = compareCells(ds->cell(a, field), ds->cell(b, field));
            return desc ? c > 0 : c < 0;
        });
        return;
    }
    const int keyField = kind == FieldKind::Lookup ? ds->lookupKeyField(field) : -1;
    if (keyField >= 0) {
        std::vector<CellRef> found;
        std::vector<uint32_t> which;
        resolveLookup(ds, rows, field, keyField, found, which);
        orderByCells(
            rows, [&](size_t i) { return found[which[i]]; }, ds->textRanks(field), desc);
        return;
    }
    orderByCells(
        rows, [&](size_t i) { return ds->cell(rows[i], field); }, ds->textRanks(field), desc);
}

bool gridSameValue(const CellRef &a, const CellRef &b, bool calc)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (isNumber(a.type) && isNumber(b.type)) {
        if (a.type == CellType::Real || b.type == CellType::Real) {
            const double x = a.type == CellType::Real ? a.d : double(a.i);
            const double y = b.type == CellType::Real ? b.d : double(b.i);
            return x == y;
        }
        return a.i == b.i;
    }
    if (a.type == CellType::Text && b.type == CellType::Text)
        return calc ? *a.s == *b.s : a.textId == b.textId;
    return false;
}
