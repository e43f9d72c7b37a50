// BIOS choice and staging, the setup wizard's gates, the PLAY gate and the
// media sidecars.
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/model/jobs/launcher_model_job.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

// The host's BIOS check, by file name: "retail*" works only after a rebuild,
// "good*" is usable, "broken*" cannot be checked, anything else is refused.
int g_checks;
// Names are compared by prefix and case, in this order. A 0 return means no verdict at all; a 1
// return leaves the verdict in `out`, so a refused file still returns 1.
int CheckBios(const char* path, LauncherBiosCheck* out) {
  // Counted before any early return, so an unchanged count proves that the model did not ask.
  g_checks++;
  std::string name = std::filesystem::path(path).filename().string();
  if (name.rfind("broken", 0) == 0) return 0;
  if (name.rfind("retail", 0) == 0) {
    out->usable = 1;
    // Set together with `usable`: the image itself is accepted, but the current build cannot run
    // it yet.
    out->retail_not_compiled = 1;
  } else if (name.rfind("good", 0) == 0 || name.empty()) {
    // An empty path has an empty file name, so the open BIOS, chosen by clearing the path, lands
    // here and passes.
    out->usable = 1;
  } else {
    // Only the message is written here; `usable` keeps the value the caller passed in, so a
    // refusal relies on a cleared struct.
    snprintf(out->message, sizeof out->message, "Not a BIOS image");
  }
  return 1;
}

// What both job stubs return: 1 for a build that worked, 0 for one that failed. Set it before
// starting a job, since the job may read it at any moment after that.
int g_prepare_result;
// Gives the input path back as the output path, also when the result is a failure, so a test needs
// no generated file.
int PrepareJob(const char* input, char* out, int out_size, char*, int, RecompLauncherProgressFn, void*) {
  snprintf(out, (size_t)out_size, "%s", input);
  return g_prepare_result;
}
int BiosJob(const char*, char*, int, RecompLauncherProgressFn, void*) { return g_prepare_result; }

// One notice to the host. The strings are copies, so they stay readable after the callback's
// pointers are gone.
struct MediaCall {
  std::string rom, bios;
  // -1 marks a call through MediaSelected; DiscsSelected stores its real count, which can be 0.
  int discs = -1;
};
std::vector<MediaCall> g_media_calls;
// Building a std::string from a null pointer is undefined, so the model has to pass "" and not
// null when no BIOS is chosen. The same holds for DiscsSelected.
void MediaSelected(void*, const char* rom, const char* bios) { g_media_calls.push_back({rom, bios, -1}); }
void DiscsSelected(void*, const char* const* paths, int count, const char* bios) {
  // With a count of 0 the list is not read and the ROM is recorded as "".
  g_media_calls.push_back({count > 0 ? paths[0] : "", bios, count});
}

class ModelBiosTest : public ModelTest {
 protected:
  // The globals outlive a test, so they are reset here. Jobs succeed unless a test sets the result
  // to 0.
  void SetUp() override {
    ModelTest::SetUp();
    g_checks = 0;
    g_prepare_result = 1;
    g_media_calls.clear();
    rom = WriteImage("game.sfc", 4096);
  }
  // A job's worker may still be running when the test body ends, so the base fixture is taken down
  // only once it is idle. After 30 seconds the teardown goes ahead anyway, so a stuck worker
  // cannot hang the run.
  void TearDown() override {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (lm_prep_worker_busy() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ModelTest::TearDown();
  }
  // Drives a started job to its end by polling, which is how the model takes over the result.
  // Returns false when the job still runs after 30 seconds, and true at once when none is running,
  // so check `job.running` first where the start itself matters.
  bool RunJob() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (model->job.running && std::chrono::steady_clock::now() < deadline) {
      launcher_model_poll_prepare_disc(model.get());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !model->job.running;
  }
  // The model resolves relative names against the test's folder, so expected paths are built with
  // this.
  std::string Full(const std::string& name) { return dir.Path(name); }
  // Kept as a member so that the pointer given to Init stays valid for the whole test.
  std::string rom;
};

}  // namespace

