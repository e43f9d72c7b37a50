// State shared by the interpreter bridge's own files: the bridge-wide
// variables, the working record of one run and the idle-loop detectors.
// Everything here is plain data: a run may be abandoned by the frame
// watchdog's long jump, which runs no destructors.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/program_tables.h"
#include "base/runtime_globals.h"
#include "base/types.h"
#include "runtime/core/audio/apu_port.h"
#include "runtime/core/audio/audio_out.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/cpu/interp816.h"
#include "runtime/core/bridge/interp_bridge.h"
#include "runtime/core/bridge/refresh_charge.h"
#include "runtime/core/cpu/reg_routing.h"
#include "runtime/core/cpu/wram_store.h"
#include "runtime/core/bridge/write_log.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"

struct CpuState;
struct Cart;

// ---- Scheduler state (interp_bridge_state.cpp) -------------------------------------
extern i32 s_interp_bridge_depth;
extern i32 s_lle_sched_depth;
extern i32 s_sched_yield_pc;
extern u16 s_sched_yield_flag_addr;
extern u8 s_sched_yield_flag_value;
extern u16 s_interp_owner_exit_s;
extern u8 s_interp_owner_exit_valid;
extern i32 s_interp_owner_is_scheduler;
extern u32 s_lle_resume_pc24;
extern u32 s_lle_wai_yield;
extern u8 s_lle_quiescent_yield;
extern u64 s_lle_master_deadline;
extern u8 s_lle_unwind_active;
extern u32 s_lle_unwind_pc24;
extern i32 s_lle_unwind_owner_depth;
extern i32 s_lle_unwind_is_deadline;
extern u8 s_lle_next_unwind_is_deadline;
extern i32 s_interp_bounce_owner_depth;
extern i32 s_interp_bounce_recomp_base;
extern i32 s_scheduler_aot_policy;
extern u32 s_lle_bounce_exclusions[16];
extern u64 s_lle_bounce_exclusion_count;

// Ring writers.
void resume_ring_note(u32 from, u32 to, u16 s, u8 site, u8 kind);
extern InterpRecentStep g_itrace_recent[kRecentStepRingSize];
extern u64 g_itrace_recent_n;
static inline void recent_step_note(u32 pc24, u16 s, u8 opcode) {
  u64 n = g_itrace_recent_n++;
  g_itrace_recent[n % kRecentStepRingSize] = InterpRecentStep{pc24 & 0xFFFFFF, snes_frame_counter, s, opcode, 0};
}
// The edge ring (interp_edge_note): a repeat of one of the last eight rows
// counts on that row, found through where its key was last appended (a key
// occurs at most once among the last eight rows); anything else scans them
// and appends.
extern InterpEdgeRow g_interp_edges[kEdgeRingSize];
extern u64 g_interp_edges_n;
extern u64 s_edge_last_row[256];
static inline u32 bridge_edge_key_slot(u32 from, u32 to, u8 kind) {
  return (u32)(((u64)from * 0x9E3779B1u ^ (u64)to * 0x85EBCA77u ^ kind) * 0xC2B2AE3Du) >> 24 & 255;
}
void bridge_edge_note_scan(u32 from, u32 to, u8 kind, u8 opcode, u16 s, u32 slot);
static inline void bridge_edge_note(u32 from, u32 to, u8 kind, u8 opcode, u16 s) {
  to &= 0xFFFFFF;
  u64 newest = g_interp_edges_n;
  u32 slot = bridge_edge_key_slot(from, to, kind);
  u64 last = s_edge_last_row[slot];
  if (last < newest && newest - last <= 8) {
    InterpEdgeRow& row = g_interp_edges[last % kEdgeRingSize];
    if (row.to == to && row.from == from && row.kind == kind) {
      row.count++;
      row.last_frame = snes_frame_counter;
      return;
    }
  }
  bridge_edge_note_scan(from, to, kind, opcode, s, slot);
}
// Arms a yield unwind to pc owned by the given bridge depth (not a deadline unwind).
void bridge_arm_unwind(u32 pc, i32 owner_depth, u16 s, u8 site);
void bridge_clear_unwind();

// ---- Bus hooks (interp_bridge_bus.cpp) ----------------------------------------------
extern i32 s_interp_bus_timing_active;
extern u32 s_interp_bus_cycles;
extern u64 s_interp_bus_master;
// How the CPU looked at its interrupt lines last (interp_bridge_interrupt_sample).
extern InterruptSample s_lle_interrupt_sample;
// Master clocks of the instruction's last bus access so far (its speed).
extern u32 s_interp_bus_last_speed;
extern u64 s_apu_pending_master;
extern u64 s_interp_volatile_read_epoch;
extern u64 s_interp_continuous_read_epoch;
extern u64 s_interp_dynamic_progress_epoch;
// First byte read by the instruction under bus timing (its opcode fetch).
extern u8 s_interp_fetched_opcode;
extern u8 s_interp_fetched_valid;

