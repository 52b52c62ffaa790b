# Thin wrapper over CMake.  `make run` plays the intro, `make test` runs
# every test: the plain build, the same suite under ASan and UBSan, and a
# short fuzz run when clang is there.  `make bench` prints the benchmarks.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# Seconds of fuzzing in `make test` (the three targets side by side); more by
# hand: make test-fuzz FUZZ_SECONDS=3600
FUZZ_SECONDS ?= 60
CLANGXX := $(shell command -v clang++ 2>/dev/null)

.PHONY: all configure build format check-format run test test-plain test-asan test-fuzz bench bench-terminal bench-window clean web web-file serve-web bench-web bench-maker dos intro install package

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

# Configured again on every build (well under a second), so that optional
# parts installed since are found; the log is $(BUILD)/configure.log.
configure: $(BUILD)/CMakeCache.txt
	@cmake $(BUILD) >$(BUILD)/configure.log 2>&1 || { cat $(BUILD)/configure.log; exit 1; }
	@grep -E '^-- (Looking again|For the rest)' $(BUILD)/configure.log || true

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The code style (.clang-format, docs/style.md) with clang-format 14:
# `make format` lays out every tracked C and C++ file in place, `make
# check-format` lists the files that do not follow it (the suite's
# code_style test).
format:
	cmake/format.sh
check-format:
	cmake/format.sh --check

# P/bin/zelmot plays the intro from any folder: make install PREFIX=P
# (DESTDIR=... stages it elsewhere).  The programs are installed stripped.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# A .deb in $(BUILD) that installs /usr/games/zelmot, its dependencies found
# by dpkg-shlibdeps (dpkg-dev); with the page in one file when emscripten
# can build it.  ZELMOT_PACKAGE_CONTACT (a CMake setting) names its maintainer.
package: build
	@test -f $(BUILD)/CPackConfig.cmake || { echo "make package needs dpkg-shlibdeps (apt-get install dpkg-dev)"; exit 1; }
	@if command -v emcmake >/dev/null; then $(MAKE) --no-print-directory web; \
	else echo "no emscripten (apt-get install emscripten): the package has no page"; fi
	cd $(BUILD) && cpack

# Only what playing needs: the program, its trailer and what they are made
# of (the tests, the benchmarks and the DOS program wait for make test).
# The machine finds zelmot.exe beside the program.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target zelmot_exe
	$(BUILD)/zelmot.exe

# Every stage runs even when one before it failed; the end says what failed
# where (the tests a stage's ctest names, or that the stage did not build).
TEST_STAGES = plain:$(BUILD) asan:$(ASAN_BUILD) fuzz:$(FUZZ_BUILD)
test:
	@failed=; \
	for entry in $(TEST_STAGES); do \
	  stage=$${entry%%:*}; dir=$${entry#*:}; log=$$dir/Testing/Temporary/LastTestsFailed.log; \
	  rm -f "$$log"; \
	  $(MAKE) --no-print-directory test-$$stage && continue; \
	  if [ -s "$$log" ]; then \
	    what=$$(sed 's/^[0-9]*://' "$$log" | tr '\n' ' '); \
	  else \
	    what="did not build or run (see its output above)"; \
	  fi; \
	  failed="$$failed  $$stage: $$what\n"; \
	done; \
	if [ -n "$$failed" ]; then printf '\nmake test failed:\n%b' "$$failed"; exit 1; fi; \
	echo "make test: every stage passed ($(foreach s,$(TEST_STAGES),$(firstword $(subst :, ,$(s)))))"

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
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j 3
endif

bench: build
	@if [ -x $(BUILD)/bench/zelmot_bench ]; then $(BUILD)/bench/zelmot_bench; \
	else echo "Google Benchmark not installed: no benchmarks"; fi

# The terminal display in tmux beside a peer built from an earlier commit.
bench-terminal: build
	bench/terminal_cpu.sh $(BUILD)

# The window's drawing beside a plain SDL program, under Xvfb.
bench-window: build
	bench/window_bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD) build-dos $(INTRO_BUILD)

# The intro as a web page (Debian's emscripten): index.html, zelmot.js and
# zelmot.wasm in $(WEB_BUILD), and zelmot.html, the three in one file that
# runs opened from disk.  The module ends with the asset trailer.
WEB_BUILD ?= build-web
WEB_TRAILER ?= $(BUILD)/trailer.bin
WEB_PORT ?= 8000
# Debian's emcc needs Node.js to find its own modules.
export NODE_PATH ?= /usr/share/nodejs

