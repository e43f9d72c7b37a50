// The smaller media around the main ROM or disc: memory cards, Transfer Pak
// cartridges, the multitap and the virtual stylus, the game's save-RAM file,
// the MSU-1 patched ROM, a user ROM patch prepared into a cache before
// launch, the game password and the light-gun (Zapper) switches.
//
// Files the player cares about are never left half-written: the save RAM
// is backed up to "<save>.bak" by a complete, checked copy before it is
// replaced or deleted, and produced ROMs are written under a temporary name
// and renamed into place.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LauncherModel;

// Memory cards (slot 0 or 1).
// Asks the host's inspector which blocks of a slot's memory card are in use.
void lm_inspect_memcard(LauncherModel* m, int slot);
// Bit n: block n + 1 in use (a preview mask when nothing can be inspected).
uint16_t launcher_model_memcard_blocks_used(const LauncherModel* m, int slot);
void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path);
void launcher_model_toggle_memcard(LauncherModel* m, int slot);
// Formats a blank card at `path` and uses it; a failed format changes nothing.
void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path);

// Transfer Pak ports in use: by players (at most 2 on a PlayStation without
// the multitap), per player on consoles with one pak each, else at most the
// description's pak_ports; never above 4. 0 without a model.
int launcher_model_pak_ports(const LauncherModel* m);
// Clears a port's cartridge info and reads it again with the host's inspector.
void lm_read_tpak(LauncherModel* m, int port);
void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* m, int port);
bool launcher_model_tpak_enabled(const LauncherModel* m, int port);
void launcher_model_toggle_tpak(LauncherModel* m, int port);

// Multitap and the player tabs (PlayStation games with more than 2 players).
bool launcher_model_multitap_available(const LauncherModel* m);
bool launcher_model_multitap_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap(LauncherModel* m);
int launcher_model_visible_player_count(const LauncherModel* m);
bool launcher_model_multitap_analog_available(const LauncherModel* m);
bool launcher_model_multitap_analog_enabled(const LauncherModel* m);
void launcher_model_toggle_multitap_analog(LauncherModel* m);

// Virtual stylus.
bool launcher_model_virtual_stylus_available(const LauncherModel* m);
bool launcher_model_virtual_stylus_enabled(const LauncherModel* m);
void launcher_model_toggle_virtual_stylus(LauncherModel* m);

// Save RAM.
// The battery-save file of the save row (the chosen ROM's, when the game
// keeps one per ROM); empty when there is none.
const char* launcher_model_sram_path(const LauncherModel* m);
// The file the game loads as its battery save at start: the save, or its
// "<save>.bak" when the save is missing, a folder, unreadable or not of the
// battery's size; empty when neither would load.
std::string launcher_model_sram_loaded_file(const LauncherModel* m);
// A save or its backup is there for Clear to move aside.
bool launcher_model_sram_clearable(const LauncherModel* m);
// Takes a regular file of the battery's size as the save, written through a
// link at the save's name; the old save is kept as "<save>.bak" first and
// nothing changes when that copy fails. True when the save was replaced; a
// refusal is said in the model's save note.
bool launcher_model_import_sram(LauncherModel* m, const char* file);
// Moves the save and its backup aside (the game would load the backup in
// the save's place); true when the game then starts without a save.
bool launcher_model_clear_sram(LauncherModel* m);
// A complete, checked copy through a temporary file renamed into place.
bool lm_copy_file(const char* from, const char* to);
// The whole file, up to the largest image the ROM tools take.
bool lm_read_whole_file(const char* path, std::vector<uint8_t>* out);

// MSU-1: the ROM's folder, its stem, ".msu1" and its extension.
std::string lm_msu1_target_path(const char* rom_path);
void launcher_model_apply_msu1_patch(LauncherModel* m);
void launcher_model_skip_msu1_patch(LauncherModel* m);

// User ROM patch.
void launcher_model_set_rom_patch(LauncherModel* m, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* m);
void launcher_model_toggle_rom_patch(LauncherModel* m);
// Before PLAY: applies the patch into the patched-ROM cache and makes the
// result the ROM the host starts. False (with the model's patch message)
// when the game cannot start patched.
bool launcher_model_prepare_rom_patch(LauncherModel* m);
// From the last '.' of the file name; ".rom" without one or past 12 chars.
std::string lm_path_extension(const char* path);

// The game password record: 22 bytes, "ZEKPASS" and a zero byte, version 1,
// twelve digits 1..8 and a check byte.
constexpr size_t kPasswordRecordSize = 22;
uint8_t lm_password_check_byte(const uint8_t digits[12]);
// The record's digits as "1234-5678-1234" when the record is valid.
bool lm_password_from_record(const uint8_t record[kPasswordRecordSize], char* out, size_t size);
// Shows the game password again from the password save file or text file.
void launcher_model_password_reload(LauncherModel* m);
// Stores a password typed by the player: twelve digits 1..8 (blanks, tabs,
// line ends and '-' skipped) into the password save file, or the text as it
// stands into the password text file.
void launcher_model_password_commit(LauncherModel* m, const char* text);

// Zapper.
void launcher_model_toggle_zapper_mouse(LauncherModel* m);
void launcher_model_toggle_zapper_crosshair(LauncherModel* m);
