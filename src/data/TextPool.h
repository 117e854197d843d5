#pragma once
// The texts of one column, interned: each distinct text is stored once as UTF-8 and gets a
// small index that the column keeps per row. Entry 0 stands for NULL. A hash from the UTF-8
// bytes to the index means a repeated text is never decoded again. A text is decoded the
// first time it is asked for (text()): columns of unique texts, such as codes and
// descriptions, are read without a QString per row, and most of them are never shown.
#include "PodVec.h"
#include <QString>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace dsi
{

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

// After reading: a container's room past what it holds, given back when it is more than an
// eighth (and a little) of it.
template <class V> void giveBackExcess(V &v)
{
    if (v.capacity() > v.size() + v.size() / 8 + 64)
        v.shrink_to_fit();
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
    quint32 blocks() const;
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

// Texts a pool gained from its entry first on, one after the other in one block of bytes:
// what a reader on another thread hands over, so the texts keep their entries there.
struct NewTexts {
    quint32 first = 0;
    std::string bytes;
    std::vector<quint32> ends; // text i ends at ends[i] in bytes
};

// Its bytes, ends and hash are PodVecs: a pool of a million texts holds blocks of megabytes,
// which then come under huge pages (a few faults, not one per 4 KB as they are first written).
struct TextPool {
    TextPool();
    TextPool(TextPool &&) = default;
    TextPool &operator=(TextPool &&) = default;

    mutable StringChunks strings; // decoded on demand; its addresses never move
    PodVec<char> bytes;
    PodVec<quint32> off; // entry k spans [off[k], off[k+1])
    // Open addressing; a slot keeps 32 bits of the text's hash beside its entry, so probing
    // past other texts and growing never touch the bytes. A large pool gives it up once read
    // (fit()): it is made again from the bytes when a text is next looked up.
    struct Slot {
        quint32 id = 0; // 0 = empty
        quint32 hash = 0;
    };
    mutable PodVec<Slot> buckets;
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
    // Texts of one byte (flags, kinds) by that byte.
    std::array<quint32, 256> ones{};

    quint32 size() const { return quint32(strings.size()); }
    const QString &text(quint32 k) const
    {
        QString &t = strings[k];
        if (t.isNull() && k)
            t = QString::fromUtf8(bytes.data() + off[k], qsizetype(off[k + 1] - off[k]));
        return t;
    }
    // True when c points at this pool's own text k.
    bool owns(quint32 k, const QString *s) const { return k && k < size() && s == strings.peek(k); }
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
        if (buckets.empty()) [[unlikely]]
            reindex();
        const quint32 h = hash32(p, n);
        const size_t mask = buckets.size() - 1;
        for (size_t i = h & mask; buckets[i].id; i = (i + 1) & mask)
            if (buckets[i].hash == h && same(buckets[i].id, p, n))
                return buckets[i].id;
        return 0;
    }
    // The bytes of a text of up to 8 bytes as one word, read without a loop or a library
    // call: the first and last four bytes (overlapping), or the first, middle and last byte.
    // Together with the length it tells such texts apart.
    static quint64 shortWord(const char *p, size_t n)
    {
        if (n >= 4) {
            quint32 lo, hi;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + n - 4, 4);
            return lo | quint64(hi) << 32;
        }
        if (n == 0)
            return 0;
        return quint64(quint8(p[0])) | quint64(quint8(p[n / 2])) << 8 | quint64(quint8(p[n - 1])) << 16;
    }
    inline quint32 intern(const char *p, size_t n)
    {
        if (n == 1) {
            quint32 &id = ones[quint8(p[0])];
            if (!id) [[unlikely]]
                id = internSlow(p, 1);
            return id;
        }
        if (n <= 8) {
            const quint64 w = shortWord(p, n);
            ShortSlot &s = shorts[((w ^ n) * 0x9E3779B97F4A7C15ull) >> 56];
            if (s.id && s.word == w && s.len == n) [[likely]]
                return s.id;
            const quint32 id = internSlow(p, n);
            s = {w, quint32(n), id};
            return id;
        }
        if (last && same(last, p, n)) // runs of one value are common
            return last;
        return internSlow(p, n);
    }
    quint32 internSlow(const char *p, size_t n);
    quint32 intern(const QString &s);
    quint32 find(const QString &s) const;
    void rehash(size_t width) const;
    // The hash made again, at the width the texts need; after fit() gave it up, from the
    // texts themselves.
    void reindex() const;
    // A column whose texts keep being new (codes, descriptions): room for as many as its
    // first rows promise, so reading does not copy the pool over and over as it grows.
    void expect(size_t texts);
    void reserve(size_t texts); // the same for the texts alone, not their hash
    // The texts from entry first on; and such texts taken, as entries from size() on
    // (t.first must be size(): the pools have one history). The hash is made again when
    // next needed.
    NewTexts textsFrom(quint32 first) const;
    void append(const NewTexts &t);
    // After reading: gives back room reserved or grown into but not used, and the hash of a
    // large pool (a quarter to a half of its size again, seldom needed once read).
    void fit();
    const std::vector<quint32> &ranks();
    qint64 memory() const;
};

} // namespace dsi
