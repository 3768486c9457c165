#pragma once

// The lines of a fatal report. Not installed: only the framework's own
// fatal paths print through it.

// Prints one line of a fatal report to standard output as printf would.
// On Windows, where no one could read that output, the lines printed are
// shown in a message box as the process exits, titled with the program's
// product name (else its file name) and naming the folder it was started
// in: for a window program started from the desktop, which has no standard
// output (one started from a prompt prints into the prompt's console), and
// for a console program whose console is its own, opened for it and closed
// with it.
void PrintFatal(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
