# Linux and the other freedesktop.org desktops: the viewer in the system's
# folders, its texture in the data folder that the desktop entry starts it
# in, the desktop entry, AppStream data, icons and man page.
set(EARTH_APP_ID org.earthviewer.Earth)
# Where the installed viewer finds earth.tga; the desktop entry starts it there.
set(EARTH_DATA_DIR ${CMAKE_INSTALL_DATADIR}/earth)
set(EARTH_FULL_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/earth)
set(EARTH_RELEASE_DATE 2026-12-22)

# The man page is installed gzipped, without a time stamp so that the
# packages build reproducibly.
find_program(EARTH_GZIP gzip REQUIRED)
function(earth_gzip input output)
    add_custom_command(OUTPUT ${output}
        COMMAND ${EARTH_GZIP} -9 -n -c ${input} > ${output}
        DEPENDS ${input}
        VERBATIM)
endfunction()

configure_file(${EARTH_DIST}/linux/earth.1.in ${EARTH_GENERATED}/earth.1 @ONLY)
configure_file(${EARTH_DIST}/linux/${EARTH_APP_ID}.desktop.in
    ${EARTH_GENERATED}/${EARTH_APP_ID}.desktop @ONLY)
configure_file(${EARTH_DIST}/linux/${EARTH_APP_ID}.metainfo.xml.in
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
