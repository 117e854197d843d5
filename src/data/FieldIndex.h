#pragma once
// Field index of a Dataset: rows by the value of one field, for the row filter, locate and
// lookup fields. A cell becomes a hashable Key: numbers by value (an integral real equals
// the integer), dates, texts of a column by their pool index, and other texts (lookup and
// calculated fields) by a hash that only narrows the search: those compare by value.
#include <QString>
#include <algorithm>
#include <deque>
#include <limits>
#include <span>
#include <vector>

namespace dsi
{

struct Key {
    enum Tag : quint8 { Null, Integer, Real, Date, Pooled, Text, Nothing };
    Tag tag = Null;             // Nothing: a value no row holds (matches nothing)
    qint64 v = 0;               // Text: qHash of the text
    const QString *s = nullptr; // Text: the text itself
    bool operator==(const Key &o) const { return tag == o.tag && v == o.v && (tag != Text || *s == *o.s); }
};
struct KeyHash {
    size_t operator()(const Key &k) const
    {
        quint64 h = (quint64(k.v) ^ (quint64(k.tag) << 56)) * 0x9E3779B97F4A7C15ull;
        return size_t(h ^ (h >> 32));
    }
};

Key numberKey(double d);

// Two forms. A field whose keys are integers held by one row each over a narrow range (an
// id) keeps only the row of each value: 4 bytes a slot. Any other field has a group per
// distinct key holding its rows in handle order, found by open addressing on the key; groups
// are never taken away while it lives. A change that no longer fits the first form turns it
// into the second.
class FieldIndex
{
public:
    // Rows 0..n-1 by keyOf(h); a row whose key is Nothing is left out (a deleted one).
    template <class KeyOf> void build(qint32 n, KeyOf keyOf)
    {
        if (!buildDense(n, keyOf))
            buildGroups(n, keyOf);
    }
    // The first row holding k, -1 when none does.
    qint32 first(const Key &k);
    // The rows holding k, in handle order.
    std::span<const qint32> rows(const Key &k);
    void add(const Key &k, qint32 h);
    void remove(const Key &k, qint32 h);
    qint64 memory() const;

private:
    // ---- one row per integer value
    bool dense = false;
    qint64 denseLo = 0;
    qint64 denseRows = 0;
    std::vector<qint32> rowOfValue; // the row of value denseLo + i, -1 none

    template <class KeyOf> bool buildDense(qint32 n, KeyOf keyOf)
    {
        qint64 first = std::numeric_limits<qint64>::max(), last = std::numeric_limits<qint64>::min(), count = 0;
        for (qint32 h = 0; h < n; ++h) {
            const Key k = keyOf(h);
            if (k.tag == Key::Nothing)
                continue;
            if (k.tag != Key::Integer)
                return false;
            first = std::min(first, k.v);
            last = std::max(last, k.v);
            ++count;
        }
        if (count == 0 || !narrow(first, last, count))
            return false;
        rowOfValue.assign(size_t(last - first) + 1, -1);
        for (qint32 h = 0; h < n; ++h) {
            const Key k = keyOf(h);
            if (k.tag == Key::Nothing)
                continue;
            qint32 &slot = rowOfValue[size_t(k.v - first)];
            if (slot >= 0) { // a value held twice
                rowOfValue = {};
                return false;
            }
            slot = h;
        }
        dense = true;
        denseLo = first;
        denseRows = count;
        return true;
    }
    // At most a few rowOfValue per row: ids with gaps qualify, scattered codes do not.
    static bool narrow(qint64 first, qint64 last, qint64 rows)
    {
        return quint64(last) - quint64(first) < quint64(rows) * 4 + 1024;
    }
    // The slot of k's value, nullptr when k is no integer in the range.
    qint32 *denseSlot(const Key &k);
    bool addDense(const Key &k, qint32 h);
    void toGroups();

    // ---- groups of rows by key
    std::vector<Key> keys;
    std::vector<std::vector<qint32>> lists;
    std::vector<quint32> table = std::vector<quint32>(64, 0); // group + 1; 0 = empty
    std::deque<QString> texts;                                // the texts Text keys point at

    // Two passes: the group of every row and the group sizes, then the lists filled at their
    // exact size.
    template <class KeyOf> void buildGroups(qint32 n, KeyOf keyOf)
    {
        std::vector<quint32> group(size_t(n), quint32(-1));
        std::vector<quint32> counts;
        constexpr size_t probeRows = 4096;
        size_t seen = 0;
        for (qint32 h = 0; h < n; ++h) {
            const Key k = keyOf(h);
            if (k.tag == Key::Nothing)
                continue;
            // A field whose first rows all differ gets room for a key per row at once. A
            // field of repeated values shows them well before this many rows.
            if (++seen == probeRows && size_t(n) > probeRows * 2 && keys.size() == probeRows - 1) {
                reserve(size_t(n));
                counts.reserve(size_t(n));
            }
            const size_t before = keys.size();
            const quint32 g = quint32(&get(k) - lists.data());
            if (keys.size() > before)
                counts.push_back(0);
            ++counts[g];
            group[size_t(h)] = g;
        }
        if (seen >= probeRows && keys.capacity() >= size_t(n))
            fit(); // only after reserve()
        for (size_t g = 0; g < lists.size(); ++g)
            lists[g].reserve(counts[g]);
        for (qint32 h = 0; h < n; ++h)
            if (group[size_t(h)] != quint32(-1))
                lists[group[size_t(h)]].push_back(h);
    }
    std::vector<qint32> *find(const Key &k);
    std::vector<qint32> &get(const Key &k);
    void rehash(size_t width);
    // Gives back what reserve() promised too much.
    void fit();
    // Room for that many keys at once (a field of distinct values).
    void reserve(size_t n);

    // Integer keys over a narrow range held by several rows (a foreign key): the first row
    // of each value by position, so a lookup through the field is one read. Built after a
    // few hundred lookups, dropped at every change.
    // Returns -2 when the keys do not fit (use find()), -1 when no row holds v.
    qint32 directFirst(qint64 v);
    void changed();
    enum DirectState : quint8 { DirectUnknown, DirectYes, DirectNo };
    DirectState directState = DirectUnknown;
    quint32 directProbes = 0;
    qint64 directLo = 0;
    std::vector<qint32> direct;
    void buildDirect();
};

} // namespace dsi
