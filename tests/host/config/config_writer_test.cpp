#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fatal.h"
#include "host/config/config.h"
#include "platform/fs.h"
#include "tests/host/test_files.h"

using std::string;

class ConfigWriter : public ::testing::Test {
 protected:
  void SetUp() override { ConfigReset(); }
  void TearDown() override {
    platform_fs_set_fault_hook(nullptr);
    ConfigReset();
  }
  // Writes g_config into a file holding `old`; returns the new file text.
  string Rewrite(const string& old) {
    string path = dir.Write("config.ini", old);
    WriteConfigFile(path.c_str());
    return dir.Read("config.ini");
  }
  TempDir dir;
};

static string Replace(string text, const string& from, const string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, string::npos) << from;
  if (at != string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(DefaultConfigText, ExactBytesAndStateMenuVariant) {
  string text = ConfigDefaultIniText(false);
  EXPECT_EQ(text.size(), 1983u);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 67);
  EXPECT_EQ(text.substr(0, 10), "[General]\n");
  EXPECT_NE(text.find("\nLoad =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"),
            string::npos);
  EXPECT_EQ(text.substr(text.size() - 84),
            "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n");

  string menu = ConfigDefaultIniText(true);
  string want = Replace(Replace(Replace(text, "SaveStateMenu = F11\n", "SaveStateMenu = F7\n"),
                                "Rewind = F12\n", "Rewind = F8\n"),
                        "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n",
                        "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n");
  EXPECT_EQ(menu, want);
}

