# Windows packages through CPack: a zip with one folder holding the viewer,
# SDL2.dll, the texture and the texts, and an NSIS installer of the same
# files. tools/make-windows.sh builds them: a mingw-w64 tree configured with
# -DEARTH_PACKAGES=ON, then
#   cpack --config <build>/CPackConfig.cmake -B <output folder>

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME earth)
set(CPACK_PACKAGE_VENDOR "The earth developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Globe viewer showing one hemisphere of the Earth")
set(CPACK_PACKAGE_FILE_NAME earth-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The viewer's files only, in one folder: the zip's top folder, the
# installer's installation folder.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};earth;runtime;/")

# The installer: under Program Files, the viewer started by its Start-menu
# entry in the installed folder (the one holding its texture), the
# uninstaller beside it. /S installs and uninstalls silently.
set(CPACK_PACKAGE_INSTALL_DIRECTORY Earth)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Earth)
set(CPACK_NSIS_DISPLAY_NAME Earth)
set(CPACK_NSIS_PACKAGE_NAME Earth)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_PACKAGE_EXECUTABLES earth Earth)
set(CPACK_NSIS_INSTALLED_ICON_NAME earth.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer for the 64-bit viewer: NSIS makes 32-bit ones unless
# told, which 64-bit Wine without its 32-bit half cannot run. CPack's script
# has no place for the target of its own, and splits makensis's -X option at
# its space, so the line follows the compressor's.
set(CPACK_NSIS_COMPRESSOR "lzma\n  Target amd64-unicode")
# Its own file name, which CPack gives per generator only through this file.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/windows-cpack-options.cmake)

include(CPack)
