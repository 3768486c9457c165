# Install rules: the viewer with its texture and desktop files (component
# "runtime"), the libraries with their headers, CMake package and pkg-config
# files (component "dev"). The Debian packages earth and earth-dev are these
# two components (debian/rules).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(EARTH_DIST ${PROJECT_SOURCE_DIR}/dist)
set(EARTH_GENERATED ${PROJECT_BINARY_DIR}/dist)

# A system library folder holds many projects' archives: a bare
# libframework.a would say nothing about whose it is. The headers keep their
# paths in the tree under a folder of the project's own, so that code includes
# "io/file.h" alike in the tree and installed; the exported file sets name
# that folder only for consumers with CMake 3.23 or newer, the include
# directory for all.
set(EARTH_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/earth)
foreach(target image framework globe)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME earth-${target} EXPORT_NAME ${target})
    target_include_directories(${target} PUBLIC $<INSTALL_INTERFACE:${EARTH_INCLUDE_DIR}>)
endforeach()

if(WIN32)
    include(${EARTH_DIST}/windows/install.cmake)
else()
    include(${EARTH_DIST}/linux/install.cmake)
endif()

# Development: the libraries with their headers and CMake package. The codec
# is exported on its own, so that a consumer of earth::image alone needs no
# SDL (see earthConfig.cmake.in).
install(TARGETS image EXPORT earthImageTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    FILE_SET HEADERS DESTINATION ${EARTH_INCLUDE_DIR} COMPONENT dev)
install(TARGETS framework globe EXPORT earthTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
    FILE_SET HEADERS DESTINATION ${EARTH_INCLUDE_DIR} COMPONENT dev)

set(EARTH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/earth)
foreach(export earthImageTargets earthTargets)
    install(EXPORT ${export} NAMESPACE earth:: DESTINATION ${EARTH_CMAKE_DIR} COMPONENT dev)
endforeach()
configure_package_config_file(cmake/earthConfig.cmake.in ${EARTH_GENERATED}/earthConfig.cmake
    INSTALL_DESTINATION ${EARTH_CMAKE_DIR})
write_basic_package_version_file(${EARTH_GENERATED}/earthConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${EARTH_GENERATED}/earthConfig.cmake ${EARTH_GENERATED}/earthConfigVersion.cmake
    DESTINATION ${EARTH_CMAKE_DIR} COMPONENT dev)

# The pkg-config files give plain paths, which pkg-config drops where they
# are the system's own. Their prefix is known only when installing ("cmake
# --install --prefix"), so each is made in two steps: the paths under the
# prefix now, the prefix at install time.
function(earth_pc_path variable path)
    if(IS_ABSOLUTE "${path}")
        set(${variable} "${path}" PARENT_SCOPE)
    else()
        set(${variable} "\${prefix}/${path}" PARENT_SCOPE)
    endif()
endfunction()
earth_pc_path(EARTH_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
earth_pc_path(EARTH_PC_INCLUDEDIR ${EARTH_INCLUDE_DIR})
set(EARTH_PC_PREFIX @CMAKE_INSTALL_PREFIX@)
foreach(pc earth-image earth-framework)
    set(generated ${EARTH_GENERATED}/${pc}.pc)
    configure_file(cmake/${pc}.pc.in ${generated}.in @ONLY)
    install(CODE "configure_file([[${generated}.in]] [[${generated}]] @ONLY)" COMPONENT dev)
    install(FILES ${generated} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
endforeach()
