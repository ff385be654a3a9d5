// Start-up code and interrupt entry stubs of the DOS build (16-bit real mode).
//
// The image starts with a layout record that the header tool reads; the code follows. Code,
// the start-up variables below and both stacks lie in the first 64 KB of the image: IP and SP
// are 16-bit. The whole image, uninitialised data and stacks included, is in the file.
    .code16

    .section .layout, "a"
    .globl imageLayout
imageLayout:
    .ascii "CSTR"
    .long entry, stackTop, imageFileEnd, imageMemoryEnd

// The start-up code's variables and constants lie in the data, so that the code section holds
// instructions only (the build checks every one of them).
    .section .data.start, "aw"
    .globl dosImageSegment, dosPrefixSegment, dosInterruptTargets
dosImageSegment:  .word 0
dosPrefixSegment: .word 0
    .balign 4
dosInterruptTargets: .long 0, 0, 0, 0     // {routine, context} for vectors 08h and 09h
    .globl dosTimerTicks, dosSystemTimer, dosInTimer, dosPassTick
dosTimerTicks: .long 0                    // entries of the timer's stub
dosSystemTimer: .long 0                   // the system's timer vector, while the program's is in
dosInTimer: .byte 0                       // 1 from the timer's entry to its routine's end of interrupt
dosPassTick: .byte 0                      // set by it: the tick goes on to dosSystemTimer

// Refusals: one line on standard error, status 1, nothing changed.
olderProcessor:
    .ascii "copperstar: this program needs a 386 or later processor\r\n"
olderProcessorEnd:
// Two lines, each within 79 columns.
inVirtualMode:
    .ascii "copperstar: a memory manager is loaded (the processor is in virtual-8086 mode);\r\n"
    .ascii "boot without EMM386 or QEMM, or restart in MS-DOS mode, then run it again\r\n"
inVirtualModeEnd:
notVga:
    .ascii "copperstar: this program needs a colour VGA or MCGA display\r\n"
notVgaEnd:

// The descriptors of the segment limits: 08h the data segments' (base 0, 4 GB, writable),
// 10h the stack's (the same, but a 16-bit stack: SP, not ESP, as real mode expects), 18h the
// limits of real mode (64 KB, 16-bit), left for DOS at the end.
    .balign 8
flatGdt:
    .quad 0
    .word 0xffff, 0x0000
    .byte 0x00, 0x92, 0xcf, 0x00
    .word 0xffff, 0x0000
    .byte 0x00, 0x92, 0x8f, 0x00
    .word 0xffff, 0x0000
    .byte 0x00, 0x92, 0x00, 0x00
flatGdtRegister:
    .word 31
    .long 0

    .section .text.start, "ax"
entry:
    // DOS enters with DS = ES = the program prefix, CS = SS = the image. Up to atLeast286,
    // and in the refusal, only instructions of the 8086; up to processorChecked, of the 286.
    movw %ds, %bx
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %bx, dosPrefixSegment
    movw %ax, dosImageSegment
    cld
#if defined(COPPERSTAR_TEST_PLANT_8086)
    COPPERSTAR_TEST_PLANT_8086
#endif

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
#if !defined(COPPERSTAR_TEST_OLDER_PROCESSOR)
    jne atLeast286
#endif
olderRefusal:
    movw $olderProcessor, %dx
    movw $olderProcessorEnd - olderProcessor, %cx
refuse:                             // DX, CX: the line
    movw $2, %bx
    movb $0x40, %ah
    int $0x21
    movw $0x4c01, %ax
    int $0x21

atLeast286:
    // A 286 or later: in virtual-8086 mode (a 386's) the limits cannot be raised.
    smsw %ax
    testb $1, %al
    jnz 1f
#if defined(COPPERSTAR_TEST_VIRTUAL_MODE)
    jmp 1f
#endif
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
    jnz processorChecked
    jmp olderRefusal
1:  movw $inVirtualMode, %dx
    movw $inVirtualModeEnd - inVirtualMode, %cx
    jmp refuse

processorChecked:
#if defined(COPPERSTAR_ANY_DISPLAY)
    jmp 3f
#endif
    // The display: the BIOS's display combination (an EGA, CGA or monochrome BIOS does not
    // know the call and leaves AL) must name a VGA or an MCGA with a colour display, which has
    // mode 13h and its retrace bit at port 3DAh.
    movw $0x1a00, %ax
    pushl %ebp
    int $0x10
    popl %ebp
    cmpb $0x1a, %al
    jne 2f
    cmpb $0x08, %bl                 // VGA, colour display
    je 3f
    cmpb $0x0c, %bl                 // MCGA, colour display
    je 3f
2:  movw $notVga, %dx
    movw $notVgaEnd - notVga, %cx
    jmp refuse

    // Ctrl+C, Ctrl+Break and critical errors are the program's own for the whole run: DOS
    // never ends it inside one of its calls, with the vectors, the timer or the limits still
    // changed. DOS puts both vectors back from the program prefix when the program ends.
3:  movw $0x2523, %ax
    movw $breakHandler, %dx
    int $0x21
    movw $0x2524, %ax
    movw $criticalErrorHandler, %dx
    int $0x21

    xorl %eax, %eax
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
#if defined(COPPERSTAR_TEST_PLANT_386)
    COPPERSTAR_TEST_PLANT_386
#endif

    calll dosMain
    .globl dosExit
dosExit:                            // AL: the status
    calll dosRemoveFaultHandler
    calll dosRealModeLimits
    movb $0x4c, %ah
    int $0x21

