// Colour emoji in the launcher's texts. ImGui's fonts cannot draw them, so a
// text that may hold emoji (player names, chat lines, some labels) is
// rewritten before it is drawn: each emoji sequence becomes one private-use
// code point whose colour sprite the font rebuild adds to the base font as a
// glyph (see emoji_sprites.h). UI thread only.
#pragma once
#include <cstddef>

// Writes `text` (null: the empty text) into `out` with every emoji sequence
// that has a ready sprite replaced by its code point; a sequence seen for the
// first time gets its sprite rendered here and shows from the next font
// rebuild on. Sequences without a sprite (before the first font build, past
// the sprite limits, a failed render) stay as their own bytes. The output is
// cut to size - 1 bytes, never inside a code point it adds, and always
// terminated.
void emoji_display(const char* text, char* out, size_t size);
