#pragma once

// The lines of a fatal report. Not installed: only the framework's own
// fatal paths print through it.

// Prints one line of a fatal report to standard output as printf would.
// Where no one could read that output (the program has a console of its
// own, opened for it when it was started from the desktop, and closed with
// it), the lines printed are also shown in a message box as the process
// exits.
void PrintFatal(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
