// Settings operations: every cycler over its allowed set (and the values
// outside it), the labels the pages show, the offered switches, aspect and
// view modes, the renderer choice and the quality presets.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/model/settings/launcher_model_settings.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

// The lists live at namespace scope because OfferEverything returns a record that only points at
// them.
const char* const kLanguages[3] = {"English", "Deutsch", "Français"};
const char* const kLayouts[2] = {"Single", "Split"};

// A description that offers every setting.
RecompLauncherCGameDesc OfferEverything() {
  // Everything starts at zero, so what is not named below, such as the quality presets or the
  // mouse, stays not offered. A setting whose cycler is guarded by an offer needs its switch here,
  // or its rows in the tables below would see no change.
  RecompLauncherCGameDesc d{};
  d.widescreen_offered = d.adaptive_view_offered = d.integer_scale_offered = 1;
  d.sharp_scaling_offered = d.vsync_offered = d.fmv_filter_offered = d.scanlines_offered = 1;
  d.affine_filter_offered = d.frame_blend_offered = d.run_ahead_offered = d.hdpack_offered = 1;
  d.rewind_offered = d.msu1_supported = d.solar_sensor = d.shader_offered = d.renderer_offered = 1;
  d.deadzone_cycler = 1;
  d.languages = kLanguages;
  d.language_count = 3;
  d.display_layouts = kLayouts;
  d.display_layout_count = 2;
  return d;
}

using Op = void (*)(LauncherModel*);
// Some operations return the new value, and a pointer to such a function does not convert to Op.
// Taking the function as a template argument gives each one a wrapper with the right signature and
// no state.
template <int (*F)(LauncherModel*)>
void Discard(LauncherModel* m) {
  F(m);
}

}  // namespace

TEST_F(ModelTest, CyclersStepThroughTheirSets) {
  // One row per operation: the member it works on, the call, and pairs of value before and after.
  // Most rows end with values outside the allowed set, because those can come from a stored file
  // and must lead back into the set.
  struct Case {
    const char* name;
    // A pointer to member lets one loop read and write whichever field the row names.
    int32_t RecompLauncherCSettings::*field;
    Op op;
    // Off-list values are not treated alike. Window width 1000 goes up to the next listed size,
    // 1280; anti-aliasing 3 goes to 0; a rewind interval of 7 counts as 15 and so moves to 30;
    // vsync 0 counts as 1 and moves to 2.
    std::vector<std::pair<int, int>> steps;  // value before -> value after
  } cases[] = {
      {"scale", &RecompLauncherCSettings::window_scale, launcher_model_cycle_scale,
       {{1, 2}, {5, 6}, {6, 1}, {9, 1}, {0, 1}, {-3, 1}}},
      {"fullscreen", &RecompLauncherCSettings::fullscreen, launcher_model_cycle_fullscreen,
       {{0, 1}, {1, 2}, {2, 0}, {-1, 1}, {7, 0}}},
      {"fullscreen toggle", &RecompLauncherCSettings::fullscreen, Discard<launcher_model_toggle_fullscreen>,
       {{0, 1}, {1, 0}, {2, 0}}},
      {"window size", &RecompLauncherCSettings::window_width, launcher_model_cycle_window_size,
       {{960, 1280}, {1280, 1600}, {1920, 960}, {1000, 1280}}},
      {"supersampling", &RecompLauncherCSettings::supersampling, launcher_model_cycle_supersampling,
       {{0, 2}, {1, 2}, {3, 4}, {4, 1}, {9, 1}}},
      {"anti-aliasing", &RecompLauncherCSettings::anti_aliasing, launcher_model_cycle_aa,
       {{0, 2}, {2, 4}, {4, 8}, {8, 0}, {1, 0}, {3, 0}, {5, 0}, {-2, 0}}},
      {"FMV filter", &RecompLauncherCSettings::fmv_filter, launcher_model_cycle_fmv_filter,
       {{1, 2}, {3, 4}, {4, 1}, {0, 1}, {9, 1}}},
      {"interpolation rate", &RecompLauncherCSettings::interp_fps, launcher_model_cycle_interp_fps,
       {{90, 120}, {165, 240}, {240, 0}, {0, 90}, {100, 90}}},
      {"vsync", &RecompLauncherCSettings::vsync, launcher_model_cycle_vsync, {{1, 2}, {2, 3}, {3, 1}, {0, 2}, {7, 2}}},
      {"vsync toggle", &RecompLauncherCSettings::vsync, launcher_model_toggle_vsync, {{2, 1}, {1, 2}, {3, 2}}},
      {"sample rate", &RecompLauncherCSettings::audio_freq, launcher_model_cycle_freq,
       {{32040, 32000}, {32000, 44100}, {44100, 48000}, {48000, 32040}, {22050, 32000}}},
      {"rewind depth", &RecompLauncherCSettings::rewind_depth, launcher_model_cycle_rewind_depth,
       {{50, 100}, {150, 200}, {200, 50}, {75, 100}}},
      {"rewind interval", &RecompLauncherCSettings::rewind_interval, launcher_model_cycle_rewind_interval,
       {{1, 4}, {12, 15}, {15, 30}, {30, 1}, {7, 30}}},
      {"language", &RecompLauncherCSettings::language, launcher_model_cycle_language, {{0, 1}, {2, 0}, {9, 0}}},
      {"display layout", &RecompLauncherCSettings::display_layout, launcher_model_cycle_display_layout,
       {{0, 1}, {1, 0}, {-1, 1}}},
      {"screen kind", &RecompLauncherCSettings::screen_kind, Discard<launcher_model_cycle_screen_kind>,
       {{0, 1}, {3, 0}, {8, 0}}},
      {"texture filter", &RecompLauncherCSettings::texture_filter, Discard<launcher_model_toggle_texture_filter>,
       {{0, 1}, {1, 0}, {5, 0}}},
      {"MSU-1", &RecompLauncherCSettings::msu1_enabled, Discard<launcher_model_toggle_msu1>, {{0, 1}, {1, 0}}},
  };
  desc = OfferEverything();
  Init(&desc);
  for (const Case& c : cases) {
    for (auto [before, after] : c.steps) {
      SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(before));
      // The value is written straight into the settings, past any setter, so that out-of-range
      // values reach the cycler unclamped.
      model->settings.*c.field = before;
      c.op(model.get());
      EXPECT_EQ(model->settings.*c.field, after);
    }
  }
}

