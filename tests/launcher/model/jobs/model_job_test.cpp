// The worker job with fake host callbacks: progress hand-over, results and
// their texts, the prepare -> rebuild -> relaunch chain, the toolchain step,
// and a launcher closed while its job still runs. Also run under
// ThreadSanitizer (scripts/test.sh --tsan).
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/model/jobs/launcher_model_job.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lets a fake callback stop at numbered points until the test lets it go on.
struct Baton {
  // Guards both counters, which the worker thread and the test thread share.
  std::mutex mu;
  // One condition variable serves both directions, so a change wakes all waiters and each of them
  // checks its own condition again.
  std::condition_variable cv;
  // Number of the point the callback stopped at last. 0 means none yet, so tests count their
  // points from 1.
  int reached = 0;
  // Points up to and including this number are open; starting at 0 it holds the callback at point
  // 1.
  int released = 0;
  // Callback side: mark point k and wait until the test releases it.
  void Reach(int k) {
    // The mark is set under the lock, and the wait gives the lock up only after that, so the test
    // cannot miss it. A point that was released beforehand passes at once, because the condition
    // is checked before sleeping.
    std::unique_lock<std::mutex> lock(mu);
    reached = k;
    cv.notify_all();
    cv.wait(lock, [&] { return released >= k; });
  }
  // Test side: returns false when point k is not reached within 30 seconds, so a callback that
  // never runs fails the test instead of hanging it.
  bool WaitReached(int k) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return reached >= k; });
  }
  // Test side: opens point k and those below it. The value is assigned, not raised, so callers
  // have to pass rising numbers; a lower one would close points again.
  void Release(int k) {
    std::lock_guard<std::mutex> lock(mu);
    released = k;
    cv.notify_all();
  }
};

// The fake callbacks are plain functions that cannot see the fixture, so they reach the running
// test's baton through this pointer. It is set in SetUp and cleared in TearDown after the wait for
// the worker.
Baton* g_baton;
// What the fake callbacks were handed, and what they answer.
std::string g_input;
// Tests set this before they start a job, because the worker reads it without a lock while the job
// runs.
std::string g_output;
// Text for the callback's message buffer. Empty means the callback gives no reason and the model
// has to find its own words.
std::string g_message;
// Return value of AnswerJob and EnsureToolchain: 1 for success, 0 for failure.
int g_result;
// The mode EnsureToolchain was last called with; -1 marks that it has not been called. The tests
// expect 0 for a zip, 1 for a first download and 2 for the download of an update.
int g_toolchain_mode;
std::string g_toolchain_zip;

// snprintf cuts the text to size - 1 characters and ends it with a zero, so the fakes keep to the
// buffer sizes they are handed. Passing the text through %s keeps a percent sign in a path from
// being read as a format.
void CopyOut(char* out, int size, const std::string& text) { snprintf(out, (size_t)size, "%s", text.c_str()); }

// Reports progress once while the UI polls freely, then answers.
int AnswerJob(const char* input, char* out, int out_size, char* message, int message_size,
              RecompLauncherProgressFn progress, void* context) {
  // Output and message are filled in whatever the result is. That lets a test pair a failure with
  // an output, or a success with an empty one, and see which of them the model goes by.
  g_input = input;
  progress(context, 0.5f, "Working");
  CopyOut(out, out_size, g_output);
  CopyOut(message, message_size, g_message);
  return g_result;
}

// Reports progress at each baton point: (0.25, "Reading ROM"), (-1, ""),
// (-1, null), (0.5, "Writing sources"), then succeeds.
int SteppedJob(const char* input, char* out, int out_size, char*, int, RecompLauncherProgressFn progress,
               void* context) {
  g_input = input;
  progress(context, 0.25f, "Reading ROM");
  // A stop follows each report, so the test can poll one report at a time. Without the stops a
  // later report could arrive before the poll had seen the earlier one.
  g_baton->Reach(1);
  progress(context, -1.0f, "");
  g_baton->Reach(2);
  progress(context, -1.0f, nullptr);
  g_baton->Reach(3);
  progress(context, 0.5f, "Writing sources");
  g_baton->Reach(4);
  CopyOut(out, out_size, g_output);
  return 1;
}

