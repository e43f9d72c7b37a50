// Mod sets: the texts a fixture catalog describes itself with, the host's
// allow-list, package digests, the check of a peer's set and its adoption.
#include <gtest/gtest.h>

#include <cstring>

#include "mods/launcher_mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/mod_set.h"
#include "mods_test_util.h"
#include "runtime/core/bridge/tier2.h"

using namespace Velmora;
using mods_test::feature;
using mods_test::read_text;
using mods_test::ScratchDir;
using mods_test::write_text;
namespace fs = std::filesystem;

namespace {

// Does nothing, because the tests need the plugin names to be registered and not their work.
void plugin_entry() {}

// The fixture catalog copied into a scratch folder, its plugins registered, the runtime started on it.
struct ModSetFixture {
  // Must stay declared before mods, whose initial value is built from dir.path; members are
  // initialized in order of declaration.
  ScratchDir dir{"modset"};
  fs::path mods = dir.path / "mods";
  // Tests may change the installed packages and the saved state freely, since they work on a copy.
  // Only modset.hud is registered as a presentation plugin. The other three are activation
  // plugins, and a feature that uses one of them cannot pass as purely cosmetic. Capture and
  // allow-list settings belong to the process, so they are reset before the runtime starts.
  ModSetFixture() {
    fs::copy(mods_test::fixture("trees/modset"), mods, fs::copy_options::recursive);
    snes_mod_register_activation_plugin("modset.rules", plugin_entry);
    snes_mod_register_activation_plugin("modset.extra", plugin_entry);
    snes_mod_register_activation_plugin("modset.rival", plugin_entry);
    snes_mod_register_presentation_plugin("modset.hud", plugin_entry);
    tier2_capture_configure(0, -1, -1);
    snes_mod_runtime_set_cosmetic_allow_c(nullptr);
    EXPECT_EQ(snes_mod_runtime_initialize_c(mods.c_str(), mods_test::kFixtureGameId, mods_test::kFixtureRomSha256), 1)
        << snes_mod_runtime_last_error_c();
  }
  // Clears the allow-list so that a test's entries do not reach the next one.
  ~ModSetFixture() { snes_mod_runtime_set_cosmetic_allow_c(nullptr); }
};

// Calls fn twice: once without a buffer to learn the length, then with one extra byte for the
// terminator. For "(none)\n" that is 7, then a buffer of 8, cut back to 7. Since fn runs twice,
// whatever it logs is logged twice as well, which matters to tests that capture stderr.
std::string text_of(u32 (*fn)(char*, u32)) {
  u32 length = fn(nullptr, 0);
  std::string out(length + 1, '\0');
  EXPECT_EQ(fn(out.data(), (u32)out.size()), length);
  out.resize(length);
  return out;
}

// The returned count is taken as the number of rows filled in, so it must not exceed capacity;
// otherwise the loop would read past the vector.
std::string rows_text(int (*fn)(ModSetRow*, int), int capacity) {
  std::vector<ModSetRow> rows((size_t)capacity);
  int n = fn(rows.data(), capacity);
  std::string out;
  for (int i = 0; i < n; i++)
    out += std::string(rows[i].package_id) + " | " + rows[i].version + " | " + rows[i].name + " | " + rows[i].features +
           "\n";
  return out;
}

// The buffer holds 64 hexadecimal digits and the terminator. A package that is not found gives an
// empty string, which tests compare against directly.
std::string digest_of(const char* id, const char* version) {
  char buf[65];
  if (!snes_mod_runtime_package_digest_c(id, version, buf, sizeof(buf))) return "";
  return buf;
}

// msg is not initialized here and is read whatever the result, so these tests also depend on the
// call ending it properly on success, when the text is empty.
std::pair<int, std::string> check(const char* host) {
  char msg[256];
  int r = snes_mod_runtime_check_set_c(host, msg, sizeof(msg));
  return {r, msg};
}

// Has the same form as check, but the call changes the local selection to match the host.
std::pair<int, std::string> adopt(const char* host) {
  char msg[256];
  int r = snes_mod_runtime_adopt_set_c(host, msg, sizeof(msg));
  return {r, msg};
}

// On a difference the actual text is written to the working directory under the golden file's name
// plus .actual, ready to be compared or copied over.
void expect_golden(const std::string& actual, const std::string& name) {
  std::string golden = read_text(mods_test::fixture(name));
  if (actual != golden) write_text(fs::current_path() / (fs::path(name).filename().string() + ".actual"), actual);
  EXPECT_EQ(actual, golden) << "actual text written to " << fs::path(name).filename().string() << ".actual";
}

}  // namespace

