// The standard settings most games put in their runtime menu, built from a
// mask. Hosts answer the callbacks by the ids below.
#include <cstdlib>

#include "launcher/platform/runtime_ui/runtime_ui_internal.h"

namespace {

// The rows using these three lists give no separate values and run from 0 to the last label, so a
// label added here also needs a new top and count in the table.
const char* const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char* const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Ranges whose top the host chooses.
enum StandardMax { kFixedMax, kWindowScaleMax, kResolutionScaleMax, kStateSlotMax };

// One row of the table below. The create function turns each chosen row into a menu item, and the
// last two kinds of data, the source of the top and the prompt, stay out of the item itself.
struct StandardItem {
  // The bit's number in the host's mask, not the row's place in the table; rows that share a
  // number appear together.
  int bit;
  const char* id;
  const char* path;
  const char* label;
  const char* help;
  int32_t kind;
  // Where the host chooses the top, the table holds a max of 0 that range_max replaces.
  int32_t min, max, step;
  StandardMax max_from;
  const char* const* choices;
  uint64_t choice_count;
  // Prompt shown after the first press of an action that needs a second one; null when there is
  // none.
  const char* confirm;
};

// In menu order; bit 19 has two rows.
constexpr StandardItem kStandardItems[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", kRuntimeUiChoice, 0, 2,
     1, kFixedMax, kFullscreenChoices, 3, nullptr},
    {1, "display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.",
     kRuntimeUiRange, 1, 0, 1, kWindowScaleMax, nullptr, 0, nullptr},
    {2, "display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.",
     kRuntimeUiChoice, 0, 2, 1, kFixedMax, nullptr, 0, nullptr},
    {3, "display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.",
     kRuntimeUiToggle, 0, 1, 1, kFixedMax, nullptr, 0, nullptr},
    {19, "display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.", kRuntimeUiRange, 0,
     100, 10, kFixedMax, nullptr, 0, nullptr},
    {19, "display.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.",
     kRuntimeUiRange, 0, 100, 10, kFixedMax, nullptr, 0, nullptr},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.",
     kRuntimeUiToggle, 0, 1, 1, kFixedMax, nullptr, 0, nullptr},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", kRuntimeUiToggle, 0,
     1, 1, kFixedMax, nullptr, 0, nullptr},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.",
     kRuntimeUiChoice, 0, 1, 1, kFixedMax, kTextureFilterChoices, 2, nullptr},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.",
     kRuntimeUiChoice, 0, 3, 1, kFixedMax, kFmvFilterChoices, 4, nullptr},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.",
     kRuntimeUiRange, 1, 0, 1, kResolutionScaleMax, nullptr, 0, nullptr},
    {8, "graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.",
     kRuntimeUiToggle, 0, 1, 1, kFixedMax, nullptr, 0, nullptr},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.",
     kRuntimeUiToggle, 0, 1, 1, kFixedMax, nullptr, 0, nullptr},
    {10, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", kRuntimeUiToggle, 0, 1, 1,
     kFixedMax, nullptr, 0, nullptr},
    {11, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", kRuntimeUiRange, 0, 100, 5, kFixedMax,
     nullptr, 0, nullptr},
    {12, "system.resume", "System", "Resume game", "Close settings and return to the game.", kRuntimeUiAction, 0, 0,
     0, kFixedMax, nullptr, 0, nullptr},
    {21, "system.state_slot", "System", "State slot", "The slot Save state and Load state use.", kRuntimeUiRange, 1,
     0, 1, kStateSlotMax, nullptr, 0, nullptr},
    {13, "system.save_state", "System", "Save state", "Save the current state.", kRuntimeUiAction, 0, 0, 0,
     kFixedMax, nullptr, 0, nullptr},
    {14, "system.load_state", "System", "Load state", "Load the current state slot.", kRuntimeUiAction, 0, 0, 0,
     kFixedMax, nullptr, 0, nullptr},
    {20, "system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.", kRuntimeUiToggle,
     0, 1, 1, kFixedMax, nullptr, 0, nullptr},
    {15, "system.reset", "System", "Reset game", "Reset the emulated machine.", kRuntimeUiAction, 0, 0, 0, kFixedMax,
     nullptr, 0, nullptr},
    {17, "system.return_to_launcher", "System", "Return to launcher",
     "Close the game, open the launcher. Press twice.", kRuntimeUiAction, 0, 0, 0, kFixedMax, nullptr, 0,
     "Press again for the launcher"},
    {18, "system.quit", "System", "Quit game", "Close the game. Press twice.", kRuntimeUiAction, 0, 0, 0, kFixedMax,
     nullptr, 0, "Press again to quit"},
};

// The one choice row whose labels are not in the table, because they depend on what the host
// offers.
constexpr int kViewModeBit = 2;

// Zero and negative both count as not set, so a host that leaves the field zeroed gets the
// fallback: 0 becomes 8 for the window scale, while 3 stays 3.
int32_t or_default(int32_t value, int32_t fallback) { return value < 1 ? fallback : value; }

