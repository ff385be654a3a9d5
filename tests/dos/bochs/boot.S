// A boot floppy for the Bochs emulator that runs one MS-DOS executable without DOS: the boot
// sector loads the rest of this loader, the loader loads the executable that follows it on the
// floppy behind a program prefix of its own, supplies the few DOS services the executable uses
// and reports what happens through Bochs's port E9h, where every byte written appears on
// Bochs's output, from ESC < to ESC > (ESC is 1Bh):
//   the executable's standard output (DOS 09h, DOS 40h on handle 1) as it is, and events as
//   ESC and a letter:
//     ESC R / A / a / F / f      resize; a block allocated / refused; a block freed / a free of a
//                                block that is not one of the executable's
//     ESC 2 ... ESC .            bytes written to standard error
//     ESC ? hh                   an unknown DOS call (AH)
//     ESC S, 768 + 64,000 bytes  the colour table and the screen, a few times in mode 13h
//     ESC X s                    terminate with status s (one digit)
//     ESC V v                    vector v (8, 9, c or d) was left changed at the end
//     ESC K hhhhhh               the BIOS keyboard flags 40:17h, 40:18h, 40:96h at the end
//     ESC L n                    blocks still held at the end
//     ESC M hh                   the BIOS's video mode (40:49h) at the end
//     ESC Q tttt nnnn            the BIOS time of day (40:6Ch) advanced tttt ticks from the
//                                first to the last tick nnnn ticks later of the real-time
//                                clock's 8 Hz (both hex)
//     ESC W                      at a DOS call (09h, 40h, 4Ch) a push at SP = 0 did not wrap
//                                to the top of the stack segment (SS left a 32-bit stack)
//     ESC I n                    IRQ4 or IRQ5 (n), raised by the loader at the real-time
//                                clock's ticks 5 and 8 in mode 13h, reached the loader's handler
//     ESC G                      at DOS 4Ch, DS still had a limit over 64 KB
//     ESC H                      a DOS call of this loader changed the upper half of EBX, ECX,
//                                EDX, ESI, EDI or EBP (DOS keeps them; compiled code relies on it)
//     ESC C / ESC Z              DOS ended the program at a Ctrl+C (int 23h asked to) or at a
//                                critical error (int 24h answered "abort"); the end follows
//     ESC ! vv cccc:iiii         a processor fault (divide, invalid opcode, stack, general
//                                protection) at that address; the run ends there
// After the snapshots the loader types Shift-release and ESC through the keyboard controller.
// Before the run it marks left Shift and left Ctrl as held in the BIOS flags.
//
// Like a BIOS block move through protected mode, every DOS and video BIOS call here leaves the
// data segments with 64 KB limits, and so does every tick of the real-time clock, at any point
// of the program: a program that relies on larger limits must set them again, after its calls
// and when it faults.
//
// As DOS does, the loader puts vectors 23h and 24h back from the program prefix at the end; its
// own handlers there end the program (Ctrl+C: carry set, critical error: "abort").
//
// Configuration words at fixed offsets of the boot sector, patched by the test:
//   0x1f0: the top of the memory DOS hands out, in paragraphs.
//   0x1f2: the answer to the BIOS's display combination call (int 10h AX = 1A00h): 0 the
//          video BIOS's own, FFh none (an older BIOS leaves AL), else the display code in BL.
//   0x1f4: bit 0: Ctrl+C is waiting at every DOS 09h and 40h call (DOS checks for it there,
//          and calls int 23h); bit 1: each of these calls meets a critical error (int 24h).
    .code16
    .text
    .globl start
start:
    ljmp $0, $boot
boot:
    xorw %ax, %ax
    movw %ax, %ds
    movw %ax, %es
    cli
    movw %ax, %ss
    movw $0x7c00, %sp
    sti
    cld
    movb %dl, driveNumber
    // The loader's further sectors follow the boot sector on track 0.
    movw $0x0200 + loaderSectors - 1, %ax
    movw $0x7e00, %bx
    movw $0x0002, %cx
    xorb %dh, %dh
    int $0x13
    jc bootFailed
    jmp main
bootFailed:
    movb $'!', %al
    outb %al, $0xe9
    jmp shutdown

