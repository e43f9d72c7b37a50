// Tier-2 coverage capture: when it is on, where it writes, the capture
// identity, the interpreted-instruction cost table, and the journal lines and
// manifest checkpoints it writes.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "base/env_switch.h"
#include "base/hash.h"
#include "base/runtime_globals.h"
#include "platform/fs.h"
#include "runtime/core/frame/frame.h"
#include "runtime/core/bridge/tier2.h"

// Decides whether capture is on, names the output files, and turns discovery rows and
// interpreted-instruction costs into JSON. evaluate_setting folds the setting inputs into
// g_tier2_capture_active; setup_paths then fixes the capture id and both paths the first time one
// is needed. Journal lines are appended as events arrive and may wait in a buffer until a flush,
// while a manifest is rewritten whole from the tables in memory. Both take their numbers from one
// sequence counter. Tier2CoverageTick drives the periodic flush and checkpoint, and a new identity
// closes the journal and makes the next use choose new paths.
u64 g_tier2_journal_failures;
u8 g_tier2_capture_active;

namespace {
// Setting inputs and result.
u8 s_default_enabled;
u8 s_selection;
i32 s_config = -1;
i32 s_launch = -1;
u8 s_exposed;
const char* s_source = "default";
// Zero until evaluate_setting has run once; the getters evaluate on demand while it is zero.
u8 s_initialized;

// Identity.
char s_rom[65];
char s_module[128] = "main";
char s_program[65];
char s_mapper[32] = "unknown";
char s_build[65];
char s_executable_digest[65];

// Paths and files.
char s_capture_id[160];
// Empty after paths_fail, which the writers take as having nowhere to write.
char s_manifest[1024];
char s_journal_path[1024];
FILE* s_journal;
// Cleared to make the next setup_paths call choose a new capture id and new paths.
u8 s_paths_ready;
u8 s_paths_disabled;  // capture was off when the paths were set up
u8 s_preserve_explicit;  // the explicit manifest could not be archived
u8 s_close_registered;
// Nonzero keeps tier2_capture_journal from handing out the file until setup_paths next chooses
// paths.
i32 s_journal_failed;
// Part of the capture id, so that two setups within the same second of one process still get
// different ids.
u32 s_path_setups;
// Shared by rows, journal lines and manifests, so their order relative to each other can be read
// from the numbers.
u64 s_sequence;

// One slot of an open-addressed table keyed by processor, address, M/X flags and E flag. Slots are
// not freed singly, so the first unused slot on a probe path proves that the key is not stored
// further along.
struct CostSlot {
  u32 target;
  u8 mx;
  u8 e;
  u8 used;
  u8 processor;
  u64 instructions;
  u64 cycles;
};
// Allocated on the first counted instruction: 0x20000 slots of 24 bytes, 3 MiB. Null means nothing
// has been counted for this identity.
CostSlot* s_costs;
// Samples lost because the table could not be allocated or 32 probes found no place.
u64 s_dropped_costs;

Tier2CheckpointHook s_checkpoint_hook;
Tier2EntryProbe s_entry_probe;

// Both times are whole seconds from time(); 0 means not started.
i64 s_checkpoint_time;
i64 s_last_flush_time;


// Length of the valid UTF-8 sequence at p (1-4), or 0 when the bytes there
// are not one.
size_t utf8_sequence_length(const unsigned char* p) {
  // 0xC0 and 0xC1 could only start overlong forms and lead bytes above 0xF4 would pass U+10FFFF,
  // so they get length 0, as does a stray continuation byte.
  unsigned char c = p[0];
  size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
  // The terminating zero is not a continuation byte, so a sequence cut off by the end of the
  // string is refused here before anything past the terminator is read.
  for (size_t i = 1; i < n; i++)
    if ((p[i] & 0xC0) != 0x80) return 0;
  // After 0xE0 a second byte below 0xA0 is an overlong form, and after 0xED one above 0x9F encodes
  // a surrogate.
  if (n == 3 && ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F))) return 0;
  // After 0xF0 a second byte below 0x90 is an overlong form, and after 0xF4 one above 0x8F lies
  // beyond U+10FFFF.
  if (n == 4 && ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F))) return 0;
  return n;
}

