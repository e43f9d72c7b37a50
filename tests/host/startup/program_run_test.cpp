// Black-box runs of copies of the two programs in a temporary folder, with
// SDL's dummy video and audio drivers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stb_image.h>
#include <string>
#include <vector>

#include "base/hash.h"
#include "runtime/core/state/snapshot.h"
#include "tests/file_kinds.h"
#include "tests/game/wave_builder.h"
#include "tests/host/host_test_util.h"
#include "tests/child_limit.h"
#include "tests/host/startup/program_run.h"

// The command line's own answers write nothing: not in the folder the user
// typed the command in, not beside the program.
TEST(ProgramRun, CommandLineStatuses) {
  ProgramDir p(BRAZENWING_SETUP_BIN);
  host_test::TempDir here, logs;
  p.StartIn(here.path(), logs / "run.log");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"--help"}, 0, "usage: "},
      {{"-h", "--bogus"}, 0, "  --help, -h            this message.\n"},
      {{"--bogus"}, 2, "unknown option: --bogus\n\nusage: "},
      {{"--launcher", "--no-launcher"}, 2, "--launcher and --no-launcher are mutually exclusive\n"},
      {{"--rom"}, 2, "--rom requires a path\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ProgramResult r = p.Start(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(Entries(here.path()), std::vector<std::string>{});
    for (const char* name : {"config.ini", "last_run_report.json"}) EXPECT_FALSE(fs::exists(p.dir() / name)) << name;
  }
  // The usage is the first thing --help prints.
  ProgramResult help = p.Start({"--help"});
  EXPECT_EQ(help.output.rfind("usage: ", 0), 0u) << help.output;
}

TEST(ProgramRun, SetupBuildStopsAtTheGameEntryWithItsFiles) {
  ProgramDir p(BRAZENWING_SETUP_BIN);
  // A ROM path that is not UTF-8 must still give a valid report.
  std::string rom = p.dir() / "rom \xFF\xFE.sfc";
  fs::copy_file(TestRom("smoke.sfc"), rom);
  ProgramResult r = p.Start({rom});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find(kSetupBuildText), std::string::npos) << r.output;
  EXPECT_EQ(fs::file_size(p.dir() / "config.ini"), 1983u);
  EXPECT_TRUE(fs::exists(p.dir() / "keybinds.ini"));
  EXPECT_EQ(host_test::ReadFile(p.dir() / "rom.cfg"), rom + "\n");
  json report = p.Report();
  EXPECT_EQ(report["reason"], "atexit");
  EXPECT_EQ(report["fatal"].get<std::string>().rfind("This is a setup build", 0), 0u);
  EXPECT_TRUE(report["seh"].is_null());
  std::vector<std::string> copies = p.FilesStartingWith("crash_report_");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(host_test::ReadFile(copies[0]), host_test::ReadFile(p.dir() / "last_run_report.json"));
  EXPECT_TRUE(p.FilesStartingWith("crash_minidump_").empty());
}

// A program that does not end (here a game playing on) is stopped at the
// test's time limit, so that the test run ends.
TEST(ProgramRun, AGameThatPlaysOnIsStoppedAtTheTimeLimit) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  pid_t pid = p.Spawn({"--no-launcher", TestRom("smoke.sfc")});
  // The limit is counted from the main loop's start: start-up itself may take
  // long on a busy machine or in a sanitizer build.
  const std::string log = p.dir() / "run.log";
  bool playing = false;
  for (int i = 0; i < 6000 && !playing; ++i) {
    playing = host_test::ReadFile(log).find("entering main loop") != std::string::npos;
    if (!playing) usleep(10000);
  }
  int status = 0;
  ASSERT_EQ(test_child::WaitWithLimit(pid, &status, playing ? 2 : 1), pid);
  ASSERT_TRUE(playing) << host_test::ReadFile(log);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << host_test::ReadFile(log);
}

// The setup build's wizard: the player presses "Generate & rebuild" and
// closes the launcher while the sources are generated. The step is finished
// and the rebuild builds the game (a stand-in generator and cmake, whose
// build puts a recorder where the game goes), but nothing opens: the player
// asked to close. The next start is the player's own.
TEST(ProgramRun, ClosingTheSetupLauncherDuringGenerateAndRebuildBuildsAndStartsNothing) {
  for (const char* tool : {"python3", "ninja", "cc", "c++", "bash"})
    if (!fs::exists(std::string("/usr/bin/") + tool) && !fs::exists(std::string("/bin/") + tool))
      GTEST_SKIP() << "no " << tool << " here";
  ProgramDir p(BRAZENWING_SETUP_BIN);
  host_test::TempDir project;
  const fs::path root = project.path(), build = p.dir().path();
  fs::create_directories(root / "velmora");
  fs::create_directories(root / "recomp");
  host_test::WriteFile(root / "recomp/bank00.cfg", "");
  host_test::WriteFile(root / "velmora/velmora_cli.py",
                       "import os, sys, time\nargs = sys.argv[1:]\nroot = args[args.index('--project-root') + 1]\n"
                       "out = os.path.join(root, args[args.index('--out-dir') + 1])\n"
                       "print('{\"event\":\"phase\",\"phase\":\"decode\",\"message\":\"Reading the ROM\","
                       "\"pct\":0.3}', flush=True)\ntime.sleep(5)\nos.makedirs(out, exist_ok=True)\n"
                       "open(os.path.join(out, 'dispatch_v2.c'), 'w').write('/* generated */\\n')\n");
  const fs::path started = root / "game started";
  host_test::WriteFile(root / "cmake",
                       "#!/bin/sh\nif [ \"$1\" = -S ]; then mkdir -p \"$4\" && : > \"$4/CMakeCache.txt\"; fi\n"
                       "if [ \"$1\" = --build ]; then\n"
                       "  printf '#!/bin/sh\\necho \"$0 $*\" > \"%s\"\\n' '" + started.string() + "' > \"$2/$5.new\"\n"
                       "  chmod +x \"$2/$5.new\" && mv \"$2/$5.new\" \"$2/$5\" && echo built\nfi\n");
  fs::permissions(root / "cmake", fs::perms::owner_all);
  host_test::WriteFile(build / "launcher-window.ini", "logical_width=1100\nlogical_height=880\n");
  fs::copy_file(TestRom("frame_nmi.sfc"), build / "game.sfc");
  // The wizard's "Generate & rebuild…" on the offscreen display, then the
  // window closed while the generator still runs. The click lands on the
  // button in the layout of the launcher's fonts and in that of ImGui's own
  // (where the font packages are not installed).
  ProgramResult r = p.Start({"--launcher", build / "game.sfc"},
                            {"SDL_VIDEO_DRIVER=offscreen", "LNG_SCRIPT=wait:8;click:320,513;wait:20;quit",
                             "VELMORA_PROJECT_ROOT=" + root.string(), "VELMORA_BUILD_DIR=" + build.string(),
                             "CMAKE=" + (root / "cmake").string(), "VELMORA_REBUILD_TERMINAL=none", NoLeakCheck()});
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(Has(r, "launcher: action=3 ")) << r.output;
  EXPECT_TRUE(fs::exists(root / "src/gen/dispatch_v2.c")) << "the step was finished";
  EXPECT_TRUE(Has(r, "velmora-codegen: starting deferred rebuild helper (the launcher was closed: the rebuilt game "
                     "will not be started)\n"))
      << r.output;
  // The script runs on after the program: until it has built and ended (or
  // started the game).
  const fs::path log = build / "velmora_rebuild.log";
  bool ended = false;
  for (int i = 0; i < 600 && !ended; i++) {
    const std::string text = host_test::ReadFile(log);
    ended = fs::exists(started) || text.find("failed.") != std::string::npos ||
            (text.size() > 10 && text.compare(text.size() - 10, 10, " to play.\n") == 0);
    if (!ended) usleep(100000);
  }
  ASSERT_TRUE(ended) << host_test::ReadFile(log);
  usleep(300000);
  EXPECT_FALSE(fs::exists(started)) << host_test::ReadFile(started);
  const std::string rebuilt = build / fs::path(BRAZENWING_SETUP_BIN).filename().string();
  EXPECT_NE(host_test::ReadFile(log).find("built\n"), std::string::npos) << host_test::ReadFile(log);
  EXPECT_NE(host_test::ReadFile(log).find("The launcher was closed during setup, so it is not started: run " + rebuilt +
                                          " to play.\n"),
            std::string::npos)
      << host_test::ReadFile(log);
}

TEST(ProgramRun, NoRomAndACancelledDialog) {
  ProgramDir p(BRAZENWING_SETUP_BIN);
  ProgramResult r = p.Start({});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("[Launcher] No ROM selected - exiting.\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("this message.\n\nYou must legally own a copy of Brazenwing.\n"), std::string::npos);
  json report = p.Report();
  EXPECT_EQ(report["reason"], "atexit");
  EXPECT_FALSE(report.contains("fatal"));
  EXPECT_TRUE(p.FilesStartingWith("crash_report_").empty());
}

TEST(ProgramRun, InterpretedHostRunsFramesAndEnds) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  p.WriteFastConfig();
  ProgramResult r = p.Start({"--no-launcher", TestRom("smoke.sfc")}, {"VELMORA_RUN_FRAMES=30"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("exit: RUN_FRAMES reached after 30 frames"), std::string::npos) << r.output;
  json report = p.Report();
  EXPECT_EQ(report["reason"], "atexit");
  EXPECT_EQ(report["status"]["frame"], 30);
  // The ROM ran: it leaves $A5 at $7E0000.
  EXPECT_EQ(report["wram"]["DP_low_0000"][0], 0xA5);
  EXPECT_TRUE(p.FilesStartingWith("crash_").empty());
}

// No sound device, whether no driver starts or the device will not open:
// the game plays its frames without sound, says so, and ends normally.
TEST(ProgramRun, NoSoundDevicePlaysOnWithoutSound) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  p.WriteFastConfig();
  // The disk driver writes its sound to a file; a folder in that file's place
  // cannot be opened, whoever runs the test.
  fs::create_directories(p.dir() / "sound.raw");
  const std::vector<std::vector<std::string>> cases = {
      {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + (p.dir() / "sound.raw")},
      {"SDL_AUDIO_DRIVER=no-such-driver"},
  };
  for (std::vector<std::string> env : cases) {
    SCOPED_TRACE(env[0]);
    env.push_back("VELMORA_RUN_FRAMES=30");
    ProgramResult r = p.Start({"--no-launcher", TestRom("smoke.sfc")}, env);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("exit: RUN_FRAMES reached after 30 frames"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the game plays without sound"), std::string::npos) << r.output;
    json report = p.Report();
    EXPECT_EQ(report["status"]["frame"], 30);
    bool noted = false;
    for (const json& e : report["breadcrumbs"]["events"])
      noted = noted || e["msg"].get<std::string>().find("playing without sound") != std::string::npos;
    EXPECT_TRUE(noted);
  }
}

// rom.cfg remembers a file only once it loaded as a ROM: a text file given
// by mistake never replaces the ROM the next start opens.
TEST(ProgramRun, OnlyAFileThatLoadedAsARomIsRemembered) {
  struct Case {
    const char* program;
    bool text_file;
    bool remembered_before;
    int status;
  } cases[] = {
      {BRAZENWING_INTERP_BIN, true, false, 1},  {BRAZENWING_INTERP_BIN, true, true, 1},
      {BRAZENWING_SETUP_BIN, true, false, 1},   {BRAZENWING_SETUP_BIN, true, true, 1},
      {BRAZENWING_INTERP_BIN, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.program << " text file " << c.text_file << " before " << c.remembered_before);
    ProgramDir p(c.program);
    p.WriteFastConfig();
    std::string good = p.dir() / "game.sfc";
    fs::copy_file(TestRom("smoke.sfc"), good);
    std::string text = p.dir() / "shopping.txt";
    host_test::WriteFile(text, "milk\neggs\n");
    if (c.remembered_before) host_test::WriteFile(p.dir() / "rom.cfg", good + "\n");
    ProgramResult r = p.Start({"--no-launcher", c.text_file ? text : good}, {"VELMORA_RUN_FRAMES=1"});
    EXPECT_EQ(r.status, c.status) << r.output;
    std::string cfg = fs::exists(p.dir() / "rom.cfg") ? host_test::ReadFile(p.dir() / "rom.cfg") : "(none)";
    EXPECT_EQ(cfg, c.remembered_before || !c.text_file ? good + "\n" : "(none)");
  }
}

// The launcher remembers the file it was left on when it closes; one that is
// no ROM (a text file, which a build without the ROM's digests cannot tell by
// them) never replaces the ROM remembered before, so the next start opens on
// that ROM again.
TEST(ProgramRun, TheLauncherLeavesNoFileThatIsNotARomRemembered) {
  struct Case {
    const char* given;       // the file the launcher opens on
    const char* before;      // what rom.cfg names before, or nullptr
    const char* remembered;  // what it names after, or nullptr
  } cases[] = {
      {"shopping.sfc", "good.sfc", "good.sfc"},
      {"shopping.sfc", nullptr, nullptr},
      {"other.sfc", "good.sfc", "other.sfc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.given << " after " << (c.before ? c.before : "nothing"));
    ProgramDir p(BRAZENWING_INTERP_BIN);
    p.WriteFastConfig();
    fs::copy_file(TestRom("smoke.sfc"), p.dir() / "good.sfc");
    fs::copy_file(TestRom("frame_nmi.sfc"), p.dir() / "other.sfc");
    host_test::WriteFile(p.dir() / "shopping.sfc", "milk\neggs\n");
    if (c.before) host_test::WriteFile(p.dir() / "rom.cfg", (p.dir() / c.before) + "\n");
    ProgramResult r = p.Start({"--launcher", p.dir() / c.given},
                              {"SDL_VIDEO_DRIVER=offscreen", "LNG_SCRIPT=wait:2;quit", NoLeakCheck()});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_NE(r.output.find("launcher: action=1 "), std::string::npos) << "the launcher quit\n" << r.output;
    const fs::path cfg = p.dir() / "rom.cfg";
    EXPECT_EQ(fs::exists(cfg) ? host_test::ReadFile(cfg) : "(none)",
              c.remembered ? (p.dir() / c.remembered) + "\n" : "(none)");
  }
}

// A remembered ROM that was moved away: the launcher opens on another one it
// remembers (here the one disc.cfg names), and its dashboard says so in the
// warning colour under the verdict; with the ROM in place there is no such note.
TEST(ProgramRun, TheDashboardSaysTheRememberedRomIsMissing) {
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "moved" : "in place");
    ProgramDir p(BRAZENWING_INTERP_BIN);
    p.WriteFastConfig();
    fs::copy_file(TestRom("smoke.sfc"), p.dir() / "built.sfc");
    fs::copy_file(TestRom("frame_nmi.sfc"), p.dir() / "chosen.sfc");
    host_test::WriteFile(p.dir() / "disc.cfg", (p.dir() / "built.sfc") + "\n");
    host_test::WriteFile(p.dir() / "rom.cfg", (p.dir() / "chosen.sfc") + "\n");
    if (moved) fs::rename(p.dir() / "chosen.sfc", p.dir() / "elsewhere.sfc");
    host_test::WriteFile(p.dir() / "launcher-window.ini", "logical_width=1100\nlogical_height=880\n");
    const std::string shot = p.dir() / "dashboard.png";
    ProgramResult r = p.Start({}, {"SDL_VIDEO_DRIVER=offscreen", "LNG_SCRIPT=wait:5;shot:" + shot + ";quit",
                                   NoLeakCheck()});
    ASSERT_EQ(r.status, 0) << r.output;
    int w = 0, h = 0, channels = 0;
    unsigned char* png = stbi_load(shot.c_str(), &w, &h, &channels, 3);
    ASSERT_NE(png, nullptr) << r.output;
    // Letters in the warning colour (245, 178, 60) in the game panel, the
    // left third of the window.
    int warn = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w / 3; x++) {
        const unsigned char* px = png + ((size_t)y * w + x) * 3;
        warn += px[0] > 200 && px[1] > 140 && px[1] < 210 && px[2] < 100;
      }
    stbi_image_free(png);
    if (moved)
      EXPECT_GT(warn, 200);
    else
      EXPECT_EQ(warn, 0);
  }
}