// With no `bios_check` set, only the file's presence counts: an empty path means OpenBIOS, a
// missing file blocks PLAY, and any file at that path is usable, here one of four bytes.
TEST_F(ModelBiosTest, RefreshWithoutAHostCheck) {
  desc.bios_used = 1;
  Init(&desc, rom.c_str());
  EXPECT_TRUE(model->bios.usable);
  EXPECT_STREQ(model->bios.message, "Using OpenBIOS.");
  launcher_model_set_bios_path(model.get(), "missing.bin");
  EXPECT_EQ(model->settings.bios_path, Full("missing.bin"));
  EXPECT_FALSE(model->bios.usable);
  EXPECT_STREQ(model->bios.message, "BIOS file not found.");
  EXPECT_TRUE(launcher_model_bios_missing(model.get()));
  EXPECT_FALSE(launcher_model_can_launch(model.get()));
  dir.Write("missing.bin", "bios");
  // The file appeared without the model's doing, so the status is asked for again before it is
  // read.
  launcher_model_refresh_bios_status(model.get());
  EXPECT_TRUE(model->bios.usable);
  EXPECT_TRUE(launcher_model_can_launch(model.get()));
}

TEST_F(ModelBiosTest, ChoosingABios) {
  desc.bios_used = 1;
  desc.bios_check = CheckBios;
  Init(&desc, rom.c_str());

  // No good.bin is ever written to the folder: with a host check in place its verdict decides, not
  // the file's presence.
  launcher_model_request_bios_path(model.get(), "good.bin");
  EXPECT_EQ(model->settings.bios_path, Full("good.bin"));
  EXPECT_TRUE(model->bios.usable);
  EXPECT_EQ(dir.Read("bios.cfg"), Full("good.bin") + "\n");
  // The same file again, in other letters: nothing happens, not even a check.
  int checks = g_checks;
  // CheckBios would refuse this spelling, as its prefixes are lower case, so the comparison with
  // the current choice must come before the check.
  launcher_model_request_bios_path(model.get(), "GOOD.BIN");
  EXPECT_EQ(g_checks, checks);

  // A refused file changes the message and the error flag but not the choice, so the message
  // describes photo.jpg while good.bin stays selected.
  launcher_model_request_bios_path(model.get(), "photo.jpg");
  EXPECT_EQ(model->settings.bios_path, Full("good.bin"));
  EXPECT_STREQ(model->bios.message, "Not a BIOS image");
  EXPECT_TRUE(model->bios.error);

  // The open BIOS: the choice is cleared and bios.cfg removed.
  launcher_model_request_bios_path(model.get(), "");
  EXPECT_STREQ(model->settings.bios_path, "");
  EXPECT_FALSE(std::filesystem::exists(dir.Path("bios.cfg")));
  checks = g_checks;
  // Clearing an already empty choice counts as choosing the same BIOS again.
  launcher_model_request_bios_path(model.get(), "");
  EXPECT_EQ(g_checks, checks);
}

