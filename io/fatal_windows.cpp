// The fatal line on Windows: printed, and kept for a message box when the
// console is the program's own.
#include "io/fatal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace {

// What was printed, for the box: a fixed buffer, since the line may be the
// report that memory ran out. A longer text is cut in the box only.
char g_text[8192];
size_t g_length = 0;
bool g_boxPending = false;
SRWLOCK g_textLock = SRWLOCK_INIT;

// A console of this process alone is one Windows opened for it (started
// from Explorer or a shortcut) and closes the moment it ends; a prompt's or
// a script's console has their process too. Output redirected to a file or
// a pipe is read there.
bool OnlyOwnConsoleSees() {
    DWORD mode = 0;
    DWORD processes[2];
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
           GetConsoleProcessList(processes, 2) == 1;
}

void ShowFatalBox() {
    AcquireSRWLockExclusive(&g_textLock);
    // The console behind the box shows the lines too.
    (void)fflush(stdout);
    size_t length = g_length;
    while (length > 0 && (g_text[length - 1] == '\n' || g_text[length - 1] == '\r')) {
        --length;
    }
    static wchar_t wide[sizeof g_text];
    // Bytes that are not UTF-8 (a path given as such) show as U+FFFD.
    int count = length == 0 ? 0
                            : MultiByteToWideChar(CP_UTF8, 0, g_text, int(length), wide,
                                                  int(sizeof g_text - 1));
    wide[count > 0 ? count : 0] = 0;
    ReleaseSRWLockExclusive(&g_textLock);
    (void)MessageBoxW(nullptr, wide, L"Earth", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void KeepForBox(const char* format, va_list args) {
    AcquireSRWLockExclusive(&g_textLock);
    if (g_length < sizeof g_text - 1) {
        int written = vsnprintf(g_text + g_length, sizeof g_text - g_length, format, args);
        if (written > 0) {
            g_length += std::min(size_t(written), sizeof g_text - 1 - g_length);
        }
    }
    // One box for every line of the report: it is shown when the process
    // exits, after the last of them.
    if (!g_boxPending) {
        g_boxPending = atexit(ShowFatalBox) == 0;
    }
    ReleaseSRWLockExclusive(&g_textLock);
}

} // namespace

void PrintFatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    vprintf(format, args);
    if (OnlyOwnConsoleSees()) {
        KeepForBox(format, again);
    }
    va_end(again);
    va_end(args);
}
