# Two commands set up a fresh machine: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench clean

deps:
	./scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run-launcher $(BUILD)/bin/kelvadin-launcher

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD)/m32 && ctest --output-on-failure -j $(JOBS)

bench: build
	./scripts/run-benchmarks $(BUILD)/bin

clean:
	rm -rf $(BUILD)
