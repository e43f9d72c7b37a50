// The Mods page's decisions without a window: the package and feature
// searches, the feature list's order and selection, Disable all and its
// rollback, the walk through missing required files, the Files rows, the
// author line's links, the option editors' values, install and open-folder
// outcomes on the error line.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "launcher/ui/mods/mods_features.h"
#include "launcher/ui/mods/mods_page.h"
#include "tests/launcher/model/model_fixture.h"
#include "tests/launcher/ui/mods/fake_mod_catalog.h"
#include "tests/launcher/ui/pick_script.h"

namespace {

// Joins a fake catalog to the launcher model. Tests normally fill the catalog first and then call
// Start(). The model is given the address of the member table, so a later "table =
// catalog.Table()" renews the provider in place without a second Start().
class ModsDecisions : public ModelTest {
 protected:
  void Start() {
    table = catalog.Table();
    desc.mod_provider = &table;
    Init(&desc);
  }
  // Not a pure read: mod_feature_rows also moves mods.feature when the selection no longer fits
  // the list.
  std::vector<std::string> RowNames() {
    std::vector<std::string> names;
    for (const ModFeatureListItem& row : mod_feature_rows(model.get()).rows) names.push_back(row.feature.name);
    return names;
  }
  LauncherModel* m() { return model.get(); }

