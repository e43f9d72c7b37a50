// One settings or controller panel drawn alone in a window over the whole
// headless display, on the front end's fixture (model, harness, event pump).
#pragma once
#include <imgui.h>

#include <functional>

#include "tests/launcher/ui/front_end_fixture.h"

class PanelTest : public FrontEndTest {
 public:
  using PanelDraw = void (*)(LauncherModel*, const LauncherTheme*);

  std::function<void()> Panel(PanelDraw draw) {
    return [this, draw] {
      const ImGuiViewport* vp = ImGui::GetMainViewport();
      ImGui::SetNextWindowPos(vp->Pos);
      ImGui::SetNextWindowSize(vp->Size);
      ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      draw(m(), &g_th);
      ImGui::End();
    };
  }
  // Clicks the item, then lets the panel settle for a frame. Two frames come
  // first: a card that sizes itself to its content (a card inside a card
  // too) has its height, and takes the mouse, from its second frame on.
  bool ClickIn(PanelDraw draw, const std::string& label) {
    ui.Frames(2, Panel(draw));
    const bool found = ui.Click(label, Panel(draw));
    ui.Frame(Panel(draw));
    return found;
  }
};