// Backslash, double quote, control bytes and bytes that are not UTF-8 become
// '_' so that the text can stand inside a JSON string as it is. A sequence
// that does not fit whole is dropped.
void sanitize_into(char* out, size_t cap, const char* in) {
  // cap must be at least 1, since the terminator is written even for null or empty input. With cap
  // 65, up to 64 bytes of text are kept.
  size_t o = 0;
  const unsigned char* p = (const unsigned char*)(in ? in : "");
  while (*p) {
    size_t n = utf8_sequence_length(p);
    // An invalid byte has length 0 and is replaced alone, so decoding resumes at the very next
    // byte.
    if (n <= 1) {
      if (o + 1 >= cap) break;
      unsigned char c = *p++;
      out[o++] = (n == 0 || c == '\\' || c == '"' || c < 0x20) ? '_' : (char)c;
      continue;
    }
    if (o + n >= cap) break;
    for (size_t i = 0; i < n; i++) out[o++] = (char)*p++;
  }
  out[o] = 0;
}

// Title for file names: letters, digits and '-' kept, anything else '_'.
void capture_title_of(const char* title, char* out, size_t cap) {
  const char* t = title ? title : "unknown";
  size_t n = 0;
  for (; t[n] && n + 1 < cap; n++) {
    unsigned char c = (unsigned char)t[n];
    // isalnum follows the locale, so the c < 0x80 test keeps non-ASCII letters out of file names.
    // The title "Ab 3-x" becomes "Ab_3-x".
    out[n] = (isalnum(c) && c < 0x80) || c == '-' ? (char)c : '_';
  }
  out[n] = 0;
}

// Returns whether the text was recognised and leaves *out alone otherwise. The text must already
// be in lower case.
bool parse_bool_text(const char* lower, int* out) {
  static const char* kOn[] = {"1", "true", "on", "yes"};
  static const char* kOff[] = {"0", "false", "off", "no"};
  for (const char* s : kOn)
    if (!strcmp(lower, s)) return *out = 1, true;
  for (const char* s : kOff)
    if (!strcmp(lower, s)) return *out = 0, true;
  return false;
}

// Later inputs win: mod selection or default, then config, then the environment, then launch. With
// config 0, a journal path but no boolean in the environment and no launch override, capture ends
// up on with the source "journal environment"; a launch value of 0 would turn it off again.
void evaluate_setting() {
  int on;
  if (s_config >= 0) {
    on = s_config != 0;
    s_source = "config";
  } else {
    on = s_selection || s_default_enabled;
    s_source = s_selection ? "mod" : "default";
  }
  bool decided = false;
  const char* env = env_switch_text("VELMORA_TIER2_CAPTURE");
  if (!env) env = env_switch_text("VELMORA_TIER2");
  // Seven characters and the terminator fill lower exactly; longer text is passed over without a
  // message.
  if (env && strlen(env) <= 7) {
    char lower[8];
    size_t i = 0;
    for (; env[i]; i++) lower[i] = (char)tolower((unsigned char)env[i]);
    lower[i] = 0;
    int v;
    if (parse_bool_text(lower, &v)) {
      on = v;
      s_source = "environment";
      decided = true;
    } else {
      fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", lower);
    }
  }
  // A valid boolean settles the matter, even when it says off. An unrecognised one does not, so a
  // journal path can still turn capture on after it.
  if (!decided) {
    const char* j = env_switch_text("VELMORA_TIER2_JOURNAL");
    if (j && strcmp(j, "0") != 0) {
      on = 1;
      s_source = "journal environment";
    }
  }
  if (s_launch >= 0) {
    on = s_launch != 0;
    s_source = "launch";
  }
  // Going from on to off, the hook has to run while g_tier2_capture_active is still 1, because the
  // manifest writers return at once when capture is off.
  if (g_tier2_capture_active && !on) {
    if (s_checkpoint_hook) s_checkpoint_hook();
    if (s_journal && fflush(s_journal) != 0) {
      fprintf(stderr, "[coverage] journal flush failed\n");
      s_journal_failed = 1;
    }
  }
  // Paths chosen while capture was off had no directories made and no executable digest computed,
  // so they are set up again.
  if (on && s_paths_ready && s_paths_disabled) s_paths_ready = 0;
  g_tier2_capture_active = (u8)on;
  s_initialized = 1;
}

