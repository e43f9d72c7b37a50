// The launcher front end driven headless: a model built in a temporary
// folder (tests/launcher/model/model_fixture.h), the frame loop's steps run
// around a headless ImGui frame, a platform record standing for the window,
// and events handed to the event pump as SDL would.
#pragma once
#include <SDL3/SDL_events.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/model/media/rom_tools.h"
#include "launcher/platform/window/launcher_session.h"
#include "launcher/platform/window/recomp_launcher.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "tests/launcher/model/model_fixture.h"
#include "tests/launcher/ui/ui_harness.h"

class FrontEndTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    platform.logical_width = 1100;
    platform.logical_height = 880;
    platform.pixel_width = 1100;
    platform.pixel_height = 880;
    platform.ui_scale = 1.f;
    platform.coord_scale = 1.f;
    s_launch_commit = &fe.prep;
    fe.forward_event = [](const SDL_Event* e) {
      forwarded().push_back(e->type);
      return true;
    };
    forwarded().clear();
    desc.title = "Brazenwing";
    desc.system_label = "SUPER NINTENDO";
  }
  void TearDown() override {
    // ImGui reports misuse (unbalanced calls, a cursor moved past the last
    // item) in its log and carries on; a page must cause none.
    if (const ImGuiContext* g = ImGui::GetCurrentContext())
      EXPECT_EQ(strstr(g->DebugLogBuf.c_str(), "[imgui-error]"), nullptr) << g->DebugLogBuf.c_str();
    launcher_set_window_session(nullptr);
    s_launch_commit = nullptr;
    ModelTest::TearDown();
  }


 public:  // reached from the lambdas that play a launcher run
  static std::vector<uint32_t>& forwarded() {
    static std::vector<uint32_t> types;
    return types;
  }

  // A ROM file and a description that expects exactly its digests.
  std::string VerifiedRom() {
    std::string rom = WriteImage("game.sfc", 0x8000, 3);
    const std::string bytes = TempDir::ReadFile(rom);
    lumbra_sha256_compute(bytes.data(), bytes.size(), sha256);
    desc.expected_sha256 = sha256;
    desc.expected_sha256_count = 1;
    desc.expected_crc32 = lumbra_crc32_compute(bytes.data(), bytes.size());
    desc.has_expected_crc32 = 1;
    return rom;
  }

  void Start(const char* rom = nullptr) { Init(&desc, rom, &settings); }
  // The model being drawn: the fixture's, or one a launcher run built.
  LauncherModel* m() { return active ? active : model.get(); }

  void Draw() { launcher_front_end_draw(&fe, m(), &g_th, &platform); }
  std::function<void()> Drawer() {
    return [this] { Draw(); };
  }
  // One pass of the loop; false once it has ended.
  bool Step() {
    if (!launcher_front_end_running(&fe, m(), &platform)) return false;
    if (!launcher_front_end_begin_frame(&fe, m(), &platform)) return false;
    ui.Frame(Drawer());
    launcher_front_end_end_frame(&fe, m(), &platform);
    return true;
  }
  bool Click(const std::string& label) {
    const bool found = ui.Click(label, Drawer());
    launcher_front_end_end_frame(&fe, m(), &platform);
    return found;
  }
  void Event(const SDL_Event& e) { launcher_front_end_event(&fe, m(), &platform, &e); }
  void KeyDown(SDL_Scancode code, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.scancode = code;
    e.key.key = SDL_GetKeyFromScancode(code, SDL_KMOD_NONE, false);
    e.key.down = true;
    e.key.repeat = repeat;
    Event(e);
  }

  // A pad button pressed on the pad with that id.
  static SDL_Event PadButton(SDL_JoystickID pad, int button) {
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gbutton.which = pad;
    e.gbutton.button = (Uint8)button;
    e.gbutton.down = true;
    return e;
  }

  // Runs the launcher's entry with this test standing in for the window:
  // the model is built as the window would build it, `play` drives it, and
  // the loop then runs until the run ends. The ROM handed back lands in
  // out_rom.
  template <class F>
  RecompLauncherRunResult RunWindow(const char* rom, F play) {
    using Test = typename PlayArg<decltype(&F::operator())>::type;
    s_current = this;
    s_play = [this, play] { play(static_cast<Test*>(this)); };
    launcher_set_window_session([](LauncherSession* s) {
      FrontEndTest* t = s_current;
      launcher_model_init(s->model, s->settings, s->desc, s->rom);
      t->active = s->model;
      s_play();
      while (t->Step()) {
      }
      return launcher_front_end_result(&t->fe, s->model, &t->platform);
    });
    out_rom[0] = 0;
    const RecompLauncherRunResult r =
        recomp_launcher_run_window("Brazenwing", &settings, &desc, ".", rom, out_rom, sizeof out_rom);
    active = nullptr;
    return r;
  }
  // The fixture type a `play` lambda takes.
  template <class M>
  struct PlayArg;
  template <class C, class T>
  struct PlayArg<void (C::*)(T*) const> {
    using type = T;
  };
  static inline FrontEndTest* s_current = nullptr;
  static inline std::function<void()> s_play;
  char out_rom[1024];

  UiHarness ui;
  LauncherModel* active = nullptr;
  LauncherFrontEnd fe;
  LauncherPlatform platform{};
  uint8_t sha256[32];
};
