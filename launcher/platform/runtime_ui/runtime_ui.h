// The runtime settings menu: a small menu a running game opens over its
// picture. Sections (the first component of each item's path) hold pages of
// settings, optionally in folders ("Display/Advanced"); a pad or keyboard
// drives it through seven actions. The menu owns no settings: every value and
// text is read and written through the host's callbacks, keyed by item id.
// The menu keeps only its navigation state, a status line, a text being
// edited, a pending press-again confirmation and a toast the host can show
// with or without the menu.
//
// Two renderers draw it: into the game's own 32-bit frame
// (runtime_ui_framebuffer.h) or as a Dear ImGui window (runtime_ui_imgui.h).
// All calls come from one thread; every function ignores a null menu.
#pragma once
#include <cstddef>
#include <cstdint>

enum RecompRuntimeUiItemKind : int32_t {
  kRuntimeUiToggle = 0,  // value 0 or 1
  kRuntimeUiRange = 1,   // min..max by step; any unknown kind behaves as a range
  kRuntimeUiChoice = 2,  // one of a list
  kRuntimeUiAction = 3,  // runs once; may ask to be pressed twice
  kRuntimeUiText = 4,    // edited as a line of text
};

enum RecompRuntimeUiAction : int32_t {
  kRuntimeUiMenu = 0,  // open or close
  kRuntimeUiBack = 1,
  kRuntimeUiUp = 2,
  kRuntimeUiDown = 3,
  kRuntimeUiLeft = 4,
  kRuntimeUiRight = 5,
  kRuntimeUiAccept = 6,
};

// One setting. Every text is the host's and must outlive the menu.
struct RecompRuntimeUiItem {
  const char* id;     // stable key ("display.fullscreen"); equal ids are the same item
  const char* path;   // "Section" or "Section/Folder/..."; null or empty is "Settings"
  const char* label;  // row label
  const char* help;   // help line
  int32_t kind;       // RecompRuntimeUiItemKind
  int32_t min;        // range and choice
  int32_t max;        // range; choice when choice_count is 0
  int32_t step;       // range step; below 2 means 1
  const char* const* choice_labels;
  uint64_t choice_count;         // 0: max - min + 1 entries
  const int32_t* choice_values;  // null: entry i has the value min + i
};

struct RecompRuntimeUiDesc {
  const char* title;  // null: "Settings"
  const char* subtitle;
  const RecompRuntimeUiItem* items;
  uint64_t item_count;
  void* user_data;  // first argument of every callback
  int (*get_value)(void* user, const RecompRuntimeUiItem* item, int32_t* out);
  int (*set_value)(void* user, const RecompRuntimeUiItem* item, int32_t value);
  int (*run_action)(void* user, const RecompRuntimeUiItem* item);
  int (*is_enabled)(void* user, const RecompRuntimeUiItem* item);  // absent: every item enabled
  void (*on_changed)(void* user);                                  // after a value or text was stored
  void (*on_open_changed)(void* user, int32_t open);
  int (*get_text)(void* user, const RecompRuntimeUiItem* item, char* buffer, size_t size);
  int (*set_text)(void* user, const RecompRuntimeUiItem* item, const char* text);
  const char* theme_id;  // system id that picks the colours ("snes", "psx", ...)
  const char* accept_label;
  const char* back_label;
  int32_t flags;  // kRuntimeUiTouchLayout
};

enum { kRuntimeUiTouchLayout = 1 };

struct RecompRuntimeUi;

// Null for a null desc, no items, or no memory. The desc is copied; the items
// stay the host's.
RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiDesc* desc);
// Closes the menu first when it is open (on_open_changed(user, 0)).
void recomp_runtime_ui_destroy(RecompRuntimeUi* ui);

int recomp_runtime_ui_is_open(const RecompRuntimeUi* ui);
// Shows the section list at entry 0 (the current section index stays).
void recomp_runtime_ui_open(RecompRuntimeUi* ui);
void recomp_runtime_ui_close(RecompRuntimeUi* ui);
// 1 when the menu took the input: always while open; while closed only a
// pressed, non-repeated menu action (which opens it).
int recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, int32_t action, int pressed, int repeat);
void recomp_runtime_ui_enter_section(RecompRuntimeUi* ui, int section);
void recomp_runtime_ui_leave_section(RecompRuntimeUi* ui);
// 1 when the page entry is a folder and it was entered (at most eight levels,
// folder path at most 191 characters).
int recomp_runtime_ui_enter_folder(RecompRuntimeUi* ui, int entry);
// 0 at the section's top.
int recomp_runtime_ui_leave_folder(RecompRuntimeUi* ui);