TEST(ModSet, FixtureCatalogTextsAreGolden) {
  ModSetFixture fx;
  std::string out;
  // Sections are appended in the order the calls are made, and later ones depend on the allow-list
  // set in between, so moving a call changes the golden text.
  auto section = [&](const std::string& title, const std::string& body) { out += "== " + title + "\n" + body; };
  testing::internal::CaptureStderr();
  section("effective set, nothing allowed", text_of(snes_mod_runtime_effective_set_c));
  section("stderr", testing::internal::GetCapturedStderr());
  section("exempted packages", text_of(snes_mod_runtime_exempted_packages_c));
  section("unapproved cosmetics", text_of(snes_mod_runtime_unapproved_cosmetics_c));

  std::string hud_digest = digest_of("look.hud", "1.0.0");
  ASSERT_EQ(hud_digest.size(), 64u);
  testing::internal::CaptureStderr();
  // The first entry pins look.hud to its digest, the other two name only a version. look.files and
  // look.fake are listed as well, to show what becomes of them when they are allowed.
  snes_mod_runtime_set_cosmetic_allow_c(("look.hud@1.0.0#" + hud_digest + ";look.files@1.0.0;look.fake@1.0.0").c_str());
  std::string allow_log = testing::internal::GetCapturedStderr();
  EXPECT_NE(allow_log.find("mods: cosmetic allowlist = look.hud@1.0.0#"), std::string::npos);
  testing::internal::CaptureStderr();
  std::string effective = text_of(snes_mod_runtime_effective_set_c);
  testing::internal::GetCapturedStderr();
  section("effective set, cosmetics allowed", effective);
  std::string exempted = text_of(snes_mod_runtime_exempted_packages_c);
  EXPECT_NE(exempted.find(hud_digest), std::string::npos);
  // Replaces each occurrence of the digest with a fixed word, so the golden file does not depend
  // on the 64 digits. The search resumes at the replaced spot and ends because the replacement
  // cannot contain the digest.
  for (size_t at = 0; (at = exempted.find(hud_digest, at)) != std::string::npos;) exempted.replace(at, 64, "<digest>");
  section("exempted packages", exempted);
  section("unapproved cosmetics", text_of(snes_mod_runtime_unapproved_cosmetics_c));
  section("plan rows", rows_text(snes_mod_runtime_plan_rows_c, 8));
  // With room for a single row the call must fill that one and stop, although the catalog may have
  // more to give.
  section("plan rows, room for one", rows_text(snes_mod_runtime_plan_rows_c, 1));
  section("installed rows", rows_text(snes_mod_runtime_installed_rows_c, 16));
  testing::internal::CaptureStderr();
  snes_mod_runtime_set_cosmetic_allow_c(nullptr);
  section("allow-list emptied", testing::internal::GetCapturedStderr());
  expect_golden(out, "trees/modset.texts.golden.txt");
}

