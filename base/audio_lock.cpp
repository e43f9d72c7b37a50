#include "base/audio_lock.h"

#include <chrono>
#include <mutex>
#include <thread>

static std::recursive_mutex g_audio_mutex;
static AudioBacklogFn s_backlog_fn;
static u64 s_callback_count;

struct AudioLockThreadState {
  int depth;
  bool producer;
  bool consumer_stalled;
  u64 stalled_at_count;
};
static thread_local AudioLockThreadState t_lock;

static const u32 kBacklogHighWater = 4096;

void RtlApuLock() {
  g_audio_mutex.lock();
  t_lock.depth++;
}

// Waits (with the mutex released) while the output ring is over the high-water
// mark, so the emulation cannot run far ahead of the sound card. A consumer that
// stops pulling for 0.25 s is declared stalled and the wait is abandoned.
static void audio_lock_throttle() {
  if (!s_backlog_fn) return;
  if (t_lock.consumer_stalled) {
    if (s_callback_count == t_lock.stalled_at_count) return;
    t_lock.consumer_stalled = false;
  }
  auto start = std::chrono::steady_clock::now();
  while (s_backlog_fn() > kBacklogHighWater) {
    if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(250)) {
      t_lock.consumer_stalled = true;
      t_lock.stalled_at_count = s_callback_count;
      t_lock.producer = false;
      return;
    }
    g_audio_mutex.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_audio_mutex.lock();
  }
}

void RtlApuUnlock() {
  if (t_lock.depth <= 0) return;  // unbalanced unlock: nothing held by this thread
  if (t_lock.depth == 1 && t_lock.producer) audio_lock_throttle();
  t_lock.depth--;
  g_audio_mutex.unlock();
}

int rtl_apu_lock_depth() { return t_lock.depth; }
void rtl_apu_set_producer(bool producing) { t_lock.producer = producing; }
bool rtl_apu_producer() { return t_lock.producer; }
void audio_lock_set_backlog_fn(AudioBacklogFn fn) { s_backlog_fn = fn; }

void rtl_audio_note_callback() {
  std::lock_guard<std::recursive_mutex> hold(g_audio_mutex);
  s_callback_count++;
}

u64 rtl_audio_callback_count() {
  std::lock_guard<std::recursive_mutex> hold(g_audio_mutex);
  return s_callback_count;
}
