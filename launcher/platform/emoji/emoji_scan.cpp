/*
 * Finds emoji sequences in UTF-8 text and reports each as a byte offset and length.
 * recomp_emoji_scan walks the text, skips what cannot start an emoji, and asks scan_element to
 * measure one element at each candidate; elements linked by joiners are then merged into one
 * sequence. scan_element decodes the first code point, picks a grammar by its class, and consumes
 * optional followers through take_if. A length of 0 means "no match" throughout, so optional parts
 * can simply be added to the position. No state is kept between calls.
 */
#include "launcher/platform/emoji/emoji_scan.h"

#include <algorithm>
#include <iterator>

namespace {

struct CpRange {
  uint32_t lo, hi;
};

// Both tables are sorted and disjoint, for a binary search.
constexpr CpRange kEmojiDefault[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

constexpr CpRange kTextDefault[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA}, {0x2328, 0x2328}, {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA}, {0x24C2, 0x24C2}, {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC}, {0x2600, 0x2604}, {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D}, {0x2620, 0x2620}, {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F}, {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663}, {0x2665, 0x2666}, {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2697}, {0x2699, 0x2699}, {0x269B, 0x269C},
    {0x26A0, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CF}, {0x26D1, 0x26D1}, {0x26D3, 0x26D3},
    {0x26E9, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9}, {0x2702, 0x2704}, {0x2708, 0x2709},
    {0x270C, 0x270D},   {0x270F, 0x270F},   {0x2712, 0x2712}, {0x2714, 0x2714}, {0x2716, 0x2716},
    {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2733, 0x2734}, {0x2744, 0x2744}, {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935}, {0x2B05, 0x2B07}, {0x3030, 0x3030},
    {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299}, {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

template <size_t N>
bool in_ranges(const CpRange (&table)[N], uint32_t cp) {
  // Finds the first range ending at or after cp, which is the sole candidate. For U+23ED in
  // kEmojiDefault that is the range at U+23F0, which starts too late, so the answer is false.
  const CpRange* it =
      std::lower_bound(std::begin(table), std::end(table), cp, [](const CpRange& r, uint32_t v) { return r.hi < v; });
  return it != std::end(table) && it->lo <= cp;
}

constexpr uint32_t kVariationSelector = 0xFE0F;
constexpr uint32_t kKeycap = 0x20E3;
constexpr uint32_t kTagEnd = 0xE007F;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
bool is_skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool is_regional_indicator(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool is_keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }
bool is_tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }

// Length of the code point at `pos` when it satisfies `pred`, else 0.
template <class Pred>
size_t take_if(const unsigned char* bytes, size_t length, size_t pos, Pred pred) {
  if (pos >= length) return 0;
  uint32_t cp;
  size_t n = utf8_decode(bytes + pos, length - pos, &cp);
  return pred(cp) ? n : 0;
}

// A tag run closed by U+E007F; 0 when unclosed or absent.
size_t take_tag_sequence(const unsigned char* bytes, size_t length, size_t pos) {
  size_t p = pos;
  size_t tags = 0;
  // The tag range stops at U+E007E, so this loop cannot swallow the terminator that the check
  // below needs. Five tags plus the terminator measure 24 bytes.
  while (size_t n = take_if(bytes, length, p, is_tag)) {
    p += n;
    ++tags;
  }
  if (tags == 0) return 0;
  size_t end = take_if(bytes, length, p, [](uint32_t cp) { return cp == kTagEnd; });
  return end ? p + end - pos : 0;
}

}  // namespace

bool is_emoji_default(uint32_t cp) { return in_ranges(kEmojiDefault, cp); }
bool is_emoji_text_default(uint32_t cp) { return in_ranges(kTextDefault, cp); }

// Returns the bytes consumed, 0 only for empty input. A bad lead byte, a truncated sequence or a
// missing continuation byte yields U+FFFD and consumes one byte, so the caller picks up again at
// the very next byte. F0 9F 98 80 decodes to U+1F600, 4 bytes.
size_t utf8_decode(const unsigned char* bytes, size_t length, uint32_t* out_cp) {
  if (length == 0) {
    *out_cp = 0;
    return 0;
  }
  unsigned char b0 = bytes[0];
  if (b0 < 0x80) {
    *out_cp = b0;
    return 1;
  }
  size_t need;
  uint32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    need = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 4;
    cp = b0 & 0x07;
  } else {
    *out_cp = 0xFFFD;
    return 1;
  }
  // Must precede the loop, which reads bytes up to need - 1.
  if (length < need) {
    *out_cp = 0xFFFD;
    return 1;
  }
  for (size_t i = 1; i < need; ++i) {
    if (!is_continuation(bytes[i])) {
      *out_cp = 0xFFFD;
      return 1;
    }
    cp = (cp << 6) | (bytes[i] & 0x3F);
  }
  *out_cp = cp;
  return need;
}

