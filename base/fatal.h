// The fatal-error path and the crash report's breadcrumb trail.
#pragma once
#include "base/types.h"

// Records the message as the crash report's fatal entry, shows it (through the
// installed message-box function, if any), prints "Error: %s\n" on stderr and
// ends the process with status 1.
[[noreturn]] void Die(const char* message);

// Adds an event to the ring of the last 160 events and echoes it to stderr.
void host_report_breadcrumb(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct Breadcrumb {
  u32 ms;          // milliseconds since the first breadcrumb
  char text[192];  // at most 191 characters
};

// Copies up to `max` of the most recent breadcrumbs, oldest first; returns the count.
int host_report_breadcrumbs(Breadcrumb* out, int max);

// The message recorded by Die (empty until then).
const char* host_report_fatal_message();

// The host installs its message box here; null shows nothing.
typedef void (*FatalMessageBoxFn)(const char* title, const char* message);
void host_report_set_message_box(FatalMessageBoxFn fn, const char* title);
