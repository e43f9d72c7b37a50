// The Mods page drawn headless over the real mods runtime and a temporary
// mods folder: a package archive packed by the runtime's own packer is
// installed through the page, a feature switched on walks through its
// required file, options are set through their editors, validation findings
// show, and the package is removed again. Also the page without a provider
// (the ROM patch box alone) and a provider with no packages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launcher/ui/shell/main_view.h"
#include "launcher/ui/mods/mods_features.h"
#include "launcher/ui/mods/mods_page.h"
#include "mods/launcher_mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_services.h"
#include "tests/launcher/ui/front_end_fixture.h"
#include "tests/launcher/ui/pick_script.h"

namespace {

namespace fs = std::filesystem;

constexpr char kGameId[] = "brazenwing.us";
constexpr char kRomSha256[] = "3dadfccb8d297f5301391a1928adf9020572014b69f78b2f031f34da450b6ff2";

// A package with three features in two groups: options of each kind the
// runtime offers, a required file and an optional folder.
std::string sky_manifest() {
  return std::string("format_version = 1\nid = \"sky.pack\"\nversion = \"1.2.0\"\nname = \"Sky Pack\"\n") +
         "author = \"Ines Ortega\"\ndescription = \"Brighter skies over every stage.\"\nlicense = \"CC-BY-4.0\"\n" +
         "[[target]]\ngame_id = \"" + kGameId + "\"\nrom_sha256 = \"" + kRomSha256 + "\"\n" +
         "[[feature]]\nid = \"palette\"\nname = \"Sky palette\"\ngroup = \"Look\"\n"
         "description = \"Tints the sky.\"\n"
         "[[feature]]\nid = \"clouds\"\nname = \"Cloud layer\"\ngroup = \"Look\"\n"
         "[[feature]]\nid = \"score\"\nname = \"Score table\"\n"
         "[[option]]\nfeature = \"palette\"\nid = \"strength\"\nlabel = \"Strength\"\ntype = \"integer\"\n"
         "default = 6\nmin = 0\nmax = 12\nstep = 3\ndescription = \"How strong the tint is.\"\n"
         "[[option]]\nfeature = \"palette\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"dawn\"\n"
         "[[option.choice]]\nvalue = \"dawn\"\nlabel = \"Dawn\"\n[[option.choice]]\nvalue = \"dusk\"\nlabel = \"Dusk\"\n"
         "[[option]]\nfeature = \"palette\"\nid = \"fade\"\nlabel = \"Fade in\"\ndefault = true\n"
         "[[resource]]\nfeature = \"palette\"\nid = \"donor\"\nlabel = \"Donor picture\"\n"
         "file_patterns = \"*.png,*.$(touch pwned)\"\nfile_description = \"Picture\"\n"
         "[[resource]]\nfeature = \"palette\"\nid = \"extra\"\nlabel = \"Extra folder\"\nformat = \"folder\"\n"
         "required = false\n";
}

class ModsPageFlow : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    // Tall enough for the whole detail pane without scrolling.
    ImGui::GetIO().DisplaySize = ImVec2(1100, 1300);
    mods_dir = dir.Path("mods");
    fs::create_directories(mods_dir);
  }
  void TearDown() override {
    snes_mod_runtime_initialize_c(nullptr, nullptr, nullptr);
    FrontEndTest::TearDown();
  }

  void StartMods() {
    ASSERT_EQ(snes_mod_runtime_initialize_c(mods_dir.c_str(), kGameId, kRomSha256), 1) << snes_mod_runtime_last_error_c();
    provider = snes_mod_runtime_launcher_provider_c();
    ASSERT_NE(provider, nullptr);
    desc.mod_provider = provider;
    Start();
    launcher_model_set_view(m(), kLauncherViewMods);
  }

  // The sky package packed into "<name>" by the runtime's own packer.
  std::string PackSky(const std::string& name) {
    const std::string tree = dir.Path("sky-src");
    fs::create_directories(tree + "/art");
    std::ofstream(tree + "/manifest.toml") << sky_manifest();
    std::ofstream(tree + "/art/readme.txt") << "sky art";
    std::vector<u8> bytes;
    std::string error;
    EXPECT_TRUE(Velmora::zip_store_tree(tree, bytes, &error)) << error;
    std::ofstream(dir.Path(name), std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return dir.Path(name);
  }

  // The switch drawn before the list row of the feature named `name`.
  const UiItem* FeatureSwitch(const std::string& name) {
    const UiItem* last = nullptr;
    for (const UiItem& item : ui.Items()) {
      if (item.kind == "checkbox" && item.label == "##enabled") last = &item;
      if (item.kind == "selectable" && item.label.rfind(name + "\n", 0) == 0) return last;
    }
    return nullptr;
  }
  const UiItem* Row(const std::string& name) {
    for (const UiItem& item : ui.Items())
      if (item.kind == "selectable" && item.label.rfind(name + "\n", 0) == 0) return &item;
    return nullptr;
  }
  void ClickItem(const UiItem* item) {
    ASSERT_NE(item, nullptr);
    ui.Click(*item, Drawer());
  }
  void Type(const std::string& text) { ui.Type(text, Drawer()); }

  RecompLauncherCModFeature Feature(const char* feature_id) {
    RecompLauncherCModFeature f{};
    for (int i = 0; i < provider->feature_count(nullptr); i++) {
      provider->feature_get(nullptr, i, &f);
      if (strcmp(f.feature_id, feature_id) == 0) return f;
    }
    ADD_FAILURE() << "no feature " << feature_id;
    return f;
  }
  std::string OptionValue(const char* option_id) {
    RecompLauncherCModOption o{};
    for (int i = 0; provider->feature_option_get(nullptr, "sky.pack", "palette", i, &o); i++)
      if (strcmp(o.id, option_id) == 0) return o.value;
    return "(none)";
  }

  std::string mods_dir;
  const RecompLauncherCModProvider* provider = nullptr;
};

