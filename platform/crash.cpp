/*
 * Turns a fatal signal into one report and then ends the process, and supplies the report's
 * material: registers, thread stacks, symbol names and a dump file. Installation has to come
 * first, since without it platform_capture_threads records the calling thread alone. A fatal
 * signal claims s_crash_tid, fills a PlatformCrashInfo and passes it to the stored handler, which
 * may call the other functions here. Stacks of other threads travel through s_slots, shared
 * between the asking thread and the signalled ones.
 */
#include "platform/crash.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

static PlatformCrashHandler s_handler;
static std::atomic<int> s_crash_tid{0};  // the thread writing the crash report
static const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
static const size_t kAltStackSize = 256 * 1024;
static void* s_alt_stack;

static int current_tid() { return (int)syscall(SYS_gettid); }

static void registers_from(const void* context, uint64_t* pc, uint64_t* sp, uint64_t* bp) {
  *pc = *sp = *bp = 0;
  if (!context) return;
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  *pc = (uint64_t)uc->uc_mcontext.gregs[REG_RIP];
  *sp = (uint64_t)uc->uc_mcontext.gregs[REG_RSP];
  *bp = (uint64_t)uc->uc_mcontext.gregs[REG_RBP];
#elif defined(__aarch64__)
  *pc = (uint64_t)uc->uc_mcontext.pc;
  *sp = (uint64_t)uc->uc_mcontext.sp;
  *bp = (uint64_t)uc->uc_mcontext.regs[29];
#else
  (void)uc;
#endif
}

// The fetch bit is tested before the write bit: on x86-64 an error code of 0x14 gives 2, 0x6 gives
// 1 and 0x4 gives 0. Elsewhere no error code is read and a memory fault gives 0.
static int access_kind(int sig, const void* context) {
  if (sig != SIGSEGV && sig != SIGBUS) return -1;
#if defined(__x86_64__)
  if (context) {
    // Page-fault error code: bit 1 a write, bit 4 an instruction fetch.
    long long err = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR];
    if (err & 0x10) return 2;
    if (err & 0x2) return 1;
  }
#else
  (void)context;
#endif
  return 0;
}

static void fatal_signal(int sig, siginfo_t* si, void* context) {
  int self = current_tid();
  int owner = 0;
  // On failure the exchange loads the claiming thread's id into owner, which tells a second fault
  // on the same thread (exit at once) from a crash on another thread (wait).
  if (!s_crash_tid.compare_exchange_strong(owner, self)) {
    if (owner == self) _exit(128 + sig);  // a fault inside the crash path itself
    // Another thread is reporting its crash and will end the process.
    for (;;) pause();
  }
  PlatformCrashInfo info = {};
  info.signal = sig;
  info.code = si ? si->si_code : 0;
  info.fault_addr = si ? (uint64_t)(uintptr_t)si->si_addr : 0;
  info.access = access_kind(sig, context);
  info.context = context;
  registers_from(context, &info.pc, &info.sp, &info.bp);
  if (s_handler) s_handler(&info);
  _exit(128 + sig);
}

// ---- other threads' stacks ------------------------------------------------

enum { kMaxThreads = 64 };
// Handshake with one signalled thread: the asker sets tid once the slot is ready, the thread fills
// stack and sets done last, so whoever sees done also sees a complete stack. A tid of 0 marks a
// slot that nobody may answer.
struct ThreadSlot {
  std::atomic<int> tid;
  std::atomic<int> done;
  PlatformThreadStack stack;
};
static ThreadSlot s_slots[kMaxThreads];
static int s_sample_signal;

// Runs on the signalled thread, which finds its slot by its own thread id. errno is put back
// because the interrupted code may be about to read it.
static void sample_signal(int, siginfo_t*, void* context) {
  int saved_errno = errno;
  int tid = current_tid();
  for (ThreadSlot& slot : s_slots) {
    if (slot.tid.load() != tid || slot.done.load()) continue;
    PlatformThreadStack& st = slot.stack;
    registers_from(context, &st.pc, &st.sp, &st.bp);
    void* frames[kPlatformThreadFrames];
    int n = backtrace(frames, kPlatformThreadFrames);
    for (int i = 0; i < n; i++) st.frames[i] = (uint64_t)(uintptr_t)frames[i];
    st.frame_count = n;
    slot.done.store(1);
    break;
  }
  errno = saved_errno;
}

