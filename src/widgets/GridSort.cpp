#include "GridSort.h"
#include "data/PodVec.h"
#include "data/SortKey.h"
#include <QString>
#include <algorithm>
#include <bit>
#include <limits>
#include <optional>

namespace
{

// Scratch of n values, left as the system gives them. A pass takes its large ones from one
// arena (see gridSortPass), so they come under huge pages from their first write: the passes
// scatter all over them, and a fault per 4 KB page would cost as much as the sort.
template <class T> PodVec<T> scratch(size_t n)
{
    PodVec<T> v;
    v.resize(n);
    return v;
}
template <class T> PodVec<T> scratch(size_t n, T value)
{
    PodVec<T> v;
    v.assign(n, value);
    return v;
}

// What one pass can take at most per row: the keys (twice over for a looked-up field) and the
// orders, numbers and counts of orderByKeys.
constexpr size_t scratchBytesPerRow = 96;

bool isNumber(CellType t)
{
    return t == CellType::Integer || t == CellType::Date || t == CellType::Real;
}

// Stable least-significant-digit radix passes over n (row, key) pairs whose keys lie in
// 0..span, ping-ponging with the scratch arrays (the result ends where it began): as few
// passes as digits of 16 bits would need, each digit as narrow as that allows (two of 12 bits
// for 24, rather than 16 and 8: fewer buckets to scatter to). A pass whose digit is the same
// in every key is skipped.
template <class K> void radixSort(int32_t *rows, K *keys, int32_t *rowsTmp, K *keysTmp, size_t n, uint64_t span)
{
    if (n < 2 || span == 0)
        return;
    int32_t *r = rows, *r2 = rowsTmp;
    K *k = keys, *k2 = keysTmp;
    const int bits = 64 - std::countl_zero(span);
    const int passes = (bits + 15) / 16;
    const int width = (bits + passes - 1) / passes;
    const uint64_t mask = (uint64_t(1) << width) - 1;
    std::vector<uint32_t> hist(size_t(mask) + 1);
    for (int shift = 0; shift < bits; shift += width) {
        std::fill(hist.begin(), hist.end(), 0);
        for (size_t i = 0; i < n; ++i)
            ++hist[(k[i] >> shift) & mask];
        if (hist[(k[0] >> shift) & mask] == n)
            continue;
        uint32_t sum = 0;
        for (uint32_t &h : hist) {
            const uint32_t c = h;
            h = sum;
            sum += c;
        }
        for (size_t i = 0; i < n; ++i) {
            const uint32_t j = hist[(k[i] >> shift) & mask]++;
            r2[j] = r[i];
            k2[j] = k[i];
        }
        std::swap(r, r2);
        std::swap(k, k2);
    }
    if (r != rows) {
        std::copy(r, r + n, rows);
        std::copy(k, k + n, keys);
    }
}

// Reorders rows by (category, key), descending when asked, keeping the present order among
// equals; linear in the rows. Each category present gets a block of numbers: when they all
// fit in 32 bits (ids, dates, text ranks, codes), one counting pass does it, or two radix
// passes when the numbers far outnumber the rows; otherwise (reals, wide integers) a counting
// pass by the keys' top bits and a pass over the runs they leave tied. keys is used up.
// ids, when given: ids[row] gets the number of the row's value (equal values, equal
// numbers); inOrder, when given too, gets the same numbers in the rows' new order.
template <class Rows>
void orderByKeys(Rows &rows, PodVec<uint64_t> &keys, PodVec<uint8_t> &cats, bool desc, uint32_t *ids,
                 PodVec<uint32_t> *inOrder = nullptr)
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
    // The categories in the order they show, each a block of numbers.
    uint64_t base[3] = {0, 0, 0};
    uint64_t total = 0;
    bool fits = true;
    for (int o = 0; o < 3; ++o) {
        const int c = desc ? 2 - o : o;
        if (count[c] == 0)
            continue;
        const uint64_t span = hi[c] - lo[c];
        base[c] = total;
        fits = fits && span < 0xFFFFFFFFull && total + span < 0xFFFFFFFFull;
        if (fits)
            total += span + 1;
    }
    auto relative = [&](size_t i) { return desc ? hi[cats[i]] - keys[i] : keys[i] - lo[cats[i]]; };

    if (fits) {
        auto comp = scratch<uint32_t>(n);
        for (size_t i = 0; i < n; ++i)
            comp[i] = uint32_t(base[cats[i]] + relative(i));
        keys.reset();
        cats.reset();
        if (ids) // distinct values have distinct numbers
            for (size_t i = 0; i < n; ++i)
                ids[size_t(rows[i])] = comp[i];
        if (std::is_sorted(comp.begin(), comp.end())) {
            if (ids && inOrder)
                *inOrder = std::move(comp);
            return; // already in order (by id, by date of entry...)
        }
        auto r2 = scratch<int32_t>(n);
        if (total <= 2 * uint64_t(n) + 65536) {
            auto hist = scratch<uint32_t>(total + 1, 0);
            for (size_t i = 0; i < n; ++i)
                ++hist[comp[i] + 1];
            for (size_t v = 1; v <= total; ++v)
                hist[v] += hist[v - 1];
            for (size_t i = 0; i < n; ++i)
                r2[hist[comp[i]]++] = rows[i];
            std::copy(r2.begin(), r2.end(), rows.begin());
            if (ids && inOrder) { // each number over the places its rows went to
                comp.reset();
                *inOrder = scratch<uint32_t>(n);
                for (size_t v = 0, j = 0; v < total; ++v)
                    for (; j < hist[v]; ++j)
                        (*inOrder)[j] = uint32_t(v);
            }
        } else {
            auto c2 = scratch<uint32_t>(n);
            radixSort(rows.data(), comp.data(), r2.data(), c2.data(), n, total - 1);
            if (ids && inOrder)
                *inOrder = std::move(comp); // sorted along with the rows
        }
        return;
    }

