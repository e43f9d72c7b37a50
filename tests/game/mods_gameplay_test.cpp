// The built-in gameplay mods' rules on WRAM and the ROM image, and their
// registration order.
#include "game/mods_gameplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/runtime_globals.h"
#include "game/mods_builtin.h"
#include "game/vesk_host_calls.h"
#include "mods_fixture.h"
#include "runtime/machine/cart.h"
#include "runtime/machine/snes.h"

namespace {

// Reads a little-endian word as the 65816 stores it, low byte first: 300 is 0x012C, so 0x2C lies
// at a and 0x01 at a + 1.
u16 word(u32 a) { return (u16)(g_ram[a] | g_ram[a + 1] << 8); }
void set_word(u32 a, u16 v) {
  g_ram[a] = (u8)v;
  g_ram[a + 1] = (u8)(v >> 8);
}

// The mods keep their state outside the fixture, so a test that arms one would pass it on to the
// next test. SetUp therefore clears WRAM and the host calls, and TearDown runs the reset of each
// gameplay mod tested here.
class GameplayMods : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(g_ram, 0, sizeof g_ram);
    g_vesk_host_calls = VeskHostCalls{};
  }
  void TearDown() override {
    ResetInfiniteLives();
    ResetAllWeapons();
    ResetInfiniteSpecial();
    ResetOneHitKill();
    ResetStageSelect();
    g_snes = nullptr;
    g_vesk_host_calls = VeskHostCalls{};
    vesk_test::remove_temp_dirs();
  }
};

// ---- registration ----

std::vector<std::string> s_calls;
// Turns the function pointer back into a readable name, so a wrong order shows up as text in the
// failed comparison. A reset the chain does not list is recorded as "reset other", which is how
// the one registered with custom_music appears in the expected list.
int record_reset(snes_mod_reset_fn fn) {
  const char* name = fn == ResetStageSelect       ? "reset stage_select"
                     : fn == ResetOneHitKill      ? "reset one_hit_kill"
                     : fn == ResetInfiniteSpecial ? "reset infinite_special"
                     : fn == ResetAllWeapons      ? "reset all_weapons"
                     : fn == ResetInfiniteLives   ? "reset infinite_lives"
                                                  : "reset other";
  s_calls.push_back(name);
  return 1;
}
// Checks that each id comes with its own activation function. A mismatch is recorded as "wrong
// plugin", so the list comparison in the test fails and names the id. For custom_music the id
// alone is enough.
int record_plugin(const char* id, snes_mod_activate_fn fn) {
  bool matches = (std::string(id) == "brazenwingvesk.stage_select" && fn == ActivateStageSelect) ||
                 (std::string(id) == "brazenwingvesk.one_hit_kill" && fn == ActivateOneHitKill) ||
                 (std::string(id) == "brazenwingvesk.infinite_special" && fn == ActivateInfiniteSpecial) ||
                 (std::string(id) == "brazenwingvesk.all_weapons" && fn == ActivateAllWeapons) ||
                 (std::string(id) == "brazenwingvesk.infinite_lives" && fn == ActivateInfiniteLives) ||
                 std::string(id) == "brazenwingvesk.custom_music";
  s_calls.push_back(std::string(matches ? "plugin " : "wrong plugin ") + id);
  return 1;
}

TEST(BuiltinMods, RegisterInTheirOrderResetCallbackFirst) {
  // The recorder's list is a global that outlives a test, so it has to be emptied before
  // registration.
  s_calls.clear();
  RegisterVeskBuiltinMods(VeskModRegistry{record_reset, record_plugin});
  const std::vector<std::string> expected = {
      "reset stage_select",     "plugin brazenwingvesk.stage_select",
      "reset one_hit_kill",     "plugin brazenwingvesk.one_hit_kill",
      "reset infinite_special", "plugin brazenwingvesk.infinite_special",
      "reset other",            "plugin brazenwingvesk.custom_music",
      "reset all_weapons",      "plugin brazenwingvesk.all_weapons",
      "reset infinite_lives",   "plugin brazenwingvesk.infinite_lives",
  };
  EXPECT_EQ(s_calls, expected);
}

// ---- infinite lives ----