  FakeModCatalog catalog;
  RecompLauncherCModProvider table{};
};

TEST(ModsSearch, PackageSearchLooksAtNameIdAuthorAndDescriptionInAnyCase) {
  RecompLauncherCModPackage p{};
  snprintf(p.name, sizeof p.name, "Sky Pack");
  snprintf(p.id, sizeof p.id, "wren.sky");
  snprintf(p.author, sizeof p.author, "Ines Ortega");
  snprintf(p.description, sizeof p.description, "Brighter skies.");
  snprintf(p.license, sizeof p.license, "CC-BY-4.0");
  // Name, id, author and description are searched as one text joined by blanks, and the query is
  // matched literally apart from case. So "pack wren" is found across a join, while two blanks
  // inside "Ines  Ortega" or a "!" where the text has a "." find nothing. The license is not part
  // of the text.
  const struct {
    const char* query;
    bool match;
  } cases[] = {{"", true},          {"sky PACK", true}, {"WREN.S", true},  {"ortega", true},  {"brighter", true},
               {"pack wren", true},  // across the blank that joins name and id
               {"cc-by", false},     {"Skies!", false}, {"Ines  Ortega", false}};
  for (const auto& c : cases) EXPECT_EQ(mod_text_matches(c.query, &p), c.match) << c.query;
  // An empty query is settled before the package is looked at, so even a null package passes.
  EXPECT_TRUE(mod_text_matches(nullptr, nullptr));
}

TEST_F(ModsDecisions, FeaturesSortByGroupNamePackageAndIdAndSearchTheirTexts) {
  using F = FakeModCatalog;
  // Listed out of order on purpose. By catalog index the sorted result is 4, 1, 2 (no group), then
  // 5 (Look), then 3 and 0 (View).
  catalog.features = {F::Make("b.pkg", "zoom", "Zoom", "View"),      F::Make("a.pkg", "lives", "Lives"),
                      F::Make("b.pkg", "lives", "Lives"),            F::Make("a.pkg", "mist", "Mist", "View"),
                      F::Make("a.pkg", "aa", "Lives"),               F::Make("c.pkg", "tint", "Tint", "Look")};
  // Maturity is searchable by word: 1 is found as "experimental" and 2 as "developer", though
  // neither word stands in the feature's own texts.
  catalog.features[5].maturity = 1;
  catalog.features[0].maturity = 2;
  catalog.features[3].status = "Needs attention";
  Start();
  const struct {
    const char* query;
    std::vector<std::string> rows;
  } cases[] = {
      // Empty group first (listed under "General"); equal names by package id, then feature id.
      {"", {"Lives", "Lives", "Lives", "Tint", "Mist", "Zoom"}},
      {"EXPERIMENTAL", {"Tint"}},
      {"experimental", {"Tint"}},
      {"developer", {"Zoom"}},
      {"b.PKG", {"Lives", "Zoom"}},
      {"view", {"Mist", "Zoom"}},
      {"attention", {"Mist"}},
      {"nothing like it", {}},
  };
  for (const auto& c : cases) {
    snprintf(m()->mods.search, sizeof m()->mods.search, "%s", c.query);
    EXPECT_EQ(RowNames(), c.rows) << c.query;
  }
  m()->mods.search[0] = 0;
  const ModFeatureRows list = mod_feature_rows(m());
  ASSERT_EQ(list.rows.size(), 6u);
  // The index in a row is the feature's place in the catalog, not its place in the sorted list, so
  // it can be used to fetch the feature from the provider.
  EXPECT_EQ(list.rows[0].index, 4) << "a.pkg/aa before a.pkg/lives";
  EXPECT_EQ(list.rows[1].index, 1);
  EXPECT_EQ(list.rows[2].index, 2);
}

TEST_F(ModsDecisions, TheSelectedFeatureStaysOnAnAdmittedOne) {
  Start();
  // A stale index, as after a removal. With no features it falls to 0, which is still not a valid
  // feature, so callers must heed the false from mod_selected_feature.
  m()->mods.feature = 3;
  EXPECT_TRUE(mod_feature_rows(m()).rows.empty());
  EXPECT_EQ(m()->mods.feature, 0) << "no features: index 0";
  RecompLauncherCModFeature f;
  EXPECT_FALSE(mod_selected_feature(m(), &f));

  using F = FakeModCatalog;
  // Catalog order is hidden 0, Bravo 1, Alpha 2, while the sorted rows are Alpha (2), then Bravo
  // (1). The different orders let the checks below tell "first row" from "first in the catalog".
  catalog.features = {F::Make("p", "hidden", "Hidden"), F::Make("p", "b", "Bravo"), F::Make("p", "a", "Alpha")};
  catalog.features[0].concealed = true;  // off, so not listed
  table = catalog.Table();
  m()->mods.feature = 9;
  mod_feature_rows(m());
  EXPECT_EQ(m()->mods.feature, 2) << "lowered to the last, then onto the first row";

  m()->mods.feature = 0;
  snprintf(m()->mods.search, sizeof m()->mods.search, "bravo");
  mod_feature_rows(m());
  EXPECT_EQ(m()->mods.feature, 1) << "a concealed selection moves to the first row";
  m()->mods.feature = 0;
  snprintf(m()->mods.search, sizeof m()->mods.search, "no such feature");
  const ModFeatureRows none = mod_feature_rows(m());
  EXPECT_TRUE(none.rows.empty());
  // Admitted counts the features that are not concealed, whatever the search says, so a caller can
  // tell "no match" from "no features".
  EXPECT_EQ(none.admitted, 2);
  // The fallback goes by catalog order: Bravo at 1, not Alpha at 2, which would be the first row
  // without a search. A feature thus stays selected while the list is empty.
  EXPECT_EQ(m()->mods.feature, 1) << "no row matches: the first admitted feature";
  ASSERT_TRUE(mod_selected_feature(m(), &f));
  EXPECT_STREQ(f.name, "Bravo");
}

TEST_F(ModsDecisions, DisableAllSwitchesEveryListedFeatureOffOrNone) {
  using F = FakeModCatalog;
  catalog.features = {F::Make("p", "a", "A"), F::Make("p", "b", "B"), F::Make("p", "c", "C"), F::Make("p", "d", "D")};
  for (auto& f : catalog.features) f.enabled = true;
  // Already off, so it must be neither switched off nor, in a rollback, switched on.
  catalog.features[3].enabled = false;
  catalog.refuse = {"p/b"};
  Start();
  mods_disable_all(m());
  // The refusal of b stops the walk before c, and a, the one feature already switched off, is put
  // back on. The provider's own refusal text stays on the error line after the rollback.
  EXPECT_EQ(catalog.log, (std::vector<std::string>{"enable p/a 0", "enable p/b 0", "enable p/a 1"}));
  EXPECT_STREQ(m()->error, "Refused: b");
  for (int i = 0; i < 3; i++) EXPECT_TRUE(catalog.features[i].enabled) << i;

  // A concealed feature the provider hides stays as it is.
  catalog.refuse.clear();
  catalog.log.clear();
  catalog.hide_concealed = 1;
  catalog.features[2].concealed = true;
  table = catalog.Table();
  mods_disable_all(m());
  // Two calls for four features: c is hidden by the provider and d was off from the start.
  EXPECT_EQ(catalog.log, (std::vector<std::string>{"enable p/a 0", "enable p/b 0"}));
  EXPECT_TRUE(catalog.features[2].enabled);
  EXPECT_STREQ(m()->error, "All mod features disabled. Changes apply on PLAY.");
}

TEST_F(ModsDecisions, SwitchingOnAsksForEachMissingRequiredFileUntilOneIsCancelled) {
  using F = FakeModCatalog;
  F::Feature f = F::Make("pack", "music", "Music");
  // Three cases in one feature: an optional file that must not be asked for, a required file whose
  // pattern list has an empty part, and a required folder.
  f.resources = {{"optional", "Optional notes", "", "*.txt", "", false},
                 {"dump", "Cartridge dump", "", "*.sfc,,*.smc", "", true},
                 {"tracks", "Track folder", "", "", "folder", true}};
  catalog.features = {f};
  Start();
  RecompLauncherCModFeature rec;
  table.feature_get(&catalog, 0, &rec);

  PickScript picks;
  // Answers are used up in order; the empty one stands for a cancelled dialog.
  picks.Answer({"/games/dump.sfc", ""});
  mods_switch_feature(m(), rec, true);
  ASSERT_EQ(picks.Asked().size(), 2u);
  EXPECT_EQ(picks.Asked()[0].kind, 0);
  EXPECT_EQ(picks.Asked()[0].title, "Cartridge dump");
  EXPECT_EQ(picks.Asked()[0].patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
  EXPECT_EQ(picks.Asked()[1].kind, 2) << "a folder resource asks for a folder";
  EXPECT_EQ(picks.Asked()[1].title, "Track folder");
  // The feature is switched on before the first dialog, and each picked path is stored before the
  // next one is asked for. A cancel therefore ends the walk but undoes nothing.
  EXPECT_EQ(catalog.log, (std::vector<std::string>{"enable pack/music 1", "path pack/music/dump /games/dump.sfc"}));
  EXPECT_STREQ(m()->error, "Track folder not selected. Select it under Files before PLAY.");
  EXPECT_TRUE(catalog.features[0].enabled) << "the feature stays on";

  // A refused switch asks for nothing.
  catalog.refuse = {"pack/music"};
  // Drops the two recorded questions, so the check below speaks for the refused switch alone. The
  // track folder is still missing then, and would be asked for if the refusal did not end the walk
  // first.
  picks.Forget();
  mods_switch_feature(m(), rec, true);
  EXPECT_TRUE(picks.Asked().empty());
  EXPECT_STREQ(m()->error, "Refused: music");
}

TEST(ModsFiles, PatternsStateAndButtons) {
  // Empty parts are dropped, so ",*.a,,*.b," gives two patterns. Blanks are kept as part of the
  // pattern: " *.a , b" gives " *.a " and " b".
  const struct {
    const char* patterns;
    std::vector<std::string> list;
  } split[] = {{"", {}}, {"*.sfc", {"*.sfc"}}, {",*.a,,*.b,", {"*.a", "*.b"}}, {" *.a , b", {" *.a ", " b"}}};
  for (const auto& c : split) EXPECT_EQ(mod_resource_patterns(c.patterns), c.list) << c.patterns;
  // The lobby splits its lists at other separators the same way.
  EXPECT_EQ(mod_text_split("a,b;;c;", ';'), (std::vector<std::string>{"a,b", "c"}));
  EXPECT_TRUE(mod_text_split(nullptr, '\n').empty());

  // An optional resource without a path is dim whatever valid says. Otherwise valid decides
  // between ok and warn, so an optional file that was set but fails its check still warns. On the
  // button, the path picks "Select" or "Change", and the formats "folder" and "directory" pick the
  // noun.
  const struct {
    const char* format;
    const char* path;
    int required, valid;
    ModResourceTone tone;
    const char* button;
  } rows[] = {
      {"", "", 0, 1, kModResourceDim, "Select file"},  // optional, unset: passes, shows dim
      {"", "", 0, 0, kModResourceDim, "Select file"},
      {"", "", 1, 0, kModResourceWarn, "Select file"},        {"", "/x.bin", 0, 0, kModResourceWarn, "Change file"},
      {"folder", "", 1, 0, kModResourceWarn, "Select folder"}, {"directory", "/d", 1, 1, kModResourceOk, "Change folder"},
      {"n64", "/x.z64", 1, 1, kModResourceOk, "Change file"},
  };
  for (const auto& c : rows) {
    RecompLauncherCModResource r{};
    snprintf(r.format, sizeof r.format, "%s", c.format);
    snprintf(r.path, sizeof r.path, "%s", c.path);
    r.required = c.required;
    r.valid = c.valid;
    EXPECT_EQ(mod_resource_tone(r), c.tone) << c.format << " " << c.path;
    EXPECT_STREQ(mod_resource_button_label(r), c.button) << c.format << " " << c.path;
  }
}

TEST(ModsAuthor, LinkNamesBecomeLinksInTheOrderOfTheLine) {
  RecompLauncherCModAuthorLink links[8] = {};
  auto link = [&](int i, const char* name, const char* url) {
    snprintf(links[i].label, sizeof links[i].label, "%s", name);
    snprintf(links[i].url, sizeof links[i].url, "%s", url);
  };
  link(0, "Wren", "https://wren.example");
  link(1, "Ines", "https://ines.example");
  link(2, "Ortega", "");  // no URL: plain text
  // The pieces follow the text, not the link array: Ines is link 1 but comes first. Ortega has no
  // URL, so it melts into the plain text around it and three pieces remain, not five.
  const auto pieces = mod_author_pieces("Ines Ortega and Wren", links, 3);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].text, "Ines");
  EXPECT_EQ(pieces[0].url, "https://ines.example");
  EXPECT_EQ(pieces[1].text, " Ortega and ");
  EXPECT_EQ(pieces[1].url, "");
  EXPECT_EQ(pieces[2].text, "Wren");
  EXPECT_EQ(pieces[2].url, "https://wren.example");

