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

# No link time in the programs' headers: two builds of one commit give the same programs.
add_link_options(-Wl,--no-insert-timestamp)

# The system headers that define the Windows API's macros (min, max, CreateFile, ...).
set(TARNWICK_WINDOWS_HEADERS windows.h commctrl.h commdlg.h dbt.h dlgs.h hidsdi.h richedit.h
    setupapi.h shellapi.h)

# Whether FILE includes one of those, itself or through a header of this project (found beside
# the file or from the top of the tree). Remembered per file for the rest of the configure run.
function(tarnwick_sees_windows_h file var)
  get_property(known GLOBAL PROPERTY "TARNWICK_SEES_WINDOWS_H:${file}" SET)
  if(known)
    get_property(result GLOBAL PROPERTY "TARNWICK_SEES_WINDOWS_H:${file}")
    set(${var} ${result} PARENT_SCOPE)
    return()
  endif()
  # No for now, so that headers that include each other end.
  set_property(GLOBAL PROPERTY "TARNWICK_SEES_WINDOWS_H:${file}" FALSE)
  set(result FALSE)
  get_filename_component(fileDir ${file} DIRECTORY)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" name
           "${line}")
    string(TOLOWER "${name}" lowerName)
    if(lowerName IN_LIST TARNWICK_WINDOWS_HEADERS)
      set(result TRUE)
      break()
    endif()
    foreach(candidate ${fileDir}/${name} ${PROJECT_SOURCE_DIR}/${name})
      if(EXISTS ${candidate} AND NOT IS_DIRECTORY ${candidate})
        tarnwick_sees_windows_h(${candidate} included)
        if(included)
          set(result TRUE)
        endif()
        break()
      endif()
    endforeach()
    if(result)
      break()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY "TARNWICK_SEES_WINDOWS_H:${file}" ${result})
  set(${var} ${result} PARENT_SCOPE)
endfunction()

# Takes the sources that see <windows.h> out of the batches of every target under DIR (the
# top-level CMakeLists.txt calls it once every target is defined); the rest stay batched.
function(tarnwick_compile_alone_what_sees_windows_h dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(batched ${target} UNITY_BUILD)
    get_target_property(sources ${target} SOURCES)
    get_target_property(sourceDir ${target} SOURCE_DIR)
    if(NOT batched OR NOT sources)
      continue()
    endif()
    set(seeing)
    foreach(source ${sources})
      if(NOT source MATCHES "\\.(c|cc|cpp|cxx)$" OR source MATCHES "^\\$<")
        continue()
      endif()
      set(path ${source})
      if(NOT IS_ABSOLUTE ${path})
        set(path ${sourceDir}/${source})
      endif()
      # A source made at build time (the embedded firmware) includes no Windows header.
      if(EXISTS ${path})
        tarnwick_sees_windows_h(${path} seen)
        if(seen)
          list(APPEND seeing ${path})
        endif()
      endif()
    endforeach()
    if(seeing)
      set_source_files_properties(${seeing} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    tarnwick_compile_alone_what_sees_windows_h(${subdir})
  endforeach()
endfunction()

if(TARNWICK_BUILD_TESTS)
  # GoogleTest from Debian's source package, built with this toolchain.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    # One source file each, which sees <windows.h>: nothing to batch. Compiled as the test
    # programs' own code is (tests/CMakeLists.txt): optimised for debugging, line tables only.
    set_target_properties(${lib} PROPERTIES UNITY_BUILD OFF)
    target_compile_options(${lib} PRIVATE -Wno-error $<$<NOT:$<CONFIG:Debug>>:-Og -g1>)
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
