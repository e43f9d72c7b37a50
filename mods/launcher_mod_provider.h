// The launcher's view of a mods provider: a table of plain functions and
// constants through which the mods page lists packages, versions, features,
// options, choices, resources and diagnostics, each copied into a fixed-size
// record, and installs, removes, selects, enables, configures and commits.
// Texts are zero-terminated; record text fields are cut to their size - 1
// bytes after the whole record was zeroed. Getters return 1 when they filled
// the record and leave it untouched otherwise. Every call takes the table's
// user data first.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecompLauncherCModAuthorLink RecompLauncherCModAuthorLink;
typedef struct RecompLauncherCModPackage RecompLauncherCModPackage;
typedef struct RecompLauncherCModVersion RecompLauncherCModVersion;
typedef struct RecompLauncherCModFeature RecompLauncherCModFeature;
typedef struct RecompLauncherCModOption RecompLauncherCModOption;
typedef struct RecompLauncherCModChoice RecompLauncherCModChoice;
typedef struct RecompLauncherCModDiagnostic RecompLauncherCModDiagnostic;
typedef struct RecompLauncherCModResource RecompLauncherCModResource;
typedef struct RecompLauncherCModProvider RecompLauncherCModProvider;

struct RecompLauncherCModAuthorLink {
  char label[64];
  char url[256];
};

struct RecompLauncherCModPackage {
  char id[96];
  char version[32];
  char name[128];
  char author[96];
  RecompLauncherCModAuthorLink author_links[8];
  int author_link_count;
  char description[512];
  char license[64];
  char link_label[128];
  char link_url[256];
  char status[256];
  int enabled;
  int option_count;
  int removable;
  int needs_attention;
};

struct RecompLauncherCModVersion {
  char version[32];
  int selected;
  int removable;
};

struct RecompLauncherCModFeature {
  char feature_id[96];
  char package_id[96];
  char version[32];
  char package_name[128];
  char name[128];
  char author[96];
  RecompLauncherCModAuthorLink author_links[8];
  int author_link_count;
  char description[512];
  char link_label[128];
  char link_url[256];
  char group[96];
  char status[256];
  int enabled;
  int option_count;
  int needs_attention;
  int adds_camera_input;
  int concealed;
  int maturity;  // 1 experimental, 2 developer
};

struct RecompLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  int type;  // 0 boolean, 1 choice, 2 integer, 3 free text
  int64_t min;
  int64_t max;
  int64_t step;
  int choice_count;
  int locked;
};

struct RecompLauncherCModChoice {
  char value[128];
  char label[128];
};

struct RecompLauncherCModDiagnostic {
  int severity;  // 2 error, else warning
  char subject[192];
  char message[512];
  char other_package_id[96];
  char other_feature_id[96];
};

struct RecompLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char file_patterns[128];
  char file_description[128];
  int required;
  int valid;
  char format[64];  // "folder" and "directory" ask for a folder picker
};

struct RecompLauncherCModProvider {
  void* user_data;
  int (*package_count)(void* user_data);
  int (*package_get)(void* user_data, int index, RecompLauncherCModPackage* out);
  int (*option_get)(void* user_data, const char* package_id, int index, RecompLauncherCModOption* out);
  int (*choice_get)(void* user_data, const char* package_id, const char* option_id, int index,
                    RecompLauncherCModChoice* out);
  int (*version_count)(void* user_data, const char* package_id);
  int (*version_get)(void* user_data, const char* package_id, int index, RecompLauncherCModVersion* out);
  int (*install)(void* user_data, const char* package_path);
  int (*remove)(void* user_data, const char* package_id, const char* version);
  int (*enable)(void* user_data, const char* package_id, int on);
  int (*select)(void* user_data, const char* package_id, const char* version);
  int (*set_option)(void* user_data, const char* package_id, const char* option_id, const char* value);
  int (*commit)(void* user_data, const char* rom_path);
  const char* (*error)(void* user_data);
  int (*feature_count)(void* user_data);
  int (*feature_get)(void* user_data, int index, RecompLauncherCModFeature* out);
  int (*feature_option_get)(void* user_data, const char* package_id, const char* feature_id, int index,
                            RecompLauncherCModOption* out);
  int (*feature_choice_get)(void* user_data, const char* package_id, const char* feature_id, const char* option_id,
                            int index, RecompLauncherCModChoice* out);
  int (*feature_enable)(void* user_data, const char* package_id, const char* feature_id, int on);
  int (*feature_set_option)(void* user_data, const char* package_id, const char* feature_id, const char* option_id,
                            const char* value);
  int (*diagnostic_count)(void* user_data, const char* package_id, const char* feature_id);
  int (*diagnostic_get)(void* user_data, const char* package_id, const char* feature_id, int index,
                        RecompLauncherCModDiagnostic* out);
  const char* package_extension;
  const char* package_filter_label;
  // The netplay launch handoff stops when this returns 0.
  int (*clear_for_match)(void* user_data, const char* rom_path);
  int (*feature_resource_count)(void* user_data, const char* package_id, const char* feature_id);
  int (*feature_resource_get)(void* user_data, const char* package_id, const char* feature_id, int index,
                              RecompLauncherCModResource* out);
  int (*feature_resource_set_path)(void* user_data, const char* package_id, const char* feature_id,
                                   const char* resource_id, const char* path);
  // Packages that failed to load, listed as diagnostics.
  int (*load_error_count)(void* user_data);
  int (*load_error_get)(void* user_data, int index, RecompLauncherCModDiagnostic* out);
  int hide_concealed;
  // With prepare and state_token, lets the launcher prepare a commit ahead of PLAY.
  int supports_prepare;
  int (*prepare)(void* user_data, const char* rom_path, const char* rom_path_again, int launch);
  const char* (*state_token)(void* user_data);
};

// The mods runtime's provider, or NULL before the runtime is initialised.
const RecompLauncherCModProvider* snes_mod_runtime_launcher_provider_c(void);
// Keeps a copy of the selection until end; 0 before initialisation.
int snes_mod_runtime_begin_temporary_c(void);
// Restores the kept selection (resource paths chosen meanwhile stay).
void snes_mod_runtime_end_temporary_c(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus
namespace Velmora {
// The mods runtime's provider table whether or not the runtime is initialised.
const RecompLauncherCModProvider* mod_runtime_launcher_provider();
}  // namespace Velmora
#endif
