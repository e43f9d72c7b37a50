#include "launcher/ui/lobby_links.h"

#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/pending_pages.h"

void lobby_request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                              const char* description) {
  std::vector<std::string> list;
  for (int i = 0; patterns && i < count; i++)
    if (patterns[i]) list.emplace_back(patterns[i]);
  placeholder_pick_file(m, title, std::move(list), description, [m](const char* path) {
    if (path) launcher_model_set_rom(m, path);
  });
}

bool lobby_builtin_browser_open() { return false; }

void lobby_prompt_missing_resources(LauncherModel*, const char*, const char*) {}

void lobby_pick_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                         const RecompLauncherCModResource& r) {
  const RecompLauncherCModProvider* p = m->info.desc.mod_provider;
  placeholder_pick_file(m, r.label, {}, r.file_description,
                        [m, p, pkg = std::string(package_id), feat = std::string(feature_id),
                         id = std::string(r.id)](const char* path) {
                          if (path && p && p->feature_resource_set_path)
                            p->feature_resource_set_path(p->user_data, pkg.c_str(), feat.c_str(), id.c_str(), path);
                          (void)m;
                        });
}

void lobby_draw_feature_option(LauncherModel*, const RecompLauncherCModFeature*, const RecompLauncherCModOption*) {}
