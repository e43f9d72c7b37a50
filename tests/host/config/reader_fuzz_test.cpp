// Random inputs for the configuration, keybinds and packed-block readers. Run
// under the sanitizer build these catch reads and writes outside the texts;
// the checks below hold for any input.
#include <gtest/gtest.h>

#include <SDL3/SDL_scancode.h>
#include <SDL3/SDL_keyboard.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "base/ini_text.h"
#include "host/input/keybinds.h"
#include "tests/host/test_files.h"

using std::string;

namespace {

// A pick is uniform over the entries, so a repeated one weighs more: "=" and the newline stand
// here three times each. In ConfigFilesAndTheirRewrite f0.ini is the random file itself, so a text
// can include itself.
const char* const kPieces[] = {
    "[Graphics]", "[Sound]", "[General]", "[KeyMap]", "[GamepadMap]", "[Netplay]", "[Controller]",
    "[Controller.x]", "[Video]", "[Emulation]", "[Rewind]", "[Diagnostics]", "[Features]", "[bogus",
    "[]", "WindowSize", "Fullscreen", "WindowScale", "DisplayAspect", "OutputMethod", "VSync",
    "Renderer", "Shader", "Volume", "AudioFreq", "AudioChannels", "AudioSamples", "EnableAudio",
    "RunAhead", "Autosave", "SkipLauncher", "GamepadDeadzone", "EnableGamepad1", "Controls",
    "ControlsP2", "Load", "VolumeUp", "VolumeDown", "PlayerName", "SourceP1", "SourceP2",
    "RewindGesture", "Enabled", "Depth", "Interval", "CoverageCapture", "Msu1Enabled", "Msu1Dir",
    "=", "=", " = ", "#", ";", "\"", "!include ", "!include \"a b.ini\"", "!include f1.ini",
    "!include f0.ini", ",", "+", "Shift+", "Ctrl+", "Alt+", "=", "-", "x", "X", "1024x768", "Auto",
    "adaptive", "on", "off", "yes", "true", "0", "1", "2", "-1", "255", "256", "65535", "65536",
    "10000", "99999999999999999999", "-99999999999999999999", "4:3", "8:7", "1:1", "OpenGL",
    "SDL-Software", "None", "(unbound)", "F1", "Keypad +", "DpadUp", "L1+R1+Start", " ", " ",
    "\t", "\r", "\n", "\n", "\n", "\r\n", "\xff", "\xc3\xa9",
};

// Joins 0 to 120 parts. A roll of 0 to 2 gives a run of up to 3000 equal letters, 3 to 7 a single
// random byte, and the rest an entry of kPieces. Without with_nul the bytes start at 1, so the
// text stays whole as a C string.
string RandomText(std::mt19937& rng, bool with_nul) {
  std::uniform_int_distribution<int> count(0, 120);
  std::uniform_int_distribution<size_t> pick(0, sizeof kPieces / sizeof kPieces[0] - 1);
  std::uniform_int_distribution<int> roll(0, 99);
  string text;
  int n = count(rng);
  for (int i = 0; i < n; i++) {
    int r = roll(rng);
    if (r < 3) {
      text += string(std::uniform_int_distribution<int>(1, 3000)(rng), 'a' + r);
    } else if (r < 8) {
      char c = (char)std::uniform_int_distribution<int>(with_nul ? 0 : 1, 255)(rng);
      text += c;
    } else {
      text += kPieces[pick(rng)];
    }
  }
  return text;
}

// Checks ranges, not exact values. An strnlen below the array's size means the terminator lies
// inside the array.
void ExpectSaneConfig() {
  const Config& c = g_config;
  EXPECT_GE(c.volume, 0);
  EXPECT_LE(c.volume, 100);
  EXPECT_LE(c.display_aspect, 2);
  EXPECT_LE(c.vsync, 2);
  EXPECT_LE(c.output_method, 2);
  EXPECT_GE(c.source_p1, 0);
  EXPECT_LE(c.source_p1, 2);
  EXPECT_GE(c.source_p2, 0);
  EXPECT_LE(c.source_p2, 2);
  EXPECT_LT(strnlen(c.player_name, sizeof c.player_name), sizeof c.player_name);
  EXPECT_LT(strnlen(c.renderer, sizeof c.renderer), sizeof c.renderer);
  EXPECT_LT(strnlen(c.rewind_gesture, sizeof c.rewind_gesture), sizeof c.rewind_gesture);
  EXPECT_LT(strnlen(c.launcher_gesture, sizeof c.launcher_gesture), sizeof c.launcher_gesture);
  if (c.shader_path) {
    EXPECT_EQ(strchr(c.shader_path, '#'), nullptr);
  }
}

}  // namespace

