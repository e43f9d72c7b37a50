// The host report module: build identity, report output folder, the report's
// build/os/sdl/modules/breadcrumbs/fatal sections, minidumps, crash-report
// copies and the crash drill. The breadcrumb ring and the fatal record live
// in base/fatal.h so that the runtime can leave breadcrumbs too.
#pragma once
#include <cstdio>

#include "base/fatal.h"

struct PlatformCrashInfo;

// Copies the non-null arguments into the build identity (game name at most
// 63 characters, version at most 63) and leaves "host_report: %s %s".
void host_report_init(const char* game, const char* version);
void host_report_set_output_directory(const char* path);
const char* host_report_output_directory();

// Writes the sections build, os, sdl, modules, breadcrumbs and (when one is
// recorded) fatal, each line indented by two spaces and ended by ",\n".
void host_report_dump_json(FILE* out);

// Writes crash_minidump_<UTC stamp>.dmp into the output folder. Returns its
// path (a static buffer) or null.
const char* host_report_write_minidump(const PlatformCrashInfo* crash);
// Copies a report to crash_report_<UTC stamp>.json in the output folder.
// Returns the copy's path (a static buffer) or null.
const char* host_report_preserve_crash_copy(const char* path);

// The crash drill, called once per main-loop pass: with VELMORA_CRASH_TEST
// set, the 120th call and every later one fires ("die": a fatal error, any
// other value: a write to an unmapped address).
void host_report_crash_test_tick();
