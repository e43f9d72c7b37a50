/*
 * Reads environment variables through getenv on each call, so nothing is cached here. The numeric
 * readers pass non-empty text to the strict parsers and report a refusal on stderr, while unset or
 * empty text gives the fallback without a message.
 */
#include "base/env_switch.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* env_switch_value(EnvSwitchName name) { return getenv(name.text); }

const char* env_switch_value_as(EnvSwitchName name, const char* alias) { return getenv(alias ? alias : name.text); }

bool env_switch_set(EnvSwitchName name) { return getenv(name.text) != nullptr; }

const char* env_switch_text(EnvSwitchName name) {
  const char* v = getenv(name.text);
  return v && *v ? v : nullptr;
}

bool env_switch_equals(EnvSwitchName name, const char* text) {
  const char* v = getenv(name.text);
  return v && strcmp(v, text) == 0;
}

char env_switch_first(EnvSwitchName name) {
  const char* v = getenv(name.text);
  // For an empty value v[0] is the terminator, so empty and unset both give 0.
  return v ? v[0] : 0;
}

bool parse_switch_int(const char* text, long long lo, long long hi, int base, long long* out) {
  if (!text || !*text) return false;
  // Cleared first, since strtoll leaves an old errno in place on success.
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(text, &end, base);
  // With nothing parsed end equals text; with trailing characters, as in "12x", *end is not 0.
  if (errno != 0 || end == text || *end != 0 || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool parse_switch_real(const char* text, double lo, double hi, double* out) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  double v = strtod(text, &end);
  // The isfinite test is needed for "nan", which strtod accepts and which would pass both range
  // comparisons.
  if (errno != 0 || end == text || *end != 0 || !std::isfinite(v) || v < lo || v > hi) return false;
  *out = v;
  return true;
}

long long env_switch_int(EnvSwitchName name, long long lo, long long hi, long long fallback, int base) {
  const char* v = getenv(name.text);
  if (!v || !*v) return fallback;
  // Stays the fallback when the parser refuses, because it then leaves out unwritten.
  long long out = fallback;
  if (!parse_switch_int(v, lo, hi, base, &out))
    fprintf(stderr, "[env] %s=%s is not a whole number from %lld to %lld; using %lld\n", name.text, v, lo, hi,
            fallback);
  return out;
}

double env_switch_real(EnvSwitchName name, double lo, double hi, double fallback) {
  const char* v = getenv(name.text);
  if (!v || !*v) return fallback;
  double out = fallback;
  if (!parse_switch_real(v, lo, hi, &out))
    fprintf(stderr, "[env] %s=%s is not a number from %g to %g; using %g\n", name.text, v, lo, hi, fallback);
  return out;
}