TEST(ReaderFuzz, ConfigFilesAndTheirRewrite) {
  TempDir dir;
  std::mt19937 rng(1234);
  // This file includes itself, and so does the next one under a quoted name with a space, so a
  // text that pulls one in ends only if the reader breaks the loop.
  dir.Write("f1.ini", "[Sound]\nVolume = 7\n!include f1.ini\n");
  dir.Write("a b.ini", "[Graphics]\n!include \"a b.ini\"\n");
  for (int iter = 0; iter < 300; iter++) {
    SCOPED_TRACE(iter);
    ConfigReset();
    string path = dir.Write("f0.ini", RandomText(rng, iter % 2 == 0));
    ::testing::internal::CaptureStderr();
    ParseConfigFile(path.c_str());
    ::testing::internal::GetCapturedStderr();
    ExpectSaneConfig();
    if (HasFailure()) break;

    // What the writer saves is what the next read finds, whatever surrounds it
    // (includes are not followed by the writer, so none are written here).
    string text = TempDir::ReadFile(path);
    if (text.find("!include") != string::npos || text.find("[Video]") != string::npos ||
        text.find("[Emulation]") != string::npos)
      continue;
    ConfigEnableRewindKeys();
    // Copied after ConfigEnableRewindKeys, so the expectations include whatever that call changes,
    // and before the second read fills g_config again.
    Config saved = g_config;
    // A player whose source no line names is saved with the one EnableGamepadN gives.
    const int source_p1 = ConfigHasPlayerSource(0) ? saved.source_p1 : saved.enable_gamepad1 ? 2 : 1;
    // Player 2 falls back to 0 where player 1 falls back to 1. Both are worked out before
    // ConfigReset, since ConfigHasPlayerSource answers for the settings now loaded.
    const int source_p2 = ConfigHasPlayerSource(1) ? saved.source_p2 : saved.enable_gamepad2 ? 2 : 0;
    ::testing::internal::CaptureStderr();
    WriteConfigFile(path.c_str());
    ::testing::internal::GetCapturedStderr();
    // Clears what the first read left in g_config; without it a value the writer lost would still
    // compare equal.
    ConfigReset();
    ::testing::internal::CaptureStderr();
    ParseConfigFile(path.c_str());
    ::testing::internal::GetCapturedStderr();
    const Config& c = g_config;
    EXPECT_EQ(c.volume, saved.volume);
    EXPECT_EQ(c.audio_freq, saved.audio_freq);
    EXPECT_EQ(c.enable_audio, saved.enable_audio);
    EXPECT_EQ(c.window_scale, saved.window_scale ? saved.window_scale : 3);
    EXPECT_EQ(c.fullscreen, saved.fullscreen);
    EXPECT_EQ(c.display_aspect, saved.display_aspect);
    EXPECT_EQ(c.output_method, saved.output_method);
    EXPECT_EQ(c.vsync, saved.vsync);
    EXPECT_EQ(c.source_p1, source_p1);
    EXPECT_EQ(c.source_p2, source_p2);
    EXPECT_EQ(c.gamepad_deadzone, saved.gamepad_deadzone);
    EXPECT_EQ(c.rewind_depth, saved.rewind_depth);
    EXPECT_STREQ(c.player_name, saved.player_name);
    if (HasFailure()) {
      ADD_FAILURE() << "input was:\n" << text << "\nwritten:\n" << TempDir::ReadFile(path);
      break;
    }
  }
  ConfigReset();
}

TEST(ReaderFuzz, ValuesOfEveryKey) {
  std::mt19937 rng(99);
  const char* keys[] = {"WindowSize", "Fullscreen", "WindowScale", "DisplayAspect", "VSync",
                        "Vsync", "Renderer", "Volume", "AudioFreq", "AudioChannels", "AudioSamples",
                        "RunAhead", "Autosave", "GamepadDeadzone", "Controls", "ControlsP2", "Load",
                        "Save", "VolumeUp", "Reset", "Null", "PlayerName", "SourceP1", "RewindGesture",
                        "Depth", "ExposeCoverageMod", "Anything"};
  ConfigReset();
  for (int iter = 0; iter < 3000; iter++) {
    string value = RandomText(rng, false).substr(0, 200);
    // Each value goes to sections -1 to 12, and 3000 iterations over 27 keys give each key at
    // least 111 values. Nothing is reset in between, so the check at the end sees what all the
    // calls left together.
    for (int section = -1; section <= 12; section++) {
      string copy = value;
      HandleIniConfig(section, keys[iter % (sizeof keys / sizeof keys[0])], copy.data());
    }
  }
  ExpectSaneConfig();
  ConfigReset();
}

