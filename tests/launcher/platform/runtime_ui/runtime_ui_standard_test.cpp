// The standard runtime menu: which rows each mask bit builds, with their
// ranges, choices and press-twice confirmations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/platform/runtime_ui/runtime_ui_internal.h"
#include "runtime_ui_host.h"

namespace {

using MenuPtr = std::unique_ptr<RecompRuntimeUi, decltype(&recomp_runtime_ui_destroy)>;

// Only base is filled in here, so the caller sets the mask, tops, labels and extras first. d is
// changed in place and can be reused: a later call with the same d keeps its extras. A refused
// description gives a MenuPtr holding null, for which unique_ptr does not run its deleter. Declare
// the host before the menu, so the menu is destroyed first: destroying an open menu still reports
// the close to the host.
MenuPtr make_standard(RecompRuntimeUiStandardDesc& d, FakeMenuHost& host) {
  d.base = host.desc();
  return MenuPtr(recomp_runtime_ui_create_standard(&d), recomp_runtime_ui_destroy);
}

// For tests that need nothing but a mask. The braces zero the other fields, which leaves the tops
// at 0, the label pointers null and no extra items. The description is gone when this returns
// while the menu lives on, so callers must not count on reaching it through the menu.
MenuPtr make_standard(uint64_t mask, FakeMenuHost& host) {
  RecompRuntimeUiStandardDesc d{};
  d.standard_mask = mask;
  return make_standard(d, host);
}

// One expected menu row. bit is the position in standard_mask, and section is compared with the
// item's path. kRows lists rows in menu order, not bit order: bit 19 follows bit 3, and bit 16
// sits between 6 and 7. Bit 19 appears twice because it builds two rows. View mode has one choice
// but a maximum of 2, since a zeroed view_modes offers only the native view.
struct Row {
  int bit;
  const char* id;
  const char* section;
  const char* label;
  int32_t kind, min, max, step;
  uint64_t choice_count;
};

// Defaults for the host-chosen tops: window and resolution scale 8, slots 10.
const Row kRows[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", kRuntimeUiChoice, 0, 2, 1, 3},
    {1, "display.window_scale", "Display", "Window scale", kRuntimeUiRange, 1, 8, 1, 0},
    {2, "display.view_mode", "Display", "View mode", kRuntimeUiChoice, 0, 2, 1, 1},
    {3, "display.widescreen_hud", "Display", "Edge HUD", kRuntimeUiToggle, 0, 1, 1, 0},
    {19, "display.menu_dim", "Display", "Game dimming", kRuntimeUiRange, 0, 100, 10, 0},
    {19, "display.menu_opacity", "Display", "Menu opacity", kRuntimeUiRange, 0, 100, 10, 0},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", kRuntimeUiToggle, 0, 1, 1, 0},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", kRuntimeUiToggle, 0, 1, 1, 0},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", kRuntimeUiChoice, 0, 1, 1, 2},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", kRuntimeUiChoice, 0, 3, 1, 4},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", kRuntimeUiRange, 1, 8, 1, 0},
    {8, "graphics.color_correction", "Graphics", "Color correction", kRuntimeUiToggle, 0, 1, 1, 0},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", kRuntimeUiToggle, 0, 1, 1, 0},
    {10, "audio.enabled", "Audio", "Audio", kRuntimeUiToggle, 0, 1, 1, 0},
    {11, "audio.volume", "Audio", "Volume", kRuntimeUiRange, 0, 100, 5, 0},
    {12, "system.resume", "System", "Resume game", kRuntimeUiAction, 0, 0, 0, 0},
    {21, "system.state_slot", "System", "State slot", kRuntimeUiRange, 1, 10, 1, 0},
    {13, "system.save_state", "System", "Save state", kRuntimeUiAction, 0, 0, 0, 0},
    {14, "system.load_state", "System", "Load state", kRuntimeUiAction, 0, 0, 0, 0},
    {20, "system.pause_in_menu", "System", "Pause in menu", kRuntimeUiToggle, 0, 1, 1, 0},
    {15, "system.reset", "System", "Reset game", kRuntimeUiAction, 0, 0, 0, 0},
    {17, "system.return_to_launcher", "System", "Return to launcher", kRuntimeUiAction, 0, 0, 0, 0},
    {18, "system.quit", "System", "Quit game", kRuntimeUiAction, 0, 0, 0, 0},
};

