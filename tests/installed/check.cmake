# cmake -DSOURCE=... -DBINARY=... [-DEARTH_BUILD=...] -DLIBDIR=... -DCOMPILER=...
#       [-DSANITIZE=...] [-DTOOLCHAIN=... -DSYSROOT=...|-DWINDOWS_PREFIX=... -DEMULATOR=...]
#       -P check.cmake
# Installs the built tree EARTH_BUILD into a fresh prefix, or without it takes
# the framework installed in /usr (the Debian package's autopkgtest), then
# builds and runs the consumer against it through the CMake package and
# through pkg-config, with the whole framework and with the codec alone; the
# file it writes must hold exactly the expected bytes. With the framework it
# also builds and runs the example of docs/framework.md. The installed
# headers must not warn there under strict flags (CMakeLists.txt).
file(REMOVE_RECURSE ${BINARY})

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed with status ${status}:\n${output}")
    endif()
endfunction()

# Out of view, SDL's CMake package and sdl2.pc cannot be found. For a fresh
# prefix the system prefixes are ignored and pkg-config searches the install
# alone. In /usr, which holds SDL too, SDL's package is refused by name and
# pkg-config searches a folder holding only the framework's files; /usr is
# then not named as a prefix to search, since CMake would hand its
# pkg-config folder, sdl2.pc and all, to pkg-config.
if(EARTH_BUILD)
    set(prefix ${BINARY}/prefix)
    set(prefix_path ${prefix})
    run("installing" ${CMAKE_COMMAND} --install ${EARTH_BUILD} --prefix ${prefix})
    set(pkg_config_alone ${prefix}/${LIBDIR}/pkgconfig)
    set(hide_sdl "-DCMAKE_IGNORE_PREFIX_PATH=/usr;/;/usr/local")
else()
    set(prefix /usr)
    set(prefix_path)
    set(pkg_config_alone ${BINARY}/pkgconfig)
    file(MAKE_DIRECTORY ${pkg_config_alone})
    foreach(pc earth-image earth-framework)
        file(CREATE_LINK ${prefix}/${LIBDIR}/pkgconfig/${pc}.pc ${pkg_config_alone}/${pc}.pc
            SYMBOLIC)
    endforeach()
    set(hide_sdl -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON)
endif()

# Libraries built with the sanitizers need their runtimes in the final link.
set(flags)
if(SANITIZE)
    set(sanitizers -fsanitize=address,undefined)
    set(flags -DCMAKE_CXX_FLAGS=${sanitizers} -DCMAKE_EXE_LINKER_FLAGS=${sanitizers})
endif()

# Each case: how the consumer finds the libraries, which it links, and
# whether SDL is in its view. Out of view, the codec must still build and
# run, and the framework must fail to configure, which shows that SDL was out
# of view.
set(cases
    "config framework with-sdl" "pkg-config framework with-sdl"
    "config image without-sdl" "pkg-config image without-sdl"
    "config framework without-sdl" "pkg-config framework without-sdl")
# A cross build hands on its toolchain, with the install as one more root to
# search, and the consumer runs in the emulator. pkg-config there puts the
# sysroot before every path, the install's too, and the sysroot is where SDL
# is, so only the CMake package is tried, with SDL in view.
set(target -DCMAKE_CXX_COMPILER=${COMPILER})
if(TOOLCHAIN)
    set(target -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DEARTH_SYSROOT=${SYSROOT}
        -DEARTH_WINDOWS_PREFIX=${WINDOWS_PREFIX}
        -DCMAKE_FIND_ROOT_PATH=${prefix})
    set(cases "config framework with-sdl" "config image with-sdl")
    message(STATUS "cross build: the pkg-config consumers and SDL out of view are the build host's checks")
endif()
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
set(exe_suffix)
if(WINDOWS_PREFIX)
    set(exe_suffix .exe)
endif()

# The example of docs/framework.md, as the page shows it: its first C++ block
# after the heading "## Example".
file(READ ${SOURCE}/../../docs/framework.md page)
string(FIND "${page}" "\n## Example\n" at)
if(at EQUAL -1)
    message(FATAL_ERROR "docs/framework.md has no section \"Example\"")
endif()
string(SUBSTRING "${page}" ${at} -1 page)
string(FIND "${page}" "\n```cpp\n" begin)
math(EXPR begin "${begin} + 8")
string(SUBSTRING "${page}" ${begin} -1 page)
string(FIND "${page}" "\n```" end)
math(EXPR end "${end} + 1")
string(SUBSTRING "${page}" 0 ${end} example)
file(WRITE ${BINARY}/example.cpp "${example}")

foreach(case ${cases})
    separate_arguments(case)
    list(GET case 0 find)
    list(GET case 1 library)
    list(GET case 2 view)
    set(name "${find} ${library} consumer ${view}")
    set(build ${BINARY}/${find}-${library}-${view})
    # Both searches look in the install before the system.
    if(view STREQUAL with-sdl)
        set(environment PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig)
        set(hide_system)
    else()
        set(environment PKG_CONFIG_LIBDIR=${pkg_config_alone})
        set(hide_system "${hide_sdl}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment}
        ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -DEARTH_FIND=${find} -DEARTH_LIBRARY=${library}
        -DCMAKE_PREFIX_PATH=${prefix_path} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "${hide_system}"
        -DEARTH_EXAMPLE=${BINARY}/example.cpp
        ${target} ${flags}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(library STREQUAL framework AND view STREQUAL without-sdl)
        if(status EQUAL 0 OR NOT output MATCHES "SDL2|sdl2")
            message(FATAL_ERROR "the ${name} configured, or failed for another reason "
                "than SDL (status ${status}):\n${output}")
        endif()
        continue()
    endif()
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "configuring the ${name} failed with status ${status}:\n${output}")
    endif()
    run("building the ${name}" ${CMAKE_COMMAND} --build ${build})
    run("running the ${name}" ${emulator} ${build}/resave${exe_suffix} ${SOURCE}/input.tga ${build}/output.tga)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${build}/output.tga
        ${SOURCE}/expected.tga RESULT_VARIABLE differ)
    if(differ)
        message(FATAL_ERROR "the ${name} wrote other bytes than expected.tga")
    endif()
    if(library STREQUAL framework)
        # The example draws into a screen, here on SDL's headless drivers.
        run("running the ${name}'s example" ${CMAKE_COMMAND} -E env SDL_VIDEODRIVER=dummy
            SDL_RENDER_DRIVER=software ${emulator} ${build}/example${exe_suffix}
            ${SOURCE}/input.tga ${build}/example.tga)
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${build}/example.tga
            ${SOURCE}/expected-example.tga RESULT_VARIABLE differ)
        if(differ)
            message(FATAL_ERROR "the ${name}'s example wrote other bytes than expected-example.tga")
        endif()
    endif()
endforeach()
