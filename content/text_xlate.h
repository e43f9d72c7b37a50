// Text translation: a table of glyphs and patches that keeps the game's text
// in ROM, WRAM and VRAM in a chosen language. Plain entry points for
// generated code and mods; all run on the emulation thread.
#pragma once
#include "base/types.h"

// Loads a translation table and activates the layer with the given language
// ("off" when null or empty). 1 on success, 0 with the reason in the last error.
int snes_text_xlate_init_c(const char* table_path, const char* language);

// Selects a language (null or empty means "off"); the next frame re-applies.
void snes_text_xlate_set_language_c(const char* language);

// Writes the current language ("off" when no table is loaded), cut to size - 1.
void snes_text_xlate_identity_c(char* out, int size);

// Drops the table and returns every setting and counter to its initial value.
void snes_text_xlate_shutdown_c();

// Text of the last failure, "" when there is none.
const char* snes_text_xlate_last_error_c();

// Applies the patches; call once per frame.
void snes_text_xlate_on_frame_c();

// JSON statistics ("stats" or a null command) snprintf'd into out; returns
// the full length of the text, or 0 for a null buffer or a size below 1.
int snes_text_xlate_debug_json_c(const char* command, char* out, int size);
