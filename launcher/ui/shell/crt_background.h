// The launcher's backdrop: a two-tone vertical gradient, a faint accent glow
// at the top and, for themes that ask for them, CRT scanlines over the whole
// window. Uses the current theme g_th.
#pragma once
#include <imgui.h>

void draw_crt_background(ImVec2 pos, ImVec2 size);
