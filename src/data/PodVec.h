#pragma once
// Growable array of plain values for the Dataset's columns. Unlike std::vector it leaves
// new room uninitialised and its push is a single inlined branch; large blocks are mapped
// straight from the system with huge pages advised, or during a read cut from one such
// mapping shared by all its columns (BlockArena), so a column faults in a few 2 MB pages
// instead of thousands of small ones.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <type_traits>

// Large blocks start at different small offsets past their 2 MB boundary (see PodVec::realloc).
inline std::atomic<unsigned> podVecColour{0};
inline constexpr size_t hugePageBytes = size_t(2) << 20;

// Asks the system for huge pages over [p, p + bytes): the pages written from then on.
inline void adviseHugePages(void *p, size_t bytes)
{
#if defined(MADV_HUGEPAGE) && !defined(PODVEC_NO_HUGE)
    madvise(p, bytes, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Faults in [p, p + bytes) for writing at once, without writing (where the system can).
inline void faultInPages(void *p, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    madvise(p, bytes, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)bytes;
#endif
}

// bytes, a multiple of 2 MB or of small pages, mapped from a 2 MB boundary, with huge pages
// advised unless huge is false. Null when the system refuses.
inline char *mapHugeAligned(size_t bytes, int flags = 0, bool huge = true)
{
    // One huge page of slack to find the boundary in; what lies either side goes back.
    void *raw =
        mmap(nullptr, bytes + hugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t a = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (a + hugePageBytes - 1) & ~(hugePageBytes - 1);
    if (aligned > a)
        munmap(raw, aligned - a);
    munmap(reinterpret_cast<void *>(aligned + bytes), a + hugePageBytes - aligned);
    if (huge)
        adviseHugePages(reinterpret_cast<void *>(aligned), bytes);
    return reinterpret_cast<char *>(aligned);
}

// Room for the blocks one read of a table allocates (its columns, and those they widen to),
// mapped at once, 2 MB aligned and with huge pages advised. Left to the heap, each column's
// block is faulted in 4 KB at a time on first write: some 2,300 faults for a quarter of a
// million rows, and a virtual machine can make each cost several microseconds. Here the
// blocks share huge pages, so a column of a few hundred kilobytes does not round up to one
// of its own.
// While a BlockArena::Use lives, the PodVecs of its thread take their blocks of 64 KB or
// more from that arena, while it has room. A block taken is whole small pages and is given
// back on its own like any mapped block; what no block took is given back with the arena.
class BlockArena
{
public:
    // bytes: room reserved, not committed: only the pages written are ever backed. huge
    // false: small pages until adviseHuge().
    explicit BlockArena(size_t bytes, bool huge = true)
    {
        bytes = (bytes + hugePageBytes - 1) & ~(hugePageBytes - 1);
        // Refused: every block then comes from where it would without an arena.
        next_ = bytes ? mapHugeAligned(bytes, MAP_NORESERVE, huge) : nullptr;
        end_ = next_ ? next_ + bytes : nullptr;
    }
    ~BlockArena()
    {
        if (next_ < end_)
            munmap(next_, size_t(end_ - next_));
    }
    BlockArena(const BlockArena &) = delete;
    BlockArena &operator=(const BlockArena &) = delete;

    static constexpr size_t minBytes = size_t(64) << 10;

    // bytes: whole small pages. Null when the arena has no room left.
    char *take(size_t bytes)
    {
        if (size_t(end_ - next_) < bytes)
            return nullptr;
        char *p = next_;
        next_ += bytes;
        return p;
    }
    static BlockArena *current() { return current_; }
    // Huge pages for the room no block has taken yet (the blocks taken: PodVec::adviseHuge).
    void adviseHuge()
    {
        if (next_ < end_)
            adviseHugePages(next_, size_t(end_ - next_));
    }

    // The arena serves this thread's blocks for as long as this lives (none: as before).
    class Use
    {
    public:
        explicit Use(BlockArena *a) : prev_(current_)
        {
            if (a)
                current_ = a;
        }
        explicit Use(BlockArena &a) : Use(&a) {}
        ~Use() { current_ = prev_; }
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

    private:
        BlockArena *prev_;
    };

private:
    static inline thread_local BlockArena *current_ = nullptr;
    char *next_ = nullptr;
    char *end_ = nullptr;
};

template <class T> class PodVec
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodVec() = default;
    PodVec(const PodVec &) = delete;
    PodVec &operator=(const PodVec &) = delete;
    PodVec(PodVec &&o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_), mapped_(o.mapped_), shift_(o.shift_) { o.forget(); }
    PodVec &operator=(PodVec &&o) noexcept
    {
        if (this != &o) {
            release();
            p_ = o.p_;
            n_ = o.n_;
            cap_ = o.cap_;
            mapped_ = o.mapped_;
            shift_ = o.shift_;
            o.forget();
        }
        return *this;
    }
    ~PodVec() { release(); }

    size_t size() const { return n_; }
    size_t capacity() const { return cap_; }
    bool empty() const { return n_ == 0; }
    T *data() { return p_; }
    const T *data() const { return p_; }
    // A writer that filled room reserved through data() sets the count once: n <= capacity().
    void setSize(size_t n) { n_ = n; }
    T &operator[](size_t i) { return p_[i]; }
    const T &operator[](size_t i) const { return p_[i]; }
    T *begin() { return p_; }
    T *end() { return p_ + n_; }
    const T *begin() const { return p_; }
    const T *end() const { return p_ + n_; }

    inline void push_back(T v)
    {
        if (n_ == cap_) [[unlikely]]
            grow(cap_ ? cap_ * 2 : 16);
        p_[n_++] = v;
    }
    void append(const T *p, size_t k)
    {
        if (n_ + k > cap_)
            grow(n_ + k);
        if (k)
            std::memcpy(p_ + n_, p, k * sizeof(T));
        n_ += k;
    }
    // faultIn: the pages are faulted in at once (a reader about to fill them all); otherwise
    // each on first touch, which spreads the cost over the filling.
    void reserve(size_t n, bool faultIn = true)
    {
        if (n > cap_)
            realloc(n < cap_ * 2 ? cap_ * 2 : n, faultIn);
    }
    void assign(size_t n, T v)
    {
        reserve(n);
        for (size_t i = 0; i < n; ++i)
            p_[i] = v;
        n_ = n;
    }
    template <class U> void assignFrom(const PodVec<U> &o)
    {
        reserve(o.size());
        for (size_t i = 0; i < o.size(); ++i)
            p_[i] = T(o[i]);
        n_ = o.size();
    }
    // n values; those past the present ones left uninitialised, for a writer to fill.
    void resize(size_t n)
    {
        reserve(n);
        n_ = n;
    }
    void clear() { n_ = 0; }
    void reset()
    {
        release();
        forget();
    }
    void shrink_to_fit()
    {
        if (cap_ <= n_)
            return;
        if (mapped_ && n_) { // the pages past the values go back where they are, not copied
            const size_t bytes = mappedBytes(n_), was = mappedBytes(cap_);
            if (bytes < was)
                munmap(reinterpret_cast<char *>(p_) - shift_ + bytes + smallPage, was - bytes);
            cap_ = bytes / sizeof(T);
            return;
        }
        realloc(n_);
    }

    // Faults in the next bytes past the values, if the block is a mapped one, so that the
    // writes that follow find their pages there. A page already in costs a look, no more.
    void faultInAhead(size_t bytes) const
    {
        if (!mapped_ || n_ >= cap_)
            return;
        const uintptr_t from = reinterpret_cast<uintptr_t>(p_ + n_) & ~uintptr_t(smallPage - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(p_ + cap_);
        const uintptr_t to = std::min(end, reinterpret_cast<uintptr_t>(p_ + n_) + bytes);
        if (to > from)
            faultInPages(reinterpret_cast<void *>(from), to - from);
    }

    // Huge pages for the block's pages not yet written, if it is a mapped one (from an arena
    // mapped without them).
    void adviseHuge() const
    {
        if (mapped_)
            adviseHugePages(reinterpret_cast<char *>(p_) - shift_, mappedBytes(cap_) + smallPage);
    }

private:
    static constexpr size_t bigBytes = hugePageBytes;

    void forget()
    {
        p_ = nullptr;
        n_ = cap_ = 0;
        mapped_ = false;
        shift_ = 0;
    }
    void release()
    {
        if (!p_)
            return;
        if (mapped_)
            munmap(reinterpret_cast<char *>(p_) - shift_, mappedBytes(cap_) + smallPage);
        else
            std::free(p_);
    }
    // Whole small pages: the block's 2 MB stretches get huge pages and its tail small ones, so
    // a column a little past a huge page does not hold a second one it never fills.
    static constexpr size_t smallPage = 4096;
    static size_t mappedBytes(size_t cap) { return (cap * sizeof(T) + smallPage - 1) / smallPage * smallPage; }

    // The pages past the values kept are left to their first write: a column that grows by
    // one row holds no more than it did.
    void grow(size_t want) { realloc(want < cap_ * 2 ? cap_ * 2 : want, false); }

    void realloc(size_t cap, bool faultIn = true)
    {
        T *np = nullptr;
        bool mapped = false;
        size_t shift = 0;
        // A large block is whole small pages, one more than its values need: they start some
        // cache lines past its start, a different number for each block. Columns filled side
        // by side, row by row, would otherwise write to addresses equal modulo 2 MB, all in
        // one set of the processor's caches.
        const size_t bytes = mappedBytes(cap), span = bytes + smallPage;
        char *block = nullptr;
        if (cap * sizeof(T) >= BlockArena::minBytes)
            if (BlockArena *arena = BlockArena::current())
                block = arena->take(span); // its huge pages faulted in on first write
        if (!block && cap * sizeof(T) >= bigBytes) {
            block = mapHugeAligned(span);
            if (!block)
                throw std::bad_alloc();
            // One call faults the block in, far cheaper than a fault per page on first touch.
            if (faultIn)
                faultInPages(block, span);
        }
        if (block) {
            shift = (podVecColour.fetch_add(1, std::memory_order_relaxed) % 64) * 64;
            np = reinterpret_cast<T *>(block + shift);
            cap = bytes / sizeof(T);
            mapped = true;
        } else if (cap) {
            np = static_cast<T *>(std::malloc(cap * sizeof(T)));
            if (!np)
                throw std::bad_alloc();
        }
        const size_t keep = n_ < cap ? n_ : cap;
        if (keep)
            std::memcpy(np, p_, keep * sizeof(T));
        release();
        p_ = np;
        n_ = keep;
        cap_ = cap;
        mapped_ = mapped;
        shift_ = shift;
    }

    T *p_ = nullptr;
    size_t n_ = 0;
    size_t cap_ = 0;
    bool mapped_ = false;
    size_t shift_ = 0; // bytes from the mapping's start to p_
};
