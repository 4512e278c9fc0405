# From the Linux build: cross-build the Windows tree with MinGW-w64 and run its tests under
# Wine, the end-to-end ones against this build's tessaly-sim. On by default when the
# cross compiler and Wine are installed; not in the sanitizer builds (nothing of theirs runs
# in the .exe files).
find_program(QUILLET_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(QUILLET_WINE_PROGRAM NAMES wine64 wine PATHS /usr/lib/wine)
set(wine_default OFF)
if(QUILLET_MINGW_CXX AND QUILLET_WINE_PROGRAM AND NOT QUILLET_ASAN AND NOT QUILLET_TSAN)
  set(wine_default ON)
endif()
option(QUILLET_WINE "Build the Windows tree with MinGW-w64 and run its tests under Wine" ${wine_default})
if(NOT QUILLET_WINE)
  return()
endif()
if(NOT QUILLET_MINGW_CXX OR NOT QUILLET_WINE_PROGRAM)
  message(FATAL_ERROR "QUILLET_WINE needs g++-mingw-w64-x86-64-posix and wine64 (scripts/setup-debian.sh)")
endif()

# The window for Windows needs a Qt kit for MinGW (scripts/build-qt-mingw.sh; never built here,
# it takes far too long): the script's prefix, or a tarball of it in ../shared beside the
# repository, unpacked into this tree. Without one the MinGW tree is built without the window.
set(QUILLET_QT_MINGW "" CACHE PATH "Qt kit for MinGW; empty: look where scripts/build-qt-mingw.sh puts it")
set(qt_kit "${QUILLET_QT_MINGW}")
if(NOT qt_kit)
  if(DEFINED ENV{QUILLET_QT_MINGW})
    set(script_prefix "$ENV{QUILLET_QT_MINGW}")
  elseif(DEFINED ENV{QUILLET_QT_WORK})
    set(script_prefix "$ENV{QUILLET_QT_WORK}/prefix")
  else()
    set(script_prefix "$ENV{HOME}/.cache/quillet-qt-mingw/prefix")
  endif()
  file(GLOB kit_tarballs ${CMAKE_SOURCE_DIR}/../shared/quillet-qt-mingw-*.tar.xz)
  if(EXISTS "${script_prefix}/.quillet-kit-done")
    set(qt_kit "${script_prefix}")
  elseif(kit_tarballs)
    list(SORT kit_tarballs COMPARE NATURAL ORDER DESCENDING)
    list(GET kit_tarballs 0 kit_tarball)
    get_filename_component(kit_name ${kit_tarball} NAME)
    string(REGEX REPLACE "\\.tar\\.xz$" "" kit_name ${kit_name})
    set(qt_kit ${CMAKE_BINARY_DIR}/qt-mingw/${kit_name})
    if(NOT EXISTS "${qt_kit}/.quillet-kit-done")
      file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/qt-mingw)
      file(ARCHIVE_EXTRACT INPUT ${kit_tarball} DESTINATION ${CMAKE_BINARY_DIR}/qt-mingw)
    endif()
  endif()
endif()
if(qt_kit)
  set(mingw_window ON)
  set(window_note "Windows window: built with the Qt kit in ${qt_kit}; its tests run under Wine.")
else()
  set(mingw_window OFF)
  set(window_note "Windows window: skipped, with its Wine tests: no Qt kit for MinGW (make one with scripts/build-qt-mingw.sh, or put its quillet-qt-mingw-*.tar.xz in ../shared).")
endif()
message(STATUS "${window_note}")
file(WRITE ${CMAKE_BINARY_DIR}/windows-window.txt "${window_note}\n")

# The installer needs makensis (Debian's nsis); without it the tree makes only the zip.
find_program(QUILLET_MAKENSIS makensis)
set(installer_command)
if(QUILLET_MAKENSIS)
  set(installer_command COMMAND ${CMAKE_CPACK_COMMAND} -G NSIS --config <BINARY_DIR>/CPackConfig.cmake -B <BINARY_DIR>)
else()
  message(STATUS "Windows installer: skipped, with its Wine test: makensis not found (apt-get install nsis)")
endif()

