// Switches read from the environment: the one place that reads them.
// A switch is named by an `EnvSwitchName`, which only a name the registry
// (base/env_switch_registry.h) lists can build, so a name missing from it does
// not compile. Flags are read as set, non-empty or by their first character;
// numeric values are parsed strictly (the whole text, no overflow), and a
// malformed or out-of-range value is reported on stderr and the default used,
// so no switch can feed an overflowing or non-finite number into the runtime.
#pragma once

#include "base/env_switch_registry.h"

// Deliberately not constexpr: reaching it while building a name at compile
// time is the error that names the unregistered switch.
void env_switch_missing_from_registry(const char* name);

consteval bool env_switch_same_text(const char* a, const char* b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}

// The registry's entry named `prefix` + `rest`.
consteval const char* env_switch_registered(const char* prefix, const char* rest) {
  for (const EnvSwitchInfo& s : kEnvSwitches) {
    const char* n = s.name;
    const char* p = prefix;
    while (*p && *p == *n) p++, n++;
    if (!*p && env_switch_same_text(n, rest)) return s.name;
  }
  env_switch_missing_from_registry(rest);
  return nullptr;
}

struct EnvSwitchName {
  const char* text;
  consteval EnvSwitchName(const char* name) : text(env_switch_registered("", name)) {}
  // For lookups that name a switch without its "VELMORA_" (the host's).
  static consteval EnvSwitchName with_prefix(const char* prefix, const char* rest) {
    return EnvSwitchName(env_switch_registered(prefix, rest), 0);
  }

 private:
  consteval EnvSwitchName(const char* registered, int) : text(registered) {}
};

// The value as it stands: nullptr when unset, possibly empty.
const char* env_switch_value(EnvSwitchName name);
// The same read under a second name a game gives the switch (its descriptor's
// prefix, its code-generation configuration); null `alias` reads `name`.
const char* env_switch_value_as(EnvSwitchName name, const char* alias);
// True when the variable exists, whatever its value (even empty).
bool env_switch_set(EnvSwitchName name);
// The value when the variable is set and not empty, else nullptr.
const char* env_switch_text(EnvSwitchName name);
// True when the variable is set to exactly `text`.
bool env_switch_equals(EnvSwitchName name, const char* text);
// The value's first character; 0 when unset or empty.
char env_switch_first(EnvSwitchName name);
// On when set, not empty and not starting with '0'.
inline bool env_switch_on(EnvSwitchName name) {
  char c = env_switch_first(name);
  return c != 0 && c != '0';
}

// A whole number in [lo, hi]: decimal, or with base 0 also 0x-hex and 0-octal.
// Unset or empty gives `fallback` silently.
long long env_switch_int(EnvSwitchName name, long long lo, long long hi, long long fallback, int base = 10);
// A finite number in [lo, hi]; unset or empty gives `fallback` silently.
double env_switch_real(EnvSwitchName name, double lo, double hi, double fallback);
// The same checks on a text already in hand; false leaves *out unchanged.
bool parse_switch_int(const char* text, long long lo, long long hi, int base, long long* out);
bool parse_switch_real(const char* text, double lo, double hi, double* out);
