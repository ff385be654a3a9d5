# The intro as an MS-DOS program: make dos builds build-dos/COPSTAR.EXE (and DOSCHECK.EXE, the
# checking program of the DOS tests) with Debian's clang and lld, from the same sources as the
# desktop program: 16-bit real-mode code with 32-bit offsets from one segment base.

DOS_PACKAGES := make clang lld g++ g++-multilib binutils python3
TEST_PACKAGES += clang lld g++-multilib binutils dosbox bochs bochs-x bochsbios vgabios

DOS_OUT := build-dos
DOS_OBJ := $(DOS_OUT)/obj
DOS_BUDGET := 12800
DOS_CXX := clang++
DOS_LD := ld.lld
DOS_OBJCOPY := objcopy
# Without the x87 (-mno-80387) any floating point becomes a call of a routine that no one
# supplies: the link fails. The linked code is checked instruction by instruction
# (tools/check_instructions.py): the 386's integer instructions only, the 8086's up to the
# processor test.
DOS_CXXFLAGS := --target=i386-pc-linux-gnu -m16 -march=i386 -std=c++20 -ffreestanding \
                -fno-exceptions -fno-rtti -fno-pic -fno-threadsafe-statics \
                -fno-asynchronous-unwind-tables -fno-stack-protector -mno-sse -mno-mmx \
                -msoft-float -DCOPPERSTAR_REAL_MODE -ffunction-sections -fdata-sections \
                -Wall -Wextra -Wpedantic -Isrc

# Small code everywhere, but the face walk, which runs for every face of every frame: at -O3
# it takes about 8,000 instructions a frame fewer (its corner loops unrolled), for about 600 bytes.
DOS_OPTIMIZE := -Os
$(DOS_OBJ)/src/pipeline/faces.o: DOS_OPTIMIZE := -O3

# The program's shared sources, as the desktop build lists them, but the headless machine.
dos_cmake_sources = $(shell sed -n '/^add_library($(1) /,/)/p' CMakeLists.txt | grep -o 'src/[a-z_/]*\.cpp')
DOS_SHARED_SOURCES := $(filter-out src/machine/headless.cpp, \
                      $(call dos_cmake_sources,copperstar-core) $(call dos_cmake_sources,copperstar-frame))
DOS_RUNTIME_SOURCES := src/dos/runtime.cpp
DOS_MACHINE_SOURCES := src/dos/dos_machine.cpp src/dos/main.cpp
# block:symbol[:--packed]; the title picture is carried packed and unpacked at start-up.
DOS_BLOCKS := mesh.bin:objectMeshBlock sphere.bin:environmentMapBlock \
              title.rix:titlePicturePacked:--packed palette.bin:paletteBlock
DOS_EMBEDDED := $(foreach b,$(DOS_BLOCKS),$(DOS_OUT)/embedded/$(word 2,$(subst :, ,$(b))).cpp)

dos_object = $(DOS_OBJ)/$(basename $(1)).o
DOS_PROGRAM_OBJECTS := $(DOS_OBJ)/start.o \
    $(foreach s,$(DOS_SHARED_SOURCES) $(DOS_RUNTIME_SOURCES) $(DOS_MACHINE_SOURCES) $(DOS_EMBEDDED),$(call dos_object,$(s)))
DOS_CHECK_OBJECTS := $(DOS_OBJ)/start-check.o $(call dos_object,$(DOS_RUNTIME_SOURCES)) \
    $(call dos_object,tests/dos/dos_check.cpp)

.PHONY: dos deps-dos clean-dos dos-test-files

deps-dos:
	@scripts/ensure-packages.sh $(DOS_PACKAGES)

dos: deps-dos
	@$(MAKE) --no-print-directory $(DOS_OUT)/COPSTAR.EXE $(DOS_OUT)/DOSCHECK.EXE

$(DOS_OUT)/tools/copperstar-embed: tools/embed.cpp tools/pack_runs.h
	@mkdir -p $(@D)
	g++ -std=c++20 -O2 -o $@ $(filter %.cpp,$^)

