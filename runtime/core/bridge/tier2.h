// Tier-2 dispatch and coverage capture. Recompiled code calls the tier
// dispatch entries where it cannot continue in recompiled code (an indirect
// target without an entry, a routine in work RAM, an unmapped bank); each runs
// the target in the interpreter bridge and files a discovery row. With capture
// on, the rows, the work-RAM routines and the interpreted-instruction costs go
// to a JSON-lines journal and a JSON manifest that the code generator reads to
// recompile what was missing.
#pragma once
#include <cstdio>

#include "base/types.h"

struct CpuState;

enum Tier2SiteKind : u8 {
  kTier2IndirectDispatch = 0,
  kTier2IndirectGoto = 1,
  kTier2BankMiss = 2,
  kTier2CallGap = 3,
  kTier2GotoGap = 4,
};

enum Tier2HitClass : int {
  kTier2HitBail = 0,
  kTier2HitCompleted = 1,
  kTier2HitObserved = 2,
  kTier2HitYielded = 3,
};

enum : u32 {
  kTier2IndexSlots = 0x20000,
  kTier2MaxRows = 65536,
  kTier2MaxRamRoutines = 64,
  kTier2RamSnapshotBytes = 512,
  kTier2CostSlots = 0x20000,
};

// One discovery row per (site, target, entry flags, site kind).
struct Tier2Row {
  u32 site;
  u32 target;
  u8 entry_flags;  // bit 0 X, bit 1 M, bit 2 E
  u8 site_kind;
  u64 completed_hits;
  u64 observed_hits;
  u64 yielded_hits;
  u64 pending_hits;
  u64 bail_hits;
  u64 sequence;
  u32 journal_flags;  // bit 0 discovery journaled, bit 1 + c hit class c journaled
  const char* fallback_reason;  // static text from the entry probe
  i32 first_frame;
  i32 last_frame;
};
static_assert(sizeof(Tier2Row) == 88, "discovery row layout");

// A routine met in banks $7E-$7F, per (target, entry flags).
struct Tier2RamRoutine {
  u32 target;
  u32 first_site;
  u8 entry_flags;
  u8 changed;
  u16 likely_len;  // 0 = unknown
  u32 hash;        // FNV-1a of the 512 bytes when first seen
  u64 hits;
  i32 first_frame;
  u8 bytes[kTier2RamSnapshotBytes];
};

extern Tier2Row* g_tier2_cov;
extern u32 g_tier2_cov_count;
extern u32 g_tier2_cov_capacity;
extern u64 g_tier2_cov_overflow;
extern i32* g_tier2_lookup;
extern Tier2RamRoutine g_ram_routines[kTier2MaxRamRoutines];
extern u32 g_ram_routine_count;
extern u64 g_ram_routine_overflow;
extern u64 g_tier2_journal_failures;
// Capture is on (read through tier2_capture_enabled, which evaluates the setting first).
extern u8 g_tier2_capture_active;

// ---- Discovery ------------------------------------------------------------------
// Row index of the key, -1 while capture is off or when no row can be made.
// Mode -1 counts a pending hit.
i32 tier2_discover(u32 site, u32 target, u8 entry_flags, u8 site_kind, int mode);
void tier2_record(u32 site, u32 target, u8 entry_flags, u8 site_kind, int hit_class);
u32 interp_tier_hit_count();
i32 interp_tier2_stats(u32* rows, u64* completed, u64* bails);
void tier2_journal_row(i32 row);
u32 tier2_fnv1a(const u8* data, u32 size);
// Frees the rows and the index and zeroes the row, work-RAM and tier counters.
void tier2_rows_reset();

