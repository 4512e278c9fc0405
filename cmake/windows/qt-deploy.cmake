# What windeployqt would put beside quillet.exe, so the folder runs on a Windows machine
# without Qt: the Qt DLLs, the platform plugins (windows; offscreen for runs without a
# desktop), the style plugin, and the MinGW runtime DLLs the Qt DLLs link.
#   quillet_qt_runtime_dirs(<var>)   the folders those DLLs come from (for Wine's WINEPATH)
#   quillet_install_qt_runtime(<destination> <component>)
include_guard(DIRECTORY)
# Qt's imported targets, its plugins among them, are seen only in the folder that found them.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)

# The MinGW runtime: the compiler knows where its own DLLs are.
set(quillet_mingw_runtime_dlls)
set(quillet_mingw_runtime_dirs)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
  endif()
  list(APPEND quillet_mingw_runtime_dirs ${path})
  # Debian's copies carry debugging symbols (libstdc++-6.dll is 23 MB with them, 2 MB without);
  # the folder gets stripped copies.
  set(stripped ${CMAKE_BINARY_DIR}/mingw-runtime/${dll})
  if(NOT EXISTS ${stripped} OR ${path} IS_NEWER_THAN ${stripped})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/mingw-runtime)
    execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${stripped} ${path} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${CMAKE_STRIP} could not strip ${path}")
    endif()
  endif()
  list(APPEND quillet_mingw_runtime_dlls ${stripped})
endforeach()

# Plugin targets and the folder under plugins/ each goes to.
set(quillet_qt_plugins
    QWindowsIntegrationPlugin platforms
    QOffscreenIntegrationPlugin platforms
    QWindowsVistaStylePlugin styles)

function(quillet_qt_runtime_dirs out)
  set(dirs)
  foreach(dll ${quillet_mingw_runtime_dirs})
    get_filename_component(dir ${dll} DIRECTORY)
    list(APPEND dirs ${dir})
  endforeach()
  get_target_property(core Qt6::Core IMPORTED_LOCATION_RELEASE)
  if(NOT core)
    get_target_property(core Qt6::Core IMPORTED_LOCATION)
  endif()
  get_filename_component(qt_bin ${core} DIRECTORY)
  list(APPEND dirs ${qt_bin})
  list(REMOVE_DUPLICATES dirs)
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

function(quillet_install_qt_runtime destination component)
  install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
                ${quillet_mingw_runtime_dlls}
          DESTINATION ${destination} COMPONENT ${component})
  list(LENGTH quillet_qt_plugins n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET quillet_qt_plugins ${i} plugin)
    list(GET quillet_qt_plugins ${j} folder)
    if(NOT TARGET Qt6::${plugin})
      message(FATAL_ERROR "the Qt kit has no ${plugin}")
    endif()
    install(FILES $<TARGET_FILE:Qt6::${plugin}> DESTINATION ${destination}/${folder} COMPONENT ${component})
  endforeach()
endfunction()
