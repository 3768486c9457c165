# The viewer as a web page, built with Emscripten (tools/make-web.sh): the
# main loop and its 16 ms sleep yield to the browser through Asyncify, with
# the texture preloaded into the working folder of the program's file system.
# The exit status reaches the page: the runtime ends with main.
set(EARTH_WEB_TEXTURE ${PROJECT_SOURCE_DIR}/assets/earth.tga CACHE FILEPATH
    "The texture that the web page preloads as earth.tga")
set(earth_web_link_options -sASYNCIFY -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1)
# Asyncify instruments only the functions on the way from main to the
# sleeps: main's own SDL_Delay and the present, whose swap yields too. Left to
# itself it takes every indirect call for a possible sleep and instruments
# most of the program, the texture reader's loops among them; and the
# optimiser, which inlines every function with one caller, folds the reader,
# BuildProjection and DrawGlobe into main, so that the first frame runs them
# as one long call the browser never gets to optimise. A function missing
# from the list aborts the page at its first sleep: after changing the path,
# link with -sASYNCIFY_ADVISE to see what it is now.
set(earth_web_sleep_path ${CMAKE_CURRENT_LIST_DIR}/asyncify-only.txt)
target_link_options(earth PRIVATE ${earth_web_link_options}
    -sASYNCIFY_ONLY=@${earth_web_sleep_path}
    -sBINARYEN_EXTRA_PASSES=--one-caller-inline-max-function-size=100
    "SHELL:--preload-file ${EARTH_WEB_TEXTURE}@earth.tga")
set_property(TARGET earth APPEND PROPERTY LINK_DEPENDS ${earth_web_sleep_path})
set_property(TARGET earth APPEND PROPERTY LINK_DEPENDS ${EARTH_WEB_TEXTURE})
add_custom_command(TARGET earth POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DSCRIPT=$<TARGET_FILE_DIR:earth>/earth.js
        -DDATA=$<TARGET_FILE_DIR:earth>/earth.data -P ${CMAKE_CURRENT_LIST_DIR}/package-id.cmake
    VERBATIM)
# The page beside the program, and its icon.
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/index.html
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${CMAKE_CURRENT_LIST_DIR}/index.html
        -DPAGE=${PROJECT_BINARY_DIR}/index.html -DDATA=$<TARGET_FILE_DIR:earth>/earth.data
        -DWASM=$<TARGET_FILE_DIR:earth>/earth.wasm -P ${CMAKE_CURRENT_LIST_DIR}/page.cmake
    DEPENDS earth ${CMAKE_CURRENT_LIST_DIR}/index.html ${CMAKE_CURRENT_LIST_DIR}/page.cmake
    VERBATIM)
add_custom_target(web_page ALL DEPENDS ${PROJECT_BINARY_DIR}/index.html)
configure_file(${PROJECT_SOURCE_DIR}/dist/icons/48.png ${PROJECT_BINARY_DIR}/icon.png COPYONLY)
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