// The dead-zone cycler runs 0, 5, ... 50 and back to 0 (50 is the largest
// value start-up keeps), both players alike.
TEST_F(ModelTest, DeadzoneCycler) {
  desc.deadzone_cycler = 1;
  Init(&desc);
  // A value between two steps goes up to the next multiple of 5: 3 gives 5 and 47 gives 50. Values
  // outside are pulled to the nearest end first, so 80 counts as 50 and wraps to 0, and -4 counts
  // as 0 and moves to 5.
  std::vector<std::pair<int, int>> steps = {{0, 5}, {3, 5}, {45, 50}, {47, 50}, {50, 0}, {80, 0}, {-4, 5}};
  for (auto [before, after] : steps) {
    SCOPED_TRACE(before);
    model->settings.deadzone[0] = before;
    // The second player starts at 99, a value no step produces, so a cycler that wrote the first
    // player alone would show up.
    model->settings.deadzone[1] = 99;
    launcher_model_cycle_deadzone_pct(model.get());
    EXPECT_EQ(model->settings.deadzone[0], after);
    EXPECT_EQ(model->settings.deadzone[1], after);
  }
  // A full turn visits every step once.
  model->settings.deadzone[0] = 0;
  std::string seen;
  // Eleven presses, because 0 to 50 in fives has eleven values; the label is taken after each
  // press, which is why 0% comes last.
  for (int i = 0; i < 11; i++) {
    launcher_model_cycle_deadzone_pct(model.get());
    seen += launcher_model_deadzone_pct_label(model.get()) + std::string(" ");
  }
  EXPECT_EQ(seen, "5% 10% 15% 20% 25% 30% 35% 40% 45% 50% 0% ");
  // What the cycler reaches, the next start keeps.
  settings.deadzone[0] = 50;
  Init(&desc, nullptr, &settings);
  EXPECT_EQ(model->settings.deadzone[0], 50);

  // Both arguments are clamped: player 12 becomes the last one, 7, and 140 percent becomes 100.
  // The setter thus allows more than the 50 the cycler stops at.
  launcher_model_set_deadzone(model.get(), 12, 140);
  EXPECT_EQ(model->settings.deadzone[7], 100);
  // Player -1 becomes 0, whose value was 50, so 50 - 30 leaves 20.
  launcher_model_deadzone_delta(model.get(), -1, -30);
  EXPECT_EQ(model->settings.deadzone[0], 20);
}