// Waits at point 1, then succeeds with the answer's output.
int HeldJob(const char* input, char* out, int out_size, char*, int, RecompLauncherProgressFn, void*) {
  g_input = input;
  g_baton->Reach(1);
  CopyOut(out, out_size, g_output);
  return 1;
}

// Answers with its input plus ".gen", so game.sfc becomes game.sfc.gen. The differing name tells a
// later step's input apart from the chosen ROM; no such file is written.
int PrepareSources(const char* input, char* out, int out_size, char*, int, RecompLauncherProgressFn, void*) {
  snprintf(out, (size_t)out_size, "%s.gen", input);
  return 1;
}

int HeldRebuild(const char* input, char* out, int out_size, char*, int, RecompLauncherProgressFn, void*) {
  // Recorded before the stop at point 1: once WaitReached(1) has returned, the baton's mutex has
  // ordered this write before the test's read.
  g_input = input;
  g_baton->Reach(1);
  CopyOut(out, out_size, g_output);
  return 1;
}

// Fake toolchain installer. A null zip path is recorded as "(null)", which keeps it apart from an
// empty one. It reports no progress, so a status seen after it is the model's own text.
int EnsureToolchain(int mode, const char* zip, char* message, int message_size, RecompLauncherProgressFn, void*) {
  g_toolchain_mode = mode;
  g_toolchain_zip = zip ? zip : "(null)";
  CopyOut(message, message_size, g_message);
  return g_result;
}

// Tests change this around Init, because Init asks the host as well and its answer shapes the
// setup state the model starts with.
int g_ready;
int ToolchainReady() { return g_ready; }

