// The Game Boy keys in runtime_prefs.ini: two per action, one action per
// key, sixteen lines among the runtime's own.
#include <SDL3/SDL_scancode.h>

#include <string>
#include <vector>

#include "launcher/model/bindings/launcher_binds.h"
#include "launcher/model/binding_files/lum_gb_binds.h"
#include "tests/launcher/model/model_fixture.h"
#include "store_fixture.h"

using std::string;

namespace {

constexpr char kPath[] = "runtime_prefs.ini";

class GbStore : public StoreFileTest<kPath, lum_gb_binds_init> {
 protected:
  int32_t Get(int action, int slot) { return lum_gb_binds_get_slot(kPath, action, slot); }
};

}  // namespace

TEST_F(GbStore, RewritesItsSixteenLinesAndKeepsTheRest) {
  Load("# runtime prefs\nvolume=80\n\n");
  lum_gb_binds_reset(kPath);
  ExpectGolden(dir.Read(kPath), "gb_runtime_prefs_default.ini");

  Load("palette=green\r\n keyboard.up.0 = key:4\nscale=2\nkeyboard.up.0=key:5\n");
  EXPECT_EQ(Get(kLumGbUp, 0), SDL_SCANCODE_B);  // the last line of a key wins
  lum_gb_binds_set_slot(kPath, kLumGbSelect, 1, SDL_SCANCODE_UP);
  lum_gb_binds_set(kPath, kLumGbA, SDL_SCANCODE_SPACE);
  lum_gb_binds_set_slot(kPath, kLumGbStart, 1, SDL_SCANCODE_W);  // taken from up slot 1
  ExpectGolden(dir.Read(kPath), "gb_runtime_prefs_changed.ini");

  lum_gb_binds_init(kPath);
  EXPECT_EQ(Get(kLumGbUp, 0), SDL_SCANCODE_B);
  EXPECT_EQ(Get(kLumGbUp, 1), 0);
  EXPECT_EQ(Get(kLumGbSelect, 1), SDL_SCANCODE_UP);
  EXPECT_EQ(Get(kLumGbStart, 1), SDL_SCANCODE_W);
  EXPECT_EQ(lum_gb_binds_get(kPath, kLumGbA), SDL_SCANCODE_SPACE);
}

TEST_F(GbStore, ReaderAliasesAndLimits) {
  const struct {
    const char* line;
    int32_t code;  // of a slot 0 afterwards; Z is its default
  } cases[] = {
      {"keyboard.a.0=key:44", SDL_SCANCODE_SPACE},   {"keyboard.a.0 = key:44  ", SDL_SCANCODE_SPACE},
      {"\t keyboard.a.0=key:44", SDL_SCANCODE_SPACE}, {"keyboard.a.0=none", 0},
      {"keyboard.a.0=key:511", 511},                 {"keyboard.a.0=key:0", 0},
      {"keyboard.a.0=key:0044", SDL_SCANCODE_SPACE}, {"keyboard.a.0=key:000000000000511", 511},
      {"keyboard.a.0=key:512", SDL_SCANCODE_Z},      {"keyboard.a.0=key:99999999999999999999", SDL_SCANCODE_Z},
      {"keyboard.a.0=NONE", SDL_SCANCODE_Z},         {"keyboard.a.0=key:", SDL_SCANCODE_Z},
      {"keyboard.a.0=key:513", SDL_SCANCODE_Z},      {"keyboard.a.0=key:-1", SDL_SCANCODE_Z},
      {"keyboard.a.0=key:44x", SDL_SCANCODE_Z},      {"keyboard.a.0=Key:44", SDL_SCANCODE_Z},
      {"keyboard.a.0=key: 44", SDL_SCANCODE_Z},      {"keyboard.A.0=key:44", SDL_SCANCODE_Z},
      {"keyboard.a.2=key:44", SDL_SCANCODE_Z},       {"keyboard.a=key:44", SDL_SCANCODE_Z},
      {"#keyboard.a.0=key:44", SDL_SCANCODE_Z},      {"; keyboard.a.0=key:44", SDL_SCANCODE_Z},
      {"[input]\nkeyboard.a.0=key:44", SDL_SCANCODE_SPACE},  // sections mean nothing here
  };
  for (const auto& c : cases) {
    Load(string(c.line) + "\n");
    EXPECT_EQ(Get(kLumGbA, 0), c.code) << c.line;
  }
  EXPECT_EQ(Get(8, 0), 0);
  EXPECT_EQ(Get(0, 2), 0);
}