TEST_F(ModelTest, OperationsOfFeaturesNotOfferedChangeNothing) {
  Init(&desc);
  RecompLauncherCSettings& s = model->settings;
  // These four get valid values that their cyclers would move if the features were offered; vsync
  // 1, for instance, would become 2. The remaining fields are expected at 0 from start-up.
  s.vsync = 1, s.fmv_filter = 1, s.rewind_depth = 50, s.rewind_interval = 15;
  launcher_model_cycle_vsync(model.get());
  launcher_model_toggle_vsync(model.get());
  launcher_model_set_vsync(model.get(), 3);
  launcher_model_cycle_fmv_filter(model.get());
  launcher_model_cycle_rewind_depth(model.get());
  launcher_model_cycle_rewind_interval(model.get());
  launcher_model_toggle_rewind_enabled(model.get());
  launcher_model_toggle_widescreen(model.get());
  launcher_model_toggle_adaptive_view(model.get());
  launcher_model_toggle_integer_scale(model.get());
  launcher_model_toggle_scanlines(model.get());
  launcher_model_toggle_frame_blend(model.get());
  launcher_model_toggle_affine_filter(model.get());
  launcher_model_toggle_hdpack(model.get());
  launcher_model_toggle_msu1(model.get());
  launcher_model_set_run_ahead(model.get(), 3);
  launcher_model_set_shader_path(model.get(), "crt.glslp");
  launcher_model_set_solar_zip(model.get(), "12345");
  launcher_model_set_solar_manual_step(model.get(), 5);
  launcher_model_ws_cells_delta(model.get(), 2);
  launcher_model_cycle_scaling_filter(model.get());
  EXPECT_EQ(s.vsync, 1);
  EXPECT_EQ(s.fmv_filter, 1);
  EXPECT_EQ(s.rewind_depth, 50);
  EXPECT_EQ(s.rewind_interval, 15);
  // One sum stands for thirteen fields that must all still be 0. It works because none of the
  // calls above would store a negative number; when it fails, the fields have to be looked at one
  // by one.
  EXPECT_EQ(s.rewind_enabled + s.widescreen + s.adaptive_view + s.integer_scale + s.scanlines + s.frame_blend +
                s.affine_filter + s.hdpack_enabled + s.msu1_enabled + s.run_ahead + s.ws_cells + s.linear_filtering +
                s.solar_manual_step,
            0);
  EXPECT_STREQ(s.shader_path, "");
  EXPECT_STREQ(s.solar_zip, "");
}