// Queries for renderers.
int recomp_runtime_ui_page_entry_count(const RecompRuntimeUi* ui);
// The item of a page entry, or null for a folder (its name then goes into the
// buffer) or an index past the end (empty name).
const RecompRuntimeUiItem* recomp_runtime_ui_page_entry(const RecompRuntimeUi* ui, int index, char* name,
                                                        size_t size);
// "Section > Folder > Sub".
void recomp_runtime_ui_page_title(const RecompRuntimeUi* ui, char* buffer, size_t size);
// Items whose path is exactly the section's name.
int recomp_runtime_ui_section_item_count(const RecompRuntimeUi* ui, int section);
const RecompRuntimeUiItem* recomp_runtime_ui_section_item(const RecompRuntimeUi* ui, int section, int n);
int recomp_runtime_ui_item_enabled(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item);
int recomp_runtime_ui_current_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, int32_t* value);
void recomp_runtime_ui_current_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* buffer,
                                    size_t size);
int recomp_runtime_ui_wants_text_input(const RecompRuntimeUi* ui);
int recomp_runtime_ui_toast_visible(const RecompRuntimeUi* ui);

// Changes.
// Acts on the selected page entry: direction -1 or +1, accept and repeat flags.
void recomp_runtime_ui_adjust_current(RecompRuntimeUi* ui, int direction, int accept, int repeat);
int recomp_runtime_ui_commit_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* text);
// 1 when this item already waits and its prompt still shows; otherwise shows
// the prompt ("Press again to confirm" for null), makes the item wait, 0.
int recomp_runtime_ui_confirm(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* prompt);
void recomp_runtime_ui_set_status(RecompRuntimeUi* ui, const char* text);
void recomp_runtime_ui_set_toast(RecompRuntimeUi* ui, const char* title, const char* body);
// Game dimming behind the menu and the menu's opacity, each 0..1.
void recomp_runtime_ui_set_backdrop(RecompRuntimeUi* ui, float dim, float opacity);

// The standard items a host picks by mask bit; ids, labels, ranges and
// confirmations are fixed, the host answers the callbacks by id.
enum : uint64_t {
  kRuntimeUiStdFullscreen = 1ull << 0,
  kRuntimeUiStdWindowScale = 1ull << 1,
  kRuntimeUiStdViewMode = 1ull << 2,
  kRuntimeUiStdWidescreenHud = 1ull << 3,
  kRuntimeUiStdIntegerScale = 1ull << 4,
  kRuntimeUiStdLinearFilter = 1ull << 5,
  kRuntimeUiStdTextureFilter = 1ull << 6,
  kRuntimeUiStdResolutionScale = 1ull << 7,
  kRuntimeUiStdColorCorrection = 1ull << 8,
  kRuntimeUiStdLcdGhosting = 1ull << 9,
  kRuntimeUiStdAudioEnabled = 1ull << 10,
  kRuntimeUiStdVolume = 1ull << 11,
  kRuntimeUiStdResume = 1ull << 12,
  kRuntimeUiStdSaveState = 1ull << 13,
  kRuntimeUiStdLoadState = 1ull << 14,
  kRuntimeUiStdReset = 1ull << 15,
  kRuntimeUiStdFmvFilter = 1ull << 16,
  kRuntimeUiStdReturnToLauncher = 1ull << 17,
  kRuntimeUiStdQuit = 1ull << 18,
  kRuntimeUiStdMenuLook = 1ull << 19,  // two items: game dimming and menu opacity
  kRuntimeUiStdPauseInMenu = 1ull << 20,
  kRuntimeUiStdStateSlot = 1ull << 21,
};

// Offered view modes beside "Native".
enum { kRuntimeUiViewFixed = 1 << 1, kRuntimeUiViewAdaptive = 1 << 2 };

struct RecompRuntimeUiStandardDesc {
  RecompRuntimeUiDesc base;  // its items and item_count are ignored
  uint64_t standard_mask;
  int32_t view_modes;
  const char* native_label;    // null: "Native"
  const char* fixed_label;     // null: "16:9 fixed"
  const char* adaptive_label;  // null: "Adaptive"
  int32_t max_window_scale;      // below 1: 8
  int32_t max_resolution_scale;  // below 1: 8
  const RecompRuntimeUiItem* extra_items;  // appended after the standard items
  uint64_t extra_count;
  int32_t max_state_slot;  // below 1: 10
};

// Null for a null desc, a request for no item at all, or no memory.
RecompRuntimeUi* recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardDesc* desc);