TEST_F(ModelBiosTest, RetailBiosOutsideTheWizardAsksFirstAndOutsideSetupModeReverts) {
  desc.bios_used = 1;
  desc.bios_check = CheckBios;
  RecompLauncherCSettings s{};
  snprintf(s.bios_path, sizeof s.bios_path, "%s", Full("good.bin").c_str());
  Init(&desc, rom.c_str(), &s);

  launcher_model_request_bios_path(model.get(), "retail.bin");
  EXPECT_TRUE(model->prompt.bios_switch);
  // While the question is open the new path waits here and the settings keep the old one, so
  // cancelling only has to drop the pending path.
  EXPECT_EQ(model->bios.pending_path, Full("retail.bin"));
  EXPECT_EQ(model->settings.bios_path, Full("good.bin"));
  EXPECT_STREQ(model->bios.message,
               "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
               "OpenBIOS).");
  launcher_model_bios_confirm_cancel(model.get());
  EXPECT_FALSE(model->prompt.bios_switch);
  EXPECT_STREQ(model->bios.pending_path, "");

  // Accepted outside setup mode there is nothing to rebuild with: reverted.
  launcher_model_request_bios_path(model.get(), "retail.bin");
  launcher_model_bios_confirm_accept(model.get());
  EXPECT_FALSE(model->prompt.bios_switch);
  EXPECT_EQ(model->settings.bios_path, Full("good.bin"));
  EXPECT_FALSE(model->bios.revert_pending);
}

TEST_F(ModelBiosTest, RetailBiosInTheWizardSwitchesAtOnceAndAFailedBuildPutsTheOldOneBack) {
  desc.setup_enabled = 1;
  // Opens the wizard although the ROM and the BIOS are in place; without it the request below
  // would raise the prompt.
  desc.setup_required = 1;
  desc.bios_used = 1;
  desc.bios_check = CheckBios;
  desc.prepare_generate = PrepareJob;
  RecompLauncherCSettings s{};
  snprintf(s.bios_path, sizeof s.bios_path, "%s", Full("good.bin").c_str());
  Init(&desc, rom.c_str(), &s);
  ASSERT_TRUE(model->setup.wizard_open);

  launcher_model_request_bios_path(model.get(), "retail.bin");
  EXPECT_FALSE(model->prompt.bios_switch);
  EXPECT_EQ(model->settings.bios_path, Full("retail.bin"));
  // The switch is made before the build that it needs, so the old path is kept in `saved_path`
  // until the job's result decides between the two.
  EXPECT_TRUE(model->bios.revert_pending);
  EXPECT_EQ(model->bios.saved_path, Full("good.bin"));
  EXPECT_TRUE(model->bios.needs_regen);
  EXPECT_TRUE(launcher_model_setup_needs_bios_regen(model.get()));
  EXPECT_TRUE(launcher_model_can_start_bios_regen(model.get()));

  g_prepare_result = 0;
  launcher_model_setup_start_bios_regen(model.get());
  EXPECT_TRUE(model->job.running);
  EXPECT_FALSE(model->setup.wizard_open);
  // Remembers that the job hid the wizard, so that it can be opened again when the job fails.
  EXPECT_TRUE(model->bios.wizard_hidden);
  ASSERT_TRUE(RunJob());
  EXPECT_STREQ(model->error, "Disc prepare failed.");
  EXPECT_EQ(model->settings.bios_path, Full("good.bin"));
  EXPECT_FALSE(model->bios.revert_pending);
  // The second attempt depends on this: with the wizard closed, the next request would ask first
  // and not switch at once.
  EXPECT_TRUE(model->setup.wizard_open);
  EXPECT_FALSE(model->bios.wizard_hidden);

  // A second attempt that builds commits the switch.
  launcher_model_request_bios_path(model.get(), "retail.bin");
  g_prepare_result = 1;
  launcher_model_setup_start_bios_regen(model.get());
  ASSERT_TRUE(RunJob());
  EXPECT_EQ(model->settings.bios_path, Full("retail.bin"));
  EXPECT_FALSE(model->bios.revert_pending);
  // Success drops the saved path, so a later failure cannot bring good.bin back.
  EXPECT_STREQ(model->bios.saved_path, "");
  EXPECT_EQ(dir.Read("bios.cfg"), Full("retail.bin") + "\n");
}

