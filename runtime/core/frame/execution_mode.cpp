/*
 * Settles one execution policy and answers questions about it from file-level statics. The first
 * velmora_execution_mode call starts from the caller's default, lets the environment override it,
 * prints a report and caches the result, which the other functions leave alone until the test
 * reset. The predicates work on the mode passed in, not on the cached one. Optimisations have to
 * be registered before that first call to appear in its report.
 */
#include "runtime/core/frame/execution_mode.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "base/env_switch.h"

namespace {
constexpr u32 kMaxListed = 32;

int s_mode;
u8 s_resolved;
const char* s_source;
// Holds the callers' pointers, not copies, so a registered name must stay valid until the report
// is printed.
const char* s_optimizations[kMaxListed];
u32 s_optimization_count;
u32 s_fallbacks;

}  // namespace

int execution_mode_parse(const char* name) {
  static const struct {
    const char* name;
    int mode;
  } kNames[] = {{"off", 0}, {"on", 1}, {"force", 2}, {"verify", 3}, {"auto", 4}, {"lle", 0}, {"hle", 1}};
  if (!name) return -1;
  for (const auto& n : kNames)
    if (strcasecmp(name, n.name) == 0) return n.mode;
  return -1;
}

const char* velmora_execution_mode_name(int mode) {
  switch (mode) {
    case 1: return "on";
    case 2: return "force";
    case 3: return "verify";
    case 4: return "auto";
    default: return "off";
  }
}

bool velmora_execution_optimized_allowed(int mode) { return mode != 0; }
// Verify (3) passes this test and the one above: optimised code may run, but the floor's result is
// the one published.
bool velmora_execution_publishes_floor(int mode) { return mode == 0 || mode == 3; }
bool velmora_execution_fallback_is_failure(int mode) { return mode == 2; }

int velmora_execution_mode(int build_default) {
  if (s_resolved) return s_mode;
  s_mode = build_default;
  s_source = "build default";
  if (const char* v = env_switch_text("VELMORA_EXECUTION_MODE")) {
    int m = execution_mode_parse(v);
    if (m >= 0) {
      s_mode = m;
      s_source = "VELMORA_EXECUTION_MODE";
    } else {
      fprintf(stderr, "[execution_mode] ignoring VELMORA_EXECUTION_MODE='%s' (expected off|on|force|verify|auto)\n", v);
    }
  }
  // Checked last, so it beats VELMORA_EXECUTION_MODE. Only the first character counts: "0" leaves
  // the mode alone, while "1" or "no" forces mode 0.
  if (const char* v = env_switch_text("VELMORA_FORCE_FLOOR"); v && v[0] != '0') {
    s_mode = 0;
    s_source = "VELMORA_FORCE_FLOOR";
  }
  fprintf(stderr,
          "[execution_mode] policy=%s (default %s, from %s) \xE2\x80\x94 optimized=%s publishes=%s registered=%u\n",
          velmora_execution_mode_name(s_mode), velmora_execution_mode_name(build_default), s_source,
          velmora_execution_optimized_allowed(s_mode) ? "allowed" : "blocked",
          velmora_execution_publishes_floor(s_mode) ? "floor" : "optimized", s_optimization_count);
  if (s_optimization_count) {
    // The count can pass the array's size: with 40 registered, the line above reports 40 but only
    // the first 32 names are listed.
    u32 listed = s_optimization_count < kMaxListed ? s_optimization_count : kMaxListed;
    for (u32 i = 0; i < listed; i++) fprintf(stderr, "[execution_mode]   optimization[%u]=%s\n", i, s_optimizations[i]);
  } else {
    fprintf(stderr,
            "[execution_mode] no optimized replacements are registered in this build \xE2\x80\x94 every policy runs "
            "the faithful floor.\n");
  }
  s_resolved = 1;
  return s_mode;
}

const char* execution_mode_source() { return s_resolved ? s_source : nullptr; }

void velmora_execution_register_optimization(const char* name) {
  if (!name || !*name) return;
  if (s_optimization_count < kMaxListed) s_optimizations[s_optimization_count] = name;
  s_optimization_count++;
  fprintf(stderr, "[execution_mode] registered optimization: %s\n", name);
}

u32 velmora_execution_optimization_count() { return s_optimization_count; }

u32 velmora_execution_note_fallback(const char* what) {
  u32 total = ++s_fallbacks;
  // Limits log noise: totals 1 to 8 are printed, then 256, 512 and so on.
  if (total <= 8 || total % 256 == 0)
    fprintf(stderr, "[execution_mode] FALLBACK to floor: %s (total %u)\n", what ? what : "(unnamed)", total);
  return total;
}

u32 velmora_execution_fallback_count() { return s_fallbacks; }

void execution_mode_reset_for_test() {
  s_mode = 0;
  s_resolved = 0;
  s_source = nullptr;
  // Zeroing the count is enough, as stale name pointers beyond it are not read.
  s_optimization_count = 0;
  s_fallbacks = 0;
}