include(ExternalProject)
set(mingw_dir ${CMAKE_BINARY_DIR}/mingw)
ExternalProject_Add(quillet_mingw
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${mingw_dir}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
             -DCMAKE_BUILD_TYPE=Release -DQUILLET_GUI=${mingw_window} -DQUILLET_BENCH=OFF
             -DCMAKE_PREFIX_PATH=${qt_kit}
             # Qt's packages are looked up again, so a tree follows the kit it is given now.
             -UQt6*
             -DQUILLET_WERROR=${QUILLET_WERROR}
             -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
  # The Windows zip is made with the tree, and the end-to-end cases run what it holds.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
        COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP --config <BINARY_DIR>/CPackConfig.cmake -B <BINARY_DIR>
        ${installer_command}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
add_dependencies(quillet_tests quillet_mingw)

set(wine_env "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
add_test(NAME wine_unit COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${mingw_dir}/tests/win32/quillet_win32_tests.exe)
add_test(NAME wine_e2e
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-e2e.sh $<TARGET_FILE:tessaly-sim> ${mingw_dir}/tests/win32/tessaly-probe.exe
                 ${mingw_dir}/quillet-${PROJECT_VERSION}-windows-x64.zip ${PROJECT_VERSION})
if(QUILLET_MAKENSIS)
  # In a prefix of its own, so that the uninstaller's copy of itself can be waited for.
  set(installer_window)
  if(NOT mingw_window)
    set(installer_window --no-window)
  endif()
  add_test(NAME wine_installer
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-installer.sh ${mingw_dir}/quillet-${PROJECT_VERSION}-windows-x64-setup.exe
                   ${PROJECT_VERSION} ${installer_window})
  # A fresh prefix is set up first: most of the test's time.
  set_tests_properties(wine_installer PROPERTIES TIMEOUT 240)
endif()
if(mingw_window)
  # The window's registry settings and its offscreen tests, with the kit's and MinGW's DLLs.
  execute_process(COMMAND ${QUILLET_MINGW_CXX} -print-file-name=libstdc++-6.dll
                  OUTPUT_VARIABLE mingw_stdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${QUILLET_MINGW_CXX} -print-file-name=libwinpthread-1.dll
                  OUTPUT_VARIABLE mingw_pthread OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(mingw_stdcxx ${mingw_stdcxx} DIRECTORY)
  get_filename_component(mingw_pthread ${mingw_pthread} DIRECTORY)
  set(window_env "QUILLET_WINE_DLL_DIRS=${qt_kit}/bin:${mingw_stdcxx}:${mingw_pthread}")
  # Wine passes no QT_* variable to its programs, so the offscreen platform's font folder goes
  # into the prefix's environment key. The fonts are the ones the Linux window tests see.
  add_test(NAME wine_window_fonts
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh reg add "HKCU\\Environment" /v QT_QPA_FONTDIR
                   /t REG_SZ /d "Z:\\usr\\share\\fonts\\truetype\\dejavu" /f)
  set_tests_properties(wine_window_fonts PROPERTIES FIXTURES_SETUP wine_window FIXTURES_REQUIRED wine)
  add_test(NAME wine_window_settings
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${mingw_dir}/tests/win32/quillet_win32_window_tests.exe)
  set(wine_window_tests wine_window_settings)
  # QtTest's report does not reach a pipe from under Wine: it goes to a file, shown afterwards.
  include(${CMAKE_CURRENT_LIST_DIR}/window-tests.cmake)
  foreach(name ${quillet_win32_window_tests})
    set(report ${CMAKE_BINARY_DIR}/wine-window-${name}.txt)
    add_test(NAME wine_window_${name}
             COMMAND sh -c "rm -f \"$2\"; \"$0\" \"$1\" -o \"Z:$2,txt\"; rc=$?; cat \"$2\"; exit $rc"
                     ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${mingw_dir}/tests/win32/window_${name}.exe ${report})
    list(APPEND wine_window_tests wine_window_${name})
  endforeach()
  set_tests_properties(${wine_window_tests} PROPERTIES FIXTURES_REQUIRED "wine;wine_window")
  set_tests_properties(wine_window_fonts ${wine_window_tests} PROPERTIES RESOURCE_LOCK wineprefix TIMEOUT 110
                       ENVIRONMENT "${wine_env};${window_env}")
endif()

# One prefix and one wineserver for the run; the tests take turns in it.
add_test(NAME wine_server_start COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-server.sh start)
add_test(NAME wine_server_stop COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-server.sh stop)
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine)
set_tests_properties(wine_unit wine_e2e PROPERTIES FIXTURES_REQUIRED wine)
set_tests_properties(wine_server_start wine_server_stop wine_unit wine_e2e
                     PROPERTIES ENVIRONMENT "${wine_env}" RESOURCE_LOCK wineprefix TIMEOUT 110)
