// The controller panel and its input-source list, the controller
// configuration view's sections, and the binding tables with their captures
// (events fed through the frame loop's pump) and Auto Map.
#include <gtest/gtest.h>

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_joystick.h>

#include <sys/stat.h>

#include <filesystem>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/model/binding_files/lum_pad_binds.h"
#include "launcher/platform/window/launcher_input.h"
#include "launcher/ui/controllers/binding_tables.h"
#include "launcher/ui/controllers/controller_config_view.h"
#include "launcher/ui/controllers/controller_panel.h"
#include "tests/launcher/ui/panel_fixture.h"

namespace {

// Runs the controller pages without a window of their own kind: a test sets desc and settings,
// calls Start to build the model from them, and draws a page through ui, which records the items
// and text drawn. Clicks and input events then change the model, and the test checks the model,
// the next frame or the ini files in the test's folder. Connected pads come from the globals
// g_pads and g_pad_count, which the pages read as they draw. Those globals, the chosen player tab
// and a running Auto Map outlive one test, so they are reset around each one. Load comes after
// Start, since it fills the labels of the model in use.
class ControllerTest : public PanelTest {
 public:
  void SetUp() override {
    PanelTest::SetUp();
    g_pad_count = 0;
    s_player_tab = 0;
    binding_automap_stop();
  }
  // Auto Map is stopped before the base class tears its part down, and the pad count is cleared so
  // that the next test starts with no pads.
  void TearDown() override {
    g_pad_count = 0;
    binding_automap_stop();
    PanelTest::TearDown();
  }
  void Load() { launcher_binds_load(m(), "config.ini", "keybinds.ini"); }
  // Replaces the whole list instead of adding to it, so an empty list unplugs everything. The
  // order given becomes the order in g_pads. There is no check against the size of g_pads, so a
  // caller must pass no more pads than it holds.
  void Connect(std::initializer_list<LauncherPadInfo> pads) {
    g_pad_count = 0;
    for (const LauncherPadInfo& p : pads) g_pads[g_pad_count++] = p;
  }
  // Flattens the source list to names, so that one comparison covers content, order and
  // connection. The " (away)" suffix is this helper's own mark for a pad that is not connected;
  // the panel itself writes "(disconnected)".
  std::vector<std::string> Entries(int player) {
    ControllerSourceEntry e[32];
    const int n = controller_source_entries(m(), player, g_pads, g_pad_count, e, 32);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) out.push_back(std::string(e[i].name) + (e[i].connected ? "" : " (away)"));
    return out;
  }
  std::function<void()> View() { return Panel(draw_controller_config_view); }
};

}  // namespace

// desc and settings are changed before each Start, because the model is built from them there. The
// text after ### in a label is the ImGui id, so a tab is found by its exact label and id together.
TEST_F(ControllerTest, PlayerTabsFollowTheVisiblePlayers) {
  desc.player_count = 1;
  Start();
  ui.Frame(Panel(panel_controller_draw));
  EXPECT_EQ(ui.Find("PLAYER 1###ptab0"), nullptr) << "one visible player: no tabs";
  EXPECT_TRUE(ui.HasText("PLAYER 1"));

  desc.system_label = "PLAYSTATION";
  desc.player_count = 4;
  settings.multitap = 1;
  Start();
  ui.Frame(Panel(panel_controller_draw));
  ASSERT_TRUE(ClickIn(panel_controller_draw, "PLAYER 4###ptab3"));
  EXPECT_EQ(s_player_tab, 3);
  EXPECT_TRUE(ui.HasText("PLAYER 4"));
  // The open tab was player 4's, index 3. With two visible players that index is out of range, so
  // the next draw has to bring the tab back to 0 before anything uses it.
  launcher_model_toggle_multitap(m());  // two visible players now
  ui.Frame(Panel(panel_controller_draw));
  EXPECT_EQ(s_player_tab, 0);
  EXPECT_EQ(ui.Find("PLAYER 3###ptab2"), nullptr);

  // Configure opens the view for the player of the current tab, which is now 0, not for the player
  // 4 chosen earlier.
  ASSERT_TRUE(ClickIn(panel_controller_draw, "Configure"));
  EXPECT_EQ(m()->view, kLauncherViewController);
  EXPECT_EQ(m()->player, 0);
}

