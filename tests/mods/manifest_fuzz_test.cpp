// Mutations of the fixture manifests through the reader: it must neither
// crash nor read out of bounds (the sanitizer build watches), and whatever it
// accepts must hold the rules a package is checked against.
#include <gtest/gtest.h>

#include <random>

#include "mods/manifest.h"
#include "mods_test_util.h"

using namespace Velmora;

namespace {

void check_accepted(const Package& p) {
  EXPECT_EQ(p.format_version, 1);
  EXPECT_TRUE(valid_id(p.id));
  EXPECT_TRUE(valid_version(p.version));
  EXPECT_FALSE(p.targets.empty());
  EXPECT_FALSE(p.features.empty());
  for (const Target& t : p.targets) EXPECT_TRUE(valid_sha256(t.rom_sha256));
  for (const Feature& f : p.features)
    for (const std::string& id : f.plugins) EXPECT_TRUE(valid_id(id));
  for (const PatchRow& pr : p.patches) EXPECT_EQ(pr.file.find(".."), std::string::npos);
  for (const VariantRow& v : p.variants) {
    EXPECT_TRUE(valid_id(v.save_namespace));
    EXPECT_LE(v.boot_pokes.size(), 8u);
    EXPECT_LE(v.boot_entry, 0xFFFFFFu);
  }
}

}  // namespace

TEST(ModManifestFuzz, MutatedManifestsAreReadSafely) {
  std::vector<std::string> seeds = {mods_test::read_text(mods_test::fixture("manifests/valid/full.toml")),
                                    mods_test::read_text(mods_test::fixture("manifests/valid/minimal.toml"))};
  const std::string tokens[] = {"\"", "\\", "#", "=", "[[", "]]", "\n", "\r", "[[plugin]]\n", "[[option.choice]]\n",
                                "0x", "\\\"", std::string(1, '\0'), "\xEF\xBB\xBF", "..", ",", "99999999999999999999"};
  std::mt19937 rng(20261217);
  int accepted = 0;
  for (int round = 0; round < 20000; round++) {
    std::string text = seeds[rng() % seeds.size()];
    int edits = 1 + (int)(rng() % 6);
    for (int e = 0; e < edits && !text.empty(); e++) {
      size_t at = rng() % text.size();
      switch (rng() % 4) {
        case 0: text[at] = (char)(rng() & 0xFF); break;
        case 1: text.erase(at, 1 + rng() % 16); break;
        case 2: text.insert(at, tokens[rng() % std::size(tokens)]); break;
        case 3: text.insert(at, text.substr(rng() % text.size(), rng() % 64)); break;
      }
    }
    Package p;
    std::string error;
    if (parse_manifest_text(text, p, &error)) {
      accepted++;
      check_accepted(p);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
  EXPECT_GT(accepted, 0);  // some mutations stay valid, so the checks above ran
}
