// Sort keys read straight from a column's storage, for a table column or a lookup field: the
// loop a sort or a grouping of a million rows spends its time in, one type test per column
// instead of one per cell, one lookup per distinct key instead of one per row.
#include "DatasetImpl.h"
#include "SortKey.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Keys per hundredth; its own value takes the middle one.
constexpr int64_t hundredthRoom = 8, hundredthMiddle = 4;

// Amounts (most reals here) keyed as whole hundredths: their keys then span a range that one
// or two counting passes order, not the passes reals need. A few amounts are not the double
// nearest to their hundredths (the result of a calculation: 4096.5599999999995 beside
// 4096.56); each hundredth has room for a few such values on either side of its own, in
// their order, so distinct values keep distinct keys. Too many of them, or values beyond
// hundredths' reach (huge, infinite, NaN): false, no keys. valueAt(h): row h's amount.
template <class ValueAt>
bool hundredthKeys(const dsi::Column &col, ValueAt valueAt, const int32_t *handles, size_t n, uint64_t *keys,
                   uint8_t *cats)
{
    constexpr int64_t room = hundredthRoom, middle = hundredthMiddle;
    auto centsOf = [](double v, int64_t &c) {
        const double s = v * 100;
        if (!(std::abs(s) < 1e15))
            return false;
        c = int64_t(s + (s < 0 ? -0.5 : 0.5));
        return true;
    };
    std::vector<size_t> odd; // positions of values that are not their hundredth's own
    for (size_t i = 0; i < n; ++i) {
        const int32_t h = handles[i];
        if (col.nullBit(h)) {
            cats[i] = 0;
            keys[i] = 0;
            continue;
        }
        const double v = valueAt(h);
        int64_t c;
        if (!centsOf(v, c))
            return false;
        cats[i] = 1;
        keys[i] = sortKeyOfInt(c * room + middle);
        if (double(c) / 100 != v) [[unlikely]] {
            odd.push_back(i);
            if (odd.size() > n / 16 + 64)
                return false;
        }
    }
    if (odd.empty())
        return true;
    std::vector<double> values;
    for (size_t i : odd)
        values.push_back(valueAt(handles[i]));
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    // Each hundredth's values below its own counted up to it, those above on from it.
    std::vector<int64_t> keyOf(values.size());
    for (size_t a = 0; a < values.size();) {
        int64_t c = 0, cb = 0;
        centsOf(values[a], c);
        size_t b = a;
        while (b < values.size() && centsOf(values[b], cb) && cb == c)
            ++b;
        const auto first = values.begin() + qsizetype(a);
        const size_t below = size_t(std::lower_bound(first, values.begin() + qsizetype(b), double(c) / 100) - first);
        if (below > size_t(middle) || b - a - below > size_t(room - middle - 1))
            return false;
        for (size_t j = a; j < b; ++j)
            keyOf[j] =
                c * room + (j - a < below ? middle - int64_t(below - (j - a)) : middle + 1 + int64_t(j - a - below));
        a = b;
    }
    for (size_t i : odd) {
        const double v = valueAt(handles[i]);
        keys[i] = sortKeyOfInt(keyOf[size_t(std::lower_bound(values.begin(), values.end(), v) - values.begin())]);
    }
    return true;
}

