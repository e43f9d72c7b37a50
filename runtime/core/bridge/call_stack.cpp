// Shadow call stack, tail-call context, abandoned dispatch sites, DRAM refresh
// and the frame watchdog of recompiled code.
#include "runtime/core/bridge/call_stack.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/env_switch.h"
#include "base/runtime_globals.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/bridge/interp_bridge.h"
#include "runtime/core/bridge/write_log.h"
#include "runtime/machine/snes.h"

const char* g_recomp_stack[kRecompStackMax];
u16 g_cpu_entry_s[kRecompStackMax];
u8 g_cpu_entry_return_frame[kRecompStackMax];
u8 g_cpu_entry_s_valid[kRecompStackMax];
u8 g_cpu_entry_tailcall[kRecompStackMax];
i32 g_recomp_stack_top;
const char* g_last_recomp_func = "(none)";

u16 g_tailcall_entry_s;
u8 g_tailcall_hrv;
u8 g_tailcall_context_valid;

u32 g_interrupt_context_depth;

UnresolvedAbandon g_unresolved_abandons[kUnresolvedAbandonMax];
u32 g_unresolved_abandon_count;
u64 g_unresolved_abandon_total;
u64 g_unresolved_abandon_overflow;

u64 g_refresh_charged_upto;
static u64 s_refresh_phase;
RefreshWindow g_refresh_window;

i64 g_frame_start_clock;
u8 g_watchdog_enabled;
u32 g_watchdog_tripped;
u32 g_watchdog_counter;
jmp_buf g_watchdog_jmp;
// Calls since frame start, shown by the trip message (the sampling counter has
// just been reset when it prints).
static u64 s_watchdog_frame_calls;

// Stack level whose routine opened the write-log scope, -1 when none.
static int s_wlog_scope_level = -1;

enum : u64 {
  kRefreshLineClocks = 1364,
  kRefreshClocksPerLine = kSnesRefreshClocks,
  kRefreshLineStart = kSnesRefreshDot,
  // 4097 lines: a clock jump this long is a skip, not guest time.
  kRefreshForgiveClocks = 4097 * kRefreshLineClocks,
};

static void stack_push(const char* name, bool interpreted) {
  if (g_recomp_stack_top >= kRecompStackMax) {
    if (env_switch_set("VELMORA_STACK_CAP_ABORT")) {
      fprintf(stderr, "\n[recomp-stack-cap] next=%s depth=%d\n", name ? name : "(null)",
              g_recomp_stack_top);
      RecompStackDump();
      fflush(stderr);
      abort();
    }
    g_last_recomp_func = name;
    return;
  }
  int level = g_recomp_stack_top++;
  g_recomp_stack[level] = name;

  if (s_wlog_scope_level < 0 && name && wlog_scope_available()) {
    static const char* prefix = nullptr;
    if (!prefix) {
      const char* env = env_switch_text("VELMORA_WLOG_FUNC_PREFIX");
      prefix = env ? env : "vram_payload_handler_M";
    }
    if (strncmp(name, prefix, strlen(prefix)) == 0) {
      s_wlog_scope_level = level;
      wlog_scope_enter(name);
    }
  }

  u8 hrv = g_cpu.host_return_valid;
  g_cpu_entry_return_frame[level] = (hrv == 2 || hrv == 3) ? hrv : 0;
  g_cpu_entry_s[level] = g_cpu.S;
  g_cpu_entry_s_valid[level] = interpreted ? 0 : 1;
  g_cpu_entry_tailcall[level] = 0;
  g_last_recomp_func = name;
}

void RecompStackPush(const char* name) { stack_push(name, false); }

void RecompStackPushInterpreter(const char* name) { stack_push(name, true); }

