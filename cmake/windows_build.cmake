# What a Windows build needs that Debian has no mingw package for, and how its tests run.
# Included by the top-level CMakeLists.txt when building for Windows.

# The header-only CLI11 and nlohmann-json come from Debian's packages. A cross build does not look
# in /usr, and must not: -isystem /usr/include would put glibc's headers before mingw's. Their
# package files find their headers relative to where they lie, so a copy into a folder of our own
# works.
set(TARNWICK_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(dir CLI nlohmann)
  file(COPY /usr/include/${dir} DESTINATION ${TARNWICK_HOST_HEADERS}/include)
endforeach()
foreach(package CLI11 nlohmann_json)
  file(COPY /usr/share/cmake/${package} DESTINATION ${TARNWICK_HOST_HEADERS}/share/cmake)
  set(${package}_DIR ${TARNWICK_HOST_HEADERS}/share/cmake/${package} CACHE PATH "" FORCE)
endforeach()

# The C runtime opens files in text mode unless told otherwise (LF becomes CR LF, 0x1A ends a
# read). Every byte this program writes matters, so binary is the default in all its programs.
set(TARNWICK_MINGW_LIB /usr/x86_64-w64-mingw32/lib)
add_link_options(${TARNWICK_MINGW_LIB}/binmode.o)

if(TARNWICK_BUILD_TESTS)
  # GoogleTest from Debian's source package, built with this toolchain.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    target_compile_options(${lib} PRIVATE -Wno-error)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()

  # Wine keeps its prefix in the build folder; the wrapper also starts the server and Wine's
  # helper processes once with their output sent nowhere: started by a test, they would inherit
  # ctest's pipe and keep it waiting until its time-out.
  set(TARNWICK_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE
                 @ONLY)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

  # Programs with windows run on a display and a Wine prefix of their own (one at a time).
  set(TARNWICK_GUI_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix-gui)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-gui-run.sh.in ${CMAKE_BINARY_DIR}/wine-gui-run
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE
                 @ONLY)
  set(TARNWICK_WINE_GUI_RUN ${CMAKE_BINARY_DIR}/wine-gui-run)
endif()