// Fills s_executable_digest with 64 hex digits. On a failure, or for a file that is empty or over
// 256 MiB, it stays empty and the next path setup with capture on tries again.
void compute_executable_digest() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = 0;
  FILE* f = fopen(exe, "rb");
  if (!f) return;
  u8* data = nullptr;
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size >= 1 && size <= 256L * 1024 * 1024 && fseek(f, 0, SEEK_SET) == 0) {
    data = (u8*)malloc((size_t)size);
    if (data && fread(data, 1, (size_t)size, f) == (size_t)size) {
      u8 digest[32];
      sha256_compute(data, (size_t)size, digest);
      // Each call writes two digits and a terminator that the next call overwrites; the last
      // terminator lands at index 64 of the 65-byte buffer.
      for (int i = 0; i < 32; i++) snprintf(s_executable_digest + 2 * i, 3, "%02x", digest[i]);
    }
  }
  free(data);
  fclose(f);
}

// The empty paths and the failure flag stop both outputs. s_paths_ready stays 1, so the attempt is
// not repeated on each call.
void paths_fail() {
  s_manifest[0] = 0;
  s_journal_path[0] = 0;
  s_journal_failed = 1;
  fprintf(stderr, "[coverage] cannot create capture directory/path\n");
}

void setup_paths() {
  if (s_paths_ready) return;
  if (!s_initialized) evaluate_setting();
  // Set before the work, so a failure below holds for this setup and is reported once.
  s_paths_ready = 1;
  s_paths_disabled = !g_tier2_capture_active;
  if (g_tier2_capture_active && !s_executable_digest[0]) compute_executable_digest();
  s_journal_failed = 0;
  char title[80];
  capture_title_of(rtl_game_title(), title, sizeof title);
  s_path_setups++;
  // Title, Unix time, process id and setup count, for example "Ab_3-x_1000_p42_s1".
  snprintf(s_capture_id, sizeof s_capture_id, "%s_%lld_p%ld_s%u", title, (long long)time(nullptr), (long)getpid(),
           s_path_setups);

  int n;
  if (const char* m = env_switch_text("VELMORA_TIER2_MANIFEST")) {
    // An earlier export still sits at the explicit path, so this capture goes to a name extended
    // with its own id, and the flag is used up.
    if (s_preserve_explicit) {
      n = snprintf(s_manifest, sizeof s_manifest, "%s.%s.json", m, s_capture_id);
      s_preserve_explicit = 0;
    } else {
      n = snprintf(s_manifest, sizeof s_manifest, "%s", m);
    }
    // snprintf returns the length it wanted to write, so a value of at least the buffer size means
    // the path was cut.
    if (n < 0 || (size_t)n >= sizeof s_manifest) return paths_fail();
  } else {
    char dir[1024];
    if (const char* d = env_switch_text("VELMORA_COVERAGE_DIR")) {
      n = snprintf(dir, sizeof dir, "%s", d);
    } else {
      const char* base = env_switch_text("LOCALAPPDATA");
      n = snprintf(dir, sizeof dir, "%s/velmora-coverage", base ? base : ".");
    }
    if (n < 0 || (size_t)n >= sizeof dir) return paths_fail();
    char sub[1024];
    n = snprintf(sub, sizeof sub, "%s/%s", dir, title);
    if (n < 0 || (size_t)n >= sizeof sub) return paths_fail();
    // With capture off the paths are only worked out; nothing is created on disk.
    if (g_tier2_capture_active && (!platform_mkdirs(dir) || !platform_mkdirs(sub))) return paths_fail();
    n = snprintf(s_manifest, sizeof s_manifest, "%s/%s.json", sub, s_capture_id);
    if (n < 0 || (size_t)n >= sizeof s_manifest) return paths_fail();
  }
  const char* j = env_switch_text("VELMORA_TIER2_JOURNAL");
  if (j && strcmp(j, "0") != 0) {
    n = snprintf(s_journal_path, sizeof s_journal_path, "%s", j);
    if (n < 0 || (size_t)n >= sizeof s_journal_path) return paths_fail();
  } else {
    // The journal goes beside the manifest: "x.json" gives "x.jsonl", and a name without that
    // suffix just gets ".jsonl" added. The stem limit of 1016 leaves room for those 6 characters
    // and the terminator in 1024 bytes.
    size_t len = strlen(s_manifest);
    if (len >= 5 && !strcmp(s_manifest + len - 5, ".json")) len -= 5;
    if (len > 1016) return paths_fail();
    snprintf(s_journal_path, sizeof s_journal_path, "%.*s.jsonl", (int)len, s_manifest);
  }
  fprintf(stderr, "[coverage] %s (%s); export: %s\n", g_tier2_capture_active ? "enabled" : "disabled", s_source,
          s_manifest);
}