    // Wider keys (reals, large integers): a counting pass by their top bits, which order
    // them up to ties, then each run of equal top bits ordered by the whole key (runs of one
    // or two rows, mostly).
    int shift[3] = {0, 0, 0};
    total = 0;
    for (int o = 0; o < 3; ++o) {
        const int c = desc ? 2 - o : o;
        if (count[c] == 0)
            continue;
        const uint64_t span = hi[c] - lo[c];
        while ((span >> shift[c]) > uint64_t(count[c]) / 2 + 1024)
            ++shift[c];
        base[c] = total;
        total += (span >> shift[c]) + 1;
    }
    auto comp = scratch<uint32_t>(n);
    for (size_t i = 0; i < n; ++i)
        comp[i] = uint32_t(base[cats[i]] + (relative(i) >> shift[cats[i]]));
    auto r2 = scratch<int32_t>(n);
    auto k2 = scratch<uint64_t>(n);
    auto c2 = scratch<uint32_t>(n);
    {
        auto hist = scratch<uint32_t>(total + 1, 0);
        for (size_t i = 0; i < n; ++i)
            ++hist[comp[i] + 1];
        for (size_t v = 1; v <= total; ++v)
            hist[v] += hist[v - 1];
        for (size_t i = 0; i < n; ++i) {
            const uint32_t j = hist[comp[i]]++;
            r2[j] = rows[i];
            k2[j] = relative(i);
            c2[j] = comp[i];
        }
    }
    comp.reset();
    keys.reset();
    cats.reset();
    std::copy(r2.begin(), r2.end(), rows.begin());
    r2.reset();
    std::vector<std::pair<uint64_t, int32_t>> run;
    for (size_t a = 0; a < n;) {
        size_t b = a + 1;
        bool mixed = false;
        while (b < n && c2[b] == c2[a]) {
            mixed |= k2[b] != k2[a];
            ++b;
        }
        if (mixed && b - a <= 32) { // stable, by the whole key: a few rows, in place
            for (size_t j = a + 1; j < b; ++j) {
                const uint64_t k = k2[j];
                const int32_t r = rows[j];
                size_t p = j;
                for (; p > a && k2[p - 1] > k; --p) {
                    k2[p] = k2[p - 1];
                    rows[p] = rows[p - 1];
                }
                k2[p] = k;
                rows[p] = r;
            }
        } else if (mixed) {
            run.clear();
            for (size_t j = a; j < b; ++j)
                run.emplace_back(k2[j], rows[j]);
            std::stable_sort(run.begin(), run.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
            for (size_t j = a; j < b; ++j) {
                k2[j] = run[j - a].first;
                rows[j] = run[j - a].second;
            }
        }
        a = b;
    }
    if (ids) {
        if (inOrder)
            *inOrder = scratch<uint32_t>(n);
        uint32_t id = 0;
        for (size_t j = 0; j < n; ++j) {
            if (j && (c2[j] != c2[j - 1] || k2[j] != k2[j - 1]))
                ++id;
            ids[size_t(rows[j])] = id;
            if (inOrder)
                (*inOrder)[j] = id;
        }
    }
}

// Keys in compareCells' order for cells one by one: a category (NULL, number, text) and a
// value (numbers as ordered bits, texts as their rank among the field's texts, or among the
// texts met when the field's ranks do not cover them).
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
            return asDouble ? sortKeyOfReal(double(c.i)) : sortKeyOfInt(c.i);
        case CellType::Real:
            cat = 1;
            return sortKeyOfReal(c.d);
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

// Keys of n cells into keys[0..n) and cats[0..n), cellAt(i) the i-th. ranks: the texts' ranks
// by textId (Dataset::textRanks), or nullptr: the texts met are then ranked here.
template <class CellAt>
void cellKeys(size_t n, CellAt cellAt, const std::vector<quint32> *ranks, uint64_t *keys, uint8_t *cats)
{
    KeyMaker km;
    km.poolRanks = ranks;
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
}

// A lookup field's cell for every row, each distinct key looked up once (a lookup is a hash
// probe in the source, far dearer than reading a key). found: the distinct results; which[i]:
// the result of rows[i].
void resolveLookup(const Dataset *ds, const std::vector<int32_t> &rows, int field, int keyField,
                   std::vector<CellRef> &found, PodVec<uint32_t> &which)
{
    const size_t n = rows.size();
    found.clear();
    which = scratch<uint32_t>(n);
    auto keys = scratch<uint64_t>(n);
    auto cats = scratch<uint8_t>(n);
    const bool oneType = ds->sortKeys(keyField, rows.data(), n, keys.data(), cats.data());
    if (oneType) {
        // A column of one type: equal keys are equal cells. Keys over a narrow range (ids,
        // codes): a slot per value, no ordering needed.
        uint64_t lo = std::numeric_limits<uint64_t>::max(), hi = 0;
        for (size_t i = 0; i < n; ++i)
            if (cats[i]) {
                lo = std::min(lo, keys[i]);
                hi = std::max(hi, keys[i]);
            }
        if (lo > hi || hi - lo < uint64_t(n) * 4 + 1024) {
            std::vector<int32_t> slot(lo > hi ? 0 : size_t(hi - lo) + 1, -1);
            int32_t none = -1;
            for (size_t i = 0; i < n; ++i) {
                int32_t &s = cats[i] ? slot[size_t(keys[i] - lo)] : none;
                if (s < 0) {
                    s = int32_t(found.size());
                    found.push_back(ds->lookupByKey(field, ds->cell(rows[i], keyField)));
                }
                which[i] = uint32_t(s);
            }
            return;
        }
    }
    // Otherwise the rows' positions ordered by key, then one lookup per run of equal keys;
    // an integer and a real of equal bits are not one key, hence the type.
    auto types = scratch<uint8_t>(n, 0);
    if (!oneType) {
        cellKeys(
            n, [&](size_t i) { return ds->cell(rows[i], keyField); }, ds->textRanks(keyField), keys.data(),
            cats.data());
        for (size_t i = 0; i < n; ++i)
            types[i] = uint8_t(ds->cell(rows[i], keyField).type);
    }
    auto pos = scratch<int32_t>(n);
    for (size_t i = 0; i < n; ++i)
        pos[i] = int32_t(i);
    auto runs = scratch<uint32_t>(n, gridNoGroupId);
    orderByKeys(pos, keys, cats, false, runs.data());
    for (size_t j = 0; j < n; ++j) {
        const size_t i = size_t(pos[j]);
        const size_t prev = j ? size_t(pos[j - 1]) : 0;
        if (j == 0 || runs[i] != runs[prev] || types[i] != types[prev])
            found.push_back(ds->lookupByKey(field, ds->cell(rows[i], keyField)));
        which[i] = uint32_t(found.size() - 1);
    }
}

} // namespace

