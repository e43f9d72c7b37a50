// The save-state menu with a fake snapshot store in a temporary save folder:
// the opening chord, navigation and wrap-around, keys, saving with a
// thumbnail, loading (empty, failing, working), the input guard after
// closing, thumbnail files, the card layout and the 4:3 viewport.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/overlay_draw.h"
#include "host/input/keymap.h"
#include "host/loop/commands.h"
#include "host/overlays/osd.h"
#include "tests/host/overlays/osd_text.h"
#include "host/overlays/state_menu.h"
#include "tests/runtime/core/state/state_fixture.h"
#include "tests/host/host_test_util.h"
#include "platform/fs.h"
#include "runtime/core/state/save_files.h"
#include "tests/platform/fs_fault.h"

namespace fs = std::filesystem;

namespace {

// Pad words are plain bit masks: each poll call takes the whole set of buttons held at that
// moment, so the menu itself has to work out presses by comparing one call with the next.
constexpr u32 kB = 0x1, kSelect = 0x4, kUp = 0x10, kDown = 0x20, kA = 0x100, kX = 0x200, kR = 0x800;
constexpr u32 kChord = kSelect | kR;

// The storage callbacks are bare function pointers with no context argument, so the tests steer
// and observe them through these globals, which SetUp resets.
bool g_load_ok;
int g_loads;

// Leaves eight bytes behind, because the menu treats a slot file of size 0 as empty and would
// refuse to load it.
bool fake_save(const char* path) {
  std::ofstream(path, std::ios::binary) << "snapshot";
  return true;
}
bool failing_save(const char*) { return false; }
// Counts the call before answering, so a test can tell a load that storage failed (count goes up)
// from one the menu refused by itself (count stays 0).
bool fake_load(const char*) {
  g_loads++;
  return g_load_ok;
}

// A 256 x 224 picture whose colour encodes its coordinates.
int compose_gradient(u32* pixels, int capacity, int* width, int* height) {
  // Capacity is counted in pixels, not bytes: 256 * 224 = 57344 are needed.
  if (capacity < 256 * 224) return 0;
  // The row goes in bits 8-15 and the column in bits 0-7, so x = 10, y = 2 gives 0x020A. The top
  // byte stays 0, which lets the tests see that the thumbnail sets alpha to 0xFF.
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) pixels[y * 256 + x] = (u32)(y << 8 | x);
  *width = 256;
  *height = 224;
  return 1;
}

// Reports success with a picture of capacity * 2 pixels, twice what the buffer can hold, and
// writes none of them.
int compose_oversized(u32*, int capacity, int* width, int* height) {
  *width = capacity;
  *height = 2;
  return 1;
}

