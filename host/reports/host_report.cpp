/*
 * Gathers what a crash report needs and writes it out: program identity, system and SDL details,
 * loaded modules, recent breadcrumbs and any fatal message. The identity and output directory are
 * static strings that hold defaults until set, so a report can be made before initialisation.
 * host_report_dump_json writes members of a JSON object, while the minidump and the preserved
 * report copy become timestamped files in the output directory. A test hook can crash the program
 * on purpose to exercise this path.
 */
#include "host/reports/host_report.h"

#include <SDL3/SDL.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <link.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "base/ini_text.h"
#include "base/env_switch.h"
#include "host/reports/json_text.h"
#include "platform/crash.h"
#include "platform/fs.h"

static char s_game[64] = "unknown";
static char s_version[64] = "dev";
static char s_output_dir[512] = ".";

// A null argument keeps the current value, initially "unknown" or "dev". Longer texts are cut to
// 63 characters.
void host_report_init(const char* game, const char* version) {
  if (game) snprintf(s_game, sizeof s_game, "%s", game);
  if (version) snprintf(s_version, sizeof s_version, "%s", version);
  // Kept for the reports, not echoed: the terminal's first words belong to
  // the program (its usage, after --help).
  host_report_breadcrumb_quiet("host_report: %s %s", s_game, s_version);
}

void host_report_set_output_directory(const char* path) {
  // A null or empty path keeps the directory already in force, at first the working directory.
  if (!path || !path[0]) return;
  snprintf(s_output_dir, sizeof s_output_dir, "%s", path);
}

const char* host_report_output_directory() { return s_output_dir; }

// The executable's own build stamp: its modification time (0 when unknown).
static unsigned exe_timestamp() {
  struct stat st;
  // This link leads to the running executable, and stat follows it to the file itself.
  if (stat("/proc/self/exe", &st) != 0) return 0;
  return (unsigned)st.st_mtime;
}

// Architecture codes as the report has always numbered them.
static unsigned arch_code() {
#if defined(__x86_64__)
  return 9;
#elif defined(__aarch64__)
  return 12;
#elif defined(__i386__)
  return 0;
#else
  return 0xFFFF;
#endif
}

// Leaves an empty string when the processor offers no brand text or the architecture is not x86.
static void cpu_brand(char* out, size_t size) {
  out[0] = 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // The first extended leaf reports the highest one supported; the brand text needs leaves up to
  // 0x80000004.
  if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u) return;
  unsigned regs[12];
  // Each leaf yields four registers of 4 bytes, so three leaves fill 48 bytes; the second leaf
  // lands in regs[4] to regs[7]. The text may use all 48, hence the separate terminator below.
  for (unsigned i = 0; i < 3; i++) __get_cpuid(0x80000002u + i, &regs[i * 4], &regs[i * 4 + 1], &regs[i * 4 + 2], &regs[i * 4 + 3]);
  char brand[49];
  memcpy(brand, regs, 48);
  brand[48] = 0;
  // Some processors pad the brand text with leading spaces.
  const char* p = brand;
  while (*p == ' ') p++;
  snprintf(out, size, "%s", p);
#else
  (void)size;
#endif
}

static void write_os(FILE* out) {
  unsigned long major = 0, minor = 0, patch = 0;
  struct utsname u;
  // Reads just the leading numbers: "6.8.0-45-generic" gives 6, 8 and 0. Parts that are absent
  // stay 0.
  if (uname(&u) == 0) sscanf(u.release, "%lu.%lu.%lu", &major, &minor, &patch);
  char brand[64], brand_json[128];
  cpu_brand(brand, sizeof brand);
  host_json_escape(brand, brand_json, sizeof brand_json);
  unsigned long long total = 0, avail = 0;
  struct sysinfo si;
  if (sysinfo(&si) == 0) {
    // Multiplication binds tighter than the shift, so this is bytes turned into MiB: 4194304 units
    // of 4096 bytes give 16384. The cast comes first so that a 32-bit long cannot overflow.
    total = (unsigned long long)si.totalram * si.mem_unit >> 20;
    // Counts free memory and buffers but not the page cache, so it can read well below what the
    // system could actually reclaim.
    avail = (unsigned long long)(si.freeram + si.bufferram) * si.mem_unit >> 20;
  }
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  fprintf(out,
          "  \"os\": {\"platform\": \"linux\", \"version\": \"%lu.%lu.%lu\", \"arch\": %u, \"cpus\": %lu, "
          "\"cpu_brand\": \"%s\", \"ram_total_mb\": %llu, \"ram_avail_mb\": %llu},\n",
          major, minor, patch, arch_code(), cpus > 0 ? (unsigned long)cpus : 0ul, brand_json, total, avail);
}

