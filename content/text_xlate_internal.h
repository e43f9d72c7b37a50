// Records of the text translation layer, shared by the table reader and the
// per-frame runtime.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "base/types.h"

namespace text_xlate {

// One character of the game's text encoding.
struct Glyph {
  std::string text;   // UTF-8 as written in the table
  std::string bytes;  // the game's encoding
};

// One place in game memory whose text is translated.
struct Patch {
  u32 address = 0;
  std::string source;  // native bytes; every replacement has this length
  std::map<std::string, std::string> hex_by_lang;
  std::map<std::string, std::string> text_by_lang;
  u32 guard_address = 0;
  std::string guard;
};

struct State {
  std::string table;
  std::string default_lang = "en";
  std::string language = "off";
  std::map<std::string, std::string> fallbacks;
  std::string last_error;
  std::vector<Glyph> glyphs;
  std::vector<Patch> rom_patches, ram_patches, vram_patches;
  bool loaded = false;
  bool rom_dirty = true;
  bool vram_dirty = true;
  u64 ram_applies = 0, rom_applies = 0, vram_applies = 0;
};

State& state();

std::string trim(const std::string& text);
bool parse_string(const std::string& value, std::string& out);
bool parse_hex(const std::string& value, std::string& out);
bool parse_u32(const std::string& value, u32& out);

std::vector<std::string> language_chain(const std::string& code);
bool encode_text(const std::string& text, std::string& out, std::string& error);
std::string json_escape(const std::string& text);

}  // namespace text_xlate