// Bochs ends when "Shutdown" is written to port 8900h.
shutdown:
    cli
    movb $0x1b, %al
    outb %al, $0xe9
    movb $'>', %al
    outb %al, $0xe9
    movw $0x8900, %dx
    movw $shutdownWord, %si
    movw $8, %cx
1:  movb %cs:(%si), %al
    outb %al, %dx
    incw %si
    loop 1b
2:  hlt
    jmp 2b
shutdownWord:
    .ascii "Shutdown"

driveNumber: .byte 0

    .org 0x1f0
memoryTop: .word 0x9f00
displayAnswer: .word 0
breakMode: .word 0
    .org 0x1fe
    .byte 0x55, 0xaa

// ---------------------------------------------------------------------------------------------
prefixSegment = 0x1000
bounceBuffer = 0x0600

putByte:    // AL to port E9h
    outb %al, $0xe9
    ret

putEvent:   // ESC, AL
    pushw %ax
    movb $0x1b, %al
    call putByte
    popw %ax
    jmp putByte

putHex:     // AL as two hex digits
    pushw %ax
    shrb $4, %al
    call putDigit
    popw %ax
    pushw %ax
    andb $15, %al
    call putDigit
    popw %ax
    ret
putDigit:
    addb $'0', %al
    cmpb $'9', %al
    jbe putByte
    addb $'a' - '9' - 1, %al
    jmp putByte

putHexWord: // AX as four hex digits
    xchgb %al, %ah
    call putHex
    xchgb %al, %ah
    jmp putHex

// Reads floppy sector AX (from 0) into the bounce buffer at 0:0600h.
readSector:
    pusha
    pushw %es
    movb $36, %cl
    divb %cl                // AL = cylinder, AH = sector within the cylinder
    movb %al, %ch
    movb %ah, %al
    xorb %ah, %ah
    movb $18, %cl
    divb %cl                // AL = head, AH = sector within the track
    movb %al, %dh
    movb %ah, %cl
    incb %cl
    movb %cs:driveNumber, %dl
    xorw %bx, %bx
    movw %bx, %es
    movw $bounceBuffer, %bx
    movw $0x0201, %ax
    int $0x13
    popw %es
    popa
    jc bootFailed
    ret

main:
    movb $'<', %al
    call putEvent
    // The executable's header: its first sector.
    movw $loaderSectors, %ax
    call readSector
    movw bounceBuffer + 4, %ax      // pages of 512 bytes
    movw %ax, fileSectors
    movw bounceBuffer + 8, %ax      // header paragraphs
    movw %ax, headerParagraphs
    movw bounceBuffer + 0x0e, %ax
    movw %ax, initialSs
    movw bounceBuffer + 0x10, %ax
    movw %ax, initialSp
    movw bounceBuffer + 0x14, %ax
    movw %ax, initialIp
    movw bounceBuffer + 0x16, %ax
    movw %ax, initialCs

    // The whole file, so that the image proper starts right after the 256-byte prefix.
    movw $prefixSegment + 16, %ax
    subw headerParagraphs, %ax
    movw %ax, %es
    xorw %bp, %bp
1:  movw $loaderSectors, %ax
    addw %bp, %ax
    call readSector
    movw $bounceBuffer, %si
    xorw %di, %di
    movw $256, %cx
    rep movsw
    movw %es, %ax
    addw $32, %ax
    movw %ax, %es
    incw %bp
    cmpw fileSectors, %bp
    jb 1b

    // The program prefix: INT 20h, the top of memory, an empty command tail.
    movw $prefixSegment, %ax
    movw %ax, %es
    xorw %di, %di
    xorw %ax, %ax
    movw $128, %cx
    rep stosw
    movw $0x20cd, %es:0
    movw memoryTop, %ax
    movw %ax, %es:2
    movw $0x0d00, %es:0x80
    movw $systemBreak, %es:0x0e
    movw $0, %es:0x10
    movw $systemCriticalError, %es:0x12
    movw $0, %es:0x14

    // Vectors: DOS, the video BIOS wrapper, the faults, the real-time clock.
    xorw %ax, %ax
    movw %ax, %es
    movl %es:0x08 * 4, %eax
    movl %eax, savedVector08
    movl %es:0x09 * 4, %eax
    movl %eax, savedVector09
    movl %es:0x10 * 4, %eax
    movl %eax, videoBios
    movw $vectorTable, %si