TEST_F(ControllerTest, TheSourceListOffersEachPadOnceAndNoPadTwice) {
  desc.player_count = 2;
  Start();
  // Four pads give two entries: pad 9 repeats the GUID of pad 7 and is folded into it, and pad 10
  // has no GUID to be remembered by. The pad named just "Gamepad" is listed as "Controller".
  Connect({TestPad(7, "Gamepad", "aa"), TestPad(8, "Arcade Stick", "bb"), TestPad(9, "Twin", "aa"),
           TestPad(10, "No GUID", "")});
  EXPECT_EQ(Entries(0), (std::vector<std::string>{"Controller", "Arcade Stick"}));
  // Player 2 (index 1) takes the stick. Whether a pad is taken depends on who asks: it is for
  // player 1, but not for its owner.
  launcher_model_set_source(m(), 1, kLauncherSourceGamepad, 8, "Arcade Stick", "bb");
  EXPECT_TRUE(controller_source_taken(m(), 0, "bb"));
  EXPECT_FALSE(controller_source_taken(m(), 1, "bb")) << "its own pad stays selectable";

  ui.Frame(Panel(panel_controller_draw));
  ASSERT_TRUE(ClickIn(panel_controller_draw, "##src"));
  const UiItem* stick = ui.FindKind("Arcade Stick", "selectable");
  ASSERT_NE(stick, nullptr);
  // A pad held by another player stays in the list but cannot be picked, so the list does not
  // change its length as players choose.
  EXPECT_TRUE(stick->disabled);
  ASSERT_TRUE(ClickIn(panel_controller_draw, "Controller"));
  EXPECT_EQ(m()->settings.source[0], kLauncherSourceGamepad);
  EXPECT_STREQ(m()->settings.pad_guid[0], "aa");
  // The pad picked has id 7 and is stored as 8: pad_index holds the id plus one.
  EXPECT_EQ(m()->settings.pad_index[0], 8);

  // A PlayStation pad the pad file remembers, unplugged, is still offered.
  desc.system_label = "PLAYSTATION";
  Start();
  Load();
  // Written to the pad file only; no connected pad has the GUID "cc". The list therefore has to
  // join two sources, the remembered pads and those in g_pads, and the remembered one comes first
  // here.
  lum_psx_pad_binds_remember("input.ini", "cc", "Old Pad", -1);
  Connect({TestPad(7, "New Pad", "dd")});
  EXPECT_EQ(Entries(0), (std::vector<std::string>{"Old Pad (away)", "New Pad"}));
  // Now the unplugged pad is also player 2's own choice. It must still appear once, giving two
  // entries in all, and carry the id 5 stored with the choice.
  launcher_model_set_source(m(), 1, kLauncherSourceGamepad, 5, "Old Pad", "cc");
  ControllerSourceEntry entries[32];
  ASSERT_EQ(controller_source_entries(m(), 1, g_pads, g_pad_count, entries, 32), 2);
  EXPECT_EQ(entries[0].pad_id, 5u) << "player 2's own pad, unplugged, keeps its stored id";
  // Player 2 gives the pad up again, so that player 1's list, drawn next, offers it as a free but
  // disconnected pad.
  launcher_model_set_source(m(), 1, kLauncherSourceNone, 0, nullptr, nullptr);
  ui.Frame(Panel(panel_controller_draw));
  ASSERT_TRUE(ClickIn(panel_controller_draw, "##src"));
  EXPECT_NE(ui.FindKind("Old Pad (disconnected)", "selectable"), nullptr);
}

// The lock follows the player's source, not the modes on offer: with the keyboard as source,
// Analog is drawn disabled while D-Pad stays usable.
TEST_F(ControllerTest, AKeyboardPlayerCannotTakeTheAnalogMode) {
  desc.system_label = "PLAYSTATION";
  desc.pad_modes_offered = 1;
  desc.pad_mode_per_player = 1;
  settings.source[0] = kLauncherSourceKeyboard;
  Start();
  ui.Frame(Panel(panel_controller_draw));
  const UiItem* analog = ui.Find("Analog");
  ASSERT_NE(analog, nullptr);
  EXPECT_TRUE(analog->disabled);
  EXPECT_FALSE(ui.Find("D-Pad")->disabled);
  // The source changes in the running model, without another Start, and the following frame has to
  // draw from the new source.
  launcher_model_set_source(m(), 0, kLauncherSourceGamepad, 3, "Pad", "ee");
  ui.Frame(Panel(panel_controller_draw));
  ASSERT_TRUE(ClickIn(panel_controller_draw, "D-Pad"));
  EXPECT_EQ(m()->settings.pad_mode[0], kLauncherPadModeDigital);
}

