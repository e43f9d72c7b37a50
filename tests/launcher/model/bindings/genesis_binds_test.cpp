// The Genesis bindings in settings.ini: a key and a pad binding per button,
// rewritten in the player's own section only.
#include <SDL3/SDL_scancode.h>

#include <string>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/bindings/launcher_binds_store.h"
#include "launcher/model/binding_files/lum_genesis_binds.h"
#include "tests/launcher/model/model_fixture.h"
#include "store_fixture.h"

using std::string;

namespace {

// Exercises the Genesis bindings at two levels: the store calls, which count players from 0, and
// the launcher front, which counts them from 1. The store tests load a settings text, change
// bindings, then compare both what the getters return and the text on disk, since the two can
// differ until the file is read again. The front test checks that the model's labels follow each
// accepted change and that refused calls leave the file alone.
constexpr char kPath[] = "settings.ini";

class GenesisStore : public StoreFileTest<kPath, lum_genesis_binds_init> {
 protected:
  // Bundles the getter's three separate outputs into one value, so a single EXPECT_EQ covers kind,
  // index and direction.
  LumGenesisPadBind Pad(int player, int button) {
    LumGenesisPadBind b;
    lum_genesis_binds_get_pad(kPath, player, button, &b.kind, &b.index, &b.direction);
    return b;
  }
};

}  // namespace

// This and the printer below sit outside the unnamed namespace so that GoogleTest's templates can
// find them by argument-dependent lookup.
static bool operator==(const LumGenesisPadBind& a, const LumGenesisPadBind& b) {
  return a.kind == b.kind && a.index == b.index && a.direction == b.direction;
}
[[maybe_unused]] static std::ostream& operator<<(std::ostream& os, const LumGenesisPadBind& b) {
  return os << "{" << b.kind << ", " << b.index << ", " << b.direction << "}";
}

TEST_F(GenesisStore, WritesThePlayersSectionAndLeavesTheRest) {
  // The text has no final newline, so the first line added must not run into "scale = 3".
  Load("[video]\nscale = 3");
  lum_genesis_binds_reset(kPath, 0);
  lum_genesis_binds_reset(kPath, 1);
  ExpectGolden(dir.Read(kPath), "genesis_settings_default.ini");

  // A section of the user's with a comment and keys of its own: they stay,
  // the launcher's lines go after its last non-blank line.
  Load("[input.p1]\n# my keys\nkey.Up = 26\nturbo = 1\n\n\n[audio]\nrate = 48000\n");
  EXPECT_EQ(lum_genesis_binds_get_key(kPath, 0, kLumGenUp), SDL_SCANCODE_W);
  lum_genesis_binds_set_key(kPath, 0, kLumGenMode, SDL_SCANCODE_TAB);
  lum_genesis_binds_set_pad(kPath, 0, kLumGenC, 2, 5, 0);
  // Only the sign of an axis direction counts: -7 reads back as -1, and the 0 given for C above
  // reads back as 1 after the reload.
  lum_genesis_binds_set_pad(kPath, 0, kLumGenZ, 2, 3, -7);
  lum_genesis_binds_set_pad(kPath, 0, kLumGenStart, 0, 6, 0);
  EXPECT_EQ(Pad(0, kLumGenStart), (LumGenesisPadBind{0, 6, 0})) << "stored as given";
  EXPECT_EQ(Pad(0, kLumGenZ), (LumGenesisPadBind{2, 3, -1}));
  ExpectGolden(dir.Read(kPath), "genesis_settings_changed.ini");
  size_t size = dir.Read(kPath).size();
  // Tab is scancode 43 and F1 is 58, both two digits, so an unchanged file size shows that the
  // line was replaced and not added a second time.
  lum_genesis_binds_set_key(kPath, 0, kLumGenMode, SDL_SCANCODE_F1);  // replaced in place
  EXPECT_EQ(dir.Read(kPath).size(), size);
  EXPECT_NE(dir.Read(kPath).find("\nkey.Mode = 58\npad.Up"), string::npos);

  // Reading the file again makes the checks below cover what was written. Start had kind 0 with
  // index 6 in memory, but comes back as all zeros because the index of an unbound button does not
  // survive the file.
  lum_genesis_binds_init(kPath);
  EXPECT_EQ(lum_genesis_binds_get_key(kPath, 0, kLumGenMode), SDL_SCANCODE_F1);
  EXPECT_EQ(Pad(0, kLumGenC), (LumGenesisPadBind{2, 5, 1}));
  EXPECT_EQ(Pad(0, kLumGenZ), (LumGenesisPadBind{2, 3, -1}));
  EXPECT_EQ(Pad(0, kLumGenStart), (LumGenesisPadBind{0, 0, 0}));
  // The file has no section for this player, so the pad default, button 6, applies.
  EXPECT_EQ(Pad(3, kLumGenStart), (LumGenesisPadBind{1, 6, 0}));
}