2:  lodsw
    cmpw $0xffff, %ax
    je 3f
    movw %ax, %di
    shlw $2, %di
    lodsw
    movw %ax, %es:(%di)
    movw $0, %es:2(%di)
    jmp 2b
3:
    // Left Shift and left Ctrl held before the run, as the BIOS records them.
    orb $0x06, %es:0x417
    orb $0x01, %es:0x418

    // The real-time clock's periodic interrupt at 8 Hz on IRQ8.
    cli
    movb $0x8a, %al
    outb %al, $0x70
    inb $0x71, %al
    andb $0xf0, %al
    orb $0x0d, %al
    movb %al, %ah
    movb $0x8a, %al
    outb %al, $0x70
    movb %ah, %al
    outb %al, $0x71
    movb $0x8b, %al
    outb %al, $0x70
    inb $0x71, %al
    orb $0x40, %al
    movb %al, %ah
    movb $0x8b, %al
    outb %al, $0x70
    movb %ah, %al
    outb %al, $0x71
    movb $0x0c, %al
    outb %al, $0x70
    inb $0x71, %al
    inb $0xa1, %al
    andb $0xfe, %al
    outb %al, $0xa1
    inb $0x21, %al
    andb $0xcb, %al                 // IRQ2 (the real-time clock's way), IRQ4 and IRQ5
    outb %al, $0x21

    // Into the program: DS = ES = the prefix, SS:SP and CS:IP from the header.
    movw $prefixSegment + 16, %ax
    movw %ax, %bx
    addw initialSs, %bx
    movw %bx, %ss
    movw initialSp, %sp
    addw initialCs, %ax
    pushw $0x0202
    pushw %ax
    pushw initialIp
    movw $prefixSegment, %ax
    movw %ax, %ds
    movw %ax, %es
    iret

vectorTable:
    .word 0x00, fault00, 0x06, fault06, 0x0c, fault0c, 0x0d, fault0d
    .word 0x21, dosCall, 0x10, videoCall, 0x70, clockTick
    .word 0x23, systemBreak, 0x24, systemCriticalError, 0xffff

fileSectors: .word 0
headerParagraphs: .word 0
initialSs: .word 0
initialSp: .word 0
initialIp: .word 0
initialCs: .word 0
savedVector08: .long 0
savedVector09: .long 0
videoBios: .long 0
nextFree: .word 0xffff      // no memory free until the program's block is cut
blockCount: .word 0
blocks: .fill 8, 2, 0       // segments of the blocks handed out; 0 once freed
clockTicks: .word 0         // ticks seen in mode 13h
allClockTicks: .word 0      // every tick of the real-time clock after the first
firstBiosTicks: .word 0     // the BIOS time of day at its first tick, and at its last
lastBiosTicks: .word 0
clockStarted: .byte 0
shotPending: .byte 0
shotsTaken: .byte 0

// ---------------------------------------------------------------------------------------------
// Faults: the vector and the address, then the end.
// Vectors 0Ch and 0Dh are also IRQ4's (the first serial port's) and IRQ5's (the second
// parallel port's): with that request in service, the interrupt is reported and its device
// quietened.
    .macro faultEntry vector, irqBit=0
fault\vector:
    .if \irqBit
    pushw %ax
    movb $0x0b, %al
    outb %al, $0x20
    inb $0x20, %al
    movb %al, %ah
    movb $0x0a, %al
    outb %al, $0x20
    testb $\irqBit, %ah
    jnz irq\vector
    popw %ax
    .endif
    pushw $0x\vector
    jmp fault
    .endm
    faultEntry 00
    faultEntry 06
    faultEntry 0c, 0x10
    faultEntry 0d, 0x20
irq0c:
    pushw %dx
    movw $0x3f9, %dx                // the serial port's interrupts off, its reason read
    movb $0, %al
    outb %al, %dx
    movw $0x3fa, %dx
    inb %dx, %al
    movb $'4', %ah
    jmp 1f
irq0d:
    pushw %dx
    movw $0x27a, %dx                // the parallel port's interrupt off
    movb $0x0c, %al
    outb %al, %dx
    movb $'5', %ah
1:  movb $'I', %al
    call putEvent
    movb %ah, %al
    call putByte
    movb $0x20, %al
    outb %al, $0x20
    popw %dx
    popw %ax
    iret