// fclose writes out the lines still buffered, so its result is the last chance to notice a write
// error. Clearing the pointer makes a second call do nothing.
void close_journal() {
  if (!s_journal) return;
  if (fclose(s_journal) != 0) {
    fprintf(stderr, "[coverage] journal close failed\n");
    s_journal_failed = 1;
  }
  s_journal = nullptr;
}

// Bit 1 is M and bit 0 is X, so flags 7 gives "M1X1". Bit 2 is masked off here and reported
// separately as emulation.
const char* entry_mx_name(u8 flags) {
  static const char* kNames[] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  return kNames[flags & 3];
}
}  // namespace

// ---- Setting --------------------------------------------------------------------------

void tier2_capture_set_default_enabled(bool on) {
  s_default_enabled = on;
  evaluate_setting();
}
bool tier2_capture_default_enabled() { return s_default_enabled; }

// A negative override means none and a positive one counts as 1. The setting is evaluated at once,
// so this call can switch capture off and run the checkpoint hook.
void tier2_capture_configure(int expose, int config_override, int launch_override) {
  s_exposed = expose != 0;
  s_config = config_override < 0 ? -1 : (config_override != 0);
  s_launch = launch_override < 0 ? -1 : (launch_override != 0);
  evaluate_setting();
}

void tier2_capture_set_selection(bool selected) {
  s_selection = selected;
  evaluate_setting();
}

u8 tier2_capture_enabled() {
  if (!s_initialized) evaluate_setting();
  return g_tier2_capture_active;
}
u8 tier2_capture_exposed() { return s_exposed; }
const char* tier2_capture_setting_source() {
  if (!s_initialized) evaluate_setting();
  return s_source;
}

void tier2_capture_set_checkpoint_hook(Tier2CheckpointHook hook) { s_checkpoint_hook = hook; }
void tier2_capture_set_entry_probe(Tier2EntryProbe probe) { s_entry_probe = probe; }
const char* tier2_capture_entry_reason(u32 target, u8 flags) {
  const char* r = s_entry_probe ? s_entry_probe(target, flags) : nullptr;
  return r ? r : "exact_entry_unavailable";
}

// ---- Identity -------------------------------------------------------------------------

void tier2_capture_set_identity(const char* rom, const char* module, const char* program, const char* mapper) {
  // Closed first, since the open stream belongs to the old identity's path.
  close_journal();
  const char* explicit_manifest = env_switch_text("VELMORA_TIER2_MANIFEST");
  // Default names differ by capture id, but an explicit path would be written again by the new
  // identity. A file there is therefore renamed aside under the old capture id, which must still
  // be in place at this point.
  if (explicit_manifest && s_rom[0] && s_paths_ready && s_manifest[0] && platform_file_exists(s_manifest)) {
    char archived[1200];
    snprintf(archived, sizeof archived, "%s.%s.previous.json", s_manifest, s_capture_id);
    if (rename(s_manifest, archived) != 0) {
      fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", strerror(errno));
      // Makes the next setup_paths pick a different name, so the old file stays where it is.
      s_preserve_explicit = 1;
    }
  }
  s_paths_ready = 0;
  // The costs were counted for the old identity and must not reach the new manifest. Discovery
  // rows are not dropped here; Tier2CoverageReset does that.
  free(s_costs);
  s_costs = nullptr;
  s_dropped_costs = 0;
  sanitize_into(s_rom, sizeof s_rom, rom);
  sanitize_into(s_module, sizeof s_module, module && *module ? module : "main");
  sanitize_into(s_program, sizeof s_program, program);
  sanitize_into(s_mapper, sizeof s_mapper, mapper);
}

