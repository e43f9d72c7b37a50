// Player input settings of the model: sources, pad modes and the capture.
#include <cstring>

#include "launcher/model/settings/launcher_model_input.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

// Each test fills desc and settings first and then calls Start, which hands both to Init. Start
// overwrites just three fields of desc, so a test may change something and call Start again while
// the rest of its description stays. m() and s() look the model up at every call and so follow
// whatever the latest Init left there.
class InputTest : public ModelTest {
 protected:
  void Start(const char* label, bool modes_per_player = true) {
    desc.system_label = label;
    desc.pad_modes_offered = 1;
    desc.pad_mode_per_player = modes_per_player;
    Init(&desc, nullptr, &settings);
  }
  LauncherModel* m() { return model.get(); }
  const RecompLauncherCSettings& s() { return model->settings; }
};

// The answer of 1 for a room outside the LAN is below the smallest room of 2 and makes the model
// fall back to its own limit.
int RoomCap(void*, int lan) { return lan ? 6 : 1; }

}  // namespace

TEST_F(InputTest, SourcesCarryThePadAndSetTheBuiltInPadMode) {
  Start("PLAYSTATION");  // no mode table: analog and digital
  // The pad's id is kept twice: as it is in pads.pad_id and plus one in the settings, so that 0
  // can mean no pad there. Id 4 gives pad_index 5. Without a name the model fills in "Gamepad".
  launcher_model_set_source(m(), 1, kLauncherSourceGamepad, 4, nullptr, "030000005e040000");
  EXPECT_EQ(s().source[1], 2);
  EXPECT_EQ(m()->pads.pad_id[1], 4);
  EXPECT_EQ(s().pad_index[1], 5);
  EXPECT_STREQ(m()->pads.pad_name[1], "Gamepad");
  EXPECT_STREQ(s().pad_guid[1], "030000005e040000");
  EXPECT_EQ(s().pad_mode[1], kLauncherPadModeAnalog);
  EXPECT_STREQ(launcher_model_player_src_label(m(), 1), "030000005e040000");  // "Gamepad" is no name

  // A keyboard player cannot be analog; a pad player can be either.
  launcher_model_set_source(m(), 1, 9, 0, "ignored", "ignored");  // clamped to 2
  // A pad id, a name and a GUID are passed along with the keyboard, and none of them is kept: the
  // index goes to 0 and both texts are emptied.
  launcher_model_set_source(m(), 1, kLauncherSourceKeyboard, 4, "Pad", "guid");
  EXPECT_EQ(s().pad_mode[1], kLauncherPadModeDigital);
  EXPECT_EQ(s().pad_index[1], 0);
  EXPECT_STREQ(s().pad_guid[1], "");
  EXPECT_STREQ(m()->pads.pad_name[1], "");
  // Refused because the player is on the keyboard, not because of the value; the same setter works
  // again once the source is a gamepad.
  launcher_model_set_pad_mode(m(), 1, kLauncherPadModeAnalog);
  EXPECT_EQ(s().pad_mode[1], kLauncherPadModeDigital);
  // The cycle runs keyboard, gamepad, none. Reaching the gamepad sets analog again, so a digital
  // mode left from the keyboard does not stick.
  launcher_model_cycle_player_src(m(), 1);  // keyboard -> gamepad
  EXPECT_EQ(s().source[1], 2);
  EXPECT_EQ(s().pad_mode[1], kLauncherPadModeAnalog);
  launcher_model_set_pad_mode(m(), 1, kLauncherPadModeDigital);
  EXPECT_EQ(s().pad_mode[1], kLauncherPadModeDigital);
  launcher_model_set_pad_mode(m(), 1, 7);  // clamped into the pair
  EXPECT_EQ(s().pad_mode[1], kLauncherPadModeDigital);
  launcher_model_cycle_player_src(m(), 1);
  EXPECT_EQ(s().source[1], 0);
  EXPECT_STREQ(launcher_model_player_src_label(m(), 1), "None");

  // A later player keeps a mode of his own.
  launcher_model_set_source(m(), 5, kLauncherSourceGamepad, 1, "Pad Six", "g6");
  launcher_model_set_pad_mode(m(), 5, kLauncherPadModeDigital);
  EXPECT_EQ(s().pad_mode[5], kLauncherPadModeDigital);
  EXPECT_EQ(s().pad_mode[4], kLauncherPadModeAnalog);  // untouched since start-up
  EXPECT_STREQ(launcher_model_player_src_label(m(), 5), "Pad Six");
}

