/*
 * Turns the [KeyMap] and [GamepadMap] rows into two lookup tables and finds the command for a key
 * or a pad button. Each map is reloaded in three steps: clear it, read its rows, then add defaults
 * for rows that were not given, which relies on the flags parsing sets. Both tables are arrays
 * whose entries are chained by indices counted from 1, so 0 ends a chain and the arrays can move
 * when they grow. The maps share the row table and the slot check, but a key needs exactly its
 * modifiers while a pad button allows others to be held.
 */
#include "host/input/keymap.h"

#include <SDL3/SDL_keyboard.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "base/ini_text.h"
#include "bindings/key_names.h"
#include "bindings/pad_names.h"
#include "host/config/config.h"
#include "runtime/core/state/save_files.h"

// Each row gives its name in the file, its first command and how many commands it covers. The
// first five rows are found by position, through the kRow constants and the test against kRowSave,
// so they must stay in this order at the top.
const KeyNameId kKeyNameId[kKeyMapRowCount] = {
    {"Null", 0, 65535},
    {"Controls", kCmd_Controls, 12},
    {"ControlsP2", kCmd_ControlsP2, 12},
    {"Load", kCmd_Load, 20},
    {"Save", kCmd_Save, 20},
    {"Fullscreen", kCmd_Fullscreen, 1},
    {"Reset", kCmd_Reset, 1},
    {"Pause", kCmd_Pause, 1},
    {"PauseDimmed", kCmd_PauseDimmed, 1},
    {"Turbo", kCmd_Turbo, 1},
    {"WindowBigger", kCmd_WindowBigger, 1},
    {"WindowSmaller", kCmd_WindowSmaller, 1},
    {"VolumeUp", kCmd_VolumeUp, 1},
    {"VolumeDown", kCmd_VolumeDown, 1},
    {"DisplayPerf", kCmd_DisplayPerf, 1},
    {"ToggleRenderer", kCmd_ToggleRenderer, 1},
    {"ToggleWidescreen", kCmd_ToggleWidescreen, 1},
    {"SaveStateMenu", kCmd_SaveStateMenu, 1},
    {"Rewind", kCmd_Rewind, 1},
    {"Screenshot", kCmd_Screenshot, 1},
    {"OpenLauncher", kCmd_OpenLauncher, 1},
};
enum { kRowNull = 0, kRowControls = 1, kRowControlsP2 = 2, kRowSave = 4 };

