// The interpreter bridge: runs guest 65816 code in a local Interp816 core on
// the shared CpuState, keeps the machine, the coprocessors and the APU in step
// with every instruction, stops at idle loops, waits, deadlines and yields, and
// hands called routines to their recompiled entries (bounces).
#pragma once
#include <cstdio>

#include "base/types.h"

struct CpuState;
struct Interp816;

// ---- Runs -------------------------------------------------------------------
// Results: kInterpRunExited, stopped at a regular exit; kInterpRunAbandoned,
// step cap or abandoned run; kInterpRunBounceStatus + n, a nested plain run
// abandoned because its bounced routine returned status n.
enum : int { kInterpRunAbandoned = 0, kInterpRunExited = 1, kInterpRunBounceStatus = 2 };
enum : i32 { kInterpModePlain = 0, kInterpModeQuiescent = -2 };

int interp_bridge_run(CpuState* cpu, u32 pc);
int interp_bridge_resume_task(CpuState* cpu, u32 pc, u16 exit_s, const u32* resume_list, int resume_count);
int interp_bridge_run_scheduler(CpuState* cpu, u32 pc, u32 yield_pc, u16 flag_addr);
int interp_bridge_run_loop(CpuState* cpu, u32 pc, u32 yield_pc, u16 flag_addr, u8 flag_value);
int interp_bridge_run_until_quiescent(CpuState* cpu, u32 pc);
int interp_bridge_run_interrupt(CpuState* cpu, u32 pc);
int interp_bridge_run_ex2(CpuState* cpu, u32 pc, u16 exit_s, u32* first_pc_out, u32* return_pc_out, i32 mode,
                          u16 yield_flag_addr, u8 yield_flag_value, i32 resume_task, const u32* resume_list,
                          i32 resume_count, i32 interrupt);

// Puts the bridge's run bookkeeping back to "no run active" (depths, owner
// record, scheduler yield parameters, bounce owner, APU-driving flag, any armed
// unwind). The frame watchdog calls it when it abandons a frame mid-run.
void interp_bridge_abandon_runs();
// Clears the bridge's run, clock and cache state for a machine powered on.
void interp_bridge_power_on();

// Instructions interpreted and bounces made.
extern u64 g_interp_bridge_steps;
extern u64 g_interp_bridge_bounces;
typedef void (*InterpBridgePcHook)(u32 pc24, u8 m, u8 x);
extern InterpBridgePcHook g_interp_bridge_pc_hook;
extern InterpBridgePcHook g_interp_bridge_bounce_hook;
// PB:PC of the instruction being interpreted (0 outside), for the write log.
extern u32 g_interp_wlog_pc24;
// Dump of the recent history, installed at start-up (write log's halt exit).
typedef void (*InterpRecentDumpHook)(int count, FILE* stream);
extern InterpRecentDumpHook g_interp_recent_dump_hook;

// Bounce flush threshold in master clocks (VELMORA_LLE_APU_FLUSH_THRESH, 1024).
u64 bridge_bounce_flush_thresh();

// ---- Bus hooks and state copies ----------------------------------------------
u8 bridge_bus_read(void* cpu, u32 addr24);
void bridge_bus_write(void* cpu, u32 addr24, u8 value);
bool bridge_bus_read_word(void* cpu, u32 addr_lo, u32 addr_hi, u16* out);
bool bridge_bus_write_word(void* cpu, u32 addr_lo, u32 addr_hi, u16 value, bool rmw);

void sync_cpu_to_interp(const CpuState* cpu, Interp816* core);
void sync_interp_to_cpu(const Interp816* core, CpuState* cpu);

void bridge_apu_flush(CpuState* cpu);

typedef void (*InterpPreOpcodeHook)(CpuState* cpu, u32 pc24);
u8 interp_bridge_add_pre_opcode_hook(u32 pc, InterpPreOpcodeHook fn);
void interp_bridge_set_pre_opcode_hook(u32 pc, InterpPreOpcodeHook fn);
void interp_bridge_pre_opcode_redirect(u32 pc);
int interp816_opcode_hook();

void interp_bridge_reset_dynamic_cache();
void ensure_interp_file_targets_loaded();
i32 rtl_aot_node_denied(u32 pc);
int interp_file_target_cmp(const void* a, const void* b);

// Progress epochs (saved in the rollback block, except the volatile one).
extern u64 g_interp_bridge_write_epoch;
u64 interp_bridge_volatile_read_epoch();
u64 interp_bridge_continuous_read_epoch();
u64 interp_bridge_dynamic_progress_epoch();
// Master clocks of guest time not yet handed to the APU.
u64 interp_bridge_apu_pending_master();
void interp_bridge_set_apu_pending_master(u64 clocks);

