// The runtime menu model: sections and pages from item paths, folders,
// navigation by the seven actions, and changes through the host callbacks.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>

#include "launcher/platform/runtime_ui/runtime_ui_internal.h"
#include "runtime_ui_host.h"

namespace {

using MenuPtr = std::unique_ptr<RecompRuntimeUi, decltype(&recomp_runtime_ui_destroy)>;

// Goes through the plain create call, so the menu holds just the items given and no standard rows.
// The tests declare host and items before the menu, which keeps both alive until it is destroyed.
// A null return from create becomes an empty MenuPtr.
MenuPtr make_menu(FakeMenuHost& host, const RecompRuntimeUiItem* items, size_t count) {
  const RecompRuntimeUiDesc d = host.desc(items, count);
  return MenuPtr(recomp_runtime_ui_create(&d), recomp_runtime_ui_destroy);
}

// Turns a page entry into one comparable string. page_entry returns the item, or null for a folder
// whose name it writes to the buffer. An index past the end also returns null but leaves the name
// empty, so it reads as "folder:" with nothing behind it.
std::string entry_name(const RecompRuntimeUi* ui, int index) {
  char name[64];
  const RecompRuntimeUiItem* item = recomp_runtime_ui_page_entry(ui, index, name, sizeof name);
  return item ? std::string("item:") + item->id : std::string("folder:") + name;
}

// The buffer is filled with 'x' and passed at its exact size, so a title without its terminator
// would drag the filler along and fail the comparison. Going through c_str cuts the result at the
// first zero byte.
std::string page_title(const RecompRuntimeUi* ui, size_t size = 256) {
  std::string buffer(size, 'x');
  recomp_runtime_ui_page_title(ui, buffer.data(), size);
  return buffer.c_str();
}

// Expects the menu to take the press, which holds for an open menu whatever the action does. On a
// closed menu only a fresh menu press passes.
void press(RecompRuntimeUi* ui, int32_t action, int repeat = 0) {
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui, action, 1, repeat), 1);
}

TEST(RuntimeUiModel, CreationNeedsItems) {
  FakeMenuHost host;
  EXPECT_EQ(recomp_runtime_ui_create(nullptr), nullptr);
  const RecompRuntimeUiItem item = menu_item("a", "A", kRuntimeUiToggle);
  // A valid pointer with a count of 0 is refused, and so is a count of 1 with a null pointer
  // below. Both have to be right before a menu is made.
  RecompRuntimeUiDesc d = host.desc(&item, 0);
  EXPECT_EQ(recomp_runtime_ui_create(&d), nullptr);
  d = host.desc(nullptr, 1);
  EXPECT_EQ(recomp_runtime_ui_create(&d), nullptr);
  MenuPtr ui = make_menu(host, &item, 1);
  ASSERT_TRUE(ui);
  // The starting look: the game dimmed to about 0.59 and the menu fully opaque. A new menu starts
  // closed.
  EXPECT_FLOAT_EQ(ui->backdrop_dim, 150.f / 255.f);
  EXPECT_FLOAT_EQ(ui->menu_opacity, 1.f);
  EXPECT_FALSE(recomp_runtime_ui_is_open(ui.get()));
}

