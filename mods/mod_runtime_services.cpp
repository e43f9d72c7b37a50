// Trusted plugins and their callbacks, activation, the emulation hooks, and
// the plain entry points over the runtime record.
#include "mods/mod_runtime_services.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "base/runtime_hooks.h"
#include "mods/mod_runtime.h"

namespace Velmora {

// Collects plugin registrations and runs the ones the current plan names. Registration calls fill
// process-wide lists; activation empties the frame and APU write lists and the synthetic SRAM
// request, runs the reset callbacks, then calls each planned plugin's activate function, which can
// register callbacks and request SRAM again. The installed hooks read those lists while emulation
// runs, so registrations meant to last must be made during activation or after it. The C entry
// points turn null arguments and failed lookups into plain return values.
std::map<std::string, RegisteredPlugin>& registered_plugins() {
  static std::map<std::string, RegisteredPlugin> registry;
  return registry;
}

std::set<std::string>& builtin_packages() {
  static std::set<std::string> ids;
  return ids;
}

namespace {

// Function-local statics, so static constructors may register in any order.
std::vector<snes_mod_reset_fn>& reset_callbacks() {
  // Activation does not clear this list, so a callback registered once runs again at each later
  // activation.
  static std::vector<snes_mod_reset_fn> v;
  return v;
}
std::vector<snes_mod_frame_fn>& frame_callbacks() {
  static std::vector<snes_mod_frame_fn> v;
  return v;
}
std::vector<snes_mod_apu_write_fn>& apu_write_callbacks() {
  static std::vector<snes_mod_apu_write_fn> v;
  return v;
}
// 0 means no request since the last activation.
u32 s_synthetic_sram_size;

// Returns 1 for a duplicate too, but keeps a single entry, so a function registered twice is still
// called once per pass.
template <typename Fn>
int add_once(std::vector<Fn>& list, Fn fn) {
  if (!fn) return 0;
  if (std::find(list.begin(), list.end(), fn) == list.end()) list.push_back(fn);
  return 1;
}

int register_plugin(const char* id, snes_mod_activate_fn activate, bool presentation) {
  if (!id || !activate || !valid_id(id)) return 0;
  auto& registry = registered_plugins();
  auto it = registry.find(id);
  // Repeating an id with the same function succeeds; a different function is refused and the first
  // one stays.
  if (it != registry.end() && it->second.activate != activate) return 0;
  RegisteredPlugin& entry = registry[id];
  entry.activate = activate;
  // Only ever raised: a later plain registration of the same id leaves the presentation mark in
  // place.
  if (presentation) entry.presentation = true;
  return 1;
}

// Needs `size` of at least 1, since `size - 1` would wrap at 0. Longer text is cut and still
// returns 1: "integer" into 4 bytes gives "int".
int copy_out(const std::string& text, char* buffer, size_t size) {
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return 1;
}

}  // namespace

void mod_runtime_activate_plugins() {
  Runtime& rt = state();
  if (!rt.initialised) return;
  frame_callbacks().clear();
  apu_write_callbacks().clear();
  s_synthetic_sram_size = 0;
  // Runs after the clearing, so whatever a reset callback registers for frames or APU writes
  // survives into this activation.
  for (snes_mod_reset_fn fn : reset_callbacks()) fn();
  for (const ResolvedPlugin& plugin : rt.plan.plugins)
    if (plugin.activate) plugin.activate();
}

}  // namespace Velmora

using namespace Velmora;