// The controller-word bit of each player button command, Up to R.
static const u8 kKbdRemap[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

// Player 2's bits lie 12 above player 1's: his Select, kCmd_ControlsP2 + 4, gives 12 + 2, bit 14.
// The command must be one of the 24 controller buttons, as it indexes the table directly.
u32 KeyMapButtonBit(int command) {
  return command < kCmd_ControlsP2 ? 1u << kKbdRemap[command - kCmd_Controls]
                                   : 1u << (12 + kKbdRemap[command - kCmd_ControlsP2]);
}

int KeyMapRowByName(const char* name) {
  for (int i = 0; i < kKeyMapRowCount; i++)
    if (StringEqualsNoCase(name, kKeyNameId[i].name)) return i;
  return -1;
}

const char* KeyMapRowName(int row) { return row >= 0 && row < kKeyMapRowCount ? kKeyNameId[row].name : nullptr; }

u16 KeyMapEncode(SDL_Keycode key, u16 modifiers) {
  // A key with bits outside the low nine and the scancode flag does not fit the code and gives 0,
  // which stands for no key.
  if (key & ~(SDLK_SCANCODE_MASK | 0x1FFu)) return 0;
  u16 code = (u16)(key & 0x1FF);
  // Keeps scancode keys apart from characters with the same low bits: F1 is scancode 0x3A, and ':'
  // is character 0x3A.
  if (key & SDLK_SCANCODE_MASK) code |= kKeyScancodeBit;
  return code ? (u16)(code | modifiers) : 0;
}

// ---- keyboard map ----------------------------------------------------------------

namespace {
struct KeyEntry {
  u16 key, command, next;
};
}  // namespace

enum { kBuckets = 255, kKeyGrow = 256, kKeyLimit = 10000 };
static u16 s_key_heads[kBuckets];
static KeyEntry* s_keys;
static int s_key_count, s_key_capacity;
static bool s_row_named[kKeyMapRowCount];

static bool IsSlot(int command) { return command >= kCmd_Load && command < kCmd_Fullscreen; }
static bool IsMenu(int command) { return command == kCmd_SaveStateMenu || command == kCmd_Rewind; }

// Appends a key to its bucket's chain. The first binding of a key wins, except that the save-state
// menu and rewind take a key from a save or load slot, whichever was added first. False means a
// zero key or a refused duplicate.
bool KeyMapHash_Add(u16 key, u16 command) {
  if (key == 0) return false;
  // The array grows before the chain is walked, because `link` may point into it and realloc can
  // move it.
  if (s_key_count == s_key_capacity) {
    // Tested only when the array is full, at multiples of 256: the last growth is at 9984 entries,
    // and a further add at 10240 ends in Die.
    if (s_key_count > kKeyLimit) Die("Too many keys");
    KeyEntry* grown = (KeyEntry*)realloc(s_keys, sizeof(KeyEntry) * (s_key_capacity + kKeyGrow));
    if (!grown) Die("realloc failure");
    s_keys = grown;
    s_key_capacity += kKeyGrow;
  }
  // Filled in beyond the counted entries. A duplicate returns before s_key_count goes up, so the
  // next add overwrites this one.
  KeyEntry* added = &s_keys[s_key_count];
  *added = {key, command, 0};
  u16* link = &s_key_heads[key % kBuckets];
  while (*link) {
    KeyEntry* e = &s_keys[*link - 1];
    if (e->key == key) {
      if (IsMenu(command) && IsSlot(e->command)) {
        e->command = command;
        return true;
      }
      // A slot binding that meets the menu's or rewind's key is dropped, yet gives true so that
      // the caller prints no duplicate message.
      return IsMenu(e->command) && IsSlot(command);
    }
    link = &e->next;
  }
  *link = (u16)++s_key_count;
  return true;
}

// The bindings a map refused for naming a slot past the numbered ones since
// it was last emptied: the first one's slot and item, and how many, for the
// notice on screen at start.
namespace {
struct SlotRefusals {
  int count;
  int slot;  // 1-based, as the player counts
  bool load;
  char item[32];
};
}  // namespace
static SlotRefusals s_key_slot_refusals, s_pad_slot_refusals;

// The Load and Save rows name 20 commands, but only the numbered slots exist
// (the quick slot is the save-state menu's): a binding past them is refused.
static bool SlotExists(int command, const char* item, SlotRefusals* refusals) {
  const bool load = command >= kCmd_Load && command < kCmd_Save;
  if (!load && !(command >= kCmd_Save && command < kCmd_Fullscreen)) return true;
  // Counted from 0 here and from 1 in the messages: kCmd_Save + 2 is slot 3.
  const int slot = command - (load ? kCmd_Load : kCmd_Save);
  if (slot < kNumberedSaveSlots) return true;
  fprintf(stderr,
          "No slot %d to %s: the slots are 1-%d (the quick slot is in the save-state menu); '%s' is not bound\n",
          slot + 1, load ? "load" : "save", kNumberedSaveSlots, item);
  if (refusals->count++ == 0) {
    refusals->slot = slot + 1;
    refusals->load = load;
    snprintf(refusals->item, sizeof refusals->item, "%s", item);
  }
  return false;
}

bool KeyMapSlotRefusalNotice(char* text, size_t size) {
  // A keyboard refusal is named ahead of a pad one, while the count covers both maps: with three
  // refusals the notice names one and adds "and 2 more are".
  const SlotRefusals& first = s_key_slot_refusals.count ? s_key_slot_refusals : s_pad_slot_refusals;
  const int count = s_key_slot_refusals.count + s_pad_slot_refusals.count;
  if (count == 0 || !text || size == 0) return false;
  char others[32] = " is";
  if (count > 1) snprintf(others, sizeof others, " and %d more are", count - 1);
  snprintf(text, size, "No slot %d to %s (the slots are 1-%d): '%s'%s not bound", first.slot,
           first.load ? "load" : "save", kNumberedSaveSlots, first.item, others);
  return true;
}

static bool IsKey(SDL_Keycode key, SDL_Keycode left, SDL_Keycode right) { return key == left || key == right; }

int FindCmdForSdlKey(SDL_Keycode key, SDL_Keymod modifiers) {
  if (key & ~(SDLK_SCANCODE_MASK | 0x1FFu)) return 0;
  u16 mods = 0;
  // A modifier key does not count as its own modifier. Right Shift, the default Select key, is
  // stored without modifiers, but its press can arrive with the Shift flag set.
  if ((modifiers & (SDL_KMOD_LALT | SDL_KMOD_RALT)) && !IsKey(key, SDLK_LALT, SDLK_RALT)) mods |= kKeyAlt;
  if ((modifiers & (SDL_KMOD_LCTRL | SDL_KMOD_RCTRL)) && !IsKey(key, SDLK_LCTRL, SDLK_RCTRL)) mods |= kKeyCtrl;
  if ((modifiers & (SDL_KMOD_LSHIFT | SDL_KMOD_RSHIFT)) && !IsKey(key, SDLK_LSHIFT, SDLK_RSHIFT)) mods |= kKeyShift;
  u16 code = KeyMapEncode(key, mods);
  if (!code) return 0;
  // The whole code must match, so Shift with X does not find a binding of plain X.
  for (u16 i = s_key_heads[code % kBuckets]; i; i = s_keys[i - 1].next)
    if (s_keys[i - 1].key == code) return s_keys[i - 1].command;
  return 0;
}

static void CutTrailingBlanks(char* s) {
  size_t n = strlen(s);
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\t')) s[--n] = 0;
}

static bool IsNoBinding(const char* item) {
  return !item[0] || StringEqualsNoCase(item, "None") || StringEqualsNoCase(item, "(unbound)");
}

// One [KeyMap] item bound to `command`; prints what it cannot bind.
static void ParseKeyItem(char* item, int command) {
  CutTrailingBlanks(item);
  if (IsNoBinding(item) || !SlotExists(command, item, &s_key_slot_refusals)) return;
  int combo = 0;
  SDL_Keycode key = (SDL_Keycode)key_combo_parse(item, &combo);
  u16 mods = (combo & kKeyComboShift ? kKeyShift : 0) | (combo & kKeyComboCtrl ? kKeyCtrl : 0) |
             (combo & kKeyComboAlt ? kKeyAlt : 0);
  // With these defaults F7 and F8 belong to the save-state menu and rewind, so a row that lists
  // them for load slots 7 and 8 gets F11 and F12, the same keys DefaultKey gives those slots.
  if (ConfigStateMenuDefaults() && mods == 0) {
    if (command == kCmd_Load + 6 && key == SDLK_F7) key = SDLK_F11;
    if (command == kCmd_Load + 7 && key == SDLK_F8) key = SDLK_F12;
  }
  // Shift with equals or minus on the volume commands becomes the plain keypad plus or minus, as
  // in DefaultKey, and the config code is told of the change.
  if (mods == kKeyShift && ((command == kCmd_VolumeUp && key == SDLK_EQUALS) ||
                            (command == kCmd_VolumeDown && key == SDLK_MINUS))) {
    key = command == kCmd_VolumeUp ? SDLK_KP_PLUS : SDLK_KP_MINUS;
    mods = 0;
    ConfigNoteKeyMapMigrated();
  }
  // Must come before the add: an unknown key encodes to 0, which KeyMapHash_Add refuses, and the
  // message would then call it a duplicate.
  if (key == SDLK_UNKNOWN) {
    fprintf(stderr, "Unknown key: '%s'\n", item);
    return;
  }
  if (!KeyMapHash_Add(KeyMapEncode(key, mods), (u16)command)) fprintf(stderr, "Duplicate key: '%s'\n", item);
}

// False only for an unknown row name; an item that cannot be bound is skipped and the rest are
// still read. A row given twice adds to its earlier keys.
bool KeyMap_ParseRow(const char* name, const char* value) {
  int row = KeyMapRowByName(name);
  if (row < 0) return false;
  // Set before the items are read, so a row that is empty or holds only "None" still keeps its
  // commands from getting default keys.
  s_row_named[row] = true;
  const KeyNameId& r = kKeyNameId[row];
  char* copy = strdup(value);
  if (!copy) return true;
  // Up to the Save row each item belongs to the next command, so "None" holds a place: in "F1,
  // None, F3" for Load, F3 goes to slot 3. In the later rows every item binds the same command,
  // which can so have several keys.
  bool per_item = row <= kRowSave;
  int command = r.first;
  int used = 0;
  char* cursor = copy;
  while (char* item = NextDelim(&cursor, ',')) {
    if (per_item && used++ >= r.count) break;
    ParseKeyItem(item, command);
    // Null stays at command 0. Its entries occupy their keys, so a default added later is refused,
    // and looking them up gives 0 as for an unbound key.
    if (per_item && row != kRowNull) command++;
  }
  free(copy);
  return true;
}

bool KeyMap_RowNamed(int row) { return row >= 0 && row < kKeyMapRowCount && s_row_named[row]; }

// The default key of a command, or 0.
static u16 DefaultKey(int command) {
  static const SDL_Keycode kControls[12] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RSHIFT, SDLK_RETURN,
                                            SDLK_X,  SDLK_Z,    SDLK_S,    SDLK_A,     SDLK_C,      SDLK_V};
  bool state_menu = ConfigStateMenuDefaults();
  // The index command - 1 relies on kCmd_Controls being 1. The table runs in command order, Up to
  // R, like kKbdRemap.
  if (command >= kCmd_Controls && command < kCmd_ControlsP2) return KeyMapEncode(kControls[command - 1], 0);
  // Ten of the 20 load commands have defaults, F1 to F10, reached by adding to SDLK_F1 because
  // those key codes are consecutive.
  if (command >= kCmd_Load && command < kCmd_Load + 10) {
    int n = command - kCmd_Load;
    if (state_menu && n == 6) return KeyMapEncode(SDLK_F11, 0);
    if (state_menu && n == 7) return KeyMapEncode(SDLK_F12, 0);
    return KeyMapEncode(SDLK_F1 + n, 0);
  }
  if (command >= kCmd_Save && command < kCmd_Save + 10) return KeyMapEncode(SDLK_F1 + (command - kCmd_Save), kKeyShift);
  switch (command) {
    case kCmd_Fullscreen: return KeyMapEncode(SDLK_RETURN, kKeyAlt);
    case kCmd_Reset: return KeyMapEncode(SDLK_R, kKeyCtrl);
    case kCmd_Pause: return KeyMapEncode(SDLK_P, kKeyShift);
    case kCmd_PauseDimmed: return KeyMapEncode(SDLK_P, 0);
    case kCmd_Turbo: return KeyMapEncode(SDLK_TAB, 0);
    case kCmd_DisplayPerf: return KeyMapEncode(SDLK_F, 0);
    case kCmd_ToggleRenderer: return KeyMapEncode(SDLK_R, 0);
    case kCmd_ToggleWidescreen: return KeyMapEncode(SDLK_W, kKeyAlt);
    case kCmd_VolumeUp: return KeyMapEncode(SDLK_KP_PLUS, 0);
    case kCmd_VolumeDown: return KeyMapEncode(SDLK_KP_MINUS, 0);
    // The menu and rewind take the pair the load slots leave free: F7 and F8 when slots 7 and 8
    // sit on F11 and F12, otherwise F11 and F12.
    case kCmd_SaveStateMenu: return KeyMapEncode(state_menu ? SDLK_F7 : SDLK_F11, 0);
    case kCmd_Rewind: return KeyMapEncode(state_menu ? SDLK_F8 : SDLK_F12, 0);
    case kCmd_OpenLauncher: return ConfigInGameLauncherDefaults() ? KeyMapEncode(SDLK_L, kKeyCtrl) : 0;
    // Commands without a case, such as the window size and the screenshot, have no default key.
    default: return 0;
  }
}

