// Entry from the DOS loader: CS the image, DS = ES = the PSP, SS:SP from the
// header.  The tiny model puts code, data and stack in one segment.
    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    movw %cs, %ax
    movw %es, %bx           // the PSP, kept until BSS is clear
    movw %ax, %ds
    movw %ax, %es
    cli
    movw %ax, %ss
    movl $StackTop, %esp    // the compiled code addresses with all of ESP
    sti
    cld
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw %bx, PspSegment
    xorl %ebp, %ebp
    movw $__init_array_start, %si
1:  cmpw $__init_array_end, %si
    jae 2f
    calll *(%si)
    addw $4, %si
    jmp 1b
2:  calll DosMain
    hlt

// INT 1Bh: Ctrl-Break noted, acted on at the next console output.
    .globl BreakHandler
BreakHandler:
    movb $1, %cs:BreakFlag
    iret

// INT 23h: nothing, so DOS never ends the program behind our back.
    .globl IgnoreHandler
IgnoreHandler:
    iret

    .section .note.GNU-stack, "", @progbits