// Ctrl+C and Ctrl+Break are ignored, as every key but ESC: DOS goes on with its call.
breakHandler:
    iret

// A critical error: "fail" (the call returns its error), or "ignore" where DOS does not offer
// it.
criticalErrorHandler:
    movb $3, %al
    testb $0x08, %ah
    jnz 1f
    movb $0, %al
1:  iret

// Fault handlers for general protection (vector 0Dh) and the stack (0Ch, for accesses based on
// BP or SP): an access beyond a segment's limit after something (an interrupt handler of the
// system, a driver) left the limits at 64 KB again is taken back to flat real mode and made
// again. In real mode these vectors are also IRQ5's and IRQ4's: with that request in service
// the previous handler is called instead. When the same instruction faults again at once, the
// fault is one that larger limits do not cure: the program ends, the machine given back
// (dosEndAfterFault). The timer entry forgets the last fault, so that an instruction that
// faults again much later is given flat mode again.
    .section .data.start
    .balign 4
savedFaultVectors: .long 0, 0     // 0Dh, 0Ch
lastFault: .long 0                // CS:IP of the last fault taken back
    .section .text.start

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
    cmpl $0, savedFaultVectors
    je 1f                           // never installed
    movl savedFaultVectors, %eax
    movl %eax, %fs:0x0d * 4
    movl savedFaultVectors + 4, %eax
    movl %eax, %fs:0x0c * 4
    movl $0, savedFaultVectors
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
    je 4f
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
4:  // The program's segments and its stack, whatever was running; nothing returns here.
    movw %cs, %bx
    movw %bx, %ds
    movw %bx, %es
    cli
    movw %bx, %ss
    movl $stackTop, %esp
    calll dosFlatRealMode
    sti
    cld
    pushl %eax
    calll dosEndAfterFault
    jmp dosExit

// Flat real mode: the data segment registers DS, ES, FS, GS and SS are loaded with the flat
// descriptors in protected mode, then in real mode with their own values again: the 4 GB limits
// stay (SS stays a 16-bit stack). Called at start-up, after every BIOS or DOS call, since a
// BIOS or a driver may leave the limits at 64 KB again (as a block move through protected mode
// does), and by the fault handlers above. dosRealModeLimits leaves the limits of real mode
// again, for the system, at the end. Both keep every register and the flags. The non-maskable
// interrupt is masked during the switch (in protected mode the vector table is not there).
    .globl dosFlatRealMode, dosRealModeLimits
dosRealModeLimits:
    pushfl
    pushl %eax
    pushl %ebx
    pushl %ecx
    movw $0x1818, %cx
    jmp 7f
dosFlatRealMode:
#if defined(COPPERSTAR_TEST_NO_FLAT_MODE)
    retl
#elif defined(COPPERSTAR_TEST_FLAT_MODE_ONCE)
    cmpb $0, %cs:flatModeSet
    je 6f
    retl
6:  movb $1, %cs:flatModeSet
#elif defined(COPPERSTAR_TEST_REPEATING_FAULT)
    // After the fifth call (the video mode set), a fault no limit cures.
    incb %cs:flatModeSet
    cmpb $6, %cs:flatModeSet
    jne 6f
    pushl %eax
    movl $0xfffffffe, %eax
    movl %ds:(%eax), %eax
    popl %eax
6:
#endif
    pushfl
    pushl %eax
    pushl %ebx
    pushl %ecx
    movw $0x0810, %cx               // CH: the data segments' descriptor, CL: the stack's
7:  pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %ss, %bx
    cli
    movb $0x8d, %al                 // NMI masked (and the clock's register D selected)
    outb %al, $0x70
    lgdtl %cs:flatGdtRegister
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp 4f
4:  movzbw %ch, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %fs
    movw %ax, %gs
    movb %cl, %al
    movw %ax, %ss
    movl %cr0, %eax
    andb $0xfe, %al
    movl %eax, %cr0
    jmp 5f
5:  movw %bx, %ss
    movb $0x0d, %al                 // NMI allowed again
    outb %al, $0x70
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popl %ecx
    popl %ebx
    popl %eax
    popfl
    retl

#if defined(COPPERSTAR_TEST_FLAT_MODE_ONCE) || defined(COPPERSTAR_TEST_REPEATING_FAULT)
    .section .data.start
flatModeSet: .byte 0
    .section .text.start
#endif

// Interrupt entry: every register the compiled code may change is saved (the processor saved
// the flags), the program's segments and its interrupt stack are set up (the interrupt may
// come while DOS or the BIOS runs on a stack of its own), routine(context) of the slot runs,
// and everything is put back. Interrupts stay off throughout, so one stack serves both. A
// timer tick that its routine passes on (dosPassTick) goes on to the system's handler with
// every register and the stack as the interrupt found them, as if the system's handler had
// been entered by the interrupt itself; that handler ends the interrupt and returns to the
// interrupted code (it may allow interrupts: the interrupt stack is free by then).
    .macro interruptEntry name, slot
    .globl \name
\name:
    .if \slot == 0
    movl $0, %cs:lastFault
    incl %cs:dosTimerTicks
    movb $1, %cs:dosInTimer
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
    .if \slot == 0
    movb $0, %cs:dosInTimer
    cmpb $0, %cs:dosPassTick
    je 1f
    movb $0, %cs:dosPassTick
    ljmpw *%cs:dosSystemTimer
1:
    .endif
    iret
    .endm

    interruptEntry dosTimerEntry, 0
    interruptEntry dosKeyboardEntry, 1

    .section .note.GNU-stack, "", @progbits