TEST(ReaderFuzz, KeybindsFilesAndSaveRoundTrip) {
  TempDir dir;
  string exe = dir.Path("brazenwing");
  std::mt19937 rng(7);
  const char* names[] = {"[player1]", "[player2]", "a", "b", "start", "select", "left", "l2",
                         "=", " = ", "Return", "Right Shift", "rshift", "None", "", "#", ";"};
  for (int iter = 0; iter < 200; iter++) {
    string text;
    int n = std::uniform_int_distribution<int>(0, 60)(rng);
    for (int i = 0; i < n; i++) {
      // 0 gives a long run, 1 to 3 a byte other than NUL, 4 to 9 a newline and 10 to 30 a name.
      // Modulo 17 the last range reaches each name: 10 to 16 stay and 17 to 30 become 0 to 13.
      int r = std::uniform_int_distribution<int>(0, 30)(rng);
      if (r == 0) text += string(std::uniform_int_distribution<int>(1, 600)(rng), 'k');
      else if (r < 4) text += (char)std::uniform_int_distribution<int>(1, 255)(rng);
      else if (r < 10) text += "\n";
      else text += names[r % (sizeof names / sizeof names[0])];
    }
    dir.Write("keybinds.ini", text);
    ::testing::internal::CaptureStdout();
    keybinds_init(exe.c_str());
    ::testing::internal::GetCapturedStdout();
    for (int p = 1; p <= 2; p++)
      for (int row = 0; row < 12; row++) EXPECT_LT(keybinds_get_button(p, row), (u32)SDL_SCANCODE_COUNT);
  }

  // Every scancode written is read back as the scancode of its name.
  for (u32 base = 1; base < SDL_SCANCODE_COUNT; base += 24) {
    // A pass sets 24 neighbouring scancodes, 12 for each player. With SDL3's 512 scancodes the
    // last pass starts at 505, and the modulo wraps it to 0 after 511.
    for (int p = 1; p <= 2; p++)
      for (int row = 0; row < 12; row++) keybinds_set_button(p, row, (base + (p - 1) * 12 + row) % SDL_SCANCODE_COUNT);
    ::testing::internal::CaptureStdout();
    // Takes no path: it saves to the file chosen by the earlier keybinds_init, which the next line
    // reads back.
    keybinds_save();
    keybinds_init(exe.c_str());
    ::testing::internal::GetCapturedStdout();
    for (int p = 1; p <= 2; p++) {
      for (int row = 0; row < 12; row++) {
        u32 sc = (base + (p - 1) * 12 + row) % SDL_SCANCODE_COUNT;
        const char* name = SDL_GetScancodeName((SDL_Scancode)sc);
        // The file holds names, so the expected code is looked up by name: a scancode without one
        // comes back as 0, and one that shares its name as whichever SDL finds.
        u32 want = name && *name ? (u32)SDL_GetScancodeFromName(name) : 0;
        EXPECT_EQ(keybinds_get_button(p, row), want) << "scancode " << sc << " '" << (name ? name : "") << "'";
      }
    }
  }
}

TEST(ReaderFuzz, PackedBlocks) {
  std::mt19937 rng(42);
  for (int iter = 0; iter < 20000; iter++) {
    size_t size = std::uniform_int_distribution<size_t>(0, 64)(rng);
    std::vector<u8> block(size);
    for (u8& b : block) b = (u8)rng();
    // Footers with small counts are the interesting ones.
    if (size >= 2 && iter % 2) {
      // Leaves the last two bytes, read as a little-endian word, with random top two bits and 0 to
      // 6 in the other 14. For example 05 d3 becomes 05 c0, the word 0xc005.
      block[size - 2] = (u8)std::uniform_int_distribution<int>(0, 6)(rng);
      block[size - 1] = (u8)(block[size - 1] & 0xc0);
    }
    if (size >= 4 && iter % 4 == 1) {
      block[size - 4] = (u8)std::uniform_int_distribution<int>(0, 6)(rng);
      block[size - 3] = 0;
    }
    // Makes the first word 0 to 10. In a block of 2 or 3 bytes this overwrites all or part of the
    // footer set above.
    if (size >= 2 && iter % 3 == 0) {
      block[0] = (u8)std::uniform_int_distribution<int>(0, 10)(rng);
      block[1] = 0;
    }
    // Copy into an exact-size heap block so that any overread is caught.
    u8* heap = size ? new u8[size] : nullptr;
    if (size) memcpy(heap, block.data(), size);
    MemBlk m = {heap, size};
    // Indexes up to 7 go past the small counts set above. A miss has to be null with size 0; a hit
    // may end exactly at the block's end.
    for (size_t index = 0; index < 8; index++) {
      MemBlk e = FindIndexInMemblk(m, index);
      if (e.ptr) {
        EXPECT_GE(e.ptr, heap);
        EXPECT_LE(e.ptr + e.size, heap + size);
      } else {
        EXPECT_EQ(e.size, 0u);
      }
    }
    u32 addr = (u32)rng() & 0xffffff;
    // A random 24-bit address seldom matches, so odd iterations ask for the one in bytes 2 to 4,
    // low byte first: 34 12 80 gives 0x801234.
    if (size >= 5 && iter % 2) addr = block[2] | block[3] << 8 | block[4] << 16;
    const u8* p = FindAddrInMemblk(m, addr);
    if (p) {
      EXPECT_GE(p, heap);
      EXPECT_LT(p, heap + size);
    }
    delete[] heap;
    if (HasFailure()) break;
  }
}
