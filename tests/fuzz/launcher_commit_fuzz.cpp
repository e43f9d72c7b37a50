// The launcher's commit path: config.ini is read, the launcher's settings
// block seeded from it and read over by the launcher's own file reader, some
// settings changed as a player changes them on the launcher's pages, the
// launcher's changed keys written and the block committed, which rewrites
// config.ini. Read back, each changed setting is what the player chose, every
// other setting is as the file had it, and every line that is not one of the
// writer's own settings is kept; with nothing changed (and nothing the host
// migrates) no byte of the file changes, and a CR LF file stays CR LF.
// A change that a later file sets again (config.local.ini, an included file)
// need not read back, but the launcher's save must then say so.
// Input: two bytes of changes (bit n: change setting n of kChanges), two
// bytes of value per change, then config.ini; a line ";local" in it starts
// config.local.ini beside it.
#include <unistd.h>

#include <filesystem>
#include <set>

#include "config_checks.h"
#include "host/startup/launcher_bridge.h"
#include "launcher/model/launcher_records.h"
#include "launcher/platform/files/launcher_settings_file.h"

namespace {

// A setting of the block, the values the launcher offers for it, and the
// Config fields it stands for.
struct Change {
  int32_t* (*field)(RecompLauncherCSettings*);
  int32_t first, last;
  std::set<std::string> config_fields;
};

#define FIELD_OF(member) [](RecompLauncherCSettings* s) { return &s->member; }
const Change kChanges[] = {
    {FIELD_OF(output_method), 0, 2, {"output_method"}},
    // The launcher's settings file takes scales 1-8, as its row offers them.
    {FIELD_OF(window_scale), 1, 8, {"window_scale"}},
    {FIELD_OF(fullscreen), 0, 2, {"fullscreen"}},
    {FIELD_OF(linear_filtering), 0, 1, {"linear_filtering"}},
    {FIELD_OF(enable_audio), 0, 1, {"enable_audio"}},
    // The host's rate field holds up to 65535; a larger choice leaves the rate
    // alone (the launcher bridge's own tests), so the changes stay within it.
    {FIELD_OF(audio_freq), 8000, 65535, {"audio_freq"}},
    {FIELD_OF(volume), 0, 100, {"volume"}},
    {FIELD_OF(source[0]), 0, 2, {"source_p1", "enable_gamepad1"}},
    {FIELD_OF(source[1]), 0, 2, {"source_p2", "enable_gamepad2"}},
    {FIELD_OF(deadzone[0]), 0, 100, {"gamepad_deadzone"}},
    {FIELD_OF(skip_launcher), 0, 1, {"skip_launcher"}},
    {FIELD_OF(frame_blend), 0, 1, {"frame_blend"}},
    {FIELD_OF(vsync), 1, 3, {"vsync"}},
};
#undef FIELD_OF

void seed(RecompLauncherCSettings* s, RecompLauncherCGameDesc* desc, const char* path) {
  LauncherSeed(s, desc, path, true);
}

}  // namespace

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  // No window, renderer or game: the block's renderer index is left alone.
  g_launcher_services = LauncherBridgeServices{};
  u32 mask = (u32)data[0] | (u32)data[1] << 8;
  size_t at = 2;
  const std::string path = (fuzz::scratch() / "config.ini").string();
  std::vector<int32_t> values;
  for (size_t i = 0; i < sizeof kChanges / sizeof kChanges[0]; i++) {
    if (!(mask >> i & 1)) continue;
    u32 pick = at + 2 <= size ? (u32)data[at] | (u32)data[at + 1] << 8 : 0;
    at = at + 2 <= size ? at + 2 : size;
    values.push_back(kChanges[i].first + (int32_t)(pick % (u32)(kChanges[i].last - kChanges[i].first + 1)));
  }
  std::string given((const char*)data + at, size - at);
  // The launcher and the host read config.local.ini in the working folder.
  static const bool in_scratch = chdir(fuzz::scratch().c_str()) == 0;
  FUZZ_CHECK(in_scratch);
  const std::string local_path = (fuzz::scratch() / "config.local.ini").string();
  const size_t marker = given.find("\n;local\n");
  const bool has_local = marker != std::string::npos;
  if (has_local) {
    const std::string local = given.substr(marker + 8);
    fuzz::write_file(local_path, local.data(), local.size());
    given.resize(marker + 1);
  } else {
    std::filesystem::remove(local_path);
  }
  fuzz::write_file(path, given.data(), given.size());
  auto host_reads = [&] {
    ConfigReset();
    ParseConfigFile(path.c_str());
    if (has_local) ParseConfigFile("config.local.ini");
  };

  host_reads();
  SavedConfig before(g_config);
  as_written(&before.config);
  RecompLauncherCSettings chosen;
  RecompLauncherCGameDesc desc;
  seed(&chosen, &desc, path.c_str());
  // As the launcher window opens: the file over the host's block.
  launcher_settings_load(&chosen, &desc);
  const RecompLauncherCSettings baseline = chosen;
  // The launcher shows one source per player and saves both of its forms from
  // it; what counts is the source the host takes (compared through
  // take_effective_sources), not the older EnableGamepad form beside it.
  std::set<std::string> changed = {"enable_gamepad1", "enable_gamepad2"};
  size_t v = 0;
  for (size_t i = 0; i < sizeof kChanges / sizeof kChanges[0]; i++) {
    if (!(mask >> i & 1)) continue;
    *kChanges[i].field(&chosen) = values[v++];
    changed.insert(kChanges[i].config_fields.begin(), kChanges[i].config_fields.end());
  }
  const bool saved = launcher_settings_save(&chosen, &baseline, &desc);
  // Nothing here keeps the file from being written.
  if (!saved) fprintf(stderr, "config.ini: the save failed: %s\n", launcher_settings_save_problem());
  FUZZ_CHECK(saved);
  // A change that will not be there at the next start is said: as not saved,
  // or as saved but overridden.
  const bool said = !saved || launcher_settings_save_note()[0];
  LauncherCommit(&chosen, path.c_str());
  const std::string written = fuzz::read_file(path);
  check_lines_kept(given, written);
  // A source no file names is shown as the pad switch gives it and taken
  // back as shown: that is no change either.
  const bool untouched = memcmp(&chosen, &baseline, sizeof chosen) == 0 && !ConfigDeadzoneMigrated() &&
                         !ConfigKeyMapMigrated();
  if (untouched && written != given) fprintf(stderr, "config.ini: an untouched launcher changed the file\n");
  FUZZ_CHECK(!untouched || written == given);
  // A file all in CR LF stays so: the lines the writers add or change take
  // its line end.
  auto all_crlf = [](const std::string& text) {
    for (size_t i = 0; i < text.size(); i++)
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    return true;
  };
  const bool crlf_given = given.find('\n') != std::string::npos && all_crlf(given);
  if (crlf_given && !all_crlf(written)) fprintf(stderr, "config.ini: a CR LF file came back with LF lines\n");
  FUZZ_CHECK(!crlf_given || all_crlf(written));

  host_reads();
  Config after = g_config;
  as_written(&after);
  const char* differs = first_difference(before.config, after, changed);
  if (differs) fprintf(stderr, "config.ini: %s, not changed in the launcher, reads back otherwise\n", differs);
  FUZZ_CHECK(differs == nullptr);
  RecompLauncherCSettings again;
  seed(&again, &desc, path.c_str());
  v = 0;
  for (size_t i = 0; i < sizeof kChanges / sizeof kChanges[0]; i++) {
    if (!(mask >> i & 1)) continue;
    int32_t want = values[v++], got = *kChanges[i].field(&again);
    if (got != want && !said)
      fprintf(stderr, "config.ini: setting %zu was set to %d, reads back %d, unreported\n", i, want, got);
    FUZZ_CHECK(got == want || said);
  }
  ConfigReset();
  return 0;
}