struct BridgeDynamicEntry {
  u32 address;
  u8 value;
  u8 valid;
};
extern BridgeDynamicEntry s_bridge_dynamic_values[64];

extern u32 s_pre_opcode_redirect_pc24;
extern u8 s_pre_opcode_redirect_valid;

// Direct pages: 8 KB pages of the 24-bit space read straight from work RAM or
// the ROM image (ptr null: the general bus path). Valid for the machine, board
// and memories recorded with them; bridge_pages_refresh rebuilds on change.
enum : u32 {
  kBridgePageShift = 13,
  kBridgePageSize = 1u << kBridgePageShift,
  kBridgePages = 1u << (24 - kBridgePageShift),
};
struct BridgePage {
  u8* ptr;
  u8 wram;        // work RAM (writes too stay off the machine)
  u8 continuous;  // reads count as reads of a continuous source
  u8 speed[2];    // region speed with MEMSEL clear, set
};
struct BridgePageMap {
  bool built;
  const void* snes;
  Cart* cart;
  const u8* ram;
  const u8* sram;
  int sram_size;
  u8 kind;
  const u8* rom;
  u32 rom_size;
  const u8* cart_sram;
  // Where a read on a direct page notes its address: the cartridge's record of
  // the last S-CPU bus address, or bus_address_spare without a cartridge.
  u32* bus_address;
  u32 bus_address_spare;
  BridgePage page[kBridgePages];
};
extern BridgePageMap s_bridge_pages;
void bridge_pages_refresh(CpuState* cpu);

// The direct page of the instruction a run is stepping (PB:PC's), which is
// never a continuous source: its reads (the opcode's operands, mostly) skip
// the page look-up. The run loop sets it before each instruction of the
// bridge's own build of the instruction set; that build alone reads it.
struct BridgeCodePage {
  u32 index;  // page number, or ~0 for none
  u32 speed;  // the page's region speed under MEMSEL as it stood
  const u8* ptr;
};
extern BridgeCodePage s_bridge_code_page;
static inline void bridge_code_page_set(u32 index, const BridgePage& page, u32 speed) {
  s_bridge_code_page.index = index;
  s_bridge_code_page.speed = speed;
  s_bridge_code_page.ptr = page.ptr;
}

// ---- The bus hooks' paths (interp_bridge_bus.cpp) ------------------------------------
// The hooks of the run core's interpreter and the bridge's own build of the
// instruction set (interp_bridge_ops.cpp) take the same paths: the common ones
// inline here, the others through the general functions.
[[gnu::noinline]] u8 bridge_bus_read_general(CpuState* cpu, u32 a);
[[gnu::noinline]] void bridge_bus_write_general(CpuState* cpu, u32 a, u8 v);
[[gnu::noinline]] bool bridge_bus_read_word_window(CpuState* cpu, u32 lo, u32 hi, u16* out);
[[gnu::noinline]] bool bridge_bus_write_word_window(CpuState* cpu, u32 lo, u32 hi, u16 v);
extern int s_regwrite_diag;  // VELMORA_REGWRITE_DIAG, -1 until read by the first general write

// A continuous source's value: a change from the value last seen at the
// address is progress.
[[gnu::always_inline]] static inline void bridge_dynamic_note(u32 a, u8 value) {
  BridgeDynamicEntry& e = s_bridge_dynamic_values[(a ^ (a >> 8) ^ (a >> 16)) & 63];
  if (!e.valid || e.address != a || e.value != value) {
    e.address = a;
    e.value = value;
    e.valid = 1;
    s_interp_dynamic_progress_epoch++;
  }
}

// One access's clocks at the page's speed. Inside a run's step (in_run) bus
// timing is on; MEMSEL is kept as 0 or 1 by every store to it.
[[gnu::always_inline]] static inline void bridge_page_time(const BridgePage& page, u32 accesses, bool in_run) {
  if (in_run || s_interp_bus_timing_active) {
    s_interp_bus_cycles += accesses;
    s_interp_bus_master += accesses * page.speed[g_memsel];
    s_interp_bus_last_speed = page.speed[g_memsel];
  }
}

[[gnu::always_inline]] static inline u8 bridge_page_read(CpuState* cpu, const BridgePage& page, u32 a,
                                                        bool in_run = false) {
  u8 value = page.ptr[a & (kBridgePageSize - 1)];
  // An opcode fetched here is the byte the run core peeked at through the
  // same page: it is not noted as fetched.
  bridge_page_time(page, 1, in_run);
  *s_bridge_pages.bus_address = a;
  cpu->open_bus = value;
  if (page.continuous) {
    s_interp_continuous_read_epoch++;
    bridge_dynamic_note(a, value);
  }
  return value;
}

