// Start-up code and interrupt entry stubs of the DOS build (16-bit real mode).
//
// The image starts with a layout record that the header tool reads; the code follows. Code,
// the start-up variables below and both stacks lie in the first 64 KB of the image: IP and SP
// are 16-bit. The whole image, uninitialised data and stacks included, is in the file.
    .code16

    .section .text.start, "awx"
    .globl imageLayout
imageLayout:
    .ascii "CSTR"
    .long entry, stackTop, imageFileEnd, imageMemoryEnd

    .globl dosImageSegment, dosPrefixSegment, dosInterruptTargets
dosImageSegment:  .word 0
dosPrefixSegment: .word 0
    .balign 4
dosInterruptTargets: .long 0, 0, 0, 0     // {routine, context} for vectors 08h and 09h

notInRealMode:
    .ascii "copperstar: the processor is in virtual-8086 mode (a memory manager is loaded); "
    .ascii "start DOS without it\r\n$"

// A GDT of one flat data segment: base 0, limit 4 GB, writable.
    .balign 8
flatGdt:
    .quad 0
    .word 0xffff, 0x0000
    .byte 0x00, 0x92, 0xcf, 0x00
flatGdtRegister:
    .word 15
    .long 0

entry:
    // DOS enters with DS = ES = the program prefix, CS = SS = the image.
    movw %ds, %bx
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %bx, dosPrefixSegment
    movw %ax, dosImageSegment
    cld

    // Under a memory manager (virtual-8086 mode) the segment limits cannot be raised.
    smsw %ax
    testb $1, %al
    jz 1f
    movw $notInRealMode, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4c01, %ax
    int $0x21
1:
    // Flat real mode: load the segment registers with the flat descriptor in protected mode,
    // then back in real mode with the image segment; the 4 GB limits stay.
    xorl %eax, %eax
    movw %cs, %ax
    shll $4, %eax
    addl $flatGdt, %eax
    movl %eax, flatGdtRegister + 2
    cli
    lgdtl flatGdtRegister
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp 2f
2:  movw $8, %bx
    movw %bx, %ds
    movw %bx, %es
    movw %bx, %fs
    movw %bx, %gs
    movw %bx, %ss
    andb $0xfe, %al
    movl %eax, %cr0
    jmp 3f
3:  movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $stackTop, %esp
    xorw %ax, %ax
    movw %ax, %fs
    movw %ax, %gs
    sti

    calll dosMain
    movb $0x4c, %ah
    int $0x21

// Interrupt entry: every register the compiled code may change is saved (the processor saved
// the flags), the program's segments and its interrupt stack are set up (the interrupt may
// come while DOS or the BIOS runs on a stack of its own), routine(context) of the slot runs,
// and everything is put back. Interrupts stay off throughout, so one stack serves both.
    .macro interruptEntry name, slot
    .globl \name
\name:
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ss, %bx
    movl %esp, %ecx
    movw %ax, %ss
    movl $interruptStackTop, %esp
    pushl %ebx
    pushl %ecx
    cld
    pushl dosInterruptTargets + 8 * \slot + 4
    calll *dosInterruptTargets + 8 * \slot
    addl $4, %esp
    popl %ecx
    popl %ebx
    movw %bx, %ss
    movl %ecx, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    iret
    .endm

    interruptEntry dosTimerEntry, 0
    interruptEntry dosKeyboardEntry, 1

    .section .note.GNU-stack, "", @progbits
