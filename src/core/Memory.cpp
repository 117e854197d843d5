#include "Memory.h"
#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>

void mapLargeBlocks()
{
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

void adviseHugePages(void *p, unsigned long bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
    if (p && end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}