struct LivesCase {
  const char* what;
  // The life count byte under test: $023A for the first player, $0244 for the second.
  u32 address;
  std::vector<int> values;  // written before each frame
  std::vector<int> after;   // the byte after that frame
};

// A fall of exactly one against the tracked count is put back, and other changes become the new
// tracked count. In the third case 3 to 1 is a fall of two and stays, then 1 to 0 is a fall of one
// and returns to 1. The case of 0 to 255 guards the byte wrap: 0 - 1 is 255 in a byte, yet must
// not count as a lost life.
TEST_F(GameplayMods, InfiniteLivesUndoesTheLossOfOneLife) {
  const LivesCase cases[] = {
      {"3 to 2 is undone", 0x023A, {3, 2, 2}, {3, 3, 3}},
      {"1 to 0 is undone", 0x023A, {1, 0}, {1, 1}},
      {"3 to 1 is accepted", 0x023A, {3, 1, 0}, {3, 1, 1}},
      {"a rise is accepted and then defended", 0x023A, {3, 4, 3}, {3, 4, 4}},
      {"a tracked 0 never writes", 0x023A, {0, 255}, {0, 255}},
      {"second player", 0x0244, {5, 4}, {5, 5}},
  };
  for (const LivesCase& c : cases) {
    SCOPED_TRACE(c.what);
    memset(g_ram, 0, sizeof g_ram);
    ActivateInfiniteLives();
    // Each step writes the byte, runs one frame and reads it back, so a restored value is what the
    // next frame starts from. The index serves both lists, so `after` needs as many entries as
    // `values`.
    for (size_t i = 0; i < c.values.size(); i++) {
      g_ram[c.address] = (u8)c.values[i];
      InfiniteLivesFrame();
      EXPECT_EQ(g_ram[c.address], c.after[i]) << "frame " << i;
    }
  }
}

TEST_F(GameplayMods, InfiniteLivesForgetsAfterALoadAndStopsWhenReset) {
  ActivateInfiniteLives();
  g_ram[0x023A] = 3;
  InfiniteLivesFrame();
  // Without this call the 2 written next would look like a lost life and become 3 again.
  VeskInfiniteLivesForget();
  g_ram[0x023A] = 2;  // a loaded state with one life fewer
  InfiniteLivesFrame();
  EXPECT_EQ(g_ram[0x023A], 2);
  // After the reset a fall of one, here 2 to 1, is left alone.
  ResetInfiniteLives();
  g_ram[0x023A] = 1;
  InfiniteLivesFrame();
  EXPECT_EQ(g_ram[0x023A], 1);
}

// ---- all weapons ----

TEST_F(GameplayMods, AllWeaponsZeroesExactlyTheLockBytes) {
  // The fill covers $1BE0 to $1C1F, wider than the 30 lock bytes at $1BED to $1C0A, so a write one
  // byte too far on either side shows up.
  memset(g_ram + 0x1BE0, 0xAA, 0x40);
  AllWeaponsFrame();  // not armed
  EXPECT_EQ(g_ram[0x1BED], 0xAA);
  ActivateAllWeapons();
  AllWeaponsFrame();
  EXPECT_EQ(g_ram[0x1BEC], 0xAA);
  for (u32 a = 0x1BED; a <= 0x1C0A; a++) EXPECT_EQ(g_ram[a], 0) << std::hex << a;
  EXPECT_EQ(g_ram[0x1C0B], 0xAA);
}

// ---- infinite special ----

struct SpecialStep {
  // One frame's input and the counter expected after it. Stage goes to $0230; key and counter go
  // to both players' bytes.
  int stage, key, counter, expected;
};

