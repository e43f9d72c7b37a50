/*
 * Checks the ring of recent breadcrumbs, which is read back oldest first, and the exit status and
 * message of Die.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/fatal.h"

TEST(Breadcrumbs, RingKeepsTheLast160AndTruncatesText) {
  for (int i = 0; i < 200; i++) host_report_breadcrumb("event %d", i);
  Breadcrumb crumbs[200];
  int n = host_report_breadcrumbs(crumbs, 200);
  ASSERT_EQ(n, 160);
  // 200 events in 160 places push out 0 to 39.
  EXPECT_STREQ(crumbs[0].text, "event 40");
  EXPECT_STREQ(crumbs[159].text, "event 199");
  for (int i = 1; i < n; i++) EXPECT_GE(crumbs[i].ms, crumbs[i - 1].ms);

  // The ring entry is cut; the terminal line is whole, its end included.
  std::string longText = std::string(400, 'x') + " which is a pipe (FIFO)";
  testing::internal::CaptureStderr();
  host_report_breadcrumb("%s", longText.c_str());
  const std::string echoed = testing::internal::GetCapturedStderr();
  // With room for one entry, the newest is returned, not the oldest.
  n = host_report_breadcrumbs(crumbs, 1);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(strlen(crumbs[0].text), 191u);
  EXPECT_NE(echoed.find("] " + longText + "\n"), std::string::npos) << echoed;
}

// The statement runs in a child process, so the exit does not end the test run.
TEST(DieDeathTest, PrintsErrorAndExitsWithStatusOne) {
  EXPECT_EXIT(Die("cartridge on fire"), ::testing::ExitedWithCode(1), "Error: cartridge on fire");
}