TEST_F(ModsPageFlow, InstallSwitchConfigureAndRemoveAPackage) {
  StartMods();
  ui.Frames(2, Drawer());
  EXPECT_TRUE(ui.HasText("No mod features installed."));
  EXPECT_TRUE(ui.HasText("Install or select a feature to configure it."));
  ASSERT_NE(ui.FindKind("Features", "radio"), nullptr);

  // Install: the pick asks for the provider's own extension.
  PickScript picks;
  picks.Answer({PackSky("sky.velpak")});
  ASSERT_TRUE(Click("Install .velpak"));
  ASSERT_EQ(picks.Asked().size(), 1u);
  EXPECT_EQ(picks.Asked()[0].title, "Install Mod Package");
  EXPECT_EQ(picks.Asked()[0].patterns, std::vector<std::string>{"*.velpak"});
  EXPECT_EQ(picks.Asked()[0].description, "Velmora mod package (.velpak)");
  ui.Frame(Drawer());
  EXPECT_TRUE(ui.HasText("Package installed. Changes apply when you press PLAY.")) << m()->error;
  EXPECT_TRUE(fs::exists(mods_dir + "/packages/sky.pack/1.2.0/manifest.toml"));
  // Groups: "General" (the empty group) before "Look"; rows sorted by name.
  ASSERT_NE(ui.FindKind("General", "header"), nullptr);
  ASSERT_NE(ui.FindKind("Look", "header"), nullptr);
  ASSERT_NE(Row("Cloud layer"), nullptr);
  EXPECT_LT(Row("Score table")->min.y, Row("Cloud layer")->min.y);
  EXPECT_LT(Row("Cloud layer")->min.y, Row("Sky palette")->min.y);

  // Switching the palette on asks for its required picture; a cancel says so,
  // and the detail pane shows the runtime's finding.
  ClickItem(Row("Sky palette"));
  picks.Forget();
  ClickItem(FeatureSwitch("Sky palette"));
  ASSERT_EQ(picks.Asked().size(), 1u);
  EXPECT_EQ(picks.Asked()[0].title, "Donor picture");
  EXPECT_EQ(picks.Asked()[0].filter, "Picture | *.png *.$(touch pwned)")
      << "the manifest's patterns reach the dialog as they stand, in one plain argument";
  EXPECT_EQ(picks.Asked()[0].description, "Picture");
  EXPECT_TRUE(Feature("palette").enabled);
  ui.Frame(Drawer());
  EXPECT_TRUE(ui.HasText("Donor picture not selected. Select it under Files before PLAY."));
  EXPECT_TRUE(ui.HasText("Files"));
  EXPECT_TRUE(ui.HasText("Extra folder (optional)"));
  const int findings = provider->diagnostic_count(nullptr, "sky.pack", "palette");
  ASSERT_GT(findings, 0);
  EXPECT_TRUE(ui.HasText("Validation"));
  for (int i = 0; i < findings; i++) {
    RecompLauncherCModDiagnostic d{};
    provider->diagnostic_get(nullptr, "sky.pack", "palette", i, &d);
    EXPECT_TRUE(ui.HasText(d.message)) << d.message;
    if (d.subject[0]) {
      EXPECT_TRUE(ui.HasText(std::string("Resource: ") + d.subject)) << d.subject;
    }
  }
  EXPECT_TRUE(ui.HasText("Required: select a file"));

  // The Files row picks the picture.
  const std::string picture = dir.Write("donor.png", "png bytes");
  picks.Answer({picture});
  ASSERT_TRUE(Click("Select file"));
  ui.Frame(Drawer());
  EXPECT_TRUE(ui.HasText("Donor picture verified. Changes apply on PLAY.")) << m()->error;
  EXPECT_TRUE(ui.HasText("donor.png"));
  ASSERT_NE(ui.FindKind("Change file", "button"), nullptr);
  EXPECT_EQ(provider->diagnostic_count(nullptr, "sky.pack", "palette"), 0);

  // Options through their editors: 7 is stored on the step grid as 6; the
  // choice and the switch store their values.
  const UiItem* strength = ui.FindKind("##integer", "input");
  ClickItem(strength);
  Type("7");
  EXPECT_EQ(OptionValue("strength"), "6") << "nothing stored while typing";
  ui.Key(ImGuiKey_Enter, Drawer());
  ui.Frame(Drawer());
  EXPECT_EQ(OptionValue("strength"), "6");
  ClickItem(ui.FindKind("##integer", "input"));
  Type("11");
  ui.Key(ImGuiKey_Enter, Drawer());
  EXPECT_EQ(OptionValue("strength"), "9");
  ASSERT_TRUE(Click("Fade in"));
  EXPECT_EQ(OptionValue("fade"), "false");
  ClickItem(ui.FindKind("##choice", "combo"));
  ui.Frame(Drawer());
  ASSERT_TRUE(Click("Dusk"));
  EXPECT_EQ(OptionValue("mode"), "dusk");

  // Removing: refused while a feature is on, done after Disable all.
  ASSERT_TRUE(Click("Installed packages"));
  ui.Frame(Drawer());
  EXPECT_NE(ui.FindKind("Sky Pack\n1.2.0", "selectable"), nullptr);
  EXPECT_TRUE(ui.HasText("Ines Ortega"));
  EXPECT_TRUE(ui.HasText("License: CC-BY-4.0"));
  EXPECT_EQ(ui.FindKind("##mod_version", "combo"), nullptr) << "one installed version: no version choice";
  auto remove = [&] {
    ASSERT_TRUE(Click("Remove"));
    ui.Frame(Drawer());
    ASSERT_NE(ui.FindKind("Remove mod package?", "popup"), nullptr);
    EXPECT_TRUE(ui.HasText("Remove Sky Pack 1.2.0 from this installation?"));
    const std::vector<const UiItem*> buttons = ui.FindAll("Remove");
    ClickItem(buttons.back());
    ui.Frame(Drawer());
  };
  remove();
  EXPECT_TRUE(ui.HasText("Disable this package's features before removing it.")) << m()->error;
  EXPECT_TRUE(fs::exists(mods_dir + "/packages/sky.pack/1.2.0"));

  ASSERT_TRUE(Click("Features"));
  ASSERT_TRUE(Click("Disable all"));
  EXPECT_STREQ(m()->error, "All mod features disabled. Changes apply on PLAY.");
  EXPECT_FALSE(Feature("palette").enabled);
  ASSERT_TRUE(Click("Installed packages"));
  remove();
  EXPECT_FALSE(fs::exists(mods_dir + "/packages/sky.pack/1.2.0"));
  EXPECT_TRUE(ui.HasText("No matching packages."));
  EXPECT_TRUE(ui.HasText("Install or select a package to configure it."));
}