// Here the console has its own list of modes, and the input count depends on the mode: 8 inputs in
// mode 0 and 12 in mode 1.
TEST_F(InputTest, PadModesOfAModeTableAndTheirInputCounts) {
  settings.pad_mode[0] = 1;
  settings.pad_mode[1] = 5;  // not listed: the first row's mode
  Start("SEGA GENESIS");
  EXPECT_EQ(s().pad_mode[0], 1);
  EXPECT_EQ(s().pad_mode[1], 0);
  EXPECT_EQ(launcher_model_active_button_count(m(), 0), 12);
  EXPECT_EQ(launcher_model_active_button_count(m(), 1), 8);
  launcher_model_set_pad_mode(m(), 1, 1);
  EXPECT_EQ(launcher_model_active_button_count(m(), 1), 12);
  // An unlisted mode is handled differently by the two paths: start-up replaces it with the first
  // row's mode, while the setter ignores it and keeps the current one.
  launcher_model_set_pad_mode(m(), 1, 2);  // not listed
  EXPECT_EQ(s().pad_mode[1], 1);
  EXPECT_EQ(launcher_model_active_button_count(nullptr, 0), 0);

  // Without a mode per player every player has the fixed mode.
  desc.fixed_pad_mode = 9;  // clamped to 2
  Start("SEGA GENESIS", false);
  // The fixed mode reaches all eight player slots, and the setter below can't change it for a
  // single player.
  for (int p = 0; p < 8; p++) EXPECT_EQ(s().pad_mode[p], 2) << p;
  launcher_model_set_pad_mode(m(), 0, 0);
  EXPECT_EQ(s().pad_mode[0], 2);
}

TEST_F(InputTest, MouseAndGyroSettings) {
  desc.mouse_offered = 1;
  desc.gyro_offered = 1;
  settings.source[0] = kLauncherSourceGamepad;
  settings.mouse_sensitivity = 0.2f;
  Start("PLAYSTATION");
  // The pad is assigned first so that there is something to undo: turning the mouse on moves the
  // player to the keyboard, clears the pad index and leaves analog mode.
  launcher_model_set_source(m(), 0, kLauncherSourceGamepad, 2, "Pad", "g");
  launcher_model_set_mouse_source(m(), 1);
  EXPECT_EQ(s().source[0], 1);
  EXPECT_EQ(s().pad_index[0], 0);
  EXPECT_EQ(s().pad_mode[0], kLauncherPadModeDigital);
  EXPECT_STREQ(launcher_model_player_src_label(m(), 0), "Keyboard + Mouse");
  // Turning the mouse off does not bring the pad back; the player stays on the plain keyboard.
  launcher_model_set_mouse_source(m(), 0);
  EXPECT_STREQ(launcher_model_player_src_label(m(), 0), "Keyboard");
  // Sensitivity is held between 0.01 and 0.5, so it can't reach zero.
  launcher_model_set_mouse_sensitivity(m(), 3.0f);
  EXPECT_FLOAT_EQ(s().mouse_sensitivity, 0.5f);
  launcher_model_set_mouse_sensitivity(m(), 0.0f);
  EXPECT_FLOAT_EQ(s().mouse_sensitivity, 0.01f);
  // Any negative code is stored as -1, while a large one such as 513 is kept unchanged.
  launcher_model_set_mouse_bind(m(), 2, -7);
  EXPECT_EQ(s().mouse_bind[2], -1);
  launcher_model_set_mouse_bind(m(), 3, 5);  // only three buttons
  launcher_model_set_mouse_bind(m(), 0, 513);
  EXPECT_EQ(s().mouse_bind[0], 513);
  // The start value is read rather than assumed, so the check holds whichever way the default
  // goes.
  int invert_y = s().mouse_invert_y;
  launcher_model_toggle_mouse_invert_y(m());
  EXPECT_EQ(s().mouse_invert_y, !invert_y);
  launcher_model_set_gyro_sensitivity(m(), 9.0f);
  EXPECT_FLOAT_EQ(s().gyro_sensitivity, 4.0f);

  desc.mouse_offered = 0;  // without the mouse the switch does nothing
  Start("PLAYSTATION");
  launcher_model_set_source(m(), 0, kLauncherSourceGamepad, 2, "Pad", "g");
  launcher_model_set_mouse_source(m(), 1);
  EXPECT_EQ(s().source[0], 2);
}

