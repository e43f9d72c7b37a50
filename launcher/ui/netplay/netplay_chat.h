// The launcher's one chat widget, used for the server chat of the netplay
// browser and the lobby chat: a log of the provider's lines (own lines, other
// players' lines with the player menu on their names, muted server notices;
// ignored and blocked players left out) and an input line with a Send button.
// Emoji show as the front end's coloured sprites: the input is kept in that
// display form while typing and turned back into emoji text before sending.
// Also the country flag drawn beside player and lobby names.
#pragma once
#include <imgui.h>

#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_netplay_records.h"

struct LauncherModel;
struct LauncherTheme;

// One chat channel of the provider, built per frame from its three slots.
struct ChatPanelIo {
  void* user_data;
  int (*send)(void* user_data, const char* text);  // nonzero: failed
  int (*count)(void* user_data);
  int (*get)(void* user_data, unsigned index, RecompLauncherCNetplayChatMessage* out);  // nonzero: filled
};

// Whether a line is drawn: server notices and own lines always, other lines
// unless their sender is ignored or blocked.
bool np_chat_line_shown(const RecompLauncherCNetplayChatMessage& line);
// Send or Enter: the input without its surrounding spaces, its emoji sprites
// turned back into emoji text, goes to the channel. Sent: the input empties.
// Refused: the input stays and the status line shows `failure_text`. A line
// of spaces only is not sent and leaves the input empty. True when sent.
bool np_chat_send(LauncherModel* m, const ChatPanelIo& io, char* input, const char* failure_text);

void draw_chat_panel(LauncherModel* m, const LauncherTheme* theme, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* failure_text,
                     char* input, size_t input_size, uint32_t* last_seen, bool* refocus);

// The emoji text each sprite code point (from U+F0000) of a display text
// stands for; everything else is copied. The output holds at most size - 1
// bytes and ends before a piece that does not fit.
void emoji_restore(const char* text, char* out, size_t size);
// The chat input's edit callback: typed or pasted emoji become sprites at
// once, the cursor staying after the same character.
int emoji_input_callback(ImGuiInputTextCallbackData* data);

// How a two-letter country code is drawn.
enum NpFlagKind {
  kNpFlagNone = 0,     // not a code of two letters: nothing
  kNpFlagEmoji = 1,    // the regional-indicator pair as an emoji
  kNpFlagLetters = 2,  // "[GB]" in the dim colour
};
struct NpFlag {
  NpFlagKind kind;
  char letters[3];  // upper case
  char text[16];    // the pair of regional indicators, or "[GB]"
};
NpFlag np_country_flag(const char* code);
// Draws the flag and keeps the next item on the same line, 6 units on.
void np_draw_country_flag(const LauncherTheme* theme, const char* code);
