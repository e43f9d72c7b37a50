// The runtime menu as an ImGui window, driven through a headless ImGui
// context (no window, no GL): which panes a display size gives, and what
// pointer hovers and clicks do to the menu.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/platform/runtime_ui/runtime_ui_imgui.h"
#include "launcher/platform/runtime_ui/runtime_ui_internal.h"
#include "runtime_ui_host.h"

namespace {

using MenuPtr = std::unique_ptr<RecompRuntimeUi, decltype(&recomp_runtime_ui_destroy)>;

// One ImGui context with a built font atlas; frames run the menu only.
class HeadlessImGui {
 public:
  HeadlessImGui(float width, float height) {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.f / 60.f;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~HeadlessImGui() { ImGui::DestroyContext(ctx_); }

  void frame(RecompRuntimeUi* ui) {
    ImGui::NewFrame();
    recomp_runtime_ui_render_imgui(ui);
    ImGui::Render();
  }
  void frames(RecompRuntimeUi* ui, int n) {
    for (int i = 0; i < n; i++) frame(ui);
  }
  void move(RecompRuntimeUi* ui, ImVec2 pos) {
    ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
    frame(ui);
  }
  void click(RecompRuntimeUi* ui, ImVec2 pos) {
    move(ui, pos);
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    frame(ui);
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    frame(ui);
  }

 private:
  ImGuiContext* ctx_;
};

// A window drawn in the last frame: a top-level window by its name, a child
// by the part after its parent's name ("<parent>/<id>_<hash>").
ImGuiWindow* drawn_window(const char* name) {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    const char* slash = strchr(w->Name, '/');
    const bool match = slash ? strncmp(slash + 1, name, strlen(name)) == 0 : strcmp(w->Name, name) == 0;
    if (w->Active && match) return w;
  }
  return nullptr;
}

// A point over the widget `label` of `window`, found by moving the pointer
// up from the window's bottom right until ImGui reports the widget hovered.
ImVec2 find_widget(HeadlessImGui& imgui, RecompRuntimeUi* ui, ImGuiWindow* window, const char* label) {
  const ImGuiID id = ImHashStr(label, 0, window->ID);
  const float x = window->WorkRect.Max.x - 10.f;
  for (float y = window->Rect().Max.y; y > window->Rect().Min.y; y -= 2.f) {
    imgui.move(ui, ImVec2(x, y));
    if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
  }
  ADD_FAILURE() << label << " not found";
  return ImVec2(-1.f, -1.f);
}

struct ImGuiMenu : ::testing::Test {
  FakeMenuHost host;
  std::vector<RecompRuntimeUiItem> items;
  MenuPtr ui{nullptr, recomp_runtime_ui_destroy};

  void build(int32_t flags = 0) {
    items = {
        menu_item("display.fullscreen", "Display", kRuntimeUiToggle),
        menu_item("display.scale", "Display", kRuntimeUiRange, 1, 8),
        menu_item("display.name", "Display", kRuntimeUiText),
        menu_item("display.crt", "Display/Advanced", kRuntimeUiToggle),
        menu_item("audio.volume", "Audio", kRuntimeUiRange, 0, 100, 5),
        menu_item("audio.enabled", "Audio", kRuntimeUiToggle),
        menu_item("system.quit", "System", kRuntimeUiAction),
    };
    host.values = {{"display.fullscreen", 0}, {"display.scale", 3}, {"display.crt", 0},
                   {"audio.volume", 50},      {"audio.enabled", 1}};
    host.texts = {{"display.name", "Kestrel"}};
    RecompRuntimeUiDesc d = host.desc(items.data(), items.size());
    d.subtitle = "Brazenwing";
    d.flags = flags;
    ui.reset(recomp_runtime_ui_create(&d));
    ASSERT_TRUE(ui);
  }