TEST_F(ModelTest, SettingLabels) {
  using Set = std::function<void(RecompLauncherCSettings&)>;
  using Label = const char* (*)(const LauncherModel*);
  // Each row changes a fresh copy of the start settings and names the label expected. Window
  // heights follow from width and aspect, cut to whole pixels: 1280 * 9 / 21 = 548.57 gives 548,
  // and 960 * 3 / 4 gives 720. Values past the end of a list mostly show its last entry, such as
  // language 7 giving the third language.
  struct Case {
    const char* name;
    // The setters are generic lambdas that capture nothing, held in std::function so that rows
    // with different bodies share one type.
    Set set;
    Label label;
    const char* text;
  } cases[] = {
      {"scale 0", [](auto& s) { s.window_scale = 0; }, launcher_model_scale_label, "1x"},
      {"scale 4", [](auto& s) { s.window_scale = 4; }, launcher_model_scale_label, "4x"},
      {"fullscreen 5", [](auto& s) { s.fullscreen = 5; }, launcher_model_fullscreen_label, "Exclusive"},
      {"fullscreen -1", [](auto& s) { s.fullscreen = -1; }, launcher_model_fullscreen_label, "Off"},
      {"window 1280 at 21:9", [](auto& s) { s.window_width = 1280, s.display_aspect = 2; },
       launcher_model_window_size_label, "1280 × 548"},
      {"window unset at 4:3", [](auto& s) { s.window_width = 0, s.display_aspect = -1; },
       launcher_model_window_size_label, "960 × 720"},
      {"window 1920 at 16:9", [](auto& s) { s.window_width = 1920, s.display_aspect = 1; },
       launcher_model_window_size_label, "1920 × 1080"},
      {"sharp wins", [](auto& s) { s.sharp_fractional = 1, s.linear_filtering = 1; },
       launcher_model_scaling_filter_label, "Sharp fractional"},
      {"linear", [](auto& s) { s.linear_filtering = 1; }, launcher_model_scaling_filter_label, "Linear"},
      {"nearest", [](auto&) {}, launcher_model_scaling_filter_label, "Nearest"},
      {"cells unset", [](auto& s) { s.ws_cells = 0; }, launcher_model_ws_cells_label, "8 cells"},
      {"cells past 16", [](auto& s) { s.ws_cells = 20; }, launcher_model_ws_cells_label, "16 cells"},
      {"supersampling 1", [](auto& s) { s.supersampling = 1; }, launcher_model_supersampling_label, "1x"},
      {"supersampling 9", [](auto& s) { s.supersampling = 9; }, launcher_model_supersampling_label, "4x"},
      {"aa 0", [](auto& s) { s.anti_aliasing = 0; }, launcher_model_aa_label, "Off"},
      {"aa 8", [](auto& s) { s.anti_aliasing = 8; }, launcher_model_aa_label, "8x"},
      {"aa 3", [](auto& s) { s.anti_aliasing = 3; }, launcher_model_aa_label, "On"},
      {"texture filter", [](auto& s) { s.texture_filter = 1; }, launcher_model_texture_filter_label, "Bilinear"},
      {"fmv filter 2", [](auto& s) { s.fmv_filter = 2; }, launcher_model_fmv_filter_label, "Bilinear"},
      {"fmv filter 7", [](auto& s) { s.fmv_filter = 7; }, launcher_model_fmv_filter_label, "Bicubic"},
      {"screen kind 3", [](auto& s) { s.screen_kind = 3; }, launcher_model_screen_kind_label, "Trinitron"},
      {"screen kind 9", [](auto& s) { s.screen_kind = 9; }, launcher_model_screen_kind_label, "Trinitron"},
      {"display refresh", [](auto& s) { s.interp_fps = 0; }, launcher_model_interp_fps_label, "Display refresh"},
      {"144 fps", [](auto& s) { s.interp_fps = 144; }, launcher_model_interp_fps_label, "144 fps"},
      {"vsync off", [](auto& s) { s.vsync = 2; }, launcher_model_vsync_label, "Off"},
      {"vsync adaptive", [](auto& s) { s.vsync = 3; }, launcher_model_vsync_label, "Adaptive"},
      {"vsync unset", [](auto& s) { s.vsync = 0; }, launcher_model_vsync_label, "On"},
      {"sample rate", [](auto& s) { s.audio_freq = 44100; }, launcher_model_freq_label, "44100 Hz"},
      {"default device", [](auto& s) { s.audio_device[0] = 0; }, launcher_model_audio_device_label,
       "(system default)"},
      {"language past the list", [](auto& s) { s.language = 7; }, launcher_model_language_label, "Français"},
      {"layout", [](auto& s) { s.display_layout = 1; }, launcher_model_display_layout_label, "Split"},
      {"rewind depth off the list", [](auto& s) { s.rewind_depth = 75; }, launcher_model_rewind_depth_label, "50"},
      {"rewind depth 200", [](auto& s) { s.rewind_depth = 200; }, launcher_model_rewind_depth_label, "200"},
      {"rewind interval 30", [](auto& s) { s.rewind_interval = 30; }, launcher_model_rewind_interval_label, "30"},
      {"rewind interval off the list", [](auto& s) { s.rewind_interval = 7; }, launcher_model_rewind_interval_label,
       "15"},
      {"deadzone past 50", [](auto& s) { s.deadzone[0] = 80; }, launcher_model_deadzone_pct_label, "50%"},
      {"aspect past the built-in set", [](auto& s) { s.display_aspect = 4; }, launcher_model_aspect_label,
       "21:9 (Ultrawide)"},
  };
  desc = OfferEverything();
  Init(&desc);
  RecompLauncherCSettings start = model->settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings are put back before each row, so a row such as "sharp wins" can't leak into the
    // "linear" and "nearest" rows after it.
    model->settings = start;
    c.set(model->settings);
    EXPECT_STREQ(c.label(model.get()), c.text);
  }
  // Levels are numbered from 1, and 5 is the custom state. Numbers on either side give an empty
  // text, not a null pointer.
  EXPECT_STREQ(launcher_model_quality_label(0), "");
  EXPECT_STREQ(launcher_model_quality_label(4), "Ultra");
  EXPECT_STREQ(launcher_model_quality_label(5), "Custom");
  EXPECT_STREQ(launcher_model_quality_label(6), "");
  EXPECT_EQ(launcher_model_scanline_strength_pct(model.get()), 50);

  // With nothing offered there are no lists to index, so the labels need fallbacks of their own: a
  // word for the layout and an empty text for the language.
  desc = RecompLauncherCGameDesc{};
  Init(&desc);
  EXPECT_STREQ(launcher_model_display_layout_label(model.get()), "Default");
  EXPECT_STREQ(launcher_model_language_label(model.get()), "");
}