TEST_F(ModelBiosTest, BiosJobCommitsOrRevertsTheStagedBios) {
  // Setup is enabled but not required, so the wizard stays closed and each request goes through
  // the prompt.
  desc.setup_enabled = 1;
  desc.bios_used = 1;
  desc.bios_check = CheckBios;
  desc.bios_prepare = BiosJob;
  desc.bios_prepare_done_text = "Compiled.";
  RecompLauncherCSettings s{};
  snprintf(s.bios_path, sizeof s.bios_path, "%s", Full("good.bin").c_str());
  Init(&desc, rom.c_str(), &s);
  EXPECT_TRUE(launcher_model_bios_prepare_available(model.get()));
  EXPECT_STREQ(launcher_model_bios_prepare_button(model.get()), "Prepare BIOS");

  // Failure comes first because it puts good.bin back, so both rounds start from the same choice.
  // In the other order retail.bin would already be chosen when the second round requests it.
  for (int result : {0, 1}) {
    SCOPED_TRACE(result);
    g_prepare_result = result;
    launcher_model_request_bios_path(model.get(), "retail.bin");
    ASSERT_TRUE(model->prompt.bios_switch);
    launcher_model_bios_confirm_accept(model.get());
    ASSERT_TRUE(model->job.running);
    EXPECT_STREQ(model->job.title, "Prepare this BIOS");
    EXPECT_STREQ(model->status, "Compiling your BIOS for this build…");
    ASSERT_TRUE(RunJob());
    // The title belongs to the running job and is cleared on failure as well as on success.
    EXPECT_STREQ(model->job.title, "");
    EXPECT_FALSE(model->bios.revert_pending);
    if (result) {
      EXPECT_EQ(model->settings.bios_path, Full("retail.bin"));
      EXPECT_STREQ(model->status, "Compiled.");
    } else {
      EXPECT_EQ(model->settings.bios_path, Full("good.bin"));
      EXPECT_STREQ(model->error, "BIOS prepare failed.");
    }
  }
}

TEST_F(ModelBiosTest, PlayPromptAnswers) {
  desc.setup_enabled = 1;
  desc.bios_used = 1;
  desc.bios_check = CheckBios;
  RecompLauncherCSettings s{};
  // A retail BIOS already in the settings at start raises no prompt by itself; the question comes
  // at PLAY.
  snprintf(s.bios_path, sizeof s.bios_path, "%s", Full("retail.bin").c_str());
  Init(&desc, rom.c_str(), &s);
  ASSERT_TRUE(launcher_model_bios_blocks_play(model.get()));
  launcher_model_bios_play_prompt(model.get());
  EXPECT_TRUE(model->prompt.bios_not_ready);
  launcher_model_bios_play_cancel(model.get());
  EXPECT_FALSE(model->prompt.bios_not_ready);
  launcher_model_bios_play_prompt(model.get());
  // Clears the choice, which CheckBios accepts as an empty name, so the block is gone without a
  // build.
  launcher_model_bios_play_use_openbios(model.get());
  EXPECT_FALSE(model->prompt.bios_not_ready);
  EXPECT_STREQ(model->settings.bios_path, "");
  EXPECT_FALSE(launcher_model_bios_blocks_play(model.get()));
  EXPECT_TRUE(launcher_model_can_launch(model.get()));
}

