# The fuzz build (`make fuzz`, in build-fuzz/): clang with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer. Only the fuzz targets and
# the libraries they read through are built (target fuzz_targets). Each side
# lists its targets in fuzzers.txt for scripts/fuzz: name, program, the
# corpus folder, the dictionary and the emulator the program runs under ("-"
# for none).
#
# A campaign's build steers by the coverage instrumentation and runs its
# inputs at the build type's optimisation. The check's build (KD_FUZZ_CHECK,
# `scripts/fuzz BUILD check`) only puts each seed through once, under the same
# sanitizers and libFuzzer's same main: it leaves the coverage out and
# compiles unoptimised: a quarter less processor time to build, and the
# seeds run as fast as at -O2 (most of their time is the programs' start,
# under qemu-i386 on the game side).
#
# The long build (KD_FUZZ_LONG, the game side's build-fuzz/m32-long) leaves
# AddressSanitizer out: under qemu-i386 its allocator fails after a few
# thousand inputs, so campaigns there run in short rounds. Without it a
# campaign runs its whole time in one process, still under
# UndefinedBehaviorSanitizer and the C++ library's assertions, with the
# console's allocator held to the malloc limit by the harness and glibc's
# heap checks switched on by scripts/fuzz.
if(KD_FUZZ_CHECK)
  set(kd_fuzz_coverage "")
  set(kd_fuzz_optimize -O0)
else()
  set(kd_fuzz_coverage -fsanitize=fuzzer-no-link)
  set(kd_fuzz_optimize "")
endif()
if(KD_FUZZ_LONG)
  set(kd_fuzz_sanitizers undefined)
  set(kd_fuzz_checks -D_GLIBCXX_ASSERTIONS)
else()
  set(kd_fuzz_sanitizers address,undefined)
  set(kd_fuzz_checks "")
endif()
set(kd_fuzz_compile_options -fsanitize=${kd_fuzz_sanitizers} ${kd_fuzz_coverage} ${kd_fuzz_checks}
  -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g1 ${kd_fuzz_optimize})
set(kd_fuzz_list "${CMAKE_BINARY_DIR}/fuzzers.txt")
file(WRITE "${kd_fuzz_list}.in" "")
add_custom_target(fuzz_targets)

# kd_add_fuzzer(name source... [LIBS library...]): a libFuzzer program whose
# seed corpus is the folder fuzz/<name> beside its first source, with its
# dictionary fuzz/<name>.dict when there is one.
function(kd_add_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LIBS")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${arg_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,${kd_fuzz_sanitizers})
  # The tests' precompiled header is not built with the sanitizers here (the
  # launcher's targets take one of their own).
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz"
    DISABLE_PRECOMPILE_HEADERS ON)
  add_dependencies(fuzz_targets ${name})
  list(GET arg_UNPARSED_ARGUMENTS 0 first)
  cmake_path(ABSOLUTE_PATH first BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
  cmake_path(GET first PARENT_PATH tests_dir)
  set(emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  if(NOT emulator)
    set(emulator -)
  endif()
  file(APPEND "${kd_fuzz_list}.in" "${name} ${CMAKE_BINARY_DIR}/fuzz/${name} ${tests_dir}/fuzz/${name} "
    "${tests_dir}/fuzz/${name}.dict ${emulator}\n")
endfunction()

# Written once every target has been added.
function(kd_write_fuzz_list)
  configure_file("${kd_fuzz_list}.in" "${kd_fuzz_list}" COPYONLY)
endfunction()
