// The first-run setup wizard driven headless with fake host jobs: the
// toolchain page (download switch, zip pick, install job, update offer and
// Back), the ROM page of this system's setup build with a ROM the generator
// refuses and one it takes, the generate -> rebuild -> relaunch road to the
// run's relaunch result, the progress modal's texts, and the texts of the
// other consoles' media pages and the disc list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/model/jobs/launcher_model_job.h"
#include "launcher/platform/window/launcher_session.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "launcher/ui/shell/file_browser.h"
#include "launcher/ui/setup/setup_progress.h"
#include "launcher/ui/setup/setup_wizard.h"
#include "tests/launcher/fake_dialog.h"
#include "tests/launcher/ui/front_end_fixture.h"
#include "tests/launcher/ui/setup/setup_desc.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

// What the fake host jobs answer and saw.
struct FakeHost {
  // The switches are atomic because the test changes them while a job may be reading them on
  // another thread.
  std::atomic<int> ready{1};
  std::atomic<int> update{0};
  std::atomic<bool> hold{false};  // jobs wait while set
  std::string accepted_rom;       // the generator refuses any other
  std::string rebuilt = "/game/build/brazenwing";
  // -1 means that the toolchain job has not run. The job writes this and the zip path; the tests
  // read both after Settle.
  int toolchain_mode = -1;
  std::string toolchain_zip;
  std::mutex mu;
  std::vector<std::string> jobs;  // under mu
  void Note(const std::string& job) {
    std::lock_guard<std::mutex> lock(mu);
    jobs.push_back(job);
  }
  // Returns a copy made under the lock, so a test can look through it while a job is still adding
  // entries.
  std::vector<std::string> Jobs() {
    std::lock_guard<std::mutex> lock(mu);
    return jobs;
  }
};
// The launcher calls plain function pointers, so the fakes reach their state through this pointer.
// SetUp points it at the fixture's own object.
FakeHost* host;

// Keeps a job in its middle for as long as hold is set, so that a test can look at the progress
// modal without racing against the job's end.
void wait_released() {
  while (host->hold) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

int fake_ready() { return host->ready; }
// The two versions are written even when no update is offered; only the returned number says
// whether there is one.
int fake_update(char* installed, int isize, char* latest, int lsize) {
  snprintf(installed, (size_t)isize, "v1.0");
  snprintf(latest, (size_t)lsize, "v1.1");
  return host->update;
}
// Records how it was called, waits while held, then marks the toolchain as ready, so that the
// wizard finds one when it asks again. A null zip is recorded as an empty string.
int fake_ensure(int mode, const char* zip, char*, int, RecompLauncherProgressFn progress, void* ctx) {
  host->toolchain_mode = mode;
  host->toolchain_zip = zip ? zip : "";
  // No text comes with the fraction, so the line shown in the modal has to be the launcher's own.
  progress(ctx, 0.3f, nullptr);
  wait_released();
  host->ready = 1;
  return 1;
}
// Accepts one ROM path and refuses any other with a reason. accepted_rom starts empty, so a test
// that wants a success has to set it first.
int fake_generate(const char* rom, char* out, int out_size, char* error, int error_size,
                  RecompLauncherProgressFn progress, void* ctx) {
  // Noted before the wait, so a test can see that the job has begun while it is still held.
  host->Note(std::string("generate ") + rom);
  // A negative fraction means that the progress is not known; the modal then moves its bar by the
  // spinner.
  progress(ctx, -1.f, "Generating sources\u2026");
  wait_released();
  if (host->accepted_rom != rom) {
    snprintf(error, (size_t)error_size, "ROM verification failed (wrong dump).");
    return 0;
  }
  // The ROM's own path is handed back as the result, since nothing is converted here.
  snprintf(out, (size_t)out_size, "%s", rom);
  return 1;
}
// Succeeds each time and answers with the path of the rebuilt program, which the relaunch is later
// expected to name.
int fake_rebuild(const char*, char* out, int out_size, char*, int, RecompLauncherProgressFn progress, void* ctx) {
  host->Note("rebuild");
  progress(ctx, 0.4f, "Scheduling rebuild\u2026");
  wait_released();
  snprintf(out, (size_t)out_size, "%s", host->rebuilt.c_str());
  return 1;
}

class SetupWizard : public FrontEndTest {
 protected:
  void SetUp() override {
    // The base class goes first; the description is then extended with the setup build and the
    // fake jobs.
    FrontEndTest::SetUp();
    fake = std::make_unique<FakeHost>();
    host = fake.get();
    describe_setup_build(&desc, {fake_ready, fake_ensure, fake_generate, fake_rebuild});
    // The update check is no part of SetupJobs, so it is set on its own after the description is
    // filled.
    desc.toolchain_update_available = fake_update;
  }
  void TearDown() override {
    // Released first, or a held job would never end and Settle would wait until its deadline. The
    // job also reads the fake host, so it has to be over before that object is destroyed.
    host->hold = false;
    Settle();
    // The picker and the window session are global, so both are reset here for the tests that
    // follow.
    builtin_picker_finish(nullptr);
    launcher_set_window_session(nullptr);
    FrontEndTest::TearDown();
  }
  // Frames until the running job has ended (or 10 s passed).
  void Settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Both the job and the preparation worker have to be idle. The clock bounds the wait, so a
    // stuck job makes the checks after it fail instead of hanging the run.
    while ((m()->job.running || lm_prep_worker_busy()) && std::chrono::steady_clock::now() < end) {
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more frame after the end, so that the texts show the finished job's outcome.
    Step();
  }
  // Starts the launcher and draws until the wizard stands in its place: it
  // sizes itself in its first frame.
  void StartWizard() {
    Start();
    Step();
    Step();
  }
  bool Popup(const std::string& title) { return ui.FindKind(title, "popup") != nullptr; }
  // Hovers an item for a frame; its tooltip is then among the texts.
  void Hover(const std::string& label) {
    const UiItem* item = ui.Find(label);
    // A failed ASSERT leaves only this helper; the calling test goes on to its next check.
    ASSERT_NE(item, nullptr) << label;
    ui.MoveMouse(ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2), Drawer());
    ui.Frame(Drawer());
  }

 public:  // reached from the launcher run's session
  // The ROM page as a player goes through it: the generator refuses the
  // first ROM and takes the second; the rebuild ends the run.
  void PlayRomPage();

  std::unique_ptr<FakeHost> fake;
  std::string wrong_rom, good_rom;
  // Points at a dialog that lives in the test's own body, so PlayRomPage can use it only while
  // that test runs.
  FakeDialogProgram* dialog = nullptr;
  // The window session is a lambda without captures, so it finds the fixture through this pointer.
  static inline SetupWizard* s_current = nullptr;
};

