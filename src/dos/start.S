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

// Refusals: one line on standard error, status 1, nothing changed.
olderProcessor:
    .ascii "copperstar: this program needs a 386 or later processor\r\n"
olderProcessorEnd:
inVirtualMode:
    .ascii "copperstar: the processor is in virtual-8086 mode (a memory manager is loaded); "
    .ascii "start DOS without it\r\n"
inVirtualModeEnd:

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
    // DOS enters with DS = ES = the program prefix, CS = SS = the image. Up to the processor
    // test below, only instructions of the 8086.
    movw %ds, %bx
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %bx, dosPrefixSegment
    movw %ax, dosImageSegment
    cld

    // An 8086 or 80186 keeps flags bits 12-15 set whatever is popped into them.
    pushf
    popw %bx
    movw %bx, %ax
    andb $0x0f, %ah
    pushw %ax
    popf
    pushf
    popw %ax
    andb $0xf0, %ah
    cmpb $0xf0, %ah
    je 1f
#if defined(COPPERSTAR_TEST_OLDER_PROCESSOR)
    jmp 1f
#endif
    // A 286 or later: in virtual-8086 mode (a 386's) the limits cannot be raised.
    smsw %ax
    testb $1, %al
    jnz 2f
    // In real mode a 286 keeps flags bits 12-14 (IO privilege, nested task) clear.
    movw %bx, %ax
    orb $0x70, %ah
    pushw %ax
    popf
    pushf
    popw %ax
    pushw %bx
    popf
    testb $0x70, %ah
    jnz 3f
1:  movw $olderProcessor, %dx
    movw $olderProcessorEnd - olderProcessor, %cx
    jmp refuse
2:  movw $inVirtualMode, %dx
    movw $inVirtualModeEnd - inVirtualMode, %cx
refuse:
    movw $2, %bx
    movb $0x40, %ah
    int $0x21
    movw $0x4c01, %ax
    int $0x21

3:  xorl %eax, %eax
    movw %cs, %ax
    shll $4, %eax
    addl $flatGdt, %eax
    movl %eax, flatGdtRegister + 2
    movw %cs, %ax
    cli
    movw %ax, %ss
    movl $stackTop, %esp
    xorw %ax, %ax
    movw %ax, %fs
    movw %ax, %gs
    sti
    calll dosFlatRealMode
    calll dosInstallFaultHandler

    calll dosMain
    calll dosRemoveFaultHandler
    movb $0x4c, %ah
    int $0x21

// Fault handlers for general protection (vector 0Dh) and the stack (0Ch, for accesses based on
// BP or SP): an access beyond a segment's limit after something (an interrupt handler of the
// system, a driver) left the limits at 64 KB again is taken back to flat real mode and made
// again. In real mode these vectors are also IRQ5's and IRQ4's: with that request in service,
// or when the same instruction faults again at once (a fault that larger limits do not cure),
// the previous handler is called instead. The timer entry forgets the last fault, so that an
// instruction that faults again much later is given flat mode again.
    .balign 4
savedFaultVectors: .long 0, 0     // 0Dh, 0Ch
lastFault: .long 0                // CS:IP of the last fault taken back

    .globl dosInstallFaultHandler, dosRemoveFaultHandler
dosInstallFaultHandler:
    pushfl
    pushl %eax
    pushw %fs
    pushw $0
    popw %fs
    cli
    movl %fs:0x0d * 4, %eax
    movl %eax, savedFaultVectors
    movl %fs:0x0c * 4, %eax
    movl %eax, savedFaultVectors + 4
    movw %cs, %ax
    shll $16, %eax
    movw $generalProtectionEntry, %ax
    movl %eax, %fs:0x0d * 4
    movw $stackFaultEntry, %ax
    movl %eax, %fs:0x0c * 4
    jmp 1f

dosRemoveFaultHandler:
    pushfl
    pushl %eax
    pushw %fs
    pushw $0
    popw %fs
    cli
    movl savedFaultVectors, %eax
    movl %eax, %fs:0x0d * 4
    movl savedFaultVectors + 4, %eax
    movl %eax, %fs:0x0c * 4
1:  popw %fs
    popl %eax
    popfl
    retl

generalProtectionEntry:
    pushl %eax
    movw $0x2000, %ax               // AH: the request's bit, AL: the slot of the saved vector
    jmp 2f
stackFaultEntry:
    pushl %eax
    movw $0x1004, %ax
2:  pushw %bx
    movw %ax, %bx
    movb $0x0b, %al                 // the interrupt controller's in-service register
    outb %al, $0x20
    inb $0x20, %al
    movb %al, %ah
    movb $0x0a, %al                 // back to its request register
    outb %al, $0x20
    testb %bh, %ah
    jnz 3f
    pushw %bp
    movw %sp, %bp
    movl 8(%bp), %eax               // IP, CS of the faulting instruction
    popw %bp
    cmpl %eax, %cs:lastFault
    je 3f
    movl %eax, %cs:lastFault
    popw %bx
    popl %eax
    calll dosFlatRealMode
    iret
3:  movb $0, %bh                    // to the previous handler, every register as it was
    movl %cs:savedFaultVectors(%bx), %eax
    popw %bx
    xchgl %eax, (%esp)
    lretw

// Flat real mode: the data segment registers DS, ES, FS, GS and SS are loaded with the flat
// descriptor in protected mode, then in real mode with their own values again: the 4 GB limits
// stay. Called at start-up, after every BIOS or DOS call, since a BIOS or a driver may leave
// the limits at 64 KB again (as a block move through protected mode does), and by the fault
// handlers above. Keeps every register and the flags.
    .globl dosFlatRealMode
dosFlatRealMode:
#if defined(COPPERSTAR_TEST_NO_FLAT_MODE)
    retl
#elif defined(COPPERSTAR_TEST_FLAT_MODE_ONCE)
    cmpb $0, %cs:flatModeSet
    je 6f
    retl
flatModeSet: .byte 0
6:  movb $1, %cs:flatModeSet
#endif
    pushfl
    pushl %eax
    pushl %ebx
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %ss, %bx
    cli
    lgdtl %cs:flatGdtRegister
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp 4f
4:  movw $8, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %fs
    movw %ax, %gs
    movw %ax, %ss
    movl %cr0, %eax
    andb $0xfe, %al
    movl %eax, %cr0
    jmp 5f
5:  movw %bx, %ss
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popl %ebx
    popl %eax
    popfl
    retl

// Interrupt entry: every register the compiled code may change is saved (the processor saved
// the flags), the program's segments and its interrupt stack are set up (the interrupt may
// come while DOS or the BIOS runs on a stack of its own), routine(context) of the slot runs,
// and everything is put back. Interrupts stay off throughout, so one stack serves both.
    .macro interruptEntry name, slot
    .globl \name
\name:
    .if \slot == 0
    movl $0, %cs:lastFault
    .endif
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