// The steps build on each other: each is judged against the floor the earlier ones left, so their
// order matters. A fall from 600 to 100 passes because the stage changed in the same frame, while
// 100 to 90 in the same stage is restored.
TEST_F(GameplayMods, InfiniteSpecialDefendsTheCounterWithinOneStageAndKey) {
  const SpecialStep steps[] = {
      {0, 1, 500, 500},  // first value becomes the floor
      {0, 1, 480, 500},  // a fall is restored
      {0, 1, 470, 500},  // every frame
      {0, 1, 600, 600},  // a rise raises the floor
      {1, 1, 100, 100},  // new stage: a lower value is accepted once
      {1, 1, 90, 100},   // and then defended
      {1, 2, 50, 50},    // new key byte: accepted
      {1, 2, 49, 50},
  };
  ActivateInfiniteSpecial();
  for (const SpecialStep& s : steps) {
    g_ram[0x0230] = (u8)s.stage;
    g_ram[0x023D] = (u8)s.key;
    set_word(0x023E, (u16)s.counter);
    // Both players get the same key and counter, so one table of steps checks both. The second
    // player's key at $0247 sits just before its counter, as $023D does before $023E.
    set_word(0x0248, (u16)s.counter);
    g_ram[0x0247] = (u8)s.key;
    InfiniteSpecialFrame();
    EXPECT_EQ(word(0x023E), s.expected) << "stage " << s.stage << " key " << s.key << " counter " << s.counter;
    EXPECT_EQ(word(0x0248), s.expected) << "second player";
  }
  // Stage and key stay as they were with a floor of 50, so the 10 written next can survive only
  // because the floor was forgotten.
  VeskInfiniteSpecialForget();
  set_word(0x023E, 10);
  InfiniteSpecialFrame();
  EXPECT_EQ(word(0x023E), 10);
}

// ---- one-hit kill ----

const u8 kStock[52] = {0x00, 0x00, 0x01, 0x00, 0x0A, 0x00, 0xC8, 0x00, 0x03, 0x00, 0x00, 0x10, 0x01,
                       0x00, 0x0F, 0x00, 0x01, 0x00, 0x02, 0x00, 0x05, 0x00, 0x0A, 0x00, 0x0A, 0x00,
                       0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x04, 0x02, 0x08, 0x02,
                       0x08, 0x03, 0x0C, 0x03, 0x0C, 0x04, 0x08, 0x04, 0x08, 0x05, 0x0C, 0x05, 0x0C};

// A stand-in machine record holding only a ROM image of any size (all the mods
// read), which the machine's builder would not take as a cartridge.
struct FakeMachine {
  Snes snes{};
  Cart cart{};
  std::vector<u8> rom;
  // Fills the image with 0x5A and lays the stock tables at 0x6579, cut off where a short image
  // ends: size 0x65AC takes 51 of the 52 bytes. The size check keeps the unsigned subtraction from
  // wrapping. The record holds pointers into itself and g_snes points at it, so use one at a time
  // and do not copy it or resize `rom`.
  explicit FakeMachine(size_t size) : rom(size, 0x5A) {
    if (size > 0x6579) memcpy(rom.data() + 0x6579, kStock, std::min<size_t>(52, size - 0x6579));
    cart.rom = rom.data();
    cart.romSize = (u32)size;
    snes.cart = &cart;
    g_snes = &snes;
  }
  // Clears the global so that it does not point at a destroyed object once the block ends.
  ~FakeMachine() { g_snes = nullptr; }
  // Reads all 52 bytes, so the image must be at least 0x65AD long. The test of the shorter image
  // compares byte by byte instead.
  bool stock() const { return memcmp(rom.data() + 0x6579, kStock, 52) == 0; }
};

// The expected tables after the patch. The first 32 bytes are 16 words, of which words 1 to 15
// become 0x7FFF and word 0 stays 0. The other 20 bytes are ten pairs whose first byte becomes 0xFF
// and whose second stays, so 01 04 turns into FF 04.
std::vector<u8> patched_tables() {
  std::vector<u8> t(kStock, kStock + 52);
  for (int i = 1; i < 16; i++) t[2 * i] = 0xFF, t[2 * i + 1] = 0x7F;
  for (int i = 0; i < 10; i++) t[32 + 2 * i] = 0xFF;
  return t;
}

