// The unit that precompiles the headers the tests and benchmarks share (testspeed.cmake),
// and those of the launcher's fuzz targets (fuzzers-launcher.cmake).
