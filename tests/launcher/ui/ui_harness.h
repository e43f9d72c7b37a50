// A headless Dear ImGui context for testing launcher pages without a window
// or GL: a display size, the launcher's fonts (or ImGui's own) with the atlas
// kept on the CPU and its texture requests answered by a stand-in renderer,
// input through io.Add*Event, and the widgets and texts of the last frame
// found by their labels.
//
// Widgets are seen through the test binary's link: every call the launcher
// makes to ImGui::Button, Checkbox, Selectable, ... is routed through a
// recorder (ui_probe.cpp, linked with --wrap) that notes the item's label,
// id, rectangle and whether it was disabled (a combo's rectangle only while
// it is closed; its preview is noted as a text). Texts drawn with Text,
// TextWrapped, TextColored, TextUnformatted and SetTooltip, and the section
// headings (eyebrow_tracked), are noted too.
#pragma once
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/ui/shell/front_end.h"

struct UiItem {
  std::string label;  // as passed to ImGui, "##" part included
  std::string kind;   // "button", "checkbox", "popup", ...
  ImGuiID id;
  ImVec2 min, max;
  bool disabled;
};

// What the probe saw since the last clear (the harness clears per frame).
std::vector<UiItem>& ui_probe_items();
std::vector<std::string>& ui_probe_texts();
// Called with a combo's label right after it opens (each frame it is open),
// before the page lists its items; empty for none.
std::function<void(const char*)>& ui_probe_on_combo_open();
// Every modal the page asked for (open or not), in submission order.
std::vector<std::string>& ui_probe_modal_calls();

class UiHarness {
 public:
  // Fonts: the Debian fonts the launcher ships with, when installed; the
  // theme sets the style and sizes as the front end does.
  explicit UiHarness(ImVec2 display = ImVec2(1100, 880));
  ~UiHarness();
  UiHarness(const UiHarness&) = delete;
  UiHarness& operator=(const UiHarness&) = delete;

  // One frame around `draw`; the items and texts seen are kept until the next.
  void Frame(const std::function<void()>& draw);
  void Frames(int n, const std::function<void()>& draw);

  // The item whose label, or whose shown part before "##", equals `label`.
  const UiItem* Find(const std::string& label) const;
  const UiItem* FindKind(const std::string& label, const std::string& kind) const;
  // Every item with that label, in drawing order.
  std::vector<const UiItem*> FindAll(const std::string& label) const;
  bool HasText(const std::string& part) const;  // some drawn text contains it
  const std::vector<UiItem>& Items() const { return items_; }
  const std::vector<std::string>& Texts() const { return texts_; }
  const std::vector<std::string>& ModalCalls() const { return modal_calls_; }

  // Moves the mouse to the item's centre, presses and releases it over three
  // frames (the press lands in the third). False when no such item was drawn.
  bool Click(const std::string& label, const std::function<void()>& draw);
  void Click(const UiItem& item, const std::function<void()>& draw);
  void MoveMouse(ImVec2 pos, const std::function<void()>& draw);
  // A key pressed in one frame and released in the next.
  void Key(ImGuiKey key, const std::function<void()>& draw);
  // Characters typed into the focused field, in one frame.
  void Type(const std::string& text, const std::function<void()>& draw);

 private:
  ImGuiContext* ctx_;
  std::vector<UiItem> items_;
  std::vector<std::string> texts_;
  std::vector<std::string> modal_calls_;
};

// The launcher's fonts from the system's font folder (missing ones empty).
LauncherFontPaths system_launcher_fonts();