$(DOS_OUT)/tools/copperstar-mz: src/dos/mz_header.cpp
	@mkdir -p $(@D)
	g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -o $@ $<

define dos_embed_rule
$(DOS_OUT)/embedded/$(2).cpp: src/data/blocks/$(1) $(DOS_OUT)/tools/copperstar-embed
	@mkdir -p $$(@D)
	$(DOS_OUT)/tools/copperstar-embed $(3) $$< $$@ $(2)
endef
$(foreach b,$(DOS_BLOCKS),$(eval $(call dos_embed_rule,$(word 1,$(subst :, ,$(b))),$(word 2,$(subst :, ,$(b))),$(word 3,$(subst :, ,$(b))))))

$(DOS_OBJ)/start.o: src/dos/start.S
	@mkdir -p $(@D)
	$(DOS_CXX) --target=i386-pc-linux-gnu -m16 -c -o $@ $<

# The checking program looks at the machine whatever its display.
$(DOS_OBJ)/start-check.o: src/dos/start.S
	@mkdir -p $(@D)
	$(DOS_CXX) --target=i386-pc-linux-gnu -m16 -DCOPPERSTAR_ANY_DISPLAY -c -o $@ $<

$(DOS_OBJ)/%.o: %.cpp src/dos/dos.mk
	@mkdir -p $(@D)
	$(DOS_CXX) $(DOS_CXXFLAGS) $(DOS_OPTIMIZE) -MMD -MP -c -o $@ $<

$(DOS_OUT)/%.elf: src/dos/dos.ld
	$(DOS_LD) -m elf_i386 -T src/dos/dos.ld --gc-sections -o $@ $(filter %.o,$^)
	@python3 tools/check_instructions.py $@ || { rm -f $@; exit 1; }

$(DOS_OUT)/copstar.elf: $(DOS_PROGRAM_OBJECTS)
$(DOS_OUT)/doscheck.elf: $(DOS_CHECK_OBJECTS)

$(DOS_OUT)/%.bin: $(DOS_OUT)/%.elf
	$(DOS_OBJCOPY) -O binary $< $@

$(DOS_OUT)/COPSTAR.EXE: $(DOS_OUT)/copstar.bin $(DOS_OUT)/tools/copperstar-mz
	$(DOS_OUT)/tools/copperstar-mz $< $@ $(DOS_BUDGET)

$(DOS_OUT)/DOSCHECK.EXE: $(DOS_OUT)/doscheck.bin $(DOS_OUT)/tools/copperstar-mz
	$(DOS_OUT)/tools/copperstar-mz $< $@ $(DOS_BUDGET)

# What the DOS tests run besides the two programs: the boot floppy's loader for Bochs; two
# builds of the intro that must fault there, one without flat real mode and one that sets it
# up only once (not again after the system calls); one that takes any processor for one
# older than a 386, for the refusal (Bochs cannot be made a 286); one that takes it for one in
# virtual-8086 mode (under a memory manager); and one that meets a fault no limit cures once
# the video mode is set.
DOS_TEST_OUT := $(DOS_OUT)/test
DOS_OTHER_OBJECTS := $(filter-out $(DOS_OBJ)/start.o,$(DOS_PROGRAM_OBJECTS))
DOS_TEST_BUILDS := no-flat-mode flat-mode-once older-processor virtual-mode repeating-fault

dos-test-files: dos
	@$(MAKE) --no-print-directory $(DOS_TEST_OUT)/bochs-boot.bin \
	    $(DOS_TEST_BUILDS:%=$(DOS_TEST_OUT)/%.exe) $(DOS_TEST_OUT)/no-retrace.exe

$(DOS_TEST_OUT)/bochs-boot.bin: tests/dos/bochs/boot.S
	@mkdir -p $(@D)
	$(DOS_CXX) --target=i386-pc-linux-gnu -m16 -c -o $(DOS_TEST_OUT)/bochs-boot.o $<
	$(DOS_LD) -m elf_i386 -Ttext=0x7c00 -e start --oformat=binary -o $@ $(DOS_TEST_OUT)/bochs-boot.o