void KeyMap_CompleteDefaults() {
  // Starts after Null, which has no defaults and whose count of 65535 is no real range of
  // commands.
  for (int row = 1; row < kKeyMapRowCount; row++) {
    if (s_row_named[row]) continue;
    // The result of the add is ignored: a default whose key is already taken is dropped, unless it
    // is the menu or rewind replacing a slot.
    for (int c = kKeyNameId[row].first; c < kKeyNameId[row].first + kKeyNameId[row].count; c++)
      if (u16 key = DefaultKey(c)) KeyMapHash_Add(key, (u16)c);
  }
}

void KeyMap_Clear() {
  // The heads hold indices into the array, so they must be cleared along with it.
  memset(s_key_heads, 0, sizeof s_key_heads);
  free(s_keys);
  s_keys = nullptr;
  s_key_count = s_key_capacity = 0;
  memset(s_row_named, 0, sizeof s_row_named);
  s_key_slot_refusals = SlotRefusals{};
}

void ConfigReloadKeyMap(const char* path) {
  KeyMap_Clear();
  ReloadSection(path, "[KeyMap]", kIniSection_KeyMap, false);
  KeyMap_CompleteDefaults();
}

// ---- gamepad map -------------------------------------------------------------------

namespace {
struct PadEntry {
  // The other buttons that must be held, one bit per button number within the same pad.
  u32 mask;
  u16 command, next;
  u8 button;  // button index, whose chain holds the entry
};
}  // namespace

