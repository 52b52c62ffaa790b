# Thin wrapper over CMake.  `make run` plays the intro, `make test` runs
# every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build run test clean dos

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The program looks for zelmot.exe in the current directory.
run: build
	cd $(BUILD) && ./zelmot.exe

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-dos

# The DOS program, with g++ and binutils only: build-dos/zelmot.exe (the
# image alone, build-dos/zelmot.img, while there is no trailer yet).
DOS_TRAILER ?= $(BUILD)/trailer.bin
dos:
	$(MAKE) --no-print-directory -f platform/dos/dos.mk SOURCE=. OUT=build-dos TRAILER=$(DOS_TRAILER) \
	  $(if $(wildcard $(DOS_TRAILER)),all,image)
	@[ -f "$(DOS_TRAILER)" ] || echo "No trailer at $(DOS_TRAILER): only build-dos/zelmot.img (make dos DOS_TRAILER=FILE)"
