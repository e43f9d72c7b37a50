// The settings screen's panels: shader preset discovery and the shader row,
// the video panel's rows and what they store, and the audio, input, system,
// solar and hotkey panels' decisions, and their Browse buttons through the
// desktop's file dialog.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/settings/launcher_model_settings.h"
#include "launcher/ui/panels/audio_panel.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/ui/panels/hotkeys_panel.h"
#include "launcher/ui/panels/input_panel.h"
#include "launcher/ui/panels/shader_presets.h"
#include "launcher/ui/panels/solar_panel.h"
#include "launcher/ui/panels/system_panel.h"
#include "launcher/ui/panels/video_panel.h"
#include "tests/launcher/fake_dialog.h"
#include "tests/launcher/ui/panel_fixture.h"

namespace fs = std::filesystem;

namespace {

// A file of a test tree, with its folders.
std::string put(const TempDir& dir, const std::string& name) {
  // The parent folders come first so that a name such as "presets/deep/.cache/x.glsl" has
  // somewhere to go; create_directories accepts folders that already exist, so siblings can be put
  // one after another.
  fs::create_directories(fs::path(dir.Path(name)).parent_path());
  // Every file gets the same text, the .txt and .bak ones too, so a scan can tell them apart by
  // name alone.
  return dir.Write(name, "shaders = 1\n");
}

// Keeps the order of the list, so that one comparison checks the labels, their number and their
// order together.
std::vector<std::string> labels(const std::vector<ShaderPresetEntry>& presets) {
  std::vector<std::string> out;
  for (const ShaderPresetEntry& p : presets) out.push_back(p.label);
  return out;
}

}  // namespace

// Of the nine files three are expected back: crt/crt-royale.glslp, Foo.GLSLP and lcd_grid.glsl.
// The others drop out for a leading dot or underscore on the file or on a folder above it, or for
// an ending that is neither .glsl nor .glslp. Foo.GLSLP shows that the case of the ending does not
// matter.
TEST_F(PanelTest, PresetDiscoveryListsShadersByLabelAndSkipsHiddenOnes) {
  for (const char* file : {"presets/crt/crt-royale.glslp", "presets/_wip/test.glsl", "presets/.hidden.glsl",
                           "presets/Foo.GLSLP", "presets/foo.glsl.bak", "presets/deep/.cache/x.glsl",
                           "presets/deep/_old.glslp", "presets/lcd_grid.glsl", "presets/readme.txt"})
    put(dir, file);
  fs::create_directories(dir.Path("presets/folder.glsl"));  // a folder, not a shader
  const std::string root = dir.Path("presets");
  const std::vector<ShaderPresetEntry> found = shader_presets_scan(root);
  // A label is made from the path below the root: slashes, hyphens and underscores become spaces,
  // each word gets a capital and the ending goes, so "crt/crt-royale.glslp" reads "Crt Crt
  // Royale". The folder thus stays visible in the label.
  EXPECT_EQ(labels(found), (std::vector<std::string>{"Crt Crt Royale", "Foo", "Lcd Grid"}));
  // Stops the test here if the count is wrong, before found[0] is read.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].path, root + "/crt/crt-royale.glslp");
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(shader_presets_scan(dir.Path("nowhere")).empty());
  // Just the last ending is cut and a dot does not begin a new word: "d.e.glsl" becomes "D.e".
  EXPECT_EQ(shader_preset_label("a-b_c/d.e.glsl"), "A B C D.e");
}

