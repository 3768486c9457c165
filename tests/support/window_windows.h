#pragma once
#if defined(_WIN32)
#include "support/child.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The visible top-level window of the child, or null.
HWND WindowOf(const Child& child);
#endif
