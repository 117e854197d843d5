// The interned texts of a column: growth, sizing ahead, sort ranks.
#include "TextPool.h"
#include <QByteArray>
#include <algorithm>

namespace dsi
{

// Counts only the blocks that were allocated, each holding 64 QStrings; memory() builds on this.
quint32 StringChunks::blocks() const
{
    quint32 b = 0;
    for (const auto &c : chunks_)
        b += c ? 1 : 0;
    return b;
}

namespace
{
// A pool of at least this many texts drops its hash once read.
constexpr quint32 dropHashAt = 4096;

// The result is a power of two, which the probe mask requires, and at least twice the texts: 100
// texts need 200 slots and get 256.
size_t widthFor(size_t texts)
{
    size_t width = 16;
    while (texts * 2 > width)
        width *= 2;
    return width;
}
} // namespace

TextPool::TextPool()
{
    // Two zero offsets give entry 0 an empty span; strings already holds its own entry 0, so off
    // stays one longer than strings.
    off.assign(2, 0);
    buckets.assign(16, Slot());
}

quint32 TextPool::internSlow(const char *p, size_t n)
{
    if (buckets.empty()) [[unlikely]]
        reindex();
    const quint32 h = hash32(p, n);
    const size_t mask = buckets.size() - 1;
    size_t i = h & mask;
    // When no text matches, the loop ends with i at the free slot where the new entry goes.
    for (; buckets[i].id; i = (i + 1) & mask)
        if (buckets[i].hash == h && same(buckets[i].id, p, n))
            return last = buckets[i].id;
    const quint32 k = size();
    strings.push_back();
    bytes.append(p, n);
    off.push_back(quint32(bytes.size()));
    buckets[i] = {k, h};
    // A new text can shift the rank of others, so ranks() must start over.
    rank.clear();
    // Keeps the table about half full, so a probe always meets an empty slot: with 16 slots, entry
    // 9 doubles it to 32.
    if (size_t(k) * 2 > buckets.size())
        rehash(buckets.size() * 2);
    return last = k;
}

// A null QString is interned as the empty text, with an entry of its own rather than entry 0.
quint32 TextPool::intern(const QString &s)
{
    const QByteArray u = s.toUtf8();
    return intern(u.constData(), size_t(u.size()));
}

quint32 TextPool::find(const QString &s) const
{
    const QByteArray u = s.toUtf8();
    return find(u.constData(), size_t(u.size()));
}

// The width must be a power of two greater than the number of texts, or probing would not end.
// Texts are distinct, so placing them needs no comparison.
void TextPool::rehash(size_t width) const
{
    PodVec<Slot> n;
    n.assign(width, Slot());
    const size_t mask = n.size() - 1;
    auto place = [&](Slot s) {
        size_t i = s.hash & mask;
        while (n[i].id)
            i = (i + 1) & mask;
        n[i] = s;
    };
    if (buckets.empty()) { // given up by fit(): the hashes made again from the texts
        for (quint32 k = 1; k < size(); ++k)
            place({k, hash32(bytes.data() + off[k], off[k + 1] - off[k])});
    } else {
        for (const Slot &o : buckets)
            if (o.id)
                place(o);
    }
    buckets = std::move(n);
}

void TextPool::reindex() const
{
    rehash(widthFor(size()));
}

void TextPool::reserve(size_t texts)
{
    if (texts <= size())
        return;
    // 100 entries with 900 bytes average 9 + 1 = 10, so 1000 texts reserve 10000 + 125 bytes.
    const size_t avg = bytes.size() / size() + 1;
    // An estimate: its pages are backed only as the texts reach them.
    bytes.reserve(texts * avg + texts / 8, false);
    off.reserve(texts + 2);
}

void TextPool::expect(size_t texts)
{
    if (texts <= size())
        return;
    reserve(texts);
    const size_t width = widthFor(texts);
    if (buckets.empty() || width > buckets.size())
        rehash(width);
}

NewTexts TextPool::textsFrom(quint32 first) const
{
    NewTexts t;
    t.first = first;
    if (first >= size())
        return t;
    // Ends are made relative to the first text handed over: with offsets 0, 0, 3, 7 and first 2,
    // base is 3 and the only end is 4.
    const quint32 base = off[first];
    t.bytes.assign(bytes.data() + base, off[size()] - base);
    t.ends.reserve(size() - first);
    for (quint32 k = first; k < size(); ++k)
        t.ends.push_back(off[k + 1] - base);
    return t;
}

void TextPool::append(const NewTexts &t)
{
    Q_ASSERT(t.first == size());
    if (t.ends.empty())
        return;
    const quint32 base = quint32(bytes.size()); // where the last text ends
    bytes.append(t.bytes.data(), t.bytes.size());
    for (quint32 e : t.ends) {
        off.push_back(base + e);
        strings.push_back();
    }
    // The new texts are not in the hash, and a lookup in the old one would miss them; an empty
    // table makes the next lookup rebuild it.
    buckets.reset();
    rank.clear();
}

void TextPool::fit()
{
    giveBackExcess(bytes);
    giveBackExcess(off);
    // A smaller pool keeps its hash unless it is over twice the needed width: 100 texts keep 512
    // slots, but 1024 shrink to 256.
    if (size() >= dropHashAt)
        buckets.reset();
    else if (!buckets.empty() && buckets.size() > widthFor(size()) * 2)
        reindex();
}

const std::vector<quint32> &TextPool::ranks()
{
    if (rank.size() != strings.size()) {
        std::vector<quint32> order(strings.size());
        for (quint32 k = 0; k < order.size(); ++k)
            order[k] = k;
        // Entry 0 stays out of the sort and keeps rank 0, below every text. Comparing decodes all
        // the texts. If entry 1 is "b" and entry 2 is "a", the ranks are 0, 2, 1.
        std::sort(order.begin() + 1, order.end(),
                  [this](quint32 a, quint32 b) { return QString::compare(text(a), text(b)) < 0; });
        rank.assign(strings.size(), 0);
        for (quint32 r = 1; r < order.size(); ++r)
            rank[order[r]] = r;
    }
    return rank;
}

qint64 TextPool::memory() const
{
    qint64 m = qint64(bytes.capacity() + off.capacity() * 4 + buckets.capacity() * sizeof(Slot) + rank.capacity() * 4 +
                      (strings.size() + 63) / 64 * 8 + strings.blocks() * 64 * sizeof(QString));
    // peek() is used because indexing would allocate the very blocks being measured; the 16 is a
    // flat allowance per decoded text.
    for (quint32 k = 0; k < strings.size(); ++k)
        if (const QString *t = strings.peek(k); t && !t->isNull())
            m += 16 + t->capacity() * 2;
    return m;
}

} // namespace dsi
