# cmake -DSOURCE=... -DBINARY=... -DEARTH_BUILD=... -DLIBDIR=... -DCOMPILER=...
#       -DSANITIZE=... [-DTOOLCHAIN=... -DSYSROOT=... -DEMULATOR=...] -P check.cmake
# Installs the built tree into a fresh prefix, then builds and runs the
# consumer against it once through the CMake package and once through
# pkg-config; the file it writes must hold exactly the expected bytes.
file(REMOVE_RECURSE ${BINARY})
set(prefix ${BINARY}/prefix)

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what} failed with status ${status}:\n${output}")
    endif()
endfunction()

run("installing" ${CMAKE_COMMAND} --install ${EARTH_BUILD} --prefix ${prefix})

# Libraries built with the sanitizers need their runtimes in the final link.
set(flags)
if(SANITIZE)
    set(sanitizers -fsanitize=address,undefined)
    set(flags -DCMAKE_CXX_FLAGS=${sanitizers} -DCMAKE_EXE_LINKER_FLAGS=${sanitizers})
endif()

# A cross build hands on its toolchain, with the install as one more root to
# search, and the consumer runs in the emulator. pkg-config there puts the
# sysroot before every path, the install's too, so only the package is tried.
set(target -DCMAKE_CXX_COMPILER=${COMPILER})
set(modes config pkg-config)
if(TOOLCHAIN)
    set(target -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DEARTH_SYSROOT=${SYSROOT}
        -DCMAKE_FIND_ROOT_PATH=${prefix})
    set(modes config)
    message(STATUS "pkg-config consumer left out: a cross pkg-config prefixes the install's paths with the sysroot")
endif()
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")

foreach(mode ${modes})
    set(build ${BINARY}/${mode})
    # Both searches look in the install before the system.
    run("configuring the ${mode} consumer" ${CMAKE_COMMAND} -E env
        PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
        ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -DEARTH_FIND=${mode}
        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
        ${target} ${flags})
    run("building the ${mode} consumer" ${CMAKE_COMMAND} --build ${build})
    run("running the ${mode} consumer" ${emulator} ${build}/resave ${SOURCE}/input.tga ${build}/output.tga)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${build}/output.tga
        ${SOURCE}/expected.tga RESULT_VARIABLE differ)
    if(differ)
        message(FATAL_ERROR "the ${mode} consumer wrote other bytes than expected.tga")
    endif()
endforeach()
