/*
 * Feeds small ini texts to the configuration reader and checks both results it leaves behind: the
 * global g_config and the exact text on stderr. Most tests go through the fixture's Parse, which
 * writes the text to a temporary folder, reads it and hands back the messages. Reading adds to
 * what is already in g_config and does not start from the defaults, so a test that reads several
 * unrelated texts calls ConfigReset between them, while the tests of a local file leave the reset
 * out on purpose. The later tests cover files that involve other files: includes with their
 * limits, a local file on top of the main one, and the reload of a single section.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "host/config/config.h"
#include "host/input/keymap.h"
#include "tests/host/test_files.h"

using std::string;

// The settings under test are process-wide globals, so the fixture resets them on both sides of a
// test: before, to start from the defaults, and after, to leave nothing to tests that follow in
// the same process.
class ConfigReader : public ::testing::Test {
 protected:
  void SetUp() override { ConfigReset(); }
  void TearDown() override { ConfigReset(); }

  // Reads `text` as config.ini in the temporary folder; returns stderr.
  string Parse(const string& text, const string& name = "config.ini") {
    // The file is written before the capture starts, so the returned text holds what the reader
    // printed. Parse does not reset the configuration: a second call lays its text over the first.
    string path = dir.Write(name, text);
    ::testing::internal::CaptureStderr();
    ParseConfigFile(path.c_str());
    return ::testing::internal::GetCapturedStderr();
  }
  // googletest builds a new fixture object for each test, so files written in one test go to that
  // test's own TempDir object.
  TempDir dir;
};

// A file that can't be read costs one warning and leaves the defaults standing, which this test
// pins down one by one.
TEST_F(ConfigReader, DefaultsWithoutAFile) {
  ::testing::internal::CaptureStderr();
  ParseConfigFile(dir.Path("config.ini").c_str());
  string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Warning: Unable to read config file " + dir.Path("config.ini") + "\n");
  const Config& c = g_config;
  EXPECT_TRUE(c.enable_audio);
  EXPECT_EQ(c.vsync, 1);
  EXPECT_TRUE(c.rewind_enabled);
  // -1 is a third state beside off and on: a line "CoverageCapture = off" gives 0, and a refused
  // value leaves -1.
  EXPECT_EQ(c.coverage_capture, -1);
  EXPECT_EQ(c.volume, 100);
  EXPECT_EQ(c.audio_freq, 32040);
  EXPECT_EQ(c.audio_channels, 2);
  EXPECT_EQ(c.audio_samples, 512);
  EXPECT_TRUE(c.enable_gamepad1 && c.enable_gamepad2);
  EXPECT_EQ(c.source_p1, 1);
  EXPECT_EQ(c.source_p2, 0);
  EXPECT_EQ(c.gamepad_deadzone, 3277);
  EXPECT_EQ(c.display_aspect, 0);
  EXPECT_EQ(c.rewind_depth, 60);
  EXPECT_EQ(c.rewind_interval, 6);
  EXPECT_TRUE(c.enable_snes9x_oracle);
  // source_p1 has a default of 1, yet the player counts as having no source of its own until a
  // line of a file sets one.
  EXPECT_FALSE(ConfigHasPlayerSource(0));
}

TEST_F(ConfigReader, RewindDefaultsFromTheGame) {
  // The values are given after SetUp's reset and before the read, and the text holds no [Rewind]
  // key, so what is checked is the game's depth of 120 itself. The table test below expects 60 and
  // 6 again after its resets.
  ConfigUseRewindDefaults(120, 0);  // a non-positive interval keeps 6
  Parse("[Graphics]\n");
  EXPECT_EQ(g_config.rewind_depth, 120);
  EXPECT_EQ(g_config.rewind_interval, 6);
}

TEST_F(ConfigReader, LineMessagesNameFileAndLine) {
  string path = dir.Path("config.ini");
  string err = Parse(
      "# comment first\n"
      "Volume = 50\n"            // 2: before any section
      "[graphics] # comment\n"   // 3: any case, comment cut
      "WindowScale = 4\n"
      "NoEquals\n"               // 5
      "Bogus = 1\n"              // 6: unknown Graphics key
      "[Nope]\n"                 // 7: unknown section
      "Anything = 1\n"           // ignored silently
      "still no equals\n"        // 9: still reported
      "[Features]\n"
      "Foo = 1\n"                // 11
      "[Video]\nUnknownVideoKey = 1\n"
      "[Emulation]\nX = y\n"
      "[Rewind]\nOther = 1\n"
      "[Controller]\nSomething = 1\n"
      "[Controller.0300abcd]\nButtonA = 1\n"
      "!notinclude x\n");       // 22: a '!' line that is not an include
  // The whole text is compared, so a message too many fails the test as surely as one missing.
  EXPECT_EQ(err, path + ":2: Expecting [section]\n" +
                 path + ":5: Expecting 'key=value'\n" +
                 path + ":6: Can't parse 'Bogus'\n" +
                 path + ":7: Invalid .ini section [Nope]\n" +
                 path + ":9: Expecting 'key=value'\n" +
                 path + ":11: Can't parse 'Foo'\n" +
                 path + ":22: Expecting 'key=value'\n");
  EXPECT_EQ(g_config.volume, 100);
  EXPECT_EQ(g_config.window_scale, 4);
}

// One line under one section header, read on its own after a reset. For a refused line, the check
// names the value that must still be there, which is the default.
struct ValueCase {
  const char* section;
  const char* line;
  // False means that the reader must print exactly one "Can't parse" message for the line; true
  // means that it prints nothing.
  bool parses;
  const char* check;  // a field and its expected value, "field=value"
};

// Turns a field of g_config into text so that the table can hold its expectations as plain
// strings. A name not listed gives "?field", which no case expects, so a misspelt field fails
// instead of passing unnoticed.
static string FieldText(const string& field) {
  const Config& c = g_config;
  auto n = [](long v) { return std::to_string(v); };
  if (field == "window") return n(c.window_width) + "x" + n(c.window_height);
  if (field == "fullscreen") return n(c.fullscreen);
  if (field == "window_scale") return n(c.window_scale);
  if (field == "display_aspect") return n(c.display_aspect);
  if (field == "output_method") return n(c.output_method);
  if (field == "vsync") return n(c.vsync);
  if (field == "renderer") return c.renderer;
  // A null pointer can't be made into a string, so an unset shader gets a text of its own.
  if (field == "shader") return c.shader_path ? c.shader_path : "(null)";
  if (field == "volume") return n(c.volume);
  if (field == "audio_freq") return n(c.audio_freq);
  if (field == "audio_channels") return n(c.audio_channels);
  if (field == "audio_samples") return n(c.audio_samples);
  if (field == "enable_audio") return n(c.enable_audio);
  if (field == "run_ahead") return n(c.run_ahead);
  if (field == "autosave") return n(c.autosave);
  if (field == "skip_launcher") return n(c.skip_launcher);
  if (field == "deadzone") return n(c.gamepad_deadzone);
  if (field == "gamepad1") return n(c.enable_gamepad1);
  if (field == "player_name") return c.player_name;
  if (field == "rewind_gesture") return c.rewind_gesture;
  if (field == "source_p1") return n(c.source_p1);
  if (field == "source_p2") return n(c.source_p2);
  if (field == "frame_blend") return n(c.frame_blend);
  if (field == "linear") return n(c.linear_filtering);
  // The three rewind values are shown together so that a case also proves the other two untouched:
  // "Depth = 200" must give 1/200/6.
  if (field == "rewind") return n(c.rewind_enabled) + "/" + n(c.rewind_depth) + "/" + n(c.rewind_interval);
  if (field == "coverage") return n(c.expose_coverage_mod) + "/" + n(c.coverage_capture);
  if (field == "new_renderer") return n(c.new_renderer);
  return "?field";
}

TEST_F(ConfigReader, ValuesOfEachSection) {
  // Seventy characters go in and 63 are expected back: a name too long is cut, not refused.
  const string long64(70, 'n');
  const string name63(63, 'n');
  // The table stores bare pointers into this string and the next one, so both must be named
  // variables that live as long as the table; a temporary would leave the pointers dangling.
  const string line_name = "PlayerName = " + long64;
  const string check_name = "player_name=" + name63;
  // Several refused numbers would look valid if cut to a narrower type: 256 becomes 0 in 8 bits,
  // and 70000 becomes 4464 in 16. 258 channels would become 2, the default, so there only the
  // message tells a refusal from a wrap. Volume is clamped instead: -5 gives 0 and 250 gives 100.
  // The long renderer name is cut to 31 characters, and the shader path ends at its '#'. Some
  // fields can be reached from two sections, such as linear from [Graphics] and [Emulation].
  ValueCase cases[] = {
      {"Graphics", "WindowSize = 1024x768", true, "window=1024x768"},
      {"Graphics", "WindowSize = auto", true, "window=0x0"},
      {"Graphics", "WindowSize = 1024X768", false, "window=0x0"},
      {"Graphics", "WindowSize = 1024", false, "window=0x0"},
      {"Graphics", "WindowSize = 1024x", false, "window=0x0"},
      {"Graphics", "Fullscreen = 2", true, "fullscreen=2"},
      {"Graphics", "Fullscreen = 256", false, "fullscreen=0"},
      {"Graphics", "Fullscreen = -1", false, "fullscreen=0"},
      {"Graphics", "WindowScale = 300", false, "window_scale=0"},
      {"Graphics", "DisplayAspect = squarepixels", true, "display_aspect=1"},
      {"Graphics", "DisplayAspect = 1:1", true, "display_aspect=2"},
      {"Graphics", "DisplayAspect = CRT", true, "display_aspect=0"},
      {"Graphics", "DisplayAspect = 16:9", false, "display_aspect=0"},
      {"Graphics", "OutputMethod = opengl", true, "output_method=2"},
      {"Graphics", "OutputMethod = SDL-Software", true, "output_method=1"},
      {"Graphics", "OutputMethod = Vulkan", true, "output_method=0"},
      {"Graphics", "VSync = adaptive", true, "vsync=2"},
      {"Graphics", "VSync = 2", true, "vsync=2"},
      {"Graphics", "VSync = on", true, "vsync=1"},
      {"Graphics", "VSync = off", true, "vsync=0"},
      {"Graphics", "VSync = 3", false, "vsync=1"},
      {"Graphics", "Renderer = an-extremely-long-renderer-identifier-name", true,
       "renderer=an-extremely-long-renderer-iden"},
      {"Graphics", "Shader = shaders/crt#old.glslp", true, "shader=shaders/crt"},
      {"Graphics", "Shader =", true, "shader=(null)"},
      {"Graphics", "NewRenderer = maybe", false, "new_renderer=0"},
      {"Graphics", "LinearFiltering = yes", true, "linear=1"},
      {"Sound", "Volume = -5", true, "volume=0"},
      {"Sound", "Volume = 250", true, "volume=100"},
      {"Sound", "Volume = 0", true, "volume=0"},
      {"Sound", "AudioFreq = 48000", true, "audio_freq=48000"},
      {"Sound", "AudioFreq = 96000", false, "audio_freq=32040"},
      {"Sound", "AudioChannels = 258", false, "audio_channels=2"},
      {"Sound", "AudioSamples = 70000", false, "audio_samples=512"},
      {"Sound", "EnableAudio = false", true, "enable_audio=0"},
      {"Sound", "Msu1Enabled = 1", false, "volume=100"},
      {"General", "RunAhead = 2", true, "run_ahead=2"},
      {"General", "RunAhead = 99999999999", false, "run_ahead=0"},
      {"General", "Autosave = 7", true, "autosave=1"},
      {"General", "SkipLauncher = on", true, "skip_launcher=1"},
      {"GamepadMap", "GamepadDeadzone = 10000", true, "deadzone=3277"},
      {"GamepadMap", "GamepadDeadzone = 5000", true, "deadzone=5000"},
      {"GamepadMap", "EnableGamepad1 = false", true, "gamepad1=0"},
      {"GamepadMap", "Load = Start, Back", true, "deadzone=3277"},
      {"GamepadMap", "Jump = A", false, "deadzone=3277"},
      {"Netplay", line_name.c_str(), true, check_name.c_str()},
      {"Netplay", "Name = x", false, "player_name="},
      {"Controller", "RewindGesture = Select+R3", true, "rewind_gesture=Select+R3"},
      {"Controller", "SourceP1 = 2", true, "source_p1=2"},
      {"Controller", "SourceP2 = 1", true, "source_p2=1"},
      {"Controller", "SourceP1 = 3", false, "source_p1=1"},
      {"Video", "FrameBlend = 1", true, "frame_blend=1"},
      {"Emulation", "LinearFilter = true", true, "linear=1"},
      {"Video", "Vsync = adaptive", true, "vsync=2"},
      {"Video", "Renderer = opengl", true, "renderer=opengl"},
      {"Emulation", "RunAhead = 3", true, "run_ahead=3"},
      {"Rewind", "Enabled = no", true, "rewind=0/60/6"},
      {"Rewind", "Depth = 200", true, "rewind=1/200/6"},
      {"Rewind", "Interval = 4", true, "rewind=1/60/4"},
      {"Diagnostics", "ExposeCoverageMod = yes", true, "coverage=1/-1"},
      {"Diagnostics", "CoverageCapture = off", true, "coverage=0/0"},
      {"Diagnostics", "CoverageCapture = 2", false, "coverage=0/-1"},
      {"Diagnostics", "Other = 1", false, "coverage=0/-1"},
      {"KeyMap", "Reset = Ctrl+r, F5", true, "volume=100"},
      {"KeyMap", "Jump = Space", false, "volume=100"},
  };
  for (const ValueCase& c : cases) {
    // Without this reset a refused line would be checked against the value an earlier case left,
    // not against the default.
    ConfigReset();
    string err = Parse(string("[") + c.section + "]\n" + c.line + "\n");
    string key = c.line;
    // The message names the key alone: "Fullscreen = 256" is cut at the first blank or '=' to
    // "Fullscreen".
    key = key.substr(0, key.find_first_of(" ="));
    string want_err = c.parses ? "" : dir.Path("config.ini") + ":2: Can't parse '" + key + "'\n";
    EXPECT_EQ(err, want_err) << c.section << ": " << c.line;
    string check = c.check;
    // Splits "window=1024x768" into the field "window" and the value "1024x768". Nothing after the
    // '=', as in "player_name=", means that an empty value is expected.
    size_t eq = check.find('=');
    EXPECT_EQ(FieldText(check.substr(0, eq)), check.substr(eq + 1)) << c.section << ": " << c.line;
  }
}

TEST_F(ConfigReader, PlayerSourceAndMigrationFlags) {
  Parse("[Controller]\nSourceP2 = 2\nSourceP1 = 3\n[GamepadMap]\nGamepadDeadzone = 10000\n");
  // Players are counted from 0 here, so SourceP1 belongs to index 0. Its value 3 is refused, and a
  // refused line does not count as a source given; indexes outside 0 and 1 answer false.
  EXPECT_FALSE(ConfigHasPlayerSource(0));
  EXPECT_TRUE(ConfigHasPlayerSource(1));
  EXPECT_FALSE(ConfigHasPlayerSource(2));
  EXPECT_FALSE(ConfigHasPlayerSource(-1));
  // The deadzone of 10000 is replaced by 3277 on reading, and this flag records that the
  // replacement took place.
  EXPECT_TRUE(ConfigDeadzoneMigrated());
  EXPECT_FALSE(ConfigKeyMapMigrated());

  // Clears the flags, so that the migration seen next can come only from the text that follows.
  // The last check of this test relies on the same clearing to see false after two true results.
  ConfigReset();
  Parse("[KeyMap]\nVolumeUp = Shift+=\n");
  EXPECT_TRUE(ConfigKeyMapMigrated());
  ConfigReset();
  // The old combination is found in second place of the list and in lower case too.
  Parse("[KeyMap]\nVolumeDown = Keypad -, shift+-\n");
  EXPECT_TRUE(ConfigKeyMapMigrated());
  ConfigReset();
  // Another modifier, another row or another key: no migration.
  Parse("[KeyMap]\nVolumeUp = Ctrl+Shift+=\nVolumeDown = Shift+=\nReset = Shift+-\n");
  EXPECT_FALSE(ConfigKeyMapMigrated());
  // The binding with Ctrl must still work as written. It is looked up with the left-hand
  // modifiers, which have to match the plain "Ctrl+Shift" of the file.
  EXPECT_EQ(FindCmdForSdlKey(SDLK_EQUALS, SDL_Keymod(SDL_KMOD_LCTRL | SDL_KMOD_LSHIFT)), kCmd_VolumeUp);
  // A row counts as named once a line of the file sets it: Reset has one here, Load has none.
  EXPECT_TRUE(KeyMap_RowNamed(KeyMapRowByName("Reset")));
  EXPECT_FALSE(KeyMap_RowNamed(KeyMapRowByName("Load")));
}

TEST_F(ConfigReader, IncludesResolveAgainstTheIncludingFile) {
  string sub = dir.path + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  dir.Write("sub/extra.ini", "[Sound]\nVolume = 40\n");
  // extra.ini is named without its folder, so it is found only if the name is resolved against
  // sub/, where this file lies, and not against the folder of config.ini.
  dir.Write("sub/my file.ini", "[Graphics]\nWindowScale = 5\n!include extra.ini\n");
  string err = Parse(
      "[Graphics]\n"
      "!include \"sub/my file.ini\"  # quoted, with a blank\n"
      "Fullscreen = 1\n"  // still in [Graphics] after the include
      "!include missing.ini\n");
  EXPECT_EQ(err, "Warning: Unable to read " + dir.Path("missing.ini") + "\n");
  EXPECT_EQ(g_config.window_scale, 5);
  EXPECT_EQ(g_config.volume, 40);
  EXPECT_EQ(g_config.fullscreen, 1);

  // An included file starts with no section.
  ConfigReset();
  // The includer is in [Sound], where Volume would be valid. The included file must not inherit
  // that section, so its first line is refused and the volume stays 100.
  dir.Write("nosection.ini", "Volume = 10\n");
  err = Parse("[Sound]\n!include nosection.ini\n");
  EXPECT_EQ(err, dir.Path("nosection.ini") + ":1: Expecting [section]\n");
  EXPECT_EQ(g_config.volume, 100);
}

TEST_F(ConfigReader, IncludesNestElevenLevelsDeep) {
  // f0 is the file given; each level sets Depth to its number and includes the next.
  for (int k = 1; k <= 13; k++)
    dir.Write("f" + std::to_string(k) + ".ini", "[Rewind]\nDepth = " + std::to_string(k) +
                                                    "\n!include f" + std::to_string(k + 1) + ".ini\n");
  string err = Parse("[Rewind]\nDepth = 0\n!include f1.ini\n", "f0.ini");
  EXPECT_EQ(err, dir.Path("f11.ini") + ":3: Skipped '!include f12.ini': includes nest deeper than 11 levels\n");
  EXPECT_EQ(g_config.rewind_depth, 11);
}

// An include named by its absolute path is read from there, wherever the
// including file is; a file whose read fails partway gives the lines before.
TEST_F(ConfigReader, AbsoluteIncludesAndFailedReads) {
  string cfg = dir.path + "/cfg";
  ASSERT_EQ(mkdir(cfg.c_str(), 0755), 0);
  dir.Write("shared.ini", "[Graphics]\nWindowScale = 3\n");
  dir.Write("cfg/c.ini", "[Sound]\nVolume = 40\n!include " + dir.Path("shared.ini") +
                             "\n!include /proc/self/mem\n[Rewind]\nDepth = 9\n");
  // The main file is then opened by a relative path, "cfg/c.ini", so its includes are resolved
  // from a folder that is itself relative; the absolute name must not be joined to it.
  ScopedCwd cwd(dir.path);
  ::testing::internal::CaptureStderr();
  ParseConfigFile("cfg/c.ini");
  const string err = ::testing::internal::GetCapturedStderr();
  // Reading this process's memory at address 0 fails, for root too.
  EXPECT_EQ(err, "Warning: /proc/self/mem could not be read to its end (Input/output error): only the lines "
                 "before that are used\n");
  EXPECT_EQ(g_config.volume, 40);
  EXPECT_EQ(g_config.window_scale, 3);
  // The lines after the failed include are still read: the failure ends the included file, not the
  // one that names it.
  EXPECT_EQ(g_config.rewind_depth, 9);
}

// An include of a file that is already being read (itself, or a file that
// includes it) is skipped with the line that names it, however often it is
// named; a file included twice by one file is no loop and is read twice; and
// a tree of includes reads at most 64 files, however many its lines name.
TEST_F(ConfigReader, IncludeLoopsAreSkippedAndIncludesBounded) {
  const string kLoop = "that file is already being read (it includes itself)";
  // Builds the message expected for a skipped include: the file and line that hold the include,
  // the name as written there, and the reason.
  auto skipped = [&](const string& file, int line, const string& name, const string& why) {
    return dir.Path(file) + ":" + std::to_string(line) + ": Skipped '!include " + name + "': " + why + "\n";
  };
  struct Case {
    const char* what;
    // Written before config.ini is read. Files of earlier cases stay in the folder, so a case that
    // uses b.ini brings its own text for it.
    std::vector<std::pair<string, string>> others;  // files beside config.ini
    string config;
    std::function<string()> expected_err;
    // The values expected once the read is over; 100 and 60 are the defaults, for cases that set
    // no such key. In the last case Depth goes 5, 1, 5, so ending at 5 proves that b.ini was read
    // a second time.
    int volume, depth;
  } cases[] = {
      {"a file naming itself twice", {}, "[Sound]\nVolume = 50\n!include config.ini\n!include config.ini\n",
       [&] { return skipped("config.ini", 3, "config.ini", kLoop) + skipped("config.ini", 4, "config.ini", kLoop); },
       50, 60},
      {"two files naming each other", {{"b.ini", "[Rewind]\nDepth = 7\n!include config.ini\n"}},
       "[Sound]\nVolume = 20\n!include b.ini\n",
       [&] { return skipped("b.ini", 3, "config.ini", kLoop); }, 20, 7},
      {"a loop further down the chain", {{"b.ini", "!include c.ini\n"}, {"c.ini", "[Sound]\nVolume = 9\n!include b.ini\n"}},
       "!include b.ini\n", [&] { return skipped("c.ini", 3, "b.ini", kLoop); }, 9, 60},
      {"one file included twice", {{"b.ini", "[Rewind]\nDepth = 5\n"}},
       "!include b.ini\n[Rewind]\nDepth = 1\n!include b.ini\n", [] { return string(); }, 100, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigReset();
    for (const auto& [name, text] : c.others) dir.Write(name, text);
    EXPECT_EQ(Parse(c.config), c.expected_err());
    EXPECT_EQ(g_config.volume, c.volume);
    EXPECT_EQ(g_config.rewind_depth, c.depth);
  }

  // t0 names t1 twice, t1 names t2 twice, ...: 511 reads unbounded.
  ConfigReset();
  // t0 is read once, t1 twice, t2 four times and so on to 256 reads of t8, which adds up to 511.
  // The chain is only 8 levels deep, so the limit on nesting does not come into play and the limit
  // on the number of files has to stop it.
  for (int k = 1; k <= 8; k++) {
    const string next = "!include t" + std::to_string(k + 1) + ".ini\n";
    dir.Write("t" + std::to_string(k) + ".ini", k == 8 ? "[Sound]\nVolume = 8\n" : next + next);
  }
  const string err = Parse("!include t1.ini\n!include t1.ini\n", "t0.ini");
  // Only parts of the messages are looked for, which leaves open how many includes are reported
  // and which ones.
  EXPECT_NE(err.find(": Skipped '!include t"), string::npos) << err;
  EXPECT_NE(err.find("': more than 64 files are included\n"), string::npos) << err;
  EXPECT_EQ(err.find("Unable to read"), string::npos) << err;
  // The first way down reaches t8.ini after nine files, well before the limit, so its volume has
  // been applied.
  EXPECT_EQ(g_config.volume, 8);
}

TEST_F(ConfigReader, LocalFileOverridesOnlyItsOwnKeys) {
  Parse(
      "[Sound]\nVolume = 30\nAudioFreq = 44100\n"
      "[Graphics]\nVSync = 0\nWindowSize = 800x600\n"
      "[GamepadMap]\nEnableGamepad2 = false\n"
      "[Controller]\nSourceP1 = 2\n");
  // Read without a reset in between, as a second layer. The file has a [Graphics] section but no
  // VSync, and the 0 from the first file must survive: opening a section again does not put its
  // other keys back to their defaults.
  string err = Parse("[Graphics]\nWindowSize = 1024x768\n", "config.local.ini");
  EXPECT_EQ(err, "");
  EXPECT_EQ(g_config.window_width, 1024);
  EXPECT_EQ(g_config.window_height, 768);
  EXPECT_EQ(g_config.volume, 30);
  EXPECT_EQ(g_config.audio_freq, 44100);
  EXPECT_EQ(g_config.vsync, 0);
  EXPECT_FALSE(g_config.enable_gamepad2);
  EXPECT_EQ(g_config.source_p1, 2);
  EXPECT_TRUE(ConfigHasPlayerSource(0));
}

TEST_F(ConfigReader, ShaderPathOutlivesLaterReads) {
  // shader_path is a pointer, not an array inside g_config, so the text it points to must stay
  // valid after the read that set it and after a further read of another file.
  Parse("[Graphics]\nShader = shaders/crt.glslp\n");
  Parse("[Sound]\nVolume = 20\n", "config.local.ini");
  ASSERT_NE(g_config.shader_path, nullptr);
  EXPECT_STREQ(g_config.shader_path, "shaders/crt.glslp");
}

TEST_F(ConfigReader, ReloadSectionReadsMainThenLocalFile) {
  // ReloadSection is given only the name of the main file; config.local.ini is looked for in the
  // current directory, so the test has to move there.
  ScopedCwd cwd(dir.path);
  dir.Write("main.ini",
            "[GamepadMap]\nEnableGamepad1 = false\nGamepadDeadzone = 100\nControls = A\n"
            "[KeyMap]\nReset = F5\n!include other.ini\n");
  // The section name is in lower case and must still match. The broken line and the unknown key
  // would each give a message in a normal read.
  dir.Write("config.local.ini", "[gamepadmap]\nControlsP2 = B\nbroken line\nBogus = 1\n");
  g_config.enable_gamepad1 = true;
  g_config.gamepad_deadzone = 3277;
  ::testing::internal::CaptureStderr();
  ReloadSection("main.ini", "[GamepadMap]", kIniSection_GamepadMap, true);
  // A reload prints nothing, neither for the bad lines of the local file nor for the include of
  // other.ini, which does not exist.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(g_config.enable_gamepad1);  // pad settings skipped
  EXPECT_EQ(g_config.gamepad_deadzone, 3277);
  // Player 1's controls come from main.ini and player 2's from config.local.ini, so these two
  // checks together show that both files were read.
  EXPECT_TRUE(GamepadMap_ControlsRead(0));
  EXPECT_TRUE(GamepadMap_ControlsRead(1));
  EXPECT_EQ(FindCmdForGamepadButton(0, 0), kCmd_Controls);  // A: player 1 Up
  // main.ini binds Reset under [KeyMap], but only the section asked for is taken from it.
  EXPECT_FALSE(KeyMap_RowNamed(KeyMapRowByName("Reset")));

  // The same reload with the last argument false takes the pad settings too, so the two values
  // held back above now come from main.ini.
  ReloadSection("main.ini", "[GamepadMap]", kIniSection_GamepadMap, false);
  EXPECT_FALSE(g_config.enable_gamepad1);
  EXPECT_EQ(g_config.gamepad_deadzone, 100);
}