// Checks the round trip of a preset path: the full path of an entry is turned into the form that
// is stored, and that stored form must still match the entry when it is compared later.
TEST_F(PanelTest, AStoredPresetPathMatchesItsEntry) {
  desc.shader_offered = 1;
  Start();
  // The SNES anchors its presets at the program's assets/shaders: the shipped
  // preset is stored by that path and found again through it.
  refresh_shader_presets();
  const std::string shipped = shader_preset_root() + "/soft-scanlines.glslp";
  // The whole list is compared, so a second preset added to the shipped folder makes this line
  // fail. The root is printed because a wrong root is the likeliest way to get an empty list.
  ASSERT_EQ(labels(g_shader_presets), std::vector<std::string>{"Soft Scanlines"}) << shader_preset_root();
  EXPECT_EQ(g_shader_presets[0].path, shipped);
  const std::string stored = shader_preset_stored_path(m(), shipped);
  EXPECT_EQ(stored, "assets/shaders/soft-scanlines.glslp");
  EXPECT_TRUE(shader_path_matches(shipped, stored));
  // An empty stored path means no shader and must match no entry.
  EXPECT_FALSE(shader_path_matches(shipped, ""));
  EXPECT_FALSE(shader_path_matches(shipped, "assets/shaders/other.glslp"));

  // Another console stores the path from the current folder, stepping out of
  // it for a preset elsewhere; either still names its preset.
  desc.system_label = "PLAYSTATION";
  Start();
  // The short path expected below holds only while the current folder is the test's own dir.
  const std::string inside = put(dir, "shaders/a.glslp");
  EXPECT_EQ(shader_preset_stored_path(m(), inside), "shaders/a.glslp");
  EXPECT_TRUE(shader_path_matches(inside, "shaders/a.glslp"));
  const std::string outside = shader_preset_stored_path(m(), shipped);
  // rfind with position 0 looks at the very start and nowhere else, so this asks whether the path
  // begins with "../".
  EXPECT_EQ(outside.rfind("../", 0), 0u) << outside;
  // The stored form uses forward slashes whatever separator the platform prefers.
  EXPECT_EQ(outside.find('\\'), std::string::npos) << outside;
  EXPECT_TRUE(shader_path_matches(shipped, outside)) << outside;
}

// Walks the row through its three states: no shader, the shipped preset chosen from the list, and
// a path that is not in the list. Each ClickIn draws the panel again, so the lookups after it see
// the new state.
TEST_F(PanelTest, TheShaderRowChoosesTheShippedPresetAndShowsOthersAsCustom) {
  desc.shader_offered = 1;
  Start();
  ui.Frame(Panel(panel_video_draw));
  EXPECT_TRUE(ui.HasText("None"));
  ASSERT_TRUE(ui.Find("Clear")->disabled);

  ASSERT_TRUE(ClickIn(panel_video_draw, "##shader_preset"));
  // Asks for the selectable kind because the same words also serve as the row's text once the
  // preset is chosen.
  ASSERT_NE(ui.FindKind("Soft Scanlines", "selectable"), nullptr);
  ASSERT_TRUE(ClickIn(panel_video_draw, "Soft Scanlines"));
  EXPECT_STREQ(m()->settings.shader_path, "assets/shaders/soft-scanlines.glslp");
  // Choosing a preset changes a second setting as well: the output method goes to 2 together with
  // the path.
  EXPECT_EQ(m()->settings.output_method, 2) << "a shader needs the OpenGL output";
  EXPECT_TRUE(ui.HasText("Soft Scanlines"));
  EXPECT_FALSE(ui.Find("Clear")->disabled);

  // A shader picked from elsewhere.
  launcher_model_set_shader_path(m(), "/elsewhere/mine.glsl");
  ASSERT_TRUE(ClickIn(panel_video_draw, "##shader_preset"));
  // The Custom entry only names the present state; it is greyed because picking it would give no
  // path to store.
  const UiItem* custom = ui.FindKind("Custom", "selectable");
  ASSERT_NE(custom, nullptr);
  EXPECT_TRUE(custom->disabled);

  // The list is still open and would take the click that is meant for Clear, so it is closed
  // first.
  ui.Key(ImGuiKey_Escape, Panel(panel_video_draw));
  ASSERT_TRUE(ClickIn(panel_video_draw, "Clear"));
  EXPECT_STREQ(m()->settings.shader_path, "");
}

