// The text translation runtime: language selection, per-frame patching of
// ROM, WRAM and VRAM, and statistics.
#include "content/text_xlate.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/runtime_globals.h"
#include "base/text_escape.h"
#include "content/text_xlate_internal.h"
#include "content/text_xlate_services.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

namespace text_xlate {

static const u64 kWramSize = 0x20000;
static const u64 kVramBytes = 0x10000;

static bool is_off(const std::string& code) { return code.empty() || code == "off"; }

static const std::string& current_language(const State& s) {
  return s.language.empty() ? s.default_lang : s.language;
}

// Follows the fallback links from `code`, or from default_lang when `code` is empty, and returns
// the languages in the order they are tried. It ends at "off", at a language without a fallback,
// or at one already listed. With fr falling back to en and en to fr, "fr" gives {fr, en}. The
// default language is not added by itself; it appears only if a link leads to it.
std::vector<std::string> language_chain(const std::string& code) {
  const State& s = state();
  std::vector<std::string> chain;
  std::string current = code.empty() ? s.default_lang : code;
  // Eight languages at most, so a long table of links cannot make the search in each patch grow
  // without limit.
  for (int step = 0; step < 8; step++) {
    if (is_off(current)) break;
    bool seen = false;
    for (const std::string& c : chain) seen |= c == current;
    if (seen) break;
    chain.push_back(current);
    auto next = s.fallbacks.find(current);
    if (next == s.fallbacks.end()) break;
    current = next->second;
  }
  return chain;
}

// Length of the UTF-8 character whose lead byte is `lead`.
static size_t utf8_length(u8 lead) {
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 1;
}

// Encodes one UTF-8 character at a time. A glyph from the table wins over plain ASCII, so a table
// may remap "A"; ASCII without a glyph passes through unchanged, and anything else fails the whole
// text. On failure `out` is empty, never half encoded.
bool encode_text(const std::string& text, std::string& out, std::string& error) {
  const State& s = state();
  out.clear();
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_length((u8)text[i]);
    // A lead byte that promises more bytes than remain is taken as a single byte. As it is 0x80 or
    // above, it then needs a glyph of its own or the encoding fails.
    if (n > text.size() - i) n = 1;
    std::string ch = text.substr(i, n);
    i += n;
    const Glyph* glyph = nullptr;
    // The first match in table order wins when two glyphs share a text. `ch` holds one character,
    // so a glyph whose text is several characters long is never found.
    for (const Glyph& g : s.glyphs) {
      if (g.text == ch) {
        glyph = &g;
        break;
      }
    }
    if (glyph) {
      out += glyph->bytes;
    } else if (n == 1 && (u8)ch[0] < 0x80) {
      out += ch;
    } else {
      error = "missing glyph mapping for '" + ch + "'";
      out.clear();
      return false;
    }
  }
  return true;
}

// The replacement bytes of `patch` for `code`, following its fallback chain.
static bool patch_native_target(const Patch& patch, const std::string& code, std::string& out) {
  if (is_off(code)) return false;
  State& s = state();
  // Within one language hex bytes go before text. Text that cannot be encoded leaves its reason in
  // last_error and the search moves on to the next language, so last_error may be set even though
  // a replacement is found.
  for (const std::string& c : language_chain(code)) {
    auto hex = patch.hex_by_lang.find(c);
    if (hex != patch.hex_by_lang.end()) {
      out = hex->second;
      return true;
    }
    auto text = patch.text_by_lang.find(c);
    if (text == patch.text_by_lang.end()) continue;
    std::string error;
    if (encode_text(text->second, out, error)) return true;
    s.last_error = error;
  }
  return false;
}

