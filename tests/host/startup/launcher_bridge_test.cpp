#include <gtest/gtest.h>

#include <SDL3/SDL_scancode.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "game/desktop_game_host.h"
#include "host/loop/commands.h"
#include "host/config/config.h"
#include "host/startup/desktop_host.h"
#include "host/input/input.h"
#include "host/input/keybinds.h"
#include "host/startup/launcher_bridge.h"
#include "host/loop/main_loop.h"
#include "host/overlays/osd.h"
#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_records.h"
#include "launcher/platform/files/launcher_settings_file.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "runtime/core/bridge/dispatch.h"
#include "tests/host/test_files.h"
#include "tests/child_limit.h"

using std::string;

namespace {

// The launcher stand-in: edits the settings block and returns the set code.
struct FakeLauncher {
  int code = kLauncherLaunch;
  void (*edit)(RecompLauncherCSettings*) = nullptr;
  // Empty means that no ROM was chosen, and the running game is then kept.
  string rom;
  int runs = 0;
  // This is a member-by-member copy, so its pointers still lead to data of the caller and are of
  // use just as long as that lives.
  RecompLauncherCGameDesc seen{};
  // The arguments of the preserve calls in order, so a test can check that the setting is switched
  // on and off again.
  std::vector<int> preserve;
};
FakeLauncher fake;

// Takes the place of the launcher window: it records the call, applies the test's edit to the
// block as a player would, and hands back the chosen ROM and result code.
uint32_t FakeRun(const char*, RecompLauncherCSettings* s, const RecompLauncherCGameDesc* d, const char* directory,
                 const char*, char* rom_out, size_t size) {
  fake.runs++;
  fake.seen = *d;
  EXPECT_STREQ(directory, ".");
  if (fake.edit) fake.edit(s);
  snprintf(rom_out, size, "%s", fake.rom.c_str());
  return fake.code;
}

int scale_calls, snapshot_calls;
// Just an address to compare with, not a provider object; nothing may be called through it.
const RecompLauncherCModProvider* const kProvider = reinterpret_cast<const RecompLauncherCModProvider*>(&fake);
bool snapshot_ok;

class LauncherBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigReset();
    // The working directory has to change before config.ini is parsed, because that path is
    // relative.
    cwd = std::make_unique<ScopedCwd>(dir.path);
    platform_exe_path_override(dir.Path("brazenwing").c_str());
    // These values are the baseline of the tests below: a rate of 32040, a volume of 80, and both
    // players' sources named, so neither is derived from the gamepad switches.
    dir.Write("config.ini",
              "[Graphics]\nWindowScale = 2\n[Sound]\nAudioFreq = 32040\nVolume = 80\n[Controller]\nSourceP1 = 2\nSourceP2 = 2\n");
    ParseConfigFile("config.ini");
    game = DesktopGameHost{};
    game.display_name = "Brazenwing";
    game.region = "USA";
    game.sram_path = "saves/save.srm";
    game.rewind_keys = 1;
    game.display_aspect_option = 1;
    game.shader_option = 1;
    game.in_game_launcher = 1;
    game.mods_provider = [] { return kProvider; };
    g_game = &game;
    // The contents matter more than the name: one test offers a file of other bytes and then a
    // copy of these under another name.
    rom = dir.Write("game.sfc", string(1024, 'a'));
    // Points into the fixture's string, so TearDown has to clear it before the string goes away.
    g_rom_path = rom.c_str();
    g_active_config_file = nullptr;
    g_relaunch = HostRelaunch{};
    g_current_window_scale = 2;
    g_input_state = g_pad_buttons = 0;
    g_overlay_release_mask = 0;
    g_reset_clock = 0;
    fake = FakeLauncher{};
    scale_calls = snapshot_calls = 0;
    snapshot_ok = true;
    saved_services = g_launcher_services;
    g_launcher_services.run_window = FakeRun;
    g_launcher_services.set_preserve_sdl = [](int p) { fake.preserve.push_back(p); };
    // Counts the request and, unless the test wants a failure, creates an empty file, enough for
    // checks that the resume state exists. The folder must already be there, or fopen returns
    // null.
    g_launcher_services.save_snapshot = [](const char* path) {
      snapshot_calls++;
      if (snapshot_ok) fclose(fopen(path, "wb"));
      return snapshot_ok;
    };
    saved_commands = g_command_services;
    g_command_services = {};
    g_command_services.change_window_scale = [](int) { scale_calls++; };
  }
  void TearDown() override {
    g_launcher_services = saved_services;
    g_command_services = saved_commands;
    platform_exe_path_override(nullptr);
    g_game = nullptr;
    g_rom_path = nullptr;
    // Leaves the temporary folder before the dir member, which is destroyed after TearDown, goes
    // away.
    cwd.reset();
    ConfigReset();
  }
  // Runs the in-game launcher; returns whether the game keeps running.
  bool Run(const char** reason) {
    bool running = true;
    *reason = "loop ended";
    ::testing::internal::CaptureStdout();
    // The mask of held buttons that this returns is ignored here; the test about held buttons
    // calls the function directly.
    RunInGameLauncher(&running, reason);
    ::testing::internal::GetCapturedStdout();
    return running;
  }

  TempDir dir;
  std::unique_ptr<ScopedCwd> cwd;
  DesktopGameHost game;
  string rom;
  LauncherBridgeServices saved_services;
  HostCommandServices saved_commands;
};