// A package the scan cannot read is left out, and the page names it with the
// reason and the manifest's line; the readable package beside it is listed.
TEST_F(ModsPageFlow, APackageThatCannotBeReadIsListedWithItsReason) {
  const std::string broken = mods_dir + "/packages/broken.pack/1.0.0/manifest.toml";
  fs::create_directories(fs::path(broken).parent_path());
  std::ofstream(broken) << "format_version = 1\nnot a line\n";
  fs::create_directories(mods_dir + "/packages/sky.pack/1.2.0");
  std::ofstream(mods_dir + "/packages/sky.pack/1.2.0/manifest.toml") << sky_manifest();
  testing::internal::CaptureStderr();
  StartMods();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("mods: package skipped: " + broken + ":2"), std::string::npos);
  ui.Frames(2, Drawer());
  EXPECT_NE(ui.FindKind("1 mod package could not be loaded", "header"), nullptr);
  EXPECT_TRUE(ui.HasText("invalid manifest line 2"));
  EXPECT_TRUE(ui.HasText(broken + ":2"));
  EXPECT_NE(Row("Sky palette"), nullptr) << "the readable package stays";

  // Gone at the next scan (an install or removal runs one), the row goes too.
  fs::remove_all(mods_dir + "/packages/broken.pack");
  ASSERT_TRUE(Velmora::scan(Velmora::state()));
  ui.Frame(Drawer());
  EXPECT_EQ(ui.FindKind("1 mod package could not be loaded", "header"), nullptr);
}

}  // namespace