void RecompStackPop() {
  if (g_recomp_stack_top <= 0) {
    g_last_recomp_func = "(none)";
    return;
  }
  if (s_wlog_scope_level == g_recomp_stack_top - 1) {
    wlog_scope_exit();
    s_wlog_scope_level = -1;
  }
  g_recomp_stack_top--;
  g_last_recomp_func = g_recomp_stack_top > 0 ? g_recomp_stack[g_recomp_stack_top - 1] : "(none)";
}

void RecompStackPopYield() { RecompStackPop(); }

void cpu_tailcall_inherit_return_context(u16 entry_s, u8 hrv) {
  g_tailcall_entry_s = entry_s;
  g_tailcall_hrv = hrv;
  g_tailcall_context_valid = 1;
}

int cpu_take_tailcall_return_context(u16* entry_s_out, u8* frame_out) {
  int top = g_recomp_stack_top;
  bool has_level = top > 0 && top <= kRecompStackMax;
  if (!entry_s_out) {
    // Without an entry S the level can no longer match returns by its own S.
    if (has_level) g_cpu_entry_s_valid[top - 1] = 0;
    if (!g_tailcall_context_valid) return 0;
    if (frame_out) *frame_out = g_tailcall_hrv;
    g_tailcall_context_valid = 0;
    return 1;
  }
  if (!g_tailcall_context_valid) return 0;
  *entry_s_out = g_tailcall_entry_s;
  if (frame_out) *frame_out = g_tailcall_hrv;
  g_tailcall_context_valid = 0;
  if (has_level) g_cpu_entry_tailcall[top - 1] = 1;
  return 1;
}

void cpu_tailcall_context_save(CpuTailcallContext* out) {
  if (!out) return;
  out->valid = g_tailcall_context_valid;
  out->entry_s = g_tailcall_entry_s;
  out->hrv = g_tailcall_hrv;
}

void cpu_tailcall_context_restore(const CpuTailcallContext* in) {
  if (!in) return;
  g_tailcall_context_valid = in->valid;
  g_tailcall_entry_s = in->entry_s;
  g_tailcall_hrv = in->hrv;
}

void cpu_interrupt_context_enter() { g_interrupt_context_depth++; }

void cpu_interrupt_context_leave() {
  if (g_interrupt_context_depth) g_interrupt_context_depth--;
}

int cpu_interrupt_context_active() { return g_interrupt_context_depth != 0; }

u32 cpu_unresolved_abandon_balanced(CpuState* cpu, u32 site, u16 entry_s, u8 hrv) {
  if (hrv == 1) {
    static bool warned = false;
    if (!warned) {
      warned = true;
      fprintf(stderr,
              "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) \xE2\x80\x94 a "
              "host_return_valid setter still writes boolean 1; frame size unknown, restoring entry "
              "baseline only\n",
              site, cpu ? cpu->S : 0, entry_s);
    }
    hrv = 0;
  }
  g_unresolved_abandon_total++;
  UnresolvedAbandon* entry = nullptr;
  for (u32 i = 0; i < g_unresolved_abandon_count; i++) {
    if (g_unresolved_abandons[i].site == site) {
      entry = &g_unresolved_abandons[i];
      break;
    }
  }
  if (!entry) {
    if (g_unresolved_abandon_count >= kUnresolvedAbandonMax) {
      g_unresolved_abandon_overflow++;
    } else {
      entry = &g_unresolved_abandons[g_unresolved_abandon_count++];
      entry->site = site;
      entry->hits = 0;
      entry->first_frame = (i32)snes_frame_counter;
      fprintf(stderr,
              "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler side "
              "effects SKIPPED \xE2\x80\x94 authorize this dispatch)\n",
              site, (int)snes_frame_counter, entry_s, hrv);
    }
  }
  if (entry) {
    entry->hits++;
    entry->last_frame = (i32)snes_frame_counter;
    entry->last_hrv = hrv;
  }
  if (cpu) cpu->S = (u16)(entry_s + hrv);
  return 0;
}