TEST(ModSet, AllowListEntries) {
  ModSetFixture fx;
  std::string digest = digest_of("look.hud", "1.0.0");
  ASSERT_EQ(digest.size(), 64u);
  std::string upper = digest;
  // Upper-case digits go into the entry with extra blanks below, which must still match.
  for (char& c : upper) c = (char)toupper(c);
  std::string wrong = digest;
  // Changes one digit to a different one: a 0 becomes 1, anything else becomes 0. The result has
  // the right length and form but never equals the real digest.
  wrong[5] = wrong[5] == '0' ? '1' : '0';
  struct Case {
    std::string allow;
    bool exempt;
  };
  // One matching entry is enough: a wrong digest does no harm beside the right one or beside an
  // entry without a digest. Alone, a wrong or shortened digest exempts nothing, and neither does
  // another version or an id without a version.
  const Case cases[] = {
      {"", false},
      {"look.hud@1.0.0", true},
      {" \t look.hud@1.0.0 # " + upper + " ;", true},
      {"look.hud@1.0.0#" + digest + "; look.hud@1.0.0#" + wrong, true},
      {"look.hud@1.0.0#" + wrong, false},
      {"look.hud@1.0.0#" + wrong + ";look.hud@1.0.0", true},
      {"look.hud@1.0.0#abc", false},
      {"look.hud@1.0.1", false},
      {"look.hud", false},
      {";;", false},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    snes_mod_runtime_set_cosmetic_allow_c(c.allow.c_str());
    std::string effective = text_of(snes_mod_runtime_effective_set_c);
    testing::internal::GetCapturedStderr();
    // The two texts must agree. An exempted look.hud is missing from the effective set and stands
    // at the very start of the exempted list, hence position 0; otherwise it is in the effective
    // set and not in that list.
    EXPECT_EQ(effective.find("look.hud@1.0.0/hud") == std::string::npos, c.exempt) << c.allow;
    EXPECT_EQ(text_of(snes_mod_runtime_exempted_packages_c).find("look.hud@1.0.0#"), c.exempt ? 0u : std::string::npos)
        << c.allow;
  }
  // The text of the last case is still set. It is returned as given, 2 characters long, even
  // though it contains no usable entry.
  char buf[8];
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow_c(buf, sizeof(buf)), 2u);
  EXPECT_STREQ(buf, ";;");

  // A change is logged once; setting the same text again is silent.
  testing::internal::CaptureStderr();
  snes_mod_runtime_set_cosmetic_allow_c("look.hud@1.0.0");
  snes_mod_runtime_set_cosmetic_allow_c("look.hud@1.0.0");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: cosmetic allowlist = look.hud@1.0.0\n");

  // A restart of the runtime starts with an empty allow-list.
  ASSERT_EQ(snes_mod_runtime_initialize_c(fx.mods.c_str(), mods_test::kFixtureGameId, mods_test::kFixtureRomSha256), 1);
  EXPECT_EQ(snes_mod_runtime_get_cosmetic_allow_c(nullptr, 0), 0u);
}

TEST(ModSet, ClaimRefusalsAreLoggedEachTime) {
  ModSetFixture fx;
  // Both packages are on the allow-list, so what keeps them in the effective set is the refused
  // claim and not a missing entry. look.files ships additional files, and look.fake uses a plugin
  // that is not registered as presentation. The second round shows that the messages are not held
  // back after the first time.
  snes_mod_runtime_set_cosmetic_allow_c("look.files@1.0.0;look.fake@1.0.0");
  for (int round = 0; round < 2; round++) {
    testing::internal::CaptureStderr();
    std::string effective = text_of(snes_mod_runtime_effective_set_c);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(effective.find("look.files@1.0.0/skin\n"), std::string::npos);
    EXPECT_NE(effective.find("look.fake@1.0.0/fx\n"), std::string::npos);
    EXPECT_NE(log.find("mods: look.files claims presentation_only but ships files beyond its manifest -- the claim is "
                       "refused\n"),
              std::string::npos);
    EXPECT_NE(log.find("mods: look.fake/fx claims presentation_only, but this build does not classify plugin "
                       "'modset.rival' as presentation -- the claim is refused and the feature is treated as "
                       "simulation-affecting\n"),
              std::string::npos);
  }
}

