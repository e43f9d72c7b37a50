/*
 * Checks the text names of keys and pad buttons in both directions, from code to name and from
 * name to code. Keys are covered as plain scancodes and as combinations of a keycode with modifier
 * flags, pad buttons as config ids and as SDL source strings. The round trips matter most: a name
 * that is written must read back as the same key, modifiers or button.
 */
#include <gtest/gtest.h>

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_keycode.h>
#include <string>

#include "bindings/key_names.h"
#include "bindings/pad_names.h"

TEST(KeyNames, ScancodeFromNameTakesSdlNamesThenTheShortNames) {
  const struct {
    const char* name;
    int32_t scancode;
  } cases[] = {
      {"Return", 40}, {"Enter", 40},   {"enter", 40},      {"Right Shift", 229}, {"rshift", 229},  {"RSHIFT", 229},
      {"LCtrl", 224}, {"rctrl", 228},  {"Esc", 41},        {"escape", 41},       {"Backspace", 42}, {"tab", 43},
      {"space", 44},  {"backslash", 49}, {"Keypad +", 87}, {"A", 4},             {"None", 0},      {"", 0},
      {"NotAKey", 0},
  };
  // A name that is not known gives 0, the same result as "None" and the empty string, so a caller
  // cannot tell a misspelt key from an unbound one.
  for (const auto& c : cases) EXPECT_EQ(key_scancode_from_name(c.name), c.scancode) << c.name;
  EXPECT_EQ(key_scancode_from_name(nullptr), 0);
  // Only the first 31 characters are compared with the short names.
  EXPECT_EQ(key_scancode_from_name((std::string(40, ' ') + "tab").c_str()), 0);
}

TEST(KeyNames, ScancodeNameIsNullWhereSdlHasNone) {
  EXPECT_STREQ(key_scancode_name(4), "A");
  EXPECT_STREQ(key_scancode_name(229), "Right Shift");
  EXPECT_EQ(key_scancode_name(0), nullptr);
  EXPECT_EQ(key_scancode_name(-3), nullptr);
  EXPECT_EQ(key_scancode_name(100000), nullptr);
  EXPECT_EQ(key_scancode_name(3), nullptr);  // a code inside the table without a name
}

TEST(KeyNames, CombinationsAreWrittenCtrlAltShiftAndReadInAnyOrder) {
  char text[64];
  ASSERT_TRUE(key_combo_format(SDLK_R, kKeyComboShift | kKeyComboCtrl, text, sizeof text));
  EXPECT_STREQ(text, "Ctrl+Shift+R");
  ASSERT_TRUE(key_combo_format(SDLK_RETURN, kKeyComboShift | kKeyComboAlt | kKeyComboCtrl, text, sizeof text));
  EXPECT_STREQ(text, "Ctrl+Alt+Shift+Return");
  // Without a key the call fails even though a modifier is given, and it empties the buffer, which
  // still held the previous combination.
  EXPECT_FALSE(key_combo_format(0, kKeyComboCtrl, text, sizeof text));
  EXPECT_STREQ(text, "");
  char small[8];
  // A short buffer is no failure: the text is cut to seven characters and a terminator, and the
  // call still returns true.
  ASSERT_TRUE(key_combo_format(SDLK_F5, kKeyComboCtrl | kKeyComboAlt, small, sizeof small));
  EXPECT_STREQ(small, "Ctrl+Al");

  // Starts at a value that is no set of flags, so the check below proves that the parser wrote it.
  int mods = -1;
  EXPECT_EQ(key_combo_parse("shift+ctrl+r", &mods), (int32_t)SDLK_R);
  EXPECT_EQ(mods, kKeyComboShift | kKeyComboCtrl);
  // The plus sign in this name belongs to the key and must not be taken for a separator.
  EXPECT_EQ(key_combo_parse("Keypad +", &mods), (int32_t)SDLK_KP_PLUS);
  EXPECT_EQ(mods, 0);
  // An unknown key gives 0, yet the modifiers read before it are still stored, so the return value
  // has to be checked first.
  EXPECT_EQ(key_combo_parse("Alt+Bogus", &mods), 0);
  EXPECT_EQ(mods, kKeyComboAlt);

  // What is written reads back as the same key and modifiers.
  const int32_t keys[] = {SDLK_A, SDLK_F12, SDLK_KP_MINUS, SDLK_TAB, SDLK_UP, SDLK_RETURN, SDLK_SPACE, SDLK_0};
  for (int32_t key : keys) {
    // The values 0 to 7 cover each combination of the three modifier flags, with none at 0.
    for (int want = 0; want < 8; want++) {
      ASSERT_TRUE(key_combo_format(key, want, text, sizeof text)) << key;
      EXPECT_EQ(key_combo_parse(text, &mods), key) << text;
      EXPECT_EQ(mods, want) << text;
    }
  }
  // Left and right modifier keys fold into one flag; Caps Lock and the GUI keys are dropped.
  EXPECT_EQ(key_combo_mods_from_sdl(SDL_KMOD_RCTRL | SDL_KMOD_LSHIFT), kKeyComboCtrl | kKeyComboShift);
  EXPECT_EQ(key_combo_mods_from_sdl(SDL_KMOD_RALT | SDL_KMOD_CAPS | SDL_KMOD_GUI), kKeyComboAlt);
}

TEST(PadNames, EveryWrittenNameReadsBackAsItsButton) {
  for (int id = 0; id < kPadConfigIdCount; id++) {
    const char* text = pad_config_name(id);
    ASSERT_NE(text, nullptr) << id;
    // The parser moves the pointer past the name it recognised, so an empty rest means the whole
    // name was used.
    EXPECT_EQ(pad_config_name_parse(&text), id);
    EXPECT_STREQ(text, "");
  }
  EXPECT_EQ(pad_config_name(-1), nullptr);
  EXPECT_EQ(pad_config_name(kPadConfigIdCount), nullptr);

  const struct {
    const char* text;
    int id;
    const char* rest;
  } cases[] = {{"L1", 9, ""}, {"lb", 9, ""}, {"R1 + Start", 10, " + Start"}, {"back", 4, ""}, {"Bx", 1, "x"},
               {"dpadleft", 13, ""}, {"Q", -1, "Q"}, {"", -1, ""}};
  // A name matches as a prefix with no word boundary, so "Bx" gives button 1 and leaves "x".
  // Without a match the id is -1 and the pointer stays put.
  for (const auto& c : cases) {
    const char* p = c.text;
    EXPECT_EQ(pad_config_name_parse(&p), c.id) << c.text;
    EXPECT_STREQ(p, c.rest) << c.text;
  }
}

TEST(PadNames, SdlSourceStrings) {
  EXPECT_STREQ(pad_sdl_button_string(0), "a");
  EXPECT_STREQ(pad_sdl_button_string(11), "dpup");
  EXPECT_STREQ(pad_sdl_axis_string(0), "leftx");
  EXPECT_STREQ(pad_sdl_axis_string(4), "lefttrigger");
  EXPECT_EQ(pad_sdl_button_string(-1), nullptr);
  EXPECT_EQ(pad_sdl_axis_string(6), nullptr);
}