// Result for a match at level L: 1 plus the levels L+2..T-1 not entered by tail call.
static int skip_count_from(int level, int top) {
  int skip = 1;
  for (int k = level + 2; k <= top - 1; k++)
    if (!g_cpu_entry_tailcall[k]) skip++;
  return skip;
}

// Name fragments of VELMORA_TRAP_ANCESTOR (each up to 63 characters, as many
// as the list holds) and the optional frame range.
struct AncestorTrap {
  std::vector<std::string> fragments;
  int frame_lo = 0, frame_hi = 0;
};

static const AncestorTrap& ancestor_trap() {
  static AncestorTrap trap;
  static bool loaded = false;
  if (loaded) return trap;
  loaded = true;
  const char* list = env_switch_value("VELMORA_TRAP_ANCESTOR");
  const char* frames = env_switch_value("VELMORA_TRAP_ANCESTOR_FRAMES");
  if (frames && sscanf(frames, "%d-%d", &trap.frame_lo, &trap.frame_hi) != 2)
    trap.frame_lo = trap.frame_hi = 0;
  if (!list) return trap;
  for (const char* p = list;;) {
    const char* comma = strchr(p, ',');
    size_t n = comma ? (size_t)(comma - p) : strlen(p);
    trap.fragments.emplace_back(p, n > 63 ? 63 : n);
    if (!comma) break;
    p = comma + 1;
  }
  return trap;
}

static bool ancestor_trap_matches() {
  const AncestorTrap& trap = ancestor_trap();
  if (trap.fragments.empty() || g_recomp_stack_top <= 0) return false;
  if (trap.frame_lo || trap.frame_hi) {
    int f = (int)snes_frame_counter;
    if (f < trap.frame_lo || f > trap.frame_hi) return false;
  }
  for (int l = 0; l < g_recomp_stack_top && l < kRecompStackMax; l++) {
    const char* name = g_recomp_stack[l];
    if (!name) continue;
    for (const std::string& fragment : trap.fragments)
      if (!fragment.empty() && strstr(name, fragment.c_str())) return true;
  }
  return false;
}

int cpu_resolve_ancestor_skip(u16 ret_s) {
  int top = g_recomp_stack_top;
  int result = -1;
  if (top >= 2 && top <= kRecompStackMax) {
    for (int l = top - 2; l >= 0; l--) {
      if (g_cpu_entry_s_valid[l] && g_cpu_entry_s[l] == ret_s) {
        result = skip_count_from(l, top);
        break;
      }
    }
  }
  if (ancestor_trap_matches()) {
    fprintf(stderr, "[trap-anc] f%d ret_s=$%04X top=%d -> skip=%d\n", (int)snes_frame_counter, ret_s,
            top, result);
    recomp_dump_frame_array(stderr, ret_s);
  }
  return result;
}

int cpu_resolve_post_return_skip(u16 s) {
  int top = g_recomp_stack_top;
  if (top < 2 || top > kRecompStackMax) return -1;
  for (int l = top - 2; l >= 0; l--) {
    if (g_cpu_entry_s_valid[l] && (u16)(g_cpu_entry_s[l] + g_cpu_entry_return_frame[l]) == s)
      return skip_count_from(l, top);
  }
  return -1;
}

void recomp_dump_frame_array(FILE* out, u16 match_s) {
  int top = g_recomp_stack_top;
  if (top > kRecompStackMax) top = kRecompStackMax;
  for (int l = top - 1; l >= 0; l--) {
    fprintf(out, "    [%2d] entry_s=$%04X hrv=%u %s%s%s%s\n", l, g_cpu_entry_s[l],
            g_cpu_entry_return_frame[l], g_recomp_stack[l] ? g_recomp_stack[l] : "?",
            g_cpu_entry_tailcall[l] ? " (tail)" : "", l == top - 1 ? "   <- innermost" : "",
            (match_s && match_s == g_cpu_entry_s[l]) ? "   <== MATCH" : "");
  }
  fflush(out);
}

