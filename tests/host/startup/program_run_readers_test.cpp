// Runs of the programs where a file they read at the start is no regular
// file (a FIFO, a link to a device), and of the report they write at exit
// where a link or a full disk stands in its way.
#include <sys/stat.h>

#include "tests/file_kinds.h"
#include "tests/host/startup/program_run.h"

namespace {

bool IsFifo(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

// A FIFO or a device where the start reads a file would hold the start (an
// open of a FIFO waits for a writer, a device is read without end): each
// start finishes, says which file it passed by and why, and leaves it there.
TEST(ProgramRunReaders, AFifoOrADeviceWhereTheStartReadsIsSaidAndPassedBy) {
  enum Plant { kFifo, kLinkToDevice };
  const struct Case {
    const char* binary;
    const char* name;  // planted in the program's folder
    Plant plant;
    bool with_rom;  // the ROM is named on the command line
    int status;
    const char* says;  // after the planted file's name
  } cases[] = {
      {BRAZENWING_INTERP_BIN, "keybinds.ini", kFifo, true, 0,
       ": it is not a regular file (a FIFO); the default keys are used and the file is left as it is\n"},
      {BRAZENWING_INTERP_BIN, "config.ini", kFifo, true, 0, ": it is not a regular file (a FIFO)\n"},
      {BRAZENWING_INTERP_BIN, "config.local.ini", kFifo, true, 0, ": it is not a regular file (a FIFO)\n"},
      {BRAZENWING_INTERP_BIN, "saves/game/save.srm", kFifo, true, 0, ": it is not a regular file (a FIFO)\n"},
      {BRAZENWING_INTERP_BIN, "rom.cfg", kFifo, false, 1, ": it is not a regular file (a FIFO)\n"},
      {SNES_HEADLESS_BIN, "game.sfc", kFifo, false, 1, "': it is not a regular file (a FIFO)"},
      {BRAZENWING_INTERP_BIN, "keybinds.ini", kLinkToDevice, true, 0,
       ": it is not a regular file (a character device); the default keys are used and the file is left as it "
       "is\n"},
  };  // the device node last: where it cannot be made, only it is skipped
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.plant == kFifo ? " as a FIFO" : " as a link to a device"));
    ProgramDir p(c.binary);
    p.WriteFastConfig();
    const std::string planted = p.dir() / c.name;
    fs::create_directories(fs::path(planted).parent_path());
    fs::remove(planted);
    if (c.plant == kFifo) {
      ASSERT_EQ(mkfifo(planted.c_str(), 0600), 0) << strerror(errno);
    } else {
      // A character device of the zero device's numbers: reads of it never end.
      NODE_OR_SKIP(p.dir() / "zero", file_kinds::kZeroDevice);
      fs::create_symlink(p.dir() / "zero", planted);
    }
    std::vector<std::string> args;
    if (c.binary == std::string(SNES_HEADLESS_BIN)) {
      args = {planted, "--frames", "2"};
    } else {
      fs::copy_file(TestRom("smoke_hirom.sfc"), p.dir() / "game.sfc");
      args = {"--no-launcher"};
      if (c.with_rom) args.push_back(p.dir() / "game.sfc");
    }
    ProgramResult r = p.Start(args, {"VELMORA_RUN_FRAMES=2"}, 60);
    EXPECT_EQ(r.status, c.status) << r.output;
    // The saves and the local settings are named as the program names them,
    // relative to its folder; the others by their whole path.
    const bool relative = std::string(c.name).rfind("config", 0) == 0 || std::string(c.name).rfind("saves/", 0) == 0;
    EXPECT_TRUE(Has(r, (relative ? std::string(c.name) : planted) + c.says)) << r.output;
    if (c.plant == kFifo && std::string(c.name) != "saves/game/save.srm") {
      EXPECT_TRUE(IsFifo(planted));
    }
    if (c.plant == kLinkToDevice) {
      EXPECT_EQ(fs::read_symlink(planted), p.dir() / "zero");
      EXPECT_TRUE(fs::is_character_file(p.dir() / "zero"));
    }
  }
}

// The report of the run is a new file put in place whole: a link at its name
// is replaced, not written through (its target stays as it was), and a
// report the disk cannot take whole (here a file size limit) leaves the one
// before as it was.
TEST(ProgramRunReaders, TheRunReportIsANewFilePutInPlaceWhole) {
  const std::string kBefore = "{\"reason\": \"the run before\"}\n";
  for (const bool full_disk : {false, true}) {
    SCOPED_TRACE(full_disk ? "a full disk" : "a link at the name");
    ProgramDir p(BRAZENWING_INTERP_BIN);
    p.WriteFastConfig();
    const std::string report = p.dir() / "last_run_report.json", mine = p.dir() / "mine.json";
    if (full_disk) {
      host_test::WriteFile(report, kBefore);
      p.LimitFileSize(4096);
    } else {
      host_test::WriteFile(mine, kBefore);
      fs::create_symlink(mine, report);
    }
    ProgramResult r = p.Start({"--no-launcher", TestRom("smoke.sfc")}, {"VELMORA_RUN_FRAMES=2"}, 60);
    EXPECT_EQ(r.status, 0) << r.output;
    if (full_disk) {
      EXPECT_TRUE(Has(r, "[post_mortem] cannot write last_run_report.json: File too large; the report before is "
                         "kept\n"))
          << r.output;
      EXPECT_EQ(host_test::ReadFile(report), kBefore);
      EXPECT_FALSE(fs::exists(report + ".tmp"));
    } else {
      EXPECT_EQ(host_test::ReadFile(mine), kBefore);
      EXPECT_FALSE(fs::is_symlink(report));
      EXPECT_EQ(p.Report()["reason"], "atexit");
    }
  }
}

// The launcher reads the same files and its own: with a FIFO at each of them
// it opens, says which it passed by, and quits when told, leaving them there.
TEST(ProgramRunReaders, TheLauncherPassesByAFifoAtEachFileItReads) {
  ProgramDir p(BRAZENWING_INTERP_BIN);
  p.WriteFastConfig();
  const char* const kNames[] = {"keybinds.ini", "rom.cfg", "config.local.ini", "moderation.ini"};
  for (const char* name : kNames) ASSERT_EQ(mkfifo((p.dir() / name).c_str(), 0600), 0) << name;
  ProgramResult r =
      p.Start({"--launcher"}, {"SDL_VIDEO_DRIVER=offscreen", "LNG_SCRIPT=wait:2;quit", NoLeakCheck()}, 60);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Has(r, "launcher: action=1 rom=(none)")) << r.output;
  const std::string kSays[] = {
      "[Keybinds] Cannot read " + (p.dir() / "keybinds.ini") + ": it is not a regular file (a FIFO)",
      "[Launcher] Cannot read " + (p.dir() / "rom.cfg") + ": it is not a regular file (a FIFO)",
      "config file config.local.ini: it is not a regular file (a FIFO)",
  };
  for (const std::string& says : kSays) EXPECT_TRUE(Has(r, says)) << says << "\n" << r.output;
  for (const char* name : kNames) EXPECT_TRUE(IsFifo(p.dir() / name)) << name;
}
