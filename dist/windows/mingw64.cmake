# Windows x86-64 with Debian's mingw-w64 GCC, posix thread model (the one
# whose C++ library has std::thread) unless EARTH_MINGW_THREADS says win32,
# against the Windows libraries installed under the prefixes in
# EARTH_WINDOWS_PREFIX (tools/make-windows.sh builds SDL 2 into one); the
# programs run under Wine.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=dist/windows/mingw64.cmake -DEARTH_WINDOWS_PREFIX=/path ...
set(EARTH_WINDOWS_PREFIX "" CACHE STRING "Prefixes of the Windows libraries, a CMake list")
set(EARTH_MINGW_THREADS posix CACHE STRING "The compiler's thread model: posix or win32")
# try_compile reads this file again in projects of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EARTH_WINDOWS_PREFIX EARTH_MINGW_THREADS)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-${EARTH_MINGW_THREADS})
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-${EARTH_MINGW_THREADS})
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Other roots given on the command line stay first.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${EARTH_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own run-time libraries (libgcc, libstdc++ and the posix
# model's libwinpthread) linked in, so that a program needs no DLL of them;
# a DLL's import library (SDL2.dll's) is still linked as such.
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -static")
# No link time in the programs' and DLLs' headers, so that a build of one
# commit gives the same files byte for byte.
foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -Wl,--no-insert-timestamp")
endforeach()

# pkg-config reads the .pc files of those prefixes only.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/toolchains/pkg-config-prefixes.cmake)
earth_pkg_config_prefixes(${EARTH_WINDOWS_PREFIX})

# Tests, test discovery included, run the programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
