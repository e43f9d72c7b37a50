// The pad-binding store: for one console, which SDL gamepad source ("a",
// "dpup", "leftx+", ...) drives each console input, as a default mapping and
// as an override per physical pad (keyed by its SDL joystick GUID text), with
// each known pad's display name, whether the user chose that name, and its
// stick deadzone. The file is input.ini, which the console's runtime reads
// too. A read-only layout describes each console; the process has room for
// four stores, each bound to the first layout that asks.
//
// Every operation takes the layout and the file path first (null: "input.ini")
// and reloads the store when it is not loaded or was loaded from another
// path; every change is written before it returns. GUIDs are compared
// exactly. UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum { kLumPadMaxInputs = 24, kLumPadMaxPads = 16, kLumPadMaxStores = 4, kLumPadSourceSize = 48 };

struct LumPadSpec {
  const char* const* input_keys;        // the key of each input in input.ini, lower case
  const char* const* default_sources;   // the source of each input when the file says nothing
  uint32_t input_count;                 // at most 24 are used
  int32_t cardinal_count;               // d-pad directions repaired at load
  uint32_t default_deadzone;            // of a pad with no stored value
  int32_t key_column_width;             // 0 or less: the longest key, at least 11
  const char* header;                   // written at the top of a new file
  const char* const* required_prefixes; // null-ended; an existing file lacking all is rewritten
  int32_t first_cardinal;               // index of the first d-pad input
};

// One known pad.
struct LumPadMap {
  char guid[40];
  char name[64];
  uint32_t name_custom;
  int32_t deadzone;  // 0..100
  char sources[kLumPadMaxInputs][kLumPadSourceSize];
  uint32_t in_use;
};

struct LumPadBindStore {
  const LumPadSpec* layout;
  char defaults[kLumPadMaxInputs][kLumPadSourceSize];  // the file's [mapping]
  LumPadMap pads[kLumPadMaxPads];
  bool loaded;
  char path[1024];
  // GUIDs forgotten since the load: their lines leave the file. Every other
  // pad of the file the store holds no record of (past the 16 it keeps) is
  // written back as it was.
  std::vector<std::string> deleted;
};

extern const LumPadSpec kPsxPadSpec;
extern const LumPadSpec kSnesPadSpec;
extern const LumPadSpec kN64PadSpec;

// Binds a store to the layout (or finds it) and loads the file anew.
void lum_pad_binds_init(const LumPadSpec* layout, const char* path);
// The input's source for the pad: its own, else the file's default, else the
// layout's; "(unbound)" when all are empty or the input is out of range.
void lum_pad_binds_label(const LumPadSpec* layout, const char* path, const char* guid, int input, char* out,
                         size_t size);
// A captured source for the pad (its record is created): kind 1 a button,
// kind 2 an axis with "+" for a direction of 0 or more and "-" below, any
// other kind none.
void lum_pad_binds_set(const LumPadSpec* layout, const char* path, const char* guid, int input, int kind, int index,
                       int direction);
// The pad's sources become the layout's defaults.
void lum_pad_binds_reset(const LumPadSpec* layout, const char* path, const char* guid);
// Records a pad: the name when it is one ("Gamepad" is none) and the user did
// not choose another; a deadzone of 0 or more (-1 keeps it).
void lum_pad_binds_remember(const LumPadSpec* layout, const char* path, const char* guid, const char* name,
                            int deadzone);
// A non-empty name replaces the stored one; a negative deadzone means the
// layout's.
void lum_pad_binds_save_profile(const LumPadSpec* layout, const char* path, const char* guid, const char* name,
                                int custom, int deadzone);
void lum_pad_binds_rename(const LumPadSpec* layout, const char* path, const char* guid, const char* name);
void lum_pad_binds_delete(const LumPadSpec* layout, const char* path, const char* guid);
int lum_pad_binds_known_count(const LumPadSpec* layout, const char* path);
// The n-th known pad: its GUID and its name ("Controller …" and the GUID's
// last 8 characters when it has none). 0 when there is no n-th pad.
int lum_pad_binds_known_at(const LumPadSpec* layout, const char* path, int n, char* guid, size_t guid_size, char* name,
                           size_t name_size);