// Compares strings by content, so the menu may hold other pointers than the table. The help text
// has no expected wording; it only has to be there and not be empty. The trace adds the row's id
// to a failure, which the loops in the callers would otherwise hide.
void expect_row(const RecompRuntimeUiItem& item, const Row& row) {
  SCOPED_TRACE(row.id);
  EXPECT_STREQ(item.id, row.id);
  EXPECT_STREQ(item.path, row.section);
  EXPECT_STREQ(item.label, row.label);
  EXPECT_TRUE(item.help && item.help[0]);
  EXPECT_EQ(item.kind, row.kind);
  EXPECT_EQ(item.min, row.min);
  EXPECT_EQ(item.max, row.max);
  EXPECT_EQ(item.step, row.step);
  EXPECT_EQ(item.choice_count, row.choice_count);
}

// Builds a separate menu for each of the 64 bits, so a row that depends on a second bit, or a bit
// that builds a row too many, shows up under its own number.
TEST(RuntimeUiStandard, EachMaskBitBuildsItsRows) {
  for (int bit = 0; bit < 64; bit++) {
    SCOPED_TRACE(bit);
    FakeMenuHost host;
    // The cast comes before the shift: bits 32 and up would not fit a plain int.
    MenuPtr ui = make_standard(uint64_t(1) << bit, host);
    // Collected in table order, so bit 19 expects game dimming first and menu opacity second.
    std::vector<const Row*> expected;
    for (const Row& row : kRows)
      if (row.bit == bit) expected.push_back(&row);
    if (expected.empty()) {
      EXPECT_EQ(ui, nullptr);  // bits 22 to 63 build nothing
      continue;
    }
    // These two checks stop the test before the loop indexes items that do not exist.
    ASSERT_TRUE(ui);
    ASSERT_EQ(ui->desc.item_count, expected.size());
    for (size_t i = 0; i < expected.size(); i++) expect_row(ui->desc.items[i], *expected[i]);
    // Rows that share a bit also share a section, so even the two rows of bit 19 make a single
    // section.
    ASSERT_EQ(ui->section_count, 1);
    EXPECT_STREQ(ui->section_names[0], expected[0]->section);
  }
}

TEST(RuntimeUiStandard, FullMaskKeepsTheTableOrder) {
  FakeMenuHost host;
  // Sets bits 0 to 21. That is 22 bits but 23 rows, because bit 19 builds two.
  MenuPtr ui = make_standard((uint64_t(1) << 22) - 1, host);
  ASSERT_TRUE(ui);
  ASSERT_EQ(ui->desc.item_count, std::size(kRows));
  for (size_t i = 0; i < std::size(kRows); i++) expect_row(ui->desc.items[i], kRows[i]);
  // Sections come in the order their first row appears: Display, Graphics, Audio, System. Index 2
  // is therefore Audio. A new row placed between two sections in the table can shift these indexes
  // and the item numbers below.
  ASSERT_EQ(ui->section_count, 4);
  EXPECT_STREQ(ui->section_names[2], "Audio");
  EXPECT_STREQ(ui->desc.items[0].choice_labels[2], "Exclusive");
  // Item 9 is the FMV filter: six Display rows take 0 to 5, and integer scaling, linear filter and
  // texture filtering take 6 to 8.
  EXPECT_STREQ(ui->desc.items[9].choice_labels[2], "Sharp");
}

TEST(RuntimeUiStandard, HostChosenTops) {
  // A top of zero or below falls back to the default, so -7 slots become 10. A positive top is
  // taken as it is, whether below the default (window scale 4) or far above it (99 slots).
  struct Case {
    int32_t window, resolution, slots;
    int32_t want_window, want_resolution, want_slots;
  } cases[] = {{0, 0, 0, 8, 8, 10}, {-3, -1, -7, 8, 8, 10}, {4, 2, 99, 4, 2, 99}};
  for (const Case& c : cases) {
    FakeMenuHost host;
    RecompRuntimeUiStandardDesc d{};
    // The three rows come out in table order whatever the order of the flags, so items 0, 1 and 2
    // are window scale, resolution scale and state slot.
    d.standard_mask = kRuntimeUiStdWindowScale | kRuntimeUiStdResolutionScale | kRuntimeUiStdStateSlot;
    d.max_window_scale = c.window;
    d.max_resolution_scale = c.resolution;
    d.max_state_slot = c.slots;
    MenuPtr ui = make_standard(d, host);
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->desc.items[0].max, c.want_window);
    EXPECT_EQ(ui->desc.items[1].max, c.want_resolution);
    EXPECT_EQ(ui->desc.items[2].max, c.want_slots);
    // Only the top is the host's choice; slots still count from 1.
    EXPECT_EQ(ui->desc.items[2].min, 1);
  }
}

