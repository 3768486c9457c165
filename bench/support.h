#pragma once
// What the benchmark harnesses share: the median of their rounds, and an
// allocator that gives every large block fresh pages.

#include <algorithm>
#include <cstddef>
#include <malloc.h>
#include <vector>

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Every large block its own mapping, returned at free: each load or table
// meets fresh pages, as the viewer's one texture and one table do at start.
// Windows' heap does so already for blocks of more than half a megabyte.
inline void PinAllocatorToFreshPages() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}
