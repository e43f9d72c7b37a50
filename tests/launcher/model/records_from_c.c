/* The launcher's public header read by a C compiler: the layout it sees is
 * handed to the C++ test, which checks it against its own. */
#include <stddef.h>

#include "launcher/platform/window/recomp_launcher.h"
#include "record_fields.h"

_Static_assert(sizeof(RecompLauncherCNetplayLaunch) == 248, "netplay launch record");

#define DESC_OFFSET(f) offsetof(RecompLauncherCGameDesc, f),
#define SETTINGS_OFFSET(f) offsetof(RecompLauncherCSettings, f),

const size_t c_desc_offsets[] = {DESC_FIELDS(DESC_OFFSET)};
const size_t c_settings_offsets[] = {SETTINGS_FIELDS(SETTINGS_OFFSET)};
const size_t c_desc_size = sizeof(RecompLauncherCGameDesc);
const size_t c_settings_size = sizeof(RecompLauncherCSettings);
const size_t c_netplay_table_size = sizeof(RecompLauncherCNetplayCallbacks);
const size_t c_mod_provider_size = sizeof(RecompLauncherCModProvider);
