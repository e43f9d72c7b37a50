// Crash services: fatal-signal handlers on an alternate stack, the minidump
// file and the stacks of every thread of the process. Everything the crash
// path needs is allocated when the handlers are installed; the rest is best
// effort, because the process is already in trouble when it runs.
#pragma once
#include <cstddef>
#include <cstdint>

// What the fatal signal tells about the fault.
struct PlatformCrashInfo {
  int signal;
  int code;             // si_code
  int access;           // memory faults: 0 read, 1 write, 2 execute; -1 otherwise
  uint64_t fault_addr;  // si_addr
  uint64_t pc, sp, bp;  // registers of the faulting thread (0 when unknown)
  const void* context;  // the signal's ucontext_t
};

// Called once, on the crashing thread, for SIGSEGV, SIGBUS, SIGILL, SIGFPE and
// SIGABRT. When it returns the process ends at once with status 128 + signal.
typedef void (*PlatformCrashHandler)(const PlatformCrashInfo* info);
bool platform_crash_install(PlatformCrashHandler handler);

// The minidump: a binary file of tagged sections written with write(2):
//   header  "BWDUMP01", u32 signal, i32 code, i32 access, u64 fault address
//   then sections of {char tag[4], u64 length, bytes}:
//   "REGS" general registers (the signal context's, else none),
//   "STAK" up to 16 KB of the faulting thread's stack from its stack pointer,
//   "MAPS" the text of /proc/self/maps.
// `info` may be null (no fault: header fields 0, no REGS/STAK).
bool platform_write_minidump(const char* path, const PlatformCrashInfo* info);

enum { kPlatformThreadFrames = 24 };

struct PlatformThreadStack {
  int tid;
  char name[64];
  uint64_t pc, sp, bp;
  int frame_count;
  uint64_t frames[kPlatformThreadFrames];
};

// Fills one entry per thread of the process, the calling thread first. The
// calling thread's registers come from `crash` when given. Every other thread
// is asked through a real-time signal to record its own registers and stack;
// a thread that does not answer within a short bounded wait is left out.
int platform_capture_threads(PlatformThreadStack* out, int max, const PlatformCrashInfo* crash);

// Name of the function holding `pc` (exported symbols only), demangled;
// false when unknown.
bool platform_symbol_name(uint64_t pc, char* out, size_t size);
