#include "host/reports/json_text.h"

#include <cstdio>
#include <cstring>

#include "base/text_escape.h"

// Length of the well-formed UTF-8 sequence at p (1..4), or 0 when the byte
// there does not start one.
static int utf8_sequence(const unsigned char* p) {
  unsigned c = p[0];
  if (c < 0x80) return 1;
  int n;
  unsigned min;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  unsigned cp = c & (0x7F >> n);
  for (int i = 1; i < n; i++) {
    // The terminating zero fails this test too, so a sequence cut short by the end of the text is
    // not read past it.
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Overlong forms are refused here: C0 80 decodes to 0, below the two-byte minimum 0x80, so both
  // bytes are escaped singly.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

size_t host_json_escape(const char* text, char* out, size_t field_size) {
  if (!out || field_size == 0) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  size_t len = 0;
  while (*p) {
    if (len + 6 > field_size - 1) break;
    unsigned c = *p;
    if (const char* escape = text_escape_common((char)c)) {
      out[len++] = escape[0];
      out[len++] = escape[1];
      p++;
      continue;
    }
    int n = c < 0x20 ? 0 : utf8_sequence(p);
    if (n == 0) {
      snprintf(out + len, 7, "\\u%04x", c);
      len += 6;
      p++;
      continue;
    }
    memcpy(out + len, p, (size_t)n);
    len += (size_t)n;
    p += n;
  }
  out[len] = 0;
  return len;
}