TEST(ProgramRun, WithoutALauncherWindowTheRomIsResolvedDirectly) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  p.WriteFastConfig();
  // Under a video driver that could show windows the launcher is asked first;
  // when its window cannot be made (no GL library here), the ROM argument is
  // resolved as without one.
  ProgramResult r = p.Start({"--launcher", TestRom("smoke.sfc")},
                            {"SDL_VIDEO_DRIVER=offscreen", "SDL_EGL_LIBRARY=/nonexistent/libEGL.so",
                             "VELMORA_RUN_FRAMES=1", NoLeakCheck()});
  EXPECT_EQ(r.status, 0) << r.output;
  size_t opening = r.output.find("launcher: opening GUI");
  size_t failed = r.output.find("[launcher] SDL_CreateWindow failed: ");
  size_t answer = r.output.find("launcher: action=2 rom=(none)");
  size_t resolved = r.output.find("rom resolved: " + TestRom("smoke.sfc"));
  EXPECT_LT(opening, failed);
  EXPECT_LT(failed, answer);
  EXPECT_LT(answer, resolved);
  EXPECT_NE(resolved, std::string::npos) << r.output;
}

TEST(ProgramRun, ScriptedLauncherQuitEndsTheProgram) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  p.WriteFastConfig();
  ProgramResult r = p.Start({"--launcher", TestRom("smoke.sfc")},
                            {"SDL_VIDEO_DRIVER=offscreen", "LNG_SCRIPT=wait:2;quit", NoLeakCheck()});
  EXPECT_EQ(r.status, 0) << r.output;
  size_t opening = r.output.find("launcher: opening GUI");
  size_t script = r.output.find("[dbg] script: 2 commands");
  size_t answer = r.output.find("launcher: action=1 rom=(none)");
  size_t quit = r.output.find("exit: player quit from the launcher");
  EXPECT_LT(opening, script);
  EXPECT_LT(script, answer);
  EXPECT_LT(answer, quit);
  EXPECT_NE(quit, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("rom resolved"), std::string::npos) << r.output;
}

// Opening the launcher and closing it without a change leaves config.ini as
// it was, however the player wrote it: the launcher reads each setting as the
// game does, so it takes none of them for a change. (The players' sources are
// named: one no file names is written as the launcher showed it.)
TEST(ProgramRun, ALauncherRoundTripKeepsTheSettingsFile) {
  const std::string named = "[Controller]\nSourceP1 = 1\nSourceP2 = 0\n";
  const struct {
    const char* what;
    std::string text;
  } files[] = {
      {"sound off, a rate the host cannot hold",
       "[Sound]\nEnableAudio = 0\nAudioFreq = 79075\n[GamepadMap]\nGamepadDeadzone = 5000\n" + named},
      {"01 for a switch", "[Graphics]\nLinearFiltering = 01\n[General]\nSkipLauncher = 01\n" + named},
      {"a later value the launcher once refused",
       "[Sound]\nVolume = 30\nVolume =\nAudioFreq = 44100\nAudioFreq = fast\nEnableAudio = 0\nEnableAudio = 01\n"
       "[Graphics]\nFullscreen = 1\nFullscreen =\nWindowScale = 3\nWindowScale = x\nOutputMethod = OpenGL\n"
       "OutputMethod = GL\n[Controller]\nSourceP1 = 2\nSourceP1 = x\nSourceP2 = 0\n"},
      {"odd spacing and notes",
       "[Sound]\n\tVolume=40 ; loud\nEnableAudio = 0 ; off\n[Graphics]  # video\n  VSync\t= yes\n" + named},
      {"both dead-zone keys", "[GamepadMap]\nDeadzone = 40\nGamepadDeadzone = 3277\n" + named},
      {"the launcher's former dead-zone key alone", "[GamepadMap]\nDeadzone = 40\n" + named},
      {"the older [Video] keys", "[Graphics]\nFrameBlend = 0\n[Video]\nFrameBlend = on\n" + named},
      {"the launcher's MSU-1 keys", "[Sound]\nMsu1Enabled = 1\nMsu1Dir = msu\nVolume = 60\n" + named},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    ProgramDir p(BRAZENWING_INTERP_BIN);
    const std::string config = "[General]\nDisableFrameDelay = 1\n" + f.text;
    host_test::WriteFile(p.dir() / "config.ini", config);
    for (const char* script : {"LNG_SCRIPT=wait:2;quit", "LNG_SMOKE_FRAMES=3"}) {
      SCOPED_TRACE(script);
      ProgramResult r = p.Start({"--launcher", TestRom("smoke.sfc")},
                                {"SDL_VIDEO_DRIVER=offscreen", script, "VELMORA_RUN_FRAMES=1", NoLeakCheck()});
      ASSERT_EQ(r.status, 0) << r.output;
      ASSERT_NE(r.output.find("launcher: action="), std::string::npos) << r.output;
      EXPECT_EQ(host_test::ReadFile(p.dir() / "config.ini"), config) << r.output;
    }
  }
}

// A start whose migration rewrites config.ini keeps every setting where the
// next start reads it: a window scale set after an include that sets another
// stays in force, also when the rewrite adds keys of that section.
TEST(ProgramRun, AMigrationRewriteKeepsASettingSetAfterAnInclude) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  const std::string config =
      "[General]\nDisableFrameDelay = 1\n[Graphics]\nFullscreen = 0\n[GamepadMap]\nGamepadDeadzone = 10000\n"
      "!include shared.ini\n[Graphics]\nWindowScale = 4\n";
  host_test::WriteFile(p.dir() / "config.ini", config);
  host_test::WriteFile(p.dir() / "shared.ini", "[Graphics]\nWindowScale = 2\n");
  for (int start = 0; start < 2; start++) {
    SCOPED_TRACE(start);
    ProgramResult r = p.Start({"--no-launcher", TestRom("smoke.sfc")}, {"VELMORA_RUN_FRAMES=1"}, 60);
    ASSERT_EQ(r.status, 0) << r.output;
    std::string parsed, migrated;
    const json report = p.Report();
    for (const json& e : report["breadcrumbs"]["events"]) {
      const std::string msg = e["msg"].get<std::string>();
      if (msg.rfind("config parsed:", 0) == 0) parsed = msg;
      if (msg.find("GamepadDeadzone moved") != std::string::npos) migrated = msg;
    }
    EXPECT_NE(parsed.find(" scale=4 "), std::string::npos)
        << parsed << "\n" << host_test::ReadFile(p.dir() / "config.ini");
    EXPECT_EQ(migrated.empty(), start == 1) << migrated;
  }
}

// A setting changed in the launcher that cannot be saved (here a folder in
// the place of the temporary file; a full disk is met the same way, at the
// flush) is said with the file and the reason before the game starts, which
// then plays with it.
TEST(ProgramRun, SettingsTheLauncherCannotSaveAreSaidBeforeTheGameStarts) {
  // Settings, the window scale list, "3x", PLAY.
  const char* script =
      "LNG_SCRIPT=wait:3;view:settings;wait:4;click:830,207;wait:3;click:805,309;wait:3;click:850,673;wait:3";
  const char* reason = "Is a directory";
  ProgramDir p(BRAZENWING_INTERP_BIN);
  const std::string config = "[General]\nDisableFrameDelay = 1\n[Controller]\nSourceP1 = 1\nSourceP2 = 0\n";
  host_test::WriteFile(p.dir() / "config.ini", config);
  fs::create_directories(p.dir() / "config.ini.tmp");
  ProgramResult r = p.Start({"--launcher", TestRom("smoke.sfc")},
                            {"SDL_VIDEO_DRIVER=offscreen", script, "VELMORA_RUN_FRAMES=2", NoLeakCheck()});
  ASSERT_EQ(r.status, 0) << r.output;
  const size_t said = r.output.find(std::string("launcher: the settings could not be saved: config.ini: ") + reason);
  EXPECT_NE(said, std::string::npos) << r.output;
  EXPECT_LT(said, r.output.find("rom resolved")) << r.output;
  EXPECT_NE(r.output.find("exit: RUN_FRAMES reached after 2 frames"), std::string::npos) << r.output;
  EXPECT_EQ(host_test::ReadFile(p.dir() / "config.ini"), config);
  const std::string report = host_test::ReadFile(p.dir() / "last_run_report.json");
  EXPECT_NE(report.find(std::string("settings not saved: config.ini: ") + reason), std::string::npos) << report;
}

TEST(ProgramRun, CrashDrillWritesMinidumpAndReport) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  p.WriteFastConfig();
  ProgramResult r = p.Start({TestRom("smoke.sfc")}, {"VELMORA_CRASH_TEST=fault"});
  EXPECT_EQ(r.status, 128 + 11) << r.output;
  EXPECT_NE(r.output.find("*** CRASH (signal 11) in recomp func: (none) ***\n    access violation: write at 0x10\n"),
            std::string::npos)
      << r.output;
  json report = p.Report();
  EXPECT_EQ(report["reason"], "seh");
  EXPECT_EQ(report["seh"]["code"], 11);
  EXPECT_EQ(report["seh"]["access"], "write");
  EXPECT_EQ(report["seh"]["fault_addr"], 16);
  EXPECT_EQ(report["status"]["frame"], 119);
  ASSERT_FALSE(report["threads"].empty());
  // The crashing thread's stack names the drill that faulted.
  bool drill_on_stack = false;
  for (const json& frame : report["threads"][0]["frames"]) {
    if (frame["name"] == "host_report_crash_test_tick()") drill_on_stack = true;
  }
  EXPECT_TRUE(drill_on_stack) << report["threads"][0].dump();
  std::string last = report["breadcrumbs"]["events"].back()["msg"];
  EXPECT_EQ(last.rfind("minidump written: ./crash_minidump_", 0), 0u) << last;
  std::vector<std::string> dumps = p.FilesStartingWith("crash_minidump_");
  ASSERT_EQ(dumps.size(), 1u);
  std::string dump = host_test::ReadFile(dumps[0]);
  EXPECT_EQ(dump.substr(0, 8), "BWDUMP01");
  EXPECT_NE(dump.find("MAPS"), std::string::npos);
  EXPECT_EQ(p.FilesStartingWith("crash_report_").size(), 1u);

  ProgramResult die = p.Start({TestRom("smoke.sfc")}, {"VELMORA_CRASH_TEST=die"});
  EXPECT_EQ(die.status, 1);
  EXPECT_NE(die.output.find("Error: VELMORA_CRASH_TEST=die drill\n"), std::string::npos) << die.output;
  json fatal = p.Report();
  EXPECT_EQ(fatal["reason"], "atexit");
  EXPECT_EQ(fatal["fatal"], "VELMORA_CRASH_TEST=die drill");
}

TEST(ProgramRun, PausedStartRunsNoFrame) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  p.WriteFastConfig();
  // The drill ends the run on the 120th loop pass; paused, no frame has run by then.
  ProgramResult r = p.Start({"--paused", TestRom("smoke.sfc")}, {"VELMORA_CRASH_TEST=die"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(p.Report()["status"]["frame"], 0);
}

TEST(ProgramRun, KeyMapDumpAndGamepadsAtStart) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  p.WriteFastConfig();
  host_test::WriteFile(p.dir() / "config.local.ini", "[KeyMap]\nScreenshot = Ctrl+F\n");
  ProgramResult r = p.Start({"--no-launcher", TestRom("smoke.sfc")}, {"VELMORA_RUN_FRAMES=2", "VELMORA_KEYMAP_DUMP=1"});
  EXPECT_EQ(r.status, 0) << r.output;
  for (const char* line : {"[keymap] VolumeUp = Keypad +\n", "[keymap] VolumeDown = Keypad -\n",
                           "[keymap] SaveStateMenu = F11\n", "[keymap] Rewind = F12\n", "[keymap] Screenshot = Ctrl+F\n",
                           "[keymap] DisplayPerf = F\n", "[keymap] Pause = Shift+P\n", "[keymap] Reset = Ctrl+R\n",
                           "[keymap] OpenLauncher = (unbound among the probed keys)\n",
                           "[Gamepad] SDL reports 0 joystick(s). enable_gamepad=[1,1]\n",
                           "[Gamepad] No joysticks detected. A controller plugged in later is picked up while the "
                           "game runs; one plugged in already but not seen is usually one this user may not read "
                           "(/dev/input/event*).\n"}) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
  }
  // This program runs on Linux: nothing of another system's drivers.
  for (const char* word : {"Windows", "XInput"}) EXPECT_EQ(r.output.find(word), std::string::npos) << r.output;
}