// in_run: the caller runs inside a bridge run's step (the bridge's own build of
// the instruction set runs nowhere else), where the map is the machine's and
// bus timing is on.
[[gnu::always_inline]] static inline u8 bridge_read(CpuState* cpu, u32 a, bool in_run = false) {
  a &= 0xFFFFFF;
  if (in_run && a >> kBridgePageShift == s_bridge_code_page.index) {
    // bridge_page_read on the code page.
    u8 value = s_bridge_code_page.ptr[a & (kBridgePageSize - 1)];
    s_interp_bus_cycles++;
    s_interp_bus_master += s_bridge_code_page.speed;
    s_interp_bus_last_speed = s_bridge_code_page.speed;
    *s_bridge_pages.bus_address = a;
    cpu->open_bus = value;
    return value;
  }
  const BridgePage& page = s_bridge_pages.page[a >> kBridgePageShift];
  if (page.ptr && (in_run || s_interp_bridge_depth > 0)) return bridge_page_read(cpu, page, a, in_run);
  return bridge_bus_read_general(cpu, a);
}

// cpu_write8 of a work-RAM byte with neither write log on: the bus notes
// the address and keeps the byte, the byte is stored and the store observers
// see it. Inside a run the map's cartridge is the machine's.
[[gnu::always_inline]] static inline void bridge_wram_store(CpuState* cpu, u32 a, u8 v, bool in_run) {
  if (in_run) *s_bridge_pages.bus_address = a;
  else if (g_snes && g_snes->cart) g_snes->cart->cpuBusAddress = a;
  cpu->open_bus = v;
  u32 off = (a & 0xFE0000) == 0x7E0000 ? a & 0x1FFFF : a & 0x1FFF;
  cpu_wram_store_byte(cpu, off, v);
}

[[gnu::always_inline]] static inline void bridge_write(CpuState* cpu, u32 a, u8 v, bool in_run = false) {
  a &= 0xFFFFFF;
  const BridgePage& page = s_bridge_pages.page[a >> kBridgePageShift];
  if (page.wram && s_regwrite_diag == 0) {
    // Work RAM: no device sees the write and the machine may stay behind.
    bridge_page_time(page, 1, in_run);
    g_interp_bridge_write_epoch++;
    if (g_wlog_active || g_wlog_addr_enabled) cpu_write8(cpu, (u8)(a >> 16), (u16)a, v);
    else bridge_wram_store(cpu, a, v, in_run);
    return;
  }
  bridge_bus_write_general(cpu, a, v);
}

// Word accesses are taken as one access only inside the register window, where
// a 16-bit register read or write must reach the device as a pair.
[[gnu::always_inline]] static inline bool bridge_word_in_register_window(u32 lo, u32 hi) {
  if (hi != lo + 1) return false;
  if (lo & 0x400000) return false;  // not a system bank
  u16 o = (u16)lo;
  return o >= 0x2000 && o <= 0x5FFE;
}

// Both bytes on one direct page that is no continuous source: the two byte
// reads at once, leaving the bus as the second one would. lo and hi are 24-bit.
[[gnu::always_inline]] static inline bool bridge_read_word_page(CpuState* cpu, u32 lo, u32 hi, u16* out,
                                                               bool in_run) {
  if ((lo ^ hi) >> kBridgePageShift) return false;
  const BridgePage& page = s_bridge_pages.page[lo >> kBridgePageShift];
  if (!page.ptr || page.continuous || (!in_run && s_interp_bridge_depth <= 0)) return false;
  u8 low = page.ptr[lo & (kBridgePageSize - 1)], high = page.ptr[hi & (kBridgePageSize - 1)];
  bridge_page_time(page, 2, in_run);
  *s_bridge_pages.bus_address = hi;
  cpu->open_bus = high;
  *out = (u16)(low | high << 8);
  return true;
}

// No direct page lies in the register window, so the common case goes first.
[[gnu::always_inline]] static inline bool bridge_read_word(CpuState* cpu, u32 lo, u32 hi, u16* out) {
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  if (bridge_read_word_page(cpu, lo, hi, out, false)) return true;
  if (bridge_word_in_register_window(lo, hi)) return bridge_bus_read_word_window(cpu, lo, hi, out);
  return false;
}