TEST(RuntimeUiModel, SectionsAndPagesFollowPaths) {
  FakeMenuHost host;
  // The text before the first slash names the section and the rest names nested folders. A path
  // with a leading, doubled or trailing slash is dropped, so neither "Trail" nor "Gap" turns up
  // anywhere. A null or empty path goes to "Settings".
  const RecompRuntimeUiItem items[] = {
      menu_item("fullscreen", "Display", kRuntimeUiToggle),
      menu_item("crt", "Display/Advanced", kRuntimeUiToggle),
      menu_item("filter", "Graphics", kRuntimeUiToggle),
      menu_item("deep", "Display/Advanced/Deep", kRuntimeUiToggle),
      menu_item("vsync", "Display", kRuntimeUiToggle),
      menu_item("bad1", "/Lead", kRuntimeUiToggle),
      menu_item("bad2", "Display//Gap", kRuntimeUiToggle),
      menu_item("bad3", "Trail/", kRuntimeUiToggle),
      menu_item("lost", nullptr, kRuntimeUiToggle),
      menu_item("empty", "", kRuntimeUiToggle),
      menu_item("similar", "DisplayX", kRuntimeUiToggle),
  };
  MenuPtr ui = make_menu(host, items, std::size(items));
  ASSERT_TRUE(ui);
  // Eleven items make four sections, in order of first appearance. Three items are dropped, and
  // the two without a path share "Settings", which is why that comes before "DisplayX".
  ASSERT_EQ(ui->section_count, 4);
  EXPECT_STREQ(ui->section_names[0], "Display");
  EXPECT_STREQ(ui->section_names[1], "Graphics");
  EXPECT_STREQ(ui->section_names[2], "Settings");
  EXPECT_STREQ(ui->section_names[3], "DisplayX");

  // The Display page: its items and the folder once, at its first item.
  recomp_runtime_ui_enter_section(ui.get(), 0);
  // Two items lie somewhere below Advanced, but they add one folder entry between them. It stands
  // where "crt" stands in the list, ahead of "vsync".
  ASSERT_EQ(recomp_runtime_ui_page_entry_count(ui.get()), 3);
  EXPECT_EQ(entry_name(ui.get(), 0), "item:fullscreen");
  EXPECT_EQ(entry_name(ui.get(), 1), "folder:Advanced");
  EXPECT_EQ(entry_name(ui.get(), 2), "item:vsync");
  EXPECT_EQ(entry_name(ui.get(), 3), "folder:");  // past the end: null and an empty name
  EXPECT_EQ(page_title(ui.get()), "Display");

  // enter_folder takes the index of a page entry, not of an item. It returns 1 when it has entered
  // and starts the new page at entry 0.
  ASSERT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 1), 1);
  EXPECT_EQ(ui->entry, 0);
  // Inside Advanced the same rule applies one level down: "crt" lies directly here, while "deep"
  // shows only as its folder.
  ASSERT_EQ(recomp_runtime_ui_page_entry_count(ui.get()), 2);
  EXPECT_EQ(entry_name(ui.get(), 0), "item:crt");
  EXPECT_EQ(entry_name(ui.get(), 1), "folder:Deep");
  EXPECT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 0), 0);  // an item is no folder
  ASSERT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 1), 1);
  // folder_path leaves out the section name; the page title puts it back in front.
  EXPECT_STREQ(ui->folder_path, "Advanced/Deep");
  EXPECT_EQ(page_title(ui.get()), "Display > Advanced > Deep");
  // Leaving restores the entry each folder was entered from.
  EXPECT_EQ(recomp_runtime_ui_leave_folder(ui.get()), 1);
  EXPECT_EQ(ui->entry, 1);
  EXPECT_EQ(recomp_runtime_ui_leave_folder(ui.get()), 1);
  EXPECT_EQ(ui->entry, 1);
  // At the top page of a section there is no folder left to leave, so the call returns 0.
  EXPECT_EQ(recomp_runtime_ui_leave_folder(ui.get()), 0);

  // Empty and null paths land in "Settings" but are not its exact items.
  recomp_runtime_ui_enter_section(ui.get(), 2);
  EXPECT_EQ(recomp_runtime_ui_page_entry_count(ui.get()), 2);
  EXPECT_EQ(recomp_runtime_ui_section_item_count(ui.get(), 2), 0);
  // The section item calls take only items whose path is exactly the section name. Display
  // therefore counts "fullscreen" and "vsync" but not "crt", while the page count above also
  // includes folders. The index of section_item runs over the same two, and one past them gives
  // null.
  EXPECT_EQ(recomp_runtime_ui_section_item_count(ui.get(), 0), 2);
  EXPECT_STREQ(recomp_runtime_ui_section_item(ui.get(), 0, 1)->id, "vsync");
  EXPECT_EQ(recomp_runtime_ui_section_item(ui.get(), 0, 2), nullptr);
  // A section whose name starts like another is its own page.
  recomp_runtime_ui_enter_section(ui.get(), 3);
  EXPECT_EQ(recomp_runtime_ui_page_entry_count(ui.get()), 1);
  // Valid sections here are 0 to 3. An index outside them leaves the current section as it was.
  recomp_runtime_ui_enter_section(ui.get(), 7);  // ignored
  EXPECT_EQ(ui->section, 3);
}

TEST(RuntimeUiModel, PageTitleIsCutToItsBuffer) {
  FakeMenuHost host;
  const RecompRuntimeUiItem item = menu_item("x", "Audio/Mixer/Bus", kRuntimeUiToggle);
  MenuPtr ui = make_menu(host, &item, 1);
  recomp_runtime_ui_enter_section(ui.get(), 0);
  // The only item lies two folders deep, so both pages hold a single entry, the next folder, at
  // index 0.
  recomp_runtime_ui_enter_folder(ui.get(), 0);
  recomp_runtime_ui_enter_folder(ui.get(), 0);
  EXPECT_EQ(page_title(ui.get()), "Audio > Mixer > Bus");
  // Copying ends four bytes before the end of the buffer, so a size of 4 leaves no room for a
  // single letter and the title is empty. A size of 5 leaves room for one.
  EXPECT_EQ(page_title(ui.get(), 4), "");
  EXPECT_EQ(page_title(ui.get(), 5), "A");
  // The limit is 6 here, yet the title has 8 characters: a separator that starts before the limit,
  // at 5 in this case, is written whole. The four spare bytes cover its three characters and the
  // terminator.
  EXPECT_EQ(page_title(ui.get(), 10), "Audio > ");
  EXPECT_EQ(page_title(ui.get(), 12), "Audio > ");  // copying stops four bytes before the end
  // One byte more than the case above moves the limit from 8 to 9, which lets in the first letter
  // of "Mixer".
  EXPECT_EQ(page_title(ui.get(), 13), "Audio > M");
}