fault:
    cmpb $0, %cs:probingLimits
    je 1f
    movw %sp, %bp                   // the probe's access faulted: on after it
    movw $probeLimitsResume, 2(%bp)
    movw %cs, 4(%bp)
    addw $2, %sp
    iret
1:  movw %sp, %bp
    movb $'!', %al
    call putEvent
    movw (%bp), %ax
    call putHex
    movb $' ', %al
    call putByte
    movw 4(%bp), %ax
    call putHexWord
    movb $':', %al
    call putByte
    movw 2(%bp), %ax
    call putHexWord
    jmp shutdown

// Leaves DS, ES, FS, GS and SS with their values and 64 KB limits, as a BIOS block move may.
smallLimits:
    pushfl
    pushal
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %ss, %bx
    cli
    lgdtl %cs:smallGdtRegister
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp 1f
1:  movw $8, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %fs
    movw %ax, %gs
    movw %ax, %ss
    movl %cr0, %eax
    andb $0xfe, %al
    movl %eax, %cr0
    jmp 2f
2:  movw %bx, %ss
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    popfl
    ret
    .balign 8
smallGdt:
    .quad 0
    .word 0xffff, 0x0000
    .byte 0x00, 0x92, 0x00, 0x00
smallGdtRegister:
    .word 15
    .long smallGdt

videoCall:
    cmpw $0x1a00, %ax
    jne 1f
    cmpw $0, %cs:displayAnswer
    je 1f
    cmpb $0xff, %cs:displayAnswer
    je 2f
    movb $0x1a, %al
    movb %cs:displayAnswer, %bl
    movb $0, %bh
    jmp 2f
1:  pushf
    lcall *%cs:videoBios
2:  call smallLimits
    iret

// The system's own answers to Ctrl+C and to a critical error: end the program.
systemBreak:
    stc
    lretw
systemCriticalError:
    movb $2, %al
    iret

// At a DOS call, as DOS checks: a push at SS:SP = 8000h:0000h lands at 8000h:FFFEh where SS is
// a 16-bit stack, at 7000h:FFFEh where it is a 32-bit one.
probeStack:
    pushw %ax
    pushw %ds
    pushfw
    cli
    movw $0x8fff, %ax
    movw %ax, %ds
    movw $0, 0xe
    movw %ss, %cs:probeSs
    movl %esp, %cs:probeEsp
    movw $0x8000, %ax
    movw %ax, %ss
    movl $0, %esp
    pushw $0x5757
    movw %cs:probeSs, %ss
    movl %cs:probeEsp, %esp
    cmpw $0x5757, 0xe
    je 1f
    movb $'W', %al
    call putEvent
1:  popfw
    popw %ds
    popw %ax
    ret
// At the end: DS with a limit over 64 KB (an access at DS:10000h does not fault)?
probeLimits:
    pushl %ebx
    pushw %ax
    movb $1, %cs:probingLimits
    movl $0x10000, %ebx
    movb (%ebx), %al
    movb $'G', %al
    call putEvent
probeLimitsResume:
    movb $0, %cs:probingLimits
    popw %ax
    popl %ebx
    ret
probingLimits: .byte 0
probeSs: .word 0
probeEsp: .long 0

// What DOS does at a call that checks for Ctrl+C and may meet a critical error. Returns with
// carry set where the call is to fail.
breakAndErrors:
    testb $1, %cs:breakMode
    jz 2f
    // int 23h: back with iret (or retf 2), the call goes on; with retf and carry set, the end.
    pushw %es
    pushl %ebx
    xorw %bx, %bx
    movw %bx, %es
    movl %es:0x23 * 4, %ebx
    movl %ebx, %cs:handlerAddress
    popl %ebx
    popw %es
    movw %sp, %cs:breakSp
    pushf
    lcall *%cs:handlerAddress
    pushf                           // the flags the handler returned with
    popw %cs:handlerFlags
    cmpw %sp, %cs:breakSp
    je 2f
    addw $2, %sp                    // the flags that retf left
    testb $1, %cs:handlerFlags
    jz 2f
    movb $'C', %al
    call putEvent
    xorb %al, %al
    jmp dosTerminate
