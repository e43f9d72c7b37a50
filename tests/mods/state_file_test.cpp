#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "mods/mod_runtime.h"
#include "mods_test_util.h"
#include "tests/file_kinds.h"
#include "tests/platform/stopped_writer.h"

using namespace Velmora;
using mods_test::feature;
using mods_test::install;
using mods_test::read_text;
using mods_test::ScratchDir;
using mods_test::write_text;

namespace {

namespace fs = std::filesystem;

bool start(const ScratchDir& dir, std::string* error = nullptr) {
  return mod_runtime_initialize(dir.path, mods_test::kFixtureGameId, mods_test::kFixtureRomSha256, error);
}

const std::string kBody = feature("a", true) + feature("b", false) +
                          "[[option]]\nfeature = \"b\"\nid = \"level\"\nlabel = \"Level\"\ntype = \"integer\"\n"
                          "max = 100\ndefault = 5\n"
                          "[[resource]]\nfeature = \"b\"\nid = \"rom\"\nlabel = \"ROM\"\nrequired = false\n";

}  // namespace

TEST(ModStateFile, QuotingRoundTrips) {
  struct Case {
    std::string text;
    std::string quoted;
  } cases[] = {{"plain", "\"plain\""},
               {"C:\\Games\\say \"hi\"", "\"C:\\\\Games\\\\say \\\"hi\\\"\""},
               {"line\nfeed\tand\rreturn", "\"line\\nfeed\\tand\\rreturn\""},
               {"# not a comment", "\"# not a comment\""},
               {"", "\"\""}};
  for (const Case& c : cases) {
    EXPECT_EQ(quote_toml(c.text), c.quoted);
    std::string back;
    EXPECT_TRUE(parse_string(trim(strip_comment(c.quoted + "  # trailing")), back));
    EXPECT_EQ(back, c.text);
  }

  ScratchDir dir("quoting");
  install(dir.path, "p", "1.0.0", kBody);
  ASSERT_TRUE(start(dir));
  std::string odd = (dir.path / "odd \"name\"\\with\nbreak.sfc").string();
  state().selections["p"].features["b"].resources["rom"] = odd;
  state().shared_resources["shared.empty"] = "";
  ASSERT_TRUE(save_state(state())) << state().last_error;
  std::string text = read_text(dir.path / "state.toml");
  EXPECT_NE(text.find("\n[[shared_resource]]\nid = \"shared.empty\"\npath = \"\"\n"), std::string::npos) << text;
  ASSERT_TRUE(start(dir));
  EXPECT_EQ(state().selections["p"].features["b"].resources["rom"], odd);
  EXPECT_EQ(state().shared_resources.count("shared.empty"), 1u);
}

TEST(ModStateFile, ReaderIsLenient) {
  ScratchDir dir("lenient");
  install(dir.path, "p", "1.0.0", kBody);
  write_text(dir.path / "state.toml",
             "format_version = 7\n"
             "[[feature]]\npackage_id = \"p\"\nid = \"b\"\n"
             "stray words without equals\n"
             "enabled = true\n"
             "[feature.values]\nlevel = 80\n"
             "[[feature]]\npackage_id = \"p\"\nid = \"a\"\n[unknown]\nenabled = false\n"
             "[feature.values]\nlevel = \"12\"  # kept\n"
             "[[resource]]\npackage_id = \"p\"\nid = \"rom\"\npath = \"/roms/x.sfc\"\n"
             "[[resource]]\nid = \"rom\"\npackage_id = \"p\"\npath = \"/roms/lost.sfc\"\n"
             "[[package]]\nid = \"gone\"\nversion = \"9.9.9\"\n");
  std::string error;
  ASSERT_TRUE(start(dir, &error)) << error;
  Runtime& rt = state();
  const FeatureSelection& b = rt.selections["p"].features["b"];
  EXPECT_TRUE(b.enabled);  // the stray line kept the table open
  EXPECT_TRUE(b.is_explicit);
  EXPECT_EQ(b.values.count("level"), 0u);  // bare value ignored
  EXPECT_EQ(b.resources.at("rom"), "/roms/x.sfc");  // attached to the first feature declaring it
  const FeatureSelection& a = rt.selections["p"].features["a"];
  EXPECT_FALSE(a.enabled);  // the unknown header did not end the table
  EXPECT_TRUE(a.is_explicit);
  EXPECT_EQ(a.values.at("level"), "12");
  EXPECT_EQ(a.resources.size(), 0u);
  EXPECT_EQ(rt.selections["gone"].version, "9.9.9");  // kept though not installed
}