TEST(RuntimeUiModel, FolderDepthAndPathLengthAreLimited) {
  FakeMenuHost host;
  // Nine folders, one more than can be entered.
  const RecompRuntimeUiItem deep = menu_item("deep", "S/1/2/3/4/5/6/7/8/9", kRuntimeUiToggle);
  MenuPtr ui = make_menu(host, &deep, 1);
  recomp_runtime_ui_enter_section(ui.get(), 0);
  for (int level = 1; level <= 8; level++) ASSERT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 0), 1) << level;
  // The ninth folder is refused, and folder_path still names the eighth.
  EXPECT_EQ(recomp_runtime_ui_enter_folder(ui.get(), 0), 0);
  EXPECT_STREQ(ui->folder_path, "1/2/3/4/5/6/7/8");

  // Two folders of 95 characters make 191 with the slash; one more is refused.
  const std::string a(95, 'a'), b(95, 'b'), c(96, 'c');
  // Both strings are named variables because the items keep only the c_str pointers. Built as
  // temporaries inside menu_item, they would be gone before the menu reads the paths.
  const std::string fits = "S/" + a + "/" + b + "/x", too_long = "S/" + a + "/" + c;
  const RecompRuntimeUiItem items[] = {menu_item("fits", fits.c_str(), kRuntimeUiToggle),
                                       menu_item("long", too_long.c_str(), kRuntimeUiToggle)};
  MenuPtr wide = make_menu(host, items, 2);
  recomp_runtime_ui_enter_section(wide.get(), 0);
  ASSERT_EQ(recomp_runtime_ui_enter_folder(wide.get(), 0), 1);
  // The folder with the long name is still listed beside the other one. Only entering it fails, as
  // 95 + 1 + 96 makes 192 characters.
  ASSERT_EQ(recomp_runtime_ui_page_entry_count(wide.get()), 2);
  EXPECT_EQ(recomp_runtime_ui_enter_folder(wide.get(), 1), 0);
  // The refused folder left the page unchanged, so entry 0 is still the folder that fits.
  ASSERT_EQ(recomp_runtime_ui_enter_folder(wide.get(), 0), 1);
  EXPECT_EQ(strlen(wide->folder_path), 191u);
}

TEST(RuntimeUiModel, ClosedMenuTakesOnlyTheMenuPress) {
  FakeMenuHost host;
  const RecompRuntimeUiItem item = menu_item("a", "A", kRuntimeUiToggle);
  MenuPtr ui = make_menu(host, &item, 1);
  // A return of 0 tells the caller that the menu did not take the input. While the menu is closed,
  // these six actions get that answer even as fresh presses.
  for (int action : {kRuntimeUiBack, kRuntimeUiUp, kRuntimeUiDown, kRuntimeUiLeft, kRuntimeUiRight, kRuntimeUiAccept})
    EXPECT_EQ(recomp_runtime_ui_handle_input(ui.get(), action, 1, 0), 0);
  // The third argument is 1 for a press and 0 for a release; the fourth is 1 for a repeat. Only a
  // press that is not a repeat opens the menu.
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui.get(), kRuntimeUiMenu, 0, 0), 0);  // release
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui.get(), kRuntimeUiMenu, 1, 1), 0);  // repeat
  EXPECT_TRUE(host.open_events.empty());
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui.get(), kRuntimeUiMenu, 1, 0), 1);
  EXPECT_TRUE(recomp_runtime_ui_is_open(ui.get()));
  // The host is told once per change: 1 for opening and 0 for closing.
  EXPECT_EQ(host.open_events, std::vector<int>{1});
  // Open: releases, repeats of menu and unknown actions are taken and ignored.
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui.get(), kRuntimeUiMenu, 0, 0), 1);
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui.get(), kRuntimeUiMenu, 1, 1), 1);
  EXPECT_EQ(recomp_runtime_ui_handle_input(ui.get(), 42, 1, 0), 1);
  EXPECT_TRUE(recomp_runtime_ui_is_open(ui.get()));
  // The same button closes the menu again. The repeat above left it open, so holding the button
  // does not make the menu flicker.
  press(ui.get(), kRuntimeUiMenu);
  EXPECT_FALSE(recomp_runtime_ui_is_open(ui.get()));
  EXPECT_EQ(host.open_events, (std::vector<int>{1, 0}));
}

