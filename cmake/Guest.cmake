# Guest programs of our own (MIPS C and assembly) built with the Debian cross
# compiler, and the code generator run over them. Everything lands in the build
# tree. Without the cross tools the guest programs and their tests are skipped,
# except in CI, which must run them: there a missing tool stops the configure.

find_program(VANDREL_MIPS_CC mipsel-linux-gnu-gcc)
find_program(VANDREL_MIPS_OBJDUMP mipsel-linux-gnu-objdump)
find_program(VANDREL_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
find_program(VANDREL_QEMU_MIPSEL qemu-mipsel)

set(_missing_guest_tools)
foreach(tool VANDREL_MIPS_CC VANDREL_MIPS_OBJDUMP VANDREL_MIPS_OBJCOPY VANDREL_QEMU_MIPSEL)
  if(NOT ${tool})
    list(APPEND _missing_guest_tools ${tool})
  endif()
endforeach()
if(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true" AND _missing_guest_tools)
  message(FATAL_ERROR "vandrel: CI runs the guest-level tests, but ${_missing_guest_tools} was not found "
                      "(mipsel-linux-gnu-gcc, -objdump, -objcopy and qemu-mipsel: run scripts/install-deps.sh)")
endif()
if(VANDREL_MIPS_CC AND VANDREL_MIPS_OBJDUMP)
  set(VANDREL_HAVE_GUEST_TOOLS ON)
else()
  set(VANDREL_HAVE_GUEST_TOOLS OFF)
  message(STATUS "vandrel: no MIPS cross compiler; guest programs are not built")
endif()

set(VANDREL_GUEST_CFLAGS -march=r3000 -mabi=32 -mno-abicalls -fno-pic -G0 -msoft-float -ffreestanding -nostdlib
    -mno-check-zero-division -O2 -Wall -Wextra)

# vandrel_guest_program(<name> LINKER_SCRIPT <file> SOURCES <file>... [FLAGS <flag>...])
# Compiles the sources (C or assembly) and links them with our linker script into
# ${CMAKE_CURRENT_BINARY_DIR}/<name>.elf; the target guest_<name> builds it and
# its property VANDREL_ELF names the file.
function(vandrel_guest_program name)
  cmake_parse_arguments(ARG "" "LINKER_SCRIPT" "SOURCES;FLAGS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.objs)
  set(objs)
  foreach(src ${ARG_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(base ${src} NAME)
    set(obj ${dir}/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${VANDREL_MIPS_CC} ${VANDREL_GUEST_CFLAGS} ${ARG_FLAGS} -I${PROJECT_SOURCE_DIR}/guest
              -MD -MF ${obj}.dep -c ${abs} -o ${obj}
      DEPENDS ${abs}
      DEPFILE ${obj}.dep
      COMMENT "Guest ${name}: ${base}"
      VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  get_filename_component(lds ${ARG_LINKER_SCRIPT} ABSOLUTE)
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${VANDREL_MIPS_CC} ${VANDREL_GUEST_CFLAGS} ${ARG_FLAGS} -static -no-pie -Wl,--build-id=none -Wl,--no-warn-rwx-segments -T ${lds} -o ${elf} ${objs}
    DEPENDS ${objs} ${lds}
    COMMENT "Guest ${name}: link"
    VERBATIM)
  add_custom_target(guest_${name} ALL DEPENDS ${elf})
  set_target_properties(guest_${name} PROPERTIES VANDREL_ELF ${elf})
endfunction()

# vandrel_guest_exe(<name>): packs guest program <name> into a PS-X EXE with
# tools/exepack; property VANDREL_EXE of guest_<name> names the file.
function(vandrel_guest_exe name)
  get_target_property(elf guest_${name} VANDREL_ELF)
  set(exe ${CMAKE_CURRENT_BINARY_DIR}/${name}.exe)
  add_custom_command(OUTPUT ${exe}
    COMMAND exepack ${elf} ${exe}
    DEPENDS exepack ${elf}
    COMMENT "Guest ${name}: PS-X EXE"
    VERBATIM)
  add_custom_target(guest_${name}_exe ALL DEPENDS ${exe})
  set_target_properties(guest_${name} PROPERTIES VANDREL_EXE ${exe})
endfunction()

# vandrel_guest_rom(<name>): the 512 KiB ROM image of guest program <name>
# (bytes at their stored addresses from 0xBFC00000, zero-filled); property VANDREL_ROM of
# guest_<name> names the file.
function(vandrel_guest_rom name)
  get_target_property(elf guest_${name} VANDREL_ELF)
  set(rom ${CMAKE_CURRENT_BINARY_DIR}/${name}.rom)
  add_custom_command(OUTPUT ${rom}
    COMMAND ${VANDREL_MIPS_OBJCOPY} -O binary --gap-fill 0 ${elf} ${rom}
    COMMAND truncate -s 524288 ${rom}
    DEPENDS ${elf}
    COMMENT "Guest ${name}: ROM image"
    VERBATIM)
  add_custom_target(guest_${name}_rom ALL DEPENDS ${rom})
  set_target_properties(guest_${name} PROPERTIES VANDREL_ROM ${rom})
endfunction()

# vandrel_gencode(<name> ELF_TARGET <guest target> SIDE <file> OUT_VAR <var> [LOCKSTEP_HOOKS]
#                 [PARTS <n>] [TEST_ONLY])
# Runs tools/gencode over a guest program: the generated functions and the
# dispatch tables go to ${CMAKE_CURRENT_BINARY_DIR}/<name>_full.cpp and
# <name>_dispatch.cpp; <var> receives their paths. LOCKSTEP_HOOKS: every block
# calls the lockstep verifiers' leader hook (game form only).
# PARTS: the functions go to <n> sources <name>_full_0.cpp .. _<n-1>.cpp that
# compile in parallel: a large program's code in one source is the longest job
# of the build, and the build's parallelism waits on it.
# TEST_ONLY: code that only tests run and none measures the speed of, compiled
# at -Og: several times faster to compile than the shipped code's optimisation,
# and unlike -O0 with small stack frames (guest threads run on fibers).
function(vandrel_gencode name)
  cmake_parse_arguments(ARG "LOCKSTEP_HOOKS;TEST_ONLY" "ELF_TARGET;SIDE;OUT_VAR;PARTS" "" ${ARGN})
  get_target_property(elf ${ARG_ELF_TARGET} VANDREL_ELF)
  get_target_property(rom ${ARG_ELF_TARGET} VANDREL_ROM)
  set(gen_args)
  set(rom_deps)
  if(rom)
    set(gen_args --rom ${rom})
    set(rom_deps ${rom} ${ARG_ELF_TARGET}_rom)
  endif()
  if(ARG_LOCKSTEP_HOOKS)
    list(APPEND gen_args --lockstep-hooks)
  endif()
  get_filename_component(side ${ARG_SIDE} ABSOLUTE)
  set(full)
  if(ARG_PARTS)
    list(APPEND gen_args --parts ${ARG_PARTS})
    math(EXPR last "${ARG_PARTS} - 1")
    foreach(i RANGE ${last})
      list(APPEND full ${CMAKE_CURRENT_BINARY_DIR}/${name}_full_${i}.cpp)
    endforeach()
  else()
    set(full ${CMAKE_CURRENT_BINARY_DIR}/${name}_full.cpp)
  endif()
  set(disp ${CMAKE_CURRENT_BINARY_DIR}/${name}_dispatch.cpp)
  add_custom_command(OUTPUT ${full} ${disp}
    COMMAND gencode --elf ${elf} --side ${side} --name ${name} --out-dir ${CMAKE_CURRENT_BINARY_DIR} ${gen_args}
    DEPENDS gencode ${elf} ${side} ${ARG_ELF_TARGET} ${rom_deps}
    COMMENT "Generating code for ${name}"
    VERBATIM)
  if(ARG_TEST_ONLY)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
      set_source_files_properties(${full} ${disp} PROPERTIES COMPILE_OPTIONS "-Og")
    endif()
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Tail duplication gives each block's hot path its own copy of the code where
    # the timing routines' rare paths rejoin it, so a loop runs straight through.
    # The tracer takes the blocks in order of estimated frequency and by default
    # stops once 75% of the function's estimated work is covered. A large guest
    # function has many loops of about the same estimate, so its hottest loop
    # (often a poll of a word in RAM) could be left out, and each step there read
    # back from memory what the step before had just stored; 95% reaches it.
    set_source_files_properties(${full} PROPERTIES COMPILE_OPTIONS
      "-ftracer;--param=max-jump-thread-duplication-stmts=40;--param=tracer-dynamic-coverage=95")
  endif()
  set(${ARG_OUT_VAR} ${full} ${disp} PARENT_SCOPE)
endfunction()

# vandrel_guest_disc(<name> EXE_TARGET <guest target> EXE_NAME <file name on the disc>
#                    VOLUME_ID <id> OUT_DIR <dir> FILES <file>...
#                    [STREAMS <file name>=<raw sectors>...] [AUDIO <pcm>...] [DEPENDS <target>...])
# A disc of a guest program: a folder with the files and the program's PS-X
# EXE under EXE_NAME, made into <dir>/<name>.cue and <name>.bin (raw Mode 2
# sectors) and <name>.chd by tools/discmaker. A stream's file is written from
# its raw Mode 2 sectors (Form 1 and Form 2); each AUDIO file (16-bit stereo
# PCM at 44.1 kHz) becomes a CD audio track after the data track, in the same
# .bin. The target guest_<name>_disc builds them; its properties VANDREL_CUE
# and VANDREL_CHD name the images.
function(vandrel_guest_disc name)
  cmake_parse_arguments(ARG "" "EXE_TARGET;EXE_NAME;VOLUME_ID;OUT_DIR" "FILES;STREAMS;AUDIO;DEPENDS" ${ARGN})
  get_target_property(exe ${ARG_EXE_TARGET} VANDREL_EXE)
  set(stage ${ARG_OUT_DIR}/${name}.files)
  set(out ${ARG_OUT_DIR}/${name})
  set(copies)
  set(files)
  foreach(f ${ARG_FILES})
    get_filename_component(abs ${f} ABSOLUTE)
    get_filename_component(base ${f} NAME)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${abs} ${stage}/${base})
    list(APPEND files ${abs})
  endforeach()
  set(extra)
  foreach(s ${ARG_STREAMS})
    string(REGEX MATCH "=(.*)$" _ "${s}")
    list(APPEND extra --stream ${s})
    list(APPEND files ${CMAKE_MATCH_1})
  endforeach()
  if(ARG_AUDIO)
    list(APPEND extra --single-file)
    foreach(a ${ARG_AUDIO})
      list(APPEND extra --audio ${a})
      list(APPEND files ${a})
    endforeach()
  endif()
  # A fixed date in the file system keeps the images the same from build to build
  # (not 0: xorriso reads a date of 0 as no date and keeps the files' own).
  add_custom_command(OUTPUT ${out}.cue ${out}.bin ${out}.chd
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    ${copies}
    COMMAND ${CMAKE_COMMAND} -E copy ${exe} ${stage}/${ARG_EXE_NAME}
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=946684800 $<TARGET_FILE:vandrel_mkdisc> --out ${out}
            --from-dir ${stage} --volume-id ${ARG_VOLUME_ID} ${extra} --chd cdzl
    DEPENDS vandrel_mkdisc ${exe} ${ARG_EXE_TARGET}_exe ${files} ${ARG_DEPENDS}
    COMMENT "Guest ${name}: disc image"
    VERBATIM)
  add_custom_target(guest_${name}_disc ALL DEPENDS ${out}.cue ${out}.bin ${out}.chd)
  set_target_properties(guest_${name}_disc PROPERTIES VANDREL_CUE ${out}.cue VANDREL_CHD ${out}.chd)
endfunction()

# vandrel_overlay_shard(<name> ELF <file> ELF_TARGET <guest target> OUT_DIR <dir>
#                       [SIDE <file>] [FUNCTIONS <symbol>...])
# A compiled-overlay library of a guest code module, made the way the external
# recompiler makes them: tools/gencode's overlay form writes the C source and
# the ".ranges" manifest, and the host's gcc compiles the source into
# <dir>/<base>_<checksum>.so. FUNCTIONS takes only those functions of the
# program. The target guest_<name>_shard builds it.
find_program(VANDREL_HOST_GCC gcc)
function(vandrel_overlay_shard name)
  cmake_parse_arguments(ARG "" "ELF;ELF_TARGET;OUT_DIR;SIDE" "FUNCTIONS" ${ARGN})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_shard.stamp)
  set(gen_args)
  set(side_dep)
  if(ARG_SIDE)
    get_filename_component(side ${ARG_SIDE} ABSOLUTE)
    list(APPEND gen_args --side ${side})
    set(side_dep ${side})
  endif()
  if(ARG_FUNCTIONS)
    string(REPLACE ";" "," only "${ARG_FUNCTIONS}")
    list(APPEND gen_args --only ${only})
  endif()
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ARG_OUT_DIR}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUT_DIR}
    COMMAND gencode --elf ${ARG_ELF} --overlay --out-dir ${ARG_OUT_DIR} ${gen_args}
    COMMAND ${CMAKE_COMMAND} -DDIR=${ARG_OUT_DIR} -DCC=${VANDREL_HOST_GCC} -P ${PROJECT_SOURCE_DIR}/cmake/OverlayShard.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS gencode ${ARG_ELF} ${ARG_ELF_TARGET} ${side_dep} ${PROJECT_SOURCE_DIR}/cmake/OverlayShard.cmake
    COMMENT "Guest ${name}: compiled-overlay library"
    VERBATIM)
  add_custom_target(guest_${name}_shard ALL DEPENDS ${stamp})
endfunction()