void RecompStackDump() {
  int top = g_recomp_stack_top;
  if (top > kRecompStackMax) top = kRecompStackMax;
  fprintf(stderr, "Recomp call stack (%d deep):\n", g_recomp_stack_top);
  for (int i = 0; i < top; i++) {
    const char* name = g_recomp_stack[top - 1 - i];
    fprintf(stderr, "  [%d] %s\n", i, name ? name : "(null)");
  }
}

void CpuUnresolvedAbandonDumpJson(FILE* out) {
  fprintf(out,
          "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n"
          "    \"overflowed_hits\": %llu,\n    \"sites\": [",
          (unsigned long long)g_unresolved_abandon_total, (int)g_unresolved_abandon_count,
          (unsigned long long)g_unresolved_abandon_overflow);
  for (u32 i = 0; i < g_unresolved_abandon_count; i++) {
    const UnresolvedAbandon& e = g_unresolved_abandons[i];
    fprintf(out,
            "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, \"last_frame\": %d, "
            "\"last_hrv\": %u}",
            i ? "," : "", e.site, (unsigned long long)e.hits, e.first_frame, e.last_frame, e.last_hrv);
  }
  fprintf(out, "\n    ]\n  },\n");
}

void RecompStackBalDumpStderr() { fprintf(stderr, "=== stack-balance auditor: disabled ===\n"); }

void RecompStackBalDumpJson(FILE* out) {
  fprintf(out, "  \"stack_balance\": [],\n");
  fprintf(out, "  \"stack_balance_disabled\": true,\n");
}

int recomp_snap_lookup() { return 0; }

// The refresh falls at a fixed point of every line: the phase of the clock
// `at` is its distance past that point on the machine's beam.
static u64 refresh_phase_on_beam(const Snes* snes, u64 at) {
  const i64 line = (i64)kRefreshLineClocks;
  i64 pos = (i64)snes->hPos + (i64)(at - snes->masterClock) - (i64)kRefreshLineStart;
  // Almost always within a line of the point: a step back or forth, no division.
  if (pos >= line) pos -= line;
  else if (pos < 0) pos += line;
  if (pos >= 0 && pos < line) return (u64)pos;
  pos %= line;
  return (u64)(pos < 0 ? pos + line : pos);
}

// The phase the quick path left behind, made real before anything reads it.
static void refresh_phase_settle() {
  if (!g_refresh_window.quick) return;
  g_refresh_window.quick = 0;
  s_refresh_phase = g_refresh_charged_upto - g_refresh_window.zero;
}

// The refresh points of the window's beam are those of the machine's beam
// now: it has moved on by as many clocks as its clock (or whole lines more or
// fewer), so its dot less its clock stands where it stood, a line apart.
static inline bool refresh_points_stand(const RefreshWindow& w, const Snes* snes) {
  i64 moved = (i64)(snes->masterClock - w.master) - ((i64)snes->hPos - (i64)w.hpos);
  return moved % (i64)kRefreshLineClocks == 0;
}

void snes_refresh_charge() {
  u64 now = g_cpu.master;
  RefreshWindow& w = g_refresh_window;
  const Snes* snes = g_snes;
  if (w.snes == snes && snes && g_refresh_charged_upto != 0 && g_refresh_charged_upto <= now && now < w.next &&
      refresh_points_stand(w, snes)) {
    // Short of the next refresh point: what the full charge below would do
    // here, the window kept with the beam as it reads now.
    w.master = snes->masterClock;
    w.hpos = snes->hPos;
    g_refresh_charged_upto = now;
    w.quick = 1;
    return;
  }
  refresh_phase_settle();
  if (g_refresh_charged_upto == 0 || g_refresh_charged_upto > now) {
    g_refresh_charged_upto = now;
    g_refresh_window.snes = nullptr;
    return;
  }
  if (g_snes) s_refresh_phase = refresh_phase_on_beam(g_snes, g_refresh_charged_upto);
  s_refresh_phase += now - g_refresh_charged_upto;
  if (s_refresh_phase >= kRefreshForgiveClocks) {
    s_refresh_phase = 0;
  } else if (s_refresh_phase >= kRefreshLineClocks) {
    // The refreshes take beam time too and can carry it past further
    // refresh points (a long DMA): each one moves the phase on by a line
    // less its own length.
    u64 lines = (s_refresh_phase - kRefreshLineClocks) / (kRefreshLineClocks - kRefreshClocksPerLine) + 1;
    s_refresh_phase -= lines * (kRefreshLineClocks - kRefreshClocksPerLine);
    now += lines * kRefreshClocksPerLine;
    g_cpu.master = now;
  }
  g_refresh_charged_upto = now;
  w.snes = g_snes;
  if (g_snes) {
    w.master = g_snes->masterClock;
    w.hpos = g_snes->hPos;
    w.zero = now - refresh_phase_on_beam(g_snes, now);
    w.next = w.zero + kRefreshLineClocks;
  }
}