// A capture is a small state machine: a begin call arms it for the current player and an input,
// and a setter writes the code only when the capture is armed and of its own kind. The model
// stores the code but does not disarm, so a caller has to cancel when it is done.
TEST_F(InputTest, KeyAndPadCapturesStoreIntoTheSettingsBlock) {
  desc.binds_in_model = 1;
  Start("SUPER NINTENDO");
  m()->player = 1;
  launcher_model_begin_capture(m(), 12);  // the SNES has 12 inputs
  EXPECT_FALSE(m()->capture.armed);
  launcher_model_begin_capture_slot(m(), 3, 1);
  EXPECT_TRUE(m()->capture.armed);
  EXPECT_TRUE(m()->capture.started);
  EXPECT_EQ(m()->capture.slot, 1);
  launcher_model_set_captured_pad(m(), 5);  // a key capture takes no pad code
  EXPECT_EQ(s().pad_binds[1][3], 0);
  launcher_model_set_captured_key(m(), 44);
  EXPECT_EQ(s().key_binds[1][3], 44);
  EXPECT_TRUE(m()->capture.armed);  // the caller ends it

  launcher_model_begin_pad_capture(m(), 99);  // an invalid input turns the running capture into a pad capture
  EXPECT_TRUE(m()->capture.pad);
  // Index 99 did not replace the running input, so the pad code lands on input 3, beside the key
  // stored before.
  EXPECT_EQ(m()->capture.input, 3);
  launcher_model_set_captured_key(m(), 45);  // a pad capture takes no key
  EXPECT_EQ(s().key_binds[1][3], 44);
  launcher_model_set_captured_pad(m(), 12);
  EXPECT_EQ(s().pad_binds[1][3], 12);
  launcher_model_cancel_capture(m());
  EXPECT_FALSE(m()->capture.armed);
  launcher_model_begin_pad_capture(m(), 99);  // nothing running: nothing starts
  EXPECT_FALSE(m()->capture.armed);
  // A late key after the cancel is dropped, and the binding keeps 44.
  launcher_model_set_captured_key(m(), 46);
  EXPECT_EQ(s().key_binds[1][3], 44);

  // Hotkey and camera captures exclude the binding capture.
  launcher_model_begin_capture(m(), 0);
  launcher_model_begin_hk_capture(m(), 17);
  EXPECT_FALSE(m()->capture.armed);
  EXPECT_TRUE(m()->capture.hotkey);
  EXPECT_EQ(m()->capture.hotkey_index, 17);
  launcher_model_begin_camera_capture(m(), 11);
  EXPECT_FALSE(m()->capture.hotkey);
  EXPECT_TRUE(m()->capture.camera);
  launcher_model_begin_capture(m(), 0);
  EXPECT_FALSE(m()->capture.camera);
  // Hotkeys run from 0 to 17. An index past the end is refused before anything is cleared, so the
  // binding capture already running stays armed.
  launcher_model_begin_hk_capture(m(), 18);
  EXPECT_TRUE(m()->capture.armed);
}

