/*
 * Runs a menu of save slots, each with a small picture and a date, and turns pad or key presses
 * into saves and loads. The state sits in one static record, s_menu: input and netplay calls
 * change it and set `redraw`, and the overlay call repaints the canvas only when that mark is set.
 * In a local game a submit writes or reads the slot at once; in netplay it only asks the netplay
 * layer. The open poll and the navigation poll share `previous`, so a press seen by one is not new
 * to the other. Closing copies the held buttons into `guard`, which the guest input filter
 * withholds until they are released.
 */
#include "host/overlays/state_menu.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/ini_text.h"
#include "base/le_bytes.h"
#include "base/overlay_draw.h"
#include "host/loop/commands.h"
#include "host/overlays/osd.h"
#include "host/startup/netplay.h"
#include "platform/fs.h"
#include "runtime/core/state/save_files.h"
#include "runtime/core/state/snapshot.h"

namespace {

constexpr int kW = 512, kH = 448;
constexpr int kThumbPixels = kStateThumbW * kStateThumbH;
// The capacity handed to the compose callback, equal to 512 x 512 pixels; a larger composed
// picture is not used.
constexpr int kScratchPixels = 262144;
constexpr int kStatusMax = 47;
constexpr u32 kPadB = 0x1, kPadUp = 0x10, kPadDown = 0x20, kPadA = 0x100, kPadX = 0x200;
constexpr u32 kRepeatDelayMs = 350, kRepeatStepMs = 90;

struct StateMenu {
  u8 open;
  int selected;
  u8 mirror;
  int repeat_dir;
  u32 next_repeat;
  char status[kStatusMax + 1];
  // The pad of the last poll. Presses are found as bits set now and clear here, so both polls must
  // store the pad even when they do nothing else.
  u32 previous;
  u32 guard;
  u8 scanned;
  u8 redraw;
  snes_savestate_compose_fn compose;
  // The last game picture, already reduced to thumbnail size. It is what a save writes beside the
  // slot, and it holds nothing usable until `live_valid` is set.
  u32 live[kThumbPixels];
  u8 live_valid;
  u32 thumbs[kStateMenuEntries][kThumbPixels];
  u8 present[kStateMenuEntries];
  u32 pixels[kW * kH];
  u32 scratch[kScratchPixels];
};

StateMenu s_menu;

bool runtime_save(const char* path) { return RtlSaveSnapshot(path); }
bool runtime_load(const char* path) { return RtlLoadSnapshot(path); }
SavestateMenuStorage s_storage = {runtime_save, runtime_load};

bool netplay() { return snes_netplay_active() != 0; }
// In netplay only the host acts, and only once every peer is paused.
bool may_act() { return !netplay() || (snes_netplay_is_host() && snes_netplay_menu_ready()); }
// Netplay offers the numbered slots only, so the quick entry must never stay selected there; the
// functions that open the menu move it to 0.
int entry_count() { return netplay() ? kNumberedSaveSlots : kStateMenuEntries; }

void set_status(const char* text) {
  snprintf(s_menu.status, sizeof s_menu.status, "%s", text);
  s_menu.redraw = 1;
}

void set_status_slot(const char* format, int number) {
  snprintf(s_menu.status, sizeof s_menu.status, format, number);
  s_menu.redraw = 1;
}

// The netplay layer's status text may come from a peer: it is a format only
// when its one '%' starts a conversion of the one int it is given (flags,
// width and precision in digits, then d, i, u, o, x or X).
bool one_integer_conversion(const char* text) {
  // "SLOT %02d SAVED" passes. "%s" and "%ld" fail on the letter after the percent sign, and "%%"
  // fails because it holds a second one. Text that fails is printed literally.
  const char* percent = strchr(text, '%');
  if (!percent || strchr(percent + 1, '%')) return false;
  const char* p = percent + 1;
  while (*p && strchr("-+ #0", *p)) p++;
  while (*p >= '0' && *p <= '9') p++;
  if (*p == '.')
    for (p++; *p >= '0' && *p <= '9';) p++;
  // The test for the end of the text is needed: strchr also finds the terminating zero, so "100%"
  // would otherwise pass.
  return *p && strchr("diuoxX", *p);
}

void slot_path(int entry, char* path, size_t size) { RtlSaveSlotPath(entry, path, size); }

void thumb_path(int entry, char* out, size_t size) {
  char path[192];
  slot_path(entry, path, sizeof path);
  snprintf(out, size, "%s.thumb", path);
}

// The slot file's modification time when it exists and is not empty.
bool slot_file(int entry, time_t* mtime) {
  char path[256];
  slot_path(entry, path, sizeof path);
  struct stat st;
  if (stat(path, &st) != 0 || st.st_size == 0) return false;
  if (mtime) *mtime = st.st_mtime;
  return true;
}

// Reads every entry's picture from disk again. A picture that can't be read only clears `present`,
// and the card then shows a word in its place.
void rescan() {
  for (int e = 0; e < kStateMenuEntries; e++) {
    char path[256];
    thumb_path(e, path, sizeof path);
    s_menu.present[e] = snes_savestate_thumb_read(path, s_menu.thumbs[e]) ? 1 : 0;
  }
  s_menu.scanned = 1;
  s_menu.redraw = 1;
}

void do_close() {
  s_menu.open = 0;
  s_menu.mirror = 0;
  s_menu.repeat_dir = 0;
  s_menu.status[0] = 0;
  s_menu.redraw = 1;
  // `previous` already holds the pad of the current poll, so the button that closed the menu is
  // guarded too and does not reach the game as a press.
  s_menu.guard = s_menu.previous;
}

// A close request: in a paused netplay game only the host closes, for every peer.
void request_close() {
  // Here `open` is not cleared directly: the request goes to the netplay layer, and
  // snes_savestate_menu_netplay_hide is the entry that closes the menu without asking again.
  if (netplay() && snes_netplay_menu_paused()) {
    if (snes_netplay_is_host()) snes_netplay_menu_close();
    return;
  }
  do_close();
}

// Empty: nothing at all at the slot's name, or an empty file. Anything else
// there (a folder, a pipe, a link that leads nowhere) is no empty slot: its
// load is tried and says why it fails.
bool slot_empty(int entry) {
  char path[256];
  slot_path(entry, path, sizeof path);
  struct stat st;
  // Only a missing name counts as empty. Another error, such as a folder that may not be searched,
  // returns false, so the load is tried and reports its failure.
  if (lstat(path, &st) != 0) return errno == ENOENT;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

void select_entry(int entry) {
  s_menu.selected = entry;
  s_menu.status[0] = 0;
  s_menu.redraw = 1;
  snes_netplay_menu_cursor(entry);
}

void move(int delta) {
  const int n = entry_count();
  // The second addition keeps the result positive, because % keeps the sign in C++: with 12
  // entries, moving up from 0 gives -1 % 12 = -1, then 11. Moving down from 11 gives 0.
  select_entry(((s_menu.selected + delta) % n + n) % n);
}

// The picture is written only after the state was saved, so a failed save leaves the old one in
// place. A picture that can't be written does not make the save fail.
int write_slot(int entry) {
  char path[256];
  slot_path(entry, path, sizeof path);
  if (!s_storage.save(path)) return 0;
  snes_savestate_menu_write_thumbnail(entry);
  return 1;
}

}  // namespace

void snes_savestate_save_failed_text(int entry, char* text, size_t size) {
  const char* why = RtlSaveFailureReason();
  // The separator appears only with a reason: entry 2 gives "SAVE FAILED: SLOT 3" alone, or the
  // same followed by a colon and the reason.
  const char* sep = why[0] ? ": " : "";
  if (entry == kStateMenuQuickEntry) {
    snprintf(text, size, "QUICK SAVE FAILED%s%s", sep, why);
  } else {
    snprintf(text, size, "SAVE FAILED: SLOT %d%s%s", entry + 1, sep, why);
  }
}

namespace {

void submit(bool save) {
  const int entry = s_menu.selected;
  const int number = entry + 1;
  const bool quick = entry == kStateMenuQuickEntry;
  // Nothing is written or loaded here in netplay. A result of 0 from the request is shown as busy,
  // and the menu stays open either way.
  if (netplay()) {
    if (save) {
      set_status_slot(snes_netplay_menu_save(entry) ? "SAVING SLOT %02d ON EVERY PEER" : "BUSY - TRY AGAIN: SLOT %02d",
                      number);
    } else if (!slot_file(entry, nullptr)) {
      set_status_slot("SLOT %02d IS EMPTY", number);
    } else {
      set_status_slot(snes_netplay_menu_load(entry) ? "LOADING SLOT %02d ON EVERY PEER" : "BUSY - TRY AGAIN: SLOT %02d",
                      number);
    }
    return;
  }
  RtlEnsureSaveDir();
  if (save) {
    if (!write_slot(entry)) {
      if (quick) {
        set_status("QUICK SAVE FAILED");
      } else {
        set_status_slot("SAVE FAILED: SLOT %02d", number);
      }
      // The status line has no room for the reason; the toast has.
      char text[256];
      snes_savestate_save_failed_text(entry, text, sizeof text);
      snes_osd_push(text, kSaveFailedToastMs);
    } else if (quick) {
      set_status("QUICK STATE SAVED");
      snes_osd_push("Quick state saved", 2000);
    } else {
      set_status_slot("SAVED SLOT %02d", number);
      snes_osd_push_slot_saved(number);
    }
    return;
  }
  if (slot_empty(entry)) {
    if (quick) {
      set_status("QUICK SLOT IS EMPTY");
      snes_osd_push("Quick slot is empty", 2000);
    } else {
      set_status_slot("SLOT %02d IS EMPTY", number);
      snes_osd_push_slot_empty(number);
    }
    return;
  }
  char path[256];
  slot_path(entry, path, sizeof path);
  if (!s_storage.load(path)) {
    if (quick) {
      set_status("QUICK LOAD FAILED");
    } else {
      set_status_slot("LOAD FAILED: SLOT %02d", number);
    }
    HostSayLoadFailed(entry);
    return;
  }
  if (quick) {
    snes_osd_push("Quick state loaded", 2000);
  } else {
    snes_osd_push_slot_loaded(number);
  }
  // Only a load that succeeded closes the menu; after a save, an empty slot or a failure it stays
  // open with the status line showing the result.
  request_close();
}

void text(int x, int y, const char* s, u32 colour, int scale = 1) {
  snes_ovl_draw_text(s_menu.pixels, kW, kH, x, y, s, colour, scale);
}

void rect(int x, int y, int w, int h, u32 colour) { snes_ovl_fill_rect(s_menu.pixels, kW, kH, x, y, w, h, colour); }

void outline(int x, int y, int w, int h, u32 colour) {
  snes_ovl_stroke_rect(s_menu.pixels, kW, kH, x, y, w, h, colour);
}

// `t` is the card's offset from the first one. Cards are 106 high and 112 apart, so the third
// covers rows 276 to 381 and ends above the footer at 388.
void draw_card(int entry, int t) {
  const bool sel = entry == s_menu.selected;
  rect(20, t + 52, 472, 106, sel ? 0xFF2B2830u : 0xFF191D27u);
  outline(20, t + 52, 472, 106, sel ? 0xFFFFD24Du : 0xFF303746u);
  char label[24];
  if (entry == kStateMenuQuickEntry) {
    snprintf(label, sizeof label, "QUICK");
  } else {
    snprintf(label, sizeof label, "SLOT %02d", entry + 1);
  }
  text(32, t + 66, label, sel ? 0xFFFFD24Du : 0xFFE2E5EBu);
  time_t mtime = 0;
  // The file and its picture are checked separately: a slot saved without a readable picture shows
  // "SAVED" with its date. The file is looked up at each redraw, not cached by rescan.
  const bool saved = slot_file(entry, &mtime);
  const int bx = 108, by = t + 55, bw = 116, bh = 100;
  if (s_menu.present[entry]) {
    const u32* thumb = s_menu.thumbs[entry];
    for (int y = 0; y < bh; y++)
      for (int x = 0; x < bw; x++) {
        const int py = by + y, px = bx + x;
        if (py < 0 || py >= kH) continue;
        // Nearest-pixel scaling: the integer division keeps both indices below the thumbnail's
        // size. Columns run from 108 to 223, inside the canvas, so only the row is checked above.
        s_menu.pixels[py * kW + px] = thumb[(y * kStateThumbH / bh) * kStateThumbW + x * kStateThumbW / bw] | 0xFF000000u;
      }
    outline(bx, by, bw, bh, 0xFF3A4352u);
  } else {
    rect(bx, by, bw, bh, 0xFF242A35u);
    outline(bx, by, bw, bh, 0xFF3A4352u);
    text(142, t + 98, saved ? "SAVED" : "NEW", saved ? 0xFF9AA3B2u : 0xFF707887u);
  }
  char date[32] = "NEW SLOT";
  if (saved) {
    struct tm local;
    if (localtime_r(&mtime, &local)) strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
  }
  text(242, t + 94, date, sel ? 0xFFFFFFFFu : 0xFFB2B8C2u);
  if (sel) text(420, t + 136, "SELECT", 0xFFFFD24Du);
}

void draw() {
  std::fill(s_menu.pixels, s_menu.pixels + kW * kH, 0xFF0F1118u);
  rect(0, 0, kW, 40, 0xFF171B25u);
  text(20, 12, "SAVE STATES", 0xFFFFD24Du, 2);
  text(384, 16, "SELECT+R MENU", 0xFFB8BDC8u);
  // Pictures are read at the first draw after `scanned` was cleared, so opening the menu costs no
  // file reads until it is shown.
  if (!s_menu.scanned) rescan();
  const int n = entry_count();
  // Keeps the selection in the middle of three cards except at the ends. With 12 entries,
  // selection 0 gives first 0, 5 gives 4, and both 10 and 11 give 9, shown as "10-12 / 12". It
  // relies on at least three entries.
  const int first = s_menu.selected == n - 1 ? n - 3 : std::max(s_menu.selected - 1, 0);
  char range[32];
  snprintf(range, sizeof range, "%02d-%02d / %02d", first + 1, first + 3, n);
  text(20, 42, range, 0xFF7F8796u);
  for (int i = first; i < first + 3 && i < n; i++) draw_card(i, (i - first) * 112);
  rect(0, 388, kW, 60, 0xFF171B25u);
  snes_ovl_draw_button(s_menu.pixels, kW, kH, 20, 398, 'A', 0xFF6BE06Bu);
  text(44, 402, "LOAD", 0xFFE2E5EBu);
  snes_ovl_draw_button(s_menu.pixels, kW, kH, 116, 398, 'X', 0xFF5FA8FFu);
  text(140, 402, "SAVE", 0xFFE2E5EBu);
  snes_ovl_draw_button(s_menu.pixels, kW, kH, 212, 398, 'B', 0xFFFF6B6Bu);
  text(236, 402, "BACK", 0xFFE2E5EBu);
  text(316, 402, "UP DOWN SLOT", 0xFF7F8796u);
  text(20, 422,
       s_menu.mirror ? "NETPLAY: THE HOST CONTROLS THIS MENU" : "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK",
       0xFFB8BDC8u);
  if (s_menu.status[0]) text(20, 436, s_menu.status, 0xFFFFD24Du);
  // Must come last: rescan, called above, sets the mark again, and leaving it set would repaint
  // the canvas on the next call for nothing.
  s_menu.redraw = 0;
}

}  // namespace

// A null table or a null member brings back the runtime's own function, so a caller may replace
// just one of the two.
void snes_savestate_menu_set_storage(const SavestateMenuStorage* storage) {
  s_storage.save = storage && storage->save ? storage->save : runtime_save;
  s_storage.load = storage && storage->load ? storage->load : runtime_load;
}

bool snes_savestate_thumb_write(const char* path, const u32* pixels) {
  // Header and pixels in one block, replaced through a temporary file: a
  // stop halfway leaves the slot's previous picture whole.
  static u8 bytes[12 + 4 * kThumbPixels];
  memcpy(bytes, "STHB", 4);
  put_u32(bytes + 4, kStateThumbW);
  put_u32(bytes + 8, kStateThumbH);
  for (int i = 0; i < kThumbPixels; i++) put_u32(bytes + 12 + 4 * i, pixels[i]);
  return path && platform_write_file_atomic(path, bytes, sizeof bytes);
}

// `pixels` is written only after the mark, both dimensions and the full body length have been
// checked, so a short or foreign file leaves the caller's array as it was. A file made for another
// thumbnail size is refused.
bool snes_savestate_thumb_read(const char* path, u32* pixels) {
  FILE* f = OpenRegularFile(path, "rb", nullptr, 0);
  if (!f) return false;
  u8 header[12];
  static u8 body[4 * kThumbPixels];
  bool ok = fread(header, 1, sizeof header, f) == sizeof header && memcmp(header, "STHB", 4) == 0 &&
            get_u32(header + 4) == kStateThumbW && get_u32(header + 8) == kStateThumbH &&
            fread(body, 1, sizeof body, f) == sizeof body;
  fclose(f);
  if (!ok) return false;
  for (int i = 0; i < kThumbPixels; i++) pixels[i] = get_u32(body + 4 * i);
  return true;
}

// Takes one source pixel for each thumbnail pixel, without averaging, and makes it opaque. The
// source rows must be packed, with a stride of exactly `width`, and both dimensions must be
// positive.
void snes_savestate_thumb_reduce(const u32* src, int width, int height, u32* thumb) {
  for (int r = 0; r < kStateThumbH; r++)
    for (int c = 0; c < kStateThumbW; c++)
      thumb[r * kStateThumbW + c] = src[(size_t)(r * height / kStateThumbH) * (size_t)width +
                                        (size_t)(c * width / kStateThumbW)] |
                                    0xFF000000u;
}

int snes_savestate_menu_is_open() { return s_menu.open; }

int snes_savestate_menu_selected() { return s_menu.selected; }

int snes_savestate_menu_poll_open(u32 pad) {
  // The chord counts once, when it becomes complete: all its bits are down now and were not all
  // down at the last poll. Holding it does not open the menu again.
  const bool fresh = (pad & kStateMenuChord) == kStateMenuChord && (s_menu.previous & kStateMenuChord) != kStateMenuChord;
  s_menu.previous = pad;
  if (!fresh || s_menu.open) return 0;
  if (netplay() && !snes_netplay_menu_open()) return 0;
  if (netplay() && s_menu.selected == kStateMenuQuickEntry) s_menu.selected = 0;
  s_menu.open = 1;
  s_menu.mirror = 0;
  set_status(netplay() ? "PAUSING EVERY PEER ON ONE FRAME..." : "");
  s_menu.scanned = 0;
  s_menu.repeat_dir = 0;
  s_menu.redraw = 1;
  return 1;
}

void snes_savestate_menu_poll_nav(u32 pad, u32 now_ms) {
  if ((netplay() && !may_act()) || !s_menu.open) {
    // The pad is still recorded while nothing may be done, so a button held since then is not
    // taken for a new press once the menu accepts input.
    s_menu.previous = pad;
    return;
  }
  const u32 pressed = pad & ~s_menu.previous;
  s_menu.previous = pad;
  // The second half closes on the same chord that opens: all of it must be held and at least one
  // of its buttons newly pressed, so the opening press does not close the menu at the next poll.
  if ((pressed & kPadB) || ((pad & kStateMenuChord) == kStateMenuChord && (pressed & kStateMenuChord))) {
    request_close();
    return;
  }
  if (pressed & kPadA) {
    submit(false);
    return;
  }
  if (pressed & kPadX) {
    submit(true);
    return;
  }
  // Directions are read from the held pad, not from new presses, since they repeat; Down wins when
  // both are held. One already held when the menu opens moves the selection at once, because
  // opening clears `repeat_dir`.
  const int dir = (pad & kPadDown) ? +1 : (pad & kPadUp) ? -1 : 0;
  if (dir == 0) {
    s_menu.repeat_dir = 0;
  } else if (dir != s_menu.repeat_dir) {
    s_menu.repeat_dir = dir;
    move(dir);
    s_menu.next_repeat = now_ms + kRepeatDelayMs;
  } else if ((i32)(now_ms - s_menu.next_repeat) >= 0) {
    move(dir);
    s_menu.next_repeat = now_ms + kRepeatStepMs;
  }
}

void snes_savestate_menu_handle_key(int keycode, int repeat) {
  if (repeat || !s_menu.open || !may_act()) return;
  switch (keycode) {
    case 27:
    case 8:
      request_close();
      return;
    // The keys follow the number row: '1' to '9' select entries 0 to 8, then '0', '-' and '='
    // select 9, 10 and 11.
    case '0':
      select_entry(9);
      return;
    case '-':
      select_entry(10);
      return;
    case '=':
      select_entry(11);
      return;
    case 'q':
      if (!netplay()) select_entry(kStateMenuQuickEntry);
      return;
    default:
      if (keycode >= '1' && keycode <= '9') select_entry(keycode - '1');
  }
}

void snes_savestate_menu_close() {
  if (s_menu.open) request_close();
}

u32 snes_savestate_menu_filter_guest_input(u32 pad) {
  // A released button leaves the guard for good. With 0x1 held at closing, a pad of 0x1 returns 0;
  // after one call with pad 0, the next 0x1 passes. This must see every pad state, or a short
  // release goes unnoticed.
  s_menu.guard &= pad;
  return pad & ~s_menu.guard;
}

void snes_savestate_menu_set_compose(snes_savestate_compose_fn compose) { s_menu.compose = compose; }

void snes_savestate_menu_note_frame(const u32* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  // An open menu stops the capture, so the thumbnail keeps the picture from before it. In netplay
  // frames are still taken until every peer is paused.
  if (s_menu.open && (!netplay() || snes_netplay_menu_ready())) return;
  snes_savestate_thumb_reduce(pixels, width, height, s_menu.live);
  s_menu.live_valid = 1;
}

void snes_savestate_menu_write_thumbnail(int entry) {
  int w = 0, h = 0;
  // A composed picture is preferred; without a callback, or when it fails or gives a size out of
  // range, the last noted frame is used. The product is taken in 64 bits so that a huge size can't
  // overflow past the check.
  if (s_menu.compose && s_menu.compose(s_menu.scratch, kScratchPixels, &w, &h) && w > 0 && h > 0 &&
      (i64)w * h <= kScratchPixels) {
    snes_savestate_thumb_reduce(s_menu.scratch, w, h, s_menu.live);
    s_menu.live_valid = 1;
  }
  snes_savestate_menu_note_slot_saved(entry);
}

void snes_savestate_menu_note_slot_saved(int entry) {
  if (entry < 0 || entry >= kStateMenuEntries) return;
  if (s_menu.live_valid) {
    char path[256];
    thumb_path(entry, path, sizeof path);
    snes_savestate_thumb_write(path, s_menu.live);
  }
  rescan();
}

void snes_savestate_menu_viewport(int width, int height, int* x, int* y, int* w, int* h) {
  int vw = 0, vh = 0, vx = 0, vy = 0;
  if (width > 0 && height > 0) {
    // Fits the largest 4:3 area and centres it. For 1920 x 1080, 4320 < 5760, so it is 1440 x 1080
    // at x 240; for 600 x 800 it is 600 x 450 at y 175. A size of zero or less gives all zeros.
    if ((i64)4 * height < (i64)3 * width) {
      vw = (int)((i64)height * 4 / 3);
      vh = height;
    } else {
      vw = width;
      vh = (int)((i64)width * 3 / 4);
    }
    if (vw > 0 && vh > 0) {
      vx = (width - vw) / 2;
      vy = (height - vh) / 2;
    }
  }
  if (x) *x = vx;
  if (y) *y = vy;
  if (w) *w = vw;
  if (h) *h = vh;
}

int snes_savestate_menu_overlay_image(const u32** pixels, int* width, int* height) {
  if (!s_menu.open) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  // The picture is the menu's own canvas, not a copy: the caller must not free it, and a later
  // redraw changes it in place.
  if (s_menu.redraw) draw();
  if (pixels) *pixels = s_menu.pixels;
  if (width) *width = kW;
  if (height) *height = kH;
  return 1;
}

void snes_savestate_menu_netplay_show() {
  if (s_menu.selected == kStateMenuQuickEntry) s_menu.selected = 0;
  s_menu.open = 1;
  s_menu.mirror = snes_netplay_is_host() ? 0 : 1;
  if (snes_netplay_is_host()) snes_netplay_menu_cursor(s_menu.selected);
  s_menu.scanned = 0;
  s_menu.repeat_dir = 0;
  s_menu.redraw = 1;
}

void snes_savestate_menu_netplay_hide() {
  if (s_menu.open) do_close();
}

void snes_savestate_menu_netplay_cursor(int entry) {
  if (entry < 0 || entry >= kNumberedSaveSlots) return;
  // Set directly rather than through select_entry, which would send the cursor back to the netplay
  // layer and clear the status line.
  s_menu.selected = entry;
  s_menu.redraw = 1;
}

void snes_savestate_menu_netplay_status(const char* format, int slot) {
  if (!format) return;
  if (one_integer_conversion(format)) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // `slot` counts from 0 and is shown from 1: "SLOT %02d SAVED" with slot 4 reads "SLOT 05
    // SAVED".
    snprintf(s_menu.status, sizeof s_menu.status, format, slot + 1);
#pragma GCC diagnostic pop
  } else {
    snprintf(s_menu.status, sizeof s_menu.status, "%s", format);
  }
  // A status may follow a save, so the pictures are read again at the next draw.
  s_menu.scanned = 0;
  s_menu.redraw = 1;
}

int snes_savestate_menu_netplay_write_slot(int slot) {
  if (slot < 0 || slot >= kNumberedSaveSlots) return 0;
  return write_slot(slot);
}