// The list takes the room left after the three buttons that follow it on its
// line, but never less than 120.
TEST_F(PanelTest, TheShaderRowLeavesRoomForItsThreeButtons) {
  desc.shader_offered = 1;
  Start();
  launcher_model_set_shader_path(m(), "assets/shaders/soft-scanlines.glslp");
  // The three buttons take 78 + 72 + 64 = 214 before the gaps. In the 300 wide window less than 86
  // is left for the list, so the floor of 120 applies; in the 1100 wide one the list gets the
  // remainder.
  for (const float width : {1100.f, 500.f, 300.f}) {
    SCOPED_TRACE(width);
    float room = 0.f;
    // The row is drawn in a bare window of a set size instead of the video panel, so that the
    // width is the test's to choose.
    ui.Frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 300));
      ImGui::Begin("##row", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      // The room after the label, as the row measures it.
      ImGui::TextUnformatted("Shader");
      ImGui::SameLine(0, g_th.space_m);
      room = ImGui::GetContentRegionAvail().x;
      // Leaves the measuring line, so that draw_shader_row starts at the left edge and finds the
      // same room again.
      ImGui::NewLine();
      draw_shader_row(m(), &g_th);
      ImGui::End();
    });
    const UiItem* combo = ui.Find("##shader_preset");
    const UiItem* browse = ui.Find("Browse");
    const UiItem* folder = ui.Find("Folder");
    const UiItem* clear = ui.Find("Clear");
    // All four must be there before their rectangles are read below.
    ASSERT_TRUE(combo && browse && folder && clear);
    EXPECT_FLOAT_EQ(combo->max.x - combo->min.x, std::max(120.f, room - 78.f - 72.f - 64.f - 3 * g_th.space_s));
    EXPECT_FLOAT_EQ(browse->max.x - browse->min.x, 78.f);
    EXPECT_FLOAT_EQ(folder->max.x - folder->min.x, 72.f);
    EXPECT_FLOAT_EQ(clear->max.x - clear->min.x, 64.f);
    // Equal top edges mean that no button wrapped to a line of its own, even at the narrowest
    // width.
    EXPECT_EQ(browse->min.y, combo->min.y) << "the buttons follow the list on its line";
    EXPECT_EQ(clear->min.y, combo->min.y);
  }
}

// The preset folder is read again when the list opens: what was listed when
// the frame began and is gone now is not offered.
TEST_F(PanelTest, TheShaderListIsReadAgainAsItOpens) {
  desc.shader_offered = 1;
  Start();
  // The hook runs at the moment a combo opens, which is after the frame's own reading of the
  // folder. The entry it adds can therefore vanish only if the row scans again on opening.
  ui_probe_on_combo_open() = [](const char* label) {
    // Other combos of the panel also reach the hook, so it acts on the shader list alone.
    if (std::string(label) == "##shader_preset") g_shader_presets.push_back({"Gone Since", "/nowhere/gone.glsl"});
  };
  ASSERT_TRUE(ClickIn(panel_video_draw, "##shader_preset"));
  // The hook is global and would otherwise stay set for the tests that follow.
  ui_probe_on_combo_open() = nullptr;
  EXPECT_NE(ui.FindKind("Soft Scanlines", "selectable"), nullptr);
  EXPECT_EQ(ui.FindKind("Gone Since", "selectable"), nullptr);
}

// The first half checks plain functions from a value to a text; the second half checks how the
// offered options decide the panel's layout, with a new Start after each change of the
// description.
TEST_F(PanelTest, VideoDecisions) {
  EXPECT_STREQ(settings_choice_label(kFullscreenChoices, 3, 2), "Exclusive");
  // A value that is not among the three choices gives an empty string, not a null pointer.
  EXPECT_STREQ(settings_choice_label(kFullscreenChoices, 3, 7), "");
  EXPECT_STREQ(settings_choice_label(kRunAheadChoices, 5, 1), "1 frame");
  const struct {
    int value;
    const char* label;
  } mins[] = {{1, "Native"}, {720, "720p"}, {900, "720p"}, {1080, "1080p"}, {1440, "1440p"}, {0, "720p"}};
  // Values without a label of their own fall back to 720p: both 900 and 0 show it, while 1 stands
  // for Native.
  for (const auto& c : mins) EXPECT_STREQ(video_dynamic_resolution_min_label(c.value), c.label) << c.value;
  // The name is what follows the last slash or backslash. A trailing slash does not leave it
  // empty: "packs/mario/" gives "mario/".
  const struct {
    const char* dir;
    const char* name;
  } folders[] = {{"packs/mario", "mario"}, {"packs/mario/", "mario/"}, {"C:\\hd\\zelda", "zelda"}, {"solo", "solo"},
                 {"", ""}};
  for (const auto& c : folders) EXPECT_STREQ(video_hdpack_folder_name(c.dir), c.name) << c.dir;

  Start();
  EXPECT_TRUE(video_compact_layout(m()));
  EXPECT_FALSE(video_card_grows(m()));
  desc.rewind_offered = 1;
  Start();
  EXPECT_FALSE(video_compact_layout(m()));
  EXPECT_TRUE(video_card_grows(m()));
  // Rewind is withdrawn again so that the HD pack row is the one option under test. It makes the
  // card grow but, unlike rewind, keeps the compact layout.
  desc.rewind_offered = 0;
  desc.hdpack_offered = 1;
  Start();
  EXPECT_TRUE(video_compact_layout(m()));
  EXPECT_TRUE(video_card_grows(m())) << "an optional row of the short list";
}

