// JSON string escaping for the crash and post-mortem reports.
#pragma once
#include <cstddef>

// Escapes `text` (null reads as "") into a field of `field_size` bytes,
// always zero-terminated. '"' and '\' get a backslash; tab, line feed and
// carriage return become \t, \n, \r; other bytes below 0x20, and every byte
// that is not part of a well-formed UTF-8 sequence, become \u00XX; valid
// UTF-8 sequences are copied whole. Output stops before the first character
// that would begin with fewer than 7 bytes of the field left, so a cut never
// splits an escape or a UTF-8 sequence. Returns the output length.
size_t host_json_escape(const char* text, char* out, size_t field_size);
