// Finds emoji sequences in UTF-8 text: keycaps, flag pairs, single emoji with
// variation selector and skin tone, tag-sequence flags, and zero-width-joiner
// chains. Works on bytes only, never allocates, and reads no byte at or past
// the given length.
#pragma once
#include <cstddef>
#include <cstdint>

// Finds the first emoji sequence at or after `start`. Returns 1 and writes its
// byte offset and byte length; returns 0 (outputs untouched) when there is
// none before `length` or when text or an output pointer is null.
int recomp_emoji_scan(const char* text, size_t length, size_t start, size_t* out_offset, size_t* out_length);

// Byte length of one emoji element at the very start of `bytes`, 0 when none
// starts there.
size_t scan_element(const unsigned char* bytes, size_t length);

// Byte length of one UTF-8 sequence and its code point. Malformed or cut
// sequences give U+FFFD over one byte; no bytes give code point 0 and 0.
size_t utf8_decode(const unsigned char* bytes, size_t length, uint32_t* out_cp);

// Code points that are emoji only when followed by U+FE0F.
bool is_emoji_text_default(uint32_t cp);
// Code points that are emoji on their own.
bool is_emoji_default(uint32_t cp);
