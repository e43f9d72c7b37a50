/*
 * Paints the gradients into ImGui's background draw list, behind every window, and the scanlines
 * into the foreground list, over them.
 */
#include "launcher/ui/shell/crt_background.h"

#include "launcher/ui/shell/panel_drawing.h"

void draw_crt_background(ImVec2 pos, ImVec2 size) {
  ImDrawList* back = ImGui::GetBackgroundDrawList();
  const ImU32 c0 = ui_col(g_th.bg), c1 = ui_col(g_th.bg_raised);
  const float x0 = pos.x, y0 = pos.y, x1 = pos.x + size.x, y1 = pos.y + size.y;
  const float split = y0 + size.y * 0.42f;
  // Corner colours run clockwise from the top left, so both halves meet in c1 at the split,
  // without a seam.
  back->AddRectFilledMultiColor(ImVec2(x0, y0), ImVec2(x1, split), c0, c0, c1, c1);
  back->AddRectFilledMultiColor(ImVec2(x0, split), ImVec2(x1, y1), c1, c1, c0, c0);
  const ImU32 glow = ui_col(g_th.accent, 0.1f), clear = ui_col(g_th.accent, 0.f);
  back->AddRectFilledMultiColor(ImVec2(x0, y0), ImVec2(x1, y0 + 90.f), glow, glow, clear, clear);
  if (!g_th.crt_scanlines) return;
  ImDrawList* front = ImGui::GetForegroundDrawList();
  const ImU32 line = ui_col(g_th.shadow);
  // One line every 3 pixels: a height of 720 adds 240 lines per call.
  for (float y = y0; y < y1; y += 3.f) front->AddLine(ImVec2(x0, y), ImVec2(x1, y), line, 1.f);
}