// The word at lo, hi as the core reads it when no direct page serves it: the
// register window's word, else two byte reads.
[[gnu::noinline]] u16 bridge_read_word_bytes(CpuState* cpu, u32 lo, u32 hi);
// bridge_read_word with the core's fallback behind it, for the bridge's own
// build of the instruction set (inside a run): the common case inline, the
// rest in one call.
[[gnu::always_inline]] static inline u16 bridge_read_word_in_run(CpuState* cpu, u32 lo, u32 hi) {
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  if ((lo >> kBridgePageShift == s_bridge_code_page.index) & (hi >> kBridgePageShift == s_bridge_code_page.index)) {
    // bridge_read_word_page on the code page.
    const u8* ptr = s_bridge_code_page.ptr;
    u8 low = ptr[lo & (kBridgePageSize - 1)], high = ptr[hi & (kBridgePageSize - 1)];
    s_interp_bus_cycles += 2;
    s_interp_bus_master += 2 * s_bridge_code_page.speed;
    s_interp_bus_last_speed = s_bridge_code_page.speed;
    *s_bridge_pages.bus_address = hi;
    cpu->open_bus = high;
    return (u16)(low | high << 8);
  }
  u16 v;
  if (bridge_read_word_page(cpu, lo & 0xFFFFFF, hi & 0xFFFFFF, &v, true)) return v;
  return bridge_read_word_bytes(cpu, lo, hi);
}

[[gnu::always_inline]] static inline bool bridge_write_word(CpuState* cpu, u32 lo, u32 hi, u16 v, bool rmw) {
  lo &= 0xFFFFFF;
  hi &= 0xFFFFFF;
  if (rmw || !bridge_word_in_register_window(lo, hi)) return false;
  return bridge_bus_write_word_window(cpu, lo, hi, v);
}

// The core's word store for the bridge's own build of the instruction set
// (inside a run): the register window's pair, else the two byte stores in the
// core's order. One call keeps the byte stores' code out of every opcode.
[[gnu::noinline]] void bridge_write_word_in_run(CpuState* cpu, u32 lo, u32 hi, u16 v, bool rmw);

// The instruction set with the paths above in place of the core's callbacks
// (interp_bridge_ops.cpp); only for cores whose callbacks are the bridge's.
// Its table is entered here, in the run loop's own code.
extern const std::array<void (*)(Interp816*), 256> g_interp816_bridge_ops;
[[gnu::always_inline]] inline void interp816_doOpcode_bridge(Interp816* core, u8 opcode) {
  g_interp816_bridge_ops[opcode](core);
}

// Machine catch-up (the machine may trail the CPU clock within a run until
// its next event). bridge_machine_advance follows each instruction's clock;
// bridge_machine_catch_up brings the machine up before anything looks at it.
extern u64 s_machine_horizon;
extern CpuState* s_machine_behind;  // CPU whose clock the machine trails, or null
void bridge_machine_advance_slow(CpuState* cpu);
static inline void bridge_machine_advance(CpuState* cpu) {
  if (cpu->master < s_machine_horizon) s_machine_behind = cpu;  // the horizon is 0 without a machine
  else bridge_machine_advance_slow(cpu);
}
void bridge_machine_catch_up();

// 17,088 APU cycles per 357,368-master-clock frame.
inline constexpr double kApuCyclesPerMaster = 0.0478162566318193;

// x > 0 ? x : 0 (0 for NaN), as one instruction where there is one.
[[gnu::always_inline]] static inline double bridge_positive_or_zero(double x) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(x), _mm_setzero_pd()));
#else
  return x > 0 ? x : 0;
#endif
}

// bridge_apu_flush for the run's own clock accounting: the same catch-up, its
// APU cycles run when something next looks at the APU or the machine.
void bridge_apu_flush_deferred_slow(CpuState* cpu);
[[gnu::always_inline]] static inline void bridge_apu_flush_deferred(CpuState* cpu) {
  if (g_apu_deferral_timeline) {
    // Only the moment to catch up to moves on.
    if (s_apu_pending_master) {
      g_apu_deferred_master = g_cpu.master;
      g_apu_last_sync_master = cpu->master;
      s_apu_pending_master = 0;
    }
    return;
  }
  if (!g_apu_deferral_plain || !s_apu_pending_master) {
    bridge_apu_flush_deferred_slow(cpu);
    return;
  }
  // snes_takeApuCatchup of the owed time with the pending time added, without
  // a branch on the result: the owed time is a chain of dependent steps the
  // run loop would otherwise wait on. Below one cycle (or a debt, or NaN) the
  // whole-cycle part is 0 and the kept fraction the owed time or 0, as there.
  Snes* const snes = g_snes;
  double owed = snes->apuCatchupCycles + (double)(i64)s_apu_pending_master * kApuCyclesPerMaster;  // < 2^63
  owed = owed > 10000 ? 10000 : owed;
  g_snes_catchup_calls++;
  const double kept = bridge_positive_or_zero(owed);
  const i64 whole = (i64)kept;  // 0..10000
  u64 cycles = (u64)whole;
  snes->apuCatchupCycles = kept - (double)whole;
  g_snes_catchup_cycles_total += cycles;
  if (!g_apu_frame_time_valid) cycles += snes_takeApuCatchup(snes);  // the sync's own catch-up
  g_apu_deferred_cycles += cycles;
  g_apu_last_sync_master = cpu->master;
  s_apu_pending_master = 0;
}

