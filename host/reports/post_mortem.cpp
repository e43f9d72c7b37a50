/*
 * Builds one JSON document about the process and the emulated machine and puts it on disk in place
 * of the previous one. The dump takes a lock, writes a minidump first for a crash reason, then
 * appends section after section to a memory stream, mixing local writers with those of other
 * modules and the game's callback. A stream that closed without error goes to the atomic file
 * write, and the written file is what gets copied after a crash or fatal error. The threads
 * section ends without a comma, so it has to stay last.
 */
#include "host/reports/post_mortem.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <chrono>
#include <mutex>

#include "base/runtime_globals.h"
#include "host/reports/host_report.h"
#include "host/reports/json_text.h"
#include "platform/crash.h"
#include "platform/fs.h"
#include "runtime/core/bridge/call_stack.h"
#include "runtime/core/cpu/cpu_state.h"
#include "runtime/core/bridge/dispatch.h"
#include "runtime/core/frame/ppudma_diag.h"

static const char kReportFile[] = "last_run_report.json";
static PostMortemGameSection s_game_section;

void recomp_post_mortem_set_game_section(PostMortemGameSection section) { s_game_section = section; }

// Recursive, so that a thread entering the dump again while it holds the lock gets it at once
// instead of waiting on itself; timed, so that another thread can give up waiting.
static std::recursive_timed_mutex& dump_lock() {
  static std::recursive_timed_mutex lock;
  return lock;
}

static void write_bytes(FILE* out, const char* key, u32 offset, int count, bool last) {
  fprintf(out, "    \"%s\": [", key);
  // The mask wraps the index at 0x20000, so a range that starts near the end of the array
  // continues at byte 0.
  for (int i = 0; i < count; i++) fprintf(out, "%s%u", i ? "," : "", g_ram[(offset + (u32)i) & 0x1FFFF]);
  fputs(last ? "]\n" : "],\n", out);
}

void dump_all_threads_json(FILE* out, const PlatformCrashInfo* crash) {
  // Static, so that 64 thread records take no stack in a thread that may just have crashed. Calls
  // share the array, and each fills it anew.
  static PlatformThreadStack threads[64];
  int n = platform_capture_threads(threads, 64, crash);
  fputs("  \"threads\": [\n", out);
  for (int t = 0; t < n; t++) {
    const PlatformThreadStack& th = threads[t];
    char name[256];
    host_json_escape(th.name, name, sizeof name);
    fprintf(out, "%s    {\"tid\":%lu,\"name\":\"%s\",\"rip\":%llu,\"rsp\":%llu,\"rbp\":%llu,\"frames\":[",
            t ? ",\n" : "", (unsigned long)th.tid, name, (unsigned long long)th.pc, (unsigned long long)th.sp,
            (unsigned long long)th.bp);
    int shown = 0;
    for (int i = 0; i < th.frame_count && shown < kPlatformThreadFrames; i++) {
      // Zero addresses are skipped and "i" counts printed frames: addresses 0x10, 0, 0x20 come out
      // as frames 0 and 1.
      if (th.frames[i] == 0) continue;
      char sym[256], sym_json[256];
      if (!platform_symbol_name(th.frames[i], sym, sizeof sym)) snprintf(sym, sizeof sym, "?");
      host_json_escape(sym, sym_json, sizeof sym_json);
      fprintf(out, "%s{\"i\":%d,\"pc\":%llu,\"name\":\"%s\",\"file\":\"?\",\"line\":0}", shown ? "," : "", shown,
              (unsigned long long)th.frames[i], sym_json);
      shown++;
    }
    fputs("]}", out);
  }
  fputs("\n  ]\n", out);
}

static void write_seh(FILE* out, const PlatformCrashInfo* crash) {
  if (!crash) {
    fputs("  \"seh\": null,\n", out);
    return;
  }
  char last[256];
  host_json_escape(g_last_recomp_func ? g_last_recomp_func : "(none)", last, sizeof last);
  fprintf(out, "  \"seh\": {\n    \"code\": %lu,\n    \"address\": %llu,\n    \"last_recomp_func\": \"%s\"",
          (unsigned long)crash->signal, (unsigned long long)crash->pc, last);
  // A negative access means that no memory access is known, and both keys are left out.
  if (crash->access >= 0) {
    const char* kind = crash->access == 0 ? "read" : crash->access == 1 ? "write" : "execute";
    fprintf(out, ",\n    \"access\": \"%s\",\n    \"fault_addr\": %llu", kind, (unsigned long long)crash->fault_addr);
  }
  fputs("\n  },\n", out);
}