TEST(ModSet, TextOutputsAndDigests) {
  ModSetFixture fx;
  testing::internal::CaptureStderr();
  std::string whole = text_of(snes_mod_runtime_effective_set_c);
  char small[10];
  // The return value is the full length even when the text is cut. Of the 10 bytes, 9 hold text
  // and the last one the terminator.
  EXPECT_EQ(snes_mod_runtime_effective_set_c(small, sizeof(small)), whole.size());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string(small), whole.substr(0, 9));

  // Starts with a visible character so the check after the failed call proves that the buffer was
  // emptied.
  char digest[65] = "x";
  EXPECT_EQ(snes_mod_runtime_package_digest_c("look.hud", "1.0.0", digest, 64), 0);  // no room for the terminator
  EXPECT_STREQ(digest, "");
  // Without a buffer the call only answers whether the package has a digest.
  EXPECT_EQ(snes_mod_runtime_package_digest_c("look.hud", "1.0.0", nullptr, 0), 1);
  EXPECT_EQ(snes_mod_runtime_package_digest_c(nullptr, "1.0.0", digest, 65), 0);
  // An empty version selects the newest installed one, here 1.1.0 and not 1.0.0.
  EXPECT_EQ(snes_mod_runtime_package_digest_c("alpha.sim", "", digest, 65), 1);
  EXPECT_EQ(digest, digest_of("alpha.sim", "1.1.0"));
  EXPECT_NE(digest_of("alpha.sim", "1.1.0"), digest_of("alpha.sim", "1.0.0"));

  // A version asked for before it exists is found once it is installed.
  EXPECT_EQ(digest_of("look.hud", "2.0.0"), "");
  // The copy brings along a manifest that still says 1.0.0, so its version is rewritten to match
  // the new folder. The replaced text is 5 characters long, the same as the new one.
  fs::copy(fx.mods / "packages/look.hud/1.0.0", fx.mods / "packages/look.hud/2.0.0");
  std::string manifest = read_text(fx.mods / "packages/look.hud/2.0.0/manifest.toml");
  manifest.replace(manifest.find("1.0.0"), 5, "2.0.0");
  fs::remove(fx.mods / "packages/look.hud/2.0.0/manifest.toml");
  write_text(fx.mods / "packages/look.hud/2.0.0/manifest.toml", manifest);
  // The catalog was read before the new folder existed, so it is scanned again here.
  ASSERT_TRUE(scan(state()));
  EXPECT_EQ(digest_of("look.hud", "2.0.0").size(), 64u);

  // A selection naming a version that is not installed: the walk falls back
  // to the newest installed one, the lines carry the selection's version.
  state().selections["alpha.sim"].version = "9.0.0";
  testing::internal::CaptureStderr();
  std::string effective = text_of(snes_mod_runtime_effective_set_c);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(effective.find("alpha.sim@9.0.0/rules"), std::string::npos) << effective;
  EXPECT_EQ(effective.find("alpha.sim@1.1.0/"), std::string::npos) << effective;
  // The lobby's plan row names the same version as the line.
  const std::string plan = rows_text(snes_mod_runtime_plan_rows_c, 8);
  EXPECT_NE(plan.find("alpha.sim | 9.0.0 | "), std::string::npos) << plan;
  EXPECT_EQ(plan.find("alpha.sim | 1.1.0 | "), std::string::npos) << plan;
  // The list of unapproved cosmetics follows the same rule and names the selected version,
  // installed or not.
  state().selections["look.hud"].version = "7.0.0";
  EXPECT_NE(text_of(snes_mod_runtime_unapproved_cosmetics_c).find("look.hud@7.0.0/"), std::string::npos);

  // Starting with null arguments leaves the runtime without a catalog. The outputs must then be
  // empty, with "(none)" for the effective set, and the digest asked for earlier must no longer be
  // found.
  snes_mod_runtime_initialize_c(nullptr, nullptr, nullptr);
  EXPECT_EQ(text_of(snes_mod_runtime_effective_set_c), "(none)\n");
  EXPECT_EQ(text_of(snes_mod_runtime_exempted_packages_c), "");
  EXPECT_EQ(text_of(snes_mod_runtime_unapproved_cosmetics_c), "");
  EXPECT_EQ(snes_mod_runtime_package_digest_c("look.hud", "1.0.0", digest, 65), 0);
  ModSetRow row;
  EXPECT_EQ(snes_mod_runtime_plan_rows_c(&row, 1), 0);
}

TEST(ModSet, NoSelectionGivesEmptyTexts) {
  // The runtime starts on an empty folder, so there are no packages and no saved state. The
  // effective set is then the line "(none)" and not an empty text, and a host that sends the same
  // line is in agreement.
  ScratchDir dir("modset-empty");
  ASSERT_EQ(snes_mod_runtime_initialize_c(dir.path.c_str(), mods_test::kFixtureGameId, mods_test::kFixtureRomSha256), 1);
  EXPECT_EQ(text_of(snes_mod_runtime_effective_set_c), "(none)\n");
  EXPECT_EQ(text_of(snes_mod_runtime_exempted_packages_c), "");
  EXPECT_EQ(text_of(snes_mod_runtime_unapproved_cosmetics_c), "");
  EXPECT_EQ(check("(none)\n"), std::make_pair(0, std::string()));
  ModSetRow rows[2];
  EXPECT_EQ(snes_mod_runtime_installed_rows_c(rows, 2), 0);
}