TEST(RuntimeUiModel, NavigationWrapsAndBackUnwinds) {
  FakeMenuHost host;
  const RecompRuntimeUiItem items[] = {
      menu_item("a1", "A", kRuntimeUiToggle), menu_item("a2", "A/F", kRuntimeUiToggle),
      menu_item("a3", "A", kRuntimeUiToggle), menu_item("b1", "B", kRuntimeUiToggle),
      menu_item("c1", "C", kRuntimeUiToggle),
  };
  MenuPtr ui = make_menu(host, items, std::size(items));
  // Opening shows the section list with the first section selected.
  press(ui.get(), kRuntimeUiMenu);
  EXPECT_EQ(ui->entry, 0);
  press(ui.get(), kRuntimeUiUp);  // wraps to the last section
  EXPECT_EQ(ui->entry, 2);
  // On the section list, section moves along with entry. Up from 0 lands on the last of the three
  // sections, at index 2.
  EXPECT_EQ(ui->section, 2);
  press(ui.get(), kRuntimeUiDown, 1);  // repeats move too
  EXPECT_EQ(ui->entry, 0);
  press(ui.get(), kRuntimeUiLeft);  // ignored on the section list
  // Neither this press nor the left before it has an effect, though press sees both taken. If a
  // held accept could enter, the press that picks a section would run on into its first item.
  press(ui.get(), kRuntimeUiAccept, 1);  // a repeated accept does not enter
  EXPECT_FALSE(ui->in_section);
  press(ui.get(), kRuntimeUiAccept);
  ASSERT_TRUE(ui->in_section);
  EXPECT_EQ(ui->section, 0);
  EXPECT_EQ(ui->entry, 0);

  // Page A: a1, folder F, a3.
  press(ui.get(), kRuntimeUiUp);
  // The folder counts as an entry of its own, so the page has three and up from 0 wraps to 2.
  EXPECT_EQ(ui->entry, 2);
  press(ui.get(), kRuntimeUiDown);
  EXPECT_EQ(ui->entry, 0);
  // Moves from a1 to the folder at entry 1, which the accept below then enters instead of changing
  // a value.
  press(ui.get(), kRuntimeUiDown);
  press(ui.get(), kRuntimeUiAccept);  // enters the folder
  EXPECT_STREQ(ui->folder_path, "F");
  // Without this rule, holding back would run through the folder, the section and the list and
  // close the menu.
  press(ui.get(), kRuntimeUiBack, 1);  // a repeated back does nothing
  EXPECT_STREQ(ui->folder_path, "F");
  press(ui.get(), kRuntimeUiBack);
  EXPECT_STREQ(ui->folder_path, "");
  // Back to the folder's own entry, not to the top of the page.
  EXPECT_EQ(ui->entry, 1);
  press(ui.get(), kRuntimeUiBack);  // back to the section list
  EXPECT_FALSE(ui->in_section);
  EXPECT_TRUE(recomp_runtime_ui_is_open(ui.get()));
  press(ui.get(), kRuntimeUiBack);  // closes
  EXPECT_FALSE(recomp_runtime_ui_is_open(ui.get()));
}

// The section list always highlights the section that accept enters.
TEST(RuntimeUiModel, SectionListSelectsTheCurrentSection) {
  FakeMenuHost host;
  const RecompRuntimeUiItem items[] = {menu_item("a", "A", kRuntimeUiToggle), menu_item("b", "B", kRuntimeUiToggle),
                                       menu_item("c", "C", kRuntimeUiToggle)};
  // Three sections, so the tests below can tell "kept the section" from "went back to the first
  // one".
  MenuPtr ui = make_menu(host, items, std::size(items));
  recomp_runtime_ui_open(ui.get());
  press(ui.get(), kRuntimeUiDown);
  press(ui.get(), kRuntimeUiDown);
  press(ui.get(), kRuntimeUiAccept);
  EXPECT_EQ(ui->section, 2);
  press(ui.get(), kRuntimeUiBack);
  // Leaving a section selects that section in the list. If entry fell back to 0 while section
  // stayed at 2, the highlight and the section entered by accept would differ.
  EXPECT_EQ(ui->entry, 2);
  press(ui.get(), kRuntimeUiAccept);
  EXPECT_EQ(ui->section, 2);
  // Closes from inside section C. The next open starts on the section list, not inside the
  // section, but C is still selected.
  recomp_runtime_ui_close(ui.get());
  recomp_runtime_ui_open(ui.get());
  EXPECT_EQ(ui->section, 2);
  EXPECT_EQ(ui->entry, 2);
  EXPECT_FALSE(ui->in_section);
}

TEST(RuntimeUiModel, TogglesFlipAndReportSaved) {
  FakeMenuHost host;
  const RecompRuntimeUiItem item = menu_item("t", "A", kRuntimeUiToggle);
  MenuPtr ui = make_menu(host, &item, 1);
  host.values["t"] = 0;
  recomp_runtime_ui_open(ui.get());
  // The first accept only enters the section. The second one flips the toggle from 0 to 1, so the
  // host sees one change and not two.
  press(ui.get(), kRuntimeUiAccept);
  press(ui.get(), kRuntimeUiAccept);
  EXPECT_EQ(host.values["t"], 1);
  EXPECT_STREQ(ui->status_text, "Saved");
  EXPECT_EQ(ui->status_frames, 90);
  EXPECT_EQ(host.changed, 1);
  // Left and right flip a toggle too, and each stored flip counts as a change.
  press(ui.get(), kRuntimeUiLeft);
  EXPECT_EQ(host.values["t"], 0);
  press(ui.get(), kRuntimeUiRight);
  EXPECT_EQ(host.values["t"], 1);
  press(ui.get(), kRuntimeUiRight, 1);  // repeats never flip
  press(ui.get(), kRuntimeUiAccept, 1);
  EXPECT_EQ(host.values["t"], 1);
  // A toggle does not expect the host to hold just 0 or 1. Here 7 counts as on and flips to 0, not
  // to 8 or 6.
  host.values["t"] = 7;  // anything but 0 flips to 0
  press(ui.get(), kRuntimeUiAccept);
  EXPECT_EQ(host.values["t"], 0);
  // Four stored flips: accept, left, right, and the accept from 7. The two repeats added none.
  EXPECT_EQ(host.changed, 4);
}

