cmake_minimum_required(VERSION 3.20)
# Fails when the plain picture model's link closure (CLOSURE, comma-separated) holds a library of the
# window: the framework, the graphics device, the shell, Qt, or the window's image library.
string(REPLACE "," ";" closure "${CLOSURE}")
if(NOT "varnhold_picture" IN_LIST closure)
  message(FATAL_ERROR "the closure does not start at varnhold_picture: ${CLOSURE}")
endif()
set(found "")
foreach(library IN LISTS closure)
  if(library MATCHES "^(varnhold_framework|varnhold_gdi|varnhold_shell|varnhold_qt|varnhold_image|varnhold_platform)$" OR
     library MATCHES "^Qt[0-9]*::")
    list(APPEND found ${library})
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "the plain picture model links ${found} (all it links: ${closure})")
endif()
message(STATUS "the plain picture model links: ${closure}")