// ---- Scheduler state ----------------------------------------------------------
i32 interp_bridge_in_lle_scheduler();
u32 interp_bridge_lle_resume_pc();
void interp_bridge_set_lle_resume_pc(u32 pc);
void lle_resume_set(u32 pc, u8 site, u16 s);
u32 interp_bridge_lle_took_wai();
// How the CPU last looked at its interrupt lines: the master clock at which
// the last instruction of the last run did (in its last cycle; an interrupt
// raised later waits for the end of the next instruction), and whether the
// I flag masked the IRQ then.
struct InterruptSample {
  u64 clock;
  u8 irq_masked;  // 0 or 1, or kInterruptMaskAsCpu: the CPU's I flag as it stands
};
inline constexpr u8 kInterruptMaskAsCpu = 2;
InterruptSample interp_bridge_interrupt_sample();
// The CPU looks at its lines now, outside a run (waking from WAI).
void interp_bridge_set_interrupt_sample(u64 clock, u8 irq_masked);
u8 interp_bridge_lle_took_quiescent();
void interp_bridge_set_master_deadline(u64 master);
i32 interp_bridge_lle_master_deadline_reached(CpuState* cpu);
u32 interp_bridge_lle_yield_unwind(CpuState* cpu, u32 resume_pc);
i32 interp_bridge_has_direct_paired_bounce();
i32 interp_bridge_return_targets_owner(u16 s_after_return, u16 s_owner);
void interp_bridge_set_lle_bounce_exclusions(const u32* list, u64 n);
i32 interp_bridge_set_scheduler_aot_policy(i32 policy);
// Whether plain runs take the passes of a $4212 poll loop, and the frame
// driver's runs those of an NMI-flag ($4210) poll, at once where that leaves
// everything as their steps would (on by default); off, every pass is
// stepped, for checks that compare the two.
void interp_bridge_set_poll_skip(bool on);
// Passes of NMI-flag polls taken at once so far (the process's count).
u64 interp_bridge_poll_passes_at_once();

// Read-only views for the tier dispatch entries and diagnostics.
int interp_bridge_unwind_active();
int interp_bridge_wai_yield_pending();
i32 interp_bridge_depth();
i32 interp_bridge_sched_depth();
i32 interp_bridge_bounce_owner_depth();

// ---- Rings --------------------------------------------------------------------
enum InterpResumeSite : u8 {
  kResumeIrqPending = 0,
  kResumeDeadline,
  kResumeD9Irq,
  kResumeD9Deadline,
  kResumeQuiescent,
  kResumeStablePoll,
  kResumeJoypadWait,
  kResumeNestedHandoff,
  kResumeYieldFlag,
  kResumeWai,
  kResumeDeadlineUnwind,
  kResumeYieldUnwind,
  kResumeYieldPrimitive,
  kResumeStepCap,
  kResumeExternal,
  kResumeRollback,
  kResumeInterruptReturn,
};

enum InterpResumeKind : u8 {
  kResumeKindSet = 0,
  kResumeKindUnwindArm,
  kResumeKindUnwindConsume,
  kResumeKindRestore,
};

enum InterpEdgeKind : u8 {
  kEdgeBranch = 1,
  kEdgeJump,
  kEdgeCall,
  kEdgeReturn,
  kEdgeVector,
  kEdgeExternal,
  kEdgeAotCall,
  kEdgeEntry,
};

struct InterpResumeRow {
  u32 from;
  u32 to;
  u32 frame;
  u16 s;
  u8 site;
  u8 kind;
  u8 depth;
  u8 sched_depth;
};

struct InterpEdgeRow {
  u32 from;
  u32 to;
  u32 first_frame;
  u32 last_frame;
  u32 count;
  u16 s;
  u8 kind;
  u8 opcode;
};

struct InterpRecentStep {
  u32 pc24;
  u32 frame;
  u16 s;
  u8 opcode;
  u8 zero;
};

enum { kResumeRingSize = 1024, kEdgeRingSize = 16384, kRecentStepRingSize = 8192 };

const char* interp_bridge_resume_site_name(int i);
const char* interp_bridge_resume_kind_name(int i);
const char* interp_bridge_edge_kind_name(int i);
u64 interp_bridge_resume_total();
u32 interp_bridge_resume_capacity();
i32 interp_bridge_resume_get(u64 n, InterpResumeRow* out);
u64 interp_bridge_edge_total();
u32 interp_bridge_edge_capacity();
i32 interp_bridge_edge_get(u64 n, InterpEdgeRow* out);
// The recent-step ring fills only while a diagnostic switch of the bridge is
// on (among them the two that show it: VELMORA_TRAP_BADPB, VELMORA_WLOG_ADDR_HALT).
u64 interp_bridge_recent_total();
i32 interp_bridge_recent_get(u64 n, InterpRecentStep* out);
void interp_edge_note(u32 from, u32 to, u8 kind, u8 opcode, u16 s);

void interp_bridge_dump_resume_ring(int n, FILE* stream);
void interp_bridge_dump_recent_edges(int n, FILE* stream);
void interp_bridge_dump_recent_steps(int n, FILE* stream);
void interp_bridge_dump_recent(int n, FILE* stream);

// ---- Rollback block "SRBI" ------------------------------------------------------
// One entry of the dynamic-read cache as stored in the block.
struct InterpBridgeDynamicValue {
  u32 address;
  u8 value;
  u8 valid;
  u8 zero[2];
};

// The bridge's part of the rollback execution record; a little-endian image.
struct InterpBridgeRollbackState {
  u8 magic[4];  // "SRBI"
  u32 reserved;
  u64 apu_pending_master;
  u64 write_epoch;
  u64 continuous_read_epoch;
  u64 dynamic_progress_epoch;
  u64 bus_master;
  u32 bus_cycles;
  i32 bus_timing_active;
  u32 resume_pc24;
  u32 wai_yield;
  u64 master_deadline;
  InterpBridgeDynamicValue dynamic_values[64];
  // Where the last instruction looked at the interrupt lines. Records
  // written before it was kept hold zeros here (interrupt_sample_kept 0).
  u64 interrupt_sample_clock;
  u8 interrupt_sample_kept;
  u8 interrupt_sample_masked;
  u8 reserved2[6];
};
enum { kInterpBridgeRollbackSize = 600 };
static_assert(sizeof(InterpBridgeRollbackState) == kInterpBridgeRollbackSize, "SRBI block is 600 bytes");

u32 interp_bridge_rb_state_size();
void interp_bridge_rb_state_save(void* buffer);
void interp_bridge_rb_state_load(const void* block);