TEST_F(ModelTest, ScalingAndScanlines) {
  desc = OfferEverything();
  Init(&desc);
  RecompLauncherCSettings& s = model->settings;
  // The pointers are kept and compared only after all four presses, so a label has to stay valid
  // while the setting moves on. Four presses over three states also show the wrap.
  const char* seen[4];
  for (const char*& label : seen) {
    launcher_model_cycle_scaling_filter(model.get());
    label = launcher_model_scaling_filter_label(model.get());
  }
  EXPECT_STREQ(seen[0], "Linear");
  EXPECT_STREQ(seen[1], "Sharp fractional");
  EXPECT_STREQ(seen[2], "Nearest");
  EXPECT_STREQ(seen[3], "Linear");
  // Linear and sharp scaling are two fields but one choice. Switching linear on has to clear the
  // sharp one, since the label gives sharp priority when both are set.
  s.linear_filtering = 0, s.sharp_fractional = 1;
  EXPECT_EQ(launcher_model_toggle_filter(model.get()), 1);
  EXPECT_EQ(s.sharp_fractional, 0);

  // Scanlines at strength 0 would be on but invisible, so switching them on raises 0 to 50, and
  // the setter holds the value between 1 and 100. Switching them off keeps the strength for the
  // next time.
  s.scanline_strength = 0;
  EXPECT_EQ(launcher_model_toggle_scanlines(model.get()), 1);
  EXPECT_EQ(s.scanline_strength, 50);
  launcher_model_set_scanline_strength_pct(model.get(), 0);
  EXPECT_EQ(s.scanline_strength, 1);
  launcher_model_set_scanline_strength_pct(model.get(), 300);
  EXPECT_EQ(launcher_model_scanline_strength_pct(model.get()), 100);
  EXPECT_EQ(launcher_model_toggle_scanlines(model.get()), 0);
  EXPECT_EQ(s.scanline_strength, 100);
}

TEST_F(ModelTest, AspectAndViewMode) {
  // The view mode joins aspect and adaptive view in one cycle: the wide aspects in order, then
  // Adaptive if offered, then the native one. Each row starts at the native aspect, so the first
  // label is already the first wide mode, and five presses go past the wrap in every row.
  struct Case {
    const char* name;
    // Bit n of the mask offers aspect n, with 1 for 16:9 and 2 for 21:9. So 6 is binary 110 and
    // offers both, and 4 offers 21:9 alone. The native 4:3 stays in the cycle although its bit 0
    // is clear in both.
    int mask;
    // A list from the description brings its own names; its first entry takes the native place, so
    // "Square" comes last in the cycle.
    bool list;
    bool adaptive;
    const char* modes;  // view-mode labels through five presses
  } cases[] = {
      {"switch only", 0, false, true, "16:9 fixed|Adaptive|Native|16:9 fixed|Adaptive|"},
      {"switch, no adaptive view", 0, false, false, "16:9 fixed|Native|16:9 fixed|Native|16:9 fixed|"},
      {"mask 6", 6, false, true,
       "16:9 (Widescreen)|21:9 (Ultrawide)|Adaptive|4:3 (Native)|16:9 (Widescreen)|"},
      {"mask 4", 4, false, false, "21:9 (Ultrawide)|4:3 (Native)|21:9 (Ultrawide)|4:3 (Native)|21:9 (Ultrawide)|"},
      {"list", 0, true, true, "Wide|Tall|Adaptive|Square|Wide|"},
  };
  static const char* const kOptions[3] = {"Square", "Wide", "Tall"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The description is rebuilt for each row, or a mask or list from the row before would still
    // be in force.
    desc = RecompLauncherCGameDesc{};
    desc.widescreen_offered = 1;
    desc.adaptive_view_offered = c.adaptive;
    desc.aspect_mask = c.mask;
    if (c.list) desc.aspect_options = kOptions, desc.aspect_option_count = 3;
    Init(&desc);
    std::string modes;
    for (int i = 0; i < 5; i++) {
      launcher_model_cycle_view_mode(model.get());
      modes += launcher_model_view_mode_label(model.get()) + std::string("|");
    }
    EXPECT_EQ(modes, c.modes);
  }

  // Mask 4 (21:9 only): 4:3 -> 21:9 -> 4:3, the second press wrapping.
  desc = RecompLauncherCGameDesc{};
  desc.aspect_mask = 4;
  desc.adaptive_view_offered = 1;
  Init(&desc);
  EXPECT_FALSE(launcher_model_aspect_offered(model.get(), 1));
  EXPECT_TRUE(launcher_model_aspect_offered(model.get(), 2));
  // The return value tells whether the press wrapped: 0 on the way up to 21:9 and 1 on the way
  // back to 4:3. Index 1 is skipped, as its bit is not set.
  EXPECT_EQ(launcher_model_cycle_aspect(model.get()), 0);
  EXPECT_EQ(model->settings.display_aspect, 2);
  EXPECT_EQ(launcher_model_cycle_aspect(model.get()), 1);
  EXPECT_EQ(model->settings.display_aspect, 0);
  // Adaptive view in fullscreen picks the aspect itself.
  model->settings.adaptive_view = 1;
  model->settings.fullscreen = 1;
  // From 0 this press would normally move to 2, as above; with adaptive view in fullscreen the
  // stored aspect must stay as it is.
  launcher_model_cycle_aspect(model.get());
  EXPECT_EQ(model->settings.display_aspect, 0);
}