2:  testb $2, %cs:breakMode
    jz 4f
    // int 24h: a disk not ready, every answer allowed.
    pushw %ax
    pushw %di
    pushw %es
    pushl %ebx
    xorw %bx, %bx
    movw %bx, %es
    movl %es:0x24 * 4, %ebx
    movl %ebx, %cs:handlerAddress
    popl %ebx
    popw %es
    movw $0x3800, %ax
    movw $0x0002, %di
    pushf
    lcall *%cs:handlerAddress
    popw %di
    cmpb $2, %al
    je 3f
    cmpb $3, %al
    popw %ax
    jne 4f
    stc
    ret
3:  movb $'Z', %al
    call putEvent
    xorb %al, %al
    jmp dosTerminate
4:  clc
    ret
handlerAddress: .long 0
handlerFlags: .word 0
breakSp: .word 0

// This loader's DOS calls are 16-bit code that may use 32-bit registers, as DOS's never do: the
// upper halves of the registers a call does not return in are compared at its end with those
// at its start (BP is this frame's; EBP's upper half is the caller's).
saveUpperHalves:
    movl %ebx, %cs:upperHalves
    movl %ecx, %cs:upperHalves + 4
    movl %edx, %cs:upperHalves + 8
    movl %esi, %cs:upperHalves + 12
    movl %edi, %cs:upperHalves + 16
    movl %ebp, %cs:upperHalves + 20
    ret
checkUpperHalves:
    pushl %eax
    pushl %ebx
    movl %ebx, %eax
    xorl %cs:upperHalves, %eax
    movl %ecx, %ebx
    xorl %cs:upperHalves + 4, %ebx
    orl %ebx, %eax
    movl %edx, %ebx
    xorl %cs:upperHalves + 8, %ebx
    orl %ebx, %eax
    movl %esi, %ebx
    xorl %cs:upperHalves + 12, %ebx
    orl %ebx, %eax
    movl %edi, %ebx
    xorl %cs:upperHalves + 16, %ebx
    orl %ebx, %eax
    movl %ebp, %ebx
    xorl %cs:upperHalves + 20, %ebx
    orl %ebx, %eax
    shrl $16, %eax
    jz 1f
    movb $'H', %al
    call putEvent
1:  popl %ebx
    popl %eax
    ret
    .balign 4
upperHalves: .long 0, 0, 0, 0, 0, 0

// DOS: int 21h. The flags the caller gets back are those on the stack, carry set on failure.
dosCall:
    pushw %bp
    movw %sp, %bp
    call saveUpperHalves
    andw $0xfffe, 6(%bp)
    cmpb $0x4a, %ah
    je dosResize
    cmpb $0x48, %ah
    je dosAllocate
    cmpb $0x49, %ah
    je dosFree
    cmpb $0x09, %ah
    je dosPrint
    cmpb $0x40, %ah
    je dosWrite
    cmpb $0x4c, %ah
    je dosTerminate
    cmpb $0x25, %ah
    je dosSetVector
    pushw %ax
    movb $'?', %al
    call putEvent
    movb %ah, %al
    call putHex
    popw %ax
    movw $1, %ax
dosFailed:
    orw $1, 6(%bp)
dosDone:
    call checkUpperHalves
    call smallLimits
    popw %bp
    iret

dosResize:      // ES = block, BX = paragraphs
    pushw %ax
    movb $'R', %al
    call putEvent
    popw %ax
    movw %es, %ax
    cmpw $prefixSegment, %ax
    movw $9, %ax
    jne dosFailed
    movw %cs:memoryTop, %ax
    subw $prefixSegment, %ax
    cmpw %ax, %bx
    jbe 1f
    movw %ax, %bx
    movw $8, %ax
    jmp dosFailed
1:  cmpw $0, %cs:blockCount
    jne dosDone
    movw $prefixSegment, %ax
    addw %bx, %ax
    movw %ax, %cs:nextFree
    jmp dosDone

dosAllocate:    // BX = paragraphs
    movw %cs:memoryTop, %ax
    subw %cs:nextFree, %ax
    jae 1f
    xorw %ax, %ax
1:  cmpw %ax, %bx
    jbe 2f
    movw %ax, %bx
    movb $'a', %al
    call putEvent
    movw $8, %ax
    jmp dosFailed
