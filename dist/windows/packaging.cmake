# The Windows installer through CPack: an NSIS installer of the files the
# zip holds (the viewer, SDL2.dll, the texture and the texts), from the
# script NSIS.template.in beside this file. tools/make-windows.sh builds it:
# a mingw-w64 tree configured with the windows-release preset, then
#   cpack --config <build>/CPackConfig.cmake -B <output folder>
# The zip it writes itself: CPack's zip holds each file's times and the
# order the file system lists them in, so two builds of one commit would
# differ.

set(CPACK_GENERATOR NSIS)
# The values below reach the installer's script as written here, quotes and
# backslashes included.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME earth)
set(CPACK_PACKAGE_VENDOR "The earth developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Globe viewer showing one hemisphere of the Earth")
set(CPACK_PACKAGE_FILE_NAME earth-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_EARTH_ICON ${CMAKE_CURRENT_LIST_DIR}/earth.ico)
set(CPACK_STRIP_FILES ON)
# The viewer's files only, in one folder: the zip's top folder, the
# installer's installation folder.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};earth;runtime;/")
# Our own script: CPack's has no per-user installation, no check for a
# running viewer and no removal of a copy installed elsewhere.
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
# A 64-bit installer for the 64-bit viewer, with no file times in it: see
# makensis.sh.
set(CPACK_NSIS_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/makensis.sh)
# Its own file name, which CPack gives per generator only through this file.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake)

include(CPack)