TEST(ProgramRun, OpenGLOutputWithAShaderPresetPresentsEveryFrame) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  const std::string shader =
      "#if defined(VERTEX)\nin vec4 VertexCoord; in vec4 TexCoord; out vec2 uv; uniform mat4 MVPMatrix;\n"
      "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord.xy; }\n"
      "#elif defined(FRAGMENT)\nin vec2 uv; out vec4 FragColor; uniform sampler2D Texture; uniform sampler2D "
      "PrevTexture;\nvoid main() { FragColor = mix(texture(Texture, uv), texture(PrevTexture, uv), 0.5); }\n#endif\n";
  host_test::WriteFile(p.dir() / "blend.glsl", shader);
  host_test::WriteFile(p.dir() / "chain.glslp",
                       "shaders = 2\nshader0 = blend.glsl\nscale_type0 = source\nscale0 = 2\nshader1 = blend.glsl\n");
  host_test::WriteFile(p.dir() / "config.ini",
                       "[General]\nDisableFrameDelay = 1\n[Graphics]\nOutputMethod = OpenGL\nShader = chain.glslp\n"
                       "FrameBlend = 1\n");
  ProgramResult r = p.Start({"--no-launcher", TestRom("smoke.sfc")},
                            {"SDL_VIDEO_DRIVER=offscreen", "VELMORA_RUN_FRAMES=300", "VELMORA_PRESENT_LOG=presents.csv",
                             NoLeakCheck()});
  if (r.output.find("renderer init FAILED") != std::string::npos) GTEST_SKIP() << "no OpenGL 3.3 here";
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("renderer initialized: opengl"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Error compiling"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Unable to read"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Couldn't read shader"), std::string::npos) << r.output;
  std::string log = host_test::ReadFile(p.dir() / "presents.csv");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 301) << log.substr(0, 200);  // header + one line a frame
}

// The preset the build puts beside the program, named as the launcher stores
// it, is loaded and drawn through on every frame of a short run.
TEST(ProgramRun, TheShippedShaderPresetBesideTheProgramIsApplied) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  const fs::path shipped = fs::path(BRAZENWING_INTERP_BIN).parent_path() / "assets/shaders";
  ASSERT_TRUE(fs::exists(shipped / "soft-scanlines.glslp")) << shipped;
  fs::create_directories(p.dir() / "assets");
  fs::copy(shipped, p.dir() / "assets/shaders", fs::copy_options::recursive);
  host_test::WriteFile(p.dir() / "config.ini",
                       "[General]\nDisableFrameDelay = 1\n[Graphics]\nOutputMethod = OpenGL\n"
                       "Shader = assets/shaders/soft-scanlines.glslp\n");
  ProgramResult r = p.Start({"--no-launcher", TestRom("smoke.sfc")},
                            {"SDL_VIDEO_DRIVER=offscreen", "VELMORA_RUN_FRAMES=120", NoLeakCheck()});
  if (r.output.find("renderer init FAILED") != std::string::npos) GTEST_SKIP() << "no OpenGL 3.3 here";
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("renderer initialized: opengl"), std::string::npos) << r.output;
  for (const char* failure : {"compiling", "linking", "Unable to read", "Couldn't read shader", "Expecting"})
    EXPECT_EQ(r.output.find(failure), std::string::npos) << failure << "\n" << r.output;
}

TEST(ProgramRun, HiresFramesArePresentedAt512Columns) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  p.WriteFastConfig();
  struct Case {
    const char* rom;
    const char* header;  // of the screenshot
    bool alternating;    // columns of line 100 alternate white and black
    bool interlaced;     // rows alternate red and blue: both fields of the frame
  } cases[] = {
      {"hires_mode5.sfc", "P6\n512 224\n255\n", true, false},
      {"smoke.sfc", "P6\n256 224\n255\n", false, false},
      {"hires_interlace.sfc", "P6\n512 448\n255\n", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rom);
    fs::remove(p.dir() / "shot.ppm");
    ProgramResult r = p.Start({"--no-launcher", TestRom(c.rom)},
                              {"VELMORA_RUN_FRAMES=6", "VELMORA_SCREENSHOT=shot.ppm", "VELMORA_SCREENSHOT_FRAME=4"});
    EXPECT_EQ(r.status, 0) << r.output;
    std::string shot = host_test::ReadFile(p.dir() / "shot.ppm");
    ASSERT_EQ(shot.rfind(c.header, 0), 0u) << shot.substr(0, 16);
    if (c.interlaced) {
      ASSERT_GE(shot.size(), strlen(c.header) + 448 * 512 * 3);
      for (int y = 0; y < 448; y++) {
        const size_t at = strlen(c.header) + (size_t)y * 512 * 3 + 3 * 200;
        ASSERT_EQ((u_char)shot[at], y % 2 ? 0 : 255) << "red of row " << y;
        ASSERT_EQ((u_char)shot[at + 2], y % 2 ? 255 : 0) << "blue of row " << y;
      }
    }
    if (!c.alternating) continue;
    const size_t row = strlen(c.header) + 100 * 512 * 3;
    ASSERT_GE(shot.size(), row + 512 * 3);
    for (int x = 0; x < 512; x++) {
      ASSERT_EQ((u_char)shot[row + 3 * x], x % 2 ? 0 : 255) << "column " << x;
    }
  }
}

namespace {

// RGB rows of a P6 picture as the host writes it.
std::string PpmPixels(const std::string& ppm, int* width, int* height) {
  int max = 0, consumed = 0;
  if (sscanf(ppm.c_str(), "P6 %d %d %d%n", width, height, &max, &consumed) != 3) return "";
  return ppm.substr((size_t)consumed + 1);
}

// Pixels of the caption's letter colour in the foot of a host screenshot.
int CaptionPixels(const std::string& ppm_path) {
  int w = 0, h = 0;
  const std::string rgb = PpmPixels(host_test::ReadFile(ppm_path), &w, &h);
  int n = 0;
  for (int y = h - 24; y >= 0 && y < h && (size_t)(y + 1) * w * 3 <= rgb.size(); y++)
    for (int x = 0; x < w; x++) {
      const char* px = rgb.data() + ((size_t)y * w + x) * 3;
      n += (u_char)px[0] == 0xD8 && (u_char)px[1] == 0xD8 && (u_char)px[2] == 0xD8;
    }
  return n;
}

// RGB rows of a 32-bit BMP as snes-headless writes it (top-down or bottom-up).
std::string BmpPixels(const std::string& bmp, int* width, int* height) {
  if (bmp.size() < 54) return "";
  auto u32 = [&](size_t at) { return (uint32_t)(uint8_t)bmp[at] | (uint32_t)(uint8_t)bmp[at + 1] << 8 |
                                      (uint32_t)(uint8_t)bmp[at + 2] << 16 | (uint32_t)(uint8_t)bmp[at + 3] << 24; };
  uint32_t offset = u32(10);
  int w = (int)u32(18), h = (int)u32(22);
  bool top_down = h < 0;
  h = h < 0 ? -h : h;
  std::string rgb;
  for (int y = 0; y < h; y++) {
    size_t row = offset + (size_t)(top_down ? y : h - 1 - y) * w * 4;
    for (int x = 0; x < w; x++) {
      const char* p = bmp.data() + row + (size_t)x * 4;
      rgb += {p[2], p[1], p[0]};
    }
  }
  *width = w;
  *height = h;
  return rgb;
}

}  // namespace

// The interpreted host draws what snes-headless draws: a ROM whose backdrop
// is an HDMA colour gradient gives the same frame in both programs.
TEST(ProgramRun, InterpretedHostDrawsHdmaLikeTheHeadlessRunner) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  p.WriteFastConfig();
  const std::string rom = TestRom("bench_busy.sfc");
  ProgramResult r = p.Start({"--no-launcher", rom},
                            {"VELMORA_RUN_FRAMES=30", "VELMORA_SCREENSHOT=host.ppm", "VELMORA_SCREENSHOT_FRAME=30"});
  ASSERT_EQ(r.status, 0) << r.output;
  int hw = 0, hh = 0;
  std::string host = PpmPixels(host_test::ReadFile(p.dir() / "host.ppm"), &hw, &hh);

  fs::create_directories(p.dir() / "bmp");
  std::string command = "timeout -s KILL 120 env VELMORA_FRAME_BMP_DIR='" + (p.dir() / "bmp") +
                        "' VELMORA_FRAME_BMP_START=29 VELMORA_FRAME_BMP_END=29 '" SNES_HEADLESS_BIN "' '" + rom +
                        "' --frames 30 > /dev/null 2>&1";
  ASSERT_EQ(system(command.c_str()), 0);
  int sw = 0, sh = 0;
  std::string headless = BmpPixels(host_test::ReadFile(p.dir() / "bmp/frame_000029.bmp"), &sw, &sh);
  ASSERT_EQ(hw, 256);
  ASSERT_EQ(hh, 224);
  ASSERT_EQ(sw, hw);
  ASSERT_EQ(sh, hh);
  ASSERT_EQ(host.size(), (size_t)256 * 224 * 3);
  // The gradient is there: the backdrop differs from the top of the picture to its bottom.
  EXPECT_NE(host.substr(0, 3), host.substr((size_t)200 * 256 * 3, 3));
  EXPECT_TRUE(host == headless) << "the two programs drew different frames";
}

// Each ROM file keeps its saves in a folder of its own, and a state saved by
// another ROM is refused without changing anything.
TEST(ProgramRun, InterpretedHostKeepsSavesPerRomAndRefusesAnotherRomsState) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  host_test::WriteFile(p.dir() / "config.ini", "[General]\nDisableFrameDelay = 1\nAutosave = 1\n");
  // Two different ROMs under one file name share a save folder by name.
  fs::create_directories(p.dir() / "a");
  fs::create_directories(p.dir() / "b");
  fs::copy_file(TestRom("smoke.sfc"), p.dir() / "a/game.sfc");
  fs::copy_file(TestRom("script_marker.sfc"), p.dir() / "b/game.sfc");
  fs::copy_file(TestRom("script_marker.sfc"), p.dir() / "other.sfc");

  // A reference run of the second ROM with nothing to load.
  ProgramResult fresh = p.Start({"--no-launcher", p.dir() / "other.sfc"},
                                {"VELMORA_RUN_FRAMES=3", "VELMORA_STATE_TRACE=fresh.trace"});
  ASSERT_EQ(fresh.status, 0) << fresh.output;
  EXPECT_TRUE(fs::exists(p.dir() / "saves/other/save0.sav"));

  ProgramResult a = p.Start({"--no-launcher", p.dir() / "a/game.sfc"}, {"VELMORA_RUN_FRAMES=20"});
  ASSERT_EQ(a.status, 0) << a.output;
  EXPECT_NE(a.output.find("saves in saves/game/"), std::string::npos) << a.output;
  ASSERT_TRUE(fs::exists(p.dir() / "saves/game/save0.sav"));
  EXPECT_FALSE(fs::exists(p.dir() / "saves/save0.sav"));
  EXPECT_FALSE(fs::exists(p.dir() / "saves/save.srm"));

  ProgramResult b = p.Start({"--no-launcher", p.dir() / "b/game.sfc"},
                            {"VELMORA_RUN_FRAMES=3", "VELMORA_STATE_TRACE=b.trace"});
  ASSERT_EQ(b.status, 0) << b.output;
  EXPECT_NE(b.output.find("saves/game/save0.sav was not loaded: a state of another ROM"), std::string::npos)
      << b.output;
  // Nothing changed: the run goes on exactly as one that had nothing to load.
  std::string want = host_test::ReadFile(p.dir() / "fresh.trace");
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(host_test::ReadFile(p.dir() / "b.trace"), want);
}

