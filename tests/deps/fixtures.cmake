# Audio fixtures for the dependency tests, made at build time from one
# synthesised tone so that no binary media sits in the repository:
# 1 s, 44.1 kHz stereo, 440 Hz sine at -6 dB, then Ogg Vorbis, MP3 and FLAC.
find_program(SOX_EXECUTABLE sox REQUIRED)
find_program(OGGENC_EXECUTABLE oggenc REQUIRED)
find_program(LAME_EXECUTABLE lame REQUIRED)
find_program(FLAC_EXECUTABLE flac REQUIRED)

set(VELMORA_AUDIO_FIXTURE_DIR "${CMAKE_CURRENT_BINARY_DIR}/audio_fixtures")
file(MAKE_DIRECTORY "${VELMORA_AUDIO_FIXTURE_DIR}")
set(_d "${VELMORA_AUDIO_FIXTURE_DIR}")
add_custom_command(OUTPUT "${_d}/tone.wav"
  COMMAND "${SOX_EXECUTABLE}" -n -r 44100 -c 2 -b 16 "${_d}/tone.wav" synth 1.0 sine 440 gain -6
  VERBATIM)
add_custom_command(OUTPUT "${_d}/tone.ogg"
  COMMAND "${OGGENC_EXECUTABLE}" -Q -q 4 -o "${_d}/tone.ogg" "${_d}/tone.wav"
  DEPENDS "${_d}/tone.wav" VERBATIM)
add_custom_command(OUTPUT "${_d}/tone.mp3"
  COMMAND "${LAME_EXECUTABLE}" --quiet -b 128 "${_d}/tone.wav" "${_d}/tone.mp3"
  DEPENDS "${_d}/tone.wav" VERBATIM)
add_custom_command(OUTPUT "${_d}/tone.flac"
  COMMAND "${FLAC_EXECUTABLE}" --silent -f --no-preserve-modtime -o "${_d}/tone.flac" "${_d}/tone.wav"
  DEPENDS "${_d}/tone.wav" VERBATIM)
add_custom_target(deps_audio_fixtures
  DEPENDS "${_d}/tone.ogg" "${_d}/tone.mp3" "${_d}/tone.flac")
add_dependencies(test_deps deps_audio_fixtures)
target_compile_definitions(test_deps PRIVATE VELMORA_AUDIO_FIXTURE_DIR="${_d}")
