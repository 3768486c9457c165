#pragma once
// What the Windows support files share about children.

#include "support/child.h"
#include "support/helpers.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

// The visible top-level window of the child, or null.
HWND WindowOf(const Child& child);

// The changes to a child's environment that make this test program, started
// again, run the child function `name` with `argument` (RunChildFunctionIfAsked).
EnvChanges ChildFunctionEnvironment(const char* name, const char* argument);

// This test program's own path.
std::string OwnProgram();