// Whether PLAY may start, whether setup may finish and whether the BIOS
// blocks PLAY, over one cartridge or disc game each.
TEST_F(ModelBiosTest, PlayAndSetupGates) {
  using Edit = std::function<void(RecompLauncherCGameDesc&, LauncherModel&)>;
  // The three results are separate gates. A BIOS that needs a rebuild gives true, true, true: the
  // game may launch and setup may finish, yet `blocks` still holds PLAY for the prompt. A null
  // edit is skipped.
  struct Case {
    const char* name;
    Edit before;  // on the description before start-up
    Edit after;   // on the model after start-up
    bool launch, finish, blocks;
  } cases[] = {
      {"a readable ROM", nullptr, nullptr, true, true, false},
      {"no ROM", nullptr, [](auto&, auto& m) { launcher_model_set_rom(&m, ""); }, false, false, false},
      {"a ROM that does not open", nullptr, [](auto&, auto& m) { launcher_model_set_rom(&m, "gone.sfc"); }, false,
       true, false},
      {"a job runs", nullptr, [](auto&, auto& m) { m.job.running = true; }, false, false, false},
      {"checksum expected and missed", [](auto& d, auto&) { d.has_expected_crc32 = 1, d.expected_crc32 = 1; },
       nullptr, false, true, false},
      {"patching on without a patch", [](auto& d, auto&) { d.rom_patch_offered = 1; },
       [](auto&, auto& m) { m.settings.rom_patch_enabled = 1; }, false, true, false},
      {"BIOS usable", [](auto& d, auto&) { d.bios_used = 1, d.bios_check = CheckBios; },
       [](auto&, auto& m) { launcher_model_set_bios_path(&m, "good.bin"); }, true, true, false},
      {"BIOS refused", [](auto& d, auto&) { d.bios_used = 1, d.bios_check = CheckBios; },
       [](auto&, auto& m) { launcher_model_set_bios_path(&m, "junk.bin"); }, false, false, true},
      {"BIOS refused, game names its BIOS",
       [](auto& d, auto&) { d.bios_used = 1, d.bios_check = CheckBios, d.bios_name = "SCPH1001.BIN"; },
       [](auto&, auto& m) { launcher_model_set_bios_path(&m, "junk.bin"); }, false, false, false},
      {"BIOS needs a rebuild", [](auto& d, auto&) { d.bios_used = 1, d.bios_check = CheckBios; },
       [](auto&, auto& m) { launcher_model_set_bios_path(&m, "retail.bin"); }, true, true, true},
      {"setup needs a build not yet made", [](auto& d, auto&) { d.setup_requires_prepare = 1; }, nullptr, true,
       false, false},
      {"setup needs a build, made", [](auto& d, auto&) { d.setup_requires_prepare = 1; },
       [](auto&, auto& m) { m.info.build_done = true; }, true, true, false},
      {"disc not accepted", [](auto& d, auto&) { d.system_label = "PLAYSTATION"; },
       [](auto&, auto& m) { m.disc.info.verdict = 3; }, false, false, false},
      {"disc verified, checksum ignored",
       [](auto& d, auto&) { d.system_label = "PLAYSTATION", d.has_expected_crc32 = 1, d.expected_crc32 = 1; },
       nullptr, true, true, false},
      {"disc without good tracks in netplay",
       [](auto& d, auto&) {
         // Static because the description keeps only a pointer to the table, which is read after
         // this lambda has returned.
         static const RecompLauncherCNetplayCallbacks table{};
         d.system_label = "PLAYSTATION", d.netplay_enabled = 1, d.netplay = &table;
       },
       nullptr, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from an empty description, so one row's settings cannot leak into the next.
    desc = RecompLauncherCGameDesc{};
    desc.setup_enabled = 1;
    // The model passed here is not yet started for this row, so a `before` edit may change only
    // the description.
    if (c.before) c.before(desc, *model);
    Init(&desc, rom.c_str());
    if (c.after) c.after(desc, *model);
    EXPECT_EQ(launcher_model_can_launch(model.get()), c.launch);
    EXPECT_EQ(launcher_model_can_finish_setup(model.get()), c.finish);
    EXPECT_EQ(launcher_model_bios_blocks_play(model.get()), c.blocks);
  }
}

TEST_F(ModelBiosTest, WizardAtStart) {
  struct Case {
    const char* name;
    int setup_required;
    const char* rom;
    const char* bios;
    // Whether the toolchain is ready and whether an update for it exists, as the host's callbacks
    // report them.
    int ready, update;
    // A missing toolchain does not open the wizard by itself, as the last row shows; there the
    // step counts as done although `ready` is 0. It is open work only in the rows where the wizard
    // is open for another reason.
    bool open, step_done;
  } cases[] = {
      {"all in place", 0, "game.sfc", "", 1, 0, false, true},
      {"asked for by the host", 1, "game.sfc", "", 1, 0, true, true},
      {"no ROM", 0, nullptr, "", 1, 0, true, true},
      {"a BIOS refused", 0, "game.sfc", "junk.bin", 1, 0, true, true},
      {"a BIOS that needs a rebuild", 0, "game.sfc", "retail.bin", 1, 0, false, true},
      {"toolchain missing", 1, "game.sfc", "", 0, 0, true, false},
      {"toolchain update", 1, "game.sfc", "", 1, 1, true, false},
      {"toolchain missing, wizard closed", 0, "game.sfc", "", 0, 0, false, true},
  };
  // Static so that the lambdas below can read them without a capture; a lambda with captures does
  // not convert to a plain function pointer.
  static int ready, update;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desc = RecompLauncherCGameDesc{};
    desc.setup_enabled = 1;
    desc.setup_required = c.setup_required;
    desc.bios_used = 1;
    desc.bios_check = CheckBios;
    desc.toolchain_step = 1;
    desc.toolchain_is_ready = [] { return ready; };
    // Fills in both versions whatever it returns, so a row without an update still expects "1.1"
    // as the latest version.
    desc.toolchain_update_available = [](char* installed, int, char* latest, int) {
      strcpy(installed, "1.0");
      strcpy(latest, "1.1");
      return update;
    };
    desc.setup_note = [] { return "Build tools are needed."; };
    // Both values must be set before Init, because the model asks the callbacks during start-up.
    ready = c.ready;
    update = c.update;
    RecompLauncherCSettings s{};
    if (c.bios[0]) snprintf(s.bios_path, sizeof s.bios_path, "%s", Full(c.bios).c_str());
    // The temporary path string lives until the Init call returns.
    Init(&desc, c.rom ? dir.Path(c.rom).c_str() : nullptr, &s);
    EXPECT_EQ(model->setup.wizard_open, c.open);
    EXPECT_EQ(model->setup.toolchain_step_done, c.step_done);
    EXPECT_EQ(model->setup.toolchain_ready, c.ready != 0);
    EXPECT_EQ(model->setup.update_available, c.update != 0);
    EXPECT_STREQ(model->status, c.ready ? "" : "Build tools are needed.");
    // Empty while the toolchain is missing, although the callback would have written "1.1": there
    // is no version to compare until the toolchain is ready.
    EXPECT_STREQ(model->setup.latest_version, c.ready ? "1.1" : "");
  }
}

