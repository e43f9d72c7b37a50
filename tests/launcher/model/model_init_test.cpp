/*
 * Checks what launcher_model_init makes of a game description and saved settings, and how later
 * calls change that state. The big table starts from zeroed structures, lets a row set a few
 * fields, runs Init and inspects the cleaned copies inside the model. The other tests cover a
 * missing description, handing settings back on commit, restoring defaults and moving between
 * views. Init has to come first in them, because the later calls work on the state it sets up.
 */
#include <cstring>
#include <functional>

#include "launcher/model/launcher_model_internal.h"
#include "model_fixture.h"

namespace {

// The tests compare this function's address and do not call it; the result of 1 plays no part.
int PrepareJob(const char*, char*, int, char*, int, RecompLauncherProgressFn, void*) { return 1; }

// Ten rows, two more than the model keeps.
const LauncherDiscSlot kThreeDiscs[10] = {
    {1, "First", "d1.cue"}, {2, nullptr, "d2.cue"}, {0, "", "d3.cue"}, {4, nullptr, "d4.cue"},
    {5, nullptr, "d5.cue"}, {6, nullptr, "d6.cue"}, {7, nullptr, "d7.cue"}, {8, nullptr, "d8.cue"},
    {9, nullptr, "d9.cue"}, {10, nullptr, "d10.cue"}};
// The gap in the middle ends the list, so the third row is lost too although it has a path.
const LauncherDiscSlot kSecondRowEmpty[3] = {{1, nullptr, "a.cue"}, {2, nullptr, ""}, {3, nullptr, "c.cue"}};
const LauncherDiscSlot kFirstRowEmpty[2] = {{1, nullptr, nullptr}, {2, nullptr, "b.cue"}};
const char* const kNames[3] = {"English", "Deutsch", "Français"};
// A table whose callbacks are null. Its address is enough to let netplay be switched on.
const RecompLauncherCNetplayCallbacks kNoSlots{};

}  // namespace