// ROM files whose names share their first 64 characters still keep their
// saves apart; each takes a copy of the folder the cut name used to give them.
TEST(ProgramRun, RomsWhoseLongNamesBeginAlikeKeepSeparateSaveFolders) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  host_test::WriteFile(p.dir() / "config.ini", "[General]\nDisableFrameDelay = 1\nAutosave = 1\n");
  const std::string stem(70, 'L');
  fs::copy_file(TestRom("smoke.sfc"), p.dir() / (stem + "-one.sfc"));
  fs::copy_file(TestRom("script_marker.sfc"), p.dir() / (stem + "-two.sfc"));
  const fs::path shared = fs::path(p.dir().path()) / "saves" / std::string(64, 'L');
  fs::create_directories(shared);
  host_test::WriteFile(shared / "note.txt", "earlier");

  auto root_of = [](const std::string& output) {
    size_t at = output.find(": saves in ");
    if (at == std::string::npos) return std::string();
    at += 11;
    return output.substr(at, output.find("/\n", at) - at);
  };
  std::string roots[2];
  for (int i = 0; i < 2; i++) {
    std::string rom = p.dir() / (stem + (i == 0 ? "-one.sfc" : "-two.sfc"));
    ProgramResult r = p.Start({"--no-launcher", rom}, {"VELMORA_RUN_FRAMES=3"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("a state of another ROM"), std::string::npos) << r.output;
    roots[i] = root_of(r.output);
    EXPECT_EQ(roots[i].rfind("saves/" + std::string(64, 'L') + "~", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("copied the earlier saves in saves/" + std::string(64, 'L') + "/ to " + roots[i]),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(fs::exists(p.dir() / (roots[i] + "/save0.sav"))) << roots[i];
    EXPECT_EQ(host_test::ReadFile(p.dir() / (roots[i] + "/note.txt")), "earlier");
  }
  EXPECT_NE(roots[0], roots[1]);
  EXPECT_FALSE(fs::exists(shared / "save0.sav"));
  EXPECT_EQ(host_test::ReadFile(shared / "note.txt"), "earlier");

  // The next run finds its own folder and copies nothing.
  ProgramResult again = p.Start({"--no-launcher", p.dir() / (stem + "-one.sfc")}, {"VELMORA_RUN_FRAMES=3"});
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(root_of(again.output), roots[0]);
  EXPECT_EQ(again.output.find("copied the earlier saves"), std::string::npos) << again.output;
}

// The mods runtime starts on a ROM of unknown identity, and a built-in mod
// switched on in the selection file acts on work RAM: infinite lives gives a
// lost life back at once.
TEST(ProgramRun, BuiltInModSwitchedOnInTheSelectionFileActs) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  p.WriteFastConfig();
  const char* script = "poke 23a 03\nwait 2\npoke 23a 02\nwait 2\nuntil 23a == 03 3\nquit\n";
  host_test::WriteFile(p.dir() / "lives.script", script);
  struct Case {
    bool enabled;
    int status;
  } cases[] = {{true, 0}, {false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.enabled ? "enabled" : "off");
    fs::create_directories(p.dir() / "mods/preloaded");
    host_test::WriteFile(p.dir() / "mods/preloaded/state.toml",
                         std::string("format_version = 1\n\n[[feature]]\npackage_id = \"brazenwingvesk.gameplay\"\n"
                                     "id = \"infinite_lives\"\nenabled = ") +
                             (c.enabled ? "true" : "false") + "\n");
    ProgramResult r = p.Start({"--no-launcher", "--script", "lives.script", TestRom("script_marker.sfc")});
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(r.output.find("mods: unavailable"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(p.dir() / "mods/preloaded/packages/brazenwingvesk.gameplay/1.0.0/manifest.toml"));
  }
}

namespace {

// The two programs a player runs: the rebuilt game (the game's frame driver
// and save-state records) and the interpreted host (the beam frame driver).
struct Program {
  const char* what;
  const char* binary;
  const char* resume_tag;  // the frame driver's record in a save state
};
const Program kPrograms[] = {{"rebuilt game", BRAZENWING_GAME_BIN, "1KSV"},
                             {"interpreted host", BRAZENWING_INTERP_BIN, "FDRB"}};

void EnableFeatures(const ProgramDir& p, std::initializer_list<const char*> features) {
  std::string text = "format_version = 1\n";
  for (const char* f : features)
    text += std::string("\n[[feature]]\npackage_id = \"brazenwingvesk.gameplay\"\nid = \"") + f + "\"\nenabled = true\n";
  fs::create_directories(p.dir() / "mods/preloaded");
  host_test::WriteFile(p.dir() / "mods/preloaded/state.toml", text);
}

// The slot-0 state of music_commands.sfc, in the ROM's own save folder.
std::string SlotZero(const ProgramDir& p) { return host_test::ReadFile(p.dir() / "saves/music_commands/save0.sav"); }

}  // namespace

// With infinite lives on, a load puts the saved life count back and the mod
// keeps it: what it remembered of the frames before the load (a count one
// above) must not be written over it.
TEST(ProgramRun, InfiniteLivesKeepTheCountOfALoadedState) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.what);
    ProgramDir p(program.binary);
    host_test::WriteFile(p.dir() / "config.ini", "[General]\nDisableFrameDelay = 1\nAutosave = 1\n[Sound]\nEnableAudio = 0\n");
    EnableFeatures(p, {"infinite_lives"});
    std::string rom = TestRom("music_commands.sfc");
    host_test::WriteFile(p.dir() / "save.script", "poke 23a 02\nwait 5\nquit\n");
    ProgramResult saved = p.Start({"--no-launcher", "--script", "save.script", rom});
    ASSERT_EQ(saved.status, 0) << saved.output;
    ASSERT_FALSE(SlotZero(p).empty()) << saved.output;
    // Play on with one life more, then load the state of two lives.
    host_test::WriteFile(p.dir() / "load.script", "poke 23a 03\nwait 5\nloadstate 0\nwait 5\nuntil 23a == 02 1\nquit\n");
    ProgramResult loaded = p.Start({"--no-launcher", "--script", "load.script", rom});
    EXPECT_EQ(loaded.status, 0) << loaded.output;
    EXPECT_EQ(loaded.output.find("no resume point"), std::string::npos) << loaded.output;
  }
}

// Run-ahead returns to the frame just run after every speculative one: the
// mods keep what they saw of that frame, so a lost life is still given back.
TEST(ProgramRun, InfiniteLivesActUnderRunAhead) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.what);
    ProgramDir p(program.binary);
    host_test::WriteFile(p.dir() / "config.ini", "[General]\nDisableFrameDelay = 1\nRunAhead = 2\n[Sound]\nEnableAudio = 0\n");
    EnableFeatures(p, {"infinite_lives"});
    host_test::WriteFile(p.dir() / "lives.script", "poke 23a 03\nwait 5\npoke 23a 02\nwait 3\nuntil 23a == 03 1\nquit\n");
    ProgramResult r = p.Start({"--no-launcher", "--script", "lives.script", TestRom("music_commands.sfc")});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("[runahead] 2 frame(s)"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("disabling run-ahead"), std::string::npos) << r.output;
  }
}

// A state the interpreted entry wrote holds the beam driver's records, not
// the game's resume record: the rebuilt game loads its machine state and
// boots the game afresh.
TEST(ProgramRun, RebuiltGameRebootsFromAStateWithoutItsRecords) {
  ProgramDir interp(BRAZENWING_INTERP_BIN);
  const std::string config = "[General]\nDisableFrameDelay = 1\nAutosave = 1\n[Sound]\nEnableAudio = 0\n";
  host_test::WriteFile(interp.dir() / "config.ini", config);
  std::string rom = TestRom("music_commands.sfc");
  ProgramResult saved = interp.Start({"--no-launcher", rom}, {"VELMORA_RUN_FRAMES=30"});
  ASSERT_EQ(saved.status, 0) << saved.output;
  std::string state = SlotZero(interp);
  ASSERT_NE(state.find("FDRB"), std::string::npos);

  ProgramDir game(BRAZENWING_GAME_BIN);
  host_test::WriteFile(game.dir() / "config.ini", config);
  fs::create_directories(game.dir() / "saves/music_commands");
  host_test::WriteFile(game.dir() / "saves/music_commands/save0.sav", state);
  // The state's frame count is 30; booted afresh, the program clears it.
  host_test::WriteFile(game.dir() / "count.script", "until16 10 == 0000 3\nquit\n");
  ProgramResult r = game.Start({"--no-launcher", "--script", "count.script", rom});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("[vesk] save state has no resume point; rebooting\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("refused"), std::string::npos) << r.output;
}

// A state the rebuilt game wrote holds its resume record, which the beam
// driver of the interpreted host cannot resume: the host refuses it and says
// whose state it is, not that it is another ROM's.
TEST(ProgramRun, InterpretedHostNamesAStateOfTheRebuiltGame) {
  const std::string config = "[General]\nDisableFrameDelay = 1\nAutosave = 1\n[Sound]\nEnableAudio = 0\n";
  std::string rom = TestRom("music_commands.sfc");
  ProgramDir game(BRAZENWING_GAME_BIN);
  host_test::WriteFile(game.dir() / "config.ini", config);
  ProgramResult saved = game.Start({"--no-launcher", rom}, {"VELMORA_RUN_FRAMES=10"});
  ASSERT_EQ(saved.status, 0) << saved.output;
  std::string state = SlotZero(game);
  ASSERT_NE(state.find("1KSV"), std::string::npos);

  ProgramDir interp(BRAZENWING_INTERP_BIN);
  host_test::WriteFile(interp.dir() / "config.ini", config);
  fs::create_directories(interp.dir() / "saves/music_commands");
  host_test::WriteFile(interp.dir() / "saves/music_commands/save0.sav", state);
  ProgramResult r = interp.Start({"--no-launcher", rom}, {"VELMORA_RUN_FRAMES=3"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("saves/music_commands/save0.sav was not loaded: a state of the rebuilt game, which this "
                          "program cannot resume; nothing changed (the file is kept under a name of its own"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("toast: Slot 1: a state of the rebuilt game\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("another ROM"), std::string::npos) << r.output;
}

// A state saved while a custom track plays holds the resume record, the
// execution state and the custom music's record, in that order; loading it
// after the game has moved on to another track resumes the saved track at
// the saved position.
TEST(ProgramRun, CustomMusicResumesTheSavedTrackAtItsPosition) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.what);
    ProgramDir p(program.binary);
    // Frames at their own pace: a track's fade and decoding take real time.
    host_test::WriteFile(p.dir() / "config.ini", "[General]\nAutosave = 1\n");
    EnableFeatures(p, {"custom_music"});
    for (const char* slot : {"title", "weapon-select"}) {
      std::string folder = p.dir() / "music/" + slot;
      fs::create_directories(folder);
      ASSERT_TRUE(vesk_test::write_file(folder + "/track.wav", vesk_test::counting_wave(8000 * 20, 8000)));
    }
    std::string rom = TestRom("music_commands.sfc");
    // The title command comes at frame 60; the state is saved at the exit.
    host_test::WriteFile(p.dir() / "title.script", "wait 150\nquit\n");
    ProgramResult first = p.Start({"--no-launcher", "--script", "title.script", rom}, {"VESK_MUSIC_LOG=music1.log"});
    ASSERT_EQ(first.status, 0) << first.output;
    std::string log1 = host_test::ReadFile(p.dir() / "music1.log");
    ASSERT_NE(log1.find("music/title/track.wav"), std::string::npos) << log1;

    std::string state = SlotZero(p);
    size_t resume = state.find(program.resume_tag), exec = state.find("RBRS"), music = state.find("VSKN");
    ASSERT_NE(resume, std::string::npos);
    ASSERT_NE(music, std::string::npos);
    EXPECT_LT(resume, exec);
    EXPECT_LT(exec, music);
    EXPECT_EQ(music + 12 + 516 + 4, state.size()) << "the music record ends the state, before the guard's CRC";
    uint32_t slot, position;
    memcpy(&slot, state.data() + music + 4, 4);
    memcpy(&position, state.data() + music + 12, 4);
    EXPECT_EQ(slot, 0u);  // title
    EXPECT_STREQ(state.data() + music + 16, "music/title/track.wav") << log1;

    // The next run resumes the state, meets the weapon-select command at
    // frame 240 and has that track play, then loads the state again.
    host_test::WriteFile(p.dir() / "switch.script", "wait 300\nloadstate 0\nwait 150\nquit\n");
    ProgramResult second = p.Start({"--no-launcher", "--script", "switch.script", rom}, {"VESK_MUSIC_LOG=music2.log"});
    ASSERT_EQ(second.status, 0) << second.output;
    std::string log2 = host_test::ReadFile(p.dir() / "music2.log");
    size_t other = log2.find("playing music/weapon-select/track.wav");
    ASSERT_NE(other, std::string::npos) << log2;
    char resumed[64];
    snprintf(resumed, sizeof resumed, "resuming at %.1f s", position / 8000.0);
    size_t back = log2.find(resumed, other);
    EXPECT_NE(back, std::string::npos) << resumed << "\n" << log2;
    EXPECT_NE(log2.find("playing music/title/track.wav", back), std::string::npos) << log2;
  }
}

namespace {

// The frame pictures a run dumped into `folder` (VELMORA_FRAME_BMP_DIR), by
// frame number.
std::vector<std::string> FramePictures(const std::string& folder, int first, int last) {
  std::vector<std::string> out;
  for (int frame = first; frame <= last; frame++) {
    char name[32];
    snprintf(name, sizeof name, "/frame_%06d.bmp", frame);
    out.push_back(host_test::ReadFile(folder + name));
  }
  return out;
}

}  // namespace

// The CPU waiting in WAI wakes on a boundary of its internal cycles counted
// from its WAI; a save state and the run-ahead's return to the frame just run
// keep that count. wai_wake_phase.sfc paints the H counter its NMI woke at
// as the next frame's backdrop, so a wake a few clocks off shows on screen:
// the frames after a load are an unbroken run's frames, and run-ahead 1
// shows each frame one frame early, as run-ahead 0 shows it.
TEST(ProgramRun, LoadsAndRunAheadWakeFromWaiWhenAnUnbrokenRunWakes) {
  constexpr int kSaveAt = 20, kLast = 44;
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.what);
    ProgramDir p(program.binary);
    const std::string rom = TestRom("wai_wake_phase.sfc");
    auto run = [&](const char* name, const char* config, int frames, int first_dump) {
      host_test::WriteFile(p.dir() / "config.ini", std::string("[General]\nDisableFrameDelay = 1\n") + config +
                                                       "[Sound]\nEnableAudio = 0\n");
      const std::string folder = p.dir() / name;
      fs::create_directories(folder);
      ProgramResult r = p.Start({"--no-launcher", rom},
                                {"VELMORA_RUN_FRAMES=" + std::to_string(frames), "VELMORA_FRAME_BMP_DIR=" + folder,
                                 "VELMORA_FRAME_BMP_START=" + std::to_string(first_dump), "VELMORA_FRAME_BMP_STEP=1"});
      EXPECT_EQ(r.status, 0) << name << ": " << r.output;
      return folder;
    };
    const std::string unbroken = run("unbroken", "", kLast, 1);
    const std::vector<std::string> want = FramePictures(unbroken, 1, kLast);
    for (const std::string& picture : want) ASSERT_FALSE(picture.empty());
    std::vector<std::string> kinds(want.begin() + kSaveAt, want.end());
    std::sort(kinds.begin(), kinds.end());
    ASSERT_GE(std::unique(kinds.begin(), kinds.end()) - kinds.begin(), 2) << "the backdrop never changes";

    // Saved at the exit after frame kSaveAt, loaded at the next start.
    run("first_half", "Autosave = 1\n", kSaveAt, kSaveAt + 1);
    const std::string resumed = run("second_half", "Autosave = 1\n", kLast - kSaveAt, kSaveAt + 1);
    const std::string ahead = run("run_ahead", "RunAhead = 1\n", kLast - 1, 1);
    const std::vector<std::string> after_load = FramePictures(resumed, kSaveAt + 1, kLast);
    const std::vector<std::string> shown_ahead = FramePictures(ahead, 1, kLast - 1);
    int load_differs = 0, ahead_differs = 0;
    for (int frame = kSaveAt + 1; frame <= kLast; frame++)
      if (after_load[frame - kSaveAt - 1] != want[frame - 1]) load_differs++;
    for (int frame = 1; frame < kLast; frame++)
      if (shown_ahead[frame - 1] != want[frame]) ahead_differs++;
    EXPECT_EQ(load_differs, 0) << "frames after the load that an unbroken run draws otherwise";
    EXPECT_EQ(ahead_differs, 0) << "frames run-ahead shows that an unbroken run draws otherwise";
  }
}

