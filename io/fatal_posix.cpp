// The fatal line on POSIX systems: printed, nothing more.
#include "io/fatal.h"

#include <cstdarg>
#include <cstdio>

// A terminal, a log or the caller's pipe holds what was printed; nothing
// more is needed.
void PrintFatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
}
