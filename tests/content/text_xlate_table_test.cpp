/*
 * Exercises the translation table loader from single values up to whole files. The value parsers
 * are called directly, while the file tests write a small table, load it through the C entry point
 * and read the result from the shared state(). A load either leaves the layer loaded with its
 * records sorted into glyph and patch lists, or returns 0 with an error text. Since that state
 * outlives a load, the fixture shuts the layer down after each file test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "content/text_xlate.h"
#include "content/text_xlate_internal.h"
#include "xlate_table_file.h"

using namespace text_xlate;

namespace {

// Loads fill one shared state rather than an object the test owns, so without the shutdown a table
// would still be loaded when the next test starts.
struct XlateTable : ::testing::Test {
  void TearDown() override { snes_text_xlate_shutdown_c(); }
};

// Each value goes through both parsers. Hex builds on the string rules: quotes are required,
// escapes are decoded first, then separators are skipped. So "12\t3F" turns its escape into a real
// tab and still gives the bytes 12 3F, while "123" is a good string but has an odd number of
// digits. A bare quote inside the outer pair is kept as text, but a closing quote that is escaped
// leaves the string open and fails.
TEST(XlateValues, StringHexAndNumberParsers) {
  struct Case {
    const char* value;
    bool string_ok;
    const char* string;
    bool hex_ok;
    const char* hex;
  };
  const Case cases[] = {
      {"\"\"", true, "", true, ""},
      {"  \"a\\\"b\\\\c\\n\\r\\t\"  ", true, "a\"b\\c\n\r\t", false, ""},
      {"\"a\"b\"", true, "a\"b", false, ""},
      {"\"a\\x\"", false, "", false, ""},
      {"\"abc\\\"", false, "", false, ""},
      {"\"", false, "", false, ""},
      {"abc", false, "", false, ""},
      {"\"12 34-56:78_9a\"", true, "12 34-56:78_9a", true, "\x12\x34\x56\x78\x9A"},
      {"\"12\\t3F\"", true, "12\t3F", true, "\x12\x3F"},
      {"\"123\"", true, "123", false, ""},
      {"\"1g\"", true, "1g", false, ""},
  };
  for (const Case& c : cases) {
    std::string s = "unchanged", h = "unchanged";
    EXPECT_EQ(parse_string(c.value, s), c.string_ok) << c.value;
    // The output is compared only on success; what a failed parse leaves in it is not fixed by
    // this test.
    if (c.string_ok) {
      EXPECT_EQ(s, c.string) << c.value;
    }
    EXPECT_EQ(parse_hex(c.value, h), c.hex_ok) << c.value;
    if (c.hex_ok) {
      EXPECT_EQ(h, std::string(c.hex)) << c.value;
    }
  }

  struct Number {
    const char* value;
    bool ok;
    u32 result;
  };
  const Number numbers[] = {
      {"0", true, 0},          {"4294967295", true, 0xFFFFFFFFu}, {"4294967296", false, 0},
      {"0x7E0010", true, 0x7E0010}, {"0XfFfFfFfF", true, 0xFFFFFFFFu}, {"0x100000000", false, 0},
      {"7E", false, 0},        {"0x", false, 0},                  {"", false, 0},
      {"12 ", true, 12},       {"1 2", false, 0},                 {"-1", false, 0},
      {"\"5\"", false, 0},
  };
  // Values are decimal or carry a 0x or 0X prefix, so "7E" fails without one. 4294967295 is the
  // largest value accepted, and 4294967296 is refused instead of wrapping to 0. A trailing space
  // is tolerated, a space between digits is not.
  for (const Number& n : numbers) {
    u32 out = 12345;
    EXPECT_EQ(parse_u32(n.value, out), n.ok) << n.value;
    if (n.ok) {
      EXPECT_EQ(out, n.result) << n.value;
    }
  }
}

// One table covers the section and key rules together; the expectations below depend on the order
// of its lines, so moving a line can change several of them.
TEST_F(XlateTable, ReadsSectionsKeysAndComments) {
  std::string path = write_table("xlate_sections.toml",
                                 "# comment line\n"
                                 "schema = 1\n"
                                 "default_lang = \"fr\"\n"
                                 "fallback_de = \"en\"\n"
                                 "de_fallback = \"fr\"   # the later line wins\n"
                                 "fallback_ = \"x\"\n"
                                 "[[glyph]]\n"
                                 "char = \"#\" # a quoted number sign is text\n"
                                 "hex = \"F0\"\n"
                                 "[[glyph]]\n"
                                 "utf8 = \"\xC3\xA9\"\n"
                                 "bytes_hex = \"zz\"\n"
                                 "[[glyph]]\n"
                                 "char = \"\\\"#\"\n"
                                 "bytes_hex = \"01 02\"\n"
                                 "[[  rom_patch  ]]\n"
                                 "addr = \"quoted\"\n"
                                 "address = 0x10\n"
                                 "src_hex = \"123\"\n"
                                 "source_hex = \"41 42\"\n"
                                 "de_hex = \"43:44\"\n"
                                 "fr = \"ok # still text\" # comment\n"
                                 "guard_address = 0x20\n"
                                 "guard_hex = \"99\"\n"
                                 "[[notes]]\n"
                                 "default_lang = \"ignored\"\n"
                                 "[[]]\n"
                                 "it_fallback = \"en\"\n"
                                 "[[entry]]\n"
                                 "addr = 5\n"
                                 "[[glyph_label]]\n"
                                 "[[ram_patch]]\n"
                                 "[[vram_patch]]\n"
                                 "address = 4294967295\n");
  ASSERT_EQ(snes_text_xlate_init_c(path.c_str(), "de"), 1) << snes_text_xlate_last_error_c();
  const State& s = state();
  EXPECT_TRUE(s.loaded);
  // The default_lang under [[notes]] has no effect, because keys of a section the loader does not
  // know are skipped.
  EXPECT_EQ(s.default_lang, "fr");
  EXPECT_EQ(s.language, "de");
  EXPECT_EQ(s.table, path);
  // Both spellings feed one map: fallback_de stores "en" under "de", then de_fallback replaces it
  // with "fr". The bare fallback_ leaves an empty language code as its key, and it_fallback counts
  // even though it follows the empty section name [[]].
  const std::map<std::string, std::string> fallbacks{{"", "x"}, {"de", "fr"}, {"it", "en"}};
  EXPECT_EQ(s.fallbacks, fallbacks);

  ASSERT_EQ(s.glyphs.size(), 2u);  // the glyph with invalid hex is dropped
  EXPECT_EQ(s.glyphs[0].text, "#");
  EXPECT_EQ(s.glyphs[0].bytes, "\xF0");
  // The escaped quote does not end the value, so the number sign after it is still inside the text
  // and starts no comment.
  EXPECT_EQ(s.glyphs[1].text, "\"#");
  EXPECT_EQ(s.glyphs[1].bytes, std::string("\x01\x02"));

  // The spaces inside the section brackets are trimmed before the name is compared.
  ASSERT_EQ(s.rom_patches.size(), 1u);
  const Patch& p = s.rom_patches[0];
  EXPECT_EQ(p.address, 0x10u);
  EXPECT_EQ(p.source, "AB");
  EXPECT_EQ(p.guard_address, 0x20u);
  EXPECT_EQ(p.guard, "\x99");
  const std::map<std::string, std::string> hex{{"de", "CD"}};
  // A key whose value does not parse for its own field falls through to the texts: addr is no
  // number and src_hex has three digits, so both land here as if they were language codes. The
  // address and source above come from the alternative keys address and source_hex.
  const std::map<std::string, std::string> text{{"addr", "quoted"}, {"fr", "ok # still text"}, {"src_hex", "123"}};
  EXPECT_EQ(p.hex_by_lang, hex);
  EXPECT_EQ(p.text_by_lang, text);

  // The sections entry, glyph_label and ram_patch each add a RAM patch, even when no key follows;
  // only the first one sets an address.
  ASSERT_EQ(s.ram_patches.size(), 3u);
  EXPECT_EQ(s.ram_patches[0].address, 5u);
  ASSERT_EQ(s.vram_patches.size(), 1u);
  EXPECT_EQ(s.vram_patches[0].address, 0xFFFFFFFFu);
}

TEST_F(XlateTable, LoadFailures) {
  struct Case {
    const char* name;  // null: no path at all
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {nullptr, "", "missing translation table path"},
      {"xlate_line7.toml", "# a\n\n# b\n  \n# c\n\nno equals sign\n", "invalid translation line 7"},
      {"xlate_single.toml", "[glyph]\n", "invalid translation line 1"},
      {"xlate_half.toml", "a = \"1\"\n[[glyph]\n", "invalid translation line 2"},
  };
  for (const Case& c : cases) {
    // The null name becomes an empty path, which reports the same error as the null pointer
    // further down.
    std::string path = c.name ? write_table(c.name, c.text) : "";
    EXPECT_EQ(snes_text_xlate_init_c(path.c_str(), "de"), 0) << c.error;
    EXPECT_STREQ(snes_text_xlate_last_error_c(), c.error);
    EXPECT_FALSE(state().loaded);
  }
  std::string missing = ::testing::TempDir() + "xlate_does_not_exist.toml";
  EXPECT_EQ(snes_text_xlate_init_c(missing.c_str(), nullptr), 0);
  EXPECT_EQ(snes_text_xlate_last_error_c(), "cannot open translation table: " + missing);
  EXPECT_EQ(snes_text_xlate_init_c(nullptr, "de"), 0);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "missing translation table path");

  // Records before the bad line stay, but the layer is not active.
  std::string partial = write_table("xlate_partial.toml",
                                    "[[glyph]]\nchar = \"a\"\nhex = \"01\"\n[[rom_patch]]\nsrc_hex = \"01\"\nbroken\n");
  EXPECT_EQ(snes_text_xlate_init_c(partial.c_str(), "de"), 0);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "invalid translation line 6");
  EXPECT_EQ(state().glyphs.size(), 1u);
  EXPECT_EQ(state().rom_patches.size(), 1u);
  char id[8];
  snes_text_xlate_identity_c(id, sizeof(id));
  EXPECT_STREQ(id, "off");

  // A new load resets everything, the old error included.
  std::string good = write_table("xlate_good.toml", "default_lang = \"en\"\n");
  EXPECT_EQ(snes_text_xlate_init_c(good.c_str(), ""), 1);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "");
  EXPECT_TRUE(state().glyphs.empty());
  // An empty language means "off"; it does not select the default_lang "en" of the table.
  EXPECT_EQ(state().language, "off");
}

}  // namespace