TEST_F(ModelBiosTest, RegenBlockers) {
  struct Case {
    const char* name;
    std::function<void(RecompLauncherCGameDesc&)> before;
    std::function<void(LauncherModel&)> after;
    // Null means that nothing stands in the way and the job may start.
    const char* blocker;
  } cases[] = {
      {"ready", nullptr, nullptr, nullptr},
      {"a job runs", nullptr, [](LauncherModel& m) { m.job.running = true; }, "Wait for the current job to finish"},
      {"no generator", [](auto& d) { d.prepare_generate = nullptr; }, nullptr,
       "Generate is unavailable (project/SDK not found)"},
      {"a BIOS job serves instead", [](auto& d) { d.prepare_generate = nullptr, d.bios_prepare = BiosJob; }, nullptr,
       nullptr},
      {"no disc", nullptr, [](LauncherModel& m) { launcher_model_set_rom(&m, "gone.cue"); },
       "Select a disc image first"},
      {"disc refused", nullptr, [](LauncherModel& m) { m.disc.info.verdict = 0; }, "Disc image not accepted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desc = RecompLauncherCGameDesc{};
    desc.system_label = "PLAYSTATION";
    desc.setup_enabled = 1;
    desc.bios_used = 1;
    desc.bios_check = CheckBios;
    // Set before the row's own edit, so that a row can take the generator away again.
    desc.prepare_generate = PrepareJob;
    if (c.before) c.before(desc);
    RecompLauncherCSettings s{};
    snprintf(s.bios_path, sizeof s.bios_path, "%s", Full("retail.bin").c_str());
    Init(&desc, rom.c_str(), &s);
    if (c.after) c.after(*model);
    // Holds in each row, since retail.bin is chosen throughout: a blocker says why the build
    // cannot start now, not that it is not needed.
    ASSERT_TRUE(launcher_model_setup_needs_bios_regen(model.get()));
    const char* blocker = launcher_model_setup_bios_regen_blocker(model.get());
    EXPECT_STREQ(blocker ? blocker : "(none)", c.blocker ? c.blocker : "(none)");
    // The button's state and the reason shown must agree: it can start exactly when there is no
    // blocker.
    EXPECT_EQ(launcher_model_can_start_bios_regen(model.get()), c.blocker == nullptr);
  }
}

TEST_F(ModelBiosTest, SidecarsAndTheHostsNotice) {
  desc.setup_enabled = 1;
  desc.media_selected = MediaSelected;
  Init(&desc, rom.c_str());
  launcher_model_finish_setup(model.get());
  EXPECT_EQ(dir.Read("rom.cfg"), rom + "\n");
  EXPECT_EQ(dir.Read("disc.cfg"), rom + "\n");
  // No BIOS was chosen, so its sidecar is absent rather than empty.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("bios.cfg")));
  EXPECT_EQ(dir.Read("bin/rom.cfg"), rom + "\n");
  ASSERT_EQ(g_media_calls.size(), 1u);
  EXPECT_EQ(g_media_calls[0].rom, rom);
  EXPECT_EQ(g_media_calls[0].bios, "");

  // Disabled sidecars: nothing written or removed, the host still told.
  std::filesystem::remove(dir.Path("rom.cfg"));
  // With rom.cfg gone and other text in disc.cfg, a write, an overwrite or a removal would each
  // show up below.
  dir.Write("disc.cfg", "keep\n");
  desc.sidecars_disabled = 1;
  Init(&desc, rom.c_str());
  lm_persist_setup_sidecars(model.get());
  EXPECT_FALSE(std::filesystem::exists(dir.Path("rom.cfg")));
  EXPECT_EQ(dir.Read("disc.cfg"), "keep\n");
  // One call came from the first half and one from this one, so the count goes from 1 to 2.
  EXPECT_EQ(g_media_calls.size(), 2u);
}

TEST_F(ModelBiosTest, MultiDiscSidecars) {
  std::string d1 = WriteImage("Game (Disc 1).cue", 100);
  // Only disc 1 exists on disk. The slots hold bare pointers, so `d1` and this array must outlive
  // the model's use of them.
  const LauncherDiscSlot slots[2] = {{1, nullptr, d1.c_str()}, {2, nullptr, "Game (Disc 2).cue"}};
  desc.system_label = "PLAYSTATION";
  desc.discs = slots;
  desc.disc_count = 2;
  desc.media_selected = MediaSelected;
  desc.media_selected_discs = DiscsSelected;
  Init(&desc, d1.c_str());
  lm_persist_setup_sidecars(model.get());
  // One line for each disc in slot order, the missing one included, with its name exactly as the
  // slot gives it.
  EXPECT_EQ(dir.Read("disc.cfg"), d1 + "\nGame (Disc 2).cue\n");
  // Both callbacks are set, yet the host is told once, through the one that takes the disc list:
  // the recorded count is 2, not -1.
  ASSERT_EQ(g_media_calls.size(), 1u);
  EXPECT_EQ(g_media_calls[0].discs, 2);
  EXPECT_EQ(g_media_calls[0].rom, d1);
  EXPECT_FALSE(launcher_model_can_finish_setup(model.get()));  // disc 2 is missing
}
