#pragma once
// Large fresh memory costs a page fault per 4 KiB page at first touch; given
// once per platform by image/huge_pages_posix.cpp and
// image/huge_pages_windows.cpp. Not installed.

#include <cstddef>

namespace tga_pages {

// Asks the system to back the untouched block `memory` of `bytes` with huge
// pages where it offers them. Advice only: where it is refused or not
// offered, nothing changes.
void AdviseHugePages(void* memory, size_t bytes);

} // namespace tga_pages