TEST_F(GenesisStore, ReaderAliasesAndLimits) {
  // Each row checks both bindings of A, so a line for one must leave the other at its default, Z
  // or button 1. A known name with an unreadable value clears the binding, while an unknown name
  // or a comment keeps the default.
  const struct {
    const char* line;
    int32_t key;
    LumGenesisPadBind pad;
  } cases[] = {
      {"pad.A = button:3", SDL_SCANCODE_Z, {1, 3, 0}},
      {"pad.A = axis:3:-", SDL_SCANCODE_Z, {2, 3, -1}},
      {"pad.A = axis:3", SDL_SCANCODE_Z, {2, 3, 1}},
      {"pad.A = axis:3:+", SDL_SCANCODE_Z, {2, 3, 1}},
      {"pad.A=axis:4:-  ", SDL_SCANCODE_Z, {2, 4, -1}},
      {"pad.A = none", SDL_SCANCODE_Z, {0, 0, 0}},
      {"pad.A = axis:x", SDL_SCANCODE_Z, {0, 0, 0}},
      {"pad.A = button:", SDL_SCANCODE_Z, {0, 0, 0}},
      {"pad.A = Button:3", SDL_SCANCODE_Z, {0, 0, 0}},
      {"pad.a = button:3", SDL_SCANCODE_Z, {1, 1, 0}},  // names are exact: ignored
      {"key.A = 44", SDL_SCANCODE_SPACE, {1, 1, 0}},
      {"\tkey.A\t=44 ", SDL_SCANCODE_SPACE, {1, 1, 0}},
      {"key.A = abc", 0, {1, 1, 0}},
      {"key.A =", 0, {1, 1, 0}},
      {"key.a = 44", SDL_SCANCODE_Z, {1, 1, 0}},
      {"# key.A = 44", SDL_SCANCODE_Z, {1, 1, 0}},
      {"; key.A = 44", SDL_SCANCODE_Z, {1, 1, 0}},
  };
  for (const auto& c : cases) {
    // The CRLF endings check that the carriage return becomes part of neither the section name nor
    // the value.
    Load(string("[input.p1]\r\n") + c.line + "\r\n");
    EXPECT_EQ(lum_genesis_binds_get_key(kPath, 0, kLumGenA), c.key) << c.line;
    EXPECT_EQ(Pad(0, kLumGenA), c.pad) << c.line;
  }
  // Sections: "input.p1".."input.p4" exactly; a header without "]" changes nothing.
  Load("[input.p2]\n[input.p1\nkey.A = 44\n[INPUT.P3]\nkey.A = 44\n[input.p5]\nkey.A = 44\n[input.p4]\nkey.A = 45\n");
  // The unclosed "[input.p1" leaves "[input.p2]" in force, so its key 44 (Space) goes to index 1
  // and index 0 keeps Z.
  EXPECT_EQ(lum_genesis_binds_get_key(kPath, 1, kLumGenA), SDL_SCANCODE_SPACE);
  EXPECT_EQ(lum_genesis_binds_get_key(kPath, 0, kLumGenA), SDL_SCANCODE_Z);
  // "[INPUT.P3]" fails on case, so its 44 is not taken, and this player has no default key for A.
  EXPECT_EQ(lum_genesis_binds_get_key(kPath, 2, kLumGenA), 0);
  EXPECT_EQ(lum_genesis_binds_get_key(kPath, 3, kLumGenA), SDL_SCANCODE_MINUS);
  EXPECT_EQ(lum_genesis_binds_get_key(kPath, 4, 0), 0);
  EXPECT_EQ(Pad(0, 12), (LumGenesisPadBind{0, 0, 0}));
  string before = dir.Read(kPath);
  // Player 4, button 12 and player -1 are each just out of range, and none of these calls may
  // touch the file.
  lum_genesis_binds_set_key(kPath, 4, 0, 4);
  lum_genesis_binds_set_pad(kPath, 0, 12, 1, 0, 0);
  lum_genesis_binds_reset(kPath, -1);
  EXPECT_EQ(dir.Read(kPath), before);
}

