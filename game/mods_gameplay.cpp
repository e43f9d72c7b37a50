// Infinite lives, all weapons, infinite special, one-hit kill and stage select.
#include "game/mods_gameplay.h"

#include <cstdio>
#include <cstring>

#include "base/runtime_globals.h"
#include "game/mods_builtin.h"
#include "game/vesk_host_calls.h"
#include "mods/mod_runtime_services.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"

namespace {

// Words are little-endian: bytes 0x2C, 0x01 read as 300.
u16 ram_word(u32 address) { return (u16)(g_ram[address] | g_ram[address + 1] << 8); }

void set_ram_word(u32 address, u16 value) {
  g_ram[address] = (u8)value;
  g_ram[address + 1] = (u8)(value >> 8);
}

// WRAM locations.
constexpr u32 kStage = 0x0230;
constexpr u32 kPickRule = 0x0233;
constexpr u32 kTwoPlayers = 0x0234;
constexpr u32 kStartLives = 0x0238;
constexpr u32 kLives1 = 0x023A;
constexpr u32 kPickWord = 0x023B;
constexpr u32 kKey1 = 0x023D;
constexpr u32 kSpecial1 = 0x023E;
constexpr u32 kLives2 = 0x0244;
constexpr u32 kPickByte = 0x0246;
constexpr u32 kKey2 = 0x0247;
constexpr u32 kSpecial2 = 0x0248;
constexpr u32 kSelectTimer = 0x0547;
// Object fields repeat every 32 bytes: slot 3 has its HP word at 0x08F5 + 96 = 0x0955. Slots run
// from 0 to 99.
constexpr u32 kObjectUsed = 0x08EF;
constexpr u32 kObjectHp = 0x08F5;
constexpr u32 kObjectStride = 32;
constexpr u32 kObjectSlots = 100;
constexpr u32 kSelectCancel = 0x17E6;
constexpr u32 kBackgroundHp = 0x1ADE;
constexpr u32 kWeaponLocks = 0x1BED;
constexpr u32 kWeaponLockBytes = 30;

// ---- infinite lives ----

namespace lives {
bool s_active;
// Last count seen for each player; -1 means none yet, which never triggers a restore.
int s_prev[2] = {-1, -1};
}  // namespace lives

// ---- all weapons ----

namespace weapons {
bool s_active;
}

// ---- infinite special ----

namespace special {
bool s_active;
int s_prev[2] = {-1, -1};
int s_key[2] = {-1, -1};
}  // namespace special

// ---- one-hit kill ----

namespace onehit {
bool s_active;
// True while the ROM image holds the changed damage tables, so that a reset knows it has to put
// the stock ones back.
bool s_patched;
int s_prev_bg_hp = -1;

const u16 kStockTable[16] = {0x0000, 0x0001, 0x000A, 0x00C8, 0x0003, 0x1000, 0x0001, 0x000F,
                             0x0001, 0x0002, 0x0005, 0x000A, 0x000A, 0x0002, 0x0001, 0x0001};
const u8 kStockShots[20] = {0x01, 0x04, 0x01, 0x04, 0x02, 0x08, 0x02, 0x08, 0x03, 0x0C,
                            0x03, 0x0C, 0x04, 0x08, 0x04, 0x08, 0x05, 0x0C, 0x05, 0x0C};

// Lays out 52 bytes as they stand in the ROM: sixteen little-endian words, then ten byte pairs.
// Word 3, 0x00C8, becomes C8 00 at offset 6.
void stock_bytes(u8* out) {
  for (int i = 0; i < 16; i++) {
    out[2 * i] = (u8)kStockTable[i];
    out[2 * i + 1] = (u8)(kStockTable[i] >> 8);
  }
  memcpy(out + 32, kStockShots, sizeof kStockShots);
}

// The ROM image when it is large enough to hold the damage tables.
u8* damage_rom() {
  if (!g_snes || !g_snes->cart || !g_snes->cart->rom) return nullptr;
  if (g_snes->cart->romSize < kDamageTableOffset + kDamageTableBytes) return nullptr;
  return g_snes->cart->rom;
}
}  // namespace onehit

// ---- stage select ----

namespace stages {
bool s_active;
bool s_every_stage = true;
bool s_in_select;
bool s_offered;
bool s_new_game;
int s_prev_timer = -1;

void OfferStages() {
  static const char* const kItems[8] = {"STAGE 1", "STAGE 2", "STAGE 3", "STAGE 4",
                                        "STAGE 5", "STAGE 6", "STAGE 7", "STAGE 8"};
  // A stage number outside 0..7 would point past the list, so the first entry is preselected
  // instead.
  int initial = g_ram[kStage] < 8 ? g_ram[kStage] : 0;
  int opened = g_vesk_host_calls.choice_menu_open
                   ? g_vesk_host_calls.choice_menu_open("STAGE SELECT", kItems, 8, initial, 1, StagePicked, nullptr)
                   : 0;
  if (!opened) fprintf(stderr, "[stage_select] could not open the stage list\n");
}
}  // namespace stages

}  // namespace

