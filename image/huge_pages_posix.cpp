// Huge-page advice on POSIX systems.
#include "image/huge_pages.h"

#include <cstdint>
#include <sys/mman.h>

namespace tga_pages {

// Where the system offers transparent huge pages (Linux), advising them for
// the 2 MiB aligned interior of the block before it is touched takes one
// fault per 2 MiB instead of one per 4 KiB.
void AdviseHugePages(void* memory, size_t bytes) {
#if defined(MADV_HUGEPAGE)
    const size_t huge = size_t(2) << 20;
    const size_t address = reinterpret_cast<uintptr_t>(memory);
    const size_t lead = (huge - address % huge) % huge;
    if (bytes > lead && bytes - lead >= huge) {
        const size_t span = (bytes - lead) / huge * huge;
        (void)madvise(static_cast<char*>(memory) + lead, span, MADV_HUGEPAGE);
    }
#else
    (void)memory;
    (void)bytes;
#endif
}

} // namespace tga_pages