TEST(GenesisPadLabel, NamesButtonsAndAxes) {
  const struct {
    int kind, index, direction;
    const char* label;
  } cases[] = {{1, 11, 0, "dpup"},       {1, 0, 0, "a"},         {1, 99, 0, "(unbound)"},
               {2, 1, -1, "lefty-"},     {2, 4, 0, "lefttrigger+"}, {2, 42, 1, "axis+"},
               {0, 0, 0, "(unbound)"},   {3, 1, 1, "(unbound)"}};
  // An axis with direction 0 is labelled "+". An unknown axis still gets the generic "axis" with
  // its sign, whereas an unknown button or kind reads as unbound.
  for (const auto& c : cases) {
    char label[32];
    genesis_pad_label(c.kind, c.index, c.direction, label, sizeof label);
    EXPECT_STREQ(label, c.label) << c.kind << " " << c.index;
  }
}

// --- the binding front on a Genesis profile ---

TEST_F(ModelTest, GenesisFrontServesTwoPlayers) {
  desc.system_label = "SEGA GENESIS";
  Init(&desc);
  launcher_binds_load(model.get(), "config.ini", nullptr);
  EXPECT_STREQ(model->labels.key[1][kLumGenC], ",");
  EXPECT_STREQ(model->labels.pad[0][kLumGenA], "b");
  // Front player 2 is label row 1 and section "[input.p2]"; axis 0 with direction -1 is shown as
  // "leftx-" and stored as "axis:0:-".
  launcher_binds_set_pad_button(model.get(), 2, kLumGenA, 2, 0, -1);
  EXPECT_STREQ(model->labels.pad[1][kLumGenA], "leftx-");
  launcher_binds_set_button(model.get(), 1, kLumGenY, SDL_SCANCODE_F3);
  EXPECT_STREQ(model->labels.key[0][kLumGenY], "F3");
  string text = dir.Read("settings.ini");
  EXPECT_NE(text.find("[input.p2]\n"), string::npos);
  EXPECT_NE(text.find("pad.A = axis:0:-\n"), string::npos);
  EXPECT_NE(text.find("key.Y = 60\n"), string::npos);
  // The front stops at two players although the store reads four sections, so player 3 is refused
  // here, as is input 12.
  launcher_binds_set_button(model.get(), 3, kLumGenY, SDL_SCANCODE_F3);
  launcher_binds_set_pad_button(model.get(), 3, kLumGenY, 1, 0, 0);
  launcher_binds_set_button(model.get(), 1, 12, SDL_SCANCODE_F3);
  launcher_binds_reset_player(model.get(), 3);
  EXPECT_EQ(dir.Read("settings.ini"), text);
  launcher_binds_reset_player(model.get(), 2);
  EXPECT_STREQ(model->labels.pad[1][kLumGenA], "b");
}
