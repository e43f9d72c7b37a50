// Numeric switches read from the environment. Values are parsed strictly
// (the whole text, no overflow); a malformed or out-of-range value is reported
// once on stderr and the default is used, so no switch can feed an overflowing
// or non-finite number into the runtime.
#pragma once

// A whole number in [lo, hi]: decimal, or with base 0 also 0x-hex and 0-octal.
// Unset or empty gives `fallback` silently.
long long env_switch_int(const char* name, long long lo, long long hi, long long fallback, int base = 10);
// A finite number in [lo, hi]; unset or empty gives `fallback` silently.
double env_switch_real(const char* name, double lo, double hi, double fallback);
// The same checks on a text already in hand; false leaves *out unchanged.
bool parse_switch_int(const char* text, long long lo, long long hi, int base, long long* out);
bool parse_switch_real(const char* text, double lo, double hi, double* out);
