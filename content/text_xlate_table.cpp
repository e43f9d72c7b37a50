// Reading a translation table: a line-oriented file of [[section]] headers
// and key = value lines.
#include <cstdlib>
#include <sstream>

#include "content/text_xlate.h"
#include "base/ini_text.h"
#include "content/text_xlate_internal.h"
#include "content/text_xlate_services.h"

namespace text_xlate {

// A fixed ASCII set, independent of the locale; none of these values occurs inside a multi-byte
// UTF-8 character, so trimming cannot split one.
static bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static bool ends_with(const std::string& s, const char* suffix) {
  std::string tail(suffix);
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The one State of the process, created on first use. Init and shutdown assign a fresh value to
// it, so references to it stay valid.
State& state() {
  static State s;
  return s;
}

std::string trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_space(text[begin])) begin++;
  while (end > begin && is_space(text[end - 1])) end--;
  return text.substr(begin, end - begin);
}

// Takes a double-quoted value and resolves its escapes. `out` is written only on success, so
// callers can try another reading of the same value after a failure.
bool parse_string(const std::string& value, std::string& out) {
  std::string v = trim(value);
  // The length check stops a lone quote from serving as both the opening and the closing one.
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
  std::string result;
  size_t end = v.size() - 1;
  for (size_t i = 1; i < end; i++) {
    char c = v[i];
    if (c != '\\') {
      result += c;
      continue;
    }
    // A backslash just before the last quote escapes that quote, which leaves the string without
    // an end.
    if (i + 1 >= end) return false;
    switch (v[++i]) {
      case '\\': result += '\\'; break;
      case '"': result += '"'; break;
      case 'n': result += '\n'; break;
      case 'r': result += '\r'; break;
      case 't': result += '\t'; break;
      default: return false;
    }
  }
  out = result;
  return true;
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string of hex digits, where spaces, '-', ':' and '_' may stand anywhere:
// "0A-1b:ff" gives the three bytes 0A 1B FF. An empty string succeeds with no bytes.
bool parse_hex(const std::string& value, std::string& out) {
  std::string content;
  if (!parse_string(value, content)) return false;
  std::string digits;
  for (char c : content)
    if (!is_space(c) && c != '-' && c != ':' && c != '_') digits += c;
  // An even count is needed here because the loop below reads digits in pairs.
  if (digits.size() % 2 != 0) return false;
  std::string bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int hi = hex_digit(digits[i]), lo = hex_digit(digits[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes += (char)(hi << 4 | lo);
  }
  out = bytes;
  return true;
}

// Decimal, or hex after 0x: "0x1F" gives 31. Signs, suffixes and a bare "0x" are refused.
bool parse_u32(const std::string& value, u32& out) {
  std::string v = trim(value);
  unsigned base = 10;
  size_t i = 0;
  if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= v.size()) return false;
  u64 n = 0;
  for (; i < v.size(); i++) {
    int d = hex_digit(v[i]);
    if (d < 0 || (unsigned)d >= base) return false;
    n = n * base + (unsigned)d;
    // Checked after each digit, so n is at most 0xFFFFFFFF before the next step and the 64-bit
    // product cannot overflow.
    if (n > 0xFFFFFFFFull) return false;
  }
  out = (u32)n;
  return true;
}

// Cuts the line at the first '#' outside a double-quoted string.
static std::string strip_comment(const std::string& line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    // Skips the escaped character, so that \" does not end the string and expose a later '#' to
    // the cut.
    if (in_string && c == '\\') {
      i++;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (c == '#' && !in_string) {
      return line.substr(0, i);
    }
  }
  return line;
}

// Keys under kOther are ignored, so a table may carry sections this reader does not know.
enum class Section { kTop, kGlyph, kRom, kRam, kVram, kOther };

// Both spellings store the same link: fallback_fr = "en" and fr_fallback = "en" each map fr to en.
// Unknown keys and values that do not parse are passed over without an error.
static void top_level_key(State& s, const std::string& key, const std::string& value) {
  std::string text;
  if (key == "default_lang" && parse_string(value, text)) {
    s.default_lang = text;
    return;
  }
  if (key.compare(0, 9, "fallback_") == 0 && parse_string(value, text)) {
    s.fallbacks[key.substr(9)] = text;
    return;
  }
  if (key.size() > 9 && ends_with(key, "_fallback") && parse_string(value, text)) {
    s.fallbacks[key.substr(0, key.size() - 9)] = text;
  }
}

static void glyph_key(Glyph& g, const std::string& key, const std::string& value) {
  std::string parsed;
  if ((key == "char" || key == "utf8") && parse_string(value, parsed)) {
    g.text = parsed;
  } else if ((key == "bytes_hex" || key == "hex") && parse_hex(value, parsed)) {
    g.bytes = parsed;
  }
}

// The order of the tests matters: src_hex, source_hex and guard_hex also end in _hex and must be
// taken before the general case, or they would be stored as languages named src, source and guard.
static void patch_key(Patch& p, const std::string& key, const std::string& value) {
  std::string parsed;
  u32 number;
  if ((key == "addr" || key == "address") && parse_u32(value, number)) {
    p.address = number;
  } else if ((key == "src_hex" || key == "source_hex") && parse_hex(value, parsed)) {
    p.source = parsed;
  } else if (key == "guard_address" && parse_u32(value, number)) {
    p.guard_address = number;
  } else if (key == "guard_hex" && parse_hex(value, parsed)) {
    p.guard = parsed;
  } else if (key.size() >= 5 && ends_with(key, "_hex") && parse_hex(value, parsed)) {
    // The rest of the key is the language: fr_hex is stored under "fr".
    p.hex_by_lang[key.substr(0, key.size() - 4)] = parsed;
  } else if (parse_string(value, parsed)) {
    // Any other key with a quoted value is itself a language code, as in fr = "...".
    p.text_by_lang[key] = parsed;
  }
}

static std::vector<Patch>* patch_list(State& s, Section section) {
  switch (section) {
    case Section::kRom: return &s.rom_patches;
    case Section::kRam: return &s.ram_patches;
    case Section::kVram: return &s.vram_patches;
    default: return nullptr;
  }
}

// Each glyph or patch header appends an empty record, and the keys that follow fill the last
// record of that list. An empty name, [[]], returns to the top-level keys.
static Section enter_section(State& s, const std::string& name) {
  if (name.empty()) return Section::kTop;
  if (name == "glyph") {
    s.glyphs.emplace_back();
    return Section::kGlyph;
  }
  Section section = Section::kOther;
  if (name == "rom_patch") section = Section::kRom;
  if (name == "ram_patch" || name == "entry" || name == "glyph_label") section = Section::kRam;
  if (name == "vram_patch") section = Section::kVram;
  if (std::vector<Patch>* list = patch_list(s, section)) list->emplace_back();
  return section;
}

}  // namespace text_xlate