// One chain for each button of each pad: button 3 of the second pad is index kPadButtonCount + 3.
enum { kPadHeads = 2 * kPadButtonCount, kPadGrow = 64, kPadLimit = 1000 };
static u16 s_pad_heads[kPadHeads];
static PadEntry* s_pads;
static int s_pad_count, s_pad_capacity;
static bool s_controls_read[2];
static bool s_pad_full_reported;

static int BitCount(u32 v) { return __builtin_popcount(v); }

// Links entry `index` (0-based) into its button's chain: bindings with more
// modifier buttons first, the newest first among equal ones.
static void LinkPadEntry(int index) {
  PadEntry& added = s_pads[index];
  int bits = BitCount(added.mask);
  u16* link = &s_pad_heads[added.button];
  // The lookup stops at the first entry that fits, so a plain binding ahead of a combination would
  // hide it. An entry with one modifier added to a chain with 2, 1 and 0 goes between the 2 and
  // the old 1.
  while (*link) {
    const PadEntry& e = s_pads[*link - 1];
    if (e.mask == 0 || BitCount(e.mask) <= bits) break;
    link = &s_pads[*link - 1].next;
  }
  added.next = *link;
  *link = (u16)(index + 1);
}

// Unlike the keyboard map, it keeps several bindings of the same button and mask, and the lookup
// finds the newest. False means an index out of range or a full map.
bool GamepadMap_Add(int button_index, u32 mask, u16 command) {
  if (button_index < 0 || button_index >= kPadHeads) return false;
  if (s_pad_count == kPadLimit) return false;
  if (s_pad_count == s_pad_capacity) {
    // Grows by 64 but stops at the limit: from 960 entries the next step is 1000, not 1024.
    int capacity = s_pad_capacity + kPadGrow < kPadLimit ? s_pad_capacity + kPadGrow : kPadLimit;
    PadEntry* grown = (PadEntry*)realloc(s_pads, sizeof(PadEntry) * capacity);
    if (!grown) Die("realloc failure");
    s_pads = grown;
    s_pad_capacity = capacity;
  }
  s_pads[s_pad_count] = {mask, command, 0, (u8)button_index};
  LinkPadEntry(s_pad_count++);
  return true;
}