TEST(ModSet, CheckGivesEachResult) {
  ModSetFixture fx;
  // Stays open until the end of the test because each check may log, and that output is not part
  // of what is tested.
  testing::internal::CaptureStderr();
  std::string local = text_of(snes_mod_runtime_effective_set_c);
  const std::string rules = "alpha.sim@1.1.0/rules";
  struct Case {
    const char* what;
    std::string host;
    int result;
    std::string message;
  };
  // Result 1 means a missing package, 2 a missing version, and 3 a feature, option, value or
  // selection that does not fit. Problems with a named item get their own message, and the general
  // one is left for sets that could be matched but differ. The missing package is found even
  // though the full local set follows it, and the malformed lines count as a difference although
  // the local set comes after them.
  const Case cases[] = {
      {"same", local, 0, ""},
      {"none", "(none)\n\n", 3, "your selection differs; match the host's"},
      {"missing package", "zzz.missing@1.0.0/x\n" + local, 1, "missing mod: zzz.missing"},
      {"missing version", "alpha.sim@9.0.0/rules\n", 2, "alpha.sim needs version 9.0.0"},
      {"missing feature", "alpha.sim@1.1.0/nothing\n", 3, "alpha.sim has no feature nothing"},
      {"missing option", rules + " turbo=1\n", 3, "alpha.sim has no option turbo"},
      {"out of range", rules + " speed=7\n", 3, "speed=7 not available here"},
      {"boolean case", rules + " hard=True\n", 3, "hard=True not available here"},
      {"unknown choice", rules + " mode=calm\n", 3, "mode=calm not available here"},
      {"bare token", rules + " speed\n", 3, "your selection differs; match the host's"},
      {"lines without a feature", "junk\nno@slash\n" + local, 3, "your selection differs; match the host's"},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.host.c_str()), std::make_pair(c.result, c.message)) << c.what;
  EXPECT_EQ(check(nullptr), std::make_pair(3, std::string("no set supplied")));
  // Room for 7 characters and the terminator: the message "missing mod: zzz.missing" is cut after
  // its first word, and the result stays 1.
  char cut[8];
  EXPECT_EQ(snes_mod_runtime_check_set_c("zzz.missing@1/x", cut, sizeof(cut)), 1);
  EXPECT_STREQ(cut, "missing");
  testing::internal::GetCapturedStderr();
}

TEST(ModSet, LocalSetAtTheSizeLimit) {
  ScratchDir dir("modset-big");
  // Each line "big.pack@1.0.0/f0000\n" is 21 bytes: 194 of them and a last one of 21 or 22.
  for (int last = 21; last <= 22; last++) {
    // 194 lines of 21 bytes make 4074. A last line of 21 gives 4095, which can still be compared;
    // one of 22 gives 4096, which is refused with result 4 by both check and adopt.
    std::string body;
    for (int i = 0; i < 194; i++) {
      char id[8];
      std::snprintf(id, sizeof(id), "f%04d", i);
      body += feature(id, true);
    }
    body += feature(last == 21 ? "g0000" : "g00000", true);
    // Removes the package of the previous round, so that the new one is installed into an empty
    // place and the size is exact.
    fs::remove_all(dir.path / "packages");
    mods_test::install(dir.path, "big.pack", "1.0.0", body);
    ASSERT_EQ(snes_mod_runtime_initialize_c(dir.path.c_str(), mods_test::kFixtureGameId, mods_test::kFixtureRomSha256), 1);
    std::string local = text_of(snes_mod_runtime_effective_set_c);
    // Guards the arithmetic: if the line format or the set of enabled features changes, the test
    // stops here before it reports a misleading result about the limit.
    ASSERT_EQ(local.size(), last == 21 ? 4095u : 4096u);
    if (last == 21) {
      EXPECT_EQ(check(local.c_str()).first, 0);
    } else {
      EXPECT_EQ(check(local.c_str()), std::make_pair(4, std::string("local mod set too large to compare")));
      EXPECT_EQ(adopt(local.c_str()), std::make_pair(4, std::string("local mod set too large to compare")));
    }
  }
}