// Calls the registered pre-opcode hooks for pc; returns 1 when one redirected
// (the new PB:PC is then in *pc).
int bridge_run_pre_opcode_hooks(CpuState* cpu, Interp816* core, u32* pc);
extern int s_pre_opcode_hook_count;
// Byte at addr without side effects on devices (I/O space yields open bus).
u8 bridge_bus_peek(CpuState* cpu, u32 addr24);
// True when pc & $FFFFFF is in the target-file list.
bool bridge_file_target_listed(u32 pc24);
// True when the machine's cartridge has the S-DD1 board.
bool bridge_cart_is_sdd1();

// ---- Working record of one run (interp_bridge.cpp) ---------------------------------
// The registers a quiescence snapshot compares, packed as the core keeps
// them: A, X, Y, S, PC, D, then PB, DB and the nine flag bytes (23 bytes).
struct QuietRegs {
  u64 w[3];
};

// 64 bytes, so that a slot's place is its index shifted.
struct alignas(64) QuiescenceSlot {
  QuietRegs regs;  // PB:PC, A, X, Y, S, D, DB and the flags
  u64 write_epoch;
  u64 continuous_epoch;
  i32 step;  // 0 = empty
  i32 repeat;
  u32 gen;       // epoch generation of the run when stored (see BridgeRun)
  u16 hash;      // filter bucket of regs, once in the filter
  u8 in_filter;  // counted in the run's filter
  u8 spare;
};
static_assert(sizeof(QuiescenceSlot) == 64, "a quiescence slot is 64 bytes");

struct PollSlot {
  u32 pc24;
  u16 a, x, y, s, d;
  u8 db, c, z, v, n, i, dflag, mf, xf, e;
  u64 write_epoch;
  u64 volatile_epoch;
  i32 step;  // 0 = empty
  i32 spare;
};

enum {
  kRunHeadSize = 8,
  kRunTraceSize = 256,
  kQuiescenceSlots = 64,
  kPollSlots = 4,
  kQuietBuckets = 1024,
  kQuietPcBuckets = 256,
};

struct BridgeRun {
  CpuState* cpu;
  Interp816 core;
  u32 entry_pc;
  u16 exit_s;
  u32* first_pc_out;
  u32* return_pc_out;
  i32 mode;
  u16 flag_addr;
  u8 flag_value;
  i32 resume_task;
  const u32* resume_list;
  i32 resume_count;
  i32 interrupt;

  i32 step;
  i32 total;
  u32 head_pc[kRunHeadSize];
  u8 head_op[kRunHeadSize];
  u32 trace_pc[kRunTraceSize];
  u8 trace_op[kRunTraceSize];
  u32 prev_pc;
  u8 prev_op;
  u8 prev_i;  // the I flag before the last instruction
  u32 expected_pc;
  u64 progress_write_epoch;
  u64 progress_dynamic_epoch;
  bool verbose;
  bool tracing;
  bool diag;  // some diagnostic switch is on: the loop calls its trace hook
  bool wlog_state;

  bool table_probe;       // a scratch run: a quiescence check that ends it only says so
  bool cart_irq_sources;  // the board has a unit that can raise the IRQ line
  bool sa1_board;         // an SA-1 board with its unit (the machine's cartridge stays for the run)
  QuiescenceSlot quiet[kQuiescenceSlots];
  // Epoch generations: the generation changes whenever the write or the
  // continuous-read epoch has moved since the last snapshot. Epochs only grow,
  // so a slot of an older generation can never match again; the filter counts,
  // per hash bucket, the slots of the current generation that may.
  u32 quiet_gen;
  u64 quiet_gen_write_epoch;
  u64 quiet_gen_continuous_epoch;
  bool quiet_exhaustive;  // epochs went back (a reset): compare every slot
  bool quiet_fast;        // a generation is open and the table is not searched whole
  // Step of the oldest slot of the current generation not yet in the filter.
  // A generation's checks are at consecutive steps (the step count starts
  // again only after progress, which moves an epoch), one slot each: the
  // slots since then are those of the steps from here to the last one.
  i32 quiet_unfiltered_from;
  // The generation in which a PC of each bucket was last stored: a PC whose
  // bucket holds another generation was not met in this one.
  u32 quiet_pc_gen[kQuietPcBuckets];
  u32 quiet_bucket_gen[kQuietBuckets];
  u16 quiet_bucket_count[kQuietBuckets];
  PollSlot poll[kPollSlots];
  u32 poll_next;
};
static_assert(std::is_trivially_destructible_v<BridgeRun>, "a run may be abandoned by longjmp");