void tier2_capture_set_build_digest(const char* digest) { sanitize_into(s_build, sizeof s_build, digest); }
int tier2_capture_has_identity() { return s_rom[0] != 0; }

// ---- Files ----------------------------------------------------------------------------

const char* tier2_capture_manifest_path(const char*) {
  // The title argument is unused; the name comes from rtl_game_title() at setup. The result points
  // to a static buffer whose text changes with a later setup.
  setup_paths();
  return s_manifest;
}

const char* tier2_capture_journal_path(const char*) {
  setup_paths();
  return s_journal_path;
}

// Opens the file on demand. Null means capture is off, the paths failed or an earlier journal
// error was seen. The stream stays owned here, so callers must not close it.
FILE* tier2_capture_journal(const char*) {
  if (!tier2_capture_enabled()) return nullptr;
  setup_paths();
  if (s_journal_failed || !s_journal_path[0]) return nullptr;
  if (s_journal) return s_journal;
  // Append mode keeps the lines already present in an explicitly named journal.
  s_journal = fopen(s_journal_path, "a");
  if (!s_journal) {
    fprintf(stderr, "[coverage] cannot open journal: %s\n", s_journal_path);
    s_journal_failed = 1;
    return nullptr;
  }
  // setvbuf has to come before any other operation on the stream.
  setvbuf(s_journal, nullptr, _IOFBF, 64 * 1024);
  // The journal can be closed and reopened many times, but the exit handler must be registered
  // once.
  if (!s_close_registered) {
    s_close_registered = 1;
    atexit(tier2_capture_close);
  }
  return s_journal;
}

void tier2_capture_flush() {
  if (s_journal && fflush(s_journal) != 0) {
    fprintf(stderr, "[coverage] journal flush failed\n");
    s_journal_failed = 1;
  }
}

void tier2_capture_close() { close_journal(); }

int tier2_capture_replace(const char* from, const char* to) { return platform_replace_file(from, to) ? 1 : 0; }

// Leaves the JSON object open after a comma, so the caller must add at least one member and the
// closing brace. The sequence is only printed here; callers advance it first.
void tier2_capture_write_header(FILE* f, const char* title, int discovery) {
  setup_paths();
  char t[128];
  sanitize_into(t, sizeof t, title ? title : "unknown");
  fprintf(f,
          "{\"schema\":\"velmora tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\",\"sequence\":%llu,"
          "\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\",\"build_digest\":\"%s\","
          "\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
          discovery ? "discovery" : "coverage", s_capture_id, t, (unsigned long long)s_sequence, s_rom, s_module,
          s_program, s_executable_digest, s_build, s_mapper);
}

u64 tier2_capture_next_sequence() { return ++s_sequence; }
int tier2_capture_journal_failed() { return s_journal_failed; }
u64 tier2_capture_dropped_costs() { return s_dropped_costs; }

// ---- Rows in JSON -------------------------------------------------------------------

const char* tier2_site_kind_name(u8 kind) {
  switch (kind) {
    case kTier2IndirectGoto: return "indirect_goto";
    case kTier2BankMiss: return "bank_miss";
    case kTier2CallGap: return "call_gap";
    case kTier2GotoGap: return "goto_gap";
    default: return "indirect_dispatch";
  }
}

// Writes a bare object without comma or newline, so the same text serves as part of a journal line
// and as an array element.
void tier2_emit_row(FILE* f, const Tier2Row& r) {
  char reason[128];
  sanitize_into(reason, sizeof reason, r.fallback_reason ? r.fallback_reason : "exact_entry_unavailable");
  fprintf(f,
          "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,\"site_kind\":\"%s\","
          "\"fallback_reason\":\"%s\",\"observed_hits\":%llu,\"completed_hits\":%llu,\"yielded_hits\":%llu,"
          "\"pending_hits\":%llu,\"bail_hits\":%llu,\"sequence\":%llu,\"first_frame\":%d,\"last_frame\":%d}",
          r.site, r.target, entry_mx_name(r.entry_flags), (unsigned)((r.entry_flags >> 2) & 1),
          tier2_site_kind_name(r.site_kind), reason, (unsigned long long)r.observed_hits,
          (unsigned long long)r.completed_hits, (unsigned long long)r.yielded_hits, (unsigned long long)r.pending_hits,
          (unsigned long long)r.bail_hits, (unsigned long long)r.sequence, r.first_frame, r.last_frame);
}

