# Debian s390x: see debian-cross.cmake.
set(earth_triplet s390x-linux-gnu)
set(earth_multiarch s390x-linux-gnu)
set(earth_processor s390x)
set(earth_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