TEST(ModStateFile, TemporarySelectionKeepsSavedSwitchesAndNewFiles) {
  ScratchDir dir("temporary");
  install(dir.path, "p", "1.0.0", kBody);
  ASSERT_TRUE(start(dir));
  Runtime& rt = state();
  rt.saved_selections = rt.selections;
  rt.temporary = true;
  rt.selections["p"].features["a"].enabled = false;
  rt.selections["p"].features["b"].values["level"] = "50";
  rt.selections["p"].features["b"].resources["rom"] = "/roms/new.sfc";
  rt.selections["q"].features["z"].resources["r"] = "/roms/other.sfc";
  rt.shared_resources["k"] = "/shared";
  ASSERT_TRUE(save_state(rt));
  ASSERT_TRUE(start(dir));
  FeatureSelection& a = state().selections["p"].features["a"];
  EXPECT_TRUE(a.enabled);
  EXPECT_EQ(state().selections["p"].features["b"].values.count("level"), 0u);
  EXPECT_EQ(state().selections["p"].features["b"].resources.at("rom"), "/roms/new.sfc");
  EXPECT_EQ(state().selections["q"].features["z"].resources.at("r"), "/roms/other.sfc");
  EXPECT_FALSE(state().selections["q"].features["z"].enabled);
  EXPECT_EQ(state().shared_resources.at("k"), "/shared");
}

// A save that cannot be put in place leaves what stands there and no
// temporary file behind: a folder in the way of state.toml is neither
// replaced nor removed.
TEST(ModStateFile, ClearedPathsAreDroppedAndAFailedPublishLeavesNothingBehind) {
  ScratchDir dir("publish");
  install(dir.path, "p", "1.0.0", kBody);
  ASSERT_TRUE(start(dir));
  state().selections["p"].features["b"].resources["rom"] = "";
  ASSERT_TRUE(save_state(state()));
  EXPECT_EQ(read_text(dir.path / "state.toml").find("[[resource]]"), std::string::npos);

  fs::remove(dir.path / "state.toml");
  write_text(dir.path / "state.toml" / "keep", "x");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(save_state(state()));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(state().last_error, "cannot publish mod state: Is a directory");
  EXPECT_EQ(read_text(dir.path / "state.toml" / "keep"), "x");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path / "state.toml.tmp")));
  fs::remove_all(dir.path / "state.toml");

  // The temporary file itself cannot be opened.
  fs::remove(dir.path / "state.toml.tmp");
  fs::create_directories(dir.path / "state.toml.tmp");
  EXPECT_FALSE(save_state(state()));
  EXPECT_EQ(state().last_error, "cannot write mod state");
}

