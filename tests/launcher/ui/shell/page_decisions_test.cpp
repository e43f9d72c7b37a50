// The pages' decisions without a window: where "< Back" leads, the lobby's
// label, the footer's secondary button and PLAY's explanation, the generate
// button of the BIOS dialogs, and the assist page's controller column.
#include <gtest/gtest.h>

#include <string>

#include "launcher/model/settings/launcher_model_input.h"
#include "launcher/ui/panels/assist_tools_page.h"
#include "launcher/ui/shell/footer.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/ui/shell/general_modals.h"
#include "launcher/ui/shell/header.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

TEST(HeaderDecisions, BackLeadsToTheNetplayModePageOnlyFromItsChildren) {
  // The target and the button's visibility are separate answers: the lobby has the dashboard as
  // its target but shows no "< Back".
  const struct {
    int view, back;
    bool shown;
  } cases[] = {{kLauncherViewSignIn, kLauncherViewNetplayMode, true}, {kLauncherViewNetplay, kLauncherViewNetplayMode, true},
               {kLauncherViewNetplayMode, kLauncherViewDashboard, true}, {kLauncherViewSettings, kLauncherViewDashboard, true},
               {kLauncherViewCredits, kLauncherViewDashboard, true},     {kLauncherViewLobby, kLauncherViewDashboard, false},
               {kLauncherViewDashboard, kLauncherViewDashboard, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(header_back_target(c.view), c.back) << c.view;
    EXPECT_EQ(header_shows_back(c.view), c.shown) << c.view;
  }
}

// Two features, one of them switched on and listed, one hidden: a named lobby.
struct FakeFeatures {
  // Static members fit the provider's plain function pointers, and the context pointer goes
  // unused.
  static int count(void*) { return 3; }
  static int get(void*, int i, RecompLauncherCModFeature* out) {
    // The index is used as it comes, so it must stay within 0 to 2, in step with count.
    static const char* const names[] = {"Infinite lives", "Stage select", "Coverage capture"};
    snprintf(out->name, sizeof out->name, "%s", names[i]);
    // Features 0 and 2 are on and 1 is off; the next line conceals 2. That gives one plain active
    // feature, one inactive and one active but concealed.
    out->enabled = i != 1;
    out->concealed = i == 2;
    return 1;
  }
};

class PageDecisions : public ModelTest {};

TEST_F(PageDecisions, TheLobbyLabelNamesItsListedMods) {
  char label[192];
  Init(&desc);
  header_lobby_label(model.get(), label, sizeof label);
  EXPECT_STREQ(label, "LOBBY");

  RecompLauncherCModProvider mods{};
  desc.mod_provider = &mods;
  Init(&desc);
  header_lobby_label(model.get(), label, sizeof label);
  EXPECT_STREQ(label, "Mods: vanilla match") << "a provider without features";

  // The table is changed after Init and the label follows without another Init, so the provider is
  // read through its pointer each time the label is built.
  mods.feature_count = FakeFeatures::count;
  mods.feature_get = FakeFeatures::get;
  header_lobby_label(model.get(), label, sizeof label);
  EXPECT_STREQ(label, "Mods: Infinite lives +1 more") << "a concealed feature that is on is listed";
  // Two features are on, which gave the first name and "+1 more". Hiding the concealed one leaves
  // a single name and no suffix.
  mods.hide_concealed = 1;
  header_lobby_label(model.get(), label, sizeof label);
  EXPECT_STREQ(label, "Mods: Infinite lives");
}

TEST_F(PageDecisions, FooterSecondaryButtonAndPlayExplanation) {
  Init(&desc);
  EXPECT_EQ(footer_secondary(model.get()), kFooterSecondaryNone);
  char why[192];
  footer_play_tooltip(model.get(), why, sizeof why);
  EXPECT_STREQ(why, "Select a valid ROM first");

  // An empty table is enough, as the button depends on netplay being enabled and present and no
  // callback is needed to draw this conclusion.
  static const RecompLauncherCNetplayCallbacks table{};
  desc.netplay_enabled = 1;
  desc.netplay = &table;
  // Takes the place of "ROM" in PLAY's explanation.
  desc.media_label = "Disc";
  Init(&desc);
  EXPECT_EQ(footer_secondary(model.get()), kFooterSecondaryNetplay);
  launcher_model_set_view(model.get(), kLauncherViewAssistTools);
  EXPECT_EQ(footer_secondary(model.get()), kFooterSecondaryNone) << "NETPLAY only from dashboard, settings, controller";
  footer_play_tooltip(model.get(), why, sizeof why);
  EXPECT_STREQ(why, "Select a valid Disc first");

  // Netplay is still enabled in desc, so this also shows that quitting the game takes precedence
  // over it.
  desc.in_game = 1;
  Init(&desc);
  EXPECT_EQ(footer_secondary(model.get()), kFooterSecondaryQuitGame);

  desc = {};
  desc.bios_used = 1;
  desc.bios_name = "SCPH1001.BIN";
  Init(&desc);
  // Set by hand after Init, and again after the next one, because Init sets the model up afresh.
  model->bios.usable = false;
  footer_play_tooltip(model.get(), why, sizeof why);
  EXPECT_STREQ(why, "Select the SCPH1001.BIN first");
  // Without a name the explanation falls back to the general wording, which also mentions
  // OpenBIOS.
  desc.bios_name = nullptr;
  Init(&desc);
  model->bios.usable = false;
  footer_play_tooltip(model.get(), why, sizeof why);
  EXPECT_STREQ(why, "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
}

// Its presence is what counts: the test examines the button and never presses it.
int no_job(const char*, char*, int, char*, int, RecompLauncherProgressFn, void*) { return 0; }

TEST_F(PageDecisions, GenerateButtonSaysWhyItCannotRun) {
  Init(&desc);
  GenerateButton b = general_modals_generate_button(model.get());
  EXPECT_FALSE(b.enabled);
  // rfind from position 0 is a prefix test. The tooltip goes on after the line break, and that
  // part is left open.
  EXPECT_EQ(std::string(b.tooltip).rfind("Generate is unavailable (project/SDK not found).\n", 0), 0u);

  desc.setup_enabled = 1;  // the generator is kept only in setup mode
  desc.prepare_generate = no_job;
  Init(&desc);
  b = general_modals_generate_button(model.get());
  EXPECT_FALSE(b.enabled);
  EXPECT_STREQ(b.tooltip, "Select a disc image first");

  // With a generator and an image both in place nothing is left to explain, so the tooltip is null
  // and not an empty string.
  Init(&desc, WriteImage("game.sfc", 4096).c_str());
  b = general_modals_generate_button(model.get());
  EXPECT_TRUE(b.enabled);
  EXPECT_EQ(b.tooltip, nullptr);
}

TEST_F(PageDecisions, AssistControllerColumnOnThePlayStationNeedsPlayerOnesPad) {
  // Without the PlayStation label the column is shown even with no pad connected.
  Init(&desc);
  EXPECT_TRUE(assist_controller_column(model.get()));
  EXPECT_EQ(assist_table_hint(model.get()), nullptr);

  desc.system_label = "PLAYSTATION";
  Init(&desc);
  EXPECT_FALSE(assist_controller_column(model.get()));
  EXPECT_STREQ(assist_table_hint(model.get()),
               "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
  model->settings.source[0] = kLauncherSourceGamepad;
  // Choosing a gamepad is not enough: no connected pad has this guid yet, so the hint changes and
  // the column stays hidden.
  snprintf(model->settings.pad_guid[0], sizeof model->settings.pad_guid[0], "030000004c050000");
  EXPECT_STREQ(assist_table_hint(model.get()), "Controller shortcuts hidden: Player 1's gamepad is not connected.");
  // Carries the same guid as the setting, which is how Player 1's pad is recognised as connected.
  // The count must be raised too for the entry to be seen.
  g_pads[0] = LauncherPadInfo{9, "DualShock", "030000004c050000", 0, 0.f};
  g_pad_count = 1;
  EXPECT_TRUE(assist_controller_column(model.get()));
  char label[96];
  // A single button is shown together with Select, whereas 1003 below already names two buttons
  // and stands on its own.
  assist_pad_label(model.get(), 1, label, sizeof label);
  EXPECT_STREQ(label, "select + a");
  assist_pad_label(model.get(), 1003, label, sizeof label);
  EXPECT_STREQ(label, "a + b") << "a chord needs no Select";
  // The pad list is global, so the count goes back to zero before later tests run.
  g_pad_count = 0;
  // Zero stands for no key and gets a readable text instead of an empty label.
  EXPECT_STREQ(assist_key_label(0), "(unbound)");
  EXPECT_STREQ(assist_key_label(4), "A");
}

}  // namespace
