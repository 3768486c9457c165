#!/bin/sh
# The installer's compiler as CPack runs it (CPACK_NSIS_EXECUTABLE). Its
# options come before the script's first line, where CPack has no place of
# ours, and CPack would split an option of its own at its space:
# - a 64-bit installer: NSIS makes 32-bit ones unless told, and the script
#   reads $PROGRAMFILES64, which for a 32-bit target is the
#   32-bit folder, C:\Program Files (x86), on a Windows x64;
# - no file times in it, the files CPack writes while packing included, so
#   that two builds of one commit give the same installer.
exec makensis "-XTarget amd64-unicode" "-XSetDateSave off" "$@"