// True if the bytes are the native source or the replacement for one of the languages, not just
// the current one. This lets a pass go straight from one language to another, while memory that
// holds something else is left alone.
static bool patch_matches_any_target(const Patch& patch, const u8* bytes, size_t length) {
  auto same = [&](const std::string& candidate) {
    return candidate.size() == length && memcmp(candidate.data(), bytes, length) == 0;
  };
  if (same(patch.source)) return true;
  for (const auto& entry : patch.hex_by_lang)
    if (same(entry.second)) return true;
  // Encoding errors are dropped here: a text that cannot be encoded could not have been written by
  // a pass either.
  std::string encoded, error;
  for (const auto& entry : patch.text_by_lang)
    if (encode_text(entry.second, encoded, error) && same(encoded)) return true;
  return false;
}

std::string json_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (const char* escape = text_escape_common(c)) {
      out += escape;
    } else if ((u8)c < 0x20) {
      char esc[8];
      snprintf(esc, sizeof(esc), "\\u%04x", (unsigned)(u8)c);
      out += esc;
    } else {
      out += c;
    }
  }
  return out;
}

// Patches count VRAM in bytes, the PPU in 16-bit words. The even address is the low half: byte 3
// is the high half of word 1.
static u8 vram_byte(const Ppu* ppu, u32 address) {
  u16 word = ppu->vram[address >> 1];
  return (address & 1) ? (u8)(word >> 8) : (u8)word;
}

static void set_vram_byte(Ppu* ppu, u32 address, u8 value) {
  u16& word = ppu->vram[address >> 1];
  word = (address & 1) ? (u16)((word & 0x00FF) | value << 8) : (u16)((word & 0xFF00) | value);
}

// Writes the chosen language into the ROM image in memory. Without a replacement, as with "off",
// the target is the native source, so switching translation off puts the original text back.
static void rom_pass(State& s, const std::string& language) {
  Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (cart && cart->rom) {
    for (const Patch& p : s.rom_patches) {
      size_t length = p.source.size();
      // The address is an offset into the ROM image. The sum is made in 64 bits, so an address
      // near 0xFFFFFFFF cannot wrap round and pass the check.
      if (length == 0 || (u64)p.address + length > cart->romSize) continue;
      std::string target;
      if (!patch_native_target(p, language, target)) target = p.source;
      // Text may encode to a different length than the source; writing it would spill over
      // neighbouring data or leave old bytes behind, so the patch is skipped.
      if (target.size() != length) continue;
      u8* place = cart->rom + p.address;
      if (!patch_matches_any_target(p, place, length) || memcmp(place, target.data(), length) == 0) continue;
      memcpy(place, target.data(), length);
      s.rom_applies++;
    }
  }
  s.rom_dirty = false;
}

// No flag tracks writes to WRAM, so every patch is compared on each call and written again once
// the game has restored its own text. Without a replacement the patch is skipped, and unlike
// rom_pass nothing is put back.
static void wram_pass(State& s, const std::string& language) {
  if (!g_snes || !g_snes->ram) return;
  for (const Patch& p : s.ram_patches) {
    size_t length = p.source.size();
    // CPU addresses in banks 7E and 7F become offsets: 0x7E1234 gives 0x1234 and 0x7F0010 gives
    // 0x10010. Other values are taken as offsets already.
    u64 offset = (p.address >= 0x7E0000 && p.address <= 0x7FFFFF) ? (p.address & 0x1FFFF) : p.address;
    if (length == 0 || offset + length > kWramSize) continue;
    std::string target;
    if (!patch_native_target(p, language, target) || target.size() != length) continue;
    u8* place = g_snes->ram + offset;
    if (!patch_matches_any_target(p, place, length) || memcmp(place, target.data(), length) == 0) continue;
    memcpy(place, target.data(), length);
    s.ram_applies++;
  }
}

