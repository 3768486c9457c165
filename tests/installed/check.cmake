# cmake -DSOURCE=... -DBINARY=... -DEARTH_BUILD=... -DLIBDIR=... -DCOMPILER=...
#       -DSANITIZE=... -P check.cmake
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

foreach(mode config pkg-config)
    set(build ${BINARY}/${mode})
    # Both searches look in the install before the system.
    run("configuring the ${mode} consumer" ${CMAKE_COMMAND} -E env
        PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
        ${CMAKE_COMMAND} -S ${SOURCE} -B ${build} -DEARTH_FIND=${mode}
        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
        -DCMAKE_CXX_COMPILER=${COMPILER} ${flags})
    run("building the ${mode} consumer" ${CMAKE_COMMAND} --build ${build})
    run("running the ${mode} consumer" ${build}/resave ${SOURCE}/input.tga ${build}/output.tga)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${build}/output.tga
        ${SOURCE}/expected.tga RESULT_VARIABLE differ)
    if(differ)
        message(FATAL_ERROR "the ${mode} consumer wrote other bytes than expected.tga")
    endif()
endforeach()