// Seeds a block from known settings and commits it unedited: the fields compared at the end must
// come back with the same values, even those that the block stores in another form.
TEST(LauncherRecords, SeedCommitRoundTrip) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  ConfigReset();
  dir.Write("config.ini", "[Graphics]\nWindowScale = 0\n");
  ParseConfigFile("config.ini");
  DesktopGameHost game;
  game.display_name = "Brazenwing";
  game.rewind_keys = 1;
  game.display_aspect_option = 1;
  g_game = &game;
  Config& c = g_config;
  c.output_method = kOutputMethod_OpenGL;
  c.fullscreen = 1;
  c.ignore_aspect_ratio = true;
  c.display_aspect = 2;
  c.audio_freq = 48000;
  c.volume = 55;
  c.gamepad_deadzone = 3277;
  c.enable_gamepad1 = true;
  c.enable_gamepad2 = false;
  c.frame_blend = true;
  c.run_ahead = 2;
  c.rewind_depth = 150;
  c.rewind_interval = 4;
  // Taken before the seed and the commit, as the reference for the comparison at the end.
  Config before = c;

  static RecompLauncherCSettings s;
  static RecompLauncherCGameDesc d;
  LauncherSeed(&s, &d, "config.ini", false);
  EXPECT_EQ(s.window_scale, 2);  // 0 shows as 2
  EXPECT_EQ(s.output_method, 2);
  EXPECT_EQ(s.display_aspect, 2);
  // The dead zone is shown in percent of 32767, and 3277 is 10 percent of it. Both players show
  // the one configured value.
  EXPECT_EQ(s.deadzone[0], 10);
  EXPECT_EQ(s.deadzone[1], 10);
  EXPECT_EQ(s.source[0], 2);  // no SourceP1 named: gamepad enabled + 1
  // With no SourceP2 named, the switched-off second gamepad gives source 0.
  EXPECT_EQ(s.source[1], 0);
  EXPECT_EQ(s.vsync, 1);
  EXPECT_EQ(s.rewind_depth, 150);
  EXPECT_EQ(s.msu1_enabled, 0);
  EXPECT_STREQ(d.system_label, "SUPER NINTENDO");
  EXPECT_STREQ(d.media_label, "ROM");
  EXPECT_STREQ(d.title, "Brazenwing");
  EXPECT_EQ(d.player_count, 1);
  EXPECT_EQ(d.aspect_option_count, 3);
  EXPECT_STREQ(d.aspect_options[1], "8:7 (Square pixels)");
  EXPECT_STREQ(d.aspect_title, "Display aspect");
  EXPECT_EQ(d.rewind_offered, 1);
  EXPECT_EQ(d.display_aspect_offered, 1);

  LauncherCommit(&s, "config.ini");
  c.window_scale = before.window_scale;  // the one setting shown differently
  EXPECT_EQ(c.window_scale, 0);
  // The values are widened to long so that switches, bytes and integers fit one table and a
  // mismatch is reported by name.
  struct {
    const char* name;
    long got, want;
  } fields[] = {
      {"output_method", c.output_method, before.output_method},
      {"fullscreen", c.fullscreen, before.fullscreen},
      {"ignore_aspect_ratio", c.ignore_aspect_ratio, before.ignore_aspect_ratio},
      {"display_aspect", c.display_aspect, before.display_aspect},
      {"audio_freq", c.audio_freq, before.audio_freq},
      {"volume", c.volume, before.volume},
      {"gamepad_deadzone", c.gamepad_deadzone, before.gamepad_deadzone},
      {"enable_gamepad1", c.enable_gamepad1, before.enable_gamepad1},
      {"enable_gamepad2", c.enable_gamepad2, before.enable_gamepad2},
      {"frame_blend", c.frame_blend, before.frame_blend},
      {"run_ahead", c.run_ahead, before.run_ahead},
      {"vsync", c.vsync, before.vsync},
      {"rewind_depth", c.rewind_depth, before.rewind_depth},
      {"rewind_interval", c.rewind_interval, before.rewind_interval},
  };
  for (const auto& f : fields) EXPECT_EQ(f.got, f.want) << f.name;
  // The configuration file was written with the settings.
  string text = dir.Read("config.ini");
  EXPECT_NE(text.find("AudioFreq = 48000"), string::npos) << text;
  g_game = nullptr;
  ConfigReset();
}

