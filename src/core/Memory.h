#pragma once

// Blocks of a million rows' worth (orders, view items, sort keys) come and go. Left to itself,
// the allocator raises the size it maps from the system each time one such block is freed, up
// to 32 MB, and serves the next ones from its heap, where freed room stays resident and
// scattered: a form opened a second time held 10% more than the first. Called once at start,
// this has large blocks mapped and given back whole.
void mapLargeBlocks();
