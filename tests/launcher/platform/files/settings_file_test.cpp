// The settings file: config.ini keys over the host's settings at start, and
// the keys changed in a run written back in place.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "launcher/model/launcher_records.h"
#include "launcher/platform/files/launcher_settings_file.h"
#include "platform/fs.h"
#include "tests/host/test_files.h"

namespace {

std::string Golden(const char* name) {
  return TempDir::ReadFile(std::string(VELMORA_SOURCE_DIR) + "/tests/launcher/platform/goldens/" + name);
}

using Settings = std::unique_ptr<RecompLauncherCSettings>;
Settings Block() { return Settings(new RecompLauncherCSettings{}); }
// Equal blocks; the first differing byte's offset is reported.
::testing::AssertionResult Same(const RecompLauncherCSettings& a, const RecompLauncherCSettings& b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(&a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(&b);
  for (size_t i = 0; i < sizeof a; i++)
    if (x[i] != y[i]) return ::testing::AssertionFailure() << "the blocks differ at byte " << i;
  return ::testing::AssertionSuccess();
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    config = dir.Path("config.ini");
    desc.system_label = "SUPER NINTENDO";
    desc.config_path = config.c_str();
  }
  void OfferEverything() {
    desc.shader_offered = desc.display_aspect_offered = desc.frame_blend_offered = desc.vsync_offered = 1;
    desc.renderer_offered = desc.msu1_supported = desc.run_ahead_offered = desc.rewind_offered = 1;
  }
  // The host's block as the launcher receives it: every field set apart from 0.
  static Settings HostBlock() {
    Settings s = Block();
    s->window_scale = 2;
    s->volume = 70;
    s->vsync = 1;
    s->audio_freq = 48000;
    s->display_aspect = 1;
    snprintf(s->shader_path, sizeof s->shader_path, "host.glslp");
    snprintf(s->pad_guid[1], sizeof s->pad_guid[1], "host-guid");
    return s;
  }

  TempDir dir;
  std::string config;
  RecompLauncherCGameDesc desc{};
};

TEST_F(SettingsFile, SupportedForTheSnesFamilyOnly) {
  EXPECT_TRUE(launcher_settings_supported(&desc));
  desc.system_label = "super nintendo";
  EXPECT_TRUE(launcher_settings_supported(&desc));
  desc.system_label = "SUPER NINTENDO ";
  EXPECT_FALSE(launcher_settings_supported(&desc));
  desc.system_label = "PLAYSTATION";
  EXPECT_FALSE(launcher_settings_supported(&desc));
  desc.system_label = nullptr;
  EXPECT_FALSE(launcher_settings_supported(&desc));
  EXPECT_FALSE(launcher_settings_supported(nullptr));
}

// A game's whole config.ini: every key the launcher knows, in the spellings
// players write.
TEST_F(SettingsFile, ConfigFileOverridesTheHostsSettings) {
  OfferEverything();
  dir.Write("config.ini", Golden("settings_overrides.ini"));
  Settings s = HostBlock();
  launcher_settings_load(s.get(), &desc);
  Settings want = HostBlock();
  want->skip_launcher = 1;
  want->run_ahead = 3;
  want->window_scale = 3;
  want->fullscreen = 1;
  want->ignore_aspect_ratio = 0;
  want->linear_filtering = 1;
  want->output_method = 2;
  snprintf(want->shader_path, sizeof want->shader_path, "shaders/crt;v2.glslp");
  want->display_aspect = 1;
  want->frame_blend = 1;
  want->vsync = 3;
  snprintf(want->renderer_id, sizeof want->renderer_id, "gl-core");
  want->enable_audio = 0;
  want->audio_freq = 44100;
  want->volume = 75;
  want->msu1_enabled = 1;
  snprintf(want->msu1_dir, sizeof want->msu1_dir, "msu/");
  want->rewind_enabled = 1;
  want->rewind_depth = 600;
  want->rewind_interval = 60;
  want->source[0] = 2;
  want->source[1] = 1;
  snprintf(want->pad_guid[0], sizeof want->pad_guid[0], "030000005e0400008e02000014010000");
  want->pad_guid[1][0] = 0;
  want->deadzone[0] = 20;
  want->deadzone[1] = 35;
  EXPECT_TRUE(Same(*s, *want));
  EXPECT_STREQ(s->shader_path, want->shader_path);
  EXPECT_EQ(s->vsync, want->vsync);
  EXPECT_EQ(s->window_scale, want->window_scale);

  // The same file for a game that offers none of the gated settings, or for
  // another console.
  RecompLauncherCGameDesc plain{};
  plain.system_label = "SUPER NINTENDO";
  plain.config_path = config.c_str();
  s = HostBlock();
  launcher_settings_load(s.get(), &plain);
  EXPECT_STREQ(s->shader_path, "host.glslp");
  EXPECT_EQ(s->display_aspect, 1);
  EXPECT_EQ(s->vsync, 1);
  EXPECT_EQ(s->rewind_depth, 0);
  EXPECT_EQ(s->window_scale, 3);  // ungated keys still count
  plain.system_label = "NES";
  s = HostBlock();
  launcher_settings_load(s.get(), &plain);
  EXPECT_TRUE(Same(*s, *HostBlock()));
}

// Every key the host reads too is read as the host reads it, so that the
// launcher shows what the game will play by; a value the host refuses leaves
// the field as it was.
TEST_F(SettingsFile, ValuesReadAsTheHostReadsThem) {
  OfferEverything();
  const std::string long_line = std::string(2050, ' ') + "Volume = 7\n";
  struct Case {
    const char* name;
    std::string text;
    std::function<void(RecompLauncherCSettings*)> change;  // what reading should change
  } cases[] = {
      {"section and key in lower case", "[graphics]\nwindowscale=3\n", [](auto* s) { s->window_scale = 3; }},
      {"scale 9, past the launcher's choices", "[Graphics]\nWindowScale = 9\n", [](auto* s) { s->window_scale = 9; }},
      {"scale 256 does not fit", "[Graphics]\nWindowScale = 256\n", nullptr},
      {"3x reads as 3", "[Graphics]\nWindowScale = 3x\n", [](auto* s) { s->window_scale = 3; }},
      {"an unset scale shows as 2", "[Graphics]\nWindowScale = 5\nWindowScale =\n", [](auto* s) { s->window_scale = 2; }},
      {"a comment after the number", "[Graphics]\nWindowScale = 3 # big\n", [](auto* s) { s->window_scale = 3; }},
      {"a later line wins", "[Graphics]\nWindowScale = 3\nWindowScale = 5\n", [](auto* s) { s->window_scale = 5; }},
      {"a later empty fullscreen is 0", "[Graphics]\nFullscreen = 2\nFullscreen =\n", nullptr},
      {"a shader ends at #", "[Graphics]\nShader = a;b #c\n",
       [](auto* s) { snprintf(s->shader_path, sizeof s->shader_path, "a;b"); }},
      {"output method 1 is SDL", "[Graphics]\nOutputMethod = OpenGL\nOutputMethod = 1\n", nullptr},
      {"output method opengl", "[Graphics]\nOutputMethod = opengl\n", [](auto* s) { s->output_method = 2; }},
      {"output method SDL-software", "[Graphics]\nOutputMethod = SDL-software\n", [](auto* s) { s->output_method = 1; }},
      {"vsync 0 is off", "[Graphics]\nVSync = 0\n", [](auto* s) { s->vsync = 2; }},
      {"vsync 2 is adaptive", "[Graphics]\nVSync = 2\n", [](auto* s) { s->vsync = 3; }},
      {"vsync off", "[Graphics]\nVSync = off\n", [](auto* s) { s->vsync = 2; }},
      {"vsync 01 is refused", "[Graphics]\nVSync = 0\nVSync = 01\n", [](auto* s) { s->vsync = 2; }},
      {"aspect squareframe", "[Graphics]\nDisplayAspect = squareframe\n", [](auto* s) { s->display_aspect = 2; }},
      {"aspect CRT", "[Graphics]\nDisplayAspect = crt\n", [](auto* s) { s->display_aspect = 0; }},
      {"aspect 16:9 has no word", "[Graphics]\nDisplayAspect = 16:9\n", nullptr},
      {"boolean yes", "[Sound]\nEnableAudio = yes\n", [](auto* s) { s->enable_audio = 1; }},
      {"boolean 2 is refused", "[Sound]\nEnableAudio = 2\n", nullptr},
      {"boolean 01 is refused", "[Graphics]\nLinearFiltering = 01\n[General]\nSkipLauncher = 01\n", nullptr},
      {"boolean with a ; note is refused", "[Sound]\nEnableAudio = 1 ; on\n", nullptr},
      {"boolean TRUE", "[Sound]\nEnableAudio = TRUE\n", [](auto* s) { s->enable_audio = 1; }},
      {"audio rate 7999", "[Sound]\nAudioFreq = 7999\n", [](auto* s) { s->audio_freq = 7999; }},
      {"audio rate 96000 does not fit", "[Sound]\nAudioFreq = 96000\n", nullptr},
      {"a later empty volume is silence", "[Sound]\nVolume = 30\nVolume =\n", [](auto* s) { s->volume = 0; }},
      {"volume 250 is 100, 30 % is 30", "[Sound]\nVolume = 250\nVolume = 30 %\n", [](auto* s) { s->volume = 30; }},
      {"63-character renderer id", "[Graphics]\nRenderer = " + std::string(63, 'r') + "\n",
       [](auto* s) { snprintf(s->renderer_id, sizeof s->renderer_id, "%s", std::string(63, 'r').c_str()); }},
      {"a longer renderer id is cut", "[Graphics]\nRenderer = " + std::string(64, 'r') + "\n",
       [](auto* s) { snprintf(s->renderer_id, sizeof s->renderer_id, "%s", std::string(63, 'r').c_str()); }},
      {"the older [Video] and [Emulation] keys", "[Video]\nFrameBlend = on\nLinearFilter = 1\n[Emulation]\nVsync = 0\n",
       [](auto* s) { s->frame_blend = s->linear_filtering = 1, s->vsync = 2; }},
      {"a key of another section", "[Sound]\nWindowScale = 3\n", nullptr},
      {"a section without ]", "[Graphics]\nWindowScale = 3\n[Sound\nVolume = 9\n", [](auto* s) { s->window_scale = 3; }},
      {"a section name with blanks is none", "[ Sound ]\nVolume = 9\n", nullptr},
      {"a header with a note after it is none", "[Sound] ; note\nVolume = 9\n", nullptr},
      {"a header with a comment", "[Sound]  # audio\nVolume = 9\n", [](auto* s) { s->volume = 9; }},
      {"comment lines", "[Sound]\n# Volume = 1\n; Volume = 2\n  Volume = 3  \n", [](auto* s) { s->volume = 3; }},
      {"tabs and no blanks", "[Sound]\n\tVolume\t=\t4\t\nEnableAudio=1\n", [](auto* s) { s->volume = 4, s->enable_audio = 1; }},
      {"a key before any section", "Volume = 9\n", nullptr},
      {"a line without =", "[Sound]\nVolume 9\n", nullptr},
      {"a long line is read whole", "[Sound]\n" + long_line, [](auto* s) { s->volume = 7; }},
      {"CR LF line ends", "[Sound]\r\nVolume = 12\r\n", [](auto* s) { s->volume = 12; }},
      {"a later source without a number is 0", "[Controller]\nSourceP1 = 2\nSourceP1 = x\n", nullptr},
      {"a source of 3 is refused", "[Controller]\nSourceP1 = 2\nSourceP1 = 3\n", [](auto* s) { s->source[0] = 2; }},
      // The dead zone is the host's GamepadDeadzone, in axis units; the
      // launcher's former Deadzone (percent) is not the launcher's to read.
      {"the dead zone of GamepadDeadzone", "[GamepadMap]\nDeadzone = 40\nGamepadDeadzone = 6554\n",
       [](auto* s) { s->deadzone[0] = 20; }},
      {"the former default dead zone is 10 %", "[GamepadMap]\nGamepadDeadzone = 0\nGamepadDeadzone = 10000\n", nullptr},
      {"a dead zone past the axis is 100 %", "[GamepadMap]\nGamepadDeadzone = 40000\n", [](auto* s) { s->deadzone[0] = 100; }},
      {"player 2's source and dead zone", "[Controller]\nSourceP2=2\n[GamepadMap]\nDeadzoneP2=101\nGamepadDeadzone=0\n",
       [](auto* s) { s->source[1] = 2, s->deadzone[0] = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("config.ini", c.text);
    Settings s = HostBlock(), want = HostBlock();
    want->deadzone[0] = s->deadzone[0] = 10;
    launcher_settings_load(s.get(), &desc);
    if (c.change) c.change(want.get());
    EXPECT_TRUE(Same(*s, *want));
  }
  // An included file counts where it is included, and config.local.ini in
  // the working directory over the file, as for the host.
  {
    dir.Write("more.ini", "[Sound]\nVolume = 44\n");
    dir.Write("config.ini", "[Sound]\nVolume = 11\n!include more.ini\nEnableAudio = 1\n");
    ScopedCwd cwd(dir.path);
    Settings s = HostBlock();
    launcher_settings_load(s.get(), &desc);
    EXPECT_EQ(s->volume, 44);
    EXPECT_EQ(s->enable_audio, 1);
    dir.Write("config.local.ini", "[Sound]\nVolume = 55\n");
    launcher_settings_load(s.get(), &desc);
    EXPECT_EQ(s->volume, 55);
    std::filesystem::remove(dir.Path("config.local.ini"));
  }
  // A missing file changes nothing; neither does a null block.
  std::filesystem::remove(config);
  Settings s = HostBlock();
  launcher_settings_load(s.get(), &desc);
  EXPECT_TRUE(Same(*s, *HostBlock()));
  launcher_settings_load(nullptr, &desc);
}

// An include of a file already being read (itself, or a file including it)
// is skipped with the line that names it, as the host skips it; a file
// included twice by one file is read twice.
TEST_F(SettingsFile, IncludeLoopsAreSkippedWithTheirLine) {
  const std::string kLoop = "that file is already being read (it includes itself)";
  struct Case {
    const char* what;
    std::string config, other;  // config.ini and b.ini
    std::string err;
    int volume;
  } cases[] = {
      {"itself, twice", "[Sound]\nVolume = 50\n!include config.ini\n!include config.ini\n", "",
       "launcher: " + config + ":3: Skipped '!include config.ini': " + kLoop + "\nlauncher: " + config +
           ":4: Skipped '!include config.ini': " + kLoop + "\n",
       50},
      {"each other", "[Sound]\nVolume = 20\n!include b.ini\n", "[Sound]\nVolume = 30\n!include config.ini\n",
       "launcher: " + dir.Path("b.ini") + ":3: Skipped '!include config.ini': " + kLoop + "\n", 30},
      {"one file twice", "!include b.ini\n[Sound]\nVolume = 1\n!include b.ini\n", "[Sound]\nVolume = 5\n", "",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("config.ini", c.config);
    dir.Write("b.ini", c.other);
    Settings s = HostBlock();
    ::testing::internal::CaptureStderr();
    launcher_settings_load(s.get(), &desc);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(s->volume, c.volume);
  }
}

// An include named by its absolute path is read from there when config.ini
// is in another folder; a chain of includes deeper than the host reads is
// stopped with the host's words; a read that fails partway gives the lines
// before it, as for the host.
TEST_F(SettingsFile, AbsoluteIncludesAndTheDepthLimit) {
  ASSERT_TRUE(std::filesystem::create_directory(dir.Path("cfg")));
  dir.Write("shared.ini", "[Sound]\nVolume = 33\n");
  dir.Write("cfg/c.ini", "[Sound]\nVolume = 10\n!include " + dir.Path("shared.ini") + "\n!include f1.ini\n");
  for (int k = 1; k <= 12; k++)
    dir.Write("cfg/f" + std::to_string(k) + ".ini", "[Graphics]\nWindowScale = " + std::to_string(k % 8 + 1) +
                                                      "\n!include f" + std::to_string(k + 1) + ".ini\n");
  ScopedCwd cwd(dir.path);
  desc.config_path = "cfg/c.ini";
  Settings s = HostBlock();
  ::testing::internal::CaptureStderr();
  launcher_settings_load(s.get(), &desc);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "launcher: cfg/f11.ini:3: Skipped '!include f12.ini': includes nest deeper than 11 levels\n");
  EXPECT_EQ(s->volume, 33);
  EXPECT_EQ(s->window_scale, 11 % 8 + 1);

  dir.Write("cfg/c.ini", "[Sound]\nVolume = 10\n!include /proc/self/mem\n[Graphics]\nWindowScale = 6\n");
  ::testing::internal::CaptureStderr();
  launcher_settings_load(s.get(), &desc);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "launcher: Warning: /proc/self/mem could not be read to its end (Input/output error): only the lines "
            "before that are used\n");
  EXPECT_EQ(s->volume, 10);
  EXPECT_EQ(s->window_scale, 6);
}

// The keys changed in a run are written back in place: existing lines
// replaced, commented-out keys revived, new keys after a section's last line,
// new sections at the end; everything else as it was.
TEST_F(SettingsFile, ChangedKeysWrittenBack) {
  OfferEverything();
  dir.Write("config.ini", Golden("settings_before.ini"));
  Settings before = HostBlock();
  before->source[0] = 1;
  before->audio_freq = 48000;
  Settings now(new RecompLauncherCSettings(*before));
  now->window_scale = 4;
  now->output_method = 2;
  now->vsync = 2;
  now->display_aspect = 2;
  snprintf(now->shader_path, sizeof now->shader_path, "shaders/crt;v2.glslp");
  now->volume = 65;
  now->run_ahead = 2;
  now->source[0] = 2;
  now->deadzone[1] = 25;
  snprintf(now->pad_guid[0], sizeof now->pad_guid[0], "03000000de280000ff11000001000000");
  now->fullscreen = 5;  // out of range: not written
  snprintf(now->renderer_id, sizeof now->renderer_id, "gl\n[Graphics]\nWindowScale = 8");  // not one line
  RecompLauncherCGameDesc no_rewind = desc;
  no_rewind.rewind_offered = 0;
  now->rewind_enabled = 1;  // not offered: not written
  launcher_settings_save(now.get(), before.get(), &no_rewind);
  EXPECT_EQ(dir.Read("config.ini"), Golden("settings_after.ini"));
  EXPECT_FALSE(std::filesystem::exists(config + ".tmp"));

  // What was written reads back as what the player chose.
  Settings back(new RecompLauncherCSettings(*before));
  launcher_settings_load(back.get(), &no_rewind);
  now->fullscreen = before->fullscreen;
  memset(now->renderer_id, 0, sizeof now->renderer_id);
  now->rewind_enabled = 0;
  EXPECT_TRUE(Same(*back, *now));
}

TEST_F(SettingsFile, NothingChangedWritesNothing) {
  OfferEverything();
  Settings s = HostBlock();
  launcher_settings_save(s.get(), s.get(), &desc);
  EXPECT_FALSE(std::filesystem::exists(config));  // not even created

  dir.Write("config.ini", "[Sound]\r\nVolume = 80\r\n");
  Settings changed(new RecompLauncherCSettings(*s));
  changed->volume = 81;
  RecompLauncherCGameDesc other = desc;
  other.system_label = "GENESIS";
  launcher_settings_save(changed.get(), s.get(), &other);
  launcher_settings_save(nullptr, s.get(), &desc);
  launcher_settings_save(changed.get(), nullptr, &desc);
  EXPECT_EQ(dir.Read("config.ini"), "[Sound]\r\nVolume = 80\r\n");

  // Without a config path the file is config.ini in the working directory.
  ScopedCwd cwd(dir.path);
  RecompLauncherCGameDesc here{};
  here.system_label = "SUPER NINTENDO";
  launcher_settings_save(changed.get(), s.get(), &here);
  EXPECT_EQ(dir.Read("config.ini"), "[Sound]\r\nVolume = 81\r\n");  // the file's own line ends
}

TEST_F(SettingsFile, SourceChangesSwitchTheGamepadMap) {
  struct Case {
    int from, to;
    const char* written;
  } cases[] = {
      {1, 2, "[Controller]\nSourceP1 = 2\n\n[GamepadMap]\nEnableGamepad1 = true\n"},
      {2, 1, "[Controller]\nSourceP1 = 1\n\n[GamepadMap]\nEnableGamepad1 = false\n"},
      {2, 0, "[Controller]\nSourceP1 = 0\n\n[GamepadMap]\nEnableGamepad1 = false\n"},
      {1, 3, "[GamepadMap]\nEnableGamepad1 = false\n"},  // 3 is no source: only the switch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    std::filesystem::remove(config);
    Settings before = Block(), now = Block();
    before->source[0] = c.from;
    now->source[0] = c.to;
    launcher_settings_save(now.get(), before.get(), &desc);
    EXPECT_EQ(dir.Read("config.ini"), c.written);
  }
  std::filesystem::remove(config);
  Settings before = Block(), now = Block();
  now->source[1] = 2;
  launcher_settings_save(now.get(), before.get(), &desc);
  EXPECT_EQ(dir.Read("config.ini"), "[Controller]\nSourceP2 = 2\n\n[GamepadMap]\nEnableGamepad2 = true\n");
}

// A write that fails (here the rename of the temporary file) leaves the old
// file whole.
TEST_F(SettingsFile, FailedWriteKeepsTheOldFile) {
  dir.Write("config.ini", "[Sound]\nVolume = 80\n");
  Settings before = Block(), now = Block();
  now->volume = 20;
  platform_fs_set_fault_hook([](const char* op, const char*) { return strcmp(op, "rename") == 0; });
  launcher_settings_save(now.get(), before.get(), &desc);
  platform_fs_set_fault_hook(nullptr);
  EXPECT_EQ(dir.Read("config.ini"), "[Sound]\nVolume = 80\n");
  EXPECT_FALSE(std::filesystem::exists(config + ".tmp"));
}

}  // namespace

// Every key the launcher writes, its own keys too (player 2's dead zone, the
// chosen pad), is written or reported, and a file made read-only by its mode
// is kept even where its folder would let a rename replace it.
TEST_F(SettingsFile, AFailedWriteIsReportedWithItsFile) {
  struct Case {
    const char* name;
    PlatformFsFaultHook fault;
    mode_t mode;
    const char* reason;  // in the problem; null: the save succeeds
  } cases[] = {
      {"written", nullptr, 0644, nullptr},
      {"rename refused", [](const char* op, const char*) { return strcmp(op, "rename") == 0; }, 0644, ": "},
      {"disk full", [](const char* op, const char*) { return strcmp(op, "write") == 0; }, 0644, ": "},
      {"read-only by its mode", nullptr, 0444, "the file is read-only"},
  };
  const std::string old_text = "[GamepadMap]\nDeadzoneP2 = 10\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(config);
    dir.Write("config.ini", old_text);
    chmod(config.c_str(), c.mode);
    Settings before = Block(), now = Block();
    now->deadzone[1] = 40;
    snprintf(now->pad_guid[0], sizeof now->pad_guid[0], "03000000de280000ff11000001000000");
    platform_fs_set_fault_hook(c.fault);
    const bool saved = launcher_settings_save(now.get(), before.get(), &desc);
    platform_fs_set_fault_hook(nullptr);
    const std::string problem = launcher_settings_save_problem();
    struct stat st;
    ASSERT_EQ(stat(config.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode) << "the file's mode stays";
    chmod(config.c_str(), 0644);
    if (!c.reason) {
      EXPECT_TRUE(saved);
      EXPECT_EQ(problem, "");
      EXPECT_EQ(dir.Read("config.ini"),
                "[GamepadMap]\nDeadzoneP2 = 40\n\n[Controller]\nGuidP1 = 03000000de280000ff11000001000000\n");
      continue;
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(problem.rfind(config + ": ", 0), 0u) << problem;
    EXPECT_NE(problem.find(c.reason, config.size()), std::string::npos) << problem;
    EXPECT_GT(problem.size(), config.size() + 2) << "a reason is given";
    EXPECT_EQ(dir.Read("config.ini"), old_text);
    EXPECT_FALSE(std::filesystem::exists(config + ".tmp"));
  }
}

// However many keys changed, the file is replaced once: a crash keeps all of
// the changes or none.
TEST_F(SettingsFile, AllChangesInOneReplacement) {
  OfferEverything();
  dir.Write("config.ini", "[Graphics]\nWindowScale = 2\n\n[Sound]\nVolume = 70\n");
  Settings before = HostBlock(), now(new RecompLauncherCSettings(*HostBlock()));
  now->window_scale = 4;
  now->volume = 30;
  now->run_ahead = 2;
  now->deadzone[1] = 25;
  now->source[1] = 2;
  static int renames;
  renames = 0;
  platform_fs_set_fault_hook([](const char* op, const char*) {
    renames += strcmp(op, "rename") == 0;
    return false;
  });
  EXPECT_TRUE(launcher_settings_save(now.get(), before.get(), &desc));
  platform_fs_set_fault_hook(nullptr);
  EXPECT_EQ(renames, 1);
  Settings back(new RecompLauncherCSettings(*before));
  launcher_settings_load(back.get(), &desc);
  EXPECT_EQ(back->window_scale, 4);
  EXPECT_EQ(back->volume, 30);
  EXPECT_EQ(back->run_ahead, 2);
  EXPECT_EQ(back->deadzone[1], 25);
  EXPECT_EQ(back->source[1], 2);
}

// A CR LF file stays one: changed lines, lines added to a section and a new
// section take its line end; the lines kept keep theirs.
TEST_F(SettingsFile, NewAndChangedLinesTakeTheFilesLineEnd) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"[Graphics]\r\nWindowScale = 2\r\n# note\r\n\r\n[Sound]\r\nVolume = 70\r\n",
       "[Graphics]\r\nWindowScale = 4\r\n# note\r\nFullscreen = 1\r\n\r\n[Sound]\r\nVolume = 70\r\n\r\n"
       "[GamepadMap]\r\nDeadzoneP2 = 25\r\n"},
      // A last line without its line end gets the file's.
      {"[Graphics]\r\nWindowScale = 2", "[Graphics]\r\nWindowScale = 4\r\nFullscreen = 1\r\n\r\n[GamepadMap]\r\n"
                                        "DeadzoneP2 = 25\r\n"},
      // The first line decides; a stray LF line keeps its LF.
      {"[Graphics]\r\nWindowScale = 2\n", "[Graphics]\r\nWindowScale = 4\r\nFullscreen = 1\r\n\r\n[GamepadMap]\r\n"
                                          "DeadzoneP2 = 25\r\n"},
      {"[Graphics]\nWindowScale = 2\r\n", "[Graphics]\nWindowScale = 4\nFullscreen = 1\n\n[GamepadMap]\n"
                                          "DeadzoneP2 = 25\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    dir.Write("config.ini", c.before);
    Settings before = Block(), now = Block();
    before->window_scale = 2;
    now->window_scale = 4;
    now->fullscreen = 1;
    now->deadzone[1] = 25;
    EXPECT_TRUE(launcher_settings_save(now.get(), before.get(), &desc));
    EXPECT_EQ(dir.Read("config.ini"), c.after);
  }
}

