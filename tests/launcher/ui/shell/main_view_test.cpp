// The launcher's pages driven as a player would, in a headless ImGui frame:
// PLAY and closing the window end the run with the right result, the
// restore-defaults and other confirmations ask before they act, and the
// navigation reaches every panel and page the console and the game offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/platform/window/launcher_session.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "launcher/ui/shell/file_browser.h"
#include "launcher/ui/shell/footer.h"
#include "launcher/ui/shell/main_view.h"
#include "tests/launcher/fake_netplay.h"
#include "tests/launcher/ui/fake_mods.h"
#include "tests/launcher/ui/front_end_fixture.h"

namespace {

// Adds two dialog lookups to the front-end fixture. The tests share one rhythm: fill desc and
// settings, Start, then Step to draw a frame whose items ui can search. After a Click they Step
// again before looking for the dialog or page it asked for, and read the outcome from m() or from
// the next frame's items.
class MainViewTest : public FrontEndTest {
 public:
  // Asking for the kind as well as the title keeps a button or text with the same label from
  // passing for an open dialog.
  bool PopupOpen(const std::string& title) { return ui.FindKind(title, "popup") != nullptr; }
  // The button of that label inside the open dialog (drawn after the footer).
  const UiItem* DialogButton(const std::string& label) {
    // The last match wins because a page button can carry the same label as the dialog's. With no
    // dialog open this can still return the page's button, so a caller that needs the dialog's
    // checks PopupOpen too. It returns null when nothing matches.
    auto all = ui.FindAll(label);
    return all.empty() ? nullptr : all.back();
  }
};

TEST_F(MainViewTest, PlayWithAVerifiedRomLaunchesWithTheRomAfterCommittingTheMods) {
  FakeMods fake;
  // desc keeps just a pointer to this table, so the table is a local that stays alive until
  // RunWindow has returned.
  const RecompLauncherCModProvider mods = fake.Table(false);
  desc.mod_provider = &mods;
  const std::string rom = VerifiedRom();
  // The steps run inside the launcher's loop, and the result comes back once PLAY has ended it.
  // That is why the outcome is checked after the call and not in the lambda.
  const RecompLauncherRunResult r = RunWindow(rom.c_str(), [](MainViewTest* t) {
    t->Step();
    const UiItem* play = t->ui.Find("##play");
    ASSERT_NE(play, nullptr);
    EXPECT_FALSE(play->disabled);
    EXPECT_TRUE(t->Click("##play"));
  });
  EXPECT_EQ(r, kLauncherLaunch);
  EXPECT_EQ(std::string(out_rom), rom);
  // Comparing the whole list pins both the number and the content of the recorded calls: a second
  // commit, or a commit with another path, would fail here.
  EXPECT_EQ(fake.Calls(), std::vector<std::string>{"commit " + rom});
}

TEST_F(MainViewTest, ClosingTheWindowQuits) {
  const std::string rom = VerifiedRom();
  const RecompLauncherRunResult r = RunWindow(rom.c_str(), [](MainViewTest* t) {
    t->Step();
    // Zeroed first, so the type is the sole field that says anything about this event.
    SDL_Event close{};
    close.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
    t->Event(close);
  });
  EXPECT_EQ(r, kLauncherQuit);
  // A verified ROM was loaded, yet quitting hands no path back to the caller.
  EXPECT_EQ(std::string(out_rom), "");
}

TEST_F(MainViewTest, AFailedModsCommitStaysAndShowsWhyOnTheModsPage) {
  FakeMods fake;
  // A result of 0 is a refused commit. PLAY is still enabled, since the ROM is verified, so the
  // refusal comes after the click.
  fake.commit_result = 0;
  fake.error_text = "Resolve the highlighted mod conflicts before Play.";
  const RecompLauncherCModProvider mods = fake.Table(false);
  desc.mod_provider = &mods;
  Start(VerifiedRom().c_str());
  Step();
  ASSERT_TRUE(Click("##play"));
  // With no action set the launcher keeps running, which lets the player read the error on the
  // Mods page.
  EXPECT_EQ(m()->action, kLauncherActionNone);
  EXPECT_EQ(m()->view, kLauncherViewMods);
  EXPECT_STREQ(m()->error, "Resolve the highlighted mod conflicts before Play.");
}

TEST_F(MainViewTest, PlayIsDisabledWithoutARomAndSaysWhy) {
  desc.setup_enabled = 0;
  Start();
  Step();
  const UiItem* play = ui.Find("##play");
  ASSERT_NE(play, nullptr);
  EXPECT_TRUE(play->disabled);
  // Hovers the middle of the button: one spanning (100, 40) to (300, 80) would get the mouse at
  // (200, 60). The explanation has to appear although the button is disabled.
  ui.MoveMouse(ImVec2((play->min.x + play->max.x) / 2, (play->min.y + play->max.y) / 2), Drawer());
  EXPECT_TRUE(ui.HasText("Select a valid ROM first"));
  // Click reports true for a disabled button as well, so the proof that nothing happened is the
  // unchanged action below.
  ASSERT_TRUE(Click("##play"));
  EXPECT_EQ(m()->action, kLauncherActionNone);
}

TEST_F(MainViewTest, RestoreDefaultsAsksThenRestores) {
  RecompLauncherCSettings defaults{};
  defaults.volume = 50;
  defaults.window_scale = 3;
  desc.default_settings = &defaults;
  // Differs from the default of 50, so the volume shows whether the restore has happened.
  settings.volume = 80;
  Start();
  launcher_model_set_view(m(), kLauncherViewSettings);
  Step();
  ASSERT_TRUE(Click("Restore Defaults"));
  Step();
  EXPECT_TRUE(PopupOpen("Restore default settings?"));
  EXPECT_EQ(m()->settings.volume, 80) << "nothing changes before the answer";

  // The pointer is dereferenced on the next line, so a missing button must end the test here.
  ASSERT_NE(DialogButton("Cancel"), nullptr);
  ui.Click(*DialogButton("Cancel"), Drawer());
  Step();
  EXPECT_FALSE(PopupOpen("Restore default settings?"));
  EXPECT_EQ(m()->settings.volume, 80);

  ASSERT_TRUE(Click("Restore Defaults"));
  Step();
  // The page's button and the dialog's confirm button share this label. The later one is taken,
  // and the PopupOpen check below makes sure a dialog was there to supply it.
  const UiItem* confirm = DialogButton("Restore Defaults");
  ASSERT_TRUE(confirm && PopupOpen("Restore default settings?"));
  ui.Click(*confirm, Drawer());
  Step();
  EXPECT_FALSE(PopupOpen("Restore default settings?"));
  EXPECT_EQ(m()->settings.volume, 50);
  EXPECT_EQ(m()->settings.window_scale, 3);
}

TEST_F(MainViewTest, SkippingTheLauncherIsConfirmedFirst) {
  Start();
  Step();
  ASSERT_TRUE(Click("Skip launcher on boot"));
  Step();
  EXPECT_TRUE(PopupOpen("Skip the launcher on boot?"));
  // The click on the option opens the question and leaves the setting at 0; the dialog's own
  // button is what turns it to 1.
  EXPECT_EQ(m()->settings.skip_launcher, 0);
  ASSERT_NE(DialogButton("Skip on Boot"), nullptr);
  ui.Click(*DialogButton("Skip on Boot"), Drawer());
  Step();
  EXPECT_FALSE(PopupOpen("Skip the launcher on boot?"));
  EXPECT_EQ(m()->settings.skip_launcher, 1);
}

// Calls any BIOS usable, but marks a non-empty path as retail and not compiled in. A path ending
// in "scph.bin" gives retail_not_compiled 1, while "" or null gives 0, so clearing the path lifts
// the block. The memset leaves the remaining fields at zero.
int retail_bios(const char* path, LauncherBiosCheck* out) {
  memset(out, 0, sizeof *out);
  out->usable = 1;
  out->retail_not_compiled = path && path[0];
  return 1;
}

TEST_F(MainViewTest, ABiosThatBlocksPlayAsksInsteadOfLaunching) {
  desc.bios_used = 1;
  desc.bios_check = retail_bios;
  // The check above looks at whether the path is empty and not at the file, so the content written
  // here has no bearing on its answer.
  snprintf(settings.bios_path, sizeof settings.bios_path, "%s", dir.Write("scph.bin", "bios").c_str());
  Start(VerifiedRom().c_str());
  // Confirms the block exists before PLAY is clicked, so a failure further down points at the
  // dialog and not at the set-up.
  ASSERT_TRUE(launcher_model_bios_blocks_play(m()));
  Step();
  ASSERT_TRUE(Click("##play"));
  Step();
  EXPECT_EQ(m()->action, kLauncherActionNone);
  EXPECT_TRUE(PopupOpen("BIOS not ready to Play"));
  // Nothing can generate here: the button says why instead.
  const UiItem* generate = DialogButton("Generate & rebuild\xe2\x80\xa6");
  ASSERT_NE(generate, nullptr);
  EXPECT_TRUE(generate->disabled);

  // This answer works by emptying the BIOS path, as the last line of the test shows.
  ui.Click(*DialogButton("Use OpenBIOS"), Drawer());
  Step();
  EXPECT_FALSE(PopupOpen("BIOS not ready to Play"));
  EXPECT_STREQ(m()->settings.bios_path, "");
}

TEST_F(MainViewTest, TheInGameLauncherOffersResumeAndQuitGame) {
  desc.in_game = 1;
  desc.netplay_enabled = 1;  // netplay is never offered over a running game
  Start(VerifiedRom().c_str());
  Step();
  EXPECT_NE(ui.Find("QUIT GAME"), nullptr);
  EXPECT_EQ(ui.Find("NETPLAY"), nullptr);
  // The button is found by its "##play" id, which stays the same, so its changing caption is asked
  // of the footer directly.
  EXPECT_STREQ(footer_play_label(m()), "RESUME");
  ASSERT_TRUE(Click("QUIT GAME"));
  EXPECT_EQ(m()->action, kLauncherActionQuit);
}

// Every place of the launcher, reached by its navigation, shows its panels
// (each by its heading; the game panel, which has none, by its file row).
struct Reach {
  const char* console;
  // Switches on what the console offers. It runs after desc and settings are cleared and before
  // Start, and being a plain function pointer it takes lambdas without captures.
  void (*offer)(RecompLauncherCGameDesc& d, RecompLauncherCSettings& s);
  // Texts that must be on the page; further panels beside them do not fail the test.
  std::vector<const char*> dashboard;
  std::vector<const char*> settings;
};

TEST_F(MainViewTest, NavigationReachesEveryRegisteredPanel) {
  // Static, so the captureless lambda below can take its address. It has no callbacks: its
  // presence alone is enough for the Mods page to be offered.
  static const RecompLauncherCModProvider kNoOps{};
  const Reach reaches[] = {
      {"SUPER NINTENDO",
       [](RecompLauncherCGameDesc& d, RecompLauncherCSettings&) {
         d.mod_provider = &kNoOps;
         d.rom_patch_offered = 1;
         d.assist_tools_offered = 1;
         d.credits_text = "Made by the Velmora team.";
       },
       {"File", "PLAYER 1"},
       {"DISPLAY", "AUDIO", "HOTKEYS"}},
      {"PLAYSTATION",
       [](RecompLauncherCGameDesc& d, RecompLauncherCSettings&) {
         // The two rows that set bios_used are also the two that expect a SYSTEM panel.
         d.bios_used = 1;
         d.player_count = 4;
       },
       {"File", "PLAYER 1", "Memory Card 1"},  // the save panel's memory cards
       {"DISPLAY", "AUDIO", "INPUT", "SYSTEM", "HOTKEYS"}},
      {"NINTENDO 64",
       [](RecompLauncherCGameDesc& d, RecompLauncherCSettings& s) {
         d.tpak_offered = 1;
         s.tpak_override[0] = 1;
       },
       {"File", "TRANSFER PAK"},  // the paks' panel stands in for the controller panel
       {"DISPLAY", "AUDIO"}},
      {"NINTENDO DS",
       [](RecompLauncherCGameDesc& d, RecompLauncherCSettings&) {
         d.identity_offered = 1;
         d.virtual_stylus_offered = 1;
       },
       {"File", "PLAYER 1", "ONLINE"},
       {"DISPLAY", "AUDIO", "INPUT"}},
      {"GAME BOY ADVANCE",
       [](RecompLauncherCGameDesc& d, RecompLauncherCSettings&) {
         d.solar_sensor = 1;
         d.bios_used = 1;
       },
       {"File", "PLAYER 1"},
       {"DISPLAY", "AUDIO", "SYSTEM", "SOLAR SENSOR", "HOTKEYS"}},
  };
  std::set<std::string> seen;
  for (const Reach& r : reaches) {
    SCOPED_TRACE(r.console);
    // Clears what the previous console switched on, so a panel cannot appear thanks to an earlier
    // row. The title and label go too and are set again below.
    desc = {};
    settings = {};
    desc.title = "Brazenwing";
    desc.system_label = r.console;
    r.offer(desc, settings);
    Start();
    launcher_set_pad_nav_armed(false);
    Step();
    for (const char* heading : r.dashboard) {
      EXPECT_TRUE(ui.HasText(heading)) << heading;
      seen.insert(heading);
    }
    ASSERT_TRUE(Click("Settings"));
    Step();
    EXPECT_EQ(m()->view, kLauncherViewSettings);
    for (const char* heading : r.settings) {
      EXPECT_TRUE(ui.HasText(heading)) << heading;
      seen.insert(heading);
    }
    ASSERT_TRUE(Click("< Back"));
    Step();
    EXPECT_EQ(m()->view, kLauncherViewDashboard);

    // The controller screen opens from the controller panel.
    launcher_model_open_config(m(), 0);
    Step();
    EXPECT_TRUE(ui.HasText("CONTROLLER - PLAYER 1"));
    seen.insert("CONTROLLER - PLAYER 1");
    ASSERT_TRUE(Click("< Back"));
    Step();

    // True for the Super Nintendo row alone, which also offers the ROM patch, assist tools and
    // credits that these pages show.
    if (desc.mod_provider) {
      for (const auto& [button, heading] : std::vector<std::pair<const char*, const char*>>{
               {"Mods", "ROM PATCH"}, {"Assist Tools", "ASSIST TOOLS / CHEATS"}, {"Credits", "Made by the Velmora team."}}) {
        ASSERT_TRUE(Click(button)) << button;
        Step();
        EXPECT_TRUE(ui.HasText(heading)) << heading;
        // Going back matters for the next round, whose button is on the dashboard.
        ASSERT_TRUE(Click("< Back"));
        Step();
        EXPECT_EQ(m()->view, kLauncherViewDashboard);
      }
    }
  }
  // The twelve registry panels, each seen at least once.
  EXPECT_EQ(seen.size(), 12u);
}

TEST_F(MainViewTest, DashboardNavigationOffersOnlyWhatTheGameHas) {
  // Starts from the fixture's plain description, with no mods, assist tools or credits offered.
  Start();
  Step();
  EXPECT_NE(ui.Find("Settings"), nullptr);
  EXPECT_EQ(ui.Find("Mods"), nullptr);
  EXPECT_EQ(ui.Find("Assist Tools"), nullptr);
  EXPECT_EQ(ui.Find("Credits"), nullptr);
  EXPECT_EQ(ui.Find("< Back"), nullptr);
}

}  // namespace

