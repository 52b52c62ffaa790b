# The DOS test images, built beside the program from the same objects:
#   zelmot-scripted.img              the program with tests/dos/image/script.cpp:
#                                    ZELMOT_KEYS and ZELMOT_SNAPSHOT_* from the
#                                    DOS environment (exit code 64 when malformed)
#   zelmot-scripted-without-fpu.img  the same as a PC without a coprocessor
#                                    runs it (DOSBox always has one)
#   make -f tests/dos/test_image.mk SOURCE=. OUT=build-dos scripted
include $(SOURCE)/platform/dos/dos.mk

SCRIPTED_OBJECTS = $(OBJECTS) $(OUT)/obj/tests/dos/image/script.o
WITHOUT_FPU_OBJECTS = $(patsubst %/platform/dos/coprocessor.o,%/tests/dos/image/coprocessor_absent.o,$(SCRIPTED_OBJECTS))

.PHONY: scripted
scripted: $(OUT)/zelmot-scripted.img $(OUT)/zelmot-scripted-without-fpu.img

$(OUT)/zelmot-scripted.elf: $(SCRIPTED_OBJECTS) $(SOURCE)/platform/dos/zelmot.ld
	$(LD) -m elf_i386 $(LDQUIET) -T $(SOURCE)/platform/dos/zelmot.ld -Map $(OUT)/zelmot-scripted.map -o $@ $(SCRIPTED_OBJECTS)

$(OUT)/zelmot-scripted-without-fpu.elf: $(WITHOUT_FPU_OBJECTS) $(SOURCE)/platform/dos/zelmot.ld
	$(LD) -m elf_i386 $(LDQUIET) -T $(SOURCE)/platform/dos/zelmot.ld -o $@ $(WITHOUT_FPU_OBJECTS)

$(OUT)/zelmot-scripted.img $(OUT)/zelmot-scripted-without-fpu.img: $(OUT)/%.img: $(OUT)/%.elf
	$(OBJCOPY) -O binary $< $@
