# earth.exe's resources, compiled by the toolchain's windres: the icon made
# by tools/make-icons.sh, the version information of PROJECT_VERSION and the
# manifest (DPI awareness, supported Windows versions).
enable_language(RC)
set(EARTH_DIST ${PROJECT_SOURCE_DIR}/dist)
set(EARTH_GENERATED ${PROJECT_BINARY_DIR}/dist)
configure_file(${EARTH_DIST}/windows/earth.manifest.in ${EARTH_GENERATED}/windows/earth.manifest
    @ONLY)
configure_file(${EARTH_DIST}/windows/earth.rc.in ${EARTH_GENERATED}/windows/earth.rc @ONLY)
target_sources(earth PRIVATE ${EARTH_GENERATED}/windows/earth.rc)
# windres sees neither file as the .rc's dependency.
set_property(SOURCE ${EARTH_GENERATED}/windows/earth.rc APPEND PROPERTY OBJECT_DEPENDS
    ${EARTH_DIST}/windows/earth.ico ${EARTH_GENERATED}/windows/earth.manifest)
