// Host services the built-in mods use. The host sits above the game module,
// so it fills these slots at start-up; an empty slot means the service is
// absent (no menu opens, no caption shows, no key reads as held).
#pragma once

typedef void (*VeskChoiceDoneFn)(int choice, void* user);

struct VeskHostCalls {
  // Opens the modal choice menu; 1 when it opened, 0 when refused.
  int (*choice_menu_open)(const char* title, const char* const* items, int count, int initial, int cancel_allowed,
                          VeskChoiceDoneFn done, void* user);
  // Shows a caption for `duration_ms`; anchor 1 is bottom right, else bottom centre.
  void (*caption)(const char* text, int duration_ms, int anchor, int right_margin);
  // 1 while the key with this SDL scancode is held down.
  int (*key_down)(int scancode);
};

extern VeskHostCalls g_vesk_host_calls;