$(DOS_TEST_OUT)/start-%.o: src/dos/start.S
	@mkdir -p $(@D)
	$(DOS_CXX) --target=i386-pc-linux-gnu -m16 -DCOPPERSTAR_TEST_$(subst -,_,$(call dos_upper,$*)) -c -o $@ $<

dos_upper = $(shell echo '$(1)' | tr a-z A-Z)

$(DOS_TEST_BUILDS:%=$(DOS_TEST_OUT)/%.elf): $(DOS_TEST_OUT)/%.elf: $(DOS_TEST_OUT)/start-%.o \
        $(DOS_OTHER_OBJECTS) src/dos/dos.ld
	$(DOS_LD) -m elf_i386 -T src/dos/dos.ld --gc-sections -o $@ $(filter %.o,$^)

# And one whose retrace bit never changes (it reads a port nothing answers): the waits give up.
$(DOS_TEST_OUT)/dos_machine-no-retrace.o: src/dos/dos_machine.cpp src/dos/dos.mk
	@mkdir -p $(@D)
	$(DOS_CXX) $(DOS_CXXFLAGS) $(DOS_OPTIMIZE) -DCOPPERSTAR_TEST_NO_RETRACE -c -o $@ $<

$(DOS_TEST_OUT)/no-retrace.elf: $(DOS_OBJ)/start.o $(DOS_TEST_OUT)/dos_machine-no-retrace.o \
        $(filter-out $(DOS_OBJ)/src/dos/dos_machine.o,$(DOS_OTHER_OBJECTS)) src/dos/dos.ld
	$(DOS_LD) -m elf_i386 -T src/dos/dos.ld --gc-sections -o $@ $(filter %.o,$^)

$(DOS_TEST_OUT)/%.exe: $(DOS_TEST_OUT)/%.bin $(DOS_OUT)/tools/copperstar-mz
	$(DOS_OUT)/tools/copperstar-mz $< $@ $(DOS_BUDGET) > /dev/null

# A measuring build of the intro (make dos-frame-times): the same program, with the time of each
# frame's work counted by the timer and printed after COPSTAR /BENCH's line.
DOS_TIMES_OUT := $(DOS_OUT)/frame-times
.PHONY: dos-frame-times-build
dos-frame-times-build: dos
	@$(MAKE) --no-print-directory $(DOS_TIMES_OUT)/COPSTAR.EXE

$(DOS_TIMES_OUT)/%.o: src/dos/%.cpp src/dos/dos.mk
	@mkdir -p $(@D)
	$(DOS_CXX) $(DOS_CXXFLAGS) $(DOS_OPTIMIZE) -DCOPPERSTAR_FRAME_TIMES -c -o $@ $<

$(DOS_TIMES_OUT)/copstar.elf: $(DOS_OBJ)/start.o $(DOS_TIMES_OUT)/dos_machine.o \
        $(DOS_TIMES_OUT)/main.o src/dos/dos.ld \
        $(filter-out $(DOS_OBJ)/src/dos/dos_machine.o $(DOS_OBJ)/src/dos/main.o,$(DOS_OTHER_OBJECTS))
	$(DOS_LD) -m elf_i386 -T src/dos/dos.ld --gc-sections -o $@ $(filter %.o,$^)

$(DOS_TIMES_OUT)/COPSTAR.EXE: $(DOS_TIMES_OUT)/copstar.bin $(DOS_OUT)/tools/copperstar-mz
	$(DOS_OUT)/tools/copperstar-mz $< $@ $(DOS_BUDGET) > /dev/null

clean-dos:
	rm -rf $(DOS_OUT)

-include $(shell find $(DOS_OBJ) -name '*.d' 2>/dev/null)

# The compiler's flags for the DOS code, for the test of the instruction check.
.PHONY: dos-flags
dos-flags:
	@echo $(DOS_CXXFLAGS) $(DOS_OPTIMIZE)
