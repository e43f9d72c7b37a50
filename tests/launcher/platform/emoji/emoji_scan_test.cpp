/*
 * Checks how emoji are found in UTF-8 text, layer by layer: decoding one code point, measuring one
 * emoji element, and scanning for the next whole sequence joined by U+200D. Tables pair byte
 * strings with exact lengths and offsets, including malformed and cut-off input. Most inputs are
 * copied into heap blocks of exactly their size, so a memory sanitizer can catch a read beyond the
 * end. A last table pins down which code points are emoji by themselves and which need a selector.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/platform/emoji/emoji_scan.h"

namespace {

const std::string kFe0f = "\xEF\xB8\x8F";
const std::string kKeycap = "\xE2\x83\xA3";
const std::string kZwj = "\xE2\x80\x8D";
// Regional indicators take four bytes and differ only in the last, so J is A6 + 9 = AF.
const std::string kRiA = "\xF0\x9F\x87\xA6";  // regional indicator A
const std::string kRiJ = "\xF0\x9F\x87\xAF";
const std::string kRiP = "\xF0\x9F\x87\xB5";
const std::string kHeart = "\xE2\x9D\xA4";          // text by default
const std::string kThumbsUp = "\xF0\x9F\x91\x8D";
const std::string kToneMedium = "\xF0\x9F\x8F\xBD";
const std::string kBlackFlag = "\xF0\x9F\x8F\xB4";
const std::string kTagsGbeng = "\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7";
const std::string kTagEnd = "\xF3\xA0\x81\xBF";
const std::string kMan = "\xF0\x9F\x91\xA8", kWoman = "\xF0\x9F\x91\xA9", kGirl = "\xF0\x9F\x91\xA7";
const std::string kWatch = "\xE2\x8C\x9A";           // emoji by default, three bytes
const std::string kCopyright = "\xC2\xA9";

// The bytes on the heap with nothing after them, so a read past the end is
// caught by the sanitizer build.
std::unique_ptr<unsigned char[]> exact_copy(const std::string& s) {
  auto p = std::make_unique<unsigned char[]>(s.size() ? s.size() : 1);
  std::memcpy(p.get(), s.data(), s.size());
  return p;
}

// A malformed sequence consumes one byte, however many good bytes it began with, so the bytes
// after it get their own chance to decode. A valid one combines its payload bits: E2 8C 9A gives
// 0x2000 + 0x300 + 0x1A = 0x231A.
TEST(EmojiScan, Utf8DecodeTakesWellFormedSequencesAndReplacesTheRest) {
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\xC2A" would be one escape, not a byte and a letter.
  struct Case {
    std::string bytes;
    size_t length;
    uint32_t cp;
  } cases[] = {
      {"A", 1, 'A'},
      {kCopyright, 2, 0xA9},
      {kWatch, 3, 0x231A},
      {kThumbsUp, 4, 0x1F44D},
      {"\x80", 1, 0xFFFD},                // stray continuation
      {"\xC2" "A", 1, 0xFFFD},            // missing continuation
      {"\xE2\x8C", 1, 0xFFFD},            // cut three-byte sequence
      {"\xF0\x9F\x91", 1, 0xFFFD},        // cut four-byte sequence
      {"\xF0\x9F" "AA", 1, 0xFFFD},       // continuation missing mid-way
      {"\xF8\x88\x80\x80\x80", 1, 0xFFFD},
      {"\xFF", 1, 0xFFFD},
  };
  for (const Case& c : cases) {
    auto bytes = exact_copy(c.bytes);
    // Starts at 1, a value no case expects, so a decoder that leaves the output unwritten fails.
    uint32_t cp = 1;
    EXPECT_EQ(utf8_decode(bytes.get(), c.bytes.size(), &cp), c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.bytes);
  }
  uint32_t cp = 1;
  // Empty input is the one case with length 0. A loop that advances by the returned length has to
  // stop there.
  EXPECT_EQ(utf8_decode(nullptr, 0, &cp), 0u);
  EXPECT_EQ(cp, 0u);
}

// Lengths are in bytes, and 0 means that no emoji starts here. A longer form that is not completed
// falls back to its start when that is an emoji: an unclosed tag run leaves the 4-byte flag. A
// digit has nothing to fall back to and gives 0. A text-default character needs its selector
// before a tone counts: 3 + 3 + 4 = 10.
TEST(EmojiScan, ElementLengths) {
  struct Case {
    const char* name;
    std::string bytes;
    size_t length;
  } cases[] = {
      {"keycap", "1" + kKeycap, 4},
      {"keycap with selector", "1" + kFe0f + kKeycap, 7},
      {"hash keycap", "#" + kKeycap, 4},
      {"star keycap", "*" + kFe0f + kKeycap, 7},
      {"digit alone", "1", 0},
      {"digit and selector only", "1" + kFe0f, 0},
      {"letter with keycap mark", "a" + kKeycap, 0},
      {"flag pair", kRiJ + kRiP, 8},
      {"three indicators take a pair", kRiJ + kRiP + kRiA, 8},
      {"lone indicator", kRiA + "x", 4},
      {"text-default alone", kHeart, 0},
      {"text-default with selector", kHeart + kFe0f, 6},
      {"text-default with selector and tone", kHeart + kFe0f + kToneMedium, 10},
      {"text-default before a tone without selector", kHeart + kToneMedium, 0},
      {"emoji with tone", kThumbsUp + kToneMedium, 8},
      {"emoji with selector and tone", kThumbsUp + kFe0f + kToneMedium, 11},
      {"tone alone", kToneMedium, 4},
      {"tone does not take a second tone", kToneMedium + kToneMedium, 4},
      {"three-byte emoji", kWatch + "x", 3},
      {"tag flag", kBlackFlag + kTagsGbeng + kTagEnd, 4 + 20 + 4},
      {"unclosed tag run", kBlackFlag + kTagsGbeng, 4},
      {"closing tag alone", kBlackFlag + kTagEnd, 4},
      {"plain letter", "A", 0},
      {"replacement character", "\x80", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    auto bytes = exact_copy(c.bytes);
    EXPECT_EQ(scan_element(bytes.get(), c.bytes.size()), c.length) << c.name;
  }
}

// Offsets count from the beginning of the text, not from start. A joiner belongs to the result
// only when another element follows it, so man, joiner, "a" gives 4 bytes and not 7. Starting at
// byte 1 of the thumbs-up, the scan passes three stray continuation bytes and the "a", then finds
// the watch at 5.
TEST(EmojiScan, FindsSequencesAndJoinerChains) {
  const std::string family = kMan + kZwj + kWoman + kZwj + kGirl;
  struct Case {
    const char* name;
    std::string text;
    size_t start;
    int found;
    size_t offset, length;
  } cases[] = {
      {"family", "hi " + family + "!", 0, 1, 3, family.size()},
      {"trailing joiner left out", family + kZwj, 0, 1, 0, family.size()},
      {"joiner before plain text left out", kMan + kZwj + "a", 0, 1, 0, 4},
      {"joiner chain with tones", kMan + kToneMedium + kZwj + kHeart + kFe0f, 0, 1, 0, 4 + 4 + 3 + 6},
      {"digit alone is skipped", "1 " + kWatch, 0, 1, 2, 3},
      {"start past a first emoji", kWatch + "ab" + kThumbsUp, 3, 1, 5, 4},
      {"start inside an emoji resynchronises", kThumbsUp + "a" + kWatch, 1, 1, 5, 3},
      {"second pair after the first", kRiJ + kRiP + kRiA, 8, 1, 8, 4},
      {"stray byte is never emoji", "\x80\x80" + kWatch, 0, 1, 2, 3},
      {"plain text", "hello", 0, 0, 0, 0},
      {"start at the end", kWatch, 3, 0, 0, 0},
      {"start past the end", kWatch, 9, 0, 0, 0},
      {"text-default without selector", kHeart + " " + kCopyright, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // 77 matches no expected result, so the checks below can tell that an unsuccessful scan leaves
    // both outputs alone.
    size_t offset = 77, length = 77;
    ASSERT_EQ(recomp_emoji_scan(c.text.data(), c.text.size(), c.start, &offset, &length), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(offset, c.offset) << c.name;
      EXPECT_EQ(length, c.length) << c.name;
    } else {
      EXPECT_EQ(offset, 77u) << c.name;
      EXPECT_EQ(length, 77u) << c.name;
    }
  }
  size_t offset = 0, length = 0;
  EXPECT_EQ(recomp_emoji_scan(nullptr, 4, 0, &offset, &length), 0);
  EXPECT_EQ(recomp_emoji_scan(kWatch.data(), kWatch.size(), 0, nullptr, &length), 0);
  EXPECT_EQ(recomp_emoji_scan(kWatch.data(), kWatch.size(), 0, &offset, nullptr), 0);
}

// Every cut of every sequence, scanned from every start: results stay inside
// the bytes given (the sanitizer build catches any read past them).
TEST(EmojiScan, CutTextNeverReachesPastItsEnd) {
  // The last text strings three truncated sequences together, so each lead byte is followed by too
  // few continuations.
  const std::string texts[] = {
      kMan + kToneMedium + kZwj + kWoman + kZwj + kGirl + kZwj,
      "1" + kFe0f + kKeycap,
      kBlackFlag + kTagsGbeng + kTagEnd,
      kRiJ + kRiP + kRiA,
      kHeart + kFe0f + kToneMedium,
      "\xF0\x9F\xF0\x9F\x98\xE2\x80",
  };
  for (const std::string& full : texts) {
    // Both loops include their upper bound, which covers empty text and a start right at the end.
    // The first text has 25 bytes, so it alone gives 1 + 2 + ... + 26 = 351 scans.
    for (size_t cut = 0; cut <= full.size(); ++cut) {
      auto bytes = exact_copy(full.substr(0, cut));
      const char* text = reinterpret_cast<const char*>(bytes.get());
      for (size_t start = 0; start <= cut; ++start) {
        size_t offset = 0, length = 0;
        // Finding nothing is a valid outcome for many cuts, so only bounds are checked, not
        // whether an emoji was found.
        if (recomp_emoji_scan(text, cut, start, &offset, &length)) {
          EXPECT_GE(offset, start);
          EXPECT_GT(length, 0u);
          EXPECT_LE(offset + length, cut);
        }
        // The start may fall inside a character, and the remaining length may be zero. In both
        // cases the element must fit in what is left.
        EXPECT_LE(scan_element(bytes.get() + start, cut - start), cut - start);
      }
    }
  }
}

// Several rows sit on the edge of a range, such as 0x1F64F inside and 0x1F650 outside. A regional
// indicator, 0x1F1E6, is in neither set, although the length table above accepts a lone one, so
// the element scan has to recognise it separately.
TEST(EmojiScan, DefaultPresentationSets) {
  struct Case {
    uint32_t cp;
    bool emoji, text;
  } cases[] = {
      {0x231A, true, false},  {0x231C, false, false}, {0x1F300, true, false}, {0x1F3FB, true, false},
      {0x1F64F, true, false}, {0x1F650, false, false}, {0x1FAFF, true, false}, {0x2764, false, true},
      {0x00A9, false, true},  {0x3299, false, true},   {0x1F237, false, true}, {0x26CE, true, true},
      {0x0041, false, false}, {0x1F1E6, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_emoji_default(c.cp), c.emoji) << std::hex << c.cp;
    EXPECT_EQ(is_emoji_text_default(c.cp), c.text) << std::hex << c.cp;
  }
  // U+26CE is in both sets; as an element it stands alone, as emoji by default.
  const std::string ophiuchus = "\xE2\x9B\x8E";
  // No selector follows, so testing the text-default set first would give 0. The 3 bytes show that
  // the emoji set takes precedence.
  EXPECT_EQ(scan_element(reinterpret_cast<const unsigned char*>(ophiuchus.data()), ophiuchus.size()), 3u);
}

}  // namespace