// The launcher reads config.ini over the block the host seeded as the host
// reads it, so it shows what the game will play by; given back unchanged, the
// commit takes none of it and config.ini keeps every byte, however the
// player wrote the file.
TEST(LauncherRecords, AnUntouchedBlockChangesNoSetting) {
  // The players' sources are named in most cases; unnamed ones have their own.
  const string sources = "[Controller]\nSourceP1 = 1\nSourceP2 = 0\n";
  // A config.ini as a player might have written it. An empty after means that the commit must
  // leave every byte alone, and all the rows here leave it empty.
  struct Case {
    const char* what;
    string text;
    string after;  // config.ini afterwards, when not the same
  } cases[] = {
      {"sound off", sources + "[Sound]\nEnableAudio = 0\n", ""},
      {"a rate the host refused", sources + "[Sound]\nEnableAudio = false\nAudioFreq = 79075\n", ""},
      {"a dead zone between percents", sources + "[GamepadMap]\nGamepadDeadzone = 5000\n", ""},
      {"a source the pad switch does not match", "[GamepadMap]\nEnableGamepad1 = true\n[Controller]\nSourceP1 = 1\n"
       "SourceP2 = 1\n", ""},
      {"an automatic window scale", sources + "[Graphics]\nWindowScale = 0\nVSync = adaptive\n", ""},
      {"rewind settings", sources + "[Rewind]\nEnabled = 0\nDepth = 0\n", ""},
      // Shown as the pad switch gives them and handed back so: no line added.
      {"unnamed sources", "[GamepadMap]\nEnableGamepad2 = false\n", ""},
      {"01 for a switch", sources + "[Graphics]\nLinearFiltering = 01\nIgnoreAspectRatio = 01\n[General]\n"
       "SkipLauncher = 01\n[Video]\nFrameBlend = 01\n", ""},
      {"a later value the launcher once refused",
       "[Sound]\nVolume = 30\nVolume =\nAudioFreq = 44100\nAudioFreq = x\nEnableAudio = 0\nEnableAudio = 01\n"
       "[Graphics]\nFullscreen = 1\nFullscreen =\nWindowScale = 3\nWindowScale = x\nOutputMethod = OpenGL\n"
       "OutputMethod = GL\nVSync = 0\nVSync = 2\nShader = a.glslp\nShader = " + string(600, 's') + "\n"
       "[Controller]\nSourceP1 = 2\nSourceP1 = x\nSourceP2 = 2\nSourceP2 =\n"
       "[Rewind]\nDepth = 50\nDepth = lots\n[General]\nRunAhead = 2\nRunAhead = x\n", ""},
      {"odd spacing and notes", sources + "[Sound]\n\tVolume=40 ; loud\nEnableAudio = 0 ; off\n[Graphics]  # video\n"
       "  VSync\t= yes\nDisplayAspect = SquarePixels ; 8:7\n", ""},
      {"a long line", sources + "[Sound]\nVolume = 12" + string(3000, ' ') + "\n", ""},
      {"both dead-zone keys", sources + "[GamepadMap]\nDeadzone = 40\nGamepadDeadzone = 3277\n", ""},
      {"the launcher's former dead-zone key alone", sources + "[GamepadMap]\nDeadzone = 40\n", ""},
      // (The start-up rewrites it: the launcher has no migration of its own.)
      {"the former default dead zone", sources + "[GamepadMap]\nGamepadDeadzone = 10000\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ScopedCwd cwd(dir.path);
    DesktopGameHost game;
    game.display_name = "Brazenwing";
    game.rewind_keys = 1;
    game.display_aspect_option = 1;
    game.shader_option = 1;
    g_game = &game;
    dir.Write("config.ini", c.text);
    ConfigReset();
    ConfigEnableRewindKeys();
    ::testing::internal::CaptureStderr();
    ParseConfigFile("config.ini");
    ::testing::internal::GetCapturedStderr();
    // What the game would play by, kept before the commit can touch g_config.
    const Config read = g_config;
    static RecompLauncherCSettings s, seeded;
    static RecompLauncherCGameDesc d;
    LauncherSeed(&s, &d, "config.ini", false);
    // The block as the host seeded it, kept because loading the file next writes over s.
    seeded = s;
    // As the launcher window opens: the file over the host's block.
    launcher_settings_load(&s, &d);
    // Comparing the whole block byte by byte covers fields added later too. The first difference
    // is reported with its offset, which leads to the field, and the search stops there.
    for (size_t i = 0; i < sizeof s; i++) {
      if (reinterpret_cast<const char*>(&s)[i] == reinterpret_cast<const char*>(&seeded)[i]) continue;
      ADD_FAILURE() << "the launcher shows otherwise than the game reads, at byte " << i << " of the block";
      break;
    }
    ::testing::internal::CaptureStderr();
    LauncherCommit(&s, "config.ini");
    ::testing::internal::GetCapturedStderr();
    // Rewriting a value in a tidier form would already fail here, for instance 01 turned into 1 or
    // a lost note after a semicolon.
    EXPECT_EQ(dir.Read("config.ini"), c.after.empty() ? c.text : c.after);
    EXPECT_EQ(g_config.enable_audio, read.enable_audio);
    EXPECT_EQ(g_config.audio_freq, read.audio_freq);
    EXPECT_EQ(g_config.volume, read.volume);
    EXPECT_EQ(g_config.gamepad_deadzone, read.gamepad_deadzone);
    g_game = nullptr;
  }
  ConfigReset();
}

TEST(LauncherRecords, VsyncAndDeadZoneMappings) {
  ConfigReset();
  // The block numbers this setting differently from the configuration: 0 is shown as 2, 1 as 1,
  // and 2 as 3.
  struct {
    int config, block, back;
  } vsync[] = {{0, 2, 0}, {1, 1, 1}, {2, 3, 2}};
  for (const auto& v : vsync) {
    g_config.vsync = (u8)v.config;
    static RecompLauncherCSettings s;
    static RecompLauncherCGameDesc d;
    LauncherSeed(&s, &d, nullptr, true);
    EXPECT_EQ(s.vsync, v.block);
  }
  // The percentage is rounded to the nearest: 10000 * 100 / 32767 is 30.5 and a little more, so
  // 31. Values outside the range end at 0 or 100, and 1000022222 would overflow 32 bits if
  // multiplied by 100 before being limited.
  struct {
    int deadzone, percent;
  } zones[] = {{3277, 10}, {0, 0}, {32767, 100}, {16384, 50}, {10000, 31}, {1000022222, 100}, {-5, 0}};
  for (const auto& z : zones) {
    g_config.gamepad_deadzone = z.deadzone;
    static RecompLauncherCSettings s;
    static RecompLauncherCGameDesc d;
    LauncherSeed(&s, &d, nullptr, true);
    EXPECT_EQ(s.deadzone[0], z.percent) << z.deadzone;
  }
  ConfigReset();
}

// The launcher during play checks a chosen ROM as the one at start does: the
// start-up's check reaches the description either way.
TEST(LauncherRecords, BothLaunchersGetTheStartUpsRomCheck) {
  ConfigReset();
  // Refuses whatever it is asked and leaves a reason, so the result and the text below prove that
  // this very function reached the description.
  auto refuse_all = [](const char*, char* reason, int size) {
    snprintf(reason, (size_t)size, "refused");
    return 0;
  };
  const auto saved = g_launcher_services.rom_check;
  // The check is a process-wide service, so the former one is put back after the loop.
  g_launcher_services.rom_check = refuse_all;
  for (bool in_game : {false, true}) {
    static RecompLauncherCSettings s;
    static RecompLauncherCGameDesc d;
    LauncherSeed(&s, &d, nullptr, in_game);
    ASSERT_NE(d.rom_check, nullptr) << in_game;
    char why[16] = "";
    EXPECT_EQ(d.rom_check("x.sfc", why, sizeof why), 0);
    EXPECT_STREQ(why, "refused");
  }
  g_launcher_services.rom_check = saved;
  ConfigReset();
}

// The generate-and-rebuild road is offered only by a build without a program
// of its own, and only in the launcher shown at start-up.
TEST_F(LauncherBridge, OnlyABuildWithoutAProgramIsWiredForCodeGeneration) {
  // With these folders and files in place, a build without a program is expected to offer code
  // generation.
  std::filesystem::create_directories(dir.Path("velmora"));
  std::filesystem::create_directories(dir.Path("recomp"));
  dir.Write("velmora/velmora_cli.py", "");
  dir.Write("recomp/bank00.cfg", "");
  const char* no_handoff = getenv("VELMORA_NO_HANDOFF");
  // Copied before the variable is overwritten, so that the environment can be restored at the end.
  std::string saved = no_handoff ? no_handoff : "";
  setenv("VELMORA_NO_HANDOFF", "1", 1);
  static RecompLauncherCSettings s;
  static RecompLauncherCGameDesc d;
  // The list of program modules belongs to the whole process. When one is already registered, the
  // offer cannot be shown and this half is skipped; the refusal below is checked either way.
  if (snes_program_module_count() == 0) {
    LauncherSeed(&s, &d, "config.ini", false);
    EXPECT_EQ(d.setup_enabled, 1);
    EXPECT_NE(d.prepare_generate, nullptr);
    LauncherSeed(&s, &d, "config.ini", true);
    EXPECT_EQ(d.setup_enabled, 0) << "never in the in-game launcher";
  }
  // A module without code rows, enough to make the count nonzero. It is static because it is
  // registered by address and this test never takes it out again.
  static DispatchEntry no_rows[1] = {{0xFFFFFFFFu, {nullptr, nullptr, nullptr, nullptr}, 0}};
  static SnesProgramModule program = {"launcher bridge test program", nullptr, no_rows, 0, nullptr, 0, 0, {}};
  // The lookup keeps a repeated run in the same process from registering the module twice.
  if (!snes_program_module_find(program.id)) snes_program_module_register(&program);
  LauncherSeed(&s, &d, "config.ini", false);
  EXPECT_EQ(d.setup_enabled, 0);
  EXPECT_EQ(d.prepare_generate, nullptr);
  if (no_handoff) setenv("VELMORA_NO_HANDOFF", saved.c_str(), 1);
  else unsetenv("VELMORA_NO_HANDOFF");
}

// Volume and window scale take effect while the game runs on: no restart is requested and no
// snapshot is taken.
TEST_F(LauncherBridge, VolumeAndScaleApplyLive) {
  fake.edit = [](RecompLauncherCSettings* s) {
    s->volume = 140;  // clamped
    s->window_scale = 3;
  };
  const char* reason;
  EXPECT_TRUE(Run(&reason));
  EXPECT_EQ(fake.runs, 1);
  EXPECT_EQ(fake.seen.in_game, 1);
  // The descriptor does name a save file, but the in-game launcher must not be given its path.
  EXPECT_EQ(fake.seen.sram_path, nullptr);
  EXPECT_STREQ(fake.seen.subtitle, "(USA)");
  EXPECT_EQ(fake.seen.open_launcher_hotkey, 1);
  EXPECT_EQ(fake.seen.mod_provider, kProvider);
  EXPECT_GE(fake.seen.renderer_count, 2);  // Auto and OpenGL at least
  // The setting is switched on once and then off again.
  EXPECT_EQ(fake.preserve, (std::vector<int>{1, 0}));
  EXPECT_EQ(g_config.volume, 100);
  // The mixer counts to 128 where the setting counts to 100, so the limited volume of 100 is full
  // level.
  EXPECT_EQ(g_mixer_volume, 128);
  EXPECT_EQ(g_current_window_scale, 3);
  EXPECT_EQ(scale_calls, 1);
  EXPECT_EQ(g_relaunch.requested, 0);
  EXPECT_EQ(snapshot_calls, 0);
  EXPECT_EQ(g_reset_clock, 1);
  EXPECT_EQ(g_frozen_overlay_open, 0);
  EXPECT_NE(dir.Read("config.ini").find("Volume = 100"), string::npos);
}

TEST_F(LauncherBridge, AudioRateRestartsFromAResumeState) {
  // The fixture starts at 32040, so this is a real change of rate, which has to go through a
  // restart.
  fake.edit = [](RecompLauncherCSettings* s) { s->audio_freq = 48000; };
  const char* reason;
  EXPECT_FALSE(Run(&reason));
  EXPECT_STREQ(reason, "in-game launcher: restarting to apply a setting");
  ASSERT_EQ(g_relaunch.requested, 1);
  EXPECT_EQ(g_relaunch.resume_state_saved, 1);
  // The resume state goes beside the save file named in the descriptor, and its path is absolute,
  // so the new process finds it from whatever folder it starts in.
  string resume = dir.path + "/saves/resume.sav";
  EXPECT_EQ(string(g_relaunch.resume_state_path), resume);
  EXPECT_TRUE(std::filesystem::exists(resume));
  EXPECT_EQ(string(g_relaunch.rom_path), rom);
  const char* argv[kHostRelaunchArgsMax];
  // Ties the two halves together: what the launcher's result stored in g_relaunch is what the new
  // process is given.
  int argc = HostRelaunchArgs("/game/brazenwing", argv);
  std::vector<string> args(argv, argv + argc);
  EXPECT_EQ(args, (std::vector<string>{"/game/brazenwing", "--no-launcher", "--resume-state", resume, "--rom", rom}));
}

TEST_F(LauncherBridge, AnotherRomRestartsWithoutResume) {
  // Same length as the running ROM but other bytes, so size alone cannot tell them apart.
  fake.rom = dir.Write("other.sfc", string(1024, 'b'));
  const char* reason;
  EXPECT_FALSE(Run(&reason));
  EXPECT_EQ(g_relaunch.requested, 1);
  // A state of the old game is of no use to another ROM, so none is saved and the new game starts
  // afresh.
  EXPECT_EQ(g_relaunch.resume_state_saved, 0);
  EXPECT_EQ(snapshot_calls, 0);
  EXPECT_EQ(string(g_relaunch.rom_path), fake.rom);
  // A copy of the running ROM under another name is the same game.
  g_relaunch = HostRelaunch{};
  // The files are compared by content and not by path, so this choice leads to no restart.
  fake.rom = dir.Write("copy.sfc", string(1024, 'a'));
  EXPECT_TRUE(Run(&reason));
  EXPECT_EQ(g_relaunch.requested, 0);
}

TEST_F(LauncherBridge, EveryResult) {
  // One launcher result with what must follow from it. running says whether play goes on, restart
  // whether a new process is requested, and a reason of loop ended means that the bridge left the
  // caller's text alone.
  struct Case {
    const char* name;
    int code;
    void (*edit)(RecompLauncherCSettings*);
    bool save_ok;
    bool running;
    bool restart;
    int audio_freq;  // expected afterwards
    const char* reason;
  } cases[] = {
      {"quit", kLauncherQuit, nullptr, true, false, false, 32040, "player quit from the in-game launcher"},
      {"no window: nothing taken back", kLauncherNoWindow, [](RecompLauncherCSettings* s) { s->audio_freq = 44100; },
       true, true, false, 32040, "loop ended"},
      {"audio output", kLauncherLaunch, [](RecompLauncherCSettings* s) { s->enable_audio = 0; }, true, false, true,
       32040, "in-game launcher: restarting to apply a setting"},
      {"renderer", kLauncherLaunch,
       [](RecompLauncherCSettings* s) {
         s->output_method = 2;
         // The renderer is chosen by its place in the offered list, where Auto comes first, so 1
         // means the second entry.
         s->renderer_index = 1;  // after Auto: OpenGL
       },
       true, false, true,
       32040, "in-game launcher: restarting to apply a setting"},
      {"save failed: applies next time", kLauncherLaunch, [](RecompLauncherCSettings* s) { s->audio_freq = 44100; },
       false, true, false, 44100, "loop ended"},
  };
  for (const Case& c : cases) {
    // Settings are read again for each row, but config.ini itself is not rewritten by the test, so
    // what an earlier row saved there stays. The rate is expected at 32040 until the last row
    // changes it.
    ConfigReset();
    ParseConfigFile("config.ini");
    g_relaunch = HostRelaunch{};
    fake.code = c.code;
    fake.edit = c.edit;
    // Without a resume state a restart would lose the player's progress, so the game goes on and
    // the new rate is kept for the next start.
    snapshot_ok = c.save_ok;
    const char* reason;
    EXPECT_EQ(Run(&reason), c.running) << c.name;
    EXPECT_EQ(g_relaunch.requested != 0, c.restart) << c.name;
    EXPECT_EQ(g_config.audio_freq, c.audio_freq) << c.name;
    EXPECT_STREQ(reason, c.reason) << c.name;
  }
}

// Settings the commit cannot write (a full disk, a folder in the place of
// the temporary file) are said with the file and the reason: in the terminal,
// and on screen as the game goes on.
TEST_F(LauncherBridge, SettingsThatCannotBeWrittenAreSaidOnScreen) {
  // The two rows fail at different steps: one while the temporary file is flushed, the other
  // because a folder already has its name. Both must reach the player with the system's reason.
  struct Case {
    const char* what;
    const char* reason;
  } cases[] = {{"full disk", "No space left on device"}, {"folder in the way", "Is a directory"}};
  const string before = dir.Read("config.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // A full disk shows as the flush of the temporary file fails.
    if (string(c.what) == "full disk")
      platform_fs_set_fault_hook([](const char* op, const char*) {
        // The hook is asked about file operations by name; returning false lets the others run as
        // usual.
        if (strcmp(op, "fsync") != 0) return false;
        // The message is made from errno, so the hook has to set it before it reports the failure.
        errno = ENOSPC;
        return true;
      });
    else
      std::filesystem::create_directory(dir.Path("config.ini.tmp"));
    // Captions of the row before would otherwise satisfy the checks on the shown text.
    snes_osd_clear_all();
    fake.edit = [](RecompLauncherCSettings* s) { s->volume = 35; };
    const char* reason;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(Run(&reason));
    const string err = ::testing::internal::GetCapturedStderr();
    // The new text goes to config.ini.tmp first, so a failure there leaves the player's file as it
    // was.
    EXPECT_EQ(dir.Read("config.ini"), before);
    EXPECT_EQ(g_config.volume, 35) << "this run plays with the chosen volume";
    EXPECT_NE(err.find(string("launcher: the settings could not be saved: config.ini: ") + c.reason), string::npos)
        << err;
    EXPECT_EQ(string(LauncherCommitProblem()), string("config.ini: ") + c.reason);
    const char *line0 = nullptr, *line1 = nullptr;
    ASSERT_GT(snes_osd_caption_lines(&line0, &line1), 0);
    // The notice may be broken over two lines, and a line may be null, so both are joined before
    // the search.
    const string shown = string(line0 ? line0 : "") + " " + (line1 ? line1 : "");
    EXPECT_NE(shown.find("Settings not saved"), string::npos) << shown;
    EXPECT_NE(shown.find(c.reason), string::npos) << shown;
    // Both causes are cleared whichever row ran, and the error code keeps a failed removal from
    // throwing.
    platform_fs_set_fault_hook(nullptr);
    std::filesystem::remove(dir.Path("config.ini.tmp"), ec);
    // The chosen volume of 35 lives on in memory while the file still says 80, so the next row
    // starts again from the file.
    ConfigReset();
    ParseConfigFile("config.ini");
  }
  // Once the file can be written, nothing is said.
  fake.edit = [](RecompLauncherCSettings* s) { s->volume = 36; };
  const char* reason;
  EXPECT_TRUE(Run(&reason));
  // A commit that succeeds clears the problem of the one before.
  EXPECT_STREQ(LauncherCommitProblem(), "");
  EXPECT_NE(dir.Read("config.ini").find("Volume = 36"), string::npos);
}

// The in-game launcher closed while the start notices are still being read,
// on a full disk, and a track named at once: the settings notice waits its
// turn behind the start notices, is shown its whole time, and the track's
// name comes after it.
TEST_F(LauncherBridge, SettingsNotSavedWaitsForTheStartNoticesAndOutlastsATrackName) {
  // Static because the clock's function has no captures. The value is set in a statement of its
  // own so that a repeated run starts at 50000 again.
  static u32 now;
  now = 50000;
  // Time moves just when the test adds to now, so the durations below are exact and nothing has to
  // wait.
  static const OsdClock clock = {[] { return now; }, nullptr, nullptr};
  snes_osd_set_clock(&clock);
  snes_osd_clear_all();
  // These two stand for the start notices, 8 and 6 seconds long; the settings notice must queue up
  // behind both.
  snes_osd_caption_after("game.sfc: the file is cut short", 8000, 0, 0, kOsdNoticeWarning);
  snes_osd_caption_after("No sound device found", 6000, 0, 0, kOsdNoticeNote);
  const u32* px;
  int w, h, anchor, margin;
  ASSERT_EQ(snes_osd_caption_image(&px, &w, &h, &anchor, &margin), 1);
  // One second passes, so the launcher closes while the first notice is still on screen.
  now += 1000;
  platform_fs_set_fault_hook([](const char* op, const char*) {
    if (strcmp(op, "fsync") != 0) return false;
    errno = ENOSPC;
    return true;
  });
  fake.edit = [](RecompLauncherCSettings* s) { s->volume = 35; };
  const char* reason;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(Run(&reason));
  ::testing::internal::GetCapturedStderr();
  platform_fs_set_fault_hook(nullptr);
  // Asked for right after the failed save, with two notices and the settings notice still ahead of
  // it.
  snes_osd_caption("Title Theme", 4000, 1, 18);

  // What the foot of the picture shows, each 100 ms.
  std::vector<std::pair<string, int>> shown;  // text, how long
  // The captions last 8000 + 6000 + 8000 + 4000 = 26000 ms at most, so 40 seconds also reach the
  // empty screen after the last one.
  for (int t = 0; t < 40000; t += 100, now += 100) {
    const char *line0, *line1;
    // The two lines are joined with a space, so a caption with an empty second line ends in a
    // space, as the expected texts below do.
    const string text = snes_osd_caption_lines(&line0, &line1) > 0 ? string(line0) + " " + line1 : "";
    // Equal samples in a row are gathered into one entry, and a caption shown twice with something
    // between would give two.
    if (shown.empty() || shown.back().first != text) shown.push_back({text, 0});
    shown.back().second += 100;
  }
  // The real clock returns before the test ends, so later captions do not hang on a time that
  // stands still.
  snes_osd_set_clock(nullptr);
  snes_osd_clear_all();
  ASSERT_GE(shown.size(), 5u);
  EXPECT_EQ(shown[0].first, "game.sfc: the file is cut short ");
  EXPECT_EQ(shown[1].first, "No sound device found ");
  EXPECT_EQ(shown[2].first, "Settings not saved: config.ini: No space left on device ");
  // 80 samples of 100 ms: the notice gets its whole time although it waited and a track name was
  // already asked for.
  EXPECT_EQ(shown[2].second, 8000);
  EXPECT_EQ(shown[3].first, "Title Theme ");
  EXPECT_EQ(shown[3].second, 4000);
  EXPECT_EQ(shown[4].first, "");
}

TEST_F(LauncherBridge, ModsSelectionChangeRestarts) {
  // The path is absolute, while the edits below open the same file by its relative name from the
  // working folder.
  snprintf(g_mod_state_path, sizeof g_mod_state_path, "%s", dir.Path("state.toml").c_str());
  dir.Write("state.toml", "a = 1\n");
  // Opening for append and closing leaves the bytes as they are, and the game must then go on
  // without a restart.
  fake.edit = [](RecompLauncherCSettings*) { fclose(fopen("state.toml", "ab")); };
  const char* reason;
  EXPECT_TRUE(Run(&reason));  // touched, not changed
  // Same length as before with one digit changed, so comparing file sizes would miss it.
  fake.edit = [](RecompLauncherCSettings*) {
    FILE* f = fopen("state.toml", "wb");
    fputs("a = 2\n", f);
    fclose(f);
  };
  EXPECT_FALSE(Run(&reason));
  EXPECT_EQ(g_relaunch.resume_state_saved, 1);
  // The path is a global that the fixture does not reset, and it names a file in this test's
  // folder.
  g_mod_state_path[0] = 0;
}

TEST_F(LauncherBridge, HeldButtonsWaitForRelease) {
  // Player 1 holds A by keyboard and player 2 holds Start on a pad. A player has 12 bits of the
  // word, so the second one's buttons are shifted by 12.
  g_input_state = kPadA;
  g_pad_buttons = kPadStart << 12;
  const char* reason;
  bool running = true;
  ::testing::internal::CaptureStdout();
  u32 held = RunInGameLauncher(&running, &reason);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(held, u32(kPadA) | u32(kPadStart) << 12);
  // Buttons held when the launcher closes are kept from the game until they are let go, so the
  // press that closed it does not act in play.
  EXPECT_EQ(g_overlay_release_mask, held);
  g_gamepad_slots[0].instance = -1;
  EXPECT_EQ(InputControllerWord() & 0xFFFFFF, 0u);
  // Letting A go takes it out of the release mask while Start stays in it, so the word is still
  // empty.
  g_input_state = 0;  // A let go, Start still held
  EXPECT_EQ(InputControllerWord() & 0xFFFFFF, 0u);
  // A new press after the release counts as fresh input and passes, with Start still hidden.
  g_input_state = kPadA;  // pressed again: reaches the game
  EXPECT_EQ(InputControllerWord() & 0xFFFFFF, u32(kPadA));
  g_input_state = g_pad_buttons = 0;
}

// The launcher, started with --config from another folder, changes the
// keybinds.ini beside the executable, the one the game reads: at start-up
// (the game reads it after the launcher) and in game (re-read on resume).
// Nothing is written in the working folder.
TEST_F(LauncherBridge, TheLaunchersKeysAreTheKeysTheGameReads) {
  std::filesystem::create_directories(dir.Path("bin"));
  std::filesystem::create_directories(dir.Path("elsewhere"));
  platform_exe_path_override(dir.Path("bin/brazenwing").c_str());
  const string config = dir.Path("config.ini");
  // The path has to be absolute because the working directory changes on the next line.
  g_active_config_file = config.c_str();
  // Local to the test, so it is undone at the end of the body, before TearDown undoes the
  // fixture's own change.
  ScopedCwd elsewhere(dir.Path("elsewhere"));
  // The launcher binds a key through its model, as its controller page does:
  // the page's input 4 is the A button; the player is the one the test names.
  static int player;
  // Static, like player, because the replacement for the window is a lambda without captures and
  // cannot see locals of the test.
  static int key;
  g_launcher_services.run_window = [](const char*, RecompLauncherCSettings* s, const RecompLauncherCGameDesc* d,
                                      const char*, const char*, char* rom_out, size_t) -> uint32_t {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), s, d, nullptr);
    // The existing keys are loaded before one is set, which is how the second launcher keeps the
    // change made by the first.
    launcher_binds_load(m.get(), d->config_path, d->keybinds_path);
    launcher_binds_set_button(m.get(), player, 4, key);
    // An empty path means that no other ROM was chosen, so the in-game row goes on without a
    // restart.
    rom_out[0] = 0;
    return kLauncherLaunch;
  };
  struct Case {
    const char* what;
    bool in_game;
    int player, key;
  } cases[] = {{"the start-up launcher", false, 1, SDL_SCANCODE_Q}, {"the in-game launcher", true, 2, SDL_SCANCODE_K}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    player = c.player;
    key = c.key;
    ::testing::internal::CaptureStdout();
    if (c.in_game) {
      bool running = true;
      const char* reason = "";
      RunInGameLauncher(&running, &reason);
      EXPECT_TRUE(running) << reason;
    } else {
      // The start-up row does by hand what the host does at start: seed, show the window, and then
      // read the keys from beside the executable.
      RecompLauncherCSettings s;
      RecompLauncherCGameDesc d;
      LauncherSeed(&s, &d, g_active_config_file, false);
      char rom_out[1024];
      g_launcher_services.run_window(g_launcher_title, &s, &d, ".", nullptr, rom_out, sizeof rom_out);
      char beside[1024];
      keybinds_init(HostKeybindsBeside(beside, sizeof beside));
    }
    const string out = ::testing::internal::GetCapturedStdout();
    // The page's input 4 and the game's button 0 are the same A button, numbered differently on
    // the two sides.
    EXPECT_EQ(keybinds_get_button(c.player, 0), (u32)c.key) << out;
    EXPECT_NE(out.find("[Keybinds] Loaded " + dir.Path("bin/keybinds.ini")), string::npos) << out;
  }
  EXPECT_EQ(keybinds_get_button(1, 0), (u32)SDL_SCANCODE_Q) << "the first change is kept";
  // Neither the working folder nor the folder of the --config file may receive a keybinds.ini.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("elsewhere/keybinds.ini")));
  EXPECT_FALSE(std::filesystem::exists(dir.Path("keybinds.ini")));
}