TEST(ModSet, AdoptionTakesTheHostSet) {
  ModSetFixture fx;
  testing::internal::CaptureStderr();
  snes_mod_runtime_set_cosmetic_allow_c("look.hud@1.0.0");
  // The fixture has version 1.0.0 of alpha.sim next to 1.1.0. The first check therefore gives 3, a
  // differing selection, and not 2, and adoption can switch to the older version. Afterwards the
  // local set must equal this text byte for byte, including the order of features and options.
  const std::string host =
      "alpha.sim@1.0.0/rules hard=true mode=wild speed=10\n"
      "alpha.sim@1.0.0/extra\n"
      "zeta.off@1.0.0/later\n";
  EXPECT_EQ(check(host.c_str()).first, 3);
  EXPECT_EQ(adopt(host.c_str()), std::make_pair(0, std::string()));
  EXPECT_EQ(text_of(snes_mod_runtime_effective_set_c), host);
  EXPECT_EQ(check(host.c_str()), std::make_pair(0, std::string()));
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("look.hud", "hud"), 1);  // allowed cosmetic left alone
  // A successful adoption is also written to state.toml, so the host's version and option values
  // are looked up there.
  std::string saved = read_text(fx.mods / "state.toml");
  EXPECT_NE(saved.find("id = \"alpha.sim\"\nversion = \"1.0.0\""), std::string::npos);
  EXPECT_NE(saved.find("mode = \"wild\""), std::string::npos);

  // An empty host set switches everything off but the allowed cosmetic.
  EXPECT_EQ(adopt("(none)\n"), std::make_pair(0, std::string()));
  EXPECT_EQ(text_of(snes_mod_runtime_effective_set_c), "(none)\n");
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("look.hud", "hud"), 1);
  testing::internal::GetCapturedStderr();
}

TEST(ModSet, AdoptionFailures) {
  ModSetFixture fx;
  testing::internal::CaptureStderr();
  std::string before = text_of(snes_mod_runtime_effective_set_c);
  struct Case {
    const char* what;
    std::string host;
    int result;
    std::string message;
    bool changes;
  };
  // A missing package or version is found before anything is touched. An unknown feature or
  // refused value shows up only while the set is being applied, so the selection in memory has
  // already changed by then. In none of these rows may the saved state be written.
  const Case cases[] = {
      {"missing package", "zzz.missing@1.0.0/x\n", 1, "missing mod: zzz.missing", false},
      {"missing version", "alpha.sim@3.0.0/rules\n", 2, "alpha.sim needs version 3.0.0", false},
      {"missing feature", "alpha.sim@1.1.0/nothing\n", 3, "could not enable alpha.sim/nothing", true},
      {"refused value", "alpha.sim@1.1.0/rules hard=true speed=7\n", 3, "could not set speed=7", true},
      {"no set", "", 3, "", true},
  };
  for (const Case& c : cases) {
    // Restarts the runtime for each row, because a failed adoption can leave a partly changed
    // selection in memory. This returns to the starting set only as long as no state.toml has been
    // saved.
    ASSERT_EQ(snes_mod_runtime_initialize_c(fx.mods.c_str(), mods_test::kFixtureGameId, mods_test::kFixtureRomSha256), 1);
    // An empty host text marks the row that passes null. Its message is checked separately, and
    // the row's remaining fields are not used.
    auto got = c.host.empty() ? adopt(nullptr) : adopt(c.host.c_str());
    if (c.host.empty()) {
      EXPECT_EQ(got, std::make_pair(3, std::string("no set supplied")));
      continue;
    }
    EXPECT_EQ(got, std::make_pair(c.result, c.message)) << c.what;
    EXPECT_EQ(text_of(snes_mod_runtime_effective_set_c) != before, c.changes) << c.what;
    EXPECT_FALSE(fs::exists(fx.mods / "state.toml")) << c.what;
  }
  testing::internal::GetCapturedStderr();
}

TEST(ModSet, CoverageCaptureIsListedAsExempted) {
  ModSetFixture fx;
  testing::internal::CaptureStderr();
  // Turning capture on must add a diagnostics line to the exempted list with nothing after the
  // hash, while the effective set leaves it out, so it cannot make two players' sets differ.
  tier2_capture_configure(0, -1, 1);  // switched on at launch
  std::string exempted = text_of(snes_mod_runtime_exempted_packages_c);
  std::string effective = text_of(snes_mod_runtime_effective_set_c);
  // Restored before the checks, so capture is off again for later tests whatever their outcome.
  tier2_capture_configure(0, -1, -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(exempted, "velmora.diagnostics.coverage@1.0.0#\n");
  EXPECT_EQ(effective.find("velmora.diagnostics.coverage"), std::string::npos);
}
