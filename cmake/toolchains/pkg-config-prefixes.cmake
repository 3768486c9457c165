# earth_pkg_config_prefixes(prefix...): pkg-config reads the .pc files of
# these prefixes only, never the build host's. (The environment it sets is
# the process's, not the function's.)
function(earth_pkg_config_prefixes)
    set(dirs)
    foreach(prefix IN LISTS ARGN)
        list(APPEND dirs ${prefix}/lib/pkgconfig)
    endforeach()
    list(JOIN dirs ":" path)
    set(ENV{PKG_CONFIG_LIBDIR} "${path}")
endfunction()
