/*
 * Checks when the launcher prepares and commits the mod selection, using a FakeMods provider that
 * logs its calls as strings. Two entry points are driven by hand: prepare_if_changed, the idle
 * check, and launch, the PLAY press. Both answer with a kModPrep value. On kModPrepQueued the
 * commit waits in prep.job until the test calls job.start(); finish() then waits for the worker
 * and joins it, and only after that are the job's success and error text read. Table(true) builds
 * a provider that can prepare, Table(false) one that can only commit.
 */
#include "launcher/ui/mods/mod_preparation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/launcher/ui/fake_mods.h"

namespace {

// Waits (bounded) for the worker to finish, then joins it as the owner does.
void finish(LauncherModPreparation& prep) {
  // At most 30000 sleeps of 1 ms or a little more, so a stuck worker is given about half a minute
  // before the test fails.
  for (int i = 0; i < 30000 && !prep.job.done.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // This returns from finish() alone. A worker that never ends is reported here and the join,
  // which would block, is skipped.
  ASSERT_TRUE(prep.job.done.load());
  prep.job.join();
  // Cleared after the join, so the flag does not read false while the thread is still to be
  // joined.
  prep.job.running = false;
}

TEST(ModPreparation, BlockingProviderCommitsOnPlayAndNeverWhileIdle) {
  FakeMods fake;
  const RecompLauncherCModProvider t = fake.Table(false);
  LauncherModPreparation prep;
  // A provider that cannot prepare could only be served by a blocking commit, so the idle check
  // leaves it alone: no call is logged at all.
  EXPECT_EQ(prep.prepare_if_changed(&t, false, "/roms/game.sfc"), kModPrepNothing);
  EXPECT_TRUE(fake.Calls().empty());

  // The commit has already run when launch returns, which is why the log can be read at once, with
  // no start() or join.
  EXPECT_EQ(prep.launch(&t, false, "/roms/game.sfc"), kModPrepReady);
  EXPECT_EQ(fake.Calls(), std::vector<std::string>{"commit /roms/game.sfc"});
  EXPECT_FALSE(prep.job.running);
}

TEST(ModPreparation, FailedCommitCarriesTheProvidersTextOrTheGenericOne) {
  FakeMods fake;
  fake.commit_result = 0;
  fake.error_text = "Resolve the highlighted mod conflicts before Play.";
  const RecompLauncherCModProvider t = fake.Table(false);
  LauncherModPreparation prep;
  EXPECT_EQ(prep.launch(&t, false, "/roms/game.sfc"), kModPrepFailed);
  EXPECT_STREQ(prep.failure_text(), "Resolve the highlighted mod conflicts before Play.");

  // The same prep fails a second time, now without a provider text. The generic text has to
  // replace the earlier one, or the old conflict message would still show.
  fake.error_text.clear();
  EXPECT_EQ(prep.launch(&t, false, "/roms/game.sfc"), kModPrepFailed);
  EXPECT_STREQ(prep.failure_text(), "The mod operation failed.");
}

TEST(ModPreparation, NoProviderOrNoCommitLaunchesAtOnce) {
  LauncherModPreparation prep;
  EXPECT_EQ(prep.launch(nullptr, false, "/roms/game.sfc"), kModPrepReady);
  // Value-initialised, so its function pointers are null: launch has to check the commit entry as
  // well as the provider pointer.
  RecompLauncherCModProvider without_commit{};
  EXPECT_EQ(prep.launch(&without_commit, false, "/roms/game.sfc"), kModPrepReady);
}

TEST(ModPreparation, InGameNeverPreparesAndCommitsOnTheCallingThread) {
  FakeMods fake;
  const RecompLauncherCModProvider t = fake.Table(true);
  LauncherModPreparation prep;
  // The provider could prepare; the in-game flag alone prevents it. The log below covers both
  // calls and holds a single commit.
  EXPECT_EQ(prep.prepare_if_changed(&t, true, "/roms/game.sfc"), kModPrepNothing);
  EXPECT_EQ(prep.launch(&t, true, "/roms/game.sfc"), kModPrepReady);
  EXPECT_EQ(fake.Calls(), std::vector<std::string>{"commit /roms/game.sfc"});
}

TEST(ModPreparation, PlayWithAPreparingProviderFollowsPrepare) {
  // What prepare returns decides the outcome: 1 is ready, 0 means a commit is still needed and
  // gets queued, and other values, here 2 and -7, are failures.
  struct Case {
    int prepare;
    int expected;
    bool queued;
  } cases[] = {{1, kModPrepReady, false}, {0, kModPrepQueued, true}, {2, kModPrepFailed, false},
               {-7, kModPrepFailed, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prepare);
    FakeMods fake;
    fake.prepare_result = c.prepare;
    fake.error_text = "Selection is stale.";
    const RecompLauncherCModProvider t = fake.Table(true);
    LauncherModPreparation prep;
    EXPECT_EQ(prep.launch(&t, false, "/roms/game.sfc"), c.expected);
    EXPECT_EQ(prep.job.running, c.queued);
    // A queued job counts as running before its thread exists; start_pending marks that gap until
    // start() is called.
    EXPECT_EQ(prep.job.start_pending, c.queued);
    EXPECT_EQ(prep.launch_after_commit, c.queued);
    // The trailing 1 is logged for a prepare that comes from PLAY; the idle check's prepare is
    // logged with 0.
    EXPECT_EQ(fake.Count("prepare /roms/game.sfc 1"), 1);
    EXPECT_EQ(fake.Count("commit"), 0);  // nothing committed on the UI thread
    if (c.expected == kModPrepFailed) {
      EXPECT_STREQ(prep.failure_text(), "Selection is stale.");
    }
  }
}

TEST(ModPreparation, QueuedCommitRunsOnTheWorkerAndReportsItsOutcome) {
  FakeMods fake;
  // Holds the commit open until Release(), so the calls made in between are certain to meet an
  // unfinished job.
  fake.hold = true;
  const RecompLauncherCModProvider t = fake.Table(true);
  LauncherModPreparation prep;
  ASSERT_EQ(prep.launch(&t, false, "/roms/game.sfc"), kModPrepQueued);
  prep.job.start();
  EXPECT_FALSE(prep.job.start_pending);
  // While the commit runs PLAY changes nothing.
  EXPECT_EQ(prep.launch(&t, false, "/roms/other.sfc"), kModPrepQueued);
  EXPECT_EQ(prep.prepare_if_changed(&t, false, "/roms/other.sfc"), kModPrepNothing);
  // Still not done, so the two calls above returned without waiting for the worker. Release() must
  // come before finish(), which would otherwise run into its time limit.
  EXPECT_FALSE(prep.job.done.load());
  fake.Release();
  finish(prep);
  EXPECT_TRUE(prep.job.success);
  // The commit uses the path given when it was queued; the later PLAY with other.sfc did not
  // replace it.
  EXPECT_EQ(fake.Count("commit /roms/game.sfc"), 1);
}

TEST(ModPreparation, WorkerFailuresBecomeTexts) {
  {
    FakeMods fake;
    fake.commit_result = 0;
    fake.error_text = "The selected ROM does not match this mod catalog target.";
    const RecompLauncherCModProvider t = fake.Table(true);
    LauncherModPreparation prep;
    ASSERT_EQ(prep.launch(&t, false, "/roms/game.sfc"), kModPrepQueued);
    prep.job.start();
    finish(prep);
    EXPECT_FALSE(prep.job.success);
    EXPECT_STREQ(prep.failure_text(), "The selected ROM does not match this mod catalog target.");
  }
  {
    FakeMods fake;
    // An exception that left the thread function would end the whole process, so the worker has to
    // catch even one that carries no message and turn it into a fixed text.
    fake.commit_raises_unknown = true;
    const RecompLauncherCModProvider t = fake.Table(true);
    LauncherModPreparation prep;
    ASSERT_EQ(prep.launch(&t, false, "/roms/game.sfc"), kModPrepQueued);
    prep.job.start();
    finish(prep);
    EXPECT_FALSE(prep.job.success);
    EXPECT_STREQ(prep.job.error_text, "The mod operation raised an exception.");
  }
}

TEST(ModPreparation, IdleCheckPreparesOncePerProviderRomAndToken) {
  FakeMods fake;
  fake.prepare_result = 1;
  const RecompLauncherCModProvider t = fake.Table(true);
  LauncherModPreparation prep;
  EXPECT_EQ(prep.prepare_if_changed(&t, false, "/roms/a.sfc"), kModPrepReady);
  EXPECT_EQ(prep.prepare_if_changed(&t, false, "/roms/a.sfc"), kModPrepNothing);
  EXPECT_EQ(prep.prepare_if_changed(&t, false, "/roms/a.sfc"), kModPrepNothing);
  EXPECT_EQ(fake.Count("prepare"), 1);

  // A new token makes the same ROM due again, and a new ROM does so under the same token: one
  // prepare above plus these two gives 3.
  fake.token = "selection-2";  // the player changed the selection
  EXPECT_EQ(prep.prepare_if_changed(&t, false, "/roms/a.sfc"), kModPrepReady);
  EXPECT_EQ(prep.prepare_if_changed(&t, false, "/roms/b.sfc"), kModPrepReady);
  EXPECT_EQ(fake.Count("prepare"), 3);
  EXPECT_EQ(fake.Count("prepare /roms/b.sfc 0"), 1);

  // A needed commit found while idle is queued without a launch after it.
  fake.prepare_result = 0;
  fake.token = "selection-3";
  EXPECT_EQ(prep.prepare_if_changed(&t, false, "/roms/b.sfc"), kModPrepQueued);
  // This flag tells the two origins of a queued commit apart: after PLAY it is true and the game
  // follows, after an idle check it is false.
  EXPECT_FALSE(prep.launch_after_commit);
  EXPECT_EQ(prep.prepare_if_changed(nullptr, false, "/roms/b.sfc"), kModPrepNothing);
  EXPECT_EQ(prep.prepare_if_changed(&t, false, ""), kModPrepNothing);
}

TEST(ModPreparation, ARaisingTokenIsReportedOnceUntilTheRomChanges) {
  FakeMods fake;
  fake.token_raises = true;
  const RecompLauncherCModProvider t = fake.Table(true);
  LauncherModPreparation prep;
  EXPECT_EQ(prep.prepare_if_changed(&t, false, "/roms/a.sfc"), kModPrepFailed);
  EXPECT_STREQ(prep.failure_text(), "The mod operation failed.");  // an empty exception message
  // The failure is remembered for this ROM, so the second check does not even ask for the token
  // again. Otherwise each idle check would raise and report the same error.
  EXPECT_EQ(prep.prepare_if_changed(&t, false, "/roms/a.sfc"), kModPrepNothing);
  EXPECT_EQ(fake.Count("token"), 1);
  EXPECT_EQ(prep.prepare_if_changed(&t, false, "/roms/b.sfc"), kModPrepFailed);
  EXPECT_EQ(fake.Count("token"), 2);
}

TEST(ModPreparation, ARaisingPrepareFailsWithItsMessage) {
  FakeMods fake;
  fake.prepare_raises = true;
  const RecompLauncherCModProvider t = fake.Table(true);
  LauncherModPreparation prep;
  EXPECT_EQ(prep.launch(&t, false, "/roms/a.sfc"), kModPrepFailed);
  EXPECT_TRUE(prep.failed);
  EXPECT_STREQ(prep.failure_text(), "the package index is unreadable");
  EXPECT_EQ(fake.Count("commit"), 0);
}

}  // namespace