// Both settings start outside their lists. What is shown is brought into range, 0 as "1x" and 7 as
// "Off", while the stored numbers must survive the drawing; only a click writes.
TEST_F(PanelTest, CompactRowsKeepTheScaleAndFullscreenInRange) {
  settings.window_scale = 0;
  settings.fullscreen = 7;
  Start();
  ui.Frame(Panel(panel_video_draw));
  EXPECT_TRUE(ui.HasText("1x"));
  EXPECT_EQ(m()->settings.window_scale, 0) << "an untouched value stays as it is";
  EXPECT_EQ(m()->settings.fullscreen, 7);
  EXPECT_FALSE(ui.HasText("Exclusive")) << "the game plays an unknown fullscreen mode windowed";
  EXPECT_TRUE(ui.HasText("Off"));
  EXPECT_NE(ui.Find("##filter"), nullptr);

  ASSERT_TRUE(ClickIn(panel_video_draw, "##window_scale"));
  ASSERT_TRUE(ClickIn(panel_video_draw, "3x"));
  // The stored scale is the number in the label, so "3x" stores 3 in place of the 0 it started
  // with.
  EXPECT_EQ(m()->settings.window_scale, 3);
}

// The rows depend on each other here: antialiasing decides whether the FMV filter can be changed,
// and the internal resolution decides whether dynamic resolution is shown at all.
TEST_F(PanelTest, FullRowsFollowWhatTheGameOffers) {
  desc.anti_aliasing_offered = 1;
  desc.fmv_filter_offered = 1;
  desc.supersampling_offered = 1;
  desc.dynamic_resolution_offered = 1;
  desc.renderer_offered = 1;
  settings.renderer_index = 1;
  // Anything above native keeps the dynamic resolution row in place; the end of the test sets 1
  // and expects it gone.
  settings.internal_resolution = 2;
  settings.dynamic_resolution = 1;
  // 900 is not one of the listed minimums, so it tests the shown text and the stored number apart:
  // "720p" on the screen, 900 in the settings.
  settings.dynamic_resolution_min = 900;
  Start();
  ui.Frame(Panel(panel_video_draw));
  const UiItem* fmv = ui.Find("Nearest");
  ASSERT_NE(fmv, nullptr) << "antialiasing off: FMV filtering shows Nearest";
  EXPECT_TRUE(fmv->disabled);
  EXPECT_NE(ui.Find("##dynamic_resolution"), nullptr);
  EXPECT_TRUE(ui.HasText("720p"));
  EXPECT_EQ(m()->settings.dynamic_resolution_min, 900) << "kept until an item is chosen";

  // A cycler carries its present value as its label, so "Off" is how it is found. One click takes
  // the setting from off straight to 2.
  ASSERT_TRUE(ClickIn(panel_video_draw, "Off"));  // the antialiasing cycler
  EXPECT_EQ(m()->settings.anti_aliasing, 2);
  // The item is looked up again because the click drew new frames and its label has changed from
  // Nearest to Bicubic.
  fmv = ui.Find("Bicubic");
  ASSERT_NE(fmv, nullptr) << "antialiasing on: the FMV filter shows and cycles";
  EXPECT_FALSE(fmv->disabled);

  // Set straight in the model, so the panel learns of it only in the next frame.
  m()->settings.internal_resolution = 1;
  ui.Frame(Panel(panel_video_draw));
  EXPECT_EQ(ui.Find("##dynamic_resolution"), nullptr) << "native resolution: nothing to step down from";
}