TEST_F(ModelTest, RendererChoice) {
  static const char* const kIds[3] = {"soft", "gl", "vk"};
  static const char* const kLabels[3] = {"Software", "", "Vulkan"};
  desc.renderer_offered = 1;
  desc.shader_offered = 1;
  desc.renderer_ids = kIds;
  desc.renderer_labels = kLabels;
  desc.renderer_count = 3;
  // Only the id is stored, and start-up finds the index from it: "vk" is the third entry, index 2.
  // An id still names the same renderer when the list changes its order, which an index does not.
  snprintf(settings.renderer_id, sizeof settings.renderer_id, "vk");
  Init(&desc, nullptr, &settings);
  EXPECT_EQ(model->settings.renderer_index, 2);
  EXPECT_STREQ(launcher_model_renderer_label(model.get()), "Vulkan");
  EXPECT_STREQ(launcher_model_renderer_label_at(model.get(), 1), "gl");  // empty label: the id
  // Index and id must move together. From 2 the step wraps to 0, and the id follows to "soft".
  launcher_model_toggle_renderer(model.get());
  EXPECT_EQ(model->settings.renderer_index, 0);
  EXPECT_STREQ(model->settings.renderer_id, "soft");
  // An unknown id is ignored and the renderer stays, whereas an index past the end, such as 9
  // below, is clamped to the last entry.
  launcher_model_set_renderer_id(model.get(), "dx12");
  EXPECT_STREQ(launcher_model_renderer_id(model.get()), "soft");
  launcher_model_set_renderer(model.get(), 9);
  EXPECT_STREQ(model->settings.renderer_id, "vk");

  // An empty path is no shader, so neither the renderer nor the output method may change.
  launcher_model_set_shader_path(model.get(), "");
  EXPECT_EQ(model->settings.renderer_index, 2);
  EXPECT_EQ(model->settings.output_method, 0);
  // Choosing a shader also changes settings it depends on: output method 2 and the renderer at
  // index 1, whose id is "gl". The user's earlier choice, "vk", is replaced by this.
  launcher_model_set_shader_path(model.get(), "crt.glslp");
  EXPECT_EQ(model->settings.output_method, 2);
  EXPECT_EQ(model->settings.renderer_index, 1);
  EXPECT_STREQ(model->settings.renderer_id, "gl");
  launcher_model_clear_shader_path(model.get());
  EXPECT_STREQ(model->settings.shader_path, "");

  // Without lists: two entries, named by the console profile or built in.
  desc = RecompLauncherCGameDesc{};
  desc.renderer_offered = 1;
  Init(&desc);
  EXPECT_EQ(launcher_model_renderer_count(model.get()), 2);
  EXPECT_STREQ(launcher_model_renderer_label(model.get()), "Software");
  launcher_model_toggle_renderer(model.get());
  EXPECT_STREQ(launcher_model_renderer_label(model.get()), "OpenGL");
  // This profile has the two names the other way round, with Software at index 1 instead of 0.
  // Code must not take index 0 to mean the software renderer on every console.
  desc.system_label = "NINTENDO";
  Init(&desc);
  EXPECT_STREQ(launcher_model_renderer_label_at(model.get(), 0), "Accelerated");
  EXPECT_STREQ(launcher_model_renderer_label_at(model.get(), 1), "Software");
}

namespace {

// Records the last level the callback was given. No preset has level 0, so a test sets it to 0 and
// can then tell whether the callback ran at all.
int g_applied_level;
// Writes two settings that depend on the level, so each preset leaves its own traces: level 3
// gives anti_aliasing 6 and supersampling 3. The values need not be ones the cyclers offer.
void ApplyQuality(int level, RecompLauncherCSettings* s) {
  g_applied_level = level;
  s->anti_aliasing = level * 2;
  s->supersampling = level;
}
int DetectQuality() { return 3; }

}  // namespace

