// The front end's fonts and style: the base font with the Japanese, symbol
// and monochrome emoji fonts merged into it, the colour emoji sprites as
// glyphs of the base font, and ImGui's style taken from the theme.
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/platform/emoji/emoji_render.h"
#include "base/ini_text.h"
#include "launcher/platform/window/launcher_theme.h"
#include "launcher/ui/shell/emoji_sprites.h"
#include "launcher/ui/shell/front_end.h"
#include "launcher/ui/shell/panel_drawing.h"

// These are read and written outside this code as well. A sprite's pixels and its atlas rectangle
// have separate lifetimes: pixels last until the rounded font size changes, while the rectangle is
// handed out again at each apply_scale.
std::vector<EmojiSprite> g_emoji_sprites;
bool g_emoji_atlas_dirty = false;
ImFont* g_emoji_font = nullptr;
// Pixel size of the last render_sprites pass. 0 differs from any real font size, so the first
// apply_scale renders the sprites.
int g_emoji_px = 0;
size_t g_emoji_sprite_bytes = 0;

// Appends the sprite's cost to the running byte total but does not check the budget;
// render_sprites does that before calling. On failure the sprite is left as it was. Pixels are 4
// bytes each in rows without padding, which upload_sprites relies on: 20 x 20 adds 1600 bytes.
bool emoji_sprite_render(EmojiSprite* s, int px) {
  RecompEmojiBitmap bitmap{};
  if (!recomp_emoji_render(s->text.data(), s->text.size(), px, &bitmap)) return false;
  const size_t bytes = (size_t)bitmap.width * (size_t)bitmap.height * 4;
  s->width = bitmap.width;
  s->height = bitmap.height;
  s->pixels.assign(bitmap.pixels, bitmap.pixels + bytes);
  s->ready = true;
  recomp_emoji_free(&bitmap);
  g_emoji_sprite_bytes += bytes;
  return true;
}

namespace {

// Latin-1, the general punctuation the texts use (dashes, quotes, ellipsis)
// and the arrows, all of which Lato has. The ranges are what a renderer that
// cannot take new glyphs during a run is given up front; the OpenGL back end
// loads any glyph of the fonts when a text first needs it.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0x2190, 0x2199, 0};
// Inclusive first/last pairs ended by 0. ImGui keeps the pointer instead of copying, so range
// tables must outlive the atlas's fonts.
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
// These code points lie above 0xFFFF, so ImWchar has to be 32 bits wide.
const ImWchar kEmojiRanges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};

bool s_reported_backend = false;

bool readable(const std::string& path) {
  if (path.empty()) return false;
  FILE* f = OpenRegularFile(path.c_str(), "rb", nullptr, 0);
  if (!f) return false;
  fclose(f);
  return true;
}

// Size stays in logical units and density only sharpens the raster: size 18 at density 1.5 is laid
// out as 18 but rasterised at 27 pixels.
ImFontConfig font_config(float size, float density, bool merge) {
  ImFontConfig cfg;
  cfg.SizePixels = size;
  cfg.OversampleH = cfg.OversampleV = 2;
  cfg.RasterizerDensity = density;
  cfg.MergeMode = merge;
  cfg.Flags |= ImFontFlags_NoLoadError;
  return cfg;
}

// Null means the font was skipped. With MergeMode set, ImGui adds the glyphs to a font already in
// the atlas, so the base font has to go in first.
ImFont* add_font(const std::string& path, const ImFontConfig& cfg, const ImWchar* ranges) {
  if (!readable(path)) return nullptr;
  return ImGui::GetIO().Fonts->AddFontFromFileTTF(path.c_str(), cfg.SizePixels, &cfg, ranges);
}

// Renders every sprite again at `px` pixels, within the byte budget.
void render_sprites(int px) {
  g_emoji_sprite_bytes = 0;
  for (EmojiSprite& s : g_emoji_sprites) {
    s.ready = false;
    s.width = s.height = 0;
    s.pixels.clear();
    // Tested before rendering, so the sprite that crosses the budget is still kept whole; those
    // after it stay unready and get no glyph.
    if (g_emoji_sprite_bytes <= kEmojiSpriteBudget - 1) emoji_sprite_render(&s, px);
  }
}

// Copies the ready sprites' pixels into their atlas rectangles.
void upload_sprites(ImFontAtlas* atlas) {
  ImTextureData* tex = atlas->TexData;
  if (!tex || !tex->Pixels || tex->Format != ImTextureFormat_RGBA32) return;
  for (const EmojiSprite& s : g_emoji_sprites) {
    ImFontAtlasRect r;
    if (!s.ready || s.atlas_rect < 0 || !atlas->GetCustomRect(s.atlas_rect, &r)) continue;
    const int w = std::min<int>(r.w, s.width), h = std::min<int>(r.h, s.height);
    // Copied row by row because the atlas is wider than a sprite. For a sprite 20 pixels wide, row
    // 3 starts at source byte 240.
    for (int y = 0; y < h; y++)
      memcpy(tex->GetPixelsAt(r.x, r.y + y), s.pixels.data() + (size_t)y * s.width * 4, (size_t)w * 4);
    // Writing to the CPU copy alone would not reach the renderer's texture; this queues the
    // changed block.
    ImFontAtlasTextureBlockQueueUpload(atlas, tex, r.x, r.y, w, h);
  }
}

