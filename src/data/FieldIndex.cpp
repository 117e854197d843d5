// Field index: keys of cells and the hash table from a key to its rows.
#include "FieldIndex.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace dsi
{

// 3.0 gets the same key as the integer 3, while 2.5 is keyed by its bits. The 9.0e18 bound keeps
// the cast inside qint64; infinities and NaN fail the test and become Real.
Key numberKey(double d)
{
    Key k;
    if (d == std::floor(d) && std::fabs(d) < 9.0e18) {
        k.tag = Key::Integer;
        k.v = qint64(d);
    } else {
        k.tag = Key::Real;
        std::memcpy(&k.v, &d, 8);
    }
    return k;
}

qint32 FieldIndex::first(const Key &k)
{
    if (dense) {
        const qint32 *slot = denseSlot(k);
        return slot ? *slot : -1;
    }
    if (k.tag == Key::Integer) {
        const qint32 h = directFirst(k.v);
        if (h != -2)
            return h;
    }
    const auto *list = find(k);
    return !list || list->empty() ? -1 : list->front();
}

// The span points into the index's own storage, so it must not be kept across add() or remove().
std::span<const qint32> FieldIndex::rows(const Key &k)
{
    if (dense) {
        const qint32 *slot = denseSlot(k);
        return slot && *slot >= 0 ? std::span<const qint32>(slot, 1) : std::span<const qint32>();
    }
    const auto *list = find(k);
    return list ? std::span<const qint32>(*list) : std::span<const qint32>();
}

void FieldIndex::add(const Key &k, qint32 h)
{
    if (dense) {
        if (addDense(k, h))
            return;
        // addDense() refuses before altering any slot, so toGroups() converts exactly the rows
        // held so far and k is then added as a group entry.
        toGroups();
    }
    changed();
    auto &list = get(k);
    list.insert(std::lower_bound(list.begin(), list.end(), h), h);
}

void FieldIndex::remove(const Key &k, qint32 h)
{
    if (dense) {
        qint32 *slot = denseSlot(k);
        if (slot && *slot == h) {
            *slot = -1;
            --denseRows;
        }
        // An emptied slot stays in place, and the index keeps this form even with no rows left.
        return;
    }
    changed();
    auto *list = find(k);
    if (!list)
        return;
    const auto p = std::lower_bound(list->begin(), list->end(), h);
    if (p != list->end() && *p == h)
        list->erase(p);
}

qint32 *FieldIndex::denseSlot(const Key &k)
{
    // Unsigned subtraction tests both ends at once: with denseLo 10, the value 7 wraps to a huge
    // position and fails the size test.
    const quint64 at = quint64(k.v) - quint64(denseLo);
    return k.tag == Key::Integer && at < rowOfValue.size() ? &rowOfValue[at] : nullptr;
}

bool FieldIndex::addDense(const Key &k, qint32 h)
{
    if (k.tag != Key::Integer)
        return false;
    const qint64 first = std::min(denseLo, k.v);
    const qint64 last = std::max(denseLo + qint64(rowOfValue.size()) - 1, k.v);
    // With 100 rows on values 1 to 100, adding 1400 passes (1399 < 101 * 4 + 1024 = 1428), but
    // adding 1500 does not.
    if (!narrow(first, last, denseRows + 1))
        return false;
    if (first < denseLo) { // room before the first value
        rowOfValue.insert(rowOfValue.begin(), size_t(denseLo - first), -1);
        denseLo = first;
    } else if (size_t(last - denseLo) >= rowOfValue.size()) { // a new last value, the usual insert
        // The extra sixteenth spares a resize per insert: 1600 slots and the next value give 1701,
        // leaving 100 spare.
        rowOfValue.resize(size_t(last - denseLo) + 1 + rowOfValue.size() / 16, -1);
    }
    qint32 &slot = rowOfValue[size_t(k.v - denseLo)];
    if (slot >= 0)
        return false; // a second row with that value
    slot = h;
    ++denseRows;
    return true;
}

void FieldIndex::toGroups()
{
    dense = false;
    std::vector<qint32> old;
    old.swap(rowOfValue);
    // Sizing for all rows first avoids repeated rehashing, since each row becomes a group of its
    // own.
    reserve(size_t(denseRows));
    Key k;
    k.tag = Key::Integer;
    for (size_t i = 0; i < old.size(); ++i)
        if (old[i] >= 0) {
            k.v = denseLo + qint64(i);
            get(k).push_back(old[i]);
        }
}

std::vector<qint32> *FieldIndex::find(const Key &k)
{
    const size_t mask = table.size() - 1;
    // Linear probing ends at the first empty entry. One always exists because get() keeps the
    // table at most half full, and groups emptied by remove() keep their entries, so no probe
    // chain is cut.
    for (size_t i = KeyHash()(k) & mask; table[i]; i = (i + 1) & mask)
        if (keys[table[i] - 1] == k)
            return &lists[table[i] - 1];
    return nullptr;
}

std::vector<qint32> &FieldIndex::get(const Key &k)
{
    size_t mask = table.size() - 1;
    size_t i = KeyHash()(k) & mask;
    for (; table[i]; i = (i + 1) & mask)
        if (keys[table[i] - 1] == k)
            return lists[table[i] - 1];
    keys.push_back(k);
    if (k.tag == Key::Text) { // the cell's text may not outlive the index
        // A deque leaves its elements in place on push_back, so the pointers held by earlier keys
        // stay valid.
        texts.push_back(*k.s);
        keys.back().s = &texts.back();
    }
    lists.emplace_back();
    // The size after the push is the group number plus one, leaving 0 to mean empty.
    table[i] = quint32(keys.size());
    if (keys.size() * 2 > table.size())
        rehash(table.size() * 2);
    return lists.back();
}

void FieldIndex::rehash(size_t width)
{
    std::vector<quint32> t(width, 0);
    const size_t mask = t.size() - 1;
    for (quint32 g = 0; g < keys.size(); ++g) {
        // Positions depend on the mask, so each key is placed anew. The width must be a power of
        // two; keys are distinct, so none are compared.
        size_t j = KeyHash()(keys[g]) & mask;
        while (t[j])
            j = (j + 1) & mask;
        t[j] = g + 1;
    }
    table.swap(t);
}

void FieldIndex::fit()
{
    // Small excess is left alone. With room for 100000 but 5000 keys, the limit is 5689, so the
    // vectors shrink, and the table goes from 262144 entries to 16384.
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

void FieldIndex::reserve(size_t n)
{
    keys.reserve(n);
    lists.reserve(n);
    size_t width = table.size();
    while (n * 2 > width)
        width *= 2;
    if (width != table.size())
        rehash(width);
}

qint32 FieldIndex::directFirst(qint64 v)
{
    // The first 255 lookups after a change answer -2 and go through find(); the 256th builds the
    // array.
    if (directState == DirectUnknown) {
        // Worth it for many lookups (a lookup field over a grid), not for one locate.
        if (++directProbes < 256)
            return -2;
        buildDirect();
    }
    if (directState == DirectNo)
        return -2;
    const quint64 at = quint64(v) - quint64(directLo);
    return at < direct.size() ? direct[at] : -1;
}

void FieldIndex::buildDirect()
{
    // Set first, so that each early return below leaves the refusal in force until changed().
    directState = DirectNo;
    direct.clear();
    if (keys.empty())
        return;
    qint64 lo = keys[0].v, hi = keys[0].v;
    for (const Key &k : keys) {
        if (k.tag != Key::Integer)
            return;
        lo = std::min(lo, k.v);
        hi = std::max(hi, k.v);
    }
    if (!narrow(lo, hi, qint64(keys.size())))
        return;
    direct.assign(size_t(hi - lo) + 1, -1);
    // Keys 10, 12 and 15 with first rows 4, 0 and 7 give {4, -1, 0, -1, -1, 7}. A group emptied by
    // remove() still widens the range but leaves -1.
    for (size_t g = 0; g < keys.size(); ++g)
        if (!lists[g].empty())
            direct[size_t(keys[g].v - lo)] = lists[g].front();
    directLo = lo;
    directState = DirectYes;
}

void FieldIndex::changed()
{
    // Any change to a group can alter a first row, so the array is invalid and the count of
    // lookups starts over.
    directState = DirectUnknown;
    directProbes = 0;
    direct = {};
}

qint64 FieldIndex::memory() const
{
    if (dense)
        return qint64(rowOfValue.capacity() * 4);
    qint64 m = qint64(direct.capacity() * 4 + keys.capacity() * sizeof(Key) + lists.capacity() * sizeof(lists[0]) +
                      table.capacity() * 4);
    for (const auto &l : lists)
        m += qint64(l.capacity() * 4);
    // An estimate: a fixed 24 per text plus two bytes for each UTF-16 unit.
    for (const auto &t : texts)
        m += 24 + t.capacity() * 2;
    return m;
}

} // namespace dsi