  // Two names at one place: the lower-indexed link wins; the count is respected.
  link(0, "Ines O", "https://first.example");
  const auto tie = mod_author_pieces("Ines Ortega", links, 2);
  ASSERT_EQ(tie.size(), 2u);
  EXPECT_EQ(tie[0].url, "https://first.example");
  EXPECT_EQ(tie[1].text, "rtega");
  // With a count of 0 the filled array is ignored and the whole line is one plain piece.
  EXPECT_EQ(mod_author_pieces("Ines Ortega", links, 0).size(), 1u);
  EXPECT_TRUE(mod_author_pieces("", links, 3).empty());
}

TEST(ModsOptions, IntegerValuesAreParsedClampedAndSteppedFromTheMinimum) {
  RecompLauncherCModOption o{};
  o.min = 0;
  o.max = 100;
  o.step = 10;
  // The value is clamped to the range first and then lowered to the step grid, not rounded to the
  // nearest step: 99 becomes 90, while 250 is clamped to 100, which lies on the grid.
  const struct {
    int64_t typed, stored;
  } settle[] = {{57, 50}, {250, 100}, {-3, 0}, {100, 100}, {99, 90}};
  for (const auto& c : settle) EXPECT_EQ(mod_integer_settle(&o, c.typed), c.stored) << c.typed;

  // The whole text has to be a number: "12x" gives 0, not 12. A number too large for 64 bits also
  // gives 0 rather than the largest value.
  const struct {
    const char* value;
    int64_t shown;
  } parse[] = {{"40", 40}, {"-7", -7}, {"abc", 0}, {"12x", 0}, {"", 0}, {"99999999999999999999", 0}};
  for (const auto& c : parse) {
    snprintf(o.value, sizeof o.value, "%s", c.value);
    EXPECT_EQ(mod_integer_value(&o), c.shown) << c.value;
  }

  o.min = -5;
  o.max = 20;
  o.step = 10;
  // 7 lies 12 above the minimum of -5; one whole step of 10 fits, so the result is -5 + 10 = 5. A
  // grid counted from zero would give 0.
  EXPECT_EQ(mod_integer_settle(&o, 7), 5) << "the grid starts at the minimum";
  o.step = 1;
  EXPECT_EQ(mod_integer_settle(&o, 7), 7) << "a step below 2 is 1";
  // The widest range there is. The distance from minimum to maximum does not fit a signed 64-bit
  // number, so it has to be taken unsigned: 18446744073709551615 leaves 5 over at a step of 10,
  // hence the maximum minus 5.
  o.min = INT64_MIN;
  o.max = INT64_MAX;
  o.step = 10;
  EXPECT_EQ(mod_integer_settle(&o, INT64_MAX), INT64_MAX - 5) << "no overflow: 2^64 - 1 above the minimum";
}