// A selection already on disk is not written again, so a start that changed
// nothing needs no write access or free space; a write that fails (a full
// disk, a folder in the temporary file's place) leaves no cut temporary file,
// says which file and why, and does not stop a commit: the run goes on with
// the selection in memory.
TEST(ModStateFile, UnchangedSelectionIsNotRewrittenAndAFailedWriteDoesNotStopTheCommit) {
  ScratchDir dir("unwritable");
  install(dir.path, "p", "1.0.0", kBody);
  ASSERT_TRUE(start(dir));
  ASSERT_TRUE(mod_runtime_commit(""));
  const std::string saved = read_text(dir.path / "state.toml");
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(state().state_notice, "");

  const fs::path tmp = dir.path / "state.toml.tmp";
  struct Case {
    const char* what;
    const char* reason;
    const char* error;
  } cases[] = {{"file size limit", "File too large", "cannot finish writing mod state"},
               {"folder in the way", "Is a directory", "cannot write mod state"}};
  // A write past the process's file size limit fails as a full disk does
  // (the signal it raises is ignored, so the write itself reports it).
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool full_disk = std::string(c.what) == "file size limit";
    auto put_fault = [&] {
      if (full_disk) {
        struct rlimit limit = old_limit;
        limit.rlim_cur = 8;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
      } else {
        fs::create_directories(tmp);
      }
    };
    auto lift_fault = [&] { setrlimit(RLIMIT_FSIZE, &old_limit); };
    put_fault();
    state().selections["p"].features["b"].enabled = false;
    state().selections["p"].features["b"].is_explicit = true;
    ASSERT_TRUE(mod_runtime_commit("")) << state().last_error;
    lift_fault();
    EXPECT_EQ(read_text(dir.path / "state.toml"), saved);  // nothing changed: nothing written
    EXPECT_EQ(state().state_notice, "");
    put_fault();

    state().selections["p"].features["b"].enabled = true;
    EXPECT_TRUE(mod_runtime_commit("")) << state().last_error;
    lift_fault();
    EXPECT_EQ(state().state_notice, tmp.string() + ": " + c.reason);
    EXPECT_TRUE(state().selections["p"].features["b"].enabled);
    EXPECT_EQ(read_text(dir.path / "state.toml"), saved);
    // The cut temporary file is gone; a folder the save did not make stays.
    std::error_code ec;
    EXPECT_EQ(fs::is_symlink(tmp, ec), false);
    EXPECT_EQ(fs::is_directory(tmp, ec), !full_disk);
    put_fault();
    EXPECT_FALSE(save_state(state()));
    lift_fault();
    EXPECT_EQ(state().last_error, c.error);
    fs::remove(tmp, ec);
  }
  signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(mod_runtime_commit(""));
  EXPECT_EQ(state().state_notice, "");
  EXPECT_NE(read_text(dir.path / "state.toml"), saved);
}

