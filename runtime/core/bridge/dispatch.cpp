// Dispatch of guest addresses into recompiled routines and the program-module
// registry.
#include "runtime/core/bridge/dispatch.h"

#include <cstring>

#include "base/hash.h"
#include "base/runtime_globals.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/bridge/tier2.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"

// Maps a 24-bit guest address to a compiled routine and runs it, or falls back to the interpreter
// or to the caller when there is none. The dispatch functions go through resolve, which searches
// the selected table, picks the variant for the current m and x flags, checks the live bytes of
// WRAM routines against a recorded hash, and then tries the mirrored bank. The selected table and
// guard list are file-wide state set by cpu_select_program, directly or through a registered
// program module, so a selection changes the outcome of later lookups at once.
u64 g_dispatch_found1;
u64 g_dispatch_found0;

static const DispatchEntry* s_program_dispatch;
static u32 s_program_dispatch_count;
static const RamRoutineGuard* s_program_guards;
static u32 s_program_guard_count;

// Selected by cpu_select_interpreted_program: no address has a compiled entry.
static const DispatchEntry kEmptyDispatch[1] = {{0, {nullptr, nullptr, nullptr, nullptr}, 0}};

// Addresses refused by the WRAM guard, in order of first refusal; the first seen_n slots are in
// use and nothing here clears them.
static RamGuardWarning seen[kRamGuardWarnSlots];
static u32 seen_n;

static SnesProgramModule* s_modules[kProgramModuleMax];
static u32 s_module_count;
static SnesProgramModule* s_active;

enum : u32 { kFnvBasis = 0x811C9DC5u, kFnvPrime = 16777619u };

static const DispatchEntry* table_rows(u32* count) {
  // A null table pointer, not a zero count, means no program is selected and the global table
  // applies.
  if (s_program_dispatch) {
    *count = s_program_dispatch_count;
    return s_program_dispatch;
  }
  *count = g_dispatch_table_count;
  return g_dispatch_table;
}

static const RamRoutineGuard* guard_rows(u32* count) {
  // Guards follow the dispatch table: a selected program without guards gets an empty list, not
  // the global one, so its WRAM rows are refused by guard_blocks.
  if (s_program_dispatch) {
    *count = s_program_guards ? s_program_guard_count : 0;
    return s_program_guards;
  }
  *count = g_ram_routine_guard_count;
  return g_ram_routine_guards;
}

