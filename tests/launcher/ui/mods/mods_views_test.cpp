// The Mods page's views drawn headless over a provider a test sets up: the
// Installed packages view of a provider without per-feature switches (its
// package switch, versions, options, search and removal), the text option's
// shared buffer, the packages that failed to load, the Features view's Files
// rows, findings and camera notice, and the ROM patch box of a game with no
// mods runtime.
#include <gtest/gtest.h>

#include "launcher/model/media/launcher_model_media.h"
#include "launcher/ui/mods/mods_page.h"
#include "tests/launcher/ui/mods/fake_mod_catalog.h"
#include "tests/launcher/ui/front_end_fixture.h"
#include "tests/launcher/ui/pick_script.h"

namespace {

using F = FakeModCatalog;

// A test fills the catalog, calls Open, then works the page through ui. The views reach the
// catalog through the table, and Logged shows which requests came back. The catalog and the table
// are members because desc.mod_provider points at the table for as long as the model draws.
class ModsViews : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    // GetIO needs a current ImGui context, so this comes after the base SetUp.
    ImGui::GetIO().DisplaySize = ImVec2(1100, 1300);
  }
  // The table must be in desc before Start, and the view is chosen once the model exists. With
  // features false the provider is the plain package table, which offers no Features view. A test
  // may call this again to start over with a changed catalog.
  void Open(bool features) {
    table = features ? catalog.Table() : catalog.PackageTable();
    desc.mod_provider = &table;
    Start();
    launcher_model_set_view(m(), kLauncherViewMods);
    ui.Frames(2, Drawer());
  }
  // A failed ASSERT here ends this helper, not the test that called it, so the steps after it
  // still run.
  void ClickItem(const UiItem* item) {
    ASSERT_NE(item, nullptr);
    ui.Click(*item, Drawer());
  }
  void Type(const std::string& text) { ui.Type(text, Drawer()); }
  // Compares whole lines at any position in the log. Earlier entries stay until a test clears the
  // log, so a repeated request would not be told apart from the first.
  bool Logged(const std::string& line) {
    for (const std::string& l : catalog.log)
      if (l == line) return true;
    return false;
  }

  FakeModCatalog catalog;
  RecompLauncherCModProvider table{};
};

TEST_F(ModsViews, InstalledPackagesOfAProviderWithoutFeatures) {
  catalog.packages = {F::Package("alpha", "Alpha", "2.0.0"), F::Package("beta", "Beta"), F::Package("gamma", "Gamma")};
  catalog.packages[0].enabled = 1;
  // The count has to agree with the three entries given in package_options below.
  catalog.packages[0].option_count = 3;
  catalog.packages[1].needs_attention = 1;
  snprintf(catalog.packages[1].status, sizeof catalog.packages[1].status, "Needs attention");
  // Gamma ends up as the last package left, where this flag takes the Remove button away.
  catalog.packages[2].removable = 0;
  catalog.versions["alpha"] = {"2.0.0", "1.0.0"};
  catalog.versions["beta"] = {"1.0.0"};
  catalog.package_options = {F::Option("loud", "Loud", 0, "false"), F::Option("volume", "Volume", 2, "40", "Sound"),
                             F::Option("motto", "Motto", 3, "old", "Sound")};
  Open(false);

  EXPECT_EQ(ui.FindKind("Features", "radio"), nullptr) << "no feature interface: no view choice";
  EXPECT_EQ(m()->mods.view, kLauncherModsPackages);
  ASSERT_NE(ui.FindKind("Install .dunpak", "button"), nullptr);
  EXPECT_NE(ui.FindKind("Alpha\n2.0.0  [enabled]", "selectable"), nullptr);
  EXPECT_NE(ui.FindKind("Beta\n1.0.0  [disabled]", "selectable"), nullptr);
  EXPECT_TRUE(ui.HasText("Needs attention"));
  // The leading ungrouped option has no header; the "Sound" group has one.
  EXPECT_FALSE(ui.HasText("General"));
  EXPECT_TRUE(ui.HasText("Sound"));

  // Alpha starts enabled, so the click asks the provider for 0.
  ASSERT_TRUE(Click("Enabled"));
  EXPECT_TRUE(Logged("enable-package alpha 0"));
  // Option values travel as text: the stored "false" is sent back as "true".
  ASSERT_TRUE(Click("Loud"));
  EXPECT_TRUE(Logged("package-option alpha/loud true"));
  // The combo's entries can be found only after its popup has been drawn, hence the extra frame
  // before the version is clicked.
  ClickItem(ui.FindKind("##mod_version", "combo"));
  ui.Frame(Drawer());
  ASSERT_TRUE(Click("1.0.0"));
  EXPECT_TRUE(Logged("select alpha 1.0.0"));

  // A search without a match keeps the selection.
  ClickItem(ui.FindKind("##mod_search", "input"));
  Type("zzz");
  EXPECT_TRUE(ui.HasText("No matching packages."));
  EXPECT_EQ(m()->mods.package, 0);
  EXPECT_TRUE(ui.HasText("Alpha"));
  ui.Key(ImGuiKey_Escape, Drawer());  // the field goes back to its empty text
  EXPECT_STREQ(m()->mods.search, "");

  // Removing a later package moves the selection up; the first stays first.
  ASSERT_TRUE(Click("Beta\n1.0.0  [disabled]"));
  EXPECT_EQ(m()->mods.package, 1);
  // A removal takes two clicks. The first brings up a second button with the same label, so after
  // one more frame the last match is taken as the confirming one.
  auto remove = [&] {
    ASSERT_TRUE(Click("Remove"));
    ui.Frame(Drawer());
    ClickItem(ui.FindAll("Remove").back());
    ui.Frame(Drawer());
  };
  remove();
  EXPECT_TRUE(Logged("remove beta 1.0.0"));
  // Beta was at index 1 of three, so the selection steps back to Alpha at index 0.
  EXPECT_EQ(m()->mods.package, 0);
  remove();
  EXPECT_TRUE(Logged("remove alpha 2.0.0"));
  // With Alpha gone there is no earlier row. Index 0 stays and now means Gamma.
  EXPECT_EQ(m()->mods.package, 0);
  ui.Frame(Drawer());
  EXPECT_TRUE(ui.HasText("Gamma"));
  EXPECT_EQ(ui.FindKind("Remove", "button"), nullptr) << "an engine-owned package cannot be removed";
}

