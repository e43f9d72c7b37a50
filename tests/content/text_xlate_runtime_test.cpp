/*
 * Runs the text replacement module against a small machine with a fake ROM and checks the ROM,
 * WRAM and VRAM bytes, the counters and the text it reports. Tests write a table file, load it
 * with a language, then call the frame function, which is where replacements are made; changing
 * the language alone leaves memory as it is. Module state, hooks, WRAM and the machine are global,
 * so the fixture resets most of them around each test and some tests clear the hooks themselves.
 * Further tests cover fallback chains, text encoding, the statistics JSON and shutdown.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "base/runtime_hooks.h"
#include "content/text_xlate.h"
#include "content/text_xlate_internal.h"
#include "xlate_table_file.h"
#include "content/text_xlate_services.h"
#include "runtime/core/frame/machine.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"
#include "runtime/ppu/ppu.h"

using namespace text_xlate;

namespace {

// A machine with a 32 KB fake ROM; WRAM and VRAM start zeroed.
struct XlateMachine : ::testing::Test {
  Snes* snes = nullptr;

  void SetUp() override {
    // Module state is global and outlives a test, so whatever table an earlier test left loaded is
    // dropped before the machine exists.
    snes_text_xlate_shutdown_c();
    memset(g_ram, 0, sizeof(g_ram));
    ASSERT_TRUE(rtl_machine_create(nullptr, 0, nullptr, kRtlMachineNoCartridge));
    snes = g_snes;
    std::vector<u8> rom(0x8000, 0);
    // These two places hold the native bytes that the ROM entries of kTable look for, 48 49 and 01
    // 02.
    memcpy(&rom[0x100], "HI", 2);
    rom[0x200] = 1;
    rom[0x201] = 2;
    cart_load(snes->cart, kCartLoRom, rom.data(), (int)rom.size(), 0);
  }
  // The module goes first, while the ROM and video memory it works on still exist.
  void TearDown() override {
    snes_text_xlate_shutdown_c();
    rtl_machine_destroy();
  }
  std::string rom(u32 at, size_t n) { return std::string((const char*)snes->cart->rom + at, n); }
  std::string wram(u32 at, size_t n) { return std::string((const char*)g_ram + at, n); }
  // VRAM is stored as 16-bit words but table addresses count bytes: an even address is the low
  // half and an odd one the high half, so 0x235 is the high byte of word 0x11A.
  u8 vram_byte(u32 at) { return (at & 1) ? (u8)(g_ppu->vram[at >> 1] >> 8) : (u8)g_ppu->vram[at >> 1]; }
  std::string vram(u32 at, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) s += (char)vram_byte(at + (u32)i);
    return s;
  }
};

// Besides entries that apply, the table holds some that must not: replacements of one and three
// bytes for a two-byte source, a ROM address far out of range and a guard address past VRAM. In
// German "HI" becomes "JA"; in French it becomes 4F A0, the second byte coming from the glyph
// entry.
const char kTable[] =
    "default_lang = \"en\"\n"
    "fr_fallback = \"en\"\n"
    "[[glyph]]\nchar = \"\xC3\xA9\"\nhex = \"A0\"\n"
    "[[rom_patch]]\naddr = 0x100\nsrc_hex = \"48 49\"\nde_hex = \"4A 41\"\nfr = \"O\xC3\xA9\"\n"
    "[[rom_patch]]\naddr = 0x200\nsrc_hex = \"01 02\"\nde_hex = \"03\"\nfr_hex = \"03 04 05\"\n"
    "[[rom_patch]]\naddr = 0xFFFFFFFF\nsrc_hex = \"01 02\"\nde_hex = \"03 04\"\n"
    "[[ram_patch]]\naddr = 0x7E0010\nsrc_hex = \"01 02 03\"\nde_hex = \"0A 0B 0C\"\n"
    "[[vram_patch]]\naddr = 0x235\nsrc_hex = \"11 22\"\nde_hex = \"33 44\"\n"
    "[[vram_patch]]\naddr = 0x400\nsrc_hex = \"55\"\nde_hex = \"66\"\nguard_address = 0x500\nguard_hex = \"77\"\n"
    "[[vram_patch]]\naddr = 0x600\nsrc_hex = \"55\"\nde_hex = \"66\"\nguard_address = 0xFFFFFFFF\nguard_hex = \"77\"\n";

TEST_F(XlateMachine, LanguageSwitchingOverRomWramAndVram) {
  memcpy(&g_ram[0x10], "\x01\x02\x03", 3);
  g_ppu->vram[0x11A] = 0x1100;  // byte 0x235 is the high byte of word 0x11A
  g_ppu->vram[0x11B] = 0x0022;  // byte 0x236 is the low byte of word 0x11B
  g_ppu->vram[0x200] = 0x0099;  // unknown bytes, but the guard at 0x500 matches
  // Word 0x280 is byte 0x500, where the guard expects 77.
  g_ppu->vram[0x280] = 0x0077;
  g_ppu->vram[0x300] = 0x0055;  // its guard lies past VRAM
  std::string path = write_table("xlate_machine.toml", kTable);
  // Emptied first, so the hook found after the load can only have been set by it.
  g_runtime_hooks = RuntimeHooks{};
  ASSERT_EQ(snes_text_xlate_init_c(path.c_str(), "de"), 1) << snes_text_xlate_last_error_c();
  EXPECT_EQ(g_runtime_hooks.text_xlate_on_vram_write, &snes_text_xlate_on_vram_write_c);  // registered by the load

  enum Action { kFrame, kSetLanguage, kVramWrite };
  // One action and the full state expected after it. The counters are running totals since the
  // load, so an unchanged number means that the step wrote nothing.
  struct Step {
    Action action;
    const char* language;
    const char* rom100;
    const char* wram10;
    const char* vram235;
    u64 rom_applies, ram_applies, vram_applies;
  };
  const Step steps[] = {
      {kFrame, nullptr, "JA", "\x0A\x0B\x0C", "\x33\x44", 1, 1, 2},
      {kFrame, nullptr, "JA", "\x0A\x0B\x0C", "\x33\x44", 1, 1, 2},  // nothing left to do
      {kSetLanguage, "fr", "JA", "\x0A\x0B\x0C", "\x33\x44", 1, 1, 2},
      {kFrame, nullptr, "O\xA0", "\x0A\x0B\x0C", "\x33\x44", 2, 1, 2},  // fr has no WRAM or VRAM text
      {kSetLanguage, "off", "O\xA0", "\x0A\x0B\x0C", "\x33\x44", 2, 1, 2},
      {kFrame, nullptr, "HI", "\x0A\x0B\x0C", "\x33\x44", 3, 1, 2},  // only ROM is restored
      {kSetLanguage, "de", "HI", "\x0A\x0B\x0C", "\x33\x44", 3, 1, 2},
      {kFrame, nullptr, "JA", "\x0A\x0B\x0C", "\x33\x44", 4, 1, 2},
  };
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
    const Step& st = steps[i];
    // The rows with kSetLanguage repeat the bytes of the row before: a new language shows only at
    // the next frame. Going from "JA" to 4F A0 also needs the module to recognise its own earlier
    // replacement, since the native "HI" is gone by then.
    if (st.action == kFrame) snes_text_xlate_on_frame_c();
    if (st.action == kSetLanguage) snes_text_xlate_set_language_c(st.language);
    SCOPED_TRACE(i);
    EXPECT_EQ(rom(0x100, 2), st.rom100);
    EXPECT_EQ(wram(0x10, 3), st.wram10);
    EXPECT_EQ(vram(0x235, 2), st.vram235);
    EXPECT_EQ(state().rom_applies, st.rom_applies);
    EXPECT_EQ(state().ram_applies, st.ram_applies);
    EXPECT_EQ(state().vram_applies, st.vram_applies);
  }
  EXPECT_EQ(vram_byte(0x234), 0u);    // the low half of word 0x11A is untouched
  EXPECT_EQ(vram_byte(0x400), 0x66);  // written on the guard alone
  EXPECT_EQ(vram_byte(0x600), 0x55);  // guard out of range
  EXPECT_EQ(rom(0x200, 2), "\x01\x02");  // replacements of the wrong length never apply

  // The game rewrites WRAM and VRAM with native text: WRAM is patched at the
  // next frame, VRAM only once a data-port write marked it.
  memcpy(&g_ram[0x10], "\x01\x02\x03", 3);
  // Stored directly, without the write hook, so the next frame has no sign that VRAM changed and
  // leaves the native bytes.
  g_ppu->vram[0x11A] = 0x1100;
  g_ppu->vram[0x11B] = 0x0022;
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(wram(0x10, 3), "\x0A\x0B\x0C");
  EXPECT_EQ(vram(0x235, 2), "\x11\x22");
  snes_text_xlate_on_vram_write_hook(0x11A);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(vram(0x235, 2), "\x33\x44");
  EXPECT_EQ(state().ram_applies, 2u);
  // Rises by one only. The guarded entry is looked at again too, but its byte already is 66 and
  // does not count twice.
  EXPECT_EQ(state().vram_applies, 3u);

  // Bytes the game wrote itself are neither native nor known: left alone.
  memcpy(&g_ram[0x10], "\x05\x05\x05", 3);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(wram(0x10, 3), "\x05\x05\x05");
  // The hook table is global and the fixture does not clear it, so later tests would inherit the
  // registration.
  g_runtime_hooks = RuntimeHooks{};
}

// WRAM is 128 KB and can be named by its bus address, from 0x7E0000, or by a plain offset below
// 0x20000. The whole two-byte pattern must fit: 0x01FFFE uses the last two bytes, while 0x01FFFF
// would need one more.
TEST_F(XlateMachine, WramAddressMapping) {
  struct Case {
    u32 address;
    int offset;  // -1: out of range
  };
  const Case cases[] = {
      {0x7E0010, 0x10},    {0x7E1234, 0x1234}, {0x7F0010, 0x10010}, {0x7FFFFE, 0x1FFFE},
      {0x000020, 0x20},    {0x01FFFE, 0x1FFFE}, {0x01FFFF, -1},     {0x7FFFFF, -1},
      {0x020000, -1},      {0x7D0010, -1},      {0x800010, -1},     {0xFFFFFFFF, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    // The filler differs from the pattern, so the native bytes exist only at the expected offset
    // and a wrong mapping finds nothing to replace.
    memset(g_ram, 0xEE, sizeof(g_ram));
    if (c.offset >= 0) memcpy(&g_ram[c.offset], "\x01\x02", 2);
    char table[160];
    snprintf(table, sizeof(table), "[[ram_patch]]\naddr = %u\nsrc_hex = \"01 02\"\nde_hex = \"0A 0B\"\n", c.address);
    std::string path = write_table("xlate_wram.toml", table);
    // Loading again replaces the table of the case before and restarts the counters, which is why
    // each case expects 1 or 0 and not a sum.
    ASSERT_EQ(snes_text_xlate_init_c(path.c_str(), "de"), 1);
    snes_text_xlate_on_frame_c();
    if (c.offset >= 0) {
      EXPECT_EQ(wram((u32)c.offset, 2), "\x0A\x0B");
      EXPECT_EQ(state().ram_applies, 1u);
    } else {
      EXPECT_EQ(state().ram_applies, 0u);
    }
  }
}

TEST_F(XlateMachine, NothingHappensWithoutATableOrMachine) {
  // No table is loaded yet; the hook, the frame call and the installation must all leave the
  // machine and the flags alone.
  snes_text_xlate_install_hooks();
  snes_text_xlate_on_vram_write_hook(3);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(rom(0x100, 2), "HI");
  EXPECT_TRUE(state().vram_dirty);  // untouched initial value
  // Four bytes are exactly enough for "off" and its terminator.
  char id[4] = "xyz";
  snes_text_xlate_identity_c(id, sizeof(id));
  EXPECT_STREQ(id, "off");
  g_runtime_hooks = RuntimeHooks{};

  // With a table but no machine, the dirty flags still clear.
  std::string path = write_table("xlate_nomachine.toml", kTable);
  ASSERT_EQ(snes_text_xlate_init_c(path.c_str(), "de"), 1);
  // Hides the machine without destroying it. The checks up to the restore are EXPECTs, which do
  // not leave the test, so TearDown gets the real pointers back.
  Snes* saved = g_snes;
  g_snes = nullptr;
  g_ppu = nullptr;
  snes_text_xlate_on_frame_c();
  // The flags are cleared although nothing could be written, so the pending work is dropped and
  // not kept for a later machine.
  EXPECT_FALSE(state().rom_dirty);
  EXPECT_FALSE(state().vram_dirty);
  EXPECT_EQ(state().rom_applies + state().ram_applies + state().vram_applies, 0u);
  snes_text_xlate_on_vram_write_c(0);
  EXPECT_TRUE(state().vram_dirty);
  g_snes = saved;
  g_ppu = saved->ppu;
}

TEST_F(XlateMachine, LanguageChainsAndEncoding) {
  std::string path = write_table("xlate_chain.toml",
                                 "default_lang = \"en\"\n"
                                 "de_fallback = \"fr\"\nfr_fallback = \"de\"\n"
                                 "it_fallback = \"off\"\n"
                                 "a_fallback = \"b\"\nb_fallback = \"c\"\nc_fallback = \"d\"\nd_fallback = \"e\"\n"
                                 "e_fallback = \"f\"\nf_fallback = \"g\"\ng_fallback = \"h\"\nh_fallback = \"i\"\n"
                                 "[[glyph]]\nchar = \"\xC3\xA9\"\nhex = \"A0\"\n"
                                 "[[glyph]]\nchar = \"\xC3\xA9\"\nhex = \"B0\"\n"
                                 "[[glyph]]\nchar = \"A\"\nhex = \"C1 C2\"\n");
  ASSERT_EQ(snes_text_xlate_init_c(path.c_str(), "de"), 1);
  using Chain = std::vector<std::string>;
  // de and fr name each other as fallback; the chain stops before a language would appear twice.
  EXPECT_EQ(language_chain("de"), (Chain{"de", "fr"}));
  // A fallback of "off" ends the chain and is not itself a member.
  EXPECT_EQ(language_chain("it"), (Chain{"it"}));
  // An empty language stands for the default one, while "off" gives an empty chain.
  EXPECT_EQ(language_chain(""), (Chain{"en"}));
  EXPECT_EQ(language_chain("off"), Chain{});
  // The table links nine languages from a to i, but a chain holds at most eight, so i is left out.
  EXPECT_EQ(language_chain("a"), (Chain{"a", "b", "c", "d", "e", "f", "g", "h"}));

  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
    const char* error;
  };
  // ASCII without a glyph passes through as its own byte, but a glyph entry takes priority: "A"
  // becomes C1 C2. Other characters need an entry, and the error quotes the whole UTF-8 sequence,
  // three bytes for the last case.
  const Case cases[] = {
      {"", true, "", ""},
      {"xA\xC3\xA9", true, "x\xC1\xC2\xA0", ""},  // first of two glyphs wins
      {"\xC3", false, "", "missing glyph mapping for '\xC3'"},  // cut sequence: one non-ASCII byte
      {"ok\xE2\x82\xAC!", false, "", "missing glyph mapping for '\xE2\x82\xAC'"},
  };
  for (const Case& c : cases) {
    // The junk has to be gone after a success, even for empty text, so encoding must replace the
    // output and not append to it.
    std::string out = "junk", error;
    bool ok = encode_text(c.text, out, error);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok) {
      EXPECT_EQ(out, c.bytes);
    }
    EXPECT_EQ(error, c.error);
  }
}

// A small JSON checker: objects, strings, numbers and literals, nothing else.
struct JsonCheck {
  // Read position. Each successful method leaves it just behind what it accepted; after a failure
  // it means nothing, and the callers stop at once.
  const char* p;
  bool value() {
    if (*p == '{') return object();
    if (*p == '"') return string();
    // strncmp stops at the terminator, so a text that ends early is not read past its end.
    if (!strncmp(p, "true", 4) || !strncmp(p, "null", 4)) return p += 4, true;
    if (!strncmp(p, "false", 5)) return p += 5, true;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') p++;
    return true;
  }
  bool string() {
    for (p++; *p != '"'; p++) {
      // Refuses raw control characters, which JSON wants escaped. The terminating zero is below
      // 0x20 too, so an unclosed string ends here.
      if ((u8)*p < 0x20) return false;
      if (*p != '\\') continue;
      p++;
      if (*p == 'u') {
        for (int i = 1; i <= 4; i++)
          if (!isxdigit((u8)p[i])) return false;
        // Stops on the last hex digit, because the loop's own step moves past it.
        p += 4;
      } else if (!strchr("\"\\/bfnrt", *p) || !*p) {
        // The separate test for zero is needed because strchr also finds the terminator of its
        // list, so a text ending in a backslash would otherwise pass.
        return false;
      }
    }
    p++;
    return true;
  }
  bool object() {
    p++;
    if (*p == '}') return p++, true;
    for (;;) {
      if (*p != '"' || !string() || *p++ != ':' || !value()) return false;
      if (*p == '}') return p++, true;
      // After a comma the loop demands another key, so a trailing comma is refused.
      if (*p++ != ',') return false;
    }
  }
  static bool valid(const char* text) {
    JsonCheck c{text};
    // Text left over behind the first value makes the whole invalid.
    return c.value() && *c.p == '\0';
  }
};

TEST_F(XlateMachine, StatisticsJson) {
  char out[512];
  EXPECT_EQ(snes_text_xlate_debug_json_c(nullptr, nullptr, 10), 0);
  EXPECT_EQ(snes_text_xlate_debug_json_c(nullptr, out, 0), 0);

  std::string path = write_table("xlate\x01stats\t\".toml", kTable);
  ASSERT_EQ(snes_text_xlate_init_c(path.c_str(), "fr"), 1);
  snes_text_xlate_on_frame_c();
  int n = snes_text_xlate_debug_json_c("stats", out, sizeof(out));
  std::string table = ::testing::TempDir() + std::to_string(getpid()) + "_";
  std::string escaped;
  // The temporary directory varies by system, so its backslashes and quotes are escaped here
  // before it joins the expected text.
  for (char c : table) escaped += (c == '\\' || c == '"') ? std::string("\\") + c : std::string(1, c);
  // The patch counts include entries that can never apply: three ROM entries are loaded but one is
  // applied. For fr the effective language is en, the end of its fallback chain.
  std::string expected = "{\"ok\":true,\"language\":\"fr\",\"effective_language\":\"en\",\"table\":\"" + escaped +
                         "xlate\\u0001stats\\t\\\".toml\",\"rom_patches\":3,\"ram_patches\":1,\"vram_patches\":3,"
                         "\"glyphs\":1,\"language_fallbacks\":1,\"rom_applies\":1,\"ram_applies\":0,"
                         "\"vram_applies\":0}";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(n, (int)expected.size());
  EXPECT_TRUE(JsonCheck::valid(out)) << out;

  // Cut to the buffer, still reporting the full length.
  char small[10];
  EXPECT_EQ(snes_text_xlate_debug_json_c(nullptr, small, sizeof(small)), (int)expected.size());
  // Nine characters and the terminator fill the ten bytes; the return value still tells how large
  // a buffer the whole text needs.
  EXPECT_STREQ(small, "{\"ok\":tru");

  struct Case {
    const char* language;
    const char* language_json;
    const char* effective;
  };
  const Case cases[] = {
      {"off", "off", "off"},
      {"d\x1f\\e", "d\\u001f\\\\e", "d\\u001f\\\\e"},
      {"fr", "fr", "en"},
  };
  for (const Case& c : cases) {
    // Any string is taken as a language, even one without text in the table, so its characters
    // have to be escaped as well.
    snes_text_xlate_set_language_c(c.language);
    snes_text_xlate_debug_json_c(nullptr, out, sizeof(out));
    EXPECT_TRUE(JsonCheck::valid(out)) << out;
    std::string head = std::string("{\"ok\":true,\"language\":\"") + c.language_json +
                       "\",\"effective_language\":\"" + c.effective + "\",";
    // Only the start is compared, as the rest holds the table path and counters already checked
    // above.
    EXPECT_EQ(std::string(out).substr(0, head.size()), head);
  }

  // A null command and "stats" both give the statistics; another word gives an error object, with
  // its length returned in the same way.
  n = snes_text_xlate_debug_json_c("reload", out, sizeof(out));
  EXPECT_STREQ(out, "{\"ok\":false,\"error\":\"unsupported xlate command\"}");
  EXPECT_EQ(n, (int)strlen(out));
}

TEST_F(XlateMachine, IdentityAndShutdown) {
  snes_text_xlate_set_language_c("it");  // replaced by the load's own argument
  std::string path = write_table("xlate_identity.toml", kTable);
  ASSERT_EQ(snes_text_xlate_init_c(path.c_str(), "de"), 1);
  struct Case {
    int size;
    const char* expected;
  };
  // The size includes the terminator: 3 holds "de", 2 cuts it to "d" and 1 leaves room for the
  // terminator alone.
  const Case cases[] = {{3, "de"}, {2, "d"}, {1, ""}, {64, "de"}};
  for (const Case& c : cases) {
    char out[64];
    // Filled with a letter so that a missing terminator would show up as extra text.
    memset(out, 'x', sizeof(out));
    snes_text_xlate_identity_c(out, c.size);
    EXPECT_STREQ(out, c.expected) << c.size;
  }
  char untouched[2] = {'x', 'y'};
  // With a size of 0 there is no room even for a terminator, so nothing may be written, and a null
  // buffer must be tolerated.
  snes_text_xlate_identity_c(untouched, 0);
  snes_text_xlate_identity_c(nullptr, 5);
  EXPECT_EQ(untouched[0], 'x');

  snes_text_xlate_on_frame_c();
  // Makes sure there is a non-zero counter for the shutdown to reset.
  EXPECT_GT(state().rom_applies, 0u);
  snes_text_xlate_shutdown_c();
  const State& s = state();
  EXPECT_FALSE(s.loaded);
  EXPECT_EQ(s.language, "off");
  EXPECT_EQ(s.default_lang, "en");
  EXPECT_EQ(s.table, "");
  EXPECT_EQ(s.rom_applies, 0u);
  EXPECT_TRUE(s.rom_patches.empty());
  // Both flags return to set, so the first frame after another load examines ROM and VRAM in full.
  EXPECT_TRUE(s.rom_dirty && s.vram_dirty);
}

}  // namespace
