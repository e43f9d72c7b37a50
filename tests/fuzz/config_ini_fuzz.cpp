// config.ini: read, rewrite, read again. What the rewrite saved must read back
// as what was read, and a second rewrite with nothing changed must leave the
// file as the first one wrote it.
#include <cstring>

#include "fuzz_util.h"
#include "host/config/config.h"

namespace {

// The name of the first setting that differs, or null.
const char* first_difference(const Config& a, const Config& b) {
#define FIELD(f)                                                                     \
  if (!(a.f == b.f)) {                                                               \
    fprintf(stderr, "config.ini: %s was %lld, is %lld\n", #f, (long long)a.f, (long long)b.f); \
    return #f;                                                                       \
  }
#define TEXT(f) \
  if (strcmp(a.f, b.f) != 0) return #f;
  FIELD(window_width) FIELD(window_height) FIELD(new_renderer) FIELD(ignore_aspect_ratio) FIELD(display_aspect)
  FIELD(fullscreen) FIELD(window_scale) FIELD(enable_audio) FIELD(linear_filtering) FIELD(output_method)
  FIELD(audio_freq) FIELD(audio_channels) FIELD(audio_samples) FIELD(autosave) FIELD(no_sprite_limits)
  FIELD(widescreen) FIELD(display_perf_in_title) FIELD(disable_frame_delay) FIELD(skip_launcher)
  FIELD(expose_coverage_mod) FIELD(coverage_capture) TEXT(player_name) TEXT(rewind_gesture) TEXT(launcher_gesture)
  FIELD(frame_blend) FIELD(vsync) FIELD(rewind_enabled) FIELD(rewind_depth) FIELD(rewind_interval) FIELD(run_ahead)
  TEXT(renderer) FIELD(volume) FIELD(enable_gamepad1) FIELD(enable_gamepad2) FIELD(source_p1) FIELD(source_p2)
  FIELD(gamepad_deadzone)
#undef FIELD
#undef TEXT
  if ((a.shader_path == nullptr) != (b.shader_path == nullptr)) return "shader_path";
  if (a.shader_path && strcmp(a.shader_path, b.shader_path) != 0) return "shader_path";
  return nullptr;
}

// A player's input source as the host takes it: the file's, or when the file
// names none, the one its EnableGamepad switch gives.
void take_effective_sources(Config* c) {
  if (!ConfigHasPlayerSource(0)) c->source_p1 = c->enable_gamepad1 ? 2 : 1;
  if (!ConfigHasPlayerSource(1)) c->source_p2 = c->enable_gamepad2 ? 2 : 0;
}

// A copy that keeps its own shader text (g_config's points into the file text
// that the next read frees).
struct SavedConfig {
  Config config;
  std::string shader;
  bool has_shader;
  explicit SavedConfig(const Config& c) : config(c), shader(c.shader_path ? c.shader_path : ""),
                                          has_shader(c.shader_path != nullptr) {
    config.shader_path = has_shader ? shader.c_str() : nullptr;
    config.memory_buffer = nullptr;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const std::string path = (fuzz::scratch() / "config.ini").string();
  fuzz::write_file(path, data, size);
  ConfigReset();
  ParseConfigFile(path.c_str());
  SavedConfig first(g_config);
  take_effective_sources(&first.config);
  // The writer saves what a setting left unset stands for: a scale of 0 as
  // 3, no renderer as "auto".
  if (first.config.window_scale == 0) first.config.window_scale = 3;
  if (!first.config.renderer[0]) snprintf(first.config.renderer, sizeof first.config.renderer, "auto");
  FUZZ_CHECK(first.config.volume >= 0 && first.config.volume <= 100);
  FUZZ_CHECK(first.config.source_p1 >= 0 && first.config.source_p1 <= 2);
  FUZZ_CHECK(first.config.source_p2 >= 0 && first.config.source_p2 <= 2);

  WriteConfigFile(path.c_str());
  const std::string written = fuzz::read_file(path);
  ConfigReset();
  ParseConfigFile(path.c_str());
  Config second = g_config;
  take_effective_sources(&second);
  const char* differs = first_difference(first.config, second);
  if (differs) fprintf(stderr, "config.ini: %s reads back otherwise after a rewrite\n", differs);
  FUZZ_CHECK(differs == nullptr);

  WriteConfigFile(path.c_str());
  FUZZ_CHECK(fuzz::read_file(path) == written);
  ConfigReset();
  return 0;
}