  // The page rows of a pane: the pointer is moved down its middle and the
  // entry each position selects is noted (hovering selects while the page
  // has the focus). Returns the centre y of each entry's row.
  std::vector<float> row_centres(HeadlessImGui& imgui, const char* pane, int entries) {
    std::vector<float> first(entries, -1.f), last(entries, -1.f);
    ImGuiWindow* w = drawn_window(pane);
    EXPECT_NE(w, nullptr);
    if (!w) return {};
    const float x = w->InnerRect.Min.x + 30.f;
    for (float y = w->InnerRect.Min.y; y < w->InnerRect.Max.y; y += 2.f) {
      ui->entry = -1;
      imgui.move(ui.get(), ImVec2(x, y));
      imgui.move(ui.get(), ImVec2(x, y + 1.f));
      if (ui->entry >= 0 && ui->entry < entries) {
        if (first[ui->entry] < 0) first[ui->entry] = y;
        last[ui->entry] = y;
      }
    }
    std::vector<float> centres;
    for (int i = 0; i < entries; i++) centres.push_back((first[i] + last[i]) * 0.5f);
    return centres;
  }
};

TEST_F(ImGuiMenu, NarrowDisplayShowsOnePaneWithBack) {
  build();
  HeadlessImGui imgui(600, 500);  // window 552 wide
  recomp_runtime_ui_open(ui.get());
  imgui.frames(ui.get(), 2);
  ImGuiWindow* menu = drawn_window("##recomp-runtime-ui");
  ASSERT_NE(menu, nullptr);
  EXPECT_FLOAT_EQ(menu->Size.x, 552.f);
  EXPECT_FLOAT_EQ(menu->Size.y, 452.f);
  EXPECT_NE(drawn_window("##content"), nullptr);
  EXPECT_EQ(drawn_window("##sections"), nullptr);
  EXPECT_EQ(drawn_window("##items"), nullptr);

  // A click on a section enters it; "< Back", the first item of the pane,
  // at the section's top returns to the section list.
  ImGuiWindow* content = drawn_window("##content");
  const float row = 44.f + 8.f;  // row height and item spacing
  imgui.click(ui.get(), ImVec2(content->InnerRect.Min.x + 40.f, content->DC.CursorStartPos.y + row + 10.f));
  ASSERT_TRUE(ui->in_section);
  EXPECT_EQ(ui->section, 1);
  imgui.frame(ui.get());
  content = drawn_window("##content");
  imgui.click(ui.get(), ImVec2(content->DC.CursorStartPos.x + 6.f, content->DC.CursorStartPos.y + 6.f));
  EXPECT_FALSE(ui->in_section);
  EXPECT_TRUE(recomp_runtime_ui_is_open(ui.get()));
}

TEST_F(ImGuiMenu, WideDisplayShowsTwoPanesAndHoverPicksTheSection) {
  build();
  HeadlessImGui imgui(1280, 800);  // window 780 wide
  recomp_runtime_ui_open(ui.get());
  recomp_runtime_ui_enter_section(ui.get(), 0);
  ui->entry = 2;
  imgui.frames(ui.get(), 2);
  ImGuiWindow* sections = drawn_window("##sections");
  ImGuiWindow* page = drawn_window("##items");
  ASSERT_NE(sections, nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(drawn_window("##content"), nullptr);
  EXPECT_FLOAT_EQ(sections->Size.x, 190.f);
  EXPECT_LT(sections->Pos.x, page->Pos.x);

  // Hovering "Audio" makes it current at once; the page keeps its focus and
  // selection index.
  const ImVec2 audio(sections->InnerRect.Min.x + 40.f, sections->DC.CursorStartPos.y + 52.f + 20.f);
  imgui.move(ui.get(), audio);
  imgui.move(ui.get(), ImVec2(audio.x + 1.f, audio.y));
  EXPECT_EQ(ui->section, 1);
  EXPECT_TRUE(ui->in_section);
  EXPECT_EQ(ui->entry, 2);
  EXPECT_EQ(recomp_runtime_ui_page_entry_count(ui.get()), 2);
}

TEST_F(ImGuiMenu, RangeRowsChangeOnlyByTheirButtons) {
  build();
  HeadlessImGui imgui(1280, 800);
  recomp_runtime_ui_open(ui.get());
  recomp_runtime_ui_enter_section(ui.get(), 1);  // Audio: volume, enabled
  imgui.frames(ui.get(), 2);
  const std::vector<float> rows = row_centres(imgui, "##items", 2);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_GT(rows[0], 0.f);
  ImGuiWindow* page = drawn_window("##items");
  const float right = page->WorkRect.Max.x - 16.f;  // the buttons end space_m before the edge

  imgui.click(ui.get(), ImVec2(page->InnerRect.Min.x + 40.f, rows[0]));
  EXPECT_EQ(host.values["audio.volume"], 50);
  EXPECT_EQ(ui->entry, 0);
  imgui.click(ui.get(), ImVec2(right - 19.f, rows[0]));  // "+"
  EXPECT_EQ(host.values["audio.volume"], 55);
  imgui.click(ui.get(), ImVec2(right - 38.f - 6.f - 19.f, rows[0]));  // "-"
  imgui.click(ui.get(), ImVec2(right - 38.f - 6.f - 19.f, rows[0]));
  EXPECT_EQ(host.values["audio.volume"], 45);
  // Any other row acts on a click.
  imgui.click(ui.get(), ImVec2(page->InnerRect.Min.x + 40.f, rows[1]));
  EXPECT_EQ(host.values["audio.enabled"], 0);
  EXPECT_EQ(ui->entry, 1);
}

TEST_F(ImGuiMenu, TextEditEndsWithoutStoringWhenAnotherRowIsClicked) {
  build();
  HeadlessImGui imgui(1280, 800);
  recomp_runtime_ui_open(ui.get());
  recomp_runtime_ui_enter_section(ui.get(), 0);  // fullscreen, scale, name, folder
  imgui.frames(ui.get(), 2);
  const std::vector<float> rows = row_centres(imgui, "##items", 4);
  ASSERT_EQ(rows.size(), 4u);
  ImGuiWindow* page = drawn_window("##items");
  const float left = page->InnerRect.Min.x + 40.f;

  imgui.click(ui.get(), ImVec2(left, rows[2]));
  ASSERT_TRUE(recomp_runtime_ui_wants_text_input(ui.get()));
  EXPECT_STREQ(ui->text_buffer, "Kestrel");
  imgui.frames(ui.get(), 2);
  EXPECT_TRUE(ImGui::GetIO().WantTextInput);  // the editor took the keyboard
  ImGui::GetIO().AddInputCharactersUTF8("Osprey");
  imgui.frame(ui.get());
  imgui.click(ui.get(), ImVec2(left, rows[0]));
  EXPECT_FALSE(recomp_runtime_ui_wants_text_input(ui.get()));
  EXPECT_TRUE(host.text_sets.empty());
  EXPECT_EQ(host.values["display.fullscreen"], 1);  // the click still acted on its row

  // Enter stores the edited text and ends the edit.
  imgui.click(ui.get(), ImVec2(left, rows[2]));
  imgui.frames(ui.get(), 2);
  ImGui::GetIO().AddInputCharactersUTF8("Osprey");
  imgui.frame(ui.get());
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, true);
  imgui.frame(ui.get());
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Enter, false);
  imgui.frame(ui.get());
  EXPECT_FALSE(recomp_runtime_ui_wants_text_input(ui.get()));
  ASSERT_EQ(host.text_sets.size(), 1u);
  EXPECT_EQ(host.text_sets[0].second, "Osprey");
  EXPECT_STREQ(ui->status_text, "Saved");
}

