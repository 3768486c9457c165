# ctest shows no output of a test that passed or skipped, so the tests note
# each skip with its reason in a folder, which ctest empties before its run
# and lists after it (CTestCustom.cmake, written by tests/CMakeLists.txt).
#
# cmake -DFOLDER=... -P skipped.cmake
#     lists the notes in FOLDER.
# cmake -DFOLDER=... -DNAME=... -DREASON=... -P skipped.cmake
#     a test that only skips: notes NAME's REASON and prints "Skipped: REASON".
if(NAME)
    string(MAKE_C_IDENTIFIER "${NAME}" file)
    file(WRITE ${FOLDER}/${file}.txt "${NAME}: ${REASON}\n")
    message("Skipped: ${REASON}")
    return()
endif()
# The folder holds the notes of this run alone.
file(GLOB notes ${FOLDER}/*.txt)
if(NOT notes)
    return()
endif()
list(SORT notes)
list(LENGTH notes count)
message("${count} tests skipped, and why:")
foreach(note IN LISTS notes)
    file(READ ${note} text)
    string(STRIP "${text}" text)
    message("  ${text}")
endforeach()