// The menu, the toast and the save root are global state that outlives a test, so the fixture puts
// them into a known state both before and after each one.
class StateMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_ / "saves";
    // The string is a member, so its characters stay valid until TearDown has reset the root.
    RtlSetSaveRoot(root_.c_str());
    RtlSetQuickSaveRoot(nullptr);
    // Static, so the table stays valid however long the menu keeps the pointer.
    static const SavestateMenuStorage storage = {fake_save, fake_load};
    snes_savestate_menu_set_storage(&storage);
    snes_savestate_menu_set_compose(nullptr);
    g_load_ok = true;
    g_loads = 0;
    snes_osd_clear_all();
    Close();
  }
  void TearDown() override {
    Close();
    // With a null table the menu uses the runtime's own snapshot files, as StateMenuGameTest does.
    snes_savestate_menu_set_storage(nullptr);
    snes_savestate_menu_set_compose(nullptr);
    RtlSetSaveRoot(nullptr);
    snes_osd_clear_all();
  }
  // Closing alone is not enough for a fresh start. The empty poll marks the chord as released, so
  // it can open the menu again, and the empty filter call ends the guard that hides buttons held
  // at closing time.
  void Close() {
    snes_savestate_menu_close();
    snes_savestate_menu_poll_open(0);
    snes_savestate_menu_filter_guest_input(0);
  }
  // The first poll reports no buttons, since the chord opens the menu only when newly pressed. The
  // last one lets the open menu see the chord released, so a later press counts as new. A failed
  // ASSERT here returns from this helper only, and the calling test goes on.
  void Open() {
    snes_savestate_menu_poll_open(0);
    ASSERT_EQ(snes_savestate_menu_poll_open(kChord), 1);
    snes_savestate_menu_poll_nav(0, now_ += 10);
  }
  // Sends a pad word for one pass, then releases it.
  void Tap(u32 pad) {
    // Press and release are 10 ms apart, far below the 350 ms repeat delay, so one tap gives one
    // action. Without the release, a second tap of the same button would look like a held one.
    snes_savestate_menu_poll_nav(pad, now_ += 10);
    snes_savestate_menu_poll_nav(0, now_ += 10);
  }
  void Select(int key) { snes_savestate_menu_handle_key(key, 0); }
  // Entries count from 0: 0 to 11 are the slots shown as 1 to 12, and 12 is the quick slot.
  std::string SlotPath(int entry) {
    char path[256];
    RtlSaveSlotPath(entry, path, sizeof path);
    return path;
  }
  // The menu must be open: when it is closed the image call hands back a null pointer, which the
  // callers would then read through. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  const u32* Picture() {
    const u32* px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(snes_savestate_menu_overlay_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 448);
    return px;
  }
  // True when every pixel of the text as FONT8 draws it at (x, y) has the
  // colour in the picture.
  bool HasText(int x, int y, const std::string& text, u32 colour) {
    // The text is drawn alone into a zeroed buffer, and its non-zero pixels serve as a mask over
    // the menu's picture. Pixels outside the mask are not compared, so a text also matches where a
    // longer one starting with it is drawn.
    const u32* px = Picture();
    std::vector<u32> ref(512 * 448, 0);
    snes_ovl_draw_text(ref.data(), 512, 448, x, y, text.c_str(), 1, 1);
    // Text that draws nothing would match any picture, so at least one ink pixel is required.
    int ink = 0;
    for (int i = 0; i < 512 * 448; i++)
      if (ref[(size_t)i]) {
        ink++;
        if (px[i] != colour) return false;
      }
    return ink > 0;
  }
  // True when the status line shows exactly `text`: its row holds the status
  // colour at the text's ink and nowhere else.
  bool StatusLineIs(const std::string& text) {
    const u32* px = Picture();
    std::vector<u32> ref(512 * 448, 0);
    snes_ovl_draw_text(ref.data(), 512, 448, 20, 436, text.c_str(), 1, 1);
    // Compares the eight glyph rows across the full width in both directions: missing ink fails,
    // and so does status-coloured ink that the expected text lacks. This is what makes it an exact
    // match, unlike HasText.
    for (int y = 436; y < 444; y++)
      for (int x = 0; x < 512; x++)
        if ((ref[(size_t)(y * 512 + x)] != 0) != (px[y * 512 + x] == 0xFFFFD24Du)) return false;
    return true;
  }
  // The toast box is 16 pixels per character plus 8, so its width gives the length of the message
  // but not its words: the 12 characters of "Slot 5 empty" make 200. Returns 0 when no toast is
  // showing.
  int ToastWidth() {
    int w = 0;
    return snes_osd_image(nullptr, &w, nullptr) ? w : 0;
  }

  host_test::TempDir dir_;
  std::string root_;
  // A made-up millisecond clock passed to the navigation calls, so key repeat is tested without
  // waiting.
  u32 now_ = 1000;
};

}  // namespace

TEST_F(StateMenuTest, ChordOpensOnlyWhenFreshlyHeld) {
  EXPECT_EQ(snes_savestate_menu_poll_open(kChord), 1);
  snes_savestate_menu_close();
  // Still held: no reopening until one of the two is released and pressed again.
  EXPECT_EQ(snes_savestate_menu_poll_open(kChord), 0);
  // Adding a button to a chord that is still held is not a new press of the chord.
  EXPECT_EQ(snes_savestate_menu_poll_open(kChord | kB), 0);
  // Letting go of Select alone is enough to make the next full chord count as new.
  EXPECT_EQ(snes_savestate_menu_poll_open(kR), 0);
  EXPECT_EQ(snes_savestate_menu_poll_open(kChord), 1);
  EXPECT_EQ(snes_savestate_menu_poll_open(0), 0);
  EXPECT_EQ(snes_savestate_menu_poll_open(kChord), 0) << "already open";
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
}

