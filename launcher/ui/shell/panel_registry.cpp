/*
 * Holds the table of panels and answers which of them a screen may draw for the current model.
 * launcher_panel_for_screen joins the parts: the profile's id list for the screen, the table
 * lookup and the row's availability test. The avail_ functions are those tests, reached through
 * the table's function pointers. Nothing here keeps state, so an answer follows the model at the
 * moment of the call.
 */
#include "launcher/ui/shell/panel_registry.h"

#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/media/launcher_model_bios.h"
#include "launcher/model/media/launcher_model_media.h"
#include "launcher/ui/panels/audio_panel.h"
#include "launcher/ui/controllers/controller_config_view.h"
#include "launcher/ui/controllers/controller_panel.h"
#include "launcher/ui/panels/game_panel.h"
#include "launcher/ui/panels/hotkeys_panel.h"
#include "launcher/ui/panels/input_panel.h"
#include "launcher/ui/panels/save_panels.h"
#include "launcher/ui/panels/solar_panel.h"
#include "launcher/ui/panels/system_panel.h"
#include "launcher/ui/panels/video_panel.h"

// A null fourth field means the panel has no condition. The last row's null id ends the search in
// launcher_panel_find, so it must stay last, and the array size here and in the header must grow
// with a new row.
const LauncherPanel kPanelRegistry[13] = {
    {"game", kPanelScreenDashboard, kPanelColumnMain, nullptr, panel_game_draw},
    {"controller", kPanelScreenDashboard, kPanelColumnSide, nullptr, panel_controller_draw},
    {"identity", kPanelScreenDashboard, kPanelColumnSide, avail_identity, panel_identity_draw},
    {"save", kPanelScreenDashboard, kPanelColumnTrailing, avail_save, panel_save_draw},
    {"tpak", kPanelScreenDashboard, kPanelColumnSide, avail_tpak, panel_tpak_draw},
    {"video", kPanelScreenSettings, kPanelColumnMain, nullptr, panel_video_draw},
    {"audio", kPanelScreenSettings, kPanelColumnSide, nullptr, panel_audio_draw},
    {"input", kPanelScreenSettings, kPanelColumnSide, avail_input, panel_input_draw},
    {"system", kPanelScreenSettings, kPanelColumnSide, avail_system, panel_system_draw},
    {"solar", kPanelScreenSettings, kPanelColumnSide, avail_solar, panel_solar_draw},
    {"hotkeys", kPanelScreenSettings, kPanelColumnTrailing, nullptr, panel_hotkeys_draw},
    {"controller_config", kPanelScreenController, kPanelColumnTrailing, nullptr, panel_controller_config_draw},
    {nullptr, kPanelScreenDashboard, kPanelColumnMain, nullptr, nullptr},
};

const LauncherPanel* launcher_panels_all() { return kPanelRegistry; }

// The result points into the static table, so it stays valid for the whole run and is not to be
// freed.
const LauncherPanel* launcher_panel_find(const char* id) {
  if (!id) return nullptr;
  for (const LauncherPanel* p = kPanelRegistry; p->id; p++)
    if (strcmp(p->id, id) == 0) return p;
  return nullptr;
}

// A null panel counts as unavailable, so a failed lookup can be passed straight in.
bool launcher_panel_available(const LauncherPanel* panel, const LauncherModel* m) {
  return panel && (!panel->available || panel->available(m) != 0);
}

const char* const* launcher_panel_list(const LauncherModel* m, int screen) {
  const LauncherSystemProfile* profile = m ? m->profile : nullptr;
  if (!profile) return nullptr;
  // The screen is a plain int, and a value outside the three screens gives null, the same answer
  // as a model without a profile.
  switch (screen) {
    case kPanelScreenDashboard: return profile->dashboard_panels;
    case kPanelScreenSettings: return profile->settings_panels;
    case kPanelScreenController: return profile->controller_panels;
    default: return nullptr;
  }
}

// The profile's list alone ties the id to the screen; the row's own screen field is not compared.
// An id the list names but the table lacks gives null as well.
const LauncherPanel* launcher_panel_for_screen(const LauncherModel* m, int screen, const char* id) {
  const char* const* list = launcher_panel_list(m, screen);
  if (!list || !id) return nullptr;
  bool named = false;
  // The list ends with a null entry, and the loop also stops at the first match, so a repeated id
  // changes nothing.
  for (const char* const* entry = list; *entry && !named; entry++) named = strcmp(*entry, id) == 0;
  if (!named) return nullptr;
  const LauncherPanel* panel = launcher_panel_find(id);
  return launcher_panel_available(panel, m) ? panel : nullptr;
}

int avail_identity(const LauncherModel* m) { return m && m->info.desc.identity_offered; }

int avail_save(const LauncherModel* m) {
  if (!m || !m->profile) return 0;
  // Kind 2 shows the panel without a further test; kind 1 shows it only when the model has a
  // non-empty SRAM path. With another kind there is no save panel.
  if (m->profile->save_kind == 2) return 1;
  return m->profile->save_kind == 1 && launcher_model_sram_path(m)[0];
}

// The game must offer it and at least one port must have it enabled, so the panel comes and goes
// as ports are switched.
int avail_tpak(const LauncherModel* m) {
  if (!m || !m->info.desc.tpak_offered) return 0;
  const int ports = launcher_model_pak_ports(m);
  for (int port = 0; port < ports; port++)
    if (launcher_model_tpak_enabled(m, port)) return 1;
  return 0;
}

// One panel holds these input options, so a single available one is enough to show it.
int avail_input(const LauncherModel* m) {
  return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
         launcher_model_virtual_stylus_available(m);
}

int avail_system(const LauncherModel* m) { return launcher_model_bios_applies(m); }

int avail_solar(const LauncherModel* m) { return m && m->info.desc.solar_sensor; }