// Follows the toolchain page from the download switch to an installed zip, on to the ROM page,
// then back and forward once more with the toolchain now present.
TEST_F(SetupWizard, ToolchainPageInstallsFromAZipThenLeadsToTheMedia) {
  FakeDialogProgram dialog;
  // Set before the wizard starts, so that the toolchain page is the first one shown.
  host->ready = 0;
  StartWizard();
  ASSERT_TRUE(Popup("First-run setup"));
  EXPECT_TRUE(ui.HasText("Build tools"));
  EXPECT_TRUE(ui.HasText("Brazenwing builds game sources on your machine."));
  EXPECT_TRUE(ui.HasText("1. Portable toolchain"));
  EXPECT_NE(ui.Find("Marrowgate/tarsel-toolchains"), nullptr);
  // What follows ## is ImGui's id and is not drawn, but the probe finds items by the whole label.
  EXPECT_FALSE(ui.Find("Next##tc_next")->disabled) << "automatic download is on";

  // The click turns automatic download off, which leaves the page without any source until a zip
  // is picked.
  ASSERT_TRUE(Click("Download latest portable toolchain##tc"));
  Step();
  EXPECT_FALSE(m()->setup.auto_download);
  EXPECT_TRUE(ui.HasText("(none selected)"));
  EXPECT_TRUE(ui.Find("Next##tc_next")->disabled);
  Hover("Next##tc_next");
  EXPECT_TRUE(ui.HasText("Enable automatic download or select a toolchain zip"));

  // Two bytes are enough, since the fake install job records the path and does not open the file.
  const std::string zip = dir.Write("cmake-clang-v1-linux-x64.zip", "PK");
  dialog.Answer(zip);
  ASSERT_TRUE(Click("Browse zip\u2026##tc"));
  Step();
  EXPECT_STREQ(m()->setup.toolchain_zip, zip.c_str());
  EXPECT_FALSE(ui.Find("Next##tc_next")->disabled);
  EXPECT_EQ(dialog.Calls().at(0),
            (std::vector<std::string>{"zenity", "--file-selection", "--title=Select cmake-clang-v1 toolchain zip",
                                      "--file-filter=Toolchain zip archives | *.zip"}));

  // Held before the click, so that the job stops right after its first progress report and the
  // modal stays up for the checks below.
  host->hold = true;
  ASSERT_TRUE(Click("Next##tc_next"));
  Step();
  ASSERT_TRUE(Popup("Setup progress"));
  EXPECT_FALSE(Popup("First-run setup"));
  EXPECT_TRUE(ui.HasText("Installing build tools\u2026"));
  EXPECT_TRUE(ui.HasText("Installing toolchain from zip\u2026"));
  EXPECT_TRUE(ui.HasText("Please wait \u2014 Brazenwing is working. Do not close this window."));
  host->hold = false;
  // Settle draws the frames in which the wizard notices the end of the job and takes the modal's
  // place again.
  Settle();
  // The wizard passes mode 0 along with the chosen zip.
  EXPECT_EQ(host->toolchain_mode, 0);
  EXPECT_EQ(host->toolchain_zip, zip);
  ASSERT_TRUE(Popup("First-run setup"));
  EXPECT_FALSE(Popup("Setup progress"));
  EXPECT_TRUE(ui.HasText("1. ROM image"));
  EXPECT_TRUE(ui.HasText("Build tools ready \u2014 continue with BIOS and disc."));

  // Back shows the toolchain page again, ready as the toolchain now is.
  ASSERT_TRUE(Click("Back"));
  Step();
  Step();  // a new page: the wizard takes its size, then its place
  EXPECT_TRUE(ui.HasText("Build tools"));
  // Going back clears the status, so the message of the finished install does not stay on the
  // page.
  EXPECT_STREQ(m()->status, "");
  // The fake has marked the toolchain as ready, so this Next starts no install and the ROM page is
  // there after one frame.
  ASSERT_TRUE(Click("Next##tc_next"));
  Step();
  EXPECT_TRUE(ui.HasText("1. ROM image"));
  EXPECT_STREQ(m()->status, "Using existing portable toolchain.");
}