TEST(Relaunch, ArgumentsArriveIntact) {
  TempDir dir;
  // The shell plays the part of the executable, so a script can report the arguments that really
  // arrived.
  platform_exe_path_override("/bin/sh");
  string out = dir.Path("argv.txt");
  // A descriptor left open without close-on-exec must not reach the new process.
  int open_fd = open(dir.Write("held.txt", "x").c_str(), O_RDONLY);
  // Descriptors 0 to 2 are the standard streams, which the new process is meant to have, so the
  // probe must lie above them.
  ASSERT_GE(open_fd, 3);
  // Writes each argument followed by a bar, then looks in /proc for the held descriptor and adds a
  // word if the new process has it. The exit 0 keeps a failed test in the script from becoming its
  // status.
  string script = "for a in \"$@\"; do printf '%s|' \"$a\"; done > '" + out + "'; [ -e /proc/$$/fd/" +
                  std::to_string(open_fd) + " ] && printf leaked >> '" + out + "'; exit 0";
  // After -c and the script, sh becomes $0 and the remaining seven words are the arguments. They
  // hold what careless quoting would damage: spaces, quotes, backslashes at the end, an empty word
  // and a tab.
  std::vector<const char*> args = {"-c",           script.c_str(), "sh",        "two words", "a \"quoted\" one",
                                   "trailing\\",   "\\\\\"mixed",  "C:\\path\\", "",          "tab\there"};
  int pid = HostRelaunchSpawn((int)args.size(), args.data());
  ASSERT_GT(pid, 0);
  int status = -1;
  // Waits with a limit, so a child that hangs fails the test instead of blocking the run.
  test_child::WaitWithLimit(pid, &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The empty argument shows as two bars in a row, and a leaked descriptor would add text after
  // the last bar.
  EXPECT_EQ(TempDir::ReadFile(out),
            "two words|a \"quoted\" one|trailing\\|\\\\\"mixed|C:\\path\\||tab\there|");
  close(open_fd);

  // Too long a command line, or no executable path: nothing starts.
  string huge(9000, 'x');
  // A single argument of 9000 characters goes past the permitted length, and the call must return
  // 0 without starting anything.
  const char* long_args[] = {huge.c_str()};
  EXPECT_EQ(velmora_host_relaunch(1, long_args), 0);
  // An empty override stands for a path that cannot be determined, unlike null, which brings back
  // the real one.
  platform_exe_path_override("");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(velmora_host_relaunch(0, nullptr), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[relaunch] cannot determine this executable's path\n");
  platform_exe_path_override(nullptr);
}

}  // namespace

// The first-start settings with one migrated value: the migration rewrite and
// a launcher closed without a change leave both players' sources, and so
// both gamepad slots, as they were.
TEST(LauncherRecords, RewritesKeepThePlayersSources) {
  TempDir dir;
  ScopedCwd cwd(dir.path);
  DesktopGameHost game;
  game.display_name = "Brazenwing";
  g_game = &game;
  string text = ConfigDefaultIniText(false);
  // Puts the former default dead zone just before the first gamepad switch, so the file holds one
  // value for the migration to replace. The insert relies on the default text naming
  // EnableGamepad1.
  text.insert(text.find("EnableGamepad1"), "GamepadDeadzone = 10000\n");
  dir.Write("config.ini", text);
  ConfigReset();
  ParseConfigFile("config.ini");
  ConfigRewriteMigrated("config.ini");

  // Memory is reset and the file read again, so the sources checked next come from what the
  // rewrite left on disk.
  ConfigReset();
  ParseConfigFile("config.ini");
  RecompLauncherCSettings s;
  RecompLauncherCGameDesc d;
  LauncherSeed(&s, &d, "config.ini", false);
  EXPECT_EQ(s.source[0], 2);
  EXPECT_EQ(s.source[1], 2);
  ::testing::internal::CaptureStderr();
  // The block goes back as it was seeded, as when the player closes the launcher without a change.
  LauncherCommit(&s, "config.ini");
  ::testing::internal::GetCapturedStderr();

  // A second fresh read shows what the next start would see after both the migration and the
  // commit.
  ConfigReset();
  ParseConfigFile("config.ini");
  // The switches are checked along with the sources, since a source of 0 for a player would mean a
  // gamepad slot turned off.
  EXPECT_TRUE(g_config.enable_gamepad1);
  EXPECT_TRUE(g_config.enable_gamepad2);
  EXPECT_EQ(g_config.source_p1, 2);
  EXPECT_EQ(g_config.source_p2, 2);
  g_game = nullptr;
  ConfigReset();
}