using namespace text_xlate;

int snes_text_xlate_init_c(const char* table_path, const char* language) {
  State& s = state();
  // The old table goes first, so a failed load leaves `loaded` false and the frame call idle, even
  // if some records were read before the bad line.
  s = State{};
  if (!table_path || !*table_path) {
    s.last_error = "missing translation table path";
    return 0;
  }
  s.table = table_path;
  s.language = (language && *language) ? language : "off";
  FileReadOutcome how;
  size_t size = 0;
  u8* bytes = ReadWholeFileWithOutcome(table_path, &size, &how);
  if (!bytes || how.error) {
    free(bytes);
    const char* refusal = FileReadRefusal(how);
    s.last_error = std::string("cannot open translation table: ") + table_path;
    if (refusal) s.last_error += std::string(" ") + refusal;
    return 0;
  }
  // The string copies the bytes, so the buffer can be released before parsing.
  std::istringstream in(std::string((const char*)bytes, size));
  free(bytes);
  Section section = Section::kTop;
  std::string line;
  u64 line_number = 0;
  while (std::getline(in, line)) {
    line_number++;
    std::string content = trim(strip_comment(line));
    if (content.empty()) continue;
    // Four characters are the least that hold both bracket pairs; "[[]" would otherwise match with
    // one bracket used twice.
    if (content.size() >= 4 && content.compare(0, 2, "[[") == 0 && ends_with(content, "]]")) {
      section = enter_section(s, trim(content.substr(2, content.size() - 4)));
      continue;
    }
    // Only the first '=' splits the line, so a value may contain others. A line without one fails
    // the load, even in an ignored section.
    size_t eq = content.find('=');
    if (eq == std::string::npos) {
      s.last_error = "invalid translation line " + std::to_string(line_number);
      return 0;
    }
    std::string key = trim(content.substr(0, eq));
    std::string value = trim(content.substr(eq + 1));
    if (section == Section::kTop) {
      top_level_key(s, key, value);
    } else if (section == Section::kGlyph) {
      glyph_key(s.glyphs.back(), key, value);
    } else if (std::vector<Patch>* list = patch_list(s, section)) {
      patch_key(list->back(), key, value);
    }
  }
  // Keeps complete glyphs only. One without bytes would make its character vanish from encoded
  // text without an error.
  std::vector<Glyph> kept;
  for (Glyph& g : s.glyphs)
    if (!g.text.empty() && !g.bytes.empty()) kept.push_back(std::move(g));
  s.glyphs = std::move(kept);
  s.loaded = true;
  s.vram_dirty = true;
  // The PPU reaches the VRAM-write notice through the runtime's hooks record.
  snes_text_xlate_install_hooks();
  return 1;
}
