// Every character the launcher's own texts use can be drawn. The string
// literals of the launcher's sources (and of the code-generation host, whose
// progress texts the launcher shows) are read; each character beyond ASCII
// must be a glyph of the atlas built from the fonts the launcher finds, also
// for a program with no fonts beside it, and lie in the glyph ranges of a
// font that has it (what a renderer without texture updates is given).
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/platform/emoji/emoji_render.h"
#include "launcher/platform/emoji/emoji_scan.h"
#include "launcher/platform/window/launcher_theme.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "tests/launcher/ui/ui_harness.h"

namespace fs = std::filesystem;

namespace {

void append_utf8(std::string* out, unsigned long cp) {
  if (cp < 0x80) {
    *out += (char)cp;
  } else if (cp < 0x800) {
    *out += (char)(0xC0 | cp >> 6);
    *out += (char)(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += (char)(0xE0 | cp >> 12);
    *out += (char)(0x80 | (cp >> 6 & 0x3F));
    *out += (char)(0x80 | (cp & 0x3F));
  } else {
    *out += (char)(0xF0 | cp >> 18);
    *out += (char)(0x80 | (cp >> 12 & 0x3F));
    *out += (char)(0x80 | (cp >> 6 & 0x3F));
    *out += (char)(0x80 | (cp & 0x3F));
  }
}

std::string utf8_of(char32_t cp) {
  std::string out;
  append_utf8(&out, cp);
  return out;
}

// One string literal's bytes as the compiler makes them: UTF-8 of the source
// text, with the escapes (\x, \u, \U, octal, the one-letter ones) resolved.
// `p` stands after the opening quote; it is left after the closing one.
std::string literal_bytes(const std::string& src, size_t* p) {
  std::string out;
  size_t i = *p;
  auto hex_run = [&](size_t max) {
    size_t n = 0;
    while (n < max && i + n < src.size() && isxdigit((unsigned char)src[i + n])) n++;
    unsigned long v = n ? std::stoul(src.substr(i, n), nullptr, 16) : 0;
    i += n;
    return v;
  };
  while (i < src.size() && src[i] != '"' && src[i] != '\n') {
    if (src[i] != '\\') {
      out += src[i++];
      continue;
    }
    const char e = i + 1 < src.size() ? src[i + 1] : 0;
    i += 2;
    if (e == 'x') {
      out += (char)hex_run(2);
    } else if (e == 'u') {
      append_utf8(&out, hex_run(4));
    } else if (e == 'U') {
      append_utf8(&out, hex_run(8));
    } else if (e >= '0' && e <= '7') {
      unsigned v = (unsigned)(e - '0');
      for (int k = 0; k < 2 && i < src.size() && src[i] >= '0' && src[i] <= '7'; k++) v = v * 8 + (unsigned)(src[i++] - '0');
      out += (char)v;
    } else {
      static const std::string kFrom = "ntr0abfv", kTo = "\n\t\r\0\a\b\f\v";
      const size_t k = kFrom.find(e);
      out += k != std::string::npos ? kTo[k] : e;
    }
  }
  *p = i + 1;
  return out;
}

bool identifier_char(char c) { return isalnum((unsigned char)c) || c == '_'; }

// An R" that opens a raw literal (alone, or after u8, u, U or L).
bool raw_start(const std::string& src, size_t i) {
  if (src.compare(i, 2, "R\"") != 0) return false;
  size_t start = i;
  for (const char* prefix : {"u8", "u", "U", "L"}) {
    const size_t n = strlen(prefix);
    if (i >= n && src.compare(i - n, n, prefix) == 0) {
      start = i - n;
      break;
    }
  }
  return start == 0 || !identifier_char(src[start - 1]);
}

// A ' inside a number (1'000) rather than the start of a character literal.
bool digit_separator(const std::string& src, size_t i) {
  size_t start = i;
  while (start > 0 && identifier_char(src[start - 1])) start--;
  return start < i && isdigit((unsigned char)src[start]);
}

// The string literals of one source file, comments and character literals
// passed by.
std::vector<std::string> string_literals(const std::string& src) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < src.size()) {
    if (src.compare(i, 2, "//") == 0) {
      i = src.find('\n', i);
      if (i == std::string::npos) break;
    } else if (src.compare(i, 2, "/*") == 0) {
      i = src.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
    } else if (raw_start(src, i)) {
      const size_t open = src.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
      const size_t end = src.find(close, open + 1);
      if (end == std::string::npos) break;
      out.push_back(src.substr(open + 1, end - open - 1));
      i = end + close.size();
    } else if (src[i] == '"') {
      i++;
      out.push_back(literal_bytes(src, &i));
    } else if (src[i] == '\'' && !digit_separator(src, i)) {
      // A character literal (not a digit separator).
      i++;
      while (i < src.size() && src[i] != '\'' && src[i] != '\n') i += src[i] == '\\' ? 2 : 1;
      i++;
    } else {
      i++;
    }
  }
  return out;
}

