/*
 * Works out how many controller pak ports to offer and fills the model's views of what the chosen
 * files hold: transfer pak ROMs, memory cards and the game password. Each reader clears its valid
 * mark or text first and sets it only after success, so a failed read never passes for current
 * data.
 */
#include "launcher/model/launcher_model_media.h"

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"

int launcher_model_pak_ports(const LauncherModel* m) {
  if (!m) return 0;
  const RecompLauncherCGameDesc& d = m->info.desc;
  int players = lm_clamp(d.player_count, 1, 8);
  // Without the multitap, a "psx" game for 4 players counts as 2, and this limit applies before
  // either port rule below.
  if (m->profile && strcmp(m->profile->key, "psx") == 0 && players > 2 && !m->settings.multitap) players = 2;
  int ports;
  if (m->profile && m->profile->per_player_paks)
    ports = players;
  else
    ports = d.pak_ports <= 0 ? 0 : (players < d.pak_ports ? players : d.pak_ports);
  // The model holds four tpak slots, so 8 players with a pak each still give 4.
  return ports < 4 ? ports : 4;
}

void lm_read_tpak(LauncherModel* m, int port) {
  if (!m || port < 0 || port >= 4) return;
  LauncherTpakSlot& slot = m->info.tpak[port];
  slot = LauncherTpakSlot{};
  const RecompLauncherCGameDesc& d = m->info.desc;
  const char* rom = m->settings.tpak_rom[port];
  const char* save = m->settings.tpak_save[port];
  if (!d.tpak_inspect || !rom[0]) return;
  LauncherTpakInfo info{};
  // On refusal the slot stays as reset above, with valid false. An empty save path reaches the
  // host as null.
  if (!d.tpak_inspect(rom, save[0] ? save : nullptr, &info)) return;
  info.title[sizeof info.title - 1] = 0;
  info.detail[sizeof info.detail - 1] = 0;
  info.id[sizeof info.id - 1] = 0;
  slot.info = info;
  slot.valid = true;
}

void lm_inspect_memcard(LauncherModel* m, int slot) {
  if (!m || slot < 0 || slot > 1) return;
  LauncherMemcardSlot& card = m->info.memcard[slot];
  // The old used_mask survives a failed inspection, so it means something only while inspected is
  // true.
  card.inspected = false;
  card.usable = false;
  const char* path = m->settings.memcard_path[slot];
  if (!m->info.desc.memcard_inspect || !path[0]) return;
  LauncherMemcardInfo info{};
  if (!m->info.desc.memcard_inspect(path, &info)) return;
  uint16_t mask = 0;
  for (int n = 0; n < 15; n++) {
    // Blocks at indexes 0 and 3 in use give 0x0009; bit 15 is never set.
    if (info.blocks[n]) mask |= (uint16_t)(1u << n);
  }
  card.used_mask = mask;
  card.usable = info.usable != 0;
  card.inspected = true;
}

uint8_t lm_password_check_byte(const uint8_t digits[12]) {
  uint8_t check = digits[0] ^ 0x9A;
  // Each step works modulo 256 and depends on digit order: digits 1 then 2 give 0x9B, then 0xFB ^
  // 2 = 0xF9.
  for (int i = 1; i < 12; i++) check = (uint8_t)(check * 33) ^ digits[i];
  return check;
}

bool lm_password_from_record(const uint8_t record[kPasswordRecordSize], char* out, size_t size) {
  static const uint8_t kMagic[8] = {'Z', 'E', 'K', 'P', 'A', 'S', 'S', 0};
  // The record is 8 magic bytes, a byte that must be 1, twelve digits from offset 9 and the check
  // byte at 21.
  if (memcmp(record, kMagic, sizeof kMagic) != 0 || record[8] != 1) return false;
  const uint8_t* digits = record + 9;
  for (int i = 0; i < 12; i++) {
    if (digits[i] < 1 || digits[i] > 8) return false;
  }
  if (record[21] != lm_password_check_byte(digits)) return false;
  snprintf(out, size, "%u%u%u%u-%u%u%u%u-%u%u%u%u", digits[0], digits[1], digits[2], digits[3], digits[4], digits[5],
           digits[6], digits[7], digits[8], digits[9], digits[10], digits[11]);
  return true;
}

void launcher_model_password_reload(LauncherModel* m) {
  if (!m) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  char* shown = m->info.password;
  shown[0] = 0;
  // A configured save path takes precedence: if its file is absent or its record is rejected, the
  // password stays empty and the text file is not tried.
  if (!lm_empty(d.password_save_path)) {
    FILE* f = fopen(d.password_save_path, "rb");
    if (!f) return;
    uint8_t record[kPasswordRecordSize];
    // An offset of zero or less reads from the start, and a record cut short by the end of the
    // file is refused.
    bool ok = (d.password_record_offset <= 0 || fseek(f, d.password_record_offset, SEEK_SET) == 0) &&
              fread(record, 1, sizeof record, f) == sizeof record;
    fclose(f);
    if (ok) lm_password_from_record(record, shown, sizeof m->info.password);
    return;
  }
  if (lm_empty(d.password_text_path)) return;
  FILE* f = fopen(d.password_text_path, "rb");
  if (!f) return;
  char line[128];
  if (fgets(line, sizeof line, f)) {
    // Trailing line ends are stripped, so "\r\n" and "\n" files show the same text.
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    lm_copy(m->info.password, line);
  }
  fclose(f);
}