// A failure only adds to the counter; the row stays in memory and still reaches the manifest.
void tier2_journal_row(i32 row) {
  if (row < 0 || (u32)row >= g_tier2_cov_count) return;
  const char* title = rtl_game_title();
  FILE* f = tier2_capture_journal(title);
  if (!f) {
    g_tier2_journal_failures++;
    return;
  }
  tier2_capture_write_header(f, title, 1);
  fputs("\"row\":", f);
  tier2_emit_row(f, g_tier2_cov[row]);
  fputs("}\n", f);
  // The error flag of a stream is sticky, so after one failed write the later rows on this stream
  // count as failures too.
  if (ferror(f)) g_tier2_journal_failures++;
}

int tier2_capture_append_discovery(const char* title, u32 site, u32 target, const char* entry_mode,
                                   const char* site_kind, int outcome, int frame) {
  // Capture being off counts as success, since no line was wanted; 0 means that one was wanted and
  // could not be written.
  if (!tier2_capture_enabled()) return 1;
  FILE* f = tier2_capture_journal(title);
  if (!f) return 0;
  tier2_capture_next_sequence();
  char mode[16], kind[32];
  sanitize_into(mode, sizeof mode, entry_mode);
  sanitize_into(kind, sizeof kind, site_kind);
  tier2_capture_write_header(f, title, 1);
  // Exactly one of the three counters becomes 1: observed for a positive outcome, bail for zero,
  // pending for a negative one.
  fprintf(f,
          "\"row\":{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"site_kind\":\"%s\","
          "\"observed_hits\":%d,\"bail_hits\":%d,\"pending_hits\":%d,\"first_frame\":%d,\"last_frame\":%d}}\n",
          site & 0xFFFFFF, target & 0xFFFFFF, mode, kind, outcome > 0, outcome == 0, outcome < 0, frame, frame);
  return ferror(f) ? 0 : 1;
}

void tier2_emit_discoveries(FILE* f, const char* indent) {
  for (u32 i = 0; i < g_tier2_cov_count; i++) {
    // The comma goes before each element but the first, so the array has no trailing comma.
    fprintf(f, "%s\n%s", i ? "," : "", indent);
    tier2_emit_row(f, g_tier2_cov[i]);
  }
}

// ---- Costs ----------------------------------------------------------------------------

void tier2_capture_instruction(u32 pc24, u8 mx, u8 e, u32 cycles) {
  tier2_capture_cpu_instruction(0, pc24, mx, e, cycles);
}

void tier2_capture_cpu_instruction(u8 processor, u32 pc, u8 mx, u8 e, u32 cycles) {
  if (!tier2_capture_enabled()) return;
  if (!s_costs) {
    s_costs = (CostSlot*)calloc(kTier2CostSlots, sizeof(CostSlot));
    // The pointer stays null, so the next instruction tries the allocation again.
    if (!s_costs) {
      s_dropped_costs++;
      return;
    }
  }
  pc &= 0xFFFFFF;
  // Only a starting point; the loop compares the full key. The product may wrap at 32 bits without
  // harm because the slot count is a power of two. Address $008000 with mx 3 and e 0 on processor
  // 0 starts at 32768 + 51, slot 32819.
  u32 slot = (pc * 96689u + mx * 17u + processor * 97u + e) % kTier2CostSlots;
  // The limit of 32 bounds the work per instruction. In a crowded stretch a new key is dropped
  // even if slots are free elsewhere.
  for (int probe = 0; probe < 32; probe++, slot = (slot + 1) % kTier2CostSlots) {
    CostSlot& c = s_costs[slot];
    if (!c.used) {
      c.used = 1;
      c.target = pc;
      c.mx = mx;
      c.e = e;
      c.processor = processor;
    } else if (c.target != pc || c.mx != mx || c.e != e || c.processor != processor) {
      continue;
    }
    c.instructions++;
    c.cycles += cycles;
    return;
  }
  s_dropped_costs++;
}

