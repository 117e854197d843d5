#pragma once
// Field index of a Dataset: rows by the value of one field, for the row filter, locate and
// lookup fields. A cell becomes a hashable Key: numbers by value (an integral real equals
// the integer), dates, texts of a column by their pool index, and other texts (lookup and
// calculated fields) by a hash that only narrows the search: those compare by value.
#include <QString>
#include <deque>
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

// Each distinct key has a group holding its handles in handle order. Open addressing on
// the key; groups are never taken away while it lives.
struct FieldIndex {
    std::vector<Key> keys;
    std::vector<std::vector<qint32>> lists;
    std::vector<quint32> table = std::vector<quint32>(64, 0); // group + 1; 0 = empty
    std::deque<QString> texts;                                // the texts Text keys point at

    std::vector<qint32> *find(const Key &k);
    std::vector<qint32> &get(const Key &k);
    void rehash(size_t width);
    // Gives back what reserve() promised too much.
    void fit();
    // Room for that many keys at once (a field of distinct values, such as an id).
    void reserve(size_t n);
    qint64 memory() const;

    // Integer keys over a narrow range (ids): the first row of each value by position, so a
    // lookup through the field is one read. Built after a few hundred lookups, dropped at every change.
    // Returns -2 when the keys do not fit (use find()), -1 when no row holds v.
    qint32 directFirst(qint64 v);
    void changed();

private:
    enum DirectState : quint8 { DirectUnknown, DirectYes, DirectNo };
    DirectState directState = DirectUnknown;
    quint32 directProbes = 0;
    qint64 directLo = 0;
    std::vector<qint32> direct;
    void buildDirect();
};

} // namespace dsi
