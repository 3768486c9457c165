# Debian packages through CPack: "earth" with the viewer and its data, and
# "earth-dev" with the static libraries, headers, CMake package and
# pkg-config files, split as Debian splits a program from its development
# files. tools/make-packages.sh builds them: a tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr (the desktop entry and the man page name the
# data folder under the prefix) and -DEARTH_PACKAGES=ON, then
#   cpack --config <build>/CPackConfig.cmake -B <output folder>

# Without dpkg-shlibdeps CPack only warns and makes a viewer package that
# depends on nothing, which fails to start where SDL is not installed; without
# file it stops only after the build. Both are needed, so both are checked
# here.
find_program(EARTH_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT EARTH_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "The Debian packages need dpkg-shlibdeps to find the viewer's "
        "dependencies: install dpkg-dev (tools/make-packages.sh does)")
endif()
find_program(EARTH_FILE file)
if(NOT EARTH_FILE)
    message(FATAL_ERROR "The Debian packages need the file utility: install file "
        "(tools/make-packages.sh does)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME earth)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Earth Viewer Maintainers <maintainers@earthviewer.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The first line of each component's description is its package's synopsis;
# an empty summary keeps CPack from putting the project's in front of it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(EARTH_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME earth)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION science)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "globe viewer showing one hemisphere of the Earth
The viewer opens a square window and draws one hemisphere of the globe in it,
projected from an equirectangular picture of the Earth's surface read from a
TGA file. NASA's Blue Marble image of the whole planet is included as that
picture, and a menu entry starts the viewer on it.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME earth-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS libsdl2-dev)
set(CPACK_COMPONENT_DEV_DESCRIPTION "development files of the earth globe viewer's framework
The static libraries and headers of the framework the earth viewer is built
on: a checked binary file, a TGA reader and writer, a colour type and a small
SDL 2 layer with a software framebuffer, screen drawing primitives and input;
and of the viewer's hemisphere projection. A CMake package (earth::image,
the TGA codec without SDL, earth::framework, earth::globe) and pkg-config
files (earth-image, earth-framework) are included.")

# Each package carries the copyright file and the Debian changelog in its
# documentation folder.
set(EARTH_CHANGELOG ${EARTH_GENERATED}/changelog.Debian)
configure_file(${EARTH_DIST}/changelog.Debian.in ${EARTH_CHANGELOG} @ONLY)
earth_gzip(${EARTH_CHANGELOG} ${EARTH_CHANGELOG}.gz)
add_custom_target(earth_changelog ALL DEPENDS ${EARTH_CHANGELOG}.gz)
foreach(component runtime dev)
    string(TOUPPER ${component} upper)
    set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
    install(FILES ${EARTH_DIST}/copyright ${EARTH_CHANGELOG}.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

include(CPack)