static void vram_pass(State& s, const std::string& language) {
  if (g_ppu) {
    for (const Patch& p : s.vram_patches) {
      size_t length = p.source.size();
      if (length == 0 || (u64)p.address + length > kVramBytes) continue;
      std::string target;
      if (!patch_native_target(p, language, target) || target.size() != length) continue;
      std::string current(length, '\0');
      for (size_t i = 0; i < length; i++) current[i] = (char)vram_byte(g_ppu, p.address + (u32)i);
      // With a guard, the guard bytes alone decide whether the patch applies, and the destination
      // may hold anything. Without one, the destination must hold the source or a known
      // replacement.
      if (!p.guard.empty()) {
        if ((u64)p.guard_address + p.guard.size() > kVramBytes) continue;
        bool guarded = true;
        for (size_t i = 0; i < p.guard.size(); i++)
          guarded &= vram_byte(g_ppu, p.guard_address + (u32)i) == (u8)p.guard[i];
        if (!guarded) continue;
      } else if (!patch_matches_any_target(p, (const u8*)current.data(), length)) {
        continue;
      }
      // Bytes that are already right are not written, so vram_applies counts real changes only.
      if (target == current) continue;
      for (size_t i = 0; i < length; i++) set_vram_byte(g_ppu, p.address + (u32)i, (u8)target[i]);
      s.vram_applies++;
    }
  }
  s.vram_dirty = false;
}

}  // namespace text_xlate

using namespace text_xlate;

// WRAM needs no flag because its pass runs each frame. Init replaces the whole state, so a
// language chosen before loading a table is lost.
void snes_text_xlate_set_language_c(const char* language) {
  State& s = state();
  s.language = (language && *language) ? language : "off";
  s.rom_dirty = true;
  s.vram_dirty = true;
}

void snes_text_xlate_identity_c(char* out, int size) {
  if (!out || size <= 0) return;
  const State& s = state();
  const std::string& code = (!s.loaded || s.language.empty()) ? std::string("off") : s.language;
  // Leaves room for the terminator: a size of 3 turns "off" into "of".
  size_t n = code.size() < (size_t)size - 1 ? code.size() : (size_t)size - 1;
  memcpy(out, code.data(), n);
  out[n] = '\0';
}

// Resets the records only; bytes already written to ROM, WRAM or VRAM stay. With `loaded` false
// again, the frame call does nothing until the next init.
void snes_text_xlate_shutdown_c() { state() = State{}; }

// The pointer leads into the shared state, so it must be copied before a call that can change
// last_error.
const char* snes_text_xlate_last_error_c() { return state().last_error.c_str(); }

// vram_pass writes ppu->vram directly and not through this notice, so it does not mark its own
// work as dirty.
void snes_text_xlate_on_vram_write_c(u32) {
  State& s = state();
  if (s.loaded) s.vram_dirty = true;
}

void snes_text_xlate_on_frame_c() {
  State& s = state();
  if (!s.loaded) return;
  std::string language = current_language(s);
  if (s.rom_dirty) rom_pass(s, language);
  wram_pass(s, language);
  if (s.vram_dirty) vram_pass(s, language);
}

int snes_text_xlate_debug_json_c(const char* command, char* out, int size) {
  if (!out || size < 1) return 0;
  if (command && strcmp(command, "stats") != 0)
    return snprintf(out, (size_t)size, "{\"ok\":false,\"error\":\"unsupported xlate command\"}");
  const State& s = state();
  std::vector<std::string> chain = language_chain(s.language);
  // Reports the end of the fallback chain: fr falling back to en gives "en". For "off" the chain
  // is empty and the language itself is shown.
  std::string effective = !chain.empty() ? chain.back() : !s.language.empty() ? s.language : s.default_lang;
  return snprintf(out, (size_t)size,
                  "{\"ok\":true,\"language\":\"%s\",\"effective_language\":\"%s\",\"table\":\"%s\","
                  "\"rom_patches\":%zu,\"ram_patches\":%zu,\"vram_patches\":%zu,\"glyphs\":%zu,"
                  "\"language_fallbacks\":%zu,\"rom_applies\":%" PRIu64 ",\"ram_applies\":%" PRIu64
                  ",\"vram_applies\":%" PRIu64 "}",
                  json_escape(s.language).c_str(), json_escape(effective).c_str(), json_escape(s.table).c_str(),
                  s.rom_patches.size(), s.ram_patches.size(), s.vram_patches.size(), s.glyphs.size(),
                  s.fallbacks.size(), s.rom_applies, s.ram_applies, s.vram_applies);
}
