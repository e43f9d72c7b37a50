// The post-mortem report: last_run_report.json in the working folder,
// rewritten at every exit and every crash.
#pragma once
#include <cstdio>

struct PlatformCrashInfo;

// A game's own report lines: each "  \"key\": value,\n".
typedef void (*PostMortemGameSection)(FILE* report);
void recomp_post_mortem_set_game_section(PostMortemGameSection section);

// Writes the report. Reason "seh" (a fault signal) or "signal" (an abort)
// first writes a minidump; a crash, or a run that recorded a fatal error, also
// keeps a timestamped copy in the report folder. `crash` may be null.
void recomp_post_mortem_dump(const char* reason, const PlatformCrashInfo* crash);

// The "threads" section: every thread's registers and stack, the calling
// thread's from `crash` when given.
void dump_all_threads_json(FILE* out, const PlatformCrashInfo* crash);
