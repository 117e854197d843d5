/*
 * Fixes the mmap threshold at 256 KiB, which also stops glibc adjusting it.
 */
#include "Memory.h"
#include <malloc.h>

void mapLargeBlocks()
{
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}
