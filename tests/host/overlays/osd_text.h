// Reads the status box's text back from the pixels it was drawn as.
#pragma once
#include <string>
#include <vector>

#include "base/overlay_draw.h"
#include "base/types.h"
#include "host/overlays/osd.h"

namespace osd_text {

// The text of status-box text row `row` read back from a picture: the box
// itself (d = 1, at 0, 0), or a target it was composed into at (x0, y0) with
// divisor d, where each glyph pixel must cover 2 / d target pixels.
inline std::string box_row_text(const u32* px, int w, int h, int row, int x0 = 0, int y0 = 0, int d = 1) {
  std::string out;
  for (int i = 0; x0 + (16 * i + 4 + 16) / d <= w; i++) {
    int best = -1;
    for (int ch = 32; ch <= 126 && best < 0; ch++) {
      const u8* g = snes_ovl_font8x8_glyph(ch);
      bool same = true;
      for (int y = 0; y < 8 && same; y++)
        for (int c = 0; c < 8 && same; c++) {
          const bool set = (g[y] >> c & 1) != 0;
          const int py = y0 + 2 * (row + y) / d, pxx = x0 + (16 * i + 4 + 2 * c) / d;
          if (py + 2 / d > h) continue;
          for (int k = 0; k < 2 / d && same; k++)
            for (int j = 0; j < 2 / d && same; j++) same = (px[(py + k) * w + pxx + j] == 0xFFFFFFFFu) == set;
        }
      if (same) best = ch;
    }
    out += best < 0 ? '#' : (char)best;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Every line of the toast showing, read back from its box.
inline std::vector<std::string> toast_lines() {
  const u32* px;
  int w, h;
  std::vector<std::string> lines;
  if (!snes_osd_image(&px, &w, &h)) return lines;
  for (int row = 2; 2 * (row + 8) <= h; row += 9) lines.push_back(box_row_text(px, w, h, row));
  return lines;
}

}  // namespace osd_text
