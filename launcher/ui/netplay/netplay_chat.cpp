/*
 * Draws a chat log with its input line over a small set of callbacks, and holds the emoji and
 * country flag conversions that go with it. Emoji exist in two forms: real UTF-8 for sending, and
 * sprite code points for display. emoji_input_callback rewrites the input to the display form
 * while the player types, and np_chat_send turns it back with emoji_restore before the callback
 * gets it. draw_chat_panel keeps no state of its own: the input buffer, last seen sequence and
 * refocus flag belong to the caller and must last between frames.
 */
#include "launcher/ui/netplay/netplay_chat.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/emoji/emoji_render.h"
#include "launcher/platform/text/launcher_text.h"
#include "launcher/platform/netplay/recomp_moderation.h"
#include "launcher/ui/shell/emoji_sprites.h"
#include "launcher/ui/netplay/netplay_pages.h"
#include "launcher/ui/shell/panel_drawing.h"
#include "launcher/ui/shell/emoji_display.h"

namespace {

constexpr size_t kChatTextBytes = 640;
constexpr size_t kConvertBytes = 1024;

// Bytes of the UTF-8 piece that starts at `p` with `left` bytes left.
size_t piece_length(const unsigned char* p, size_t left) {
  // Falls back to 1 for ASCII, stray bytes and a sequence cut off by the end, so a walk over the
  // text always advances and never passes `left`. For example, lead 0xF0 with 3 bytes left gives
  // 1.
  const unsigned char lead = p[0];
  if (lead >= 0xC0 && lead <= 0xDF && left >= 2) return 2;
  if (lead >= 0xE0 && lead <= 0xEF && left > 2) return 3;
  if (lead >= 0xF0 && lead <= 0xF7 && left >= 4) return 4;
  return 1;
}

// The display form of a text (emoji restored, then shown as sprites).
void convert(const char* text, char* out) {
  // Restoring first means text that already holds sprites, as the input does after an earlier
  // edit, is converted from the same form as fresh text. `out` must have room for kConvertBytes.
  char restored[kConvertBytes];
  emoji_restore(text, restored, sizeof restored);
  emoji_display(restored, out, kConvertBytes);
}

// Writes the four-byte form only, so `cp` must lie in 0x10000 to 0x10FFFF. It advances `out` by 4
// and adds no terminator; 0x1F1E6 becomes F0 9F 87 A6.
void put_utf8(uint32_t cp, char*& out) {
  *out++ = (char)(0xF0 | (cp >> 18));
  *out++ = (char)(0x80 | ((cp >> 12) & 0x3F));
  *out++ = (char)(0x80 | ((cp >> 6) & 0x3F));
  *out++ = (char)(0x80 | (cp & 0x3F));
}

void draw_line(LauncherModel* m, const LauncherTheme* theme, const RecompLauncherCNetplayChatMessage& line) {
  if (line.system) {
    np_emoji_text(g_th.text_dim, line.text, kChatTextBytes, true);
    return;
  }
  np_emoji_text(line.own ? g_th.ok : g_th.accent, line.sender[0] ? line.sender : "?", 128);
  if (!line.own) np_player_menu(m, theme, line.sender_key, line.sender, line.message_id);
  ImGui::SameLine(0, 6);
  np_emoji_text(g_th.text, line.text, kChatTextBytes, true);
}

}  // namespace

bool np_chat_line_shown(const RecompLauncherCNetplayChatMessage& line) {
  // System and own lines pass before the ignore list is asked, so ignoring can only hide other
  // players' lines.
  return line.system || line.own || !recomp_moderation_is_ignored(line.sender_key);
}

bool np_chat_send(LauncherModel* m, const ChatPanelIo& io, char* input, const char* failure_text) {
  if (!input) return false;
  // Trailing spaces are cut in the caller's buffer, leading ones only skipped: "  hi  " sends
  // "hi". Input of nothing but spaces sends nothing and sets no status.
  size_t end = strlen(input);
  while (end > 0 && input[end - 1] == ' ') end--;
  input[end] = 0;
  const char* text = input;
  while (*text == ' ') text++;
  if (!*text) return false;
  char restored[kConvertBytes];
  emoji_restore(text, restored, sizeof restored);
  // Zero from the callback means sent. On failure the input is kept, so the player can try again.
  if (!io.send || io.send(io.user_data, restored) != 0) {
    np_put(m->np.status, failure_text);
    return false;
  }
  input[0] = 0;
  return true;
}

void draw_chat_panel(LauncherModel* m, const LauncherTheme* theme, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* failure_text,
                     char* input, size_t input_size, uint32_t* last_seen, bool* refocus) {
  ImGui::PushID(id);
  np_text(g_th.link, title);
  ImGui::Spacing();
  const int count = io.count ? io.count(io.user_data) : 0;
  const float log_h = std::max(80.f, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeight() - 10.f);
  ImGui::BeginChild("##chat_log", ImVec2(0, log_h), ImGuiChildFlags_Borders);
  ImGui::PushTextWrapPos(0.f);
  if (count <= 0) np_text(g_th.text_dim, empty_text);
  bool fetched = false;
  uint32_t sequence = 0;
  // Hidden lines still update `sequence`, so an ignored player's message counts as seen.
  for (int i = 0; i < count && io.get; i++) {
    RecompLauncherCNetplayChatMessage line{};
    if (!io.get(io.user_data, (unsigned)i, &line)) continue;
    np_terminate(line.sender);
    np_terminate(line.message_id);
    np_terminate(line.sender_key);
    np_terminate(line.text);
    fetched = true;
    sequence = line.sequence;
    if (!np_chat_line_shown(line)) continue;
    ImGui::PushID(i);
    draw_line(m, theme, line);
    ImGui::PopID();
  }
  // Scrolls only when the newest fetched line has changed, which leaves the player free to scroll
  // back in a quiet chat. It must run inside the child, after the last line, because
  // SetScrollHereY uses the current cursor position.
  if (fetched && last_seen && sequence != *last_seen) {
    ImGui::SetScrollHereY(1.f);
    *last_seen = sequence;
  }
  ImGui::PopTextWrapPos();
  ImGui::EndChild();

  // Leaves room for the 72 wide Send button and the 8 unit gap before it.
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72.f - 8.f);
  // SetKeyboardFocusHere applies to the next widget, so it has to come directly before the input.
  if (refocus && *refocus) {
    ImGui::SetKeyboardFocusHere();
    *refocus = false;
  }
  const bool enter =
      ImGui::InputTextWithHint("##chat_edit", hint, input, input_size,
                               ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                               emoji_input_callback);
  // Enter ends the editing, so focus is requested for the next frame to let the player go on
  // typing.
  if (enter && refocus) *refocus = true;
  ImGui::SameLine(0, 8);
  const bool send = ImGui::Button(launcher_i18n_text("Send"), ImVec2(72, 0));
  if (enter || send) np_chat_send(m, io, input, failure_text);
  ImGui::PopID();
}

