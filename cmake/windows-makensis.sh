#!/bin/sh
# The installer's compiler as CPack runs it (CPACK_NSIS_EXECUTABLE), making a
# 64-bit installer: the target has to come before the script's first line,
# which reads $PROGRAMFILES64 as the 32-bit folder for NSIS's default 32-bit
# target, and CPack would split an option of its own at its space.
exec makensis "-XTarget amd64-unicode" "$@"