// A link or a second name planted at the temporary name is removed as a name:
// the file it leads to keeps its bytes and state.toml is a file of its own.
TEST(ModStateFile, AnEntryAtTheTemporaryNameIsNeverWrittenThrough) {
  ScratchDir dir("planted");
  install(dir.path, "p", "1.0.0", kBody);
  ASSERT_TRUE(start(dir));
  const fs::path victim = dir.path / "victim.txt";
  const fs::path tmp = dir.path / "state.toml.tmp";
  for (const bool hard_link : {false, true}) {
    SCOPED_TRACE(hard_link ? "hard link" : "symbolic link");
    write_text(victim, "keep me");
    std::error_code ec;
    fs::remove(tmp, ec);
    if (hard_link) fs::create_hard_link(victim, tmp);
    else fs::create_symlink(victim, tmp);
    state().selections["p"].features["b"].enabled = !state().selections["p"].features["b"].enabled;
    state().selections["p"].features["b"].is_explicit = true;
    ASSERT_TRUE(save_state(state())) << state().last_error;
    EXPECT_EQ(read_text(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(dir.path / "state.toml"));
    EXPECT_FALSE(read_text(dir.path / "state.toml").empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
  }
}

namespace {

// Turns feature b over, so that the next save has a new selection to write.
void ChangeSelection() {
  FeatureSelection& b = state().selections["p"].features["b"];
  b.enabled = !b.enabled;
  b.is_explicit = true;
}

// Whether state.toml is a file of its own holding a whole selection of
// this runtime, with feature b as it is now.
::testing::AssertionResult HoldsTheSelection(const fs::path& file) {
  if (!fs::is_regular_file(fs::symlink_status(file))) return ::testing::AssertionFailure() << "no file of its own";
  const std::string text = read_text(file);
  const std::string b = std::string("id = \"b\"\nenabled = ") +
                        (state().selections["p"].features["b"].enabled ? "true" : "false") + "\n";
  if (text.rfind("format_version = 1\n", 0) != 0 || text.find(b) == std::string::npos)
    return ::testing::AssertionFailure() << "it holds: " << text;
  return ::testing::AssertionSuccess();
}

}  // namespace

// A link planted again and again at state.toml.tmp (the name is known) is
// never put in place of the selection: every save that reports success has
// put its own file there, and the file the link leads to keeps its bytes.
TEST(ModStateFile, ALinkPlantedAtTheTemporaryNameInALoopIsNeverPublished) {
  ScratchDir dir("planted-loop");
  install(dir.path, "p", "1.0.0", kBody);
  ASSERT_TRUE(start(dir));
  const fs::path victim = dir.path / "victim.txt";
  write_text(victim, "keep me");
  const std::string temp = (dir.path / "state.toml.tmp").string();
  std::atomic<bool> stop{false};
  std::thread planter([&] {
    const std::string fresh = (dir.path / "planted").string();
    while (!stop) {
      unlink(fresh.c_str());
      if (symlink(victim.c_str(), fresh.c_str()) == 0) rename(fresh.c_str(), temp.c_str());
    }
  });
  int saved = 0, wrong = 0;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 300; i++) {
    ChangeSelection();
    if (!save_state(state())) continue;
    saved++;
    if (!HoldsTheSelection(dir.path / "state.toml")) wrong++;
  }
  stop = true;
  planter.join();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(wrong, 0) << "of " << saved << " saves that reported success";
  EXPECT_EQ(read_text(victim), "keep me");
}

// Another program writing state.toml at the same moment (a second copy of
// the game in the folder) keeps its temporary file: the save puts its own
// whole selection in place, never the other program's half-written file,
// and the other program's write then completes as well.
TEST(ModStateFile, ASaveBesideAnotherProgramsWriteInProgressPutsItsOwnFileInPlace) {
  ScratchDir dir("concurrent");
  install(dir.path, "p", "1.0.0", kBody);
  ASSERT_TRUE(start(dir));
  const fs::path file = dir.path / "state.toml";
  const std::string theirs = "format_version = 1\n# the other program's selection\n";
  test_writer::StoppedWriter other(file.string(), test_writer::StoppedWriter::kMidWrite, theirs);
  ASSERT_TRUE(other.started());
  ChangeSelection();
  ASSERT_TRUE(save_state(state())) << state().last_error;
  EXPECT_TRUE(HoldsTheSelection(file));
  EXPECT_EQ(read_text(dir.path / "state.toml.tmp"), theirs.substr(0, theirs.size() / 2));
  EXPECT_TRUE(other.Finish());
  EXPECT_EQ(read_text(file), theirs);
}

// What is no file at state.toml is never replaced or removed: a null device
// takes the save and stays; a FIFO or a socket is refused with its kind, not
// with the system's word for a refused operation; no temporary file is left.
TEST(ModStateFile, WhatIsNoFileAtTheStateFileIsWrittenIntoOrRefusedButNeverReplaced) {
  using namespace file_kinds;
  const struct {
    Kind kind;
    bool saved;
    const char* problem;  // after "<path>: "
  } cases[] = {
      {kFifo, false, "it is a pipe (FIFO)"},
      {kSocket, false, "it is a socket"},
      {kNullDevice, true, nullptr},
  };  // the device node last: where it cannot be made, only it is skipped
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.kind));
    ScratchDir dir("node");
    install(dir.path, "p", "1.0.0", kBody);
    ASSERT_TRUE(start(dir));
    const fs::path file = dir.path / "state.toml";
    if (!Make(file.string(), c.kind)) {
      if (errno == EPERM) GTEST_SKIP() << "device nodes cannot be made here (not root): not checked";
      FAIL() << "cannot make " << Name(c.kind) << ": " << strerror(errno);
    }
    ChangeSelection();
    testing::internal::CaptureStderr();
    const bool saved = save_state(state());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(saved, c.saved) << state().last_error;
    if (c.problem) {
      EXPECT_EQ(state().last_error, "cannot write mod state");
      EXPECT_EQ(state().state_write_problem, file.string() + ": " + c.problem);
    }
    EXPECT_TRUE(Intact(file.string(), c.kind));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path / "state.toml.tmp")));
  }
}
