# Third-party packages. SDL3 and Dear ImGui come from the prefix that
# scripts/setup.sh builds; everything else is a Debian package.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(GTest CONFIG REQUIRED)
find_package(benchmark CONFIG REQUIRED)
include(GoogleTest)

# SDL3 and Dear ImGui: CMAKE_PREFIX_PATH="$(scripts/setup.sh --print-prefix)".
find_package(SDL3 3.2.10 CONFIG REQUIRED COMPONENTS SDL3-shared)   # SDL3::SDL3
find_package(imgui 1.92.2 CONFIG REQUIRED)                         # imgui::imgui

# Debian's libstb holds the compiled stb code; its stb_vorbis.h would also
# compile the decoder into every includer unless told it is header-only.
pkg_check_modules(STB IMPORTED_TARGET REQUIRED stb)
set_property(TARGET PkgConfig::STB APPEND PROPERTY
  INTERFACE_COMPILE_DEFINITIONS STB_VORBIS_HEADER_ONLY)
pkg_check_modules(MPG123 IMPORTED_TARGET REQUIRED libmpg123)
pkg_check_modules(FLAC IMPORTED_TARGET REQUIRED flac)
pkg_check_modules(VORBISFILE IMPORTED_TARGET REQUIRED vorbisfile)
pkg_check_modules(EPOXY IMPORTED_TARGET REQUIRED epoxy)
pkg_check_modules(FREETYPE2 IMPORTED_TARGET REQUIRED freetype2)
pkg_check_modules(HARFBUZZ IMPORTED_TARGET REQUIRED harfbuzz)
