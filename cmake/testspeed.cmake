# Test programs, their support libraries and benchmarks build cheaper than the
# programs: line tables only for debug information (enough for a failure's
# stack), and GoogleTest and the standard headers (on the launcher's side also
# cpp-httplib and nlohmann-json) precompiled once per build and shared. Google
# Benchmark's header stays out: it starts the library's streams in every unit
# that includes it.
#
# Every target with a source in a tests/ or testsupport/ folder is test code
# and gets both from kd_speed_up_tests(), called at the end of the top
# CMakeLists.txt: a new test program or benchmark needs nothing more than its
# sources there.
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

set(kd_test_headers <gtest/gtest.h>
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <vector>)
# A precompiled header is only taken by a compile with the same macros and
# code generation, so every test target gets these, GoogleTest's and
# cpp-httplib's among them.
set(kd_test_options -g1 -pthread -DGTEST_HAS_PTHREAD=1)
if(NOT KD_M32)
  # The launcher's tests and fakes all speak HTTP and JSON.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KD_TEST_HTTPLIB REQUIRED cpp-httplib)
  list(APPEND kd_test_headers <httplib.h> <nlohmann/json.hpp>)
  list(APPEND kd_test_options ${KD_TEST_HTTPLIB_CFLAGS})
endif()

# Test code compiles at -Og rather than the build type's -O2: the optimiser
# was most of a test unit's time, and the tests spend theirs in the code they
# test, which keeps the build type's flags, also where a test program
# compiles a source of the program's beside its own. The fuzz build keeps
# its flags.
string(TOUPPER "${CMAKE_BUILD_TYPE}" kd_build_type)
string(REGEX MATCH "-O[^ ]*" kd_build_optimize "${CMAKE_CXX_FLAGS_${kd_build_type}}")
set(kd_test_optimize "")
if(kd_build_optimize AND NOT kd_build_optimize STREQUAL "-O0" AND NOT KD_FUZZ)
  set(kd_test_optimize -Og)
endif()

# ccache takes no compile that reads a precompiled header unless told that
# the header's macros and time stamps may be left out of its hash (it still
# hashes the header itself); without this every test unit misses the cache.
set(kd_test_launcher "")
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "(^|/)ccache$")
  set(kd_test_launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros
    ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# kd_test_target(target [program_source...]): the test code's flags for a
# target, the build type's optimisation kept for the program's sources in it.
function(kd_test_target target)
  target_compile_options(${target} PRIVATE ${kd_test_options} ${kd_test_optimize})
  # In a unity unit g++ takes each test file for a header and warns of every
  # test using a fixture from the file's anonymous namespace.
  get_target_property(unity ${target} UNITY_BUILD)
  if(unity)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  if(kd_test_optimize AND ARGN)
    set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS ${kd_build_optimize})
    set_property(SOURCE ${ARGN} TARGET_DIRECTORY ${target} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
  endif()
  # A target that takes no precompiled header (the game side's fuzz targets,
  # the ThreadSanitizer build) does not wait for it to be built either, nor
  # does one with its own (the launcher's fuzz targets).
  get_target_property(no_pch ${target} DISABLE_PRECOMPILE_HEADERS)
  get_target_property(own_pch ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(NOT no_pch AND NOT own_pch)
    target_precompile_headers(${target} REUSE_FROM kd_test_pch)
  endif()
  if(kd_test_launcher)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${kd_test_launcher}")
  endif()
endfunction()

function(kd_speed_up_tests_in dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$" OR target STREQUAL kd_test_pch)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(test_code OFF)
    set(program_sources "")
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE)
      cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE relative)
      if(relative MATCHES "^(.*/)?(tests|testsupport)/")
        set(test_code ON)
      elseif(source MATCHES "\\.(c|cc|cpp|cxx)$")
        list(APPEND program_sources ${source})
      endif()
    endforeach()
    if(test_code)
      kd_test_target(${target} ${program_sources})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    kd_speed_up_tests_in(${subdir})
  endforeach()
endfunction()

# Made last, so that the precompiled header is built with the same options as
# every target of the build.
function(kd_speed_up_tests)
  add_library(kd_test_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  target_compile_options(kd_test_pch PRIVATE ${kd_test_options} ${kd_test_optimize})
  target_precompile_headers(kd_test_pch PRIVATE ${kd_test_headers})
  if(kd_test_launcher)
    set_target_properties(kd_test_pch PROPERTIES CXX_COMPILER_LAUNCHER "${kd_test_launcher}")
  endif()
  kd_speed_up_tests_in(${PROJECT_SOURCE_DIR})
endfunction()
