# cmake -DSOURCE=... -DBINARY=... -DEARTH=... -DCOMPILER=...
#       [-DTOOLCHAIN=... -DSYSROOT=... -DEMULATOR=...] -P check.cmake
# A cross build hands on its toolchain, and the consumer runs in the emulator.
file(REMOVE_RECURSE ${BINARY})
set(target -DCMAKE_CXX_COMPILER=${COMPILER})
if(TOOLCHAIN)
    set(target -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DEARTH_SYSROOT=${SYSROOT})
endif()
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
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
execute_process(COMMAND ${emulator} ${BINARY}/consumer WORKING_DIRECTORY ${BINARY}
    RESULT_VARIABLE status OUTPUT_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "ok\n")
    message(FATAL_ERROR "the consumer said '${output}' with status ${status}")
endif()