static void write_sdl(FILE* out) {
  // SDL packs its version into one number: 3002010 unpacks to 3.2.10. This is the library in use
  // at run time, which may differ from the headers compiled against.
  int v = SDL_GetVersion();
  // Both driver names are null while their subsystem is not initialised, and are then reported as
  // "(none)".
  const char* video = SDL_GetCurrentVideoDriver();
  const char* audio = SDL_GetCurrentAudioDriver();
  char video_json[64], audio_json[64];
  host_json_escape(video ? video : "(none)", video_json, sizeof video_json);
  host_json_escape(audio ? audio : "(none)", audio_json, sizeof audio_json);
  fprintf(out,
          "  \"sdl\": {\"compiled\": \"%u.%u.%u\", \"linked\": \"%u.%u.%u\", \"video_driver\": \"%s\", "
          "\"audio_driver\": \"%s\"},\n",
          SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_MICRO_VERSION, v / 1000000, (v / 1000) % 1000, v % 1000,
          video_json, audio_json);
}

// Carries the output file and the number of entries written so far through the C callback's data
// pointer.
struct ModuleWalk {
  FILE* out;
  int count;
};

// Called by dl_iterate_phdr once per loaded object; a nonzero return ends the walk, which caps the
// list at 256 entries.
static int write_module(struct dl_phdr_info* info, size_t, void* data) {
  ModuleWalk* walk = static_cast<ModuleWalk*>(data);
  if (walk->count >= 256) return 1;
  // Starts as an empty range, so an object without loadable segments keeps hi below lo and is
  // skipped. Segments at 0 of size 0x1000 and at 0x2000 of size 0x800 give a span of 0x2800,
  // including the gap between them.
  unsigned long long lo = ~0ull, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    if (ph.p_vaddr < lo) lo = ph.p_vaddr;
    if (ph.p_vaddr + ph.p_memsz > hi) hi = ph.p_vaddr + ph.p_memsz;
  }
  if (hi <= lo) return 0;
  char exe[1024] = "";
  const char* path = info->dlpi_name;
  // The main program is listed with an empty name, so its path is read from the process's own
  // link.
  if (!path || !path[0]) {
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no terminator; the byte held back in the size leaves room for it, and a
    // failure gives an empty path.
    exe[n > 0 ? n : 0] = 0;
    path = exe;
  }
  char path_json[1024];
  host_json_escape(path, path_json, sizeof path_json);
  // Segment addresses are relative to the load address, so the base is their sum. The comma
  // precedes every entry but the first, and since the count rises only after a write, skipped
  // objects leave no stray comma.
  fprintf(walk->out, "%s\n    {\"base\": %llu, \"size\": %lu, \"path\": \"%s\"}", walk->count ? "," : "",
          (unsigned long long)info->dlpi_addr + lo, (unsigned long)(hi - lo), path_json);
  walk->count++;
  return 0;
}