TEST_F(ControllerTest, ConfigurationSections) {
  desc.zapper_offered = 1;
  desc.gyro_offered = 1;
  Start();
  // The sections are a set of bits, so the comparison also fails when an extra section appears.
  // Hiding the bindings drops the zapper section with them, although zapper_offered is still set.
  EXPECT_EQ(controller_config_sections(m()), unsigned(kCfgSource | kCfgMotion | kCfgBinds | kCfgZapper));
  m()->info.desc.bindings_hidden = 1;
  EXPECT_EQ(controller_config_sections(m()), unsigned(kCfgSource | kCfgMotion)) << "nothing after the bindings";

  // The limit depends on the stored value: up to 50 it is 50, and a value already above that, such
  // as 60, raises it to 100 so that the value still fits the range.
  EXPECT_EQ(controller_config_deadzone_max(0), 50);
  EXPECT_EQ(controller_config_deadzone_max(50), 50);
  EXPECT_EQ(controller_config_deadzone_max(60), 100);
  // The output has the opposite sign to the reading: -1 at a factor of 1 gives 128, while a
  // reading of 100 at a factor of 4 stops at -1536.
  EXPECT_EQ(controller_config_motion_output(100.f, 4.f), -1536.f) << "saturates";
  EXPECT_EQ(controller_config_motion_output(-1.f, 1.f), 128.f);

  // Player 1's pad by its GUID, with the gyro reading of this poll.
  Connect({TestPad(4, "Other", "x1"), TestPad(5, "Motion Pad", "m1")});
  // Two pads are connected, but player 1 has not been given either, so there is no motion pad: the
  // first connected one is not used as a substitute.
  EXPECT_EQ(controller_config_motion_pad(m(), g_pads, g_pad_count), nullptr);
  launcher_model_set_source(m(), 0, kLauncherSourceGamepad, 0, "Motion Pad", "m1");
  // With the stored id at 0, which neither pad has, the match can only come from the GUID "m1".
  // That is the second pad passed to Connect, hence g_pads[1].
  m()->pads.pad_id[0] = 0;
  EXPECT_EQ(controller_config_motion_pad(m(), g_pads, g_pad_count), &g_pads[1]);

  // The profile buttons wait for a pad with a GUID.
  launcher_model_set_source(m(), 0, kLauncherSourceKeyboard, 0, nullptr, nullptr);
  ui.Frame(View());
  ASSERT_NE(ui.Find("Save Profile"), nullptr);
  EXPECT_TRUE(ui.Find("Save Profile")->disabled);
  EXPECT_TRUE(ui.Find("Delete Profile")->disabled);
  EXPECT_TRUE(ui.HasText("No gyro controller detected"));
  // bindings_hidden is still set from above, so the binding table and its Auto Map button are not
  // drawn at all.
  EXPECT_EQ(ui.Find("Auto Map All"), nullptr);
}