void lum_pad_binds_name(const LumPadSpec* layout, const char* path, const char* guid, char* out, size_t size);
int lum_pad_binds_name_is_custom(const LumPadSpec* layout, const char* path, const char* guid);
int lum_pad_binds_deadzone(const LumPadSpec* layout, const char* path, const char* guid);
// `file_name` in the folder of `path` (after its last '/' or '\'); the file
// name alone when `path` has no folder; empty for an empty file name.
void lum_pad_binds_sibling_path(const char* path, const char* file_name, char* out, size_t size);

// The store bound to a layout, or null (for tests and the per-console wrappers).
const LumPadBindStore* lum_pad_binds_store(const LumPadSpec* layout);

// The same operations for each console layout.

// PlayStation (kPsxPadSpec).
void lum_psx_pad_binds_init(const char* path);
void lum_psx_pad_binds_label(const char* path, const char* guid, int input, char* out, size_t size);
void lum_psx_pad_binds_set(const char* path, const char* guid, int input, int kind, int index, int direction);
void lum_psx_pad_binds_reset(const char* path, const char* guid);
void lum_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void lum_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone);
void lum_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
void lum_psx_pad_binds_delete(const char* path, const char* guid);
int lum_psx_pad_binds_known_count(const char* path);
int lum_psx_pad_binds_known_at(const char* path, int n, char* guid, size_t guid_size, char* name, size_t name_size);
void lum_psx_pad_binds_name(const char* path, const char* guid, char* out, size_t size);
int lum_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int lum_psx_pad_binds_deadzone(const char* path, const char* guid);

// SNES (kSnesPadSpec).
void lum_snes_pad_binds_init(const char* path);
void lum_snes_pad_binds_label(const char* path, const char* guid, int input, char* out, size_t size);
void lum_snes_pad_binds_set(const char* path, const char* guid, int input, int kind, int index, int direction);
void lum_snes_pad_binds_reset(const char* path, const char* guid);
void lum_snes_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void lum_snes_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone);
void lum_snes_pad_binds_rename(const char* path, const char* guid, const char* name);
void lum_snes_pad_binds_delete(const char* path, const char* guid);
int lum_snes_pad_binds_known_count(const char* path);
int lum_snes_pad_binds_known_at(const char* path, int n, char* guid, size_t guid_size, char* name, size_t name_size);
void lum_snes_pad_binds_name(const char* path, const char* guid, char* out, size_t size);
int lum_snes_pad_binds_name_is_custom(const char* path, const char* guid);
int lum_snes_pad_binds_deadzone(const char* path, const char* guid);

// N64 (kN64PadSpec).
void lum_n64_pad_binds_init(const char* path);
void lum_n64_pad_binds_source(const char* path, const char* guid, int input, char* out, size_t size);
void lum_n64_pad_binds_set(const char* path, const char* guid, int input, int kind, int index, int direction);
void lum_n64_pad_binds_reset(const char* path, const char* guid);
void lum_n64_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void lum_n64_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone);
void lum_n64_pad_binds_rename(const char* path, const char* guid, const char* name);
void lum_n64_pad_binds_delete(const char* path, const char* guid);
int lum_n64_pad_binds_known_count(const char* path);
int lum_n64_pad_binds_known_at(const char* path, int n, char* guid, size_t guid_size, char* name, size_t name_size);
void lum_n64_pad_binds_name(const char* path, const char* guid, char* out, size_t size);
int lum_n64_pad_binds_name_is_custom(const char* path, const char* guid);
int lum_n64_pad_binds_deadzone(const char* path, const char* guid);

// input.ini beside the N64 runners' input.cfg.
void lum_n64_pad_binds_path(const char* input_cfg_path, char* out, size_t size);

// The SNES layout input of a controller-page input (up, down, left, right, a,
// b, x, y, l, r, start, select); -1 above 11.
int lum_snes_pad_binds_index_from_ui(int ui_input);
// The SDL source of a config.ini [GamepadMap] button name ("Lb" ->
// "leftshoulder"); null for names it does not know.
const char* lum_snes_pad_binds_legacy_token(const char* name);