# The maker, zelmot-maker.html, needs the libraries for wasm (make deps-web,
# built when missing; nothing to do once built); without them the page is
# built alone.  WEB_WINDOWS_IMAGE=zelmot.exe gives it the Windows program
# to carry (its download is that program with the new art at its end).
# By default the Windows program of `make windows`, once built.
WEB_WINDOWS_IMAGE ?= $(wildcard $(WINDOWS_BUILD)/platform/host/zelmot.exe)
web:
	@command -v emcmake >/dev/null || { echo "make web needs emscripten (apt-get install emscripten)"; exit 1; }
	@test -f "$(WEB_TRAILER)" || $(MAKE) build
	@test -f "$(WEB_TRAILER)" || { echo "no asset trailer at $(WEB_TRAILER): give one with WEB_TRAILER=path"; exit 1; }
	@# The fonts come from the native build, which can read the console fonts.
	-@cmake --build $(BUILD) --target zelmot_fonts >/dev/null 2>&1
	@mkdir -p $(DEPS_BUILD) && $(MAKE) --no-print-directory deps-web >$(DEPS_BUILD)/web.log 2>&1 || \
	  echo "make web: no maker, the libraries for wasm could not be built (see $(DEPS_BUILD)/web.log)"
	emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DZELMOT_TRAILER=$(abspath $(WEB_TRAILER)) \
	  -DZELMOT_FONT_SOURCE=$(abspath $(BUILD))/platform/host/vga_fonts.cpp \
	  -DZELMOT_WEB_DEPS=$(abspath $(DEPS_BUILD))/web -DZELMOT_WINDOWS_IMAGE=$(if $(WEB_WINDOWS_IMAGE),$(abspath $(WEB_WINDOWS_IMAGE)))
	cmake --build $(WEB_BUILD) -j $(JOBS) --target web
	@if [ -f $(WEB_BUILD)/zelmot-maker.html ]; then cat $(WEB_BUILD)/maker-sizes.txt; \
	  echo "web: $(WEB_BUILD)/zelmot.html (the intro) and $(WEB_BUILD)/zelmot-maker.html (make your own)"; \
	else echo "web: $(WEB_BUILD)/zelmot.html (no maker: make deps-web)"; fi

# The one-file page for other art, from the page already built:
#   make web-file WEB_TRAILER=my-trailer.bin WEB_FILE=my-zelmot.html
WEB_FILE ?= $(WEB_BUILD)/zelmot.html
web-file:
	@test -f $(WEB_BUILD)/platform/web/zelmot.wasm || $(MAKE) --no-print-directory web
	python3 platform/web/single_file.py platform/web/index.html $(WEB_BUILD)/zelmot.js \
	  $(WEB_BUILD)/platform/web/zelmot.wasm $(WEB_FILE) $(abspath $(WEB_TRAILER))

# The page's cost beside the plainest page showing the same pictures.
bench-web: web
	node bench/web/measure.mjs --site $(WEB_BUILD)

# A 12-megapixel JPEG fitted in the maker beside zelmot-assets fit.
bench-maker: web build
	node bench/web/maker_fit.mjs --site $(WEB_BUILD) --assets $(BUILD)/tools/zelmot-assets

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

# Your own intro: `make intro PICTURE=photo.jpg [SPRITE=ship.png]` fits the
# art into the asset block and builds the intro with it for every platform
# that can be built here, into $(INTRO_BUILD): zelmot.exe (this machine),
# dos/ZELMOT.EXE and web/.  FIT_FLAGS passes more options to the fitter,
# e.g. FIT_FLAGS="--frame letterbox --colours 12".  `make run` stays the
# shipped intro.
INTRO_BUILD ?= build-intro
FIT_FLAGS ?=
DOS_CXX_WORKS = $(shell echo 'int x;' | $(or $(CXX),g++) -m16 -march=i386 -x c++ -c -o /dev/null - 2>/dev/null && echo yes)