// ---- Dispatch entries (results are statuses of the recompiled-code call protocol)
u32 interp_tier_dispatch(CpuState* cpu, u32 pc);
u32 interp_tier_dispatch_interrupt(CpuState* cpu, u32 pc);
u32 interp_tier_dispatch_tail_ex(CpuState* cpu, u32 target, u32 site, u16 entry_s, u8 frame_size, u8 kind);
u32 interp_tier_dispatch_tail(CpuState* cpu, u32 target, u32 site, u16 entry_s, u8 frame_size);
u32 interp_tier_dispatch_balanced(CpuState* cpu, u32 target, u32 site, u16 entry_s, u8 frame_size, u8 kind);
u32 interp_tier_dispatch_popped_return(CpuState* cpu, u32 target, u32 site, u16 s);
u32 interp_tier_dispatch_rewritten_return(CpuState* cpu, u32 target, u32 site);
u32 interp_tier_run_call_frame(CpuState* cpu, u32 target, u32 site, u8 return_bytes, int* return_pc_out);
u32 interp_tier_run_call(CpuState* cpu, u32 target, u32 site);
u32 interp_tier_dispatch_bank_miss(CpuState* cpu, u32 site, u16 entry_s, u8 frame_size);

// ---- Capture setting ------------------------------------------------------------
void tier2_capture_set_default_enabled(bool on);
bool tier2_capture_default_enabled();
// expose: the coverage mod is offered; config/launch: -1 none, else 0/1.
void tier2_capture_configure(int expose, int config_override, int launch_override);
void tier2_capture_set_selection(bool selected);
u8 tier2_capture_enabled();
u8 tier2_capture_exposed();
const char* tier2_capture_setting_source();

// ---- Identity ---------------------------------------------------------------------
void tier2_capture_set_identity(const char* rom_sha256, const char* module_id, const char* program_digest,
                                const char* mapper);
void tier2_capture_set_build_digest(const char* digest);
int tier2_capture_has_identity();

// ---- Hooks ------------------------------------------------------------------------
typedef void (*Tier2CheckpointHook)();
typedef const char* (*Tier2EntryProbe)(u32 target, u8 entry_flags);
void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook hook);
void tier2_capture_set_entry_probe(Tier2EntryProbe probe);
// Fallback reason for a new row: the probe's answer, else "exact_entry_unavailable".
const char* tier2_capture_entry_reason(u32 target, u8 entry_flags);

// ---- Files --------------------------------------------------------------------------
const char* tier2_capture_manifest_path(const char* title);
const char* tier2_capture_journal_path(const char* title);
FILE* tier2_capture_journal(const char* title);
void tier2_capture_flush();
void tier2_capture_close();
int tier2_capture_replace(const char* from, const char* to);
void tier2_capture_write_header(FILE* stream, const char* title, int discovery);
u64 tier2_capture_next_sequence();
int tier2_capture_journal_failed();
u64 tier2_capture_dropped_costs();

// ---- Costs --------------------------------------------------------------------------
// processor 0 = S-CPU, 1 = SA-1.
void tier2_capture_instruction(u32 pc24, u8 mx, u8 e, u32 cycles);
void tier2_capture_cpu_instruction(u8 processor, u32 pc24, u8 mx, u8 e, u32 cycles);
void tier2_capture_write_costs(FILE* stream);
int tier2_capture_write_cost_checkpoint(const char* title);

// ---- Discoveries and checkpoints ---------------------------------------------------
int tier2_capture_append_discovery(const char* title, u32 site, u32 target, const char* entry_mode,
                                   const char* site_kind, int outcome, int frame);
void tier2_emit_discoveries(FILE* stream, const char* indent);
void tier2_emit_row(FILE* stream, const Tier2Row& row);
const char* tier2_site_kind_name(u8 kind);
void Tier2CoverageWriteManifest(const char* path, const char* title);
void Tier2CoverageWriteDefaultManifest(const char* title);
void Tier2CoverageTick();
void Tier2CoverageReset();
void Tier2CoverageDumpJson(FILE* stream);

// Returns every capture input, the identity, the paths and the counters to the
// state of a fresh process, for tests.
void tier2_capture_reset_for_test();