int32_t range_max(const StandardItem& s, const RecompRuntimeUiStandardDesc* desc) {
  switch (s.max_from) {
    case kWindowScaleMax:
      return or_default(desc->max_window_scale, 8);
    case kResolutionScaleMax:
      return or_default(desc->max_resolution_scale, 8);
    case kStateSlotMax:
      return or_default(desc->max_state_slot, 10);
    // A fixed top comes straight from the table row.
    default:
      return s.max;
  }
}

}  // namespace

// Goes through the table twice with the same mask test: first to count the rows and size the
// arrays, then to fill them. The two tests must stay alike or the fill would run past the arrays.
// Returns null without a desc, when no row is chosen and there are no extra items, or when an
// allocation or the menu's creation fails.
RecompRuntimeUi* recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardDesc* desc) {
  if (!desc) return nullptr;
  const uint64_t mask = desc->standard_mask;
  // Without an array the count is ignored.
  const uint64_t extra_count = desc->extra_items ? desc->extra_count : 0;
  uint64_t count = extra_count;
  bool confirms = false;
  for (const StandardItem& s : kStandardItems) {
    // The shift binds tighter than the "&", so this tests one bit: a mask of 5 picks bits 0 and 2.
    // Bit 19 alone counts two rows.
    if (!(mask >> s.bit & 1)) continue;
    count++;
    confirms |= s.confirm != nullptr;
  }
  if (count == 0) return nullptr;

  // Zeroed memory matters: fields the fill loop does not set stay zero, and rows without a prompt,
  // extra items included, keep a null one.
  auto* items = static_cast<RecompRuntimeUiItem*>(calloc(count, sizeof(RecompRuntimeUiItem)));
  auto* confirm_texts = confirms ? static_cast<const char**>(calloc(count, sizeof(const char*))) : nullptr;
  const bool views = mask >> kViewModeBit & 1;
  // Room for the most there can be: native, fixed and adaptive.
  auto* view_labels = views ? static_cast<const char**>(calloc(3, sizeof(const char*))) : nullptr;
  auto* view_values = views ? static_cast<int32_t*>(calloc(3, sizeof(int32_t))) : nullptr;
  // Freeing null does nothing, so this works whichever of the arrays were allocated.
  auto fail = [&]() -> RecompRuntimeUi* {
    free(items);
    free(confirm_texts);
    free(view_labels);
    free(view_values);
    return nullptr;
  };
  // The optional arrays are null on purpose when not needed, so each is checked only if it was
  // asked for.
  if (!items || (confirms && !confirm_texts) || (views && (!view_labels || !view_values))) return fail();

  uint64_t view_count = 0;
  if (views) {
    // "Native" is always offered; the others only when the host has them.
    view_labels[view_count] = desc->native_label ? desc->native_label : "Native";
    // The increment belongs to the second write, so that label and value share an index.
    view_values[view_count++] = 0;
    if (desc->view_modes & kRuntimeUiViewFixed) {
      view_labels[view_count] = desc->fixed_label ? desc->fixed_label : "16:9 fixed";
      view_values[view_count++] = 1;
    }
    if (desc->view_modes & kRuntimeUiViewAdaptive) {
      view_labels[view_count] = desc->adaptive_label ? desc->adaptive_label : "Adaptive";
      // Keeps the value 2 even when the fixed view is missing: the lists then hold the values 0
      // and 2, so a value is not the same as its place in the list.
      view_values[view_count++] = 2;
    }
  }

  // Indexes the items and their prompts alike, so a prompt stays with its item.
  uint64_t n = 0;
  for (const StandardItem& s : kStandardItems) {
    if (!(mask >> s.bit & 1)) continue;
    RecompRuntimeUiItem& item = items[n];
    item.id = s.id;
    item.path = s.path;
    item.label = s.label;
    item.help = s.help;
    item.kind = s.kind;
    item.min = s.min;
    item.max = range_max(s, desc);
    item.step = s.step;
    item.choice_labels = s.choices;
    item.choice_count = s.choice_count;
    if (s.bit == kViewModeBit) {
      item.choice_labels = view_labels;
      item.choice_values = view_values;
      item.choice_count = view_count;
    }
    // The array exists here, because the first pass saw this same row and its prompt.
    if (s.confirm) confirm_texts[n] = s.confirm;
    n++;
  }
  // Extra items follow the standard ones, which brings n up to count. The structs are copied, but
  // the strings they point to are not.
  for (uint64_t i = 0; i < extra_count; i++) items[n++] = desc->extra_items[i];

  // Works on a copy, so the host's desc stays as it was; items set in its base are replaced by the
  // list built here.
  RecompRuntimeUiDesc base = desc->base;
  base.items = items;
  base.item_count = count;
  RecompRuntimeUi* ui = recomp_runtime_ui_create(&base);
  // Until the menu exists the arrays belong to this function, so they are released here.
  if (!ui) return fail();
  // From here on the menu owns the four arrays.
  ui->standard_items = items;
  ui->view_labels = view_labels;
  ui->view_values = view_values;
  ui->confirm_texts = confirm_texts;
  return ui;
}
