// The fatal-error path and the crash report's breadcrumb trail.
#pragma once
#include "base/types.h"

// Records the message as the crash report's fatal entry, shows it (through the
// installed message-box function, if any), prints "Error: %s\n" on stderr and
// ends the process with status 1.
[[noreturn]] void Die(const char* message);

// Adds an event to the ring of the last 160 events and echoes it to stderr.
void host_report_breadcrumb(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same without the echo, for what the terminal need not show (the
// program's version, before `--help` prints its usage).
void host_report_breadcrumb_quiet(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct Breadcrumb {
  u32 ms;          // milliseconds since the first breadcrumb
  char text[192];  // at most 191 characters
};

// Copies up to `max` of the most recent breadcrumbs, oldest first; returns the count.
int host_report_breadcrumbs(Breadcrumb* out, int max);

// The message recorded by Die (empty until then).
const char* host_report_fatal_message();

// Records a fatal message (null records "(null)") without ending the process
// and leaves the breadcrumb "FATAL: %s". Die calls it first.
void host_report_fatal(const char* message);
int host_report_has_fatal();
// Forgets the recorded fatal message, for tests that run after one.
void host_report_fatal_reset_for_test();

// As host_report_breadcrumbs, also giving the count of breadcrumbs ever added.
// The report lock is taken with a bounded wait everywhere, so that a crash
// handler running on a thread that holds it still gets through.
int host_report_breadcrumb_snapshot(Breadcrumb* out, int max, u32* write_index);

// The host installs its message box here; null shows nothing.
typedef void (*FatalMessageBoxFn)(const char* title, const char* message);
void host_report_set_message_box(FatalMessageBoxFn fn, const char* title);
