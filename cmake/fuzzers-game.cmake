# The game side's fuzz targets, one a reader of outside bytes, each beside
# its module's tests with its seed corpus in tests/fuzz/<name>.
set(khcore_tests ${PROJECT_SOURCE_DIR}/kh2.ps2/khcore/tests)
add_library(khcore_fuzzread STATIC ${khcore_tests}/fuzzread.cpp)
target_link_libraries(khcore_fuzzread PUBLIC khcore)

kd_add_fuzzer(khfiledat_fuzz ${khcore_tests}/khfiledat_fuzz.cpp LIBS khcore_fuzzread)
kd_add_fuzzer(khfileblk_fuzz ${khcore_tests}/khfileblk_fuzz.cpp LIBS khcore_fuzzread)
kd_add_fuzzer(khfpar_fuzz ${khcore_tests}/khfpar_fuzz.cpp LIBS khcore_fuzzread)
kd_add_fuzzer(rnc_fuzz ${khcore_tests}/rnc_fuzz.cpp LIBS khcore_fuzzread)