TEST(ModsOptions, ChoicePreviewShowsTheCurrentChoicesLabel) {
  RecompLauncherCModOption o{};
  o.choice_count = 2;
  const ModChoiceFetch fetch = [](int i, RecompLauncherCModChoice* c) {
    snprintf(c->value, sizeof c->value, "%s", i == 0 ? "dawn" : "dusk");
    snprintf(c->label, sizeof c->label, "%s", i == 0 ? "Dawn" : "");
    return true;
  };
  // The preview falls back to the stored value in two cases: "dusk" is a choice with an empty
  // label, and "noon" matches none of the choices.
  const struct {
    const char* value;
    const char* preview;
  } cases[] = {{"dawn", "Dawn"}, {"dusk", "dusk"}, {"noon", "noon"}};
  for (const auto& c : cases) {
    snprintf(o.value, sizeof o.value, "%s", c.value);
    EXPECT_EQ(mod_choice_preview(&o, fetch), c.preview) << c.value;
  }
}

TEST_F(ModsDecisions, InstallAndOpenFolderReportOnTheStatusLine) {
  Start();
  PickScript picks;
  // No answer was queued, so the pick counts as cancelled, and a cancel leaves the error line
  // empty.
  mods_request_install(m());  // cancelled
  ASSERT_EQ(picks.Asked().size(), 1u);
  EXPECT_EQ(picks.Asked()[0].title, "Install Mod Package");
  EXPECT_EQ(picks.Asked()[0].patterns, std::vector<std::string>{"*.dunpak"}) << "a provider without an extension";
  EXPECT_EQ(picks.Asked()[0].description, "Dunmere mod package (.dunpak)");
  EXPECT_STREQ(m()->error, "");
  mods_install_picked(m(), "/tmp/a.velpak");
  EXPECT_STREQ(m()->error, "The mod operation failed.") << "a provider without install";

  RecompLauncherCModResource r{};
  snprintf(r.label, sizeof r.label, "Music folder");
  snprintf(r.path, sizeof r.path, "%s", dir.path.c_str());
  mods_open_resource_folder(m(), r, [](const char* url, std::string*) { return std::string(url).rfind("file:///", 0) == 0; });
  EXPECT_STREQ(m()->error, "Music folder opened.");
  // The opener fails without filling in its text, so a general reason is shown; the next call
  // fills it in and that text is shown instead.
  mods_open_resource_folder(m(), r, [](const char*, std::string*) { return false; });
  EXPECT_STREQ(m()->error, "Could not open folder: The system folder opener failed.");
  mods_open_resource_folder(m(), r, [](const char*, std::string* e) {
    *e = "no opener";
    return false;
  });
  EXPECT_STREQ(m()->error, "Could not open folder: no opener");
  snprintf(r.path, sizeof r.path, "%s/missing", dir.path.c_str());
  // This opener would report success, so the error shows that the folder's existence is checked
  // separately and a missing one is not announced as opened.
  mods_open_resource_folder(m(), r, [](const char*, std::string*) { return true; });
  EXPECT_STREQ(m()->error, "Could not open folder: The selected folder does not exist.");
}

}  // namespace