2:  movb $'A', %al
    call putEvent
    pushw %si
    movw %cs:blockCount, %si
    addw %si, %si
    movw %cs:nextFree, %ax
    movw %ax, %cs:blocks(%si)
    incw %cs:blockCount
    addw %bx, %cs:nextFree
    popw %si
    jmp dosDone

dosFree:        // ES = block
    pushw %si
    pushw %cx
    movw %es, %ax
    xorw %si, %si
    movw %cs:blockCount, %cx
    jcxz 2f
1:  cmpw %ax, %cs:blocks(%si)
    je 3f
    addw $2, %si
    loop 1b
2:  popw %cx
    popw %si
    movb $'f', %al
    call putEvent
    movw $9, %ax
    jmp dosFailed
3:  movw $0, %cs:blocks(%si)
    popw %cx
    popw %si
    movb $'F', %al
    call putEvent
    jmp dosDone

dosSetVector:   // AL = vector, DS:DX
    pushw %es
    pushw %di
    xorw %di, %di
    movw %di, %es
    movb %al, %ah
    andw $0xff00, %ax
    shrw $6, %ax
    movw %ax, %di
    movw %dx, %es:(%di)
    movw %ds, %es:2(%di)
    popw %di
    popw %es
    jmp dosDone

dosPrint:       // DS:DX, up to '$'
    call probeStack
    call breakAndErrors
    movw $0x53, %ax             // failed at a critical error
    jc dosFailed
    pushw %si
    movw %dx, %si
1:  lodsb
    cmpb $'$', %al
    je 2f
    call putByte
    jmp 1b
2:  popw %si
    jmp dosDone

dosWrite:       // BX = handle, CX = count, DS:DX
    call probeStack
    call breakAndErrors
    jnc 4f
    movw $0x53, %ax
    jmp dosFailed
4:  pushw %si
    pushw %cx
    movw %dx, %si
    cmpw $2, %bx
    jne 1f
    movb $'2', %al
    call putEvent
1:  jcxz 2f
    lodsb
    call putByte
    loop 1b
2:  cmpw $2, %bx
    jne 3f
    movb $'.', %al
    call putEvent
3:  popw %cx
    popw %si
    movw %cx, %ax
    jmp dosDone

dosTerminate:   // AL = status
    call probeStack
    call probeLimits
    cli
    // 23h and 24h from the program prefix, as DOS does.
    pushw %ax
    pushw %ds
    movw $prefixSegment, %ax
    movw %ax, %ds
    xorw %ax, %ax
    movw %ax, %es
    movl 0x0e, %eax
    movl %eax, %es:0x23 * 4
    movl 0x12, %eax
    movl %eax, %es:0x24 * 4
    popw %ds
    popw %ax
    movb %al, %ah
    movb $'X', %al
    call putEvent
    movb %ah, %al
    call putDigit
    xorw %ax, %ax
    movw %ax, %es
    movl %es:0x08 * 4, %eax
    cmpl %cs:savedVector08, %eax
    je 1f
    movb $'V', %al
    call putEvent
    movb $'8', %al
    call putByte
1:  movl %es:0x09 * 4, %eax
    cmpl %cs:savedVector09, %eax
    je 2f
    movb $'V', %al
    call putEvent
    movb $'9', %al
    call putByte
2:  movl %es:0x0c * 4, %eax
    cmpl $fault0c, %eax
    je 6f
    movb $'V', %al
    call putEvent
    movb $'c', %al
    call putByte
6:  movl %es:0x0d * 4, %eax
    cmpl $fault0d, %eax
    je 7f
    movb $'V', %al
    call putEvent
    movb $'d', %al
    call putByte
7:  movb $'K', %al
    call putEvent
    movb %es:0x417, %al
    call putHex
    movb %es:0x418, %al
    call putHex
    movb %es:0x496, %al
    call putHex
    movb $'M', %al
    call putEvent
    movb %es:0x449, %al
    call putHex
    xorw %ax, %ax
    xorw %si, %si
    movw %cs:blockCount, %cx
    jcxz 4f
3:  cmpw $0, %cs:blocks(%si)
    je 5f
    incw %ax
5:  addw $2, %si
    loop 3b