TEST(RuntimeUiModel, RangesStepAndClamp) {
  // A step that overshoots ends on the limit: 98 + 5 gives 100, and 2 - 5 gives 0. A step of 0
  // counts as 1, so 4 becomes 5. A start outside the range is stepped first and then clamped: 20 -
  // 1 is 19, which becomes 8. The case at INT32_MAX - 1 adds 1000, which does not fit 32 bits and
  // must still end at the top instead of wrapping to a negative number.
  struct Case {
    int32_t min, max, step, start, direction, expected;
  } cases[] = {
      {0, 100, 5, 98, +1, 100}, {0, 100, 5, 98, -1, 93}, {0, 100, 5, 2, -1, 0},  {0, 10, 0, 4, +1, 5},
      {0, 10, 1, 4, -1, 3},     {-5, 5, 2, -5, -1, -5},  {INT32_MIN, INT32_MAX, 1000, INT32_MAX - 1, +1, INT32_MAX},
      {1, 8, 1, 20, -1, 8},
  };
  for (const Case& c : cases) {
    FakeMenuHost host;
    const RecompRuntimeUiItem item = menu_item("r", "A", kRuntimeUiRange, c.min, c.max, c.step);
    MenuPtr ui = make_menu(host, &item, 1);
    recomp_runtime_ui_enter_section(ui.get(), 0);
    host.values["r"] = c.start;
    // The third argument is 0 for left or right, and the 1 at the end marks a held button.
    recomp_runtime_ui_adjust_current(ui.get(), c.direction, 0, 1);  // ranges repeat
    EXPECT_EQ(host.values["r"], c.expected) << c.min << ".." << c.max << " by " << c.step << " from " << c.start;
  }
  // No change stores nothing.
  FakeMenuHost host;
  const RecompRuntimeUiItem item = menu_item("r", "A", kRuntimeUiRange, 0, 100, 5);
  MenuPtr ui = make_menu(host, &item, 1);
  recomp_runtime_ui_enter_section(ui.get(), 0);
  // Already at the top, so a step right clamps back to the same 100. The host's setter is not
  // called and no "Saved" appears.
  host.values["r"] = 100;
  recomp_runtime_ui_adjust_current(ui.get(), +1, 0, 0);
  EXPECT_TRUE(host.sets.empty());
  EXPECT_EQ(ui->status_frames, 0);
}

// Steps a choice from start and returns every value seen, the start included, so n steps give n +
// 1 values. The item is taken by value, which lets the helper set its id to the one it uses as the
// host's key. The copy also lives longer than the menu, which is declared after it.
std::vector<int32_t> cycle_choice(RecompRuntimeUiItem item, int32_t start, int direction, int steps) {
  FakeMenuHost host;
  item.id = "c";
  MenuPtr ui = make_menu(host, &item, 1);
  recomp_runtime_ui_enter_section(ui.get(), 0);
  host.values["c"] = start;
  std::vector<int32_t> seen{start};
  for (int i = 0; i < steps; i++) {
    recomp_runtime_ui_adjust_current(ui.get(), direction, 0, 0);
    // Reads back what the host holds. A step that stores nothing therefore repeats the previous
    // value instead of leaving a gap.
    seen.push_back(host.values["c"]);
  }
  return seen;
}

TEST(RuntimeUiModel, ChoicesWrapBothWays) {
  const char* const labels[] = {"One", "Two", "Three"};
  // With labels but no choice_values, the value is the minimum plus the entry's position: 1, 2 and
  // 3 for the three labels.
  RecompRuntimeUiItem plain = menu_item("c", "A", kRuntimeUiChoice, 1, 3);
  plain.choice_labels = labels;
  plain.choice_count = 3;
  EXPECT_EQ(cycle_choice(plain, 1, +1, 3), (std::vector<int32_t>{1, 2, 3, 1}));
  EXPECT_EQ(cycle_choice(plain, 1, -1, 2), (std::vector<int32_t>{1, 3, 2}));
  // Without a count the entries run from min to max.
  RecompRuntimeUiItem counted = menu_item("c", "A", kRuntimeUiChoice, 4, 6);
  EXPECT_EQ(cycle_choice(counted, 6, +1, 1), (std::vector<int32_t>{6, 4}));

  const int32_t values[] = {10, 20, 40};
  RecompRuntimeUiItem valued = plain;
  // With choice_values, steps move between positions in this list, and the range of 1 to 3 no
  // longer limits the value. From 20 at position 1 the next is 40, then the list wraps to 10.
  valued.choice_values = values;
  EXPECT_EQ(cycle_choice(valued, 20, +1, 2), (std::vector<int32_t>{20, 40, 10}));
  EXPECT_EQ(cycle_choice(valued, 10, -1, 1), (std::vector<int32_t>{10, 40}));
  // A value without an entry counts as the first entry.
  EXPECT_EQ(cycle_choice(valued, 15, +1, 1), (std::vector<int32_t>{15, 20}));

  // The maximum lies below the minimum, so there are no entries to step to. The value must stay as
  // it is, and wrapping must not divide by a count of zero.
  RecompRuntimeUiItem none = menu_item("c", "A", kRuntimeUiChoice, 5, 2);  // no entries
  EXPECT_EQ(cycle_choice(none, 5, +1, 1), (std::vector<int32_t>{5, 5}));
}