TEST_F(StateMenuTest, NavigationWrapsAndRepeats) {
  Open();
  Select('q');
  EXPECT_EQ(snes_savestate_menu_selected(), 12);
  Tap(kDown);
  EXPECT_EQ(snes_savestate_menu_selected(), 0) << "Down on the quick entry wraps to slot 1";
  Tap(kUp);
  EXPECT_EQ(snes_savestate_menu_selected(), 12) << "Up on slot 1 wraps to the quick entry";
  // Held Down: once at once, again at 350 ms, then every 90 ms; Down beats Up.
  struct Step {
    // Times are relative to `base`. The first press at 0 wraps from 12 to 0, the repeat delay ends
    // at 350, and the next repeat is due at 350 + 90 = 440, so 439 still shows 1. After the
    // release at 450, Up acts at once at 460 and repeats at 460 + 350 = 810.
    u32 pad, at;
    int selected;
  } steps[] = {{kDown, 0, 0},   {kDown, 349, 0}, {kDown, 350, 1}, {kDown, 439, 1},
               {kDown | kUp, 440, 2}, {0, 450, 2}, {kUp, 460, 1},   {kUp, 810, 0}};
  const u32 base = now_ + 100;
  for (const Step& s : steps) {
    snes_savestate_menu_poll_nav(s.pad, base + s.at);
    EXPECT_EQ(snes_savestate_menu_selected(), s.selected) << "at " << s.at;
  }
}

TEST_F(StateMenuTest, KeysSelectAndClose) {
  Open();
  // The cases run in order on one open menu. The auto-repeated '5' is ignored, and 'x', the load
  // key, finds the quick slot empty, so both leave entry 12 selected and the menu open for '3'.
  struct Case {
    int key, repeat, selected;
  } cases[] = {{'1', 0, 0}, {'9', 0, 8}, {'0', 0, 9}, {'-', 0, 10}, {'=', 0, 11}, {'q', 0, 12},
               {'5', 1, 12}, {'x', 0, 12}, {'3', 0, 2}};
  for (const Case& c : cases) {
    snes_savestate_menu_handle_key(c.key, c.repeat);
    EXPECT_EQ(snes_savestate_menu_selected(), c.selected) << (char)c.key;
  }
  snes_savestate_menu_handle_key(27, 1);
  EXPECT_EQ(snes_savestate_menu_is_open(), 1) << "a repeated Escape";
  // Key 8 is Backspace and 27 is Escape; either closes the menu when it is not a repeat.
  snes_savestate_menu_handle_key(8, 0);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
  Open();
  snes_savestate_menu_handle_key(27, 0);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
}

TEST_F(StateMenuTest, LoadingAnEmptySlotKeepsTheMenuOpen) {
  Open();
  Select('5');
  Tap(kA);
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  // The menu finds the slot empty by itself, before storage is asked to load anything.
  EXPECT_EQ(g_loads, 0);
  EXPECT_TRUE(HasText(20, 436, "SLOT 05 IS EMPTY", 0xFFFFD24Du));
  EXPECT_EQ(ToastWidth(), 16 * (int)strlen("Slot 5 empty") + 8);
  // A file of size 0 counts as empty too; the quick slot has its own texts.
  Select('q');
  // Opening an output stream does not create missing folders, so the save root has to exist first.
  fs::create_directories(root_);
  std::ofstream(SlotPath(12)).close();
  Tap(kA);
  EXPECT_TRUE(HasText(20, 436, "QUICK SLOT IS EMPTY", 0xFFFFD24Du));
  EXPECT_EQ(ToastWidth(), 16 * (int)strlen("Quick slot is empty") + 8);
  // Moving clears the status line.
  Tap(kDown);
  EXPECT_FALSE(HasText(20, 436, "QUICK SLOT IS EMPTY", 0xFFFFD24Du));
}

