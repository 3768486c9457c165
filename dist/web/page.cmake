# Usage: cmake -DTEMPLATE=index.html -DPAGE=OUT/index.html -DDATA=earth.data
#              -DWASM=earth.wasm -P page.cmake
#
# The page, with the sizes of the program and of the picture that it loads
# for its progress line: a server that compresses them sends no size the
# page could count against.
file(SIZE ${DATA} EARTH_DATA_SIZE)
file(SIZE ${WASM} EARTH_WASM_SIZE)
configure_file(${TEMPLATE} ${PAGE} @ONLY)
