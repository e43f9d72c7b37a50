# The launcher's fonts, from Debian's font packages (scripts/setup.sh installs
# them), linked into "assets/fonts" beside a program under the names the
# launcher looks for. A font whose package is missing is left out; the
# launcher then goes on without it.
set(VELMORA_FONT_DIR "/usr/share/fonts" CACHE PATH "Where the system's font packages are installed")
set(_velmora_launcher_fonts
  "LatoLatin-Regular.ttf=truetype/lato/Lato-Regular.ttf"
  "NotoSansJP-Subset.ttf=opentype/noto/NotoSansCJK-Regular.ttc"
  "NotoSansSymbols2-Regular.ttf=truetype/noto/NotoSansSymbols2-Regular.ttf"
  # Debian has no OpenMoji; Symbola holds the same monochrome emoji ranges.
  "OpenMoji-black-glyf.ttf=truetype/ancient-scripts/Symbola_hint.ttf")

function(velmora_launcher_fonts dir)
  file(MAKE_DIRECTORY "${dir}/assets/fonts")
  foreach(_entry IN LISTS _velmora_launcher_fonts)
    string(REPLACE "=" ";" _pair "${_entry}")
    list(GET _pair 0 _name)
    list(GET _pair 1 _source)
    set(_link "${dir}/assets/fonts/${_name}")
    if(EXISTS "${VELMORA_FONT_DIR}/${_source}")
      file(CREATE_LINK "${VELMORA_FONT_DIR}/${_source}" "${_link}" SYMBOLIC)
    else()
      file(REMOVE "${_link}")
      message(STATUS "Launcher font ${_name}: ${VELMORA_FONT_DIR}/${_source} not installed; left out")
    endif()
  endforeach()
endfunction()

# The same fonts where their packages install them, handed to the launcher
# as "name=path|name=path|..." (VELMORA_SYSTEM_FONTS): a program that finds a
# font missing beside it (one copied out of the build folder) takes it from
# there.
function(velmora_launcher_font_fallbacks target)
  set(_pairs)
  foreach(_entry IN LISTS _velmora_launcher_fonts)
    string(REPLACE "=" ";" _pair "${_entry}")
    list(GET _pair 0 _name)
    list(GET _pair 1 _source)
    list(APPEND _pairs "${_name}=${VELMORA_FONT_DIR}/${_source}")
  endforeach()
  string(JOIN "|" _text ${_pairs})
  target_compile_definitions(${target} PRIVATE "VELMORA_SYSTEM_FONTS=\"${_text}\"")
endfunction()