TEST_F(GbStore, OneKeyDrivesOneAction) {
  const struct {
    const char* file;
    std::vector<std::pair<int, int>> cleared;  // (action, slot)
    int action, slot;                          // where the key stays
  } cases[] = {
      // Z: the default of a slot 0, given to b slot 0.
      {"keyboard.b.0=key:29\n", {{kLumGbA, 0}}, kLumGbB, 0},
      // Neither place is the key's default: slot 0 wins.
      {"keyboard.left.1=key:58\nkeyboard.right.0=key:58\n", {{kLumGbLeft, 1}}, kLumGbRight, 0},
      // Same slot, neither default: the lower action.
      {"keyboard.start.1=key:58\nkeyboard.down.1=key:58\n", {{kLumGbStart, 1}}, kLumGbDown, 1},
      // Up (up slot 0's default) on up slot 1: not a default there, so it wins.
      {"keyboard.up.1=key:82\n", {{kLumGbUp, 0}}, kLumGbUp, 1},
  };
  for (const auto& c : cases) {
    Load(c.file);
    for (auto [action, slot] : c.cleared) EXPECT_EQ(Get(action, slot), 0) << c.file;
    EXPECT_NE(Get(c.action, c.slot), 0) << c.file;
  }

  Load("");
  lum_gb_binds_set_slot(kPath, kLumGbSelect, 1, SDL_SCANCODE_UP);
  EXPECT_EQ(Get(kLumGbUp, 0), 0);
  EXPECT_EQ(Get(kLumGbSelect, 1), SDL_SCANCODE_UP);
  string before = dir.Read(kPath);
  lum_gb_binds_set_slot(kPath, kLumGbA, 0, 513);  // a mouse button
  lum_gb_binds_set_slot(kPath, kLumGbA, 0, 512);
  lum_gb_binds_set_slot(kPath, kLumGbA, 0, -1);
  lum_gb_binds_set_slot(kPath, kLumGbA, 2, SDL_SCANCODE_F1);
  lum_gb_binds_set_slot(kPath, 8, 0, SDL_SCANCODE_F1);
  EXPECT_EQ(dir.Read(kPath), before);
  EXPECT_EQ(Get(kLumGbA, 0), SDL_SCANCODE_Z);
  lum_gb_binds_set_slot(kPath, kLumGbA, 0, 0);  // clearing takes nothing from the others
  EXPECT_EQ(Get(kLumGbStart, 1), 0);
  EXPECT_EQ(Get(kLumGbB, 0), SDL_SCANCODE_X);
}

TEST_F(ModelTest, GameBoyFrontServesPlayerOneWithTwoSlots) {
  desc.system_label = "GAME BOY COLOR";
  Init(&desc);
  launcher_binds_load(model.get(), "config.ini", nullptr);
  EXPECT_STREQ(model->labels.key[0][kLumGbSelect], "Backspace");
  EXPECT_STREQ(model->labels.alt_key[0][kLumGbStart], "(unbound)");
  launcher_binds_set_button_slot(model.get(), 1, kLumGbStart, 1, SDL_SCANCODE_UP);
  EXPECT_STREQ(model->labels.alt_key[0][kLumGbStart], "Up");
  EXPECT_STREQ(model->labels.key[0][kLumGbUp], "(unbound)");  // taken away
  launcher_binds_set_button(model.get(), 1, kLumGbA, SDL_SCANCODE_F2);
  EXPECT_STREQ(model->labels.key[0][kLumGbA], "F2");
  string text = dir.Read(kPath);
  launcher_binds_set_button_slot(model.get(), 1, kLumGbA, 1, 514);  // mouse buttons are refused
  launcher_binds_set_button_slot(model.get(), 2, kLumGbA, 0, SDL_SCANCODE_F3);
  launcher_binds_set_button(model.get(), 1, 8, SDL_SCANCODE_F3);
  launcher_binds_reset_player(model.get(), 2);
  EXPECT_EQ(dir.Read(kPath), text);
  launcher_binds_reset_player(model.get(), 1);
  EXPECT_STREQ(model->labels.key[0][kLumGbUp], "Up");
  EXPECT_STREQ(model->labels.key[0][kLumGbA], "Z");
}
