#pragma once

// Blocks of a million rows' worth (orders, view items, sort keys) come and go. Left to itself,
// the allocator raises the size it maps from the system each time one such block is freed, up
// to 32 MB, and serves the next ones from its heap, where freed room stays resident and
// scattered: a form opened a second time held 10% more than the first. Called once at start,
// this has large blocks mapped and given back whole.
void mapLargeBlocks();

// Asks the system for huge pages under the whole 2 MB stretches of [p, p + bytes), before they
// are first written: a pass that scatters a million rows over a block of some megabytes then
// misses the address cache far less. Does nothing for smaller blocks.
void adviseHugePages(void *p, unsigned long bytes);