// Counts are running totals that writing does not clear, so a later manifest can replace an
// earlier one. The text ends with a comma, so the caller must add another member.
void tier2_capture_write_costs(FILE* f) {
  fprintf(f, "\"dropped_cost_samples\":%llu,\"costs\":[", (unsigned long long)s_dropped_costs);
  bool first = true;
  if (s_costs)
    for (u32 i = 0; i < kTier2CostSlots; i++) {
      const CostSlot& c = s_costs[i];
      if (!c.used) continue;
      fprintf(f,
              "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\",\"target_pc24\":\"0x%06X\","
              "\"entry_mx\":\"M%uX%u\",\"emulation\":%u,\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
              first ? "" : ",", c.processor ? "sa1" : "snes_cpu", c.target, (unsigned)((c.mx >> 1) & 1),
              (unsigned)(c.mx & 1), (unsigned)c.e, (unsigned long long)c.instructions, (unsigned long long)c.cycles);
      first = false;
    }
  fputs("],", f);
}

// Writes a temporary file beside `path` with body(), then puts it in place
// of `path` (platform_atomic_commit: only this write's own file is put
// there). False on any failure; the previous file stays.
template <typename Body>
static bool write_checkpoint(const char* path, Body body) {
  // Created afresh, so that nothing planted at the name is written through.
  PlatformAtomicFile temp;
  if (!platform_atomic_open(&temp, path)) {
    if (temp.refused)
      fprintf(stderr, "[coverage] cannot write checkpoint: %s: %s\n", path, temp.refused);
    else
      fprintf(stderr, "[coverage] cannot write checkpoint: %s.tmp\n", path);
    return false;
  }
  body(temp.file);
  return platform_atomic_commit(&temp);
}

// Writes to the same path as the default manifest, so either kind replaces the other;
// capture_scope marks this one as holding no rows.
int tier2_capture_write_cost_checkpoint(const char* title) {
  if (!tier2_capture_enabled()) return 1;
  setup_paths();
  if (!s_manifest[0]) return 0;
  bool ok = write_checkpoint(s_manifest, [&](FILE* f) {
    // Advanced inside the body, so a file that could not be opened uses up no number.
    tier2_capture_next_sequence();
    tier2_capture_write_header(f, title, 0);
    tier2_capture_write_costs(f);
    fputs("\"capture_scope\":\"instruction_costs_only\",\"discoveries\":[],\"checkpoint_complete\":true}\n", f);
  });
  if (!ok) {
    s_journal_failed++;
    return 0;
  }
  return 1;
}

