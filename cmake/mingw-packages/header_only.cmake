# Debian's header-only libraries for the MinGW build: their headers are the same for every
# target, but /usr/include as a whole must not reach the Windows compiler (glibc's headers would
# shadow MinGW's). So each library's folder is linked alone into a folder of the build's own.
function(quillet_header_only target folder)
  if(TARGET ${target})
    return()
  endif()
  set(shim ${CMAKE_BINARY_DIR}/mingw-headers)
  file(MAKE_DIRECTORY ${shim})
  if(NOT EXISTS ${shim}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${shim}/${folder} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${shim})
endfunction()