// Adds the fake callbacks' state to the model fixture and waits for the worker at the end of each
// test, as the worker belongs to the process and not to one model.
class ModelJobTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    g_baton = &baton;
    // These globals outlive a test, so each test begins with empty texts, a succeeding callback
    // and an installer that has not been called.
    g_input.clear();
    g_output.clear();
    g_message.clear();
    g_result = 1;
    g_toolchain_mode = -1;
    g_toolchain_zip.clear();
    g_ready = 0;
    desc.setup_enabled = 1;
  }
  void TearDown() override {
    // The order matters. A test that left early on a failed ASSERT may have a worker standing in
    // Reach; opening the points up to 1000 lets it run to its end. The baton is a member of the
    // fixture, so the worker has to be done with it before the pointer is cleared and the fixture
    // goes away.
    baton.Release(1000);
    WaitWorkerIdle();
    g_baton = nullptr;
    ModelTest::TearDown();
  }
  // Watches the worker itself without polling a model, so a finished result stays untaken. Returns
  // false after 30 seconds.
  static bool WaitWorkerIdle() {
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (lm_prep_worker_busy()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Polls like the frame loop until the job is taken (false on a timeout).
  static bool PollUntilIdle(LauncherModel* m) {
    // The worker does not touch the model; job.running falls in the poll that takes the result, so
    // sleeping without polling would only run into the timeout. When a prepare job chains into a
    // rebuild the flag stays true across both, and one call waits for the whole chain.
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (m->job.running) {
      if (Clock::now() > deadline) return false;
      launcher_model_poll_prepare_disc(m);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  Baton baton;
};

}  // namespace

// The worker is held after each report while the model polls once, so the four polls see known
// states. The second and third report carry -1 with an empty and a null text. Both mean nothing
// new, and the model goes on showing 0.25 and "Reading ROM" until the fourth brings 0.5 and
// "Writing sources".
TEST_F(ModelJobTest, ProgressKeepsTheLastFractionAndTextUntilNewOnesArrive) {
  std::string rom = WriteImage("game.sfc", 4096);
  desc.prepare_generate = SteppedJob;
  // A prepare job that returns 1 without an output path counts as failed, so the fake answers with
  // the ROM itself.
  g_output = rom;
  Init(&desc, rom.c_str());
  launcher_model_start_prepare_disc(model.get(), rom.c_str());
  ASSERT_TRUE(model->job.running);
  EXPECT_STREQ(model->status, "Preparing disc image…");
  EXPECT_STREQ(model->job.title, "");
  // -1 stands for no known fraction, before the first report and again once the job has ended.
  EXPECT_EQ(model->job.progress, -1.0f);

  // The model's expected state at each stop; steps[k - 1] belongs to baton point k.
  struct Step {
    float progress;
    const char* status;
  } steps[] = {{0.25f, "Reading ROM"}, {0.25f, "Reading ROM"}, {0.25f, "Reading ROM"}, {0.5f, "Writing sources"}};
  for (int k = 1; k <= 4; k++) {
    SCOPED_TRACE(k);
    // Wait, poll, then release. Releasing before the poll would let the next report in, and the
    // poll could see either of the two.
    ASSERT_TRUE(baton.WaitReached(k));
    launcher_model_poll_prepare_disc(model.get());
    // Still true at point 4, where the last report is in but the callback has not returned.
    EXPECT_TRUE(model->job.running);
    EXPECT_EQ(model->job.progress, steps[k - 1].progress);
    EXPECT_STREQ(model->status, steps[k - 1].status);
    baton.Release(k);
  }
  ASSERT_TRUE(PollUntilIdle(model.get()));
  EXPECT_EQ(g_input, rom);
  EXPECT_EQ(model->job.progress, -1.0f);
  EXPECT_STREQ(model->status, "Disc ready.");
  EXPECT_TRUE(model->info.build_done);
}

// A job fails when its callback returns 0, and also when it returns 1 but leaves the output empty.
// The error is the callback's message if it gave one, otherwise a fixed text for the kind of job.
// A rebuild that returns 0 with "out.exe" as output still ends as "Rebuild failed.", since the
// result is looked at before the output counts.
TEST_F(ModelJobTest, FailuresEndAsTheCallbacksMessageOrTheKindsOwnText) {
  struct Case {
    const char* name;
    int kind;
    int result;
    const char* output;
    const char* message;
    const char* error;
  } cases[] = {
      {"prepare ok, no output", kPrepJobPrepare, 1, "", "", "Disc prepare failed."},
      {"prepare failed with a reason", kPrepJobPrepare, 0, "", "Generator crashed", "Generator crashed"},
      {"rebuild ok, no output", kPrepJobRebuild, 1, "", "", "Rebuild failed."},
      {"rebuild failed, output ignored", kPrepJobRebuild, 0, "out.exe", "", "Rebuild failed."},
      {"pgo failed", kPrepJobPgo, 0, "", "", "FMV optimize failed."},
      {"fmv timing ok, no output", kPrepJobFmvTiming, 1, "", "", "FMV timing apply failed."},
  };
  std::string rom = WriteImage("game.sfc", 4096);
  desc.prepare_generate = AnswerJob;
  desc.rebuild_game = AnswerJob;
  desc.pgo_optimize = AnswerJob;
  desc.fmv_timing_optimize = AnswerJob;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts from a freshly initialised model, so an error from the row before cannot
    // pass for this one's.
    Init(&desc, rom.c_str());
    g_result = c.result;
    g_output = c.output;
    g_message = c.message;
    // Emptied so that the "Working" expected below can only come from this job's progress report.
    model->status[0] = 0;
    // Prepare is handed its path, while the other three work on the ROM that Init put into the
    // model. The two confirm functions start their job even though no prompt was opened first.
    switch (c.kind) {
      case kPrepJobPrepare: launcher_model_start_prepare_disc(model.get(), rom.c_str()); break;
      case kPrepJobRebuild: launcher_model_start_rebuild(model.get()); break;
      case kPrepJobPgo: launcher_model_pgo_confirm_accept(model.get()); break;
      default: launcher_model_fmv_timing_confirm_accept(model.get()); break;
    }
    ASSERT_TRUE(model->job.running);
    ASSERT_TRUE(PollUntilIdle(model.get()));
    EXPECT_STREQ(model->error, c.error);
    EXPECT_STREQ(model->status, "Working") << "the job's last word stays beside the error";
    EXPECT_FALSE(model->info.build_done);
    EXPECT_EQ(model->action, kLauncherActionNone);
    EXPECT_EQ(g_input, rom);
  }
  // Both lines speak of the file the job worked on: another file chosen
  // starts without them.
  std::string other = WriteImage("other.sfc", 4096);
  launcher_model_set_rom(model.get(), other.c_str());
  EXPECT_STREQ(model->error, "");
  EXPECT_STREQ(model->status, "");
  // A job that said nothing leaves no status: the start's text is not its word.
  desc.prepare_generate = [](const char*, char*, int, char*, int, RecompLauncherProgressFn, void*) { return 0; };
  Init(&desc, rom.c_str());
  launcher_model_start_prepare_disc(model.get(), rom.c_str());
  // The start's text is shown while the job runs. This callback reports nothing, so the poll that
  // ends the job empties the status.
  EXPECT_STREQ(model->status, "Preparing disc image…");
  ASSERT_TRUE(PollUntilIdle(model.get()));
  EXPECT_STREQ(model->error, "Disc prepare failed.");
  EXPECT_STREQ(model->status, "");
}

// The rebuild is held at point 1, which makes the state between the two jobs visible: the ROM path
// already names the prepare output, the status speaks of the build, and no relaunch is asked for
// until the rebuild has succeeded.
TEST_F(ModelJobTest, PrepareChainsIntoTheRebuildInTheSamePollAndTheRebuildRelaunches) {
  std::string rom = WriteImage("game.sfc", 4096);
  // The rebuild's output path lies in this folder and a rom.cfg is written beside it at the end,
  // so the folder has to exist. The executable itself is not created; its path is enough here.
  std::filesystem::create_directory(dir.Path("out"));
  desc.prepare_generate = PrepareSources;
  desc.rebuild_game = HeldRebuild;
  desc.rebuild_after_prepare = 1;
  desc.relaunch_after_rebuild = 1;
  g_output = dir.Path("out/brazenwing");
  Init(&desc, rom.c_str());
  launcher_model_start_prepare_disc(model.get(), rom.c_str());
  ASSERT_TRUE(model->job.running);

  // The poll that takes the prepare result starts the rebuild at once.
  std::string sources = rom + ".gen";
  auto deadline = Clock::now() + std::chrono::seconds(30);
  // The changed ROM path shows that the prepare result was taken. The job has to read as running
  // before each poll, so that no idle moment appears between the two jobs.
  while (strcmp(model->rom.path, sources.c_str()) != 0 && Clock::now() < deadline) {
    EXPECT_TRUE(model->job.running);
    launcher_model_poll_prepare_disc(model.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_STREQ(model->rom.path, sources.c_str());
  EXPECT_TRUE(model->job.running);
  EXPECT_STREQ(model->status, "Building game…");
  // From here on g_input may be read. It holds game.sfc.gen, which shows that the rebuild was
  // given the prepare output and not the ROM first chosen.
  ASSERT_TRUE(baton.WaitReached(1));
  EXPECT_EQ(g_input, sources);
  EXPECT_EQ(model->action, kLauncherActionNone);

  baton.Release(1);
  ASSERT_TRUE(PollUntilIdle(model.get()));
  EXPECT_EQ(model->action, kLauncherActionRelaunch);
  EXPECT_STREQ(model->status, "Build complete — restarting…");
  EXPECT_STREQ(model->error, "");
  EXPECT_STREQ(model->info.rebuilt_exe, g_output.c_str());
  EXPECT_TRUE(model->info.build_done);
  // The rebuilt executable's folder remembers the media too.
  EXPECT_EQ(dir.Read("out/rom.cfg"), sources + "\n");
}

// The sidecars remember the file a prepare job took; one it refused (the
// generator's "not a SNES ROM image", a wrong dump) leaves them as they were,
// so the next start opens on the ROM remembered before.
TEST_F(ModelJobTest, OnlyAFileThePrepareJobTookIsRemembered) {
  const std::string kept = WriteImage("kept.sfc", 4096, 1), refused = WriteImage("shopping.sfc", 52, 2),
                    taken = WriteImage("game.sfc", 4096, 3);
  desc.prepare_generate = AnswerJob;
  // Both sidecars name the kept ROM, so an Init without a path opens on it.
  for (const char* f : {"rom.cfg", "bin/rom.cfg"}) dir.Write(f, kept + "\n");
  // The last field is the path both sidecars must hold after the job: the old one when the
  // callback returns 0, the new one when it returns 1.
  struct Case {
    const std::string* rom;
    int result;
    const std::string* remembered;
  } cases[] = {{&refused, 0, &kept}, {&taken, 1, &taken}};
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.rom);
    Init(&desc, nullptr);
    ASSERT_STREQ(model->rom.path, kept.c_str()) << "the start opens on the remembered ROM";
    g_result = c.result;
    g_output = *c.rom;
    launcher_model_start_prepare_disc(model.get(), c.rom->c_str());
    ASSERT_TRUE(model->job.running);
    ASSERT_TRUE(PollUntilIdle(model.get()));
    EXPECT_EQ(g_input, *c.rom);
    EXPECT_STREQ(model->rom.path, c.rom->c_str()) << "the model keeps the file chosen";
    for (const char* f : {"rom.cfg", "bin/rom.cfg"}) EXPECT_EQ(dir.Read(f), *c.remembered + "\n") << f;
    // Puts the kept ROM back, so that a row does not depend on what the one before it left in the
    // sidecars.
    for (const char* f : {"rom.cfg", "bin/rom.cfg"}) dir.Write(f, kept + "\n");
  }
}

// Without a ROM the rebuild is refused before a job starts. Once a file is set it runs, and as no
// relaunch is asked for, it ends with the host's own done text and no action.
TEST_F(ModelJobTest, RebuildWithoutRelaunchShowsTheDoneText) {
  std::string rom = WriteImage("game.sfc", 4096);
  desc.rebuild_game = AnswerJob;
  desc.rebuild_done_text = "Rebuilt.";
  g_output = dir.Path("bin/game2");
  Init(&desc, nullptr);
  launcher_model_start_rebuild(model.get());
  EXPECT_FALSE(model->job.running);
  EXPECT_STREQ(model->error, "Select a ROM before rebuilding.");

  launcher_model_set_rom(model.get(), rom.c_str());
  launcher_model_start_rebuild(model.get());
  ASSERT_TRUE(PollUntilIdle(model.get()));
  EXPECT_STREQ(model->status, "Rebuilt.");
  EXPECT_EQ(model->action, kLauncherActionNone);
}

// Accepting closes the prompt first and looks for a disc image after that. With none chosen no job
// starts, and the user is left with an error instead of a question that stays open.
TEST_F(ModelJobTest, ConfirmationsCloseBeforeTheMediaIsChecked) {
  desc.pgo_optimize = AnswerJob;
  desc.fmv_timing_optimize = AnswerJob;
  Init(&desc, nullptr);
  launcher_model_request_pgo_optimize(model.get());
  EXPECT_TRUE(model->prompt.pgo_confirm);
  launcher_model_pgo_confirm_accept(model.get());
  EXPECT_FALSE(model->prompt.pgo_confirm);
  EXPECT_FALSE(model->job.running);
  EXPECT_STREQ(model->error, "Select a disc image before optimizing FMV.");

  launcher_model_request_fmv_timing_optimize(model.get());
  EXPECT_TRUE(model->prompt.fmv_timing_confirm);
  launcher_model_fmv_timing_confirm_accept(model.get());
  EXPECT_FALSE(model->prompt.fmv_timing_confirm);
  EXPECT_STREQ(model->error, "Select a disc image before applying FMV timing.");
}

// The rebuild and optimize callbacks are both present, so it is the running job that stops them.
// The refusal is silent: no prompt opens and the status stays that of the prepare job.
TEST_F(ModelJobTest, StartersDoNothingWhileAJobRuns) {
  std::string rom = WriteImage("game.sfc", 4096);
  desc.prepare_generate = HeldJob;
  desc.rebuild_game = AnswerJob;
  desc.pgo_optimize = AnswerJob;
  g_output = rom;
  Init(&desc, rom.c_str());
  launcher_model_start_prepare_disc(model.get(), rom.c_str());
  ASSERT_TRUE(baton.WaitReached(1));
  // Kept for comparison: an unchanged token shows that no other job took the place of the held
  // one.
  uint32_t token = model->job.token;
  launcher_model_start_rebuild(model.get());
  launcher_model_request_pgo_optimize(model.get());
  EXPECT_FALSE(model->prompt.pgo_confirm);
  EXPECT_EQ(model->job.token, token);
  EXPECT_STREQ(model->status, "Preparing disc image…");
  baton.Release(1);
  ASSERT_TRUE(PollUntilIdle(model.get()));
  EXPECT_STREQ(model->status, "Disc ready.");
}

// The worker only ever writes the process-wide job record: closing the
// launcher mid-job frees a model it never touches, and the next launcher run
// waits for the stale worker before it starts a job of its own.
TEST_F(ModelJobTest, ClosingTheLauncherMidJobThenANewLauncherRun) {
  std::string rom = WriteImage("game.sfc", 4096);
  desc.prepare_generate = HeldJob;
  g_output = rom;
  // Made apart from the fixture's model so that it can be freed in the middle of a job.
  auto first = std::make_unique<LauncherModel>();
  launcher_model_init(first.get(), nullptr, &desc, rom.c_str());
  launcher_model_start_prepare_disc(first.get(), rom.c_str());
  ASSERT_TRUE(first->job.running);
  ASSERT_TRUE(baton.WaitReached(1));
  // The worker still stands in HeldJob. From here on a worker that wrote through the model would
  // touch freed memory.
  first.reset();

  auto second = std::make_unique<LauncherModel>();
  launcher_model_init(second.get(), nullptr, &desc, rom.c_str());
  // The held worker blocks a start from another model too. The start is refused with an error and
  // not queued, so the user has to ask again.
  launcher_model_start_prepare_disc(second.get(), rom.c_str());
  EXPECT_FALSE(second->job.running);
  EXPECT_STREQ(second->error, "The previous job is still finishing. Try again in a moment.");

  baton.Release(1);
  ASSERT_TRUE(WaitWorkerIdle());
  // The stale result is never taken by the new run.
  launcher_model_poll_prepare_disc(second.get());
  // HeldJob succeeded with an output, so taking its result would have shown "Disc ready." and set
  // build_done.
  EXPECT_STREQ(second->status, "");
  EXPECT_FALSE(second->info.build_done);

  desc.prepare_generate = AnswerJob;
  // The model is initialised again with the new callback. The worker is idle by now, so this start
  // goes through.
  launcher_model_init(second.get(), nullptr, &desc, rom.c_str());
  launcher_model_start_prepare_disc(second.get(), rom.c_str());
  ASSERT_TRUE(second->job.running);
  ASSERT_TRUE(PollUntilIdle(second.get()));
  EXPECT_STREQ(second->status, "Disc ready.");
  EXPECT_STREQ(second->error, "");
}

// Each row sets the setup state by hand, asks whether the step can go on, and then starts it. A
// start without a job ends at once with a status or an error. Where a job runs, the state picks
// the mode: a zip gives 0, no toolchain yet gives 1, and an installed one with an update that was
// not skipped gives 2.
TEST_F(ModelJobTest, ToolchainStep) {
  struct Case {
    const char* name;
    bool ready, update, skipped, auto_download;
    const char* zip;
    bool has_callback;
    int answer;  // toolchain_is_ready
    // Expected outcome.
    bool can_advance;
    bool job;
    int mode;
    const char* title;
    const char* status;
    const char* error;
  } cases[] = {
      {"update available and skipped", true, true, true, false, "", true, 0, true, false, -1, "",
       "Using existing portable toolchain.", ""},
      {"tools found by the host, no pack", false, false, false, false, "", true, 1, false, false, -1, "",
       "Using the build tools found on this machine.", ""},
      {"no installer in this build", false, false, false, true, "", false, 0, true, false, -1, "", "",
       "Toolchain install is not available in this build."},
      {"neither download nor zip", false, false, false, false, "", true, 0, false, false, -1, "", "",
       "Select a cmake-clang-v1 toolchain zip, or enable automatic download."},
      {"download", false, false, false, true, "", true, 0, true, true, 1, "Installing build tools…",
       "Downloading portable cmake/clang…", ""},
      {"download the update", true, true, false, true, "", true, 0, true, true, 2, "Updating build tools…",
       "Downloading toolchain update…", ""},
      {"install from a zip", false, false, false, false, "/tmp/tc.zip", true, 0, true, true, 0,
       "Installing build tools…", "Installing toolchain from zip…", ""},
  };
  desc.toolchain_step = 1;
  desc.toolchain_is_ready = ToolchainReady;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desc.ensure_toolchain = c.has_callback ? EnsureToolchain : nullptr;
    // Init asks the host too, so it is told "not ready" here and the row's answer is set
    // afterwards. What Init put into the fields is overwritten by the row.
    g_ready = 0;
    Init(&desc, nullptr);
    // A reference into the model, so the checks after the job read the state the job left.
    LauncherSetupState& t = model->setup;
    t.toolchain_ready = c.ready;
    t.update_available = c.update;
    t.update_skipped = c.skipped;
    t.auto_download = c.auto_download;
    snprintf(t.toolchain_zip, sizeof t.toolchain_zip, "%s", c.zip);
    model->status[0] = 0;
    g_ready = c.answer;
    g_toolchain_mode = -1;
    // Asked before the start, because a running job turns the answer to false.
    EXPECT_EQ(launcher_model_can_advance_toolchain(model.get()), c.can_advance);
    launcher_model_start_ensure_toolchain(model.get());
    EXPECT_EQ(model->job.running, c.job);
    EXPECT_STREQ(model->job.title, c.title);
    EXPECT_STREQ(model->status, c.status);
    EXPECT_STREQ(model->error, c.error);
    if (!c.job) {
      // Without a job the step is done exactly when there is no error: the first two rows finish
      // it, the next two leave it open.
      EXPECT_EQ(t.toolchain_step_done, c.error[0] == 0);
      continue;
    }
    EXPECT_FALSE(launcher_model_can_advance_toolchain(model.get()));
    ASSERT_TRUE(PollUntilIdle(model.get()));
    EXPECT_EQ(g_toolchain_mode, c.mode);
    // The zip path is handed on for mode 0 alone; a download gets a null pointer, recorded as
    // "(null)".
    EXPECT_EQ(g_toolchain_zip, c.mode == 0 ? c.zip : "(null)");
    EXPECT_STREQ(model->status, "Build tools ready — continue with BIOS and disc.");
    EXPECT_TRUE(t.toolchain_ready && t.toolchain_step_done);
    EXPECT_FALSE(t.update_available);
    EXPECT_STREQ(model->job.title, "");
  }
}