// A change that a file read later sets again would be gone at the next
// start: the save writes the file all the same and says where the value is
// set. A key the game's rewrite saves after the include that sets it (the
// volume here) is no such change.
TEST_F(SettingsFile, AChangeAnotherFileOverridesIsSavedAndSaid) {
  ScopedCwd cwd(dir.path);
  const std::string config =
      "[Sound]\nVolume = 70\n[Graphics]\nIgnoreAspectRatio = 0\n!include extra.ini\n[Graphics]\nWindowScale = 2\n";
  dir.Write("extra.ini", "[Sound]\nVolume = 40\n[Graphics]\nWindowScale = 5\nIgnoreAspectRatio = 1\n");
  dir.Write("config.local.ini", "[Graphics]\nFullscreen = 1\n");
  struct Case {
    const char* name;
    std::function<void(RecompLauncherCSettings*)> change;
    const char* written;
    const char* note;
  } cases[] = {
      {"set in config.ini only after the include", [](RecompLauncherCSettings* s) { s->window_scale = 3; },
       "WindowScale = 3", ""},
      {"set again by the included file", [](RecompLauncherCSettings* s) { s->volume = 90; }, "Volume = 90", ""},
      {"a key of the launcher's own set again by the included file",
       [](RecompLauncherCSettings* s) { s->ignore_aspect_ratio = 0; }, "IgnoreAspectRatio = 0",
       "IgnoreAspectRatio is set in extra.ini, which overrides config.ini"},
      {"set by config.local.ini", [](RecompLauncherCSettings* s) { s->fullscreen = 2; }, "Fullscreen = 2",
       "Fullscreen is set in config.local.ini, which overrides config.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("config.ini", config);
    desc.config_path = "config.ini";
    Settings before = Block();
    launcher_settings_load(before.get(), &desc);
    Settings now(new RecompLauncherCSettings(*before));
    c.change(now.get());
    EXPECT_TRUE(launcher_settings_save(now.get(), before.get(), &desc));
    EXPECT_EQ(std::string(launcher_settings_save_problem()), "");
    EXPECT_EQ(std::string(launcher_settings_save_note()), c.note);
    EXPECT_NE(dir.Read("config.ini").find(c.written), std::string::npos) << dir.Read("config.ini");
  }
}
