/*
 * Checks the text a run leaves behind: JSON string escaping, the report written by
 * recomp_post_mortem_dump, and the line a crash handler prints. Most report tests build a Report,
 * which runs one dump in its own folder, reads the file back and parses it, so that a test can
 * compare parsed values, key order and raw text. The breadcrumbs, game section, recomp stack,
 * fatal message and file-system hook are process-wide, so a test that sets a hook, section, stack
 * or fatal message puts it back for the tests that follow. The crash tests fault on purpose in
 * child processes and judge them by exit status and stderr.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "host/reports/host_report.h"
#include "host/reports/json_text.h"
#include "host/reports/post_mortem.h"
#include "tests/host/host_test_util.h"
#include "tests/host/test_files.h"
#include "platform/crash.h"
#include "platform/fs.h"
#include "runtime/core/bridge/call_stack.h"

using nlohmann::json;

namespace {

// Gives the escaper a buffer of exactly field bytes, terminator included. The result is read back
// as a C string, so the returned length must agree with strlen.
std::string Escape(const std::string& in, size_t field) {
  std::vector<char> out(field);
  size_t n = host_json_escape(in.c_str(), out.data(), field);
  EXPECT_EQ(n, strlen(out.data()));
  return out.data();
}

// Writes the post-mortem report in a fresh folder and parses it; the key order
// is kept so that it can be checked.
struct Report {
  // A member rather than a local of the constructor, so tests can still list the folder for crash
  // copies after the dump.
  host_test::TempDir dir;
  std::string text;
  nlohmann::ordered_json doc;
  // The working directory and the output directory both point at the new folder before the dump
  // runs. The null second argument means there is no crash to describe, and the report then has a
  // null "seh".
  explicit Report(const char* reason) {
    host_test::CwdGuard cwd;
    std::filesystem::current_path(dir.path());
    host_report_set_output_directory(dir.path().c_str());
    recomp_post_mortem_dump(reason, nullptr);
    text = host_test::ReadFile(dir / "last_run_report.json");
    doc = nlohmann::ordered_json::parse(text);  // throws on invalid JSON or UTF-8
  }
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    return keys;
  }
};

}  // namespace

TEST(JsonEscape, EscapesAndKeepsUtf8Valid) {
  struct Case {
    std::string in;
    size_t field;
    std::string out;
  } cases[] = {
      {"a\"b\tc\x01", 64, "a\\\"b\\tc\\u0001"},
      {"back\\slash\r\n", 64, "back\\\\slash\\r\\n"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xAE", 64, "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xAE"},
      {"bad \xFF\xFE end", 64, "bad \\u00ff\\u00fe end"},
      {"lone \xC3 cont \x80 over \xC0\xAF surrogate \xED\xA0\x80", 128,
       "lone \\u00c3 cont \\u0080 over \\u00c0\\u00af surrogate \\u00ed\\u00a0\\u0080"},
      {std::string(127, 'g'), 128, std::string(122, 'g')},
      // The cut never splits an escape or a UTF-8 sequence.
      {"abcdefghi\"x", 16, "abcdefghi\\\""},
      {"abcdefghij\"", 16, "abcdefghij"},
      {"abc\xE2\x80\x94xyz", 10, "abc\xE2\x80\x94"},
      {"abcd\xE2\x80\x94", 10, "abcd"},
      {"", 8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string got = Escape(c.in, c.field);
    EXPECT_EQ(got, c.out);
    // Put between quotes, the result must parse as a JSON string even when it was cut short.
    EXPECT_NO_THROW(json::parse("\"" + got + "\""));
  }
}

TEST(PostMortem, CleanExitReportHasEverySectionInOrder) {
  host_report_init(std::string(127, 'N').c_str(), "1.2.3");
  host_report_breadcrumb("rom resolved: /tmp/\xFF\xFE.sfc \"quoted\"");
  Report r("atexit");
  EXPECT_EQ(r.doc["reason"], "atexit");
  EXPECT_TRUE(r.doc["seh"].is_null());
  EXPECT_FALSE(r.doc.contains("fatal"));
  // The game name is the 63 characters the identity record holds.
  EXPECT_EQ(r.doc["build"]["game"], std::string(63, 'N'));
  EXPECT_EQ(r.doc["build"]["version"], "1.2.3");
  EXPECT_EQ(r.doc["os"]["platform"], "linux");
  EXPECT_GT(r.doc["os"]["cpus"].get<int>(), 0);
  EXPECT_FALSE(r.doc["modules"].empty());
  EXPECT_EQ(r.doc["breadcrumbs"]["events"].back()["msg"], "rom resolved: /tmp/\u00ff\u00fe.sfc \"quoted\"");
  // The comparison is exact: a section added, removed or moved in the report needs the same change
  // here. "fatal" is absent because this run has no fatal message.
  std::vector<std::string> want = {"reason", "timestamp", "build", "os", "sdl", "modules", "breadcrumbs", "seh",
                                   "status", "cpu", "wram", "recomp_stack", "stack_balance",
                                   "stack_balance_disabled", "unresolved_abandons", "dispatch_log", "ppu_frames",
                                   "wram_probes", "dma_events", "trace_recent", "dbpb_recent", "scoped_tripwire",
                                   "px_tripwire", "threads"};
  EXPECT_EQ(r.Keys(), want);
  // The PPU/DMA recorder's three lines as the recorder writes them.
  for (const char* line : {"\n  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n",
                           "\n  \"wram_probes\": {\"disabled\":true},\n",
                           "\n  \"dma_events\": {\"disabled\":true,\"events\":[]},\n"})
    EXPECT_NE(r.text.find(line), std::string::npos) << line;
  // For a JSON string size() is 1, so these two checks also prove that the values are lists.
  EXPECT_EQ(r.doc["wram"]["GameMode_0100"].size(), 16u);
  EXPECT_EQ(r.doc["wram"]["init_sig_7F8000"].size(), 4u);
  ASSERT_FALSE(r.doc["threads"].empty());
  EXPECT_FALSE(r.doc["threads"][0]["frames"].empty());
  // No crash and no fatal error: no copy.
  for (const auto& e : std::filesystem::directory_iterator(r.dir.path())) {
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    EXPECT_EQ(e.path().filename().string().rfind("crash_report_", 0), std::string::npos);
  }
}

TEST(PostMortem, BreadcrumbRingAndRecompStack) {
  u32 before = 0;
  Breadcrumb scratch[1];
  // Taken only for the write index, which earlier tests in the same process may already have
  // moved; the one-entry buffer is not looked at.
  host_report_breadcrumb_snapshot(scratch, 1, &before);
  for (int i = 0; i < 200; i++) host_report_breadcrumb("crumb %d", i);

  // The recomp stack holds bare char pointers into these strings, so they are static and are not
  // changed after c_str() is taken.
  static std::string storage[64];
  for (int i = 0; i < 64; i++) {
    storage[i] = "f" + std::to_string(i);
    // Slot 5 is null to show that a missing name is reported as "?" and does not end the list.
    g_recomp_stack[i] = i == 5 ? nullptr : storage[i].c_str();
  }
  // Frames are listed from the top down. Depth 70 is more than the 64 slots filled here: "top"
  // still says 70, while the frames run from f63 to f0.
  struct Case {
    int depth;
    std::vector<std::string> frames;
  } cases[] = {{3, {"f2", "f1", "f0"}}, {70, {}}};
  for (int i = 63; i >= 0; i--) cases[1].frames.push_back(i == 5 ? "?" : "f" + std::to_string(i));
  // The section brings its own trailing comma, because "stack_balance" follows it in the same JSON
  // object.
  PostMortemGameSection game = [](FILE* f) { fputs("  \"game_extra\": 7,\n", f); };
  recomp_post_mortem_set_game_section(game);
  for (const Case& c : cases) {
    g_recomp_stack_top = c.depth;
    Report r("atexit");
    EXPECT_EQ(r.doc["recomp_stack"]["top"], c.depth);
    EXPECT_EQ(r.doc["recomp_stack"]["frames"].get<std::vector<std::string>>(), c.frames);
    std::vector<std::string> keys = r.Keys();
    auto at = std::find(keys.begin(), keys.end(), "game_extra");
    ASSERT_NE(at, keys.end());
    EXPECT_EQ(*(at - 1), "recomp_stack");
    EXPECT_EQ(*(at + 1), "stack_balance");
    if (c.depth == 3) {
      const auto& bc = r.doc["breadcrumbs"];
      // The index counts crumbs written and does not wrap at the ring's size. Of the 200 crumbs
      // the last 160 are kept, so the oldest is number 200 - 160 = 40.
      EXPECT_EQ(bc["write_idx"].get<u32>(), before + 200);
      ASSERT_EQ(bc["events"].size(), 160u);
      EXPECT_EQ(bc["events"][0]["msg"], "crumb 40");
      EXPECT_EQ(bc["events"][159]["msg"], "crumb 199");
    }
  }
  // A section left set would add "game_extra" to later reports and break the exact key list of the
  // clean-exit test.
  recomp_post_mortem_set_game_section(nullptr);
  g_recomp_stack_top = 0;
  for (auto& slot : g_recomp_stack) slot = nullptr;
}

TEST(PostMortem, FatalRunGetsTheSectionAndACopy) {
  host_report_fatal("disk \"full\"\t\x01");
  Report r("atexit");
  host_report_fatal_reset_for_test();  // the tests after this one report a run without it
  EXPECT_EQ(r.doc["fatal"], "disk \"full\"\t\x01");
  int copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(r.dir.path())) {
    std::string name = e.path().filename().string();
    if (name.rfind("crash_report_", 0) == 0) {
      copies++;
      // The copy must match the report byte for byte, not just parse to the same values.
      EXPECT_EQ(host_test::ReadFile(e.path().string()), r.text);
    }
  }
  EXPECT_EQ(copies, 1);
}

// A report the disk cannot take whole (a file size limit, a rename the
// system refuses) leaves the report before as it was and says so; a link at
// the report's name is replaced by the report, and its target stays.
TEST(PostMortem, AReportIsPutInPlaceWholeOrNotAtAll) {
  const std::string kBefore = "{\"reason\": \"the run before\"}\n";
  const struct {
    const char* what;
    bool limit;
    const char* refused_step;  // of the fs fault hook
    const char* says;
  } cases[] = {
      {"a file size limit", true, nullptr,
       "cannot write last_run_report.json: File too large; the report before is kept"},
      {"a refused rename", false, "rename",
       "cannot write last_run_report.json: the write failed; the report before is kept"},
  };
  // Static because the hook is a lambda without captures, which can name a static local but not an
  // ordinary one.
  static const char* s_refused;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_test::TempDir dir;
    host_test::CwdGuard cwd;
    std::filesystem::current_path(dir.path());
    host_report_set_output_directory(dir.path().c_str());
    host_test::WriteFile(dir / "last_run_report.json", kBefore);
    s_refused = c.refused_step;
    // Set only after the earlier report has been written, so the fault meets the dump and not the
    // test's own setup. Returning true makes the named step fail.
    if (s_refused) platform_fs_set_fault_hook([](const char* op, const char*) { return strcmp(op, s_refused) == 0; });
    testing::internal::CaptureStderr();
    {
      // A null pointer means no limit. The inner block lifts the limit as soon as the dump
      // returns, before the captured output and the files are read.
      std::unique_ptr<ScopedFileSizeLimit> small(c.limit ? new ScopedFileSizeLimit(1024) : nullptr);
      recomp_post_mortem_dump("atexit", nullptr);
    }
    std::string err = testing::internal::GetCapturedStderr();
    platform_fs_set_fault_hook(nullptr);
    EXPECT_NE(err.find(std::string("[post_mortem] ") + c.says + "\n"), std::string::npos) << err;
    EXPECT_EQ(host_test::ReadFile(dir / "last_run_report.json"), kBefore);
    // A failed dump must not leave its temporary file behind either.
    EXPECT_FALSE(std::filesystem::exists(dir / "last_run_report.json.tmp"));
  }

  host_test::TempDir dir;
  host_test::CwdGuard cwd;
  std::filesystem::current_path(dir.path());
  host_report_set_output_directory(dir.path().c_str());
  host_test::WriteFile(dir / "mine.json", kBefore);
  // Writing through the link would change mine.json; renaming a finished file over the name
  // replaces the link itself.
  std::filesystem::create_symlink(dir / "mine.json", dir / "last_run_report.json");
  testing::internal::CaptureStderr();
  recomp_post_mortem_dump("atexit", nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("[post_mortem]"), std::string::npos) << err;
  EXPECT_EQ(host_test::ReadFile(dir / "mine.json"), kBefore);
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "last_run_report.json"));
  EXPECT_EQ(json::parse(host_test::ReadFile(dir / "last_run_report.json"))["reason"], "atexit");
}

// An address that is never mapped, hidden from the optimiser.
static volatile uintptr_t g_low_page = 0x10;

// Each fault kind reaches the handler with its access kind and address.
static void ReportFault(const PlatformCrashInfo* info) {
  fprintf(stderr, "signal=%d access=%d addr=%llx\n", info->signal, info->access,
          (unsigned long long)info->fault_addr);
}

TEST(CrashSignalsDeathTest, AccessKindsAndExitStatus) {
  // The threadsafe style starts the test program afresh for the child instead of going on from a
  // bare fork, which matters once the process has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A write to 0x10 is reported as access 1. ExitedWithCode accepts only a normal exit, so the
  // process must end with status 128 + 11 = 139 and not be killed by the signal.
  EXPECT_EXIT(
      {
        platform_crash_install(ReportFault);
        *reinterpret_cast<volatile int*>(g_low_page) = 1;
      },
      testing::ExitedWithCode(128 + SIGSEGV), "signal=11 access=1 addr=10");
  // A read, from 0x10 + 0x10 = 0x20, is reported as access 0.
  EXPECT_EXIT(
      {
        platform_crash_install(ReportFault);
        (void)*reinterpret_cast<volatile int*>(g_low_page + 0x10);
      },
      testing::ExitedWithCode(128 + SIGSEGV), "signal=11 access=0 addr=20");
  // Calling address 0x30 faults on the instruction fetch, reported as access 2 with the call
  // target as the address.
  EXPECT_EXIT(
      {
        platform_crash_install(ReportFault);
        reinterpret_cast<void (*)()>(g_low_page + 0x20)();
      },
      testing::ExitedWithCode(128 + SIGSEGV), "signal=11 access=2 addr=30");
  // abort() involves no memory access, so access is -1 and the address is left out of the match;
  // the status is 128 + 6 = 134.
  EXPECT_EXIT(
      {
        platform_crash_install(ReportFault);
        abort();
      },
      testing::ExitedWithCode(128 + SIGABRT), "signal=6 access=-1");
}
