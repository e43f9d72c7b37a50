// The binding front's side of the per-console binding stores. The front
// sorts each console profile into a family by its system id and calls the
// family's store through one table of operations; a store fills the table
// and never sees the other families. A family whose store is not built has
// no table, and every change addressed to it is dropped.
#pragma once
#include <cstddef>

struct LauncherModel;

enum LauncherBindFamily {
  kBindFamilySnes,     // "snes": keybinds.ini (12 rows) and config.ini [GamepadMap]
  kBindFamilyGba,      // "gba": keybinds.ini (10 rows)
  kBindFamilyOther,    // any other id, and no profile: keybinds.ini (12 rows)
  kBindFamilyPsx,      // "psx"
  kBindFamilyN64,      // "n64"
  kBindFamilyNes,      // "nes"
  kBindFamilyGenesis,  // "genesis"
  kBindFamilyGb,       // "gb" and "gbc"
  kBindFamilyCount,
};

// Operations of one family's store. Players are 1-8 and inputs the store's
// own order; the front has already checked the ranges its rules name. Any
// member may be null.
struct LauncherBindStore {
  // Opens the store's files (the front's paths are set).
  void (*load)(LauncherModel* m);
  // Refills the label tables of one player.
  void (*refresh_player)(LauncherModel* m, int player);
  void (*set_key)(LauncherModel* m, int player, int input, int code);
  void (*set_key_slot)(LauncherModel* m, int player, int input, int slot, int code);
  void (*set_field)(LauncherModel* m, int player, int input, int index, int kind, int value);
  // kind 0 none, 1 button (index), 2 axis (index, direction by sign).
  void (*set_pad)(LauncherModel* m, int player, int input, int kind, int index, int direction);
  void (*reset_player)(LauncherModel* m, int player);
  void (*camera_set)(int key, int code);
  void (*camera_reset)();
  int (*camera_get)(int key);
  void (*zapper_set)(int mouse, int crosshair);
};

// The family of the model's console profile.
LauncherBindFamily launcher_binds_family(const LauncherModel* m);
// The store serving a family, or null.
const LauncherBindStore* launcher_binds_store(LauncherBindFamily family);

// The SNES keyboard store with the [GamepadMap] pad order ("snes", "gba" and
// every other id).
extern const LauncherBindStore kSnesFamilyBindStore;
// keybinds.ini (primary and alternate key) and input.ini beside it.
extern const LauncherBindStore kPsxBindStore;
// input.cfg's keyboard and pad devices and input.ini beside it.
extern const LauncherBindStore kN64BindStore;
// The NES keybinds.ini: keys, camera keys and Zapper options.
extern const LauncherBindStore kNesBindStore;
// settings.ini: a key and a pad binding per button.
extern const LauncherBindStore kGenesisBindStore;
// runtime_prefs.ini: two keys per action ("gb" and "gbc").
extern const LauncherBindStore kGbBindStore;

// Writes a label cell (cut at 31 characters).
void lb_set_label(char* cell, const char* text);
// The label of a key code: "(unbound)" for 0 and for a code without a name,
// "Mouse1".."Mouse5" for 513-517, else SDL's scancode name.
const char* scancode_label(int code);
// Refills the labels of one player (1-8) from the console's stores.
void reload_player_display(LauncherModel* m, int player);
// The label of a Genesis pad binding: SDL's name of a button (kind 1), of an
// axis (kind 2, "axis" when SDL has none) followed by "+" or "-" by the
// direction's sign; "(unbound)" for anything else.
void genesis_pad_label(int kind, int index, int direction, char* out, size_t size);
// The pad files beside the console's keyboard file: the PlayStation's
// input.ini beside keybinds.ini, the N64's beside input.cfg.
void psx_input_ini_path(char* out, size_t size);
void n64_input_ini_path(char* out, size_t size);