TEST_F(ControllerTest, TheGenericTableFollowsTheProfilesGrid) {
  Start();
  const LauncherSystemProfile* snes = m()->profile;
  // 3 x 4: inputs 0..3 run down the first column.
  EXPECT_EQ(binding_cell_input(snes, 12, 0), 0);
  // Cells are counted row by row while inputs run down the columns, so with 3 columns of 4 the
  // input is (cell % 3) * 4 + cell / 3. Cell 1 gives 1 * 4 + 0 = 4, and cell 9 gives 0 * 4 + 3 =
  // 3.
  EXPECT_EQ(binding_cell_input(snes, 12, 1), 4);
  EXPECT_EQ(binding_cell_input(snes, 12, 3), 1);
  EXPECT_EQ(binding_cell_input(snes, 12, 9), 3);
  EXPECT_EQ(binding_cell_input(snes, 12, 11), 11);
  EXPECT_EQ(binding_cell_input(snes, 10, 1), 1) << "10 inputs: the grid does not apply";
  // Auto Map goes by input order and not by the cells on screen: step 5 is input 5, whereas cell 5
  // would hold input 9.
  EXPECT_EQ(binding_automap_input(snes, 12, 5), 5);

  Load();
  ui.Frame(View());
  EXPECT_TRUE(ui.HasText("INPUT BINDINGS - PLAYER 1"));
  EXPECT_TRUE(ui.HasText("Up"));
  EXPECT_NE(ui.Find("Up"), nullptr) << "the up key's label";
  // "X" is the label of the key now bound to input 4, not the name of a console button. The same
  // input is written as "a" in keybinds.ini.
  ASSERT_TRUE(ClickIn(draw_controller_config_view, "X"));
  EXPECT_TRUE(binding_capturing(m(), 4, false, 0));
  EXPECT_NE(ui.Find("[ press a key... ]"), nullptr);
  EXPECT_TRUE(ui.HasText("Listening... (Esc cancels, Backspace unbinds)"));
  // The key ends the capture, changes the label in the model and is written to the file straight
  // away; no save step follows. The file pads its names to eight characters, which is why the
  // search text has seven spaces after "a".
  KeyDown(SDL_SCANCODE_G);
  ui.Frame(View());
  EXPECT_STREQ(m()->labels.key[0][4], "G");
  EXPECT_NE(dir.Read("keybinds.ini").find("a       = G"), std::string::npos) << dir.Read("keybinds.ini");
}

// A key captured against a read-only keybinds.ini is said not kept under the
// table at once, where the player looks (before, only as the launcher
// closed); the cell keeps the key the file holds, and a capture the file
// takes clears the line.
TEST_F(ControllerTest, AKeyTheFileRefusesIsSaidNotKeptAtTheCapture) {
  dir.Write("keybinds.ini", "[player1]\na = W\n");
  Start();
  Load();
  chmod(dir.Path("keybinds.ini").c_str(), 0444);
  // Kept to show that a refused write leaves the file byte for byte as it was, with nothing half
  // written.
  const std::string before = dir.Read("keybinds.ini");
  const char* kLine = "Not kept: keybinds.ini: the file is read-only. The game keeps what the file holds.";
  ui.Frame(View());
  EXPECT_FALSE(ui.HasText("Not kept"));
  ASSERT_TRUE(ClickIn(draw_controller_config_view, "W"));
  KeyDown(SDL_SCANCODE_G);
  ui.Frames(2, View());
  EXPECT_TRUE(ui.HasText(kLine));
  EXPECT_STREQ(m()->labels.key[0][4], "W");
  EXPECT_EQ(dir.Read("keybinds.ini"), before);

  // The file is made writable again and the same cell is clicked by its old label "W", which works
  // only because the refused key never replaced it.
  chmod(dir.Path("keybinds.ini").c_str(), 0644);
  ASSERT_TRUE(ClickIn(draw_controller_config_view, "W"));
  KeyDown(SDL_SCANCODE_G);
  ui.Frames(2, View());
  EXPECT_FALSE(ui.HasText("Not kept"));
  EXPECT_STREQ(m()->labels.key[0][4], "G");
}