4:  pushw %ax
    movb $'L', %al
    call putEvent
    popw %ax
    call putDigit
    movb $'Q', %al
    call putEvent
    movw %cs:lastBiosTicks, %ax
    subw %cs:firstBiosTicks, %ax
    call putHexWord
    movw %cs:allClockTicks, %ax
    call putHexWord
    jmp shutdown

// ---------------------------------------------------------------------------------------------
// The real-time clock at 8 Hz: in mode 13h, snapshots of the colour table and the screen at
// ticks 4, 7 and 10 (put off while the program is copying a frame to the screen, and the count
// of ticks held until the snapshot is taken, so that no event is lost), IRQ4 at tick 5 and IRQ5
// at tick 8, then Shift released and ESC, each typed through the keyboard controller.
clockTick:
    pushal
    pushw %ds
    pushw %es
    movw %sp, %bp
    movb $0x0c, %al
    outb %al, $0x70
    inb $0x71, %al
    movb $0x20, %al
    outb %al, $0xa0
    outb %al, $0x20
    xorw %ax, %ax
    movw %ax, %ds
    movw 0x46c, %ax
    movw %ax, %cs:lastBiosTicks
    cmpb $0, %cs:clockStarted
    jne 8f
    movb $1, %cs:clockStarted
    movw %ax, %cs:firstBiosTicks
    jmp 9f
8:  incw %cs:allClockTicks
9:
    cmpb $0x13, 0x449
    je 1f
    movw $0, %cs:clockTicks
    jmp clockDone
1:  cmpb $0, %cs:shotPending
    jne 2f                          // a screenshot waits: again, and the next event after it
    incw %cs:clockTicks
    movw %cs:clockTicks, %ax
    cmpw $4, %ax
    je 2f
    cmpw $7, %ax
    je 2f
    cmpw $10, %ax
    je 2f
    cmpw $5, %ax
    je raiseIrq4
    cmpw $8, %ax
    je raiseIrq5
    cmpw $12, %ax
    je releaseShift
    cmpw $13, %ax
    je pressEscape
    jmp clockDone
2:  // The interrupted instruction: a block move of double words (after its prefixes)?
    movb $1, %cs:shotPending
    movw 38(%bp), %ds           // CS, IP of the interrupted code
    movw 36(%bp), %si
    movw $4, %cx
3:  lodsb
    cmpb $0xa5, %al
    je clockDone
    cmpb $0x66, %al
    je 4f
    cmpb $0x67, %al
    je 4f
    cmpb $0xf3, %al
    je 4f
    cmpb $0x26, %al
    jne 5f
4:  loop 3b
5:  movb $0, %cs:shotPending
    movb $'S', %al
    call putEvent
    movw $0x3c7, %dx
    xorb %al, %al
    outb %al, %dx
    movw $0x3c9, %dx
    movw $768, %cx
6:  inb %dx, %al
    outb %al, $0xe9
    loop 6b
    movw $0xa000, %ax
    movw %ax, %ds
    xorw %si, %si
    movw $64000, %cx
    movw $0xe9, %dx
    rep outsb
    jmp clockDone
raiseIrq4:      // the serial port's transmitter is empty: IRQ4 as soon as it may interrupt
    movw $0x3fc, %dx
    movb $0x08, %al                 // OUT2: its interrupt line on
    outb %al, %dx
    movw $0x3f9, %dx
    movb $0x02, %al
    outb %al, %dx
    jmp clockDone
raiseIrq5:      // a byte to the printer, acknowledged with IRQ5
    movw $0x27a, %dx
    movb $0x1c, %al                 // interrupt on, not initialising, strobe off
    outb %al, %dx
    movb $0x1d, %al
    outb %al, %dx
    movb $0x1c, %al
    outb %al, %dx
    jmp clockDone
releaseShift:
    movb $0xaa, %ah
    jmp typeKey
pressEscape:
    movb $0x01, %ah
typeKey:        // AH as if from the keyboard
1:  inb $0x64, %al
    testb $2, %al
    jnz 1b
    movb $0xd2, %al
    outb %al, $0x64
2:  inb $0x64, %al
    testb $2, %al
    jnz 2b
    movb %ah, %al
    outb %al, $0x60
clockDone:
    call smallLimits
    popw %es
    popw %ds
    popal
    iret

loaderEnd:
loaderSectors = (loaderEnd - start + 511) / 512