void Tier2CoverageWriteManifest(const char* path, const char* title) {
  if (!tier2_capture_enabled() || !path || !*path) return;
  bool ok = write_checkpoint(path, [&](FILE* f) {
    tier2_capture_next_sequence();
    tier2_capture_write_header(f, title, 0);
    // The failure figure adds the rows that missed the journal to the journal's own failure state.
    fprintf(f,
            "\"total_tier_hits\":%ld,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,\"journal_write_failures\":%llu,"
            "\"discoveries\":[",
            (long)interp_tier_hit_count(), (int)g_tier2_cov_count, (unsigned long long)g_tier2_cov_overflow,
            (unsigned long long)(g_tier2_journal_failures + (u64)s_journal_failed));
    tier2_emit_discoveries(f, "  ");
    fprintf(f, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[", (unsigned long long)g_ram_routine_overflow);
    for (u32 i = 0; i < g_ram_routine_count; i++) {
      const Tier2RamRoutine& r = g_ram_routines[i];
      // Length 0 means unknown: the full 512-byte snapshot is written with "terminated" false. A
      // known length is capped so that the byte loop stays inside r.bytes.
      u32 len = r.likely_len ? (u32)r.likely_len : (u32)kTier2RamSnapshotBytes;
      if (len > kTier2RamSnapshotBytes) len = kTier2RamSnapshotBytes;
      fprintf(f, "%s\n  ", i ? "," : "");
      fprintf(f,
              "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\",\"hits\":%llu,"
              "\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
              "\"nondeterministic\":%s,\"bytes\":\"",
              r.target, len, r.likely_len ? "true" : "false", r.hash, (unsigned long long)r.hits, r.first_frame,
              r.first_site, entry_mx_name(r.entry_flags), (unsigned)((r.entry_flags >> 2) & 1),
              r.changed ? "true" : "false");
      for (u32 b = 0; b < len; b++) fprintf(f, "%02X", r.bytes[b]);
      fputs("\"}", f);
    }
    fputs("],", f);
    tier2_capture_write_costs(f);
    // Written as the last member, so a reader can tell a whole manifest from a cut one.
    fputs("\"checkpoint_complete\":true}\n", f);
  });
  if (!ok) fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", path);
  tier2_capture_flush();
}

// Without a ROM digest nothing is written, since the header could not say which program the data
// belongs to.
void Tier2CoverageWriteDefaultManifest(const char* title) {
  if (!tier2_capture_enabled() || !tier2_capture_has_identity()) return;
  setup_paths();
  Tier2CoverageWriteManifest(s_manifest, title);
  // Read once per process; later changes to the variable have no effect.
  static int verbose = -1;
  if (verbose < 0) {
    const char* v = env_switch_text("VELMORA_TIER2_VERBOSE");
    verbose = v && v[0] != '0';
  }
  if (verbose) fprintf(stderr, "[tier2] per-run coverage manifest: %s\n", s_manifest);
}

void Tier2CoverageTick() {
  // Tests the flag directly, so ticks do nothing until another call has evaluated the setting.
  if (!g_tier2_capture_active) return;
  i64 now = (i64)time(nullptr);
  // The first tick starts the clock: if it comes at second 100, the first checkpoint is written at
  // 105 or later.
  if (s_checkpoint_time == 0) s_checkpoint_time = now;
  // time() moves in whole seconds, so many ticks within one second flush once.
  if (now != s_last_flush_time) {
    tier2_capture_flush();
    s_last_flush_time = now;
  }
  if (now - s_checkpoint_time >= 5) {
    Tier2CoverageWriteDefaultManifest(rtl_game_title());
    s_checkpoint_time = now;
  }
}

// The manifest has to be written before tier2_rows_reset frees the rows it lists. Costs, sequence
// and paths carry on.
void Tier2CoverageReset() {
  if (tier2_capture_has_identity()) Tier2CoverageWriteDefaultManifest(rtl_game_title());
  tier2_rows_reset();
  g_tier2_journal_failures = 0;
}

// Writes one member into an object that the caller has open and will continue, hence the trailing
// comma.
void Tier2CoverageDumpJson(FILE* f) {
  fprintf(f, "  \"tier2_coverage\": {\n");
  fprintf(f, "    \"total_tier_hits\": %ld,\n", (long)interp_tier_hit_count());
  fprintf(f, "    \"distinct_sites\": %d,\n", (int)g_tier2_cov_count);
  fprintf(f, "    \"overflowed_tuples\": %llu,\n", (unsigned long long)g_tier2_cov_overflow);
  fprintf(f, "    \"journal_write_failures\": %llu,\n", (unsigned long long)g_tier2_journal_failures);
  fprintf(f, "    \"discoveries\": [");
  tier2_emit_discoveries(f, "      ");
  fprintf(f, "\n    ]\n  },\n");
}

// Three values stay on purpose of their scope: the setup count, so ids keep differing within a
// second; the executable digest, as the running file is the same; and s_close_registered, as an
// exit handler cannot be withdrawn.
void tier2_capture_reset_for_test() {
  close_journal();
  tier2_rows_reset();
  free(s_costs);
  s_costs = nullptr;
  s_dropped_costs = 0;
  s_default_enabled = s_selection = s_exposed = 0;
  s_config = s_launch = -1;
  g_tier2_capture_active = 0;
  s_source = "default";
  s_initialized = 0;
  s_rom[0] = s_program[0] = s_build[0] = 0;
  strcpy(s_module, "main");
  strcpy(s_mapper, "unknown");
  s_capture_id[0] = s_manifest[0] = s_journal_path[0] = 0;
  s_paths_ready = s_paths_disabled = s_preserve_explicit = 0;
  // Must follow close_journal, which may set the flag.
  s_journal_failed = 0;
  s_sequence = 0;
  s_checkpoint_time = s_last_flush_time = 0;
  g_tier2_journal_failures = 0;
  s_checkpoint_hook = nullptr;
  s_entry_probe = nullptr;
}
