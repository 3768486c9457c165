# The Windows installer through CPack: an NSIS installer of the files the
# zip holds (the viewer, SDL2.dll, the texture and the texts).
# tools/make-windows.sh builds it: a mingw-w64 tree configured with
# -DEARTH_PACKAGES=ON, then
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
set(CPACK_NSIS_INSTALLED_ICON_NAME earth.exe)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/dist/windows/earth.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/dist/windows/earth.ico)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_COMPRESSOR lzma)
# A 64-bit installer for the 64-bit viewer, with no file times in it: see
# makensis.sh. The installer itself declares DPI awareness too.
set(CPACK_NSIS_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/makensis.sh)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# The Start-menu entry by hand, to give it the viewer's icon; it starts the
# viewer in $OUTDIR, the installed folder. No Uninstall entry beside it:
# Add/Remove Programs uninstalls.
set(earth_uninstall_key
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}")
set(CPACK_NSIS_CREATE_ICONS_EXTRA "
  CreateShortCut \"$SMPROGRAMS\\$STARTMENU_FOLDER\\Earth.lnk\" \"$INSTDIR\\earth.exe\" \"\" \"$INSTDIR\\earth.exe\" 0")
set(CPACK_NSIS_DELETE_ICONS_EXTRA "
  Delete \"$SMPROGRAMS\\$MUI_TEMP\\Earth.lnk\"")
# The script's own Uninstall entry goes again; what the script leaves out of
# the Add/Remove Programs entry, and the two flags as the DWORDs Windows
# reads (the script writes them as strings). The size is in KB, of the files
# the section installs.
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  Delete \"$SMPROGRAMS\\$STARTMENU_FOLDER\\Uninstall.lnk\"
  WriteRegStr SHCTX \"${earth_uninstall_key}\" \"InstallLocation\" \"$INSTDIR\"
  WriteRegDWORD SHCTX \"${earth_uninstall_key}\" \"NoModify\" 1
  WriteRegDWORD SHCTX \"${earth_uninstall_key}\" \"NoRepair\" 1
  SectionGetSize 0 $0
  WriteRegDWORD SHCTX \"${earth_uninstall_key}\" \"EstimatedSize\" $0")
# The script removes its key under the vendor's, but leaves the vendor's
# key behind, empty.
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "
  DeleteRegKey SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}\"
  DeleteRegKey /ifempty SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\"")
# Its own file name, which CPack gives per generator only through this file.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake)

include(CPack)
