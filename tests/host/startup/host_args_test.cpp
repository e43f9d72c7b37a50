/*
 * Checks how the host turns its command line into settings and how it finds its files from the
 * executable's path. The argument tests run the parser over a writable copy of the words and look
 * at the fields, at the words left in argv and at the text on stderr. The path tests replace the
 * executable path with an override, then check the derived names, the move into the program's
 * folder and the search for a folder with config.ini. The override and the working directory
 * belong to the whole process, so a test that changes them has to put them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/startup/host_args.h"
#include "platform/process.h"

namespace {

// The words in kept are copies and outlive the next Parse; the pointers in args may lead into the
// word storage, which that call replaces.
struct Parsed {
  int ok;
  HostArgs args;
  std::vector<std::string> kept;
  std::string err;
};

// Hands the parser an argv shaped like the one main gets: writable words and a null after the
// last. The storage is static so that pointers the parser leaves in args stay valid after the
// return, until the next call.
Parsed Parse(std::vector<std::string> words) {
  static std::vector<std::string> storage;
  storage = std::move(words);
  std::vector<char*> v;
  for (std::string& w : storage) v.push_back(w.data());
  v.push_back(nullptr);
  int argc = (int)storage.size();
  char** argv = v.data();
  Parsed p;
  testing::internal::CaptureStderr();
  p.ok = velmora_host_args_parse(&argc, &argv, &p.args);
  p.err = testing::internal::GetCapturedStderr();
  for (int i = 0; i < argc; i++) p.kept.push_back(argv[i]);
  // Taking words out must move the terminator too, so argv[argc] is still null for the shorter
  // argc.
  EXPECT_EQ(argv[argc], nullptr);
  return p;
}

std::string Usage(const char* program) {
  testing::internal::CaptureStderr();
  velmora_host_args_usage(program, nullptr);
  return testing::internal::GetCapturedStderr();
}

}  // namespace

TEST(HostArgs, UsageIsTheHeaderAndTheFixedBlock) {
  std::string u = Usage("bw");
  const std::string header = "usage: bw [options] [<rom>]\n\n";
  ASSERT_EQ(u.compare(0, header.size(), header), 0);
  // Pins the length of the help text after the header; a change to an option's description has to
  // change this number as well.
  EXPECT_EQ(u.size() - header.size(), 941u);
  EXPECT_NE(u.find("\n  --resume-state <path> load this save state before the first frame,\n"), std::string::npos);
  // A null and an empty program name both fall back to <game>. Comparing rfind at position 0 with
  // 0 tests for a prefix.
  EXPECT_EQ(Usage(nullptr).rfind("usage: <game> [options]", 0), 0u);
  EXPECT_EQ(Usage("").rfind("usage: <game> [options]", 0), 0u);
}

TEST(HostArgs, FlagsPathsAndCompaction) {
  Parsed p = Parse({"bw", "--paused", "/r/a.sfc", "--frobnicate", "second.sfc", "--config", "/c/x.ini",
                    "--coverage-capture=off", "--expose-coverage-mod", "--script", "/s.txt", "--framedump", "/d",
                    "--resume-state", "/rs.sav"});
  ASSERT_EQ(p.ok, 1);
  EXPECT_STREQ(p.args.rom, "/r/a.sfc");
  EXPECT_STREQ(p.args.config, "/c/x.ini");
  EXPECT_STREQ(p.args.script, "/s.txt");
  EXPECT_STREQ(p.args.framedump, "/d");
  EXPECT_STREQ(p.args.resume_state, "/rs.sav");
  EXPECT_EQ(p.args.paused, 1);
  EXPECT_EQ(p.args.expose_coverage, 1);
  // This field has three states: 0 for off, 1 for on, and -1 when the option is not given, as the
  // last check of RomChoiceAndMessages shows.
  EXPECT_EQ(p.args.coverage_choice, 0);
  EXPECT_EQ(p.args.help, 0);
  // The program path, then what was not consumed: the unknown option and the second positional.
  EXPECT_EQ(p.kept, (std::vector<std::string>{"bw", "--frobnicate", "second.sfc"}));
}

TEST(HostArgs, RelativePathsBecomeAbsolute) {
  Parsed p = Parse({"bw", "rel/game.sfc"});
  ASSERT_EQ(p.ok, 1);
  ASSERT_NE(p.args.rom, nullptr);
  EXPECT_EQ(p.args.rom[0], '/');
  EXPECT_NE(std::string(p.args.rom).find("/rel/game.sfc"), std::string::npos);
  // For a relative path rom points into the same structure's own buffer, so a plain copy of
  // HostArgs would still point at the original's buffer.
  EXPECT_EQ(p.args.rom, p.args.rom_buf);
}

TEST(HostArgs, RomChoiceAndMessages) {
  // One command line with its expected outcome. The repeated --rom row shows that the last one
  // wins, and an override note is expected just where the positional ROM differs.
  struct Case {
    std::vector<std::string> argv;
    int ok;
    const char* rom;  // null: absent
    const char* err_has;
  } cases[] = {
      {{"bw", "/a.sfc", "--rom", "/b.sfc"}, 1, "/b.sfc", "note: --rom /b.sfc overrides the positional ROM /a.sfc\n"},
      {{"bw", "--rom", "/a.sfc", "--rom", "/b.sfc"}, 1, "/b.sfc", ""},
      {{"bw", "/a.sfc", "--rom", "/a.sfc"}, 1, "/a.sfc", ""},
      {{"bw", "-h"}, 1, nullptr, ""},
      {{"bw", "--launcher", "--no-launcher"}, 0, nullptr, "--launcher and --no-launcher are mutually exclusive\n\nusage: bw"},
      {{"bw", "--config"}, 0, nullptr, "--config requires a path\n\nusage: bw [options]"},
      {{"bw", "--coverage-capture=maybe"}, 0, nullptr, "--coverage-capture requires on or off\n"},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.argv);
    SCOPED_TRACE(c.argv.back());
    EXPECT_EQ(p.ok, c.ok);
    // After a refusal the ROM field is not compared; such a row checks the return value and the
    // message.
    if (c.ok) {
      if (c.rom) {
        EXPECT_STREQ(p.args.rom, c.rom);
      } else {
        EXPECT_EQ(p.args.rom, nullptr);
      }
    }
    // An empty err_has is found at position 0 of whatever was printed, so those rows put no
    // condition on stderr.
    EXPECT_NE(p.err.find(c.err_has), std::string::npos) << p.err;
  }
  // A bad coverage value fails without the usage.
  EXPECT_EQ(Parse({"bw", "--coverage-capture=1"}).err.find("usage:"), std::string::npos);
  Parsed help = Parse({"bw", "-h"});
  EXPECT_EQ(help.args.help, 1);
  Parsed on = Parse({"bw", "--coverage-capture=on"});
  EXPECT_EQ(on.args.coverage_choice, 1);
  EXPECT_EQ(Parse({"bw"}).args.coverage_choice, -1);
}

TEST(HostArgs, RejectUnknownNamesTheFirstOption) {
  std::vector<std::string> words = {"bw", "second.sfc", "--bogus", "-x"};
  std::vector<char*> v;
  for (std::string& w : words) v.push_back(w.data());
  testing::internal::CaptureStderr();
  // The positional word is passed over and --bogus is named rather than -x, which comes later.
  // With a null program name the usage still says bw, taken from the first word.
  EXPECT_EQ(velmora_host_args_reject_unknown((int)v.size(), v.data(), nullptr, nullptr), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("unknown option: --bogus\n\nusage: bw [options]", 0), 0u) << err;

  // A single dash does not count as an option, so this line is accepted along with the extra
  // positional.
  std::vector<std::string> fine = {"bw", "second.sfc", "-"};
  v.clear();
  for (std::string& w : fine) v.push_back(w.data());
  EXPECT_EQ(velmora_host_args_reject_unknown((int)v.size(), v.data(), "bw", nullptr), 1);
}

TEST(ExePaths, DirectoryBasenameAndTheirRefusals) {
  // The folder and the base name succeed or fail separately: a path ending in a slash has a folder
  // but no name, and a bare or ./ name has a name but no usable folder. The .exe ending is dropped
  // whatever its case, unless nothing would be left.
  struct Case {
    const char* exe;
    int dir_ok;
    const char* dir;
    int base_ok;
    const char* base;
  } cases[] = {
      {"/opt/bw/brazenwing", 1, "/opt/bw/rom.cfg", 1, "brazenwing"},
      {"/opt/bw/Game.EXE", 1, "/opt/bw/rom.cfg", 1, "Game"},
      {"/opt/bw/.exe", 1, "/opt/bw/rom.cfg", 1, ".exe"},
      {"brazenwing", 0, "", 1, "brazenwing"},
      {"./brazenwing", 0, "", 1, "brazenwing"},
      {"/opt/bw/", 1, "/opt/bw/rom.cfg", 0, ""},
      {"", 0, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    platform_exe_path_override(c.exe);
    // The old content makes a call that reports success without writing the buffer fail the
    // comparison below.
    char buf[1024] = "junk";
    EXPECT_EQ(velmora_exe_dir_path("rom.cfg", buf, sizeof buf), c.dir_ok);
    if (c.dir_ok) {
      EXPECT_STREQ(buf, c.dir);
    }
    char base[64];
    EXPECT_EQ(velmora_exe_basename(base, sizeof base), c.base_ok);
    if (c.base_ok) {
      EXPECT_STREQ(base, c.base);
    }
  }
  platform_exe_path_override("/opt/bw/brazenwing");
  // The result /opt/bw/rom.cfg takes 15 characters and a terminator, so 8 bytes must give a
  // refusal and not a shortened path.
  char small[8];
  EXPECT_EQ(velmora_exe_dir_path("rom.cfg", small, sizeof small), 0);
  // A null override brings back the real path of the running test binary, which is expected to
  // contain test_host; renaming that program breaks the check.
  platform_exe_path_override(nullptr);
  char real[1024];
  ASSERT_EQ(velmora_exe_path(real, sizeof real), 1);
  EXPECT_NE(std::string(real).find("test_host"), std::string::npos);
}

#include <sys/stat.h>

#include <filesystem>

#include "tests/host/host_test_util.h"

TEST(ExePaths, AnchorMovesToTheExecutableFolderAfterAProbe) {
  // Declared before the guard, so that the guard is destroyed first and the folder last.
  host_test::TempDir dir;
  host_test::CwdGuard cwd;
  platform_exe_path_override((dir / "brazenwing").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(velmora_anchor_to_exe_dir(), 1);
  std::string err = testing::internal::GetCapturedStderr();
  // Both sides are made canonical because the temporary folder's path may itself go through
  // symbolic links.
  EXPECT_EQ(std::filesystem::canonical(std::filesystem::current_path()), std::filesystem::canonical(dir.path()));
  EXPECT_EQ(err, "[Launcher] Config/saves anchored to '" + dir.path() + "/'.\n");
  EXPECT_FALSE(std::filesystem::exists(dir / ".velmora_write_probe"));
  EXPECT_STREQ(velmora_exe_dir_write_problem(), "");

  // A folder that cannot be written is still the program's: its files are
  // read from it, never from wherever the program was started.
  std::filesystem::create_directories(dir / "ro/.velmora_write_probe");
  // Starting from the root proves that the next call really moves, since the previous part left
  // the process inside the temporary folder.
  std::filesystem::current_path("/");
  platform_exe_path_override((dir / "ro/brazenwing").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(velmora_anchor_to_exe_dir(), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::filesystem::canonical(std::filesystem::current_path()), std::filesystem::canonical(dir / "ro"));
  // A directory under the probe's name makes the write test fail even for root, whom permission
  // bits would not stop. The anchor still returns 1, and the reason is kept apart from that
  // result.
  EXPECT_STREQ(velmora_exe_dir_write_problem(), "Is a directory");
  EXPECT_EQ(err, "[Launcher] Executable directory '" + dir.path() + "/ro/' is not writable (Is a directory); "
                 "settings, saves and mod choices changed in this run are not kept.\n");

  // What stands at the probe's name is never written into, waited on or
  // removed: a link to a file keeps the file's bytes, a FIFO does not hold
  // the start, and both stay.
  std::filesystem::create_directories(dir / "rw");
  host_test::WriteFile(dir / "victim.txt", "keep me");
  std::filesystem::create_symlink(dir / "victim.txt", dir / "rw/.velmora_write_probe");
  platform_exe_path_override((dir / "rw/brazenwing").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(velmora_anchor_to_exe_dir(), 1);
  testing::internal::GetCapturedStderr();
  // An occupied probe name is no write problem by itself: with the link, and below with the FIFO,
  // the folder still counts as writable.
  EXPECT_STREQ(velmora_exe_dir_write_problem(), "");
  EXPECT_EQ(host_test::ReadFile(dir / "victim.txt"), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "rw/.velmora_write_probe"));
  std::filesystem::remove(dir / "rw/.velmora_write_probe");
  ASSERT_EQ(mkfifo((dir / "rw/.velmora_write_probe").c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(velmora_anchor_to_exe_dir(), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(velmora_exe_dir_write_problem(), "");
  EXPECT_TRUE(std::filesystem::is_fifo(dir / "rw/.velmora_write_probe"));
  // Listing the folder also catches a probe made under some other name; the FIFO must be the one
  // entry left.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir / "rw")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{".velmora_write_probe"}) << "no probe file is left behind";

  // Here the change of directory itself fails, so the anchor returns 0 and the write problem
  // carries the system's reason.
  platform_exe_path_override((dir / "missing/brazenwing").c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(velmora_anchor_to_exe_dir(), 0);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[Launcher] Could not change directory to '" + dir.path() + "/missing/'.\n");
  EXPECT_STREQ(velmora_exe_dir_write_problem(), "No such file or directory");

  // A relative executable path yields no folder to go to, so the result is 0 and nothing is
  // printed.
  platform_exe_path_override("./brazenwing");
  testing::internal::CaptureStderr();
  EXPECT_EQ(velmora_anchor_to_exe_dir(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  platform_exe_path_override(nullptr);
}

TEST(ExePaths, SwitchDirectoryLooksTwoParentsUp) {
  host_test::TempDir dir;
  host_test::CwdGuard cwd;
  std::filesystem::create_directories(dir / "a/b/c/d");
  host_test::WriteFile(dir / "a/config.ini", "");
  // Start folder and the folder expected afterwards. With config.ini in a, a start in a/b/c finds
  // it two levels up; a/b/c/d would need three, so the process stays where it was.
  struct Case {
    const char* start;
    const char* end;
  } cases[] = {{"a", "a"}, {"a/b", "a"}, {"a/b/c", "a"}, {"a/b/c/d", "a/b/c/d"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    std::filesystem::current_path(dir / c.start);
    testing::internal::CaptureStdout();
    SwitchDirectory();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir / c.end));
  }
}
