# What the released files share: one version (the project's) and one time. Included by the
# top-level CMakeLists.txt.

# The time the release's files carry (the man pages' date, the AppStream release, the packages'
# file times): SOURCE_DATE_EPOCH when set, else the time of the commit built, so that two builds
# of one commit give the same files. Outside a git checkout, the time of this configure run.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(TARNWICK_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE TARNWICK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE gitStatus ERROR_QUIET)
  if(NOT gitStatus EQUAL 0 OR NOT TARNWICK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    string(TIMESTAMP TARNWICK_SOURCE_DATE_EPOCH "%s" UTC)
  endif()
endif()
set(savedEpoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${TARNWICK_SOURCE_DATE_EPOCH})
string(TIMESTAMP TARNWICK_RELEASE_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${savedEpoch}")

# For the packaging scripts (scripts/package): the version and the time of this build.
file(WRITE ${PROJECT_BINARY_DIR}/release.env
     "TARNWICK_VERSION=${PROJECT_VERSION}\nSOURCE_DATE_EPOCH=${TARNWICK_SOURCE_DATE_EPOCH}\n")

# No path of the machine that built them in the programs or their debug information: the source
# and build folders are named relative (the build folder as "build"), so two builds of one commit
# in different places give the same programs. Debug builds keep the real paths for the debugger.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
                      "$<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
endif()

# The programs as Debian builds its own (dpkg-buildflags): checked buffer functions, stack
# protection, and the relocations read-only once loaded. Not in debug and sanitizer builds, whose
# own checks these would get in the way of.
if(NOT WIN32 AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT TARNWICK_FUZZ
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>"
                      "$<$<COMPILE_LANGUAGE:CXX>:-fstack-protector-strong>")
  add_link_options(-Wl,-z,relro,-z,now)
endif()