static inline u32 run_pc24(const BridgeRun* run) { return (u32)run->core.k << 16 | run->core.pc; }
static inline bool run_is_quiescent(const BridgeRun* run) { return run->mode == kInterpModeQuiescent; }

// The frame driver's deadline is set and the CPU clock (with general-DMA time
// beyond a frame) has reached it plus `grace` master clocks.
//
// General-DMA time charged since the frame's deadline was first set. Unless
// the beam follows the CPU clock, that clock does not carry DMA time, so a
// guest that starts transfers without end would never reach the deadline on
// its clock alone. Beyond eight frames of such time in one frame (some
// 350 KB, more than any program moves at once) the deadline counts it.
inline constexpr u64 kDmaDebtLimit = 8ull * kSnesClocksPerFrame;
extern u64 s_deadline_dma_base;
// The frame's deadline is the start of the vblank line, and the NMI flag
// rises kSnesNmiDot later: a run ends after the instruction that looked at
// its interrupt lines (at `sample`) once the flag was up.
static inline bool bridge_frame_deadline_seen_at(const CpuState* cpu, u64 sample) {
  if (!s_lle_master_deadline) return false;
  u64 deadline = s_lle_master_deadline;
  if (sample >= deadline + kSnesNmiDot) return true;
  u64 dma = snes_general_dma_clocks() - s_deadline_dma_base;
  return dma > kDmaDebtLimit && cpu->master + dma >= deadline;
}
// The deadline rule above for a CPU clock of `master` (plus `grace`).
static inline bool bridge_frame_deadline_reached_at(u64 master, u64 grace) {
  if (!s_lle_master_deadline) return false;
  u64 deadline = s_lle_master_deadline + grace;
  if (master >= deadline) return true;
  u64 dma = snes_general_dma_clocks() - s_deadline_dma_base;
  return dma > kDmaDebtLimit && master + dma >= deadline;
}
static inline bool bridge_frame_deadline_reached(const CpuState* cpu, u64 grace) {
  return bridge_frame_deadline_reached_at(cpu->master, grace);
}
// The step cap of every run (VELMORA_INTERP_STEP_CAP, read once).
i32 bridge_step_cap();

// ---- Idle-loop detectors (interp_bridge_idle.cpp) -------------------------------------
void bridge_idle_read_switches();
void bridge_idle_clear_tables(BridgeRun* run);
// Each returns 1 when the run must exit with result 1 (state already written back).
// Filter of the PCs where the $D9 poll skip or the vertical-blank fast-forward
// may start: one bit per hash of the PC (a set bit may be shared), built by
// bridge_idle_read_switches. 16,384 bits for two dozen sites: a busy loop
// seldom has a PC that shares one and pays the exact test on every pass.
enum : u32 { kSkipSiteBitShift = 18, kSkipSiteWords = (1u << (32 - kSkipSiteBitShift)) / 64 };
extern u64 s_skip_site_bits[kSkipSiteWords];
static inline u32 bridge_skip_site_bit(u32 pc24) {
  return (u32)((pc24 & 0xFFFFFF) * 0x9E3779B1u) >> kSkipSiteBitShift;
}
// Every site lies in banks $C0-$CC (checked where the list is built): a PC
// outside them is no site whatever its filter bit.
inline constexpr u32 kSkipSiteLowest = 0xC00000, kSkipSiteHighest = 0xCCFFFF;
static inline bool bridge_idle_clock_skip_site(u32 pc24) {
  if ((pc24 & 0xFFFFFF) - kSkipSiteLowest > kSkipSiteHighest - kSkipSiteLowest) return false;
  u32 bit = bridge_skip_site_bit(pc24);
  return (s_skip_site_bits[bit >> 6] >> (bit & 63)) & 1;
}
// The 8 KB pages (as kBridgePageShift) that hold a site.
extern u64 s_skip_site_pages[kBridgePages / 64];
static inline bool bridge_idle_page_has_skip_site(u32 page_index) {
  return (s_skip_site_pages[page_index >> 6] >> (page_index & 63)) & 1;
}
// Exact test behind the filter: a PC that shares a filter bit with a site
// (the filter only narrows) is no site, and its machine stays behind.
bool bridge_idle_skip_site_listed(u32 pc24);
int bridge_idle_d9_skip(BridgeRun* run);
void bridge_idle_vblank_fast_forward(BridgeRun* run);