// Writes no enclosing braces, and each member ends with a comma. The caller must therefore open
// the object before this call and add at least one more member after it.
void host_report_dump_json(FILE* out) {
  if (!out) return;
  char game[128], version[128];
  host_json_escape(s_game, game, sizeof game);
  host_json_escape(s_version, version, sizeof version);
  fprintf(out, "  \"build\": {\"game\": \"%s\", \"version\": \"%s\", \"pe_timestamp\": %u},\n", game, version,
          exe_timestamp());
  write_os(out);
  write_sdl(out);

  fputs("  \"modules\": [", out);
  ModuleWalk walk = {out, 0};
  dl_iterate_phdr(write_module, &walk);
  fputs("\n  ],\n", out);

  // Static storage keeps 160 records off the stack, but it also means that two simultaneous calls
  // would share the buffer.
  static Breadcrumb crumbs[160];
  u32 write_index = 0;
  int n = host_report_breadcrumb_snapshot(crumbs, 160, &write_index);
  fprintf(out, "  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [", write_index);
  for (int i = 0; i < n; i++) {
    char msg[384];
    host_json_escape(crumbs[i].text, msg, sizeof msg);
    fprintf(out, "%s\n    {\"t_ms\": %u, \"msg\": \"%s\"}", i ? "," : "", crumbs[i].ms, msg);
  }
  fputs("\n  ]},\n", out);
  // The member is left out entirely when no fatal message was recorded.
  if (host_report_has_fatal()) {
    char fatal[1024];
    host_json_escape(host_report_fatal_message(), fatal, sizeof fatal);
    fprintf(out, "  \"fatal\": \"%s\",\n", fatal);
  }
}

// Gives UTC as YYYYMMDD_HHMMSS, or "unknown" if the conversion fails or the text does not fit. Its
// resolution is one second, so two files of the same kind made within a second get the same name.
static void utc_stamp(char* out, size_t size) {
  time_t now = time(nullptr);
  struct tm tm;
  if (!gmtime_r(&now, &tm) || strftime(out, size, "%Y%m%d_%H%M%S", &tm) == 0) snprintf(out, size, "unknown");
}

// Returns the path written, or null on failure. The text lives in a static buffer that the next
// call overwrites.
const char* host_report_write_minidump(const PlatformCrashInfo* crash) {
  static char path[768];
  char stamp[32];
  utc_stamp(stamp, sizeof stamp);
  char name[64];
  snprintf(name, sizeof name, "crash_minidump_%s.dmp", stamp);
  // snprintf returns the length it needed, so a result of 768 or more means the path was cut, and
  // no file is written under a wrong name.
  if (snprintf(path, sizeof path, "%s/%s", s_output_dir, name) >= (int)sizeof path) return nullptr;
  if (!platform_write_minidump(path, crash)) return nullptr;
  host_report_breadcrumb("minidump written: %s", path);
  return path;
}

// Uses its own static buffer, so its result and the minidump's path can be held at the same time.
const char* host_report_preserve_crash_copy(const char* report_path) {
  static char path[768];
  if (!report_path) return nullptr;
  char stamp[32];
  utc_stamp(stamp, sizeof stamp);
  char name[64];
  snprintf(name, sizeof name, "crash_report_%s.json", stamp);
  if (snprintf(path, sizeof path, "%s/%s", s_output_dir, name) >= (int)sizeof path) return nullptr;
  // Only a regular file is copied, whole or not at all.
  return platform_copy_file_atomic(report_path, path) ? path : nullptr;
}

// Does nothing unless the environment switch yields text. The switch is read on the first call
// only, so later changes to it have no effect.
void host_report_crash_test_tick() {
  static int s_armed = -1;  // -1 not read yet, 0 off, 1 on
  static char s_mode[64];
  static unsigned s_calls;
  if (s_armed < 0) {
    const char* v = env_switch_text("VELMORA_CRASH_TEST");
    s_armed = v ? 1 : 0;
    if (s_armed) snprintf(s_mode, sizeof s_mode, "%s", v);
  }
  if (!s_armed) return;
  // The first 119 calls return here and the 120th fires, which lets the program run for a while
  // before the crash.
  if (++s_calls < 120) return;
  host_report_breadcrumb("VELMORA_CRASH_TEST firing (mode=%s)", s_mode);
  // The mode "die" goes through the fatal error path; other texts lead to the faulting write
  // below. The breadcrumb above is recorded first so that it can appear in the resulting report.
  if (strcmp(s_mode, "die") == 0) Die("VELMORA_CRASH_TEST=die drill");
  // An access violation: a write to an address that is never mapped.
  static volatile uintptr_t s_unmapped = 0x10;
  *reinterpret_cast<volatile int*>(s_unmapped) = 1;
}