TEST_F(StateMenuTest, SaveWritesTheSlotAndItsThumbnailThenLoadCloses) {
  snes_savestate_menu_set_compose(compose_gradient);
  Open();
  Select('3');
  Tap(kX);
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  EXPECT_TRUE(HasText(20, 436, "SAVED SLOT 03", 0xFFFFD24Du));
  EXPECT_EQ(ToastWidth(), 16 * (int)strlen("Slot 3 saved") + 8);
  const std::string thumb = SlotPath(2) + ".thumb";
  // A 12-byte header plus 128 * 112 pixels of 4 bytes: 12 + 57344 = 57356.
  ASSERT_EQ(fs::file_size(thumb), 57356u);
  u32 pixels[128 * 112];
  ASSERT_TRUE(snes_savestate_thumb_read(thumb.c_str(), pixels));
  // The picture is halved by taking every second pixel, with no blending: row 50, column 77 comes
  // from y = 100, x = 154, so the value is 0xFF00649A.
  for (int r : {0, 50, 111})
    for (int c : {0, 77, 127})
      EXPECT_EQ(pixels[r * 128 + c], 0xFF000000u | (u32)((r * 224 / 112) << 8 | (c * 256 / 128)));
  // The card (entry 2 is the middle card, t = 112) shows it in the box at
  // (108, 167), sampled at (x * 128 / 116, y * 112 / 100), outlined.
  const u32* px = Picture();
  // The points lie inside the one-pixel outline of the 116 x 100 box. Integer division truncates:
  // (58, 50) reads thumbnail column 64, row 56, and (114, 98) reads column 125, row 109.
  for (auto [x, y] : {std::pair{1, 1}, std::pair{58, 50}, std::pair{114, 98}})
    EXPECT_EQ(px[(167 + y) * 512 + 108 + x], pixels[(y * 112 / 100) * 128 + x * 128 / 116]) << x << "," << y;
  EXPECT_EQ(px[167 * 512 + 108], 0xFF3A4352u);
  // The outline's last pixel is inside the box: 108 + 116 - 1 = 223 and 167 + 100 - 1 = 266.
  EXPECT_EQ(px[266 * 512 + 223], 0xFF3A4352u);

  // Loading it closes the menu with a toast.
  Tap(kA);
  EXPECT_EQ(g_loads, 1);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
  EXPECT_EQ(ToastWidth(), 16 * (int)strlen("Slot 3 loaded") + 8);
}

TEST_F(StateMenuTest, FailedSaveAndLoadReportOnTheStatusLine) {
  Open();
  Select('q');
  Tap(kX);
  EXPECT_TRUE(HasText(20, 436, "QUICK STATE SAVED", 0xFFFFD24Du));
  // The quick slot was just saved, so the load gets past the empty check and the failure comes
  // from storage.
  g_load_ok = false;
  Tap(kA);
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  EXPECT_TRUE(HasText(20, 436, "QUICK LOAD FAILED", 0xFFFFD24Du));
  static const SavestateMenuStorage failing = {failing_save, fake_load};
  snes_savestate_menu_set_storage(&failing);
  Select('7');
  Tap(kX);
  EXPECT_TRUE(HasText(20, 436, "SAVE FAILED: SLOT 07", 0xFFFFD24Du));
  EXPECT_FALSE(fs::exists(SlotPath(6)));
  // An oversized composed picture leaves the live thumbnail as it was: the
  // last frame seen before the menu opened.
  static const SavestateMenuStorage working = {fake_save, fake_load};
  snes_savestate_menu_set_storage(&working);
  // Frames are ignored while the menu is open, so it has to be closed for the green one to be
  // taken.
  snes_savestate_menu_close();
  std::vector<u32> green(8 * 8, 0x0000FF00u);
  snes_savestate_menu_note_frame(green.data(), 8, 8);
  Open();
  Select('7');
  snes_savestate_menu_set_compose(compose_oversized);
  Tap(kX);
  // The state is still saved when the composed picture is refused; only the source of the
  // thumbnail changes.
  EXPECT_TRUE(fs::exists(SlotPath(6)));
  u32 pixels[128 * 112];
  ASSERT_TRUE(snes_savestate_thumb_read((SlotPath(6) + ".thumb").c_str(), pixels));
  EXPECT_EQ(pixels[0], 0xFF00FF00u);
}

TEST_F(StateMenuTest, ClosingWithBHidesTheButtonsUntilReleased) {
  Open();
  // B closes the menu, but Up was held at that moment too, so both are hidden from the game. A was
  // not, and passes through at once.
  snes_savestate_menu_poll_nav(kB | kUp, now_ += 10);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kB | kUp | kA), kA);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kB), 0u);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(0), 0u);
  // After a call with everything released, the same buttons reach the game again.
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kB | kUp), kB | kUp);
  // The chord closes as well when one of its buttons is newly pressed.
  Open();
  snes_savestate_menu_poll_nav(kSelect, now_ += 10);
  EXPECT_EQ(snes_savestate_menu_is_open(), 1);
  // Select is already held from the call before, so only R is new; that completes the chord and
  // closes the menu.
  snes_savestate_menu_poll_nav(kChord, now_ += 10);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kChord), 0u);
}