// Binary search over the half-open range lo to hi; rows must be sorted by ascending pc24 or
// existing entries will be missed.
static const DispatchEntry* find_row(u32 pc) {
  u32 count;
  const DispatchEntry* rows = table_rows(&count);
  u32 lo = 0, hi = count;
  while (lo < hi) {
    u32 mid = lo + (hi - lo) / 2;
    if (rows[mid].pc24 == pc) return &rows[mid];
    if (rows[mid].pc24 < pc) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

static const RamRoutineGuard* find_guard(u32 pc) {
  u32 count;
  const RamRoutineGuard* rows = guard_rows(&count);
  if (!rows) return nullptr;
  u32 lo = 0, hi = count;
  while (lo < hi) {
    u32 mid = lo + (hi - lo) / 2;
    if (rows[mid].pc24 == pc) return &rows[mid];
    if (rows[mid].pc24 < pc) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}


// The other half of the bank map may be used only when both banks map the
// same ROM byte (always, when there is no cartridge to ask).
static bool mirror_permitted(u32 pc) {
  // Needs bank bit 6 clear and offset bit 15 set: $008000 passes, while $7E8000 and $C08000 do
  // not. WRAM banks therefore never reach the mirror path, which is why resolve can use a mirror
  // row without a guard check.
  if ((pc & 0x408000) != 0x8000) return false;
  Cart* cart = snes_cart(g_snes);
  if (!cart) return true;
  u8 bank = (u8)(pc >> 16);
  u16 off = (u16)pc;
  const u8* p = cart_getRomPtr(cart, bank, off);
  // The cast wraps, so bank $80 pairs with $00 and $00 with $80, the same flip as the callers' pc
  // ^ 0x800000. An address with no ROM behind it is refused.
  return p && p == cart_getRomPtr(cart, (u8)(bank - 0x80), off);
}

static bool is_wram_bank(u32 pc) { return ((pc >> 16) & 0xFE) == 0x7E; }

static void guard_warn(u32 pc, bool mismatch, u32 expected, u32 got) {
  RamGuardWarning* slot = nullptr;
  for (u32 i = 0; i < seen_n; i++)
    if (seen[i].pc24 == pc) slot = &seen[i];
  if (!slot) {
    if (seen_n < kRamGuardWarnSlots) {
      slot = &seen[seen_n++];
      slot->pc24 = pc;
      slot->count = 0;
    } else {
      // With the table full, further addresses add to the count of slot 0, which keeps its own
      // pc24.
      slot = &seen[0];
    }
  }
  u64 n = ++slot->count;
  // Prints only when the count is a power of two (1, 2, 4, 8 and so on), so a routine refused on
  // each call does not flood stderr.
  if (n & (n - 1)) return;
  if (mismatch)
    fprintf(stderr,
            "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot (expected FNV "
            "%08X, got %08X); running interpreter floor [x%llu]\n",
            pc, expected, got, (unsigned long long)n);
  else
    fprintf(stderr,
            "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running "
            "interpreter floor [x%llu]\n",
            pc, (unsigned long long)n);
  fflush(stderr);
}

// True when the WRAM guard refuses compiled code for the row at pc.
static bool guard_blocks(CpuState* cpu, u32 pc) {
  if (!is_wram_bank(pc)) return false;
  const RamRoutineGuard* g = find_guard(pc);
  // A WRAM row without a guard cannot be verified against what is in memory now, so it is refused
  // just like a mismatch.
  if (!g) {
    guard_warn(pc, false, 0, 0);
    return true;
  }
  u8 bank = (u8)(pc >> 16);
  u32 hash = kFnvBasis;
  // FNV-1a over the live bytes; the u16 cast wraps the address inside the bank instead of running
  // into the next one.
  for (u32 i = 0; i < g->len; i++) hash = (hash ^ cpu_read8(cpu, bank, (u16)(pc + i))) * kFnvPrime;
  if (hash == g->fnv) return false;
  guard_warn(pc, true, g->fnv, hash);
  return true;
}

// Index into a row's four functions: m=1, x=0 gives 2, and both flags set gives 3.
static u32 variant_of(const CpuState* cpu) { return (u32)(((cpu->m & 1) << 1) | (cpu->x & 1)); }

struct Resolved {
  RecompFunc fn;  // non-null: usable
  // Stays true when a row was found but its variant is absent or its guard refused, which lets
  // cpu_dispatch_pc_from choose the interpreter over giving up.
  bool row_exists;
};

static Resolved resolve(CpuState* cpu, u32 pc) {
  pc &= 0xFFFFFF;
  u32 variant = variant_of(cpu);
  Resolved r = {nullptr, false};
  const DispatchEntry* row = find_row(pc);
  if (row) {
    r.row_exists = true;
    // Falling through here still allows the mirrored bank to supply the variant this row lacks.
    if (row->fn[variant] && !guard_blocks(cpu, pc)) {
      r.fn = row->fn[variant];
      return r;
    }
  }
  if (mirror_permitted(pc)) {
    const DispatchEntry* mirror = find_row(pc ^ 0x800000);
    if (mirror) {
      r.row_exists = true;
      r.fn = mirror->fn[variant];
    }
  }
  return r;
}

u32 cpu_dispatch_pc(CpuState* cpu, u32 pc, u16 s) { return cpu_dispatch_pc_from(cpu, pc, s, 0xFFFFFF); }

u32 cpu_dispatch_pc_from(CpuState* cpu, u32 pc, u16 s, u32 from) {
  Resolved r = resolve(cpu, pc);
  u8 bank = (u8)(pc >> 16);
  if (r.fn) {
    g_dispatch_found1++;
    // Zero means no return frame is paired with this entry; RecompStackPush records only 2 or 3 as
    // a frame size.
    cpu->host_return_valid = 0;
    cpu->PB = bank;
    return r.fn(cpu);
  }
  g_dispatch_found0++;
  if (r.row_exists) {
    cpu->host_return_valid = 0;
    cpu->PB = bank;
    return interp_tier_dispatch_popped_return(cpu, pc & 0xFFFFFF, from & 0xFFFFFF, s);
  }
  // No row at all: S is set to the caller's value and 0 is returned, with nothing executed.
  cpu->S = s;
  cpu->PB = bank;
  return 0;
}

u32 cpu_dispatch_call_pc(CpuState* cpu, u32 pc, u32 site) {
  // As JSR does, pushes the address of the instruction's last byte, high byte first: a site at
  // $8000 pushes $80 then $02, and RTS adds one to resume at $8003. The push precedes both
  // outcomes, so the interpreter also starts with the return address on the stack.
  u16 ret = (u16)(site + 2);
  cpu_write8(cpu, 0, cpu->S, (u8)(ret >> 8));
  cpu->S--;
  cpu_write8(cpu, 0, cpu->S, (u8)ret);
  cpu->S--;
  Resolved r = resolve(cpu, pc);
  if (r.fn) {
    g_dispatch_found1++;
    cpu->host_return_valid = 2;
    return r.fn(cpu);
  }
  g_dispatch_found0++;
  return interp_tier_run_call(cpu, pc & 0xFFFFFF, site & 0xFFFFFF);
}

// For callers that have already pushed the return address; frame is its size in bytes, handed on
// through host_return_valid or to the interpreter.
u32 cpu_dispatch_call_pc_pushed(CpuState* cpu, u32 pc, u32 site, u8 frame, int* out) {
  Resolved r = resolve(cpu, pc);
  if (r.fn) {
    g_dispatch_found1++;
    cpu->host_return_valid = frame;
    return r.fn(cpu);
  }
  g_dispatch_found0++;
  return interp_tier_run_call_frame(cpu, pc & 0xFFFFFF, site & 0xFFFFFF, frame, out);
}

// Has no interpreter fallback: a miss is counted and returns 0 without running the target.
u32 cpu_dispatch_pc_paired(CpuState* cpu, u32 pc, u8 frame) {
  Resolved r = resolve(cpu, pc);
  if (r.fn) {
    g_dispatch_found1++;
    cpu->host_return_valid = frame;
    return r.fn(cpu);
  }
  g_dispatch_found0++;
  return 0;
}

// Runs the full resolve, so a refused WRAM routine adds to its warning count even though nothing
// is dispatched; the found totals stay unchanged.
int cpu_dispatch_has_entry(CpuState* cpu, u32 pc) { return resolve(cpu, pc).fn ? 1 : 0; }

u32 cpu_dispatch_inline_arg_bytes(u32 pc) {
  pc &= 0xFFFFFF;
  const DispatchEntry* row = find_row(pc);
  if (!row && mirror_permitted(pc)) row = find_row(pc ^ 0x800000);
  return row ? row->inline_arg_bytes : 0;
}

const char* cpu_dispatch_entry_reason(u32 pc, u32 variant) {
  pc &= 0xFFFFFF;
  const DispatchEntry* row = find_row(pc);
  if (!row && mirror_permitted(pc)) row = find_row(pc ^ 0x800000);
  if (!row) return "missing_entry";
  if (!row->fn[variant & 3]) return "missing_exact_variant";
  if (!is_wram_bank(pc)) return "compiled_entry_available_check_policy";
  const RamRoutineGuard* g = find_guard(pc);
  if (!g) return "ram_guard_missing";
  // Bit 16 of the address selects the half of g_ram: $7E starts at 0 and $7F at 0x10000. Reading
  // the array directly needs no CPU state, and this path issues no guard warning.
  u32 base = (pc & 0x10000);
  u32 hash = kFnvBasis;
  for (u32 i = 0; i < g->len; i++) hash = (hash ^ g_ram[base | ((pc + i) & 0xFFFF)]) * kFnvPrime;
  return hash == g->fnv ? "compiled_entry_available_check_policy" : "ram_guard_mismatch";
}

void cpu_dispatch_found_totals(u64* found, u64* not_found) {
  if (found) *found = g_dispatch_found1;
  if (not_found) *not_found = g_dispatch_found0;
}

int cpu_dispatch_log_count() { return 0; }

int cpu_dispatch_log_at(int, void*) { return 0; }

void CpuDispatchLogDumpJson(FILE* out) {
  fprintf(out, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}

int cpu_aot_rom_mapping_matches(u32 pc, u32 rom_offset, u32 len) {
  if (len < 1 || len > 4) return 0;
  Cart* cart = snes_cart(g_snes);
  if (!cart || !cart->rom || cart->romSize == 0) return 0;
  u32 size = cart->romSize;
  // Subtracting after the offset check avoids the unsigned wrap that rom_offset + len could
  // produce.
  if (rom_offset >= size || len > size - rom_offset) return 0;
  u8 bank = (u8)(pc >> 16);
  for (u32 i = 0; i < len; i++) {
    // Compares pointers, not contents, so equal bytes elsewhere in the ROM do not count; each byte
    // is looked up separately because the offset can wrap within the bank.
    if (cart_getRomPtr(cart, bank, (u16)(pc + i)) != cart->rom + rom_offset + i) return 0;
  }
  return 1;
}

// Keeps the pointers without copying, so both arrays must outlive the selection. A null table
// returns lookups to the global tables.
void cpu_select_program(const DispatchEntry* table, u32 count, const RamRoutineGuard* guards,
                        u32 guard_count) {
  s_program_dispatch = table;
  s_program_dispatch_count = count;
  s_program_guards = guards;
  s_program_guard_count = guard_count;
}

void cpu_select_interpreted_program() { cpu_select_program(kEmptyDispatch, 0, nullptr, 0); }

const RamGuardWarning* cpu_dispatch_guard_warnings(u32* count) {
  if (count) *count = seen_n;
  return seen;
}

int snes_program_module_register(SnesProgramModule* module) {
  if (!module || !module->id || !*module->id) {
    fprintf(stderr, "[program-module] refusing a module with no id\n");
    return 0;
  }
  if (snes_program_module_find(module->id)) {
    fprintf(stderr,
            "[program-module] duplicate module id '%s' -- two generated trees claim the same identity; "
            "the second is ignored\n",
            module->id);
    return 0;
  }
  if (s_module_count >= kProgramModuleMax) {
    fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n", (unsigned)kProgramModuleMax,
            module->id);
    return 0;
  }
  // The registry holds the caller's pointer, so the module and its id must stay valid; later
  // lookups compare against that id.
  s_modules[s_module_count++] = module;
  return 1;
}

SnesProgramModule* snes_program_module_find(const char* id) {
  if (!id) return nullptr;
  for (u32 i = 0; i < s_module_count; i++)
    if (strcmp(s_modules[i]->id, id) == 0) return s_modules[i];
  return nullptr;
}

u32 snes_program_module_count() { return s_module_count; }

SnesProgramModule* snes_program_module_at(u32 index) {
  return index < s_module_count ? s_modules[index] : nullptr;
}

int snes_program_module_rom_matches(SnesProgramModule* module, const u8* data, size_t size) {
  if (!module || !data || size == 0) return 0;
  // A rom_size of 0 accepts any length; otherwise a wrong length is rejected before the costlier
  // hash.
  if (module->rom_size && module->rom_size != size) return 0;
  u8 digest[32];
  sha256_compute(data, size, digest);
  return memcmp(digest, module->rom_sha256, 32) == 0 ? 1 : 0;
}

// Null goes back to the global tables. Only this function updates s_active, so calling
// cpu_select_program directly changes the tables but not the active module.
void snes_program_module_select(SnesProgramModule* module) {
  s_active = module;
  if (module)
    cpu_select_program(module->dispatch, module->dispatch_count, module->guards, module->guard_count);
  else
    cpu_select_program(nullptr, 0, nullptr, 0);
}

SnesProgramModule* snes_program_module_active() { return s_active; }