// A host that cannot download the pack says why: automatic download is then
// off and cannot be had, the step needs a zip (the error says why when there
// is none), and no update is offered even when the host's check would answer.
TEST_F(ModelJobTest, WithoutADownloadTheToolchainComesFromAZipAndNoUpdateIsOffered) {
  const char* note = "Download unavailable: no digest is pinned.";
  desc.toolchain_step = 1;
  desc.toolchain_is_ready = ToolchainReady;
  desc.ensure_toolchain = EnsureToolchain;
  // Offers 2.0 over 1.0 whenever it is asked, so a missing offer is down to the note.
  desc.toolchain_update_available = [](char* installed, int, char* latest, int) {
    strcpy(installed, "1.0");
    strcpy(latest, "2.0");
    return 1;
  };
  desc.setup_required = 1;
  // A null and an empty note both mean that a download can be had. The cast is needed because
  // nullptr and a string in one braced list give the loop no single type to deduce.
  for (const char* n : {(const char*)nullptr, "", note}) {
    SCOPED_TRACE(n ? n : "(none)");
    desc.toolchain_download_note = n;
    g_ready = 1;  // installed: the update check runs
    Init(&desc, nullptr);
    const bool unavailable = n && n[0];
    EXPECT_STREQ(launcher_model_toolchain_download_note(model.get()), unavailable ? note : nullptr);
    EXPECT_EQ(model->setup.update_available, !unavailable);
    // Now no toolchain is found. Automatic download then starts out on unless a note rules it out,
    // and with it on the step can go on without a zip.
    g_ready = 0;
    Init(&desc, nullptr);
    EXPECT_EQ(model->setup.auto_download, !unavailable);
    EXPECT_EQ(launcher_model_can_advance_toolchain(model.get()), !unavailable);
  }
  // Switched on by hand it still does not download.
  model->setup.auto_download = true;
  // The loop's last round left the note set and no toolchain ready, so the note outweighs the flag
  // just switched on.
  EXPECT_FALSE(launcher_model_can_advance_toolchain(model.get()));
  launcher_model_start_ensure_toolchain(model.get());
  EXPECT_FALSE(model->job.running);
  EXPECT_STREQ(model->error, note);
  // A zip needs no download, so the step opens again and the installer is called with mode 0
  // although automatic download is still on.
  snprintf(model->setup.toolchain_zip, sizeof model->setup.toolchain_zip, "%s", "/tmp/tc.zip");
  EXPECT_TRUE(launcher_model_can_advance_toolchain(model.get()));
  launcher_model_start_ensure_toolchain(model.get());
  ASSERT_TRUE(model->job.running);
  EXPECT_STREQ(model->status, "Installing toolchain from zip…");
  ASSERT_TRUE(PollUntilIdle(model.get()));
  EXPECT_EQ(g_toolchain_mode, 0);
  EXPECT_EQ(g_toolchain_zip, "/tmp/tc.zip");

  // Outside setup mode the note is not taken.
  desc.setup_enabled = 0;
  Init(&desc, nullptr);
  // desc still carries the note, so the null comes from setup_enabled being 0.
  EXPECT_EQ(launcher_model_toolchain_download_note(model.get()), nullptr);
}

