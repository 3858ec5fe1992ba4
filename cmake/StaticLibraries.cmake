# Every shared library the program needs is loaded and relocated by the
# dynamic loader at each start, before main() runs. ICU, Xlib with XInput
# (only the dictation hotkey uses them) and libsodium come from their static
# archives instead when this is on, as the release build sets. The other
# libraries stay shared: Debian ships no archive of cpp-httplib, date-tz or
# fmt, and those load libstdc++ and OpenSSL's libraries in any case, so
# linking a second copy of them into the program would gain nothing.
option(BM_STATIC_LIBRARIES "Link ICU, Xlib with XInput and libsodium from their static archives" OFF)

# bm_link_archives(<imported target> <library>...): the target links the
# static archives of these libraries, in this order, instead of what
# pkg-config named. The names are those of the libraries' own -l options.
function(bm_link_archives target)
  if(NOT BM_STATIC_LIBRARIES)
    return()
  endif()
  set(archives "")
  foreach(name IN LISTS ARGN)
    find_library(BM_ARCHIVE_${name} NAMES lib${name}.a REQUIRED)
    list(APPEND archives ${BM_ARCHIVE_${name}})
  endforeach()
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${archives})
endfunction()
