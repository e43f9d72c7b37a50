// Tier dispatch entries and discovery rows over the bridge test ROM, and the
// capture setting, journal and manifest files.
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "runtime/core/frame/frame.h"
#include "runtime/core/frame/rtl_game.h"
#include "tests/runtime/core/bridge/bridge_fixture.h"
#include "runtime/core/bridge/interp_bridge_internal.h"
#include "platform/fs.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Lays down the frame a JSR would leave: the return address minus one, low byte first, because RTS
// adds one to what it pulls. For s_top 0x1FF0 and return_pc 0x9000, g_ram[0x1FF1] becomes 0xFF and
// g_ram[0x1FF2] becomes 0x8F. S itself is not touched, so the caller has to set it to s_top; the
// RTS then leaves it two higher.
void push_return(u16 s_top, u16 return_pc) {
  g_ram[s_top + 1] = (u8)(return_pc - 1);
  g_ram[s_top + 2] = (u8)((return_pc - 1) >> 8);
}

// A file that does not exist gives an empty vector, so the line counts asserted on the journal
// also catch one that was never written.
std::vector<std::string> read_lines(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Cleared before and after each test so that neither the shell's settings nor an earlier test's
// reach the capture. A variable that a new test sets has to be added here too.
const char* kEnv[] = {"VELMORA_TIER2",         "VELMORA_TIER2_CAPTURE", "VELMORA_TIER2_JOURNAL",
                      "VELMORA_TIER2_MANIFEST", "VELMORA_COVERAGE_DIR",  "VELMORA_WLOG_INTERP_TARGET"};

// Gives a test clean capture state and its own directory. The process id and test name keep
// parallel runs apart. It needs a running test, because current_test_info() is null outside one.
struct CaptureEnv {
  fs::path dir;
  CaptureEnv() {
    dir = fs::temp_directory_path() / ("tier2_" + std::to_string(getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A test that builds several of these in turn gets the same path each time, so whatever is
    // left under that name goes first.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* e : kEnv) unsetenv(e);
    tier2_capture_reset_for_test();
  }
  ~CaptureEnv() {
    tier2_capture_reset_for_test();
    for (const char* e : kEnv) unsetenv(e);
    fs::remove_all(dir);
  }
};

// The environment is built before the bridge fixture is set up and released after it is torn down,
// so the fixture never runs with stray capture variables or without the directory.
struct Tier2Test : BridgeTest {
  std::unique_ptr<CaptureEnv> env;
  void SetUp() override {
    env = std::make_unique<CaptureEnv>();
    BridgeTest::SetUp();
  }
  void TearDown() override {
    BridgeTest::TearDown();
    env.reset();
  }
  fs::path journal() const { return env->dir / "j.jsonl"; }
  // Turns capture on through the journal variable alone: VELMORA_TIER2 stays unset, and the two -1
  // arguments mean that neither the config nor the launch has a say.
  void capture_on() {
    setenv("VELMORA_TIER2_JOURNAL", journal().c_str(), 1);
    tier2_capture_configure(0, -1, -1);
    ASSERT_TRUE(tier2_capture_enabled());
  }
  // Runs the ROM's copy routine as a called subroutine from `site`. M, X, S and the return frame
  // are set afresh, so calls with the same site and m share one row, while another m makes a new
  // one. A balanced return ends with S at 0x1FF2.
  u32 run_copy_loop(u32 site, u8 m = 1) {
    g_cpu.m = m;
    g_cpu.x = 1;  // the routine leaves X 16-bit: start every call alike
    g_cpu.S = 0x1FF0;
    push_return(0x1FF0, 0x9000);
    return interp_tier_run_call(&g_cpu, addr(kRtCopyLoop), site);
  }
};

}  // namespace

TEST_F(Tier2Test, CaptureOffKeepsNoRowsButCountsTierHits) {
  // The hit counter is compared with its value at the start, so hits from earlier tests in the
  // same process do not matter.
  u32 hits = interp_tier_hit_count();
  EXPECT_EQ(run_copy_loop(0x008100), 0u);
  EXPECT_EQ(interp_tier_hit_count(), hits + 1);
  // With capture off, a discovery is refused with -1, and the lookup table is not even allocated.
  EXPECT_EQ(tier2_discover(1, 2, 0, 0, -1), -1);
  EXPECT_EQ(g_tier2_cov_count, 0u);
  EXPECT_EQ(g_tier2_lookup, nullptr);
  EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(Tier2Test, CompletedDispatchJournalsDiscoveryAndOneCompletedLine) {
  capture_on();
  EXPECT_EQ(run_copy_loop(0x008100), 0u);
  EXPECT_EQ(g_cpu.S, 0x1FF2);
  ASSERT_EQ(g_tier2_cov_count, 1u);
  const Tier2Row& r = g_tier2_cov[0];
  EXPECT_EQ(r.site, 0x008100u);
  EXPECT_EQ(r.target, addr(kRtCopyLoop));
  // A hit is pending from its discovery until the dispatch ends, then moves to the completed
  // count. The journal's two lines show both states: pending 1 first, then pending 0 with
  // completed 1.
  EXPECT_EQ(r.pending_hits, 0u);
  EXPECT_EQ(r.completed_hits, 1u);
  // The same key finds the same row. The count in memory goes to 2, but the journal gains no third
  // line, which keeps its size bound to the number of rows and not of hits.
  EXPECT_EQ(run_copy_loop(0x008100), 0u);
  EXPECT_EQ(g_tier2_cov[0].completed_hits, 2u);
  tier2_capture_flush();

  auto lines = read_lines(journal());
  ASSERT_EQ(lines.size(), 2u);  // discovery, then the first completed hit only
  json first = json::parse(lines[0]), second = json::parse(lines[1]);
  EXPECT_EQ(first["schema"], "velmora tier2 discovery v2");
  EXPECT_EQ(first["row"]["pending_hits"], 1);
  EXPECT_EQ(first["row"]["fallback_reason"], "exact_entry_unavailable");
  EXPECT_EQ(second["row"]["completed_hits"], 1);
  EXPECT_EQ(second["row"]["pending_hits"], 0);
  EXPECT_EQ(second["row"]["site_kind"], "indirect_dispatch");
  // Only the order of the sequence numbers is checked, not their values.
  EXPECT_LT(first["row"]["sequence"].get<u64>(), second["row"]["sequence"].get<u64>());
}

// Site and target are the same throughout. The two M widths give rows 0 and 1 through their entry
// flags, and the goto-gap kind gives row 2 with flags already in use.
TEST_F(Tier2Test, EntryFlagsAndKindsMakeSeparateRows) {
  capture_on();
  run_copy_loop(0x008100, 0);
  run_copy_loop(0x008100, 1);
  EXPECT_EQ(g_tier2_cov_count, 2u);
  EXPECT_NE(g_tier2_cov[0].entry_flags, g_tier2_cov[1].entry_flags);
  EXPECT_EQ(tier2_discover(0x008100, addr(kRtCopyLoop), g_tier2_cov[1].entry_flags, kTier2GotoGap, 0), 2);
  // Repeating the full key returns index 2 again, not 3: a lookup hit adds no row.
  EXPECT_EQ(tier2_discover(0x008100, addr(kRtCopyLoop), g_tier2_cov[1].entry_flags, kTier2GotoGap, 0), 2);
}

TEST_F(Tier2Test, RowTableIsCappedAndRefusalsCounted) {
  // A journal that cannot open keeps the test from writing 65,536 lines.
  setenv("VELMORA_TIER2_JOURNAL", (env->dir / "missing" / "j.jsonl").c_str(), 1);
  tier2_capture_configure(0, -1, -1);
  // Each i is a new site and so a new key, and rows are handed out in order, so the index returned
  // equals i until the table is full.
  for (u32 i = 0; i < kTier2MaxRows; i++) ASSERT_EQ(tier2_discover(i, 0x808000, 0, 0, 0), (i32)i);
  EXPECT_EQ(tier2_discover(kTier2MaxRows, 0x808000, 0, 0, 0), -1);
  EXPECT_EQ(g_tier2_cov_overflow, 1u);
  EXPECT_EQ(tier2_discover(5, 0x808000, 0, 0, 0), 5);  // existing keys still found
}

TEST_F(Tier2Test, WorkRamRoutineRewrittenBetweenHitsIsMarkedChanged) {
  capture_on();
  // LDA #$01 / RTS at $7E:2000.
  g_ram[0x2000] = 0xA9;
  g_ram[0x2001] = 0x01;
  g_ram[0x2002] = 0x60;
  // Each call needs its own stack frame, because the RTS of the one before has consumed it. The
  // entry 0x7E2000 is g_ram offset 0x2000.
  auto call = [&] {
    g_cpu.S = 0x1FF0;
    push_return(0x1FF0, 0x9000);
    return interp_tier_run_call(&g_cpu, 0x7E2000, 0x008200);
  };
  EXPECT_EQ(call(), 0u);
  ASSERT_EQ(g_ram_routine_count, 1u);
  EXPECT_EQ(g_ram_routines[0].changed, 0);
  // Unchanged bytes on a second hit raise the hit count without setting the mark.
  EXPECT_EQ(call(), 0u);
  EXPECT_EQ(g_ram_routines[0].changed, 0);
  EXPECT_EQ(g_ram_routines[0].hits, 2u);
  // Only the LDA operand changes. Entry address and instruction lengths stay the same, so the
  // comparison of the bytes is what must notice it.
  g_ram[0x2001] = 0x02;
  EXPECT_EQ(call(), 0u);
  EXPECT_EQ(g_ram_routines[0].changed, 1);
  // The stored hash has to describe the stored bytes, over the whole snapshot length and not just
  // the routine's three bytes.
  EXPECT_EQ(g_ram_routines[0].hash, tier2_fnv1a(g_ram_routines[0].bytes, kTier2RamSnapshotBytes));
}

TEST_F(Tier2Test, TailDispatchInsideABounceUnwindsWithoutRunning) {
  capture_on();
  // Stands in for a bounce already in progress, the condition under which a tail dispatch must
  // hand control back to its owner instead of interpreting the target.
  s_interp_bounce_owner_depth = 1;
  u64 steps = g_interp_bridge_steps;
  EXPECT_EQ(interp_tier_dispatch_tail(&g_cpu, addr(kRtCopyLoop), 0x008100, 0x1FF0, 2), kRecompStatusYieldUnwind);
  EXPECT_EQ(g_interp_bridge_steps, steps);
  // The copy routine's first output byte goes to $0200, so a zero there confirms, beside the
  // unchanged step count, that nothing ran.
  EXPECT_EQ(g_ram[0x200], 0);
  EXPECT_TRUE(interp_bridge_unwind_active());
  // The refused dispatch left an unwind active, so the runs are abandoned before the test ends.
  interp_bridge_abandon_runs();
}

TEST_F(Tier2Test, BalancedDispatchReturnsZeroWhenTheFrameBalances) {
  capture_on();
  g_cpu.S = 0x1FF0;
  push_return(0x1FF0, 0x9000);
  // The frame begins at 0x1FF0 and holds a two-byte return address, so it balances when S comes
  // back as 0x1FF0 + 2 = 0x1FF2. The zero result reports that.
  EXPECT_EQ(interp_tier_dispatch_balanced(&g_cpu, addr(kRtCopyLoop), 0x008300, 0x1FF0, 2, 0), 0u);
  EXPECT_EQ(g_cpu.S, 0x1FF2);
  // The routine's output, 1 to 8 at $0200 to $0207, shows that it ran to its end and did not
  // merely leave the stack level.
  for (int i = 0; i < 8; i++) EXPECT_EQ(g_ram[0x200 + i], i + 1);
  ASSERT_EQ(g_tier2_cov_count, 1u);
  EXPECT_EQ(g_tier2_cov[0].completed_hits, 1u);
}

// A probe run holds 32 colliding keys. The 33rd, k = 32 with target 0x400000, finds no slot and is
// counted as dropped instead of displacing another.
TEST(Tier2Costs, ThirtyThirdCollidingKeyIsDropped) {
  CaptureEnv env;
  setenv("VELMORA_TIER2", "1", 1);
  tier2_capture_configure(0, -1, -1);
  // Targets 0x20000 apart share one probe start.
  for (u32 k = 0; k < 33; k++) tier2_capture_instruction(k * 0x20000, 3, 0, 6);
  EXPECT_EQ(tier2_capture_dropped_costs(), 1u);
  tier2_capture_instruction(0, 3, 0, 6);  // an existing key still counts
  EXPECT_EQ(tier2_capture_dropped_costs(), 1u);
}

// Launch beats the environment, the environment beats the config, and the config beats a mod's
// selection. A journal path alone turns capture on, but an explicit "no" overrides it. How a
// journal path ranks against the config or a selection is not among the cases.
TEST(Tier2Setting, InputsDecideInOrder) {
  struct Case {
    // A null string leaves the variable unset, and -1 means that config or launch gives no answer.
    const char* tier2;
    const char* journal;
    int config;
    int launch;
    bool selection;
    u8 on;
    const char* source;
  } cases[] = {
      {nullptr, nullptr, -1, -1, false, 0, "default"},
      {nullptr, nullptr, -1, -1, true, 1, "mod"},
      {nullptr, nullptr, 0, -1, true, 0, "config"},
      {"YES", nullptr, 0, -1, false, 1, "environment"},
      {"off", nullptr, 1, -1, false, 0, "environment"},
      {"maybe", nullptr, 1, -1, false, 1, "config"},
      {"waytoolong", nullptr, -1, -1, false, 0, "default"},
      {"YES", nullptr, -1, 0, false, 0, "launch"},
      {nullptr, "0", -1, -1, false, 0, "default"},
      {nullptr, "out.jsonl", -1, -1, false, 1, "journal environment"},
      {"no", "out.jsonl", -1, -1, false, 0, "environment"},
  };
  // Each case gets a new CaptureEnv, so no variable or selection carries over from the one before.
  for (const Case& c : cases) {
    CaptureEnv env;
    if (c.tier2) setenv("VELMORA_TIER2", c.tier2, 1);
    if (c.journal) setenv("VELMORA_TIER2_JOURNAL", c.journal, 1);
    tier2_capture_set_selection(c.selection);
    ::testing::internal::CaptureStderr();
    tier2_capture_configure(0, c.config, c.launch);
    std::string err = ::testing::internal::GetCapturedStderr();
    SCOPED_TRACE(std::string(c.tier2 ? c.tier2 : "-") + " / " + (c.journal ? c.journal : "-"));
    EXPECT_EQ(tier2_capture_enabled(), c.on);
    EXPECT_STREQ(tier2_capture_setting_source(), c.source);
    // An unreadable value falls through to the next input: "maybe" leaves the config's 1 in force.
    // "waytoolong" is passed over as well, but without the message, so "maybe" is the one case
    // that expects it.
    if (c.tier2 && !strcmp(c.tier2, "maybe"))
      EXPECT_NE(err.find("[coverage] invalid boolean 'maybe'; override ignored"), std::string::npos);
    else
      EXPECT_EQ(err.find("invalid boolean"), std::string::npos);
  }
}

namespace {

// Reads in binary so that two exports can be compared byte for byte. A missing file reads as an
// empty string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Puts a link to s_victim at the manifest's temporary name just before the
// checkpoint's rename, as a program sharing the folder could.
std::string s_manifest_path, s_victim;
bool plant_link_before_rename(const char* op, const char* path) {
  // The hook sees other file operations and paths too, so it acts only on the rename that involves
  // the manifest.
  if (strcmp(op, "rename") == 0 && s_manifest_path == path) {
    const std::string fresh = s_manifest_path + ".planted";
    unlink(fresh.c_str());
    // symlink() fails when the name is taken, and the checkpoint's temporary file already exists.
    // The link is therefore made under a spare name and renamed over it, which replaces the file
    // in one step.
    if (symlink(s_victim.c_str(), fresh.c_str()) == 0) rename(fresh.c_str(), (s_manifest_path + ".tmp").c_str());
  }
  return false;
}

}  // namespace

// A checkpoint puts only the file it wrote in place: a link planted at its
// temporary name before the rename is never published (the previous
// manifest stays, the file the link leads to keeps its bytes, and the next
// checkpoint goes through), and a FIFO at the manifest's name is refused
// with its kind and left as it is.
TEST_F(Tier2Test, ACheckpointPutsOnlyItsOwnFileInPlace) {
  const fs::path manifest = env->dir / "m.json";
  setenv("VELMORA_TIER2_MANIFEST", manifest.c_str(), 1);
  setenv("VELMORA_TIER2", "on", 1);
  tier2_capture_configure(0, -1, -1);
  tier2_capture_set_identity("ab", "main", "p", "LoROM");
  run_copy_loop(0x008100);
  Tier2CoverageWriteManifest(manifest.c_str(), "t");
  const std::string before = read_all(manifest);
  ASSERT_TRUE(json::accept(before));

  s_manifest_path = manifest.string();
  s_victim = (env->dir / "victim.txt").string();
  std::ofstream(s_victim) << "keep me";
  // A new site makes the next export differ from `before`. Without it, a retained manifest could
  // not be told from a rewritten one.
  run_copy_loop(0x008300);
  platform_fs_set_fault_hook(plant_link_before_rename);
  ::testing::internal::CaptureStderr();
  Tier2CoverageWriteManifest(manifest.c_str(), "t");
  std::string err = ::testing::internal::GetCapturedStderr();
  // Removed before the next checkpoint, which has to succeed without interference.
  platform_fs_set_fault_hook(nullptr);
  EXPECT_FALSE(fs::is_symlink(manifest));
  EXPECT_EQ(read_all(manifest), before);
  EXPECT_EQ(read_all(s_victim), "keep me");
  EXPECT_NE(err.find("checkpoint failed; previous export retained"), std::string::npos) << err;
  ::testing::internal::CaptureStderr();
  Tier2CoverageWriteManifest(manifest.c_str(), "t");
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::is_symlink(manifest));
  const std::string after = read_all(manifest);
  EXPECT_NE(after, before);
  EXPECT_TRUE(json::accept(after));

  fs::remove(manifest);
  // Opening a FIFO for writing normally blocks until a reader appears, and there is none here, so
  // a checkpoint that simply opened the name would hang the test.
  ASSERT_EQ(mkfifo(manifest.c_str(), 0600), 0);
  ::testing::internal::CaptureStderr();
  Tier2CoverageWriteManifest(manifest.c_str(), "t");
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[coverage] cannot write checkpoint: " + manifest.string() + ": it is a pipe (FIFO)"),
            std::string::npos)
      << err;
  EXPECT_TRUE(fs::is_fifo(manifest));
}

TEST(Tier2Paths, JournalNameFollowsTheManifestAndTitleIsSanitised) {
  CaptureEnv env;
  setenv("VELMORA_TIER2", "1", 1);
  setenv("VELMORA_TIER2_MANIFEST", (env.dir / "x.json").c_str(), 1);
  tier2_capture_configure(0, -1, -1);
  // A .json ending is replaced by .jsonl; a name with another ending keeps it and gets .jsonl
  // added, as x.dat does below.
  EXPECT_EQ(std::string(tier2_capture_journal_path("t")), (env.dir / "x.jsonl").string());
  tier2_capture_reset_for_test();
  setenv("VELMORA_TIER2", "1", 1);
  setenv("VELMORA_TIER2_MANIFEST", (env.dir / "x.dat").c_str(), 1);
  // No configure call follows the reset: asking for the path has to be enough to take up the
  // variables.
  EXPECT_EQ(std::string(tier2_capture_journal_path("t")), (env.dir / "x.dat.jsonl").string());

  // Default location: <coverage dir>/<title>/<capture id>.json, title from the game.
  tier2_capture_reset_for_test();
  unsetenv("VELMORA_TIER2_MANIFEST");
  setenv("VELMORA_TIER2", "1", 1);
  setenv("VELMORA_COVERAGE_DIR", env.dir.c_str(), 1);
  RtlGameInfo info{};
  info.id = "Foo Bar!";
  RtlRegisterGame(&info);
  fs::path manifest = tier2_capture_manifest_path("Foo Bar!");
  // The space and the exclamation mark each become an underscore. Asking for the path also creates
  // the directory.
  EXPECT_EQ(manifest.parent_path(), env.dir / "Foo_Bar_");
  EXPECT_TRUE(fs::is_directory(env.dir / "Foo_Bar_"));
  // rfind from position 0 is a prefix test: the sanitised title, then one more underscore before
  // the rest of the name.
  EXPECT_EQ(manifest.filename().string().rfind("Foo_Bar__", 0), 0u);
  EXPECT_EQ(manifest.extension(), ".json");
  RtlRegisterGame(nullptr);
}

TEST_F(Tier2Test, ManifestAndJournalStayValidJsonForHostileTexts) {
  fs::path manifest = env->dir / "m.json";
  setenv("VELMORA_TIER2_MANIFEST", manifest.c_str(), 1);
  setenv("VELMORA_TIER2", "on", 1);
  tier2_capture_configure(0, -1, -1);
  tier2_capture_set_entry_probe([](u32, u8) -> const char* { return "no \"entry\" \\ here\n\x01"; });
  tier2_capture_set_identity("ab\"cd", "mod\\ule", "prog\x02", "LoROM\"");
  // Holds a quote, a backslash, a control byte, a valid two-byte UTF-8 letter, a byte that is
  // never valid in UTF-8 and a lead byte cut off by the end. The export keeps the letter and turns
  // each of the others into an underscore.
  static const char kTitle[] = "Ti\"tle\\\x01 \xC3\xA9 \xFF\xC3";
  RtlGameInfo info{};
  info.id = kTitle;
  RtlRegisterGame(&info);
  g_ram[0x2000] = 0x60;  // RTS in work RAM
  run_copy_loop(0x008100);
  g_cpu.S = 0x1FF0;
  push_return(0x1FF0, 0x9000);
  interp_tier_run_call(&g_cpu, 0x7E2000, 0x008200);

  Tier2CoverageWriteDefaultManifest(kTitle);
  std::ifstream in(manifest);
  json m = json::parse(in);
  EXPECT_EQ(m["schema"], "velmora tier2 coverage v2");
  EXPECT_EQ(m["rom_title"], "Ti_tle__ \xC3\xA9 __");
  EXPECT_EQ(m["identity"]["rom_sha256"], "ab_cd");
  EXPECT_EQ(m["identity"]["mapper"], "LoROM_");
  EXPECT_EQ(m["distinct_sites"], 2);
  ASSERT_EQ(m["discoveries"].size(), 2u);
  EXPECT_EQ(m["discoveries"][0]["fallback_reason"], "no _entry_ _ here__");
  ASSERT_EQ(m["ram_routines"].size(), 1u);
  EXPECT_EQ(m["ram_routines"][0]["entry_pc24"], "0x7E2000");
  EXPECT_EQ(m["ram_routines"][0]["bytes"].get<std::string>().substr(0, 2), "60");
  EXPECT_GT(m["costs"].size(), 0u);
  EXPECT_EQ(m["checkpoint_complete"], true);

  tier2_capture_flush();
  auto lines = read_lines(env->dir / "m.jsonl");
  ASSERT_EQ(lines.size(), 4u);  // two rows: discovery + completed each
  for (const auto& l : lines) EXPECT_TRUE(json::accept(l)) << l;

  // A checkpoint that cannot be written keeps the previous file.
  std::ifstream first(manifest);
  std::string before((std::istreambuf_iterator<char>(first)), {});
  // A directory at the temporary name makes the checkpoint's file impossible to create, and the
  // run from a new site ensures that a successful write would have shown.
  fs::create_directory(manifest.string() + ".tmp");
  run_copy_loop(0x008300);
  ::testing::internal::CaptureStderr();
  Tier2CoverageWriteDefaultManifest(kTitle);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("checkpoint failed; previous export retained"),
            std::string::npos);
  std::ifstream again(manifest);
  std::string after((std::istreambuf_iterator<char>(again)), {});
  EXPECT_EQ(after, before);
  // `info` is local to this test, so the registration is withdrawn before it goes out of scope.
  RtlRegisterGame(nullptr);
}
