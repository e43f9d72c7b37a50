// GLSL shader presets and shader sources, as far as they are read before GL
// is touched. The input is read as a preset: every pass's scales are in range
// and give pass sizes in range. It is also written as a shader under two
// names its text can include (itself among them) and read with its includes:
// the source stays within its bound, and a refused read gives none.
#include <cmath>
#include <vector>

#include "fuzz_util.h"
#include "host/present/glsl_shader.h"

namespace {

void read_as_preset(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back(0);
  GlslPresetDesc preset;
  if (!GlslParsePreset("fuzz.glslp", text.data(), &preset)) {
    FUZZ_CHECK(preset.passes.empty());
    return;
  }
  FUZZ_CHECK(!preset.passes.empty() && preset.passes.size() <= kGlslMaxPasses);
  FUZZ_CHECK(preset.textures.size() <= kGlslMaxTextures);
  const int views[][2] = {{1, 1}, {256, 224}, {3840, 2160}, {65535, 65535}, {2147483647, 2147483647}};
  for (size_t i = 0; i < preset.passes.size(); i++) {
    const GlslPassDesc& p = preset.passes[i];
    for (float s : {p.scale_x, p.scale_y}) FUZZ_CHECK(std::isfinite(s) && s > 0 && s <= (float)kGlslMaxPassSize);
    for (const auto& v : views) {
      int w = -1, h = -1;
      GlslPassOutputSize(p, i + 1 == preset.passes.size(), v[0], v[1], v[0], v[1], &w, &h);
      FUZZ_CHECK(w >= 0 && w <= kGlslMaxPassSize && h >= 0 && h <= kGlslMaxPassSize);
    }
  }
}

void read_as_shader(const uint8_t* data, size_t size) {
  const std::filesystem::path dir = fuzz::scratch();
  fuzz::write_file(dir / "shader.glsl", data, size);
  fuzz::write_file(dir / "inc.glsl", data, size);
  GlslPresetDesc preset;
  std::string source;
  bool ok = GlslReadShaderSource((dir / "shader.glsl").c_str(), &preset, &source);
  FUZZ_CHECK(source.size() <= kGlslMaxSourceBytes);
  FUZZ_CHECK(preset.parameters.size() <= kGlslMaxParameters);
  if (!ok) {
    FUZZ_CHECK(source.empty());
    return;
  }
  std::string version, defines;
  size_t body = 0;
  GlslStagePrologue(source, true, &version, &defines, &body);
  FUZZ_CHECK(body <= source.size() && !version.empty() && version.back() == '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 262144) return 0;
  read_as_preset(data, size);
  read_as_shader(data, size);
  return 0;
}
