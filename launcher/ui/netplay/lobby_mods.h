// A lobby's mods: the host picks the set everybody runs in "Lobby Mods" from
// the features installed here; guests see the host's plan there, with what
// they lack and, when the netplay provider can, its downloads from the host.
// Mod features that need files from the player's own copy of another game
// are listed per member, and the local player is asked for theirs in "Mod
// files needed". Downloading and installing belong to the netplay provider;
// the launcher only starts and cancels them and shows their state.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "launcher/model/launcher_netplay_table.h"
#include "mods/launcher_mod_provider.h"

struct LauncherModel;
struct LauncherTheme;

// A file the local player still has to select for a feature of the plan.
struct LobbyMissingFile {
  std::string package_id;
  std::string feature_id;
  std::string label;  // the plan row's display name
  RecompLauncherCModResource resource;
};

// The names of the required files behind a member's needed_files text
// ("package/feature" entries joined by ';'): a feature without required
// files stands for itself by its id; duplicates go; joined by ", ".
std::string lobby_files_labels(const LauncherModel* m, const char* needed_files);
// The required files not yet valid of the installed plan rows' features,
// one per file name.
std::vector<LobbyMissingFile> lobby_local_missing_files(const LauncherModel* m,
                                                        const RecompLauncherCNetplayCallbacks* t);
// "package/feature/resource;" per file.
std::string lobby_missing_files_key(const std::vector<LobbyMissingFile>& files);

// "Mod files needed" opens by itself when the set of missing files grows,
// not while the player works through it or after "Later" with the same set.
void lobby_files_note(const std::vector<LobbyMissingFile>& files);
bool lobby_files_requested();
void lobby_files_later();
void lobby_mods_reset();

// A guest's plan row as "Lobby Mods" shows it.
struct LobbyPlanRow {
  bool shown;
  bool installed;
  const char* mark;  // "OK" or "--"
  char name[64];
  char detail[320];   // version, status shown and "[built-in]"
  char tooltip[256];  // of the row's download arrow
  bool downloading;   // state 0..99: a progress bar instead of the arrow
  int progress;
};
LobbyPlanRow lobby_plan_row(const LauncherModel* m, const RecompLauncherCNetplayModPlanEntry& e, int state,
                            bool downloads_supported);
// The row's arrow, and "Download" / "Download All".
void lobby_mod_download(LauncherModel* m, unsigned index, const char* name);
void lobby_mod_download_all(LauncherModel* m);
const char* lobby_download_all_label(int missing);

// The host's switch of a feature for the lobby.
void lobby_mod_switch(LauncherModel* m, const RecompLauncherCModFeature& f, bool on);

// "Lobby Mods", and "Mod files needed" while no ROM is needed.
void draw_lobby_mods_modal(LauncherModel* m, const LauncherTheme* theme, bool is_host);
void draw_lobby_files_modal(LauncherModel* m, const LauncherTheme* theme, bool is_host,
                            const std::vector<LobbyMissingFile>& files);
