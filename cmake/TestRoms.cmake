# Test ROMs assembled from the .s files under tests/roms at build time.
set(VELMORA_TEST_ROM_DIR "${CMAKE_BINARY_DIR}/roms")

# Each tests/roms/[FOLDER/]NAME.s becomes ${VELMORA_TEST_ROM_DIR}/NAME.sfc (one
# flat folder of images, so names stay unique across folders): ca65 (65816),
# ld65 with our LoROM layout (HiROM for NAME_hirom.s), then snes-fixsum checks
# the header's map mode and ROM size against the image and writes the checksum.
find_program(CA65_EXECUTABLE ca65 REQUIRED)
find_program(LD65_EXECUTABLE ld65 REQUIRED)

set(_rom_src_dir "${CMAKE_SOURCE_DIR}/tests/roms")
set(_rom_obj_dir "${CMAKE_BINARY_DIR}/roms-obj")
file(MAKE_DIRECTORY "${VELMORA_TEST_ROM_DIR}" "${_rom_obj_dir}")

add_executable(snes-fixsum "${_rom_src_dir}/tools/snes_fixsum.cpp")

# Includes are found beside the program first, then at the top of tests/roms
# (the header, reset and render helpers every folder shares).
file(GLOB_RECURSE _rom_srcs CONFIGURE_DEPENDS "${_rom_src_dir}/*.s")
file(GLOB_RECURSE _rom_incs CONFIGURE_DEPENDS "${_rom_src_dir}/*.inc")
set(_rom_outputs)
set(_rom_names)
foreach(_src ${_rom_srcs})
  get_filename_component(_name "${_src}" NAME_WE)
  get_filename_component(_src_folder "${_src}" DIRECTORY)
  if(_name IN_LIST _rom_names)
    message(FATAL_ERROR "Two test ROM programs are named ${_name}.s; each image needs its own name")
  endif()
  list(APPEND _rom_names "${_name}")
  if(_name MATCHES "_hirom$")
    set(_layout hirom)
    set(_defs -D SNES_HIROM=1)
  else()
    set(_layout lorom)
    set(_defs)
  endif()
  set(_obj "${_rom_obj_dir}/${_name}.o")
  set(_raw "${_rom_obj_dir}/${_name}.unfixed.sfc")
  set(_out "${VELMORA_TEST_ROM_DIR}/${_name}.sfc")
  add_custom_command(OUTPUT "${_out}"
    COMMAND "${CA65_EXECUTABLE}" --cpu 65816 -I "${_src_folder}" -I "${_rom_src_dir}" ${_defs}
            -l "${_rom_obj_dir}/${_name}.lst" -o "${_obj}" "${_src}"
    COMMAND "${LD65_EXECUTABLE}" -C "${_rom_src_dir}/${_layout}.cfg"
            -m "${_rom_obj_dir}/${_name}.map" -o "${_raw}" "${_obj}"
    COMMAND snes-fixsum "${_raw}" "${_out}" ${_layout}
    DEPENDS "${_src}" "${_rom_src_dir}/${_layout}.cfg" ${_rom_incs} snes-fixsum
    COMMENT "Assembling test ROM ${_name}.sfc"
    VERBATIM)
  list(APPEND _rom_outputs "${_out}")
endforeach()
add_custom_target(test_roms ALL DEPENDS ${_rom_outputs})