// A package names any address it likes, for its author and its project: only
// web addresses become links that open; any other is shown as text and never
// reaches the desktop's opener.
TEST_F(ModsViews, OnlyWebAddressesOfAPackageAreLinks) {
  // The scheme is matched without regard to case, a scheme with no host after it is refused, and
  // so is an address holding a control character. In the escape case the hex sequence ends at the
  // bracket, which is not a hex digit, so the string holds one escape byte followed by plain text.
  const struct {
    const char* url;
    bool link;
  } cases[] = {
      {"https://example.org/mods/alpha", true}, {"HTTP://example.org", true},   {"http://127.0.0.1:8080/", true},
      {"file:///etc/passwd", false},            {"javascript:alert(1)", false}, {"steam://run/1", false},
      {"https://", false},                      {"/home/me/alpha", false},      {"ftp://example.org/alpha", false},
      {"https://example.org/\x1b[2J", false},  {"https://a.example/\tb", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The rule is checked by itself and then through the page, so that a view drawing links
    // without asking it would fail as well.
    EXPECT_EQ(mod_link_openable(c.url), c.link);
    catalog.packages = {F::Package("alpha", "Alpha")};
    // The reference is taken after the list is replaced, because the assignment ends the life of
    // the previous pass's package.
    RecompLauncherCModPackage& p = catalog.packages[0];
    // The link label "Wren" is a part of this line. An openable address makes that part an item of
    // its own, while a refused one leaves the whole line as a single text.
    snprintf(p.author, sizeof p.author, "Wren and friends");
    snprintf(p.author_links[0].label, sizeof p.author_links[0].label, "Wren");
    snprintf(p.author_links[0].url, sizeof p.author_links[0].url, "%s", c.url);
    p.author_link_count = 1;
    snprintf(p.link_label, sizeof p.link_label, "Project site");
    snprintf(p.link_url, sizeof p.link_url, "%s", c.url);
    Open(false);
    EXPECT_EQ(ui.FindKind("Project site", "link") != nullptr, c.link);
    EXPECT_EQ(ui.FindKind("Wren", "link") != nullptr, c.link);
    if (!c.link) {
      EXPECT_TRUE(ui.HasText(c.url)) << "the address is shown as it is";
      EXPECT_TRUE(ui.HasText("Wren and friends")) << "the author line stays whole";
    }
  }
  // Null is checked apart from the table because the loop formats its addresses with %s, which
  // must not be given null.
  EXPECT_FALSE(mod_link_openable(nullptr));
}

TEST_F(ModsViews, ATextOptionKeepsTheTypingAndStoresWhenFocusLeaves) {
  catalog.packages = {F::Package("alpha", "Alpha")};
  catalog.packages[0].option_count = 2;
  // Two text options are needed to show that a buffer used by one field does not leak into the
  // other.
  catalog.package_options = {F::Option("motto", "Motto", 3, "old"), F::Option("title", "Title", 3, "first")};
  Open(false);
  const std::vector<const UiItem*> fields = ui.FindAll("##text");
  ASSERT_EQ(fields.size(), 2u);
  ClickItem(fields[0]);
  // Typing goes on after the stored text: "old" and "er" give the "older" expected below.
  Type("er");
  ui.Frames(3, Drawer());
  EXPECT_TRUE(catalog.log.empty()) << "nothing stored while the field has focus";
  // Enter ends the edit, and the whole text is stored in one request, not one for every key.
  ui.Key(ImGuiKey_Enter, Drawer());
  ASSERT_EQ(catalog.log.size(), 1u);
  EXPECT_EQ(catalog.log[0], "package-option alpha/motto older");

  // The other field shows its own value, not the shared buffer's.
  catalog.log.clear();
  ClickItem(ui.FindAll("##text")[1]);
  ui.Key(ImGuiKey_Enter, Drawer());
  EXPECT_TRUE(catalog.log.empty()) << "leaving a field without an edit stores nothing";
}

TEST_F(ModsViews, PackagesThatFailedToLoadAreListed) {
  RecompLauncherCModDiagnostic d{};
  d.severity = 2;
  snprintf(d.message, sizeof d.message, "manifest has an invalid option");
  snprintf(d.subject, sizeof d.subject, "broken.pack 1.0.0");
  catalog.load_errors = {d};
  Open(true);
  EXPECT_NE(ui.FindKind("1 mod package could not be loaded", "header"), nullptr);
  EXPECT_TRUE(ui.HasText("manifest has an invalid option"));
  EXPECT_TRUE(ui.HasText("broken.pack 1.0.0"));
  EXPECT_TRUE(ui.HasText("These are not installed."));
  // The same diagnostic twice counts as two packages, and the next frame shows it without a
  // restart, so the page reads the list from the provider as it draws.
  catalog.load_errors.push_back(d);
  ui.Frame(Drawer());
  EXPECT_NE(ui.FindKind("2 mod packages could not be loaded", "header"), nullptr);
}

TEST_F(ModsViews, FeatureDetailShowsFilesFindingsAndTheCameraNotice) {
  // The feature carries one case of each kind: an experimental maturity, three resources, and a
  // finding that names another package and feature.
  F::Feature f = F::Make("cam.pack", "orbit", "Orbit camera", "View");
  f.maturity = 1;
  // Notes is optional and has no path, the music folder is optional and has one, and the dump is
  // required. The button counts below follow from this mix.
  f.resources = {{"notes", "Notes", "", "*.txt", "", false},
                 {"music", "Music folder", dir.path, "", "folder", false},
                 {"dump", "Cartridge dump", "", "", "", true}};
  RecompLauncherCModDiagnostic d{};
  d.severity = 2;
  snprintf(d.message, sizeof d.message, "Two enabled features claim the same trusted plugin.");
  snprintf(d.subject, sizeof d.subject, "plugin:cam.orbit");
  snprintf(d.other_package_id, sizeof d.other_package_id, "beta.mod");
  snprintf(d.other_feature_id, sizeof d.other_feature_id, "fast");
  f.diagnostics = {d};
  f.status = "Needs attention";
  f.needs_attention = true;
  catalog.features = {f};
  Open(true);

  EXPECT_TRUE(ui.HasText("EXP"));
  EXPECT_TRUE(ui.HasText("EXPERIMENTAL"));
  EXPECT_TRUE(ui.HasText("Works, but has not been validated on this game."));
  EXPECT_TRUE(ui.HasText("From cam.pack"));
  EXPECT_TRUE(ui.HasText("Notes (optional)"));
  EXPECT_TRUE(ui.HasText("Not selected"));
  EXPECT_TRUE(ui.HasText("Also involved: beta.mod / fast"));
  EXPECT_TRUE(ui.HasText("Resource: plugin:cam.orbit"));
  // One optional resource with a path: one Clear selection, one Open folder.
  EXPECT_EQ(ui.FindAll("Clear selection").size(), 1u);
  EXPECT_EQ(ui.FindAll("Open folder").size(), 1u);
  // The two resources that are not folders, Notes and the dump, have this button. The music folder
  // has Change folder in its place.
  EXPECT_EQ(ui.FindAll("Select file").size(), 2u);
  ASSERT_NE(ui.FindKind("Change folder", "button"), nullptr);
  ASSERT_TRUE(Click("Clear selection"));
  // The line ends in a space because the path sent is empty, which is how a selection is cleared.
  EXPECT_TRUE(Logged("path cam.pack/orbit/music "));
  // The model's error text also carries notices of success such as this one.
  EXPECT_STREQ(m()->error, "Music folder selection cleared. Changes apply on PLAY.");
  ui.Frame(Drawer());
  EXPECT_EQ(ui.FindAll("Clear selection").size(), 0u);

  // A camera feature points at its bindings while it is on.
  catalog.features[0].camera = true;
  ui.Frame(Drawer());
  EXPECT_TRUE(ui.HasText("Enable this feature to expose its camera bindings on the Controller page."));
  // The feature is switched on in the catalog itself, so the button depends on the provider's
  // state and not on a click in the page.
  catalog.features[0].enabled = true;
  ui.Frame(Drawer());
  ASSERT_TRUE(Click("Review Camera Bindings"));
  EXPECT_EQ(m()->view, kLauncherViewController);
  EXPECT_EQ(m()->player, 0);
}

// Open is not used here because it would set a mod provider. The box has to appear from
// rom_patch_offered alone.
TEST_F(ModsViews, TheRomPatchBoxStandsAloneWithoutAModsRuntime) {
  desc.rom_patch_offered = 1;
  desc.rom_patch_note = "Use the 1.1 translation patch.";
  Start();
  launcher_model_set_view(m(), kLauncherViewMods);
  ui.Frames(2, Drawer());
  EXPECT_TRUE(ui.HasText("ROM PATCH"));
  EXPECT_TRUE(ui.HasText("No patch selected"));
  EXPECT_TRUE(ui.HasText("Use the 1.1 translation patch."));
  EXPECT_EQ(ui.FindKind("Features", "radio"), nullptr);
  ASSERT_NE(ui.FindKind("Clear", "button"), nullptr);
  EXPECT_TRUE(ui.FindKind("Clear", "button")->disabled);

  // Without a path the switch is refused: the setting stays 0 and the page says what to do first.
  ASSERT_TRUE(Click("Enable ROM patch"));
  ui.Frame(Drawer());
  EXPECT_EQ(m()->settings.rom_patch_enabled, 0);
  EXPECT_TRUE(ui.HasText("Select a patch file first."));

  PickScript picks;
  const std::string patch = dir.Write("fix.bps", "BPS1");
  // The answers are used in order. The first Browse gets the patch and the second an empty path,
  // which stands for a cancelled dialog.
  picks.Answer({patch, ""});
  ASSERT_TRUE(Click("Browse..."));
  ASSERT_EQ(picks.Asked().size(), 1u);
  EXPECT_EQ(picks.Asked()[0].title, "Select ROM patch");
  EXPECT_EQ(picks.Asked()[0].patterns, (std::vector<std::string>{"*.ips", "*.ips32", "*.bps"}));
  EXPECT_EQ(picks.Asked()[0].description, "ROM patches");
  EXPECT_STREQ(m()->settings.rom_patch_path, patch.c_str());
  // Choosing a file also turns the patch on, although the earlier click on the switch was refused.
  EXPECT_EQ(m()->settings.rom_patch_enabled, 1);
  ui.Frame(Drawer());
  EXPECT_TRUE(ui.HasText("fix.bps"));
  ASSERT_TRUE(Click("Browse..."));  // cancelled: the patch stays
  EXPECT_STREQ(m()->settings.rom_patch_path, patch.c_str());
  ASSERT_TRUE(Click("Clear"));
  EXPECT_STREQ(m()->settings.rom_patch_path, "");
  // Clearing the path turns the patch off too, so it is not left enabled without a file.
  EXPECT_EQ(m()->settings.rom_patch_enabled, 0);
}

}  // namespace