// A host value far below the choice's minimum must still land on an entry.
TEST(RuntimeUiModel, ChoiceWrapFromFarBelowStaysInRange) {
  // From -100 the position is -101. One step right gives -100, which wraps over three entries to
  // position 2 and so to the value 3. One step left gives -102, position 0 and the value 1. C++
  // leaves the sign on a remainder, so -100 % 3 is -1 and has to be brought up into 0 to 2.
  RecompRuntimeUiItem item = menu_item("c", "A", kRuntimeUiChoice, 1, 3);
  EXPECT_EQ(cycle_choice(item, -100, +1, 1), (std::vector<int32_t>{-100, 3}));
  EXPECT_EQ(cycle_choice(item, -100, -1, 1), (std::vector<int32_t>{-100, 1}));
  // Here the distance from the minimum, INT32_MIN - 1, does not fit 32 bits. The test asks only
  // that the result is one of the entries.
  const std::vector<int32_t> from_min = cycle_choice(item, INT32_MIN, +1, 1);
  EXPECT_GE(from_min[1], 1);
  EXPECT_LE(from_min[1], 3);
  // From 0 to INT32_MAX there are 2147483648 entries, one more than an int32_t can hold. The step
  // from the last entry must still wrap to 0.
  RecompRuntimeUiItem huge = menu_item("c", "A", kRuntimeUiChoice, 0, INT32_MAX);
  EXPECT_EQ(cycle_choice(huge, INT32_MAX, +1, 1), (std::vector<int32_t>{INT32_MAX, 0}));
}

TEST(RuntimeUiModel, FailuresAndDisabledItemsChangeNothing) {
  FakeMenuHost host;
  const RecompRuntimeUiItem items[] = {menu_item("t", "A", kRuntimeUiToggle), menu_item("off", "A", kRuntimeUiToggle),
                                       menu_item("act", "A", kRuntimeUiAction)};
  MenuPtr ui = make_menu(host, items, std::size(items));
  recomp_runtime_ui_enter_section(ui.get(), 0);
  // The host turns the write down, so the menu must not claim "Saved" or report a change.
  host.refuse_set = true;
  host.values["t"] = 0;
  recomp_runtime_ui_adjust_current(ui.get(), +1, 1, 0);
  EXPECT_EQ(host.values["t"], 0);
  EXPECT_EQ(ui->status_frames, 0);
  EXPECT_EQ(host.changed, 0);
  host.refuse_set = false;
  // Without the current value there is nothing to flip, so no write is tried. The empty list also
  // shows that the refused write above was not recorded.
  host.unreadable.insert("t");
  recomp_runtime_ui_adjust_current(ui.get(), +1, 1, 0);
  EXPECT_TRUE(host.sets.empty());

  host.values["off"] = 0;
  host.disabled.insert("off");
  // Selects the disabled toggle by hand. The accept goes through the same call as before but
  // leaves its value at 0.
  ui->entry = 1;
  recomp_runtime_ui_adjust_current(ui.get(), +1, 1, 0);
  EXPECT_EQ(host.values["off"], 0);
  EXPECT_EQ(recomp_runtime_ui_item_enabled(ui.get(), &items[1]), 0);

  // An action that the host turns down shows no "Done", just as a refused write shows no "Saved".
  host.refuse_action = true;
  ui->entry = 2;
  recomp_runtime_ui_adjust_current(ui.get(), +1, 1, 0);
  EXPECT_EQ(ui->status_frames, 0);
  ui->entry = 9;  // past the page: nothing
  recomp_runtime_ui_adjust_current(ui.get(), +1, 1, 0);
  // The host accepts actions again before the next two calls, so only the menu's own rules can
  // keep them from running.
  host.refuse_action = false;
  ui->entry = 2;
  recomp_runtime_ui_adjust_current(ui.get(), +1, 0, 0);  // left/right never run actions
  recomp_runtime_ui_adjust_current(ui.get(), +1, 1, 1);  // nor repeats
  EXPECT_TRUE(host.actions.empty());
  recomp_runtime_ui_adjust_current(ui.get(), +1, 1, 0);
  // Exactly one entry: of the calls on this item, only the fresh accept got through after the host
  // stopped refusing.
  EXPECT_EQ(host.actions, std::vector<std::string>{"act"});
  EXPECT_STREQ(ui->status_text, "Done");
  EXPECT_EQ(ui->status_frames, 90);
}

