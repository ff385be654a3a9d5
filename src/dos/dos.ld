/* The DOS image: one segment base for code, data and stack. IP and SP are 16-bit, and the
   compiler addresses some globals with 16-bit displacements, so code, data, small constants
   and both stacks come first, inside 64 KB (the linker fails if a 16-bit reference does not
   reach); the large constant blocks and the far uninitialised data, reached only through
   32-bit offsets, come last. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(imageLayout)

SECTIONS
{
    . = 0;
    .layout : {
        KEEP(*(.layout))
    }
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .data : ALIGN(16) {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) .init_array))
        __init_array_end = .;
        *(.data .data.*)
    }
    .bss : ALIGN(16) {
        *(.bss .bss.* COMMON)
    }
    .rodata : ALIGN(16) {
        *(EXCLUDE_FILE(*/embedded/environmentMapBlock.o)
          .rodata .rodata.*)
    }
    .stack : ALIGN(16) {
        . += 1024;
        interruptStackTop = .;
        . += 4096;
        stackTop = .;
    }

    .blocks : ALIGN(16) {
        *(.rodata .rodata.*)
    }
    . = ALIGN(16);
    imageFileEnd = .;
    /* Uninitialised memory past the file, which DOS supplies but does not clear. */
    .farbss (NOLOAD) : ALIGN(16) {
        *(.farbss)
    }
    . = ALIGN(16);
    imageMemoryEnd = .;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}

ASSERT(stackTop <= 0x10000, "copperstar: code, data and stacks do not fit in the first 64 KB")
