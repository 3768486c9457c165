# Debian i386: see debian-cross.cmake.
set(earth_triplet i686-linux-gnu)
set(earth_multiarch i386-linux-gnu)
set(earth_processor i686)
set(earth_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
