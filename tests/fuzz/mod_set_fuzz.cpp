// Mod-set texts a netplay host sends: the cosmetic allow-list and the set,
// checked and adopted against a fixed catalog. Input: the allow-list, a NUL,
// then the set. Results are known codes with terminated messages; our own set
// always agrees with itself; a set that was adopted is adopted again with
// nothing changing.
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_services.h"
#include "mods/mod_set.h"
#include "runtime/core/bridge/tier2.h"

namespace fs = std::filesystem;

namespace {

const char kGameId[] = "brazenwing.us";
const char kRomSha256[] = "3dadfccb8d297f5301391a1928adf9020572014b69f78b2f031f34da450b6ff2";

void plugin_entry() {}

// The first call, with no buffer, only asks for the length, which leaves out the terminator. The
// buffer is one byte longer to hold it, and the resize drops it again: a length of 5 takes 6 bytes
// and returns 5.
std::string effective_set() {
  u32 length = snes_mod_runtime_effective_set_c(nullptr, 0);
  std::string out(length + 1, '\0');
  FUZZ_CHECK(snes_mod_runtime_effective_set_c(out.data(), (u32)out.size()) == length);
  out.resize(length);
  return out;
}

// The fixture catalog, started afresh for every input.
void start_catalog() {
  // The initializer runs once per process, so the copied tree and the registered plugins serve
  // every later input; only the steps after it are repeated.
  static const fs::path s_mods = [] {
    fs::path mods = fuzz::scratch() / "mods";
    fs::copy(fs::path(VELMORA_SOURCE_DIR) / "tests/mods/fixtures/trees/modset", mods, fs::copy_options::recursive);
    snes_mod_register_activation_plugin("modset.rules", plugin_entry);
    snes_mod_register_activation_plugin("modset.extra", plugin_entry);
    snes_mod_register_activation_plugin("modset.rival", plugin_entry);
    snes_mod_register_presentation_plugin("modset.hud", plugin_entry);
    tier2_capture_configure(0, -1, -1);
    return mods;
  }();
  std::error_code ignored;
  // Removed before the runtime starts, so that a selection file left by an earlier input cannot
  // shape this one.
  fs::remove(s_mods / "state.toml", ignored);
  FUZZ_CHECK(snes_mod_runtime_initialize_c(s_mods.c_str(), kGameId, kRomSha256) == 1);
}

int check(const char* text, int (*fn)(const char*, char*, u32)) {
  char message[128];
  // Filled with a nonzero byte, so a terminator found below must have been written by the call.
  memset(message, 'x', sizeof message);
  int result = fn(text, message, sizeof message);
  FUZZ_CHECK(result >= kModSetAgrees && result <= kModSetTooLarge);
  FUZZ_CHECK(memchr(message, 0, sizeof message) != nullptr);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::string allow = nul == std::string::npos ? std::string() : input.substr(0, nul);
  std::string host_set = nul == std::string::npos ? input : input.substr(nul + 1);
  // A second NUL ends the set: "a\0b\0c" gives the list "a" and the set "b". Without any NUL the
  // whole input is the set and the list is empty.
  host_set = host_set.substr(0, host_set.find('\0'));

  start_catalog();
  snes_mod_runtime_set_cosmetic_allow_c(allow.c_str());
  char echoed[64];
  u32 length = snes_mod_runtime_get_cosmetic_allow_c(echoed, sizeof echoed);
  // The returned length is that of the whole list, even when the copy is cut: 10 bytes echo as 10,
  // 100 bytes as 63.
  FUZZ_CHECK(strlen(echoed) == (length < sizeof echoed ? length : sizeof echoed - 1));

  // Taken before the host's set is adopted, since adoption may change the effective set.
  std::string own = effective_set();
  FUZZ_CHECK(check(own.c_str(), snes_mod_runtime_check_set_c) == kModSetAgrees);
  check(host_set.c_str(), snes_mod_runtime_check_set_c);
  if (check(host_set.c_str(), snes_mod_runtime_adopt_set_c) == kModSetAgrees) {
    std::string adopted = effective_set();
    FUZZ_CHECK(check(host_set.c_str(), snes_mod_runtime_adopt_set_c) == kModSetAgrees);
    FUZZ_CHECK(effective_set() == adopted);
    FUZZ_CHECK(check(adopted.c_str(), snes_mod_runtime_check_set_c) == kModSetAgrees);
  }
  ModSetRow rows[8];
  int n = snes_mod_runtime_plan_rows_c(rows, 8);
  FUZZ_CHECK(n >= 0 && n <= 8);
  for (int i = 0; i < n; i++) FUZZ_CHECK(memchr(rows[i].features, 0, sizeof rows[i].features) != nullptr);
  // The next input starts its catalog before it sets its own list, so this one is replaced here.
  snes_mod_runtime_set_cosmetic_allow_c(nullptr);
  return 0;
}