TEST_F(ConfigWriter, IntoTheDefaultFileKeepsItsLayout) {
  const string original = ConfigDefaultIniText(false);
  string path = dir.Write("config.ini", original);
  ::testing::internal::CaptureStderr();
  ParseConfigFile(path.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ConfigEnableRewindKeys();
  Config& c = g_config;
  c.window_scale = 2;
  c.fullscreen = 1;
  c.volume = 55;
  c.audio_freq = 48000;
  c.enable_gamepad2 = false;
  c.shader_path = "shaders/crt.glslp";
  c.display_aspect = 1;
  c.output_method = kOutputMethod_OpenGL;
  c.vsync = 2;
  snprintf(c.player_name, sizeof c.player_name, "Ana");
  c.source_p2 = 2;

  WriteConfigFile(path.c_str());
  string want = original;
  want = Replace(want, "DisableFrameDelay = 0\n\n", "DisableFrameDelay = 0\n\nSkipLauncher = 0\nRunAhead = 0\n");
  want = Replace(want, "Fullscreen = 0\n", "Fullscreen = 1\n");
  want = Replace(want, "WindowScale = 3\n", "WindowScale = 2\n");
  want = Replace(want, "NoSpriteLimits = 1\n\n",
                 "NoSpriteLimits = 1\n\n"
                 "DisplayAspect = 8:7\nOutputMethod = OpenGL\nLinearFiltering = 0\n"
                 "Shader = shaders/crt.glslp\nWidescreen = 0\nFrameBlend = 0\nVSync = adaptive\n"
                 "Renderer = auto\n");
  want = Replace(want, "Volume = 100\nAudioFreq = 32000\n", "Volume = 55\nAudioFreq = 48000\n");
  want = Replace(want, "EnableGamepad2 = true\n", "EnableGamepad2 = false\n");
  want += "GamepadDeadzone = 3277\n"
          "\n[Netplay]\nPlayerName = Ana\n"
          // Player 1's source, named by no file, is the one EnableGamepad1 gives.
          "\n[Controller]\nSourceP1 = 2\nSourceP2 = 2\n"
          "\n[Rewind]\nEnabled = 1\nDepth = 60\nInterval = 6\n";
  EXPECT_EQ(dir.Read("config.ini"), want);

  // Writing the same settings again changes nothing.
  WriteConfigFile(path.c_str());
  EXPECT_EQ(dir.Read("config.ini"), want);
}

TEST_F(ConfigWriter, CommentsDuplicatesSectionsAndLineEnds) {
  g_config.window_scale = 4;
  g_config.volume = 55;
  g_config.shader_path = "new.glsl";
  const string long_value(3000, 'x');
  string out = Rewrite(
      "; before any section\r\n"
      "[graphics]\r\n"
      "#  Shader = old/path.glsl\r\n"
      "# Shader paths are relative to the executable\r\n"
      "WindowScale = 1\r\n"
      "WindowScale=5\r\n"
      "# WindowScale = 9\r\n"
      "Volume = 10\r\n"
      "[Sound]\r\n"
      "Msu1Enabled = 1\r\n"
      "  #Msu1Dir = msu\r\n"
      "Volume=10\r\n"
      "LongKey = " + long_value + "\r\n"
      "[General]\r\n"
      "Msu1Enabled = 1\r\n"
      "[Graphics]\r\n"
      "Shader = later.glsl\r\n"
      "Fullscreen = 2");
  // A CR LF file stays one: lines kept keep their line ends, the writer's own
  // take the file's. A key's last line takes its value (an earlier one, which
  // that line overrides, stays), and a new key goes at the end of the first
  // occurrence of its section.
  string want =
      "; before any section\r\n"
      "[graphics]\r\n"
      "#  Shader = old/path.glsl\r\n"
      "# Shader paths are relative to the executable\r\n"
      "WindowScale = 1\r\n"
      "WindowScale = 4\r\n"
      "# WindowScale = 9\r\n"
      "Volume = 10\r\n"
      "DisplayAspect = 4:3\r\nOutputMethod = SDL\r\nLinearFiltering = 0\r\n"
      "Widescreen = 0\r\nFrameBlend = 0\r\nVSync = 0\r\nRenderer = auto\r\n"
      "[Sound]\r\n"
      "Volume = 55\r\n"
      "LongKey = " + long_value + "\r\n"
      "EnableAudio = 0\r\nAudioFreq = 0\r\n"
      "[General]\r\n"
      "Msu1Enabled = 1\r\n"
      "SkipLauncher = 0\r\nRunAhead = 0\r\n"
      "[Graphics]\r\n"
      "Shader = new.glsl\r\n"
      "Fullscreen = 0\r\n"
      "\r\n[GamepadMap]\r\nEnableGamepad1 = false\r\nEnableGamepad2 = false\r\nGamepadDeadzone = 0\r\n"
      "\r\n[Netplay]\r\nPlayerName = \r\n"
      "\r\n[Controller]\r\nSourceP1 = 0\r\nSourceP2 = 0\r\n";
  EXPECT_EQ(out, want);

  // Read back, the saved values are the ones in force.
  ConfigReset();
  ParseConfigFile(dir.Path("config.ini").c_str());
  EXPECT_EQ(g_config.window_scale, 4);
  EXPECT_EQ(g_config.volume, 55);
  EXPECT_STREQ(g_config.shader_path, "new.glsl");
  EXPECT_EQ(g_config.fullscreen, 0);
}

TEST_F(ConfigWriter, KeysGoOnlyWhereTheReaderLooks) {
  // A header with more than "[name]" on its line is one the reader ignores.
  g_config.window_scale = 4;
  g_config.volume = 9;
  string out = Rewrite("[Graphics] old\nWindowScale = 1\n[Sound\nVolume = 1\n[graphics]  # kept\n");
  string head = "[Graphics] old\nWindowScale = 1\n[Sound\nVolume = 1\n[graphics]  # kept\nWindowScale = 4\n";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find("\n[Sound]\nEnableAudio = 0\nAudioFreq = 0\nVolume = 9\n"), string::npos);
  ConfigReset();
  ::testing::internal::CaptureStderr();
  ParseConfigFile(dir.Path("config.ini").c_str());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_config.window_scale, 4);
  EXPECT_EQ(g_config.volume, 9);
}

TEST_F(ConfigWriter, NoFileGivesEverySectionAndMigratedKeys) {
  ConfigNoteKeyMapMigrated();
  g_config.window_scale = 0;  // written as 3
  g_config.display_aspect = 7;
  g_config.vsync = 5;
  g_config.output_method = kOutputMethod_SDLSoftware;
  snprintf(g_config.renderer, sizeof g_config.renderer, "opengl");
  string path = dir.Path("config.ini");
  WriteConfigFile(path.c_str());
  EXPECT_EQ(dir.Read("config.ini"),
            "\n[Graphics]\nWindowScale = 3\nFullscreen = 0\nDisplayAspect = 4:3\n"
            "OutputMethod = SDL-Software\nLinearFiltering = 0\nShader = \nWidescreen = 0\n"
            "FrameBlend = 0\nVSync = 1\nRenderer = opengl\n"
            "\n[Sound]\nEnableAudio = 0\nAudioFreq = 0\nVolume = 0\n"
            "\n[GamepadMap]\nEnableGamepad1 = false\nEnableGamepad2 = false\nGamepadDeadzone = 0\n"
            "\n[General]\nSkipLauncher = 0\nRunAhead = 0\n"
            "\n[Netplay]\nPlayerName = \n"
            "\n[Controller]\nSourceP1 = 0\nSourceP2 = 0\n"
            "\n[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\n");
}

