# shellcheck shell=bash
# Sourced by the scripts of the tree (tools/, bench/, fuzz/, the package
# test): the package lists and the parallelism here and the functions of the
# files beside it. Sourcing it only defines; the variables are for those
# scripts.
# shellcheck disable=SC2034

# What configuring the tree finds, by what it builds. The viewer and its
# libraries: the compiler and build tools and SDL 2.
build_packages=(cmake make g++ libsdl2-dev)
# The tests (EARTH_BUILD_TESTS): GoogleTest and GoogleMock, stb found
# through pkg-config, and SDL_image, which the compatibility test also reads
# our files with where it is installed.
test_packages=(libgtest-dev libgmock-dev pkg-config libstb-dev libsdl2-image-dev)
# The benchmarks (EARTH_BUILD_BENCHMARKS), beside the tests' packages: Google
# Benchmark, FreeImage and the X client library of the first-frame probe.
bench_packages=(libbenchmark-dev libfreeimage-dev libx11-dev)
# What the presets configure: all of it (the fuzz harnesses need nothing
# more).
tree_packages=("${build_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}")

# How many compiles and tests run at once: JOBS, else one per core.
jobs=${JOBS:-$(nproc)}

# The functions, by purpose, from the folder of this file wherever it is
# (the clean root mounts it elsewhere); clean-root.sh uses packages.sh.
common_lib=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=tools/lib/packages.sh
source "$common_lib/packages.sh"
# shellcheck source=tools/lib/build.sh
source "$common_lib/build.sh"
# shellcheck source=tools/lib/viewer.sh
source "$common_lib/viewer.sh"
# shellcheck source=tools/lib/clean-root.sh
source "$common_lib/clean-root.sh"
