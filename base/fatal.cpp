/*
 * Keeps a ring of recent events and the last fatal message in static storage, for a crash report
 * to read. Both breadcrumb functions format their text and pass it to add_breadcrumb, which stamps
 * and stores it under the report lock. Die records its message through the same path, then shows
 * it, prints it and exits.
 */
#include "base/fatal.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

static const int kBreadcrumbRing = 160;

static std::mutex s_report_lock;
static Breadcrumb s_ring[kBreadcrumbRing];
static int s_ring_next;
static int s_ring_count;
// Counts every breadcrumb added and is not capped at the ring size, so a reader can tell that
// entries were added between two snapshots.
static u32 s_write_index;
static bool s_has_fatal;
static bool s_have_origin;
static std::chrono::steady_clock::time_point s_origin;
static char s_fatal[512];
static FatalMessageBoxFn s_message_box;
static char s_title[128];

// The report lock, taken with a bounded wait: a crash handler that runs on a
// thread already holding it (or while a stuck thread does) must still get
// through, at the price of a possibly torn read.
class ReportLock {
 public:
  ReportLock() {
    // Gives up after 250 tries: 50 yields, then 200 sleeps of at least 1 ms. The caller goes on
    // either way.
    for (int i = 0; i < 250 && !(locked_ = s_report_lock.try_lock()); i++) {
      if (i < 50) {
        std::this_thread::yield();  // the usual holder copies a few hundred bytes
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  ~ReportLock() {
    // Unlocking a mutex this thread did not acquire is undefined, so a timed-out wait must skip
    // it.
    if (locked_) s_report_lock.unlock();
  }
  ReportLock(const ReportLock&) = delete;
  ReportLock& operator=(const ReportLock&) = delete;

 private:
  bool locked_ = false;
};

static void add_breadcrumb(const char* text, bool echo) {
  u32 ms;
  {
    ReportLock hold;
    auto now = std::chrono::steady_clock::now();
    // The first breadcrumb sets the origin and so gets time 0.
    if (!s_have_origin) {
      s_origin = now;
      s_have_origin = true;
    }
    ms = (u32)std::chrono::duration_cast<std::chrono::milliseconds>(now - s_origin).count();
    Breadcrumb& b = s_ring[s_ring_next];
    b.ms = ms;
    snprintf(b.text, sizeof b.text, "%s", text);
    s_ring_next = (s_ring_next + 1) % kBreadcrumbRing;
    if (s_ring_count < kBreadcrumbRing) s_ring_count++;
    s_write_index++;
  }
  // The echo runs after the lock is released, so a slow terminal does not hold up other threads.
  if (!echo) return;
  fprintf(stderr, "[host +%u.%03us] %s\n", ms / 1000, ms % 1000, text);
  fflush(stdout);
  fflush(stderr);
}

__attribute__((format(printf, 2, 0))) static void add_breadcrumbv(bool echo, const char* format, va_list ap) {
  // The ring keeps what fits its entries; the terminal is given the whole
  // line, so a message that names a long path still ends with its reason.
  char text[2048];
  vsnprintf(text, sizeof text, format, ap);
  add_breadcrumb(text, echo);
}

void host_report_breadcrumb(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  add_breadcrumbv(true, format, ap);
  va_end(ap);
}

void host_report_breadcrumb_quiet(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  add_breadcrumbv(false, format, ap);
  va_end(ap);
}

int host_report_breadcrumbs(Breadcrumb* out, int max) {
  ReportLock hold;
  int n = s_ring_count < max ? s_ring_count : max;
  // Adding the ring size keeps the index from going negative: with s_ring_next at 5 and n at 10,
  // first is 155, and the copy wraps from 159 to 0.
  int first = (s_ring_next - n + kBreadcrumbRing) % kBreadcrumbRing;
  for (int i = 0; i < n; i++) out[i] = s_ring[(first + i) % kBreadcrumbRing];
  return n;
}

// Points at the static buffer itself, so a later fatal message changes the text the caller sees.
const char* host_report_fatal_message() { return s_fatal; }

void host_report_fatal(const char* message) {
  if (!message) message = "(null)";
  {
    ReportLock hold;
    snprintf(s_fatal, sizeof s_fatal, "%s", message);
    s_has_fatal = true;
  }
  // Must stay outside the block above, because add_breadcrumb takes the same non-recursive lock.
  host_report_breadcrumb("FATAL: %s", message);
}

int host_report_has_fatal() {
  ReportLock hold;
  return s_has_fatal ? 1 : 0;
}

void host_report_fatal_reset_for_test() {
  ReportLock hold;
  s_fatal[0] = 0;
  s_has_fatal = false;
}

int host_report_breadcrumb_snapshot(Breadcrumb* out, int max, u32* write_index) {
  ReportLock hold;
  int n = s_ring_count < max ? s_ring_count : max;
  int first = (s_ring_next - n + kBreadcrumbRing) % kBreadcrumbRing;
  for (int i = 0; i < n; i++) out[i] = s_ring[(first + i) % kBreadcrumbRing];
  // Read under the same hold as the entries, so that the count matches them.
  if (write_index) *write_index = s_write_index;
  return n;
}

void host_report_set_message_box(FatalMessageBoxFn fn, const char* title) {
  ReportLock hold;
  s_message_box = fn;
  // The title is copied, up to 127 characters, so the caller's string need not outlive the call.
  snprintf(s_title, sizeof s_title, "%s", title ? title : "");
}

void Die(const char* message) {
  if (!message) message = "";
  host_report_fatal(message);
  // The report lock is not held here, so the function may add breadcrumbs itself.
  if (s_message_box) s_message_box(s_title, message);
  fprintf(stderr, "Error: %s\n", message);
  fflush(stdout);
  fflush(stderr);
  exit(1);
}