TEST_F(ImGuiMenu, FolderRowsEnterAndTwoPaneBackLeavesThem) {
  build();
  HeadlessImGui imgui(1280, 800);
  recomp_runtime_ui_open(ui.get());
  recomp_runtime_ui_enter_section(ui.get(), 0);
  imgui.frames(ui.get(), 2);
  const std::vector<float> rows = row_centres(imgui, "##items", 4);
  ImGuiWindow* page = drawn_window("##items");
  imgui.click(ui.get(), ImVec2(page->InnerRect.Min.x + 40.f, rows[3]));
  EXPECT_STREQ(ui->folder_path, "Advanced");
  imgui.frame(ui.get());
  page = drawn_window("##items");
  imgui.click(ui.get(), ImVec2(page->DC.CursorStartPos.x + 4.f, page->DC.CursorStartPos.y + 4.f));
  EXPECT_STREQ(ui->folder_path, "");
  EXPECT_TRUE(ui->in_section);
  EXPECT_EQ(ui->entry, 3);
}

TEST_F(ImGuiMenu, ResumeClosesAndAToastOutlivesTheMenu) {
  build();
  HeadlessImGui imgui(1280, 800);
  recomp_runtime_ui_open(ui.get());
  recomp_runtime_ui_set_toast(ui.get(), "Saved", "Slot 2");
  recomp_runtime_ui_set_status(ui.get(), "Ready");
  imgui.frames(ui.get(), 2);
  EXPECT_EQ(ui->status_frames, 178);
  ImGuiWindow* menu = drawn_window("##recomp-runtime-ui");
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(drawn_window("##recomp-runtime-ui-toast"), nullptr);
  // "Resume" sits at the bottom right of the window.
  imgui.click(ui.get(), find_widget(imgui, ui.get(), menu, "Resume"));
  EXPECT_FALSE(recomp_runtime_ui_is_open(ui.get()));
  EXPECT_EQ(host.open_events, (std::vector<int>{1, 0}));
  imgui.frames(ui.get(), 2);
  ImGuiWindow* toast = drawn_window("##recomp-runtime-ui-toast");
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(drawn_window("##recomp-runtime-ui"), nullptr);
  EXPECT_NEAR(toast->Pos.x + toast->Size.x * 0.5f, 640.f, 1.f);
  EXPECT_FLOAT_EQ(toast->Pos.y, 24.f);

  recomp_runtime_ui_set_toast(ui.get(), nullptr, nullptr);
  imgui.frames(ui.get(), 2);
  EXPECT_EQ(drawn_window("##recomp-runtime-ui-toast"), nullptr);
}