TEST(RuntimeUiModel, TextItemsEditThroughTheHost) {
  FakeMenuHost host;
  const RecompRuntimeUiItem items[] = {menu_item("name", "A", kRuntimeUiText), menu_item("t", "A", kRuntimeUiToggle)};
  MenuPtr ui = make_menu(host, items, std::size(items));
  host.texts["name"] = "Kestrel";
  // Opens the menu, and the next accept enters the section with the text item selected. The
  // repeated accept after that must not start an edit.
  press(ui.get(), kRuntimeUiMenu);
  press(ui.get(), kRuntimeUiAccept);
  press(ui.get(), kRuntimeUiAccept, 1);
  EXPECT_FALSE(recomp_runtime_ui_wants_text_input(ui.get()));
  press(ui.get(), kRuntimeUiAccept);
  EXPECT_TRUE(recomp_runtime_ui_wants_text_input(ui.get()));
  // The edit starts from the text that the host holds now.
  EXPECT_STREQ(ui->text_buffer, "Kestrel");
  // Storing does not end the edit; the renderer does.
  EXPECT_EQ(recomp_runtime_ui_commit_text(ui.get(), &items[0], "Osprey"), 1);
  EXPECT_EQ(host.texts["name"], "Osprey");
  EXPECT_STREQ(ui->status_text, "Saved");
  EXPECT_EQ(host.changed, 1);
  EXPECT_TRUE(recomp_runtime_ui_wants_text_input(ui.get()));
  host.refuse_set = true;
  // A refused text returns 0 and leaves the change count at 1, so the caller can tell that nothing
  // was stored.
  EXPECT_EQ(recomp_runtime_ui_commit_text(ui.get(), &items[0], "Heron"), 0);
  EXPECT_EQ(host.changed, 1);
  // Closing ends the edit even though the last text was refused. Otherwise the menu would go on
  // asking for text input after it is gone from the screen.
  recomp_runtime_ui_close(ui.get());
  EXPECT_FALSE(recomp_runtime_ui_wants_text_input(ui.get()));
  EXPECT_EQ(ui->text_editing, 0);

  // A text the host cannot give starts an empty edit.
  host.texts.erase("name");
  // Puts old text in the buffer so that an edit which fails to clear it is caught. The two calls
  // below work on the menu state directly, without opening the menu first.
  strcpy(ui->text_buffer, "stale");
  recomp_runtime_ui_enter_section(ui.get(), 0);
  recomp_runtime_ui_adjust_current(ui.get(), +1, 1, 0);
  EXPECT_STREQ(ui->text_buffer, "");
  EXPECT_EQ(ui->text_editing, 1);

  // Four bytes hold three characters and the terminator, so the long name is cut to "Lon". The
  // second call asks for an item with no text and must overwrite that with an empty string.
  char text[4] = "xyz";
  host.texts["name"] = "Longer than four";
  recomp_runtime_ui_current_text(ui.get(), &items[0], text, sizeof text);
  EXPECT_STREQ(text, "Lon");
  recomp_runtime_ui_current_text(ui.get(), &items[1], text, sizeof text);
  EXPECT_STREQ(text, "");
}

TEST(RuntimeUiModel, ConfirmAndStatus) {
  FakeMenuHost host;
  const RecompRuntimeUiItem items[] = {menu_item("a", "A", kRuntimeUiAction), menu_item("b", "A", kRuntimeUiAction)};
  MenuPtr ui = make_menu(host, items, std::size(items));
  // The first call returns 0 and shows the prompt, here the default text for a null one. The
  // caller may act only when the call returns 1.
  EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &items[0], nullptr), 0);
  EXPECT_STREQ(ui->status_text, "Press again to confirm");
  EXPECT_EQ(ui->status_frames, 180);
  EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &items[1], "Sure?"), 0);  // another item starts over
  EXPECT_STREQ(ui->status_text, "Sure?");
  // A copy at another address. The confirmation goes by the item's id, so a caller that rebuilds
  // its items between two presses can still confirm.
  const RecompRuntimeUiItem same_id = items[1];
  EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &same_id, "Sure?"), 1);  // same id, still showing
  // A confirmation works once: the pending item is cleared as soon as the call returns 1.
  EXPECT_EQ(ui->confirm_item, nullptr);
  // An empty prompt shows for 0 frames. The confirmation lives only as long as its prompt, so the
  // second call is a first press again.
  EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &items[0], ""), 0);
  EXPECT_EQ(ui->status_frames, 0);
  EXPECT_EQ(recomp_runtime_ui_confirm(ui.get(), &items[0], ""), 0);  // the prompt ran out

  recomp_runtime_ui_confirm(ui.get(), &items[0], nullptr);
  // Another message takes the prompt's place and drops the pending confirmation with it. Otherwise
  // a later press could confirm something that is no longer on screen. The 60 characters are cut
  // to 47 plus the terminator.
  recomp_runtime_ui_set_status(ui.get(), std::string(60, 'z').c_str());
  EXPECT_EQ(strlen(ui->status_text), 47u);
  EXPECT_EQ(ui->status_frames, 180);
  EXPECT_EQ(ui->confirm_item, nullptr);
  // A null text clears the message and its countdown at once.
  recomp_runtime_ui_set_status(ui.get(), nullptr);
  EXPECT_EQ(ui->status_frames, 0);
  EXPECT_STREQ(ui->status_text, "");

  // Closing drops a pending confirmation together with its prompt.
  recomp_runtime_ui_open(ui.get());
  recomp_runtime_ui_confirm(ui.get(), &items[0], nullptr);
  recomp_runtime_ui_close(ui.get());
  EXPECT_EQ(ui->confirm_item, nullptr);
  EXPECT_EQ(ui->status_frames, 0);
}