extern "C" {

// Nulls are replaced here because building a string or path from a null pointer is undefined.
int snes_mod_runtime_initialize_c(const char* mods_dir, const char* game_id, const char* rom_sha256) {
  return mod_runtime_initialize(mods_dir ? mods_dir : "mods", game_id ? game_id : "", rom_sha256 ? rom_sha256 : "")
             ? 1
             : 0;
}

int snes_mod_runtime_commit_c(const char* rom_path) { return mod_runtime_commit(rom_path ? rom_path : "") ? 1 : 0; }

void snes_mod_runtime_activate_plugins_c() { mod_runtime_activate_plugins(); }

// The pointer refers to the runtime's own string, so copy the text before a call that may change
// the error.
const char* snes_mod_runtime_last_error_c() { return state().last_error.c_str(); }

const char* snes_mod_runtime_state_notice_c() { return state().state_notice.c_str(); }

// Asking can write to the selection, as the feature's default is applied when the user never
// chose. 0 covers both a disabled feature and an unknown one.
int snes_mod_runtime_feature_enabled_c(const char* package_id, const char* feature_id) {
  if (!package_id || !feature_id) return 0;
  Runtime& rt = state();
  if (!rt.initialised) return 0;
  const Package* pkg = selected_package(rt, package_id);
  if (!pkg) return 0;
  const Feature* feature = find_feature(*pkg, feature_id);
  if (!feature) return 0;
  return feature_counts_enabled(rt, *pkg, *feature) ? 1 : 0;
}

int snes_mod_runtime_feature_option_value_c(const char* package_id, const char* feature_id, const char* option_id,
                                            char* buffer, size_t size) {
  if (!package_id || !feature_id || !option_id || !buffer || size == 0) return 0;
  Runtime& rt = state();
  if (!rt.initialised) return 0;
  const Package* pkg = selected_package(rt, package_id);
  if (!pkg) return 0;
  const Feature* feature = find_feature(*pkg, feature_id);
  const Option* option = find_option(*pkg, feature_id, option_id);
  if (!feature || !option) return 0;
  return copy_out(option_value(rt, *pkg, *feature, *option), buffer, size);
}

int snes_mod_runtime_resource_path_c(const char* package_id, const char* feature_id, const char* resource_id,
                                     char* buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = '\0';
  if (!package_id || !feature_id || !resource_id || !buffer || size == 0) return 0;
  Runtime& rt = state();
  if (!rt.initialised) return 0;
  const Package* pkg = selected_package(rt, package_id);
  if (!pkg) return 0;
  const Feature* feature = find_feature(*pkg, feature_id);
  const Resource* resource = find_resource(*pkg, feature_id, resource_id);
  if (!feature || !resource) return 0;
  std::string path = resource_path(rt, *pkg, *feature, *resource);
  // A path that does not fit is refused rather than cut, since a shortened path would name
  // something else. With `size` 10, nine characters fit beside the terminator.
  if (path.empty() || path.size() >= size) return 0;
  return copy_out(path, buffer, size);
}

void snes_mod_runtime_frame_tick_c() {
  for (snes_mod_frame_fn fn : frame_callbacks()) fn();
}

// The first callback to return nonzero ends the pass; those registered later do not see that
// write.
int snes_mod_runtime_filter_apu_write_c(u16 address, u8 value) {
  for (snes_mod_apu_write_fn fn : apu_write_callbacks())
    if (fn(address, value)) return 1;
  return 0;
}

int snes_mod_request_synthetic_sram_c(unsigned bytes) {
  // Accepts powers of two from 1024 to 131072. 4096 & 4095 is 0 and passes; 3072 & 3071 is 2048
  // and fails.
  if (bytes < 1024 || bytes > 131072 || (bytes & (bytes - 1)) != 0) return 0;
  // The first size requested holds until the next activation; others may only repeat it.
  if (s_synthetic_sram_size != 0 && s_synthetic_sram_size != bytes) return 0;
  s_synthetic_sram_size = bytes;
  return 1;
}

unsigned snes_mod_runtime_synthetic_sram_size_c() { return s_synthetic_sram_size; }

int snes_mod_register_builtin_package(const char* id) {
  // A null id empties the whole set and counts as success.
  if (!id) {
    builtin_packages().clear();
    return 1;
  }
  if (!valid_id(id)) return 0;
  builtin_packages().insert(id);
  return 1;
}

int snes_mod_register_activation_plugin(const char* id, snes_mod_activate_fn activate) {
  return register_plugin(id, activate, false);
}

int snes_mod_register_presentation_plugin(const char* id, snes_mod_activate_fn activate) {
  return register_plugin(id, activate, true);
}

int snes_mod_register_reset_callback(snes_mod_reset_fn fn) { return add_once(reset_callbacks(), fn); }
int snes_mod_register_frame_callback(snes_mod_frame_fn fn) { return add_once(frame_callbacks(), fn); }
int snes_mod_register_apu_write_callback(snes_mod_apu_write_fn fn) { return add_once(apu_write_callbacks(), fn); }

}  // extern "C"

static int synthetic_sram_size_hook() { return (int)snes_mod_runtime_synthetic_sram_size_c(); }

void snes_mod_runtime_install_hooks() {
  g_runtime_hooks.mod_frame_tick = snes_mod_runtime_frame_tick_c;
  g_runtime_hooks.mod_filter_apu_write = snes_mod_runtime_filter_apu_write_c;
  g_runtime_hooks.mod_synthetic_sram_size = synthetic_sram_size_hook;
}