// ---- infinite lives ----

void ResetInfiniteLives() {
  lives::s_active = false;
  lives::s_prev[0] = lives::s_prev[1] = -1;
}

void ActivateInfiniteLives() {
  ResetInfiniteLives();
  lives::s_active = true;
  snes_mod_register_frame_callback(InfiniteLivesFrame);
}

// Undoes a loss of exactly one life by writing the old count back: 3 then 2 becomes 3 again. Any
// other change, such as 3 to 5 or 3 to 0, is taken as the new count, so a game that sets up its
// lives afresh is not disturbed.
void InfiniteLivesFrame() {
  if (!lives::s_active) return;
  const u32 address[2] = {kLives1, kLives2};
  for (int i = 0; i < 2; i++) {
    int cur = g_ram[address[i]];
    int& prev = lives::s_prev[i];
    if (prev > 0 && cur == prev - 1)
      g_ram[address[i]] = (u8)prev;
    else
      prev = cur;
  }
}

// Without this, loading a state that holds one life fewer than the last frame would look like a
// lost life and be undone.
void VeskInfiniteLivesForget() { lives::s_prev[0] = lives::s_prev[1] = -1; }

void RegisterVeskGameplayMods(const VeskModRegistry& to) {
  to.reset_callback(ResetInfiniteLives);
  to.activation_plugin("brazenwingvesk.infinite_lives", ActivateInfiniteLives);
}

// ---- all weapons ----

void ResetAllWeapons() { weapons::s_active = false; }

void ActivateAllWeapons() {
  weapons::s_active = true;
  snes_mod_register_frame_callback(AllWeaponsFrame);
}

void AllWeaponsFrame() {
  if (!weapons::s_active) return;
  // Cleared on every frame, so a lock the game sets again lasts until the next callback at most.
  memset(g_ram + kWeaponLocks, 0, kWeaponLockBytes);
}

void RegisterVeskWeaponMods(const VeskModRegistry& to) {
  to.reset_callback(ResetAllWeapons);
  to.activation_plugin("brazenwingvesk.all_weapons", ActivateAllWeapons);
}

// ---- infinite special ----

void ResetInfiniteSpecial() {
  special::s_active = false;
  VeskInfiniteSpecialForget();
}

void ActivateInfiniteSpecial() {
  ResetInfiniteSpecial();
  special::s_active = true;
  snes_mod_register_frame_callback(InfiniteSpecialFrame);
}

