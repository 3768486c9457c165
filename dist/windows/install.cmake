# Windows: one folder with the viewer, SDL2.dll beside it (which a
# program looks for first in its own folder), the texture and the texts;
# the viewer is started in that folder.
install(TARGETS earth RUNTIME DESTINATION . COMPONENT runtime)
install(IMPORTED_RUNTIME_ARTIFACTS SDL2::SDL2 RUNTIME DESTINATION . COMPONENT runtime)
install(FILES assets/earth.tga DESTINATION . COMPONENT runtime)
# The licence of the SDL that SDL2.dll comes from, which SDL installs
# beside its CMake package.
find_file(EARTH_SDL_LICENSE LICENSE.txt
    PATHS ${SDL2_DIR}/../../../share/licenses/SDL2 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT EARTH_SDL_LICENSE)
    message(FATAL_ERROR "SDL's licence, share/licenses/SDL2/LICENSE.txt, is not beside "
        "its CMake package in ${SDL2_DIR}")
endif()
# The texts with Windows line ends, which Notepad before Windows 10 1809
# needs to show lines at all; written at configure time, and again when
# their sources change.
function(earth_windows_text source name)
    file(READ ${source} content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${EARTH_GENERATED}/windows/${name} "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    install(FILES ${EARTH_GENERATED}/windows/${name} DESTINATION . COMPONENT runtime)
endfunction()
earth_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
earth_windows_text(${EARTH_DIST}/windows/NOTICE.txt NOTICE.txt)
earth_windows_text(${EARTH_DIST}/windows/README.txt README.txt)
earth_windows_text(${EARTH_SDL_LICENSE} SDL2-LICENSE.txt)
# The notices of the compiler's run-time libraries linked into earth.exe
# (mingw64.cmake links them statically) that ask for them in copies.
earth_windows_text(${EARTH_DIST}/windows/WINPTHREADS-LICENSE.txt WINPTHREADS-LICENSE.txt)