// The 23 register bytes with the byte after them (irq_wanted, in the same
// record) read along and cleared: whole words, no partial stores.
static_assert(offsetof(Interp816, irq_wanted) - offsetof(Interp816, a) == 23, "a quiescence snapshot reads 24 bytes");
static inline QuietRegs quiet_regs(const Interp816* c) {
  QuietRegs r;
  memcpy(&r, &c->a, sizeof r);
  r.w[2] &= std::endian::native == std::endian::little ? 0x00FFFFFFFFFFFFFFull : 0xFFFFFFFFFFFFFF00ull;
  return r;
}
// The same for a core whose lines are clear (interp816_lines_clear): the byte
// read along is 0 already.
static inline QuietRegs quiet_regs_lines_clear(const Interp816* c) {
  QuietRegs r;
  memcpy(&r, &c->a, sizeof r);
  return r;
}
// The PC's low byte: the PCs a generation meets lie close together.
static inline u32 quiet_pc_bucket(u32 pc24) { return pc24 & 0xFF; }
static_assert(kQuietPcBuckets == 256, "quiet_pc_bucket yields 8 bits");

// Stores a slot outside the filter; its bucket (hash) is set when it enters.
static inline void quiet_slot_store(QuiescenceSlot* slot, QuietRegs regs, u64 write_epoch, u64 continuous_epoch,
                                    i32 step, i32 repeat, u32 gen) {
  slot->regs = regs;
  slot->write_epoch = write_epoch;
  slot->continuous_epoch = continuous_epoch;
  // Step and repeat, then gen, bucket, filter mark and spare byte, as two words.
  struct {
    i32 step, repeat;
    u32 gen;
    u16 hash;
    u8 in_filter, spare;
  } tail = {step, repeat, gen, 0, 0, 0};
  static_assert(sizeof(tail) == 16 && offsetof(QuiescenceSlot, spare) - offsetof(QuiescenceSlot, step) == 15,
                "a slot's tail is copied whole");
  memcpy(&slot->step, &tail, sizeof tail);
}