TEST_F(GameplayMods, OneHitKillPatchesOnlyStockTablesInALargeEnoughImage) {
  {
    // 0x6579 + 52 is 0x65AD, the smallest image that holds the tables whole.
    FakeMachine m(0x65AD);
    ActivateOneHitKill();
    EXPECT_EQ(std::vector<u8>(m.rom.begin() + 0x6579, m.rom.begin() + 0x65AD), patched_tables());
    EXPECT_EQ(m.rom[0x6578], 0x5A);
    ResetOneHitKill();
    EXPECT_TRUE(m.stock()) << "the reset puts the stock bytes back";
  }
  {
    FakeMachine m(0x65AC);  // one byte short: offset 0x65AC is missing
    ActivateOneHitKill();
    for (size_t i = 0x6579; i < m.rom.size(); i++) EXPECT_EQ(m.rom[i], kStock[i - 0x6579]);
    ResetOneHitKill();
  }
  {
    FakeMachine m(0x10000);
    m.rom[0x65AC] = 0x0D;  // one byte differs
    testing::internal::CaptureStderr();
    ActivateOneHitKill();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[one_hit_kill] damage tables not as expected; left alone\n");
    // Offset 0x657B is the low byte of word 1, the first byte a patch would change to 0xFF.
    EXPECT_EQ(m.rom[0x657B], 0x01);
    ResetOneHitKill();
    EXPECT_EQ(m.rom[0x65AC], 0x0D) << "a reset without a patch writes nothing";
  }
  g_snes = nullptr;
  ActivateOneHitKill();  // no machine: nothing to patch, the frame rule still runs
  set_word(0x1ADE, 300);
  OneHitKillFrame();
  set_word(0x1ADE, 45);
  OneHitKillFrame();
  EXPECT_EQ(word(0x1ADE), 0);
}

TEST_F(GameplayMods, OneHitKillPatchesOncePerActivation) {
  FakeMachine m(0x10000);
  ActivateOneHitKill();
  ActivateOneHitKill();  // still patched: the patched tables are not stock, yet nothing is printed
  EXPECT_EQ(std::vector<u8>(m.rom.begin() + 0x6579, m.rom.begin() + 0x65AD), patched_tables());
  ResetOneHitKill();
  EXPECT_TRUE(m.stock());
  // The reset must also clear the mark that the image is patched, or this activation would leave
  // the stock tables in place.
  ActivateOneHitKill();
  EXPECT_EQ(std::vector<u8>(m.rom.begin() + 0x6579, m.rom.begin() + 0x65AD), patched_tables());
}

struct BackgroundCase {
  const char* what;
  int before, after;  // background hit points in two frames
  bool kills;
};

// The rule needs a fall of exactly 255: 300 to 45 sets the hit points to 0, 300 to 46 does not.
// 0xFFFF to 0xFF00 is also a fall of 255, but 0xFFFF does not count as an earlier reading.
TEST_F(GameplayMods, OneHitKillFinishesABackgroundEnemyThatLost255) {
  const BackgroundCase cases[] = {
      {"300 to 45", 300, 45, true},
      {"255 to 0: nothing more", 255, 0, false},
      {"300 to 46 (a fall of 254)", 300, 46, false},
      {"0xFFFF is no previous value", 0xFFFF, 0xFF00, false},
  };
  for (const BackgroundCase& c : cases) {
    SCOPED_TRACE(c.what);
    memset(g_ram, 0, sizeof g_ram);
    ActivateOneHitKill();
    // Slots are 32 bytes apart, with the in-use byte at $08EF and the hit point word six bytes on.
    // A kill must also zero the used slots whose word equals the background's hit points, here 3
    // and 99, and spare slot 5 (unused) and slot 7 (one point more).
    g_ram[0x08EF + 32 * 3] = 1;
    set_word(0x08F5 + 32 * 3, (u16)c.after);  // used, same hit points
    g_ram[0x08EF + 32 * 99] = 1;
    set_word(0x08F5 + 32 * 99, (u16)c.after);  // the last slot
    set_word(0x08F5 + 32 * 5, (u16)c.after);   // unused slot
    g_ram[0x08EF + 32 * 7] = 1;
    set_word(0x08F5 + 32 * 7, (u16)(c.after + 1));  // used, other hit points
    set_word(0x1ADE, (u16)c.before);
    // The first frame only gives the rule its earlier value; the fall is seen in the second.
    OneHitKillFrame();
    set_word(0x1ADE, (u16)c.after);
    OneHitKillFrame();
    int killed = c.kills ? 0 : c.after;
    EXPECT_EQ(word(0x1ADE), killed);
    EXPECT_EQ(word(0x08F5 + 32 * 3), killed);
    EXPECT_EQ(word(0x08F5 + 32 * 99), killed);
    EXPECT_EQ(word(0x08F5 + 32 * 5), c.after);
    EXPECT_EQ(word(0x08F5 + 32 * 7), c.after + 1);
    ResetOneHitKill();
  }
}