void gridSortPass(const Dataset *ds, std::vector<int32_t> &rows, int field, bool desc, PodVec<uint32_t> *groupIds,
                  PodVec<uint32_t> *idsInOrder)
{
    if (idsInOrder)
        idsInOrder->clear();
    if (field < 0 || rows.empty())
        return;
    const FieldKind kind = ds->fieldKind(field);
    if (kind == FieldKind::Calculated) {
        std::stable_sort(rows.begin(), rows.end(), [&](int32_t a, int32_t b) {
            const int c = compareCells(ds->cell(a, field), ds->cell(b, field));
            return desc ? c > 0 : c < 0;
        });
        if (groupIds) {
            if (idsInOrder)
                *idsInOrder = scratch<uint32_t>(rows.size());
            uint32_t id = 0;
            for (size_t j = 0; j < rows.size(); ++j) {
                if (j && !gridSameValue(ds->cell(rows[j], field), ds->cell(rows[j - 1], field), true))
                    ++id;
                (*groupIds)[size_t(rows[j])] = id;
                if (idsInOrder)
                    (*idsInOrder)[j] = id;
            }
        }
        return;
    }
    const size_t n = rows.size();
    // Room for every scratch block of the pass, taken as address space only (see scratch()).
    std::optional<BlockArena> arena;
    if (n * sizeof(int32_t) >= BlockArena::minBytes)
        arena.emplace(n * scratchBytesPerRow);
    BlockArena::Use use(arena ? &*arena : nullptr);
    auto keys = scratch<uint64_t>(n);
    auto cats = scratch<uint8_t>(n);
    const int keyField = kind == FieldKind::Lookup ? ds->lookupKeyField(field) : -1;
    if (ds->sortKeys(field, rows.data(), n, keys.data(), cats.data())) {
        // straight from the storage
    } else if (keyField >= 0) {
        std::vector<CellRef> found;
        PodVec<uint32_t> which;
        resolveLookup(ds, rows, field, keyField, found, which);
        std::vector<uint64_t> fk(found.size());
        std::vector<uint8_t> fc(found.size());
        cellKeys(
            found.size(), [&](size_t i) { return found[i]; }, ds->textRanks(field), fk.data(), fc.data());
        for (size_t i = 0; i < n; ++i) {
            keys[i] = fk[which[i]];
            cats[i] = fc[which[i]];
        }
    } else {
        cellKeys(
            n, [&](size_t i) { return ds->cell(rows[i], field); }, ds->textRanks(field), keys.data(), cats.data());
    }
    orderByKeys(rows, keys, cats, desc, groupIds ? groupIds->data() : nullptr, idsInOrder);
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
