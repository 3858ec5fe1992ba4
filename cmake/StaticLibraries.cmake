# Every shared library the program needs is loaded and relocated by the
# dynamic loader at each start, before main() runs. ICU, Xlib with XInput
# (only the dictation hotkey uses them), libsodium, OpenSSL and the Brotli
# decoder of the embedded front end come from their static archives instead
# when this is on, as the release build sets. No shared library that stays
# loads any of them, so the program holds their only copy. The others stay
# shared: Debian ships no archive of date-tz or fmt, and both load libstdc++
# in any case, so linking a second copy of it into the program would gain
# nothing.
option(BM_STATIC_LIBRARIES "Link ICU, Xlib with XInput, libsodium, OpenSSL and Brotli from their static archives" OFF)

# OpenSSL's find module has its own switch: every find_package(OpenSSL) after
# this names libssl.a and libcrypto.a, with the system libraries they need.
if(BM_STATIC_LIBRARIES)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()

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
