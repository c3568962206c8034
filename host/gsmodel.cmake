# The GS model (GIF, registers, video memory, rasteriser, trace) holds no
# fixed addresses, so it builds in the 32-bit game build and in the 64-bit
# main build alike, each with its benchmark.
set(gs_dir ${CMAKE_CURRENT_LIST_DIR})
set(gs_sources
  ${gs_dir}/hostdraw.cpp ${gs_dir}/hostdrawqueue.cpp ${gs_dir}/hostdrawref.cpp ${gs_dir}/hostdrawspan.cpp
  ${gs_dir}/hostgif.cpp ${gs_dir}/hostgs.cpp ${gs_dir}/hostgsframe.cpp
  ${gs_dir}/hosttexture.cpp ${gs_dir}/hosttrace.cpp ${gs_dir}/hostvram.cpp)
find_package(Threads REQUIRED)
add_library(host_gs STATIC ${gs_sources})
target_include_directories(host_gs PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(host_gs PUBLIC Threads::Threads)

find_package(benchmark REQUIRED)
add_executable(bench_hostdraw ${gs_dir}/tests/hostdraw_bench.cpp)
target_link_libraries(bench_hostdraw PRIVATE host_gs benchmark::benchmark)

# The drawing threads against the reference rasteriser; in the 64-bit build
# once more under ThreadSanitizer where the compiler and kernel run it.
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(hostdraw_threads_test ${gs_dir}/tests/hostdraw_threads_test.cpp)
target_link_libraries(hostdraw_threads_test PRIVATE host_gs GTest::gtest_main)
gtest_discover_tests(hostdraw_threads_test DISCOVERY_TIMEOUT 60)
# Both builds put their programs into one folder.
if(KD_M32)
  set_target_properties(bench_hostdraw PROPERTIES OUTPUT_NAME bench_hostdraw_i386)
  set_target_properties(hostdraw_threads_test PROPERTIES OUTPUT_NAME hostdraw_threads_test_i386)
else()
  # Here only the benchmark and the test link the model: line tables serve
  # them, as they do all test code (the code is the same with any -g).
  target_compile_options(host_gs PRIVATE -g1)
  include(CheckCXXSourceRuns)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=thread)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=thread)
  check_cxx_source_runs("#include <thread>
int main() { int n = 0; std::thread t([&] { n = 1; }); t.join(); return n - 1; }" HOST_GS_THREAD_SANITIZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(HOST_GS_THREAD_SANITIZER)
    # The model's files the test reaches (the GIF and the frame's read-out it
    # does not), at the -O1 that ThreadSanitizer recommends and with line
    # tables only; the cases choose their numbers of threads themselves.
    set(gs_tsan_sources ${gs_sources})
    list(FILTER gs_tsan_sources EXCLUDE REGEX "/host(gif|gsframe)\\.cpp$")
    add_library(host_gs_tsan STATIC ${gs_tsan_sources})
    target_include_directories(host_gs_tsan PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(host_gs_tsan PRIVATE -fsanitize=thread -O1 -g1)
    target_link_libraries(host_gs_tsan PUBLIC Threads::Threads)
    add_executable(hostdraw_threads_tsan ${gs_dir}/tests/hostdraw_threads_test.cpp)
    target_compile_options(hostdraw_threads_tsan PRIVATE -fsanitize=thread)
    target_link_options(hostdraw_threads_tsan PRIVATE -fsanitize=thread)
    # The precompiled header is built without the sanitizer.
    set_target_properties(hostdraw_threads_tsan PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    target_link_libraries(hostdraw_threads_tsan PRIVATE host_gs_tsan GTest::gtest_main)
    add_test(NAME hostdraw_threads_tsan COMMAND hostdraw_threads_tsan)
    set_tests_properties(hostdraw_threads_tsan PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1" TIMEOUT 900)
  endif()
endif()
