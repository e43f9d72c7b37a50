/*
 * Brings each player's stored pad mode to one the game accepts, using the description's fixed
 * mode, else the console's table, else modes 1 and 2.
 */
#include "launcher/model/launcher_model_input.h"

#include "launcher/model/launcher_model.h"

void launcher_model_validate_pad_modes(LauncherModel* m) {
  if (!m) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  RecompLauncherCSettings& s = m->settings;
  const LauncherSystemProfile* p = m->profile;
  bool table = p && p->pad_modes && p->pad_mode_count > 0;
  for (int player = 0; player < 8; player++) {
    int& mode = s.pad_mode[player];
    if (!d.pad_mode_per_player) {
      mode = d.fixed_pad_mode;
    } else if (table) {
      bool listed = false;
      for (int i = 0; i < p->pad_mode_count; i++) listed = listed || p->pad_modes[i].id == mode;
      // An unlisted mode falls back to the table's first row.
      if (!listed) mode = p->pad_modes[0].id;
    } else {
      if (mode == 0) mode = 1;
      // Source 1 forces mode 2, whatever was stored.
      if (s.source[player] == 1) mode = 2;
    }
  }
}
