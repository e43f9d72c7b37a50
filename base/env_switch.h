// Switches read from the environment: the one place that reads them.
// Flags are read as set, non-empty or by their first character; numeric
// values are parsed strictly (the whole text, no overflow), and a malformed or
// out-of-range value is reported on stderr and the default used, so no switch
// can feed an overflowing or non-finite number into the runtime.
#pragma once

// True when the variable exists, whatever its value (even empty).
bool env_switch_set(const char* name);
// The value when the variable is set and not empty, else nullptr.
const char* env_switch_text(const char* name);
// True when the variable is set to exactly `text`.
bool env_switch_equals(const char* name, const char* text);
// The value's first character; 0 when unset or empty.
char env_switch_first(const char* name);
// On when set, not empty and not starting with '0'.
inline bool env_switch_on(const char* name) {
  char c = env_switch_first(name);
  return c != 0 && c != '0';
}

// A whole number in [lo, hi]: decimal, or with base 0 also 0x-hex and 0-octal.
// Unset or empty gives `fallback` silently.
long long env_switch_int(const char* name, long long lo, long long hi, long long fallback, int base = 10);
// A finite number in [lo, hi]; unset or empty gives `fallback` silently.
double env_switch_real(const char* name, double lo, double hi, double fallback);
// The same checks on a text already in hand; false leaves *out unchanged.
bool parse_switch_int(const char* text, long long lo, long long hi, int base, long long* out);
bool parse_switch_real(const char* text, double lo, double hi, double* out);