// The next code point of UTF-8 text at *i, as the launcher decodes it.
char32_t next_code_point(const std::string& s, size_t* i) {
  uint32_t cp = 0;
  const size_t n = utf8_decode((const unsigned char*)s.data() + *i, s.size() - *i, &cp);
  *i += n ? n : 1;
  return cp;
}

struct TextCharacter {
  std::string where;   // a file that uses it
  std::string text;    // the literal it stands in there
  bool emoji = false;  // only ever in emoji sequences
};

// Every character beyond ASCII in the string literals of the sources under
// the folders, with a place it is used (one where it is drawn as text, when
// there is one).
std::map<char32_t, TextCharacter> text_characters(std::initializer_list<const char*> folders) {
  std::map<char32_t, TextCharacter> found;
  for (const char* folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(VELMORA_SOURCE_DIR) / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream f(entry.path(), std::ios::binary);
      std::stringstream all;
      all << f.rdbuf();
      for (const std::string& text : string_literals(all.str())) {
        // Where the emoji scanner finds a sequence, the launcher draws it as
        // a colour sprite (emoji_display); the rest is drawn by the fonts.
        std::vector<std::pair<size_t, size_t>> emoji;
        for (size_t pos = 0, offset, length;
             recomp_emoji_scan(text.data(), text.size(), pos, &offset, &length) && length > 0; pos = offset + length)
          emoji.push_back({offset, offset + length});
        for (size_t i = 0; i < text.size();) {
          const size_t at = i;
          const char32_t cp = next_code_point(text, &i);
          if (cp < 0x80) continue;
          bool in_emoji = false;
          for (const auto& e : emoji) in_emoji |= at >= e.first && at < e.second;
          // A character drawn as text anywhere is checked as text.
          auto it = found.find(cp);
          if (it == found.end() || (it->second.emoji && !in_emoji))
            found[cp] = {fs::relative(entry.path(), VELMORA_SOURCE_DIR).string(), text, in_emoji};
        }
      }
    }
  }
  return found;
}

bool in_ranges(const ImWchar* ranges, char32_t cp) {
  for (; ranges && ranges[0]; ranges += 2)
    if (cp >= ranges[0] && cp <= ranges[1]) return true;
  return false;
}

std::string hex(char32_t cp) {
  char text[16];
  snprintf(text, sizeof text, "U+%04X", (unsigned)cp);
  return text;
}

const std::map<char32_t, TextCharacter>& launcher_characters() {
  static const std::map<char32_t, TextCharacter> found = text_characters({"launcher", "codegen"});
  return found;
}

}  // namespace

// The reader finds the texts' characters as the compiler makes them: written
// in the source and as escapes, but not in comments or character literals.
TEST(LauncherTextCharacters, TheReaderTakesLiteralsAsTheCompilerDoes) {
  const std::string src =
      "// \"a comment \xE2\x80\x94 with quotes\"\n"
      "/* \"\xC3\xA9\" */ const char a[] = \"Save\xE2\x80\xA6\";\n"
      "const char b[] = \"x \\u2192 y\", c[] = \"\\xe2\\x80\\x93\\\"\", d[] = \"\\U0001F97E\";\n"
      "char e = '\"'; int f = 1'000; const char g[] = R\"(raw \xC2\xB7 \"q\")\";\n";
  const std::vector<std::string> want = {"Save\xE2\x80\xA6", "x \xE2\x86\x92 y", "\xE2\x80\x93\"",
                                         "\xF0\x9F\xA5\xBE", "raw \xC2\xB7 \"q\""};
  EXPECT_EQ(string_literals(src), want);
  ASSERT_TRUE(launcher_characters().count(0x2026)) << "the texts' ellipsis is found";
}