namespace {



}  // namespace

// The program's files live in its folder, from whichever folder it is
// started; when the user cannot write that folder, the game still plays with
// what it read there and the choices it has in memory, and says which file
// could not be written and why.
TEST(ProgramRun, TheProgramsFolderHoldsItsFilesAndAnUnwritableOneStillPlays) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  fs::copy_file(TestRom("smoke.sfc"), p.dir() / "game.sfc");
  host_test::TempDir elsewhere, logs;
  fs::permissions(elsewhere.path(), fs::perms::all);  // anyone could write here: nothing must
  p.StartIn(elsewhere.path(), logs / "run.log");

  ProgramResult first = p.Start({"--no-launcher", p.dir() / "game.sfc"}, {"VELMORA_RUN_FRAMES=3"});
  ASSERT_EQ(first.status, 0) << first.output;
  for (const char* name : {"config.ini", "keybinds.ini", "rom.cfg", "last_run_report.json", "mods/preloaded/state.toml"})
    EXPECT_TRUE(fs::exists(p.dir() / name)) << name;
  EXPECT_EQ(Entries(elsewhere.path()), std::vector<std::string>{});

  // A selection the program has not saved yet, which it must now try to.
  fs::remove(p.dir() / "mods/preloaded/state.toml");
  const std::string config = host_test::ReadFile(p.dir() / "config.ini");
  p.MakeUnwritable();
  ProgramResult r = p.Start({"--no-launcher", p.dir() / "game.sfc"}, {"VELMORA_RUN_FRAMES=3"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r, "exit: RUN_FRAMES reached after 3 frames")) << r.output;
  EXPECT_TRUE(Has(r, "[Launcher] Executable directory '" + p.dir().path() + "/' is not writable (No such file or directory)"))
      << r.output;
  EXPECT_TRUE(Has(r, "mods: cannot save the mod choices: " + p.dir().path() +
                         "/mods/preloaded/state.toml.tmp: Is a directory; this run plays with them as chosen"))
      << r.output;
  EXPECT_FALSE(Has(r, "plan rejected")) << r.output;
  EXPECT_EQ(Entries(elsewhere.path()), std::vector<std::string>{});
  EXPECT_EQ(host_test::ReadFile(p.dir() / "config.ini"), config);
}

// A selection that cannot be saved (a folder in the temporary file's place)
// does not stop the game: it plays with the mods as chosen. An unchanged
// selection is not written at all. A link planted at the temporary name is
// not written through: the choices are saved and the link's target is kept.
TEST(ProgramRun, ModChoicesThatCannotBeSavedDoNotStopTheGame) {
  const char* script = "poke 23a 03\nwait 2\npoke 23a 02\nwait 2\nuntil 23a == 03 3\nquit\n";
  const std::string lives_on =
      "format_version = 1\n\n[[feature]]\npackage_id = \"brazenwingvesk.gameplay\"\nid = \"infinite_lives\"\n"
      "enabled = true\n";
  struct Case {
    const char* what;
    const char* reason;
  } cases[] = {{"link in the way", nullptr}, {"folder in the way", "Is a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramDir p(BRAZENWING_INTERP_BIN);
    p.WriteFastConfig();
    host_test::WriteFile(p.dir() / "lives.script", script);
    ProgramResult first = p.Start({"--no-launcher", TestRom("script_marker.sfc")}, {"VELMORA_RUN_FRAMES=2"});
    ASSERT_EQ(first.status, 0) << first.output;
    const fs::path state = fs::path(p.dir().path()) / "mods/preloaded/state.toml";
    const fs::path tmp = state.string() + ".tmp";
    ASSERT_TRUE(fs::exists(state));
    const fs::path victim = fs::path(p.dir().path()) / "victim.txt";
    host_test::WriteFile(victim, "keep me");
    auto put_fault = [&] {
      std::error_code ec;
      if (!c.reason) fs::create_symlink(victim, tmp, ec);
      else fs::create_directories(tmp);
    };
    put_fault();
    ProgramResult same = p.Start({"--no-launcher", TestRom("script_marker.sfc")}, {"VELMORA_RUN_FRAMES=2"});
    EXPECT_EQ(same.status, 0) << same.output;
    EXPECT_FALSE(Has(same, "cannot save the mod choices")) << same.output;

    host_test::WriteFile(state, lives_on);
    ProgramResult r = p.Start({"--no-launcher", "--script", "lives.script", TestRom("script_marker.sfc")});
    EXPECT_EQ(r.status, 0) << "the mod chosen did not act\n" << r.output;
    EXPECT_FALSE(Has(r, "plan rejected")) << r.output;
    std::error_code ec;
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(tmp, ec))) << "a cut temporary file is left";
    EXPECT_EQ(host_test::ReadFile(victim), "keep me");
    if (!c.reason) {
      EXPECT_FALSE(Has(r, "cannot save the mod choices")) << r.output;
      EXPECT_FALSE(fs::exists(fs::symlink_status(tmp, ec)));
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state, ec)));
      EXPECT_NE(host_test::ReadFile(state).find("id = \"infinite_lives\"\nenabled = true"), std::string::npos);
      continue;
    }
    EXPECT_TRUE(Has(r, "mods: cannot save the mod choices: " + tmp.string() + ": " + c.reason)) << r.output;
    EXPECT_EQ(host_test::ReadFile(state), lives_on);
  }
}

// A file that is not a ROM ends the start with its name and the reason, and
// is no crash: no crash report is written.
TEST(ProgramRun, AFileThatIsNotARomIsRefusedWithItsNameAndNoCrashReport) {
  const std::string rom = host_test::ReadFile(TestRom("smoke.sfc"));
  ASSERT_GT(rom.size(), 32768u);
  auto stage = [&](const host_test::TempDir& dir) {
    host_test::WriteFile(dir / "notes.sfc", "milk\neggs\nbread\nbutters\n");
    host_test::WriteFile(dir / "empty.sfc", "");
    host_test::WriteFile(dir / "cut.sfc", rom.substr(0, 20000));
    host_test::WriteFile(dir / "zeros.sfc", std::string(65536, '\0'));
    fs::create_directories(dir / "folder.sfc");
    // A zip of the ROM, stored: its header and then the ROM's bytes.
    host_test::WriteFile(dir / "game.zip", std::string("PK\x03\x04\x0a\0\0\0\0\0", 10) + rom.substr(0, 7597));
  };
  struct Case {
    const char* program;
    const char* file;
    const char* reason;
  } cases[] = {
      {BRAZENWING_INTERP_BIN, "notes.sfc", "24 bytes is too small for a SNES ROM"},
      {BRAZENWING_INTERP_BIN, "empty.sfc", "the file is empty"},
      {BRAZENWING_INTERP_BIN, "cut.sfc", "20000 bytes is too small for a SNES ROM"},
      {BRAZENWING_INTERP_BIN, "zeros.sfc", "it has no SNES cartridge header"},
      {BRAZENWING_INTERP_BIN, "folder.sfc", "it is a folder, not a file"},
      {BRAZENWING_INTERP_BIN, "mistyped.sfc", "No such file or directory"},
      {BRAZENWING_INTERP_BIN, "game.zip", "it is a zip archive; unpack it first and choose the .sfc or .smc file "
                                          "inside"},
      {BRAZENWING_SETUP_BIN, "notes.sfc", "24 bytes is too small for a SNES ROM"},
      {BRAZENWING_SETUP_BIN, "mistyped.sfc", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.program << " " << c.file);
    ProgramDir q(c.program);
    q.WriteFastConfig();
    stage(q.dir());
    ProgramResult r = q.Start({"--no-launcher", q.dir() / c.file}, {"VELMORA_RUN_FRAMES=1"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(Has(r, "Cannot start: '" + (q.dir() / c.file) + "' is not a usable SNES ROM: " + c.reason))
        << r.output;
    EXPECT_TRUE(q.FilesStartingWith("crash_").empty()) << r.output;
    EXPECT_FALSE(q.Report().contains("fatal"));
  }
}

// A ROM cut short still plays, with a warning that says so.
TEST(ProgramRun, ARomCutShortPlaysWithAWarning) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  p.WriteFastConfig();
  host_test::WriteFile(p.dir() / "cut.sfc", host_test::ReadFile(TestRom("smoke.sfc")).substr(0, 100000));
  ProgramResult r = p.Start({"--no-launcher", p.dir() / "cut.sfc"}, {"VELMORA_RUN_FRAMES=2"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r, "Warning: '" + (p.dir() / "cut.sfc") +
                         "': the file is cut short: 100000 bytes, where its header gives 128 KB; it may still play, "
                         "with faults\n"))
      << r.output;
  // A whole ROM says nothing of the kind.
  ProgramResult whole = p.Start({"--no-launcher", TestRom("smoke.sfc")}, {"VELMORA_RUN_FRAMES=2"});
  EXPECT_EQ(whole.status, 0) << whole.output;
  EXPECT_FALSE(Has(whole, "cut short")) << whole.output;
}

// A config.ini that includes itself, again and again, is read once: the game
// and the launcher open, and each says which lines it skipped.
TEST(ProgramRun, AConfigThatIncludesItselfIsReadOnce) {
  const std::string config = "[General]\nDisableFrameDelay = 1\n[Sound]\nVolume=50\n!include config.ini\n"
                             "!include config.ini\n!include config.ini\n!include config.ini\n";
  const std::string skipped = ": Skipped '!include config.ini': that file is already being read (it includes itself)";
  struct Case {
    const char* what;
    std::vector<std::string> args, env;
    const char* reached;
  } cases[] = {
      {"game", {"--no-launcher", TestRom("smoke.sfc")}, {"VELMORA_RUN_FRAMES=2"}, "entering main loop"},
      {"launcher", {"--launcher", TestRom("smoke.sfc")}, {"SDL_VIDEO_DRIVER=offscreen", "LNG_SCRIPT=wait:2;quit",
       NoLeakCheck()}, "launcher: action=1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramDir p(BRAZENWING_INTERP_BIN);
    host_test::WriteFile(p.dir() / "config.ini", config);
    ProgramResult r = p.Start(c.args, c.env, 60);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, c.reached)) << r.output;
    for (int line = 5; line <= 8; line++) {
      EXPECT_TRUE(Has(r, "config.ini:" + std::to_string(line) + skipped + "\n")) << r.output;
      if (std::string(c.what) == "launcher")
        EXPECT_TRUE(Has(r, "launcher: config.ini:" + std::to_string(line) + skipped + "\n")) << r.output;
    }
  }
}

// A config.ini including a /sys file, which reports 4096 bytes and holds a
// few: both programs read it as what it holds and play.
TEST(ProgramRun, AnIncludedFileThatReadsShorterThanItsSizeIsReadAsItIs) {
  std::string sys_file;
  for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online"}) {
    std::error_code ec;
    const std::string held = host_test::ReadFile(path);
    if (!held.empty() && fs::file_size(path, ec) > held.size() && !ec) {
      sys_file = path;
      break;
    }
  }
  if (sys_file.empty()) GTEST_SKIP() << "no /sys file here that reports more than it holds";
  const struct {
    const char* program;
    const char* rom;
  } cases[] = {{BRAZENWING_INTERP_BIN, "smoke.sfc"}, {BRAZENWING_GAME_BIN, "music_commands.sfc"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    ProgramDir p(c.program);
    host_test::WriteFile(p.dir() / "config.ini",
                         "[General]\nDisableFrameDelay = 1\n[Sound]\nVolume=40\n!include l.ini\n");
    fs::create_symlink(sys_file, p.dir() / "l.ini");
    ProgramResult r = p.Start({"--no-launcher", TestRom(c.rom)}, {"VELMORA_RUN_FRAMES=2"}, 60);
    EXPECT_EQ(r.status, 0) << r.output;
    // Its one line, read, is no section header.
    EXPECT_TRUE(Has(r, "l.ini:1: Expecting [section]\n")) << r.output;
    EXPECT_FALSE(Has(r, "fread failed")) << r.output;
    EXPECT_TRUE(p.FilesStartingWith("crash_").empty()) << r.output;
    EXPECT_FALSE(p.Report().contains("fatal"));
  }
}

// A pipe or a device named as an include or as the ROM is neither waited on
// nor read without end.
TEST(ProgramRun, APipeOrADeviceIsNotRead) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  // A device of the zero device's numbers, in the test's own folder.
  std::string unavailable;
  const bool zero = file_kinds::MakeOrNote(p.dir() / "zero", file_kinds::kZeroDevice, &unavailable);
  host_test::WriteFile(p.dir() / "config.ini", std::string("[General]\nDisableFrameDelay = 1\n!include pipe.ini\n") +
                                                   (zero ? "!include zero\n" : ""));
  ASSERT_EQ(mkfifo((p.dir() / "pipe.ini").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((p.dir() / "pipe.sfc").c_str(), 0600), 0);
  ProgramResult r = p.Start({"--no-launcher", TestRom("smoke.sfc")}, {"VELMORA_RUN_FRAMES=2"}, 60);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r, "Warning: Unable to read pipe.ini\n")) << r.output;
  if (zero) {
    EXPECT_TRUE(Has(r, "Warning: Unable to read zero\n")) << r.output;
  }
  ProgramResult rom = p.Start({"--no-launcher", p.dir() / "pipe.sfc"}, {"VELMORA_RUN_FRAMES=2"}, 60);
  EXPECT_EQ(rom.status, 1) << rom.output;
  EXPECT_TRUE(Has(rom, "Cannot start: '" + (p.dir() / "pipe.sfc") + "' is not a usable SNES ROM: it is not a "
                       "regular file")) << rom.output;
  if (!zero) GTEST_SKIP() << "the zero device is not checked here: " << unavailable;
}