size_t scan_element(const unsigned char* bytes, size_t length) {
  uint32_t c;
  size_t pos = utf8_decode(bytes, length, &c);
  if (pos == 0) return 0;
  auto is_selector = [](uint32_t cp) { return cp == kVariationSelector; };

  if (is_keycap_base(c)) {
    // The selector is optional, but the keycap mark is not: a bare digit is ordinary text and
    // returns 0. '1', U+FE0F, U+20E3 measures 1 + 3 + 3 = 7 bytes.
    pos += take_if(bytes, length, pos, is_selector);
    size_t cap = take_if(bytes, length, pos, [](uint32_t cp) { return cp == kKeycap; });
    return cap ? pos + cap : 0;
  }
  if (c < 0xA9) return 0;  // below both sets: plain text is rejected at once
  // Indicators pair from the left, so three in a row give one pair and one single. A pair is the 8
  // bytes that recomp_emoji_flags_code expects; a lone indicator still counts as an element.
  if (is_regional_indicator(c)) return pos + take_if(bytes, length, pos, is_regional_indicator);
  // Tested before the text table because some code points, such as U+26CE, lie in both; this order
  // lets them match without a selector.
  if (is_emoji_default(c)) {
    pos += take_if(bytes, length, pos, is_selector);
    // Skin tones are themselves inside kEmojiDefault. A tone standing as the base takes no second
    // tone, so two in a row stay separate elements.
    if (!is_skin_tone(c)) pos += take_if(bytes, length, pos, is_skin_tone);
    return pos + take_tag_sequence(bytes, length, pos);
  }
  if (is_emoji_text_default(c)) {
    // These symbols count as emoji only when U+FE0F follows: U+2764 alone returns 0, with the
    // selector it measures 6 bytes.
    size_t sel = take_if(bytes, length, pos, is_selector);
    if (!sel) return 0;
    pos += sel;
    return pos + take_if(bytes, length, pos, is_skin_tone);
  }
  return 0;
}

// Reports the first sequence at or after start; the offset counts from text, not from start. To
// continue, a caller passes offset plus length as the next start. On 0 the outputs are left
// unwritten.
int recomp_emoji_scan(const char* text, size_t length, size_t start, size_t* out_offset, size_t* out_length) {
  if (!text || !out_offset || !out_length) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t pos = start; pos < length;) {
    unsigned char b = bytes[pos];
    // Digits, '#' and '*' must go on to scan_element, since they may begin a keycap.
    if (b < 0x80 && !is_keycap_base(b)) {  // plain ASCII, the common case
      ++pos;
      continue;
    }
    size_t element = scan_element(bytes + pos, length - pos);
    if (!element) {
      uint32_t cp;
      // Steps over the whole rejected code point, and by at least one byte so that the loop always
      // advances.
      pos += std::max<size_t>(1, utf8_decode(bytes + pos, length - pos, &cp));
      continue;
    }
    size_t end = pos + element;
    // Joiner (E2 80 8D) plus a following element extend the sequence.
    while (end + 3 <= length && bytes[end] == 0xE2 && bytes[end + 1] == 0x80 && bytes[end + 2] == 0x8D) {
      // A joiner with no element after it stays outside the sequence. Two 4-byte emoji around a
      // joiner measure 4 + 3 + 4 = 11 bytes.
      size_t next = scan_element(bytes + end + 3, length - end - 3);
      if (!next) break;
      end += 3 + next;
    }
    *out_offset = pos;
    *out_length = end - pos;
    return 1;
  }
  return 0;
}
