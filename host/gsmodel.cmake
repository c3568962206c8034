# The GS model (GIF, registers, video memory, rasteriser, trace) holds no
# fixed addresses, so it builds in the 32-bit game build and in the 64-bit
# main build alike, each with its benchmark.
set(gs_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(host_gs STATIC
  ${gs_dir}/hostdraw.cpp ${gs_dir}/hostgif.cpp ${gs_dir}/hostgs.cpp ${gs_dir}/hostgsframe.cpp
  ${gs_dir}/hosttexture.cpp ${gs_dir}/hosttrace.cpp ${gs_dir}/hostvram.cpp)
target_include_directories(host_gs PUBLIC ${PROJECT_SOURCE_DIR})

find_package(benchmark REQUIRED)
add_executable(bench_hostdraw ${gs_dir}/tests/hostdraw_bench.cpp)
target_link_libraries(bench_hostdraw PRIVATE host_gs benchmark::benchmark)
# Both builds put their programs into one folder.
if(KD_M32)
  set_target_properties(bench_hostdraw PROPERTIES OUTPUT_NAME bench_hostdraw_i386)
endif()