// Drops the bindings of commands [first, first + count) and links the others
// again in the order they were added, which gives the chains they would have
// had without the dropped ones.
static void GamepadMap_RemoveCommands(int first, int count) {
  int kept = 0;
  for (int i = 0; i < s_pad_count; i++) {
    int c = s_pads[i].command;
    if (c >= first && c < first + count) continue;
    s_pads[kept++] = s_pads[i];
  }
  if (kept == s_pad_count) return;
  s_pad_count = kept;
  // Entries have moved, so their old links no longer hold. With the heads cleared, LinkPadEntry
  // only follows links it has set again.
  memset(s_pad_heads, 0, sizeof s_pad_heads);
  for (int i = 0; i < s_pad_count; i++) LinkPadEntry(i);
}

int FindCmdForGamepadButton(int button_index, u32 held) {
  if (button_index < 0 || button_index >= kPadHeads) return 0;
  // Every button in the mask must be held, and others may be: mask 0x10 fits held 0x30. A mask of
  // 0 fits anything, which makes the plain binding the fallback at the end of the chain.
  for (u16 i = s_pad_heads[button_index]; i; i = s_pads[i - 1].next)
    if ((s_pads[i - 1].mask & held) == s_pads[i - 1].mask) return s_pads[i - 1].command;
  return 0;
}

