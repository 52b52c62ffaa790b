/* A tiny-model DOS .EXE: a 32-byte MZ header without relocations, then the
   image linked at offset 0.  The header counts only the image, padded to a
   whole 512-byte page, so that whatever is appended to the file (the asset
   trailer) is never loaded.  minalloc = maxalloc asks DOS for exactly the
   BSS and the stack and leaves the rest of memory to INT 21h, AH = 48h. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

HeaderSize = 32;
StackSize = 4096;

SECTIONS
{
  .header 0xF0000 : AT(0)
  {
    SHORT(0x5A4D)                         /* "MZ" */
    SHORT(FileSize % 512)                 /* bytes in the last page */
    SHORT((FileSize + 511) / 512)         /* pages */
    SHORT(0)                              /* relocations */
    SHORT(HeaderSize / 16)                /* header paragraphs */
    SHORT(ExtraParagraphs)                /* minalloc */
    SHORT(ExtraParagraphs)                /* maxalloc */
    SHORT(0)                              /* SS, relative to the image */
    SHORT(StackTop)                       /* SP */
    SHORT(0)                              /* checksum */
    SHORT(_start)                         /* IP */
    SHORT(0)                              /* CS, relative to the image */
    SHORT(0x1C)                           /* relocation table offset */
    SHORT(0)                              /* overlay */
    LONG(0)
  }

  .text 0 : AT(HeaderSize)
  {
    *(.text.start)
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data :
  {
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  }
  /* At least one byte, up to the end of the page. */
  PadLength = (512 - ((. + HeaderSize + 1) % 512)) % 512;
  .pad :
  {
    . += PadLength;
    BYTE(0)
  }
  ImageEnd = .;
  FileSize = ImageEnd + HeaderSize;

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  StackTop = __bss_end + StackSize;
  ExtraParagraphs = (StackTop - ImageEnd + 15) / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}

ASSERT(StackTop <= 0xFFF0, "code, data and stack no longer fit one segment")
ASSERT(FileSize % 512 == 0, "the image must end on a page")