bool platform_crash_install(PlatformCrashHandler handler) {
  s_handler = handler;
  // backtrace() loads its unwinder on first use; do it now, not in a handler.
  void* warm[2];
  backtrace(warm, 2);
  if (!s_alt_stack) s_alt_stack = malloc(kAltStackSize);
  bool ok = s_alt_stack != nullptr;
  if (s_alt_stack) {
    stack_t ss = {};
    ss.ss_sp = s_alt_stack;
    ss.ss_size = kAltStackSize;
    ok = sigaltstack(&ss, nullptr) == 0;
  }
  struct sigaction sa = {};
  sa.sa_sigaction = fatal_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  // The call stands before "&& ok" so that one failure does not keep the remaining signals from
  // being registered.
  for (int sig : kFatalSignals) ok = sigaction(sig, &sa, nullptr) == 0 && ok;

  s_sample_signal = SIGRTMIN + 3;
  struct sigaction rt = {};
  rt.sa_sigaction = sample_signal;
  rt.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&rt.sa_mask);
  ok = sigaction(s_sample_signal, &rt, nullptr) == 0 && ok;
  return ok;
}

static void thread_name(int tid, char* out, size_t size) {
  out[0] = 0;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/comm", tid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t n = read(fd, out, size - 1);
  close(fd);
  if (n < 0) n = 0;
  out[n] = 0;
  out[strcspn(out, "\n")] = 0;
}

// ms must be below 1000, as all of it goes into the nanosecond field: 5 becomes 5000000.
static void sleep_ms(int ms) {
  struct timespec ts = {0, ms * 1000000L};
  nanosleep(&ts, nullptr);
}

// Records the caller directly, then signals the others, waits for their answers and copies out
// those that came. The slots are shared static storage, so calls must not overlap.
int platform_capture_threads(PlatformThreadStack* out, int max, const PlatformCrashInfo* crash) {
  if (!out || max <= 0) return 0;
  int self = current_tid();
  int count = 0;

  PlatformThreadStack& me = out[count++];
  memset(&me, 0, sizeof me);
  me.tid = self;
  thread_name(self, me.name, sizeof me.name);
  // With a crash context the registers are those of the fault, while the frames below still come
  // from a backtrace taken here.
  if (crash && crash->context) {
    me.pc = crash->pc;
    me.sp = crash->sp;
    me.bp = crash->bp;
  } else {
    me.pc = (uint64_t)(uintptr_t)__builtin_return_address(0);
    me.sp = (uint64_t)(uintptr_t)__builtin_frame_address(0);
    me.bp = me.sp;
  }
  void* frames[kPlatformThreadFrames];
  me.frame_count = backtrace(frames, kPlatformThreadFrames);
  for (int i = 0; i < me.frame_count; i++) me.frames[i] = (uint64_t)(uintptr_t)frames[i];

  if (s_sample_signal == 0) return count;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return count;
  int asked = 0;
  while (dirent* e = readdir(dir)) {
    int tid = atoi(e->d_name);
    if (tid <= 0 || tid == self || asked >= kMaxThreads) continue;
    ThreadSlot& slot = s_slots[asked++];
    // The stack and done are reset before tid is stored, since a matching tid is what lets the
    // handler write into the slot.
    memset(&slot.stack, 0, sizeof slot.stack);
    slot.stack.tid = tid;
    slot.done.store(0);
    slot.tid.store(tid);
    // A thread that has ended since the listing cannot be signalled; freeing its slot keeps the
    // wait from counting it.
    if (syscall(SYS_tgkill, getpid(), tid, s_sample_signal) != 0) slot.tid.store(0);
  }
  closedir(dir);
  // Bounded wait: a thread that blocks the signal or is stuck is left out.
  for (int waited = 0; waited < 250; waited += 5) {
    bool all = true;
    for (int i = 0; i < asked; i++) {
      if (s_slots[i].tid.load() != 0 && !s_slots[i].done.load()) all = false;
    }
    if (all) break;
    sleep_ms(5);
  }
  for (int i = 0; i < asked && count < max; i++) {
    ThreadSlot& slot = s_slots[i];
    // Read before tid is cleared, or every slot would look unanswered.
    bool done = slot.tid.load() != 0 && slot.done.load();
    slot.tid.store(0);  // a late answer finds no slot
    if (!done) continue;
    out[count] = slot.stack;
    thread_name(out[count].tid, out[count].name, sizeof out[count].name);
    count++;
  }
  return count;
}