// ---- stage select ----

struct MenuCall {
  std::string title;
  std::vector<std::string> items;
  int initial = -1;
  int cancel = -1;
  VeskChoiceDoneFn done = nullptr;
};
std::vector<MenuCall> s_menus;
// What the fake menu returns: 1 for opened, 0 for refused.
int s_menu_result = 1;

// Copies the arguments into strings of its own, so the tests can look at them after the caller's
// arrays are gone. It never calls `done`; the effect of a choice is tested by calling StagePicked
// directly.
int fake_menu(const char* title, const char* const* items, int count, int initial, int cancel, VeskChoiceDoneFn done,
              void*) {
  MenuCall call{title, {}, initial, cancel, done};
  for (int i = 0; i < count; i++) call.items.push_back(items[i]);
  s_menus.push_back(call);
  return s_menu_result;
}

// One select phase: the watched word changes while $023D is zero, then $023D
// becomes non-zero.
void run_select_phase(int stage) {
  g_ram[0x0230] = (u8)stage;
  g_ram[0x023D] = 0;
  // Writing 1 and then 2 gives a change between two frames whatever word was seen last, even on
  // the first frame after activation, which only takes the word.
  set_word(0x0547, 1);
  StageSelectFrame();
  set_word(0x0547, 2);
  StageSelectFrame();
  StageSelectFrame();  // still in the phase: nothing offered yet
  g_ram[0x023D] = 1;
  StageSelectFrame();
  StageSelectFrame();  // offered once only
}

class StageSelect : public GameplayMods {
 protected:
  void SetUp() override {
    // The base SetUp has to run first, since it clears the host calls and would wipe the fake menu
    // set below.
    GameplayMods::SetUp();
    s_menus.clear();
    s_menu_result = 1;
    g_vesk_host_calls.choice_menu_open = fake_menu;
  }
};

TEST_F(StageSelect, EveryStageOffersTheListOncePerPhase) {
  ActivateStageSelect();  // no mods runtime: "every"
  run_select_phase(2);
  ASSERT_EQ(s_menus.size(), 1u);
  EXPECT_EQ(s_menus[0].title, "STAGE SELECT");
  EXPECT_EQ(s_menus[0].items, (std::vector<std::string>{"STAGE 1", "STAGE 2", "STAGE 3", "STAGE 4", "STAGE 5",
                                                        "STAGE 6", "STAGE 7", "STAGE 8"}));
  // The initial item counts from zero like the stage byte, so 2 puts the cursor on STAGE 3.
  EXPECT_EQ(s_menus[0].initial, 2);
  EXPECT_EQ(s_menus[0].cancel, 1);
  EXPECT_EQ(s_menus[0].done, StagePicked);
  run_select_phase(9);
  ASSERT_EQ(s_menus.size(), 2u);
  EXPECT_EQ(s_menus[1].initial, 0) << "a stage byte of 8 or more starts at the first item";
}

