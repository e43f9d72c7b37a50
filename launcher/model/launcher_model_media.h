// The smaller media around the main ROM or disc: memory cards, Transfer Pak
// cartridges, the game password and the other extras.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherModel;

// Transfer Pak ports in use: by players (at most 2 on a PlayStation without
// the multitap), per player on consoles with one pak each, else at most the
// description's pak_ports; never above 4. 0 without a model.
int launcher_model_pak_ports(const LauncherModel* m);
// Clears a port's cartridge info and reads it again with the host's inspector.
void lm_read_tpak(LauncherModel* m, int port);
// Asks the host's inspector which blocks of a slot's memory card are in use.
void lm_inspect_memcard(LauncherModel* m, int slot);

// The game password record: 22 bytes, "ZEKPASS" and a zero byte, version 1,
// twelve digits 1..8 and a check byte.
constexpr size_t kPasswordRecordSize = 22;
uint8_t lm_password_check_byte(const uint8_t digits[12]);
// The record's digits as "1234-5678-1234" when the record is valid.
bool lm_password_from_record(const uint8_t record[kPasswordRecordSize], char* out, size_t size);
// Shows the game password again from the password save file or text file.
void launcher_model_password_reload(LauncherModel* m);