TEST_F(ModelTest, QualityPresetsAndTracking) {
  // Bit n - 1 offers level n: 5 is binary 101, which gives levels 1 and 3 and leaves out 2.
  desc.quality_levels = 0x5;  // Low and High
  desc.quality_apply = ApplyQuality;
  desc.quality_detect = DetectQuality;
  Init(&desc);
  ASSERT_TRUE(launcher_model_quality_offered(model.get()));
  g_applied_level = 0;
  launcher_model_quality_select(model.get(), 2);  // Medium is not offered
  EXPECT_EQ(g_applied_level, 0);
  // Detecting does three things in one call: it keeps the answer in the model's description,
  // applies that level through the callback and makes it the current one.
  launcher_model_quality_redetect(model.get());
  EXPECT_EQ(g_applied_level, 3);
  EXPECT_EQ(model->info.desc.quality_detected, 3);
  EXPECT_EQ(model->settings.quality_level, 3);
  EXPECT_EQ(model->settings.anti_aliasing, 6);

  // Tracking compares only what a preset governs, so a change of volume must not turn the level
  // into Custom.
  model->settings.volume = 20;  // not a preset setting
  launcher_model_quality_track(model.get());
  EXPECT_EQ(model->settings.quality_level, 3);
  // This moves anti_aliasing away from the 6 the preset wrote. The next track call notices, sets
  // level 5 and keeps the 3 in quality_previous.
  launcher_model_cycle_aa(model.get());
  launcher_model_quality_track(model.get());
  EXPECT_EQ(model->settings.quality_level, 5);
  EXPECT_EQ(model->settings.quality_previous, 3);
  EXPECT_STREQ(launcher_model_quality_label(model->settings.quality_level), "Custom");

  launcher_model_quality_select(model.get(), 1);
  EXPECT_EQ(model->settings.quality_level, 1);
  // The callback has just rewritten settings, but selecting a preset is not an edit, so tracking
  // right after it has to leave the level at 1.
  launcher_model_quality_track(model.get());
  EXPECT_EQ(model->settings.quality_level, 1);

  // A level stored from an earlier run is tracked from its first edit on.
  settings.quality_level = 1;
  Init(&desc, nullptr, &settings);
  // Track runs once before the edit and once after. The stored level was never applied in this
  // run, so the callback has left no values to compare with, and the edit must still be noticed.
  launcher_model_quality_track(model.get());
  launcher_model_toggle_texture_filter(model.get());
  launcher_model_quality_track(model.get());
  EXPECT_EQ(model->settings.quality_level, 5);

  // The mask alone is not enough; without a callback to apply a level, presets count as not
  // offered.
  desc.quality_apply = nullptr;
  Init(&desc);
  EXPECT_FALSE(launcher_model_quality_offered(model.get()));
}

TEST_F(ModelTest, InternalResolution) {
  static const char* const kLabels[3] = {"Native", "2x", "4x"};
  // The setting holds a value from this list, not a position in it: value 4 is found at index 2
  // and takes its label from there.
  static const int kValues[3] = {1, 2, 4};
  desc.supersampling_offered = 1;
  desc.internal_res_labels = kLabels;
  desc.internal_res_values = kValues;
  desc.internal_res_count = 3;
  desc.internal_res_note = "Needs a fast GPU.";
  desc.render_pipeline_offered = 1;
  settings.internal_resolution = 4;
  Init(&desc, nullptr, &settings);
  EXPECT_EQ(launcher_model_internal_resolution_count(model.get()), 3);
  EXPECT_EQ(launcher_model_internal_resolution_index(model.get()), 2);
  EXPECT_STREQ(launcher_model_internal_resolution_label(model.get()), "4x");
  EXPECT_STREQ(launcher_model_internal_resolution_label_at(model.get(), 3), "");
  EXPECT_STREQ(launcher_model_internal_resolution_note(model.get()), "Needs a fast GPU.");
  // A value that is not listed falls back to the first one, so 0 becomes 1.
  launcher_model_set_internal_resolution(model.get(), 0);
  EXPECT_EQ(model->settings.internal_resolution, 1);
  // Geometry correction is switched on here while the resolution is at 1, the native entry, and is
  // reported as having no effect.
  model->settings.geometry_correction = 1;
  EXPECT_TRUE(launcher_model_geometry_correction_inert(model.get()));
  // Writing past the setter leaves a value that is not listed. The index reports that as -1, so a
  // caller must not use it unchecked; the apply call then brings the setting back to 1.
  model->settings.internal_resolution = 3;
  EXPECT_EQ(launcher_model_internal_resolution_index(model.get()), -1);
  launcher_model_apply_internal_resolution_settings(model.get());
  EXPECT_EQ(model->settings.internal_resolution, 1);

  EXPECT_FALSE(launcher_model_render_pipeline_offered(model.get()));
  // The offer in the description is not enough: with renderer 0 the pipeline options stay hidden,
  // and renderer 1 brings them up.
  model->settings.renderer_index = 1;
  EXPECT_TRUE(launcher_model_render_pipeline_offered(model.get()));
  EXPECT_FALSE(launcher_model_render_pipeline_children_enabled(model.get()));
  // The dependent options need the render thread as well, so a page asks two questions: whether to
  // show the group and whether to enable what is below it.
  model->settings.render_thread = 1;
  EXPECT_TRUE(launcher_model_render_pipeline_children_enabled(model.get()));
}

