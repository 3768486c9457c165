# Web browsers and node, with Debian's Emscripten, against the libraries
# installed under the prefixes in EARTH_WEB_PREFIX (tools/make-web.sh builds
# SDL 2 into one); the test programs run under node.
#
#   cmake --preset web-page      (dist/web/presets.json; or, by hand,)
#   cmake -DCMAKE_TOOLCHAIN_FILE=dist/web/toolchain.cmake -DEARTH_WEB_PREFIX=/path ...
set(EARTH_WEB_PREFIX "" CACHE STRING "Prefixes of the Emscripten libraries, a CMake list")
# try_compile reads this file again in projects of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EARTH_WEB_PREFIX)

include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
# Ahead of Emscripten's sysroot, whose SDL2 package stands for SDL ports that
# it would download.
list(PREPEND CMAKE_FIND_ROOT_PATH ${EARTH_WEB_PREFIX})

# pkg-config reads the .pc files of those prefixes only.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/toolchains/pkg-config-prefixes.cmake)
earth_pkg_config_prefixes(${EARTH_WEB_PREFIX})
