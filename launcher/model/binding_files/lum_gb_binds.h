// Game Boy and Game Boy Color keys in the runtime's runtime_prefs.ini: two
// keys for each of 8 actions, as lines "keyboard.<action>.<slot>=key:<n>" or
// "=none" among the runtime's own lines. One key drives one action only.
//
// Every operation takes the file path first and loads on first use; a null
// or empty path reads and writes no file. Actions are 0-7 and slots 0-1;
// codes are SDL scancodes (0 none) up to 511. UI thread only.
#pragma once
#include <cstdint>

enum { kLumGbActions = 8, kLumGbSlots = 2 };

// Actions: up, down, left, right, a, b, start, select.
enum LumGbAction { kLumGbUp = 0, kLumGbDown, kLumGbLeft, kLumGbRight, kLumGbA, kLumGbB, kLumGbStart, kLumGbSelect };

// Sets the defaults, reads the file, then leaves each key on one place only:
// where it is not that place's default, else on slot 0, else the lower
// action.
void lum_gb_binds_init(const char* path);
// 0 out of range.
int32_t lum_gb_binds_get_slot(const char* path, int action, int slot);
int32_t lum_gb_binds_get(const char* path, int action);
// Refuses codes outside 0-511 (mouse buttons among them); takes the key away
// from every other action and slot, stores it and rewrites the file.
void lum_gb_binds_set_slot(const char* path, int action, int slot, int32_t scancode);
void lum_gb_binds_set(const char* path, int action, int32_t scancode);
// All 8 actions return to the defaults.
void lum_gb_binds_reset(const char* path);