TEST_F(ImGuiMenu, TouchLayoutUsesTheWholeDisplay) {
  build(kRuntimeUiTouchLayout);
  {
    HeadlessImGui imgui(1280, 800);  // margin 20, two panes from 900
    recomp_runtime_ui_open(ui.get());
    imgui.frames(ui.get(), 2);
    ImGuiWindow* menu = drawn_window("##recomp-runtime-ui");
    ASSERT_NE(menu, nullptr);
    EXPECT_FLOAT_EQ(menu->Size.x, 1240.f);
    EXPECT_FLOAT_EQ(menu->Size.y, 760.f);
    ImGuiWindow* sections = drawn_window("##sections");
    ASSERT_NE(sections, nullptr);
    EXPECT_FLOAT_EQ(sections->Size.x, 280.f);
    EXPECT_GE(ImGui::GetFontSize(), 13.f);
  }
  {
    HeadlessImGui imgui(800, 1280);  // 760 wide: one pane
    imgui.frames(ui.get(), 2);
    EXPECT_NE(drawn_window("##content"), nullptr);
    EXPECT_EQ(drawn_window("##sections"), nullptr);
  }
}

TEST(ImGuiMenuNoContext, NothingWithoutAContextOrMenu) {
  FakeMenuHost host;
  const RecompRuntimeUiItem item = menu_item("a", "A", kRuntimeUiToggle);
  const RecompRuntimeUiDesc d = host.desc(&item, 1);
  MenuPtr ui(recomp_runtime_ui_create(&d), recomp_runtime_ui_destroy);
  recomp_runtime_ui_open(ui.get());
  ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
  recomp_runtime_ui_render_imgui(ui.get());  // no context: returns
  HeadlessImGui imgui(0, 0);
  imgui.frame(ui.get());  // no display: nothing drawn
  EXPECT_EQ(drawn_window("##recomp-runtime-ui"), nullptr);
  imgui.frame(nullptr);
}

}  // namespace
