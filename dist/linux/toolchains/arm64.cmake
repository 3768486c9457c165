# Debian arm64: see debian-cross.cmake.
set(earth_triplet aarch64-linux-gnu)
set(earth_multiarch aarch64-linux-gnu)
set(earth_processor aarch64)
set(earth_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
