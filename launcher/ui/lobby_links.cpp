/*
 * Passes the lobby's requests for a game file or a mod's file on to the launcher's pickers; a
 * picked mod file goes straight to the mods provider.
 */
#include "launcher/ui/lobby_links.h"

#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/pickers.h"

void lobby_request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                              const char* description) {
  request_rom_picker(m, title, patterns, count, description, false);
}

bool lobby_builtin_browser_open() { return g_picker.open; }

void lobby_prompt_missing_resources(LauncherModel*, const char*, const char*) {}

void lobby_pick_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                         const RecompLauncherCModResource& r) {
  const RecompLauncherCModProvider* p = m->info.desc.mod_provider;
  // The pick may answer after this call has returned, so the callback owns copies of the three
  // ids. A null path stores nothing.
  ui_pick_file(m, r.label, {}, r.file_description,
               [p, pkg = std::string(package_id), feat = std::string(feature_id), id = std::string(r.id)](
                   const char* path) {
                 if (path && p && p->feature_resource_set_path)
                   p->feature_resource_set_path(p->user_data, pkg.c_str(), feat.c_str(), id.c_str(), path);
               });
}

void lobby_draw_feature_option(LauncherModel*, const RecompLauncherCModFeature*, const RecompLauncherCModOption*) {}
