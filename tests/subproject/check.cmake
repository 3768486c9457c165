# cmake -DSOURCE=... -DBINARY=... -DEARTH=... -DCOMPILER=...
#       [-DTOOLCHAIN=... -DSYSROOT=...|-DWINDOWS_PREFIX=... -DEMULATOR=...] -P check.cmake
# A cross build hands on its toolchain, and the consumer runs in the emulator.
file(REMOVE_RECURSE ${BINARY})
set(target -DCMAKE_CXX_COMPILER=${COMPILER})
if(TOOLCHAIN)
    set(target -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DEARTH_SYSROOT=${SYSROOT}
        -DEARTH_WINDOWS_PREFIX=${WINDOWS_PREFIX})
endif()
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
set(exe_suffix)
if(WINDOWS_PREFIX)
    set(exe_suffix .exe)
endif()
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DEARTH_SOURCE_DIR=${EARTH} ${target}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the consumer failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target consumer
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the consumer failed")
endif()
execute_process(COMMAND ${emulator} ${BINARY}/consumer${exe_suffix} WORKING_DIRECTORY ${BINARY}
    RESULT_VARIABLE status OUTPUT_VARIABLE output)
# A Windows program ends its lines with CR LF.
string(REPLACE "\r\n" "\n" output "${output}")
if(NOT status EQUAL 0 OR NOT output STREQUAL "ok\n")
    message(FATAL_ERROR "the consumer said '${output}' with status ${status}")
endif()
