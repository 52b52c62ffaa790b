# Thin wrapper over CMake.  `make run` plays the intro, `make test` runs
# every test: the plain build, the same suite under ASan and UBSan, and a
# short fuzz run when clang is there.  `make bench` prints the benchmarks.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Seconds of fuzzing in `make test` (the two targets side by side); more by
# hand: make test-fuzz FUZZ_SECONDS=3600
FUZZ_SECONDS ?= 60
CLANGXX := $(shell command -v clang++ 2>/dev/null)

.PHONY: all build run test test-plain test-asan test-fuzz bench clean web serve-web dos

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
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target zelmot_fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j 2
endif

bench: build
	@if [ -x $(BUILD)/bench/zelmot_bench ]; then $(BUILD)/bench/zelmot_bench; \
	else echo "Google Benchmark not installed: no benchmarks"; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD) build-dos

# The intro as a web page (Debian's emscripten): index.html, zelmot.js and
# zelmot.wasm in $(WEB_BUILD).  The module ends with the asset trailer.
WEB_BUILD ?= build-web
WEB_TRAILER ?= $(BUILD)/trailer.bin
WEB_PORT ?= 8000
# Debian's emcc needs Node.js to find its own modules.
export NODE_PATH ?= /usr/share/nodejs

web:
	@command -v emcmake >/dev/null || { echo "make web needs emscripten (apt-get install emscripten)"; exit 1; }
	@test -f "$(WEB_TRAILER)" || $(MAKE) build
	@test -f "$(WEB_TRAILER)" || { echo "no asset trailer at $(WEB_TRAILER): give one with WEB_TRAILER=path"; exit 1; }
	@# The fonts come from the native build, which can read the console fonts.
	-@cmake --build $(BUILD) --target zelmot_fonts >/dev/null 2>&1
	emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DZELMOT_TRAILER=$(abspath $(WEB_TRAILER)) \
	  -DZELMOT_FONT_SOURCE=$(abspath $(BUILD))/platform/host/vga_fonts.cpp
	cmake --build $(WEB_BUILD) -j $(JOBS) --target web

serve-web: web
	@echo "Serving the page at http://127.0.0.1:$(WEB_PORT)/"
	python3 -m http.server $(WEB_PORT) --bind 127.0.0.1 --directory $(WEB_BUILD)

# The DOS program, with g++ and binutils only: build-dos/zelmot.exe (the
# image alone, build-dos/zelmot.img, while there is no trailer yet).
DOS_TRAILER ?= $(BUILD)/trailer.bin
dos:
	@if [ ! -f "$(DOS_TRAILER)" ] && [ "$(DOS_TRAILER)" = "$(BUILD)/trailer.bin" ]; then \
	  $(MAKE) --no-print-directory $(BUILD)/CMakeCache.txt && cmake --build $(BUILD) --target zelmot_trailer; fi
	@if [ -f "$(DOS_TRAILER)" ]; then \
	  $(MAKE) --no-print-directory -f platform/dos/dos.mk SOURCE=. OUT=build-dos TRAILER=$(DOS_TRAILER) all; \
	else \
	  $(MAKE) --no-print-directory -f platform/dos/dos.mk SOURCE=. OUT=build-dos TRAILER=$(DOS_TRAILER) image; \
	  echo "No trailer at $(DOS_TRAILER): only build-dos/zelmot.img (make dos DOS_TRAILER=FILE)"; \
	fi