// Without a desktop file dialog the wizard's picks open the launcher's own
// browser inside the wizard, in place of its page: the zip is chosen from the
// listing and the page comes back with it; Cancel leaves the choice alone.
TEST_F(SetupWizard, WithoutADesktopDialogTheBrowserOpensInsideTheWizard) {
  // A null program stands for a desktop without a file dialog.
  FakeDialogProgram no_dialog(nullptr);
  // Sets HOME for this test and puts it back when the scope ends, also when an ASSERT returns
  // early. It remembers whether HOME was set at all, since an unset variable is not the same as an
  // empty one.
  struct ScopedHome {
    std::string old;
    bool had;
    explicit ScopedHome(const std::string& home) : had(getenv("HOME") != nullptr) {
      if (had) old = getenv("HOME");
      setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() {
      if (had)
        setenv("HOME", old.c_str(), 1);
      else
        unsetenv("HOME");
    }
  } home(dir.path);  // where a browser without a start path opens
  const std::string zip = dir.Write("cmake-clang-v1-linux-x64.zip", "PK");
  // A second file of another type, there to show that the listing is filtered.
  dir.Write("notes.txt", "not a zip");
  host->ready = 0;
  StartWizard();
  ASSERT_TRUE(Click("Download latest portable toolchain##tc"));
  Step();
  ASSERT_TRUE(Click("Browse zip\u2026##tc"));
  Step();
  Step();
  ASSERT_TRUE(g_picker.open);
  EXPECT_TRUE(g_picker.in_setup);
  EXPECT_TRUE(Popup("First-run setup"));
  EXPECT_FALSE(Popup("##builtin_picker_modal")) << "no modal of its own";
  EXPECT_TRUE(ui.HasText("Built-in browser (no desktop file-picker service required)"));
  EXPECT_TRUE(ui.HasText("Showing: Toolchain zip archives"));
  EXPECT_FALSE(ui.HasText("1. Portable toolchain")) << "the page gives way to the browser";
  EXPECT_EQ(ui.Find("notes.txt"), nullptr) << "only zip archives are listed";
  // A click on a file only selects it; the button after it confirms the choice and closes the
  // browser.
  ASSERT_TRUE(Click("cmake-clang-v1-linux-x64.zip"));
  ASSERT_TRUE(Click("Use selected file"));
  Step();
  Step();
  EXPECT_FALSE(g_picker.open);
  EXPECT_STREQ(m()->setup.toolchain_zip, zip.c_str());
  EXPECT_TRUE(ui.HasText("1. Portable toolchain"));
  EXPECT_FALSE(ui.Find("Next##tc_next")->disabled);

  ASSERT_TRUE(Click("Browse zip\u2026##tc"));
  Step();
  Step();
  ASSERT_TRUE(g_picker.open);
  // Opening the browser again starts from the stored choice, so Cancel has something to leave
  // alone.
  EXPECT_STREQ(g_picker.selected, zip.c_str()) << "it opens on the zip chosen before";
  ASSERT_TRUE(Click("Cancel"));
  Step();
  EXPECT_FALSE(g_picker.open);
  EXPECT_STREQ(m()->setup.toolchain_zip, zip.c_str());
}

TEST_F(SetupWizard, AnOfferedUpdateCanBeKept) {
  // The toolchain itself counts as ready by default, so it is the update alone that brings up the
  // toolchain page here.
  host->update = 1;
  StartWizard();
  EXPECT_TRUE(ui.HasText("Toolchain update"));
  // Both versions come from fake_update, put together into one line by the page.
  EXPECT_TRUE(ui.HasText("Installed: v1.0   Latest: v1.1"));
  EXPECT_NE(ui.Find("Update##tc_next"), nullptr);
  EXPECT_NE(ui.Find("Download toolchain update##tc"), nullptr);
  Hover("Skip for now##tc_skip");
  EXPECT_TRUE(ui.HasText("Keep the installed toolchain for this session."));
  // Skipping starts no job: the ROM page follows within two frames, with a status saying that the
  // current toolchain stays.
  ASSERT_TRUE(Click("Skip for now##tc_skip"));
  Step();
  Step();
  EXPECT_TRUE(ui.HasText("1. ROM image"));
  EXPECT_TRUE(ui.HasText("Keeping current toolchain \u2014 continue with BIOS and disc."));
  ASSERT_TRUE(Click("Quit"));
  // Quit only records the action in the model; ending the run is left to whoever reads it.
  EXPECT_EQ(m()->action, kLauncherActionQuit);
}

// A machine whose own tools build the game, on a host that cannot download:
// the toolchain page (reached by Back) asks for no zip and names no pack.
TEST_F(SetupWizard, AMachineThatNeedsNoPackIsNotAskedForOne) {
  // A note in the description is what tells the launcher that this host cannot download.
  desc.toolchain_download_note = "Download unavailable: this build pins no digest for the toolchain pack.";
  host->ready = 1;
  StartWizard();
  ASSERT_TRUE(Popup("First-run setup"));
  EXPECT_TRUE(ui.HasText("1. ROM image"));
  // A ready toolchain takes the wizard straight to the ROM page, so Back is the way to see the
  // toolchain page.
  ASSERT_TRUE(Click("Back"));
  Step();
  Step();
  EXPECT_TRUE(ui.HasText("Build tools"));
  EXPECT_TRUE(ui.HasText("Not needed"));
  EXPECT_FALSE(ui.HasText("Needed"));
  ASSERT_TRUE(Click("Next##tc_next"));
  Step();
  // The first test expects "Using existing portable toolchain." on the same road; the note makes
  // the difference.
  EXPECT_STREQ(m()->status, "Using the build tools found on this machine.");
}

// A host that cannot download the pack: the switch is off and cannot be
// turned on, the page says why and offers the zip, and no update is offered.
TEST_F(SetupWizard, WithoutADownloadTheToolchainPageOffersTheZip) {
  FakeDialogProgram dialog;
  const char* note = "Download unavailable: this build pins no digest for the toolchain pack.";
  desc.toolchain_download_note = note;
  host->ready = 0;
  // An update is on offer from the fake on purpose, so that its absence from the page comes from
  // the missing download.
  host->update = 1;
  StartWizard();
  ASSERT_TRUE(Popup("First-run setup"));
  EXPECT_TRUE(ui.HasText("Build tools"));
  EXPECT_FALSE(ui.HasText("Toolchain update"));
  // Looked up as a checkbox so that the greyed state checked below is that of the switch itself.
  const UiItem* download = ui.FindKind("Download latest portable toolchain##tc", "checkbox");
  ASSERT_NE(download, nullptr);
  EXPECT_TRUE(download->disabled);
  EXPECT_TRUE(ui.HasText(note));
  EXPECT_TRUE(ui.HasText("Select a cmake-clang-v1-*.zip from Marrowgate/tarsel-toolchains releases."));
  EXPECT_TRUE(ui.HasText("https://github.com/Marrowgate/tarsel-toolchains/releases"));
  ASSERT_NE(ui.Find("Browse zip\u2026##tc"), nullptr);
  EXPECT_TRUE(ui.Find("Next##tc_next")->disabled);
  Hover("Next##tc_next");
  EXPECT_TRUE(ui.HasText("Select a toolchain zip"));
  // The tip must not advise switching on a download that cannot be switched on.
  EXPECT_FALSE(ui.HasText("Enable automatic download or select a toolchain zip"));
  // The result of the click is ignored, because the switch is greyed; what counts is that
  // auto_download is still off afterwards.
  Click("Download latest portable toolchain##tc");
  Step();
  EXPECT_FALSE(m()->setup.auto_download);

  const std::string zip = dir.Write("cmake-clang-v1-linux-x64.zip", "PK");
  dialog.Answer(zip);
  ASSERT_TRUE(Click("Browse zip\u2026##tc"));
  Step();
  EXPECT_FALSE(ui.Find("Next##tc_next")->disabled);
  // With a zip chosen the page works as it does on a host with downloads: the same mode and the
  // same path reach the job.
  ASSERT_TRUE(Click("Next##tc_next"));
  Settle();
  EXPECT_EQ(host->toolchain_mode, 0);
  EXPECT_EQ(host->toolchain_zip, zip);
}

// Runs inside the session callback, so the model must be initialised and active, and dialog,
// wrong_rom and good_rom must be set. A failed ASSERT ends only this function; the callback then
// goes on drawing until the launcher stops.
void SetupWizard::PlayRomPage() {
  Step();
  Step();
  ASSERT_TRUE(Popup("First-run setup")) << "the toolchain is ready: straight to the media";
  EXPECT_TRUE(ui.HasText("Setup required"));
  EXPECT_TRUE(ui.HasText("Brazenwing needs a playable Super Nintendo ROM before you can launch. Pick your file below "
                         "(you must legally own this dump)."));
  EXPECT_TRUE(ui.HasText("1. ROM image"));
  EXPECT_TRUE(ui.HasText("Select your Super Nintendo ROM (.sfc / .smc)."));
  EXPECT_TRUE(ui.HasText("2. Generate C sources & rebuild"));
  EXPECT_TRUE(ui.HasText("Needed"));
  EXPECT_EQ(ui.Find("Continue to launcher"), nullptr) << "setup that must prepare has no finish button";
  ASSERT_NE(ui.Find("Generate & rebuild\u2026"), nullptr);
  EXPECT_TRUE(ui.Find("Generate & rebuild\u2026")->disabled);
  Hover("Generate & rebuild\u2026");
  EXPECT_TRUE(ui.HasText("Select a verified ROM first"));

  // A ROM file that cannot be read keeps the button off.
  launcher_model_set_rom(m(), dir.Path("gone.sfc").c_str());
  Step();
  EXPECT_TRUE(ui.Find("Generate & rebuild\u2026")->disabled);

  // An empty file and a text file named .sfc are no ROM: never "OK", and the
  // line under the path and the greyed button's tip say why.
  struct {
    // The text file holds 19 characters and a newline, which are the 20 bytes its message names.
    // The empty file gets a tag and a reason of its own.
    std::string file;
    const char* tag;
    const char* why;
  } unusable[] = {
      {dir.Write("empty.sfc", ""), "Unusable", "This file is empty or cannot be read: choose the ROM file itself."},
      {dir.Write("notes.sfc", "these are not a ROM\n"), "Not a ROM",
       "This file is 20 bytes, too small for a SNES ROM (at least 32 KB)."},
  };
  for (const auto& u : unusable) {
    SCOPED_TRACE(u.file);
    launcher_model_set_rom(m(), u.file.c_str());
    Step();
    EXPECT_FALSE(ui.HasText("OK"));
    EXPECT_TRUE(ui.HasText(u.tag));
    EXPECT_TRUE(ui.HasText(u.why));
    EXPECT_TRUE(ui.Find("Generate & rebuild\u2026")->disabled);
    // The hover comes before the count because the tip is among the texts only while the mouse
    // rests on the button.
    Hover("Generate & rebuild\u2026");
    EXPECT_EQ(std::count(ui.Texts().begin(), ui.Texts().end(), std::string(u.why)), 2) << "line and tip";
  }

  // A dump the generator refuses: the wizard comes back with its reason.
  dialog->Answer(wrong_rom);
  ASSERT_TRUE(Click("Browse ROM##setup"));
  Step();
  EXPECT_STREQ(m()->rom.path, wrong_rom.c_str());
  // The picked file passes the launcher's own check; it is the generator that refuses it later.
  EXPECT_TRUE(ui.HasText("OK"));
  ASSERT_FALSE(ui.Find("Generate & rebuild\u2026")->disabled);
  // Holds the generator after its first report, so that the modal's heading and line can be read.
  host->hold = true;
  ASSERT_TRUE(Click("Generate & rebuild\u2026"));
  Step();
  ASSERT_TRUE(Popup("Setup progress"));
  EXPECT_TRUE(ui.HasText("Generate & rebuild\u2026")) << "no job title: the prepare label heads the modal";
  EXPECT_TRUE(ui.HasText("Generating sources\u2026"));
  host->hold = false;
  Settle();
  ASSERT_TRUE(Popup("First-run setup"));
  EXPECT_TRUE(ui.HasText("ROM verification failed (wrong dump)."));
  // A refused ROM must not end the run, so no action is set and the player can pick again.
  EXPECT_EQ(m()->action, kLauncherActionNone);

  // The right dump: the refused one's lines go; generate, the chained
  // rebuild, then the relaunch.
  dialog->Answer(good_rom);
  ASSERT_TRUE(Click("Browse ROM##setup"));
  Step();
  // Picking another ROM clears both the error and the status left by the refused one.
  EXPECT_FALSE(ui.HasText("ROM verification failed (wrong dump)."));
  EXPECT_FALSE(ui.HasText("Generating sources\u2026")) << "the refused dump's last status line stays";
  host->hold = true;
  ASSERT_TRUE(Click("Generate & rebuild\u2026"));
  Step();
  EXPECT_TRUE(Popup("Setup progress"));
  host->hold = false;
  // One deadline serves both loops below, so together they cannot take longer than 30 seconds.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Three notes are awaited: the refused generate, the accepted one and the rebuild. Counting them
  // instead of watching job.running means that a pause between the two jobs could not end the wait
  // too early.
  while (host->Jobs().size() < 3 && std::chrono::steady_clock::now() < end) {
    Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  while (m()->job.running && std::chrono::steady_clock::now() < end) {
    EXPECT_TRUE(Popup("Setup progress")) << "the rebuild follows without the wizard in between";
    // Step returns false once the launcher wants to end, as the relaunch at the end of the rebuild
    // makes it do.
    if (!Step()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(m()->action, kLauncherActionRelaunch);
  EXPECT_STREQ(m()->status, "Build complete \u2014 restarting\u2026");
  EXPECT_TRUE(m()->setup.wizard_open) << "a relaunch keeps the wizard from finishing";
}

// Plays the ROM page inside a complete launcher run, so that the run's result, the relaunch path
// and the remembered ROM are checked as well as the pages.
TEST_F(SetupWizard, RomPageRefusedDumpThenGenerateRebuildRelaunch) {
  FakeDialogProgram picker;
  dialog = &picker;
  // 0x8000 bytes are 32 KB, the smallest size the launcher takes for a SNES ROM, so both images
  // pass its check and only the generator tells them apart.
  wrong_rom = WriteImage("wrong.sfc", 0x8000, 1);
  good_rom = WriteImage("good.sfc", 0x8000, 2);
  host->accepted_rom = good_rom;
  s_current = this;
  // Stands in for the real window: it initialises the session's model, plays the page, draws until
  // the launcher ends and returns the result as the window would.
  launcher_set_window_session([](LauncherSession* s) {
    SetupWizard* t = s_current;
    launcher_model_init(s->model, s->settings, s->desc, s->rom);
    // The fixture's helpers work on the active model, so it has to be the session's before the
    // page is played.
    t->active = s->model;
    t->PlayRomPage();
    while (t->Step()) {
    }
    return launcher_front_end_result(&t->fe, s->model, &t->platform);
  });
  char out_rom[512] = "";
  const RecompLauncherRunResult r =
      recomp_launcher_run_window("Brazenwing", &settings, &desc, ".", nullptr, out_rom, sizeof out_rom);
  // The session's model belonged to the run that has just returned, so TearDown must not reach it
  // through this pointer.
  active = nullptr;
  EXPECT_EQ(r, kLauncherRelaunch);
  char relaunch[512] = "";
  // Stops here if no path was recorded; the buffer would otherwise be compared while still empty.
  ASSERT_EQ(recomp_launcher_relaunch_exe(relaunch, sizeof relaunch), 1);
  EXPECT_STREQ(relaunch, "/game/build/brazenwing");
  EXPECT_EQ(recomp_launcher_relaunch_closes(), 0) << "nobody closed the window: the rebuilt game starts";
  // The list proves the order too: each ROM was generated from once, and the rebuild followed only
  // the accepted one.
  EXPECT_EQ(host->Jobs(), (std::vector<std::string>{"generate " + wrong_rom, "generate " + good_rom, "rebuild"}));
  EXPECT_EQ(TempDir::ReadFile(dir.Path("rom.cfg")), good_rom + "\n") << "the chosen ROM is remembered";
}

// Checks the modal's helper functions on a bare model, without a wizard or a running job.
TEST_F(SetupWizard, ProgressModalTexts) {
  Init(&desc);
  // The heading is the job's title if there is one, then the prepare label, then "Setup"; the
  // three checks here go through that order.
  EXPECT_STREQ(setup_progress_heading(model.get()), "Generate & rebuild\u2026");
  snprintf(model->job.title, sizeof model->job.title, "Installing build tools\u2026");
  EXPECT_STREQ(setup_progress_heading(model.get()), "Installing build tools\u2026");
  desc.prepare_label = nullptr;
  Init(&desc);
  EXPECT_STREQ(setup_progress_heading(model.get()), "Setup");

  const struct {
    const char* status;
    bool warning;
  } lines[] = {{"WARNING: the disk is nearly full", true}, {"the disk is nearly full", false},
               {"warning: lower case", false},            {"Exiting \u2014 Do not close the console", true},
               {"DO NOT unplug", true},                   {"", false}};
  // The upper-case WARNING marks a line, and so does "do not" in either of the spellings given; a
  // lower-case "warning:" does not.
  for (const auto& l : lines) EXPECT_EQ(setup_status_is_warning(l.status), l.warning) << l.status;

  model->job.progress = -1.f;
  model->job.spinner = 0.42f;
  EXPECT_FLOAT_EQ(setup_progress_fraction(model.get()), 0.42f) << "no fraction: the spinner moves the bar";
  model->job.progress = 0.f;
  // Zero is a real fraction, not an unknown one, so the bar stands at the start although the
  // spinner still holds 0.42.
  EXPECT_FLOAT_EQ(setup_progress_fraction(model.get()), 0.f);

  // Runs inside a frame because cutting the text to a width needs ImGui's current font to measure
  // it.
  ui.Frame([] {
    char shown[260];
    setup_progress_status("", 400.f, shown);
    EXPECT_STREQ(shown, "Working\u2026");
    setup_progress_status("Sources ready \u2014 building\u2026", 400.f, shown);
    EXPECT_STREQ(shown, "Sources ready \u2014 building\u2026");
    // Four lines' worth of text with multi-byte letters all along.
    std::string long_text;
    // "Générer " has 8 letters and signs but 10 bytes, so forty of them make 400 bytes, more than
    // the 260 of the buffer.
    for (int i = 0; i < 40; i++) long_text += "G\u00e9n\u00e9rer ";
    setup_progress_status(long_text.c_str(), 300.f, shown);
    const std::string s = shown;
    ASSERT_GE(s.size(), 3u);
    // The ellipsis is three bytes long in UTF-8, hence the 3 in this and the following checks.
    EXPECT_EQ(s.substr(s.size() - 3), "\u2026");
    EXPECT_EQ(long_text.compare(0, s.size() - 3, s, 0, s.size() - 3), 0) << "a prefix of the status";
    // A byte whose top two bits are both set begins a multi-byte letter. An é is C3 A9: a cut
    // after C3 would leave such a byte here and fail, while A9 masks to 80 and passes.
    EXPECT_NE(s[s.size() - 4] & 0xC0, 0xC0) << "no sequence cut before the ellipsis";
    // Two lines of text, with one pixel to spare for rounding.
    const float two = 2.f * ImGui::GetTextLineHeight() + 1.f;
    EXPECT_LE(ImGui::CalcTextSize(shown, nullptr, false, 300.f).y, two);
    // Puts the next eight bytes of the status back before the ellipsis. If that still fitted in
    // two lines, the text would have been cut too early.
    const std::string longer = s.substr(0, s.size() - 3) + long_text.substr(s.size() - 3, 8) + "\u2026";
    EXPECT_GT(ImGui::CalcTextSize(longer.c_str(), nullptr, false, 300.f).y, two) << "the longest prefix that fits";
  });
}

TEST_F(SetupWizard, ConsoleClassesAndTheirMediaTexts) {
  const struct {
    const char* label;
    SetupConsole c;
  } classes[] = {{"SUPER NINTENDO", kSetupSnes}, {"Sony PlayStation", kSetupPlayStation}, {"psx", kSetupPlayStation},
                 {"my gba port", kSetupGba},     {"Game Boy Advance", kSetupGba},       {"snes", kSetupSnes},
                 {"NINTENDO 64", kSetupGeneric}, {nullptr, kSetupGeneric}};
  // Case does not matter and the name may stand inside a longer label, as in "my gba port". A
  // label that is not known and a null one both give the generic class.
  for (const auto& c : classes) EXPECT_EQ(setup_console_class(c.label), c.c) << (c.label ? c.label : "(null)");

  char heading[192], text[700];
  desc.bios_used = 1;
  desc.media_label = "Disc";
  desc.system_label = "PLAYSTATION";
  // The texts that the setup build brings are taken out from here on, so that the wizard's own
  // defaults for each console can be seen.
  desc.prepare_uses_rom = 0;
  desc.prepare_step_title = nullptr;
  desc.prepare_label = nullptr;
  desc.prepare_help = nullptr;
  desc.rebuild_after_prepare = 0;
  Init(&desc);
  setup_media_intro(model.get(), heading, sizeof heading, text, sizeof text);
  EXPECT_STREQ(heading, "Setup required");
  EXPECT_STREQ(text, "Brazenwing needs a Disc to launch. You must legally own the dumps.");
  // With a BIOS in use its page part is step 1, so the media come second and the preparation
  // third.
  EXPECT_EQ(setup_media_step(model.get()), 2);
  setup_prepare_heading(model.get(), heading, sizeof heading);
  EXPECT_STREQ(heading, "3. Generate from disc");
  // Without a label in the description the button falls back to a text made for the console's kind
  // of media.
  EXPECT_STREQ(setup_prepare_label(model.get()), "Prepare disc\u2026");
  desc.system_label = "GAME BOY ADVANCE";
  desc.media_label = "ROM";
  Init(&desc);
  setup_media_intro(model.get(), heading, sizeof heading, text, sizeof text);
  EXPECT_STREQ(text, "Brazenwing needs a Game Boy Advance BIOS dump and a playable ROM before you can launch. Pick "
                     "both below (you must legally own these dumps).");
  setup_prepare_heading(model.get(), heading, sizeof heading);
  // For this console the same third step is called optional, although the switches are the ones
  // used for the disc console above.
  EXPECT_STREQ(heading, "3. Convert raw dump (optional)");
  desc.bios_used = 0;
  // Nothing has to be prepared any more, which turns the heading into a confirmation and brings
  // the finish button into play.
  desc.setup_requires_prepare = 0;
  desc.system_label = "NINTENDO 64";
  Init(&desc);
  setup_media_intro(model.get(), heading, sizeof heading, text, sizeof text);
  EXPECT_STREQ(heading, "Confirm ROM") << "a prepared build only confirms its media";
  EXPECT_STREQ(text, "This build is already ready. Confirm a playable ROM below \u2014 the previous pick was cleared "
                     "from settings.");
  SetupFinishButton finish = setup_finish_button(model.get());
  EXPECT_TRUE(finish.shown);
  EXPECT_STREQ(finish.label, "Confirm ROM");
  EXPECT_FALSE(finish.enabled);
  EXPECT_STREQ(finish.tooltip, "Select a ROM first");
  // 4096 bytes are enough here; the minimum of 32 KB belongs to the SNES check.
  launcher_model_set_rom(model.get(), WriteImage("game.z64", 4096).c_str());
  // The button is worked out from the model at the moment of the call, so it has to be asked for
  // again after the ROM is set.
  finish = setup_finish_button(model.get());
  EXPECT_TRUE(finish.enabled);
  EXPECT_STREQ(finish.tooltip, "");
}

// The status line stands above the error line in the success colour; a
// failed job's last word that its error already holds (the generator's
// reason) is shown once, in the error line.
TEST_F(SetupWizard, TheStatusLineIsNotRepeatedByTheErrorLine) {
  const char* reason = "error: 'shopping.sfc' is not a SNES ROM image (52 bytes)";
  // The reason stands as the middle one of three lines, so finding it takes a search inside the
  // error, not a comparison of the whole.
  const std::string failure = std::string("velmora generate failed (exit 1).\n") + reason + "\nLog: build/x.log";
  const struct {
    const char* status;
    std::string error;
    bool shown;
  } cases[] = {
      {reason, failure, false},
      {reason, reason, false},
      {"Reading banks", failure, true},
      {"Build tools ready \u2014 continue with BIOS and disc.", "", true},
      {"", failure, false},
  };
  StartWizard();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Both lines are written straight into the model, which spares the test a failing job for each
    // case.
    snprintf(m()->status, sizeof m()->status, "%s", c.status);
    snprintf(m()->error, sizeof m()->error, "%s", c.error.c_str());
    EXPECT_EQ(setup_status_shown(m()), c.shown);
    // When a line is empty or both are equal, counting the texts could not tell which line was
    // drawn. The two cases left are the reason inside the failure and "Reading banks" beside it.
    if (!c.status[0] || c.error.empty() || c.error == c.status) continue;
    // Drawn: the dashboard behind the wizard shows both lines as one text,
    // or the error alone when it holds the status; so a text that is the
    // status alone is the wizard's.
    Step();
    const std::vector<std::string>& texts = ui.Texts();
    // "Reading banks" is found once, as the wizard's own line; the repeated reason is not found as
    // a text of its own at all.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(c.status)), c.shown ? 1 : 0);
    // When the status is shown, the dashboard joins it with the error, so the bare error is found
    // once, in the wizard. When the status is dropped, the dashboard shows the bare error too,
    // which makes two.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), c.error), c.shown ? 1 : 2)
        << "the wizard's error line, and the dashboard's when the status goes";
  }
}

// Disc files appear one at a time while the test runs, so that the count goes from 0 to 1 to 3 and
// the search has both a hit and a miss.
TEST_F(SetupWizard, DiscListFindsTheOtherDiscs) {
  const std::string d1 = WriteImage("Game (Disc 1).cue", 64);
  // These are only paths so far; each file is written further down, when its disc is meant to turn
  // up.
  const std::string d2 = dir.Path("Game (Disc 2).cue"), d3 = dir.Path("Game (Disc 3).cue");
  // The description's texts outlive the test body: TearDown still draws the wizard.
  static LauncherDiscSlot slots[3];
  static std::string defaults[3];
  for (int i = 0; i < 3; i++) {
    // No file is ever made in the folder "a", so none of the default paths counts as located at
    // the start.
    defaults[i] = dir.Path("a/Game (Disc " + std::to_string(i + 1) + ").cue");
    // The slot keeps a pointer into the string, so defaults must not be changed after this.
    slots[i] = {i + 1, nullptr, defaults[i].c_str()};
  }
  desc.system_label = "PLAYSTATION";
  desc.discs = slots;
  desc.disc_count = 3;
  desc.prepare_uses_rom = 0;
  host->ready = 1;
  StartWizard();
  EXPECT_TRUE(ui.HasText("1. Disc images (3)"));
  EXPECT_TRUE(ui.HasText("0 of 3 located"));
  EXPECT_TRUE(ui.Find("Find other discs")->disabled);
  Hover("Find other discs");
  EXPECT_TRUE(ui.HasText("Pick one disc first, then this looks for the rest."));
  // One Browse per slot in the wizard (the dashboard below it has the memory cards' own).
  const auto& items = ui.Items();
  // Items are listed in the order they are drawn and the wizard comes after the dashboard, so
  // counting from the wizard's popup onward leaves out the dashboard's buttons.
  const auto wizard = std::find_if(items.begin(), items.end(), [](const UiItem& i) { return i.label == "First-run setup"; });
  EXPECT_EQ(std::count_if(wizard, items.end(), [](const UiItem& i) { return i.label == "Browse"; }), 3);

  // Slots count from 0, so index 0 is disc 1.
  launcher_model_set_disc_path(m(), 0, d1.c_str());
  // Written next to disc 1, since the search looks in the folder of the disc already picked.
  WriteImage("Game (Disc 2).cue", 64);
  Step();
  EXPECT_TRUE(ui.HasText("1 of 3 located"));
  ASSERT_TRUE(Click("Find other discs"));
  Step();
  EXPECT_STREQ(m()->status, "Located 1 more disc image(s).");
  EXPECT_STREQ(launcher_model_disc_path(m(), 1), d2.c_str());
  // Disc 3 does not exist yet, so a second search finds nothing new and says so.
  ASSERT_TRUE(Click("Find other discs"));
  EXPECT_STREQ(m()->status, "No sibling disc images found next to the one you picked -- browse for them.");
  WriteImage("Game (Disc 3).cue", 64);
  launcher_model_set_disc_path(m(), 2, d3.c_str());
  Step();
  EXPECT_TRUE(ui.HasText("3 of 3 located"));
  // Greyed for another reason than at the start: no disc is left to find, so the tip about picking
  // one first must be gone as well.
  EXPECT_TRUE(ui.Find("Find other discs")->disabled);
  Hover("Find other discs");
  EXPECT_FALSE(ui.HasText("Pick one disc first, then this looks for the rest."));
}

}  // namespace

namespace {

// A file the game takes with a warning (cut short) is no plain "OK": the
// warning stands under it, and sources may still be generated from it.
class SetupMediaVerdictOf : public ModelTest {};

// Runs the same file through two checks that both accept it. They differ only in whether a reason
// is given, which is what separates "OK" from "Warning".
TEST_F(SetupMediaVerdictOf, AFileTakenWithAWarning) {
  desc.title = "Brazenwing";
  desc.system_label = "SUPER NINTENDO";
  // The jobs stay null because the verdict only looks at the file and nothing is started.
  describe_setup_build(&desc, SetupJobs{});
  // 100000 bytes is less than the 131072 of 128 KB, in keeping with the warning used below.
  const std::string rom = WriteImage("cut.sfc", 100000);
  struct Case {
    const char* what;
    // A return of 1 takes the file; a text left in the reason buffer then counts as a warning and
    // not as a refusal.
    int (*check)(const char*, char*, int);
    const char* tag;
    const char* warning;
  } cases[] = {
      {"taken", [](const char*, char*, int) { return 1; }, "OK", ""},
      {"taken, cut short",
       [](const char*, char* reason, int size) {
         // The verdict is expected to begin this text with a capital and to add a sentence after
         // it, so it is written here as a bare clause.
         snprintf(reason, (size_t)size, "the file is cut short: 100000 bytes, where its header gives 128 KB");
         return 1;
       },
       "Warning", "The file is cut short: 100000 bytes, where its header gives 128 KB. It may still play, with faults."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    desc.rom_check = c.check;
    // The model is initialised anew for each case, so that the ROM is judged by the check just
    // set.
    Init(&desc, rom.c_str());
    const SetupMediaVerdict v = setup_media_verdict(model.get());
    EXPECT_TRUE(v.ok);
    EXPECT_STREQ(v.tag, c.tag);
    EXPECT_STREQ(v.warning, c.warning);
    // The warning has a field of its own; why stays empty because the file was not refused.
    EXPECT_STREQ(v.why, "");
    EXPECT_TRUE(setup_prepare_enabled(model.get()));
  }
}

}  // namespace