// With --config naming a file in another folder, an include named by its
// absolute path is read from there (both the game and the launcher), and a
// chain of includes too deep is stopped with the reason.
TEST(ProgramRun, IncludesOfAConfigInAnotherFolder) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  fs::create_directories(p.dir() / "cfg");
  host_test::WriteFile(p.dir() / "shared.ini", "[Graphics]\nBogus = 1\n");
  host_test::WriteFile(p.dir() / "cfg/c.ini", "[General]\nDisableFrameDelay = 1\n!include " + (p.dir() / "shared.ini") +
                                                  "\n!include f1.ini\n");
  for (int k = 1; k <= 12; k++)
    host_test::WriteFile(p.dir() / ("cfg/f" + std::to_string(k) + ".ini"),
                         "[Sound]\nVolume = " + std::to_string(k) + "\n!include f" + std::to_string(k + 1) + ".ini\n");
  const std::string deep =
      (p.dir() / "cfg/f11.ini") + ":3: Skipped '!include f12.ini': includes nest deeper than 11 levels\n";
  ProgramResult r = p.Start({"--no-launcher", "--config", "cfg/c.ini", TestRom("smoke.sfc")},
                            {"VELMORA_RUN_FRAMES=2"}, 60);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r, (p.dir() / "shared.ini") + ":2: Can't parse 'Bogus'\n")) << r.output;
  EXPECT_FALSE(Has(r, "Unable to read")) << r.output;
  EXPECT_TRUE(Has(r, deep)) << r.output;
  ProgramResult launcher = p.Start({"--launcher", "--config", "cfg/c.ini", TestRom("smoke.sfc")},
                                   {"SDL_VIDEO_DRIVER=offscreen", "LNG_SCRIPT=wait:2;quit", NoLeakCheck()}, 60);
  EXPECT_EQ(launcher.status, 0) << launcher.output;
  EXPECT_TRUE(Has(launcher, "launcher: " + deep)) << launcher.output;
}

// A ROM on a failing drive, or cut while it is read, is refused with the
// reason, and a config.ini whose read fails partway gives its whole lines:
// no crash report either way. The failing drive is a library put in front of
// the program.
TEST(ProgramRun, ReadsThatFailPartwayAreSaidAndNotFatal) {
  const std::string rom = host_test::ReadFile(TestRom("smoke.sfc"));
  const std::string config = "[General]\nDisableFrameDelay = 1\n[Sound]\nVolume = 40\n";
  const char* asan = getenv("ASAN_OPTIONS");
  const std::string asan_options = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0";
  const std::string size = std::to_string(rom.size());
  struct Case {
    const char* file;
    size_t after;
    int error;
    int status;
    std::string said;
  } cases[] = {
      {"game.sfc", 65536, EIO, 1, "is not a usable SNES ROM: reading it failed after 65536 of its " + size +
                                      " bytes (Input/output error)"},
      {"game.sfc", 65536, 0, 1, "is not a usable SNES ROM: it read as 65536 bytes where its size is " + size +
                                    " bytes (it changed while it was read)"},
      {"config.ini", config.size() - 5, EIO, 0, "Warning: config.ini could not be read to its end (Input/output "
                                                "error): only the lines before that are used\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << " " << c.error);
    ProgramDir p(BRAZENWING_INTERP_BIN);
    host_test::WriteFile(p.dir() / "config.ini", config);
    host_test::WriteFile(p.dir() / "game.sfc", rom);
    ProgramResult r = p.Start({"--no-launcher", p.dir() / "game.sfc"},
                              {std::string("LD_PRELOAD=") + READ_FAULT_PRELOAD, asan_options,
                               "READ_FAULT_FILE=" + fs::canonical(p.dir() / c.file).string(),
                               "READ_FAULT_AFTER=" + std::to_string(c.after), "READ_FAULT_ERRNO=" +
                               std::to_string(c.error), "VELMORA_RUN_FRAMES=2"}, 60);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_TRUE(Has(r, c.said)) << r.output;
    // The line the fault cut ("Volume") is not read as a line.
    EXPECT_FALSE(Has(r, "Expecting 'key=value'")) << r.output;
    EXPECT_FALSE(Has(r, "fread failed")) << r.output;
    EXPECT_TRUE(p.FilesStartingWith("crash_").empty()) << r.output;
    EXPECT_FALSE(p.Report().contains("fatal"));
  }
}

// The launcher named a folder opens on it and says it is not a ROM, rather
// than opening on the ROM it remembered.
TEST(ProgramRun, TheLauncherSaysAPathIsNotARom) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  p.WriteFastConfig();
  fs::copy_file(TestRom("smoke.sfc"), p.dir() / "good.sfc");
  host_test::WriteFile(p.dir() / "rom.cfg", (p.dir() / "good.sfc") + "\n");
  fs::create_directories(p.dir() / "roms");
  ProgramResult r = p.Start({"--launcher", p.dir() / "roms"},
                            {"SDL_VIDEO_DRIVER=offscreen", "LNG_SCRIPT=wait:2;quit", NoLeakCheck()});
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(Has(r, "launcher: action=1 ")) << r.output;
  EXPECT_TRUE(Has(r, "launcher: '" + (p.dir() / "roms") + "' is not a usable SNES ROM: it is a folder, not a file"))
      << r.output;
  EXPECT_EQ(host_test::ReadFile(p.dir() / "rom.cfg"), (p.dir() / "good.sfc") + "\n");
}

// A second copy started from the folder a first one plays from says so; the
// first one, alone, says nothing.
TEST(ProgramRun, ASecondCopyFromTheSameFolderSaysSo) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  p.WriteFastConfig();
  host_test::TempDir logs;
  p.StartIn("", logs / "first.log");
  pid_t first = p.Spawn({"--no-launcher", TestRom("smoke.sfc")});
  // The first copy holds the folder once it plays (at most a minute on a busy machine).
  auto playing = [&] { return host_test::ReadFile(logs / "first.log").find("entering main loop") != std::string::npos; };
  for (int i = 0; i < 6000 && !playing(); i++) usleep(10000);
  p.StartIn("", logs / "second.log");
  ProgramResult second = p.Start({"--no-launcher", TestRom("smoke.sfc")}, {"VELMORA_RUN_FRAMES=2"});
  kill(first, SIGTERM);
  int status = 0;
  test_child::WaitWithLimit(first, &status, 30);
  const std::string first_log = host_test::ReadFile(logs / "first.log");
  ASSERT_NE(first_log.find("entering main loop"), std::string::npos) << first_log;
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_TRUE(Has(second, "[main] Another copy of Brazenwing is running from this folder.")) << second.output;
  EXPECT_EQ(first_log.find("Another copy"), std::string::npos) << first_log;
}

// With Autosave on, a slot-1 file the start cannot load (another ROM's state
// under the same file name, a damaged file, a version older than any this
// build reads, one a newer version wrote) is kept under a name of its own
// before the exit saves over it; a copy kept before is never replaced, and the
// state saved at exit loads next time. A newer or an older version's state is
// said to be one.
TEST(ProgramRun, AutosaveKeepsASlotOneStateItCouldNotLoad) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  host_test::WriteFile(p.dir() / "config.ini", "[General]\nDisableFrameDelay = 1\nAutosave = 1\n");
  fs::create_directories(p.dir() / "a");
  fs::create_directories(p.dir() / "b");
  fs::copy_file(TestRom("smoke.sfc"), p.dir() / "a/game.sfc");
  fs::copy_file(TestRom("script_marker.sfc"), p.dir() / "b/game.sfc");
  const fs::path slot = fs::path(p.dir().path()) / "saves/game/save0.sav";
  auto play = [&](const char* rom) { return p.Start({"--no-launcher", p.dir() / rom}, {"VELMORA_RUN_FRAMES=3"}); };

  // The other ROM leaves its state in the slot the first one reads.
  ASSERT_EQ(play("b/game.sfc").status, 0);
  const std::string foreign = host_test::ReadFile(slot);
  ASSERT_FALSE(foreign.empty());
  std::string own;
  // The toast, and the terminal's line from the state's name on.
  const std::string not_this_roms[] = {"] toast: Slot 1: not this ROM's state\n",
                                       " was not loaded: a state of another ROM, or damaged; nothing changed"};
  const std::string newer[] = {"] toast: Slot 1: saved by a newer version\n",
                               " was not loaded: saved by a newer version of this program (state version " +
                                   std::to_string(kSnapshotVersion + 1) + "; this version reads states up to version " +
                                   std::to_string(kSnapshotVersion) + "); nothing changed"};
  const std::string older[] = {"] toast: Slot 1: saved by an older version, no longer loadable\n",
                               " was not loaded: saved by an older version of this program, whose states this version "
                               "can no longer load (state version " +
                                   std::to_string(kSnapshotOldestVersion - 1) + "; this version loads states from "
                                   "version " + std::to_string(kSnapshotOldestVersion) + " on); nothing changed"};
  struct Case {
    const char* what;
    std::string file;
    u32 version;  // written over the state's own (0: none)
    const char* kept;
    const std::string* said;
  } cases[] = {
      {"another ROM's state", foreign, 0, "save0.sav.refused", not_this_roms},
      {"a damaged state", "", 0, "save0.sav.refused-2", not_this_roms},
      {"a version older than any this build reads", "", kSnapshotOldestVersion - 1, "save0.sav.refused-3", older},
      {"a newer version's state", "", kSnapshotVersion + 1, "save0.sav.refused-4", newer},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file.empty()) {
      // The state as the interpreted host writes it: an integrity guard of 48
      // bytes, the "SLTR" header and its version, ..., a CRC-32 of all before it.
      ASSERT_GT(own.size(), 64u);
      ASSERT_EQ(own.substr(0, 7), "RSGUARD");
      ASSERT_EQ(own.substr(48, 4), "SLTR");
      c.file = own;
      if (!c.version) {
        c.file[own.size() / 2] ^= 0x40;
      } else {
        for (int i = 0; i < 4; i++) c.file[52 + i] = (char)(c.version >> 8 * i);
        const u32 crc = crc32_compute(c.file.data(), c.file.size() - 4);
        for (int i = 0; i < 4; i++) c.file[c.file.size() - 4 + i] = (char)(crc >> 8 * i);
      }
    }
    host_test::WriteFile(slot, c.file);
    ProgramResult r = play("a/game.sfc");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(Has(r, c.said[0])) << r.output;
    EXPECT_TRUE(Has(r, "[saves] saves/game/save0.sav" + c.said[1])) << r.output;
    EXPECT_TRUE(Has(r, "[saves] saves/game/save0.sav was not a save this game could load; kept it as saves/game/" +
                           std::string(c.kept) + "\n"))
        << r.output;
    EXPECT_TRUE(Has(r, "] toast: Slot 1 saved\n")) << r.output;
    // (Compared as truths: a state's bytes make no readable message.)
    EXPECT_TRUE(host_test::ReadFile(slot.parent_path() / c.kept) == c.file) << c.kept << " is not the file refused";
    own = host_test::ReadFile(slot);
    EXPECT_TRUE(own != c.file) << "the exit saved nothing new";
  }
  EXPECT_TRUE(host_test::ReadFile(slot.parent_path() / "save0.sav.refused") == foreign);
  // What the exit saved is this ROM's state: it loads, and nothing more is kept.
  ProgramResult again = play("a/game.sfc");
  EXPECT_TRUE(Has(again, "] toast: Slot 1 loaded\n")) << again.output;
  EXPECT_FALSE(fs::exists(slot.parent_path() / "save0.sav.refused-5"));
}

// Saves that fail at exit (slot 1 and the battery save, each with a folder in
// its temporary file's place) are drawn nowhere then: the next start
// says which files and why, on screen and in the terminal, and only once.
TEST(ProgramRun, SavesThatFailAtExitAreShownAtTheNextStart) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  host_test::WriteFile(p.dir() / "config.ini",
                       "[General]\nDisableFrameDelay = 1\nAutosave = 1\n[Sound]\nEnableAudio = 0\n");
  // A ROM with battery RAM.
  fs::copy_file(TestRom("smoke_hirom.sfc"), p.dir() / "game.sfc");
  const fs::path saves = fs::path(p.dir().path()) / "saves/game";
  fs::create_directories(saves / "save.srm.tmp");
  fs::create_directories(saves / "save0.sav.tmp");
  auto play = [&](const char* shot) {
    return p.Start({"--no-launcher", p.dir() / "game.sfc"},
                   {"VELMORA_RUN_FRAMES=4", std::string("VELMORA_SCREENSHOT=") + shot, "VELMORA_SCREENSHOT_FRAME=2"});
  };
  const char kFile[] = "not_saved_at_exit.txt";

  ProgramResult failed = play("first.ppm");
  ASSERT_EQ(failed.status, 0) << failed.output;
  EXPECT_TRUE(Has(failed, "[saves] SAVE FAILED: slot 1 was not written to saves/game/save0.sav (Is a directory)"))
      << failed.output;
  EXPECT_EQ(host_test::ReadFile(p.dir() / kFile),
            "saves/game/save0.sav: Is a directory\nsaves/game/save.srm: Is a directory\n");

  fs::remove(saves / "save.srm.tmp");
  fs::remove(saves / "save0.sav.tmp");
  ProgramResult told = play("told.ppm");
  ASSERT_EQ(told.status, 0) << told.output;
  EXPECT_TRUE(Has(told, "[saves] Not saved at the last exit: saves/game/save0.sav: Is a directory\n")) << told.output;
  EXPECT_TRUE(Has(told, "[saves] Not saved at the last exit: saves/game/save.srm: Is a directory\n")) << told.output;
  EXPECT_TRUE(Has(told, "] caption: Not saved at the last exit: save0.sav: Is a directory; save.srm: Is a "
                        "directory\n"))
      << told.output;
  EXPECT_FALSE(fs::exists(p.dir() / kFile));
  EXPECT_TRUE(fs::exists(saves / "save0.sav"));
  EXPECT_TRUE(fs::exists(saves / "save.srm"));

  ProgramResult after = play("after.ppm");
  ASSERT_EQ(after.status, 0) << after.output;
  EXPECT_FALSE(Has(after, "Not saved at the last exit")) << after.output;
  EXPECT_FALSE(fs::exists(p.dir() / kFile));

  // On screen: the caption's letters at the foot of the picture, only when told.
  EXPECT_GT(CaptionPixels(p.dir() / "told.ppm"), 50);
  EXPECT_EQ(CaptionPixels(p.dir() / "after.ppm"), 0);
}