// Every dialog the launcher has, asked for in one fixed order: the setup
// wizard first, the built-in browser after the BIOS and FMV prompts, the
// netplay dialogs, and "Restore default settings?" last.
class MainViewDialogs : public MainViewTest, protected PluggedNetplay {
 protected:
  void SetUp() override {
    MainViewTest::SetUp();
    // Plug writes to desc, so it follows the base set-up and comes before the test's Start.
    Plug(desc);
  }
  void TearDown() override {
    // The picker's state is global and would otherwise stay open for the next test.
    g_picker = BuiltinPickerState{};
    Unplug();
    MainViewTest::TearDown();
  }
};

TEST_F(MainViewDialogs, AreSubmittedInTheirFixedOrder) {
  desc.setup_enabled = 1;
  Start();
  m()->setup.wizard_open = true;
  g_picker.open = true;
  // Outside the setup wizard the browser is expected in its later place, after the FMV prompts.
  g_picker.in_setup = false;
  Step();
  const std::vector<std::string> order = {"First-run setup",
                                          "Switch BIOS?",
                                          "BIOS not ready to Play",
                                          "Optimize FMV Playback?",
                                          "Apply FMV Timing Opt?",
                                          "##builtin_picker_modal",
                                          "Skip the launcher on boot?",
                                          "Player Name",
                                          "Network Settings",
                                          "Host Lobby",
                                          "Join Lobby",
                                          "Join Direct",
                                          "Automatch",
                                          "Match found",
                                          "Ignored & Blocked",
                                          "Report Message",
                                          "Restore default settings?"};
  std::vector<std::string> asked;
  // Drops modals that are not in the list but keeps order and repeats, so a dialog asked for twice
  // would fail. Two dialogs are opened above, yet seventeen names are expected: asking counts even
  // when the dialog stays closed.
  for (const std::string& name : ui.ModalCalls())
    if (std::find(order.begin(), order.end(), name) != order.end()) asked.push_back(name);
  EXPECT_EQ(asked, order);
}