// A program with no fonts beside it takes them from where Debian's packages
// install them; a font beside it comes first.
TEST(LauncherTextCharacters, AProgramWithoutFontsBesideItTakesTheInstalledOnes) {
  const LauncherFontPaths installed = system_launcher_fonts();
  if (installed.base.empty()) GTEST_SKIP() << "the Lato font package is not installed";
  const std::string folder = testing::TempDir() + "launcher_fonts_" + std::to_string(getpid());
  fs::remove_all(folder);
  fs::create_directories(folder + "/assets/fonts");
  EXPECT_EQ(launcher_font_paths_in(folder).base, installed.base);
  EXPECT_EQ(launcher_font_paths_in(folder + "/").base, installed.base);
  fs::copy_file(installed.base, folder + "/assets/fonts/LatoLatin-Regular.ttf");
  EXPECT_EQ(launcher_font_paths_in(folder).base, folder + "/assets/fonts/LatoLatin-Regular.ttf");
  fs::remove_all(folder);
}

// Each character is a glyph of the atlas as the launcher's OpenGL back end
// uses it (glyphs loaded when a text first needs them), with the fonts a
// program without any beside it finds: no '?' in their place. An emoji
// sequence may be a colour sprite instead (emoji_display), where the colour
// emoji font is there.
TEST(LauncherTextCharacters, EveryOneIsAGlyphOfTheLaunchersFonts) {
  const LauncherFontPaths installed = system_launcher_fonts();
  for (const std::string* path : {&installed.base, &installed.japanese, &installed.symbols, &installed.emoji})
    if (path->empty()) GTEST_SKIP() << "a launcher font package is not installed (see the README)";
  const std::string folder = testing::TempDir() + "launcher_fonts_" + std::to_string(getpid());
  fs::create_directories(folder);
  const LauncherFontPaths fonts = launcher_font_paths_in(folder);
  fs::remove_all(folder);
  UiHarness ui;
  apply_scale(&g_th, 1.f, fonts);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas->Fonts.Size, 1) << "every font is merged into the base font";
  ImFontBaked* baked = atlas->Fonts[0]->GetFontBaked(g_th.font_size);
  ASSERT_NE(baked, nullptr);
  ASSERT_EQ(baked->FindGlyphNoFallback(0x10FFFD), nullptr) << "a character no font has is no glyph";
  const bool colour = recomp_emoji_backend_available();
  for (const auto& [cp, use] : launcher_characters()) {
    SCOPED_TRACE(hex(cp) + " in " + use.where + ": \"" + use.text + "\"");
    const bool glyph = baked->FindGlyphNoFallback((ImWchar)cp) != nullptr;
    if (use.emoji && colour && !glyph) {
      const std::string utf8 = utf8_of(cp);
      RecompEmojiBitmap bitmap{};
      EXPECT_EQ(recomp_emoji_render(utf8.data(), utf8.size(), (int)g_th.font_size, &bitmap), 1);
      recomp_emoji_free(&bitmap);
      continue;
    }
    EXPECT_TRUE(glyph);
  }
}

// Each character lies in the glyph ranges the atlas gives a font that has it
// (a renderer that takes no glyphs during a run gets only these); an emoji
// sequence is a colour sprite where the colour emoji font is there.
TEST(LauncherTextCharacters, EveryOneLiesInTheRangesOfAFontThatHasIt) {
  const LauncherFontPaths fonts = system_launcher_fonts();
  for (const std::string* path : {&fonts.base, &fonts.japanese, &fonts.symbols, &fonts.emoji})
    if (path->empty()) GTEST_SKIP() << "a launcher font package is not installed (see the README)";
  UiHarness ui;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ASSERT_EQ(atlas->Sources.Size, 4);
  const bool colour = recomp_emoji_backend_available();
  for (const auto& [cp, use] : launcher_characters()) {
    if (use.emoji && colour) continue;  // a colour sprite, not a glyph of the fonts
    std::string fonts_with_it;
    bool ranged = false;
    for (ImFontConfig& src : atlas->Sources) {
      const ImFontLoader* loader = src.FontLoader ? src.FontLoader : atlas->FontLoader;
      ASSERT_TRUE(loader && loader->FontSrcContainsGlyph);
      if (!loader->FontSrcContainsGlyph(atlas, &src, (ImWchar)cp)) continue;
      fonts_with_it += std::string(" ") + src.Name;
      ranged |= in_ranges(src.GlyphRanges, cp);
    }
    EXPECT_TRUE(ranged) << hex(cp) << " in " << use.where << ": \"" << use.text << "\"; fonts that have it:"
                        << (fonts_with_it.empty() ? " none" : fonts_with_it);
  }
}
