// The unit that precompiles the headers the tests and benchmarks share (testspeed.cmake).