TEST_F(StageSelect, PhasesThatNeverOffer) {
  struct Case {
    const char* what;
    void (*setup)();
  };
  const Case cases[] = {
      {"cancel byte set", [] { g_ram[0x17E6] = 1; }},
      {"two players waiting for the second key", [] { g_ram[0x0234] = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    memset(g_ram, 0, sizeof g_ram);
    s_menus.clear();
    ActivateStageSelect();
    // Runs after WRAM is cleared, and run_select_phase does not touch these bytes, so they hold
    // through the whole phase.
    c.setup();
    run_select_phase(0);
    EXPECT_TRUE(s_menus.empty());
  }
  // The first frame only takes the watched word: no phase begins.
  memset(g_ram, 0, sizeof g_ram);
  // Activation must forget the last word seen, which was 2. Otherwise the 7 below would count as a
  // change and begin a phase.
  ActivateStageSelect();
  set_word(0x0547, 7);
  StageSelectFrame();
  g_ram[0x023D] = 1;
  StageSelectFrame();
  EXPECT_TRUE(s_menus.empty());
}

TEST_F(StageSelect, ARefusedMenuIsReportedAndNotOfferedAgainInThePhase) {
  s_menu_result = 0;
  ActivateStageSelect();
  testing::internal::CaptureStderr();
  // The helper runs one more frame after the refusal, so a second try would show as a second
  // message and a second menu call.
  run_select_phase(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[stage_select] could not open the stage list\n");
  EXPECT_EQ(s_menus.size(), 1u);
}

TEST_F(StageSelect, StartOffersOnlyForAPhaseBegunAtStageOne) {
  vesk_test::activate_mods("stage-start", {{"stage_select", {{"when", "start"}}}});
  run_select_phase(3);
  EXPECT_TRUE(s_menus.empty());
  run_select_phase(0);
  EXPECT_EQ(s_menus.size(), 1u);
  vesk_test::activate_mods("stage-every", {{"stage_select", {{"when", "every"}}}});
  // The recorded menus add up over the test: the same stage byte 3 that gave none under "start"
  // now brings the count to 2.
  run_select_phase(3);
  EXPECT_EQ(s_menus.size(), 2u);
}

struct PickCase {
  const char* what;
  // `pick_rule` is written to $0233. `choice` is the list index from zero, with -1 for a cancelled
  // list.
  int stage, two_players, pick_rule, choice;
  int expect_stage, expect_lives1, expect_lives2, expect_23c, expect_246;
  const char* message;
};

// Stage bytes count from 0 and messages from 1, so choice 4 from byte 0 reads "stage 5 chosen
// (game had 1)". Leaving stage 1 also copies $0238 to the lives and rewrites $023C and $0246, to 5
// with $0233 at 1 and to 0 with it at 2. From a later stage only the stage byte changes; a cancel,
// an index of 8 or the current stage changes nothing and prints nothing.
TEST_F(StageSelect, PickingAStage) {
  const PickCase cases[] = {
      {"stage 5 from stage 1, one player", 0, 0, 2, 4, 4, 9, 0, 0, 0, "[stage_select] stage 5 chosen (game had 1)\n"},
      {"two players copy both lives", 0, 1, 2, 4, 4, 9, 9, 0, 0, "[stage_select] stage 5 chosen (game had 1)\n"},
      {"a low $0233 sets 5 twice", 0, 0, 1, 7, 7, 9, 0, 5, 5, "[stage_select] stage 8 chosen (game had 1)\n"},
      {"from a later stage only the stage", 2, 0, 0, 5, 5, 3, 0x77, 0xAA, 0xBB,
       "[stage_select] stage 6 chosen (game had 3)\n"},
      {"the current stage", 3, 0, 0, 3, 3, 3, 0x77, 0xAA, 0xBB, ""},
      {"cancel", 0, 0, 0, -1, 0, 3, 0x77, 0xAA, 0xBB, ""},
      {"out of range", 0, 0, 0, 8, 0, 3, 0x77, 0xAA, 0xBB, ""},
  };
  for (const PickCase& c : cases) {
    SCOPED_TRACE(c.what);
    memset(g_ram, 0, sizeof g_ram);
    g_ram[0x0230] = (u8)c.stage;
    g_ram[0x0234] = (u8)c.two_players;
    g_ram[0x0233] = (u8)c.pick_rule;
    // The seeds all differ, so the checks can tell a copied value (9) from one left alone (3,
    // 0x77, 0xAA, 0xBB).
    g_ram[0x0238] = 9;
    g_ram[0x023A] = 3;
    set_word(0x0244, 0x77);
    g_ram[0x023B] = 0x11;
    g_ram[0x023C] = 0xAA;
    g_ram[0x0246] = 0xBB;
    testing::internal::CaptureStderr();
    StagePicked(c.choice, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(g_ram[0x0230], c.expect_stage);
    EXPECT_EQ(g_ram[0x023A], c.expect_lives1);
    EXPECT_EQ(word(0x0244), c.expect_lives2);
    EXPECT_EQ(g_ram[0x023C], c.expect_23c);
    EXPECT_EQ(g_ram[0x0246], c.expect_246);
    // $023B is cleared from its seed of 0x11 when a valid choice leaves stage 1; the other cases
    // do not check it.
    if (c.stage == 0 && c.choice >= 0 && c.choice <= 7) {
      EXPECT_EQ(g_ram[0x023B], 0);
    }
  }
}

}  // namespace
