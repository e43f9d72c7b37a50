// The panel registry and the page decisions made from it: which panels each
// console's screens show for a game, where the settings screen places them,
// and the dashboard's and settings screen's layouts by window width.
#include "launcher/ui/shell/panel_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/ui/panels/dashboard.h"
#include "launcher/ui/shell/pad_labels.h"
#include "launcher/ui/panels/settings_page.h"
#include "tests/launcher/model/model_fixture.h"

namespace {

// Walks the registry from its first entry, then checks look-ups by id. The match is case
// sensitive, so "Controller" finds nothing, and an unknown or null id gives a null pointer.
TEST(PanelRegistry, HoldsTwelvePanelsFoundByExactId) {
  int rows = 0;
  // The table has no separate count: an entry with a null id ends it, and that entry is not among
  // the twelve.
  for (const LauncherPanel* p = launcher_panels_all(); p->id; p++) {
    EXPECT_NE(p->draw, nullptr) << p->id;
    rows++;
  }
  EXPECT_EQ(rows, 12);
  const LauncherPanel* controller = launcher_panel_find("controller");
  // An ASSERT, because the lines after it read through the pointer.
  ASSERT_NE(controller, nullptr);
  EXPECT_STREQ(controller->id, "controller");
  EXPECT_EQ(controller->screen, kPanelScreenDashboard);
  EXPECT_EQ(launcher_panel_find("controller_config")->screen, kPanelScreenController);
  EXPECT_EQ(launcher_panel_find("Controller"), nullptr);
  EXPECT_EQ(launcher_panel_find("sound"), nullptr);
  EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
  EXPECT_FALSE(launcher_panel_available(nullptr, nullptr));
}

class PanelScreens : public ModelTest {
 protected:
  // The ids a screen would draw, in registry order.
  std::vector<std::string> Shown(int screen) {
    // The order of the ids is kept, so comparing two lists also checks the order in which the
    // registry holds the panels.
    std::vector<std::string> ids;
    for (const LauncherPanel* p = launcher_panels_all(); p->id; p++)
      if (launcher_panel_for_screen(model.get(), screen, p->id)) ids.push_back(p->id);
    return ids;
  }
  using Ids = std::vector<std::string>;
};

TEST_F(PanelScreens, AvailabilityFollowsTheConsoleAndTheGame) {
  // One console and game set-up: `offer` fills in a blank desc and blank settings, and the two
  // lists are the panels expected on each screen.
  struct Case {
    const char* console;
    void (*offer)(RecompLauncherCGameDesc&, RecompLauncherCSettings&);
    std::vector<std::string> dashboard, settings;
  };
  const Case cases[] = {
      {"SUPER NINTENDO", [](RecompLauncherCGameDesc& d, RecompLauncherCSettings&) { d.sram_path = "game.srm"; },
       {"game", "controller"},  // a save-RAM game, but the SNES dashboard does not list "save"
       {"video", "audio", "hotkeys"}},
      {"PLAYSTATION", [](RecompLauncherCGameDesc&, RecompLauncherCSettings&) {},
       {"game", "controller", "save"},  // memory cards: always
       {"video", "audio", "hotkeys"}},   // no multitap with 2 players, no BIOS used
      {"PLAYSTATION",
       [](RecompLauncherCGameDesc& d, RecompLauncherCSettings&) {
         // Two changes, two extra panels: the NES case below sets `bios_used` alone and gains
         // "system", which leaves "input" to the player count.
         d.player_count = 4;
         d.bios_used = 1;
       },
       {"game", "controller", "save"},
       {"video", "audio", "input", "system", "hotkeys"}},
      {"NINTENDO 64", [](RecompLauncherCGameDesc& d, RecompLauncherCSettings&) { d.tpak_offered = 1; },
       {"game", "controller"},  // no port has a pak switched on
       {"video", "audio"}},
      {"NINTENDO 64",
       [](RecompLauncherCGameDesc& d, RecompLauncherCSettings& s) {
         d.tpak_offered = 1;
         // The offer alone shows no "tpak" panel, as the case above expects; one port's override
         // must be on as well.
         s.tpak_override[0] = 1;
       },
       {"game", "controller", "tpak"},
       {"video", "audio"}},
      {"NINTENDO DS", [](RecompLauncherCGameDesc&, RecompLauncherCSettings&) {}, {"game", "controller"}, {"video", "audio"}},
      {"NINTENDO DS",
       [](RecompLauncherCGameDesc& d, RecompLauncherCSettings&) {
         // Together the two flags add "identity" to the dashboard and "input" to the settings
         // screen.
         d.identity_offered = 1;
         d.virtual_stylus_offered = 1;
       },
       {"game", "controller", "identity"},
       {"video", "audio", "input"}},
      {"GAME BOY ADVANCE", [](RecompLauncherCGameDesc& d, RecompLauncherCSettings&) { d.solar_sensor = 1; },
       {"game", "controller"},
       {"video", "audio", "solar", "hotkeys"}},
      {"NINTENDO ENTERTAINMENT SYSTEM", [](RecompLauncherCGameDesc& d, RecompLauncherCSettings&) { d.bios_used = 1; },
       {"game", "controller"},
       {"video", "audio", "system"}},
      {"MASTER SYSTEM", [](RecompLauncherCGameDesc&, RecompLauncherCSettings&) {}, {"game", "controller"},
       {"video", "audio", "hotkeys"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    // Cases share the fixture's desc and settings, so both are blanked first. Otherwise the player
    // count of 4 and `bios_used` from the second PlayStation case would still be set in the cases
    // after it. The label and the offer go in before Init builds on them.
    desc = {};
    settings = {};
    desc.system_label = c.console;
    c.offer(desc, settings);
    Init(&desc, nullptr, &settings);
    EXPECT_EQ(Shown(kPanelScreenDashboard), c.dashboard);
    EXPECT_EQ(Shown(kPanelScreenSettings), c.settings);
    EXPECT_EQ(Shown(kPanelScreenController), Ids{"controller_config"});
  }
}

TEST_F(PanelScreens, ExtraSettingsPanelsStackInTheProfilesOrder) {
  // Asks for the side panels with room for eight and reads just the first `n` entries, since the
  // rest of `out` is uninitialised.
  auto side = [&] {
    const LauncherPanel* out[8];
    const int n = settings_side_panels(model.get(), out, 8);
    Ids ids;
    for (int i = 0; i < n; i++) ids.push_back(out[i]->id);
    return ids;
  };
  desc.system_label = "PLAYSTATION";
  desc.player_count = 4;
  desc.bios_used = 1;
  Init(&desc);
  // The inner parentheses are needed: the preprocessor would otherwise split the braced list at
  // its commas into extra macro arguments.
  EXPECT_EQ(side(), (Ids{"input", "system", "hotkeys"})) << "on the PlayStation the hotkeys join the stack";

  desc = {};
  desc.system_label = "GAME BOY ADVANCE";
  desc.solar_sensor = 1;
  Init(&desc);
  // The GAME BOY ADVANCE case above does list "hotkeys" on the settings screen, so its absence
  // here concerns placement, not availability.
  EXPECT_EQ(side(), Ids{"solar"}) << "elsewhere the hotkeys span the width below";
}

TEST_F(PanelScreens, DashboardStacksBelow820UnitsAndScrollsManyPlayers) {
  desc.system_label = "PLAYSTATION";
  Init(&desc);
  // The panels are worked out once and used for both widths, so the one unit between 819 and 820
  // is the sole difference.
  const DashboardPanels p = dashboard_panels(model.get());
  EXPECT_EQ(dashboard_layout(model.get(), p, 819), kDashboardStacked);
  EXPECT_EQ(dashboard_layout(model.get(), p, 820), kDashboardWithSave);

  // At 1100 units, well past the stacking limit, the layout depends on the model: four players
  // with the multitap on give the "many" form.
  desc.player_count = 4;
  settings.multitap = 1;
  Init(&desc, nullptr, &settings);
  EXPECT_EQ(dashboard_layout(model.get(), dashboard_panels(model.get()), 1100), kDashboardWithSaveMany);

  desc = {};
  desc.system_label = "SUPER NINTENDO";
  Init(&desc);
  // The SNES dashboard has no "save" panel, hence the wide layout without one at the same width.
  EXPECT_EQ(dashboard_layout(model.get(), dashboard_panels(model.get()), 1100), kDashboardWide);
}

// With A = 812, (812 - 16) / 2 = 398, exactly the 200 + 150 + 48 needed, so equality counts as
// fitting. With 811 the half is below 398 and one column remains.
TEST(SettingsLayout, TwoColumnsWhenEachHoldsTheWidestRow) {
  // (A - 16) / 2 >= 200 + 150 + 48.
  EXPECT_TRUE(settings_two_columns(812, 200, 16));
  EXPECT_FALSE(settings_two_columns(811, 200, 16));
}

// Small positive codes name one button, counted from 1, and 100 and 101 are the two directions of
// an axis. From 1000 up, the rest is a bit mask: 3 sets bits 0 and 1, "a + b", while 16 sets bit
// 4, which is the button of code 5, "select". An empty mask, zero and a negative code read as
// unbound.
TEST(PadLabels, CodesReadAsThePlayerKnowsThem) {
  const struct {
    int code;
    const char* label;
  } cases[] = {
      {0, "(unbound)"},      {-3, "(unbound)"},  {1, "a"},         {5, "select"},        {8, "l3"},
      {10, "l1"},            {11, "r1"},         {100, "leftx-"},  {101, "leftx+"},      {1000, "(unbound)"},
      {1000 + 3, "a + b"},   {1000 + 16, "select"},
  };
  for (const auto& c : cases) {
    char out[96];
    const int n = settings_pad_label(c.code, out, sizeof out);
    EXPECT_STREQ(out, c.label) << c.code;
    EXPECT_EQ(n, (int)strlen(c.label)) << c.code;
  }
  // Four bytes hold "a +" and the terminator, yet the result is 5, the length of "a + b", so a
  // caller can detect the cut as with snprintf.
  char small[4];
  EXPECT_EQ(settings_pad_label(1000 + 3, small, sizeof small), 5) << "the full length, the text cut";
  EXPECT_STREQ(small, "a +");
  // Every one of 31 buttons held: the chord stops growing at 95 characters.
  char all[128];
  // The buffer is larger than the limit, so the 95 comes from the label routine and not from
  // running out of room.
  EXPECT_LE(settings_pad_label(INT32_MAX, all, sizeof all), 95);
}

}  // namespace
