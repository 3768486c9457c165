// The fatal line on Windows: printed where someone can read it, else shown
// in a message box.
#include "io/fatal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <windows.h>

namespace {

// What was printed, for the box: fixed buffers, since the line may be the
// report that memory ran out. A longer text is cut in the box only.
char g_text[8192];
size_t g_length = 0;
SRWLOCK g_textLock = SRWLOCK_INIT;

// Where the report goes, chosen at its first line.
enum class Road {
    kUnchosen,
    // Standard output: a file, a pipe, or a console that a prompt shares.
    kOutput,
    // Standard output, and a box as well: a console of this process alone,
    // which Windows opened for it and closes the moment it ends.
    kOutputAndBox,
    // A box only: a window program started from the desktop, with no
    // standard output and no prompt's console to print to.
    kBox,
};
Road g_road = Road::kUnchosen;

Road ChooseRoad() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        DWORD processes[2];
        return GetConsoleProcessList(processes, 2) == 1 ? Road::kOutputAndBox : Road::kOutput;
    }
    // A file, a pipe, or a device such as NUL that it was given on purpose.
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
        return Road::kOutput;
    }
    // A window program started from a prompt has no standard output, but
    // the prompt's console is there to print the line in.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (freopen("CONOUT$", "w", stdout) != nullptr) {
            return Road::kOutput;
        }
        FreeConsole();
    }
    return Road::kBox;
}

// The program's name for its box: the product name of its version
// resource, else its file name.
void ProgramName(wchar_t* name, size_t size) {
    static wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        (void)wcsncpy(name, L"Error", size - 1);
        return;
    }
    const wchar_t* fileName = wcsrchr(path, L'\\');
    fileName = fileName == nullptr ? path : fileName + 1;
    (void)wcsncpy(name, fileName, size - 1);

    static unsigned char info[16384];
    DWORD handle = 0;
    DWORD infoSize = GetFileVersionInfoSizeW(path, &handle);
    if (infoSize == 0 || infoSize > sizeof info || !GetFileVersionInfoW(path, 0, infoSize, info)) {
        return;
    }
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    UINT translationSize = 0;
    if (!VerQueryValueW(info, L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &translationSize) ||
        translationSize < sizeof *translation) {
        return;
    }
    wchar_t key[64];
    (void)swprintf(key, sizeof key / sizeof *key, L"\\StringFileInfo\\%04x%04x\\ProductName",
                   translation->language, translation->codePage);
    wchar_t* product = nullptr;
    UINT productLength = 0;
    if (VerQueryValueW(info, key, reinterpret_cast<void**>(&product), &productLength) &&
        productLength > 1 && product[0] != 0) {
        (void)wcsncpy(name, product, size - 1);
    }
}

// The lines, and the folder the program was started in: the one in which
// it looked for any file named without a folder, which someone who
// double-clicked it cannot see.
void ShowFatalBox() {
    AcquireSRWLockExclusive(&g_textLock);
    // The console behind the box shows the lines too.
    (void)fflush(stdout);
    size_t length = g_length;
    while (length > 0 && (g_text[length - 1] == '\n' || g_text[length - 1] == '\r')) {
        --length;
    }
    constexpr size_t kWideSize = sizeof g_text + MAX_PATH + 64;
    static wchar_t wide[kWideSize];
    // Bytes that are not UTF-8 (a path given as such) show as U+FFFD.
    int count = length == 0 ? 0
                            : MultiByteToWideChar(CP_UTF8, 0, g_text, int(length), wide,
                                                  int(sizeof g_text - 1));
    size_t used = count > 0 ? size_t(count) : 0;
    ReleaseSRWLockExclusive(&g_textLock);
    const wchar_t kFolder[] = L"\n\nStarted in the folder:\n";
    static wchar_t folder[MAX_PATH];
    DWORD folderLength = GetCurrentDirectoryW(MAX_PATH, folder);
    if (folderLength > 0 && folderLength < MAX_PATH) {
        (void)wcscpy(wide + used, kFolder);
        used += wcslen(kFolder);
        (void)wcscpy(wide + used, folder);
        used += folderLength;
    }
    wide[used] = 0;
    static wchar_t title[256];
    ProgramName(title, sizeof title / sizeof *title);
    (void)MessageBoxW(nullptr, wide, title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void KeepForBox(const char* format, va_list args) {
    AcquireSRWLockExclusive(&g_textLock);
    if (g_length < sizeof g_text - 1) {
        int written = vsnprintf(g_text + g_length, sizeof g_text - g_length, format, args);
        if (written > 0) {
            g_length += std::min(size_t(written), sizeof g_text - 1 - g_length);
        }
    }
    ReleaseSRWLockExclusive(&g_textLock);
}

} // namespace

void PrintFatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    AcquireSRWLockExclusive(&g_textLock);
    bool first = g_road == Road::kUnchosen;
    if (first) {
        g_road = ChooseRoad();
    }
    Road road = g_road;
    ReleaseSRWLockExclusive(&g_textLock);
    if (road != Road::kBox) {
        vprintf(format, args);
    }
    if (road != Road::kOutput) {
        KeepForBox(format, again);
        // One box for every line of the report: it is shown when the
        // process exits, after the last of them.
        if (first) {
            (void)atexit(ShowFatalBox);
        }
    }
    va_end(again);
    va_end(args);
}
