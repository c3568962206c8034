# Two commands set up a fresh machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench fuzz sanitize clean

deps:
	./scripts/install-deps

# A new build folder is made for Ninja; one made earlier keeps its generator.
GENERATOR = $(if $(wildcard $(BUILD)/CMakeCache.txt),,-G Ninja)
# The 32-bit side is a build of its own inside the main one; it gets as many jobs.
export CMAKE_BUILD_PARALLEL_LEVEL = $(JOBS)

build: deps
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run-launcher $(BUILD)/bin/kelvadin-launcher

# Both sides' tests, in one schedule (the 32-bit side's from build/m32).
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The fuzz build (build-fuzz/, clang with libFuzzer and the sanitizers): its
# targets replay their seeds, or with FUZZ_SECONDS=N each fuzzes N seconds.
FUZZ_BUILD ?= build-fuzz
fuzz: deps
	./scripts/fuzz $(FUZZ_BUILD) build
	./scripts/fuzz $(FUZZ_BUILD) $(if $(FUZZ_SECONDS),run $(FUZZ_SECONDS),replay)

# The launcher's side and its tests under AddressSanitizer with
# UndefinedBehaviorSanitizer (build-asan/), then under ThreadSanitizer
# (build-tsan/), each run whole, the second also when the first failed; the
# player plays the game of $(BUILD).
sanitize: build
	export GAME_BUILD=$(BUILD) JOBS=$(JOBS); \
	./scripts/sanitize build-asan address,undefined; asan=$$?; \
	./scripts/sanitize build-tsan thread && exit $$asan

bench: build
	./scripts/run-benchmarks $(BUILD)/bin

clean:
	rm -rf $(BUILD)