TEST_F(StateMenuTest, ThumbnailFilesMustBeComplete) {
  fs::create_directories(root_);
  u32 pixels[128 * 112];
  // Each pixel holds its own index, so a shifted, swapped or lost pixel shows up in the memcmp.
  for (int i = 0; i < 128 * 112; i++) pixels[i] = 0xFF000000u | (u32)i;
  const std::string good = SlotPath(0) + ".thumb";
  ASSERT_TRUE(snes_savestate_thumb_write(good.c_str(), pixels));
  const std::string bytes = host_test::ReadFile(good);
  ASSERT_EQ(bytes.size(), 57356u);
  // The magic is followed by width 128 (0x80) and height 112 (0x70) as 32-bit little-endian
  // numbers. The explicit length 12 is needed because the literal contains zero bytes, which would
  // otherwise end the string early.
  EXPECT_EQ(bytes.substr(0, 12), std::string("STHB\x80\0\0\0\x70\0\0\0", 12));
  u32 back[128 * 112];
  ASSERT_TRUE(snes_savestate_thumb_read(good.c_str(), back));
  EXPECT_EQ(memcmp(back, pixels, sizeof back), 0);

  // Each case damages one thing: the wrong height still comes with a full pixel block, and the
  // short block lacks a single byte.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"height 111", std::string("STHB\x80\0\0\0\x6F\0\0\0", 12) + bytes.substr(12)},
      {"short pixel block", bytes.substr(0, bytes.size() - 1)},
      {"wrong magic", "STHA" + bytes.substr(4)},
      {"header only", bytes.substr(0, 12)},
  };
  for (const Case& c : cases) {
    host_test::WriteFile(SlotPath(1) + ".thumb", c.bytes);
    EXPECT_FALSE(snes_savestate_thumb_read((SlotPath(1) + ".thumb").c_str(), back)) << c.name;
    // With a slot file present the card shows the "SAVED" box.
    host_test::WriteFile(SlotPath(1), "snapshot");
    // Cards are 112 pixels apart, and with entry 1 selected it is the second card, hence the 112
    // added to the rows below.
    Open();
    Select('2');
    EXPECT_TRUE(HasText(142, 112 + 98, "SAVED", 0xFF9AA3B2u)) << c.name;
    EXPECT_EQ(Picture()[(112 + 60) * 512 + 150], 0xFF242A35u) << c.name;
    snes_savestate_menu_close();
  }
}

// A thumbnail is replaced through a temporary file: a write stopped at any
// step leaves the slot's old picture whole.
TEST_F(StateMenuTest, AThumbnailWriteStoppedAtAnyStepKeepsTheOldOne) {
  fs::create_directories(root_);
  u32 old_pixels[128 * 112], new_pixels[128 * 112], back[128 * 112];
  // The old pixels are at most 0xFF0037FF, so none equals the new white, and even a partly
  // replaced file would differ from the old picture.
  for (int i = 0; i < 128 * 112; i++) {
    old_pixels[i] = 0xFF000000u | (u32)i;
    new_pixels[i] = 0xFFFFFFFFu;
  }
  const std::string thumb = SlotPath(4) + ".thumb";
  ASSERT_TRUE(snes_savestate_thumb_write(thumb.c_str(), old_pixels));
  for (const char* op : {"write", "fsync", "rename"}) {
    // The hook first makes the step throw, as if the program had ended there, and then makes the
    // same step fail, which the writer must report by returning false. The second write also
    // starts from whatever the first one left behind.
    fs_fault::stop_at(op);
    EXPECT_THROW(snes_savestate_thumb_write(thumb.c_str(), new_pixels), fs_fault::Stopped) << op;
    fs_fault::refuse_at(op);
    EXPECT_FALSE(snes_savestate_thumb_write(thumb.c_str(), new_pixels)) << op;
    // The hook is global, so it is removed before the file is read back.
    platform_fs_set_fault_hook(nullptr);
    ASSERT_TRUE(snes_savestate_thumb_read(thumb.c_str(), back)) << op;
    EXPECT_EQ(memcmp(back, old_pixels, sizeof back), 0) << op;
    // Checked after the refused write: a failure that returns normally must also remove the
    // temporary file.
    EXPECT_FALSE(fs::exists(thumb + ".tmp")) << op;
  }
  ASSERT_TRUE(snes_savestate_thumb_write(thumb.c_str(), new_pixels));
  ASSERT_TRUE(snes_savestate_thumb_read(thumb.c_str(), back));
  EXPECT_EQ(memcmp(back, new_pixels, sizeof back), 0);
}

