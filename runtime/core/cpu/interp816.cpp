// 65816 interpreter core: life cycle, save block, the per-step logic
// (interrupts, WAI, STP, fetch), the process-wide counters and the optional
// profiles. The instructions themselves are in interp816_ops.cpp.
#include "runtime/core/cpu/interp816.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/env_switch.h"
#include "base/saveload.h"
#include "runtime/core/cpu/interp816_internal.h"
#include "runtime/core/cpu/interp816_step.h"

u32 g_interp816_cur_pc;
u64 g_interp816_opcodes_run;
u64 g_interp816_insns;
u64 g_interp816_cycles;
u64 g_interp_page_cycles[65536];
u64 g_interp_page_insns[65536];

// Phase sampling: which code the interpreter spends its steps in.
static u32 s_pc_sample_skip;
static u32 s_pc_buckets[4096];
static u32 s_pc24[4096];
static u32 s_pc_bucket_total;

// Opcode timing histogram (one step in 64 is timed).
static u32 s_oh_sample;
static u32 s_oh_count[256];
static u32 s_oh_tot[256];

// The profiles' switches, both read on the first step: phase sampling
// (VELMORA_PHASE_MS) and the opcode timing histogram (VELMORA_INTERP_OPCODE_HIST).
static int s_phase_ms = -1;
static int s_oh_on = -1;

int g_interp816_profile_gate = 1;

static void read_profile_switches() {
  s_phase_ms = env_switch_set("VELMORA_PHASE_MS") ? 1 : 0;
  s_oh_on = env_switch_on("VELMORA_INTERP_OPCODE_HIST") ? 1 : 0;
  g_interp816_profile_gate = s_phase_ms || s_oh_on;
}

[[gnu::noinline]] static void profile_step(const Interp816* c) {
  if (s_phase_ms < 0) read_profile_switches();
  if (s_phase_ms && (s_pc_sample_skip++ & 7) == 0) {
    u32 pc24 = (u32)c->k << 16 | c->pc;
    u32 bucket = (u32)(pc24 * 0x9E3779B1u) >> 20;
    s_pc_buckets[bucket]++;
    s_pc24[bucket] = pc24;
    s_pc_bucket_total++;
  }
}
static double s_scale = -1.0;

Interp816* interp816_init(void* user, Interp816Read8 read8, Interp816Write8 write8) {
  Interp816* core = static_cast<Interp816*>(calloc(1, sizeof(Interp816)));
  if (!core) return nullptr;
  core->user = user;
  core->read8 = read8;
  core->write8 = write8;
  core->brk_hook_enabled = 1;
  return core;
}

void interp816_free(Interp816* core) { free(core); }

void interp816_reset(Interp816* c) {
  c->a = c->x = c->y = 0;
  c->sp = 0x0100;
  c->pc = c->read8(c->user, 0x00FFFC) | (c->read8(c->user, 0x00FFFD) << 8);
  c->dp = 0;
  c->k = c->db = 0;
  c->c = c->z = c->v = c->n = 0;
  c->i = 1;
  c->d = 0;
  c->xf = c->mf = 1;
  c->e = 1;
  c->irq_wanted = c->nmi_wanted = c->waiting = c->stopped = 0;
  c->cycles = 0;
}

void interp816_set_brk_hook_enabled(Interp816* core, int on) {
  if (core) core->brk_hook_enabled = on ? 1 : 0;
}

void interp816_saveload(Interp816* c, SaveLoadInfo* sli) {
  u8 b[kInterp816SaveBytes];
  const u16 words[6] = {c->a, c->x, c->y, c->sp, c->pc, c->dp};
  for (int w = 0; w < 6; w++) {
    b[w * 2] = words[w] & 0xFF;
    b[w * 2 + 1] = words[w] >> 8;
  }
  const u8 bytes[16] = {c->k, c->db, c->c, c->z, c->v, c->n, c->i, c->d,
                        c->xf, c->mf, c->e, c->irq_wanted, c->nmi_wanted,
                        c->waiting, c->stopped, c->brk_hook_enabled};
  memcpy(b + 12, bytes, 16);
  saveload_bytes(sli, b, sizeof(b));
  // The stream copied into b when loading and out of it when saving; writing
  // the block back is a no-op in the second case.
  u16* wdst[6] = {&c->a, &c->x, &c->y, &c->sp, &c->pc, &c->dp};
  for (int w = 0; w < 6; w++) *wdst[w] = b[w * 2] | (b[w * 2 + 1] << 8);
  u8* bdst[16] = {&c->k, &c->db, &c->c, &c->z, &c->v, &c->n, &c->i, &c->d,
                  &c->xf, &c->mf, &c->e, &c->irq_wanted, &c->nmi_wanted,
                  &c->waiting, &c->stopped, &c->brk_hook_enabled};
  for (int i = 0; i < 16; i++) *bdst[i] = b[12 + i];
}

u64 velmora_host_now_ns() {
  // The steady clock already counts in a fixed tick; the scale turns it into ns.
  using clock = std::chrono::steady_clock;
  if (s_scale < 0) s_scale = 1e9 * clock::period::num / clock::period::den;
  if (s_scale <= 0) return 0;
  return static_cast<u64>(static_cast<double>(clock::now().time_since_epoch().count()) * s_scale);
}

