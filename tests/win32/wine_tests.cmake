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

include(ExternalProject)
set(mingw_dir ${CMAKE_BINARY_DIR}/mingw)
ExternalProject_Add(quillet_mingw
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${mingw_dir}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
             -DCMAKE_BUILD_TYPE=Release -DQUILLET_GUI=OFF -DQUILLET_BENCH=OFF
             -DQUILLET_WERROR=${QUILLET_WERROR}
             -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
  # The Windows zip is made with the tree, and the end-to-end cases run what it holds.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
        COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP --config <BINARY_DIR>/CPackConfig.cmake -B <BINARY_DIR>
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
add_dependencies(quillet_tests quillet_mingw)

set(wine_env "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix")
add_test(NAME wine_unit COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${mingw_dir}/tests/win32/quillet_win32_tests.exe)
add_test(NAME wine_e2e
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-e2e.sh $<TARGET_FILE:tessaly-sim> ${mingw_dir}/tests/win32/tessaly-probe.exe
                 ${mingw_dir}/quillet-${PROJECT_VERSION}-windows-x64.zip ${PROJECT_VERSION})
# One prefix and one wineserver for the run; the tests take turns in it.
add_test(NAME wine_server_start COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-server.sh start)
add_test(NAME wine_server_stop COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-server.sh stop)
set_tests_properties(wine_server_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine)
set_tests_properties(wine_unit wine_e2e PROPERTIES FIXTURES_REQUIRED wine)
set_tests_properties(wine_server_start wine_server_stop wine_unit wine_e2e
                     PROPERTIES ENVIRONMENT "${wine_env}" RESOURCE_LOCK wineprefix TIMEOUT 110)