TEST_F(ControllerTest, AutoMapStepsThroughEveryButton) {
  Start();
  Load();
  ui.Frame(View());
  ASSERT_TRUE(ClickIn(draw_controller_config_view, "Auto Map All"));
  EXPECT_TRUE(binding_automap_running(m()));
  const SDL_Scancode keys[12] = {SDL_SCANCODE_W, SDL_SCANCODE_S, SDL_SCANCODE_A, SDL_SCANCODE_D,
                                 SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_U, SDL_SCANCODE_I,
                                 SDL_SCANCODE_Q, SDL_SCANCODE_E, SDL_SCANCODE_1, SDL_SCANCODE_2};
  // Each pass starts with input i armed and its prompt already drawn by the last frame. The key
  // ends that capture, and only the next frame arms the following input, so a Frame must come
  // between two keys. The prompt counts from 1: input 0 shows "Auto Map 1/12".
  for (int i = 0; i < 12; i++) {
    ASSERT_TRUE(m()->capture.armed) << "step " << i;
    EXPECT_EQ(m()->capture.input, i);
    char status[64];
    snprintf(status, sizeof status, "Auto Map %d/12 - press ", i + 1);
    EXPECT_TRUE(ui.HasText(status)) << status;
    KeyDown(keys[i]);
    EXPECT_FALSE(m()->capture.armed);
    ui.Frame(View());  // the next input is armed
  }
  // The frame after the twelfth key finds no further input, so it ends the run instead of wrapping
  // round to input 0.
  EXPECT_FALSE(binding_automap_running(m())) << "stops after the last input";
  EXPECT_FALSE(m()->capture.armed);
  EXPECT_NE(ui.Find("Auto Map All"), nullptr);
  for (int i = 0; i < 12; i++) EXPECT_STREQ(m()->labels.key[0][i], SDL_GetScancodeName(keys[i])) << i;
  const std::string file = dir.Read("keybinds.ini");
  EXPECT_NE(file.find("up      = W"), std::string::npos) << file;
  // "select" is the last input, number 11, so finding its key in the file shows that the run was
  // written to the end.
  EXPECT_NE(file.find("select  = 2"), std::string::npos) << file;

  // Escape ends Auto Map, though the capture it cancels never reaches the page.
  ASSERT_TRUE(ClickIn(draw_controller_config_view, "Auto Map All"));
  ASSERT_TRUE(m()->capture.armed);
  KeyDown(SDL_SCANCODE_ESCAPE);
  ui.Frame(View());
  EXPECT_FALSE(binding_automap_running(m()));
  EXPECT_FALSE(m()->capture.armed);
}