// Start-up from a zeroed description with a few fields set: the defaults and
// the clamps the launcher applies before the first frame.
TEST_F(ModelTest, InitCleansTheDescriptionAndSettings) {
  using Setup = std::function<void(RecompLauncherCGameDesc&, RecompLauncherCSettings&)>;
  using Check = std::function<void(const LauncherModel&)>;
  // A row's setup edits zeroed structures, and its check sees the model after Init. In the aspect
  // rows, bit n of aspect_mask allows display_aspect n: mask 4 allows 2, while a saved 1 falls
  // back to 0; under mask 2 a saved 2 falls back to 1.
  struct Case {
    const char* name;
    Setup setup;
    Check check;
  } cases[] = {
      {"zeroed description",
       [](auto&, auto&) {},
       [](const LauncherModel& m) {
         EXPECT_STREQ(m.info.desc.title, "Unknown Game");
         EXPECT_STREQ(m.info.desc.subtitle, "");
         EXPECT_STREQ(m.info.desc.media_label, "ROM");
         // Zero counts as not given and becomes 2. A negative count ends at 1 instead, and a count
         // that is too high is cut to what the console's profile allows.
         EXPECT_EQ(m.info.desc.player_count, 2);
         EXPECT_EQ(m.profile, &kSystemProfileSnes);
         EXPECT_EQ(m.info.chord_shortcut, -1);
         EXPECT_EQ(m.info.desc.fast_forward_min, 2);
         EXPECT_EQ(m.info.desc.fast_forward_max, 2);
         // The speed has to lie between minimum and maximum, and both are 2 here, so the saved 0
         // becomes 2.
         EXPECT_EQ(m.settings.fast_forward_speed, 2);
         EXPECT_EQ(m.settings.rewind_depth, 50);
         EXPECT_EQ(m.settings.rewind_interval, 15);
         EXPECT_STREQ(lm_rom_sidecar_name(&m), "rom.cfg");
         EXPECT_EQ(m.disc.count, 0);
         // -1 stands for no disc, since 0 is the first slot.
         EXPECT_EQ(m.disc.selected, -1);
         EXPECT_EQ(m.view, kLauncherViewDashboard);
         EXPECT_EQ(m.job.progress, -1.0f);
         EXPECT_TRUE(m.setup.auto_download);
         EXPECT_STREQ(m.rom.size_text, "--");
         EXPECT_STREQ(m.rom.display_name, "(none)");
         // The first player starts with keyboard defaults; the second has no keys, and the first
         // player's pad has no buttons bound.
         EXPECT_STREQ(m.labels.key[0][0], "Up");
         EXPECT_STREQ(m.labels.key[0][11], "RShift");
         EXPECT_STREQ(m.labels.key[1][0], "(unbound)");
         EXPECT_STREQ(m.labels.pad[0][5], "(unbound)");
         EXPECT_STREQ(m.np.port, "7777");
         EXPECT_STREQ(m.np.public_address, "Detecting...");
         EXPECT_EQ(m.np.selected_lobby, -1);
         EXPECT_EQ(m.np.input_delay, 6);
         EXPECT_EQ(m.np.input_prediction, 10);
         EXPECT_TRUE(m.np.rollback);
         EXPECT_EQ(m.np.room_size, 2);
       }},
      {"nine players on the SNES profile", [](auto& d, auto&) { d.player_count = 9; },
       [](const LauncherModel& m) { EXPECT_EQ(m.info.desc.player_count, 2); }},
      {"nine players on a PlayStation", [](auto& d, auto&) { d.player_count = 9, d.system_label = "PlayStation"; },
       [](const LauncherModel& m) {
         // The label is matched without regard to case: "PlayStation" works here as "GAME BOY"
         // does in capitals below. The room size follows the player count after the cut from 9 to
         // 8, not the count passed in.
         EXPECT_EQ(m.profile, &kSystemProfilePsx);
         EXPECT_EQ(m.info.desc.player_count, 8);
         EXPECT_EQ(m.np.room_size, 8);
       }},
      {"two players on a Game Boy", [](auto& d, auto&) { d.player_count = 2, d.system_label = "GAME BOY"; },
       [](const LauncherModel& m) { EXPECT_EQ(m.info.desc.player_count, 1); }},
      {"negative players", [](auto& d, auto&) { d.player_count = -3; },
       [](const LauncherModel& m) { EXPECT_EQ(m.info.desc.player_count, 1); }},
      {"rewind depth and interval",
       [](auto&, auto& s) { s.rewind_depth = 75, s.rewind_interval = 30; },
       [](const LauncherModel& m) {
         // 75 and 30 are not among the accepted values, so both return to the defaults that a
         // zeroed setting gets. They are not moved to the nearest entry above.
         EXPECT_EQ(m.settings.rewind_depth, 50);
         EXPECT_EQ(m.settings.rewind_interval, 15);
       }},
      {"listed rewind values kept",
       [](auto&, auto& s) { s.rewind_depth = 150, s.rewind_interval = 12; },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.settings.rewind_depth, 150);
         EXPECT_EQ(m.settings.rewind_interval, 12);
       }},
      {"fast-forward maximum below the minimum",
       [](auto& d, auto& s) { d.fast_forward_min = 3, d.fast_forward_max = 1, s.fast_forward_speed = 0; },
       [](const LauncherModel& m) {
         // The maximum is raised to the minimum, not the other way round. The speed is fitted
         // after that: range 3 to 3, so 0 becomes 3.
         EXPECT_EQ(m.info.desc.fast_forward_max, 3);
         EXPECT_EQ(m.settings.fast_forward_speed, 3);
       }},
      {"fast-forward speed clamped",
       [](auto& d, auto& s) { d.fast_forward_min = -1, d.fast_forward_max = 8, s.fast_forward_speed = 99; },
       [](const LauncherModel& m) {
         // A minimum of -1 is lifted to 2 and the maximum of 8 stands, so 99 is cut to 8.
         EXPECT_EQ(m.info.desc.fast_forward_min, 2);
         EXPECT_EQ(m.settings.fast_forward_speed, 8);
       }},
      {"empty sidecar name", [](auto& d, auto&) { d.rom_sidecar_name = ""; },
       [](const LauncherModel& m) { EXPECT_STREQ(lm_rom_sidecar_name(&m), "rom.cfg"); }},
      {"own sidecar name", [](auto& d, auto&) { d.rom_sidecar_name = "game.cfg"; },
       [](const LauncherModel& m) { EXPECT_STREQ(lm_rom_sidecar_name(&m), "game.cfg"); }},
      {"ten disc rows", [](auto& d, auto& s) { d.discs = kThreeDiscs, d.disc_count = 10, s.selected_disc = 9; },
       [](const LauncherModel& m) {
         // The list is cut to 8 rows first. The saved 9 counts from 1 and lies past the end, so
         // the last row, index 7, is taken.
         EXPECT_EQ(m.disc.count, 8);
         EXPECT_EQ(m.disc.selected, 7);
       }},
      {"second row without a path", [](auto& d, auto& s) { d.discs = kSecondRowEmpty, d.disc_count = 3, s.selected_disc = 2; },
       [](const LauncherModel& m) {
         // Counting stops at the row without a path, and the saved disc 2 then falls back to the
         // one row left.
         EXPECT_EQ(m.disc.count, 1);
         EXPECT_EQ(m.disc.selected, 0);
       }},
      {"first row without a path", [](auto& d, auto&) { d.discs = kFirstRowEmpty, d.disc_count = 2; },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.disc.count, 0);
         EXPECT_EQ(m.disc.selected, -1);
         // The pointer is cleared along with the count, so later code cannot walk a list of no
         // entries.
         EXPECT_EQ(m.info.desc.discs, nullptr);
       }},
      {"netplay switched on without a table", [](auto& d, auto&) { d.netplay_enabled = 1, d.netplay_view_count = 3; },
       [](const LauncherModel& m) {
         // The switch alone is not enough; without the callback table netplay stays off. The view
         // count of 3 had no list behind it and becomes 0.
         EXPECT_FALSE(m.info.netplay_on);
         EXPECT_EQ(m.info.desc.netplay_view_count, 0);
       }},
      {"netplay views clamped", [](auto& d, auto&) {
         // Static, because the description keeps the pointer after this lambda returns and Init
         // reads it then.
         static const char* views[20] = {"Your display"};
         d.netplay_enabled = 1, d.netplay = &kNoSlots, d.netplay_views = views, d.netplay_view_count = 20;
       },
       [](const LauncherModel& m) {
         EXPECT_TRUE(m.info.netplay_on);
         EXPECT_EQ(m.info.desc.netplay_view_count, 16);
       }},
      {"chord shortcut outside the shortcuts",
       [](auto& d, auto&) { d.assist_shortcut_count = 2, d.assist_chord_shortcut = 3, d.assist_shortcut_names = kNames; },
       [](const LauncherModel& m) { EXPECT_EQ(m.info.chord_shortcut, -1); }},
      {"chord shortcut inside",
       [](auto& d, auto&) { d.assist_shortcut_count = 12, d.assist_chord_shortcut = 2, d.assist_shortcut_names = kNames; },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.info.desc.assist_shortcut_count, 8);
         // assist_chord_shortcut counts from 1, with 0 for none, while chord_shortcut is an index
         // with -1 for none: 2 becomes 1. In the row above, 3 lies beyond the two shortcuts and
         // becomes -1.
         EXPECT_EQ(m.info.chord_shortcut, 1);
       }},
      {"lists keep pointer and count only together",
       [](auto& d, auto&) { d.language_count = 3, d.aspect_options = kNames, d.aspect_option_count = 0; },
       [](const LauncherModel& m) {
         // A count without a list and a list without a count are both dropped, so code that tests
         // just one of the two stays within bounds.
         EXPECT_EQ(m.info.desc.language_count, 0);
         EXPECT_EQ(m.info.desc.aspect_options, nullptr);
       }},
      {"setup block dropped outside setup mode",
       [](auto& d, auto&) { d.prepare_generate = PrepareJob, d.toolchain_step = 1, d.pgo_optimize = PrepareJob; },
       [](const LauncherModel& m) {
         // setup_enabled is 0 here, so the preparation job and the toolchain step are cleared. The
         // optimising job does not belong to that block and stays.
         EXPECT_EQ(m.info.desc.prepare_generate, nullptr);
         EXPECT_EQ(m.info.desc.toolchain_step, 0);
         EXPECT_EQ(m.info.desc.pgo_optimize, PrepareJob);
       }},
      {"aspect not allowed by the mask",
       [](auto& d, auto& s) { d.aspect_mask = 2, s.display_aspect = 2; },
       [](const LauncherModel& m) { EXPECT_EQ(m.settings.display_aspect, 1); }},
      {"16:9 not allowed", [](auto& d, auto& s) { d.aspect_mask = 4, s.display_aspect = 1; },
       [](const LauncherModel& m) { EXPECT_EQ(m.settings.display_aspect, 0); }},
      {"21:9 allowed", [](auto& d, auto& s) { d.aspect_mask = 4, s.display_aspect = 2; },
       [](const LauncherModel& m) { EXPECT_EQ(m.settings.display_aspect, 2); }},
      {"video choices",
       [](auto& d, auto& s) {
         // These flags make Init check the four settings on the next line.
         d.window_size_offered = d.supersampling_offered = d.frame_interp_offered = d.vsync_offered = 1;
         s.window_width = 1000, s.supersampling = 7, s.interp_fps = 100, s.vsync = 0;
       },
       [](const LauncherModel& m) {
         // Values that are not on offer are replaced: 1000 by 960, 7 by 4, 100 by 0. A vsync of 0
         // becomes 1.
         EXPECT_EQ(m.settings.window_width, 960);
         EXPECT_EQ(m.settings.supersampling, 4);
         EXPECT_EQ(m.settings.interp_fps, 0);
         EXPECT_EQ(m.settings.vsync, 1);
       }},
      {"deadzone cycler", [](auto& d, auto& s) { d.deadzone_cycler = 1, s.deadzone[0] = 37, s.deadzone[1] = 90; },
       [](const LauncherModel& m) {
         // 37 and 90 both end at 35, so a value far above the steps does not go to the highest
         // one.
         EXPECT_EQ(m.settings.deadzone[0], 35);
         EXPECT_EQ(m.settings.deadzone[1], 35);
       }},
      {"mouse first run", [](auto& d, auto&) { d.mouse_offered = 1; },
       [](const LauncherModel& m) {
         // The settings are all zero, as on a first start: offering the mouse then makes it the
         // first player's source and fills in its defaults.
         EXPECT_EQ(m.settings.source[0], 1);
         EXPECT_EQ(m.settings.mouse_enabled, 1);
         EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.06f);
         EXPECT_EQ(m.settings.mouse_invert_y, 1);
         EXPECT_EQ(m.settings.mouse_bind[2], -1);
       }},
      {"switches and slots",
       [](auto& d, auto& s) {
         d.sharp_scaling_offered = d.run_ahead_offered = d.gyro_offered = 1;
         s.linear_filtering = 5, s.sharp_fractional = 1, s.run_ahead = 9, s.adaptive_view = 1;
         s.memcard_enabled[0] = -1, s.memcard_enabled[1] = 5, s.gyro_sensitivity = 9.0f;
         s.rom_patch_enabled = 1;
         snprintf(s.rom_patch_path, sizeof s.rom_patch_path, "fix.ips");
         s.netplay_launch.valid = 1;
       },
       [](const LauncherModel& m) {
         EXPECT_EQ(m.settings.linear_filtering, 1);
         EXPECT_EQ(m.settings.sharp_fractional, 0);
         // Run-ahead and gyro sensitivity are limits, so 9 is cut to 4 in both. The memory card
         // switches are reduced to 0 or 1: -1 turns off, 5 turns on.
         EXPECT_EQ(m.settings.run_ahead, 4);
         EXPECT_EQ(m.settings.adaptive_view, 0);
         EXPECT_EQ(m.settings.memcard_enabled[0], 0);
         EXPECT_EQ(m.settings.memcard_enabled[1], 1);
         EXPECT_FLOAT_EQ(m.settings.gyro_sensitivity, 4.0f);
         // The patch switch, its path and the netplay launch record are taken from the saved
         // settings by none of this: all three come out of Init empty.
         EXPECT_EQ(m.settings.rom_patch_enabled, 0);
         EXPECT_STREQ(m.settings.rom_patch_path, "");
         EXPECT_EQ(m.settings.netplay_launch.valid, 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh structures for each row. The model object is reused, though, so Init must also
    // overwrite what the row before left in it.
    RecompLauncherCGameDesc d{};
    RecompLauncherCSettings s{};
    c.setup(d, s);
    Init(&d, nullptr, &s);
    c.check(*model);
  }
}

TEST_F(ModelTest, InitWithoutADescriptionIsABareSnesLauncher) {
  // 4 is an accepted interval, so it must survive although there is no description to go with it.
  settings.rewind_interval = 4;
  Init(nullptr, nullptr, &settings);
  EXPECT_FALSE(model->info.has_desc);
  EXPECT_STREQ(model->info.desc.title, "Unknown Game");
  EXPECT_EQ(model->info.desc.player_count, 2);
  EXPECT_EQ(model->profile, &kSystemProfileSnes);
  EXPECT_EQ(model->settings.rewind_interval, 4);
  // Without a description no BIOS is asked for, so its absence must not hold anything back.
  EXPECT_TRUE(model->bios.usable);
  launcher_model_init(nullptr, nullptr, nullptr, nullptr);  // a null model does nothing
}

TEST_F(ModelTest, CommitHandsTheLiveSettingsBack) {
  settings.volume = 40;
  Init(&desc, nullptr, &settings);
  // Changed after Init, so commit has to return the model's own copy and not the settings passed
  // in.
  model->settings.volume = 70;
  RecompLauncherCSettings out{};
  launcher_model_commit(model.get(), &out);
  EXPECT_EQ(out.volume, 70);
  // The depth went in as 0; the caller gets the cleaned value back.
  EXPECT_EQ(out.rewind_depth, 50);
  launcher_model_commit(model.get(), nullptr);
}

TEST_F(ModelTest, RestoreDefaultsNeedsDefaultsAndRevalidates) {
  Init(&desc);
  // No default settings are given yet, so the request must not open the question.
  launcher_model_request_restore_defaults(model.get());
  EXPECT_FALSE(model->prompt.restore_defaults_confirm);

  // The description keeps a pointer to this object, so it must stay alive until the last call that
  // restores from it.
  RecompLauncherCSettings factory{};
  factory.volume = 80;
  factory.rewind_interval = 30;
  factory.rewind_depth = 100;
  factory.run_ahead = -2;
  desc.default_settings = &factory;
  // Init has to run again for the model to pick up the changed description.
  Init(&desc);
  EXPECT_TRUE(launcher_model_can_restore_defaults(model.get()));
  launcher_model_request_restore_defaults(model.get());
  EXPECT_TRUE(model->prompt.restore_defaults_confirm);
  // Cancelling closes the question; the settings are changed by the restore call alone.
  launcher_model_cancel_restore_defaults(model.get());
  EXPECT_FALSE(model->prompt.restore_defaults_confirm);
  model->settings.volume = 10;
  launcher_model_request_restore_defaults(model.get());
  launcher_model_restore_defaults(model.get());
  EXPECT_FALSE(model->prompt.restore_defaults_confirm);
  EXPECT_EQ(model->settings.volume, 80);
  // The defaults go through the same checks as saved settings: 30 becomes 15, a run-ahead of -2
  // becomes 0, and the accepted depth of 100 stays.
  EXPECT_EQ(model->settings.rewind_interval, 15);
  EXPECT_EQ(model->settings.rewind_depth, 100);
  EXPECT_EQ(model->settings.run_ahead, 0);
}

TEST_F(ModelTest, ViewNames) {
  // Views 0 to 7 have names; 8, 9 and the negative value below give "?" instead of reading outside
  // the list.
  const char* expected[] = {"Dashboard", "Settings", "Controller", "Netplay", "Mods", "Assist Tools", "Credits",
                            "Lobby",     "?",        "?"};
  for (int v = 0; v < 10; v++) EXPECT_STREQ(launcher_view_name(v), expected[v]);
  EXPECT_STREQ(launcher_view_name(-1), "?");
  Init(&desc);
  launcher_model_open_config(model.get(), 12);
  // Player 12 is cut to 7, the last of eight places, although this game has just two players. The
  // view changes all the same.
  EXPECT_EQ(model->player, 7);
  EXPECT_EQ(model->view, kLauncherViewController);
  // 10 names no view, so the call is ignored and the controller view stays.
  launcher_model_set_view(model.get(), 10);
  EXPECT_EQ(model->view, kLauncherViewController);
}