TEST_F(InputTest, AssistShortcutsAndTheirChordCodes) {
  static const char* const kNames[3] = {"Menu", "Turbo", "Warp"};
  static const int kKeys[8] = {58, 59, 60, 0, 0, 0, 0, 0};
  static const int kPads[8] = {1005, 7, 0, 0, 0, 0, 0, 0};
  desc.binds_in_model = 1;
  desc.assist_shortcut_names = kNames;
  desc.assist_shortcut_count = 3;
  desc.assist_chord_shortcut = 2;
  desc.assist_default_keys = kKeys;
  desc.assist_default_pads = kPads;
  Start("SUPER NINTENDO");
  // A plain shortcut stores button + 1, leaving 0 for none: button 3 gives 4. The chord shortcut
  // stores 1000 plus a bit per button: 1000 + (1 << 3) = 1008. desc.assist_chord_shortcut counts
  // from one, so its 2 means entry 1. Button 31 is still fine as a plain code, 32, but its bit
  // would not fit a signed int, so the chord gives 0.
  const struct {
    int entry, button, code;
  } cases[] = {{1, 3, 1008}, {0, 3, 4},  {2, 0, 1}, {1, 0, 1001}, {1, 30, 1000 + (1 << 30)},
               {1, 31, 0},   {0, 31, 32}, {0, 32, 0}, {1, -1, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m(), c.entry, c.button), c.code)
        << c.entry << "/" << c.button;
  // Without a model no entry is the chord one, so even entry 1 gets the plain code 3 + 1.
  EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(nullptr, 1, 3), 4);

  launcher_model_begin_assist_capture(m(), 3, 0);  // only three shortcuts
  EXPECT_FALSE(m()->capture.armed);
  // The last argument picks the kind of capture, 1 for pad and 0 for key. The chord code 1012 is
  // stored as it comes.
  launcher_model_begin_assist_capture(m(), 2, 1);
  launcher_model_set_captured_pad(m(), 1012);
  EXPECT_EQ(s().assist_pads[2], 1012);
  launcher_model_begin_assist_capture(m(), 0, 0);
  launcher_model_set_captured_key(m(), 4);
  EXPECT_EQ(s().assist_keys[0], 4);
  // Reset goes back to the description's tables, also for entries never touched: pad 0 is still
  // 1005.
  launcher_model_reset_assist_bindings(m());
  EXPECT_EQ(s().assist_keys[0], 58);
  EXPECT_EQ(s().assist_pads[2], 0);
  EXPECT_EQ(s().assist_pads[0], 1005);
}

TEST_F(InputTest, MapAllWalksTheTwentyFourInputsInOrder) {
  settings.source[0] = kLauncherSourceKeyboard;
  Start("PLAYSTATION");
  launcher_model_begin_map_all(m());
  EXPECT_TRUE(m()->capture.map_all);
  EXPECT_TRUE(m()->capture.armed);
  EXPECT_FALSE(m()->capture.pad);
  EXPECT_EQ(m()->capture.input, 0);
  // Beginning already stands on the first input, so 23 advances reach the last one and the 24th
  // ends the sequence. The order comes from kPsxGamepadBindOrder and need not be the numeric one.
  for (int step = 1; step < 24; step++) {
    launcher_model_map_all_advance(m());
    EXPECT_EQ(m()->capture.input, kPsxGamepadBindOrder[step]) << step;
    EXPECT_TRUE(m()->capture.armed);
  }
  launcher_model_map_all_advance(m());  // after the 24th input
  EXPECT_FALSE(m()->capture.map_all);
  EXPECT_FALSE(m()->capture.armed);
  EXPECT_EQ(m()->capture.map_all_step, 0);

  // On a pad with a GUID the sequence binds pad inputs.
  launcher_model_set_source(m(), 0, kLauncherSourceGamepad, 3, "Pad", "guid");
  launcher_model_begin_map_all(m());
  EXPECT_TRUE(m()->capture.pad);
  // Advancing has to carry the pad kind over to the next input; map_all_pad remembers it for the
  // whole sequence.
  launcher_model_map_all_advance(m());
  EXPECT_TRUE(m()->capture.map_all_pad);
  EXPECT_TRUE(m()->capture.pad);
  EXPECT_EQ(m()->capture.input, 1);
  launcher_model_cancel_capture(m());
  EXPECT_FALSE(m()->capture.map_all);
  EXPECT_FALSE(m()->capture.map_all_pad);

  Start("SUPER NINTENDO");  // map-all is the PlayStation's
  launcher_model_begin_map_all(m());
  EXPECT_FALSE(m()->capture.map_all);
}