// On a pad, Auto Map arms the next button only once the pad is let go of, so
// a button still held is never taken for the next one.
TEST_F(ControllerTest, AutoMapOnAPadWaitsForTheButtonToBeReleased) {
  // The hints must be set before the gamepad subsystem starts, as SDL reads them when it brings up
  // its joystick drivers. A real pad found there would make the poll below return more than one.
  SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");  // only this test's virtual pad
  SDL_SetHint(SDL_HINT_JOYSTICK_LINUX_CLASSIC, "0");
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
  SDL_VirtualJoystickDesc d;
  // Clears the description and fills in its version, which SDL checks when the virtual joystick is
  // attached; the fields are set after it because it would wipe them.
  SDL_INIT_INTERFACE(&d);
  d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  d.naxes = SDL_GAMEPAD_AXIS_COUNT;
  d.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  d.name = "Test Pad";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
  ASSERT_NE(id, 0u) << SDL_GetError();
  // SDL sets virtual buttons through an opened joystick, not through its id, so the handle stays
  // open until the end of the test.
  SDL_Joystick* stick = SDL_OpenJoystick(id);
  LauncherPadInfo found[8];
  ASSERT_EQ(launcher_input_poll(found, 8, false), 1);
  Connect({found[0]});
  settings.source[0] = kLauncherSourceGamepad;
  Start();
  Load();
  launcher_model_set_source(m(), 0, kLauncherSourceGamepad, (int)id, found[0].name, found[0].guid);
  // Changes the device itself. SDL applies a virtual button's new value at the next joystick
  // update, so without that call a reader would still see the old state.
  const auto hold = [&](SDL_GamepadButton button, bool down) {
    SDL_SetJoystickVirtualButton(stick, button, down);
    SDL_UpdateJoysticks();
  };

  ui.Frame(View());
  ASSERT_TRUE(ClickIn(draw_controller_config_view, "Auto Map All"));
  ASSERT_TRUE(m()->capture.armed && m()->capture.pad);
  EXPECT_EQ(m()->capture.input, 0);
  // Both calls are needed: hold puts the device's button down, which is what keeps the next step
  // waiting, and Event hands the press to the capture, which binds it to input 0.
  hold(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  Event(PadButton(id, SDL_GAMEPAD_BUTTON_DPAD_UP));
  EXPECT_FALSE(m()->capture.armed);
  // Several frames are drawn, because arming on any of them would let the button that is still
  // down be taken for input 1.
  for (int frame = 0; frame < 3; frame++) {
    ui.Frame(View());
    EXPECT_FALSE(m()->capture.armed) << "the button is still held, frame " << frame;
  }
  EXPECT_TRUE(ui.HasText("Auto Map - release the controller to continue"));
  // The test feeds no release event of its own here; the change in the device's state is enough
  // for the next frame to arm input 1, shown as step 2 of 12.
  hold(SDL_GAMEPAD_BUTTON_DPAD_UP, false);
  ui.Frame(View());
  ASSERT_TRUE(m()->capture.armed);
  EXPECT_EQ(m()->capture.input, 1);
  EXPECT_TRUE(ui.HasText("Auto Map 2/12 - press Down on the controller"));

  // Auto Map and the launcher's own pad input are shut down first, while the device still exists.
  // Then the test's handle is closed, the virtual pad detached and the subsystem left, in the
  // reverse order of the setup.
  binding_automap_stop();
  launcher_input_shutdown();
  SDL_CloseJoystick(stick);
  SDL_DetachVirtualJoystick(id);
  SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

TEST_F(ControllerTest, APadButtonIsBoundByCapture) {
  settings.source[0] = kLauncherSourceGamepad;
  Start();
  Load();
  ui.Frame(View());
  ASSERT_TRUE(ClickIn(draw_controller_config_view, "A"));  // the pad label of input B (SNES B is the pad's A)
  ASSERT_TRUE(m()->capture.armed);
  ASSERT_TRUE(m()->capture.pad);
  // The player's source is a gamepad but no particular pad is set for him, so a press from pad 12
  // is accepted.
  Event(PadButton(12, SDL_GAMEPAD_BUTTON_NORTH));
  EXPECT_FALSE(m()->capture.armed);
  // The north button is written as Y and lands in the eighth place. The file's list has an order
  // of its own: Back and Start come before the face buttons.
  EXPECT_NE(dir.Read("config.ini").find("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, Y"),
            std::string::npos)
      << dir.Read("config.ini");
}

TEST_F(ControllerTest, PlayStationKeysUsedTwiceAreMarked) {
  desc.system_label = "PLAYSTATION";
  Start();
  Load();
  LauncherBindLabels& l = m()->labels;
  // The labels are written straight into the model, without a capture, because the check for
  // shared keys works on the label text. "K" becomes the primary key of input 4 and the alternate
  // key of input 7, so it is counted across both sets.
  snprintf(l.key[0][4], sizeof l.key[0][4], "K");
  snprintf(l.alt_key[0][7], sizeof l.alt_key[0][7], "K");
  EXPECT_EQ(binding_psx_label_uses(m(), 0, "K"), 2);
  // The text of an empty slot is not counted as a key; otherwise empty slots would be reported as
  // sharing one.
  EXPECT_EQ(binding_psx_label_uses(m(), 0, "(unbound)"), 0);
  char tip[512];
  // The two numbers after the player are the input and the slot, 0 for the primary key and 1 for
  // the alternate. The tooltip names the other user of the key, Square, and leaves out the input
  // it belongs to.
  binding_psx_key_tooltip(m(), 0, 4, 0, tip, sizeof tip);
  EXPECT_STREQ(tip, "Primary bind: K\nAlso bound to: Square\nClick to rebind (key or mouse button), right-click to clear");
  snprintf(l.alt_key[0][5], sizeof l.alt_key[0][5], "(unbound)");
  // An unbound slot gets no "Also bound to" line, whatever other slots are empty.
  binding_psx_key_tooltip(m(), 0, 5, 1, tip, sizeof tip);
  EXPECT_STREQ(tip, "Alternate bind: (unbound)\nClick to rebind (key or mouse button), right-click to clear");

  ui.Frame(View());
  EXPECT_TRUE(ui.HasText("KEYBOARD BINDINGS - PLAYER 1"));
  EXPECT_EQ(ui.FindAll("K").size(), 2u);
  // A slot is armed for keys and mouse buttons.
  ASSERT_TRUE(ClickIn(draw_controller_config_view, "K"));
  EXPECT_TRUE(m()->capture.armed);
  EXPECT_TRUE(m()->capture.mouse);
  EXPECT_EQ(m()->capture.input, 7) << "the first K drawn: Square's alternate key";
  EXPECT_TRUE(ui.HasText("Map an alternate key / mouse button to Square (Esc cancels, Backspace unbinds)"));
}

// The state beside Configure: a gamepad player shows "connected" only while
// a pad of his is plugged in; a SNES game's keyboard plays for him meanwhile.
TEST_F(ControllerTest, TheStateBesideConfigureSaysWhoPlays) {
  struct Case {
    const char* system;
    int source;
    const char* guid;
    int pads;  // connected: "aa", then "bb"
    const char* says;
  } cases[] = {
      {"SUPER NINTENDO", kLauncherSourceNone, "", 1, "not assigned"},
      {"SUPER NINTENDO", kLauncherSourceKeyboard, "", 0, "connected"},
      {"SUPER NINTENDO", kLauncherSourceGamepad, "", 0, "no pad: keyboard plays"},
      {"SUPER NINTENDO", kLauncherSourceGamepad, "", 1, "connected"},
      {"SUPER NINTENDO", kLauncherSourceGamepad, "bb", 1, "no pad: keyboard plays"},
      {"SUPER NINTENDO", kLauncherSourceGamepad, "bb", 2, "connected"},
      {"PLAYSTATION", kLauncherSourceGamepad, "", 0, "no pad connected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.system << " source " << c.source << " guid " << c.guid << " pads " << c.pads);
    desc.system_label = c.system;
    Start();
    // Set after Start and directly in the model, so that a case can pair a gamepad source with an
    // empty GUID or with a pad that is not plugged in.
    m()->settings.source[0] = c.source;
    snprintf(m()->settings.pad_guid[0], sizeof m()->settings.pad_guid[0], "%s", c.guid);
    if (c.pads == 0) Connect({});
    if (c.pads == 1) Connect({TestPad(7, "Pad A", "aa")});
    if (c.pads == 2) Connect({TestPad(7, "Pad A", "aa"), TestPad(8, "Pad B", "bb")});
    EXPECT_STREQ(controller_source_state_text(controller_source_state(m(), 0, g_pads, g_pad_count)), c.says);
    ui.Frame(Panel(panel_controller_draw));
    EXPECT_TRUE(ui.HasText(c.says));
  }
}

// Each console's rename dialog opens on the pad's name, keeps OK off while
// the name is empty, and stores the new name on OK.
TEST_F(ControllerTest, RenameDialogsStoreTheNewNameOnOk) {
  struct Case {
    const char* console;
    const char* button;
    const char* title;
    const char* field;
    const char* name;
  } cases[] = {
      {"SUPER NINTENDO", "Rename", "Rename Controller", "##snes_rename_pad", "Arcade Stick"},
      {"NINTENDO 64", "Rename Gamepad", "Rename Gamepad", "##n64_rename_pad", "Trident Pad"},
      {"PLAYSTATION", "Rename Gamepad", "Rename Gamepad", "##rename_pad", "Dual Grip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    desc.system_label = c.console;
    Start();
    Load();
    launcher_model_set_source(m(), 0, kLauncherSourceGamepad, 7, "Pad One", "0abc");
    ASSERT_TRUE(ClickIn(draw_controller_config_view, c.button));
    // One more frame after the click, so that the popup and its field are among the items searched
    // next.
    ui.Frame(View());
    ASSERT_NE(ui.FindKind(c.title, "popup"), nullptr);
    ASSERT_NE(ui.Find(c.field), nullptr);
    ASSERT_NE(ui.Find("OK"), nullptr);
    EXPECT_FALSE(ui.Find("OK")->disabled) << "the field starts with the pad's name";

    // Emptied, the name cannot be confirmed.
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
    // Ctrl was queued as held just before, so this A selects the whole text, and a single
    // Backspace then removes it. Ctrl is let go in between so that it does not alter the later
    // keys.
    ui.Key(ImGuiKey_A, View());
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
    ui.Key(ImGuiKey_Backspace, View());
    EXPECT_TRUE(ui.Find("OK")->disabled);

    ui.Type(c.name, View());
    ui.Frame(View());
    ASSERT_FALSE(ui.Find("OK")->disabled);
    ASSERT_TRUE(ClickIn(draw_controller_config_view, "OK"));
    EXPECT_EQ(ui.FindKind(c.title, "popup"), nullptr) << "closed";
    EXPECT_STREQ(m()->pads.pad_name[0], c.name);
    // The consoles keep their pads in different files, so every regular file in the test's folder
    // is searched. The folder is shared by the three rounds, which is why each case uses a
    // different name: a match cannot come from an earlier round.
    bool stored = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path))
      if (entry.is_regular_file() && TempDir::ReadFile(entry.path().string()).find(c.name) != std::string::npos)
        stored = true;
    EXPECT_TRUE(stored) << "the new name is in the console's pad file";
  }
}

// A PlayStation player on a pad: three columns of eight in the pad's order,
// a cell's button arms its input, the next input of the player's pad binds
// it, and Map All and Save Profile work on the pad's profile.
TEST_F(ControllerTest, ThePlayStationPadTableBindsInThePadsOrder) {
  desc.system_label = "PLAYSTATION";
  Start();
  Load();
  launcher_model_set_source(m(), 0, kLauncherSourceGamepad, 7, "DualShock", "0aaa");
  ui.Frames(2, View());
  EXPECT_TRUE(ui.HasText("GAMEPAD BINDINGS - PLAYER 1"));
  // The cells are drawn row by row: row r holds the inputs order[r],
  // order[8 + r] and order[16 + r].
  static const int kOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
  const std::vector<UiItem>& items = ui.Items();
  // Other items are drawn before the table, so its start is found by the label of input 0, the
  // first cell. The check after the loop keeps the 24 lookups below inside the list.
  size_t first = 0;
  while (first < items.size() && items[first].label != m()->labels.pad[0][0]) first++;
  ASSERT_LE(first + 24, items.size());
  for (int i = 0; i < 24; i++) {
    // Turns a cell's place into its input: i % 3 is the column, i / 3 the row. Cell 12 is column
    // 0, row 4, so kOrder[4] = 16; cell 13 is kOrder[12] = 20.
    const int input = kOrder[8 * (i % 3) + i / 3];
    EXPECT_EQ(items[first + i].label, m()->labels.pad[0][input]) << "cell " << i;
    // The positions are checked as well as the order: each cell lies below the one three back and,
    // unless it starts a row, to the right of the one before.
    if (i >= 3) EXPECT_GT(items[first + i].min.y, items[first + i - 3].min.y) << "cell " << i;
    if (i % 3) EXPECT_GT(items[first + i].min.x, items[first + i - 1].min.x) << "cell " << i;
  }

  // Left stick up (input 16): only the player's pad answers.
  const UiItem stick = items[first + 12];
  ui.Click(stick, View());
  ui.Frame(View());
  ASSERT_TRUE(binding_capturing(m(), 16, true, 0));
  EXPECT_NE(ui.Find("[ press a button... ]"), nullptr);
  EXPECT_TRUE(ui.HasText("Map an input to "));
  SDL_Event other{};
  other.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
  other.gaxis.which = 9;
  other.gaxis.axis = SDL_GAMEPAD_AXIS_RIGHTY;
  other.gaxis.value = -30000;
  // Pad 9 is not the player's pad 7, so its movement must leave the capture armed. The second
  // event differs only in the pad id, which makes the id the sole reason for the different
  // outcome.
  Event(other);
  EXPECT_TRUE(m()->capture.armed);
  SDL_Event mine = other;
  mine.gaxis.which = 7;
  Event(mine);
  EXPECT_FALSE(m()->capture.armed);
  ui.Frame(View());
  // A stick is bound by axis and direction: the negative value gives the minus in "righty-". The
  // binding is stored under the pad's GUID, so it belongs to that pad and not to the player.
  EXPECT_STREQ(m()->labels.pad[0][16], "righty-");
  EXPECT_NE(dir.Read("input.ini").find("[mapping.0aaa]"), std::string::npos) << dir.Read("input.ini");

  ASSERT_TRUE(ClickIn(draw_controller_config_view, "Map All Bindings"));
  EXPECT_TRUE(m()->capture.map_all);
  EXPECT_TRUE(ui.HasText(" \xE2\x80\x94 Map All"));
  // Escape ends the capture that Map All armed, so that it is not left waiting for input while the
  // profile is saved.
  KeyDown(SDL_SCANCODE_ESCAPE);
  ASSERT_TRUE(ClickIn(draw_controller_config_view, "Save Profile"));
  EXPECT_TRUE(ui.HasText("Input Profile Saved!"));
  EXPECT_NE(dir.Read("input.ini").find("0aaa = DualShock"), std::string::npos) << dir.Read("input.ini");
}
