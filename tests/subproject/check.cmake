# cmake -DSOURCE=... -DBINARY=... -DEARTH=... -DCOMPILER=... -P check.cmake
file(REMOVE_RECURSE ${BINARY})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DEARTH_SOURCE_DIR=${EARTH}
        -DCMAKE_CXX_COMPILER=${COMPILER}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the consumer failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target consumer
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the consumer failed")
endif()
execute_process(COMMAND ${BINARY}/consumer WORKING_DIRECTORY ${BINARY}
    RESULT_VARIABLE status OUTPUT_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "ok\n")
    message(FATAL_ERROR "the consumer said '${output}' with status ${status}")
endif()