void snes_refresh_exempt() {
  refresh_phase_settle();
  g_refresh_window.snes = nullptr;
  g_refresh_charged_upto = g_cpu.master;
}

void snes_refresh_state_get(u64* phase, u64* upto) {
  refresh_phase_settle();
  if (phase) *phase = s_refresh_phase;
  if (upto) *upto = g_refresh_charged_upto;
}

void snes_refresh_state_set(u64 phase, u64 upto) {
  g_refresh_window.quick = 0;
  g_refresh_window.snes = nullptr;
  s_refresh_phase = phase;
  g_refresh_charged_upto = upto;
}

i64 watchdog_process_clock_ms() { return (i64)((double)clock() * 1000.0 / CLOCKS_PER_SEC); }

i64 WatchdogFrameStart() {
  g_frame_start_clock = watchdog_process_clock_ms();
  g_watchdog_enabled = 1;
  g_watchdog_tripped = 0;
  g_watchdog_counter = 0;
  s_watchdog_frame_calls = 0;
  g_recomp_stack_top = 0;
  if (s_wlog_scope_level >= 0) {
    wlog_scope_exit();
    s_wlog_scope_level = -1;
  }
  g_tailcall_context_valid = 0;
  g_interrupt_context_depth = 0;
  // A frame cut short by the watchdog leaves bridge runs that never returned.
  interp_bridge_abandon_runs();
  return g_frame_start_clock;
}

void WatchdogCheck() {
  snes_refresh_charge();
  s_watchdog_frame_calls++;
  if (snes_frame_counter == 0 || !g_watchdog_enabled) return;
  if (g_watchdog_counter++ < 9999) return;
  g_watchdog_counter = 0;
  i64 now = watchdog_process_clock_ms();
  double seconds = (double)(now - g_frame_start_clock) / 1000.0;
  if (seconds <= 5.0) return;

  fprintf(stderr,
          "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: %d\nCall "
          "stack (most recent first):\n",
          (int)snes_frame_counter, seconds, g_ram[0x100], (int)s_watchdog_frame_calls);
  int top = g_recomp_stack_top > kRecompStackMax ? kRecompStackMax : g_recomp_stack_top;
  if (top <= 0) {
    fprintf(stderr, "  (empty \xE2\x80\x94 last was %s)\n", g_last_recomp_func ? g_last_recomp_func : "?");
  } else {
    for (int i = 0; i < top; i++) {
      const char* name = g_recomp_stack[top - 1 - i];
      fprintf(stderr, "  [%d] %s\n", i, name ? name : "(null)");
    }
  }
  fprintf(stderr, "\n");
  RecompStackBalDumpStderr();
  fflush(stderr);
  g_watchdog_enabled = 0;
  g_watchdog_tripped = 1;
  // The jump skips the epilogues of every bridge run and recompiled routine in
  // between; put their shared state back before leaving them behind.
  interp_bridge_abandon_runs();
  longjmp(g_watchdog_jmp, 1);
}