void recomp_post_mortem_dump(const char* reason, const PlatformCrashInfo* crash) {
  // A thread that crashes while another one is writing waits for it; should
  // that one never finish (it crashed inside the dump), write anyway.
  std::unique_lock<std::recursive_timed_mutex> hold(dump_lock(), std::defer_lock);
  (void)hold.try_lock_for(std::chrono::seconds(2));
  bool is_crash = false;
  // Done before the memory stream is opened, so a crash still gets its minidump when the report
  // itself cannot be made.
  if (reason && (strcmp(reason, "seh") == 0 || strcmp(reason, "signal") == 0)) {
    host_report_write_minidump(crash);
    is_crash = true;
  }
  // The report is made whole in memory and then put in place as a new file:
  // what stands at its name (the report before, a link) is replaced, never
  // written through, and a write that fails keeps the report before.
  char* text = nullptr;
  size_t text_size = 0;
  // The buffer and its size are settled once fclose has flushed the stream, so they are used after
  // that; the buffer is then ours to free on both ways out.
  FILE* out = open_memstream(&text, &text_size);
  if (!out) {
    fprintf(stderr, "[post_mortem] cannot write %s: %s\n", kReportFile, strerror(errno));
    return;
  }
  char reason_json[128];
  host_json_escape(reason ? reason : "unknown", reason_json, sizeof reason_json);
  char stamp[32];
  time_t now = time(nullptr);
  struct tm tm;
  if (!gmtime_r(&now, &tm) || strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) {
    snprintf(stamp, sizeof stamp, "?");
  }
  fprintf(out, "{\n  \"reason\": \"%s\",\n  \"timestamp\": \"%s\",\n", reason_json, stamp);
  host_report_dump_json(out);
  // Only a fault signal carries an exception record; an abort has none.
  write_seh(out, reason && strcmp(reason, "seh") == 0 ? crash : nullptr);
  // Both write indexes are constant zeros, as the trace sections further down are constant
  // "disabled" objects.
  fprintf(out,
          "  \"status\": {\n    \"frame\": %d,\n    \"main_cycles\": %llu,\n    \"trace_write_idx\": %llu,\n"
          "    \"dbpb_write_idx\": %llu\n  },\n",
          (int)snes_frame_counter, (unsigned long long)g_main_cpu_cycles_estimate, 0ull, 0ull);
  fprintf(out,
          "  \"cpu\": {\n    \"A\": %u, \"X\": %u, \"Y\": %u, \"S\": %u, \"D\": %u,\n    \"DB\": %u, \"PB\": %u, "
          "\"P\": %u,\n    \"m_flag\": %u, \"x_flag\": %u, \"emulation\": %u\n  },\n",
          g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, g_cpu.P, g_cpu.m, g_cpu.x, g_cpu.e);
  fputs("  \"wram\": {\n", out);
  write_bytes(out, "GameMode_0100", 0x0100, 16, false);
  write_bytes(out, "DP_0080", 0x0080, 32, false);
  write_bytes(out, "DP_low_0000", 0x0000, 32, false);
  write_bytes(out, "sprite_type_009E", 0x009E, 12, false);
  write_bytes(out, "sprite_status_14C8", 0x14C8, 12, false);
  write_bytes(out, "player_state_1925", 0x1925, 32, false);
  // WRAM starts at 7E0000, so 7F8000 lies at offset 0x18000. This is the object's last array and
  // takes no comma.
  write_bytes(out, "init_sig_7F8000", 0x18000, 4, true);
  fputs("  },\n", out);

  char last[256];
  host_json_escape(g_last_recomp_func ? g_last_recomp_func : "(none)", last, sizeof last);
  fprintf(out, "  \"recomp_stack\": {\n    \"top\": %d,\n    \"last_func\": \"%s\",\n    \"frames\": [",
          (int)g_recomp_stack_top, last);
  // The depth may exceed the array, so the walk is clamped while "top" prints the full depth.
  // Names go out innermost first: depth 3 prints levels 2, 1, 0.
  int named = g_recomp_stack_top < kRecompStackMax ? g_recomp_stack_top : kRecompStackMax;
  for (int level = named - 1, first = 1; level >= 0; level--, first = 0) {
    char name[256];
    host_json_escape(g_recomp_stack[level] ? g_recomp_stack[level] : "?", name, sizeof name);
    fprintf(out, "%s\"%s\"", first ? "" : ",", name);
  }
  fputs("]\n  },\n", out);

  if (s_game_section) s_game_section(out);

  RecompStackBalDumpJson(out);
  CpuUnresolvedAbandonDumpJson(out);
  CpuDispatchLogDumpJson(out);
  ppudma_dump_json(out);
  fputs("  \"trace_recent\": {\"disabled\": true},\n", out);
  fputs("  \"dbpb_recent\": {\"disabled\": true},\n", out);
  fputs("  \"scoped_tripwire\": {\"disabled\": true},\n", out);
  fputs("  \"px_tripwire\": {\"disabled\": true},\n", out);
  dump_all_threads_json(out, crash);
  fputs("}\n", out);
  // Asked before fclose, after which the stream can no longer be queried.
  const bool made = ferror(out) == 0;
  errno = 0;
  const bool closed = fclose(out) == 0;
  // Cleared so that a zero after the file write means no reason was given, and the message falls
  // back to fixed words.
  errno = 0;
  if (!made || !closed) {
    fprintf(stderr, "[post_mortem] cannot write %s: %s\n", kReportFile, "the report could not be made in memory");
    free(text);
    return;
  }
  const bool written = platform_write_file_atomic(kReportFile, text, text_size);
  // Saved before free and the printing, either of which could change errno.
  const int err = errno;
  free(text);
  // A full disk or a file size limit: the report before stays as it was.
  if (!written) {
    fprintf(stderr, "[post_mortem] cannot write %s: %s; the report before is kept\n", kReportFile,
            err ? strerror(err) : "the write failed");
    return;
  }

  // Copies the file just written, so it must follow the successful write; an ordinary exit leaves
  // no copy.
  if (is_crash || host_report_has_fatal()) {
    const char* copy = host_report_preserve_crash_copy(kReportFile);
    if (copy) fprintf(stderr, "[post_mortem] crash report preserved: %s\n", copy);
  }
}
