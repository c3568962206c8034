# The 32-bit side: host layers, engine and game. The engine keeps addresses in
# 32-bit fields of its records, files and packets, so everything here is
# i386 (see m32-toolchain.cmake), at fixed addresses, with floats computed in
# SSE registers one operation at a time, as the console computes them.
add_compile_options(-fno-pie -ffp-contract=off -fno-strict-aliasing -fno-fast-math)
add_link_options(-no-pie)
# Nearly every program here links the engine: with gold a change to one of
# its files relinks them in about half the time, and with the debug
# information left in a .dwo file beside each object (where the debugger
# reads it) the links no longer copy and relocate it for every program.
# DWARF 4: valgrind reads split units of that version, and gives up on the
# programs when they are version 5.
if(NOT KD_FUZZ)
  add_link_options(-fuse-ld=gold)
  add_compile_options(-gsplit-dwarf -gdwarf-4)
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)

# Some kernels cannot start i386 programs; there they run under qemu's
# user-mode emulation, which ctest and test discovery then go through.
file(WRITE ${CMAKE_BINARY_DIR}/i386-probe.c "int main(void) { return 0; }\n")
try_compile(i386_probe_built ${CMAKE_BINARY_DIR}/i386-probe
  SOURCES ${CMAKE_BINARY_DIR}/i386-probe.c COPY_FILE ${CMAKE_BINARY_DIR}/i386-probe.bin)
execute_process(COMMAND ${CMAKE_BINARY_DIR}/i386-probe.bin RESULT_VARIABLE i386_probe_status
  OUTPUT_QUIET ERROR_QUIET)
if(NOT i386_probe_status EQUAL 0)
  find_program(QEMU_I386 qemu-i386 REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_I386})
  message(STATUS "i386 programs run under ${QEMU_I386}")
endif()

include(GoogleTest)

# kh_add_test_support(name source... [LIBS library...]): test support that
# several test programs share, compiled once into a library. A test program
# that lists one of its sources links the library instead.
function(kh_add_test_support name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBS")
  add_library(${name} STATIC ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PUBLIC GTest::gtest ${arg_LIBS})
  foreach(source IN LISTS arg_UNPARSED_ARGUMENTS)
    cmake_path(ABSOLUTE_PATH source NORMALIZE)
    set_property(GLOBAL PROPERTY kh_test_support_of:${source} ${name})
  endforeach()
endfunction()

# kh_add_gtest(name source... [LIBS library...]): a GoogleTest program with
# the shared test main and support (host/testsupport); ctest runs each of its
# tests in a process of its own. Its tests are listed when ctest runs, not
# after each link: under qemu the listing costs more than the link.
# Its files compile as one unit (UNITY_BUILD): they spend most of their time
# on the same GoogleTest and fixture code, which one unit compiles once. A
# file whose own helpers clash by name with another file's stays out of the
# unit (SKIP_UNITY_BUILD_INCLUSION on the file).
set(kh_test_unity_batch 0)
function(kh_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBS")
  set(sources "")
  set(libs host_testsupport ${arg_LIBS})
  foreach(source IN LISTS arg_UNPARSED_ARGUMENTS)
    set(path "${source}")
    cmake_path(ABSOLUTE_PATH path NORMALIZE)
    get_property(support GLOBAL PROPERTY kh_test_support_of:${path})
    if(support)
      list(APPEND libs ${support})
    else()
      list(APPEND sources "${source}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES libs)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${libs})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${kh_test_unity_batch})
  # Its cases also run all at once, in one process in a shuffled order, the
  # same each run unless GTEST_RANDOM_SEED names another (${name}.batch,
  # which ends the run after a case of 300 s or 1,500 s in all, and fails
  # when a case did not pass there: one that then passes alone depends on
  # the cases before it); each case's own entry, run after the batch, then
  # passes on the batch's mark or else runs alone, and runs alone where the
  # batch was not run (ctest -R). host/testsupport/batchcase starts the
  # program both ways; cases discovered once more with variables of their
  # own (no CASE_MARKS) always run alone.
  set(marks ${CMAKE_BINARY_DIR}/case-marks/${name})
  set(runner /bin/sh ${PROJECT_SOURCE_DIR}/host/testsupport/batchcase ${marks} ${CMAKE_CROSSCOMPILING_EMULATOR} --)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${runner}")
  add_test(NAME ${name}.batch COMMAND ${runner} --batch $<TARGET_FILE:${name}>)
  set_tests_properties(${name}.batch PROPERTIES TIMEOUT 1900 COST 100)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES DEPENDS ${name}.batch ENVIRONMENT CASE_MARKS=1)
endfunction()

# The fuzz build instruments everything here and builds only its targets.
if(KD_FUZZ)
  include(${PROJECT_SOURCE_DIR}/cmake/fuzz.cmake)
  add_compile_options(${kd_fuzz_compile_options})
  add_link_options(-fsanitize=${kd_fuzz_sanitizers})
endif()

add_subdirectory(host)
add_subdirectory(kh2.ps2)
add_subdirectory(demogame)

if(KD_FUZZ)
  include(${PROJECT_SOURCE_DIR}/cmake/fuzzers-game.cmake)
  kd_write_fuzz_list()
endif()