bool columnKeys(dsi::Column &c, const int32_t *handles, size_t n, uint64_t *keys, uint8_t *cats)
{
    if (!c.exc.empty())
        return false;
    for (size_t i = 0; i < n; ++i)
        if (handles[i] < 0 || handles[i] >= c.n)
            return false;
    auto numbers = [&](auto valueAt) {
        for (size_t i = 0; i < n; ++i) {
            const qint32 h = handles[i];
            const bool null = c.nullBit(h);
            cats[i] = null ? 0 : 1;
            keys[i] = null ? 0 : valueAt(size_t(h));
        }
    };
    auto texts = [&](const auto &ids) {
        const std::vector<quint32> &rank = c.pool.ranks();
        for (size_t i = 0; i < n; ++i) {
            const quint32 id = ids[size_t(handles[i])];
            cats[i] = id ? 2 : 0;
            keys[i] = id ? rank[id] : 0;
        }
    };
    switch (c.rep) {
    case dsi::Column::None:
        std::fill(keys, keys + n, 0);
        std::fill(cats, cats + n, 0);
        break;
    case dsi::Column::I16: {
        const qint64 base = c.base16();
        numbers([&](size_t h) { return sortKeyOfInt(c.i16[h] + base); });
        break;
    }
    case dsi::Column::I32:
        numbers([&](size_t h) { return sortKeyOfInt(c.i32[h]); });
        break;
    case dsi::Column::I64:
        numbers([&](size_t h) { return sortKeyOfInt(c.i64[h]); });
        break;
    case dsi::Column::C32: {
        // Only whole hundredths: the keys hundredthKeys would give them, without a division each.
        auto value = [&](int32_t h) { return c.centsValue(h); };
        if (c.odd.empty())
            numbers([&](size_t h) { return sortKeyOfInt(qint64(c.c32[h]) * hundredthRoom + hundredthMiddle); });
        else if (!hundredthKeys(c, value, handles, n, keys, cats))
            numbers([&](size_t h) { return sortKeyOfReal(value(int32_t(h))); });
        break;
    }
    case dsi::Column::F64:
        if (!hundredthKeys(
                c, [&](int32_t h) { return c.f64[size_t(h)]; }, handles, n, keys, cats))
            numbers([&](size_t h) { return sortKeyOfReal(c.f64[h]); });
        break;
    case dsi::Column::T8:
        texts(c.t8);
        break;
    case dsi::Column::T16:
        texts(c.t16);
        break;
    case dsi::Column::T32:
        texts(c.t32);
        break;
    }
    return true;
}

} // namespace

bool Dataset::sortKeys(int field, const int32_t *handles, size_t n, uint64_t *keys, uint8_t *cats) const
{
    if (d->isColumn(field))
        return columnKeys(d->cols[size_t(field)], handles, n, keys, cats);
    const int li = d->lookupOf(field);
    const Impl::LookupCache *lc = li < 0 ? nullptr : d->lookupFields(li);
    if (!lc || !d->isColumn(lc->keyField))
        return false;
    Impl *src = d->lookups[size_t(li)].source->d.get();
    if (!src->isColumn(lc->srcResult))
        return false;
    // The key column's keys; each distinct key (ids over a narrow range: a slot per value)
    // is looked up once, and the rows it names in the source give their result's keys.
    if (!columnKeys(d->cols[size_t(lc->keyField)], handles, n, keys, cats))
        return false;
    uint64_t lo = std::numeric_limits<uint64_t>::max(), hi = 0;
    for (size_t i = 0; i < n; ++i)
        if (cats[i]) {
            lo = std::min(lo, keys[i]);
            hi = std::max(hi, keys[i]);
        }
    if (lo <= hi && hi - lo >= uint64_t(n) * 4 + 1024)
        return false; // keys too spread for slots: the caller orders them
    // PodVecs: under a sort's arena (gridSortPass) they come from its huge pages.
    PodVec<int32_t> slot;
    slot.assign(lo > hi ? 0 : size_t(hi - lo) + 1, -1);
    PodVec<int32_t> found; // source handle of each distinct key, -1: none
    PodVec<uint32_t> which;
    which.resize(n);
    int32_t none = -1;
    for (size_t i = 0; i < n; ++i) {
        int32_t &s = cats[i] ? slot[size_t(keys[i] - lo)] : none;
        if (s < 0) {
            s = int32_t(found.size());
            found.push_back(cats[i] ? src->firstHandleWith(lc->srcKey, d->cell(handles[i], lc->keyField)) : -1);
        }
        which[i] = uint32_t(s);
    }
    slot.reset();
    PodVec<int32_t> shown;
    for (int32_t h : found)
        if (h >= 0)
            shown.push_back(h);
    PodVec<uint64_t> fk;
    PodVec<uint8_t> fc;
    fk.resize(shown.size());
    fc.resize(shown.size());
    if (!columnKeys(src->cols[size_t(lc->srcResult)], shown.data(), shown.size(), fk.data(), fc.data()))
        return false;
    // Back from the rows found to every distinct key, NULL where none was found.
    PodVec<uint64_t> dk;
    PodVec<uint8_t> dc;
    dk.assign(found.size(), 0);
    dc.assign(found.size(), 0);
    for (size_t k = 0, j = 0; k < found.size(); ++k)
        if (found[k] >= 0) {
            dk[k] = fk[j];
            dc[k] = fc[j++];
        }
    for (size_t i = 0; i < n; ++i) {
        keys[i] = dk[which[i]];
        cats[i] = dc[which[i]];
    }
    return true;
}
