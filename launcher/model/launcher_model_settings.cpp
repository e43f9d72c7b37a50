/*
 * Makes the saved renderer choice agree with the host's lists and writes the result back into the
 * model's settings.
 */
#include "launcher/model/launcher_model_settings.h"

#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_model_internal.h"

void launcher_model_apply_renderer_settings(LauncherModel* m) {
  if (!m || !m->info.desc.renderer_offered) return;
  const RecompLauncherCGameDesc& d = m->info.desc;
  RecompLauncherCSettings& s = m->settings;
  if (d.renderer_ids) {
    int index = 0;
    // An empty or unlisted id leaves index at 0, the first renderer.
    for (int i = 0; s.renderer_id[0] && i < d.renderer_count; i++) {
      if (d.renderer_ids[i] && strcmp(d.renderer_ids[i], s.renderer_id) == 0) {
        index = i;
        break;
      }
    }
    s.renderer_index = index;
    lm_copy(s.renderer_id, d.renderer_ids[index]);
  } else if (d.renderer_labels) {
    if (s.renderer_index < 0 || s.renderer_index >= d.renderer_count) {
      // With labels "Software" and "OpenGL", a saved 5 becomes 1; without an "OpenGL" label it
      // stays 0.
      s.renderer_index = 0;
      for (int i = 0; i < d.renderer_count; i++) {
        if (d.renderer_labels[i] && strstr(d.renderer_labels[i], "OpenGL")) {
          s.renderer_index = i;
          break;
        }
      }
    }
  } else {
    s.renderer_index = s.renderer_index ? 1 : 0;
  }
}