TEST_F(ConfigWriter, MigrationsRewriteTheFileOnce) {
  string path = dir.Write("config.ini",
                          "[KeyMap]\nVolumeUp = Shift+=\nVolumeDown = Shift+-\nReset = Ctrl+r\n"
                          "[GamepadMap]\nGamepadDeadzone = 10000\n");
  ParseConfigFile(path.c_str());
  ASSERT_TRUE(ConfigKeyMapMigrated());
  ASSERT_TRUE(ConfigDeadzoneMigrated());
  ::testing::internal::CaptureStderr();
  ConfigRewriteMigrated(path.c_str());
  ::testing::internal::GetCapturedStderr();
  Breadcrumb crumbs[2];
  ASSERT_EQ(host_report_breadcrumbs(crumbs, 2), 2);
  EXPECT_STREQ(crumbs[0].text,
               "config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
  EXPECT_STREQ(crumbs[1].text,
               "config: GamepadDeadzone moved from the former default 10000 (30%) to 3277 (10%) (rewriting config.ini)");
  string text = dir.Read("config.ini");
  EXPECT_EQ(text.substr(0, text.find("\n\n")),
            "[KeyMap]\nVolumeUp = Keypad +\nVolumeDown = Keypad -\nReset = Ctrl+r\n"
            "[GamepadMap]\nGamepadDeadzone = 3277\nEnableGamepad1 = true\nEnableGamepad2 = true");
  // The next start finds nothing to move.
  ConfigReset();
  ParseConfigFile(path.c_str());
  EXPECT_FALSE(ConfigKeyMapMigrated());
  EXPECT_FALSE(ConfigDeadzoneMigrated());
  string before = dir.Read("config.ini");
  ConfigRewriteMigrated(path.c_str());
  EXPECT_EQ(dir.Read("config.ini"), before);
}

static bool FailWrites(const char* op, const char*) { return strcmp(op, "rename") == 0; }

TEST_F(ConfigWriter, FailedWriteKeepsTheOriginal) {
  const string original = "[Sound]\n# mine\nVolume = 80\n";
  string path = dir.Write("config.ini", original);
  g_config.volume = 10;

  platform_fs_set_fault_hook(FailWrites);
  ::testing::internal::CaptureStderr();
  WriteConfigFile(path.c_str());
  // The file layer says which step failed, the writer which file it was.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[fs] could not rename " + path + ".tmp: refused; " + path +
                                                          " is unchanged\nWarning: unable to write config file " +
                                                          path + "\n");
  platform_fs_set_fault_hook(nullptr);
  EXPECT_EQ(dir.Read("config.ini"), original);
  EXPECT_FALSE(platform_file_exists((path + ".tmp").c_str()));

  // A write that runs out of room (file size limit standing for a full disk).
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  WriteConfigFile(path.c_str());  // its warning goes to the terminal
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(dir.Read("config.ini"), original);

  // A file that exists but cannot be read (here a link to a file that is not
  // there now) is not replaced by our keys alone, nor written through.
  ASSERT_EQ(mkdir(dir.Path("gone").c_str(), 0755), 0);
  const string link = dir.Path("linked.ini"), target = dir.Path("gone/config.ini");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ::testing::internal::CaptureStderr();
  WriteConfigFile(link.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: unable to write config file " + link + "\n");
  struct stat st;
  EXPECT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(platform_file_exists(target.c_str()));
}

// A folder that takes no new file (read-only, or as here with a folder in
// the place of the temporary file, which refuses it for root as well) keeps
// the original.
TEST_F(ConfigWriter, ReadOnlyFolderKeepsTheOriginal) {
  const string original = "[Sound]\nVolume = 80\n";
  string path = dir.Write("config.ini", original);
  g_config.volume = 10;
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  ::testing::internal::CaptureStderr();
  WriteConfigFile(path.c_str());
  string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Warning: unable to write config file " + path + "\n");
  EXPECT_EQ(dir.Read("config.ini"), original);
}

// A file made read-only by its mode is kept though its folder would let a
// rename replace it (and root may write it); a rewrite that changes nothing
// is no failure.
TEST_F(ConfigWriter, AReadOnlyFileIsKept) {
  const string original = "[Sound]\nVolume = 80\n";
  string path = dir.Write("config.ini", original);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ParseConfigFile(path.c_str());
  EXPECT_TRUE(WriteConfigFileChanges(path.c_str()));
  g_config.volume = 10;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteConfigFileChanges(path.c_str()));
  string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Warning: unable to write config file " + path + "\n");
  EXPECT_EQ(string(ConfigWriteProblem()), path + ": the file is read-only");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  chmod(path.c_str(), 0644);
  EXPECT_EQ(dir.Read("config.ini"), original);
}