TEST_F(ModelJobTest, ToolchainFailureAndSkippingAnUpdate) {
  desc.toolchain_step = 1;
  desc.toolchain_is_ready = ToolchainReady;
  desc.ensure_toolchain = EnsureToolchain;
  Init(&desc, nullptr);
  g_result = 0;
  // Automatic download is on after Init, so this start runs the installer. It returns 0 without a
  // message, and the model's own text becomes the error.
  launcher_model_start_ensure_toolchain(model.get());
  ASSERT_TRUE(PollUntilIdle(model.get()));
  EXPECT_STREQ(model->error, "Toolchain install failed.");
  EXPECT_STREQ(model->status, "");
  EXPECT_FALSE(model->setup.toolchain_ready);

  // An installed toolchain with an update on offer, set by hand. The step is open while the update
  // can be downloaded, closes when automatic download is off and there is no zip, and opens again
  // once the update is skipped.
  model->setup.toolchain_ready = true;
  model->setup.update_available = true;
  EXPECT_TRUE(launcher_model_can_advance_toolchain(model.get()));  // automatic download is on
  model->setup.auto_download = false;
  EXPECT_FALSE(launcher_model_can_advance_toolchain(model.get()));
  launcher_model_skip_toolchain_update(model.get());
  EXPECT_TRUE(model->setup.update_skipped);
  EXPECT_TRUE(model->setup.toolchain_step_done);
  EXPECT_STREQ(model->status, "Keeping current toolchain — continue with BIOS and disc.");
  EXPECT_TRUE(launcher_model_can_advance_toolchain(model.get()));
}
