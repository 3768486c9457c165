# Cross build for a Debian architecture with Debian's cross compiler, against
# the target's packages unpacked into a sysroot (tools/run-cross-tests.sh
# makes one), the programs run under qemu-user. Included by the files of each
# architecture beside this one, which set earth_triplet (the compiler's prefix),
# earth_multiarch (Debian's folder name for the architecture's libraries),
# earth_processor and earth_qemu.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=dist/linux/toolchains/s390x.cmake -DEARTH_SYSROOT=/path ...
set(EARTH_SYSROOT "" CACHE PATH "The target's packages, unpacked")
if(NOT EARTH_SYSROOT)
    message(FATAL_ERROR "Set EARTH_SYSROOT to the folder with the target's packages")
endif()
# try_compile reads this file again in projects of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EARTH_SYSROOT)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${earth_processor})
set(CMAKE_LIBRARY_ARCHITECTURE ${earth_multiarch})
set(CMAKE_C_COMPILER ${earth_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${earth_triplet}-g++)
set(CMAKE_SYSROOT ${EARTH_SYSROOT})

# Other roots given on the command line (an install prefix, say) stay first.
list(APPEND CMAKE_FIND_ROOT_PATH ${EARTH_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The unpacked libraries need each other at link time; the sysroot has no
# linker cache that would say where they are.
foreach(dir lib/${earth_multiarch} usr/lib/${earth_multiarch})
    string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${EARTH_SYSROOT}/${dir}")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${EARTH_SYSROOT}/${dir}")
endforeach()

# pkg-config reads the target's .pc files only, and its paths lie in the sysroot.
set(ENV{PKG_CONFIG_LIBDIR}
    "${EARTH_SYSROOT}/usr/lib/${earth_multiarch}/pkgconfig:${EARTH_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${EARTH_SYSROOT})

# Tests, test discovery included, run the target's programs through the
# emulator, which finds the target's loader and libraries in the sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR ${earth_qemu} -L ${EARTH_SYSROOT})
