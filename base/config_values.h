// How the values of config.ini's settings read. The host's reader and the
// launcher's both take a setting through these, so the launcher shows what
// the game will play by. A value is the text after '=' as the tokenizers of
// ini_text.h leave it (comment and blanks cut).
#pragma once
#include "base/types.h"

// strtol in base 10: what follows the digits is ignored and a value without
// digits reads as 0; refused (false) when out of [lo, hi] or out of long's range.
bool ConfigParseIntRange(const char* value, long lo, long hi, long* out);

// Volume in percent: any value reads, below 1 as 0 and above 100 as 100.
int ConfigParseVolume(const char* value);

// Output method: "SDL-Software" 1, "OpenGL" 2 (any case); any other value 0 (SDL).
int ConfigParseOutputMethod(const char* value);

// VSync: "adaptive" or "2" is 2, else a ParseBool word (1 or 0); false when refused.
bool ConfigParseVSync(const char* value, int* out);

// Display aspect: "4:3", "CRT" or "0" is 0; "8:7", "SquarePixels" or "1" is 1;
// "1:1", "SquareFrame" or "2" is 2 (any case); false for anything else.
bool ConfigParseDisplayAspect(const char* value, int* out);

// GamepadDeadzone in axis units (any 32-bit value). The former default 10000
// reads as 3277 with *migrated set (when given).
bool ConfigParseGamepadDeadzone(const char* value, i32* out, bool* migrated);

// The dead zone in axis units of a percent (0..100), and the percent a dead
// zone shows as: a value outside the axis range as 0 or 100.
i32 ConfigDeadzoneOfPercent(int percent);
int ConfigDeadzonePercent(i32 deadzone);