// A symbolic link or a second name of another file planted at the temporary
// names of config.ini (the start's dead-zone migration rewrites it), of the
// battery save and of the exit's state is never written through: the file
// they lead to keeps its bytes, and each file is written as a file of its own.
TEST(ProgramRun, WhatStandsAtATemporaryNameIsNeverWrittenThrough) {
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "second names" : "symbolic links");
    ProgramDir p(BRAZENWING_INTERP_BIN);
    host_test::WriteFile(p.dir() / "config.ini",
                         "[General]\nDisableFrameDelay = 1\nAutosave = 1\n[Sound]\nEnableAudio = 0\n"
                         "[GamepadMap]\nGamepadDeadzone = 10000\n");
    fs::copy_file(TestRom("smoke_hirom.sfc"), p.dir() / "game.sfc");
    const fs::path saves = fs::path(p.dir().path()) / "saves/game";
    fs::create_directories(saves);
    const fs::path victim = p.dir() / "victim.txt";
    host_test::WriteFile(victim, "keep me");
    const fs::path temps[] = {p.dir() / "config.ini.tmp", saves / "save.srm.tmp", saves / "save0.sav.tmp"};
    for (const fs::path& temp : temps) {
      if (hard)
        fs::create_hard_link(victim, temp);
      else
        fs::create_symlink(victim, temp);
    }
    ProgramResult r = p.Start({"--no-launcher", p.dir() / "game.sfc"}, {"VELMORA_RUN_FRAMES=4"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(host_test::ReadFile(victim), "keep me") << r.output;
    EXPECT_EQ(fs::hard_link_count(victim), 1u);
    for (const fs::path& temp : temps) EXPECT_FALSE(fs::exists(fs::symlink_status(temp))) << temp;
    for (const fs::path& file : {fs::path(p.dir() / "config.ini"), saves / "save.srm", saves / "save0.sav"})
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
    EXPECT_NE(host_test::ReadFile(p.dir() / "config.ini").find("GamepadDeadzone = 3277"), std::string::npos);
    EXPECT_EQ(fs::file_size(saves / "save.srm"), 8192u);
  }
}

// A key or pad binding of a slot past the numbered ones is refused; the
// player learns it on screen at start, not only in the terminal.
TEST(ProgramRun, SlotBindingsPastTheNumberedSlotsAreRefusedOnScreen) {
  struct Case {
    const char* what;
    const char* sections;
    const char* caption;  // nullptr: none
  } cases[] = {
      {"a key for slot 13", "[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,None,None,F13\n",
       "No slot 13 to load (the slots are 1-12): 'F13' is not bound"},
      {"a key and a pad button", "[KeyMap]\nSave = ,,,,,,,,,,,,,Shift+F4\n[GamepadMap]\nLoad = ,,,,,,,,,,,,,,,Back\n",
       "No slot 14 to save (the slots are 1-12): 'Shift+F4' and 1 more are not bound"},
      {"slot 12, the last one", "[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,None,F13\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramDir p(BRAZENWING_INTERP_BIN);
    host_test::WriteFile(p.dir() / "config.ini",
                         std::string("[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n") + c.sections);
    ProgramResult r = p.Start({"--no-launcher", TestRom("smoke.sfc")},
                              {"VELMORA_RUN_FRAMES=4", "VELMORA_SCREENSHOT=shot.ppm", "VELMORA_SCREENSHOT_FRAME=2"});
    ASSERT_EQ(r.status, 0) << r.output;
    if (c.caption) {
      EXPECT_TRUE(Has(r, std::string("] caption: ") + c.caption + "\n")) << r.output;
      EXPECT_GT(CaptionPixels(p.dir() / "shot.ppm"), 50);
    } else {
      EXPECT_FALSE(Has(r, "caption: No slot")) << r.output;
      EXPECT_EQ(CaptionPixels(p.dir() / "shot.ppm"), 0);
    }
  }
}

// Each notice of the start is shown, one after the other: no sound device,
// a config.ini whose first lines are no settings (named with where they
// start), a ROM cut short and a slot key past the twelfth. The first notice
// lasts 8 s: the picture at 8.5 s shows the next one in its place.
TEST(ProgramRun, StartNoticesAreShownOneAfterTheOther) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  host_test::WriteFile(p.dir() / "config.ini",
                       "\x8f\x13\xc3\x28 \xff\xfe\n\x01\x02\x7f\n[Sound]\nEnableAudio = 1\n"
                       "[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,None,None,F13\n");
  host_test::WriteFile(p.dir() / "game.sfc", host_test::ReadFile(TestRom("smoke.sfc")).substr(0, 100000));
  fs::create_directories(p.dir() / "late");
  // Paced at the game's rate (no DisableFrameDelay): 510 frames take 8.5 s.
  ProgramResult r = p.Start({"--no-launcher", p.dir() / "game.sfc"},
                            {"SDL_AUDIO_DRIVER=no-such-driver", "VELMORA_RUN_FRAMES=515",
                             "VELMORA_SCREENSHOT=first.ppm", "VELMORA_SCREENSHOT_FRAME=2",
                             "VELMORA_SCREENSHOT_DIR=" + (p.dir() / "late"), "VELMORA_SCREENSHOT_FROM=510",
                             "VELMORA_SCREENSHOT_TO=510"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r, "playing without sound")) << r.output;
  size_t at = 0;
  for (const char* caption : {"game.sfc: the file is cut short: 100000 bytes, where its header gives 128 KB; it may "
                              "still play, with faults",
                              "config.ini: 2 lines are not settings and were skipped (the first is line 1)",
                              "No slot 13 to load (the slots are 1-12): 'F13' is not bound"}) {
    const size_t found = r.output.find(std::string("] caption: ") + caption + "\n", at);
    EXPECT_NE(found, std::string::npos) << caption << "\n" << r.output;
    if (found != std::string::npos) at = found;
  }
  const std::string late = p.dir() / "late/present_000000.ppm";
  ASSERT_TRUE(fs::exists(late)) << r.output;
  EXPECT_GT(CaptionPixels(p.dir() / "first.ppm"), 50);
  EXPECT_GT(CaptionPixels(late), 50);
  int w = 0, h = 0;
  EXPECT_NE(PpmPixels(host_test::ReadFile(p.dir() / "first.ppm"), &w, &h), PpmPixels(host_test::ReadFile(late), &w, &h))
      << "the same caption shows at the start and at 8.5 s";
}

// A console reset during play, then the state saved at the exit: run-ahead
// plays on through the reset, and the next start loads the state (Autosave)
// in both programs. The scripted reset takes the reset key's road; it comes
// long after the start, as a player's does. That state with its machine
// clock set far behind its CPU's is this ROM's but cannot be resumed: the
// screen says why, not that it is another ROM's.
TEST(ProgramRun, AStateSavedAfterAConsoleResetLoadsAtTheNextStart) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.what);
    ProgramDir p(program.binary);
    host_test::WriteFile(p.dir() / "config.ini",
                         "[General]\nDisableFrameDelay = 1\nAutosave = 1\nRunAhead = 1\n[Sound]\nEnableAudio = 0\n");
    const std::string rom = TestRom("smoke.sfc");  // a ROM that leaves the sound CPU alone
    host_test::WriteFile(p.dir() / "reset.script", "wait 240\nreset\nwait 60\nquit\n");
    ProgramResult played = p.Start({"--no-launcher", "--script", "reset.script", rom});
    ASSERT_EQ(played.status, 0) << played.output;
    ASSERT_TRUE(Has(played, "] console reset\n")) << played.output;
    EXPECT_TRUE(Has(played, "[runahead] 1 frame(s)")) << played.output;
    EXPECT_FALSE(Has(played, "disabling run-ahead")) << played.output;
    EXPECT_FALSE(Has(played, "refused")) << played.output;
    const fs::path slot = fs::path(p.dir().path()) / "saves/smoke/save0.sav";
    std::string state = host_test::ReadFile(slot);
    ASSERT_FALSE(state.empty()) << played.output;

    ProgramResult loaded = p.Start({"--no-launcher", rom}, {"VELMORA_RUN_FRAMES=3"});
    EXPECT_EQ(loaded.status, 0) << loaded.output;
    EXPECT_TRUE(Has(loaded, "] toast: Slot 1 loaded\n")) << loaded.output;
    EXPECT_FALSE(Has(loaded, "refused")) << loaded.output;

    const size_t rec = state.find("RBRS");
    ASSERT_NE(rec, std::string::npos);
    memset(&state[rec + 0x4078], 0, 8);  // the record's machine master clock
    if (state.compare(0, 7, "RSGUARD") == 0) {
      const uint32_t crc = crc32_compute(state.data(), state.size() - 4);
      memcpy(&state[state.size() - 4], &crc, 4);
    }
    host_test::WriteFile(slot, state);
    ProgramResult refused = p.Start({"--no-launcher", rom}, {"VELMORA_RUN_FRAMES=3"});
    EXPECT_EQ(refused.status, 0) << refused.output;
    EXPECT_TRUE(Has(refused, "saves/smoke/save0.sav was not loaded: a state of this ROM, but its clocks "
                             "disagree; nothing changed"))
        << refused.output;
    EXPECT_TRUE(Has(refused, "] toast: Slot 1: its clocks disagree\n")) << refused.output;
    EXPECT_FALSE(Has(refused, "not this ROM's state")) << refused.output;
  }
}

// The launcher's save row as the game then sees it. Clear: the next PLAY
// starts without a save (before, the game took the backup that Clear had
// just made and wrote it back), and neither the save nor the backup from
// before an import is lost: both are kept under names the game does not read.
// Import: a file of another size than the game's battery save is refused
// with both sizes (before, it replaced the save, which the game then
// refused); one of the right size is taken.
TEST(ProgramRun, TheSaveRowsClearAndImportHoldWhenTheGamePlays) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  host_test::WriteFile(p.dir() / "config.ini", "[General]\nDisableFrameDelay = 1\n[Sound]\nEnableAudio = 0\n");
  // A ROM with 8 KiB of battery RAM, its save, and the backup an import made.
  fs::copy_file(TestRom("smoke_hirom.sfc"), p.dir() / "game.sfc");
  const fs::path saves = fs::path(p.dir().path()) / "saves/game";
  fs::create_directories(saves);
  const std::string current(8192, 'A'), before_import(8192, 'B');
  host_test::WriteFile(saves / "save.srm", current);
  host_test::WriteFile(saves / "save.srm.bak", before_import);
  // The desktop file picker answers with the file named in pick.txt.
  host_test::WriteFile(p.dir() / "fakebin/zenity", "#!/bin/sh\ncat '" + p.dir() / "pick.txt" + "'\n");
  fs::permissions(p.dir() / "fakebin/zenity", fs::perms::owner_all);
  // The dashboard's Clear, Import and PLAY buttons.
  const std::string clear = "click:357,541", import = "click:270,541", play = "click:850,673";
  auto run = [&](const std::string& script) {
    return p.Start({"--launcher", p.dir() / "game.sfc"},
                   {"SDL_VIDEO_DRIVER=offscreen", "LNG_SCRIPT=" + script, "VELMORA_RUN_FRAMES=4", NoLeakCheck()});
  };

  ProgramResult cleared = run("wait:8;" + clear + ";wait:4;" + play + ";wait:4");
  ASSERT_EQ(cleared.status, 0) << cleared.output;
  EXPECT_TRUE(Has(cleared, "exit: RUN_FRAMES reached")) << cleared.output;
  EXPECT_FALSE(Has(cleared, "loaded the backup")) << cleared.output;
  EXPECT_TRUE(host_test::ReadFile(saves / "save.srm.cleared") == current);
  EXPECT_TRUE(host_test::ReadFile(saves / "save.srm.bak.cleared") == before_import);
  const std::string fresh = host_test::ReadFile(saves / "save.srm");
  EXPECT_EQ(fresh.size(), 8192u) << "the game wrote its own battery save at exit";
  EXPECT_TRUE(fresh != current && fresh != before_import);

  struct Case {
    const char* what;
    size_t bytes;
    bool taken;
  } cases[] = {{"10 bytes", 10, false}, {"16 KiB", 16384, false}, {"8 KiB", 8192, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = host_test::ReadFile(saves / "save.srm");
    const std::string chosen(c.bytes, 'F');
    host_test::WriteFile(p.dir() / "friend.srm", chosen);
    host_test::WriteFile(p.dir() / "pick.txt", p.dir() / "friend.srm" + "\n");
    ProgramResult r = run("wait:8;" + import + ";wait:12;quit");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(host_test::ReadFile(saves / "save.srm") == (c.taken ? chosen : before)) << r.output;
    const std::string size = c.bytes == 10 ? "10 bytes" : "16 KiB (16384 bytes)";
    const std::string refusal =
        "friend.srm was not imported: it is " + size + ", and this game's battery save is 8 KiB (8192 bytes)";
    EXPECT_EQ(Has(r, refusal), !c.taken) << r.output;
  }
}