// The Rewind switch's tooltip names this host's key and default: F12 opens
// the strip, and a fresh config.ini has rewind on.
TEST_F(PanelTest, TheRewindTooltipNamesTheHostsKeyAndDefault) {
  desc.rewind_offered = 1;
  settings.rewind_enabled = 1;
  Start();
  // Two frames are drawn before the switch's rectangle is used, since a new card takes the mouse
  // only from its second frame.
  ui.Frames(2, Panel(panel_video_draw));
  const UiItem* rewind = ui.Find("##rewind_enabled");
  ASSERT_NE(rewind, nullptr);
  ui.MoveMouse(ImVec2((rewind->min.x + rewind->max.x) / 2, (rewind->min.y + rewind->max.y) / 2),
               Panel(panel_video_draw));
  ui.Frames(60, Panel(panel_video_draw));  // past ImGui's hover delay
  // A copy is kept, so the tip found does not depend on the probe's list of texts.
  std::string tip;
  for (const std::string& text : ui.Texts())
    if (text.rfind("Rewind the last few seconds of play", 0) == 0) tip = text;
  ASSERT_FALSE(tip.empty()) << "no tooltip over the Rewind switch";
  // Only the beginning is compared; what the tip says after "On by default." is left open.
  EXPECT_EQ(tip.rfind("Rewind the last few seconds of play (F12, or Select+R3).\nOn by default.", 0), 0u) << tip;
  // These must not appear anywhere in the tip, including the part that the comparison above leaves
  // open.
  for (const char* wrong : {"F8", "Off by default", "hundreds of MB"})
    EXPECT_EQ(tip.find(wrong), std::string::npos) << tip;
}

// Follows the preset from detected to chosen to custom. The supersampling row is the option that
// the preset sets and that is then changed by hand.
TEST_F(PanelTest, AChangedPresetOptionMakesThePresetCustom) {
  // 0xF sets bits 0 to 3, which covers the detected level 3, shown as High.
  desc.quality_levels = 0xF;
  desc.quality_detected = 3;
  desc.quality_note = "8 cores";
  desc.supersampling_offered = 1;
  // The level is written straight into supersampling, so High gives 3 and the cycler below is
  // labelled "3x". Without this link there would be no "3x" to click.
  desc.quality_apply = [](int level, RecompLauncherCSettings* s) { s->supersampling = level; };
  Start();
  ui.Frame(Panel(panel_video_draw));
  EXPECT_TRUE(ui.HasText("Detected High: 8 cores"));
  ASSERT_TRUE(ClickIn(panel_video_draw, "##quality_preset"));
  ASSERT_TRUE(ClickIn(panel_video_draw, "High (detected)"));
  EXPECT_EQ(m()->settings.quality_level, 3);
  EXPECT_TRUE(ui.Find("Re-detect")->disabled) << "no detection callback";

  ASSERT_TRUE(ClickIn(panel_video_draw, "3x"));  // the supersampling cycler
  // 5 is stored for a custom mix, while the row still names the preset it started from.
  EXPECT_EQ(m()->settings.quality_level, 5);
  EXPECT_TRUE(ui.HasText("Custom, based on High"));
  ASSERT_TRUE(ClickIn(panel_video_draw, "##quality_preset"));
  const UiItem* custom = ui.FindKind("Custom", "selectable");
  ASSERT_NE(custom, nullptr);
  EXPECT_TRUE(custom->disabled);
}