int bridge_idle_quiescence_slow(BridgeRun* run);
// What a quiescence check that finds the state repeating does: the run stops
// where it stands (its state written back).
void bridge_idle_quiescent_stop(BridgeRun* run);
// The step at which a quiescent run that starts at a loop of two instructions
// (two states taken in turn, nothing else moving) finds itself quiescent.
int bridge_idle_two_state_loop_stop_step();
// The quiescence table. Most instructions either move an epoch (a write, a
// read of a continuous source) and so open a new generation, or run at a PC
// not met in the current one: no stored state can match then, and only their
// own state is stored. A possible match takes the search. pc24 is PB:PC and
// step the run's step (run->step is set for the search). Returns 1 when the
// run must exit with result 1.
//
// kLinesClear: the core's lines are clear and the table is not searched whole
// (quiet_fast), as inside the bare run's window. Epochs that went back (which
// make the table searched whole from then on) return 3 with nothing done: the
// step is left to the general rules.
template <bool kLinesClear = false>
[[gnu::always_inline]] static inline int bridge_idle_quiescence(BridgeRun* run, u32 pc24, i32 step) {
  const u64 write_epoch = g_interp_bridge_write_epoch, continuous_epoch = s_interp_continuous_read_epoch;
  const u64 gen_write_epoch = run->quiet_gen_write_epoch, gen_continuous_epoch = run->quiet_gen_continuous_epoch;
  u32 gen = run->quiet_gen;
  QuiescenceSlot* slot = &run->quiet[(u32)step % kQuiescenceSlots];
  u32* pc_gen = &run->quiet_pc_gen[quiet_pc_bucket(pc24)];
  if (!kLinesClear && !run->quiet_fast) return bridge_idle_quiescence_slow(run);
  if (write_epoch == gen_write_epoch && continuous_epoch == gen_continuous_epoch) {
    if (*pc_gen == gen) {
      run->step = step;
      return bridge_idle_quiescence_slow(run);
    }
    if (slot->in_filter && slot->gen == gen && run->quiet_bucket_gen[slot->hash] == gen)
      run->quiet_bucket_count[slot->hash]--;
  } else if (write_epoch >= gen_write_epoch && continuous_epoch >= gen_continuous_epoch) {
    gen = ++run->quiet_gen;
    run->quiet_gen_write_epoch = write_epoch;
    run->quiet_gen_continuous_epoch = continuous_epoch;
    run->quiet_unfiltered_from = step;
  } else {
    if (kLinesClear) return 3;
    run->step = step;
    return bridge_idle_quiescence_slow(run);
  }
  if (kLinesClear) quiet_slot_store(slot, quiet_regs_lines_clear(&run->core), write_epoch, continuous_epoch, step, 0, gen);
  else quiet_slot_store(slot, quiet_regs(&run->core), write_epoch, continuous_epoch, step, 0, gen);
  *pc_gen = gen;
  return 0;
}
int bridge_idle_poll_gate(BridgeRun* run);
// A plain run at the head of a short loop that polls $4212 (BIT or LDA of it,
// then a branch back to it): takes the passes whose reads would all see the
// value the loop waits on change at once, as their steps would, and leaves the
// run at the head of the first pass that may see it change.
void bridge_idle_register_poll(BridgeRun* run);
// The loop's branch back to its head: only a branch at PB:PC + 3 leads there.
static inline bool bridge_idle_poll_after_branch(const BridgeRun* run, u32 pc24) {
  return run->prev_pc == ((pc24 & 0xFF0000) | ((pc24 + 3) & 0xFFFF)) && (run->prev_op & 0x1F) == 0x10;
}
struct NmiPoll {
  u32 head, branch;  // PB:PC of the read and of the branch back
  u32 len;           // the read's length
  const u8* code;    // the read's bytes
  u8 op, br;         // the read's and the branch's opcodes
  u8 value, n, z;    // the byte read and the flags it leaves
  u32 reg;           // the register's 24-bit address
  u64 code_speed, read_delta, branch_delta;
  u8 read_cycles, branch_cycles;
  u64 flush_thresh;  // the APU flush threshold (bridge_bounce_flush_thresh)
  u64 bound;  // no pass may reach this clock: the frame's deadline or the flag's rise
};
// Fills *p for the loop at PB:PC when its passes may be taken at once: the
// shape, a quiet run with nothing looking at its steps, the flag down and no
// interrupt that could come (checked against the machine as it stands).
bool bridge_idle_nmi_poll_setup(const BridgeRun* run, NmiPoll* p);
// The next clock at which the machine has an event a pass's reads could meet
// (from its beam as it stands): an HDMA point, the vertical blank, the flag.
u64 bridge_idle_nmi_poll_next_event(const Snes* snes);
// One pass's read, then its branch, as their steps charge them and leave the
// run's record, with the machine left behind.
[[gnu::always_inline]] inline void bridge_idle_nmi_poll_charge(CpuState* cpu, u64 delta, u8 cycles,
                                                              u64 flush_thresh) {
  g_interp_bridge_steps++;
  cpu->master += delta;
  snes_refresh_charge_step();
  cpu->bus_master = cpu->master;
  cpu->cycles += cycles;
  s_apu_pending_master += delta;
  if (s_apu_pending_master >= flush_thresh) bridge_apu_flush_deferred(cpu);
}
extern u64 g_interp_bridge_poll_passes;  // interp_bridge_poll_passes_at_once
[[gnu::always_inline]] inline void bridge_idle_nmi_poll_read(BridgeRun* run, const NmiPoll& p) {
  Interp816* c = &run->core;
  g_interp_bridge_poll_passes++;
  s_interp_volatile_read_epoch++;
  g_main_cpu_cycles_estimate += 256;
  bridge_idle_nmi_poll_charge(run->cpu, p.read_delta, p.read_cycles, p.flush_thresh);
  c->a = (u16)((c->a & 0xFF00) | p.value);
  c->n = p.n;
  c->z = p.z;
  c->cycles = p.read_cycles;
  c->pc = (u16)p.branch;
  run->prev_pc = p.head;
  run->prev_op = p.op;
  run->expected_pc = p.branch;
  run->total++;
  run->step++;
}
[[gnu::always_inline]] inline void bridge_idle_nmi_poll_branch(BridgeRun* run, const NmiPoll& p) {
  bridge_idle_nmi_poll_charge(run->cpu, p.branch_delta, p.branch_cycles, p.flush_thresh);
  run->core.cycles = p.branch_cycles;
  run->core.pc = (u16)p.head;
  run->prev_pc = p.branch;
  run->prev_op = p.br;
  run->expected_pc = (p.head & 0xFF0000) | ((p.branch + 2) & 0xFFFF);
  run->total++;
  run->step++;
}
// What the last branch taken at once leaves on the bus and in the step's
// records.
inline void bridge_idle_nmi_poll_branch_traces(const NmiPoll& p) {
  g_cpu.open_bus = p.code[p.len + 1];
  *s_bridge_pages.bus_address = (p.head & 0xFF0000) | ((p.branch + 1) & 0xFFFF);
  s_interp_bus_master = 2 * p.code_speed;
  s_interp_bus_cycles = 2;
  s_interp_bus_last_speed = (u32)p.code_speed;
  g_interp_wlog_pc24 = p.branch;
  g_interp816_cur_pc = p.branch;
}
void bridge_cooperative_yield(CpuState* cpu, Interp816* core, u32 target, i32 mode, u8 site);