static const char* SkipBlanks(const char* s) {
  while (*s == ' ' || *s == '\t') s++;
  return s;
}

// Cuts up `value` in place. Each item uses up one command even when it is unknown or refused, and
// items past `count` are ignored, so a row of one command takes one binding here where the
// keyboard takes several.
void ParseGamepadArray(int pad, char* value, int first, int count) {
  int command = first;
  int used = 0;
  char* cursor = value;
  while (char* item = NextDelim(&cursor, ',')) {
    if (used++ >= count) break;
    CutTrailingBlanks(item);
    if (item[0]) {
      const char* p = item;
      u32 mask = 0;
      int button;
      bool ok = false;
      // A name followed by '+' becomes a modifier, and the last name is the button: button 4 +
      // button 10 gives mask 0x10 and button 10. An unknown name, or text left after the last one,
      // leaves `ok` false.
      while ((button = pad_config_name_parse(&p)) >= 0) {
        p = SkipBlanks(p);
        if (*p == '+') {
          mask |= 1u << button;
          p = SkipBlanks(p + 1);
          continue;
        }
        ok = *p == 0;
        break;
      }
      if (!ok) {
        fprintf(stderr, "Unknown gamepad button: '%s'\n", item);
      } else if (SlotExists(command, item, &s_pad_slot_refusals) &&
                 !GamepadMap_Add(pad * kPadButtonCount + button, mask, (u16)command) && !s_pad_full_reported) {
        // Printed once until the map is cleared, however many bindings no longer fit.
        fprintf(stderr, "Too many gamepad bindings: '%s' and any later ones are ignored\n", item);
        s_pad_full_reported = true;
      }
    }
    if (command != 0) command++;
  }
}

// Null replaces only command 0 when it is given again, since its count of 65535 would remove the
// bindings of the other rows too.
bool GamepadMap_ParseRow(const char* name, const char* value) {
  int row = KeyMapRowByName(name);
  if (row < 0) return false;
  // Noted even when the row turns out empty, which leaves that player without default buttons.
  if (row == kRowControls) s_controls_read[0] = true;
  if (row == kRowControlsP2) s_controls_read[1] = true;
  // A row given again (later in the file, or in config.local.ini) replaces
  // what it bound before.
  GamepadMap_RemoveCommands(kKeyNameId[row].first, row == kRowNull ? 1 : kKeyNameId[row].count);
  char* copy = strdup(value);
  if (!copy) return true;
  // ControlsP2 alone binds the second pad; all other rows bind buttons of the first.
  ParseGamepadArray(row == kRowControlsP2 ? 1 : 0, copy, kKeyNameId[row].first, kKeyNameId[row].count);
  free(copy);
  return true;
}

bool GamepadMap_ControlsRead(int player) { return player >= 0 && player < 2 && s_controls_read[player]; }

void GamepadMap_CompleteDefaults() {
  // Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R: the SNES face
  // buttons follow their position on the pad.
  static const u8 kButtons[12] = {11, 12, 13, 14, 4, 6, 1, 0, 3, 2, 9, 10};
  // Each pad is completed by itself, so giving Controls still leaves player 2 his defaults.
  // Commands other than the controller buttons get no pad default.
  for (int pad = 0; pad < 2; pad++) {
    if (s_controls_read[pad]) continue;
    int first = pad ? kCmd_ControlsP2 : kCmd_Controls;
    for (int i = 0; i < 12; i++) GamepadMap_Add(pad * kPadButtonCount + kButtons[i], 0, (u16)(first + i));
  }
}

void GamepadMap_Clear() {
  memset(s_pad_heads, 0, sizeof s_pad_heads);
  free(s_pads);
  s_pads = nullptr;
  s_pad_count = s_pad_capacity = 0;
  s_controls_read[0] = s_controls_read[1] = false;
  s_pad_full_reported = false;
  s_pad_slot_refusals = SlotRefusals{};
}

void ConfigReloadGamepadMap(const char* path) {
  GamepadMap_Clear();
  ReloadSection(path, "[GamepadMap]", kIniSection_GamepadMap, true);
  GamepadMap_CompleteDefaults();
}
