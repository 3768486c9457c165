# Usage: cmake -DSCRIPT=earth.js -DDATA=earth.data -P package-id.cmake
#
# Emscripten's file packager gives the preloaded data a random identifier in
# the program's script (a cache key for a feature the page does not use);
# the identifier made from the data's hash instead keeps two builds of the
# same sources byte for byte the same.
file(READ ${SCRIPT} script)
file(SHA256 ${DATA} hash)
string(UUID id NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8 NAME ${hash} TYPE SHA1)
string(REGEX REPLACE "\"package_uuid\":\"[0-9a-f-]+\"" "\"package_uuid\":\"${id}\"" fixed "${script}")
if(fixed STREQUAL script)
    message(FATAL_ERROR "${SCRIPT} holds no package identifier to replace")
endif()
file(WRITE ${SCRIPT} "${fixed}")