TEST_F(ModelTest, AudioSystemAndSolar) {
  desc = OfferEverything();
  Init(&desc);
  RecompLauncherCSettings& s = model->settings;
  // The sum is clamped after adding: 95 + 10 stops at 100, and 100 - 130 stops at 0.
  s.volume = 95;
  launcher_model_volume_delta(model.get(), 10);
  EXPECT_EQ(s.volume, 100);
  launcher_model_volume_delta(model.get(), -130);
  EXPECT_EQ(s.volume, 0);
  // A name that is too long is cut, not refused: 127 characters are kept, followed by the
  // terminator.
  std::string long_name(200, 'x');
  launcher_model_set_audio_device(model.get(), long_name.c_str());
  EXPECT_EQ(strlen(s.audio_device), 127u);
  // Null means different things to the two setters: here it picks the system default, while for
  // the MSU-1 folder below it changes nothing.
  launcher_model_set_audio_device(model.get(), nullptr);
  EXPECT_STREQ(launcher_model_audio_device_label(model.get()), "(system default)");
  launcher_model_set_msu1_dir(model.get(), "msu");
  launcher_model_set_msu1_dir(model.get(), nullptr);
  EXPECT_STREQ(s.msu1_dir, "msu");

  // Turning the skip on hides the launcher at the next start, so it only opens a prompt, and the
  // setting changes on confirm. Turning it off again takes effect at once with no prompt.
  launcher_model_request_skip_toggle(model.get());
  EXPECT_TRUE(model->prompt.skip_launcher_confirm);
  EXPECT_EQ(s.skip_launcher, 0);
  launcher_model_skip_cancel(model.get());
  EXPECT_FALSE(model->prompt.skip_launcher_confirm);
  launcher_model_request_skip_toggle(model.get());
  launcher_model_skip_confirm(model.get());
  EXPECT_EQ(s.skip_launcher, 1);
  EXPECT_FALSE(model->prompt.skip_launcher_confirm);
  launcher_model_request_skip_toggle(model.get());
  EXPECT_EQ(s.skip_launcher, 0);
  EXPECT_FALSE(model->prompt.skip_launcher_confirm);

  // Blanks and tabs at both ends go first and the length limit comes second. The other way round
  // the leading blanks would use up part of the 15 characters that "90210-1234-5678" fills
  // exactly.
  launcher_model_set_solar_zip(model.get(), " \t 90210-1234-5678-9 \t");
  EXPECT_STREQ(s.solar_zip, "90210-1234-5678");
  launcher_model_set_solar_country(model.get(), "  us ");
  EXPECT_STREQ(s.solar_country, "us");
  // The remaining solar and run-ahead setters clamp instead of refusing: source 7 to 1, step 12 to
  // 8, run-ahead 9 to 4. Full sun has a lower limit, so 100 is raised to 300.
  launcher_model_set_solar_source(model.get(), 7);
  EXPECT_EQ(s.solar_source, 1);
  launcher_model_set_solar_manual_step(model.get(), 12);
  EXPECT_EQ(s.solar_manual_step, 8);
  launcher_model_set_solar_full_sun(model.get(), 100);
  EXPECT_EQ(s.solar_full_sun, 300);
  launcher_model_set_run_ahead(model.get(), 9);
  EXPECT_EQ(s.run_ahead, 4);
}

TEST_F(ModelTest, ScreenKindsOfTheConsoleProfile) {
  desc.system_label = "GAME BOY ADVANCE";
  Init(&desc);
  model->settings.screen_kind = 3;
  // Console profiles can rename the screen kinds. The stored numbers stay plain indices, so 3
  // wraps to 0 here as it does without a profile, but 0 and 1 now read "Classic" and "Raw". The
  // return value is the new kind.
  EXPECT_EQ(launcher_model_cycle_screen_kind(model.get()), 0);
  EXPECT_STREQ(launcher_model_screen_kind_label(model.get()), "Classic");
  EXPECT_EQ(launcher_model_cycle_screen_kind(model.get()), 1);
  EXPECT_STREQ(launcher_model_screen_kind_label(model.get()), "Raw");
}
