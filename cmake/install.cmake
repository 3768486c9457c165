# Install rules: the viewer with its texture and desktop files (component
# "runtime"), the libraries with their headers, CMake package and pkg-config
# file (component "dev").
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(EARTH_APP_ID org.earthviewer.Earth)
# Where the installed viewer finds earth.tga; the desktop entry starts it there.
set(EARTH_DATA_DIR ${CMAKE_INSTALL_DATADIR}/earth)
set(EARTH_FULL_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/earth)
set(EARTH_RELEASE_DATE 2026-12-22)
set(EARTH_DIST ${PROJECT_SOURCE_DIR}/dist)
set(EARTH_GENERATED ${PROJECT_BINARY_DIR}/dist)

# A system library folder holds many projects' archives: a bare
# libframework.a would say nothing about whose it is.
set_target_properties(framework PROPERTIES OUTPUT_NAME earth-framework EXPORT_NAME framework)
set_target_properties(globe PROPERTIES OUTPUT_NAME earth-globe EXPORT_NAME globe)
foreach(target framework globe)
    target_include_directories(${target} PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

# The man page and the Debian changelog are installed gzipped, without a
# time stamp so that the packages build reproducibly.
find_program(EARTH_GZIP gzip REQUIRED)
function(earth_gzip input output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${EARTH_GZIP} -9 -n -c ${input} > ${output}
        DEPENDS ${input}
        VERBATIM)
endfunction()

configure_file(${EARTH_DIST}/earth.1.in ${EARTH_GENERATED}/earth.1 @ONLY)
configure_file(${EARTH_DIST}/${EARTH_APP_ID}.desktop.in ${EARTH_GENERATED}/${EARTH_APP_ID}.desktop
    @ONLY)
configure_file(${EARTH_DIST}/${EARTH_APP_ID}.metainfo.xml.in
    ${EARTH_GENERATED}/${EARTH_APP_ID}.metainfo.xml @ONLY)
earth_gzip(${EARTH_GENERATED}/earth.1 ${EARTH_GENERATED}/earth.1.gz)
add_custom_target(earth_man ALL DEPENDS ${EARTH_GENERATED}/earth.1.gz)

# Runtime: the viewer and what a desktop needs to show and start it.
install(TARGETS earth RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES assets/earth.tga assets/NOTICE.md DESTINATION ${EARTH_DATA_DIR} COMPONENT runtime)
install(FILES ${EARTH_GENERATED}/${EARTH_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT runtime)
install(FILES ${EARTH_GENERATED}/${EARTH_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT runtime)
foreach(size 48 128 256)
    install(FILES ${EARTH_DIST}/icons/${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME ${EARTH_APP_ID}.png COMPONENT runtime)
endforeach()
install(FILES ${EARTH_GENERATED}/earth.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT runtime)

# Development: headers at their paths in the tree, so that code includes
# "io/file.h" alike in the tree and installed.
foreach(header
        display/color.h display/sdl.h display/screen.h display/input.h
        io/file.h image/tga.h app/globe.h)
    get_filename_component(folder ${header} DIRECTORY)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder} COMPONENT dev)
endforeach()
install(TARGETS framework globe EXPORT earthTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)

set(EARTH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/earth)
install(EXPORT earthTargets NAMESPACE earth:: DESTINATION ${EARTH_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/earthConfig.cmake.in ${EARTH_GENERATED}/earthConfig.cmake
    INSTALL_DESTINATION ${EARTH_CMAKE_DIR})
write_basic_package_version_file(${EARTH_GENERATED}/earthConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${EARTH_GENERATED}/earthConfig.cmake ${EARTH_GENERATED}/earthConfigVersion.cmake
    DESTINATION ${EARTH_CMAKE_DIR} COMPONENT dev)

# The pkg-config file finds its prefix from where it lies, so that an install
# under another --prefix still works.
set(EARTH_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH EARTH_PC_TO_PREFIX /${EARTH_PC_DIR} /)
string(REGEX REPLACE "/$" "" EARTH_PC_TO_PREFIX "${EARTH_PC_TO_PREFIX}")
configure_file(cmake/earth-framework.pc.in ${EARTH_GENERATED}/earth-framework.pc @ONLY)
install(FILES ${EARTH_GENERATED}/earth-framework.pc DESTINATION ${EARTH_PC_DIR} COMPONENT dev)