// Under a file size limit below the size of a state (ulimit -f), the exit
// Autosave fails as a write on a full disk does: the game ends normally, no
// partial file is left, the battery save (smaller) is written, and the next
// start says what was not saved. Before, the limit's signal ended the game
// in the middle of the write.
TEST(ProgramRun, AFileSizeLimitFailsTheExitSaveAsAWrite) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  host_test::WriteFile(p.dir() / "config.ini",
                       "[General]\nDisableFrameDelay = 1\nAutosave = 1\n[Sound]\nEnableAudio = 0\n");
  fs::copy_file(TestRom("smoke_hirom.sfc"), p.dir() / "game.sfc");
  const fs::path saves = fs::path(p.dir().path()) / "saves/game";
  auto play = [&] { return p.Start({"--no-launcher", p.dir() / "game.sfc"}, {"VELMORA_RUN_FRAMES=4"}); };

  p.LimitFileSize(32 * 1024);
  ProgramResult limited = play();
  ASSERT_EQ(limited.status, 0) << limited.output;
  EXPECT_TRUE(Has(limited, "[saves] SAVE FAILED: slot 1 was not written to saves/game/save0.sav (File too large)"))
      << limited.output;
  EXPECT_EQ(host_test::ReadFile(p.dir() / "not_saved_at_exit.txt"), "saves/game/save0.sav: File too large\n");
  EXPECT_FALSE(fs::exists(saves / "save0.sav.tmp"));
  EXPECT_FALSE(fs::exists(saves / "save0.sav"));
  EXPECT_TRUE(fs::exists(saves / "save.srm"));

  p.LimitFileSize(0);
  ProgramResult told = play();
  ASSERT_EQ(told.status, 0) << told.output;
  EXPECT_TRUE(Has(told, "] caption: Not saved at the last exit: save0.sav: File too large\n")) << told.output;
  EXPECT_TRUE(fs::exists(saves / "save0.sav"));
}

// A state the Autosave wrote at exit runs on at the next start exactly as the
// game ran on unbroken: SNES_11 of the shared test data is in the middle of a
// VRAM upload at frame 30, whose rest must land where the unbroken run puts it.
TEST(ProgramRun, AnAutosavedStateRunsOnAsTheUnbrokenGame) {
  const std::string rom = std::string(VELMORA_SHARED_DIR) + "/testdata/homebrew/nesdoug/SNES_11/SNES_11.sfc";
  if (!fs::is_regular_file(rom)) GTEST_SKIP() << rom << " not found (the shared test data)";
  constexpr int kSaved = 30, kAfter = 20, kShot = 15;
  const std::string shot_env = "VELMORA_SCREENSHOT_FRAME=" + std::to_string(kShot);

  ProgramDir unbroken(BRAZENWING_INTERP_BIN);
  unbroken.WriteFastConfig();
  ProgramResult u = unbroken.Start({"--no-launcher", rom}, {"VELMORA_RUN_FRAMES=" + std::to_string(kSaved + kShot),
                                                            "VELMORA_SCREENSHOT=unbroken.ppm",
                                                            "VELMORA_SCREENSHOT_FRAME=" + std::to_string(kSaved + kShot)});
  ASSERT_EQ(u.status, 0) << u.output;

  ProgramDir p(BRAZENWING_INTERP_BIN);
  host_test::WriteFile(p.dir() / "config.ini", "[General]\nDisableFrameDelay = 1\nAutosave = 1\n");
  ProgramResult first = p.Start({"--no-launcher", rom}, {"VELMORA_RUN_FRAMES=" + std::to_string(kSaved)});
  ASSERT_EQ(first.status, 0) << first.output;
  ProgramResult again = p.Start({"--no-launcher", rom}, {"VELMORA_RUN_FRAMES=" + std::to_string(kAfter),
                                                         "VELMORA_SCREENSHOT=loaded.ppm", shot_env});
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(again.output.find("not loaded"), std::string::npos) << again.output;

  int uw = 0, uh = 0, lw = 0, lh = 0;
  std::string want = PpmPixels(host_test::ReadFile(unbroken.dir() / "unbroken.ppm"), &uw, &uh);
  std::string got = PpmPixels(host_test::ReadFile(p.dir() / "loaded.ppm"), &lw, &lh);
  ASSERT_EQ(uw, 256);
  ASSERT_EQ(uh, 224);
  ASSERT_EQ(lw, uw);
  ASSERT_EQ(lh, uh);
  ASSERT_EQ(want.size(), (size_t)256 * 224 * 3);
  ASSERT_EQ(got.size(), want.size());
  // The toast that says the slot loaded stands in the top rows for seconds;
  // the game's picture below it must be the unbroken run's.
  constexpr size_t kToastRows = 16, kRow = 256 * 3;
  EXPECT_TRUE(got.compare(kToastRows * kRow, std::string::npos, want, kToastRows * kRow, std::string::npos) == 0)
      << "frame " << kShot << " after the load differs from frame " << kSaved + kShot << " of the unbroken run";
}

namespace {

fs::path SharedTestData() {
  const char* env = getenv("VELMORA_TESTDATA");
  return env && *env ? fs::path(env) : fs::path(VELMORA_SHARED_DIR) / "testdata";
}

// A game the Autosave road is taken with, in one of the two programs.
struct AutosaveRoadCase {
  const Program* program;
  std::string rom;  // a test ROM of the build, or a path in the shared test data
  bool shared;
};

// Every coprocessor test ROM (gsu_long_dma's frames run past their end with
// the GSU's RAM copied out each round, gsu_long_frames' last six and a half
// frames each) and a set of the shared programs: audio drivers that talk to
// the sound CPU every frame, HDMA, the CPU tests.
std::vector<AutosaveRoadCase> AutosaveRoadCases() {
  const char* const own[] = {"gsu_long_dma",  "gsu_long_frames", "gsu_alu",       "gsu_plot_2bpp_128", "gsu_plot_2bpp_160",
                             "gsu_plot_2bpp_192", "gsu_plot_4bpp_128", "gsu_plot_4bpp_160", "gsu_plot_4bpp_192",
                             "gsu_plot_8bpp_128", "gsu_plot_8bpp_160", "gsu_plot_8bpp_192", "sa1_arith",
                             "sa1_speed",     "cx4_program",   "cx4_vectors",       "dsp1_multiply",
                             "sdd1_tiles",    "msu1_play"};
  const char* const shared[] = {"homebrew/nesdoug/SNES_11/SNES_11.sfc",
                                "homebrew/nesdoug/SNES_14_SNESMOD/SNES_14.sfc",
                                "homebrew/pvsneslib-examples/HDMAGradient.sfc",
                                "homebrew/pvsneslib-examples/music.sfc",
                                "gilyon-snes-tests/spctest/spctest.sfc",
                                "gilyon-snes-tests/cputest/cputest-basic.sfc"};
  std::vector<AutosaveRoadCase> cases;
  for (const Program& program : kPrograms) {
    for (const char* name : own) cases.push_back({&program, name, false});
    for (const char* path : shared) cases.push_back({&program, path, true});
  }
  return cases;
}

std::string AutosaveRoadCaseName(const testing::TestParamInfo<AutosaveRoadCase>& info) {
  std::string name = info.param.program->binary == kPrograms[0].binary ? "Game_" : "Interp_";
  for (char c : fs::path(info.param.rom).stem().string()) name += isalnum((unsigned char)c) ? c : '_';
  return name;
}

void PrintTo(const AutosaveRoadCase& c, std::ostream* out) { *out << c.program->what << ", " << c.rom; }

class AutosaveRoad : public testing::TestWithParam<AutosaveRoadCase> {};

}  // namespace

// The road a player takes most: quit with Autosave on, start again. The next
// start says "Slot 1 loaded", and every frame after it is the frame the game
// drew at that point unbroken, in either program's frame driver.
TEST_P(AutosaveRoad, TheNextStartLoadsTheStateAndRunsOnAsTheUnbrokenGame) {
  const AutosaveRoadCase& c = GetParam();
  const bool msu = c.rom == "msu1_play";
  std::string rom = c.shared ? (SharedTestData() / c.rom).string() : TestRom((c.rom + ".sfc").c_str());
  if (!fs::is_regular_file(rom)) GTEST_SKIP() << rom << " not found (the shared test data)";
  constexpr int kSaved = 40, kAfter = 12;
  auto dir_for = [&](ProgramDir& p, const char* config) {
    host_test::WriteFile(p.dir() / "config.ini", std::string("[General]\nDisableFrameDelay = 1\n") + config);
    if (!msu) return rom;
    // The MSU-1 plays a track of its own from the pack folder the player
    // chose for a mod's MSU-1 pack, the way the chip is turned on in play.
    const std::string copy = p.dir() / "msu.sfc";
    fs::copy_file(rom, copy, fs::copy_options::overwrite_existing);
    std::string track = std::string("MSU1") + std::string("\x10\0\0\0", 4);
    for (int i = 0; i < 44100 / 2; i++) {
      const i16 s[2] = {(i16)(i * 7), (i16)-(i * 3)};
      track.append((const char*)s, sizeof s);
    }
    fs::create_directories(p.dir() / "pack");
    host_test::WriteFile(p.dir() / "pack/msu-1.pcm", track);
    const std::string image = host_test::ReadFile(copy);
    fs::create_directories(p.dir() / "mods/preloaded/packages/msu.pack/1.0.0");
    host_test::WriteFile(p.dir() / "mods/preloaded/packages/msu.pack/1.0.0/manifest.toml",
                         "format_version = 1\nid = \"msu.pack\"\nversion = \"1.0.0\"\nname = \"Soundtrack\"\n\n"
                         "[[target]]\ngame_id = \"brazenwingvesk-usa\"\nrom_sha256 = \"" +
                             sha256_hex(image.data(), image.size()) +
                             "\"\n\n[[feature]]\nid = \"msu\"\nname = \"MSU-1 soundtrack\"\ndefault_enabled = true\n\n"
                             "[[resource]]\nfeature = \"msu\"\nid = \"pack\"\nlabel = \"MSU-1 pack\"\n"
                             "identity = \"snes.msu1.pack\"\nformat = \"folder\"\n");
    host_test::WriteFile(p.dir() / "mods/preloaded/state.toml",
                         "format_version = 1\n\n[[resource]]\npackage_id = \"msu.pack\"\nid = \"pack\"\npath = \"" +
                             (p.dir() / "pack") + "\"\n");
    return copy;
  };
  // The state the exit saved holds the MSU-1's block ("MSU1", flags, volume,
  // track): track 1 open and playing at full volume.
  auto expect_msu_playing = [&](ProgramDir& p, const char* when) {
    if (!msu) return;
    const std::string state = host_test::ReadFile(p.dir() / "saves/msu/save0.sav");
    const size_t at = state.find("MSU1");
    ASSERT_NE(at, std::string::npos) << "the state saved " << when << " has no MSU-1 block";
    ASSERT_GE(state.size(), at + 8);
    EXPECT_EQ(state[at + 4] & 3, 3) << "the state saved " << when << " has no track open and playing";
    EXPECT_EQ((u8)state[at + 5], 0xFF) << when;
    EXPECT_EQ(state[at + 6], 1) << when;
    EXPECT_EQ(state[at + 7], 0) << when;
  };
  auto run = [&](ProgramDir& p, std::vector<std::string> args, int frames, int first_dump) {
    fs::create_directories(p.dir() / "frames");
    std::vector<std::string> env = {"VELMORA_RUN_FRAMES=" + std::to_string(frames),
                                    "VELMORA_FRAME_BMP_DIR=" + (p.dir() / "frames"),
                                    "VELMORA_FRAME_BMP_START=" + std::to_string(first_dump), "VELMORA_FRAME_BMP_STEP=1"};
    args.insert(args.begin(), "--no-launcher");
    return p.Start(args, env);
  };

  ProgramDir unbroken(c.program->binary);
  ProgramResult u = run(unbroken, {dir_for(unbroken, "")}, kSaved + kAfter, kSaved + 1);
  ASSERT_EQ(u.status, 0) << u.output;
  const std::vector<std::string> want = FramePictures(unbroken.dir() / "frames", kSaved + 1, kSaved + kAfter);

  ProgramDir p(c.program->binary);
  const std::string game = dir_for(p, "Autosave = 1\n");
  ProgramResult first = run(p, {game}, kSaved, 1 << 30);
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_TRUE(Has(first, "] toast: Slot 1 saved\n")) << first.output;
  expect_msu_playing(p, "at the first exit");
  // The in-game launcher's restart hands the state over as --resume-state,
  // loaded at the same point of the start.
  const bool resume = c.rom == "gsu_long_dma" || c.rom == "gsu_long_frames";
  const fs::path resume_state = p.dir() / "resume.sav";
  if (resume) fs::copy_file(p.dir() / ("saves/" + c.rom + "/save0.sav"), resume_state);
  ProgramResult again = run(p, {game}, kAfter, kSaved + 1);
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_TRUE(Has(again, "] toast: Slot 1 loaded\n")) << again.output;
  expect_msu_playing(p, "at the exit after the load");
  auto expect_unbroken = [&](const char* how) {
    const std::vector<std::string> got = FramePictures(p.dir() / "frames", kSaved + 1, kSaved + kAfter);
    for (int i = 0; i < kAfter; i++) {
      ASSERT_FALSE(want[i].empty()) << "the unbroken run dumped no frame " << kSaved + 1 + i;
      // (Compared as truths: a picture's bytes make no readable message.)
      EXPECT_TRUE(got[i] == want[i]) << "frame " << kSaved + 1 + i << " after " << how << " is not the unbroken run's";
    }
  };
  expect_unbroken("the Autosave load");
  if (!resume) return;
  fs::remove_all(p.dir() / "frames");
  dir_for(p, "");
  ProgramResult resumed = run(p, {"--resume-state", resume_state.string(), game}, kAfter, kSaved + 1);
  ASSERT_EQ(resumed.status, 0) << resumed.output;
  EXPECT_TRUE(Has(resumed, "] resume state loaded: " + resume_state.string() + "\n")) << resumed.output;
  expect_unbroken("the resume-state load");
}

INSTANTIATE_TEST_SUITE_P(ProgramRun, AutosaveRoad, testing::ValuesIn(AutosaveRoadCases()), AutosaveRoadCaseName);