TEST(RuntimeUiModel, ToastAndBackdrop) {
  FakeMenuHost host;
  const RecompRuntimeUiItem item = menu_item("a", "A", kRuntimeUiToggle);
  MenuPtr ui = make_menu(host, &item, 1);
  EXPECT_FALSE(recomp_runtime_ui_toast_visible(ui.get()));
  // A title or a body alone is enough to make the toast visible.
  recomp_runtime_ui_set_toast(ui.get(), nullptr, "Body only");
  EXPECT_TRUE(recomp_runtime_ui_toast_visible(ui.get()));
  // Long texts are cut to their buffers, 95 and 319 characters before the terminator.
  recomp_runtime_ui_set_toast(ui.get(), std::string(200, 't').c_str(), std::string(400, 'b').c_str());
  EXPECT_EQ(strlen(ui->toast_title), 95u);
  EXPECT_EQ(strlen(ui->toast_body), 319u);
  // An empty title with a null body takes the toast down.
  recomp_runtime_ui_set_toast(ui.get(), "", nullptr);
  EXPECT_FALSE(recomp_runtime_ui_toast_visible(ui.get()));

  // Both settings are clamped to 0 to 1. NaN needs its own case because its comparisons are false,
  // so a plain clamp can let it through; here it becomes 0. The expected values are exact in a
  // float, which is why the checks below can use plain equality.
  struct {
    float in, out;
  } cases[] = {{0.25f, 0.25f}, {-1.f, 0.f}, {2.f, 1.f}, {NAN, 0.f}, {1.f, 1.f}};
  for (const auto& c : cases) {
    recomp_runtime_ui_set_backdrop(ui.get(), c.in, c.in);
    EXPECT_EQ(ui->backdrop_dim, c.out) << c.in;
    EXPECT_EQ(ui->menu_opacity, c.out) << c.in;
  }
}

TEST(RuntimeUiModel, DestroyClosesAnOpenMenu) {
  FakeMenuHost host;
  const RecompRuntimeUiItem item = menu_item("a", "A", kRuntimeUiToggle);
  const RecompRuntimeUiDesc d = host.desc(&item, 1);
  // A raw pointer on purpose: the test calls destroy itself and then looks at what the host was
  // told.
  RecompRuntimeUi* ui = recomp_runtime_ui_create(&d);
  recomp_runtime_ui_open(ui);
  recomp_runtime_ui_open(ui);  // already open: no second event
  // The host must hear about the close even when the menu is destroyed while open; otherwise it
  // would still take the menu to be up.
  recomp_runtime_ui_destroy(ui);
  EXPECT_EQ(host.open_events, (std::vector<int>{1, 0}));
}

TEST(RuntimeUiModel, NullMenuIsIgnored) {
  char buffer[8] = "x";
  int32_t value = 5;
  const RecompRuntimeUiItem item = menu_item("a", "A", kRuntimeUiToggle);
  // The calls without a result pass simply by returning. Those with a result answer 0 or null, the
  // same as for "not taken" or "not found".
  recomp_runtime_ui_destroy(nullptr);
  recomp_runtime_ui_open(nullptr);
  recomp_runtime_ui_close(nullptr);
  EXPECT_EQ(recomp_runtime_ui_handle_input(nullptr, kRuntimeUiMenu, 1, 0), 0);
  EXPECT_EQ(recomp_runtime_ui_is_open(nullptr), 0);
  EXPECT_EQ(recomp_runtime_ui_enter_folder(nullptr, 0), 0);
  EXPECT_EQ(recomp_runtime_ui_leave_folder(nullptr), 0);
  EXPECT_EQ(recomp_runtime_ui_page_entry_count(nullptr), 0);
  // The buffer holds "x" beforehand, so the empty string shows that the name is cleared even
  // without a menu. A caller can print it without looking at the result first. The title below is
  // checked in the same way after the buffer is refilled.
  EXPECT_EQ(recomp_runtime_ui_page_entry(nullptr, 0, buffer, sizeof buffer), nullptr);
  EXPECT_STREQ(buffer, "");
  strcpy(buffer, "x");
  recomp_runtime_ui_page_title(nullptr, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(recomp_runtime_ui_section_item_count(nullptr, 0), 0);
  EXPECT_EQ(recomp_runtime_ui_section_item(nullptr, 0, 0), nullptr);
  EXPECT_EQ(recomp_runtime_ui_item_enabled(nullptr, &item), 0);
  EXPECT_EQ(recomp_runtime_ui_current_value(nullptr, &item, &value), 0);
  EXPECT_EQ(recomp_runtime_ui_wants_text_input(nullptr), 0);
  EXPECT_EQ(recomp_runtime_ui_toast_visible(nullptr), 0);
  EXPECT_EQ(recomp_runtime_ui_commit_text(nullptr, &item, "t"), 0);
  EXPECT_EQ(recomp_runtime_ui_confirm(nullptr, &item, nullptr), 0);
  // The remaining calls return nothing to check, so the test only needs to get past them.
  recomp_runtime_ui_adjust_current(nullptr, 1, 1, 0);
  recomp_runtime_ui_set_status(nullptr, "s");
  recomp_runtime_ui_set_toast(nullptr, "t", "b");
  recomp_runtime_ui_set_backdrop(nullptr, 0.5f, 0.5f);
  recomp_runtime_ui_enter_section(nullptr, 0);
  recomp_runtime_ui_leave_section(nullptr);
}

}  // namespace
