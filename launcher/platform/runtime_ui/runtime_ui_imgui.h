// Draws the runtime menu as a Dear ImGui window inside the host's ImGui frame,
// usable with mouse and touch as well as with the menu's actions: one pane on
// narrow windows (a section list, then a section's page with "< Back"), two
// panes (sections beside the page) on wide ones, inline editing of text
// items and "-"/"+" buttons on ranges. The desc's touch flag selects larger
// sizes for fingers. Colours and sizes come from the launcher theme of the
// menu's theme id.
#pragma once
#include "launcher/platform/runtime_ui/runtime_ui.h"

// One frame, between the host's ImGui::NewFrame and ImGui::Render. Nothing
// without a menu or a current ImGui context. Closed: only the toast (when
// there is one); open: the menu window, then the toast.
void recomp_runtime_ui_render_imgui(RecompRuntimeUi* ui);
