# Run by cpack once it has staged the package's files: gives each the
# release's time, SOURCE_DATE_EPOCH, which the installer stores and sets on
# the installed files; the staged files have the time of the build.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set to a number of seconds "
        "(tools/make-windows.sh sets it to debian/changelog's time)")
endif()
execute_process(COMMAND find ${CPACK_TEMPORARY_DIRECTORY} -exec
    touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} {} +
    COMMAND_ERROR_IS_FATAL ANY)