// Starts from a fresh style and replaces the live one whole, so repeated calls never accumulate,
// but style changes made elsewhere are lost. Colours not set here keep the dark preset.
void apply_style(const LauncherTheme* t) {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.FontSizeBase = t->font_size;
  style.WindowPadding = ImVec2(t->space_l, t->space_l);
  style.WindowRounding = style.ChildRounding = t->radius_l;
  style.FramePadding = style.ItemSpacing = ImVec2(t->space_m, t->space_s);
  style.FrameRounding = style.GrabRounding = t->radius_s;
  style.ChildBorderSize = style.FrameBorderSize = 1.f;
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = ui_vec4(t->text);
  c[ImGuiCol_TextDisabled] = ui_vec4(t->text_dim);
  c[ImGuiCol_WindowBg] = ui_vec4(t->bg);
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = ui_vec4(t->panel);
  c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = ui_vec4(t->border);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = ui_vec4(t->control);
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] =
      c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrabHovered] = ui_vec4(t->control_hover);
  c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = c[ImGuiCol_CheckMark] = ui_vec4(t->accent);
  c[ImGuiCol_SliderGrab] = ui_vec4(t->accent);
  c[ImGuiCol_SliderGrabActive] = ui_vec4(t->accent_pressed);
  c[ImGuiCol_TextLink] = ui_vec4(t->link);
  c[ImGuiCol_NavCursor] = ui_vec4(t->focus);
  // Dialog title bars in the panel tones rather than the dark preset's blue.
  c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgCollapsed] = ui_vec4(t->panel);
  c[ImGuiCol_TitleBgActive] = ui_vec4(t->panel_raised);
  ImGui::GetStyle() = style;
}

}  // namespace

void apply_scale(const LauncherTheme* theme, float ui_scale, const LauncherFontPaths& fonts) {
  const float size = theme->font_size;
  const float density = ui_scale > 0.f ? ui_scale : 1.f;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  // Clearing the atlas voids the old rectangle ids. Sprites that get no new one must hold -1,
  // which upload_sprites skips.
  for (EmojiSprite& s : g_emoji_sprites) s.atlas_rect = -1;

  ImFontConfig base_cfg = font_config(size, density, false);
  ImFont* base = add_font(fonts.base, base_cfg, kRanges);
  // The merged fonts below need a font to join, so a missing base file is replaced rather than
  // skipped.
  if (!base) {
    ImFontConfig fallback;
    fallback.SizePixels = size;
    base = atlas->AddFontDefault(&fallback);
  }
  // Order matters: where several fonts have the same character, the one added earlier supplies it.
  add_font(fonts.japanese, font_config(size, density, true), atlas->GetGlyphRangesJapanese());
  ImFontConfig snapped = font_config(size, density, true);
  snapped.PixelSnapH = true;
  add_font(fonts.symbols, snapped, kSymbolRanges);
  add_font(fonts.emoji, snapped, kEmojiRanges);

  g_emoji_font = base;
  const int px = (int)std::lround(size);
  // A change of UI scale alone keeps the rendered sprites and only places them again. A font size
  // of 17.6 rounds to 18 pixels.
  if (px != g_emoji_px) {
    g_emoji_px = px;
    render_sprites(px);
  }
  bool any_rect = false;
  for (EmojiSprite& s : g_emoji_sprites) {
    if (!base || !s.ready) continue;
    // The advance leaves one unit after the picture, and the offset centres it on the line: a 16
    // pixel sprite at size 20 moves down by 2.
    s.atlas_rect = atlas->AddCustomRectFontGlyphForSize(base, size, (ImWchar)s.code_point, s.width, s.height,
                                                        (float)s.width + 1.f,
                                                        ImVec2(0.f, (size - (float)s.height) * 0.5f));
    any_rect |= s.atlas_rect >= 0;
  }
  atlas->TexPixelsUseColors = any_rect || atlas->TexPixelsUseColors;
  // Runs after all rectangles are placed, since packing another one can make ImGui replace the
  // atlas texture.
  if (any_rect) upload_sprites(atlas);
  g_emoji_atlas_dirty = false;
  if (!s_reported_backend) {
    s_reported_backend = true;
    fprintf(stderr, "[lum] color emoji backend: %s; flags: %s\n", recomp_emoji_backend_name(),
            recomp_emoji_flags_available() ? "bundled sheet" : "provider");
  }
  apply_style(theme);
}
