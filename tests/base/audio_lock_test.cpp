#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/audio_lock.h"

TEST(AudioLock, NestsPerThreadAndExcludesOtherThreads) {
  RtlApuLock();
  RtlApuLock();
  EXPECT_EQ(rtl_apu_lock_depth(), 2);

  std::atomic<bool> acquired{false};
  std::thread other([&] {
    EXPECT_EQ(rtl_apu_lock_depth(), 0);
    RtlApuLock();
    acquired = true;
    RtlApuUnlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired.load());
  RtlApuUnlock();
  EXPECT_EQ(rtl_apu_lock_depth(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired.load());  // still held once
  RtlApuUnlock();
  other.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(rtl_apu_lock_depth(), 0);
}

static std::atomic<u32> s_backlog;
static u32 backlog() { return s_backlog.load(); }

TEST(AudioLock, OutermostUnlockOfProducerWaitsForTheRingToDrain) {
  audio_lock_set_backlog_fn(backlog);
  s_backlog = 6000;
  std::thread consumer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    RtlApuLock();  // the waiting producer must have released the mutex
    rtl_audio_note_callback();
    s_backlog = 1000;
    RtlApuUnlock();
  });
  rtl_apu_set_producer(true);
  RtlApuLock();
  RtlApuLock();
  RtlApuUnlock();  // inner unlock: no wait
  EXPECT_EQ(s_backlog.load(), 6000u);
  RtlApuUnlock();  // outermost: waits until the consumer drained
  EXPECT_LE(s_backlog.load(), 4096u);
  consumer.join();
  rtl_apu_set_producer(false);
  audio_lock_set_backlog_fn(nullptr);
}

TEST(AudioLock, StalledConsumerStopsTheWait) {
  audio_lock_set_backlog_fn(backlog);
  s_backlog = 8000;
  rtl_apu_set_producer(true);
  auto start = std::chrono::steady_clock::now();
  RtlApuLock();
  RtlApuUnlock();  // nobody drains: gives up after about 0.25 s
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(240));
  // Stalled and no longer a producer: the next unlock does not wait.
  start = std::chrono::steady_clock::now();
  RtlApuLock();
  RtlApuUnlock();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  audio_lock_set_backlog_fn(nullptr);
  rtl_apu_set_producer(false);
}
