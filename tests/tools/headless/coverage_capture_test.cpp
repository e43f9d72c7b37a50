// Coverage capture over an interpreted game: every routine the interpreter
// meets without a recompiled entry is journaled, and the manifest lists them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

#include "runtime/core/frame/frame.h"
#include "runtime/core/bridge/tier2.h"
#include "runtime/core/frame/machine.h"
#include "tools/headless/headless_game.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
// Reads the journal as one JSON value per line. A malformed line fails the test but is left out of
// the result, since json::parse would throw on it. A file that can't be opened gives an empty
// vector.
std::vector<json> journal_lines(const fs::path& p) {
  std::vector<json> out;
  std::ifstream in(p);
  for (std::string l; std::getline(in, l);) {
    EXPECT_TRUE(json::accept(l)) << l;
    if (json::accept(l)) out.push_back(json::parse(l));
  }
  return out;
}

// Boots bench_game.sfc with capture on and runs a few frames.
void run_game(const fs::path& manifest) {
  tier2_capture_reset_for_test();
  // The environment is process-wide and is set before the boot; the check after the boot shows
  // that capture is on by then.
  setenv("VELMORA_TIER2", "1", 1);
  setenv("VELMORA_TIER2_MANIFEST", manifest.c_str(), 1);
  std::string error;
  ASSERT_TRUE(headless_boot_file((std::string(VELMORA_TEST_ROM_DIR) + "/bench_game.sfc").c_str(), &error)) << error;
  ASSERT_TRUE(tier2_capture_enabled());
  tier2_capture_set_identity("0123abcd", "main", "", "LoROM");
  for (int i = 0; i < 10; i++) RtlRunFrame(0);
  Tier2CoverageWriteDefaultManifest(rtl_game_title());
  tier2_capture_close();
  rtl_machine_destroy();
}
}  // namespace

TEST(CoverageCapture, InterpretedRunWritesJournalAndManifestAndAppendsNextRun) {
  // The process id keeps test processes running side by side apart. Leftovers are removed because
  // runs append to the journal, so old lines would count as the first run's.
  fs::path dir = fs::temp_directory_path() / ("coverage_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Only the .json path is handed to the capture; the journal is expected beside it under the same
  // stem, as .jsonl.
  fs::path manifest = dir / "cov.json", journal = dir / "cov.jsonl";

  run_game(manifest);
  auto first = journal_lines(journal);
  ASSERT_FALSE(first.empty());
  // A set, so a target named by several journal lines counts once, and the manifest must have as
  // many rows as there are distinct targets.
  std::set<std::string> targets;
  for (const json& l : first) {
    EXPECT_EQ(l["schema"], "velmora tier2 discovery v2");
    targets.insert(l["row"]["target_pc24"].get<std::string>());
  }
  std::ifstream in(manifest);
  json m = json::parse(in);
  EXPECT_EQ(m["checkpoint_complete"], true);
  EXPECT_EQ(m["identity"]["rom_sha256"], "0123abcd");
  ASSERT_EQ(m["discoveries"].size(), targets.size());
  for (const json& row : m["discoveries"]) {
    EXPECT_TRUE(targets.count(row["target_pc24"].get<std::string>()));
    EXPECT_EQ(row["site_kind"], "call_gap");
    EXPECT_GE(row["observed_hits"].get<int>(), 1);
  }
  EXPECT_GT(m["costs"].size(), 0u);

  // The second run keeps the first run's lines and adds its own, with another capture id.
  run_game(manifest);
  auto both = journal_lines(journal);
  // Both runs play the same ROM for ten frames, so the second must add exactly as many lines: 12
  // would become 24.
  ASSERT_EQ(both.size(), 2 * first.size());
  for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(both[i], first[i]);
  EXPECT_NE(both.back()["capture_id"], first.back()["capture_id"]);

  tier2_capture_reset_for_test();
  unsetenv("VELMORA_TIER2");
  unsetenv("VELMORA_TIER2_MANIFEST");
  fs::remove_all(dir);
}