intro: build
	@test -n "$(PICTURE)" || { echo "usage: make intro PICTURE=photo.jpg [SPRITE=ship.png] [FIT_FLAGS=...]"; exit 2; }
	@test -x $(BUILD)/tools/zelmot-assets && $(BUILD)/tools/zelmot-assets --version | grep -q '^built with: fit' || \
	  { echo "make intro needs zelmot-assets fit: install libjpeg62-turbo-dev and libstb-dev, then make build"; exit 1; }
	@mkdir -p $(INTRO_BUILD)
	$(BUILD)/tools/zelmot-assets fit "$(PICTURE)" $(if $(SPRITE),--sprite "$(SPRITE)") $(FIT_FLAGS) \
	  --program $(BUILD)/zelmot.exe -o $(INTRO_BUILD)/zelmot.exe
	@tail -c 28402 $(INTRO_BUILD)/zelmot.exe > $(INTRO_BUILD)/trailer.bin
	@if [ "$(DOS_CXX_WORKS)" = yes ]; then \
	  $(MAKE) --no-print-directory -f platform/dos/dos.mk SOURCE=. OUT=$(INTRO_BUILD)/dos \
	    TRAILER=$(INTRO_BUILD)/trailer.bin all >$(INTRO_BUILD)/dos.log 2>&1 || { cat $(INTRO_BUILD)/dos.log; exit 1; }; \
	  mv $(INTRO_BUILD)/dos/zelmot.exe $(INTRO_BUILD)/dos/ZELMOT.EXE && \
	  echo "DOS: $(INTRO_BUILD)/dos/ZELMOT.EXE"; \
	else echo "DOS: skipped, $(or $(CXX),g++) cannot build 16-bit code here"; fi
	@if command -v emcmake >/dev/null; then \
	  $(MAKE) --no-print-directory web WEB_TRAILER=$(INTRO_BUILD)/trailer.bin WEB_BUILD=$(INTRO_BUILD)/web \
	    >$(INTRO_BUILD)/web.log 2>&1 || { cat $(INTRO_BUILD)/web.log; exit 1; }; \
	  echo "web: $(INTRO_BUILD)/web/zelmot.html (the page in one file, plays opened from disk)"; \
	else echo "web: skipped, no emscripten (apt-get install emscripten)"; fi
	@echo "host: $(INTRO_BUILD)/zelmot.exe (plays from any folder)"

# Static libraries for the Windows and web builds (zlib, libpng, giflib,
# libjpeg-turbo), built from Debian's source packages at the native build's
# versions into $(DEPS_BUILD)/windows and $(DEPS_BUILD)/web; nothing to do
# when they are built.  See docs/cross-building.md.
DEPS_BUILD ?= build-deps
.PHONY: deps-windows deps-web
deps-windows:
	JOBS=$(JOBS) cmake/deps/build.sh windows $(DEPS_BUILD)/windows
deps-web:
	JOBS=$(JOBS) cmake/deps/build.sh web $(DEPS_BUILD)/web

# The Windows program, cross-built with mingw-w64: build-windows/zelmot.exe,
# one file importing only Windows' own DLLs, ending with the native build's
# trailer and carrying its fonts.  See docs/windows.md.
WINDOWS_BUILD ?= build-windows
.PHONY: windows
windows: deps-windows
	@command -v x86_64-w64-mingw32-g++-posix >/dev/null || { echo "make windows needs g++-mingw-w64-x86-64-posix"; exit 1; }
	@$(MAKE) --no-print-directory $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target zelmot_trailer
	-@cmake --build $(BUILD) --target zelmot_fonts >/dev/null 2>&1
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DZELMOT_WINDOWS_PREFIX=$(abspath $(DEPS_BUILD))/windows \
	  -DZELMOT_WINDOWS_TRAILER=$(abspath $(BUILD))/trailer.bin \
	  -DZELMOT_FONT_SOURCE=$(abspath $(BUILD))/platform/host/vga_fonts.cpp >$(BUILD)/windows-configure.log 2>&1 || { cat $(BUILD)/windows-configure.log; exit 1; }
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The download: $(WINDOWS_BUILD)/zelmot-windows.zip with zelmot.exe,
# zelmot-assets.exe and a read-me.
.PHONY: windows-zip
windows-zip: windows
	cmake --build $(WINDOWS_BUILD) --target windows_zip
	@echo "$(WINDOWS_BUILD)/zelmot-windows.zip"