static bool FailCwdConfig(const char* op, const char* path) {
  return strcmp(op, "write") == 0 && strcmp(path, "config.ini.tmp") == 0;
}

TEST_F(ConfigWriter, EnsureDefaultFile) {
  TempDir exe_dir;
  ScopedCwd cwd(dir.path);
  string exe = exe_dir.path + "/brazenwing";

  ::testing::internal::CaptureStdout();
  EnsureConfigIniNextToExe(exe.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[config.ini] Generated config.ini in the anchored directory\n");
  EXPECT_EQ(dir.Read("config.ini"), ConfigDefaultIniText(false));

  // An existing file is left alone.
  dir.Write("config.ini", "[Sound]\nVolume = 1\n");
  EnsureConfigIniNextToExe(exe.c_str(), "[General]\n", true);
  EXPECT_EQ(dir.Read("config.ini"), "[Sound]\nVolume = 1\n");

  // The game's own text.
  unlink("config.ini");
  EnsureConfigIniNextToExe(exe.c_str(), "[General]\nAutosave = 1\n");
  EXPECT_EQ(dir.Read("config.ini"), "[General]\nAutosave = 1\n");
  unlink("config.ini");
  EnsureConfigIniNextToExe(exe.c_str(), nullptr, true);
  EXPECT_EQ(dir.Read("config.ini"), ConfigDefaultIniText(true));

  // The working folder refuses the file: it goes beside the executable, which
  // becomes the working folder.
  unlink("config.ini");
  platform_fs_set_fault_hook(FailCwdConfig);
  ::testing::internal::CaptureStdout();
  EnsureConfigIniNextToExe(exe.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[config.ini] Generated " + exe_dir.path + "/config.ini\n");
  platform_fs_set_fault_hook(nullptr);
  EXPECT_EQ(exe_dir.Read("config.ini"), ConfigDefaultIniText(false));
  EXPECT_EQ(std::filesystem::current_path().string(),
            std::filesystem::canonical(exe_dir.path).string());

  // Without a folder in the executable path nothing more is tried.
  ScopedCwd back(dir.path);
  platform_fs_set_fault_hook(FailCwdConfig);
  EnsureConfigIniNextToExe("brazenwing");
  platform_fs_set_fault_hook(nullptr);
  EXPECT_FALSE(platform_file_exists("config.ini"));
}

// A stray NUL byte in a comment: the reader sees every later line and a
// migration rewrite keeps what they say (and the odd line as it was).
TEST_F(ConfigWriter, AStrayNulByteHidesNoLaterLine) {
  const string odd = string("# note") + '\0' + " stray byte";
  const string original = "[GamepadMap]\nGamepadDeadzone = 10000\n" + odd +
                          "\n[Graphics]\nWindowScale = 5\nFullscreen = 1\n[Netplay]\nPlayerName = Bob\n"
                          "[Sound]\nVolume = 40\n";
  string path = dir.Write("config.ini", original);
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    ConfigReset();
    ParseConfigFile(path.c_str());
    EXPECT_EQ(g_config.window_scale, 5);
    EXPECT_EQ(g_config.fullscreen, 1);
    EXPECT_STREQ(g_config.player_name, "Bob");
    EXPECT_EQ(g_config.volume, 40);
    EXPECT_EQ(ConfigDeadzoneMigrated(), run == 0);
    ConfigRewriteMigrated(path.c_str());
    string text = dir.Read("config.ini");
    EXPECT_NE(text.find("\n" + odd + "\n"), string::npos);
    EXPECT_NE(text.find("\nWindowScale = 5\n"), string::npos) << text;
    EXPECT_NE(text.find("\nVolume = 40\n"), string::npos) << text;
  }
}

// config.local.ini and included files override config.ini for a run; a
// rewrite of config.ini saves their values only where the run changed them.
TEST_F(ConfigWriter, ValuesOfOtherFilesStayInTheirFiles) {
  ScopedCwd cwd(dir.path);
  const string original =
      "[Graphics]\nWindowScale = 2\n!include extra.ini\n[Sound]\nVolume = 80\n[GamepadMap]\nEnableGamepad1 = true\n";
  dir.Write("config.ini", original);
  dir.Write("extra.ini", "[Graphics]\nFullscreen = 1\n");
  dir.Write("config.local.ini", "[Sound]\nVolume = 20\n[Graphics]\nWindowScale = 6\nShader = local.glsl\n"
                                "[Controller]\nSourceP2 = 1\n");
  ParseConfigFile("config.ini");
  ParseConfigFile("config.local.ini");
  ASSERT_EQ(g_config.volume, 20);
  ASSERT_EQ(g_config.window_scale, 6);
  ASSERT_EQ(g_config.fullscreen, 1);

  g_config.linear_filtering = true;  // the run's own change
  WriteConfigFile("config.ini");
  string text = dir.Read("config.ini");
  EXPECT_EQ(text.rfind("[Graphics]\nWindowScale = 2\n!include extra.ini\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n[Sound]\nVolume = 80\n"), string::npos) << text;
  EXPECT_NE(text.find("\nLinearFiltering = 1\n"), string::npos) << text;
  for (const char* foreign : {"Volume = 20", "WindowScale = 6", "Fullscreen = 1", "local.glsl", "SourceP2"})
    EXPECT_EQ(text.find(foreign), string::npos) << foreign << " in\n" << text;

  // A value of config.local.ini that the run changed is the user's.
  g_config.volume = 35;
  WriteConfigFile("config.ini");
  text = dir.Read("config.ini");
  EXPECT_NE(text.find("[Sound]\nVolume = 35\n"), string::npos) << text;
  EXPECT_NE(text.find("WindowScale = 2\n"), string::npos) << text;
}

// A Shader path of any length the system takes survives a rewrite whole.
TEST_F(ConfigWriter, LongShaderPathsAreKeptWhole) {
  for (size_t length : {599u, 600u, 1500u, 4000u}) {
    ConfigReset();
    string shader = "shaders/" + string(length - 13, 's') + ".glsl";
    ASSERT_EQ(shader.size(), length);
    string path = dir.Write("config.ini", "[Graphics]\nShader = " + shader + "\n");
    ::testing::internal::CaptureStderr();
    ParseConfigFile(path.c_str());
    ::testing::internal::GetCapturedStderr();
    ASSERT_STREQ(g_config.shader_path, shader.c_str()) << length;
    WriteConfigFile(path.c_str());
    EXPECT_NE(dir.Read("config.ini").find("\nShader = " + shader + "\n"), string::npos) << length;
  }
}

// Two copies of the program share config.ini: each writes only the values it
// changed, so a value the other copy saved meanwhile is not put back; a value
// this run changed and then set back is written back too.
TEST_F(ConfigWriter, ARunWritesOnlyTheValuesItChanged) {
  ScopedCwd cwd(dir.path);
  dir.Write("config.ini", "[Graphics]\nFullscreen = 0\n[Sound]\nVolume = 100\n");
  ParseConfigFile("config.ini");
  // The other copy sets Volume 50 and closes.
  dir.Write("config.ini", "[Graphics]\nFullscreen = 0\n[Sound]\nVolume = 50\n");
  g_config.fullscreen = 1;
  WriteConfigFile("config.ini");
  string text = dir.Read("config.ini");
  EXPECT_EQ(text.rfind("[Graphics]\nFullscreen = 1\n", 0), 0u) << text;
  EXPECT_NE(text.find("[Sound]\nVolume = 50\n"), string::npos) << text;
  EXPECT_EQ(text.find("Volume = 100"), string::npos) << text;

  g_config.fullscreen = 0;
  WriteConfigFile("config.ini");
  text = dir.Read("config.ini");
  EXPECT_EQ(text.rfind("[Graphics]\nFullscreen = 0\n", 0), 0u) << text;
  EXPECT_NE(text.find("[Sound]\nVolume = 50\n"), string::npos) << text;
}

// Writing what was read changes no byte and touches no file (a folder in the
// place of the temporary file is never met); a changed value also takes the
// place of an older [Video] line for it, which would win on the next read.
TEST_F(ConfigWriter, AnUnchangedFileKeepsItsBytesAndVideoLinesFollowAChange) {
  ScopedCwd cwd(dir.path);
  const string old = "[Graphics]\r\nFrameBlend = 0\r\n[Video]\r\nFrameBlend = on\r\nVsync = 1";
  dir.Write("config.ini", old);
  ParseConfigFile("config.ini");
  ASSERT_TRUE(g_config.frame_blend);
  mkdir(dir.Path("config.ini.tmp").c_str(), 0755);
  EXPECT_TRUE(WriteConfigFileChanges("config.ini"));
  EXPECT_EQ(dir.Read("config.ini"), old);
  rmdir(dir.Path("config.ini.tmp").c_str());

  g_config.frame_blend = false;
  EXPECT_TRUE(WriteConfigFileChanges("config.ini"));
  EXPECT_EQ(dir.Read("config.ini"), "[Graphics]\r\nFrameBlend = 0\r\n[Video]\r\nFrameBlend = 0\r\nVsync = 1");
  ConfigReset();
  ParseConfigFile("config.ini");
  EXPECT_FALSE(g_config.frame_blend);

  // A change that cannot be written says why.
  g_config.frame_blend = true;
  mkdir(dir.Path("config.ini.tmp").c_str(), 0755);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(WriteConfigFileChanges("config.ini"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_STREQ(ConfigWriteProblem(), "config.ini: Is a directory");
  rmdir(dir.Path("config.ini.tmp").c_str());
}

// The settings a read leaves, as one line to compare (an unset window scale
// is saved as 3).
static string Settings() {
  const Config& c = g_config;
  char text[200];
  snprintf(text, sizeof text, "scale=%d fullscreen=%d volume=%d deadzone=%d shader=%s",
           c.window_scale ? c.window_scale : 3, c.fullscreen, c.volume, c.gamepad_deadzone,
           c.shader_path ? c.shader_path : "");
  return text;
}

// After a rewrite every setting reads as it did before but the ones the run
// changed, which read as changed: a key's line goes after each include that
// sets it (in place where the file's last line for it already is, else at the
// end of the first occurrence of its section, or of the last one when an
// include sets the key, else in a new one at the end).
TEST_F(ConfigWriter, ARewriteKeepsEverySettingWhereTheNextReadTakesIt) {
  ScopedCwd cwd(dir.path);
  const struct Case {
    const char* what;
    const char* config;
    const char* shared;
    void (*change)();  // null: the start-up's migrations
    const char* changed;  // the settings read back, "" for as before
    const char* text;     // the whole new file, when checked
  } cases[] = {
      {"a migration with a later section after an include",
       "[Graphics]\nFullscreen = 0\n[GamepadMap]\nGamepadDeadzone = 10000\n!include shared.ini\n[Graphics]\n"
       "WindowScale = 4\n",
       "[Graphics]\nWindowScale = 2\n", nullptr, "", nullptr},
      {"a change of a key an include sets after the file's line",
       "[Graphics]\nFullscreen = 0\n!include shared.ini\n[Sound]\nVolume = 50\n", "[Graphics]\nFullscreen = 1\n",
       [] { g_config.fullscreen = 2; }, "scale=3 fullscreen=2 volume=50 deadzone=3277 shader=",
       "[Graphics]\nFullscreen = 0\n!include shared.ini\nFullscreen = 2\n[Sound]\nVolume = 50\n"},
      {"the key's section ends before the include",
       "[Graphics]\nFullscreen = 0\n[Sound]\nVolume = 50\n!include shared.ini\n", "[Graphics]\nWindowScale = 2\n",
       [] { g_config.window_scale = 5; }, "scale=5 fullscreen=0 volume=50 deadzone=3277 shader=",
       "[Graphics]\nFullscreen = 0\n[Sound]\nVolume = 50\n!include shared.ini\n\n[Graphics]\nWindowScale = 5\n"},
      {"an include before the file's last line for the key",
       "[Sound]\n!include shared.ini\nVolume = 30\n[Graphics]\nFullscreen = 1\n", "[Sound]\nVolume = 80\n",
       [] { g_config.volume = 20; }, "scale=3 fullscreen=1 volume=20 deadzone=3277 shader=",
       "[Sound]\n!include shared.ini\nVolume = 20\n[Graphics]\nFullscreen = 1\n"},
      {"a key set several times",
       "[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 50\n[Graphics]\nWindowScale = 3\n# WindowScale = 7\n", "",
       [] { g_config.window_scale = 6; }, "scale=6 fullscreen=0 volume=50 deadzone=3277 shader=",
       "[Graphics]\nWindowScale = 2\n[Sound]\nVolume = 50\n[Graphics]\nWindowScale = 6\n# WindowScale = 7\n"},
      {"a new key of a repeated section where the include sets another",
       "[Graphics]\nFullscreen = 0\n!include shared.ini\n[Sound]\nVolume = 50\n[Graphics]\nWindowScale = 4\n",
       "[Sound]\nVolume = 80\n", [] { g_config.shader_path = "d.glsl"; },
       "scale=4 fullscreen=0 volume=50 deadzone=3277 shader=d.glsl",
       "[Graphics]\nFullscreen = 0\n!include shared.ini\nShader = d.glsl\n[Sound]\nVolume = 50\n[Graphics]\n"
       "WindowScale = 4\n"},
      {"a commented-out line past the include",
       "[Graphics]\n# Shader = a.glsl\n!include shared.ini\n#Shader = b.glsl\n", "[Graphics]\nShader = c.glsl\n",
       [] { g_config.shader_path = "d.glsl"; }, "scale=3 fullscreen=0 volume=100 deadzone=3277 shader=d.glsl",
       "[Graphics]\n# Shader = a.glsl\n!include shared.ini\nShader = d.glsl\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigReset();
    dir.Write("config.ini", c.config);
    dir.Write("shared.ini", c.shared);
    ::testing::internal::CaptureStderr();
    ParseConfigFile("config.ini");
    const string before = Settings();
    if (c.change) {
      c.change();
      WriteConfigFile("config.ini");
    } else {
      ConfigRewriteMigrated("config.ini");
    }
    const string expected = c.changed[0] ? c.changed : before;
    // The keys the run left alone stay as they were; the same text either way.
    ConfigReset();
    ParseConfigFile("config.ini");
    EXPECT_EQ(Settings(), expected) << dir.Read("config.ini");
    if (c.change) {
      ConfigReset();
      dir.Write("config.ini", c.config);
      ParseConfigFile("config.ini");
      c.change();
      WriteConfigFileChanges("config.ini");
      if (c.text) EXPECT_EQ(dir.Read("config.ini"), c.text);
      ConfigReset();
      ParseConfigFile("config.ini");
      EXPECT_EQ(Settings(), expected) << dir.Read("config.ini");
    }
    ::testing::internal::GetCapturedStderr();
  }
}

// The launcher's MSU-1 keys in [Sound] are its own: a rewrite of the changes
// (what closing the launcher does) leaves them, so an untouched close changes
// no byte; a full rewrite drops them.
TEST_F(ConfigWriter, ARewriteOfTheChangesKeepsTheLaunchersSoundKeys) {
  ScopedCwd cwd(dir.path);
  const string old = "[Sound]\nMsu1Enabled = 1\nMsu1Dir = msu\nVolume = 80\n";
  dir.Write("config.ini", old);
  ParseConfigFile("config.ini");
  mkdir(dir.Path("config.ini.tmp").c_str(), 0755);  // an untouched close writes nothing at all
  EXPECT_TRUE(WriteConfigFileChanges("config.ini"));
  rmdir(dir.Path("config.ini.tmp").c_str());
  EXPECT_EQ(dir.Read("config.ini"), old);
  g_config.volume = 50;
  EXPECT_TRUE(WriteConfigFileChanges("config.ini"));
  EXPECT_EQ(dir.Read("config.ini"), "[Sound]\nMsu1Enabled = 1\nMsu1Dir = msu\nVolume = 50\n");
  WriteConfigFile("config.ini");
  EXPECT_EQ(dir.Read("config.ini").find("Msu1"), string::npos);
}
