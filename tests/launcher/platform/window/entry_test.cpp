/*
 * Drives the launcher's entry function end to end and checks the result code, the output ROM path,
 * the settings and the text it prints. The fixture swaps the window for a callback and moves into
 * a temporary folder, while a global record both steers the provider callbacks and counts what
 * they were asked. Environment variables pick the path through the entry: the picker self-test
 * comes first, then the netplay handoff, then the window session. The helpers for status files,
 * window size files and boot timing are also called directly. Because the fakes, the script and
 * the environment outlive a single run, table-driven tests set them again for each case.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/platform/window/launcher_boot_timing.h"
#include "launcher/platform/window/launcher_session.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "tests/host/test_files.h"
#include "tests/launcher/fake_dialog.h"

namespace {

// The netplay and mods providers of a second game process.
struct Fake {
  // Zero accepts the launch record; the cases below use 1 and 3 as refusals.
  int apply_result = 0;
  // Null leaves the error buffer unwritten, which makes the entry fall back on its own refusal
  // text.
  const char* apply_reason = nullptr;
  // A match can stay unsettled in two ways: this call result is 0, or it is 1 but the record's
  // valid field is 0. Each has its own case.
  int get_result = 1;
  uint32_t valid = 1;
  const char* last_error = nullptr;
  int mods_result = 1;
  int acks = 0;
  std::string record_seen;
  int sessions = 0;
} fake;

// The lambdas capture nothing, as they must to convert to plain function pointers, so they reach
// their state through the global fake. Slots not assigned here stay null from the value
// initialisation.
RecompLauncherCNetplayCallbacks NetplayTable(bool with_last_error) {
  RecompLauncherCNetplayCallbacks t{};
  t.launch_record_apply = [](void*, const char* record, char* error, int size) {
    fake.record_seen = record;
    if (fake.apply_reason) snprintf(error, (size_t)size, "%s", fake.apply_reason);
    return fake.apply_result;
  };
  t.launch_get = [](void*, RecompLauncherCNetplayLaunch* out) {
    // These values are traced through the run: 77 and 1 come back in the "session 77, slot 1"
    // line, and 0x5A in the settings handed to the host.
    out->valid = fake.valid;
    out->local_seat = 1;
    out->match_number = 77;
    out->body[0] = 0x5A;
    return fake.get_result;
  };
  t.launch_ack = [](void*) { fake.acks++; };
  // Without the slot the pointer is null, and the entry has to report an unsettled match with no
  // provider detail after it.
  if (with_last_error) t.last_error_get = [](void*) { return fake.last_error; };
  return t;
}

RecompLauncherCModProvider ModsProvider() {
  RecompLauncherCModProvider p{};
  // Refuses a null or empty ROM, so a settled match also shows that the ROM path reached the mods
  // provider.
  p.clear_for_match = [](void*, const char* rom) { return rom && rom[0] ? fake.mods_result : 0; };
  return p;
}

class LauncherEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake is global and would otherwise carry counts and results over from the previous test.
    fake = Fake{};
    // Relative paths such as "cfg/config.ini" and the run's "." now resolve inside the temporary
    // folder.
    cwd = std::make_unique<ScopedCwd>(dir.path);
    platform_exe_path_override(dir.Path("bin/game").c_str());  // no sidecar beside the test binary
    // Stands in for the window: it counts the call and returns -1, which the entry turns into
    // kLauncherNoWindow.
    launcher_set_window_session([](LauncherSession*) {
      fake.sessions++;
      return -1;
    });
  }
  void TearDown() override {
    launcher_set_window_session(nullptr);
    // The environment belongs to the whole process, so a variable left set would steer the tests
    // that run after this one.
    unsetenv("RECOMP_NETPLAY_LAUNCH");
    unsetenv("LUMBRA_PICKER_SELFTEST");
    platform_exe_path_override(nullptr);
    cwd.reset();
  }
  // Holds stderr for the length of the run and leaves the text in err. GoogleTest allows one
  // stderr capture at a time, so a caller must not have its own open. The settings and out members
  // are passed as they stand; a test that runs twice resets them itself.
  RecompLauncherRunResult Run(const RecompLauncherCGameDesc* desc, const char* rom = "/roms/game.sfc") {
    ::testing::internal::CaptureStderr();
    RecompLauncherRunResult r = recomp_launcher_run_window("T", &settings, desc, ".", rom, out, sizeof out);
    err = ::testing::internal::GetCapturedStderr();
    return r;
  }

  TempDir dir;
  // Declared after dir, so it is destroyed before the folder it was built from.
  std::unique_ptr<ScopedCwd> cwd;
  RecompLauncherCSettings settings{};
  // The marker text shows whether a run wrote the ROM path; an empty buffer could not be told from
  // a path written as "".
  char out[256] = "untouched";
  std::string err;
};

}  // namespace

// A game started by a netplay provider with a launch record settles the match
// without a window and says how it went in "<record>.status".
TEST_F(LauncherEntry, NetplayHandoffOutcomes) {
  const std::string record = dir.Path("match.json");
  // The cases follow the handoff step by step: read the file, check its size, find the table,
  // apply the record, get the match, clear the mods. The size limit is inclusive: 4 * 1024 * 1024
  // = 4194304 bytes pass and 4194305 are refused.
  struct Case {
    const char* name;
    std::string content;  // "" writes no file; "<empty>" an empty one
    bool table;
    bool last_error_slot;
    void (*adjust)();
    RecompLauncherRunResult result;
    std::string why;
  } cases[] = {
      {"missing record", "", true, true, nullptr, kLauncherQuit, "cannot read the launch record " + record},
      {"empty record", "<empty>", true, true, nullptr, kLauncherQuit,
       "the launch record " + record + " is empty or too large"},
      {"record over 4 MiB", std::string(4194305, 'x'), true, true, nullptr, kLauncherQuit,
       "the launch record " + record + " is empty or too large"},
      {"record of exactly 4 MiB", std::string(4194304, 'x'), true, true, nullptr, kLauncherLaunch, ""},
      {"no netplay table", "{}", false, true, nullptr, kLauncherQuit,
       "this build of the game cannot start a match it did not negotiate itself; update the game"},
      {"refused with a reason", "{}", true, true, [] { fake.apply_result = 3, fake.apply_reason = "seat taken"; },
       kLauncherQuit, "seat taken"},
      {"refused without a reason", "{}", true, true, [] { fake.apply_result = 1; }, kLauncherQuit,
       "the game refused the launch record"},
      {"not settled, with the provider's error", "{}", true, true,
       [] { fake.get_result = 0, fake.last_error = "relay_down"; }, kLauncherQuit,
       "the game could not settle the match: relay_down"},
      {"invalid record, no error slot", "{}", true, false, [] { fake.valid = 0; }, kLauncherQuit,
       "the game could not settle the match"},
      {"mods refused", "{}", true, true, [] { fake.mods_result = 0; }, kLauncherQuit,
       "the game's mods could not be cleared for the match"},
      {"settled", "{\"session\":77}", true, true, nullptr, kLauncherLaunch, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture object, so SetUp does not run between them and the reset is
    // repeated here.
    fake = Fake{};
    settings = RecompLauncherCSettings{};
    snprintf(out, sizeof out, "untouched");
    std::remove(record.c_str());
    // A status left by the previous case could otherwise pass for this one's.
    std::remove((record + ".status").c_str());
    if (c.content == "<empty>")
      dir.Write("match.json", "");
    else if (!c.content.empty())
      dir.Write("match.json", c.content);
    // Has to come after the reset of the fake, which would undo it, and before the run that reads
    // it.
    if (c.adjust) c.adjust();
    RecompLauncherCNetplayCallbacks table = NetplayTable(c.last_error_slot);
    RecompLauncherCModProvider mods = ModsProvider();
    RecompLauncherCGameDesc desc{};
    desc.netplay = c.table ? &table : nullptr;
    desc.mod_provider = &mods;
    // Set again for each case because the run leaves the variable empty.
    setenv("RECOMP_NETPLAY_LAUNCH", record.c_str(), 1);

    EXPECT_EQ(Run(&desc), c.result);
    EXPECT_STREQ(getenv("RECOMP_NETPLAY_LAUNCH"), "");  // consumed for this process and its children
    EXPECT_EQ(fake.sessions, 0);                        // never a window
    std::string status = TempDir::ReadFile(record + ".status");
    if (c.result == kLauncherLaunch) {
      EXPECT_EQ(status, "{\"ok\":true}\n");
      EXPECT_EQ(err, "netplay handoff: " + record + " -> session 77, slot 1\n");
      EXPECT_EQ(fake.acks, 1);
      // The provider receives the record as a C string; equal sizes show that even the 4 MiB one
      // arrives uncut.
      EXPECT_EQ(fake.record_seen.size(), c.content.size());
      EXPECT_EQ(settings.netplay_launch.valid, 1u);
      EXPECT_EQ(settings.netplay_launch.body[0], 0x5A);
      EXPECT_STREQ(out, "/roms/game.sfc");
    } else {
      EXPECT_EQ(status, "{\"ok\":false,\"why\":\"" + c.why + "\"}\n");
      EXPECT_EQ(err, "netplay handoff: " + c.why + "\n");
      // The acknowledgement belongs to a settled match only. Even the mods refusal, which comes
      // after a good launch_get, must not send it.
      EXPECT_EQ(fake.acks, 0);
      EXPECT_EQ(settings.netplay_launch.valid, 0u);
      EXPECT_STREQ(out, "untouched");
    }
    // Whatever the outcome, no temporary file may stay beside the status.
    EXPECT_FALSE(std::filesystem::exists(record + ".status.tmp"));
  }
}

TEST_F(LauncherEntry, StatusReasonIsEscaped) {
  // Quotes and backslashes gain a backslash, the newline and the tab each become one space, and
  // the two UTF-8 bytes of the last letter pass through unchanged.
  handoff_status(dir.Path("r").c_str(), false, "say \"hi\"\\\nthen\tbye \xC3\xA9");
  EXPECT_EQ(dir.Read("r.status"), "{\"ok\":false,\"why\":\"say \\\"hi\\\"\\\\ then bye \xC3\xA9\"}\n");
  // An empty record path has nowhere to put a status; the call just has to return.
  handoff_status("", false, "nothing");
  handoff_status(dir.Path("no/such/folder/r").c_str(), true, nullptr);
  // Writing a status does not create the folders above it.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("no")));
}

// The status goes beside a launch record in a folder of any length the
// system takes; one that cannot be written says so.
TEST_F(LauncherEntry, StatusBesideALongRecordPath) {
  // Each round adds 201 characters, a slash and a 200-letter name, until the path reaches 1500. A
  // start of 20 characters takes eight rounds and ends at 1628. The length comes from many folders
  // because file systems commonly limit a single name to 255 bytes.
  std::string folder = dir.path;
  while (folder.size() < 1500) folder += "/" + std::string(200, 'm');
  ASSERT_TRUE(platform_mkdirs(folder.c_str()));
  handoff_status((folder + "/match.json").c_str(), true, nullptr);
  EXPECT_EQ(TempDir::ReadFile(folder + "/match.json.status"), "{\"ok\":true}\n");
  ::testing::internal::CaptureStderr();
  handoff_status(dir.Path("no/such/folder/r").c_str(), true, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "netplay handoff: cannot write " + dir.Path("no/such/folder/r.status") + "\n");
}

TEST_F(LauncherEntry, EmptyLaunchVariableOpensTheLauncher) {
  // An empty value counts as no handoff. That matters because a handoff leaves the variable empty,
  // and later launchers in the same environment must still open normally.
  setenv("RECOMP_NETPLAY_LAUNCH", "", 1);
  EXPECT_EQ(Run(nullptr), kLauncherNoWindow);
  EXPECT_EQ(fake.sessions, 1);
  EXPECT_STREQ(out, "untouched");
}

// What the window part hands the entry and what the entry hands the host.
struct SessionScript {
  // The first three fields tell the scripted session what to do; the others are filled by it for
  // the test to read afterwards.
  int action;
  const char* effective;
  const char* rebuilt;
  std::string title, size_file;  // copies: the session's texts live for the call only
  int width, height;
} script;

// Plays the window's part: notes what the entry passed in, fills the model as a user's choices
// would, and returns the scripted action.
int ScriptedSession(LauncherSession* s) {
  script.title = s->title;
  script.size_file = s->size_file ? s->size_file : "(none)";
  script.width = s->width;
  script.height = s->height;
  // Comes before the writes below, so the scripted values are laid over whatever it sets.
  launcher_model_init(s->model, s->settings, s->desc, s->rom);
  if (script.effective) snprintf(s->model->patch.effective_rom, sizeof s->model->patch.effective_rom, "%s", script.effective);
  if (script.rebuilt) snprintf(s->model->info.rebuilt_exe, sizeof s->model->info.rebuilt_exe, "%s", script.rebuilt);
  s->model->settings.volume = 33;
  return script.action;
}

TEST_F(LauncherEntry, ActionsBecomeRunResults) {
  // Replaces the counting session from SetUp; TearDown removes it again.
  launcher_set_window_session(ScriptedSession);
  struct Case {
    const char* name;
    int action;
    // A patched ROM takes precedence over the one passed in. With neither, a play action writes an
    // empty path, while quitting leaves the buffer alone.
    const char* effective;
    const char* rebuilt;
    const char* rom;
    RecompLauncherRunResult result;
    const char* out;
    const char* relaunch;
  } cases[] = {
      {"play", kLauncherActionPlay, nullptr, nullptr, "/roms/game.sfc", kLauncherLaunch, "/roms/game.sfc", nullptr},
      {"play a patched ROM", kLauncherActionPlay, "/cache/p.sfc", nullptr, "/roms/game.sfc", kLauncherLaunch,
       "/cache/p.sfc", nullptr},
      {"play without a ROM", kLauncherActionPlay, nullptr, nullptr, nullptr, kLauncherLaunch, "", nullptr},
      {"quit", kLauncherActionQuit, nullptr, nullptr, "/roms/game.sfc", kLauncherQuit, "untouched", nullptr},
      {"closed without an action", kLauncherActionNone, nullptr, nullptr, nullptr, kLauncherQuit, "untouched",
       nullptr},
      {"relaunch", kLauncherActionRelaunch, nullptr, "/build/game", "/roms/game.sfc", kLauncherRelaunch,
       "/roms/game.sfc", "/build/game"},
      {"relaunch without an executable", kLauncherActionRelaunch, nullptr, nullptr, "/roms/game.sfc",
       kLauncherRelaunch, "/roms/game.sfc", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script = SessionScript{c.action, c.effective, c.rebuilt, "", "", 0, 0};
    settings = RecompLauncherCSettings{};
    // Starts as 1 so that the check for 0 after the run proves the entry cleared it.
    settings.netplay_launch.valid = 1;
    snprintf(out, sizeof out, "untouched");
    EXPECT_EQ(Run(nullptr, c.rom), c.result);
    EXPECT_STREQ(out, c.out);
    EXPECT_EQ(settings.volume, 33);  // the model's settings committed back
    EXPECT_EQ(settings.netplay_launch.valid, 0u);  // a launcher run hands back no match
    char exe[64];
    // The last case follows one that set "/build/game" and still expects 0, so an executable from
    // an earlier run must not linger.
    EXPECT_EQ(recomp_launcher_relaunch_exe(exe, sizeof exe), c.relaunch ? 1 : 0);
    if (c.relaunch) {
      EXPECT_STREQ(exe, c.relaunch);
    }
  }
  EXPECT_EQ(recomp_launcher_relaunch_exe(nullptr, 8), 0);

  // The window part gets the title ("Launcher" for none) and the remembered size.
  std::filesystem::create_directory(dir.Path("cfg"));
  dir.Write("cfg/launcher-window.ini", "logical_width=1300\nlogical_height=900\n");
  RecompLauncherCGameDesc desc{};
  desc.config_path = "cfg/config.ini";
  script = SessionScript{kLauncherActionQuit, nullptr, nullptr, "", "", 0, 0};
  // Called directly because Run always passes a title and buffers. Here the title, settings, ROM
  // and output are all null, and the entry has to cope with that.
  recomp_launcher_run_window(nullptr, nullptr, &desc, ".", nullptr, nullptr, 0);
  EXPECT_EQ(script.title, "Launcher");
  EXPECT_EQ(script.size_file, "cfg/launcher-window.ini");
  EXPECT_EQ(script.width, 1300);
  EXPECT_EQ(script.height, 900);
}

TEST_F(LauncherEntry, WindowSizeFile) {
  // Both numbers must lie in 200 to 16384, or the pair falls back to 1100 by 880. The last line
  // for a key decides: "1300px" then 1200 gives 1200, but 1200 then "abc" gives the default.
  // Trailing blanks and a carriage return are accepted; a space before the key is not.
  struct Case {
    const char* text;
    int width, height;
  } cases[] = {
      {"# Launcher dimensions in logical UI units.\nlogical_width=1300 \nlogical_height=900\r\n", 1300, 900},
      {"logical_width=1300px\nlogical_height=900\n", 1100, 880},
      {"logical_width=199\nlogical_height=900\n", 1100, 880},
      {"logical_width=16385\nlogical_height=900\n", 1100, 880},
      {"logical_width=16384\nlogical_height=200\n", 16384, 200},
      {"logical_width=1300px\nlogical_width=1200\nlogical_height=900\n", 1200, 900},
      {"logical_width=1200\nlogical_width=abc\nlogical_height=900\n", 1100, 880},
      {"logical_width=1200\n", 1100, 880},
      {" logical_width=1200\nlogical_height=900\n", 1100, 880},
      {"logical_width=\nlogical_height=900\n", 1100, 880},
      {"logical_width=99999999999999999999\nlogical_height=900\n", 1100, 880},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string path = dir.Write("launcher-window.ini", c.text);
    // Zeros are no valid size, so the defaults can only come from the load itself.
    int w = 0, h = 0;
    launcher_window_size_load(path.c_str(), &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
  int w = 0, h = 0;
  launcher_window_size_load(dir.Path("none.ini").c_str(), &w, &h);
  // Checks both numbers at once: 1100 * 1000 + 880 = 1100880.
  EXPECT_EQ(w * 1000 + h, 1100 * 1000 + 880);

  std::string path = dir.Path("saved.ini");
  EXPECT_TRUE(launcher_window_size_save(path.c_str(), 1280, 720));
  EXPECT_EQ(TempDir::ReadFile(path), "# Launcher dimensions in logical UI units.\nlogical_width=1280\nlogical_height=720\n");
  // Saving applies the same range as loading, and a refused size leaves the file from the earlier
  // save as it was.
  EXPECT_FALSE(launcher_window_size_save(path.c_str(), 150, 720));
  EXPECT_FALSE(launcher_window_size_save(path.c_str(), 1280, 16385));
  EXPECT_EQ(TempDir::ReadFile(path), "# Launcher dimensions in logical UI units.\nlogical_width=1280\nlogical_height=720\n");
}

TEST_F(LauncherEntry, WindowSizeFileBesideTheConfiguration) {
  struct Case {
    const char* config;
    const char* path;  // null: no file
  } cases[] = {
      {"cfg/config.ini", "cfg/launcher-window.ini"},
      {"config.ini", "launcher-window.ini"},
      {"C:\\games\\config.ini", "C:\\games\\launcher-window.ini"},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    RecompLauncherCGameDesc desc{};
    desc.config_path = c.config;
    char path[1024];
    // The file name of the configuration is replaced after its last slash or backslash; without
    // either, the bare name is used.
    EXPECT_EQ(launcher_window_size_path(&desc, path, sizeof path), c.path != nullptr);
    if (c.path) {
      EXPECT_STREQ(path, c.path);
    }
  }
  EXPECT_FALSE(launcher_window_size_path(nullptr, nullptr, 0));
  // "/launcher-window.ini" has 20 characters. A folder of 1003 gives a path of 1023, which is
  // accepted; 1004 gives 1024, which is refused although the buffer holds 1100.
  std::string folder(1004, 'a');
  std::string config = folder.substr(0, 1003) + "/config.ini";
  RecompLauncherCGameDesc desc{};
  desc.config_path = config.c_str();
  char path[1100];
  EXPECT_TRUE(launcher_window_size_path(&desc, path, sizeof path));
  config = folder + "/config.ini";
  desc.config_path = config.c_str();
  EXPECT_FALSE(launcher_window_size_path(&desc, path, sizeof path));
}

TEST_F(LauncherEntry, PickerSelfTestRunsBeforeAnythingElse) {
  FakeDialogProgram dialog;
  dialog.Answer("/picked/game.sfc");
  // The switch is on for any value here except "0", "false" and the empty one, so even "no" runs
  // the self-test.
  struct Case {
    const char* value;
    bool runs;
  } cases[] = {{"1", true}, {"no", true}, {"0", false}, {"false", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    fake.sessions = 0;
    setenv("LUMBRA_PICKER_SELFTEST", c.value, 1);
    // This record is never written, so reaching the handoff ends in kLauncherQuit. That result
    // tells the two paths apart.
    setenv("RECOMP_NETPLAY_LAUNCH", dir.Path("never.json").c_str(), 1);
    ::testing::internal::CaptureStdout();
    RecompLauncherRunResult r = Run(nullptr);
    std::string text = ::testing::internal::GetCapturedStdout();
    if (c.runs) {
      EXPECT_EQ(r, kLauncherNoWindow);
      EXPECT_EQ(text,
                "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/picked/game.sfc]\n"
                "[picker-selftest] builtin_fallback=no\n");
      EXPECT_STRNE(getenv("RECOMP_NETPLAY_LAUNCH"), "");  // the handoff never started
    } else {
      EXPECT_EQ(r, kLauncherQuit);  // on to the handoff
      EXPECT_EQ(text, "");
    }
  }
  const auto calls = dialog.Calls();
  // Two of the five values run the self-test, and each asks the dialog program once.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"zenity", "--file-selection", "--title=Select game file"}));
}

TEST_F(LauncherEntry, PickerSelfTestWithoutADialogProgram) {
  // With no dialog program to answer, the self-test reports the built-in fallback but still ends
  // the run without a window.
  FakeDialogProgram none(nullptr);
  setenv("LUMBRA_PICKER_SELFTEST", "1", 1);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Run(nullptr), kLauncherNoWindow);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
            "[picker-selftest] builtin_fallback=yes\n");
}

// Timing is decided once per process: each case runs in a fresh one.
TEST(LauncherBootTiming, SwitchedByTheEnvironment) {
  // This style starts the test program anew for each death test instead of only forking, so the
  // child does not inherit a timing decision already made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    // The first variable wins when it is set and not empty: "0" beats a "1" in the second, and "1"
    // beats a "0". Unset or empty, it leaves the choice to the second.
    const char* psx;
    const char* lng;
    bool on;
  } cases[] = {
      {"0", "1", false}, {"", "1", true}, {nullptr, "yes", true}, {nullptr, "2", true},
      {nullptr, "", false}, {nullptr, nullptr, false}, {"1", "0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.psx ? c.psx : "(unset)") + " / " + (c.lng ? c.lng : "(unset)"));
    // Runs in the child process only, so these environment changes never reach the parent or the
    // other cases.
    auto run = [&] {
      if (c.psx) setenv("PSX_LAUNCHER_BOOT_TIMING", c.psx, 1); else unsetenv("PSX_LAUNCHER_BOOT_TIMING");
      if (c.lng) setenv("LNG_BOOT_TIMING", c.lng, 1); else unsetenv("LNG_BOOT_TIMING");
      launcher_boot_timing_mark("lum:first");
      // A null label is printed as "?".
      launcher_boot_timing_mark(nullptr);
      // Gives the child some output even with timing off, so the anchored pattern below can show
      // that nothing else was printed.
      fprintf(stderr, "end\n");
      exit(0);
    };
    if (c.on) {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
                  "\\[boot-timing\\] \\+ *[0-9.]+ ms  total *[0-9.]+ ms  lum:first\n"
                  "\\[boot-timing\\] \\+ *[0-9.]+ ms  total *[0-9.]+ ms  \\?\nend");
    } else {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^end\n$");
    }
  }
}
