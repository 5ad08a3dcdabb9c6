# Entry points: `make test`, `make run`, `make bench`, `make fuzz`.
JOBS       ?= $(shell nproc)
FUZZ_TIME  ?= 300
BUILD      := build
CMAKE_GEN  := -G Ninja

.PHONY: all deps test test-slow run bench fuzz clean

all: test

deps:
	@tools/install-deps.sh

$(BUILD)/debug/build.ninja: | deps
	cmake -S . -B $(BUILD)/debug $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DWEBDB_SANITIZE=ON

test: deps $(BUILD)/debug/build.ninja
	cmake --build $(BUILD)/debug -j $(JOBS)
	cd $(BUILD)/debug && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -LE slow

test-slow: deps $(BUILD)/debug/build.ninja
	cmake --build $(BUILD)/debug -j $(JOBS) --target all slow_tests
	cd $(BUILD)/debug && ctest --output-on-failure -j $(JOBS) -L slow

$(BUILD)/release/build.ninja: | deps
	cmake -S . -B $(BUILD)/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DWEBDB_TESTS=OFF

# The deliverables, optimised: db (linked statically) with its warden, tplsub and libsvcprobe.so.
DELIVERABLES := $(BUILD)/release/app/db $(BUILD)/release/app/warden $(BUILD)/release/tplsub/tplsub $(BUILD)/release/svcprobe/libsvcprobe.so

run: deps $(BUILD)/release/build.ninja
	cmake --build $(BUILD)/release -j $(JOBS) --target db warden tplsub svcprobe
	@printf 'built: %s\n' $(DELIVERABLES)
	tools/run-server.sh $(BUILD)/release

$(BUILD)/bench/build.ninja: | deps
	cmake -S . -B $(BUILD)/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DWEBDB_TESTS=OFF -DWEBDB_BENCH=ON

bench: deps $(BUILD)/bench/build.ninja
	cmake --build $(BUILD)/bench -j $(JOBS)
	tools/run-benchmarks.sh $(BUILD)/bench

$(BUILD)/fuzz/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DWEBDB_FUZZ=ON -DWEBDB_TESTS=OFF

fuzz: deps $(BUILD)/fuzz/build.ninja
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	tools/run-fuzzers.sh $(BUILD)/fuzz $(FUZZ_TIME)

clean:
	rm -rf $(BUILD)