// Three parts: which hotkeys are listed, how many columns a width gives, and how a click on a key
// starts the capture of a new one.
TEST_F(PanelTest, HotkeysListTheConsolesSetInOneToThreeColumns) {
  Start();
  launcher_binds_load(m(), "config.ini", "keybinds.ini");
  // Without a profile the mask holds just the common set, 0x7FF, which is bits 0 to 10.
  m()->profile = nullptr;
  EXPECT_EQ(hotkeys_shown_mask(m()), 0x7FFu);
  // The flags are set in the model's own description, so the next mask is read without another
  // Start.
  m()->info.desc.solar_sensor = 1;
  m()->info.desc.open_launcher_hotkey = 1;
  // The solar sensor adds 0x3800, bits 11 to 13, and the launcher hotkey adds 0x10000, bit 16.
  EXPECT_EQ(hotkeys_shown_mask(m()), 0x7FFu | 0x3800u | 0x10000u);
  // A column needs 280: two begin at 560 and three at 840. The pairs sit on both sides of each
  // step, and 100 and 2000 show the limits of one and three.
  for (const auto& [width, columns] : std::vector<std::pair<float, int>>{{100, 1}, {559, 1}, {560, 2}, {839, 2},
                                                                         {840, 3}, {2000, 3}})
    EXPECT_EQ(hotkeys_columns(width), columns) << width;

  // A fresh start and load, because the checks above cleared the profile and edited the
  // description in place.
  Start();
  launcher_binds_load(m(), "config.ini", "keybinds.ini");
  ui.Frame(Panel(panel_hotkeys_draw));
  EXPECT_TRUE(ui.HasText("Fast-forward"));
  EXPECT_TRUE(ui.HasText("Rewind"));
  EXPECT_FALSE(ui.HasText("Solar level up"));
  // The button is labelled with the key bound now, so the first hotkey is found by its
  // "Alt+Return".
  ASSERT_TRUE(ClickIn(panel_hotkeys_draw, "Alt+Return"));
  // The click binds nothing yet: it marks a hotkey capture for index 0, and the button asks for a
  // key.
  EXPECT_TRUE(m()->capture.hotkey);
  EXPECT_EQ(m()->capture.hotkey_index, 0);
  EXPECT_NE(ui.Find("[ press... ]"), nullptr);
}

// Goes through the solar, input, system and audio panels in turn within one test. The description
// is changed and Start called again where a panel needs other options.
TEST_F(PanelTest, SideStackPanels) {
  // Solar: an unset full-sun value shows 900 and stays unset until moved.
  desc.solar_sensor = 1;
  Start();
  EXPECT_EQ(solar_full_sun_shown(m()), 900);
  ui.Frame(Panel(panel_solar_draw));
  // Drawing the shown default must not store it: the setting stays 0, which is what marks it as
  // unset.
  EXPECT_EQ(m()->settings.solar_full_sun, 0);
  EXPECT_TRUE(ui.HasText("(not set"));
  ASSERT_TRUE(ClickIn(panel_solar_draw, "Fixed"));
  EXPECT_EQ(m()->settings.solar_source, 1);
  // The chosen source carries a check mark in its label, written here as its three UTF-8 bytes.
  EXPECT_NE(ui.Find("Fixed \xE2\x9C\x93"), nullptr);
  EXPECT_NE(ui.Find("##solarlevel"), nullptr);

  // Input: one click, one toggle.
  desc = {};
  desc.system_label = "PLAYSTATION";
  desc.player_count = 4;
  Start();
  ui.Frame(Panel(panel_input_draw));
  ASSERT_TRUE(ClickIn(panel_input_draw, "Multitap"));
  // Exactly 1 is expected: a click counted twice would have switched it back to 0.
  EXPECT_EQ(m()->settings.multitap, 1);

  // System: OpenBIOS in use cannot be chosen again, and says why.
  desc.bios_used = 1;
  Start();
  ui.Frames(2, Panel(panel_system_draw));  // a new card takes the mouse from its second frame
  const UiItem* openbios = ui.Find("Use OpenBIOS");
  ASSERT_NE(openbios, nullptr);
  // No BIOS path has been stored, so OpenBIOS is the one in use and its button is greyed.
  EXPECT_TRUE(openbios->disabled);
  ui.MoveMouse(ImVec2((openbios->min.x + openbios->max.x) / 2, (openbios->min.y + openbios->max.y) / 2),
               Panel(panel_system_draw));
  EXPECT_TRUE(ui.HasText("OpenBIOS is already selected."));
  EXPECT_STREQ(system_pgo_blocker(m()), "Select a disc image first.");
  // No disc has been chosen here either, so the changed answer shows that a running job is
  // reported ahead of a missing disc.
  m()->job.running = true;
  EXPECT_STREQ(system_pgo_blocker(m()), "A build job is already running.");
  // Cleared again so that the audio checks do not run with a job under way.
  m()->job.running = false;

  // Audio: without optional rows a two-column screen gives the card its height.
  EXPECT_TRUE(audio_card_fills(m(), true));
  EXPECT_FALSE(audio_card_fills(m(), false));
  m()->settings.volume = 50;
  ui.Frame(Panel(panel_audio_draw));
  EXPECT_TRUE(ui.HasText("50%"));
  ASSERT_TRUE(ClickIn(panel_audio_draw, "-"));
  // One click on the minus button takes off 5, from 50 to 45.
  EXPECT_EQ(m()->settings.volume, 45);
}