TEST_F(StateMenuTest, CardsRangeAndLegend) {
  Open();
  Select('1');
  // Three of the 13 entries are shown, with the selected one in the middle unless that would run
  // past an end. Entry 0 gives 01-03, entry 11 gives 11-13 with the selection on the second card,
  // and entry 12 keeps that range and moves the selection to the third.
  EXPECT_TRUE(HasText(20, 42, "01-03 / 13", 0xFF7F8796u));
  EXPECT_TRUE(HasText(32, 66, "SLOT 01", 0xFFFFD24Du));
  EXPECT_TRUE(HasText(32, 112 + 66, "SLOT 02", 0xFFE2E5EBu));
  EXPECT_TRUE(HasText(32, 224 + 66, "SLOT 03", 0xFFE2E5EBu));
  EXPECT_TRUE(HasText(142, 98, "NEW", 0xFF707887u));
  EXPECT_TRUE(HasText(242, 94, "NEW SLOT", 0xFFFFFFFFu));
  EXPECT_TRUE(HasText(420, 136, "SELECT", 0xFFFFD24Du));
  const u32* px = Picture();
  EXPECT_EQ(px[0], 0xFF171B25u);
  EXPECT_EQ(px[45 * 512 + 5], 0xFF0F1118u);
  EXPECT_EQ(px[52 * 512 + 20], 0xFFFFD24Du) << "selected card outline";
  // One pixel in from the outline's corner, so this is the card's fill.
  EXPECT_EQ(px[53 * 512 + 21], 0xFF2B2830u) << "selected card fill";
  EXPECT_EQ(px[(112 + 53) * 512 + 21], 0xFF191D27u);
  EXPECT_EQ(px[(112 + 52) * 512 + 20], 0xFF303746u);
  EXPECT_EQ(px[398 * 512 + 29], 0xFF6BE06Bu) << "the A button's ring";
  EXPECT_EQ(px[407 * 512 + 29], 0xFF171B25u) << "the A button's face";
  EXPECT_TRUE(HasText(20, 422, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK", 0xFFB8BDC8u));

  Select('=');
  EXPECT_TRUE(HasText(20, 42, "11-13 / 13", 0xFF7F8796u));
  EXPECT_TRUE(HasText(32, 66, "SLOT 11", 0xFFE2E5EBu));
  EXPECT_TRUE(HasText(32, 112 + 66, "SLOT 12", 0xFFFFD24Du));
  EXPECT_TRUE(HasText(32, 224 + 66, "QUICK", 0xFFE2E5EBu));
  Select('q');
  EXPECT_TRUE(HasText(20, 42, "11-13 / 13", 0xFF7F8796u));
  EXPECT_TRUE(HasText(32, 224 + 66, "QUICK", 0xFFFFD24Du));
  // A saved slot shows its modification time.
  fs::create_directories(root_);
  host_test::WriteFile(SlotPath(12), "snapshot");
  fs::last_write_time(SlotPath(12), fs::file_time_type::clock::now());
  Select('q');
  char date[32];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // The day alone is compared, in local time, so the seconds that pass during the test do not
  // matter.
  strftime(date, sizeof date, "%Y-%m-%d", &local);
  EXPECT_TRUE(HasText(242, 224 + 94, date, 0xFFFFFFFFu));

  snes_savestate_menu_close();
  // Starts from a non-null pointer and non-zero sizes, to show that a closed menu overwrites all
  // three.
  const u32* none = reinterpret_cast<const u32*>(1);
  int w = 5, h = 5;
  EXPECT_EQ(snes_savestate_menu_overlay_image(&none, &w, &h), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST_F(StateMenuTest, LiveThumbnailKeepsTheLastFrameBeforeOpening) {
  std::vector<u32> red(64 * 32, 0x00FF0000u), blue(64 * 32, 0x000000FFu);
  snes_savestate_menu_note_frame(red.data(), 64, 32);
  snes_savestate_menu_note_frame(nullptr, 64, 32);
  // A null picture or a zero width is ignored, so red remains the last good frame.
  snes_savestate_menu_note_frame(blue.data(), 0, 32);
  Open();
  snes_savestate_menu_note_frame(blue.data(), 64, 32);  // ignored while open
  Select('4');
  Tap(kX);
  u32 pixels[128 * 112];
  ASSERT_TRUE(snes_savestate_thumb_read((SlotPath(3) + ".thumb").c_str(), pixels));
  // No compose callback is set, so the save uses the noted frame. The first and last pixels are
  // both red, with alpha set to 0xFF although the source had 0.
  EXPECT_EQ(pixels[0], 0xFFFF0000u);
  EXPECT_EQ(pixels[128 * 112 - 1], 0xFFFF0000u);
  // Out-of-range entries write nothing.
  snes_savestate_menu_note_slot_saved(13);
  snes_savestate_menu_note_slot_saved(-1);
  EXPECT_FALSE(fs::exists(SlotPath(13) + ".thumb"));
}

// The netplay layer's status text is filled with the slot number only when
// it is a format for one int; anything else is shown as it stands.
TEST_F(StateMenuTest, NetplayStatusIsAFormatOnlyForOneInteger) {
  snes_savestate_menu_netplay_show();
  // The slot is passed counting from 0 and shown counting from 1, so 2 prints as 03 and 10 prints
  // as B in hexadecimal. Texts whose conversions need another type, a second argument or a
  // position are shown unchanged, and so is one with "%%", which keeps both percent signs.
  struct Case {
    const char* text;
    int slot;
    const char* shown;
  } cases[] = {
      {"SAVING SLOT %02d ON EVERY PEER", 2, "SAVING SLOT 03 ON EVERY PEER"},
      {"SLOT %d", 0, "SLOT 1"},
      {"SLOT %X READY", 10, "SLOT B READY"},
      {"SLOT <%-3i>", 4, "SLOT <5  >"},
      {"SLOT %+.2d", 8, "SLOT +09"},
      {"PEER READY", 3, "PEER READY"},
      {"SLOT %s", 2, "SLOT %s"},
      {"SLOT %n", 2, "SLOT %n"},
      {"SLOT %c", 2, "SLOT %c"},
      {"SLOT %d OF %d", 2, "SLOT %d OF %d"},
      {"100%% SLOT %d", 2, "100%% SLOT %d"},
      {"SLOT %ld", 2, "SLOT %ld"},
      {"SLOT %*d", 2, "SLOT %*d"},
      {"SLOT %1$d", 2, "SLOT %1$d"},
      {"SLOT %", 2, "SLOT %"},
  };
  for (const Case& c : cases) {
    snes_savestate_menu_netplay_status(c.text, c.slot);
    EXPECT_TRUE(StatusLineIs(c.shown)) << c.text;
  }
  // The line still shows the text of the last case.
  snes_savestate_menu_netplay_status(nullptr, 0);
  EXPECT_TRUE(StatusLineIs("SLOT %")) << "no text changes nothing";
}

TEST(StateMenuViewport, LargestCentredFourByThree) {
  // 1280 x 720 is limited by height: 720 * 4 / 3 = 960 wide, with (1280 - 960) / 2 = 160 at the
  // left. 600 x 800 is limited by width: 600 * 3 / 4 = 450 high, with 175 above. At 1 x 1 the
  // height truncates to 0, and a zero or negative side gives all zeros.
  struct Case {
    int width, height, x, y, w, h;
  } cases[] = {
      {1280, 720, 160, 0, 960, 720}, {800, 600, 0, 0, 800, 600}, {600, 800, 0, 175, 600, 450},
      {1, 1, 0, 0, 1, 0},            {0, 100, 0, 0, 0, 0},       {100, -5, 0, 0, 0, 0},
      {1024, 600, 112, 0, 800, 600},
  };
  for (const Case& c : cases) {
    int x = -1, y = -1, w = -1, h = -1;
    snes_savestate_menu_viewport(c.width, c.height, &x, &y, &w, &h);
    EXPECT_EQ(x, c.x) << c.width << "x" << c.height;
    EXPECT_EQ(y, c.y) << c.width << "x" << c.height;
    EXPECT_EQ(w, c.w) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.h) << c.width << "x" << c.height;
  }
  // Null outputs must be accepted; the call passes by not crashing.
  snes_savestate_menu_viewport(640, 480, nullptr, nullptr, nullptr, nullptr);
}

// The menu over a running game with the runtime's own snapshot files: a save
// from the menu writes the slot and its thumbnail, and loading it from the
// menu puts work RAM back as it was.
class StateMenuGameTest : public StateFixture {};

TEST_F(StateMenuGameTest, SavesASlotWithItsThumbnailAndLoadsItBack) {
  host_test::TempDir dir;
  const std::string root = dir / "saves";
  RtlSetSaveRoot(root.c_str());
  snes_savestate_menu_set_storage(nullptr);
  snes_savestate_menu_set_compose(nullptr);
  run_frames(20);
  std::vector<u32> picture(256 * 224);
  for (size_t i = 0; i < picture.size(); i++) picture[i] = (u32)(i * 7);
  snes_savestate_menu_note_frame(picture.data(), 256, 224);

  snes_savestate_menu_poll_open(0);
  ASSERT_EQ(snes_savestate_menu_poll_open(kChord), 1);
  snes_savestate_menu_poll_nav(0, 0);
  snes_savestate_menu_handle_key('2', 0);
  snes_savestate_menu_poll_nav(kX, 10);
  snes_savestate_menu_poll_nav(0, 20);
  char path[256];
  RtlSaveSlotPath(1, path, sizeof path);
  ASSERT_GT(fs::file_size(path), 0u);
  EXPECT_EQ(fs::file_size(std::string(path) + ".thumb"), 57356u);
  const std::vector<u8> saved(g_ram, g_ram + sizeof g_ram);

  run_frames(15);
  // Without this check, the comparison after loading would also pass if the load did nothing.
  ASSERT_NE(std::vector<u8>(g_ram, g_ram + sizeof g_ram), saved) << "the game moved on";
  snes_savestate_menu_poll_nav(kA, 30);
  EXPECT_EQ(snes_savestate_menu_is_open(), 0);
  EXPECT_EQ(std::vector<u8>(g_ram, g_ram + sizeof g_ram), saved);
  // A was still down when the menu closed, so the guard is ended here; this fixture has no Close
  // helper to do it. The save root is then reset before the local string it was set from goes
  // away.
  snes_savestate_menu_filter_guest_input(0);
  RtlSetSaveRoot(nullptr);
}

// A save that fails on a full disk (the flush of the state file refused with
// ENOSPC) leaves no file, and says why on screen: from the menu and from the
// slot key alike, the toast holds the system's reason whole.
TEST_F(StateMenuGameTest, ASaveOnAFullDiskSaysWhyOnScreen) {
  host_test::TempDir dir;
  const std::string root = dir / "saves";
  RtlSetSaveRoot(root.c_str());
  snes_savestate_menu_set_storage(nullptr);
  snes_savestate_menu_set_compose(nullptr);
  run_frames(5);
  char path[256];
  RtlSaveSlotPath(0, path, sizeof path);
  // Both ways save to slot 1, the file at `path`. The lambdas capture nothing, so they convert to
  // plain function pointers, and an ASSERT that fails inside one leaves only that lambda.
  struct Case {
    const char* what;
    void (*save)();
  } cases[] = {
      {"the menu",
       [] {
         snes_savestate_menu_poll_open(0);
         ASSERT_EQ(snes_savestate_menu_poll_open(kChord), 1);
         snes_savestate_menu_poll_nav(0, 0);
         snes_savestate_menu_handle_key('1', 0);
         snes_savestate_menu_poll_nav(kX, 10);
         snes_savestate_menu_poll_nav(0, 20);
         EXPECT_EQ(snes_savestate_menu_is_open(), 1);
         snes_savestate_menu_close();
       }},
      {"the slot key", [] { HandleCommand(kCmd_Save, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the toast of the case before, so its text cannot satisfy this one.
    snes_osd_clear_all();
    // Returning true makes the step fail with the errno set here; every step other than "fsync"
    // goes ahead as usual.
    platform_fs_set_fault_hook([](const char* op, const char*) {
      if (strcmp(op, "fsync") != 0) return false;
      errno = ENOSPC;
      return true;
    });
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    c.save();
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    platform_fs_set_fault_hook(nullptr);
    EXPECT_FALSE(fs::exists(path));
    // The message is too long for one toast line and is broken at a space, so both lines together
    // must give the full reason.
    EXPECT_EQ(osd_text::toast_lines(), (std::vector<std::string>{"SAVE FAILED: SLOT 1: No space", "left on device"}));
  }
  snes_savestate_menu_filter_guest_input(0);
  snes_osd_clear_all();
  RtlSetSaveRoot(nullptr);
}
