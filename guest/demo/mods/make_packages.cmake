# Builds the demo's mod packages (run with cmake -P by the build):
# demo-tint, demo-data, demo-clash, demo-wide, demo-skip and demo-fastload, their manifests filled in from the
# demo's symbol map, its executable and its disc, zipped with vandrel_modpack.
# Inputs: ELF, EXE, DISC (the demo's cue sheet), NM, MODPACK, SRC (this
# folder), OUT (build folder); with XDELTA3 (the VCDIFF encoder) also
# demo-disc, a derived disc image with the inverted logo.
cmake_minimum_required(VERSION 3.20)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "demo mods: '${ARGN}' failed (${rc}): ${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Little-endian word of the file at a byte offset, and bytes as "aa bb ..".
function(read_word file offset var)
  file(READ ${file} hex OFFSET ${offset} LIMIT 4 HEX)
  string(REGEX REPLACE "(..)(..)(..)(..)" "0x\\4\\3\\2\\1" word "${hex}")
  math(EXPR value "${word}" OUTPUT_FORMAT DECIMAL)
  set(${var} ${value} PARENT_SCOPE)
endfunction()
function(read_bytes file offset count var)
  file(READ ${file} hex OFFSET ${offset} LIMIT ${count} HEX)
  string(REGEX REPLACE "(..)" "\\1 " spaced "${hex}")
  string(STRIP "${spaced}" spaced)
  set(${var} "${spaced}" PARENT_SCOPE)
endfunction()

# The face colour table in the executable: its address from the symbol map,
# its stock bytes from the PS-X EXE (text loaded at the header's address,
# stored from file offset 0x800).
run(${NM} ${ELF})
# The last eight digits: nm may print the address sign-extended to 64 bits.
set(x8 "[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]")
if(NOT run_output MATCHES "(${x8}) [rR] k_face_tint\n")
  message(FATAL_ERROR "demo mods: k_face_tint is not in the symbol map of ${ELF}")
endif()
math(EXPR tint_address "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR tint_address_face1 "${tint_address} + 4" OUTPUT_FORMAT HEXADECIMAL)
read_word(${EXE} 24 load_address)
math(EXPR tint_offset "${tint_address} - ${load_address} + 2048")
read_bytes(${EXE} ${tint_offset} 4 TINT_FACE0)
math(EXPR face1_offset "${tint_offset} + 4")
read_bytes(${EXE} ${face1_offset} 4 TINT_FACE1)
set(TINT_ADDRESS ${tint_address})
set(TINT_ADDRESS_FACE1 ${tint_address_face1})

# The logo the demo reads from its disc.
run(${MODPACK} disc-file ${DISC} LOGO.TXT)
string(REGEX MATCH "disc_sha256=([0-9a-f]+)" _ "${run_output}")
set(DISC_SHA256 ${CMAKE_MATCH_1})
string(REGEX MATCH "offset=([0-9]+)" _ "${run_output}")
set(LOGO_OFFSET ${CMAKE_MATCH_1})
string(REGEX MATCH "size=([0-9]+)" _ "${run_output}")
set(stock_size ${CMAKE_MATCH_1})
string(REGEX MATCH "\nsha256=([0-9a-f]+)" _ "${run_output}")
set(STOCK_SHA256 ${CMAKE_MATCH_1})
file(SHA256 ${SRC}/data/logos/modded.txt MODDED_SHA256)
file(SHA256 ${SRC}/data/logos/inverse.txt INVERSE_SHA256)
foreach(logo modded inverse)
  file(SIZE ${SRC}/data/logos/${logo}.txt size)
  if(NOT size EQUAL stock_size)
    message(FATAL_ERROR "demo mods: ${logo}.txt must be as long as the logo on the disc (${stock_size} bytes)")
  endif()
endforeach()

# The packages.
foreach(package tint data clash wide skip fastload)
  set(folder ${OUT}/packages/demo-${package})
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  configure_file(${SRC}/${package}/manifest.toml.in ${folder}/manifest.toml @ONLY)
  if(EXISTS ${SRC}/${package}/logos)
    file(COPY ${SRC}/${package}/logos DESTINATION ${folder})
  endif()
  run(${MODPACK} zip ${folder} ${OUT}/demo-${package}.zip)
endforeach()

# The derived disc: the stock image with the inverted logo written over the
# stock one (the logo lies inside one sector; user data starts 24 bytes into
# each 2,352-byte sector), encoded as a delta against the stock image.
if(XDELTA3)
  file(READ ${DISC} disc_cue_text)
  string(REGEX MATCH "FILE \"([^\"]+)\"" _ "${disc_cue_text}")
  get_filename_component(disc_dir ${DISC} DIRECTORY)
  set(stock_image ${disc_dir}/${CMAKE_MATCH_1})
  math(EXPR logo_end "${LOGO_OFFSET} + ${stock_size} - 1")
  math(EXPR first_sector "${LOGO_OFFSET} / 2048")
  math(EXPR last_sector "${logo_end} / 2048")
  if(NOT first_sector EQUAL last_sector)
    message(FATAL_ERROR "demo mods: the logo crosses a sector boundary")
  endif()
  math(EXPR raw_position "${first_sector} * 2352 + 24 + ${LOGO_OFFSET} % 2048")
  set(work ${OUT}/derived)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  file(COPY_FILE ${stock_image} ${work}/demo-modded.bin)
  run(dd if=${SRC}/data/logos/inverse.txt of=${work}/demo-modded.bin bs=1 seek=${raw_position} conv=notrunc
      status=none)
  set(folder ${OUT}/packages/demo-disc)
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  run(${XDELTA3} -e -f -9 -s ${stock_image} ${work}/demo-modded.bin ${folder}/disc.vcdiff)
  file(SHA256 ${folder}/disc.vcdiff PATCH_SHA256)
  file(SHA256 ${work}/demo-modded.bin OUTPUT_SHA256)
  file(SIZE ${work}/demo-modded.bin OUTPUT_SIZE)
  configure_file(${SRC}/disc/manifest.toml.in ${folder}/manifest.toml @ONLY)
  run(${MODPACK} zip ${folder} ${OUT}/demo-disc.zip)
  file(REMOVE_RECURSE ${work})
endif()