// Holds each player's counter at its highest value while stage and key byte stay the same: 50 to
// 47 goes back to 50, and 50 to 60 becomes the new level. When either changes, the current count
// is accepted even if lower, since it belongs to a new setup.
void InfiniteSpecialFrame() {
  if (!special::s_active) return;
  const u32 counter[2] = {kSpecial1, kSpecial2};
  const u32 key_byte[2] = {kKey1, kKey2};
  for (int i = 0; i < 2; i++) {
    int cur = ram_word(counter[i]);
    // Stage 2 with key byte 4 gives 0x0204. Real keys are not negative, so the -1 left by a forget
    // always counts as a change.
    int key = g_ram[kStage] << 8 | g_ram[key_byte[i]];
    if (key == special::s_key[i]) {
      if (special::s_prev[i] >= 0 && cur < special::s_prev[i]) {
        set_ram_word(counter[i], (u16)special::s_prev[i]);
        cur = special::s_prev[i];
      }
    } else {
      special::s_key[i] = key;
    }
    special::s_prev[i] = cur;
  }
}

void VeskInfiniteSpecialForget() {
  special::s_prev[0] = special::s_prev[1] = -1;
  special::s_key[0] = special::s_key[1] = -1;
}

void RegisterVeskSpecialMods(const VeskModRegistry& to) {
  to.reset_callback(ResetInfiniteSpecial);
  to.activation_plugin("brazenwingvesk.infinite_special", ActivateInfiniteSpecial);
}

// ---- one-hit kill ----

void ResetOneHitKill() {
  onehit::s_active = false;
  onehit::s_prev_bg_hp = -1;
  u8* rom = onehit::damage_rom();
  // Writing the fixed stock bytes restores the image exactly, because the patch is applied only to
  // tables that matched them.
  if (onehit::s_patched && rom) onehit::stock_bytes(rom + kDamageTableOffset);
  onehit::s_patched = false;
}

void ActivateOneHitKill() {
  onehit::s_active = true;
  onehit::s_prev_bg_hp = -1;
  u8* rom = onehit::damage_rom();
  if (rom && !onehit::s_patched) {
    u8 stock[kDamageTableBytes];
    onehit::stock_bytes(stock);
    u8* tables = rom + kDamageTableOffset;
    // Only tables equal to the stock ones are changed; another ROM or an edited one keeps its
    // bytes.
    if (memcmp(tables, stock, sizeof stock) == 0) {
      for (int i = 0; i < 16; i++)
        if (tables[2 * i] | tables[2 * i + 1]) {
          // Every non-zero word becomes 0x7FFF, the largest positive signed 16-bit value. The zero
          // entry stays zero, so what did no damage still does none.
          tables[2 * i] = 0xFF;
          tables[2 * i + 1] = 0x7F;
        }
      // Only the first byte of each pair is raised; the pair 01 04 becomes FF 04.
      for (int i = 0; i < 10; i++) tables[32 + 2 * i] = 0xFF;
      onehit::s_patched = true;
    } else {
      fprintf(stderr, "[one_hit_kill] damage tables not as expected; left alone\n");
    }
  }
  // Registered even when the tables were left alone, so the background check runs either way.
  snes_mod_register_frame_callback(OneHitKillFrame);
}

// Watches the background's HP word for a drop of exactly 255, the 0xFF put into the shot table. On
// 1000 to 745, used object slots that hold 745 are set to 0 along with the word itself. A previous
// value of -1 or 0xFFFF, or a count already at 0, is passed over.
void OneHitKillFrame() {
  if (!onehit::s_active) return;
  int hp = ram_word(kBackgroundHp);
  int prev = onehit::s_prev_bg_hp;
  if (prev >= 0 && prev != 0xFFFF && hp != 0 && prev - hp == 255) {
    for (u32 k = 0; k < kObjectSlots; k++) {
      u32 slot = k * kObjectStride;
      if (g_ram[kObjectUsed + slot] != 0 && ram_word(kObjectHp + slot) == hp) set_ram_word(kObjectHp + slot, 0);
    }
    set_ram_word(kBackgroundHp, 0);
    hp = 0;
  }
  onehit::s_prev_bg_hp = hp;
}

void VeskOneHitKillForget() { onehit::s_prev_bg_hp = -1; }

