# Thin wrapper over CMake.  `make run` plays the intro, `make test` runs
# every test: the plain build, the same suite under ASan and UBSan, and a
# short fuzz run when clang is there.  `make bench` prints the benchmarks.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Seconds of fuzzing in `make test`; more by hand: make test-fuzz FUZZ_SECONDS=3600
FUZZ_SECONDS ?= 60
CLANGXX := $(shell command -v clang++ 2>/dev/null)

.PHONY: all build run test test-plain test-asan test-fuzz bench clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The program looks for zelmot.exe in the current directory.
run: build
	cd $(BUILD) && ./zelmot.exe

test: test-plain test-asan test-fuzz

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DZELMOT_SANITIZE=ON $(CMAKE_FLAGS)

test-asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

$(FUZZ_BUILD)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DZELMOT_FUZZ=ON -DZELMOT_TESTS=OFF $(CMAKE_FLAGS)

ifeq ($(CLANGXX),)
test-fuzz:
	@echo "clang++ not found: no fuzz run"
else
test-fuzz: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target zelmot_fuzz_assets
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir $(FUZZ_BUILD) --output-on-failure
endif

bench: build
	@if [ -x $(BUILD)/bench/zelmot_bench ]; then $(BUILD)/bench/zelmot_bench; \
	else echo "Google Benchmark not installed: no benchmarks"; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
