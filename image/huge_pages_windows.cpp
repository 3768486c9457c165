// Huge-page advice on Windows.
#include "image/huge_pages.h"

namespace tga_pages {

// Windows gives large pages only to memory reserved for them, by a process
// holding the right to lock pages: heap memory cannot be advised.
void AdviseHugePages(void* memory, size_t bytes) {
    (void)memory;
    (void)bytes;
}

} // namespace tga_pages
