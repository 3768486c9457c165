# The viewer as a web page, built with Emscripten (tools/make-web.sh): the
# main loop and its 16 ms sleep yield to the browser through Asyncify, with
# the texture preloaded into the working folder of the program's file system.
# SDL reaches its sleep through a function pointer, so Asyncify must follow
# indirect calls. The exit status reaches the page: the runtime ends with
# main.
set(EARTH_WEB_TEXTURE ${PROJECT_SOURCE_DIR}/assets/earth.tga CACHE FILEPATH
    "The texture that the web page preloads as earth.tga")
set(earth_web_link_options -sASYNCIFY -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)
target_link_options(earth PRIVATE ${earth_web_link_options}
    "SHELL:--preload-file ${EARTH_WEB_TEXTURE}@earth.tga")
set_property(TARGET earth APPEND PROPERTY LINK_DEPENDS ${EARTH_WEB_TEXTURE})
add_custom_command(TARGET earth POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DSCRIPT=$<TARGET_FILE_DIR:earth>/earth.js
        -DDATA=$<TARGET_FILE_DIR:earth>/earth.data -P ${CMAKE_CURRENT_LIST_DIR}/web-package-id.cmake
    VERBATIM)
# No build paths in the output: two builds in two folders give the same bytes.
foreach(target image framework globe earth)
    target_compile_options(${target} PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)
endforeach()

# The programs made after this point, the tests and the benchmarks, run under
# node, with the real file system for their temporary files (and /dev/full)
# and the exit status of main as node's; but for those marked EARTH_WEB_PAGE,
# which run in a browser.
# Node has fetch, which Emscripten's start-up then takes for the .wasm file
# too and cannot read a file with: there the module is compiled as it is
# read.
add_link_options(-sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:EARTH_WEB_PAGE>>>:-sNODERAWFS=1;-sWASM_ASYNC_COMPILATION=0>")

# The page itself, beside the program.
configure_file(${PROJECT_SOURCE_DIR}/dist/web/index.html ${PROJECT_BINARY_DIR}/index.html COPYONLY)