bool platform_symbol_name(uint64_t pc, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  Dl_info info;
  if (!dladdr((void*)(uintptr_t)pc, &info) || !info.dli_sname) return false;
  // The demangler's buffer is kept between calls (it may grow it).
  static char* s_demangled;
  static size_t s_demangled_size;
  // The buffer comes from malloc because __cxa_demangle may enlarge it with realloc; the pointer
  // it returns then replaces the old one. Being static, it also means that calls must not overlap.
  if (!s_demangled) {
    s_demangled_size = 1024;
    s_demangled = static_cast<char*>(malloc(s_demangled_size));
  }
  int status = -1;
  char* readable = s_demangled ? abi::__cxa_demangle(info.dli_sname, s_demangled, &s_demangled_size, &status) : nullptr;
  if (status == 0 && readable) {
    s_demangled = readable;
    snprintf(out, size, "%s", readable);
  } else {
    snprintf(out, size, "%s", info.dli_sname);
  }
  return true;
}

// ---- minidump ----------------------------------------------------------------

static bool write_all(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= (size_t)w;
  }
  return true;
}

static bool write_section(int fd, const char tag[4], const void* data, uint64_t length) {
  return write_all(fd, tag, 4) && write_all(fd, &length, sizeof length) && write_all(fd, data, length);
}

bool platform_write_minidump(const char* path, const PlatformCrashInfo* info) {
  if (!path || !path[0]) return false;
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // pad fills the gap before the 8-byte fault_addr, so the header is 8 + 4 * 4 + 8 = 32 bytes with
  // no hidden padding. Without info, access stays -1.
  struct {
    char magic[8];
    uint32_t signal;
    int32_t code;
    int32_t access;
    uint32_t pad;
    uint64_t fault_addr;
  } header = {{'B', 'W', 'D', 'U', 'M', 'P', '0', '1'}, 0, 0, -1, 0, 0};
  if (info) {
    header.signal = (uint32_t)info->signal;
    header.code = info->code;
    header.access = info->access;
    header.fault_addr = info->fault_addr;
  }
  bool ok = write_all(fd, &header, sizeof header);

  if (ok && info && info->context) {
    const ucontext_t* uc = static_cast<const ucontext_t*>(info->context);
    ok = write_section(fd, "REGS", &uc->uc_mcontext, sizeof uc->uc_mcontext);
  }
  if (ok && info && info->sp) {
    // Read the stack through the kernel so that an unmapped page only
    // shortens the copy instead of faulting again.
    static char stack_copy[16384];
    struct iovec local = {stack_copy, sizeof stack_copy};
    struct iovec remote = {(void*)(uintptr_t)info->sp, sizeof stack_copy};
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n < 0) {
      // Retry page by page up to the first unreadable one.
      n = 0;
      // Steps are counted from sp, not from page boundaries. The first failed or short one ends
      // the copy, so the bytes kept are contiguous: two good steps and a failed third leave n at
      // 8192.
      for (size_t off = 0; off < sizeof stack_copy; off += 4096) {
        local = {stack_copy + off, 4096};
        remote = {(void*)(uintptr_t)(info->sp + off), 4096};
        ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (got <= 0) break;
        n += got;
        if (got < 4096) break;
      }
    }
    uint64_t sp = info->sp;
    ok = write_all(fd, "STAK", 4);
    // The section begins with sp itself, which tells where the bytes lay in memory: a full copy
    // gives 8 + 16384 = 16392.
    uint64_t length = (uint64_t)n + sizeof sp;
    ok = ok && write_all(fd, &length, sizeof length) && write_all(fd, &sp, sizeof sp) &&
         write_all(fd, stack_copy, (size_t)n);
  }
  if (ok) {
    // The maps text's length is not known in advance: reserve the length
    // field and fill it in afterwards.
    off_t at = lseek(fd, 0, SEEK_CUR);
    uint64_t length = 0;
    ok = write_all(fd, "MAPS", 4) && write_all(fd, &length, sizeof length);
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (ok && maps >= 0) {
      static char chunk[4096];
      for (;;) {
        ssize_t n = read(maps, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (!write_all(fd, chunk, (size_t)n)) {
          ok = false;
          break;
        }
        length += (uint64_t)n;
      }
    }
    if (maps >= 0) close(maps);
    // The tag begins at "at", so its length sits 4 bytes on. pwrite fills it in without moving the
    // file position; it stays 0 if the maps could not be opened.
    ok = ok && pwrite(fd, &length, sizeof length, at + 4) == (ssize_t)sizeof length;
  }
  // close comes first so that it runs even after a failure, and its own error counts too. A failed
  // dump is removed rather than left half written.
  ok = close(fd) == 0 && ok;
  if (!ok) unlink(path);
  return ok;
}
