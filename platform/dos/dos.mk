# The real-mode DOS build: the intro's own sources and platform/dos/, with
# nothing but g++ and binutils.  Used by `make dos` and by the CMake build
# (and included by tests/dos/test_image.mk for the scripted test image).
#   make -f platform/dos/dos.mk SOURCE=. OUT=build-dos TRAILER=file
SOURCE ?= .
OUT ?= build-dos
TRAILER ?= build/trailer.bin
CXX ?= g++
LD ?= ld
OBJCOPY ?= objcopy
# Newer ld warns that one segment holds code and data: that is the tiny model.
LDQUIET := $(shell $(LD) --help 2>/dev/null | grep -q no-warn-rwx-segments && echo --no-warn-rwx-segments)

DOS_CXXFLAGS = -std=c++20 -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -nostdlib \
  -fno-pic -fno-pie -Os -fno-asynchronous-unwind-tables -fno-stack-protector \
  -fno-threadsafe-statics -nostdinc++ -fno-use-cxa-atexit \
  -Wall -Wextra -Wpedantic \
  -isystem $(SOURCE)/platform/dos/include -I$(SOURCE)

INTRO_SOURCES = intro/globals.cpp intro/intro.cpp assets/load_picture.cpp assets/load_sprite.cpp \
  scene/buffers.cpp scene/sprite.cpp scene/orbit.cpp scene/frame_loop.cpp scene/fade.cpp \
  credits/credits.cpp
DOS_SOURCES = platform/dos/runtime.cpp platform/dos/coprocessor.cpp platform/dos/console.cpp \
  platform/dos/services.cpp

OBJECTS = $(OUT)/obj/platform/dos/start.o \
  $(patsubst %.cpp,$(OUT)/obj/%.o,$(INTRO_SOURCES) $(DOS_SOURCES))
HEADERS = $(wildcard $(SOURCE)/platform/*.h $(SOURCE)/platform/dos/*.h $(SOURCE)/platform/dos/include/* \
  $(SOURCE)/platform/shared/*.h $(SOURCE)/intro/*.h $(SOURCE)/assets/*.h $(SOURCE)/scene/*.h $(SOURCE)/credits/*.h)

.PHONY: all image
all: $(OUT)/zelmot.exe
# Without a trailer: the program image alone.
image: $(OUT)/zelmot.img

$(OUT)/obj/%.o: $(SOURCE)/%.cpp $(HEADERS)
	@mkdir -p $(dir $@)
	$(CXX) $(DOS_CXXFLAGS) -c $< -o $@

$(OUT)/obj/%.o: $(SOURCE)/%.S
	@mkdir -p $(dir $@)
	$(CXX) -m16 -march=i386 -c $< -o $@

$(OUT)/zelmot.elf: $(OBJECTS) $(SOURCE)/platform/dos/zelmot.ld
	$(LD) -m elf_i386 $(LDQUIET) -T $(SOURCE)/platform/dos/zelmot.ld -Map $(OUT)/zelmot.map -o $@ $(OBJECTS)

# The image alone: header, code and data, padded to its last page.
$(OUT)/zelmot.img: $(OUT)/zelmot.elf
	$(OBJCOPY) -O binary $< $@

$(OUT)/zelmot.exe: $(OUT)/zelmot.img $(TRAILER)
	cat $(OUT)/zelmot.img $(TRAILER) > $@.tmp && mv $@.tmp $@
