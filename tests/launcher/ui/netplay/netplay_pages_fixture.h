// The launcher front end drawn headless with the fake netplay provider
// plugged into the game's description: a player's clicks and typing reach
// the netplay pages and dialogs, and the provider's calls are recorded. UDP
// probes stay on the loopback address; the moderation list lives in the
// test's folder.
#pragma once
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "launcher/platform/netplay/recomp_moderation.h"
#include "launcher/ui/netplay/netplay_pages.h"
#include "tests/launcher/fake_netplay.h"
#include "tests/launcher/ui/front_end_fixture.h"

class NetplayPagesTest : public FrontEndTest, protected PluggedNetplay {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    Plug(desc);
    recomp_moderation_load(dir.path.c_str());
    netplay_pages_reset();
  }
  void TearDown() override {
    Unplug();
    FrontEndTest::TearDown();
  }

  // Builds the model, shows `view` and forgets the provider calls so far.
  void StartOn(int view, const char* rom = nullptr) {
    Start(rom);
    launcher_model_set_view(m(), view);
    fake.calls.clear();
  }
  LauncherNetplayPage& np() { return m()->np; }
  // The browser in a list mode (1 LAN / Direct IP, 2 online), entered from
  // the mode page as a player does; the first frame is not drawn yet.
  void EnterBrowser(int mode) {
    StartOn(kLauncherViewNetplayMode);
    np().list_mode = mode;
    launcher_model_set_view(m(), kLauncherViewNetplay);
  }
  // The provider calls of these slots only, in order.
  std::vector<std::string> CallsOf(std::initializer_list<const char*> slots) const {
    std::vector<std::string> seen;
    for (const std::string& c : fake.calls)
      for (const char* slot : slots)
        if (c == slot) seen.push_back(c);
    return seen;
  }

  // Clicks a field, selects what it holds and types over it, as a player
  // would; false when no such field was drawn.
  bool Type(const std::string& label, const std::string& text) {
    Step();  // a dialog that just opened has its place only from its second frame
    const UiItem* field = Last(label);
    if (!field) return false;
    const UiItem copy = *field;
    ui.Click(copy, Drawer());
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    Step();
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    Step();  // ImGui takes key changes and typed text in separate frames
    if (text.empty()) {
      io.AddKeyEvent(ImGuiKey_Backspace, true);
      Step();
      io.AddKeyEvent(ImGuiKey_Backspace, false);
    } else {
      io.AddInputCharactersUTF8(text.c_str());
    }
    Step();
    return true;
  }
  void PressEnter() {
    ui.Key(ImGuiKey_Enter, Drawer());
    launcher_front_end_end_frame(&fe, m(), &platform);
  }
  // A dialog is drawn after the page and the footer: its item of that label
  // is the last one drawn.
  const UiItem* Last(const std::string& label) {
    auto all = ui.FindAll(label);
    return all.empty() ? nullptr : all.back();
  }
  bool ClickLast(const std::string& label) {
    Step();
    const UiItem* item = Last(label);
    if (!item) return false;
    const UiItem copy = *item;
    ui.Click(copy, Drawer());
    launcher_front_end_end_frame(&fe, m(), &platform);
    return true;
  }
  bool DialogOpen(const std::string& title) { return ui.FindKind(title, "popup") != nullptr; }
};
