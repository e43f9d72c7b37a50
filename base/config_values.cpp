/*
 * Turns the text of settings into numbers, without keeping any state. The bool parsers write their
 * result just on success, so a caller's default survives a refused value, while the volume and
 * output method parsers fall back to a value of their own.
 */
#include "base/config_values.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/ini_text.h"

bool ConfigParseIntRange(const char* value, long lo, long hi, long* out) {
  // strtol sets errno on overflow but does not clear it on success.
  errno = 0;
  long v = strtol(value, nullptr, 10);
  if (errno == ERANGE || v < lo || v > hi) return false;
  *out = v;
  return true;
}

int ConfigParseVolume(const char* value) {
  // Overflow needs no check: strtol saturates, and the clamp then gives 0 or 100.
  long v = strtol(value, nullptr, 10);
  return v < 1 ? 0 : v > 100 ? 100 : (int)v;
}

int ConfigParseOutputMethod(const char* value) {
  return StringEqualsNoCase(value, "SDL-Software") ? 1 : StringEqualsNoCase(value, "OpenGL") ? 2 : 0;
}

bool ConfigParseVSync(const char* value, int* out) {
  if (StringEqualsNoCase(value, "adaptive") || strcmp(value, "2") == 0) {
    *out = 2;
    return true;
  }
  bool on;
  if (!ParseBool(value, &on)) return false;
  *out = on;
  return true;
}

bool ConfigParseDisplayAspect(const char* value, int* out) {
  static const struct {
    const char* name;
    int aspect;
  } kNames[] = {
      {"4:3", 0}, {"CRT", 0}, {"0", 0}, {"8:7", 1}, {"SquarePixels", 1}, {"1", 1},
      {"1:1", 2}, {"SquareFrame", 2}, {"2", 2},
  };
  for (const auto& n : kNames) {
    if (StringEqualsNoCase(value, n.name)) {
      *out = n.aspect;
      return true;
    }
  }
  return false;
}

bool ConfigParseGamepadDeadzone(const char* value, i32* out, bool* migrated) {
  long v;
  if (!ConfigParseIntRange(value, INT32_MIN, INT32_MAX, &v)) return false;
  if (v == 10000) {  // the former default, 30 %
    // 3277 is what ConfigDeadzoneOfPercent(10) gives: (327670 + 50) / 100.
    v = 3277;
    if (migrated) *migrated = true;
  }
  *out = (i32)v;
  return true;
}

i32 ConfigDeadzoneOfPercent(int percent) { return (i32)(((i64)percent * 32767 + 50) / 100); }

int ConfigDeadzonePercent(i32 deadzone) {
  // Adding about half the divisor rounds to nearest: 3277 gives 344083 / 32767, which is 10.
  const i64 zone = deadzone < 0 ? 0 : deadzone > 32767 ? 32767 : deadzone;
  return (int)((zone * 100 + 16383) / 32767);
}