void emoji_restore(const char* text, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (!text) return;
  const unsigned char* p = (const unsigned char*)text;
  size_t left = strlen(text), used = 0;
  while (left > 0) {
    const size_t n = piece_length(p, left);
    const char* piece = (const char*)p;
    size_t piece_n = n;
    if (n == 4) {
      const uint32_t cp = (uint32_t)(p[0] & 0x07) << 18 | (uint32_t)(p[1] & 0x3F) << 12 |
                          (uint32_t)(p[2] & 0x3F) << 6 | (uint32_t)(p[3] & 0x3F);
      // The lower bound is tested first because the subtraction is unsigned and would wrap for
      // smaller code points.
      if (cp >= kEmojiSpriteBase && cp - kEmojiSpriteBase < g_emoji_sprites.size()) {
        const std::string& emoji = g_emoji_sprites[cp - kEmojiSpriteBase].text;
        piece = emoji.c_str();
        piece_n = emoji.size();
      }
    }
    // Stops at a whole piece and keeps one byte for the terminator: with size 8 and 5 bytes used,
    // a 4-byte emoji is left out, as 9 is more than 7.
    if (used + piece_n > size - 1) break;
    memcpy(out + used, piece, piece_n);
    used += piece_n;
    p += n;
    left -= n;
  }
  out[used] = 0;
}

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
  if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  char whole[kConvertBytes];
  convert(data->Buf, whole);
  const size_t whole_n = strlen(whole);
  // Leaves the buffer alone when nothing would change or when the converted text and its
  // terminator would not fit.
  if (strcmp(whole, data->Buf) == 0 || whole_n >= (size_t)data->BufSize) return 0;
  const int cursor = std::clamp(data->CursorPos, 0, data->BufTextLen);
  // The cursor is a byte offset and conversion changes lengths, so the text before it is converted
  // separately and its new length becomes the cursor. If 8 bytes before it shrink to 4, it moves
  // to 4.
  char prefix_in[kConvertBytes], prefix[kConvertBytes];
  const size_t keep = std::min((size_t)cursor, sizeof prefix_in - 1);
  memcpy(prefix_in, data->Buf, keep);
  prefix_in[keep] = 0;
  convert(prefix_in, prefix);
  data->DeleteChars(0, data->BufTextLen);
  // InsertChars moves the cursor itself, so the position is set afterwards.
  data->InsertChars(0, whole);
  const int at = (int)strlen(prefix);
  data->CursorPos = data->SelectionStart = data->SelectionEnd = at;
  return 0;
}

NpFlag np_country_flag(const char* code) {
  NpFlag flag{};
  // Checks in order, so code[1] is read only when code[0] isn't the terminator. Further characters
  // are ignored, and non-letters give kNpFlagNone.
  if (!code || !code[0] || !code[1]) return flag;
  const char a = (char)toupper((unsigned char)code[0]), b = (char)toupper((unsigned char)code[1]);
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return flag;
  flag.letters[0] = a;
  flag.letters[1] = b;
  const char* backend = recomp_emoji_backend_name();
  // A flag known to recomp_emoji_flags_has is enough. Otherwise a backend must be available and
  // not be "directwrite"; a null name passes that test.
  if (recomp_emoji_flags_has(a, b) ||
      (recomp_emoji_backend_available() && !(backend && strcmp(backend, "directwrite") == 0))) {
    flag.kind = kNpFlagEmoji;
    char* out = flag.text;
    // A flag emoji is a pair of regional indicators, which run from U+1F1E6 for A. "DE" gives
    // U+1F1E9 and U+1F1EA, eight bytes before the terminator.
    put_utf8(0x1F1E6 + (uint32_t)(a - 'A'), out);
    put_utf8(0x1F1E6 + (uint32_t)(b - 'A'), out);
    *out = 0;
  } else {
    flag.kind = kNpFlagLetters;
    snprintf(flag.text, sizeof flag.text, "[%c%c]", a, b);
  }
  return flag;
}

void np_draw_country_flag(const LauncherTheme*, const char* code) {
  const NpFlag flag = np_country_flag(code);
  // Returns before the SameLine below, so without a flag the name starts where the flag would have
  // been.
  if (flag.kind == kNpFlagNone) return;
  if (flag.kind == kNpFlagEmoji) {
    char shown[32];
    emoji_display(flag.text, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", flag.letters[0], flag.letters[1]);
  } else {
    np_text(g_th.text_dim, flag.text);
  }
  ImGui::SameLine(0, 6);
}