// Interrupt entry. Native mode pushes the program bank; emulation mode pushes
// only PC and P, keeps S in page 1 on every push and takes the emulation
// vectors, so that RTI in the same mode finds the frame it expects.
void interp816_take_interrupt(Interp816* c, bool nmi) {
  if (!c->e) interp816_push8(c, c->k);
  interp816_push8(c, c->pc >> 8);
  interp816_push8(c, c->pc & 0xFF);
  interp816_push8(c, interp816_getFlags(c) & (c->e ? 0xEF : 0xFF));
  c->cycles += 1;
  c->i = 1;
  c->d = 0;
  c->k = 0;
  u32 vec = c->e ? (nmi ? 0xFFFA : 0xFFFE) : (nmi ? 0xFFEA : 0xFFEE);
  c->pc = interp816_readWord(c, vec, vec + 1);
}

// What every step counts before it looks at the interrupt lines.
[[gnu::always_inline]] static inline void step_begin(Interp816* c) {
  c->cycles = 0;
  g_interp816_opcodes_run++;
  if (g_interp816_profile_gate) profile_step(c);
}

// The instruction whose opcode was just fetched from PB:PC.
[[gnu::always_inline]] static inline u8 step_execute(Interp816* c, u8 opcode) {
  interp816_step_enter(c, opcode);
  if (g_interp816_profile_gate && s_oh_on && (s_oh_sample++ & 63) == 0) {
    u64 t0 = velmora_host_now_ns();
    interp816_doOpcode(c, opcode);
    u64 dt = velmora_host_now_ns() - t0;
    s_oh_count[opcode]++;
    u64 tot = s_oh_tot[opcode] + dt;
    s_oh_tot[opcode] = tot > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)tot;
  } else {
    interp816_doOpcode(c, opcode);
  }
  interp816_step_count(c);
  return c->cycles;
}

u8 interp816_runOpcode(Interp816* c) {
  step_begin(c);
  if (!interp816_lines_clear(c)) {
    if (c->stopped) return 1;
    if (c->nmi_wanted) {
      c->waiting = 0;
      c->nmi_wanted = 0;
      c->cycles = 7;
      interp816_take_interrupt(c, true);
      return c->cycles;
    }
    if (c->waiting) {
      if (c->irq_wanted != 1) return 1;
      c->waiting = 0;
    }
    if (c->i == 0 && c->irq_wanted == 1) {
      c->irq_wanted = 0;
      c->cycles = 7;
      interp816_take_interrupt(c, false);
      return c->cycles;
    }
  }
  return step_execute(c, c->read8(c->user, (u32)c->k << 16 | c->pc));
}

u8 interp816_runFetched_profiled(Interp816* c, u8 opcode) {
  step_begin(c);
  return step_execute(c, opcode);
}

u64 interp816_insns_total() { return g_interp816_insns; }
u64 interp816_cycles_total() { return g_interp816_cycles; }
u64 interp816_page_cycles(u32 page) { return page > 0xFFFF ? 0 : g_interp_page_cycles[page]; }
u64 interp816_page_insns(u32 page) { return page > 0xFFFF ? 0 : g_interp_page_insns[page]; }
u32 interp816_page_count() { return 65536; }

void interp816_perf_dump() {
  static u16 order[4096];
  for (int i = 0; i < 4096; i++) order[i] = (u16)i;
  std::stable_sort(order, order + 4096, [](u16 a, u16 b) { return s_pc_buckets[a] > s_pc_buckets[b]; });
  fprintf(stderr, "[phase] top interp PCs (sampled %u):\n", s_pc_bucket_total);
  for (int i = 0; i < 16; i++) {
    u32 n = s_pc_buckets[order[i]];
    if (n == 0) break;
    double pct = s_pc_bucket_total ? n * 100.0 / s_pc_bucket_total : 0.0;
    fprintf(stderr, "  $%06X  %u (%.1f%%)\n", s_pc24[order[i]], n, pct);
  }
  memset(s_pc_buckets, 0, sizeof(s_pc_buckets));
  memset(s_pc24, 0, sizeof(s_pc24));
  s_pc_bucket_total = 0;
}

void interp816_opcode_hist_dump() {
  u8 order[256];
  for (int i = 0; i < 256; i++) order[i] = (u8)i;
  std::stable_sort(order, order + 256, [](u8 a, u8 b) { return s_oh_tot[a] > s_oh_tot[b]; });
  u64 samples = 0, total = 0;
  for (int i = 0; i < 256; i++) {
    samples += s_oh_count[i];
    total += s_oh_tot[i];
  }
  fprintf(stderr, "[opcode_hist] samples=%d totalhost_ns=%llu\n", (int)samples, (unsigned long long)total);
  for (int i = 0; i < 24; i++) {
    u8 op = order[i];
    u32 cnt = s_oh_count[op];
    if (cnt == 0) break;
    u32 tot = s_oh_tot[op];
    fprintf(stderr, "  op=%02X cnt=%u tot_ns=%u avg=%llu (%.1f%%)\n", op, cnt, tot,
            (unsigned long long)(tot / cnt), tot * 100.0 / (double)(total ? total : 1));
  }
  memset(s_oh_count, 0, sizeof(s_oh_count));
  memset(s_oh_tot, 0, sizeof(s_oh_tot));
}