TEST_F(InputTest, ResetPlayerBindingsNeedsBindingsInTheModelAndDefaults) {
  RecompLauncherCSettings defaults{};
  defaults.key_binds[2][5] = 44;
  defaults.pad_binds[2][5] = 3;
  settings.key_binds[2][5] = 9;
  desc.default_settings = &defaults;
  Start("SUPER NINTENDO");
  // With binds_in_model at 0 the model does not own the bindings, so the reset leaves the 9 alone
  // even though defaults are there.
  launcher_model_reset_player_bindings(m(), 2);  // bindings live in the stores
  EXPECT_EQ(s().key_binds[2][5], 9);
  desc.binds_in_model = 1;
  Start("SUPER NINTENDO");
  launcher_model_reset_player_bindings(m(), 2);
  EXPECT_EQ(s().key_binds[2][5], 44);
  EXPECT_EQ(s().pad_binds[2][5], 3);
}

TEST_F(InputTest, NetplayRoomSizeAndRelayTexts) {
  EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, 0), 2);
  // The table is zeroed, so room_max_players is its one callback that is set.
  RecompLauncherCNetplayCallbacks table{};
  table.room_max_players = RoomCap;
  desc.netplay_enabled = 1;
  desc.netplay = &table;
  desc.player_count = 4;
  Start("SUPER NINTENDO");  // the SNES allows 2
  EXPECT_EQ(launcher_model_netplay_room_max_players(m(), 1), 6);
  EXPECT_EQ(launcher_model_netplay_room_max_players(m(), 0), 2);  // an answer below 2 is ignored
  EXPECT_EQ(m()->np.room_size, 2);

  // Null, empty and unknown codes all give a null pointer rather than an empty text, so a caller
  // must test for it.
  EXPECT_EQ(launcher_model_relay_error_text(nullptr, 0), nullptr);
  EXPECT_EQ(launcher_model_relay_error_text("", 1), nullptr);
  EXPECT_EQ(launcher_model_relay_error_text("other", 1), nullptr);
  EXPECT_STREQ(launcher_model_relay_error_text("host_relay_spectators", 0),
               "A match carried by the host can't include spectators. Remove them and press Play again.");
  // The second argument changes the wording for the same code, so both values are checked.
  EXPECT_NE(strstr(launcher_model_relay_error_text("relay_unavailable", 1), "has no connection"), nullptr);
  EXPECT_NE(strstr(launcher_model_relay_error_text("relay_unavailable", 0), "port forwarding"), nullptr);
  EXPECT_NE(launcher_model_relay_error_text("ice_not_connected", 0), nullptr);
  EXPECT_NE(launcher_model_relay_error_text("host_relay_unproven", 0), nullptr);
}

// Names cover buttons 0 to 11 and hotkeys from 0 up; an index outside gives "?" and never a null
// pointer.
TEST(InputNames, ButtonsAndHotkeys) {
  EXPECT_STREQ(launcher_button_name(0), "Up");
  EXPECT_STREQ(launcher_button_name(11), "Select");
  EXPECT_STREQ(launcher_button_name(12), "?");
  EXPECT_STREQ(launcher_hotkey_name(3), "Pause (dimmed)");
  EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
  EXPECT_STREQ(launcher_hotkey_name(-1), "?");
}
