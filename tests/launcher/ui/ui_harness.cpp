/*
 * Runs launcher pages in a Dear ImGui context with no window, one frame at a time. A frame clears
 * the probe's shared lists, draws the page, renders, answers ImGui's texture requests and copies
 * the lists into the harness, where the look-ups search them. Input methods queue an event and
 * then run a frame so that ImGui takes it in. Pointers returned by the look-ups refer to the
 * copied items, so the next frame makes them stale.
 */
#include "tests/launcher/ui/ui_harness.h"

#include <cstdio>

#include "launcher/platform/window/launcher_theme.h"
#include "launcher/ui/shell/panel_drawing.h"

namespace {

// The stand-in renderer: every texture request is honoured at once.
void answer_texture_requests() {
  // Static, so ids stay distinct across frames and harnesses; it starts at 1 because 0 is ImGui's
  // default invalid id.
  static ImTextureID next_id = 1;
  for (ImTextureData* tex : ImGui::GetPlatformIO().Textures) {
    switch (tex->Status) {
      case ImTextureStatus_WantCreate:
        tex->SetTexID(next_id++);
        tex->SetStatus(ImTextureStatus_OK);
        break;
      case ImTextureStatus_WantUpdates: tex->SetStatus(ImTextureStatus_OK); break;
      case ImTextureStatus_WantDestroy:
        tex->SetTexID(ImTextureID_Invalid);
        tex->SetStatus(ImTextureStatus_Destroyed);
        break;
      default: break;
    }
  }
}

// "OK##save" gives "OK", and a label that starts with "##" gives an empty string.
std::string shown_part(const std::string& label) {
  const size_t hashes = label.find("##");
  return hashes == std::string::npos ? label : label.substr(0, hashes);
}

}  // namespace

LauncherFontPaths system_launcher_fonts() {
  const char* root = "/usr/share/fonts/";
  // Opens the file to prove it is readable and returns an empty path if it is not.
  auto present = [&](const char* rel) {
    std::string path = std::string(root) + rel;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return std::string();
    fclose(f);
    return path;
  };
  return {present("truetype/lato/Lato-Regular.ttf"), present("opentype/noto/NotoSansCJK-Regular.ttc"),
          present("truetype/noto/NotoSansSymbols2-Regular.ttf"),
          present("truetype/ancient-scripts/Symbola_hint.ttf")};
}

UiHarness::UiHarness(ImVec2 display) {
  ctx_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // With null file names ImGui neither loads nor writes its settings and log files, so runs do not
  // affect one another.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = display;
  // A fixed step makes ImGui's clock advance by the same amount per frame, however slow the
  // machine.
  io.DeltaTime = 1.f / 60.f;
  // Tells ImGui to hand over textures as status requests, which answer_texture_requests settles
  // after Render.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.BackendRendererName = "test stand-in";
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  g_th = launcher_theme_snes();
  apply_scale(&g_th, 1.f, system_launcher_fonts());
}

UiHarness::~UiHarness() { ImGui::DestroyContext(ctx_); }

void UiHarness::Frame(const std::function<void()>& draw) {
  ImGui::SetCurrentContext(ctx_);
  ui_probe_items().clear();
  ui_probe_texts().clear();
  ui_probe_modal_calls().clear();
  ImGui::NewFrame();
  draw();
  ImGui::Render();
  answer_texture_requests();
  items_ = ui_probe_items();
  texts_ = ui_probe_texts();
  modal_calls_ = ui_probe_modal_calls();
}

void UiHarness::Frames(int n, const std::function<void()>& draw) {
  for (int i = 0; i < n; i++) Frame(draw);
}

// An exact match anywhere wins over a shown part: with "OK##a" drawn before "OK", asking for "OK"
// returns the second.
const UiItem* UiHarness::Find(const std::string& label) const {
  for (const UiItem& item : items_)
    if (item.label == label) return &item;
  for (const UiItem& item : items_)
    if (shown_part(item.label) == label) return &item;
  return nullptr;
}

// One pass, unlike Find: the first item of that kind wins, whether its full label or its shown
// part matches.
const UiItem* UiHarness::FindKind(const std::string& label, const std::string& kind) const {
  for (const UiItem& item : items_)
    if (item.kind == kind && (item.label == label || shown_part(item.label) == label)) return &item;
  return nullptr;
}

bool UiHarness::HasText(const std::string& part) const {
  for (const std::string& text : texts_)
    if (text.find(part) != std::string::npos) return true;
  return false;
}

void UiHarness::MoveMouse(ImVec2 pos, const std::function<void()>& draw) {
  ImGui::SetCurrentContext(ctx_);
  ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
  Frame(draw);
}

bool UiHarness::Click(const std::string& label, const std::function<void()>& draw) {
  const UiItem* item = Find(label);
  if (!item) return false;
  Click(*item, draw);
  return true;
}

void UiHarness::Click(const UiItem& item, const std::function<void()>& draw) {
  // Worked out before any frame runs, since `item` usually lives in `items_`, which the next frame
  // replaces.
  const ImVec2 centre((item.min.x + item.max.x) * 0.5f, (item.min.y + item.max.y) * 0.5f);
  MoveMouse(centre, draw);
  // Press and release go into separate frames so the page is drawn once with the button held; an
  // ordinary ImGui button reports its click on release.
  ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, true);
  Frame(draw);
  ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, false);
  Frame(draw);
}

std::vector<const UiItem*> UiHarness::FindAll(const std::string& label) const {
  std::vector<const UiItem*> found;
  for (const UiItem& item : items_)
    if (item.label == label || shown_part(item.label) == label) found.push_back(&item);
  return found;
}

void UiHarness::Key(ImGuiKey key, const std::function<void()>& draw) {
  ImGui::SetCurrentContext(ctx_);
  ImGui::GetIO().AddKeyEvent(key, true);
  Frame(draw);
  ImGui::GetIO().AddKeyEvent(key, false);
  Frame(draw);
}

// ImGui gives the characters to the active text field, so a field must have been focused in an
// earlier frame.
void UiHarness::Type(const std::string& text, const std::function<void()>& draw) {
  ImGui::SetCurrentContext(ctx_);
  ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
  Frame(draw);
}