TEST(RuntimeUiStandard, ViewModesOffered) {
  // The native view is offered even when view_modes is 0. The values are fixed numbers, not
  // positions: without the fixed view, Adaptive is the second label but keeps the value 2. The
  // extra 1 in the last case adds no further entry.
  struct Case {
    int32_t view_modes;
    std::vector<std::string> labels;
    std::vector<int32_t> values;
  } cases[] = {
      {0, {"Native"}, {0}},
      {kRuntimeUiViewFixed, {"Native", "16:9 fixed"}, {0, 1}},
      {kRuntimeUiViewAdaptive, {"Native", "Adaptive"}, {0, 2}},
      {kRuntimeUiViewFixed | kRuntimeUiViewAdaptive | 1, {"Native", "16:9 fixed", "Adaptive"}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    FakeMenuHost host;
    RecompRuntimeUiStandardDesc d{};
    d.standard_mask = kRuntimeUiStdViewMode;
    d.view_modes = c.view_modes;
    MenuPtr ui = make_standard(d, host);
    ASSERT_TRUE(ui);
    const RecompRuntimeUiItem& item = ui->desc.items[0];
    // Checked before the loop, which indexes the labels and values by this count.
    ASSERT_EQ(item.choice_count, c.labels.size());
    EXPECT_EQ(item.min, 0);
    // The maximum stays 2 even with one choice. The entries offered come from choice_count and
    // choice_values, not from the range.
    EXPECT_EQ(item.max, 2);
    for (size_t i = 0; i < c.labels.size(); i++) {
      // One side is a std::string, so this compares the text and not the pointer.
      EXPECT_EQ(item.choice_labels[i], c.labels[i]);
      EXPECT_EQ(item.choice_values[i], c.values[i]);
    }
  }
  // Host labels replace the built-in ones; stepping walks the offered values.
  FakeMenuHost host;
  RecompRuntimeUiStandardDesc d{};
  d.standard_mask = kRuntimeUiStdViewMode;
  d.view_modes = kRuntimeUiViewAdaptive;
  d.native_label = "Original";
  d.adaptive_label = "Fill";
  MenuPtr ui = make_standard(d, host);
  EXPECT_STREQ(ui->desc.items[0].choice_labels[0], "Original");
  EXPECT_STREQ(ui->desc.items[0].choice_labels[1], "Fill");
  // Starts at native. With only Adaptive offered beside it, one step right goes from 0 straight to
  // 2, skipping the fixed view's 1, and the next wraps back to 0.
  host.values["display.view_mode"] = 0;
  // adjust_current works on the selected entry of the current page, so a section has to be entered
  // first. That selects entry 0, the only row here.
  recomp_runtime_ui_enter_section(ui.get(), 0);
  recomp_runtime_ui_adjust_current(ui.get(), +1, 0, 0);
  EXPECT_EQ(host.values["display.view_mode"], 2);
  recomp_runtime_ui_adjust_current(ui.get(), +1, 0, 0);
  EXPECT_EQ(host.values["display.view_mode"], 0);
}

TEST(RuntimeUiStandard, QuitNeedsTwoAcceptsWhileThePromptShows) {
  FakeMenuHost host;
  MenuPtr ui = make_standard(kRuntimeUiStdQuit, host);
  ASSERT_TRUE(ui);
  ASSERT_EQ(ui->section_count, 1);
  EXPECT_STREQ(ui->section_names[0], "System");
  // The menu press opens the section list and the first accept enters System. Only the second
  // accept reaches Quit, where it raises the prompt instead of running the action.
  recomp_runtime_ui_handle_input(ui.get(), kRuntimeUiMenu, 1, 0);
  recomp_runtime_ui_handle_input(ui.get(), kRuntimeUiAccept, 1, 0);
  recomp_runtime_ui_handle_input(ui.get(), kRuntimeUiAccept, 1, 0);
  EXPECT_TRUE(host.actions.empty());
  EXPECT_STREQ(ui->status_text, "Press again to quit");
  // Twice the 90 frames that a "Saved" or "Done" message stays up, since this is also the time
  // left to confirm.
  EXPECT_EQ(ui->status_frames, 180);
  recomp_runtime_ui_handle_input(ui.get(), kRuntimeUiAccept, 1, 1);  // a held button is no second press
  EXPECT_TRUE(host.actions.empty());
  // The held press before this left the prompt in place, so this fresh press counts as the second
  // one.
  recomp_runtime_ui_handle_input(ui.get(), kRuntimeUiAccept, 1, 0);
  EXPECT_EQ(host.actions, std::vector<std::string>{"system.quit"});
  // Running the action uses up the confirmation. The accept that follows is a first press again.
  EXPECT_STREQ(ui->status_text, "Done");

  // Once the prompt has run out, the next accept only asks again.
  recomp_runtime_ui_handle_input(ui.get(), kRuntimeUiAccept, 1, 0);
  // Sets the countdown to its end by hand instead of running 180 frames. A pending confirmation
  // counts only while status_frames is above 0.
  ui->status_frames = 0;
  recomp_runtime_ui_handle_input(ui.get(), kRuntimeUiAccept, 1, 0);
  // Still the one quit from the first half of the test.
  EXPECT_EQ(host.actions.size(), 1u);
  EXPECT_STREQ(ui->status_text, "Press again to quit");
}

TEST(RuntimeUiStandard, ConfirmationsBelongToTheirOwnItem) {
  FakeMenuHost host;
  // Entries follow the table order, so Reset, Return to launcher and Quit are 0, 1 and 2. The test
  // writes ui->entry directly to pick among them.
  MenuPtr ui = make_standard(kRuntimeUiStdReset | kRuntimeUiStdReturnToLauncher | kRuntimeUiStdQuit, host);
  recomp_runtime_ui_enter_section(ui.get(), 0);
  ui->entry = 1;  // Return to launcher
  // The third argument is 1 for an accept, which an action needs in order to run; the last one
  // marks a repeat.
  recomp_runtime_ui_adjust_current(ui.get(), +1, 1, 0);
  EXPECT_STREQ(ui->status_text, "Press again for the launcher");
  ui->entry = 2;  // Quit: another item starts its own prompt
  recomp_runtime_ui_adjust_current(ui.get(), +1, 1, 0);
  EXPECT_STREQ(ui->status_text, "Press again to quit");
  EXPECT_TRUE(host.actions.empty());
  ui->entry = 0;  // Reset runs at once
  // Reset has no prompt of its own, and Quit's pending one neither delays it nor gets confirmed by
  // it: system.reset is the only action recorded.
  recomp_runtime_ui_adjust_current(ui.get(), +1, 1, 0);
  EXPECT_EQ(host.actions, std::vector<std::string>{"system.reset"});
}

TEST(RuntimeUiStandard, ExtraItemsAreCopiedAfterTheStandardOnes) {
  FakeMenuHost host;
  // Both extras belong to the section "Game", the second one in its folder "Profile". Together
  // with Audio that makes two sections, not three.
  RecompRuntimeUiItem extras[] = {menu_item("game.turbo", "Game", kRuntimeUiToggle),
                                  menu_item("game.name", "Game/Profile", kRuntimeUiText)};
  RecompRuntimeUiStandardDesc d{};
  d.standard_mask = kRuntimeUiStdVolume;
  d.extra_items = extras;
  d.extra_count = 2;
  MenuPtr ui = make_standard(d, host);
  ASSERT_TRUE(ui);
  // Changes the caller's array after creation. The menu must still show "game.turbo", which proves
  // that it holds its own copy of the items.
  extras[0].id = "changed";
  ASSERT_EQ(ui->desc.item_count, 3u);
  EXPECT_STREQ(ui->desc.items[0].id, "audio.volume");
  EXPECT_STREQ(ui->desc.items[1].id, "game.turbo");
  EXPECT_STREQ(ui->desc.items[2].id, "game.name");
  ASSERT_EQ(ui->section_count, 2);
  EXPECT_STREQ(ui->section_names[1], "Game");

  // Extras alone make a menu; nothing at all makes none.
  d.standard_mask = 0;
  // d still carries both extras from above, as make_standard replaces only its base. The first
  // menu is still alive, so two menus share one host here.
  MenuPtr only_extras = make_standard(d, host);
  EXPECT_TRUE(only_extras);
  // This overload leaves extra_items null and extra_count 0, so there is no row from either
  // source. A null description is refused in the same way, with a null menu.
  EXPECT_EQ(make_standard(uint64_t(0), host), nullptr);
  EXPECT_EQ(recomp_runtime_ui_create_standard(nullptr), nullptr);
}

}  // namespace