// Each Browse asks the desktop's dialog for its kind of file or folder and
// stores the answer; a cancelled dialog keeps what was stored.
TEST_F(PanelTest, BrowseButtonsStoreWhatTheDesktopDialogAnswers) {
  FakeDialogProgram dialog;
  TempDir files;
  const std::string shader = files.Write("crt.glslp", "shaders = 1\n");
  // Sixteen zero bytes are no real BIOS; the row stores the path that was picked whatever the file
  // holds.
  const std::string bios = files.Write("bios.bin", std::string(16, '\0'));
  const std::string folder = files.Path("");
  desc.shader_offered = 1;
  desc.hdpack_offered = 1;
  desc.msu1_supported = 1;
  desc.bios_used = 1;
  Start();

  ui.Frames(2, Panel(panel_video_draw));
  std::vector<const UiItem*> browse = ui.FindAll("Browse");
  ASSERT_EQ(browse.size(), 2u) << "the shader row and the HD pack row";
  // The answer has to be set before the click, since the click itself runs the dialog.
  dialog.Answer(shader);
  ui.Click(*browse[0], Panel(panel_video_draw));
  EXPECT_STREQ(m()->settings.shader_path, shader.c_str());
  dialog.Answer(folder);
  // The items found before belong to an earlier frame, so the panel is drawn and searched again
  // before the second button is clicked.
  ui.Frame(Panel(panel_video_draw));
  browse = ui.FindAll("Browse");
  ASSERT_EQ(browse.size(), 2u);
  ui.Click(*browse[1], Panel(panel_video_draw));
  EXPECT_STREQ(m()->settings.hdpack_dir, folder.c_str());

  dialog.Answer(folder);
  ASSERT_TRUE(ClickIn(panel_audio_draw, "Browse"));
  EXPECT_STREQ(m()->settings.msu1_dir, folder.c_str());
  // An empty answer with exit status 1 is how the dialog program reports a cancel.
  dialog.Answer("", 1);  // cancelled
  ASSERT_TRUE(ClickIn(panel_audio_draw, "Browse"));
  EXPECT_STREQ(m()->settings.msu1_dir, folder.c_str());

  dialog.Answer(bios);
  ASSERT_TRUE(ClickIn(panel_system_draw, "Browse"));
  EXPECT_STREQ(m()->settings.bios_path, bios.c_str());

  using Args = std::vector<std::string>;
  const auto calls = dialog.Calls();
  // Five picks were made: shader, HD pack, the music folder twice and the BIOS. The count must
  // hold before calls[4] is read.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0], (Args{"zenity", "--file-selection", "--title=Select GLSL shader",
                            "--file-filter=GLSL shader (.glsl .glslp) | *.glsl *.glslp"}));
  EXPECT_EQ(calls[1], (Args{"zenity", "--file-selection", "--directory",
                            "--title=Select HD pack folder (contains hires.txt)"}));
  EXPECT_EQ(calls[2], (Args{"zenity", "--file-selection", "--directory", "--title=Select MSU-1 music folder"}));
  // calls[3] is the cancelled music pick, so the BIOS pick is the fifth call, at index 4.
  EXPECT_EQ(calls[4], (Args{"zenity", "--file-selection", "--title=Select BIOS file",
                            "--file-filter=BIOS image (.bin .rom) | *.bin *.rom"}));
}