void RegisterVeskOneHitKill(const VeskModRegistry& to) {
  to.reset_callback(ResetOneHitKill);
  to.activation_plugin("brazenwingvesk.one_hit_kill", ActivateOneHitKill);
}

// ---- stage select ----

void ResetStageSelect() {
  stages::s_active = false;
  stages::s_in_select = false;
  stages::s_offered = false;
  stages::s_prev_timer = -1;
}

void ActivateStageSelect() {
  char when[32];
  bool read = snes_mod_runtime_feature_option_value_c(kVeskGameplayPackage, "stage_select", "when", when,
                                                      sizeof when) != 0;
  // Only the value "start" limits the list to new games; an option that cannot be read means every
  // stage.
  stages::s_every_stage = !(read && strcmp(when, "start") == 0);
  stages::s_active = true;
  stages::s_new_game = false;
  stages::s_in_select = false;
  stages::s_offered = false;
  stages::s_prev_timer = -1;
  snes_mod_register_frame_callback(StageSelectFrame);
}

// Follows the select screen across frames. It counts as open when the timer moves while the first
// key byte and the cancel byte are 0; the list is offered once the first key byte is set, and with
// two players the second as well. A non-zero cancel byte drops the visit.
void StageSelectFrame() {
  if (!stages::s_active) return;
  int t = ram_word(kSelectTimer);
  int prev = stages::s_prev_timer;
  // Stored before any return, so the next call always compares neighbouring frames.
  stages::s_prev_timer = t;
  u8 c = g_ram[kSelectCancel];
  bool blocked;
  if (g_ram[kKey1] != 0) {
    if (!stages::s_in_select) return;
    blocked = g_ram[kTwoPlayers] != 0 && g_ram[kKey2] == 0;
  } else {
    if (!stages::s_in_select && c == 0 && prev >= 0 && t != prev) {
      stages::s_in_select = true;
      stages::s_offered = false;
      if (g_ram[kStage] == 0) stages::s_new_game = true;
      return;
    }
    if (!stages::s_in_select) return;
    blocked = true;
  }
  if (c != 0) {
    stages::s_in_select = false;
    stages::s_offered = false;
    stages::s_prev_timer = -1;
    return;
  }
  if (blocked || stages::s_offered) return;
  stages::s_offered = true;
  // Cleared before the list opens: while the key byte stays set, later frames then return early
  // and do not open it again.
  stages::s_in_select = false;
  bool fresh = stages::s_new_game;
  stages::s_new_game = false;
  if (stages::s_every_stage || fresh) stages::OfferStages();
}

void StagePicked(int choice, void*) {
  int old = g_ram[kStage];
  if (choice < 0 || choice > 7 || choice == old) return;
  // Leaving the first stage also sets up the picks and lives. The second player's word is cleared
  // before the lives are filled in, as the other order would wipe them. With a pick rule of 0 or
  // 1, both pick bytes end as 5.
  if (old == 0) {
    set_ram_word(kPickWord, 0);
    g_ram[kPickByte] = 0;
    set_ram_word(kLives2, 0);
    g_ram[kLives1] = g_ram[kStartLives];
    if (g_ram[kTwoPlayers] != 0) g_ram[kLives2] = g_ram[kStartLives];
    if (g_ram[kPickRule] <= 1) {
      g_ram[kPickWord + 1] = 5;
      g_ram[kPickByte] = 5;
    }
  }
  g_ram[kStage] = (u8)choice;
  fprintf(stderr, "[stage_select] stage %d chosen (game had %d)\n", choice + 1, old + 1);
}

void VeskStageSelectForget() {
  stages::s_in_select = false;
  stages::s_offered = false;
  // With no previous timer value, the jump to a loaded state's timer is not mistaken for a running
  // select screen.
  stages::s_prev_timer = -1;
}

void RegisterVeskStageSelect(const VeskModRegistry& to) {
  to.reset_callback(ResetStageSelect);
  to.activation_plugin("brazenwingvesk.stage_select", ActivateStageSelect);
}
